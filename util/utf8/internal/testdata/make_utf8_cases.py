#!/usr/bin/env python3
"""Writes utf8_cases.txt: byte strings with the verdict of Python's strict UTF-8 decoder.

Each line is: hex bytes (or "-" for the empty string), 1 or 0 (the whole string decodes),
and the length of the longest prefix of complete, well-formed characters (where the decoder's
first error starts). The strings are random but seeded: mixes of ASCII runs, continuation bytes,
every kind of first byte and well-formed characters, some of them damaged, at lengths that put
characters across the 16-byte blocks of the validator.

  make_utf8_cases.py           rewrites utf8_cases.txt
  make_utf8_cases.py --check   fails when the committed file differs from what this script makes
"""

import argparse
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "utf8_cases.txt")


def verdict(data):
    try:
        data.decode("utf-8", errors="strict")
        return 1, len(data)
    except UnicodeDecodeError as e:
        return 0, e.start


def random_char(rng):
    kind = rng.random()
    if kind < 0.3:
        cp = rng.randrange(0x80)
    elif kind < 0.5:
        cp = rng.randrange(0x80, 0x800)
    elif kind < 0.8:
        cp = rng.choice([rng.randrange(0x800, 0xD800), rng.randrange(0xE000, 0x10000),
                         0x800, 0xD7FF, 0xE000, 0xFFFF])
    else:
        cp = rng.choice([rng.randrange(0x10000, 0x110000), 0x10000, 0x10FFFF])
    return chr(cp).encode("utf-8")


# Bytes that stress the checker: every boundary of the first-byte and second-byte ranges.
SPECIAL = [0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1,
           0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF]


def random_bytes(rng, n):
    return bytes(rng.choice(SPECIAL) if rng.random() < 0.7 else rng.randrange(256)
                 for _ in range(n))


def mostly_valid(rng, n):
    out = bytearray()
    if rng.random() < 0.3:
        out += b"a" * rng.randrange(1, 24)  # an ASCII run for the word-at-a-time skip
    while len(out) < n:
        out += random_char(rng)
    damage = rng.random()
    if damage < 0.25 and out:
        out[rng.randrange(len(out))] = rng.choice(SPECIAL)
    elif damage < 0.4 and out:
        del out[rng.randrange(len(out)):][:1]
    elif damage < 0.5:
        out += bytes([rng.choice([0xC3, 0xE2, 0xF0])])  # a truncated character at the end
    return bytes(out)


def cases():
    rng = random.Random(20240611)
    out = []
    for _ in range(400):
        out.append(random_bytes(rng, rng.randrange(0, 50)))
    for _ in range(600):
        out.append(mostly_valid(rng, rng.randrange(0, 70)))
    return out


def render():
    lines = []
    for data in cases():
        valid, prefix = verdict(data)
        lines.append("%s %d %d" % (data.hex() or "-", valid, prefix))
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    text = render()
    if args.check:
        with open(OUT) as f:
            if f.read() != text:
                sys.exit("utf8_cases.txt is out of date")
        return
    with open(OUT, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
