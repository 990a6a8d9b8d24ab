#pragma once

// Equality tests that tolerate absent values. "Or both empty" tests count an absent value
// as empty, so an absent and an empty value are equal; "or both nil" tests do not. Any
// thread.

#include "platform/foundation/data.h"
#include "platform/foundation/object.h"

#include <optional>
#include <string_view>

// The same object (both absent included), or both present and equal.
bool KVTAreEqualOrBothNil(const platform::foundation::Object* a,
                          const platform::foundation::Object* b);

// Containers (arrays, sets, dictionaries: anything with size() and ==): both empty or
// absent, else both present and equal.
template <typename Container>
bool KVTAreContainersEqualOrBothEmpty(const Container* a, const Container* b) {
  const bool aEmpty = a == nullptr || a->size() == 0;
  const bool bEmpty = b == nullptr || b->size() == 0;
  if (aEmpty && bEmpty) return true;
  return a != nullptr && b != nullptr && *a == *b;
}
template <typename Array>
bool KVTAreArraysEqualOrBothEmpty(const Array* a, const Array* b) {
  return KVTAreContainersEqualOrBothEmpty(a, b);
}
template <typename Set>
bool KVTAreSetsEqualOrBothEmpty(const Set* a, const Set* b) {
  return KVTAreContainersEqualOrBothEmpty(a, b);
}
template <typename Dictionary>
bool KVTAreDictionariesEqualOrBothEmpty(const Dictionary* a, const Dictionary* b) {
  return KVTAreContainersEqualOrBothEmpty(a, b);
}

// Attributed strings (text with attribute runs: anything with length() and ==): both of
// length 0 or absent, else both present and equal.
template <typename AttributedString>
bool KVTAreNSAttributedStringsEqualOrBothEmpty(const AttributedString* a,
                                               const AttributedString* b) {
  const bool aEmpty = a == nullptr || a->length() == 0;
  const bool bEmpty = b == nullptr || b->length() == 0;
  if (aEmpty && bEmpty) return true;
  return a != nullptr && b != nullptr && *a == *b;
}

bool KVTAreStringsEqualOrBothEmpty(std::optional<std::string_view> a,
                                   std::optional<std::string_view> b);
bool KVTAreDataEqualOrBothEmpty(const platform::foundation::Data* a,
                                const platform::foundation::Data* b);
// Both non-empty and equal.
bool KVTAreStringsNonEmptyAndEqual(std::optional<std::string_view> a,
                                   std::optional<std::string_view> b);
bool KVTAreDataNonEmptyAndEqual(const platform::foundation::Data* a,
                                const platform::foundation::Data* b);
// Both true or both false, whatever non-zero value stands for true.
inline bool KVTAreBoolsEqual(bool a, bool b) {
  return a == b;
}
// Both present and one an instance of the other's class or of a subclass of it.
bool KVTAreSameOrInheritedClasses(const platform::foundation::Object* a,
                                  const platform::foundation::Object* b);
