"""Field-by-field equality and hash folds of messages that set option static_equality = true.

For each such message the header declares a specialisation of
KVTx_proto2::static_reflection::internal_equal::Impl (messages/static_reflection.h) and the
source defines its folds over the fields in number order: exact equality, equivalence (unset
fields read as their defaults), and the hash, which mixes per field its number, its value when
set and, for fields with presence, a presence marker, then the nesting depth. Sub-messages fold
through their own type's functions, so every message type held by such a message must set the
option too. Floating-point, map, weak and lazy fields are refused: their rules are not needed.
"""

from .cpp_types import qualified
from .errors import Collector

NOT_SUPPORTED = "not supported by static equality"
NS = "KVTx_proto2::static_reflection::internal_equal"
STATE = "::KVTx_corex::hash_internal::MixingHashState"
_INTEGERS = ("int32", "sint32", "sfixed32", "uint32", "fixed32", "int64", "sint64", "sfixed64",
             "uint64", "fixed64", "bool", "enum")


def messages_with_equality(messages):
    return [m for m in messages if m.static_equality]


def check(schema_set, messages):
    """Reports every field that the folds cannot serve."""
    errors = Collector()
    for m in messages_with_equality(messages):
        for f in m.fields:
            why = None
            if f.kind == "map":
                why = "map fields are"
            elif f.type in ("float", "double"):
                why = "floating-point fields are"
            elif f.weak or f.lazy:
                why = "fields held as bytes are"
            elif f.type == "group":
                why = "groups are"
            elif f.kind == "string" and f.string_storage != "string":
                why = "strings not stored as std::string are"
            elif f.kind == "message" and not schema_set.messages[f.type_name].static_equality:
                errors.add(f.location, f"field '{f.name}': '{f.type_name}' must set "
                                       f"static_equality too, for {m.full_name} to fold it")
            if why:
                errors.add(f.location, f"field '{f.name}': {why} {NOT_SUPPORTED}")
    errors.raise_if_any()


def header_decls(w, schema_set, messages):
    selected = messages_with_equality(messages)
    if not selected:
        return
    w("namespace KVTx_proto2 {")
    w("namespace static_reflection {")
    w("namespace internal_equal {")
    for m in selected:
        t = qualified(m.full_name, schema_set)
        w("template <>")
        w(f"struct Impl<{t}> {{")
        w(f"  static bool EqualIgnoringExtensions(const {t}& a, const {t}& b);")
        w(f"  static bool EquivalentIgnoringExtensions(const {t}& a, const {t}& b);")
        w(f"  // No floating-point field: the approximate modes are the exact ones.")
        w(f"  static bool ApproximatelyEqualIgnoringExtensions(const {t}& a, const {t}& b) {{")
        w(f"    return EqualIgnoringExtensions(a, b);")
        w(f"  }}")
        w(f"  static bool ApproximatelyEquivalentIgnoringExtensions(const {t}& a, const {t}& b) {{")
        w(f"    return EquivalentIgnoringExtensions(a, b);")
        w(f"  }}")
        w(f"  static uint64_t HashIgnoringExtensions(const {t}& message, int32_t depth);")
        w(f"  static {STATE} Fold({STATE} state, const {t}& message, int32_t depth);")
        w("};")
    w("}  // namespace internal_equal")
    w("}  // namespace static_reflection")
    w("}  // namespace KVTx_proto2")
    w()


def _value_equal(f, a, b, schema_set, mode):
    if f.kind == "message":
        return f"Impl<{qualified(f.type_name, schema_set)}>::{mode}IgnoringExtensions({a}, {b})"
    return f"{a} == {b}"


def _value_hash(f, value, schema_set):
    """C++ that folds one value into `state`."""
    if f.kind == "message":
        sub = qualified(f.type_name, schema_set)
        return f"state = Combine(std::move(state), Impl<{sub}>::HashIgnoringExtensions({value}, depth + 1));"
    if f.kind == "string":
        return (f"state = ::KVTx_corex::hash_internal::CorexHashValue(std::move(state), "
                f"std::string_view({value}));")
    # Integers enter zero-extended from their own width: an int32 of -1 as 0xFFFFFFFF.
    width = 64 if f.value_bits == 64 else 32
    return f"state = Combine(std::move(state), static_cast<uint{width}_t>({value}));"


def source_defs(w, schema_set, messages, field_name):
    """field_name(field): the accessor name of a field in its class."""
    for m in messages_with_equality(messages):
        t = qualified(m.full_name, schema_set)
        by_number = sorted(m.fields, key=lambda f: f.number)
        for mode in ("Equal", "Equivalent"):
            w(f"bool {NS}::Impl<{t}>::{mode}IgnoringExtensions(const {t}& a, const {t}& b) {{")
            w.indent()
            for f in by_number:
                n = field_name(f)
                if f.cardinality == "repeated":
                    w(f"if (a.{n}_size() != b.{n}_size()) return false;")
                    w(f"for (int i = 0; i < a.{n}_size(); ++i) {{")
                    w(f"  if (!({_value_equal(f, f'a.{n}(i)', f'b.{n}(i)', schema_set, mode)})) "
                      f"return false;")
                    w("}")
                elif mode == "Equal" and f.has_presence:
                    w(f"if (a.has_{n}() != b.has_{n}()) return false;")
                    w(f"if (a.has_{n}() && !({_value_equal(f, f'a.{n}()', f'b.{n}()', schema_set, mode)})) "
                      f"return false;")
                else:
                    # Unset reads as the default: an unset message as the empty one.
                    w(f"if (!({_value_equal(f, f'a.{n}()', f'b.{n}()', schema_set, mode)})) "
                      f"return false;")
            w("return true;")
            w.dedent()
            w("}")
        w(f"{STATE} {NS}::Impl<{t}>::Fold({STATE} state, const {t}& message, int32_t depth) {{")
        w.indent()
        for f in by_number:
            n = field_name(f)
            w(f"state = Combine(std::move(state), uint64_t{{{f.number}}});")
            if f.cardinality == "repeated":
                w(f"for (const auto& item : message.{n}()) {{")
                w(f"  {_value_hash(f, 'item', schema_set)}")
                w("}")
                w(f"state = Combine(std::move(state), static_cast<uint32_t>(message.{n}_size()));")
            elif f.has_presence:
                w(f"if (message.has_{n}()) {{")
                w(f"  {_value_hash(f, f'message.{n}()', schema_set)}")
                w("}")
                w(f"state = CombinePresence(std::move(state), message.has_{n}());")
            else:
                w(_value_hash(f, f"message.{n}()", schema_set))
        w("return Combine(std::move(state), static_cast<uint32_t>(depth));")
        w.dedent()
        w("}")
        w(f"uint64_t {NS}::Impl<{t}>::HashIgnoringExtensions(const {t}& message, int32_t depth) {{")
        w(f"  return {STATE}::hash_with_seed(HashableWrapper<{t}>{{message, depth}}, HashSeed());")
        w("}")
        w()
