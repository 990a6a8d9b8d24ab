"""Scripted faults: rules that change how the service answers chosen requests.

A rule matches by path, method, the n-th request or a DASH request ID carried in the body, and
says what goes wrong: delays, small writes (of the body or the head), truncation, a connection reset, a stall, a status of
its own, a wrong content type or DASH framing, slow reading of the request body. The format is
documented in README.md; every rule is checked when it is scripted, so a bad script is refused
with a reason instead of failing later inside a request.
"""

import os
import random
import threading

# A stall longer than this would outlive any client's patience and the tests' time limits.
MAX_STALL_SECONDS = 120
MAX_DELAY_MS = 120_000

_MATCH_KEYS = {"path", "method", "nth", "dash_request_id"}
_INT_ACTIONS = {
    "delay_ms": (0, MAX_DELAY_MS),
    "chunk_size": (1, 1 << 30),
    "chunk_delay_ms": (0, MAX_DELAY_MS),
    "head_chunk_size": (1, 1 << 20),
    "head_chunk_delay_ms": (0, MAX_DELAY_MS),
    "truncate_after": (0, 1 << 30),
    "reset_after": (0, 1 << 30),
    "status": (100, 599),
    "dash_version": (-32768, 32767),
    "dash_part_id": (0, 65535),
    "dash_status": (1, 1 << 30),
    "dash_tile_response_code": (0, 1 << 30),
    "dash_cut_after_parts": (0, 1 << 16),
    "dash_cut_into_part": (0, 1 << 30),
    "slow_read_bytes": (1, 1 << 20),
    "slow_read_ms": (0, MAX_DELAY_MS),
}
_OTHER_ACTIONS = {"reset", "chunked", "body", "headers", "retry_after", "content_type",
                  "stall_s", "stall_at", "dash_compress", "dash_garbage"}
_STALL_POINTS = ("headers", "body")

# A diagnosis aid, off unless set: with KVT_MAPSERVER_DELAY_SEED=<seed> every answer waits a
# delay (up to SEEDED_MOST_DELAY_MS) drawn from the seed and the request, so that a run meets its
# tiles, styles and resources in an order the seed chooses rather than one the machine's load
# does. What a client shows must not follow that order.
_DELAY_SEED = os.environ.get("KVT_MAPSERVER_DELAY_SEED")
SEEDED_MOST_DELAY_MS = 300


def seeded_delay_ms(target, body):
    """The delay the seed draws for a request (its target and body), or None without a seed."""
    if _DELAY_SEED is None:
        return None
    return random.Random(f"{_DELAY_SEED}:{target}:{body!r}").randrange(SEEDED_MOST_DELAY_MS + 1)


class FaultError(ValueError):
    """A fault script that cannot be used, with the reason."""


def _check_int(rule, key, low, high):
    value = rule[key]
    if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
        raise FaultError(f"{key} must be an integer in [{low}, {high}], not {value!r}")


def validate_rule(rule):
    """Returns a checked copy of one rule, or raises FaultError with the reason."""
    if not isinstance(rule, dict):
        raise FaultError("a fault rule is a JSON object")
    unknown = set(rule) - _MATCH_KEYS - set(_INT_ACTIONS) - _OTHER_ACTIONS - {"times"}
    if unknown:
        raise FaultError(f"unknown fault keys: {', '.join(sorted(unknown))}")
    rule = dict(rule)
    if "path" in rule and not isinstance(rule["path"], str):
        raise FaultError("path must be a string (a trailing * matches a prefix)")
    if "method" in rule and not isinstance(rule["method"], str):
        raise FaultError("method must be a string")
    for key in ("nth", "dash_request_id", "times"):
        if key in rule:
            _check_int(rule, key, 1 if key != "dash_request_id" else 0, 1 << 31)
    for key, (low, high) in _INT_ACTIONS.items():
        if key in rule:
            _check_int(rule, key, low, high)
    if "stall_s" in rule:
        stall = rule["stall_s"]
        if isinstance(stall, bool) or not isinstance(stall, (int, float)) or \
                not 0 <= stall <= MAX_STALL_SECONDS:
            raise FaultError(f"stall_s must be a number of seconds in [0, {MAX_STALL_SECONDS}]")
    if "stall_at" in rule and rule["stall_at"] not in _STALL_POINTS:
        raise FaultError(f"stall_at must be one of {', '.join(_STALL_POINTS)}")
    for key in ("reset", "chunked", "dash_compress", "dash_garbage"):
        if key in rule and not isinstance(rule[key], bool):
            raise FaultError(f"{key} must be true or false")
    for key in ("dash_compress", "dash_garbage", "dash_status", "dash_part_id",
                "dash_tile_response_code"):
        if key in rule and "dash_request_id" not in rule:
            raise FaultError(f"{key} needs dash_request_id")
    if "dash_cut_into_part" in rule and "dash_cut_after_parts" not in rule:
        raise FaultError("dash_cut_into_part needs dash_cut_after_parts")
    for key in ("body", "content_type"):
        if key in rule and not isinstance(rule[key], str):
            raise FaultError(f"{key} must be a string")
    if "retry_after" in rule:
        value = rule["retry_after"]
        if not (isinstance(value, int) and not isinstance(value, bool) and value >= 0) and not (
                isinstance(value, str) and value.startswith("date:") and
                value[5:].lstrip("+-").isdigit()):
            raise FaultError('retry_after is seconds (an integer) or "date:<seconds from now>"')
    if "headers" in rule:
        headers = rule["headers"]
        if not isinstance(headers, dict) or not all(
                isinstance(k, str) and isinstance(v, str) and _header_safe(k) and _header_safe(v)
                for k, v in headers.items()):
            raise FaultError("headers must map header names to single-line strings")
    return rule


def _header_safe(text):
    return "\r" not in text and "\n" not in text


class FaultBook:
    """The scripted rules; thread-safe. Every request takes at most one rule: the first that
    matches and still has uses left."""

    def __init__(self):
        self._lock = threading.Lock()
        self._rules = []  # [rule, uses_left or None]

    def replace(self, rules, append=False):
        checked = [validate_rule(r) for r in rules]
        with self._lock:
            if not append:
                self._rules = []
            self._rules.extend([r, r.get("times")] for r in checked)

    def clear(self):
        with self._lock:
            self._rules = []

    def listing(self):
        with self._lock:
            return [dict(r, uses_left=left) if left is not None else dict(r)
                    for r, left in self._rules]

    def take(self, method, path, nth, dash_ids=None, need_dash=False):
        """The first rule that matches this request, its use counted; None when none does.
        Rules that match on DASH request IDs are skipped when `dash_ids` is None (the body has
        not been read yet); `need_dash` restricts the search to such rules."""
        with self._lock:
            for entry in self._rules:
                rule, left = entry
                if left is not None and left <= 0:
                    continue
                if need_dash and "dash_request_id" not in rule:
                    continue
                if not _matches(rule, method, path, nth, dash_ids):
                    continue
                if left is not None:
                    entry[1] = left - 1
                return rule
        return None


def _matches(rule, method, path, nth, dash_ids):
    want = rule.get("path")
    if want is not None:
        if want.endswith("*"):
            if not path.startswith(want[:-1]):
                return False
        elif path != want:
            return False
    if "method" in rule and rule["method"].upper() != method:
        return False
    if "nth" in rule and rule["nth"] != nth:
        return False
    if "dash_request_id" in rule:
        if dash_ids is None or rule["dash_request_id"] not in dash_ids:
            return False
    return True
