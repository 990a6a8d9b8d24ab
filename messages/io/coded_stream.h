#pragma once

// The writer behind every serialisation (`EpsCopyOutputStream`), the piecewise writer around it
// (`CodedOutputStream`), and the stream-based wire reader (`CodedInputStream`).
//
// The output buffer mirrors the parse input: the serialiser holds a plain write position and may
// always write 16 bytes past `write_end_` (the slop) without a check. It tests once per field
// whether the position has reached `write_end_` and only then calls in here, where the bytes
// written so far are moved to their destination and writing continues in a fresh region. Small
// destination blocks are filled through a 32-byte patch buffer.

#include "corelib/base/macros.h"
#include "messages/io/zero_copy_stream.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace KVTx_proto2 {

class Arena;

namespace io {

class EpsCopyOutputStream {
 public:
  static constexpr int kSlopBytes = 16;

  // Writes into an array of `size` bytes.
  EpsCopyOutputStream(void* data, int size, bool deterministic)
      : write_end_(static_cast<uint8_t*>(data) + size), deterministic_(deterministic) {}
  // Writes into a stream; the first write asks it for a block. *pp is the first position.
  EpsCopyOutputStream(ZeroCopyOutputStream* stream, bool deterministic, uint8_t** pp)
      : write_end_(patch_), pending_block_(patch_), stream_(stream), deterministic_(deterministic) {
    *pp = patch_;
  }
  // Writes into a stream whose first block (data, size) was already obtained.
  EpsCopyOutputStream(void* data, int size, ZeroCopyOutputStream* stream, bool deterministic,
                      uint8_t** pp)
      : stream_(stream), deterministic_(deterministic) {
    *pp = SetInitialBuffer(data, size);
  }
  EpsCopyOutputStream(const EpsCopyOutputStream&) = delete;
  EpsCopyOutputStream& operator=(const EpsCopyOutputStream&) = delete;

  // Makes room for a field: the position is below `write_end_` afterwards, with 16 writable
  // bytes behind it.
  [[nodiscard]] uint8_t* EnsureSpace(uint8_t* ptr) {
    if (KVTX_PREDICT_FALSE(ptr >= write_end_)) return EnsureSpaceFallback(ptr);
    return ptr;
  }
  uint8_t* EnsureSpaceFallback(uint8_t* ptr);

  [[nodiscard]] uint8_t* WriteRaw(const void* data, int size, uint8_t* ptr) {
    if (KVTX_PREDICT_FALSE(write_end_ - ptr < size)) return WriteRawFallback(data, size, ptr);
    std::memcpy(ptr, data, size);
    return ptr + size;
  }
  uint8_t* WriteRawFallback(const void* data, int size, uint8_t* ptr);
  // Hands large payloads to the stream by reference; small ones are copied.
  uint8_t* WriteAliasedRaw(const void* data, int size, uint8_t* ptr);
  [[nodiscard]] uint8_t* WriteRawMaybeAliased(const void* data, int size, uint8_t* ptr) {
    if (aliasing_enabled_) return WriteAliasedRaw(data, size, ptr);
    return WriteRaw(data, size, ptr);
  }

  // A length-delimited field; short values are written in place.
  [[nodiscard]] uint8_t* WriteStringMaybeAliased(uint32_t field, std::string_view s, uint8_t* ptr) {
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(s.size());
    if (KVTX_PREDICT_FALSE(size >= 128 ||
                           write_end_ + kSlopBytes - ptr - TagSize(field << 3) - 1 < size)) {
      return WriteStringMaybeAliasedOutline(field, s, ptr);
    }
    ptr = UnsafeVarint((field << 3) | 2, ptr);
    *ptr++ = static_cast<uint8_t>(size);
    std::memcpy(ptr, s.data(), size);
    return ptr + size;
  }
  [[nodiscard]] uint8_t* WriteBytesMaybeAliased(uint32_t field, std::string_view s, uint8_t* ptr) {
    return WriteStringMaybeAliased(field, s, ptr);
  }
  // A length-delimited field, never aliased.
  [[nodiscard]] uint8_t* WriteString(uint32_t field, std::string_view s, uint8_t* ptr) {
    const std::ptrdiff_t size = static_cast<std::ptrdiff_t>(s.size());
    if (KVTX_PREDICT_FALSE(size >= 128 ||
                           write_end_ + kSlopBytes - ptr - TagSize(field << 3) - 1 < size)) {
      return WriteStringOutline(field, s, ptr);
    }
    ptr = UnsafeVarint((field << 3) | 2, ptr);
    *ptr++ = static_cast<uint8_t>(size);
    std::memcpy(ptr, s.data(), size);
    return ptr + size;
  }
  [[nodiscard]] uint8_t* WriteBytes(uint32_t field, const std::string& s, uint8_t* ptr) {
    return WriteString(field, s, ptr);
  }
  uint8_t* WriteStringMaybeAliasedOutline(uint32_t field, std::string_view s, uint8_t* ptr);
  uint8_t* WriteStringOutline(uint32_t field, std::string_view s, uint8_t* ptr);

  // Ends writing for now: flushes, gives the unused rest of the stream's block back and leaves
  // the stream positioned right after the bytes written. Returns the new position.
  uint8_t* Trim(uint8_t* ptr);
  // Flushes and continues in the rest of the current block.
  uint8_t* FlushAndResetBuffer(uint8_t* ptr);
  bool HadError() const { return had_error_; }
  // The stream's byte count counting only the bytes written up to `ptr`.
  int64_t ByteCount(uint8_t* ptr) const;

  void EnableAliasing(bool enabled);
  bool IsSerializationDeterministic() const { return deterministic_; }
  void SetSerializationDeterministic(bool value) { deterministic_ = value; }
  bool skip_check_consistency() const { return skip_check_consistency_; }

  // Skips `count` bytes of the destination; false for a negative count or a failing stream.
  bool Skip(int count, uint8_t** pp);
  // The unused rest of the current block, without consuming it.
  bool GetDirectBufferPointer(void** data, int* size, uint8_t** pp);
  // The next `size` bytes of the current block when it holds them (consumed), else null.
  uint8_t* GetDirectBufferForNBytesAndAdvance(int size, uint8_t** pp);
  // Asks the stream for `size` contiguous destination bytes (see ZeroCopyOutputStream).
  uint8_t* InternalGetDestinationDataBuffer(int size, uint8_t** pp);

  // Continues in the block (data, size): in place when it is larger than the slop, else
  // through the patch buffer. Returns the position.
  uint8_t* SetInitialBuffer(void* data, int size);

  // Wire-format writers for generated serialisers; the caller has made room.
  static int TagSize(uint32_t tag) { return VarintSize32(tag); }
  static int VarintSize32(uint32_t v) { return (352 - 9 * __builtin_clz(v | 1)) / 64; }
  static int VarintSize64(uint64_t v) { return (640 - 9 * __builtin_clzll(v | 1)) / 64; }
  template <typename T>
  static uint8_t* UnsafeVarint(T value, uint8_t* ptr) {
    static_assert(std::is_unsigned_v<T>);
    while (value >= 0x80) {
      *ptr++ = static_cast<uint8_t>(value | 0x80);
      value >>= 7;
    }
    *ptr++ = static_cast<uint8_t>(value);
    return ptr;
  }
  static uint8_t* WriteTagToArray(uint32_t field, int wire_type, uint8_t* ptr) {
    return UnsafeVarint((field << 3) | static_cast<uint32_t>(wire_type), ptr);
  }
  static uint8_t* WriteLittleEndian32ToArray(uint32_t v, uint8_t* ptr) {
    std::memcpy(ptr, &v, 4);
    return ptr + 4;
  }
  static uint8_t* WriteLittleEndian64ToArray(uint64_t v, uint8_t* ptr) {
    std::memcpy(ptr, &v, 8);
    return ptr + 8;
  }

 private:
  // One step to a fresh region (see EnsureSpaceFallback).
  uint8_t* Next(uint8_t* ptr);
  // Moves the bytes written up to ptr to the destination; returns the count of unused bytes
  // left in the destination's current block, which then starts at `pending_block_`.
  int Flush(uint8_t* ptr);
  // Enters the terminal error state; every later byte goes to the patch buffer and is lost.
  uint8_t* Error();

  uint8_t* write_end_;
  // Null while writing in place; otherwise the destination of the patch buffer's bytes.
  uint8_t* pending_block_ = nullptr;
  uint8_t patch_[2 * kSlopBytes];
  ZeroCopyOutputStream* stream_ = nullptr;
  bool had_error_ = false;
  bool aliasing_enabled_ = false;
  bool deterministic_;
  bool skip_check_consistency_ = false;
};

// A piecewise writer over one output buffer, for callers that write field by field.
class CodedOutputStream {
 public:
  // Pulls the stream's first block at once unless told not to.
  explicit CodedOutputStream(ZeroCopyOutputStream* stream, bool do_eager_refresh = true);
  CodedOutputStream(const CodedOutputStream&) = delete;
  CodedOutputStream& operator=(const CodedOutputStream&) = delete;
  ~CodedOutputStream() { Trim(); }

  // Leaves the underlying stream positioned right after the bytes written.
  void Trim() { cur_ = impl_.Trim(cur_); }
  bool HadError() const { return impl_.HadError(); }
  // Bytes written through this coded stream.
  int64_t ByteCount() const { return impl_.ByteCount(cur_) - start_count_; }

  void WriteRaw(const void* buffer, int size) { cur_ = impl_.WriteRaw(buffer, size, cur_); }
  void WriteRawMaybeAliased(const void* data, int size) {
    cur_ = impl_.WriteRawMaybeAliased(data, size, cur_);
  }
  void WriteString(std::string_view s) { WriteRaw(s.data(), static_cast<int>(s.size())); }
  void WriteVarint32(uint32_t value) {
    cur_ = impl_.EnsureSpace(cur_);
    cur_ = EpsCopyOutputStream::UnsafeVarint(value, cur_);
  }
  void WriteVarint64(uint64_t value) {
    cur_ = impl_.EnsureSpace(cur_);
    cur_ = EpsCopyOutputStream::UnsafeVarint(value, cur_);
  }
  // A negative value takes ten bytes (sign-extended).
  void WriteVarint32SignExtended(int32_t value) {
    WriteVarint64(static_cast<uint64_t>(static_cast<int64_t>(value)));
  }
  void WriteTag(uint32_t tag) { WriteVarint32(tag); }
  void WriteLittleEndian32(uint32_t value) {
    cur_ = impl_.EnsureSpace(cur_);
    cur_ = EpsCopyOutputStream::WriteLittleEndian32ToArray(value, cur_);
  }
  void WriteLittleEndian64(uint64_t value) {
    cur_ = impl_.EnsureSpace(cur_);
    cur_ = EpsCopyOutputStream::WriteLittleEndian64ToArray(value, cur_);
  }

  bool Skip(int count) { return impl_.Skip(count, &cur_); }
  bool GetDirectBufferPointer(void** data, int* size) {
    return impl_.GetDirectBufferPointer(data, size, &cur_);
  }
  uint8_t* GetDirectBufferForNBytesAndAdvance(int size) {
    return impl_.GetDirectBufferForNBytesAndAdvance(size, &cur_);
  }
  uint8_t* InternalGetDestinationDataBuffer(int size) {
    start_count_ -= size;
    return impl_.InternalGetDestinationDataBuffer(size, &cur_);
  }

  void EnableAliasing(bool enabled) { impl_.EnableAliasing(enabled); }
  void SetSerializationDeterministic(bool value) { impl_.SetSerializationDeterministic(value); }
  bool IsSerializationDeterministic() const { return impl_.IsSerializationDeterministic(); }
  static bool IsDefaultSerializationDeterministic() { return default_serialization_deterministic_; }

  // For serialisers that write through the output buffer directly: the buffer, the current
  // position, and setting the position they end at.
  EpsCopyOutputStream* EpsCopy() { return &impl_; }
  uint8_t* Cur() const { return cur_; }
  void SetCur(uint8_t* ptr) { cur_ = ptr; }

  static int VarintSize32(uint32_t v) { return EpsCopyOutputStream::VarintSize32(v); }
  static int VarintSize64(uint64_t v) { return EpsCopyOutputStream::VarintSize64(v); }
  static uint8_t* WriteVarint32ToArray(uint32_t v, uint8_t* target) {
    return EpsCopyOutputStream::UnsafeVarint(v, target);
  }
  static uint8_t* WriteVarint64ToArray(uint64_t v, uint8_t* target) {
    return EpsCopyOutputStream::UnsafeVarint(v, target);
  }
  // Length varint, then the bytes.
  static uint8_t* WriteStringWithSizeToArray(std::string_view s, uint8_t* target);
  // The bytes of `cord`; returns target + its size.
  static uint8_t* WriteCordToArray(const KVTx_corex::Cord& cord, uint8_t* target);

 private:
  EpsCopyOutputStream impl_;
  uint8_t* cur_;
  int64_t start_count_;

  // Whether serialisations order map entries deterministically unless told otherwise; false,
  // and nothing in the kit changes it.
  static bool default_serialization_deterministic_;
};

// The stream-based wire reader.
class CodedInputStream {
 public:
  // The nesting budget every fresh parse starts with (100 unless changed).
  static int GetDefaultRecursionLimit() { return default_recursion_limit_; }
  static void SetDefaultRecursionLimit(int limit) { default_recursion_limit_ = limit; }
  static void MakeDefaultRecursionLimitAtLeast(int limit) {
    if (default_recursion_limit_ < limit) default_recursion_limit_ = limit;
  }

 private:
  static int default_recursion_limit_;
};

}  // namespace io
}  // namespace KVTx_proto2
