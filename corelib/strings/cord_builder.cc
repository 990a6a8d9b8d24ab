/*
 * Collects writes in one buffer and moves that buffer into the cord when it is full, when a whole
 * cord is appended, or at Build. Requests for room first let MaybeNewBuffer act on `state_`, then
 * ExpandBuffer claims bytes and sets the state for the next request. The bytes in the buffer come
 * after those in the cord, so the buffer has to be flushed before anything else is appended to the
 * cord.
 */
#include "corelib/strings/cord_builder.h"

#include <algorithm>
#include <cstring>

namespace KVTx_corex {
namespace {

// The region handed out for requests of zero bytes: valid, empty, never written.
char kEmptyRegion[1];

}  // namespace

CordBuilder::CordBuilder(CordBuilder&& other) noexcept
    : cord_(std::move(other.cord_)), buffer_(std::move(other.buffer_)), state_(other.state_),
      size_hint_(other.size_hint_) {
  other.state_ = kNoBuffer;
  other.size_hint_ = 0;
}

CordBuilder& CordBuilder::operator=(CordBuilder&& other) noexcept {
  if (this != &other) {
    cord_ = std::move(other.cord_);
    buffer_ = std::move(other.buffer_);
    state_ = other.state_;
    size_hint_ = other.size_hint_;
    other.state_ = kNoBuffer;
    other.size_hint_ = 0;
  }
  return *this;
}

std::span<char> CordBuilder::ExpandBuffer(size_t n) {
  const size_t d = std::min(BufferRoom(), n);
  // Taken before the length grows, as the region starts at the old end.
  char* const region = buffer_.data() + buffer_.length();
  buffer_.IncreaseLengthBy(d);
  size_hint_ = size_hint_ > d ? size_hint_ - d : 0;
  state_ = BufferRoom() == 0 ? kBufferFull : kHasRoom;
  return std::span<char>(region, d);
}

void CordBuilder::Flush() {
  CordBuffer buffer = std::move(buffer_);
  cord_.AppendCordBuffer(std::move(buffer), cord_internal::CordzUpdateTracker::kAppendCordBuffer);
}

void CordBuilder::MaybeNewBuffer(size_t n) {
  switch (state_) {
  case kHasRoom:
    return;
  case kAdoptTail:
    // The buffer is empty in this state, so replacing it loses no bytes.
    if (!cord_.empty()) {
      // The cord's unshared tail flat (or its inline bytes) becomes the buffer.
      buffer_ = cord_.GetAppendBufferSlowPath(0, n, 16);
    } else {
      buffer_ = CordBuffer::CreateWithDefaultLimit(n);
    }
    return;
  case kBufferFull:
    Flush();
    [[fallthrough]];
  default:
    buffer_ = CordBuffer::CreateWithCustomLimit(block_size_, n);
    return;
  }
}

std::span<char> CordBuilder::GetAppendRegion(size_t n) {
  if (n == 0) return std::span<char>(kEmptyRegion, 0);
  MaybeNewBuffer(std::max(n, size_hint_));
  return ExpandBuffer(n);
}

std::span<char> CordBuilder::GetAppendBuffer(size_t n) {
  if (n == 0) return std::span<char>(kEmptyRegion, 0);
  MaybeNewBuffer(std::max(n, size_hint_));
  // Claims all the room, which marks the buffer full; unless the caller shrinks it, the next
  // request flushes it.
  return ExpandBuffer(BufferRoom());
}

void CordBuilder::ShrinkAppendBufferBy(size_t n) {
  // After a flush the length is 0, so this also keeps a pending kAdoptTail from being overwritten.
  if (n == 0 || buffer_.length() < n) return;
  buffer_.SetLength(buffer_.length() - n);
  state_ = kHasRoom;
}

void CordBuilder::Append(string_view src) {
  if (src.empty()) return;
  if (size_hint_ < src.size()) {
    // Expect growth of an eighth of what exists, so that buffers grow with the cord.
    size_hint_ = std::max(src.size(), (cord_.size() + buffer_.length()) / 8);
  }
  MaybeNewBuffer(size_hint_);
  while (true) {
    const std::span<char> region = ExpandBuffer(src.size());
    std::memcpy(region.data(), src.data(), region.size());
    src.remove_prefix(region.size());
    if (src.empty()) return;
    Flush();
    // The hint has shrunk by what was copied but still covers the rest of `src`. For 10000 bytes
    // in an empty builder, with 4083-byte flats, the passes copy 4083, 4083 and 1834.
    buffer_ = CordBuffer::CreateWithCustomLimit(block_size_, size_hint_);
  }
}

void CordBuilder::Append(Cord cord) {
  if (cord.empty()) return;
  Flush();
  cord_.Append(std::move(cord));
  state_ = kAdoptTail;
}

Cord CordBuilder::Build() {
  Flush();
  Cord result = std::move(cord_);
  cord_ = Cord();
  buffer_ = CordBuffer();
  state_ = kNoBuffer;
  size_hint_ = 0;
  return result;
}

}  // namespace KVTx_corex
