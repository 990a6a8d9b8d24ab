#pragma once

// Builds a cord from many small writes. The builder keeps one append buffer of its own, hands
// out writable regions of it, and moves whole buffers into the cord, so bytes are written once
// and never copied again.

#include "corelib/strings/cord.h"
#include "corelib/strings/cord_buffer.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace KVTx_corex {

class CordBuilder {
 public:
  // An empty builder.
  CordBuilder() = default;
  // Continues writing after the bytes of `cord`, into its tail storage when it can.
  explicit CordBuilder(Cord cord) : cord_(std::move(cord)), state_(kAdoptTail) {}

  CordBuilder(CordBuilder&& other) noexcept;
  CordBuilder& operator=(CordBuilder&& other) noexcept;
  CordBuilder(const CordBuilder&) = delete;
  CordBuilder& operator=(const CordBuilder&) = delete;
  ~CordBuilder() = default;

  // Up to n writable bytes (possibly fewer: the rest of the current buffer). The caller writes
  // all of them or gives the unwritten end back with ShrinkAppendBufferBy. Regions stay valid
  // until the next call that may change the buffer. n = 0 never allocates.
  std::span<char> GetAppendRegion(size_t n);
  // All the free room of a buffer fit for n bytes, as one region.
  std::span<char> GetAppendBuffer(size_t n);
  // Gives back the last n bytes handed out; does nothing when the buffer holds fewer.
  void ShrinkAppendBufferBy(size_t n);

  void Append(string_view src);
  void Append(Cord cord);

  // The cord built; the builder starts over empty.
  Cord Build();

  // The size hint: the further bytes the builder expects.
  size_t size_hint() const { return size_hint_; }

 private:
  // What the next need for room does.
  enum State : int32_t {
    kNoBuffer = 0,    // allocate a fresh flat
    kAdoptTail = 1,   // take the cord's own tail storage when it can
    kHasRoom = 2,     // the buffer has free room
    kBufferFull = 3,  // move the full buffer into the cord first
  };

  static constexpr size_t kBlockSize = 4096;

  std::span<char> ExpandBuffer(size_t n);
  void MaybeNewBuffer(size_t n);
  // Moves the buffer into the cord.
  void Flush();

  size_t BufferRoom() const { return buffer_.capacity() - buffer_.length(); }

  Cord cord_;
  CordBuffer buffer_;
  int32_t state_ = kNoBuffer;
  size_t size_hint_ = 0;
  size_t block_size_ = kBlockSize;
};

}  // namespace KVTx_corex
