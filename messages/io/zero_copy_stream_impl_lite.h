#pragma once

// Zero-copy streams over memory: arrays, strings and cords, the adaptors that turn a plain
// reader or writer into a zero-copy stream, and a stream that reads a limited prefix of another.

#include "corelib/strings/cord.h"
#include "corelib/strings/cord_buffer.h"
#include "messages/io/zero_copy_stream.h"

#include <cstdint>
#include <memory>
#include <string>

namespace KVTx_proto2 {
namespace io {

// Reads a caller's array, handing out pointers into it.
class ArrayInputStream final : public ZeroCopyInputStream {
 public:
  // `block_size` of 0 or less: one block of the whole array.
  ArrayInputStream(const void* data, int size, int block_size = -1);

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return position_; }
  bool AllowsAliasing() const override { return true; }

 private:
  const uint8_t* const data_;
  const int size_;
  const int block_size_;
  int position_ = 0;
  // Only the block of the last Next can be backed up, once.
  int last_returned_size_ = 0;
};

// Writes into a caller's array.
class ArrayOutputStream final : public ZeroCopyOutputStream {
 public:
  ArrayOutputStream(void* data, int size, int block_size = -1);

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override { return position_; }

 private:
  uint8_t* const data_;
  const int size_;
  const int block_size_;
  int position_ = 0;
  int last_returned_size_ = 0;
};

// Appends to a caller's string, growing it geometrically. Between calls the string's size
// includes the whole last block until the unwritten tail is backed up.
class StringOutputStream final : public ZeroCopyOutputStream {
 public:
  explicit StringOutputStream(std::string* target) : target_(target) {}

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override;

 private:
  std::string* target_;
};

// A plain reader: copies bytes into the caller's buffer.
class CopyingInputStream {
 public:
  virtual ~CopyingInputStream() = default;
  // Bytes read, 0 at the end of the input, negative on an error.
  virtual int Read(void* buffer, int size) = 0;
  // Bytes skipped; the default reads into a scratch buffer.
  virtual int Skip(int count);
};

// A plain writer.
class CopyingOutputStream {
 public:
  virtual ~CopyingOutputStream() = default;
  // Writes all `size` bytes; false on an error.
  virtual bool Write(const void* buffer, int size) = 0;
};

// A zero-copy input stream over a plain reader, through one buffer allocated on first use.
class CopyingInputStreamAdaptor : public ZeroCopyInputStream {
 public:
  static constexpr int kDefaultBlockSize = 8192;

  // `block_size` of 0 or less: 8192.
  explicit CopyingInputStreamAdaptor(CopyingInputStream* copying_stream, int block_size = -1);
  ~CopyingInputStreamAdaptor() override;
  CopyingInputStreamAdaptor(const CopyingInputStreamAdaptor&) = delete;
  CopyingInputStreamAdaptor& operator=(const CopyingInputStreamAdaptor&) = delete;

  // Makes the adaptor delete the reader when it is destroyed.
  void SetOwnsCopyingStream(bool owns) { owns_copying_stream_ = owns; }

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return position_ - backup_bytes_; }

 private:
  void AllocateBufferIfNeeded();
  void FreeBuffer();

  CopyingInputStream* copying_stream_;
  bool owns_copying_stream_ = false;
  // A negative Read: every later read fails.
  bool failed_ = false;
  int64_t position_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  const int buffer_size_;
  int buffer_used_ = 0;
  // The tail of the filled part that was backed up and is handed out next.
  int backup_bytes_ = 0;
};

// A zero-copy output stream over a plain writer, through one buffer allocated on first use.
class CopyingOutputStreamAdaptor : public ZeroCopyOutputStream {
 public:
  static constexpr int kDefaultBlockSize = 8192;

  explicit CopyingOutputStreamAdaptor(CopyingOutputStream* copying_stream, int block_size = -1);
  ~CopyingOutputStreamAdaptor() override;
  CopyingOutputStreamAdaptor(const CopyingOutputStreamAdaptor&) = delete;
  CopyingOutputStreamAdaptor& operator=(const CopyingOutputStreamAdaptor&) = delete;

  void SetOwnsCopyingStream(bool owns) { owns_copying_stream_ = owns; }
  // Writes the buffered bytes out; false once the writer has failed.
  bool Flush() { return WriteBuffer(); }

  bool Next(void** data, int* size) override;
  // A count of 0 writes the buffer out.
  void BackUp(int count) override;
  int64_t ByteCount() const override { return position_ + buffer_used_; }
  // Copies small payloads; writes a buffer's worth or more straight through.
  bool WriteAliasedRaw(const void* data, int size) override;
  bool AllowsAliasing() const override { return true; }
  bool WriteCord(const KVTx_corex::Cord& cord) override;

 private:
  bool WriteBuffer();
  void AllocateBufferIfNeeded();
  void FreeBuffer();

  CopyingOutputStream* copying_stream_;
  bool owns_copying_stream_ = false;
  bool failed_ = false;
  int64_t position_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  const int buffer_size_;
  int buffer_used_ = 0;
};

// Reads at most `limit` bytes of another stream from its current position. On destruction the
// input is left positioned exactly at the limit (or where reading stopped).
class LimitingInputStream final : public ZeroCopyInputStream {
 public:
  LimitingInputStream(ZeroCopyInputStream* input, int64_t limit);
  ~LimitingInputStream() override;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override;
  bool ReadCord(KVTx_corex::Cord* cord, int count) override;
  bool AllowsAliasing() const override { return input_->AllowsAliasing(); }
  bool CopyToByteSink(strings::KVTx_ByteSink* sink, int count) override;

 private:
  ZeroCopyInputStream* input_;
  // Negative after a block that ran past the limit: minus the bytes handed out beyond it.
  int64_t limit_;
  int64_t prior_bytes_read_;
};

// Reads a cord, handing out its own chunks and sharing its nodes when asked for a cord. The
// cord must stay unchanged while the stream lives.
class CordInputStream final : public ZeroCopyInputStream {
 public:
  explicit CordInputStream(const KVTx_corex::Cord* cord);

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return static_cast<int64_t>(length_ - bytes_remaining_); }
  bool ReadCord(KVTx_corex::Cord* cord, int count) override;
  bool AllowsAliasing() const override { return true; }
  bool CopyToByteSink(strings::KVTx_ByteSink* sink, int count) override;

 private:
  // Makes the window the rest of the iterator's chunk; false at the end.
  bool LoadChunkData();
  // Moves past the handed-out part of the window and `skip` more bytes.
  bool NextChunk(size_t skip);

  KVTx_corex::Cord::CharIterator it_;
  size_t length_;
  // Bytes not yet handed out.
  size_t bytes_remaining_;
  // The window: the rest of the current chunk from the iterator's position.
  const char* data_ = nullptr;
  size_t size_ = 0;
  // The window's bytes not yet handed out (its tail).
  size_t available_ = 0;
};

// Builds a cord, writing straight into cord blocks. The result is taken with Consume.
class CordOutputStream final : public ZeroCopyOutputStream {
 public:
  // `size_hint`: the total the cord is expected to hold when done (its existing bytes
  // included); 0 for none. With a hint the stream never hands out room beyond it.
  explicit CordOutputStream(size_t size_hint = 0);
  // Appends to `cord`, whose private tail block may be reused.
  explicit CordOutputStream(KVTx_corex::Cord cord, size_t size_hint = 0);
  // Continues in `buffer`, which may already hold bytes.
  explicit CordOutputStream(KVTx_corex::CordBuffer buffer, size_t size_hint = 0);
  CordOutputStream(KVTx_corex::Cord cord, KVTx_corex::CordBuffer buffer, size_t size_hint = 0);

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override;
  bool WriteCord(const KVTx_corex::Cord& cord) override;

  // The bytes written; the stream then starts over with an empty cord.
  KVTx_corex::Cord Consume();

 private:
  enum class State {
    kNoBuffer = 0,    // the next Next makes a buffer
    kBufferFull = 1,  // the buffer was handed out to its end; append it, then make a new one
    kBufferOpen = 2,  // the buffer has room to hand out
    kTakeTail = 3,    // the cord may have a private tail block to continue in
  };

  KVTx_corex::Cord cord_;
  size_t size_hint_;
  State state_;
  KVTx_corex::CordBuffer buffer_;
};

}  // namespace io
}  // namespace KVTx_proto2
