/*
 * Fallback definitions that pass each allocation to the standard operator new of the same shape
 * and each free to std::free. The size-returning forms pair the pointer with the requested size,
 * and the hint parameters stay unnamed because nothing reads them. Being weak, each symbol can be
 * replaced separately.
 */
#include "corelib/zalloc/sized_new.h"

#include "corelib/base/macros.h"

#include <cstdlib>

KVTX_ATTRIBUTE_WEAK KVTx_sized_ptr_t KVTx___size_returning_new(size_t size) {
  // Reports the request even if the block is larger: 24 gives {p, 24}. A failure throws before the
  // pair is built, so p is never null here.
  return {::operator new(size), size};
}

KVTX_ATTRIBUTE_WEAK KVTx_sized_ptr_t KVTx___size_returning_new_hot_cold(size_t size, __hot_cold_t) {
  return {::operator new(size), size};
}

KVTX_ATTRIBUTE_WEAK KVTx_sized_ptr_t
KVTx_zalloc_size_returning_operator_new_nothrow(size_t size) noexcept {
  void* p = ::operator new(size, std::nothrow);
  // Failure shows in p, not in n: a successful request for 0 bytes also reports a size of 0.
  return {p, p != nullptr ? size : 0};
}

KVTX_ATTRIBUTE_WEAK KVTx_sized_ptr_t
KVTx_zalloc_size_returning_operator_new_hot_cold_nothrow(size_t size, __hot_cold_t) noexcept {
  // Goes through the unhinted form, so a replacement of that one symbol also serves hinted calls.
  return KVTx_zalloc_size_returning_operator_new_nothrow(size);
}

KVTX_ATTRIBUTE_WEAK KVTx_sized_ptr_t KVTx___size_returning_new_aligned(size_t size,
                                                                       std::align_val_t alignment) {
  // The size is not rounded up to the alignment: 100 bytes aligned to 64 reports 100, not 128.
  return {::operator new(size, alignment), size};
}

KVTX_ATTRIBUTE_WEAK KVTx_sized_ptr_t
KVTx___size_returning_new_aligned_hot_cold(size_t size, std::align_val_t alignment, __hot_cold_t) {
  return {::operator new(size, alignment), size};
}

KVTX_ATTRIBUTE_WEAK KVTx_sized_ptr_t KVTx_zalloc_size_returning_operator_new_aligned_nothrow(
    size_t size, std::align_val_t alignment) noexcept {
  void* p = ::operator new(size, alignment, std::nothrow);
  return {p, p != nullptr ? size : 0};
}

KVTX_ATTRIBUTE_WEAK KVTx_sized_ptr_t
KVTx_zalloc_size_returning_operator_new_aligned_hot_cold_nothrow(size_t size,
                                                                 std::align_val_t alignment,
                                                                 __hot_cold_t) noexcept {
  return KVTx_zalloc_size_returning_operator_new_aligned_nothrow(size, alignment);
}

extern "C" {

// Computes without allocating, and agrees with the sizes the fallbacks above report.
KVTX_ATTRIBUTE_WEAK size_t KVTx_nallocx(size_t size, int) noexcept {
  return size;
}

// A null pointer is accepted, as std::free ignores it.
KVTX_ATTRIBUTE_WEAK void KVTx_sdallocx(void* ptr, size_t, int) noexcept {
  std::free(ptr);
}

KVTX_ATTRIBUTE_WEAK void KVTx_free_sized(void* ptr, size_t) {
  std::free(ptr);
}

// The unnamed parameters are alignment, then size; a replacement must keep that order, though
// nothing here depends on it.
KVTX_ATTRIBUTE_WEAK void KVTx_free_aligned_sized(void* ptr, size_t, size_t) {
  std::free(ptr);
}

}  // extern "C"

KVTX_ATTRIBUTE_WEAK void* operator new(size_t size, __hot_cold_t) {
  return ::operator new(size);
}
KVTX_ATTRIBUTE_WEAK void* operator new(size_t size, const std::nothrow_t&, __hot_cold_t) noexcept {
  return ::operator new(size, std::nothrow);
}
KVTX_ATTRIBUTE_WEAK void* operator new(size_t size, std::align_val_t alignment, __hot_cold_t) {
  return ::operator new(size, alignment);
}
KVTX_ATTRIBUTE_WEAK void* operator new(size_t size, std::align_val_t alignment,
                                       const std::nothrow_t&, __hot_cold_t) noexcept {
  return ::operator new(size, alignment, std::nothrow);
}
// Array forms forward to operator new[], not operator new, so blocks pair with operator delete[]
// even where a program replaces the array operators.
KVTX_ATTRIBUTE_WEAK void* operator new[](size_t size, __hot_cold_t) {
  return ::operator new[](size);
}
KVTX_ATTRIBUTE_WEAK void* operator new[](size_t size, const std::nothrow_t&,
                                         __hot_cold_t) noexcept {
  return ::operator new[](size, std::nothrow);
}
KVTX_ATTRIBUTE_WEAK void* operator new[](size_t size, std::align_val_t alignment, __hot_cold_t) {
  return ::operator new[](size, alignment);
}
KVTX_ATTRIBUTE_WEAK void* operator new[](size_t size, std::align_val_t alignment,
                                         const std::nothrow_t&, __hot_cold_t) noexcept {
  return ::operator new[](size, alignment, std::nothrow);
}
