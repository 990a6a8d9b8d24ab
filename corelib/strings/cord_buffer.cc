#include "corelib/strings/cord_buffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace KVTx_corex {

using cord_internal::CordRepFlat;
using cord_internal::kFlatOverhead;

CordBuffer::~CordBuffer() {
  if (is_rep()) CordRepFlat::Delete(rep());
}

CordBuffer::CordBuffer(CordBuffer&& rhs) noexcept {
  std::memcpy(words_, rhs.words_, sizeof(words_));
  rhs.words_[0] = 1;
  rhs.words_[1] = 0;
}

CordBuffer& CordBuffer::operator=(CordBuffer&& rhs) noexcept {
  if (this != &rhs) {
    if (is_rep()) CordRepFlat::Delete(rep());
    std::memcpy(words_, rhs.words_, sizeof(words_));
    rhs.words_[0] = 1;
    rhs.words_[1] = 0;
  }
  return *this;
}

void CordBuffer::SetLength(size_t length) {
  assert(length <= capacity());
  if (is_rep()) {
    rep()->length = length;
  } else {
    words_[0] = (words_[0] & ~uint64_t{0xff}) | (length << 1) | 1;
  }
}

CordBuffer CordBuffer::CreateWithDefaultLimit(size_t capacity) {
  if (capacity <= kInlineCapacity) return CordBuffer();
  return CordBuffer(CordRepFlat::New(capacity));
}

CordBuffer CordBuffer::CreateWithCustomLimit(size_t block_size, size_t capacity) {
  if (block_size == 0) return CreateWithDefaultLimit(capacity);
  const size_t c = std::min(capacity, kCustomLimit);
  const size_t b = std::min(block_size, kCustomLimit);
  size_t allocated;
  if (c + kFlatOverhead >= b) {
    // The capacity fills a whole block.
    allocated = b;
  } else if (capacity <= kDefaultLimit) {
    allocated = c + kFlatOverhead;
  } else if (std::has_single_bit(c)) {
    allocated = c;
  } else {
    // Round up to a power of two when that wastes little, else down: allocators serve powers
    // of two without slop, and a page-sized block should not spill into a second page.
    const size_t up = std::bit_ceil(c);
    const size_t slop = up - c;
    allocated = (slop >= kFlatOverhead && slop <= kFlatOverhead + 128) ? up : std::bit_floor(c);
  }
  return CordBuffer(CordRepFlat::NewLarge(allocated - std::min(allocated, kFlatOverhead)));
}

CordRepFlat* CordBuffer::ConsumeValue(string_view& short_value) {
  if (!is_rep()) {
    // The view points into this buffer, which keeps its bytes until it is destroyed.
    short_value = string_view(inline_data(), inline_length());
    return nullptr;
  }
  CordRepFlat* flat = rep();
  words_[0] = 1;
  words_[1] = 0;
  return flat;
}

}  // namespace KVTx_corex
