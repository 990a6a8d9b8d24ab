#pragma once

// A per-type identity that needs no run-time type information: the address of one constant
// byte per type. Equal addresses mean the same type within one program.

namespace KVTx_corex {
namespace base_internal {

template <typename Type>
struct FastTypeTag {
  static constexpr char kDummyVar = 0;
};

using FastTypeIdType = const void*;

template <typename Type>
constexpr FastTypeIdType FastTypeId() {
  return &FastTypeTag<Type>::kDummyVar;
}

}  // namespace base_internal
}  // namespace KVTx_corex
