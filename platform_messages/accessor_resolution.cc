/*
 * Matches an accessor name against the fields of a descriptor without building any strings. Names
 * that start with "s" and end in ":" are tried as setters only; the rest are tried as getters and
 * the other argument-free forms. Both passes walk the fields in order and stop at the first match,
 * so field order settles names that two fields could claim.
 */
#include "platform_messages/accessor_resolution.h"

namespace {

// Changes ASCII letters only; a leading underscore or digit stays as it is.
char Raised(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool HasPresenceAccessors(const KVTx_ZRCFieldDescriptor& field) {
  return field.fieldType() == ZRCFieldType::kSingle && field.hasIndex() >= 0 &&
         !field.hasImplicitPresence();
}

// `s` from `at` on equals `name` from its second character on, and nothing else follows but
// `tail`.
bool RestMatches(std::string_view s, size_t at, std::string_view name, std::string_view tail) {
  // The size test comes first and keeps the substr offsets in range; `name` must not be empty. For
  // "setFoo:" and "foo" with `at` 4, 4 + 2 + 1 gives 7, then "oo" and ":" are compared.
  return s.size() == at + name.size() - 1 + tail.size() &&
         s.substr(at, name.size() - 1) == name.substr(1) && s.substr(at + name.size() - 1) == tail;
}

}  // namespace

ZRCResolvedAccessor ZRCResolveAccessor(const KVTx_ZRCDescriptor* descriptor, std::string_view s) {
  const size_t len = s.size();
  if (!s.empty() && s.front() == 's' && s.back() == ':') {
    for (const KVTx_ZRCFieldDescriptor& field : descriptor->fields()) {
      const std::string_view name = field.name();
      // The shortest setter, "setX:", has five characters, so s[3] is in range below.
      if (len < 5 || name.empty()) continue;
      if (s[3] == Raised(name[0]) && s.starts_with("set") && RestMatches(s, 4, name, ":")) {
        return {ZRCAccessorKind::kSetter, &field};
      }
      // The shortest form here, "setHasX:", has eight characters, which makes s[6] valid.
      if (len >= 8 && s[6] == Raised(name[0]) && s.starts_with("setHas") &&
          HasPresenceAccessors(field) && RestMatches(s, 7, name, ":")) {
        return {ZRCAccessorKind::kSetHas, &field};
      }
    }
    return {};
  }
  for (const KVTx_ZRCFieldDescriptor& field : descriptor->fields()) {
    const std::string_view name = field.name();
    if (name.empty()) continue;
    // A field's own name is tested before its "has" form, but only within one field: if `foo` with
    // presence comes before a field `hasFoo`, "hasFoo" resolves to the presence of `foo`.
    if (s == name) return {ZRCAccessorKind::kGetter, &field};
    if (field.fieldType() != ZRCFieldType::kSingle) {
      // "_Count" adds six characters, and the exact length leaves no room for anything between
      // name and suffix.
      if (len >= 7 && s.size() == name.size() + 6 && s.starts_with(name) && s.ends_with("_Count")) {
        return {ZRCAccessorKind::kCount, &field};
      }
      continue;
    }
    if (len >= 4 && s.starts_with("has") && s[3] == Raised(name[0]) &&
        HasPresenceAccessors(field) && RestMatches(s, 4, name, "")) {
      return {ZRCAccessorKind::kHas, &field};
    }
    if (const KVTx_ZRCOneofDescriptor* oneof = field.containingOneof();
        oneof != nullptr && len >= 10) {
      const std::string_view oneofName = oneof->name();
      // "OneOfCase" is nine characters long, so oneof `kind` matches at exactly 13.
      if (s.size() == oneofName.size() + 9 && s.starts_with(oneofName) &&
          s.ends_with("OneOfCase")) {
        return {ZRCAccessorKind::kOneofCase, &field};
      }
    }
  }
  return {};
}
