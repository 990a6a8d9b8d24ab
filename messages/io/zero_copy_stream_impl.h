#pragma once

// Zero-copy streams over file descriptors, standard streams, byte sources and byte sinks, and a
// stream that reads several others one after another.

#include "messages/io/zero_copy_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"

#include <cstdint>
#include <iosfwd>

namespace strings {
class ByteSource;
}  // namespace strings

namespace KVTx_proto2 {
namespace io {

// Reads a file descriptor (cleared of O_NONBLOCK) through an 8192-byte buffer by default.
class FileInputStream final : public ZeroCopyInputStream {
 public:
  explicit FileInputStream(int file_descriptor, int block_size = -1);

  // Closes the descriptor; false (with the error number kept) when close fails.
  bool Close() { return copying_input_.Close(); }
  void SetCloseOnDelete(bool value) { copying_input_.SetCloseOnDelete(value); }
  // The error number of the last failed operation, or 0.
  int GetErrno() const { return copying_input_.GetErrno(); }

  bool Next(const void** data, int* size) override { return impl_.Next(data, size); }
  void BackUp(int count) override { impl_.BackUp(count); }
  bool Skip(int count) override { return impl_.Skip(count); }
  int64_t ByteCount() const override { return impl_.ByteCount(); }

  class CopyingFileInputStream final : public CopyingInputStream {
   public:
    explicit CopyingFileInputStream(int file_descriptor);
    ~CopyingFileInputStream() override;

    bool Close();
    void SetCloseOnDelete(bool value) { close_on_delete_ = value; }
    int GetErrno() const { return errno_; }

    int Read(void* buffer, int size) override;
    // Seeks where the descriptor allows it; reads otherwise.
    int Skip(int count) override;

   private:
    const int file_;
    bool close_on_delete_ = false;
    bool is_closed_ = false;
    int errno_ = 0;
    // Once a seek failed the descriptor is not seekable: skip by reading from then on.
    bool previous_seek_failed_ = false;
  };

 private:
  CopyingFileInputStream copying_input_;
  CopyingInputStreamAdaptor impl_;
};

// Writes a file descriptor through an 8192-byte buffer by default. Destruction flushes, but
// only Flush and Close report whether the bytes were written.
class FileOutputStream final : public CopyingOutputStreamAdaptor {
 public:
  explicit FileOutputStream(int file_descriptor, int block_size = -1);
  ~FileOutputStream() override;

  // Flushes, then closes whatever the flush gave; true when both succeeded.
  bool Close();
  void SetCloseOnDelete(bool value) { copying_output_.SetCloseOnDelete(value); }
  int GetErrno() const { return copying_output_.GetErrno(); }

  class CopyingFileOutputStream final : public CopyingOutputStream {
   public:
    explicit CopyingFileOutputStream(int file_descriptor) : file_(file_descriptor) {}
    ~CopyingFileOutputStream() override;

    bool Close();
    void SetCloseOnDelete(bool value) { close_on_delete_ = value; }
    int GetErrno() const { return errno_; }

    bool Write(const void* buffer, int size) override;

   private:
    const int file_;
    bool close_on_delete_ = false;
    bool is_closed_ = false;
    int errno_ = 0;
  };

 private:
  CopyingFileOutputStream copying_output_;
};

// Reads a std::istream.
class IstreamInputStream final : public ZeroCopyInputStream {
 public:
  explicit IstreamInputStream(std::istream* stream, int block_size = -1);

  bool Next(const void** data, int* size) override { return impl_.Next(data, size); }
  void BackUp(int count) override { impl_.BackUp(count); }
  bool Skip(int count) override { return impl_.Skip(count); }
  int64_t ByteCount() const override { return impl_.ByteCount(); }

 private:
  class CopyingIstreamInputStream final : public CopyingInputStream {
   public:
    explicit CopyingIstreamInputStream(std::istream* input) : input_(input) {}
    // -1 when the stream failed before its end.
    int Read(void* buffer, int size) override;

   private:
    std::istream* input_;
  };

  CopyingIstreamInputStream copying_input_;
  CopyingInputStreamAdaptor impl_;
};

// Writes a std::ostream. Destruction flushes the buffered bytes.
class OstreamOutputStream final : public ZeroCopyOutputStream {
 public:
  explicit OstreamOutputStream(std::ostream* stream, int block_size = -1);
  ~OstreamOutputStream() override;

  bool Next(void** data, int* size) override { return impl_.Next(data, size); }
  void BackUp(int count) override { impl_.BackUp(count); }
  int64_t ByteCount() const override { return impl_.ByteCount(); }

 private:
  class CopyingOstreamOutputStream final : public CopyingOutputStream {
   public:
    explicit CopyingOstreamOutputStream(std::ostream* output) : output_(output) {}
    // True while the stream stays good.
    bool Write(const void* buffer, int size) override;

   private:
    std::ostream* output_;
  };

  CopyingOstreamOutputStream copying_output_;
  CopyingOutputStreamAdaptor impl_;
};

// Reads the streams of a caller's array one after another. Neither the array nor the streams
// are owned; both must outlive this stream.
class ConcatenatingInputStream final : public ZeroCopyInputStream {
 public:
  ConcatenatingInputStream(ZeroCopyInputStream* const streams[], int count);

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override;
  bool ReadCord(KVTx_corex::Cord* cord, int count) override;
  bool AllowsAliasing() const override { return aliasing_allowed_; }
  bool CopyToByteSink(strings::KVTx_ByteSink* sink, int count) override;

 private:
  // Moves on to the next stream, keeping the count of the one left behind.
  void Retire();

  ZeroCopyInputStream* const* streams_;
  int stream_count_;
  int64_t bytes_retired_ = 0;
  bool aliasing_allowed_ = true;
};

// Reads a byte source. Blocks are the source's own contiguous pieces, consumed from the source
// when the next operation starts.
class ByteSourceInputStream final : public ZeroCopyInputStream {
 public:
  explicit ByteSourceInputStream(strings::ByteSource* source) : source_(source) {}
  ~ByteSourceInputStream() override;

  bool Next(const void** data, int* size) override;
  void BackUp(int count) override;
  bool Skip(int count) override;
  int64_t ByteCount() const override { return byte_count_ + pending_skip_; }
  bool ReadCord(KVTx_corex::Cord* cord, int count) override;
  bool CopyToByteSink(strings::KVTx_ByteSink* sink, int count) override;

 private:
  // Consumes from the source what the last Next handed out (and was not backed up).
  void SettlePending();

  strings::ByteSource* source_;
  // Bytes of the last block not yet consumed from the source.
  int64_t pending_skip_ = 0;
  int64_t byte_count_ = 0;
};

// Writes to a byte sink, letting the sink lend its own buffers. Bytes reach the sink when the
// next Next or WriteAliasedRaw starts, or on destruction.
class ByteSinkOutputStream final : public ZeroCopyOutputStream {
 public:
  ByteSinkOutputStream(strings::KVTx_ByteSink* sink, int size_hint);
  ~ByteSinkOutputStream() override { FinishWrite(); }

  bool Next(void** data, int* size) override;
  void BackUp(int count) override;
  int64_t ByteCount() const override { return byte_count_ + pending_size_; }
  // Hands the bytes to the sink by reference; they must stay valid while the sink uses them.
  bool WriteAliasedRaw(const void* data, int size) override;
  bool AllowsAliasing() const override { return true; }

 private:
  static constexpr int kScratchSize = 32;
  static constexpr uint32_t kScratchInUse = uint32_t{1} << 31;

  void FinishWrite();

  strings::KVTx_ByteSink* sink_;
  int64_t byte_count_ = 0;
  int pending_size_ = 0;
  // Low 31 bits: the bytes still expected; top bit: the last block is the scratch area.
  uint32_t hint_and_flag_;
  // The scratch area; when the sink lent its own buffer, the first 8 bytes remember it.
  char scratch_[kScratchSize];
};

}  // namespace io
}  // namespace KVTx_proto2
