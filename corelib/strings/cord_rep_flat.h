#pragma once

// Flat nodes: the bytes live in the node right after the 13-byte header, and the tag encodes
// the allocated size, so a flat needs no capacity field. Size classes step by 8 bytes up to
// 512, by 64 up to 8192 and by 4096 up to 256 KiB.

#include "corelib/strings/cord_internal.h"
#include "corelib/strings/string_view.h"

#include <cassert>
#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace cord_internal {

inline constexpr size_t kMinFlatSize = 32;
inline constexpr size_t kMaxFlatSize = 4096;
inline constexpr size_t kMaxFlatLength = kMaxFlatSize - kFlatOverhead;  // 4083
inline constexpr size_t kMinFlatLength = kMinFlatSize - kFlatOverhead;  // 19
inline constexpr size_t kMaxLargeFlatSize = 256 * 1024;
inline constexpr size_t kMaxLargeFlatLength = kMaxLargeFlatSize - kFlatOverhead;

// The tag of an allocated size that is a size-class boundary.
constexpr uint8_t AllocatedSizeToTagUnchecked(size_t size) {
  return static_cast<uint8_t>(size <= 512    ? size / 8 + 2
                              : size <= 8192 ? size / 64 + 58
                                             : size / 4096 + 184);
}

constexpr size_t TagToAllocatedSize(uint8_t tag) {
  return tag < 67    ? (tag - size_t{2}) * 8
         : tag < 187 ? (tag - size_t{58}) * 64
                     : (tag - size_t{184}) * 4096;
}

constexpr size_t TagToLength(uint8_t tag) {
  return TagToAllocatedSize(tag) - kFlatOverhead;
}

static_assert(AllocatedSizeToTagUnchecked(kMinFlatSize) == FLAT, "smallest flat has tag 6");
static_assert(AllocatedSizeToTagUnchecked(kMaxLargeFlatSize) == MAX_FLAT_TAG, "largest flat");
static_assert(TagToAllocatedSize(122) == 4096 && TagToAllocatedSize(248) == 262144, "classes");

// The allocated size for a request of `size` bytes: 8-byte steps up to 512, 64-byte steps up to
// 8192 and 4096-byte steps above.
constexpr size_t RoundUpForTag(size_t size) {
  const size_t step = size <= 512 ? 8 : size <= 8192 ? 64 : 4096;
  return (size + step - 1) & ~(step - 1);
}

struct CordRepFlat : public CordRep {
  // A flat able to hold at least `len` bytes, up to the capacity of a `max_flat_size`
  // allocation; length 0, count one. Trees built from copied data use the 4 KiB limit, append
  // buffers the 256 KiB one.
  template <size_t max_flat_size>
  static CordRepFlat* NewImpl(size_t len);

  static CordRepFlat* New(size_t len) { return NewImpl<kMaxFlatSize>(len); }
  static CordRepFlat* NewLarge(size_t len) { return NewImpl<kMaxLargeFlatSize>(len); }

  // Frees the node with the size its tag records.
  static void Delete(CordRep* rep);

  // A flat of exactly enough room for `data` (at most kMaxFlatLength bytes), holding it.
  static CordRepFlat* Create(string_view data) {
    assert(data.size() <= kMaxFlatLength);
    CordRepFlat* flat = New(data.size());
    std::memcpy(flat->Data(), data.data(), data.size());
    flat->length = data.size();
    return flat;
  }

  char* Data() { return reinterpret_cast<char*>(storage); }
  const char* Data() const { return reinterpret_cast<const char*>(storage); }

  size_t Capacity() const { return TagToLength(tag); }
  size_t AllocatedSize() const { return TagToAllocatedSize(tag); }
};

inline CordRepFlat* CordRep::flat() {
  assert(IsFlat());
  return static_cast<CordRepFlat*>(this);
}
inline const CordRepFlat* CordRep::flat() const {
  assert(IsFlat());
  return static_cast<const CordRepFlat*>(this);
}

// The bytes of a data edge: a flat's own bytes, an external node's base, or a substring's
// child data from its start.
inline string_view EdgeData(const CordRep* edge) {
  assert(IsDataEdge(edge));
  size_t offset = 0;
  const size_t length = edge->length;
  if (edge->IsSubstring()) {
    offset = edge->substring()->start;
    edge = edge->substring()->child;
  }
  return edge->IsFlat() ? string_view(edge->flat()->Data() + offset, length)
                        : string_view(edge->external()->base + offset, length);
}

}  // namespace cord_internal
}  // namespace KVTx_corex
