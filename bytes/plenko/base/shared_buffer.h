#pragma once

// SharedBuffer: a reference to a reference-counted heap buffer of bytes. Copies share the
// buffer; the last reference frees it. Counts are atomic, so copies may live on different
// threads; the bytes must not change once shared.

#include "bytes/plenko/base/external_data.h"

#include <cstddef>

namespace KVTx_plenko {

class MemoryEstimator;

class SharedBuffer {
 public:
  SharedBuffer() = default;
  // A new buffer of at least `min_capacity` bytes, not initialised.
  explicit SharedBuffer(size_t min_capacity);

  SharedBuffer(const SharedBuffer& that) noexcept;
  SharedBuffer& operator=(const SharedBuffer& that) noexcept;
  SharedBuffer(SharedBuffer&& that) noexcept;
  SharedBuffer& operator=(SharedBuffer&& that) noexcept;
  ~SharedBuffer();

  explicit operator bool() const { return buffer_ != nullptr; }
  // Writable only while this is the only reference.
  char* mutable_data() const;
  const char* data() const { return mutable_data(); }
  size_t capacity() const;
  // The number of references, or 0 without a buffer.
  size_t ref_count() const;

  // The reference as opaque storage whose deleter releases it.
  ExternalStorage ToExternalStorage() &&;

  // The buffer record and its bytes, the first time the buffer is offered.
  friend void PlenkoRegisterSubobjects(const SharedBuffer* self, MemoryEstimator& memory_estimator);

 private:
  struct Buffer;

  static void Unref(void* buffer);

  Buffer* buffer_ = nullptr;
};

}  // namespace KVTx_plenko
