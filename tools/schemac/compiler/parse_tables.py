"""The parse table of a message type, as data: type cards, fast entries, the lookup table for
field numbers above 32, aux entries and field names. Offsets inside the message are left to
the C++ compiler (the emitter writes them as offsetof expressions); everything else is decided
here.
"""

from .model import (WIRE_FIXED32, WIRE_FIXED64, WIRE_LENGTH_DELIMITED, WIRE_START_GROUP,
                    WIRE_VARINT)

# Type-card bits.
FK = {"varint": 1, "packed_varint": 2, "fixed": 3, "packed_fixed": 4, "string": 5,
      "message": 6, "map": 7}
FC = {"singular": 0, "optional": 1 << 4, "repeated": 2 << 4, "oneof": 3 << 4}
REP_BITS = {8: 0, 32: 2 << 6, 64: 3 << 6}
REP_SSTRING = 4 << 6
# String representations by storage; repeated strings held as string objects use REP_SSTRING.
REP_STRING = {"string": 0, "inlined": 1 << 6, "cord": 2 << 6, "piece": 3 << 6, "micro": 5 << 6}
REP_GROUP, REP_LAZY = 1 << 6, 2 << 6
TV_ZIGZAG, TV_ENUM, TV_RANGE, TV_UTF8 = 1 << 9, 2 << 9, 3 << 9, 2 << 9
TV_TABLE, TV_WEAKPTR = 2 << 9, 3 << 9
# A lazy field whose bytes are verified as they are kept, and one whose bytes are not.
TV_EAGER, TV_LAZY = 1 << 9, 2 << 9
FMT_UNSIGNED, FMT_SIGNED, FMT_FLOATING, FMT_ENUM, FMT_UTF8 = 1 << 11, 2 << 11, 3 << 11, 3 << 11, 1 << 11

_UNSIGNED = ("uint32", "uint64", "fixed32", "fixed64")
_SIGNED = ("int32", "int64", "sint32", "sint64", "sfixed32", "sfixed64")

# Has-bit words start right after the virtual-table pointer and the metadata word.
HAS_BITS_OFFSET = 16
# A fast entry's has-bit index for fields without one: bits 32-63 are never written back.
NO_FAST_HASBIT = 63


def field_wire_type(field):
    """The wire type a field's fast entry expects."""
    if field.kind in ("packed_varint", "packed_fixed", "string", "map"):
        return WIRE_LENGTH_DELIMITED
    if field.kind == "message":
        return WIRE_START_GROUP if field.type == "group" else WIRE_LENGTH_DELIMITED
    if field.kind == "fixed":
        return WIRE_FIXED64 if field.value_bits == 64 else WIRE_FIXED32
    return WIRE_VARINT


def enum_range(field, schema_set):
    return schema_set.enums[field.type_name].value_range


def type_card(field, schema_set):
    card = FK[field.kind] | FC[field.cardinality]
    if field.kind in ("varint", "packed_varint", "fixed", "packed_fixed"):
        card |= REP_BITS[field.value_bits]
        if field.transform == "zigzag":
            card |= TV_ZIGZAG
        elif field.transform == "enum_validated":
            card |= TV_ENUM
        elif field.transform == "enum_range":
            card |= TV_RANGE
        if field.type == "enum":
            card |= FMT_ENUM
        elif field.type in ("float", "double"):
            card |= FMT_FLOATING
        elif field.type in _UNSIGNED:
            card |= FMT_UNSIGNED
        elif field.type in _SIGNED:
            card |= FMT_SIGNED
    elif field.kind == "string":
        card |= FMT_UTF8
        if field.cardinality == "repeated" and field.string_storage == "string":
            card |= REP_SSTRING
        else:
            card |= REP_STRING[field.string_storage]
        if field.transform == "utf8":
            card |= TV_UTF8
    elif field.kind == "message":
        if field.lazy is not None:
            card |= REP_LAZY | (TV_EAGER if field.lazy == "lazy" else TV_LAZY)
            return card
        if field.type == "group":
            card |= REP_GROUP
        card |= TV_WEAKPTR if field.weak else TV_TABLE
    return card


def coded_tag(field):
    """The first one or two tag bytes as a little-endian u16, and the tag's byte count; None when
    the tag takes three bytes or more."""
    tag = (field.number << 3) | field_wire_type(field)
    if tag < 0x80:
        return tag, 1
    if tag < 0x4000:
        return ((tag & 0x7F) | 0x80) | ((tag >> 7) << 8), 2
    return None


def fast_handler(field, schema_set):
    """The fast handler's name (without tag size), or None when the field has no fast form."""
    if field.cardinality == "oneof" or field.kind == "map" or field.weak:
        return None
    # An unverified lazy field keeps the bytes of the lazy fields below it unverified too, by the
    # context's lazy mode, which only the mini-parse handler sets.
    if field.lazy == "unverified_lazy":
        return None
    if field.has_bit_index is not None and field.has_bit_index >= 32:
        return None
    if coded_tag(field) is None:
        return None
    if field.cardinality == "repeated":
        card = "P" if field.kind in ("packed_varint", "packed_fixed") else "R"
    else:
        card = "S"
    kind = field.kind
    if kind in ("varint", "packed_varint"):
        if field.transform == "enum_validated":
            value = "Ev"
        elif field.transform == "enum_range":
            first, last = enum_range(field, schema_set)
            if first in (0, 1) and last <= 127:
                value = f"Er{first}"
            else:
                value = "Er"
        elif field.value_bits == 8:
            value = "V8"
        elif field.transform == "zigzag":
            value = f"Z{field.value_bits}"
        else:
            value = f"V{field.value_bits}"
    elif kind in ("fixed", "packed_fixed"):
        value = f"F{field.value_bits}"
    elif kind == "string":
        # Pieces have no fast form; inlined and compact strings are never repeated.
        storage = {"string": "", "inlined": "i", "cord": "c", "micro": "m"}.get(field.string_storage)
        if storage is None:
            return None
        value = ("U" if field.transform == "utf8" else "B") + storage
    elif kind == "message":
        value = "Ml" if field.lazy is not None else "Gt" if field.type == "group" else "Mt"
    else:
        return None
    return f"Fast{value}{card}"


class FastEntry:
    def __init__(self, field, handler, tag, tag_size):
        self.field = field
        self.handler = handler
        self.tag = tag
        self.tag_size = tag_size


def group_end_tag(message, schema_set):
    """The end-group tag that closes a group type's body, or None for other messages."""
    if not message.is_group or message.parent is None:
        return None
    parent = schema_set.messages[message.parent]
    for f in parent.fields:
        if f.type == "group" and f.type_name == message.full_name:
            return (f.number << 3) | 4
    return None


def choose_fast_entries(fields, schema_set, end_tag=None):
    """The fast table: its size (1 to 32) and, per slot, the entry or None. The smallest table
    that serves as many fields as a 32-entry one; a slot that several fields share goes to the
    lowest field number. A group's body also gets an entry for its end tag, when that tag's slot
    is free, so that the group's loop stops without the slow path."""
    candidates = []
    for f in sorted(fields, key=lambda f: f.number):
        handler = fast_handler(f, schema_set)
        if handler is None:
            continue
        tag, size = coded_tag(f)
        candidates.append(FastEntry(f, f"{handler}{size}", tag, size))
    if end_tag is not None and end_tag < 0x4000:
        size = 1 if end_tag < 0x80 else 2
        tag = end_tag if size == 1 else ((end_tag & 0x7F) | 0x80) | ((end_tag >> 7) << 8)
        candidates.append(FastEntry(None, f"FastEndG{size}", tag, size))

    def place(size):
        slots = [None] * size
        for c in candidates:
            slot = ((c.tag & 0xFF) >> 3) & (size - 1)
            if slots[slot] is None:
                slots[slot] = c
        return slots

    best = place(32)
    served = sum(1 for s in best if s is not None)
    for size in (1, 2, 4, 8, 16, 32):
        slots = place(size)
        if sum(1 for s in slots if s is not None) == served:
            return slots
    return best


def lookup_table(numbers):
    """The u16 words of the lookup table for field numbers above 32, given the entry index of
    every field number, and the low skip map."""
    skipmap = 0xFFFFFFFF
    for n in numbers:
        if n <= 32:
            skipmap &= ~(1 << (n - 1))
    high = [(n, i) for i, n in enumerate(numbers) if n > 32]
    blocks = []
    for n, i in high:
        # A gap of three or more empty groups starts a new block.
        if blocks and n < blocks[-1]["first"] + 16 * (len(blocks[-1]["groups"]) + 3):
            block = blocks[-1]
        else:
            block = {"first": n, "groups": []}
            blocks.append(block)
        k = (n - block["first"]) // 16
        while len(block["groups"]) <= k:
            block["groups"].append({"skip": 0xFFFF, "first_entry": i})
        group = block["groups"][k]
        if group["skip"] == 0xFFFF:
            group["first_entry"] = i
        group["skip"] &= ~(1 << ((n - block["first"]) % 16))
    words = []
    for block in blocks:
        words += [block["first"] & 0xFFFF, block["first"] >> 16, len(block["groups"])]
        for g in block["groups"]:
            words += [g["skip"], g["first_entry"]]
    words += [0xFFFF, 0xFFFF]
    return skipmap, words


def name_data(message, entries):
    """The field-name bytes: a single zero without UTF-8 checked fields whose failures are
    reported, else the lengths, padded, then the type name and the names of those fields."""
    kept = [f.name if f.transform == "utf8" and f.utf8_reported else "" for f in entries]
    if not any(kept):
        return [0]
    lengths = [len(message.full_name)] + [len(k) for k in kept]
    if max(lengths) > 255:
        raise ValueError("name too long for the field-name data")
    padded = (len(entries) + 8) & ~7
    lengths += [0] * (padded - len(lengths))
    data = bytes(lengths) + message.full_name.encode() + "".join(kept).encode()
    return list(data)
