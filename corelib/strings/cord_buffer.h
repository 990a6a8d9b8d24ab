#pragma once

// A writable block that a cord hands out or takes back without copying: either up to 15
// bytes inline, or a flat node whose length counts the bytes written so far. Filling a buffer
// and appending it to a cord makes the flat part of the cord.

#include "corelib/strings/cord_internal.h"
#include "corelib/strings/cord_rep_flat.h"
#include "corelib/strings/string_view.h"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace KVTx_corex {

class Cord;
class CordBuilder;

class CordBuffer {
 public:
  // The largest capacity a buffer of the default limit gets: one 4 KiB flat.
  static constexpr size_t kDefaultLimit = cord_internal::kMaxFlatLength;
  // The largest block a custom-limit buffer allocates.
  static constexpr size_t kCustomLimit = 64 << 10;

  // An empty inline buffer of 15 bytes.
  CordBuffer() = default;
  ~CordBuffer();
  CordBuffer(CordBuffer&& rhs) noexcept;
  CordBuffer& operator=(CordBuffer&& rhs) noexcept;
  CordBuffer(const CordBuffer&) = delete;
  CordBuffer& operator=(const CordBuffer&) = delete;

  // A buffer able to hold `capacity` bytes, up to one 4083-byte flat; inline below 16 bytes.
  static CordBuffer CreateWithDefaultLimit(size_t capacity);

  // A flat buffer for `capacity` bytes in blocks of `block_size` (both capped at 64 KiB):
  // the block itself when the capacity fills it, else a size close to the capacity that
  // wastes little of an allocation.
  static CordBuffer CreateWithCustomLimit(size_t block_size, size_t capacity);

  // The unwritten room after the current length.
  std::span<char> available() { return {data() + length(), capacity() - length()}; }
  std::span<char> available_up_to(size_t size) {
    const std::span<char> room = available();
    return room.first(size < room.size() ? size : room.size());
  }

  char* data() { return is_rep() ? rep()->Data() : inline_data(); }
  const char* data() const { return is_rep() ? rep()->Data() : inline_data(); }

  size_t capacity() const { return is_rep() ? rep()->Capacity() : kInlineCapacity; }
  size_t length() const { return is_rep() ? rep()->length : inline_length(); }

  void SetLength(size_t length);
  void IncreaseLengthBy(size_t n) { SetLength(length() + n); }

 private:
  friend class Cord;
  friend class CordBuilder;

  static constexpr size_t kInlineCapacity = 15;

  // Takes over a flat.
  explicit CordBuffer(cord_internal::CordRepFlat* rep) {
    assert(rep != nullptr);
    words_[0] = reinterpret_cast<uintptr_t>(rep);
    words_[1] = 0;
  }

  // Inline: the first byte is the length shifted left by one with bit 0 set. A flat pointer
  // is aligned, so its bit 0 is clear.
  bool is_rep() const { return (words_[0] & 1) == 0; }
  cord_internal::CordRepFlat* rep() const {
    assert(is_rep());
    return reinterpret_cast<cord_internal::CordRepFlat*>(static_cast<uintptr_t>(words_[0]));
  }
  size_t inline_length() const { return static_cast<size_t>(words_[0] & 0xff) >> 1; }
  char* inline_data() { return reinterpret_cast<char*>(words_) + 1; }
  const char* inline_data() const { return reinterpret_cast<const char*>(words_) + 1; }

  // Hands over the contents: the flat (leaving an empty inline buffer), or null with
  // `short_value` set to the inline bytes.
  cord_internal::CordRepFlat* ConsumeValue(string_view& short_value);

  uint64_t words_[2] = {1, 0};
};

static_assert(sizeof(CordBuffer) == 16, "a cord buffer is 16 bytes");

}  // namespace KVTx_corex
