"""The intermediate representation that the C++ emitter walks.

The resolver builds it once every name is resolved and every check has passed, so an emitter may rely
on it being consistent: every type name refers to a message or enum of the schema set, numbers are
unique and in range, defaults have the field's type.

Shape
-----
SchemaSet
  files: {import name: File}, dependencies before dependents
  messages / enums / extensions: {full name: ...} over all files, for lookups by type name
File
  name, path, syntax ('proto2' | 'proto3'), package, imports (import names), optimize_for,
  cpp_provided_header (the runtime header that holds its classes; None when they are generated),
  messages / enums (top level), extensions (declared at file scope)
Message
  full_name, name, file, parent (full name of the enclosing message or None)
  fields (declaration order), oneofs, nested_messages, nested_enums, extensions (declared in it)
  extension_ranges, reserved_ranges, reserved_names (ranges are inclusive (first, last) pairs)
  message_set_wire_format, is_map_entry, is_group, deprecated
  derived: has_bit_count, is_extendable, has_required_fields, needs_initialization_check
Field (also used for extensions and for the key and value of map entries)
  name, full_name, number, label (as written), type, type_name, json_name
  cardinality, kind, value_bits, transform, wire_type, type_number   (see Field below)
  has_presence, has_bit_index, oneof_index, packed, closed_enum, required
  default, has_explicit_default, default_enum_value, map (MapInfo), weak, deprecated,
  string_storage
  is_extension, extendee, extension_scope
Oneof
  name, index, fields (in declaration order)
Enum
  full_name, name, file, parent, values (declaration order), closed, allow_alias, deprecated,
  reserved_ranges, reserved_names; derived: distinct_values (ascending), value_range, default_value

Derived facts describe meaning, never storage: byte offsets, aux-entry indices and fast-table slots
are the emitter's, because they follow from the layout it chooses.
"""

import math
from dataclasses import dataclass, field
from typing import Optional

# Field types in the wire-format numbering that the message runtime uses in extension
# registrations and the verifier.
TYPE_NUMBERS = {
    "double": 1, "float": 2, "int64": 3, "uint64": 4, "int32": 5, "fixed64": 6, "fixed32": 7,
    "bool": 8, "string": 9, "group": 10, "message": 11, "bytes": 12, "uint32": 13, "enum": 14,
    "sfixed32": 15, "sfixed64": 16, "sint32": 17, "sint64": 18,
}

WIRE_VARINT, WIRE_FIXED64, WIRE_LENGTH_DELIMITED, WIRE_START_GROUP, WIRE_END_GROUP, WIRE_FIXED32 = \
    0, 1, 2, 3, 4, 5

VARINT_TYPES = ("int32", "int64", "uint32", "uint64", "sint32", "sint64", "bool", "enum")
FIXED32_TYPES = ("fixed32", "sfixed32", "float")
FIXED64_TYPES = ("fixed64", "sfixed64", "double")
PACKABLE_TYPES = VARINT_TYPES + FIXED32_TYPES + FIXED64_TYPES


def varint_bytes(value):
    """The varint encoding of an integer; a negative one takes ten bytes, sign-extended."""
    value &= (1 << 64) - 1
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def wire_type_of(type_):
    if type_ in VARINT_TYPES:
        return WIRE_VARINT
    if type_ in FIXED64_TYPES:
        return WIRE_FIXED64
    if type_ in FIXED32_TYPES:
        return WIRE_FIXED32
    if type_ == "group":
        return WIRE_START_GROUP
    return WIRE_LENGTH_DELIMITED


def value_bits_of(type_):
    if type_ == "bool":
        return 8
    if type_ in ("int64", "uint64", "sint64", "fixed64", "sfixed64", "double"):
        return 64
    if type_ in ("int32", "uint32", "sint32", "fixed32", "sfixed32", "float", "enum"):
        return 32
    return None


@dataclass
class MapInfo:
    """A map field is a repeated field of a synthesized entry message with key 1 and value 2."""
    entry: str          # full name of the entry message
    key: "Field"
    value: "Field"


@dataclass
class Field:
    name: str
    full_name: str
    number: int
    label: str               # as written: 'optional', 'required', 'repeated', or '' (none written)
    type: str                # a scalar type, 'enum', 'message' or 'group'
    type_name: Optional[str]  # full name of the message or enum type, without a leading dot
    json_name: str
    location: object

    # How the parser stores the field, in the terms of the parse table's type card:
    #   cardinality  'singular' (no presence), 'optional' (has-bit), 'repeated', 'oneof'
    #   kind         'varint', 'packed_varint', 'fixed', 'packed_fixed', 'string', 'message', 'map'
    #   value_bits   8 (bool), 32 or 64 for numbers and enums; None otherwise
    #   transform    'zigzag', 'enum_range' (closed enum, values one run), 'enum_validated' (closed
    #                enum checked with validation data), 'utf8' (string checked), or None
    cardinality: str = ""
    kind: str = ""
    value_bits: Optional[int] = None
    transform: Optional[str] = None
    wire_type: int = 0
    type_number: int = 0

    has_presence: bool = False
    has_bit_index: Optional[int] = None  # index into the message's has-bits (layout.py)
    oneof_index: Optional[int] = None
    packed: bool = False
    closed_enum: bool = False
    required: bool = False

    default: object = None           # effective default of a singular scalar or enum field
    has_explicit_default: bool = False
    default_enum_value: Optional[str] = None  # name of the default value of an enum field

    map: Optional[MapInfo] = None
    weak: bool = False  # held as raw bytes: the message type is not linked into the kit
    deprecated: bool = False
    debug_redact: bool = False  # debug text shows a replacement instead of the value
    # How a string or bytes field keeps its value: 'string' (a string object the field points
    # to), 'inlined' (a string object inside the message), 'cord' (a chain of shared buffers),
    # 'piece' (a view of the parse input or of the field's own buffer) or 'micro' (one word
    # holding short values itself); None for others. Set by the field options ctype, inlined
    # and compact_string.
    string_storage: Optional[str] = None
    # A singular message field kept as its bytes until it is read: 'lazy' (the bytes are
    # verified as they are kept) or 'unverified_lazy'; None for eager fields.
    lazy: Optional[str] = None
    # A proto2 string field checked as UTF-8 like a proto3 one (field option strict_utf8).
    strict_utf8: bool = False
    # A string checked as UTF-8 whose failures are logged under its full name (unless its file
    # sets quiet_utf8).
    utf8_reported: bool = False

    text_name: Optional[str] = None  # the text-format name, where the name does not give it
    engine_name: Optional[str] = None  # the engine's name, where the family name does not give it
    is_extension: bool = False
    extendee: Optional[str] = None
    extension_scope: Optional[str] = None  # full name of the declaring message, or the package


@dataclass
class Oneof:
    name: str
    index: int
    fields: list = field(default_factory=list)  # Field objects, declaration order
    location: object = None
    clear_name: Optional[str] = None  # engine classes: the clearing member's name, if not clear_<name>


@dataclass
class EnumValue:
    name: str
    full_name: str  # enum values live in the scope that holds their enum
    number: int
    location: object
    deprecated: bool = False
    text_name: Optional[str] = None  # the text-format name, where the name does not give it


@dataclass
class Enum:
    name: str
    full_name: str
    file: str
    parent: Optional[str]
    location: object
    values: list = field(default_factory=list)
    closed: bool = True
    allow_alias: bool = False
    accepted_ranges: list = field(default_factory=list)  # numbers accepted beyond the values
    isolation_prefix: bool = False  # platform classes: the verifier's name starts with "KVTx_"
    # engine classes: the values take their text-format names (layers.apply_engine_names)
    engine_names_from_text: bool = False
    # engine classes: the name function's own name, where it is not <enum>_Name
    name_function: Optional[str] = None
    deprecated: bool = False
    reserved_ranges: list = field(default_factory=list)
    reserved_names: list = field(default_factory=list)

    @property
    def distinct_values(self):
        return sorted({v.number for v in self.values})

    @property
    def value_range(self):
        """(first, last) when the values form one unbroken run, else None; a closed enum with a
        run is checked by range instead of validation data."""
        values = self.distinct_values
        if values[-1] - values[0] + 1 == len(values):
            return values[0], values[-1]
        return None

    @property
    def default_value(self):
        return self.values[0]


@dataclass
class Message:
    name: str
    full_name: str
    file: str
    parent: Optional[str]
    location: object
    fields: list = field(default_factory=list)
    oneofs: list = field(default_factory=list)
    nested_messages: list = field(default_factory=list)
    nested_enums: list = field(default_factory=list)
    extensions: list = field(default_factory=list)
    extension_ranges: list = field(default_factory=list)
    reserved_ranges: list = field(default_factory=list)
    reserved_names: list = field(default_factory=list)
    message_set_wire_format: bool = False
    isolation_prefix: bool = False  # the platform class name starts with the isolation prefix
    is_map_entry: bool = False
    is_group: bool = False
    deprecated: bool = False
    # engine classes: field-by-field equality and hash functions (static_equality.py)
    static_equality: bool = False
    # engine classes: the class's own name in place of the one its nesting gives
    class_name: Optional[str] = None
    # platform classes: hash() answers this hand-written function of the message, for classes
    # whose hash must agree with an equality of their own rather than the field-by-field one
    hash_function: Optional[str] = None

    has_bit_count: int = 0
    has_required_fields: bool = False  # a required field of its own
    # True when an object can be incomplete: a required field here or in any message reachable
    # through its fields, or an extension range here or below (an extension may hold one).
    needs_initialization_check: bool = False

    @property
    def is_extendable(self):
        return bool(self.extension_ranges)

    @property
    def fields_by_number(self):
        return sorted(self.fields, key=lambda f: f.number)

    def field_named(self, name):
        return next((f for f in self.fields if f.name == name), None)


@dataclass
class File:
    name: str
    path: str
    syntax: str
    package: str
    imports: list
    optimize_for: str = "SPEED"
    deprecated: bool = False
    # A file whose classes a C++ header of the runtime provides: it is imported (its files
    # include that header) but never generated.
    cpp_provided_header: Optional[str] = None
    class_prefix: Optional[str] = None  # platform classes: the prefix of class names
    cpp_namespace: Optional[str] = None  # engine classes: the namespace, where not the package's
    # Full classes: the name the file's record is registered under, where not the import name.
    registered_name: Optional[str] = None
    root_class: Optional[str] = None    # platform classes: the root class's name
    # platform classes: whether the root's registry adds the registries of the imported files'
    # roots (a root that only declares its own extensions says false).
    merge_imported_registries: bool = True
    # platform classes: the imported files whose roots' registries the root adds, in this order,
    # when only some of them are merged (None: every import, as merge_imported_registries says).
    merged_registries: Optional[list] = None
    # Its strings checked as UTF-8 fail a parse of invalid bytes without naming the field in the
    # log, when parsing or serialising (file option quiet_utf8).
    quiet_utf8: bool = False
    # Every message field of the file is an implicit-weak reference to its type, as in the
    # families that keep all their repeated messages in the weak repeated form (file option
    # implicit_weak_fields). Elsewhere only fields marked weak are.
    implicit_weak_fields: bool = False
    cpp_provided_header_location: object = None
    messages: list = field(default_factory=list)
    enums: list = field(default_factory=list)
    extensions: list = field(default_factory=list)

    @property
    def lite(self):
        return self.optimize_for == "LITE_RUNTIME"

    @property
    def record_name(self):
        return self.registered_name or self.name


@dataclass
class SchemaSet:
    files: dict = field(default_factory=dict)
    messages: dict = field(default_factory=dict)
    enums: dict = field(default_factory=dict)
    extensions: dict = field(default_factory=dict)  # full name -> Field
    roots: list = field(default_factory=list)  # import names of the files asked for

    def extensions_of(self, extendee):
        return sorted((e for e in self.extensions.values() if e.extendee == extendee),
                      key=lambda e: e.number)


# JSON form ---------------------------------------------------------------------------------------

def _json_default(value):
    """Defaults in JSON: bytes as lower-case hex, non-finite numbers as 'inf', '-inf', 'nan'."""
    if isinstance(value, bytes):
        return {"hex": value.hex()}
    if isinstance(value, float) and not math.isfinite(value):
        return "nan" if math.isnan(value) else ("inf" if value > 0 else "-inf")
    return value


def _field_json(f):
    out = {
        "name": f.name, "full_name": f.full_name, "number": f.number, "label": f.label,
        "type": f.type, "type_name": f.type_name, "type_number": f.type_number,
        "json_name": f.json_name, "cardinality": f.cardinality, "kind": f.kind,
        "value_bits": f.value_bits, "transform": f.transform, "wire_type": f.wire_type,
        "has_presence": f.has_presence, "has_bit_index": f.has_bit_index,
        "oneof_index": f.oneof_index, "packed": f.packed, "closed_enum": f.closed_enum,
        "required": f.required, "default": _json_default(f.default),
        "has_explicit_default": f.has_explicit_default,
        "default_enum_value": f.default_enum_value, "weak": f.weak, "deprecated": f.deprecated,
        "string_storage": f.string_storage, "lazy": f.lazy,
        "location": str(f.location),
    }
    if f.map is not None:
        out["map"] = {"entry": f.map.entry, "key": _field_json(f.map.key),
                      "value": _field_json(f.map.value)}
    if f.is_extension:
        out.update(extendee=f.extendee, extension_scope=f.extension_scope)
    return out


def _enum_json(e):
    return {
        "name": e.name, "full_name": e.full_name, "closed": e.closed,
        "allow_alias": e.allow_alias, "deprecated": e.deprecated,
        "values": [{"name": v.name, "number": v.number, "deprecated": v.deprecated}
                   for v in e.values],
        "distinct_values": e.distinct_values, "value_range": e.value_range,
        "reserved_ranges": e.reserved_ranges, "reserved_names": e.reserved_names,
        "location": str(e.location),
    }


def _message_json(m):
    return {
        "name": m.name, "full_name": m.full_name, "parent": m.parent,
        "fields": [_field_json(f) for f in m.fields],
        "oneofs": [{"name": o.name, "index": o.index, "fields": [f.name for f in o.fields]}
                   for o in m.oneofs],
        "nested_messages": [_message_json(n) for n in m.nested_messages],
        "nested_enums": [_enum_json(e) for e in m.nested_enums],
        "extensions": [_field_json(x) for x in m.extensions],
        "extension_ranges": m.extension_ranges, "reserved_ranges": m.reserved_ranges,
        "reserved_names": m.reserved_names,
        "message_set_wire_format": m.message_set_wire_format, "is_map_entry": m.is_map_entry,
        "is_group": m.is_group, "deprecated": m.deprecated, "has_bit_count": m.has_bit_count,
        "is_extendable": m.is_extendable, "has_required_fields": m.has_required_fields,
        "needs_initialization_check": m.needs_initialization_check,
        "location": str(m.location),
    }


def to_json(schema_set):
    """A plain-data form of the whole set (the --dump-ir output)."""
    return {
        "roots": schema_set.roots,
        "files": [
            {
                "name": f.name, "path": f.path, "syntax": f.syntax, "package": f.package,
                "imports": f.imports, "optimize_for": f.optimize_for, "deprecated": f.deprecated,
                "cpp_provided_header": f.cpp_provided_header,
                "messages": [_message_json(m) for m in f.messages],
                "enums": [_enum_json(e) for e in f.enums],
                "extensions": [_field_json(x) for x in f.extensions],
            }
            for f in schema_set.files.values()
        ],
    }
