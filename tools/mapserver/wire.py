"""Message coding by field name over the schema compiler's IR (tools/schemac --dump-ir).

The service shares only the schema files with the kit: this coder is written from the wire
format alone, so what it writes and reads checks the kit's generated classes independently.

Values are plain Python: a message is a dict from field name to value; repeated fields are
lists, maps are dicts, enums are numbers (names are accepted when encoding), bytes fields are
bytes (text is accepted when encoding), extensions are keyed "[full.name]". A MessageSet's items
are keyed by the full name of their extension. Decoding keeps the numbers of unknown fields in
"_unknown". Malformed input raises WireError, never anything else.
"""

import json
import struct

MAX_DEPTH = 100

_FIXED = {
    "fixed32": "<I", "sfixed32": "<i", "float": "<f",
    "fixed64": "<Q", "sfixed64": "<q", "double": "<d",
}
_WIRE_TYPES = {
    "double": 1, "float": 5, "int64": 0, "uint64": 0, "int32": 0, "fixed64": 1, "fixed32": 5,
    "bool": 0, "string": 2, "group": 3, "message": 2, "bytes": 2, "uint32": 0, "enum": 0,
    "sfixed32": 5, "sfixed64": 1, "sint32": 0, "sint64": 0,
}
_SCALAR_DEFAULTS = {"string": "", "bytes": b"", "bool": False}


class WireError(ValueError):
    """Input that is not a valid encoding of the expected message, or a value that does not
    fit its field."""


# ----- Low-level coding


def encode_varint(value):
    if value < 0:
        value += 1 << 64
    if not 0 <= value < 1 << 64:
        raise WireError(f"varint out of range: {value}")
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def decode_varint(data, pos):
    result = 0
    shift = 0
    while True:
        if pos >= len(data):
            raise WireError("truncated varint")
        byte = data[pos]
        pos += 1
        if shift < 64:
            result |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return result & ((1 << 64) - 1), pos
        shift += 7
        if shift >= 70:
            raise WireError("varint longer than 10 bytes")


def zigzag(value, bits):
    return ((value << 1) ^ (value >> (bits - 1))) & ((1 << bits) - 1)


def unzigzag(value):
    return (value >> 1) ^ -(value & 1)


def tag(number, wire_type):
    return encode_varint((number << 3) | wire_type)


def length_delimited(payload):
    return encode_varint(len(payload)) + payload


def _signed(value, bits):
    value &= (1 << bits) - 1
    return value - (1 << bits) if value >> (bits - 1) else value


def skip_field(data, pos, wire_type, number, depth=0):
    """The position after one field's value."""
    if wire_type == 0:
        return decode_varint(data, pos)[1]
    if wire_type == 1:
        pos += 8
    elif wire_type == 5:
        pos += 4
    elif wire_type == 2:
        length, pos = decode_varint(data, pos)
        pos += length
    elif wire_type == 3:
        if depth > MAX_DEPTH:
            raise WireError("groups nested too deeply")
        while True:
            key, pos = decode_varint(data, pos)
            if key >> 3 == number and key & 7 == 4:
                return pos
            if key & 7 == 4 or key >> 3 == 0:
                raise WireError("mismatched end of group")
            pos = skip_field(data, pos, key & 7, key >> 3, depth + 1)
    else:
        raise WireError(f"invalid wire type {wire_type}")
    if pos > len(data):
        raise WireError("field runs past the end of its message")
    return pos


# ----- The schema


class Schema:
    """Every message, enum and extension of an IR file, by full name."""

    def __init__(self, ir):
        if isinstance(ir, str):
            with open(ir) as f:
                ir = json.load(f)
        self.messages = {}
        self.enums = {}
        self.extensions = {}  # extendee -> {number: field}
        self.extensions_by_name = {}
        for file in ir["files"]:
            for enum in file["enums"]:
                self._add_enum(enum)
            for field in file["extensions"]:
                self._add_extension(field)
            self._add_messages(file["messages"])
        self._fields_by_name = {
            name: {f["name"]: f for f in m["fields"]} for name, m in self.messages.items()}
        self._fields_by_number = {
            name: {f["number"]: f for f in m["fields"]} for name, m in self.messages.items()}

    def _add_enum(self, enum):
        self.enums[enum["full_name"]] = {
            "numbers": {v["name"]: v["number"] for v in enum["values"]},
            "closed": enum["closed"],
        }

    def _add_extension(self, field):
        self.extensions.setdefault(field["extendee"], {})[field["number"]] = field
        self.extensions_by_name[field["full_name"]] = field

    def _add_messages(self, messages):
        for message in messages:
            self.messages[message["full_name"]] = message
            for enum in message["nested_enums"]:
                self._add_enum(enum)
            for field in message["extensions"]:
                self._add_extension(field)
            self._add_messages(message["nested_messages"])

    def message(self, name):
        try:
            return self.messages[name]
        except KeyError:
            raise WireError(f"no message {name} in the schema IR")

    # ----- Encoding

    def encode(self, type_name, value):
        """The serialised bytes of `value` (a dict) as message `type_name`."""
        return self._encode_message(type_name, value, 0)

    def _encode_message(self, type_name, value, depth):
        if depth > MAX_DEPTH:
            raise WireError("message nested too deeply")
        if not isinstance(value, dict):
            raise WireError(f"{type_name} needs a dict, not {type(value).__name__}")
        message = self.message(type_name)
        if message["message_set_wire_format"]:
            return self._encode_message_set(type_name, value, depth)
        by_name = self._fields_by_name[type_name]
        fields = []
        for name, item in value.items():
            if name.startswith("[") and name.endswith("]"):
                field = self.extensions_by_name.get(name[1:-1])
                if field is None or field["extendee"] != type_name:
                    raise WireError(f"{name} is no extension of {type_name}")
            else:
                field = by_name.get(name)
                if field is None:
                    raise WireError(f"{type_name} has no field {name}")
            fields.append((field["number"], field, item))
        out = bytearray()
        for _, field, item in sorted(fields, key=lambda entry: entry[0]):
            out += self._encode_field(field, item, depth)
        return bytes(out)

    def _encode_message_set(self, type_name, value, depth):
        out = bytearray()
        for name, item in value.items():
            field = self.extensions_by_name.get(name.strip("[]"))
            if field is None or field["extendee"] != type_name:
                raise WireError(f"{name} is no extension of the MessageSet {type_name}")
            payload = self._encode_message(field["type_name"], item, depth + 1)
            out += tag(1, 3) + tag(2, 0) + encode_varint(field["number"])
            out += tag(3, 2) + length_delimited(payload) + tag(1, 4)
        return bytes(out)

    def _encode_field(self, field, item, depth):
        number = field["number"]
        if field["kind"] == "map":
            if not isinstance(item, dict):
                raise WireError(f"map field {field['name']} needs a dict")
            entry_type = field["type_name"]
            entries = self._fields_by_name[entry_type]
            out = bytearray()
            for key, val in item.items():
                key_field = entries["key"]
                if key_field["type"] not in ("string", "bytes") and isinstance(key, str):
                    key = int(key)
                entry = self._encode_field(key_field, key, depth + 1)
                entry += self._encode_field(entries["value"], val, depth + 1)
                out += tag(number, 2) + length_delimited(bytes(entry))
            return bytes(out)
        if field["cardinality"] == "repeated":
            if not isinstance(item, (list, tuple)):
                raise WireError(f"repeated field {field['name']} needs a list")
            if field["packed"] and field["kind"] in ("packed_varint", "packed_fixed"):
                payload = b"".join(self._encode_scalar(field, v) for v in item)
                return tag(number, 2) + length_delimited(payload) if item else b""
            return b"".join(self._encode_single(field, v, depth) for v in item)
        return self._encode_single(field, item, depth)

    def _encode_single(self, field, item, depth):
        number = field["number"]
        kind_type = field["type"]
        if kind_type == "message":
            return tag(number, 2) + length_delimited(
                self._encode_message(field["type_name"], item, depth + 1))
        if kind_type == "group":
            return tag(number, 3) + self._encode_message(field["type_name"], item, depth + 1) + \
                tag(number, 4)
        if kind_type in ("string", "bytes"):
            if isinstance(item, str):
                item = item.encode("utf-8")
            if not isinstance(item, (bytes, bytearray)):
                raise WireError(f"{field['name']} needs text or bytes")
            return tag(number, 2) + length_delimited(bytes(item))
        return tag(number, _WIRE_TYPES[kind_type]) + self._encode_scalar(field, item)

    def _encode_scalar(self, field, item):
        kind_type = field["type"]
        if kind_type == "enum":
            if isinstance(item, str):
                numbers = self.enums[field["type_name"]]["numbers"]
                if item not in numbers:
                    raise WireError(f"{item} is no value of {field['type_name']}")
                item = numbers[item]
            kind_type = "int32"
        if kind_type in _FIXED:
            try:
                return struct.pack(_FIXED[kind_type], item)
            except struct.error as e:
                raise WireError(f"{field['name']}: {e}")
        if isinstance(item, bool) and kind_type != "bool":
            raise WireError(f"{field['name']} needs a number, not a truth value")
        if kind_type == "bool":
            return encode_varint(1 if item else 0)
        if not isinstance(item, int):
            raise WireError(f"{field['name']} needs an integer, not {item!r}")
        if kind_type == "sint32":
            return encode_varint(zigzag(item, 32))
        if kind_type == "sint64":
            return encode_varint(zigzag(item, 64))
        if kind_type == "uint32" and not 0 <= item < 1 << 32 or \
                kind_type == "int32" and not -(1 << 31) <= item < 1 << 31:
            raise WireError(f"{field['name']}: {item} does not fit {kind_type}")
        return encode_varint(item)

    # ----- Decoding

    def decode(self, type_name, data):
        """The dict of `data` parsed as message `type_name`; WireError when it does not parse."""
        try:
            return self._decode_message(type_name, bytes(data), 0, len(data), 0)[0]
        except (IndexError, struct.error, UnicodeDecodeError, RecursionError) as e:
            raise WireError(f"malformed {type_name}: {e}")

    def _decode_message(self, type_name, data, pos, end, depth, group_number=None):
        if depth > MAX_DEPTH:
            raise WireError("message nested too deeply")
        message = self.message(type_name)
        if message["message_set_wire_format"]:
            return self._decode_message_set(type_name, data, pos, end, depth)
        by_number = self._fields_by_number[type_name]
        extensions = self.extensions.get(type_name, {})
        result = {}
        while pos < end:
            key, pos = decode_varint(data, pos)
            number, wire_type = key >> 3, key & 7
            if wire_type == 4:
                if group_number == number:
                    return result, pos
                raise WireError("unexpected end of group")
            if number == 0:
                raise WireError("field number 0")
            field = by_number.get(number) or extensions.get(number)
            if field is None:
                pos = skip_field(data, pos, wire_type, number, depth)
                result.setdefault("_unknown", []).append(number)
                continue
            pos = self._decode_field(field, data, pos, end, wire_type, depth, result)
        if pos != end or group_number is not None:
            raise WireError(f"{type_name} ends inside a field")
        return result, pos

    def _decode_message_set(self, type_name, data, pos, end, depth):
        result = {}
        extensions = self.extensions.get(type_name, {})
        while pos < end:
            key, pos = decode_varint(data, pos)
            if key != (1 << 3 | 3):
                pos = skip_field(data, pos, key & 7, key >> 3, depth)
                continue
            type_id, payload = None, None
            while True:
                key, pos = decode_varint(data, pos)
                if key == (1 << 3 | 4):
                    break
                if key == (2 << 3 | 0):
                    type_id, pos = decode_varint(data, pos)
                elif key == (3 << 3 | 2):
                    length, pos = decode_varint(data, pos)
                    payload = data[pos:pos + length]
                    if len(payload) != length:
                        raise WireError("MessageSet item runs past the end")
                    pos += length
                else:
                    pos = skip_field(data, pos, key & 7, key >> 3, depth)
            field = extensions.get(type_id)
            if field is None or payload is None:
                result.setdefault("_unknown", []).append(type_id)
                continue
            result["[" + field["full_name"] + "]"] = self._decode_message(
                field["type_name"], payload, 0, len(payload), depth + 1)[0]
        if pos != end:
            raise WireError("MessageSet ends inside an item")
        return result, pos

    def _decode_field(self, field, data, pos, end, wire_type, depth, result):
        name = field["name"]
        if field.get("extendee"):
            name = "[" + field["full_name"] + "]"
        kind_type = field["type"]
        repeated = field["cardinality"] == "repeated"
        if field["kind"] == "map":
            self._expect(wire_type, 2, field)
            length, pos = decode_varint(data, pos)
            stop = pos + length
            if stop > end:
                raise WireError(f"{name} runs past the end")
            entry, _ = self._decode_message(field["type_name"], data, pos, stop, depth + 1)
            value_field = self._fields_by_name[field["type_name"]]["value"]
            value = entry.get("value")
            if value is None:
                value = {} if value_field["type"] == "message" else \
                    _SCALAR_DEFAULTS.get(value_field["type"], 0)
            result.setdefault(name, {})[entry.get("key", 0)] = value
            return stop
        if repeated and wire_type == 2 and kind_type not in ("message", "string", "bytes",
                                                             "group"):
            length, pos = decode_varint(data, pos)
            stop = pos + length
            if stop > end:
                raise WireError(f"packed {name} runs past the end")
            values = []
            while pos < stop:
                value, pos = self._decode_scalar(field, data, pos)
                values.append(value)
            result.setdefault(name, []).extend(values)
            if pos != stop:
                raise WireError(f"packed {name} ends inside a value")
            return pos
        if kind_type == "message":
            self._expect(wire_type, 2, field)
            length, pos = decode_varint(data, pos)
            stop = pos + length
            if stop > end:
                raise WireError(f"{name} runs past the end")
            value, _ = self._decode_message(field["type_name"], data, pos, stop, depth + 1)
            pos = stop
        elif kind_type == "group":
            self._expect(wire_type, 3, field)
            value, pos = self._decode_message(field["type_name"], data, pos, end, depth + 1,
                                              group_number=field["number"])
        elif kind_type in ("string", "bytes"):
            self._expect(wire_type, 2, field)
            length, pos = decode_varint(data, pos)
            if pos + length > end:
                raise WireError(f"{name} runs past the end")
            raw = data[pos:pos + length]
            value = raw.decode("utf-8") if kind_type == "string" else raw
            pos += length
        else:
            self._expect(wire_type, _WIRE_TYPES[kind_type], field)
            value, pos = self._decode_scalar(field, data, pos)
            if pos > end:
                raise WireError(f"{name} runs past the end")
        if repeated:
            result.setdefault(name, []).append(value)
        elif kind_type == "message" and name in result:
            result[name] = _merge(result[name], value)
        else:
            result[name] = value
        return pos

    @staticmethod
    def _expect(wire_type, expected, field):
        if wire_type != expected:
            raise WireError(f"{field['name']} has wire type {wire_type}, expected {expected}")

    def _decode_scalar(self, field, data, pos):
        kind_type = field["type"]
        if kind_type in _FIXED:
            size = 4 if _FIXED[kind_type][1] in "Iif" else 8
            if pos + size > len(data):
                raise WireError(f"{field['name']} runs past the end")
            return struct.unpack_from(_FIXED[kind_type], data, pos)[0], pos + size
        raw, pos = decode_varint(data, pos)
        if kind_type == "bool":
            return raw != 0, pos
        if kind_type in ("int32", "enum"):
            return _signed(raw, 32), pos
        if kind_type == "int64":
            return _signed(raw, 64), pos
        if kind_type == "uint32":
            return raw & 0xFFFFFFFF, pos
        if kind_type == "sint32":
            return unzigzag(raw & 0xFFFFFFFF), pos
        if kind_type == "sint64":
            return unzigzag(raw), pos
        return raw, pos


def _merge(old, new):
    """A message field that appears twice: the second merges into the first."""
    merged = dict(old)
    for key, value in new.items():
        if isinstance(value, list) and isinstance(merged.get(key), list):
            merged[key] = merged[key] + value
        elif isinstance(value, dict) and isinstance(merged.get(key), dict):
            merged[key] = _merge(merged[key], value)
        else:
            merged[key] = value
    return merged


def to_json(value):
    """A decoded value with bytes written as base64, for the request log."""
    import base64
    if isinstance(value, dict):
        return {str(k): to_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [to_json(v) for v in value]
    if isinstance(value, (bytes, bytearray)):
        return {"base64": base64.b64encode(bytes(value)).decode()}
    return value
