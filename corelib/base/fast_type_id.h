#pragma once

// An identity for a type without run-time type information: the address of one constant byte
// per type.

namespace KVTx_corex {
namespace base_internal {

template <typename T>
struct FastTypeTag {
  static constexpr char kDummyVar = 0;
};

using FastTypeIdType = const void*;

template <typename T>
constexpr FastTypeIdType FastTypeId() {
  return &FastTypeTag<T>::kDummyVar;
}

}  // namespace base_internal
}  // namespace KVTx_corex
