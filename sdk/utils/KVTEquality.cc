#include "sdk/utils/KVTEquality.h"

bool KVTAreEqualOrBothNil(const platform::foundation::Object* a,
                          const platform::foundation::Object* b) {
  return platform::foundation::ObjectsEqual(a, b);
}

bool KVTAreStringsEqualOrBothEmpty(std::optional<std::string_view> a,
                                   std::optional<std::string_view> b) {
  const bool aEmpty = !a || a->empty();
  const bool bEmpty = !b || b->empty();
  if (aEmpty && bEmpty) return true;
  return a && b && *a == *b;
}

bool KVTAreDataEqualOrBothEmpty(const platform::foundation::Data* a,
                                const platform::foundation::Data* b) {
  const bool aEmpty = a == nullptr || a->length() == 0;
  const bool bEmpty = b == nullptr || b->length() == 0;
  if (aEmpty && bEmpty) return true;
  return a != nullptr && b != nullptr && a->isEqual(*b);
}

bool KVTAreStringsNonEmptyAndEqual(std::optional<std::string_view> a,
                                   std::optional<std::string_view> b) {
  return a && b && !a->empty() && !b->empty() && *a == *b;
}

bool KVTAreDataNonEmptyAndEqual(const platform::foundation::Data* a,
                                const platform::foundation::Data* b) {
  return a != nullptr && b != nullptr && a->length() > 0 && b->length() > 0 && a->isEqual(*b);
}

bool KVTAreSameOrInheritedClasses(const platform::foundation::Object* a,
                                  const platform::foundation::Object* b) {
  if (a == nullptr || b == nullptr) return false;
  return a->isKindOfClass(b->objectClass()) || b->isKindOfClass(a->objectClass());
}
