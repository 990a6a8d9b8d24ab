"""The C++ emitter: for each schema file, a header and a source of lite message classes.

A generated class supplies what the message runtime reads (the six virtual operations, a
class-data record, a parse table and a default instance) and the accessors callers use. The
runtime does everything else. Layout of every object: virtual-table pointer, metadata word,
then `_impl_`: has-bit words (when the type has has-bits), the cached size, the fields in the
order of layout.py (which also numbers their presence bits), oneof unions, oneof case words.

Maps are typed map containers parsed through their map info; extendable types carry an
extension set (extension ranges are written at their place in number order, message sets as
items); every extension is named by a constant identifier and registered by a static
initialiser of the file that declares it.
"""

from . import file_record
from . import layout
from . import parse_tables as pt
from . import static_equality
from .cpp_types import (CORD, INTERNAL, RUNTIME, c_string_literal, class_name, oneof_clear,
                        default_literal,
                        enum_value_name, file_namespace, int_literal, is_zero_default, pascal_case,
                        qualified, safe_name, scalar_cpp, string_default_bytes)
from .errors import Collector, ErrorList, SchemaError

NOT_SUPPORTED = "not supported by the C++ emitter"


def _provided_header(schema_set, type_name):
    """The runtime header that holds the class of a message type, or None when it is generated."""
    message = schema_set.messages.get(type_name)
    return message and schema_set.files[message.file].cpp_provided_header


def check_supported(schema_set, files):
    """Reports every construct the runtime cannot serve, with its position."""
    errors = Collector()
    for file in files:
        try:
            static_equality.check(schema_set, list(_all_messages(file.messages)))
        except ErrorList as e:
            errors.errors += e.errors
        if file.cpp_provided_header:
            errors.add(file.cpp_provided_header_location,
                       f"'{file.name}' is imported, not generated: its classes come from "
                       f"'{file.cpp_provided_header}'")
            continue
        # A runtime-provided class lacks the parse table and class data that generated code names
        # for a sub-message; it can be extended, and held as the opaque bytes of a weak field.
        for m in _all_messages(file.messages):
            for f in m.fields:
                held = f.map.value if f.kind == "map" else f
                header = held.kind == "message" and _provided_header(schema_set, held.type_name)
                if header and not f.weak:
                    errors.add(f.location, f"field '{f.name}': '{held.type_name}' comes from "
                                           f"'{header}' and can be held only by a weak field")
                if f.kind == "string" and f.string_storage != "string" and f.default:
                    errors.add(f.location, f"field '{f.name}': a default value on a field stored "
                                           f"as {f.string_storage} is {NOT_SUPPORTED}")
        for m in _all_messages(file.messages):
            _check_member_names(m, schema_set, file.package, errors)
        for ext in _all_extensions(file):
            header = ext.kind == "message" and _provided_header(schema_set, ext.type_name)
            if header:
                errors.add(ext.location, f"extension '{ext.name}': '{ext.type_name}' comes from "
                                         f"'{header}' and can only be extended")
            if ext.type == "enum" and not schema_set.enums[ext.type_name].closed:
                errors.add(ext.location,
                           f"extension '{ext.name}': extensions of open enums are {NOT_SUPPORTED}")
    errors.raise_if_any()


def default_instance_object(qualified_class):
    """The default instance object of a generated class, as a constant expression."""
    prefix, _, name = qualified_class.rpartition("::")
    return f"{prefix}::_{name}_default_instance_._instance"


def verified_types(schema_set, files):
    """The message types whose bytes lazy fields of `files` verify: the types of verified lazy
    fields and every type reachable from them through message fields. Each must be generated
    with them, since its check is a function of its class."""
    generated = {f.name for f in files}
    out = set()
    roots = []
    for file in files:
        for m in _all_messages(file.messages):
            for f in m.fields:
                if f.lazy == "lazy":
                    roots.append((f, f.type_name))
    errors = Collector()
    for lazy_field, root in roots:
        stack = [root]
        while stack:
            name = stack.pop()
            if name in out:
                continue
            message = schema_set.messages[name]
            if message.file not in generated:
                errors.add(lazy_field.location,
                           f"lazy field '{lazy_field.name}': '{name}' must be generated with it, "
                           f"for its bytes to be checked")
                break
            out.add(name)
            for f in message.fields:
                if f.kind == "message" and not f.weak:
                    stack.append(f.type_name)
    errors.raise_if_any()
    return out


# Members that every generated class declares or inherits from the message base; a field
# accessor of one of these names would hide or collide with it.
_CLASS_MEMBERS = frozenset("""
default_instance New CopyFrom MergeFrom Swap Clear ByteSizeLong GetClassData _InternalSerialize
unknown_fields mutable_unknown_fields MergeImpl IsInitializedImpl PostLoopHandler PlacementNew_
TableType_ _table_ MiniTableType_ _mini_table_ Impl_ _impl_ _internal_metadata_
GetArena IsInitialized GetTypeName GetCachedSize CheckTypeAndMergeFrom InitializationErrorString
DebugString CheckHasBitConsistency GetTcParseTable _InternalParse InternalVerify
ParseFromString ParsePartialFromString MergeFromString MergePartialFromString
ParseFromArray ParsePartialFromArray ParseFromCodedStream ParsePartialFromCodedStream
ParseFromZeroCopyStream ParsePartialFromZeroCopyStream ParseFromBoundedZeroCopyStream
ParsePartialFromBoundedZeroCopyStream MergeFromCodedStream MergePartialFromCodedStream
ParseFromIstream ParsePartialFromIstream ParseFromFileDescriptor ParsePartialFromFileDescriptor
SerializeToString SerializePartialToString SerializeAsString SerializePartialAsString
SerializeToArray SerializePartialToArray SerializeToCodedStream SerializePartialToCodedStream
SerializeToZeroCopyStream SerializePartialToZeroCopyStream SerializeToOstream
SerializePartialToOstream SerializeToFileDescriptor SerializePartialToFileDescriptor
AppendToString AppendPartialToString SerializeAsCord SerializePartialAsCord
""".split())
_EXTENDABLE_MEMBERS = frozenset("""
CheckExtendee_ HasExtension ClearExtension ExtensionSize GetExtension SetExtension
MutableExtension AddExtension _extensions _mutable_extensions
""".split())


def field_member_names(fg):
    """The member names a field's accessors take in its class (see accessor_decls)."""
    n = fg.name
    if fg.is_map:
        return [n, f"{n}_size", f"mutable_{n}", f"clear_{n}"]
    if fg.repeated:
        names = [n, f"{n}_size", f"mutable_{n}", f"clear_{n}", f"add_{n}"]
        if not (fg.is_string or fg.is_message):
            names.append(f"set_{n}")
        return names
    names = [n, f"has_{n}", f"clear_{n}"]
    if not fg.is_message:
        names.append(f"set_{n}")
    if fg.is_string or fg.is_message:
        names.append(f"mutable_{n}")
    if FileEmitter.takes_allocated(fg):
        names.append(f"set_allocated_{n}")
    return names


def _check_member_names(message, schema_set, package, errors):
    """Reports every member name of the generated class that two declarations would take, at
    the later of the two: such a class does not compile, or hides a member callers rely on."""
    cls = class_name(message, package)
    owners = {}  # member name -> (description, location) of the first declaration taking it

    def claim(names, what, location):
        for name in dict.fromkeys(names):
            first = owners.setdefault(name, (what, location))
            if first[0] == what:
                continue
            if first[1] is None:
                errors.add(location, f"{what} generates the member '{name}', which every message "
                                     f"class has")
            else:
                errors.add(location, f"{what} generates the member '{name}', as does {first[0]} "
                                     f"at line {first[1].line}")

    fixed = set(_CLASS_MEMBERS) | {cls}
    if message.is_extendable:
        fixed |= _EXTENDABLE_MEMBERS
    for name in fixed:
        owners[name] = ("the class", None)
    declarations = []
    for n in message.nested_messages:
        if not n.is_map_entry:
            declarations.append(([n.name], f"message '{n.name}'", n.location))
    for e in message.nested_enums:
        declarations.append(([e.name], f"enum '{e.name}'", e.location))
        for v in e.values:
            declarations.append(([safe_name(v.name)], f"enum value '{v.name}'", v.location))
    for o in message.oneofs:
        names = [f"{pascal_case(o.name)}Case", f"{o.name.upper()}_NOT_SET",
                 f"{safe_name(o.name)}_case", f"{oneof_clear(o)}"]
        names += [f"k{pascal_case(f.name)}" for f in o.fields]
        declarations.append((names, f"oneof '{o.name}'", o.location))
    for f in message.fields:
        fg = FieldGen(f, message, schema_set, cls)
        declarations.append((field_member_names(fg), f"field '{f.name}'", f.location))
    for ext in message.extensions:
        declarations.append(([safe_name(ext.name)], f"extension '{ext.name}'", ext.location))
    declarations.sort(key=lambda d: (d[2].line, d[2].column))
    for names, what, location in declarations:
        claim(names, what, location)


def _all_messages(messages):
    """The message types that get classes: map entries are the map containers' business."""
    for m in messages:
        if m.is_map_entry:
            continue
        yield m
        yield from _all_messages(m.nested_messages)


def _all_extensions(file):
    yield from file.extensions
    for m in _all_messages(file.messages):
        yield from m.extensions


def _all_enums(file):
    yield from file.enums
    for m in _all_messages(file.messages):
        yield from m.nested_enums


def output_stem(file):
    """Generated files sit at the schema's import name plus .h / .cc."""
    return file.name


class Writer:
    def __init__(self):
        self.lines = []
        self.level = 0

    def __call__(self, text=""):
        for line in text.split("\n"):
            self.lines.append(("  " * self.level + line) if line else "")

    def indent(self):
        self.level += 1

    def dedent(self):
        self.level -= 1

    def text(self):
        return "\n".join(self.lines) + "\n"


# --------------------------------------------------------------------------------------------
# Fields


class FieldGen:
    """One field as the emitter sees it: its member, C++ types and wire facts."""

    def __init__(self, field, message, schema_set, cls):
        self.f = field
        self.message = message
        self.schema_set = schema_set
        self.cls = cls
        self.name = safe_name(field.name)
        self.member = f"{self.name}_"
        self.number = field.number
        self.repeated = field.cardinality == "repeated"
        self.oneof = field.cardinality == "oneof"
        self.kind = field.kind
        self.is_string = field.kind == "string"
        # 'string', 'inlined', 'cord' or 'piece' for strings; None otherwise.
        self.string_storage = field.string_storage if self.is_string else None
        self.is_message = field.kind == "message"
        # 'lazy' or 'unverified_lazy' for message fields kept as bytes until read.
        self.lazy = field.lazy if self.is_message else None
        self.is_map = field.kind == "map"
        # Set by the file emitter: a full class holds its maps in the reflective map field.
        self.wrapped_map = False
        if self.is_map:
            entry = schema_set.messages[field.type_name]
            self.key_fg = FieldGen(field.map.key, entry, schema_set, cls)
            self.value_fg = FieldGen(field.map.value, entry, schema_set, cls)
        self.is_group = field.type == "group"
        self.is_enum = field.type == "enum"
        self.is_bytes = field.type == "bytes"
        self.packed = field.kind in ("packed_varint", "packed_fixed")
        self.has_bit = field.has_bit_index if field.cardinality == "optional" else None
        # A repeated field's bit says the field may be non-empty; the container stays the truth.
        self.presence_bit = field.has_bit_index
        self.wire_type = pt.field_wire_type(field)
        tag = (field.number << 3) | self.wire_type
        self.tag_size = 1 if tag < 0x80 else 2 if tag < 0x4000 else 3 if tag < 0x200000 else \
            4 if tag < 0x10000000 else 5
        if self.is_message:
            self.msg_type = (f"{RUNTIME}::KVTx_MessageLite" if field.weak
                             else qualified(field.type_name, schema_set))
        if self.is_enum:
            self.enum_type = qualified(field.type_name, schema_set)
        if field.type in ("string", "bytes", "message", "group"):
            self.value_cpp = None
        else:
            self.value_cpp = scalar_cpp(field.type)

    @property
    def element_cpp(self):
        """The C++ type of a map key or value."""
        if self.is_string:
            return "std::string"
        if self.is_message:
            return self.msg_type
        if self.is_enum:
            return self.enum_type
        return self.value_cpp

    @property
    def map_type(self):
        """The typed map a map field's accessors hand out."""
        return f"{RUNTIME}::Map<{self.key_fg.element_cpp}, {self.value_fg.element_cpp}>"

    def map_view(self, v):
        """The map of the member expression `v` of a map field, for reading."""
        return f"{v}.GetMap()" if self.wrapped_map else v

    @property
    def storage(self):
        """The member's declaration type."""
        if self.is_map:
            if self.wrapped_map:
                return (f"{INTERNAL}::MapField<{self.key_fg.element_cpp}, "
                        f"{self.value_fg.element_cpp}>")
            return self.map_type
        if self.repeated:
            if self.string_storage == "cord":
                return f"{RUNTIME}::RepeatedField<{CORD}>"
            if self.string_storage == "piece":
                return f"{RUNTIME}::RepeatedPtrField<{INTERNAL}::StringPieceField>"
            if self.is_string:
                return f"{RUNTIME}::RepeatedPtrField<std::string>"
            if self.is_message:
                return f"{RUNTIME}::RepeatedPtrField<{self.msg_type}>"
            return f"{RUNTIME}::RepeatedField<{self.value_cpp}>"
        if self.string_storage == "cord":
            return f"{CORD}*" if self.oneof else CORD
        if self.string_storage == "micro":
            return f"{INTERNAL}::MicroString"
        if self.lazy:
            return f"{INTERNAL}::LazyField*" if self.oneof else f"{INTERNAL}::LazyField"
        if self.string_storage == "piece":
            return f"{INTERNAL}::StringPieceField*" if self.oneof else f"{INTERNAL}::StringPieceField"
        if self.string_storage == "inlined":
            return f"{INTERNAL}::InlinedStringField"
        if self.is_string:
            return f"{INTERNAL}::ArenaStringPtr"
        if self.is_message:
            return f"{self.msg_type}*"
        return self.value_cpp

    @property
    def public_type(self):
        """The value type of accessors."""
        if self.is_enum:
            return self.enum_type
        return self.value_cpp

    def ref(self, obj="this->"):
        if self.oneof:
            return f"{obj}_impl_.{self.oneof_name}_.{self.member}"
        return f"{obj}_impl_.{self.member}"

    @property
    def oneof_name(self):
        return safe_name(self.message.oneofs[self.f.oneof_index].name)

    def has_expr(self, obj="this->"):
        """C++ that tells whether the field is set (singular fields)."""
        if self.oneof:
            return f"{obj}_impl_._oneof_case_[{self.f.oneof_index}] == {self.number}"
        if self.has_bit is not None:
            w, m = divmod(self.has_bit, 32)
            return f"({obj}_impl_._has_bits_[{w}] & 0x{1 << m:08x}u) != 0"
        # Implicit presence: set when not zero.
        v = self.ref(obj)
        if self.is_string:
            return f"!{self.value_expr(v)}.empty()"
        if self.is_message:
            return f"{v} != nullptr"
        if self.value_cpp in ("float", "double"):
            return f"{INTERNAL}::IsNonZeroBits({v})"
        return f"{v} != 0"

    def mark_present(self, obj=""):
        """Sets the field's presence bit, repeated fields included; empty when it has none."""
        if self.presence_bit is None:
            return ""
        w, m = divmod(self.presence_bit, 32)
        return f"{obj}_impl_._has_bits_[{w}] |= 0x{1 << m:08x}u; "

    def set_has(self, obj="this->"):
        if self.has_bit is None:
            return ""
        w, m = divmod(self.has_bit, 32)
        return f"{obj}_impl_._has_bits_[{w}] |= 0x{1 << m:08x}u;"

    def clear_has(self, obj="this->"):
        if self.has_bit is None:
            return ""
        w, m = divmod(self.has_bit, 32)
        return f"{obj}_impl_._has_bits_[{w}] &= ~0x{1 << m:08x}u;"

    def value_expr(self, v):
        """The value of a singular field stored at `v`, as C++ that has size() and, for strings,
        is what the stream writes: a message, a string, a cord or a string view."""
        if self.lazy:
            return f"(*{v})" if self.oneof else v
        if self.is_message:
            return f"(*{v})"
        if self.string_storage == "cord":
            return f"(*{v})" if self.oneof else v
        if self.string_storage == "piece":
            return f"{v}->Get()" if self.oneof else f"{v}.Get()"
        if self.is_string:
            return f"{v}.Get()"
        return v

    @property
    def prototype(self):
        """The default instance of a lazy field's type, for its by-prototype operations."""
        return f"{self.msg_type}::default_instance()"

    def item_expr(self, item):
        """The value of one element of a repeated field, as value_expr gives it."""
        return f"{item}.Get()" if self.string_storage == "piece" else item

    @property
    def string_default(self):
        return string_default_bytes(self.f)

    @property
    def default_symbol(self):
        return f"{self.cls}_{self.name}_default_"

    def has_nonempty_string_default(self):
        return (self.string_storage == "string" and not self.repeated and not self.oneof and
                bool(self.string_default))

    @property
    def owns_memory_on_arena(self):
        """Cords and inlined strings hold heap memory even in a message on an arena."""
        return (self.string_storage == "inlined" or
                (self.string_storage == "cord" and not self.oneof))


# --------------------------------------------------------------------------------------------
# Wire writing and sizing of one value


def _varint_expr(fg, v):
    """The value to write as a varint, as an unsigned expression."""
    t = fg.f.type
    if t in ("int32", "enum"):
        return f"static_cast<uint64_t>(static_cast<int64_t>({v}))"
    if t == "int64":
        return f"static_cast<uint64_t>({v})"
    if t in ("uint32", "uint64"):
        return v
    if t == "sint32":
        return f"{INTERNAL}::WireFormatLite::ZigZagEncode32({v})"
    if t == "sint64":
        return f"{INTERNAL}::WireFormatLite::ZigZagEncode64({v})"
    if t == "bool":
        return f"static_cast<uint32_t>({v})"
    raise ValueError(t)


def _varint_size(fg, v):
    t = fg.f.type
    return {
        "int32": f"{INTERNAL}::WireSize::Int32({v})",
        "enum": f"{INTERNAL}::WireSize::Int32({v})",
        "int64": f"{INTERNAL}::WireSize::Int64({v})",
        "uint32": f"{INTERNAL}::WireSize::UInt32({v})",
        "uint64": f"{INTERNAL}::WireSize::UInt64({v})",
        "sint32": f"{INTERNAL}::WireSize::SInt32({v})",
        "sint64": f"{INTERNAL}::WireSize::SInt64({v})",
        "bool": "1",
    }[t]


def _fixed_bits(fg, v):
    if fg.value_cpp in ("float", "double", "int32_t", "int64_t"):
        bits = "uint64_t" if fg.f.value_bits == 64 else "uint32_t"
        return f"std::bit_cast<{bits}>({v})"
    return v


def _write_value(w, fg, v):
    """Writes tag and value of one element at `target`, making room for it first."""
    n = fg.number
    if fg.is_string:
        # An empty name keeps the report quiet; the failure is still counted.
        name = fg.f.full_name if fg.f.utf8_reported else ""
        if fg.f.transform == "utf8" and fg.string_storage == "cord":
            w(f"{INTERNAL}::WireFormatLite::VerifyUtf8Cord({v}, "
              f"{INTERNAL}::WireFormatLite::SERIALIZE, \"{name}\");")
        elif fg.f.transform == "utf8":
            w(f"{INTERNAL}::WireFormatLite::VerifyUtf8String({v}.data(), "
              f"static_cast<int>({v}.size()), {INTERNAL}::WireFormatLite::SERIALIZE, "
              f"\"{name}\");")
        w(f"target = stream->WriteString({n}, {v}, target);")
        return
    if fg.lazy:
        # The stored bytes while they are the value, else the message.
        w(f"target = {v}.InternalWrite(&{fg.prototype}, {n}, target, stream);")
        return
    if fg.is_message:
        if fg.is_group:
            w(f"target = {INTERNAL}::WireFormatLite::InternalWriteGroup({n}, {v}, target, stream);")
        elif fg.msg_type.endswith("::KVTx_MessageLite"):
            w(f"target = {INTERNAL}::WireFormatLite::InternalWriteMessage({n}, {v}, "
              f"{v}.GetCachedSize(), target, stream);")
        else:
            # A generated class: its size cached by the size pass is read in place and its
            # writer called directly, without a trip through the base class per sub-message.
            w("target = stream->EnsureSpace(target);")
            w(f"target = Stream::WriteTagToArray({n}, 2, target);")
            w(f"target = Stream::UnsafeVarint(static_cast<uint32_t>("
              f"{v}._impl_._cached_size_.Get()), target);")
            w(f"target = {v}._InternalSerialize(target, stream);")
        return
    if fg.kind in ("varint", "packed_varint"):
        t = fg.f.type
        # These writers make their own room.
        if n <= 15 and t in ("int32", "enum"):
            w(f"target = {INTERNAL}::WireFormatLite::WriteInt32ToArrayWithField<{n}>(stream, {v}, "
              f"target);")
        elif n <= 15 and t == "int64":
            w(f"target = {INTERNAL}::WireFormatLite::WriteInt64ToArrayWithField<{n}>(stream, {v}, "
              f"target);")
        else:
            w("target = stream->EnsureSpace(target);")
            w(f"target = Stream::WriteTagToArray({n}, 0, target);")
            w(f"target = Stream::UnsafeVarint({_varint_expr(fg, v)}, target);")
    else:
        size = 64 if fg.f.value_bits == 64 else 32
        w("target = stream->EnsureSpace(target);")
        w(f"target = Stream::WriteTagToArray({n}, {fg.wire_type}, target);")
        w(f"target = Stream::WriteLittleEndian{size}ToArray({_fixed_bits(fg, v)}, target);")


def _fixed_size(fg):
    """The size of one element including its tag when it does not depend on the value, else None."""
    if fg.kind in ("fixed", "packed_fixed"):
        return fg.tag_size + fg.f.value_bits // 8
    if fg.f.type == "bool":
        return fg.tag_size + 1
    return None


def _length_delimited_size(payload):
    """The size of a length prefix and its payload of `payload` bytes."""
    prefix = 1
    while payload >= 1 << (7 * prefix):
        prefix += 1
    return prefix + payload


def _value_size(fg, v):
    """The size of one element including its tag."""
    t = fg.tag_size
    if fg.is_string:
        return f"{t} + {INTERNAL}::WireSize::LengthDelimited({v}.size())"
    if fg.is_message:
        if fg.is_group:
            return f"{2 * t} + {v}.ByteSizeLong()"
        return f"{t} + {INTERNAL}::WireSize::LengthDelimited({v}.ByteSizeLong())"
    if fg.kind in ("fixed", "packed_fixed"):
        return str(t + fg.f.value_bits // 8)
    return f"{t} + {_varint_size(fg, v)}"


# --------------------------------------------------------------------------------------------
# The emitter


class FileEmitter:
    def __init__(self, schema_set, file, mini_tables, verified=frozenset(), full=False):
        self.schema_set = schema_set
        # Full classes know their descriptor; a file that asks for the lite runtime stays lite.
        self.full = full and not file.lite
        self.base = "Message" if self.full else "KVTx_MessageLite"
        self.unknown_type = f"{RUNTIME}::UnknownFieldSet" if self.full else "std::string"
        # Full names of the message types that get an eager-verify function.
        self.verified = verified
        self.file = file
        self.mini_tables = mini_tables
        self.package = file.package
        self.ns = file_namespace(file)
        self.messages = list(_all_messages(file.messages))
        self.enums = list(_all_enums(file))
        self.declaration_order = self.order_for_maps()

    # ---- helpers

    def order_for_maps(self):
        """The order of class definitions: a map holds its message values inline, so the value
        type of a map field of this file is defined before the class that holds the map."""
        by_name = {m.full_name: m for m in self.messages}
        state = {}
        order = []

        def visit(m):
            if state.get(m.full_name) == "done":
                return
            if state.get(m.full_name) == "open":
                raise ErrorList([SchemaError(m.location, f"message '{m.name}': map values that "
                                                         f"hold each other are {NOT_SUPPORTED}")])
            state[m.full_name] = "open"
            for f in m.fields:
                if f.kind == "map" and f.map.value.kind == "message":
                    dep = by_name.get(f.map.value.type_name)
                    if dep is not None:
                        visit(dep)
            state[m.full_name] = "done"
            order.append(m)

        for m in self.messages:
            visit(m)
        return order

    def cls(self, message):
        return class_name(message, self.package)

    def fields(self, message):
        cls = self.cls(message)
        fields = [FieldGen(f, message, self.schema_set, cls) for f in message.fields]
        for fg in fields:
            fg.wrapped_map = fg.is_map and self.full
        return fields

    def open_ns(self, w):
        if self.ns:
            w(f"namespace {self.ns} {{")

    def close_ns(self, w):
        if self.ns:
            w(f"}}  // namespace {self.ns}")

    def has_word_count(self, message):
        return (message.has_bit_count + 31) // 32

    def table_params(self, message, mini):
        entries = sorted(message.fields, key=lambda f: f.number)
        fast = [None] if mini else pt.choose_fast_entries(
            message.fields, self.schema_set, pt.group_end_tag(message, self.schema_set))
        log2 = (len(fast) - 1).bit_length()
        aux = self.aux_entries(message, mini)
        names = pt.name_data(message, entries)
        _, lookup = pt.lookup_table([f.number for f in entries])
        return entries, fast, log2, aux, names, lookup

    def aux_entries(self, message, mini):
        """(field number -> aux index) and the aux initialisers."""
        index = {}
        inits = []
        if message.message_set_wire_format:
            # What the message-set handler stores in the context's lazy slot: nothing.
            return index, [f"{INTERNAL}::TcParseTableBase::FieldAux()"]
        inlined = self.inlined_fields(message)
        if inlined:
            # Aux entry 0 of a type with inlined strings: where its donation words lie.
            inits.append(f"{INTERNAL}::TcParseTableBase::FieldAux(static_cast<uint32_t>("
                         f"offsetof({self.cls(message)}, _impl_._inlined_string_donated_)))")
        for f in sorted(message.fields, key=lambda f: f.number):
            init = None
            if f.kind == "string" and f.string_storage == "inlined":
                # The field's donation mask.
                init = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                       f"uint32_t{{0x{1 << (self.donation_index(message, f) % 32):x}u}})"
            elif f.kind == "map":
                index[f.number] = len(inits)
                inits += self.map_aux(f, mini)
                continue
            if f.kind == "message" and f.lazy is not None:
                index[f.number] = len(inits)
                sub = qualified(f.type_name, self.schema_set)
                inits.append(f"{INTERNAL}::TcParseTableBase::FieldAux("
                             f"static_cast<const {RUNTIME}::KVTx_MessageLite*>("
                             f"&{default_instance_object(sub)}))")
                inits.append(f"{INTERNAL}::TcParseTableBase::FieldAux(&{sub}::InternalVerify)"
                             if f.lazy == "lazy" else f"{INTERNAL}::TcParseTableBase::FieldAux()")
                continue
            if f.kind == "message":
                if f.weak:
                    init = f"{INTERNAL}::TcParseTableBase::FieldAux(static_cast<const void*>(" \
                           f"&{self.cls(message)}_{safe_name(f.name)}_weak_default_))"
                else:
                    table = "_mini_table_" if mini else "_table_"
                    init = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                           f"&{qualified(f.type_name, self.schema_set)}::{table}.header)"
            elif f.transform == "enum_validated":
                init = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                       f"{qualified(f.type_name, self.schema_set)}_internal_data_)"
            elif f.transform == "enum_range":
                first, last = pt.enum_range(f, self.schema_set)
                init = f"{INTERNAL}::TcParseTableBase::FieldAux(int32_t{{{first}}}, " \
                       f"int32_t{{{last}}})"
            if init is not None:
                index[f.number] = len(inits)
                inits.append(init)
        return index, inits

    @staticmethod
    def inlined_fields(message):
        """The inlined string fields in declaration order."""
        return [f for f in message.fields if f.kind == "string" and f.string_storage == "inlined"]

    def donation_index(self, message, field):
        """The field's bit in the donation words: bit 0 of word 0 stays the message's own flag,
        so the k-th inlined field takes bit k + 1."""
        return self.inlined_fields(message).index(field) + 1

    @staticmethod
    def needs_arena_destructor(fields):
        return any(fg.owns_memory_on_arena for fg in fields)

    def map_aux(self, f, mini):
        """The map info entry of a map field and the entry after it: the value's parse table, a
        closed enum value's validation data, or nothing."""
        key, value = f.map.key, f.map.value

        def flags(part):
            bits = 0
            if part.type in ("int32", "int64", "sint32", "sint64", "sfixed32", "sfixed64"):
                bits |= 1
            if part.transform == "zigzag":
                bits |= 2
            if part.transform == "utf8":
                bits |= 4
            return bits

        # Supported; a lite class's field is the map itself, a full class's the map field.
        map_flags = 1 if self.full else 1 | 2
        if key.transform == "utf8" or value.transform == "utf8":
            map_flags |= 4
        second = f"{INTERNAL}::TcParseTableBase::FieldAux()"
        if value.kind == "message":
            table = "_mini_table_" if mini else "_table_"
            second = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                     f"&{qualified(value.type_name, self.schema_set)}::{table}.header)"
        elif value.type == "enum" and value.closed_enum:
            map_flags |= 8
            second = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                     f"{qualified(value.type_name, self.schema_set)}_internal_data_)"
        key_tag = (1 << 3) | pt.field_wire_type(key)
        value_tag = (2 << 3) | pt.field_wire_type(value)
        info = (f"{INTERNAL}::TcParseTableBase::FieldAux({INTERNAL}::TcParseTableBase::MapAuxInfo{{"
                f"0x{key_tag:02x}, {flags(key)}, 0x{value_tag:02x}, {flags(value)}, {map_flags}, {{}}}})")
        return [info, second]

    def table_type(self, message, mini):
        entries, fast, log2, (_, aux), names, lookup = self.table_params(message, mini)
        return (f"{INTERNAL}::TcParseTable<{log2}, {len(entries)}, {len(aux)}, {len(names)}, "
                f"{len(lookup)}>")

    def needs_copy_prototype(self, message):
        """A default instance with a non-zero word after the first two is copied; otherwise new
        objects are zero-filled."""
        for f in message.fields:
            if f.kind == "map":
                return True  # the empty map points at the shared empty table
            if f.cardinality in ("repeated", "oneof"):
                continue
            if f.kind == "string" and f.string_storage == "string":
                return True  # points at the shared empty string
            if f.kind != "message" and not is_zero_default(f):
                return True
        return False

    # ---- header

    def header(self):
        w = Writer()
        w("// Generated by the schema compiler from " + self.file.name + ". Do not edit.")
        w("#pragma once")
        w()
        w('#include "messages/arenastring.h"')
        if any(m.is_extendable for m in self.messages) or any(True for _ in _all_extensions(self.file)):
            w('#include "messages/extension_set.h"')
            w('#include "messages/generated_extension.h"')
        w('#include "messages/generated_message_support.h"')
        w('#include "messages/generated_message_tctable_decl.h"')
        w('#include "messages/generated_message_util.h"')
        w('#include "messages/implicit_weak_message.h"')
        storages = {f.string_storage for m in self.messages for f in m.fields if f.kind == "string"}
        if "inlined" in storages:
            w('#include "messages/inlined_string_field.h"')
        if any(f.kind == "map" for m in self.messages for f in m.fields):
            w('#include "messages/map.h"')
            if self.full:
                w('#include "messages/full/typed_map_field.h"')
        w('#include "messages/message_lite.h"')
        if self.full:
            w('#include "messages/full/message.h"')
            w('#include "messages/full/unknown_field_set.h"')
        w('#include "messages/repeated_field.h"')
        w('#include "messages/repeated_ptr_field.h"')
        if "piece" in storages:
            w('#include "messages/string_piece_field.h"')
        if "micro" in storages:
            w('#include "messages/micro_string.h"')
        if any(f.lazy for m in self.messages for f in m.fields):
            w('#include "messages/lazy_field.h"')
        if "cord" in storages:
            w('#include "corelib/strings/cord.h"')
        if static_equality.messages_with_equality(self.messages):
            w('#include "messages/static_reflection.h"')
        if any(m.full_name == "orbano.protobuf.Any" for m in self.messages):
            w('#include "messages/any.h"')
        for imp in self.file.imports:
            provided = self.schema_set.files[imp].cpp_provided_header
            w(f'#include "{provided or imp + ".h"}"')
        w()
        w("#include <cstdint>")
        w("#include <string>")
        w("#include <string_view>")
        w("#include <utility>")
        w()
        if self.full:
            w("namespace KVTx_proto2 {")
            w("class EnumDescriptor;")
            w("}  // namespace KVTx_proto2")
            w("// The file's table: its serialized record and its classes, registered at start-up.")
            w(f"extern const {INTERNAL}::DescriptorTable {self.table_name};")
            for imp in self.file.imports:
                if not self.schema_set.files[imp].lite:
                    w(f"extern const {INTERNAL}::DescriptorTable {table_name_of(imp)};")
            w()
        self.open_ns(w)
        for m in self.messages:
            w(f"class {self.cls(m)};")
        w()
        for e in self.enums:
            self.enum_decl(w, e)
        for m in self.declaration_order:
            self.class_decl(w, m)
        for ext in self.file.extensions:
            w(f"inline constexpr {self.extension_identifier(ext)};")
        if self.file.extensions:
            w()
        self.close_ns(w)
        w()
        # Repeated fields of message types take their element handler from the message runtime.
        if self.messages:
            w("namespace KVTx_proto2 {")
            w("namespace internal {")
            for m in self.messages:
                q = f"::{self.ns}::{self.cls(m)}" if self.ns else f"::{self.cls(m)}"
                w(f"template <>")
                w(f"struct GenericTypeHandler<{q}> : MessageTypeHandler<{q}> {{}};")
            w("}  // namespace internal")
            w("}  // namespace KVTx_proto2")
            w()
        self.open_ns(w)
        for m in self.messages:
            self.inline_defs(w, m)
        self.close_ns(w)
        static_equality.header_decls(w, self.schema_set, self.messages)
        return w.text()

    def enum_decl(self, w, e):
        name = class_name(e, self.package)
        w(f"enum {name} : int {{")
        w.indent()
        for v in e.values:
            w(f"{enum_value_name(e, v, self.package)} = {int_literal(v.number, 'enum')},")
        w.dedent()
        w("};")
        values = e.distinct_values
        w(f"inline constexpr {name} {name}_MIN = static_cast<{name}>({int_literal(values[0], 'enum')});")
        w(f"inline constexpr {name} {name}_MAX = static_cast<{name}>({int_literal(values[-1], 'enum')});")
        w(f"bool {name}_IsValid(int value);")
        if e.closed:
            w(f"// Validation data of the closed enum, read by the parser.")
            w(f"extern const uint32_t {name}_internal_data_[];")
        w(f"// The name of a value, or the empty string for a number that is no value of {name}.")
        w(f"const std::string& {e.name_function or name + '_Name'}(int value);")
        w(f"// The value of an exact name: true and *value, or false with *value untouched.")
        w(f"bool {name}_Parse(std::string_view name, {name}* value);")
        if self.full:
            w(f"const {RUNTIME}::EnumDescriptor* {name}_descriptor();")
        w()

    def class_decl(self, w, m):
        cls = self.cls(m)
        fields = self.fields(m)
        w(f"// {m.full_name}")
        w(f"class {cls} final : public {RUNTIME}::{self.base} {{")
        w(" public:")
        w.indent()
        for n in m.nested_messages:
            if not n.is_map_entry:
                w(f"using {n.name} = {self.cls(n)};")
        for e in m.nested_enums:
            en = class_name(e, self.package)
            w(f"using {e.name} = {en};")
            for v in e.values:
                w(f"static constexpr {en} {safe_name(v.name)} = {enum_value_name(e, v, self.package)};")
        for o in m.oneofs:
            w(f"enum {pascal_case(o.name)}Case {{")
            w.indent()
            for f in o.fields:
                w(f"k{pascal_case(f.name)} = {f.number},")
            w(f"{o.name.upper()}_NOT_SET = 0,")
            w.dedent()
            w("};")
        w(f"constexpr {cls}() {{}}")
        if self.needs_arena_destructor(fields):
            w("// On an arena, registers the destructor: some fields own heap memory.")
            w(f"explicit {cls}({RUNTIME}::Arena* arena);")
        else:
            w(f"explicit {cls}({RUNTIME}::Arena* arena) : {self.base}(arena), _impl_(arena) {{}}")
        w(f"{cls}(const {cls}& from) : {cls}() {{ MergeFrom(from); }}")
        w(f"{cls}({RUNTIME}::Arena* arena, const {cls}& from) : {cls}(arena) {{ MergeFrom(from); }}")
        w(f"{cls}& operator=(const {cls}& from) {{")
        w(f"  CopyFrom(from);")
        w(f"  return *this;")
        w(f"}}")
        w(f"~{cls}() override;")
        w()
        w(f"static const {cls}& default_instance();")
        w(f"{cls}* New({RUNTIME}::Arena* arena = nullptr) const {{")
        w(f"  return static_cast<{cls}*>(KVTx_MessageLite::New(arena));")
        w(f"}}")
        w(f"void CopyFrom(const {cls}& from);")
        w(f"void MergeFrom(const {cls}& from);")
        w(f"void Swap({cls}* other) {{ {INTERNAL}::GenericSwap(this, other); }}")
        w()
        w("void Clear() override;")
        w("size_t ByteSizeLong() const override;")
        w(f"const {INTERNAL}::ClassData* GetClassData() const override;")
        w(f"uint8_t* _InternalSerialize(uint8_t* target, {RUNTIME}::io::EpsCopyOutputStream* stream) "
          f"const override;")
        w()
        if self.full:
            w("// The fields this type does not know, as read.")
            w(f"const {self.unknown_type}& unknown_fields() const {{")
            w(f"  return _internal_metadata_.unknown_fields<{self.unknown_type}>("
              f"{self.unknown_type}::default_instance());")
            w("}")
            w(f"static const {RUNTIME}::Descriptor* descriptor();")
        else:
            w("// The wire bytes of fields this type does not know, as read.")
            w("const std::string& unknown_fields() const {")
            w(f"  return _internal_metadata_.unknown_fields<std::string>("
              f"{INTERNAL}::GetEmptyStringAlreadyInited());")
            w("}")
        w(f"{self.unknown_type}* mutable_unknown_fields() {{")
        w(f"  return _internal_metadata_.mutable_unknown_fields<{self.unknown_type}>();")
        w("}")
        w()
        for fg in fields:
            self.accessor_decls(w, fg)
        for o in m.oneofs:
            w(f"{pascal_case(o.name)}Case {safe_name(o.name)}_case() const {{")
            w(f"  return static_cast<{pascal_case(o.name)}Case>(_impl_._oneof_case_[{o.index}]);")
            w("}")
            w(f"void {oneof_clear(o)}();")
        if m.is_extendable:
            self.extension_accessor_decls(w, m)
        self.well_known_decls(w, m)
        for ext in m.extensions:
            w(f"// extension {ext.name} of {ext.extendee}")
            w(f"static constexpr {self.extension_identifier(ext)};")
        w()
        w("// Used by the runtime through the class data and the parse table.")
        w(f"static void MergeImpl({RUNTIME}::KVTx_MessageLite& to, "
          f"const {RUNTIME}::KVTx_MessageLite& from);")
        if m.needs_initialization_check:
            w(f"static bool IsInitializedImpl(const {RUNTIME}::KVTx_MessageLite& msg);")
        if m.has_required_fields:
            w(f"static const char* PostLoopHandler({RUNTIME}::KVTx_MessageLite* msg, const char* ptr, "
              f"{INTERNAL}::ParseContext* ctx);")
        w(f"static {RUNTIME}::KVTx_MessageLite* PlacementNew_(const {RUNTIME}::KVTx_MessageLite* "
          f"prototype, void* mem, {RUNTIME}::Arena* arena);")
        if m.full_name in self.verified:
            w("// Checks serialized bytes of this type without parsing them (lazy fields keep such")
            w("// bytes unparsed).")
            w(f"static const char* InternalVerify(const char* ptr, {INTERNAL}::ParseContext* ctx);")
        w(f"using TableType_ = {self.table_type(m, False)};")
        w("static const TableType_ _table_;")
        if self.mini_tables:
            w("// The same table with every field left to the mini-parse handlers.")
            w(f"using MiniTableType_ = {self.table_type(m, True)};")
            w("static const MiniTableType_ _mini_table_;")
        w()
        self.impl_decl(w, m, fields)
        w("Impl_ _impl_;")
        w.dedent()
        w("};")
        w()
        q = class_name(m, self.package)
        w(f"struct {q}DefaultTypeInternal {{")
        w(f"  constexpr {q}DefaultTypeInternal() : _instance() {{}}")
        w(f"  ~{q}DefaultTypeInternal() {{}}")
        w(f"  union {{")
        w(f"    {q} _instance;")
        w(f"  }};")
        w(f"}};")
        w(f"extern constinit {q}DefaultTypeInternal _{q}_default_instance_;")
        if self.full:
            # Written once, by the file's descriptor assignment.
            w(f"extern {INTERNAL}::ClassDataFull {q}_class_data_;")
        else:
            w(f"extern const {INTERNAL}::ClassDataLite<{len(m.full_name) + 1}> {q}_class_data_;")
        for fg in fields:
            if fg.has_nonempty_string_default():
                w(f"extern {INTERNAL}::LazyString {fg.default_symbol};")
        w()

    @staticmethod
    def well_known_decls(w, m):
        """What the well-known Any type offers beyond its fields."""
        if m.full_name != "orbano.protobuf.Any":
            return
        w("// The full type name that a type URL names: the text after its last \"/\". False,")
        w("// writing nothing, when there is no \"/\" or nothing follows it.")
        w("static bool ParseAnyTypeUrl(std::string_view type_url, std::string* full_type_name) {")
        w(f"  return {INTERNAL}::ParseAnyTypeUrl(type_url, full_type_name);")
        w("}")

    def extension_identifier(self, ext):
        """The declaration of an extension's identifier (name and initialiser)."""
        extendee = qualified(ext.extendee, self.schema_set)
        if ext.type in ("message", "group"):
            value = qualified(ext.type_name, self.schema_set)
        elif ext.type in ("string", "bytes"):
            value = "std::string"
        elif ext.type == "enum":
            value = qualified(ext.type_name, self.schema_set)
        else:
            value = scalar_cpp(ext.type)
        repeated = "true" if ext.cardinality == "repeated" else "false"
        packed = "true" if ext.packed else "false"
        ident = (f"{INTERNAL}::ExtensionIdentifier<{extendee}, {value}, {ext.type_number}, "
                 f"{repeated}, {packed}>")
        init = str(ext.number)
        if ext.cardinality != "repeated" and ext.type not in ("message", "group", "string", "bytes"):
            default = default_literal(ext)
            if ext.type == "enum":
                default = f"static_cast<{value}>({default})"
            init += f", {default}"
        return f"{ident} {safe_name(ext.name)}{{{init}}}"

    def extension_accessor_decls(self, w, m):
        """Typed access to the extension set, by extension identifier."""
        cls = self.cls(m)
        ns = INTERNAL
        w("// Extensions, by the identifiers that the declaring schemas define.")
        w("template <typename Id>")
        w("static constexpr void CheckExtendee_() {")
        w(f"  static_assert(std::is_same_v<typename Id::extendee_type, {cls}>, "
          f"\"an extension of another message type\");")
        w("}")
        w("template <typename Id>")
        w("bool HasExtension(const Id& id) const {")
        w("  CheckExtendee_<Id>();")
        w("  return _impl_._extensions_.Has(id.number);")
        w("}")
        w("template <typename Id>")
        w("void ClearExtension(const Id& id) {")
        w("  CheckExtendee_<Id>();")
        w("  _impl_._extensions_.ClearExtension(id.number);")
        w("}")
        w("template <typename Id>")
        w("int ExtensionSize(const Id& id) const {")
        w("  CheckExtendee_<Id>();")
        w("  return _impl_._extensions_.ExtensionSize(id.number);")
        w("}")
        w("template <typename Id>")
        w("decltype(auto) GetExtension(const Id& id) const {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::GetExtensionValue(_impl_._extensions_, id);")
        w("}")
        w("template <typename Id>")
        w("decltype(auto) GetExtension(const Id& id, int index) const {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::GetRepeatedExtensionValue(_impl_._extensions_, id, index);")
        w("}")
        w("template <typename Id, typename V>")
        w("void SetExtension(const Id& id, V&& value) {")
        w("  CheckExtendee_<Id>();")
        w(f"  {ns}::SetExtensionValue(_impl_._extensions_, id, std::forward<V>(value));")
        w("}")
        w("template <typename Id>")
        w("auto* MutableExtension(const Id& id) {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::MutableExtensionValue(_impl_._extensions_, id);")
        w("}")
        w("template <typename Id>")
        w("auto* MutableExtension(const Id& id, int index) {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::MutableRepeatedExtensionValue(_impl_._extensions_, id, index);")
        w("}")
        w("template <typename Id, typename V>")
        w("void AddExtension(const Id& id, V&& value) {")
        w("  CheckExtendee_<Id>();")
        w(f"  {ns}::AddExtensionValue(_impl_._extensions_, id, std::forward<V>(value));")
        w("}")
        w("template <typename Id>")
        w("auto* AddExtension(const Id& id) {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::AddExtensionValue(_impl_._extensions_, id);")
        w("}")
        w(f"const {ns}::ExtensionSet& _extensions() const {{ return _impl_._extensions_; }}")
        w(f"{ns}::ExtensionSet* _mutable_extensions() {{ return &_impl_._extensions_; }}")

    def impl_decl(self, w, m, fields):
        w("struct Impl_ {")
        w.indent()
        w("constexpr Impl_() {}")
        by_field = {id(fg.f): fg for fg in fields}
        in_layout = [by_field[id(f)] for f in layout.layout_order(m)]
        # Containers and string pieces record their arena.
        arena_inits = [f"{fg.member}(arena)" for fg in in_layout
                       if fg.repeated or (fg.string_storage == "piece" and not fg.oneof)]
        if m.is_extendable:
            arena_inits.insert(0, "_extensions_(arena)")
        if arena_inits:
            w(f"explicit Impl_({RUNTIME}::Arena* arena) : {', '.join(arena_inits)} {{}}")
        else:
            w(f"explicit Impl_({RUNTIME}::Arena*) {{}}")
        words = self.has_word_count(m)
        if words:
            w(f"uint32_t _has_bits_[{words}] = {{}};")
        w(f"{INTERNAL}::CachedSize _cached_size_;")
        # The packed runs' byte sizes are four-byte words: kept beside the other words here rather
        # than after each container, where each would cost four bytes of padding.
        for fg in in_layout:
            if fg.repeated and fg.packed:
                w(f"{INTERNAL}::CachedSize _{fg.member}cached_byte_size_;")
        inlined = self.inlined_fields(m)
        if inlined:
            w("// Read through the parse table by the inlined-string readers, which take them for a")
            w("// donation scheme that this runtime does not use: they stay zero.")
            w(f"uint32_t _inlined_string_donated_[{(len(inlined) + 32) // 32}] = {{}};")
        if m.is_extendable:
            w(f"{INTERNAL}::ExtensionSet _extensions_;")
        for fg in in_layout:
            if fg.repeated:
                w(f"{fg.storage} {fg.member};")
            elif fg.is_string or fg.lazy:
                w(f"{fg.storage} {fg.member};")
            elif fg.is_message:
                w(f"{fg.storage} {fg.member} = nullptr;")
            else:
                w(f"{fg.storage} {fg.member} = {default_literal(fg.f)};")
        for o in m.oneofs:
            on = safe_name(o.name)
            w(f"union {pascal_case(o.name)}Union {{")
            w.indent()
            w(f"constexpr {pascal_case(o.name)}Union() : _unset_{{}} {{}}")
            w("char _unset_;")
            for f in o.fields:
                fg = next(x for x in fields if x.f is f)
                w(f"{fg.storage} {fg.member};")
            w.dedent()
            w(f"}} {on}_;")
        if m.oneofs:
            w(f"uint32_t _oneof_case_[{len(m.oneofs)}] = {{}};")
        w.dedent()
        w("};")

    def accessor_decls(self, w, fg):
        n = fg.name
        if fg.is_map:
            w(f"// map<{fg.f.map.key.type}, {fg.f.map.value.type_name or fg.f.map.value.type}> "
              f"{fg.f.name} = {fg.number}")
            if fg.wrapped_map:
                # Reflection may hold a newer repeated view of the entries: reads bring the map
                # up to date, writes mark that view stale.
                w(f"int {n}_size() const {{ return static_cast<int>(_impl_.{fg.member}.size()); }}")
                w(f"const {fg.map_type}& {n}() const {{ return _impl_.{fg.member}.GetMap(); }}")
                w(f"{fg.map_type}* mutable_{n}() {{ {fg.mark_present()}"
                  f"return _impl_.{fg.member}.MutableMap(); }}")
                w(f"void clear_{n}() {{ _impl_.{fg.member}.Clear(); }}")
                return
            w(f"int {n}_size() const {{ return static_cast<int>(_impl_.{fg.member}.size()); }}")
            w(f"const {fg.storage}& {n}() const {{ return _impl_.{fg.member}; }}")
            w(f"{fg.storage}* mutable_{n}() {{ {fg.mark_present()}return &_impl_.{fg.member}; }}")
            w(f"void clear_{n}() {{ _impl_.{fg.member}.clear(); }}")
            return
        w(f"// {fg.f.label + ' ' if fg.f.label else ''}{fg.f.type} {fg.f.name} = {fg.number}")
        if fg.repeated:
            mark = fg.mark_present()
            w(f"int {n}_size() const {{ return _impl_.{fg.member}.size(); }}")
            w(f"const {fg.storage}& {n}() const {{ return _impl_.{fg.member}; }}")
            w(f"{fg.storage}* mutable_{n}() {{ {fg.mark_present()}return &_impl_.{fg.member}; }}")
            w(f"void clear_{n}() {{ _impl_.{fg.member}.Clear(); }}")
            if fg.string_storage == "cord":
                w(f"const {CORD}& {n}(int index) const {{ return _impl_.{fg.member}.Get(index); }}")
                w(f"{CORD}* mutable_{n}(int index) {{ return _impl_.{fg.member}.Mutable(index); }}")
                w(f"void add_{n}(std::string_view value) {{ {mark}*_impl_.{fg.member}.Add() = value; }}")
                w(f"{CORD}* add_{n}() {{ {mark}return _impl_.{fg.member}.Add(); }}")
            elif fg.string_storage == "piece":
                w(f"std::string_view {n}(int index) const {{ return _impl_.{fg.member}.Get(index).Get(); }}")
                w(f"{INTERNAL}::StringPieceField* mutable_{n}(int index) {{ "
                  f"return _impl_.{fg.member}.Mutable(index); }}")
                w(f"void add_{n}(std::string_view value) {{ {mark}_impl_.{fg.member}.Add()->CopyFrom(value); }}")
                w(f"{INTERNAL}::StringPieceField* add_{n}() {{ {mark}return _impl_.{fg.member}.Add(); }}")
            elif fg.is_string:
                w(f"const std::string& {n}(int index) const {{ return _impl_.{fg.member}.Get(index); }}")
                w(f"std::string* mutable_{n}(int index) {{ return _impl_.{fg.member}.Mutable(index); }}")
                w(f"void add_{n}(std::string_view value) {{ {mark}_impl_.{fg.member}.Add()->assign("
                  f"value.data(), value.size()); }}")
                w(f"std::string* add_{n}() {{ {mark}return _impl_.{fg.member}.Add(); }}")
            elif fg.is_message:
                w(f"const {fg.msg_type}& {n}(int index) const;")
                w(f"{fg.msg_type}* mutable_{n}(int index);")
                if not fg.f.weak:  # elements of a type not linked in come only from the wire
                    w(f"{fg.msg_type}* add_{n}();")
            else:
                t = fg.public_type
                w(f"{t} {n}(int index) const {{ return static_cast<{t}>(_impl_.{fg.member}.Get(index)); }}")
                w(f"void set_{n}(int index, {t} value) {{ _impl_.{fg.member}.Set(index, value); }}")
                w(f"void add_{n}({t} value) {{ {mark}_impl_.{fg.member}.Add(value); }}")
            return
        w(f"bool has_{n}() const;")
        w(f"void clear_{n}();")
        if fg.string_storage == "cord":
            w(f"const {CORD}& {n}() const;")
            w(f"void set_{n}(std::string_view value);")
            w(f"void set_{n}(const {CORD}& value);")
            w(f"{CORD}* mutable_{n}();")
        elif fg.string_storage == "piece":
            w(f"std::string_view {n}() const;")
            w(f"void set_{n}(std::string_view value);")
            w(f"{INTERNAL}::StringPieceField* mutable_{n}();")
        elif fg.string_storage == "micro":
            w(f"std::string_view {n}() const;")
            w(f"void set_{n}(std::string_view value);")
        elif fg.is_string:
            w(f"const std::string& {n}() const;")
            w(f"void set_{n}(std::string_view value);")
            w(f"std::string* mutable_{n}();")
        elif fg.is_message:
            w(f"const {fg.msg_type}& {n}() const;")
            w(f"{fg.msg_type}* mutable_{n}();")
            if self.takes_allocated(fg):
                w(f"// Takes the message (null: the field is cleared); one on another arena is")
                w(f"// copied, a heap message given to a message on an arena joins that arena.")
                w(f"void set_allocated_{n}({self.allocated_type(fg)}* value);")
        else:
            w(f"{fg.public_type} {n}() const;")
            w(f"void set_{n}({fg.public_type} value);")

    def inline_defs(self, w, m):
        cls = self.cls(m)
        for fg in self.fields(m):
            n = fg.name
            v = fg.ref()
            if fg.repeated:
                if fg.is_message:
                    w(f"inline const {fg.msg_type}& {cls}::{n}(int index) const {{ return "
                      f"_impl_.{fg.member}.Get(index); }}")
                    w(f"inline {fg.msg_type}* {cls}::mutable_{n}(int index) {{ return "
                      f"_impl_.{fg.member}.Mutable(index); }}")
                    if not fg.f.weak:
                        w(f"inline {fg.msg_type}* {cls}::add_{n}() {{ {fg.mark_present()}"
                          f"return _impl_.{fg.member}.Add(); }}")
                continue
            w(f"inline bool {cls}::has_{n}() const {{ return {fg.has_expr()}; }}")
            if fg.oneof:
                self.oneof_inline_defs(w, m, fg)
                continue
            if fg.string_storage in ("inlined", "cord", "piece", "micro"):
                self.stored_string_inline_defs(w, m, fg)
            elif fg.lazy:
                w(f"inline const {fg.msg_type}& {cls}::{n}() const {{")
                w(f"  return static_cast<const {fg.msg_type}&>({v}.GetByPrototype({fg.prototype}, "
                  f"GetArena()));")
                w("}")
                w(f"inline void {cls}::clear_{n}() {{")
                w(f"  {v}.Clear();")
                w(f"  {fg.clear_has()}")
                w("}")
                w(f"inline {fg.msg_type}* {cls}::mutable_{n}() {{")
                w(f"  {fg.set_has()}")
                w(f"  return static_cast<{fg.msg_type}*>({v}.MutableByPrototype({fg.prototype}, "
                  f"GetArena()));")
                w("}")
            elif fg.is_string:
                if fg.has_nonempty_string_default():
                    w(f"inline const std::string& {cls}::{n}() const {{")
                    w(f"  return {v}.IsDefault() ? {fg.default_symbol}.get() : {v}.Get();")
                    w("}")
                    w(f"inline void {cls}::clear_{n}() {{")
                    w(f"  {v}.ClearToDefault({fg.default_symbol}, GetArena());")
                    w(f"  {fg.clear_has()}")
                    w("}")
                    w(f"inline std::string* {cls}::mutable_{n}() {{")
                    w(f"  {fg.set_has()}")
                    w(f"  return {v}.Mutable({fg.default_symbol}, GetArena());")
                    w("}")
                else:
                    w(f"inline const std::string& {cls}::{n}() const {{ return {v}.Get(); }}")
                    w(f"inline void {cls}::clear_{n}() {{")
                    w(f"  {v}.ClearToEmpty();")
                    if fg.has_bit is not None:
                        w(f"  {fg.clear_has()}")
                    w("}")
                    w(f"inline std::string* {cls}::mutable_{n}() {{")
                    if fg.has_bit is not None:
                        w(f"  {fg.set_has()}")
                    w(f"  return {v}.Mutable(GetArena());")
                    w("}")
                w(f"inline void {cls}::set_{n}(std::string_view value) {{")
                if fg.has_bit is not None:
                    w(f"  {fg.set_has()}")
                w(f"  {v}.Set(value, GetArena());")
                w("}")
            elif fg.is_message:
                default = (f"{INTERNAL}::implicit_weak_message_default_instance" if fg.f.weak
                           else f"{fg.msg_type}::default_instance()")
                w(f"inline const {fg.msg_type}& {cls}::{n}() const {{")
                w(f"  return {v} != nullptr ? *{v} : "
                  f"static_cast<const {fg.msg_type}&>({default});")
                w("}")
                w(f"inline void {cls}::clear_{n}() {{")
                w(f"  if ({v} != nullptr) {v}->Clear();")
                w(f"  {fg.clear_has()}")
                w("}")
                w(f"inline {fg.msg_type}* {cls}::mutable_{n}() {{")
                w(f"  {fg.set_has()}")
                w(f"  if ({v} == nullptr) {v} = {self.new_message(fg, 'GetArena()')};")
                w(f"  return {v};")
                w("}")
                if self.takes_allocated(fg):
                    self.set_allocated_def(w, m, fg)
            else:
                t = fg.public_type
                w(f"inline {t} {cls}::{n}() const {{ return static_cast<{t}>({v}); }}")
                w(f"inline void {cls}::set_{n}({t} value) {{")
                w(f"  {v} = value;")
                if fg.has_bit is not None:
                    w(f"  {fg.set_has()}")
                w("}")
                w(f"inline void {cls}::clear_{n}() {{")
                w(f"  {v} = {default_literal(fg.f)};")
                if fg.has_bit is not None:
                    w(f"  {fg.clear_has()}")
                w("}")
        w(f"inline const {cls}& {cls}::default_instance() {{ return _{cls}_default_instance_._instance; }}")
        w()

    def inlined_mutable(self, m, fg, obj="this"):
        """The call that gives an inlined field's string in the message `obj` points to, with
        the donation arguments that its operations take."""
        index = self.donation_index(m, fg.f)
        return (f"{obj}->_impl_.{fg.member}.Mutable({obj}->GetArena(), false, "
                f"&{obj}->_impl_._inlined_string_donated_[{index // 32}], "
                f"0x{1 << (index % 32):x}u, {obj})")

    def stored_string_inline_defs(self, w, m, fg):
        """Accessors of singular inlined, cord and piece fields outside oneofs."""
        cls = self.cls(m)
        n = fg.name
        v = fg.ref()
        set_has = f"  {fg.set_has()}" if fg.has_bit is not None else None
        clear_has = f"  {fg.clear_has()}" if fg.has_bit is not None else None

        def body(*lines):
            for line in lines:
                if line is not None:
                    w(line)

        if fg.string_storage == "inlined":
            w(f"inline const std::string& {cls}::{n}() const {{ return {v}.Get(); }}")
            w(f"inline void {cls}::clear_{n}() {{")
            body(f"  {self.inlined_mutable(m, fg)}->clear();", clear_has)
            w("}")
            w(f"inline void {cls}::set_{n}(std::string_view value) {{")
            body(set_has, f"  {self.inlined_mutable(m, fg)}->assign(value.data(), value.size());")
            w("}")
            w(f"inline std::string* {cls}::mutable_{n}() {{")
            body(set_has, f"  return {self.inlined_mutable(m, fg)};")
            w("}")
        elif fg.string_storage == "micro":
            w(f"inline std::string_view {cls}::{n}() const {{ return {v}.Get(); }}")
            w(f"inline void {cls}::clear_{n}() {{")
            body(f"  {v}.Clear();", clear_has)
            w("}")
            w(f"inline void {cls}::set_{n}(std::string_view value) {{")
            body(set_has, f"  {v}.SetImpl(value, GetArena(), {INTERNAL}::MicroString::kInlineCapacity);")
            w("}")
        elif fg.string_storage == "cord":
            w(f"inline const {CORD}& {cls}::{n}() const {{ return {v}; }}")
            w(f"inline void {cls}::clear_{n}() {{")
            body(f"  {v}.Clear();", clear_has)
            w("}")
            for param in ("std::string_view value", f"const {CORD}& value"):
                w(f"inline void {cls}::set_{n}({param}) {{")
                body(set_has, f"  {v} = value;")
                w("}")
            w(f"inline {CORD}* {cls}::mutable_{n}() {{")
            body(set_has, f"  return &{v};")
            w("}")
        else:
            w(f"inline std::string_view {cls}::{n}() const {{ return {v}.Get(); }}")
            w(f"inline void {cls}::clear_{n}() {{")
            body(f"  {v}.Clear();", clear_has)
            w("}")
            w(f"inline void {cls}::set_{n}(std::string_view value) {{")
            body(set_has, f"  {v}.CopyFrom(value);")
            w("}")
            w(f"inline {INTERNAL}::StringPieceField* {cls}::mutable_{n}() {{")
            body(set_has, f"  return &{v};")
            w("}")

    @staticmethod
    def takes_allocated(fg):
        """Whether a field has set_allocated_: singular and oneof message fields held as
        objects (not kept serialised). A weak oneof member has one too, so that a caller can
        switch the oneof to it with kept bytes in hand; singular weak fields are filled only by
        parsing and merging."""
        return (fg.is_message and not fg.repeated and not fg.lazy and
                (not fg.f.weak or fg.oneof))

    @staticmethod
    def allocated_type(fg):
        """What set_allocated_ takes: a weak member's slot holds only the kept-bytes message."""
        return f"{INTERNAL}::ImplicitWeakMessage" if fg.f.weak else fg.msg_type

    def set_allocated_def(self, w, m, fg):
        cls = self.cls(m)
        n = fg.name
        v = fg.ref()
        t = self.allocated_type(fg)
        w(f"inline void {cls}::set_allocated_{n}({t}* value) {{")
        w.indent()
        if fg.oneof:
            w(f"{oneof_clear(m.oneofs[fg.f.oneof_index])}();")
        else:
            w(f"if (GetArena() == nullptr) delete {v};")
        w("if (value != nullptr) {")
        w(f"  {RUNTIME}::Arena* const value_arena = value->GetArena();")
        w(f"  if (GetArena() != value_arena) {{")
        w(f"    value = static_cast<{t}*>({INTERNAL}::GetOwnedMessageInternal(GetArena(), value, "
          f"value_arena));")
        w("  }")
        if fg.oneof:
            w(f"  _impl_._oneof_case_[{fg.f.oneof_index}] = {fg.number};")
            w(f"  {v} = value;")
            w("}")
        else:
            if fg.has_bit is not None:
                w(f"  {fg.set_has()}")
                w("} else {")
                w(f"  {fg.clear_has()}")
            w("}")
            w(f"{v} = value;")
        w.dedent()
        w("}")

    def new_message(self, fg, arena):
        if fg.f.weak:
            return (f"{INTERNAL}::implicit_weak_message_default_instance.GetClassData()->"
                    f"New({arena})")
        sub = qualified(fg.f.type_name, self.schema_set)
        return f"static_cast<{sub}*>({sub}_class_data_.header.New({arena}))"

    def oneof_inline_defs(self, w, m, fg):
        cls = self.cls(m)
        n = fg.name
        v = fg.ref()
        o = fg.oneof_name
        case = f"_impl_._oneof_case_[{fg.f.oneof_index}]"
        w(f"inline void {cls}::clear_{n}() {{")
        w(f"  if (has_{n}()) {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
        w("}")
        if fg.string_storage in ("cord", "piece"):
            # The member is held by pointer, made when the oneof switches to it.
            cord = fg.string_storage == "cord"
            value_type = f"const {CORD}&" if cord else "std::string_view"
            empty = f"{INTERNAL}::GetEmptyCord()" if cord else "std::string_view()"
            w(f"inline {value_type} {cls}::{n}() const {{")
            value = fg.value_expr(v) if cord else f"std::string_view({fg.value_expr(v)})"
            w(f"  return has_{n}() ? {value} : {empty};")
            w("}")
            make = (f"{INTERNAL}::NewOneofCord(GetArena())" if cord
                    else f"{INTERNAL}::NewOneofStringPiece(GetArena())")
            mutable_type = f"{CORD}*" if cord else f"{INTERNAL}::StringPieceField*"
            setters = [("std::string_view value", "void",
                        f"*{v} = value;" if cord else f"{v}->CopyFrom(value);")]
            if cord:
                setters.append((f"const {CORD}& value", "void", f"*{v} = value;"))
            setters.append(("", mutable_type, f"return {v};"))
            for param, ret, stmt in setters:
                name = f"mutable_{n}()" if not param else f"set_{n}({param})"
                w(f"inline {ret} {cls}::{name} {{")
                w(f"  if (!has_{n}()) {{")
                w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
                w(f"    {case} = {fg.number};")
                w(f"    {v} = {make};")
                w("  }")
                w(f"  {stmt}")
                w("}")
        elif fg.string_storage == "micro":
            w(f"inline std::string_view {cls}::{n}() const {{")
            w(f"  return has_{n}() ? {v}.Get() : std::string_view();")
            w("}")
            w(f"inline void {cls}::set_{n}(std::string_view value) {{")
            w(f"  if (!has_{n}()) {{")
            w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
            w(f"    {case} = {fg.number};")
            w(f"    ::new (&{v}) {INTERNAL}::MicroString();")
            w("  }")
            w(f"  {v}.SetImpl(value, GetArena(), {INTERNAL}::MicroString::kInlineCapacity);")
            w("}")
        elif fg.lazy:
            w(f"inline const {fg.msg_type}& {cls}::{n}() const {{")
            w(f"  return has_{n}() ? static_cast<const {fg.msg_type}&>({v}->GetByPrototype("
              f"{fg.prototype}, GetArena())) : {fg.prototype};")
            w("}")
            w(f"inline {fg.msg_type}* {cls}::mutable_{n}() {{")
            w(f"  if (!has_{n}()) {{")
            w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
            w(f"    {case} = {fg.number};")
            w(f"    {v} = {INTERNAL}::LazyField::NewForOneof(GetArena());")
            w("  }")
            w(f"  return static_cast<{fg.msg_type}*>({v}->MutableByPrototype({fg.prototype}, "
              f"GetArena()));")
            w("}")
        elif fg.is_string:
            w(f"inline const std::string& {cls}::{n}() const {{")
            w(f"  return has_{n}() ? {v}.Get() : {INTERNAL}::GetEmptyStringAlreadyInited();")
            w("}")
            for name, ret, body in (
                    (f"set_{n}(std::string_view value)", "void", f"{v}.Set(value, GetArena());"),
                    (f"mutable_{n}()", "std::string*", f"return {v}.Mutable(GetArena());")):
                w(f"inline {ret} {cls}::{name} {{")
                w(f"  if (!has_{n}()) {{")
                w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
                w(f"    {case} = {fg.number};")
                w(f"    ::new (&{v}) {INTERNAL}::ArenaStringPtr();")
                w("  }")
                w(f"  {body}")
                w("}")
        elif fg.is_message:
            default = (f"static_cast<const {fg.msg_type}&>({INTERNAL}::"
                       f"implicit_weak_message_default_instance)" if fg.f.weak
                       else f"{fg.msg_type}::default_instance()")
            w(f"inline const {fg.msg_type}& {cls}::{n}() const {{")
            w(f"  return has_{n}() ? *{v} : {default};")
            w("}")
            w(f"inline {fg.msg_type}* {cls}::mutable_{n}() {{")
            w(f"  if (!has_{n}()) {{")
            w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
            w(f"    {case} = {fg.number};")
            w(f"    {v} = {self.new_message(fg, 'GetArena()')};")
            w("  }")
            w(f"  return {v};")
            w("}")
            if self.takes_allocated(fg):
                self.set_allocated_def(w, m, fg)
        else:
            t = fg.public_type
            w(f"inline {t} {cls}::{n}() const {{")
            w(f"  return has_{n}() ? static_cast<{t}>({v}) : static_cast<{t}>({default_literal(fg.f)});")
            w("}")
            w(f"inline void {cls}::set_{n}({t} value) {{")
            w(f"  if (!has_{n}()) {{")
            w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
            w(f"    {case} = {fg.number};")
            w("  }")
            w(f"  {v} = value;")
            w("}")

    # ---- source

    def source(self):
        w = Writer()
        w("// Generated by the schema compiler from " + self.file.name + ". Do not edit.")
        w(f'#include "{output_stem(self.file)}.h"')
        w()
        w('#include "messages/arena.h"')
        w('#include "messages/generated_enum_util.h"')
        w('#include "messages/generated_message_tctable_lite.h"')
        w('#include "messages/generated_message_util.h"')
        w('#include "messages/implicit_weak_message.h"')
        w('#include "messages/io/coded_stream.h"')
        w('#include "messages/parse_context.h"')
        w('#include "messages/wire_format_lite.h"')
        if self.full:
            w('#include "messages/full/generated_message_reflection.h"')
            if any(m.message_set_wire_format for m in self.messages):
                w('#include "messages/full/wire_format.h"')
        if any(m.full_name in self.verified for m in self.messages):
            w('#include "messages/wire_format_verify.h"')
        w()
        w("#include <bit>")
        w("#include <cstddef>")
        w("#include <limits>")
        w("#include <new>")
        w()
        w("// Offsets of members of the generated classes are taken with offsetof, which these")
        w("// classes support: they have no virtual bases.")
        w("#pragma clang diagnostic push")
        w('#pragma clang diagnostic ignored "-Winvalid-offsetof"')
        w()
        self.open_ns(w)
        for e in self.enums:
            self.enum_defs(w, e)
        for m in self.messages:
            self.class_defs(w, m)
        self.registrations(w)
        self.close_ns(w)
        w()
        if self.full:
            self.file_table_defs(w)
        static_equality.source_defs(w, self.schema_set, self.messages, lambda f: safe_name(f.name))
        w("#pragma clang diagnostic pop")
        return w.text()

    @property
    def table_name(self):
        return table_name_of(self.file.name)

    def classes_in_file_order(self):
        """Every message of the file in the order descriptor assignment walks it: for each
        top-level message, its nested messages (recursively), then itself. Map entries are
        there too, without a class."""
        out = []

        def visit(m):
            for n in m.nested_messages:
                visit(n)
            out.append(m)

        for m in self.file.messages:
            visit(m)
        return out

    def enums_in_file_order(self):
        """The file's enums in the order of its enum table: each message's own enums after
        those of its nested messages, then the file's top-level enums."""
        out = [e for m in self.classes_in_file_order() for e in m.nested_enums]
        return out + list(self.file.enums)

    def reflection_record(self, m):
        """The words that describe one class's layout to reflection: a presence word, the
        parts it marks, a word per field (its offset) and a has-bit index per field."""
        cls = self.qualified_cls(m)
        fields = self.fields(m)
        parts = []
        presence = 0
        if m.has_bit_count:
            presence |= 1 << 0
            parts.append(f"offsetof({cls}, _impl_._has_bits_)")
        if m.is_extendable:
            presence |= 1 << 1
            parts.append(f"offsetof({cls}, _impl_._extensions_)")
        if m.oneofs:
            presence |= 1 << 2
            parts.append(f"offsetof({cls}, _impl_._oneof_case_)")
        inlined = self.inlined_fields(m)
        if inlined:
            presence |= 1 << 4
            parts.append(f"offsetof({cls}, _impl_._inlined_string_donated_)")
        # The lists follow the field offsets: has-bit indexes, then donation indexes.
        lists = int(m.has_bit_count > 0) + int(bool(inlined))
        after_offsets = 1 + len(parts) + lists + len(fields)
        if m.has_bit_count:
            presence |= 1 << 7
            parts.append(str(after_offsets))
            after_offsets += len(fields)
        if inlined:
            presence |= 1 << 8
            parts.append(str(after_offsets))
        words = [f"0x{presence:x}u"] + parts
        for fg in fields:
            member = f"{fg.oneof_name}_" if fg.oneof else fg.member
            # Bit 0 of a string's offset word marks an inlined string (offsets are 8-aligned).
            flag = " | 1u" if fg.string_storage == "inlined" else ""
            words.append(f"offsetof({cls}, _impl_.{member}){flag}")
        if m.has_bit_count:
            for fg in fields:
                words.append(str(fg.presence_bit) if fg.presence_bit is not None else "0xFFFFFFFFu")
        if inlined:
            for fg in fields:
                words.append(str(self.donation_index(m, fg.f)) if fg.f in inlined else "0")
        return words

    def file_table_defs(self, w):
        tag = self.table_name
        classes = self.classes_in_file_order()
        enums = self.enums_in_file_order()
        record = file_record.encode(self.schema_set, self.file)
        w("namespace {")
        w(f"constinit const uint32_t {tag}_offsets[] = {{")
        schemas = []
        at = 0
        for m in classes:
            if m.is_map_entry:
                schemas.append("{0, 0}")
                continue
            words = self.reflection_record(m)
            w(f"    {', '.join(words)},")
            schemas.append(f"{{{at}, sizeof({self.qualified_cls(m)})}}")
            at += len(words)
        if at == 0:
            w("    0,")
        w("};")
        w(f"constinit const {INTERNAL}::MigrationSchema {tag}_schemas[] = {{")
        for entry in schemas:
            w(f"    {entry},")
        if not schemas:
            w("    {0, 0},")
        w("};")
        w(f"constinit const {RUNTIME}::Message* const {tag}_default_instances[] = {{")
        for m in classes:
            if m.is_map_entry:
                w("    nullptr,")
            else:
                w(f"    &{default_instance_object(self.qualified_cls(m))},")
        if not classes:
            w("    nullptr,")
        w("};")
        w(f"const {RUNTIME}::EnumDescriptor* {tag}_enums[{max(len(enums), 1)}] = {{}};")
        deps = [table_name_of(imp) if not self.schema_set.files[imp].lite else None
                for imp in self.file.imports]
        if deps:
            w(f"constinit const {INTERNAL}::DescriptorTable* const {tag}_deps[] = {{")
            for d in deps:
                w(f"    {'&' + d if d else 'nullptr'},")
            w("};")
        w(f"constinit const char {tag}_record[] = {c_string_literal(record)};")
        w(f"KVTx_corex::once_flag {tag}_once;")
        w("}  // namespace")
        w()
        w(f"constinit const {INTERNAL}::DescriptorTable {tag} = {{")
        w("    false,")
        w("    false,")
        w(f"    {len(record)},")
        w(f"    {tag}_record,")
        w(f"    {c_string_literal(self.file.record_name.encode())},")
        w(f"    &{tag}_once,")
        w(f"    {f'{tag}_deps' if deps else 'nullptr'},")
        w(f"    {len(deps)},")
        w(f"    {len(classes)},")
        w(f"    {tag}_schemas,")
        w(f"    {tag}_default_instances,")
        w(f"    {tag}_offsets,")
        w(f"    {tag}_enums,")
        w("    nullptr,")
        w("};")
        w()
        w("namespace {")
        w(f"const {INTERNAL}::AddDescriptorsRunner {tag}_registered(&{tag});")
        w("}  // namespace")
        w()
        self.open_ns(w)
        for i, e in enumerate(enums):
            name = class_name(e, self.package)
            w(f"const {RUNTIME}::EnumDescriptor* {name}_descriptor() {{")
            w(f"  {INTERNAL}::AssignDescriptors(&{tag});")
            w(f"  return {tag}_enums[{i}];")
            w("}")
        self.close_ns(w)
        w()

    def qualified_cls(self, m):
        return f"::{self.ns}::{self.cls(m)}" if self.ns else f"::{self.cls(m)}"

    def enum_defs(self, w, e):
        name = class_name(e, self.package)
        w(f"bool {name}_IsValid(int value) {{")
        w("  switch (value) {")
        for number in e.distinct_values:
            w(f"  case {int_literal(number, 'enum')}:")
        w("    return true;")
        w("  default:")
        w("    return false;")
        w("  }")
        w("}")
        if e.closed:
            words = enum_validation_data(e.distinct_values)
            w(f"const uint32_t {name}_internal_data_[] = {{")
            w("    " + ", ".join(f"0x{x:08x}u" for x in words) + ",")
            w("};")
        self.enum_name_table_defs(w, e, name)
        w()

    def enum_name_table_defs(self, w, e, name):
        """The name and parse functions over the runtime's name tables: entries sorted by name,
        one entry index per distinct value in value order, strings made on first use."""
        entries = sorted((v.name.encode(), v.number) for v in e.values)
        offsets, blob = [], b""
        for text, _ in entries:
            offsets.append(len(blob))
            blob += text
        first_by_value = {}
        for index, (_, number) in enumerate(entries):
            first_by_value.setdefault(number, index)
        by_number = [first_by_value[n] for n in sorted(first_by_value)]
        internal = INTERNAL
        w(f"static constexpr char {name}_names_[] =")
        for i in range(0, len(blob), 96):
            w(f"    {c_string_literal(blob[i:i + 96])}")
        if not blob:
            w('    ""')
        w(";")
        w(f"static const {internal}::EnumEntry {name}_entries_[] = {{")
        for (text, number), offset in zip(entries, offsets):
            w(f"    {{{{{name}_names_ + {offset}, {len(text)}}}, {int_literal(number, 'enum')}}},")
        w("};")
        w(f"static const int {name}_entries_by_number_[] = {{")
        for i in range(0, len(by_number), 16):
            w("    " + ", ".join(str(x) for x in by_number[i:i + 16]) + ",")
        w("};")
        w(f"const std::string& {e.name_function or name + '_Name'}(int value) {{")
        w(f"  static {internal}::ExplicitlyConstructed<std::string> strings[{len(by_number)}];")
        w(f"  static const bool built = {internal}::InitializeEnumStrings(")
        w(f"      {name}_entries_, {name}_entries_by_number_, {len(by_number)}, strings);")
        w("  (void)built;")
        w(f"  return {internal}::EnumNameFromTables({name}_entries_, {name}_entries_by_number_, "
          f"{len(by_number)}, strings, value);")
        w("}")
        w(f"bool {name}_Parse(std::string_view name, {name}* value) {{")
        w("  int number;")
        w(f"  if (!{internal}::LookUpEnumValue({name}_entries_, {len(entries)}, name, &number)) "
          f"return false;")
        w(f"  *value = static_cast<{name}>(number);")
        w("  return true;")
        w("}")

    def class_defs(self, w, m):
        cls = self.cls(m)
        fields = self.fields(m)
        by_number = sorted(fields, key=lambda fg: fg.number)
        for fg in fields:
            if fg.has_nonempty_string_default():
                data = fg.string_default
                w(f"constinit {INTERNAL}::LazyString {fg.default_symbol}{{{c_string_literal(data)}, "
                  f"{len(data)}}};")
            if fg.is_message and fg.f.weak:
                w(f"// The field's type is not linked in: its bytes are kept as they came.")
                w(f"constinit const {RUNTIME}::KVTx_MessageLite* const "
                  f"{cls}_{fg.name}_weak_default_ = &{INTERNAL}::implicit_weak_message_default_instance;")
        w(f"constinit {cls}DefaultTypeInternal _{cls}_default_instance_;")
        w(f"const {cls}* const _{cls}_default_instance_ptr_ = &_{cls}_default_instance_._instance;")
        w()
        if m.has_bit_count:
            w(f"static_assert(offsetof({cls}, _impl_._has_bits_) == {pt.HAS_BITS_OFFSET});")
        # Class data.
        kind = "kCopyPrototype" if self.needs_copy_prototype(m) else "kZeroFill"
        arena_words = []
        if m.is_extendable:
            arena_words.append(f"offsetof({cls}, _impl_._extensions_)")
        for fg in fields:
            if fg.repeated:
                # Where each container keeps its arena.
                if fg.wrapped_map:
                    # The state word (the arena until reflection adds its payload), then the
                    # map's own arena after the entry prototype.
                    arena_words.append(f"offsetof({cls}, _impl_.{fg.member}) + 0")
                    extra = "40"
                elif fg.is_map:
                    extra = "24"
                elif fg.is_message or (fg.is_string and fg.string_storage != "cord"):
                    extra = "16"
                else:
                    extra = "0"
                arena_words.append(f"offsetof({cls}, _impl_.{fg.member}) + {extra}")
            elif fg.string_storage == "piece" and not fg.oneof:
                # A string piece records its arena in its last word.
                arena_words.append(f"offsetof({cls}, _impl_.{fg.member}) + 32")
        if self.full:
            w(f"constinit {INTERNAL}::ClassDataFull {cls}_class_data_ = {{")
        else:
            w(f"constinit const {INTERNAL}::ClassDataLite<{len(m.full_name) + 1}> {cls}_class_data_ = {{")
        w("    {")
        w(f"        &_{cls}_default_instance_._instance,")
        w(f"        &{cls}::_table_.header,")
        w("        nullptr,")
        w(f"        {'&' + cls + '::IsInitializedImpl' if m.needs_initialization_check else 'nullptr'},")
        w(f"        &{cls}::MergeImpl,")
        if self.needs_arena_destructor(fields):
            # Created through the constructor, which registers the destructor on an arena.
            w(f"        {INTERNAL}::MessageCreator(&{cls}::PlacementNew_, sizeof({cls})),")
        else:
            w(f"        {INTERNAL}::MakeMessageCreator({INTERNAL}::MessageCreator::{kind}, "
              f"sizeof({cls}),")
            w(f"                                   {{{', '.join(arena_words)}}}, "
              f"&{cls}::PlacementNew_),")
        w(f"        offsetof({cls}, _impl_._cached_size_),")
        w(f"        {'false' if self.full else 'true'},")
        w("        false,")
        w("        0,")
        w("    },")
        if self.full:
            # Reflection and descriptor stay null until the file's descriptors are assigned.
            w("    nullptr,")
            w("    nullptr,")
            w(f"    &{self.table_name},")
            w(f"    &{RUNTIME}::Message::kDescriptorMethods,")
            w("    nullptr,")
        else:
            w(f"    {c_string_literal(m.full_name.encode())},")
        w("};")
        w()
        self.table_def(w, m, False)
        if self.mini_tables:
            self.table_def(w, m, True)
        # Virtual operations and the rest.
        if self.needs_arena_destructor(fields):
            w(f"{cls}::{cls}({RUNTIME}::Arena* arena) : {self.base}(arena), _impl_(arena) {{")
            w(f"  if (arena != nullptr) {INTERNAL}::RegisterArenaDestructor(arena, this);")
            w("}")
            w()
        w(f"{cls}::~{cls}() {{")
        w("  // On an arena the arena owns every part of the message; the members' own")
        w("  // destructors free what they hold on the heap (cords, inlined strings).")
        w("  if (GetArena() != nullptr) return;")
        w(f"  _internal_metadata_.Delete<{self.unknown_type}>();")
        for fg in fields:
            if fg.oneof or fg.repeated:
                continue
            if fg.string_storage in ("string", "micro") or fg.lazy:
                w(f"  _impl_.{fg.member}.Destroy();")
            elif fg.is_message:
                w(f"  delete _impl_.{fg.member};")
        for o in m.oneofs:
            w(f"  {oneof_clear(o)}();")
        w("}")
        w()
        w(f"const {INTERNAL}::ClassData* {cls}::GetClassData() const {{ return &{cls}_class_data_.header; }}")
        w()
        if self.full:
            w(f"const {RUNTIME}::Descriptor* {cls}::descriptor() {{")
            w(f"  return default_instance().GetDescriptor();")
            w("}")
            w()
        w(f"{RUNTIME}::KVTx_MessageLite* {cls}::PlacementNew_(const {RUNTIME}::KVTx_MessageLite*, "
          f"void* mem, {RUNTIME}::Arena* arena) {{")
        w(f"  return ::new (mem) {cls}(arena);")
        w("}")
        w()
        for o in m.oneofs:
            self.clear_oneof_def(w, m, o, fields)
        self.clear_def(w, m, fields)
        self.merge_defs(w, m, fields)
        if m.needs_initialization_check:
            self.is_initialized_def(w, m, fields)
        if m.has_required_fields:
            self.post_loop_def(w, m, fields)
        self.byte_size_def(w, m, by_number)
        self.serialize_def(w, m, by_number)
        if m.full_name in self.verified:
            self.verify_def(w, m)

    def table_def(self, w, m, mini):
        cls = self.cls(m)
        entries, fast, log2, (aux_index, aux), names, lookup = self.table_params(m, mini)
        skipmap, _ = pt.lookup_table([f.number for f in entries])
        fg_of = {fg.f.number: fg for fg in self.fields(m)}
        ttype = "MiniTableType_" if mini else "TableType_"
        tname = "_mini_table_" if mini else "_table_"
        T = f"{cls}::{ttype}"
        w(f"constinit const {T} {cls}::{tname} = {{")
        w("    {")
        w(f"        {pt.HAS_BITS_OFFSET if m.has_bit_count else 0},  // has-bits offset")
        if m.is_extendable:
            w(f"        offsetof({cls}, _impl_._extensions_),  // extension offset")
        else:
            w("        0,  // not extendable")
        w(f"        {entries[-1].number if entries else 0},  // max field number")
        w(f"        {(len(fast) - 1) * 8},  // fast mask")
        w(f"        {1 if m.has_required_fields else 0},  // table flags")
        w(f"        offsetof({T}, field_lookup_table),")
        w(f"        0x{skipmap:08x}u,  // low skip map")
        w(f"        offsetof({T}, field_entries),")
        w(f"        {len(entries)},")
        w(f"        {len(aux)},")
        w(f"        offsetof({T}, {'aux_entries' if aux else 'field_names'}),")
        w("        0,")
        w(f"        &{cls}_class_data_.header,")
        w(f"        {'&' + cls + '::PostLoopHandler' if m.has_required_fields else 'nullptr'},")
        w(f"        &{INTERNAL}::TcParser::{'GenericFallback' if self.full else 'GenericFallbackLite'},")
        w("    },")
        w("    {{")
        for slot in fast:
            if m.message_set_wire_format:
                # Every tag reaches the one entry, which hands the body to the extension set; a
                # full class keeps unknown items in its unknown-field set, so it needs the full
                # loop.
                loop = ("MessageSetWireFormatParseLoop" if self.full
                        else "MessageSetWireFormatParseLoopLite")
                w(f"        {{&{INTERNAL}::TcParser::{loop}, {INTERNAL}::TcFieldData()}},")
                continue
            if slot is None:
                w(f"        {{&{INTERNAL}::TcParser::MiniParse, {INTERNAL}::TcFieldData()}},")
                continue
            f = slot.field
            if f is None:
                # The end-group entry carries its end tag in bits 16-31.
                end_tag = pt.group_end_tag(m, self.schema_set)
                w(f"        {{&{INTERNAL}::TcParser::{slot.handler}, {INTERNAL}::TcFieldData("
                  f"uint64_t{{0x{(end_tag << 16) | slot.tag:x}}})}},")
                continue
            fg = fg_of[f.number]
            hasbit = fg.presence_bit if fg.presence_bit is not None else pt.NO_FAST_HASBIT
            aux_word = aux_index.get(f.number, 0)
            if slot.handler.startswith(("FastEr0", "FastEr1")):
                aux_word = pt.enum_range(f, self.schema_set)[1]  # the largest valid value
            elif slot.handler.startswith(("FastBi", "FastUi")):
                aux_word = self.donation_index(m, f)
            w(f"        {{&{INTERNAL}::TcParser::{slot.handler}, {INTERNAL}::TcFieldData(0x{slot.tag:04x}, "
              f"{hasbit}, {aux_word}, offsetof({cls}, _impl_.{fg.member}))}},")
        w("    }},")
        w("    {{" + ", ".join(f"0x{x:04x}" for x in lookup) + "}},")
        if entries:
            w("    {{")
            for f in entries:
                fg = fg_of[f.number]
                if fg.oneof:
                    has = f"static_cast<int32_t>(offsetof({cls}, _impl_._oneof_case_) + {4 * f.oneof_index})"
                    offset = f"offsetof({cls}, _impl_.{fg.oneof_name}_)"
                else:
                    has = (str(8 * pt.HAS_BITS_OFFSET + fg.presence_bit)
                           if fg.presence_bit is not None else "-1")
                    offset = f"offsetof({cls}, _impl_.{fg.member})"
                card = pt.type_card(f, self.schema_set)
                w(f"        {{{offset}, {has}, {aux_index.get(f.number, 0)}, 0x{card:04x}}},")
            w("    }},")
        else:
            w("    {},")
        if aux:
            w("    {{")
            for a in aux:
                w(f"        {a},")
            w("    }},")
        else:
            w("    {},")
        w("    {{" + ", ".join(f"'\\x{b:02x}'" for b in names) + "}},")
        w("};")
        w()

    def clear_oneof_def(self, w, m, o, fields):
        cls = self.cls(m)
        w(f"void {cls}::{oneof_clear(o)}() {{")
        w(f"  switch (_impl_._oneof_case_[{o.index}]) {{")
        for f in o.fields:
            fg = next(x for x in fields if x.f is f)
            if fg.string_storage in ("cord", "piece"):
                w(f"  case {f.number}:")
                w(f"    if (GetArena() == nullptr) delete {fg.ref()};")
                w("    break;")
            elif fg.string_storage == "micro":
                w(f"  case {f.number}:")
                w(f"    if (GetArena() == nullptr) {fg.ref()}.Destroy();")
                w("    break;")
            elif fg.lazy:
                w(f"  case {f.number}:")
                w(f"    if (GetArena() == nullptr) {INTERNAL}::LazyField::DeleteForOneof({fg.ref()});")
                w("    break;")
            elif fg.is_string:
                w(f"  case {f.number}:")
                w(f"    {fg.ref()}.Destroy();")
                w("    break;")
            elif fg.is_message:
                w(f"  case {f.number}:")
                w(f"    if (GetArena() == nullptr) delete {fg.ref()};")
                w("    break;")
        w("  default:")
        w("    break;")
        w("  }")
        w(f"  _impl_._oneof_case_[{o.index}] = 0;")
        w("}")
        w()

    def clear_def(self, w, m, fields):
        cls = self.cls(m)
        w(f"void {cls}::Clear() {{")
        w.indent()
        if m.is_extendable:
            w("_impl_._extensions_.Clear();")
        for fg in fields:
            if fg.oneof:
                continue
            v = fg.ref()
            if fg.wrapped_map:
                w(f"{v}.Clear();")
            elif fg.is_map:
                w(f"{v}.clear();")
            elif fg.repeated:
                w(f"{v}.Clear();")
            elif fg.lazy:
                w(f"{v}.Clear();")
            elif fg.string_storage in ("inlined", "cord", "piece", "micro"):
                clear = (f"{self.inlined_mutable(m, fg)}->clear();"
                         if fg.string_storage == "inlined" else f"{v}.Clear();")
                if fg.has_bit is not None:
                    w(f"if ({fg.has_expr()}) {clear}")
                else:
                    w(clear)
            elif fg.is_string:
                if fg.has_nonempty_string_default():
                    w(f"if ({fg.has_expr()}) {v}.ClearToDefault({fg.default_symbol}, GetArena());")
                elif fg.has_bit is not None:
                    w(f"if ({fg.has_expr()}) {v}.ClearToEmpty();")
                else:
                    w(f"{v}.ClearToEmpty();")
            elif fg.is_message:
                w(f"if ({v} != nullptr) {v}->Clear();")
            else:
                w(f"{v} = {default_literal(fg.f)};")
        for o in m.oneofs:
            w(f"{oneof_clear(o)}();")
        if m.has_bit_count:
            w("for (uint32_t& word : _impl_._has_bits_) word = 0;")
        w(f"_internal_metadata_.Clear<{self.unknown_type}>();")
        w.dedent()
        w("}")
        w()

    def merge_defs(self, w, m, fields):
        cls = self.cls(m)
        w(f"void {cls}::MergeImpl({RUNTIME}::KVTx_MessageLite& to_msg, "
          f"const {RUNTIME}::KVTx_MessageLite& from_msg) {{")
        w.indent()
        w(f"auto* const _this = static_cast<{cls}*>(&to_msg);")
        w(f"const auto& from = static_cast<const {cls}&>(from_msg);")
        w(f"{RUNTIME}::Arena* const arena = _this->GetArena();")
        w("(void)arena;")
        for fg in fields:
            if fg.oneof:
                continue
            src = fg.ref("from.")
            dst = fg.ref("_this->")
            if fg.repeated:
                w(f"{dst}.MergeFrom({src});")
                continue
            w(f"if ({fg.has_expr('from.')}) {{")
            w.indent()
            if fg.string_storage == "inlined":
                w(f"{self.inlined_mutable(m, fg, '_this')}->assign({src}.Get());")
            elif fg.string_storage == "cord":
                w(f"{dst} = {src};")
            elif fg.string_storage == "piece":
                w(f"{dst}.CopyFrom({src}.Get());")
            elif fg.string_storage == "micro":
                w(f"{dst}.SetFromOtherSlow({src}, arena, {INTERNAL}::MicroString::kInlineCapacity);")
            elif fg.lazy:
                w(f"{dst}.MergeFrom(&{fg.prototype}, {src}, arena, from.GetArena());")
            elif fg.is_string:
                w(f"{dst}.Set({src}.Get(), arena);")
            elif fg.is_message:
                w(f"if ({dst} == nullptr) {dst} = {self.new_message(fg, 'arena')};")
                if fg.f.weak:
                    w(f"{dst}->CheckTypeAndMergeFrom(*{src});")
                else:
                    w(f"{fg.msg_type}::MergeImpl(*{dst}, *{src});")
            else:
                w(f"{dst} = {src};")
            w.dedent()
            w("}")
        for i in range(self.has_word_count(m)):
            w(f"_this->_impl_._has_bits_[{i}] |= from._impl_._has_bits_[{i}];")
        if m.is_extendable:
            w("_this->_impl_._extensions_.MergeFrom(&default_instance(), from._impl_._extensions_);")
        for o in m.oneofs:
            w(f"switch (from._impl_._oneof_case_[{o.index}]) {{")
            for f in o.fields:
                fg = next(x for x in fields if x.f is f)
                w(f"case {f.number}:")
                w.indent()
                if fg.is_string:
                    w(f"_this->set_{fg.name}(from.{fg.name}());")
                elif fg.is_message and fg.f.weak:
                    w(f"_this->mutable_{fg.name}()->CheckTypeAndMergeFrom(from.{fg.name}());")
                elif fg.is_message:
                    w(f"{fg.msg_type}::MergeImpl(*_this->mutable_{fg.name}(), from.{fg.name}());")
                else:
                    w(f"_this->set_{fg.name}(from.{fg.name}());")
                w("break;")
                w.dedent()
            w("default:")
            w("  break;")
            w("}")
        w(f"_this->_internal_metadata_.MergeFrom<{self.unknown_type}>(from._internal_metadata_);")
        w.dedent()
        w("}")
        w()
        w(f"void {cls}::MergeFrom(const {cls}& from) {{")
        w(f"  KVTX_PROTO_CHECK(&from != this, \"merging a message into itself\");")
        w("  MergeImpl(*this, from);")
        w("}")
        w()
        w(f"void {cls}::CopyFrom(const {cls}& from) {{")
        w("  if (&from == this) return;")
        w("  Clear();")
        w("  MergeImpl(*this, from);")
        w("}")
        w()

    def is_initialized_def(self, w, m, fields):
        cls = self.cls(m)
        w(f"bool {cls}::IsInitializedImpl(const {RUNTIME}::KVTx_MessageLite& msg) {{")
        w.indent()
        w(f"const auto& m = static_cast<const {cls}&>(msg);")
        for word, mask in self.required_masks(fields):
            w(f"if ((m._impl_._has_bits_[{word}] & 0x{mask:08x}u) != 0x{mask:08x}u) return false;")
        if m.is_extendable:
            w("if (!m._impl_._extensions_.IsInitialized(&default_instance())) return false;")
        for fg in fields:
            if fg.is_map and fg.value_fg.is_message:
                sub = self.schema_set.messages[fg.value_fg.f.type_name]
                if sub.needs_initialization_check:
                    w(f"for (const auto& [key, value] : {fg.map_view(fg.ref('m.'))}) {{")
                    w("  if (!value.IsInitialized()) return false;")
                    w("}")
                continue
            if not fg.is_message or fg.f.weak:
                continue
            sub = self.schema_set.messages[fg.f.type_name]
            if not sub.needs_initialization_check:
                continue
            v = fg.ref("m.")
            if fg.repeated:
                w(f"for (const auto& item : {v}) {{")
                w("  if (!item.IsInitialized()) return false;")
                w("}")
            elif fg.lazy:
                field = f"{v}." if not fg.oneof else f"{v}->"
                w(f"if ({fg.has_expr('m.')} && !{field}IsInitialized(&{fg.prototype}, "
                  f"m.GetArena())) return false;")
            else:
                w(f"if ({fg.has_expr('m.')} && {v} != nullptr && !{v}->IsInitialized()) return false;")
        w("return true;")
        w.dedent()
        w("}")
        w()

    def required_masks(self, fields):
        masks = {}
        for fg in fields:
            if fg.f.required:
                word, bit = divmod(fg.has_bit, 32)
                masks[word] = masks.get(word, 0) | (1 << bit)
        return sorted(masks.items())

    def post_loop_def(self, w, m, fields):
        cls = self.cls(m)
        w("// Records a missing required field; the parse entry decides what it means.")
        w(f"const char* {cls}::PostLoopHandler({RUNTIME}::KVTx_MessageLite* msg, const char* ptr, "
          f"{INTERNAL}::ParseContext* ctx) {{")
        w(f"  const auto* const m = static_cast<const {cls}*>(msg);")
        for word, mask in self.required_masks(fields):
            w(f"  if ((m->_impl_._has_bits_[{word}] & 0x{mask:08x}u) != 0x{mask:08x}u) "
              f"ctx->SetMissingRequired();")
        w("  return ptr;")
        w("}")
        w()

    def byte_size_def(self, w, m, by_number):
        cls = self.cls(m)
        w(f"size_t {cls}::ByteSizeLong() const {{")
        w.indent()
        w("size_t total = 0;")
        if m.message_set_wire_format:
            w("total += _impl_._extensions_.MessageSetByteSize();")
        elif m.is_extendable:
            w("total += _impl_._extensions_.ByteSize();")
        for fg in by_number:
            v = fg.ref()
            if fg.is_map:
                self.map_size(w, fg, fg.map_view(v))
                continue
            if fg.repeated:
                self.repeated_size(w, fg, v)
                continue
            w(f"if ({fg.has_expr()}) {{")
            w(f"  total += {_value_size(fg, fg.value_expr(v))};")
            w("}")
        if self.full and m.message_set_wire_format:
            # Unknown items are written back as items.
            w("if (_internal_metadata_.have_unknown_fields()) {")
            w(f"  total += {INTERNAL}::WireFormat::ComputeUnknownMessageSetItemsSize("
              "unknown_fields());")
            w("}")
            w(f"_impl_._cached_size_.Set({INTERNAL}::ToCachedSize(total));")
            w("return total;")
        elif self.full:
            w("return MaybeComputeUnknownFieldsSize(total, &_impl_._cached_size_);")
        else:
            w("if (_internal_metadata_.have_unknown_fields()) total += unknown_fields().size();")
            w(f"_impl_._cached_size_.Set({INTERNAL}::ToCachedSize(total));")
            w("return total;")
        w.dedent()
        w("}")
        w()

    def map_entry_size(self, fg, cached):
        """The payload size of one entry (key and value with their tags), as C++."""
        value = _value_size(fg.value_fg, "value")
        if cached and fg.value_fg.is_message:
            value = value.replace("value.ByteSizeLong()", "value.GetCachedSize()")
        return f"{_value_size(fg.key_fg, 'key')} + {value}"

    def map_size(self, w, fg, v):
        key_size = _fixed_size(fg.key_fg)
        value_size = _fixed_size(fg.value_fg)
        if key_size is not None and value_size is not None:
            # Every entry has the same size: no loop, whose key and value would go unused.
            entry = fg.tag_size + _length_delimited_size(key_size + value_size)
            w(f"total += {entry} * static_cast<size_t>({v}.size());")
            return
        w(f"for (const auto& [key, value] : {v}) {{")
        w(f"  total += {fg.tag_size} + {INTERNAL}::WireSize::LengthDelimited("
          f"{self.map_entry_size(fg, False)});")
        w("}")

    def map_serialize(self, w, fg, v):
        # Entries come in table order, which differs between maps; a deterministic stream gets
        # them sorted by key.
        w("{")
        w.indent()
        w("const auto write_entry = [&](const auto& key, const auto& value) {")
        w.indent()
        w(f"const size_t entry_size = {self.map_entry_size(fg, True)};")
        w("target = stream->EnsureSpace(target);")
        w(f"target = Stream::WriteTagToArray({fg.number}, 2, target);")
        w("target = Stream::UnsafeVarint(static_cast<uint32_t>(entry_size), target);")
        _write_value(w, fg.key_fg, "key")
        _write_value(w, fg.value_fg, "value")
        w.dedent()
        w("};")
        w(f"if (stream->IsSerializationDeterministic() && {v}.size() > 1) {{")
        w(f"  for (const auto* entry : {INTERNAL}::SortedMapEntries({v})) "
          f"write_entry(entry->first, entry->second);")
        w("} else {")
        w(f"  for (const auto& [key, value] : {v}) write_entry(key, value);")
        w("}")
        w.dedent()
        w("}")

    def repeated_size(self, w, fg, v):
        if fg.packed:
            cached = f"_impl_._{fg.member}cached_byte_size_"
            t = fg.f.type
            fn = {"int32": "Int32", "enum": "Enum", "uint32": "UInt32", "sint32": "SInt32",
                  "int64": "Int64", "uint64": "UInt64", "sint64": "SInt64"}.get(t)
            if fn in ("UInt32", "SInt32"):
                # The array form: one call into the summing loop.
                w(f"total += {INTERNAL}::WireFormatLite::{fn}SizeWithPackedTagSize({v}.data(), "
                  f"{v}.size(), {fg.tag_size}, {cached});")
            elif fn is not None:
                w(f"total += {INTERNAL}::WireFormatLite::{fn}SizeWithPackedTagSize({v}, "
                  f"{fg.tag_size}, {cached});")
            else:
                width = 1 if t == "bool" else fg.f.value_bits // 8
                w("{")
                w(f"  const size_t payload = {width} * static_cast<size_t>({v}.size());")
                w(f"  {cached}.Set({INTERNAL}::ToCachedSize(payload));")
                w(f"  if (payload != 0) total += {fg.tag_size} + "
                  f"{INTERNAL}::WireSize::Int32(static_cast<int32_t>(payload)) + payload;")
                w("}")
            return
        if fg.kind == "fixed" or fg.f.type == "bool":
            width = 1 if fg.f.type == "bool" else fg.f.value_bits // 8
            w(f"total += {fg.tag_size + width} * static_cast<size_t>({v}.size());")
            return
        w(f"for (const auto& item : {v}) total += {_value_size(fg, fg.item_expr('item'))};")

    def serialize_def(self, w, m, by_number):
        cls = self.cls(m)
        w(f"uint8_t* {cls}::_InternalSerialize(uint8_t* target, "
          f"{RUNTIME}::io::EpsCopyOutputStream* stream) const {{")
        w.indent()
        w(f"using Stream = {RUNTIME}::io::EpsCopyOutputStream;")
        w("(void)sizeof(Stream);")
        if m.message_set_wire_format:
            w("target = _impl_._extensions_.InternalSerializeMessageSetWithCachedSizesToArray("
              "&default_instance(), target, stream);")
        # Extension ranges are written at their place in number order among the fields.
        ranges = [] if m.message_set_wire_format else sorted(m.extension_ranges)
        for fg in by_number:
            while ranges and ranges[0][0] < fg.number:
                self.extension_range_serialize(w, ranges.pop(0))
            v = fg.ref()
            if fg.is_map:
                self.map_serialize(w, fg, fg.map_view(v))
                continue
            if fg.repeated:
                self.repeated_serialize(w, fg, v)
                continue
            w(f"if ({fg.has_expr()}) {{")
            w.indent()
            _write_value(w, fg, fg.value_expr(v))
            w.dedent()
            w("}")
        for r in ranges:
            self.extension_range_serialize(w, r)
        w("if (_internal_metadata_.have_unknown_fields()) {")
        if self.full and m.message_set_wire_format:
            w(f"  target = {INTERNAL}::WireFormat::InternalSerializeUnknownMessageSetItemsToArray("
              "unknown_fields(), target, stream);")
        elif self.full:
            w("  target = unknown_fields().InternalSerialize(target, stream);")
        else:
            w("  const std::string& unknown = unknown_fields();")
            w("  target = stream->WriteRaw(unknown.data(), static_cast<int>(unknown.size()), target);")
        w("}")
        w("return target;")
        w.dedent()
        w("}")
        w()

    def verify_def(self, w, m):
        """The type's eager-verify function: its policies as data and one verification body.
        Varint fields of type int32 are checked as int32; messages, groups, packed runs and
        UTF-8 checked strings are descended into; required fields are tracked."""
        cls = self.cls(m)
        v = INTERNAL
        w(f"const char* {cls}::InternalVerify(const char* ptr, {v}::ParseContext* ctx) {{")
        w.indent()
        if m.message_set_wire_format:
            w(f"return {v}::WireFormatVerifyMessageSet(&default_instance(), ptr, ctx);")
            w.dedent()
            w("}")
            w()
            return
        int32_mask, int32_high, entries, required = 0, [], [], []
        for f in sorted(m.fields, key=lambda f: f.number):
            if f.kind == "map":
                continue  # map entries are checked for syntax only
            if f.type == "int32" and f.kind == "varint":
                if f.number <= 64:
                    int32_mask |= 1 << (f.number % 64)
                else:
                    int32_high.append(f.number)
            tag = (f.number << 3) | pt.field_wire_type(f)
            fn = None
            if f.kind == "message" and not f.weak and f.type_name in self.verified:
                fn = f"&{qualified(f.type_name, self.schema_set)}::InternalVerify"
            elif f.kind == "packed_varint":
                fn = f"&{v}::VerifyPackedVarint{'Int32' if f.type == 'int32' else 'Other'}"
            elif f.kind == "packed_fixed":
                fn = f"&{v}::VerifyPackedFixed{f.value_bits}"
            elif f.kind == "string" and f.transform == "utf8":
                fn = f"&{v}::VerifyUtf8String"
            if fn is not None:
                entries.append((tag, fn))
            if f.required:
                required.append(tag)
        # Int32 policy.
        if int32_high:
            w(f"static constexpr uint32_t numbers[] = {{{', '.join(map(str, int32_high))}}};")
            int32 = (f"{v}::VerifyInt32FilteredLookup{{0x{int32_mask:x}ull, numbers, "
                     f"{len(int32_high)}}}")
        elif int32_mask:
            int32 = f"{v}::VerifyInt32Bitmask{{0x{int32_mask:x}ull}}"
        else:
            int32 = f"{v}::VerifyInt32NoOp{{}}"
        # Length-delimited policy.
        if entries and (len(entries) > 1 or m.is_extendable):
            w(f"static constexpr {v}::VerifyLengthDelimitedEntry table[] = {{")
            for tag, fn in entries:
                w(f"    {{{tag}, {fn}}},")
            w("};")
        if m.is_extendable:
            ranges = ", ".join(f"{{{first}, {last + 1}}}" for first, last in
                               sorted(m.extension_ranges))
            w(f"static constexpr {v}::VerifyExtensionRange ranges[] = {{{ranges}}};")
            with_table = "true" if entries else "false"
            table = "table" if entries else "nullptr"
            w(f"const {v}::VerifyLengthDelimitedExtension<{with_table}> vops_length_delimited{{"
              f"{table}, {len(entries)}, ranges, {len(m.extension_ranges)}, &default_instance()}};")
            delimited = "vops_length_delimited"
        elif len(entries) == 1:
            delimited = f"{v}::VerifyLengthDelimitedOneTag{{{entries[0][0]}, {entries[0][1]}}}"
        elif entries:
            delimited = f"{v}::VerifyLengthDelimitedSubMessage{{table, {len(entries)}}}"
        else:
            delimited = f"{v}::VerifyLengthDelimitedNoOp{{}}"
        # Required policy: by bit for numbers up to 64, else by a copy of the tags that the body
        # may reorder (not offered with extension ranges: such fields go unchecked there).
        tags = ", ".join(map(str, sorted(required)))
        if not required or (m.is_extendable and any(t >> 3 > 64 for t in required)):
            req = f"{v}::VerifyRequiredNoOp{{}}"
        elif all(t >> 3 <= 64 for t in required):
            mask = 0
            for t in required:
                mask |= 1 << ((t >> 3) % 64)
            w(f"static constexpr uint32_t required_tags[] = {{{tags}}};")
            req = (f"{v}::VerifyRequiredFilteredLookupImpl<{v}::VerifyClosedEnumNoOp>{{{{}}, "
                   f"0x{mask:x}ull, required_tags, {len(required)}}}")
        else:
            w(f"uint32_t required_tags[] = {{{tags}}};")
            req = (f"{v}::VerifyRequiredAlwaysLookupImpl<{v}::VerifyClosedEnumNoOp>{{{{}}, "
                   f"required_tags, required_tags + {len(required)}}}")
        w(f"return {v}::WireFormatVerifyBody(ptr, ctx, {int32}, {delimited}, {req});")
        w.dedent()
        w("}")
        w()

    def extension_range_serialize(self, w, r):
        first, last = r
        w(f"target = _impl_._extensions_._InternalSerialize(&default_instance(), {first}, "
          f"{last + 1}, target, stream);")

    def registrations(self, w):
        """A static initialiser that registers every extension the file declares."""
        exts = list(_all_extensions(self.file))
        if not exts:
            return
        tag = "".join(c if c.isalnum() else "_" for c in self.file.name)
        w("namespace {")
        w(f"[[maybe_unused]] const bool kExtensionsRegistered_{tag} = [] {{")
        w.indent()
        w(f"using {INTERNAL}::ExtensionSet;")
        for ext in exts:
            extendee = f"&{qualified(ext.extendee, self.schema_set)}::default_instance()"
            repeated = "true" if ext.cardinality == "repeated" else "false"
            packed = "true" if ext.packed else "false"
            head = f"{extendee}, {ext.number}, {ext.type_number}, {repeated}, {packed}"
            if ext.type in ("message", "group"):
                proto = f"&{qualified(ext.type_name, self.schema_set)}::default_instance()"
                w(f"ExtensionSet::RegisterMessageExtension({head}, {proto}, nullptr, "
                  f"{INTERNAL}::kUndefined);")
            elif ext.type == "enum":
                data = f"{qualified(ext.type_name, self.schema_set)}_internal_data_"
                w(f"ExtensionSet::RegisterEnumExtension({head}, {data});")
            else:
                w(f"ExtensionSet::RegisterExtension({head});")
        w("return true;")
        w.dedent()
        w("}();")
        w("}  // namespace")
        w()

    def repeated_serialize(self, w, fg, v):
        n = fg.number
        if fg.packed:
            w(f"if (!{v}.empty()) {{")
            w.indent()
            w(f"const int byte_size = _impl_._{fg.member}cached_byte_size_.Get();")
            w("target = stream->EnsureSpace(target);")
            w(f"target = Stream::WriteTagToArray({n}, 2, target);")
            w("target = Stream::UnsafeVarint(static_cast<uint32_t>(byte_size), target);")
            if fg.kind == "packed_fixed":
                w(f"target = stream->WriteRaw({v}.data(), byte_size, target);")
            elif fg.f.type == "uint32":
                w(f"target = stream->WriteVarint32Run({v}.data(), {v}.size(), {v}.Capacity(), "
                  f"byte_size, target);")
            else:
                # The payload's size is known: when it fits, no room check per element.
                w("if (stream->HasSpace(target, byte_size)) {")
                w(f"  for (const auto item : {v}) target = Stream::UnsafeVarint("
                  f"{_varint_expr(fg, 'item')}, target);")
                w("} else {")
                w(f"  for (const auto item : {v}) {{")
                w("    target = stream->EnsureSpace(target);")
                w(f"    target = Stream::UnsafeVarint({_varint_expr(fg, 'item')}, target);")
                w("  }")
                w("}")
            w.dedent()
            w("}")
            return
        w(f"for (const auto& item : {v}) {{")
        w.indent()
        _write_value(w, fg, fg.item_expr("item"))
        w.dedent()
        w("}")


def enum_validation_data(values):
    """The words of a closed enum's validation data: a dense run from the smallest value, a
    bitmap after it when that is cheaper than listing values, and the rest as a breadth-first
    search tree."""
    values = sorted(set(values))
    first = values[0]
    if not -32768 <= first <= 32767:
        first, run = 0, 0
    else:
        run = 1
        while run < 0xFFFF and first + run in values:
            run += 1
    rest = [v for v in values if not first <= v < first + run]
    base = first + run
    best = (len(rest), 0)  # (words, bitmap bits)
    for bits in range(32, 32 * 64 + 1, 32):
        covered = [v for v in rest if 0 <= v - base < bits]
        cost = bits // 32 + len(rest) - len(covered)
        if cost <= best[0]:
            best = (cost, bits)
    bitmap_bits = best[1]
    bitmap = [0] * (bitmap_bits // 32)
    sorted_rest = []
    for v in rest:
        d = v - base
        if 0 <= d < bitmap_bits:
            bitmap[d // 32] |= 1 << (d % 32)
        else:
            sorted_rest.append(v)
    tree = [0] * len(sorted_rest)

    def fill(i, it):
        if i < len(sorted_rest):
            fill(2 * i + 1, it)
            tree[i] = next(it)
            fill(2 * i + 2, it)
    fill(0, iter(sorted_rest))
    words = [(first & 0xFFFF) | (run << 16), bitmap_bits | (len(sorted_rest) << 16)]
    words += bitmap
    words += [v & 0xFFFFFFFF for v in tree]
    return words


def table_name_of(file_name):
    """The global name of a file's descriptor table: the import name with every character
    other than a letter or digit written as _ and its code in hex."""
    return "descriptor_table_" + "".join(c if c.isalnum() else f"_{ord(c):x}" for c in file_name)


def check_full(schema_set, files):
    """Full classes come with the descriptor of their file, so everything a full file imports
    must be full too."""
    errors = Collector()
    for file in files:
        if file.lite:
            continue
        for imp in file.imports:
            if schema_set.files[imp].lite:
                errors.add(file.messages[0].location if file.messages else None,
                           f"'{file.name}' has full classes and cannot import the lite file "
                           f"'{imp}'")
        for m in _all_messages(file.messages):
            for f in m.fields:
                held = f.map.value if f.kind == "map" else f
                if f.weak:
                    errors.add(f.location, f"field '{f.name}': weak fields of full classes are "
                                           f"{NOT_SUPPORTED}")
                elif f.lazy is not None:
                    errors.add(f.location, f"field '{f.name}': lazy fields of full classes are "
                                           f"{NOT_SUPPORTED}")
                elif held.kind == "string" and held.string_storage == "micro":
                    errors.add(f.location, f"field '{f.name}': strings stored as "
                                           f"{held.string_storage} in full classes are "
                                           f"{NOT_SUPPORTED}")
    errors.raise_if_any()


def emit(schema_set, files, mini_tables=False, full=False):
    """{relative output path: text} for the given files; with `full`, files that do not ask for
    the lite runtime get full classes."""
    check_supported(schema_set, files)
    if full:
        check_full(schema_set, files)
    verified = verified_types(schema_set, files)
    out = {}
    for file in files:
        emitter = FileEmitter(schema_set, file, mini_tables, verified, full)
        stem = output_stem(file)
        out[stem + ".h"] = emitter.header()
        out[stem + ".cc"] = emitter.source()
    return out
