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
#include "corelib/strings/string_view.h"
#include "messages/io/zero_copy_stream.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace strings {
class KVTx_ByteSink;
}  // namespace strings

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
  // Whether `size` bytes can be written at ptr before the stream must change buffers (the
  // slop behind the region counts): a packed payload that fits is written without a room
  // check per element.
  bool HasSpace(const uint8_t* ptr, int size) const {
    return write_end_ + kSlopBytes - ptr >= size;
  }

  // The payload of a packed run of unsigned 32-bit varints whose encoded size is `size`.
  // `readable` (at least `count`) values may be read at `values`: the storage's capacity.
  [[nodiscard]] KVTX_ATTRIBUTE_ALWAYS_INLINE uint8_t*
  WriteVarint32Run(const uint32_t* values, int count, int readable, int size, uint8_t* ptr) {
    // The run writer stores 16 bytes at a time; room for that past the payload lets it go
    // without a check. Only this bound holds in every mode (in place, patch buffer, array).
    if (KVTX_PREDICT_TRUE(write_end_ - ptr >= static_cast<std::ptrdiff_t>(size) + kSlopBytes)) {
      return UnsafeVarint32Run(values, count, readable, ptr);
    }
    return WriteVarint32RunFallback(values, count, size, ptr);
  }
  // The same near the end of the region: element by element.
  uint8_t* WriteVarint32RunFallback(const uint32_t* values, int count, int size, uint8_t* ptr);
  // Writes the values as varints with stores of 16 bytes at a time: the caller has room for
  // their encoded size plus 16. Reads up to `readable` values; those past `count` are ignored.
  static uint8_t* UnsafeVarint32Run(const uint32_t* values, int count, int readable, uint8_t* ptr);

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
  // A length-delimited field holding a cord.
  uint8_t* WriteString(uint32_t field, const KVTx_corex::Cord& c, uint8_t* ptr);
  // The cord's size as a varint, then its bytes.
  uint8_t* WriteCordOutline(const KVTx_corex::Cord& c, uint8_t* ptr);
  // The cord's bytes: copied when small and in room, else handed to the stream, which may
  // share its chunks.
  uint8_t* WriteCord(const KVTx_corex::Cord& c, uint8_t* ptr);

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

// The stream-based wire reader: varints, fixed-width values, tags and length-delimited bytes
// from a zero-copy stream or an array, within nested byte limits, a total byte limit and a
// recursion budget. It reads the stream's blocks in place through a window and never copies
// the input into a buffer of its own. Positions are counted from the stream's position when
// the coded stream was made; nothing is read beyond 2^31 - 1 bytes.
class CodedInputStream {
 public:
  static constexpr int kMaxVarintBytes = 10;
  // Length-delimited reads of this size and more go straight to the input stream.
  static constexpr int kMaxCordBytesToCopy = 512;

  // Reads `input`; its first block is pulled at once.
  explicit CodedInputStream(ZeroCopyInputStream* input);
  // Reads `size` bytes of an array; never asks any stream for more.
  CodedInputStream(const uint8_t* buffer, int size);
  CodedInputStream(const CodedInputStream&) = delete;
  CodedInputStream& operator=(const CodedInputStream&) = delete;
  // Returns to the input every byte taken but not consumed.
  ~CodedInputStream();

  // ----- Varints
  bool ReadVarint32(uint32_t* value) {
    uint32_t v = 0;
    if (KVTX_PREDICT_TRUE(buffer_ < buffer_end_)) {
      v = *buffer_;
      if (v < 0x80) {
        *value = v;
        ++buffer_;
        return true;
      }
    }
    const int64_t result = ReadVarint32Fallback(v);
    *value = static_cast<uint32_t>(result);
    return result >= 0;
  }
  bool ReadVarint64(uint64_t* value) {
    if (KVTX_PREDICT_TRUE(buffer_ < buffer_end_) && *buffer_ < 0x80) {
      *value = *buffer_++;
      return true;
    }
    const std::pair<uint64_t, bool> p = ReadVarint64Fallback();
    *value = p.first;
    return p.second;
  }
  // A length: fails for values above INT_MAX and for encodings of more than five bytes.
  bool ReadVarintSizeAsInt(int* value) {
    if (KVTX_PREDICT_TRUE(buffer_ < buffer_end_) && *buffer_ < 0x80) {
      *value = *buffer_++;
      return true;
    }
    *value = ReadVarintSizeAsIntFallback();
    return *value >= 0;
  }

  // The value, or -1 on failure.
  int64_t ReadVarint32Fallback(uint32_t first_byte_or_zero);
  std::pair<uint64_t, bool> ReadVarint64Fallback();
  int ReadVarintSizeAsIntFallback();
  bool KVTx_ReadVarint32Slow(uint32_t* value);
  bool KVTx_ReadVarint64Slow(uint64_t* value);
  int ReadVarintSizeAsIntSlow();

  // ----- Tags. 0 at the end of the input, at a limit, and for a malformed tag. ReadTag also
  // records the tag as the last tag.
  uint32_t ReadTag() {
    last_tag_ = ReadTagNoLastTag();
    return last_tag_;
  }
  uint32_t ReadTagNoLastTag() {
    uint32_t v = 0;
    if (KVTX_PREDICT_TRUE(buffer_ < buffer_end_)) {
      v = *buffer_;
      if (v < 0x80) {
        ++buffer_;
        return v;
      }
    }
    return ReadTagFallback(v);
  }
  uint32_t ReadTagFallback(uint32_t first_byte_or_zero);
  uint32_t ReadTagSlow();

  // The tag that ended the last message read by a caller, and whether it ended at a limit or
  // at the end of the input.
  bool LastTagWas(uint32_t expected) const { return last_tag_ == expected; }
  uint32_t last_tag() const { return last_tag_; }
  void SetLastTag(uint32_t tag) { last_tag_ = tag; }
  bool ConsumedEntireMessage() const { return legitimate_message_end_; }
  void SetConsumed() { legitimate_message_end_ = true; }

  // ----- Fixed-width values, little-endian.
  bool ReadLittleEndian16(uint16_t* value);
  bool ReadLittleEndian32(uint32_t* value);
  bool ReadLittleEndian64(uint64_t* value);
  bool ReadLittleEndian16Fallback(uint16_t* value);
  bool ReadLittleEndian32Fallback(uint32_t* value);
  bool ReadLittleEndian64Fallback(uint64_t* value);

  // ----- Bytes
  bool ReadRaw(void* buffer, int size);
  // Replaces *buffer with the next `size` bytes.
  bool ReadString(std::string* buffer, int size);
  bool ReadStringFallback(std::string* buffer, int size);
  // A view of the next `size` bytes: into the input when aliasing allows, else of *scratch.
  bool ReadStringPiece(KVTx_corex::string_view* out, int size, std::string* scratch);
  KVTx_corex::string_view ReadStringPiece(int size, std::string* scratch);
  // The next `size` bytes: in the input when aliasing allows, else copied into *storage
  // (replaced by new storage on `arena` or the heap when *capacity is too small).
  bool ReadAliasedArray(const char** out, int size, char** storage, int* capacity, Arena* arena);
  // As above; the flag is true exactly when no new storage was made.
  std::pair<const char*, bool> ReadAliasedArray(int size, char** storage, int* capacity,
                                                Arena* arena);
  // Replaces *output with the next `size` bytes; large reads share the input's nodes.
  bool ReadCord(KVTx_corex::Cord* output, int size);
  // Appends the next `size` bytes to `sink`.
  bool CopyToByteSink(strings::KVTx_ByteSink* sink, int size);
  bool Skip(int count);
  // The unconsumed rest of the window (refilled first when empty).
  bool GetDirectBufferPointer(const void** data, int* size);

  // ----- Limits. Limits form a stack kept by the callers: each PushLimit returns what the
  // matching PopLimit restores. A nested limit can only narrow.
  int PushLimit(int byte_limit);
  void PopLimit(int limit);
  // Bytes to the current limit, or -1 without one.
  int BytesUntilLimit() const;
  int CurrentPosition() const {
    return total_bytes_read_ - (BufferSize() + buffer_size_after_limit_);
  }
  // Never below the current position.
  void SetTotalBytesLimit(int total_bytes_limit);
  int BytesUntilTotalBytesLimit() const;
  void PrintTotalBytesLimitError() {}

  // ----- Nesting
  void SetRecursionLimit(int limit);
  int RecursionBudget() const { return recursion_budget_; }
  // Spends one level; false when none was left (the level is spent all the same).
  bool IncrementRecursionDepth() { return --recursion_budget_ >= 0; }
  // Gives one level back, never rising above the recursion limit.
  void DecrementRecursionDepth() {
    if (++recursion_budget_ > recursion_limit_) recursion_budget_ = recursion_limit_;
  }
  // The old limit and the budget left after spending one level (negative: too deep).
  std::pair<int, int> IncrementRecursionDepthAndPushLimit(int byte_limit);
  // Whether the nested message ended legitimately; pops the limit, gives the level back.
  bool DecrementRecursionDepthAndPopLimit(int limit);
  bool CheckEntireMessageConsumedAndPopLimit(int limit);
  // Reads a length and pushes it as a limit; a malformed length counts as 0.
  int ReadLengthAndPushLimit();

  // Aliasing is possible only over an input that allows it, or over an array.
  void EnableAliasing(bool enabled);
  bool aliasing_enabled() const { return aliasing_enabled_; }
  void SetForceEagerParsing(bool eager) { force_eager_parsing_ = eager; }
  bool force_eager_parsing() const { return force_eager_parsing_; }
  void SetExtensionRegistry(const void* pool, void* factory) {
    extension_pool_ = pool;
    extension_factory_ = factory;
  }
  const void* extension_pool() const { return extension_pool_; }
  void* extension_factory() const { return extension_factory_; }

  // Returns to the input the bytes taken but not consumed.
  void BackUpInputToCurrentPosition();
  // Moves the read position within the current window (back, for giving bytes back).
  void Advance(int amount) { buffer_ += amount; }

  static int GetDefaultRecursionLimit() { return default_recursion_limit_; }
  static void SetDefaultRecursionLimit(int limit) { default_recursion_limit_ = limit; }
  static void MakeDefaultRecursionLimitAtLeast(int limit) {
    if (default_recursion_limit_ < limit) default_recursion_limit_ = limit;
  }

 private:
  int BufferSize() const { return static_cast<int>(buffer_end_ - buffer_); }
  // Pulls the next non-empty block into the window; false at a limit or the end.
  bool Refresh();
  void RecomputeBufferLimits();
  bool SkipFallback(int count, int original_buffer_size);
  // Reads `size` bytes that lie beyond the (empty) window straight from the input.
  bool ReadCordFromInput(KVTx_corex::Cord* output, int size);
  bool CopyToByteSinkFromInput(strings::KVTx_ByteSink* sink, int size);

  const uint8_t* buffer_;
  const uint8_t* buffer_end_;
  ZeroCopyInputStream* input_;
  // Bytes taken from the input, the whole current block included (at most INT_MAX).
  int total_bytes_read_;
  // Bytes of the current block beyond INT_MAX, returned to the input on destruction.
  int overflow_bytes_ = 0;
  uint32_t last_tag_ = 0;
  bool legitimate_message_end_ = false;
  bool aliasing_enabled_ = false;
  bool force_eager_parsing_ = false;
  int current_limit_;
  // Bytes of the current block cut off by the closest limit.
  int buffer_size_after_limit_ = 0;
  int total_bytes_limit_ = INT_MAX;
  int recursion_budget_;
  int recursion_limit_;
  const void* extension_pool_ = nullptr;
  void* extension_factory_ = nullptr;

  static int default_recursion_limit_;
};

}  // namespace io

// A zero-copy input stream over a coded stream, through which the table-driven parser reads a
// coded stream's bytes. Blocks are the rest of the coded stream's window; backing up moves its
// read position back within the block last handed out.
class ZeroCopyCodedInputStream final : public io::ZeroCopyInputStream {
 public:
  explicit ZeroCopyCodedInputStream(io::CodedInputStream* cis) : cis_(cis) {}

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override { cis_->Advance(-count); }
  bool Skip(int count) override { return count >= 0 && cis_->Skip(count); }
  // The parser never asks it.
  int64_t ByteCount() const override { return 0; }
  // Appends, where the coded stream's ReadCord replaces.
  bool ReadCord(KVTx_corex::Cord* cord, int count) override;
  bool CopyToByteSink(strings::KVTx_ByteSink* sink, int count) override {
    return cis_->CopyToByteSink(sink, count);
  }

 private:
  io::CodedInputStream* cis_;
};

}  // namespace KVTx_proto2
