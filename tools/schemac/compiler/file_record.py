"""The serialized file record that a full class's file table embeds.

The bytes are what the descriptor pool builds the file from at run time, so they follow the
record's field numbers and write fields in ascending number order, as the runtime's own writer
does: a record written back from the built file compares equal byte for byte. Options are the
ones the model keeps (optimize_for, deprecated, packed, ctype, lazy, map_entry, ...).
"""

import math

from .model import PACKABLE_TYPES, TYPE_NUMBERS, varint_bytes as _varint

LABEL_OPTIONAL, LABEL_REQUIRED, LABEL_REPEATED = 1, 2, 3
OPTIMIZE_MODES = {"SPEED": 1, "CODE_SIZE": 2, "LITE_RUNTIME": 3}


class _Record:
    """Fields appended in the order written; callers write them in number order."""

    def __init__(self):
        self.data = bytearray()

    def varint(self, number, value):
        self.data += _varint(number << 3) + _varint(value)

    def bytes(self, number, value):
        if isinstance(value, str):
            value = value.encode("utf-8")
        self.data += _varint((number << 3) | 2) + _varint(len(value)) + value

    def record(self, number, record):
        self.bytes(number, bytes(record.data))

    def record_if_any(self, number, record):
        if record.data:
            self.record(number, record)

    def ranges(self, number, ranges, end_offset):
        """Inclusive (first, last) pairs as range records; end_offset 1 makes the end exclusive."""
        for first, last in ranges:
            rng = _Record()
            rng.varint(1, first)
            rng.varint(2, last + end_offset)
            self.record(number, rng)

    def named(self, number, names):
        """Records that hold only a name (field 1)."""
        for name in names:
            decl = _Record()
            decl.bytes(1, name)
            self.record(number, decl)


def _float_text(value):
    if math.isnan(value):
        return "nan"
    if math.isinf(value):
        return "inf" if value > 0 else "-inf"
    text = repr(float(value))
    return text[:-2] if text.endswith(".0") else text


def _bytes_text(data):
    """Bytes defaults as C-escaped text: printable ASCII stays, the rest is octal."""
    out = []
    for b in data:
        c = chr(b)
        if c in "\\\"'":
            out.append("\\" + c)
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append(f"\\{b:03o}")
    return "".join(out)


def _default_text(f):
    value = f.default
    if f.type == "enum":
        return f.default_enum_value
    if f.type == "bool":
        return "true" if value else "false"
    if f.type in ("float", "double"):
        return _float_text(value)
    if f.type == "bytes":
        return _bytes_text(value)
    if f.type == "string":
        return value.decode("utf-8") if isinstance(value, bytes) else value
    return str(value)


class _Encoder:
    def __init__(self, schema_set, file):
        self.schema_set = schema_set
        self.file = file
        self.proto3 = file.syntax == "proto3"

    def file_record(self):
        r = _Record()
        f = self.file
        r.bytes(1, f.record_name)
        if f.package:
            r.bytes(2, f.package)
        for imp in f.imports:
            r.bytes(3, self.schema_set.files[imp].record_name)
        for m in f.messages:
            r.record(4, self.message(m))
        for e in f.enums:
            r.record(5, self.enum(e))
        for x in f.extensions:
            r.record(7, self.field(x, None))
        options = _Record()
        if f.optimize_for != "SPEED":
            options.varint(9, OPTIMIZE_MODES[f.optimize_for])
        if f.deprecated:
            options.varint(23, 1)
        r.record_if_any(8, options)
        if self.proto3:
            r.bytes(12, "proto3")
        return bytes(r.data)

    def message(self, m):
        r = _Record()
        r.bytes(1, m.name)
        # Proto3 optional fields sit in one synthetic oneof each, after the declared ones.
        synthetic = {}
        for f in m.fields:
            if self.proto3 and f.label == "optional" and f.oneof_index is None:
                synthetic[f.name] = len(m.oneofs) + len(synthetic)
        for f in m.fields:
            r.record(2, self.field(f, synthetic.get(f.name)))
        for n in m.nested_messages:
            r.record(3, self.message(n))
        for e in m.nested_enums:
            r.record(4, self.enum(e))
        r.ranges(5, m.extension_ranges, 1)
        for x in m.extensions:
            r.record(6, self.field(x, None))
        options = _Record()
        if m.message_set_wire_format:
            options.varint(1, 1)
        if m.deprecated:
            options.varint(3, 1)
        if m.is_map_entry:
            options.varint(7, 1)
        r.record_if_any(7, options)
        r.named(8, [o.name for o in m.oneofs] + ["_" + name for name in synthetic])
        r.ranges(9, m.reserved_ranges, 1)
        for name in m.reserved_names:
            r.bytes(10, name)
        return r

    def field(self, f, synthetic_oneof):
        r = _Record()
        r.bytes(1, f.name)
        if f.is_extension:
            r.bytes(2, "." + f.extendee)
        r.varint(3, f.number)
        if f.cardinality == "repeated":
            label = LABEL_REPEATED
        elif f.required:
            label = LABEL_REQUIRED
        else:
            label = LABEL_OPTIONAL
        r.varint(4, label)
        r.varint(5, TYPE_NUMBERS[f.type])
        if f.type_name:
            r.bytes(6, "." + f.type_name)
        if f.has_explicit_default:
            r.bytes(7, _default_text(f))
        options = _Record()
        if f.string_storage in ("cord", "piece"):
            options.varint(1, 1 if f.string_storage == "cord" else 2)
        if f.cardinality == "repeated" and f.type in PACKABLE_TYPES:
            if f.packed and not self.proto3:
                options.varint(2, 1)
            elif not f.packed and self.proto3:
                options.varint(2, 0)
        if f.deprecated:
            options.varint(3, 1)
        if f.lazy == "lazy":
            options.varint(5, 1)
        if f.weak:
            options.varint(10, 1)
        if f.lazy == "unverified_lazy":
            options.varint(15, 1)
        if f.debug_redact:
            options.varint(16, 1)
        r.record_if_any(8, options)
        if f.oneof_index is not None and not f.is_extension:
            r.varint(9, f.oneof_index)
        elif synthetic_oneof is not None:
            r.varint(9, synthetic_oneof)
        if synthetic_oneof is not None:
            r.varint(17, 1)
        return r

    def enum(self, e):
        r = _Record()
        r.bytes(1, e.name)
        for v in e.values:
            value = _Record()
            value.bytes(1, v.name)
            value.varint(2, v.number)
            if v.deprecated:
                options = _Record()
                options.varint(1, 1)
                value.record(3, options)
            r.record(2, value)
        options = _Record()
        if e.allow_alias:
            options.varint(2, 1)
        if e.deprecated:
            options.varint(3, 1)
        r.record_if_any(3, options)
        r.ranges(4, e.reserved_ranges, 0)
        for name in e.reserved_names:
            r.bytes(5, name)
        return r


def encode(schema_set, file):
    """The file's serialized record, as bytes."""
    return _Encoder(schema_set, file).file_record()
