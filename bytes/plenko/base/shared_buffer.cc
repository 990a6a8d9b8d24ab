/*
 * Shares one block of bytes between handles through a separately allocated, reference-counted
 * record. Copies add a reference, moves transfer it, and the last release frees both the bytes and
 * the record. The reference can also be handed to an ExternalStorage, which receives the same
 * release function.
 */
#include "bytes/plenko/base/shared_buffer.h"

#include "bytes/plenko/base/memory_estimator.h"
#include "corelib/zalloc/sized_new.h"

#include <atomic>
#include <new>
#include <utility>

namespace KVTx_plenko {

struct SharedBuffer::Buffer {
  std::atomic<size_t> ref_count{1};
  char* data;
  size_t capacity;
};

SharedBuffer::SharedBuffer(size_t min_capacity) {
  // The allocator may return more than was asked for. The real size is kept as the capacity, and
  // the sized delete in Unref() needs that same number.
  const KVTx_sized_ptr_t allocation = KVTx___size_returning_new(min_capacity);
  buffer_ = new Buffer{{1}, static_cast<char*>(allocation.p), allocation.n};
}

SharedBuffer::SharedBuffer(const SharedBuffer& that) noexcept : buffer_(that.buffer_) {
  if (buffer_ != nullptr) buffer_->ref_count.fetch_add(1, std::memory_order_relaxed);
}

SharedBuffer& SharedBuffer::operator=(const SharedBuffer& that) noexcept {
  // The copy takes its reference first, then leaves with the old buffer and releases it, so
  // self-assignment is harmless.
  SharedBuffer copy(that);
  std::swap(buffer_, copy.buffer_);
  return *this;
}

SharedBuffer::SharedBuffer(SharedBuffer&& that) noexcept
    : buffer_(std::exchange(that.buffer_, nullptr)) {}

SharedBuffer& SharedBuffer::operator=(SharedBuffer&& that) noexcept {
  // Without this check, a self-move could free the buffer and then keep a pointer to it.
  if (this != &that) {
    if (buffer_ != nullptr) Unref(buffer_);
    buffer_ = std::exchange(that.buffer_, nullptr);
  }
  return *this;
}

SharedBuffer::~SharedBuffer() {
  if (buffer_ != nullptr) Unref(buffer_);
}

void SharedBuffer::Unref(void* buffer) {
  // The pointer must not be null. A count of 1 means that no other handle exists to add a
  // reference, and the acquire load makes earlier releases by other threads visible before the
  // memory is freed.
  Buffer* const record = static_cast<Buffer*>(buffer);
  // The last reference skips the atomic write.
  if (record->ref_count.load(std::memory_order_acquire) == 1 ||
      record->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    ::operator delete(static_cast<void*>(record->data), record->capacity);
    delete record;
  }
}

char* SharedBuffer::mutable_data() const {
  return buffer_ == nullptr ? nullptr : buffer_->data;
}

size_t SharedBuffer::capacity() const {
  return buffer_ == nullptr ? 0 : buffer_->capacity;
}

size_t SharedBuffer::ref_count() const {
  return buffer_ == nullptr ? 0 : buffer_->ref_count.load(std::memory_order_relaxed);
}

ExternalStorage SharedBuffer::ToExternalStorage() && {
  // The count does not change: this handle becomes empty, so its destructor releases nothing.
  return ExternalStorage(std::exchange(buffer_, nullptr), Unref);
}

void PlenkoRegisterSubobjects(const SharedBuffer* self, MemoryEstimator& memory_estimator) {
  const SharedBuffer::Buffer* const buffer = self->buffer_;
  // The shared record is the node, not the handle, so two handles to one buffer offer the same
  // pointer.
  if (buffer == nullptr || !memory_estimator.RegisterNode(buffer)) return;
  memory_estimator.RegisterDynamicMemory(buffer, sizeof(SharedBuffer::Buffer));
  memory_estimator.RegisterDynamicMemory(buffer->data, buffer->capacity);
}

}  // namespace KVTx_plenko
