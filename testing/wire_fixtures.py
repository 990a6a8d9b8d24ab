"""Hand encoding of wire bytes for the fixture scripts of the tests: a script encodes what the
classes under test must read, without those classes. Import it with the repository root on the
path (the scripts add it themselves)."""

import struct

MASK64 = (1 << 64) - 1


def varint(n):
    """The base-128 varint of n; a negative n as its 64-bit two's complement (ten bytes)."""
    n &= MASK64
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        out.append(b | (0x80 if n else 0))
        if not n:
            return bytes(out)


def tag(number, wire_type):
    return varint(number << 3 | wire_type)


def field_varint(number, value):
    return tag(number, 0) + varint(value)


def field_bytes(number, payload):
    if isinstance(payload, str):
        payload = payload.encode()
    return tag(number, 2) + varint(len(payload)) + payload


def field_fixed64(number, value):
    return tag(number, 1) + struct.pack("<Q", value & MASK64)


def field_fixed32_value(number, value):
    return tag(number, 5) + struct.pack("<I", value & 0xFFFFFFFF)


def field_float(number, value):
    return tag(number, 5) + struct.pack("<f", value)


def packed_varints(number, values):
    return field_bytes(number, b"".join(varint(v) for v in values))


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)
