#!/usr/bin/env python3
"""Copies a TrueType font under another PostScript name.

The kit ships no brand typeface: its brand font bundles get free faces, which the brand font
loaders must then find under the brand's PostScript names. This rewrites the `name` table's
PostScript name records (name id 6) and, so that the family and full names agree, the family
(1), full name (4) and typographic family (16) records, then writes every table again with its
checksum and the file's checksum adjustment. Outlines and metrics are untouched.

    python3 tools/rename_font.py SOURCE.ttf DEST.ttf POSTSCRIPT_NAME FAMILY_NAME
"""

import struct
import sys

POSTSCRIPT, FAMILY, FULL, TYPOGRAPHIC_FAMILY = 6, 1, 4, 16


def checksum(data):
    data += b"\0" * (-len(data) % 4)
    return sum(struct.unpack(">%dI" % (len(data) // 4), data)) & 0xFFFFFFFF


def read_tables(font):
    sfnt_version, count = struct.unpack(">IH", font[:6])
    tables = {}
    for i in range(count):
        tag, _, offset, length = struct.unpack(">4sIII", font[12 + 16 * i:28 + 16 * i])
        if offset + length > len(font):
            raise ValueError("table %r runs past the end of the file" % tag)
        tables[tag] = font[offset:offset + length]
    return sfnt_version, tables


def encode(platform_id, text):
    # Windows and Unicode records are UTF-16 big-endian; Macintosh Roman records are ASCII here.
    return text.encode("utf-16-be") if platform_id in (0, 3) else text.encode("ascii")


def renamed_name_table(table, postscript, family):
    fmt, count, storage = struct.unpack(">HHH", table[:6])
    if fmt != 0:
        raise ValueError("name table format %d is not supported" % fmt)
    full = postscript.replace("-", " ")
    records, strings = [], b""
    for i in range(count):
        platform_id, encoding, language, name_id, length, offset = struct.unpack(
            ">6H", table[6 + 12 * i:18 + 12 * i])
        value = table[storage + offset:storage + offset + length]
        replacement = {POSTSCRIPT: postscript, FAMILY: family, FULL: full,
                       TYPOGRAPHIC_FAMILY: family}.get(name_id)
        if replacement is not None:
            value = encode(platform_id, replacement)
        records.append(struct.pack(">6H", platform_id, encoding, language, name_id, len(value),
                                   len(strings)))
        strings += value
    return struct.pack(">HHH", 0, count, 6 + 12 * count) + b"".join(records) + strings


def write_font(sfnt_version, tables):
    tags = sorted(tables)
    count = len(tags)
    power = 1
    while power * 2 <= count:
        power *= 2
    header = struct.pack(">IHHHH", sfnt_version, count, power * 16, power.bit_length() - 1,
                         count * 16 - power * 16)
    offset = 12 + 16 * count
    directory, body = b"", b""
    for tag in tags:
        data = tables[tag]
        if tag == b"head":  # its checksum counts the adjustment as zero
            data = data[:8] + b"\0\0\0\0" + data[12:]
            tables[tag] = data
        directory += struct.pack(">4sIII", tag, checksum(data), offset + len(body), len(data))
        body += data + b"\0" * (-len(data) % 4)
    font = bytearray(header + directory + body)
    head_offset = 12 + 16 * count + sum(
        len(tables[t]) + (-len(tables[t]) % 4) for t in tags[:tags.index(b"head")])
    struct.pack_into(">I", font, head_offset + 8, (0xB1B0AFBA - checksum(bytes(font))) & 0xFFFFFFFF)
    return bytes(font)


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    source, dest, postscript, family = argv[1:]
    with open(source, "rb") as f:
        sfnt_version, tables = read_tables(f.read())
    if b"name" not in tables or b"head" not in tables:
        sys.exit("%s: no name or head table" % source)
    tables[b"name"] = renamed_name_table(tables[b"name"], postscript, family)
    with open(dest, "wb") as f:
        f.write(write_font(sfnt_version, tables))


if __name__ == "__main__":
    main(sys.argv)
