#pragma once

// kvtcore::utils::DataInputProvider: where a big-endian reader (java_data_input.h) takes its
// bytes from. A provider hands out fixed-width values exactly as they lie in the stream (the
// reader swaps them), copies or lends runs of bytes, and counts what was consumed.
//
// Every read first makes sure that enough bytes are left; otherwise it throws
// NotEnoughDataException and consumes nothing. Readers never test for the end themselves: code
// that reads bytes from outside the process (server replies, stored files) catches the
// exception and turns it into its own error.
//
// PtrDataInputProvider reads a block of memory it does not own; the block must outlive it.
//
// Thread safety: a provider is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace kvtcore::utils {

class DataInputProvider {
 public:
  class NotEnoughDataException : public std::exception {
   public:
    // "DataInputProviderNotEnoughDataException".
    const char* what() const noexcept override;
  };

  virtual ~DataInputProvider() = default;

  virtual bool IsAtEnd() const = 0;
  virtual uint8_t ReadUnsignedByte() = 0;
  // The next 2, 4 or 8 bytes as one machine word, in stream order (not swapped).
  virtual uint16_t ReadBEUnsignedShort() = 0;
  virtual uint32_t ReadBEInt() = 0;
  virtual uint64_t ReadBELong() = 0;
  virtual void ReadBytes(void* destination, size_t length) = 0;
  // Hands `visitor` a pointer to the next `length` bytes inside the provider's own storage,
  // then consumes them. The pointer is valid only during the call.
  virtual void ReadBytesRaw(size_t length, const std::function<void(const void*)>& visitor) = 0;
  // The next `length` bytes as a block of their own, consumed; allocated only once they are
  // all there. This copies them once through ReadBytesRaw; a provider whose bytes lie in
  // pieces gathers them straight into the block instead of gathering them twice.
  virtual std::shared_ptr<platform::foundation::Data> ReadData(size_t length);
  virtual void SkipBytes(size_t length) = 0;
  virtual size_t BytesConsumed() const = 0;
};

class PtrDataInputProvider final : public DataInputProvider {
 public:
  PtrDataInputProvider(const void* data, size_t length)
      : start_(static_cast<const uint8_t*>(data)), current_(start_), remaining_(length) {}

  bool IsAtEnd() const override { return remaining_ == 0; }
  uint8_t ReadUnsignedByte() override;
  uint16_t ReadBEUnsignedShort() override;
  uint32_t ReadBEInt() override;
  uint64_t ReadBELong() override;
  void ReadBytes(void* destination, size_t length) override;
  void ReadBytesRaw(size_t length, const std::function<void(const void*)>& visitor) override;
  void SkipBytes(size_t length) override;
  size_t BytesConsumed() const override { return static_cast<size_t>(current_ - start_); }

  size_t BytesRemaining() const { return remaining_; }

 private:
  // Logs "Needed %zu bytes, only %zu left" and throws when fewer than `length` bytes remain.
  void Require(size_t length) const;
  void Consume(size_t length) {
    current_ += length;
    remaining_ -= length;
  }

  const uint8_t* const start_;
  const uint8_t* current_;
  uint64_t remaining_;
};

}  // namespace kvtcore::utils
