/*
 * Manages the byte encoder's storage: moving, growing, truncating and freeing it. For an owned
 * buffer, limit_ - orig_ is the allocated size that the sized delete needs, so the pointers have
 * to change together.
 */
#include "util/coding/coder.h"

#include "corelib/log/check.h"
#include "corelib/zalloc/sized_new.h"

#include <new>
#include <utility>

KVTx_Encoder::KVTx_Encoder(KVTx_Encoder&& other) noexcept
    : buf_(std::exchange(other.buf_, nullptr)), limit_(std::exchange(other.limit_, nullptr)),
      underlying_buffer_(std::exchange(other.underlying_buffer_, nullptr)),
      orig_(std::exchange(other.orig_, nullptr)) {}

KVTx_Encoder& KVTx_Encoder::operator=(KVTx_Encoder&& other) noexcept {
  // Without this test a self-move would free the buffer and then keep pointers to it.
  if (this != &other) {
    FreeOwnedBuffer();
    buf_ = std::exchange(other.buf_, nullptr);
    limit_ = std::exchange(other.limit_, nullptr);
    underlying_buffer_ = std::exchange(other.underlying_buffer_, nullptr);
    orig_ = std::exchange(other.orig_, nullptr);
  }
  return *this;
}

KVTx_Encoder::~KVTx_Encoder() {
  CHECK(buf_ <= limit_) << "(" << static_cast<const void*>(buf_) << " vs. "
                        << static_cast<const void*>(limit_) << ")";
  FreeOwnedBuffer();
}

void KVTx_Encoder::FreeOwnedBuffer() {
  if (underlying_buffer_ != nullptr) {
    DeleteBuffer(underlying_buffer_, static_cast<size_t>(limit_ - orig_));
  }
}

KVTx_Encoder::Buffer KVTx_Encoder::NewBuffer(size_t size) {
  const KVTx_sized_ptr_t block = KVTx___size_returning_new(size);
  return {static_cast<char*>(block.p), block.n};
}

void KVTx_Encoder::DeleteBuffer(char* p, size_t size) {
  ::operator delete(p, size);
}

void KVTx_Encoder::KVTx_EnsureSlowPath(size_t n) {
  // An empty encoder passes because both pointers compared are null.
  CHECK(ensure_allowed());
  const size_t used = length();
  // Doubling keeps a run of small puts amortised constant time.
  const size_t want = used + n > 2 * used ? used + n : 2 * used;
  const Buffer fresh = NewBuffer(want);
  if (underlying_buffer_ != nullptr) {
    std::memcpy(fresh.data, underlying_buffer_, used);
    // Must come before limit_ and orig_ are reassigned, since they still give the old size.
    DeleteBuffer(underlying_buffer_, static_cast<size_t>(limit_ - orig_));
  }
  underlying_buffer_ = fresh.data;
  orig_ = fresh.data;
  buf_ = fresh.data + used;
  limit_ = fresh.data + fresh.size;
  CHECK_GE(avail(), n);
}

void KVTx_Encoder::Resize(size_t n) {
  // The bound is the written length, not the capacity, so unwritten bytes are never exposed.
  CHECK_GE(length(), n);
  buf_ = orig_ + n;
}
