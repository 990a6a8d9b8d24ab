#pragma once

// Allocation that reports the usable size of what it returned, so that growable buffers can
// use the whole block as capacity; hot/cold-hinted operator new; size queries and frees with
// size information. With the platform allocator the usable size is exactly the request and
// hints are ignored. Every entry point is a weak definition that a real allocator linked into
// the program replaces.

#include <cstddef>
#include <cstdint>
#include <new>

// A hint of how often a block will be touched; accepted and ignored.
enum class __hot_cold_t : uint8_t {};

// A block and its usable size in bytes.
struct KVTx_sized_ptr_t {
  void* p;
  size_t n;
};

// Throwing forms fail as the standard operator new does; nothrow forms return {nullptr, 0}.
// Blocks are released with the standard operator delete of the matching form.
KVTx_sized_ptr_t KVTx___size_returning_new(size_t size);
KVTx_sized_ptr_t KVTx___size_returning_new_hot_cold(size_t size, __hot_cold_t hint);
KVTx_sized_ptr_t KVTx_zalloc_size_returning_operator_new_nothrow(size_t size) noexcept;
KVTx_sized_ptr_t
KVTx_zalloc_size_returning_operator_new_hot_cold_nothrow(size_t size, __hot_cold_t hint) noexcept;
KVTx_sized_ptr_t KVTx___size_returning_new_aligned(size_t size, std::align_val_t alignment);
KVTx_sized_ptr_t KVTx___size_returning_new_aligned_hot_cold(size_t size, std::align_val_t alignment,
                                                            __hot_cold_t hint);
KVTx_sized_ptr_t
KVTx_zalloc_size_returning_operator_new_aligned_nothrow(size_t size,
                                                        std::align_val_t alignment) noexcept;
KVTx_sized_ptr_t KVTx_zalloc_size_returning_operator_new_aligned_hot_cold_nothrow(
    size_t size, std::align_val_t alignment, __hot_cold_t hint) noexcept;

extern "C" {
// The size a request of `size` bytes really gets.
size_t KVTx_nallocx(size_t size, int flags) noexcept;
// Frees a block from malloc; the size information is only a hint.
void KVTx_sdallocx(void* ptr, size_t size, int flags) noexcept;
void KVTx_free_sized(void* ptr, size_t size);
void KVTx_free_aligned_sized(void* ptr, size_t alignment, size_t size);
}

void* operator new(size_t size, __hot_cold_t hint);
void* operator new(size_t size, const std::nothrow_t&, __hot_cold_t hint) noexcept;
void* operator new(size_t size, std::align_val_t alignment, __hot_cold_t hint);
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&,
                   __hot_cold_t hint) noexcept;
void* operator new[](size_t size, __hot_cold_t hint);
void* operator new[](size_t size, const std::nothrow_t&, __hot_cold_t hint) noexcept;
void* operator new[](size_t size, std::align_val_t alignment, __hot_cold_t hint);
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&,
                     __hot_cold_t hint) noexcept;
