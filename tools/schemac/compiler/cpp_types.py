"""C++ names, types and literals for the emitter.

Everything here is a pure function of the model: names of classes, enums and symbols, the C++
type a field is stored as, and the literal of a default value.
"""

import math
import struct

CPP_KEYWORDS = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq NULL
""".split())

RUNTIME = "::KVTx_proto2"
INTERNAL = "::KVTx_proto2::internal"
CORD = "::KVTx_corex::Cord"


def safe_name(name):
    """A field or value name that is not a C++ keyword."""
    return name + "_" if name in CPP_KEYWORDS else name


def namespace_of(package):
    return "::".join(package.split(".")) if package else ""


def file_namespace(file):
    """The C++ namespace of a file's classes: the one it names, else its package's."""
    return file.cpp_namespace or namespace_of(file.package)


def relative_name(full_name, package):
    """The dotted name inside the package: 'Nested.Inner' for 'pkg.Nested.Inner'."""
    if package and full_name.startswith(package + "."):
        return full_name[len(package) + 1:]
    return full_name


def class_name(message, package):
    """Nested types are flattened with underscores, as their enclosing names joined, unless the
    message names its class itself (option class_name)."""
    if getattr(message, "class_name", None):  # enumerations come here too
        return message.class_name
    return relative_name(message.full_name, package).replace(".", "_")


def oneof_clear(oneof):
    """The member that empties a oneof: clear_<name>, or the name the oneof gives it."""
    return oneof.clear_name or f"clear_{oneof.name}"


def qualified(full_name, schema_set):
    """The fully qualified C++ name of a message or enum type."""
    target = schema_set.messages.get(full_name) or schema_set.enums.get(full_name)
    file = schema_set.files[target.file]
    package = file.package
    ns = file_namespace(file)
    local = getattr(target, "class_name", None) or relative_name(full_name, package).replace(".", "_")
    return f"::{ns}::{local}" if ns else f"::{local}"


def enum_value_name(enum, value, package):
    """Values of a nested enum carry the enum's flattened name; top-level ones stand alone."""
    if enum.parent is None:
        return safe_name(value.name)
    return relative_name(enum.full_name, package).replace(".", "_") + "_" + value.name


# Storage types by field type.
_SCALAR_CPP = {
    "double": "double", "float": "float",
    "int32": "int32_t", "sint32": "int32_t", "sfixed32": "int32_t",
    "int64": "int64_t", "sint64": "int64_t", "sfixed64": "int64_t",
    "uint32": "uint32_t", "fixed32": "uint32_t",
    "uint64": "uint64_t", "fixed64": "uint64_t",
    "bool": "bool", "enum": "int",
}


def scalar_cpp(type_):
    return _SCALAR_CPP[type_]


def int_literal(value, type_):
    """A literal of the field's C++ type that also holds the most negative values."""
    cpp = scalar_cpp(type_)
    if cpp in ("int32_t", "int"):
        if value == -(1 << 31):
            return f"{cpp}{{-2147483647 - 1}}" if cpp == "int32_t" else "(-2147483647 - 1)"
        return f"{cpp}{{{value}}}" if cpp == "int32_t" else str(value)
    if cpp == "int64_t":
        if value == -(1 << 63):
            return "int64_t{-9223372036854775807LL - 1}"
        return f"int64_t{{{value}LL}}"
    if cpp == "uint32_t":
        return f"uint32_t{{{value}u}}"
    if cpp == "uint64_t":
        return f"uint64_t{{{value}ULL}}"
    raise ValueError(type_)


def float_literal(value, type_):
    cpp = "float" if type_ == "float" else "double"
    if isinstance(value, float) and math.isnan(value):
        return f"std::numeric_limits<{cpp}>::quiet_NaN()"
    if isinstance(value, float) and math.isinf(value):
        sign = "-" if value < 0 else ""
        return f"{sign}std::numeric_limits<{cpp}>::infinity()"
    text = repr(float(value))
    if "e" not in text and "." not in text:
        text += ".0"
    return f"static_cast<float>({text})" if cpp == "float" else text


def default_literal(field):
    """The C++ initialiser of a singular scalar or enum field's storage."""
    t = field.type
    v = field.default
    if t == "bool":
        return "true" if v else "false"
    if t in ("float", "double"):
        return float_literal(v if v is not None else 0.0, t)
    if t == "enum":
        return int_literal(int(v or 0), "enum")
    return int_literal(int(v or 0), t)


def is_zero_default(field):
    if field.type in ("float", "double"):
        v = field.default or 0.0
        return struct.pack("<d", float(v)) == b"\0" * 8
    if field.type in ("string", "bytes"):
        return not field.default
    return not field.default


def string_default_bytes(field):
    v = field.default
    if v is None:
        return b""
    if isinstance(v, bytes):
        return v
    return v.encode("utf-8")


def c_string_literal(data):
    """A C++ string literal of the bytes; every byte that is not plain printable is escaped in
    octal, so no escape can swallow the character after it."""
    out = ['"']
    for b in data:
        c = chr(b)
        if 0x20 <= b < 0x7F and c not in '"\\?':
            out.append(c)
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


def pascal_case(name):
    return "".join(part[:1].upper() + part[1:] for part in name.split("_") if part)
