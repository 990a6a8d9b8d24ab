/*
 * Adapts file descriptors, standard streams, byte sources and byte sinks to the block-oriented
 * interfaces, and chains several input streams into one. The descriptor and standard stream
 * classes supply plain copying reads and writes, which an adaptor turns into lent blocks. The byte
 * source and sink classes work on memory lent by the other side where possible. They settle a
 * block only when the next transfer or the destructor runs, so BackUp can still shorten it.
 */
#include "messages/io/zero_copy_stream_impl.h"

#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord_reader.h"
#include "messages/check_failure.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <istream>
#include <ostream>

namespace KVTx_proto2 {
namespace io {

// ---------------------------------------------------------------------------------------------
// File descriptors

FileInputStream::FileInputStream(int file_descriptor, int block_size)
    : copying_input_(file_descriptor), impl_(&copying_input_, block_size) {}

FileInputStream::CopyingFileInputStream::CopyingFileInputStream(int file_descriptor)
    : file_(file_descriptor) {
  // Reads must block: a non-blocking descriptor would end the input at the first pause.
  const int flags = fcntl(file_, F_GETFL);
  // The flag belongs to the open file description, so descriptors duplicated from this one become
  // blocking too.
  if (flags != -1) fcntl(file_, F_SETFL, flags & ~O_NONBLOCK);
}

FileInputStream::CopyingFileInputStream::~CopyingFileInputStream() {
  // The test of is_closed_ keeps an earlier explicit Close from tripping the check in Close. A
  // failure here goes unreported, since the object is going away.
  if (close_on_delete_ && !is_closed_) Close();
}

bool FileInputStream::CopyingFileInputStream::Close() {
  KVTX_PROTO_CHECK(!is_closed_, "");
  // Set before the outcome is known, so after a failed close the destructor does not try the
  // descriptor again.
  is_closed_ = true;
  int result;
  do {
    result = close(file_);
  } while (result < 0 && errno == EINTR);
  if (result != 0) {
    errno_ = errno;
    return false;
  }
  return true;
}

int FileInputStream::CopyingFileInputStream::Read(void* buffer, int size) {
  KVTX_PROTO_CHECK(!is_closed_, "");
  ssize_t result;
  do {
    result = read(file_, buffer, static_cast<size_t>(size));
  } while (result < 0 && errno == EINTR);
  if (result < 0) errno_ = errno;
  // 0 means the end of the file and -1 an error; a positive result may be smaller than `size`.
  return static_cast<int>(result);
}

int FileInputStream::CopyingFileInputStream::Skip(int count) {
  KVTX_PROTO_CHECK(!is_closed_, "");
  // A seek past the end of the file counts as skipped, as a read would end there anyway.
  if (!previous_seek_failed_ && lseek(file_, count, SEEK_CUR) != static_cast<off_t>(-1)) {
    return count;
  }
  // errno_ stays untouched, so GetErrno does not report a descriptor that merely cannot seek, such
  // as a pipe.
  previous_seek_failed_ = true;
  return CopyingInputStream::Skip(count);
}

// The base class is constructed before copying_output_, so it gets the address of a member that
// does not exist yet and may only store it.
FileOutputStream::FileOutputStream(int file_descriptor, int block_size)
    : CopyingOutputStreamAdaptor(&copying_output_, block_size), copying_output_(file_descriptor) {}

FileOutputStream::~FileOutputStream() {
  // Has to happen here: copying_output_ is destroyed before the base class destructor runs, and
  // the buffered bytes would then have nowhere to go.
  Flush();
}

bool FileOutputStream::Close() {
  const bool flush_succeeded = Flush();
  // Close stands first in the condition so that the descriptor is closed even when the flush
  // failed.
  return copying_output_.Close() && flush_succeeded;
}

FileOutputStream::CopyingFileOutputStream::~CopyingFileOutputStream() {
  if (close_on_delete_ && !is_closed_) Close();
}

bool FileOutputStream::CopyingFileOutputStream::Close() {
  KVTX_PROTO_CHECK(!is_closed_, "");
  is_closed_ = true;
  int result;
  do {
    result = close(file_);
  } while (result < 0 && errno == EINTR);
  if (result != 0) {
    errno_ = errno;
    return false;
  }
  return true;
}

// Loops because write may accept fewer bytes than asked: if 60 of 100 are taken, the next call
// passes the 40 from offset 60. After a false, part of the buffer may already be written.
bool FileOutputStream::CopyingFileOutputStream::Write(const void* buffer, int size) {
  KVTX_PROTO_CHECK(!is_closed_, "");
  const auto* data = static_cast<const char*>(buffer);
  int total = 0;
  while (total < size) {
    ssize_t bytes;
    do {
      bytes = write(file_, data + total, static_cast<size_t>(size - total));
    } while (bytes < 0 && errno == EINTR);
    if (bytes <= 0) {
      // A write of nothing is a failure without an error number.
      if (bytes < 0) errno_ = errno;
      return false;
    }
    total += static_cast<int>(bytes);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Standard streams

IstreamInputStream::IstreamInputStream(std::istream* stream, int block_size)
    : copying_input_(stream), impl_(&copying_input_, block_size) {}

int IstreamInputStream::CopyingIstreamInputStream::Read(void* buffer, int size) {
  input_->read(static_cast<char*>(buffer), size);
  const auto result = static_cast<int>(input_->gcount());
  // A short last read sets failbit as well as eofbit, so failbit alone does not mean an error.
  // With 5 bytes left and a size of 8 this returns 5, then 0 on the next call.
  if (result == 0 && input_->fail() && !input_->eof()) return -1;
  return result;
}

OstreamOutputStream::OstreamOutputStream(std::ostream* stream, int block_size)
    : copying_output_(stream), impl_(&copying_output_, block_size) {}

OstreamOutputStream::~OstreamOutputStream() {
  // The result is dropped, but a failed write can still be seen in the state of the std::ostream.
  impl_.Flush();
}

bool OstreamOutputStream::CopyingOstreamOutputStream::Write(const void* buffer, int size) {
  output_->write(static_cast<const char*>(buffer), size);
  // True means that the std::ostream took the bytes; they may still sit in its own buffer.
  return output_->good();
}

// ---------------------------------------------------------------------------------------------
// Concatenation

ConcatenatingInputStream::ConcatenatingInputStream(ZeroCopyInputStream* const streams[], int count)
    : streams_(streams), stream_count_(count) {
  // One stream without aliasing rules it out for the whole chain, because a reader cannot tell
  // which stream a block came from.
  for (int i = 0; i < count; ++i) {
    if (!streams[i]->AllowsAliasing()) {
      aliasing_allowed_ = false;
      break;
    }
  }
}

// Needs stream_count_ > 0. The count is added before the pointer moves, so ByteCount does not drop
// when a stream is left behind.
void ConcatenatingInputStream::Retire() {
  bytes_retired_ += streams_[0]->ByteCount();
  ++streams_;
  --stream_count_;
}

bool ConcatenatingInputStream::Next(const void** data, int* size) {
  while (stream_count_ > 0) {
    if (streams_[0]->Next(data, size)) return true;
    Retire();
  }
  return false;
}

void ConcatenatingInputStream::BackUp(int count) {
  // A stream is retired only by a later call, so after a successful Next the first stream is still
  // the one that lent the block.
  if (stream_count_ > 0) streams_[0]->BackUp(count);
}

bool ConcatenatingInputStream::Skip(int count) {
  while (stream_count_ > 0) {
    // Skip reports only success or failure, so the remainder comes from the byte counts. If a
    // stream at 10 is asked for 8 and ends at 13, the target is 18 and 5 bytes are left for the
    // next stream.
    const int64_t target = streams_[0]->ByteCount() + count;
    if (streams_[0]->Skip(count)) return true;
    // The stream ended first; skip the rest in the next one.
    count = static_cast<int>(target - streams_[0]->ByteCount());
    Retire();
  }
  return false;
}

bool ConcatenatingInputStream::CopyToByteSink(strings::KVTx_ByteSink* sink, int count) {
  while (stream_count_ > 0) {
    const int64_t target = streams_[0]->ByteCount() + count;
    if (streams_[0]->CopyToByteSink(sink, count)) return true;
    count = static_cast<int>(target - streams_[0]->ByteCount());
    Retire();
  }
  return false;
}

bool ConcatenatingInputStream::ReadCord(KVTx_corex::Cord* cord, int count) {
  // Treating the cord as a sink reuses the stream changes in CopyToByteSink.
  CordByteSink sink(cord);
  return CopyToByteSink(&sink, count);
}

int64_t ConcatenatingInputStream::ByteCount() const {
  if (stream_count_ == 0) return bytes_retired_;
  return bytes_retired_ + streams_[0]->ByteCount();
}

// ---------------------------------------------------------------------------------------------
// Byte sources and sinks

ByteSourceInputStream::~ByteSourceInputStream() {
  // Leave the source after every byte handed out.
  source_->Skip(static_cast<size_t>(pending_skip_));
}

// Moves the pending bytes into byte_count_, which leaves ByteCount unchanged. A second call in a
// row does nothing, since pending_skip_ is then 0.
void ByteSourceInputStream::SettlePending() {
  source_->Skip(static_cast<size_t>(pending_skip_));
  byte_count_ += pending_skip_;
  pending_skip_ = 0;
}

bool ByteSourceInputStream::Next(const void** data, int* size) {
  // Must come before Peek, which would otherwise show the piece already handed out.
  SettlePending();
  KVTx_corex::string_view piece = source_->Peek();
  // A piece larger than an int is handed out in int-sized parts.
  if (piece.size() > static_cast<size_t>(INT_MAX)) piece = piece.substr(0, INT_MAX);
  // The whole piece counts as consumed until BackUp lowers this number; the source itself has not
  // moved yet.
  pending_skip_ = static_cast<int64_t>(piece.size());
  *data = piece.data();
  *size = static_cast<int>(piece.size());
  return !piece.empty();
}

void ByteSourceInputStream::BackUp(int count) {
  KVTX_PROTO_CHECK(count <= pending_skip_, "");
  pending_skip_ -= count;
}

bool ByteSourceInputStream::Skip(int count) {
  // Settles the last block and skips in one step. With 4 bytes pending and a count of 10, 14 are
  // wanted; if the source has only 9, it advances by 9 and the result is false. A negative count
  // settles the block but also returns false.
  const int64_t wanted = pending_skip_ + std::max(count, 0);
  pending_skip_ = 0;
  const int64_t skipped = std::min<int64_t>(wanted, static_cast<int64_t>(source_->Available()));
  source_->Skip(static_cast<size_t>(skipped));
  byte_count_ += skipped;
  return skipped == wanted && count >= 0;
}

bool ByteSourceInputStream::CopyToByteSink(strings::KVTx_ByteSink* sink, int count) {
  // The block the last Next handed out was read already; the copy starts after it.
  SettlePending();
  // A negative count copies nothing and returns true, as in the base class.
  const int64_t wanted = std::max(count, 0);
  const int64_t n = std::min<int64_t>(wanted, static_cast<int64_t>(source_->Available()));
  source_->CopyTo(sink, static_cast<size_t>(n));
  byte_count_ += n;
  return n == wanted;
}

bool ByteSourceInputStream::ReadCord(KVTx_corex::Cord* cord, int count) {
  CordByteSink sink(cord);
  return CopyToByteSink(&sink, count);
}

// A negative hint becomes 0, and the top bit is cleared because it serves as the scratch flag.
ByteSinkOutputStream::ByteSinkOutputStream(strings::KVTx_ByteSink* sink, int size_hint)
    : sink_(sink), hint_and_flag_(static_cast<uint32_t>(std::max(size_hint, 0)) & ~kScratchInUse) {}

void ByteSinkOutputStream::FinishWrite() {
  if (pending_size_ <= 0) return;
  const char* buffer = scratch_;
  // Without the flag, scratch_ holds the address of the sink's buffer instead of data. It is
  // copied out with memcpy because a char array need not be aligned for a pointer.
  if ((hint_and_flag_ & kScratchInUse) == 0) std::memcpy(&buffer, scratch_, sizeof(buffer));
  // The sink recognises its own lent buffer and takes the bytes in place.
  sink_->Append(buffer, static_cast<size_t>(pending_size_));
  byte_count_ += pending_size_;
  pending_size_ = 0;
}

bool ByteSinkOutputStream::Next(void** data, int* size) {
  // Has to run first: the new block may reuse scratch_, which can still hold unsent bytes or the
  // address of the previous buffer.
  FinishWrite();
  const uint32_t hint = hint_and_flag_ & ~kScratchInUse;
  size_t allocated = 0;
  char* const buffer =
      sink_->GetAppendBuffer(kScratchSize, hint, scratch_, kScratchSize, &allocated);
  allocated = std::min(allocated, static_cast<size_t>(INT_MAX));
  if (buffer == scratch_) {
    hint_and_flag_ |= kScratchInUse;
  } else {
    hint_and_flag_ &= ~kScratchInUse;
    std::memcpy(scratch_, &buffer, sizeof(buffer));
  }
  // The hint shrinks by what was handed out and stops at zero.
  const uint32_t new_hint = allocated >= hint ? 0 : hint - static_cast<uint32_t>(allocated);
  // Keeps the flag set above. A hint of 100 with 32 bytes lent becomes 68; a hint of 20 becomes 0.
  hint_and_flag_ = (hint_and_flag_ & kScratchInUse) | new_hint;
  // The full block counts as written unless backed up: after lending 32 bytes, BackUp(20) leaves
  // 12 for FinishWrite to append.
  pending_size_ = static_cast<int>(allocated);
  *data = buffer;
  *size = pending_size_;
  return true;
}

void ByteSinkOutputStream::BackUp(int count) {
  KVTX_PROTO_CHECK(count <= pending_size_, "");
  pending_size_ -= count;
}

bool ByteSinkOutputStream::WriteAliasedRaw(const void* data, int size) {
  // Sends the buffered bytes first, so that the output keeps the order of the calls.
  FinishWrite();
  // The release function does nothing because the memory remains the caller's.
  sink_->AppendExternalMemory(
      KVTx_corex::string_view(static_cast<const char*>(data), static_cast<size_t>(size)), nullptr,
      [](void*) {});
  byte_count_ += size;
  return true;
}

}  // namespace io
}  // namespace KVTx_proto2
