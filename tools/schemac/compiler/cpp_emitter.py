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

This module lays out the two files and checks what the runtime cannot serve; each construct's
code comes from a module of its own: cpp_messages (classes), cpp_fields (fields and their
accessors), cpp_wire (byte size, serialization, verification), cpp_enums, cpp_extensions and
cpp_tables (parse tables and the descriptor table of full classes), with what they share in
cpp_common.
"""

from . import static_equality
from .cpp_common import _all_enums, _all_extensions, _all_messages, table_name_of
# enum_validation_data is part of this module's interface, as it was before the enum code moved.
from .cpp_enums import EnumEmitter, enum_validation_data  # noqa: F401
from .cpp_extensions import ExtensionEmitter
from .cpp_fields import FieldEmitter, FieldGen
from .cpp_messages import MessageEmitter
from .cpp_tables import TableEmitter
from .cpp_types import (INTERNAL, RUNTIME, class_name, file_namespace, oneof_clear, pascal_case,
                        safe_name)
from .cpp_wire import WireEmitter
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
        names += [f"set_allocated_{n}", f"release_{n}"]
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
# The emitter


class FileEmitter(MessageEmitter, FieldEmitter, WireEmitter, EnumEmitter, ExtensionEmitter,
                  TableEmitter):
    """One schema file's header and source. The parts of each construct are emitted by the
    mixins of their modules (cpp_messages, cpp_fields, cpp_wire, cpp_enums, cpp_extensions,
    cpp_tables); this class holds what they share and lays out the two files."""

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

    def qualified_cls(self, m):
        return f"::{self.ns}::{self.cls(m)}" if self.ns else f"::{self.cls(m)}"

    def fields(self, message):
        cls = self.cls(message)
        fields = [FieldGen(f, message, self.schema_set, cls) for f in message.fields]
        all_weak = self.schema_set.files[message.file].implicit_weak_fields
        for fg in fields:
            fg.wrapped_map = fg.is_map and self.full
            # The weak repeated form is that of implicit-weak fields: those whose type is not
            # linked (marked weak) and, in a file that makes every message field implicit-weak,
            # all repeated messages. Other repeated messages are plain RepeatedPtrFields.
            fg.weak_repeated = (fg.repeated and fg.is_message and not fg.is_map and not self.full
                                and (fg.f.weak or all_weak))
        return fields

    def open_ns(self, w):
        if self.ns:
            w(f"namespace {self.ns} {{")

    def close_ns(self, w):
        if self.ns:
            w(f"}}  // namespace {self.ns}")

    def has_word_count(self, message):
        return (message.has_bit_count + 31) // 32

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
        if any(fg.weak_repeated for m in self.messages for fg in self.fields(m)):
            w('#include "messages/weak_repeated_ptr_field.h"')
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
                if f.weak:
                    errors.add(f.location, f"field '{f.name}': weak fields of full classes are "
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
