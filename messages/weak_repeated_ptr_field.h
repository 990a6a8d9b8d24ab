#pragma once

// WeakRepeatedPtrField: the storage of an implicit-weak repeated message field in a lite message
// class: a field marked weak (its type may be left out of the program), or any repeated message
// field of a file whose message fields are all implicit-weak references. The field itself is a
// RepeatedPtrField of the element type in every respect (layout, ownership, arena rules), which
// is why it adds nothing: the generated accessors hand it out as the RepeatedPtrField it is, and
// the parse tables reach it at its offset as one. Its destructor deletes the elements unless
// they live on an arena.
//
// AllAreInitializedWeak is the initialisation check generated classes run over such a field.

#include "messages/repeated_ptr_field.h"

namespace KVTx_proto2 {

template <typename Element>
class WeakRepeatedPtrField final : public RepeatedPtrField<Element> {
 public:
  using RepeatedPtrField<Element>::RepeatedPtrField;
  constexpr WeakRepeatedPtrField() = default;
};

namespace internal {

// True when every element is initialised. The elements are checked from the last to the first
// and the walk stops at the first that is not.
template <typename Element>
bool AllAreInitializedWeak(const WeakRepeatedPtrField<Element>& field) {
  for (int i = field.size(); i-- > 0;) {
    if (!field.Get(i).IsInitialized()) return false;
  }
  return true;
}

}  // namespace internal
}  // namespace KVTx_proto2
