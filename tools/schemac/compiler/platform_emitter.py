"""The platform emitter: for each schema file, the platform layer's message classes.

A platform class holds no code per field: the emitter writes data for the runtime of
platform_messages/ (field records sorted by number, the storage layout, flags, defaults,
oneof names, extension ranges, text-format names, enumeration value tables and verifiers,
extension records and the root class's registry) and one-line inline accessors over the
runtime's typed field functions.

Names come from the schema as written: the class prefix of the file (option class_prefix),
the message path joined by "_" with "KVTx_" in front where a message sets isolation_prefix,
field names used as accessor names as they stand ("mapTileArray", "id_p"), enumeration values
scoped per enumeration. Text-format names follow from the accessor names, or from the field
option text_name. An accessor that would clash with a C++ keyword, a member of the message
base class or another accessor of the class is a schema error.

A file's root class builds its registry from the file's extensions and the registries of the
roots of the files it imports, unless the file sets merge_imported_registries = false or names
the imports to merge, in order, with merged_registries.

Storage layout of a message: has words (one bit per field with presence, then one per bool
value), one case word per oneof, then 8-byte slots (objects, containers, 64-bit numbers),
then 4-byte slots.
"""

import os

from .cpp_emitter import _all_enums, _all_extensions, _all_messages
from .cpp_types import c_string_literal
from .errors import Collector
from .model import varint_bytes

RUNTIME_HEADER = "platform_messages/generated_message.h"

DATA_TYPES = {
    "bool": 0, "fixed32": 1, "sfixed32": 2, "float": 3, "fixed64": 4, "sfixed64": 5, "double": 6,
    "int32": 7, "int64": 8, "sint32": 9, "sint64": 10, "uint32": 11, "uint64": 12, "bytes": 13,
    "string": 14, "message": 15, "group": 16, "enum": 17,
}
MAP_KEY_CODES = {
    "int32": 1, "int64": 2, "uint32": 3, "uint64": 4, "sint32": 5, "sint64": 6, "fixed32": 7,
    "fixed64": 8, "sfixed32": 9, "sfixed64": 10, "bool": 11, "string": 12,
}
# The typed field functions' word and the C++ type of each scalar type.
SCALAR_KINDS = {
    "bool": ("Bool", "bool"), "fixed32": ("UInt32", "uint32_t"), "uint32": ("UInt32", "uint32_t"),
    "sfixed32": ("Int32", "int32_t"), "int32": ("Int32", "int32_t"), "sint32": ("Int32", "int32_t"),
    "fixed64": ("UInt64", "uint64_t"), "uint64": ("UInt64", "uint64_t"),
    "sfixed64": ("Int64", "int64_t"), "int64": ("Int64", "int64_t"), "sint64": ("Int64", "int64_t"),
    "float": ("Float", "float"), "double": ("Double", "double"),
}
ARRAY_CLASSES = {
    "bool": "KVTx_ZRCBoolArray", "fixed32": "KVTx_ZRCUInt32Array", "uint32": "KVTx_ZRCUInt32Array",
    "sfixed32": "KVTx_ZRCInt32Array", "int32": "KVTx_ZRCInt32Array", "sint32": "KVTx_ZRCInt32Array",
    "fixed64": "KVTx_ZRCUInt64Array", "uint64": "KVTx_ZRCUInt64Array",
    "sfixed64": "KVTx_ZRCInt64Array", "int64": "KVTx_ZRCInt64Array", "sint64": "KVTx_ZRCInt64Array",
    "float": "KVTx_ZRCFloatArray", "double": "KVTx_ZRCDoubleArray", "enum": "KVTx_ZRCEnumArray",
}
KEY_WORDS = {"bool": "Bool", "fixed32": "UInt32", "uint32": "UInt32", "sfixed32": "Int32", "int32": "Int32",
             "sint32": "Int32", "fixed64": "UInt64", "uint64": "UInt64", "sfixed64": "Int64", "int64": "Int64",
             "sint64": "Int64", "string": "String"}
VALUE_WORDS = dict(KEY_WORDS, float="Float", double="Double", enum="Enum", bytes="Object", message="Object")
VALUE_WORDS["string"] = "Object"
WIDE_TYPES = ("fixed64", "sfixed64", "double", "int64", "sint64", "uint64")

# Names a generated class cannot use: C++ keywords and what the message base class declares.
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or
or_eq private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid typename
union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())
BASE_MEMBERS = set("""kZRCClass classDescriptor create createInstance createInstanceOf parseFromData
parseFromCodedInputStream parseDelimitedFromCodedInputStream descriptor
messageClass fieldAt copy clear isEqual hash description mergeFromData mergeFromCodedInputStream mergeFrom
addUnknownMapEntry data delimitedData writeToCodedOutputStream writeToOutputStream
writeDelimitedToCodedOutputStream writeDelimitedToOutputStream writeField serializedSize isInitialized
supportsSecureCoding encodeWithCoder initWithCoder unknownFieldData clearUnknownFields mergeUnknownFields
getExtension getRepeatedExtension getExistingExtension hasExtension extensionsCurrentlySet setExtension
addExtension setExtensionAtIndex clearExtension ZRCAutocreatedArrayModified ZRCAutocreatedDictionaryModified
autocreator autocreatorField storage retain release""".split())


def _upper_first(name):
    return name[:1].upper() + name[1:] if name[:1].islower() else name


def _camel_from_snake(name):
    return "".join(part[:1].upper() + part[1:] for part in name.replace("-", "_").split("_") if part)


def derived_text_name(name, repeated, group):
    """The text-format name the runtime derives from an accessor name."""
    if name.endswith("_p"):
        name = name[:-2]
    if repeated and name.endswith("Array"):
        name = name[:-5]
    if group:
        return _upper_first(name)
    out = []
    for i, c in enumerate(name):
        if i > 0 and "A" <= c <= "Z":
            out.append("_" + c.lower())
        else:
            out.append(c)
    return "".join(out)


class Names:
    """Class, enumeration and root names of a schema set."""

    def __init__(self, schema_set):
        self.schema_set = schema_set

    def prefix(self, file_name):
        return self.schema_set.files[file_name].class_prefix or ""

    def _path(self, full_name, file_name):
        package = self.schema_set.files[file_name].package
        return full_name[len(package) + 1:] if package else full_name

    def message(self, full_name):
        m = self.schema_set.messages[full_name]
        name = self.prefix(m.file) + self._path(full_name, m.file).replace(".", "_")
        return ("KVTx_" + name) if m.isolation_prefix else name

    def enum(self, full_name):
        e = self.schema_set.enums[full_name]
        return self.prefix(e.file) + self._path(full_name, e.file).replace(".", "_")

    def root(self, file_name):
        f = self.schema_set.files[file_name]
        if f.root_class:
            return f.root_class
        base = os.path.basename(file_name)
        base = base[: -len(".schema")] if base.endswith(".schema") else os.path.splitext(base)[0]
        return self.prefix(file_name) + _camel_from_snake(base) + "Root"


class Layout:
    """Where each field of a message lives and what its record says."""

    def __init__(self, message):
        self.fields = sorted(message.fields, key=lambda f: f.number)
        bits = 0
        self.has_index = {}
        for f in self.fields:
            if f.cardinality in ("optional", "singular"):
                self.has_index[f.number] = bits
                bits += 1
        self.bool_bit = {}
        for f in self.fields:
            if f.cardinality != "repeated" and f.map is None and f.type == "bool":
                self.bool_bit[f.number] = bits
                bits += 1
        self.has_words = (bits + 31) // 32
        if message.oneofs and self.has_words == 0:
            self.has_words = 1  # case words start at index 1: 0 would read as a has bit
        self.first_oneof_word = self.has_words
        words = self.has_words + len(message.oneofs)
        offset = (words * 4 + 7) // 8 * 8
        self.offset = {}
        wide = [f for f in self.fields if self._slot_width(f) == 8]
        narrow = [f for f in self.fields if self._slot_width(f) == 4]
        for f in wide:
            self.offset[f.number] = offset
            offset += 8
        for f in narrow:
            self.offset[f.number] = offset
            offset += 4
        self.storage_size = (offset + 7) // 8 * 8

    @staticmethod
    def _slot_width(f):
        if f.map is not None or f.cardinality == "repeated":
            return 8
        if f.type == "bool":
            return 0
        if f.type in ("string", "bytes", "message", "group") or f.type in WIDE_TYPES:
            return 8
        return 4

    def hasIndexOf(self, f):
        if f.oneof_index is not None:
            return -(self.first_oneof_word + f.oneof_index)
        if f.cardinality == "repeated" or f.map is not None:
            return 2147483647
        return self.has_index[f.number]

    def offsetOf(self, f):
        return self.bool_bit[f.number] if f.number in self.bool_bit else self.offset[f.number]


class FileEmitter:
    def __init__(self, schema_set, file, errors):
        self.schema_set = schema_set
        self.file = file
        self.names = Names(schema_set)
        self.errors = errors
        self.version = "&KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610"

    # ----- Types of fields

    def _value_field(self, f):
        return f.map.value if f.map is not None else f

    def _type_reference(self, f):
        v = self._value_field(f)
        if v.type in ("message", "group"):
            return "{.clazz = &%s::kZRCClass}" % self.names.message(v.type_name)
        if v.type == "enum":
            return "{.enumDescriptor = %s_EnumDescriptor}" % self.names.enum(v.type_name)
        return "{.none = nullptr}"

    def _container_type(self, f):
        if f.map is not None:
            key, value = f.map.key.type, f.map.value.type
            if key == "string" and VALUE_WORDS[value] == "Object":
                return "ZRCObjectDictionary"
            return "KVTx_ZRC%s%sDictionary" % (KEY_WORDS[key], VALUE_WORDS[value])
        if f.type in ("string", "bytes", "message", "group"):
            return "ZRCObjectArray"
        return ARRAY_CLASSES[f.type]

    def _has_registry(self, file_name, seen=None):
        """Whether the file's root has a registry of its own: it defines extensions or imports a
        file whose root has one."""
        f = self.schema_set.files[file_name]
        if any(True for _ in _all_extensions(f)):
            return True
        return any(self._has_registry(i) for i in _merged_imports(self.schema_set, f))

    # ----- Defaults

    def _default(self, f, array_name, out_arrays):
        """(record default initialiser, whether it is non-zero)."""
        if f.cardinality == "repeated" or f.map is not None or f.type in ("message", "group"):
            return "{.valueUInt64 = 0}", False
        value = f.default
        t = f.type
        if t == "string":
            data = value if isinstance(value, bytes) else (value or "").encode()
            return ("{.valueString = %s}" % c_string_literal(data), True) if data else ("{.valueUInt64 = 0}", False)
        if t == "bytes":
            data = value or b""
            if not data:
                return "{.valueUInt64 = 0}", False
            name = array_name
            block = list(len(data).to_bytes(4, "big")) + list(data)
            out_arrays.append("constexpr uint8_t %s[] = {%s};" % (name, ", ".join(str(b) for b in block)))
            return "{.valueData = %s}" % name, True
        if t == "bool":
            return ("{.valueBool = true}", True) if value else ("{.valueUInt64 = 0}", False)
        if t in ("float", "double"):
            v = float(value or 0.0)
            if v == 0.0 and str(v)[0] != "-":
                return "{.valueUInt64 = 0}", False
            member = "valueFloat" if t == "float" else "valueDouble"
            if v != v:
                literal = "__builtin_nanf(\"\")" if t == "float" else "__builtin_nan(\"\")"
            elif v in (float("inf"), float("-inf")):
                literal = ("-" if v < 0 else "") + ("__builtin_inff()" if t == "float" else "__builtin_inf()")
            else:
                literal = float.hex(v) + ("f" if t == "float" else "")
            return "{.%s = %s}" % (member, literal), True
        v = int(value or 0)
        if v == 0:
            return "{.valueUInt64 = 0}", False
        if t in ("int32", "sint32", "sfixed32", "enum"):
            return "{.valueInt32 = %s}" % (str(v) if v != -(1 << 31) else "-2147483647 - 1"), True
        if t in ("uint32", "fixed32"):
            return "{.valueUInt32 = %du}" % v, True
        if t in ("int64", "sint64", "sfixed64"):
            return "{.valueInt64 = %s}" % ("%dLL" % v if v != -(1 << 63) else "-9223372036854775807LL - 1"), True
        return "{.valueUInt64 = %dULL}" % v, True

    def _name(self, f):
        """The accessor name: as written, but a group's after its message, first letter lowered.
        Files written for the engine's classes (no class prefix) do not know the platform's
        names; there a name that is a C++ keyword or a member of the base class takes the
        ending _p instead of being an error."""
        if f.type == "group" and f.map is None:
            group = self.schema_set.messages[f.type_name].name
            name = group[:1].lower() + group[1:]
            name = name + "Array" if f.cardinality == "repeated" else name
        else:
            name = f.name
        if self.file.class_prefix is None and (name in CPP_KEYWORDS or name in BASE_MEMBERS):
            name += "_p"
        return name

    # ----- Accessor names and their clashes

    def _accessor_names(self, m):
        """[(name, field or extension, location)] of every accessor the class declares."""
        names = []
        for f in m.fields:
            n = self._name(f)
            N = _upper_first(n)
            names += [(n, f), ("set" + N, f)]
            if f.cardinality == "optional":
                names += [("has" + N, f), ("setHas" + N, f)]
            if f.cardinality == "repeated" or f.map is not None:
                names.append((n + "_Count", f))
        for o in m.oneofs:
            names.append((o.name + "OneOfCase", o.fields[0] if o.fields else None))
        for x in m.extensions:
            names.append((self._name(x), x))
        return names

    def _check_names(self, m):
        """One error per field at the first of its accessors that clashes."""
        seen = {}
        reported = set()
        for name, item in self._accessor_names(m):
            if item is None:
                continue
            if name in CPP_KEYWORDS:
                problem = "is a C++ keyword"
            elif name in BASE_MEMBERS:
                problem = "clashes with a member of the message base class"
            elif name in seen and seen[name] is not item:
                problem = f"clashes with an accessor of '{seen[name].name}'"
            else:
                seen[name] = item
                continue
            if id(item) not in reported:
                reported.add(id(item))
                self.errors.add(item.location, f"accessor '{name}' of '{item.name}' {problem}")

    def _check_root_names(self):
        """The root class declares extensionRegistry() and one function per extension of the
        file: a name that is a C++ keyword or another of its members is an error at the
        extension's place."""
        seen = {"extensionRegistry": None}
        for x in self.file.extensions:
            name = self._name(x)
            if name in CPP_KEYWORDS:
                problem = "is a C++ keyword"
            elif name in seen:
                other = seen[name]
                problem = ("clashes with a member of the root class" if other is None
                           else f"clashes with the extension '{other.name}'")
            else:
                seen[name] = x
                continue
            self.errors.add(x.location, f"extension '{x.name}' {problem}")

    # ----- Header

    def header(self):
        out = ["// Generated by the schema compiler from %s: platform message classes. Do not edit." % self.file.name,
               "#pragma once", "", '#include "%s"' % RUNTIME_HEADER]
        for imported in self.file.imports:
            out.append('#include "%s.platform.h"' % imported)
        out.append("")
        for e in _all_enums(self.file):
            name = self.names.enum(e.full_name)
            values = ", ".join("%s_%s = %s" % (name, v.name, v.number if v.number != -(1 << 31) else "-2147483647 - 1")
                               for v in e.values)
            out.append("enum %s : int32_t { %s };" % (name, values))
            out.append("KVTx_ZRCEnumDescriptor* %s_EnumDescriptor();" % name)
            out.append("bool %s(int32_t value);" % _verifier_name(e, name))
        messages = list(_all_messages(self.file.messages))
        for m in messages:
            out.append("class %s;" % self.names.message(m.full_name))
        for m in messages:
            if m.hash_function:
                out.append("uint64_t %s(const %s& message);" % (m.hash_function, self.names.message(m.full_name)))
        out.append("")
        root = self.names.root(self.file.name)
        self._check_root_names()
        out.append("class %s final {" % root)
        out.append(" public:")
        out.append("  static KVTx_ZRCExtensionRegistry* extensionRegistry();")
        for x in self.file.extensions:
            out.append("  static const KVTx_ZRCExtensionDescriptor* %s();" % self._name(x))
        out.append("};")
        out.append("")
        for m in messages:
            self._check_names(m)
            out += self._class(m)
        return "\n".join(out) + "\n"

    def _class(self, m):
        cls = self.names.message(m.full_name)
        layout = Layout(m)
        out = ["class %s final : public KVTx_ZRCMessage {" % cls, " public:", "  ZRC_MESSAGE_CLASS(%s)" % cls]
        if m.hash_function:
            out.append("  uint64_t hash() const override { return %s(*this); }" % m.hash_function)
        index = {f.number: i for i, f in enumerate(layout.fields)}
        for f in m.fields:  # declaration order reads best
            i = index[f.number]
            n = self._name(f)
            N = _upper_first(n)
            at = "fieldAt(%d)" % i
            if f.map is not None or f.cardinality == "repeated":
                t = self._container_type(f)
                out.append("  %s* %s() const { return ZRCGetMessageContainerField<%s>(this, %s); }" % (t, n, t, at))
                out.append("  void set%s(ZRCRef<%s> v) { ZRCSetRetainedObjectIvarWithFieldPrivate(this, %s, std::move(v)); }"
                           % (N, t, at))
                out.append("  uint64_t %s_Count() const { return ZRCGetMessageFieldCount(this, %s); }" % (n, at))
                continue
            if f.type in ("message", "group"):
                t = self.names.message(f.type_name)
                out.append("  %s* %s() const { return ZRCMessageCast<%s>(KVTx_ZRCGetMessageMessageField(this, %s)); }"
                           % (t, n, t, at))
                out.append("  void set%s(ZRCRef<%s> v) { ZRCSetRetainedObjectIvarWithFieldPrivate(this, %s, ZRCMessageRef(std::move(v))); }"
                           % (N, t, at))
            elif f.type in ("string", "bytes"):
                kind = "String" if f.type == "string" else "Bytes"
                obj = "ZRCString" if f.type == "string" else "ZRCBytes"
                out.append("  std::string_view %s() const { return ZRCGetMessage%sField(this, %s)->view(); }" % (n, kind, at))
                out.append("  void set%s(std::string_view v) { ZRCSetMessage%sField(this, %s, %s::create(v)); }"
                           % (N, kind, at, obj))
            elif f.type == "enum":
                t = self.names.enum(f.type_name)
                out.append("  %s %s() const { return static_cast<%s>(ZRCGetMessageEnumField(this, %s)); }" % (t, n, t, at))
                out.append("  void set%s(%s v) { ZRCSetMessageEnumField(this, %s, v); }" % (N, t, at))
            else:
                kind, ctype = SCALAR_KINDS[f.type]
                out.append("  %s %s() const { return ZRCGetMessage%sField(this, %s); }" % (ctype, n, kind, at))
                out.append("  void set%s(%s v) { ZRCSetMessage%sField(this, %s, v); }" % (N, ctype, kind, at))
            if f.cardinality == "optional":
                out.append("  bool has%s() const { return KVTx_ZRCMessageHasFieldSet(this, %s); }" % (N, at))
                out.append('  void setHas%s(bool v) { ZRCSetMessageHasField(this, %s, v, "setHas%s"); }' % (N, at, N))
        for o in m.oneofs:
            first = index[o.fields[0].number]
            out.append("  uint32_t %sOneOfCase() const { return ZRCGetHasOneof(this, fieldAt(%d)->hasIndex()); }"
                       % (o.name, first))
        for x in m.extensions:
            out.append("  static const KVTx_ZRCExtensionDescriptor* %s();" % self._name(x))
        out.append("};")
        plain = cls[len("KVTx_"):] if cls.startswith("KVTx_") else cls
        for o in m.oneofs:
            out.append("void %s_Clear%sOneOfCase(%s* message);" % (plain, _upper_first(o.name), cls))
        for f in m.fields:
            if f.type == "enum" and f.map is None and f.cardinality != "repeated" and \
                    not self.schema_set.enums[f.type_name].closed:
                N = _upper_first(self._name(f))
                out.append("inline int32_t %s_%s_RawValue(const %s* message) { return KVTx_ZRCGetMessageRawEnumField(message, message->fieldAt(%d)); }"
                           % (plain, N, cls, index[f.number]))
                out.append("inline void Set%s_%s_RawValue(%s* message, int32_t value) { KVTx_ZRCSetMessageRawEnumField(message, message->fieldAt(%d), value); }"
                           % (plain, N, cls, index[f.number]))
        out.append("")
        return out

    # ----- Source

    def source(self):
        out = ["// Generated by the schema compiler from %s: platform message classes. Do not edit." % self.file.name,
               '#include "%s.platform.h"' % self.file.name, "", "#include <atomic>", "", "namespace {", ""]
        out.append("constexpr ZRCFileDescription %s_FileDescription = {%s, %s};" % (self.names.root(self.file.name),
            c_string_literal(self.file.package.encode()) if self.file.package else "nullptr",
            c_string_literal((self.file.class_prefix or "").encode()) if self.file.class_prefix is not None else "nullptr"))
        out.append("")
        out.append("}  // namespace")
        out.append("")
        for e in _all_enums(self.file):
            out += self._enum_source(e)
        out += self._root_source()
        for m in _all_messages(self.file.messages):
            out += self._message_source(m)
        return "\n".join(out) + "\n"

    def _enum_source(self, e):
        name = self.names.enum(e.full_name)
        values = [v.number for v in e.values]
        names_block = "".join(v.name + "\\0" for v in e.values)
        verifier = _verifier_name(e, name)
        out = ["bool %s(int32_t value) {" % verifier]
        out += _verifier_body(values, e.accepted_ranges)
        out.append("}")
        out.append("")
        text_entries = [(i, v.text_name) for i, v in enumerate(e.values) if v.text_name is not None]
        out.append("KVTx_ZRCEnumDescriptor* %s_EnumDescriptor() {" % name)
        out.append("  static std::atomic<KVTx_ZRCEnumDescriptor*> slot{nullptr};")
        out.append('  static constexpr char kNames[] = "%s";' % names_block)
        out.append("  static constexpr int32_t kValues[] = {%s};" % ", ".join(_int32(v) for v in values))
        extra = ""
        if text_entries:
            out.append("  static constexpr uint8_t kTextNames[] = {%s};" % ", ".join(str(b) for b in _text_block(text_entries)))
            extra = ", kTextNames"
        out.append("  return ZRCEnumDescriptorPublish(&slot, [] {")
        out.append('    return KVTx_ZRCEnumDescriptor::allocDescriptorForName("%s", %s, kNames, kValues, %d, %s, %d%s);'
                   % (name, self.version, len(values), verifier, 2 if e.closed else 0, extra))
        out.append("  });")
        out.append("}")
        out.append("")
        return out

    def _extension_record(self, x, index):
        v = x
        data_type = DATA_TYPES[v.type]
        options = (1 if x.cardinality == "repeated" else 0) | (2 if x.packed else 0)
        arrays = []
        default, _ = self._default(x, "k%sExtensionDefault%d" % (self.names.root(self.file.name), index), arrays)
        msg_class = "&%s::kZRCClass" % self.names.message(v.type_name) if v.type in ("message", "group") else "nullptr"
        enum_fn = "%s_EnumDescriptor" % self.names.enum(v.type_name) if v.type == "enum" else "nullptr"
        scope = self._scope(x)
        singleton = self._singleton(x)
        record = "  {%s, %s, &%s::kZRCClass, %s, %s, %d, %d, %d}," % (
            default, c_string_literal(singleton.encode()), self.names.message(x.extendee), msg_class, enum_fn,
            x.number, data_type, options)
        return arrays, record, scope

    def _scope(self, x):
        """The class whose name an extension's singleton carries: its message or the root."""
        if x.extension_scope in self.schema_set.messages:
            return self.names.message(x.extension_scope)
        return self.names.root(self.file.name)

    def _singleton(self, x):
        return "%s_%s" % (self._scope(x), self._name(x))

    def _root_source(self):
        root = self.names.root(self.file.name)
        extensions = list(_all_extensions(self.file))
        imports = [i for i in _merged_imports(self.schema_set, self.file) if self._has_registry(i)]
        if not extensions and not imports:
            return ["KVTx_ZRCExtensionRegistry* %s::extensionRegistry() { return KVTx_ZRCRootObject::extensionRegistry(); }" % root, ""]
        out = ["namespace {", ""]
        records, scopes = [], []
        for index, x in enumerate(extensions):
            arrays, record, scope = self._extension_record(x, index)
            out += arrays
            records.append(record)
            scopes.append(scope)
        if records:
            out.append("constexpr ZRCExtensionDescription k%sExtensions[] = {" % root)
            out += records
            out.append("};")
            out.append("const KVTx_ZRCExtensionDescriptor* g%sExtensions[%d];" % (root, len(records)))
        out += ["", "}  // namespace", ""]
        out.append("KVTx_ZRCExtensionRegistry* %s::extensionRegistry() {" % root)
        out.append("  static KVTx_ZRCExtensionRegistry* const registry = [] {")
        out.append("    auto* r = new KVTx_ZRCExtensionRegistry();")
        if records:
            out.append("    for (size_t i = 0; i < %d; ++i) {" % len(records))
            out.append("      g%sExtensions[i] = KVTx_ZRCExtensionDescriptor::initWithExtensionDescription(&k%sExtensions[i], %s);"
                       % (root, root, self.version))
            out.append("      r->addExtension(g%sExtensions[i]);" % root)
            out.append("      KVTx_ZRCRootObject::globallyRegisterExtension(g%sExtensions[i]);" % root)
            out.append("    }")
        for i in imports:
            out.append("    r->addExtensions(%s::extensionRegistry());" % self.names.root(i))
        out.append("    return r;")
        out.append("  }();")
        out.append("  return registry;")
        out.append("}")
        out.append("")
        for i, (x, scope) in enumerate(zip(extensions, scopes)):
            out.append("const KVTx_ZRCExtensionDescriptor* %s::%s() {" % (scope, self._name(x)))
            out.append("  %s::extensionRegistry();" % root)
            out.append("  return g%sExtensions[%d];" % (root, i))
            out.append("}")
        out.append("")
        return out

    def _message_source(self, m):
        cls = self.names.message(m.full_name)
        layout = Layout(m)
        out = []
        arrays, records = [], []
        with_defaults = False
        text_entries = []
        for i, f in enumerate(layout.fields):
            default, nonzero = self._default(f, "kDefault%s_%d" % (cls, i), arrays)
            with_defaults = with_defaults or nonzero
            flags = []
            if f.required:
                flags.append("ZRCFieldRequired")
            if f.map is not None:
                flags.append("(%d << kZRCFieldMapKeyShift)" % MAP_KEY_CODES[f.map.key.type])
            elif f.cardinality == "repeated":
                flags.append("ZRCFieldRepeated")
                if f.packed:
                    flags.append("ZRCFieldPacked")
            if f.has_explicit_default:
                flags.append("ZRCFieldHasDefaultValue")
            if f.cardinality == "singular":
                flags.append("ZRCFieldImplicitPresence")
            group = self._value_field(f).type == "group"
            derived = derived_text_name(self._name(f), f.cardinality == "repeated" and f.map is None, group)
            if f.text_name is not None and f.text_name != derived:
                flags.append("ZRCFieldTextFormatNameCustom")
                text_entries.append((f.number, f.text_name))
            data_type = DATA_TYPES[self._value_field(f).type]
            records.append((default, '{%s, %s, %d, %d, %d, %s, %d}' % (
                c_string_literal(self._name(f).encode()), self._type_reference(f), f.number, layout.hasIndexOf(f),
                layout.offsetOf(f), " | ".join(flags) or "0", data_type)))
        out.append("namespace {")
        out.append("")
        out += arrays
        out.append("}  // namespace")
        out.append("")
        out.append("const ZRCClass %s::kZRCClass = {\"%s\", &%s::classDescriptor, &ZRCCreateMessage<%s>, &KVTx_ZRCMessage::kZRCClass};"
                   % (cls, cls, cls, cls))
        out.append("")
        out.append("KVTx_ZRCDescriptor* %s::classDescriptor() {" % cls)
        if records:
            if with_defaults:
                out.append("  static constexpr ZRCMessageFieldDescriptionWithDefault kFields[] = {")
                out += ["      {%s, %s}," % (d, r) for d, r in records]
            else:
                out.append("  static constexpr ZRCMessageFieldDescription kFields[] = {")
                out += ["      %s," % r for _, r in records]
            out.append("  };")
        if m.oneofs:
            out.append("  static constexpr const char* kOneofs[] = {%s};" % ", ".join(c_string_literal(o.name.encode()) for o in m.oneofs))
        if text_entries:
            out.append("  static constexpr uint8_t kTextNames[] = {%s};" % ", ".join(str(b) for b in _text_block(text_entries)))
        if m.extension_ranges:
            out.append("  static constexpr ZRCExtensionRange kRanges[] = {%s};" % ", ".join(
                "{%du, %du}" % (first, last + 1) for first, last in m.extension_ranges))
        out.append("  static KVTx_ZRCDescriptor* const descriptor = [] {")
        if m.extensions:
            out.append("    %s::extensionRegistry();" % self.names.root(self.file.name))
        flags = (1 if with_defaults else 0) | (2 if m.message_set_wire_format else 0)
        out.append("    KVTx_ZRCDescriptor* d = KVTx_ZRCDescriptor::allocDescriptorForClass(&kZRCClass, %s, %s, &%s_FileDescription, %s, %d, %d, %d);"
                   % (c_string_literal(m.name.encode()), self.version, self.names.root(self.file.name), "kFields" if records else "nullptr",
                      len(records), layout.storage_size, flags))
        if m.oneofs:
            out.append("    d->setupOneofs(kOneofs, %d, %d);" % (len(m.oneofs), -layout.first_oneof_word))
        if text_entries:
            out.append("    d->setupExtraTextInfo(kTextNames);")
        if m.extension_ranges:
            out.append("    d->setupExtensionRanges(kRanges, %d);" % len(m.extension_ranges))
        if m.parent:
            out.append("    d->setupContainingMessageClass(&%s::kZRCClass);" % self.names.message(m.parent))
        out.append("    return d;")
        out.append("  }();")
        out.append("  return descriptor;")
        out.append("}")
        out.append("")
        plain = cls[len("KVTx_"):] if cls.startswith("KVTx_") else cls
        for k, o in enumerate(m.oneofs):
            out.append("void %s_Clear%sOneOfCase(%s* message) {" % (plain, _upper_first(o.name), cls))
            out.append("  KVTx_ZRCClearOneof(message, &%s::classDescriptor()->oneofs()[%d]);" % (cls, k))
            out.append("}")
            out.append("")
        return out


# Verifiers are data: a range test for a dense list, a bitset over the span of a sparse list (or
# of the numbers accepted beyond it) up to this many numbers, a sorted table searched otherwise.
MAX_BITSET_SPAN = 1 << 16


def _verifier_name(e, name):
    """An enumeration's verifier: its plain name, or with the isolation prefix where the
    enumeration sets isolation_prefix."""
    return ("KVTx_" if e.isolation_prefix else "") + name + "_IsValidValue"


def _verifier_body(values, accepted_ranges):
    listed = sorted(set(values))
    if listed and listed == list(range(listed[0], listed[-1] + 1)) and not accepted_ranges:
        return ["  return value >= %s && value <= %s;" % (_int32(listed[0]), _int32(listed[-1]))]
    accepted = set(listed)
    bounds = listed + [n for r in accepted_ranges for n in r]
    low, high = min(bounds), max(bounds)
    if high - low < MAX_BITSET_SPAN:
        for first, last in accepted_ranges:
            accepted.update(range(first, last + 1))
        words = [0] * ((high - low) // 64 + 1)
        for n in accepted:
            words[(n - low) // 64] |= 1 << ((n - low) % 64)
        return ["  static constexpr uint64_t kAccepted[] = {%s};" % ", ".join("0x%xu" % w for w in words),
                "  const uint32_t i = static_cast<uint32_t>(value) - static_cast<uint32_t>(%s);" % _int32(low),
                "  return i <= %du && ((kAccepted[i >> 6] >> (i & 63)) & 1) != 0;" % (high - low)]
    out = ["  static constexpr int32_t kListed[] = {%s};" % ", ".join(_int32(v) for v in listed)]
    checks = ["ZRCEnumValueIsListed(kListed, %d, value)" % len(listed)]
    checks += ["(value >= %s && value <= %s)" % (_int32(a), _int32(b)) for a, b in accepted_ranges]
    out.append("  return %s;" % " || ".join(checks))
    return out


def _text_block(entries):
    """The extra text-format block: a count, then per entry its key, a zero and the name."""
    block = list(varint_bytes(len(entries)))
    for key, name in entries:
        block += list(varint_bytes(key)) + [0] + list(name.encode()) + [0]
    return block


def _int32(v):
    return "(-2147483647 - 1)" if v == -(1 << 31) else str(v)


def _merged_imports(schema_set, f):
    """The imported files whose root registries the file's root adds to its own."""
    if not f.merge_imported_registries:
        return []
    if f.merged_registries is not None:
        return [i for i in f.merged_registries if i in schema_set.files]
    return [i for i in f.imports if i in schema_set.files]


def _registry(schema_set, file_name, memo):
    """The extension names that a file's root registry holds, its own first, then those of the
    roots it merges; None for a root without a registry of its own."""
    if file_name not in memo:
        f = schema_set.files[file_name]
        emitter = FileEmitter(schema_set, f, Collector())
        own = [emitter._singleton(x) for x in _all_extensions(f)]
        merged = [_registry(schema_set, i, memo) for i in _merged_imports(schema_set, f)]
        merged = [r for r in merged if r is not None]
        memo[file_name] = list(dict.fromkeys(own + [x for r in merged for x in r])) if own or merged else None
    return memo[file_name]


def platform_ir(schema_set):
    """What the platform classes of each file are named and what their root registries hold, for
    the --dump-ir output of files with a class prefix."""
    names = Names(schema_set)
    memo = {}
    out = {}
    for name, f in schema_set.files.items():
        if f.class_prefix is None:
            continue
        emitter = FileEmitter(schema_set, f, Collector())
        messages = {}
        for m in _all_messages(f.messages):
            if m.is_map_entry:
                continue
            layout = Layout(m)
            messages[names.message(m.full_name)] = {
                "full_name": m.full_name,
                "fields": {str(x.number): emitter._name(x) for x in layout.fields},
            }
        enums = {names.enum(e.full_name): {
            "full_name": e.full_name,
            "values": len(e.values),
            "accepted_ranges": e.accepted_ranges,
            "text_names": {v.name: v.text_name for v in e.values if v.text_name is not None},
        } for e in _all_enums(f)}
        extensions = {}
        for x in _all_extensions(f):
            extensions[emitter._singleton(x)] = {"number": x.number, "extendee": names.message(x.extendee)}
        out[name] = {"root": names.root(name), "registry": _registry(schema_set, name, memo),
                     "messages": messages, "enums": enums, "extensions": extensions}
    return out


def emit(schema_set, files):
    """{relative output path: text} for the given files."""
    errors = Collector()
    out = {}
    for file in files:
        emitter = FileEmitter(schema_set, file, errors)
        out[file.name + ".platform.h"] = emitter.header()
        out[file.name + ".platform.cc"] = emitter.source()
    errors.raise_if_any()
    return out
