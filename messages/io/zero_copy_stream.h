#pragma once

// The two block-oriented stream interfaces that every byte of a message passes through. The
// stream owns the memory: `Next` lends the caller a block of the stream's own storage to read or
// fill, and `BackUp` returns the unused tail of the most recent block.

#include <cstdint>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace strings {
class KVTx_ByteSink;
}  // namespace strings

namespace KVTx_proto2 {
namespace io {

class ZeroCopyInputStream {
 public:
  ZeroCopyInputStream() = default;
  ZeroCopyInputStream(const ZeroCopyInputStream&) = delete;
  ZeroCopyInputStream& operator=(const ZeroCopyInputStream&) = delete;
  virtual ~ZeroCopyInputStream() = default;

  // Lends the next block (size > 0 unless a stream says otherwise); false at the end of the
  // input or on an error. The block stays valid until the next call on the stream.
  virtual bool Next(const void** data, int* size) = 0;
  // Returns the last `count` bytes of the block from the last `Next`; the next read starts there.
  virtual void BackUp(int count) = 0;
  // Consumes `count` bytes without lending them; false when the input ended first.
  virtual bool Skip(int count) = 0;
  // Bytes consumed so far.
  virtual int64_t ByteCount() const = 0;
  // Appends the next `count` bytes to `cord`; false when the input ended first (the bytes read
  // are appended all the same).
  virtual bool ReadCord(KVTx_corex::Cord* cord, int count);
  // True when blocks stay valid after the stream moves on, so that readers may keep pointers.
  virtual bool AllowsAliasing() const { return false; }
  // Appends the next `count` bytes to `sink`; false when the input ended first.
  virtual bool CopyToByteSink(strings::KVTx_ByteSink* sink, int count);
};

class ZeroCopyOutputStream {
 public:
  ZeroCopyOutputStream() = default;
  ZeroCopyOutputStream(const ZeroCopyOutputStream&) = delete;
  ZeroCopyOutputStream& operator=(const ZeroCopyOutputStream&) = delete;
  virtual ~ZeroCopyOutputStream() = default;

  // Lends the next block to fill; false on an error.
  virtual bool Next(void** data, int* size) = 0;
  // Declares the last `count` bytes of the last block unwritten.
  virtual void BackUp(int count) = 0;
  // Bytes written so far.
  virtual int64_t ByteCount() const = 0;
  // Writes `size` bytes that the stream may keep referring to (see AllowsAliasing). Streams that
  // cannot keep references do not support this; callers ask AllowsAliasing first.
  virtual bool WriteAliasedRaw(const void* data, int size);
  virtual bool AllowsAliasing() const { return false; }
  // Writes the bytes of `cord`; streams over cords share its nodes instead of copying.
  virtual bool WriteCord(const KVTx_corex::Cord& cord);
  // The output buffer's offer to write `size` contiguous bytes straight into the destination
  // after it has flushed, with `unfilled` unwritten bytes at the end of the last block. Null
  // declines; the caller then backs the unfilled bytes up itself.
  virtual uint8_t* InternalGetDestinationDataBuffer(int unfilled, int size) { return nullptr; }
};

}  // namespace io
}  // namespace KVTx_proto2
