/*
 * Lends out memory instead of copying it: Next hands out a block and counts all of it as used, and
 * BackUp then returns the unused tail. Array, string and cord streams lend pieces of their own
 * storage, while the copying adaptors lend one internal buffer that they fill from a reader or
 * drain into a writer. The limiting stream wraps another input and tracks how far its last block
 * ran past the limit. Counters carry the state between calls, so a BackUp belongs directly after
 * the Next it corrects, and output has to be backed up before it is flushed, consumed or
 * destroyed.
 */
#include "messages/io/zero_copy_stream_impl_lite.h"

#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord_reader.h"
#include "corelib/strings/internal/resize_uninitialized.h"
#include "messages/check_failure.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>

namespace KVTx_proto2 {
namespace io {

// ---------------------------------------------------------------------------------------------
// Arrays

ArrayInputStream::ArrayInputStream(const void* data, int size, int block_size)
    : data_(static_cast<const uint8_t*>(data)), size_(size),
      block_size_(block_size > 0 ? block_size : size) {}

// Blocks are cut at block_size_ and at the array's end: 10 bytes with block size 4 give 4, 4 and
// 2. A failed call clears last_returned_size_, so BackUp after the end fails its check.
bool ArrayInputStream::Next(const void** data, int* size) {
  if (position_ < size_) {
    last_returned_size_ = std::min(block_size_, size_ - position_);
    *data = data_ + position_;
    *size = last_returned_size_;
    position_ += last_returned_size_;
    return true;
  }
  last_returned_size_ = 0;
  return false;
}

// Clearing last_returned_size_ allows one BackUp per Next, even when the first returned less than
// the whole block.
void ArrayInputStream::BackUp(int count) {
  KVTX_PROTO_CHECK(last_returned_size_ > 0,
                   "BackUp() can only be called after a successful Next().");
  KVTX_PROTO_CHECK(count <= last_returned_size_, "");
  KVTX_PROTO_CHECK(count >= 0, "");
  position_ -= count;
  last_returned_size_ = 0;
}

bool ArrayInputStream::Skip(int count) {
  KVTX_PROTO_CHECK(count >= 0, "");
  last_returned_size_ = 0;
  // Comparing with the space left, not position_ + count, keeps a huge count from overflowing int.
  if (count > size_ - position_) {
    position_ = size_;
    return false;
  }
  position_ += count;
  return true;
}

ArrayOutputStream::ArrayOutputStream(void* data, int size, int block_size)
    : data_(static_cast<uint8_t*>(data)), size_(size),
      block_size_(block_size > 0 ? block_size : size) {}

bool ArrayOutputStream::Next(void** data, int* size) {
  if (position_ < size_) {
    last_returned_size_ = std::min(block_size_, size_ - position_);
    *data = data_ + position_;
    *size = last_returned_size_;
    position_ += last_returned_size_;
    return true;
  }
  last_returned_size_ = 0;
  return false;
}

void ArrayOutputStream::BackUp(int count) {
  KVTX_PROTO_CHECK(count <= last_returned_size_,
                   "BackUp() can not exceed the size of the last Next() call.");
  KVTX_PROTO_CHECK(count >= 0, "");
  position_ -= count;
  // Unlike in the input stream, the allowance shrinks instead of dropping to zero, so after a
  // 4-byte block BackUp(1) and then BackUp(3) both pass.
  last_returned_size_ -= count;
}

// ---------------------------------------------------------------------------------------------
// Strings

bool StringOutputStream::Next(void** data, int* size) {
  KVTX_PROTO_CHECK(target_ != nullptr, "");
  const size_t old_size = target_->size();
  // Spare capacity is used up before the string doubles: size 5 with capacity 30 lends 25 bytes,
  // size 30 with capacity 30 grows to 60 and lends 30.
  size_t new_size = old_size < target_->capacity() ? target_->capacity() : 2 * old_size;
  // The block handed out must fit an int.
  new_size = std::min(new_size, old_size + static_cast<size_t>(INT_MAX));
  // An empty string without capacity would double to 0; the floor of 16 gives it a block.
  new_size = std::max<size_t>(new_size, 16);
  KVTx_corex::strings_internal::STLStringResizeUninitialized(target_, new_size);
  *data = target_->data() + old_size;
  *size = static_cast<int>(new_size - old_size);
  return true;
}

void StringOutputStream::BackUp(int count) {
  KVTX_PROTO_CHECK(count >= 0, "");
  KVTX_PROTO_CHECK(target_ != nullptr, "");
  KVTX_PROTO_CHECK(static_cast<size_t>(count) <= target_->size(), "");
  target_->resize(target_->size() - count);
}

int64_t StringOutputStream::ByteCount() const {
  KVTX_PROTO_CHECK(target_ != nullptr, "");
  return static_cast<int64_t>(target_->size());
}

// ---------------------------------------------------------------------------------------------
// Copying adaptors

int CopyingInputStream::Skip(int count) {
  char junk[4096];
  int skipped = 0;
  // Skipping 10000 bytes asks for 4096, 4096 and 1808; a shorter Read just adds another round.
  while (skipped < count) {
    const int bytes = Read(junk, std::min(count - skipped, static_cast<int>(sizeof(junk))));
    if (bytes <= 0) return skipped;  // end of input or an error
    skipped += bytes;
  }
  return skipped;
}

CopyingInputStreamAdaptor::CopyingInputStreamAdaptor(CopyingInputStream* copying_stream,
                                                     int block_size)
    : copying_stream_(copying_stream),
      buffer_size_(block_size > 0 ? block_size : kDefaultBlockSize) {}

CopyingInputStreamAdaptor::~CopyingInputStreamAdaptor() {
  if (owns_copying_stream_) delete copying_stream_;
}

void CopyingInputStreamAdaptor::AllocateBufferIfNeeded() {
  if (buffer_ == nullptr) buffer_.reset(new uint8_t[buffer_size_]);
}

void CopyingInputStreamAdaptor::FreeBuffer() {
  KVTX_PROTO_CHECK(backup_bytes_ == 0, "");
  buffer_used_ = 0;
  buffer_.reset();
}

bool CopyingInputStreamAdaptor::Next(const void** data, int* size) {
  if (failed_) return false;
  AllocateBufferIfNeeded();
  // Backed-up bytes come before a new Read, which would overwrite them. position_ already counts
  // them, so it stays as it is.
  if (backup_bytes_ > 0) {
    *data = buffer_.get() + buffer_used_ - backup_bytes_;
    *size = backup_bytes_;
    backup_bytes_ = 0;
    return true;
  }
  buffer_used_ = copying_stream_->Read(buffer_.get(), buffer_size_);
  if (buffer_used_ <= 0) {
    // 0 is a plain end of input: a later Next reads again. An error is final.
    if (buffer_used_ < 0) failed_ = true;
    FreeBuffer();
    return false;
  }
  position_ += buffer_used_;
  *data = buffer_.get();
  *size = buffer_used_;
  return true;
}

void CopyingInputStreamAdaptor::BackUp(int count) {
  KVTX_PROTO_CHECK(backup_bytes_ == 0 && buffer_ != nullptr,
                   " BackUp() can only be called after Next().");
  KVTX_PROTO_CHECK(count <= buffer_used_,
                   " Can't back up over more bytes than were returned by the last call to Next().");
  KVTX_PROTO_CHECK(count >= 0, " Parameter to BackUp() can't be negative.");
  backup_bytes_ = count;
}

bool CopyingInputStreamAdaptor::Skip(int count) {
  KVTX_PROTO_CHECK(count >= 0, "");
  if (failed_) return false;
  if (backup_bytes_ >= count) {
    backup_bytes_ -= count;
    return true;
  }
  // With 3 bytes backed up, Skip(10) takes those 3 first and asks the reader for 7. Only the 7 are
  // added to position_, which counted the 3 when they were read.
  count -= backup_bytes_;
  backup_bytes_ = 0;
  const int skipped = copying_stream_->Skip(count);
  position_ += skipped;
  return skipped == count;
}

CopyingOutputStreamAdaptor::CopyingOutputStreamAdaptor(CopyingOutputStream* copying_stream,
                                                       int block_size)
    : copying_stream_(copying_stream),
      buffer_size_(block_size > 0 ? block_size : kDefaultBlockSize) {}

CopyingOutputStreamAdaptor::~CopyingOutputStreamAdaptor() {
  // The buffer is drained while the writer still exists. A failure here goes unreported, so a
  // caller who needs the result calls Flush first.
  WriteBuffer();
  if (owns_copying_stream_) delete copying_stream_;
}

void CopyingOutputStreamAdaptor::AllocateBufferIfNeeded() {
  if (buffer_ == nullptr) buffer_.reset(new uint8_t[buffer_size_]);
}

void CopyingOutputStreamAdaptor::FreeBuffer() {
  buffer_used_ = 0;
  buffer_.reset();
}

// Runs from Next, Flush, BackUp(0) and the destructor. It sends everything up to buffer_used_, so
// after a Next the unwritten tail must be backed up first.
bool CopyingOutputStreamAdaptor::WriteBuffer() {
  if (failed_) return false;
  if (buffer_used_ == 0) return true;
  if (copying_stream_->Write(buffer_.get(), buffer_used_)) {
    position_ += buffer_used_;
    buffer_used_ = 0;
    return true;
  }
  // The buffered bytes are lost with the writer.
  failed_ = true;
  FreeBuffer();
  return false;
}

bool CopyingOutputStreamAdaptor::Next(void** data, int* size) {
  if (buffer_used_ == buffer_size_ && !WriteBuffer()) return false;
  AllocateBufferIfNeeded();
  *data = buffer_.get() + buffer_used_;
  *size = buffer_size_ - buffer_used_;
  buffer_used_ = buffer_size_;
  return true;
}

void CopyingOutputStreamAdaptor::BackUp(int count) {
  if (count == 0) {
    WriteBuffer();
    return;
  }
  KVTX_PROTO_CHECK(count >= 0, "");
  // A successful Next leaves buffer_used_ at buffer_size_, so a lower value shows that no block is
  // out or that it was already backed up.
  KVTX_PROTO_CHECK(buffer_used_ == buffer_size_, " BackUp() can only be called after Next().");
  KVTX_PROTO_CHECK(count <= buffer_used_,
                   " Can't back up over more bytes than were returned by the last call to Next().");
  buffer_used_ -= count;
}

// Payloads smaller than the buffer need at most two rounds. With an 8-byte buffer holding 6, a
// 5-byte payload puts 2 bytes in, the second Next writes the full 8 out, and the last 3 bytes go
// in front with 5 backed up.
bool CopyingOutputStreamAdaptor::WriteAliasedRaw(const void* data, int size) {
  if (size >= buffer_size_) {
    // Large payloads skip the buffer: flush it, then one direct write.
    if (!Flush() || !copying_stream_->Write(data, size)) return false;
    position_ += size;
    return true;
  }
  const auto* in = static_cast<const uint8_t*>(data);
  for (;;) {
    void* out;
    int out_size;
    if (!Next(&out, &out_size)) return false;
    if (size <= out_size) {
      std::memcpy(out, in, size);
      // If the payload ends exactly at the buffer's end this is BackUp(0), which writes the buffer
      // out at once.
      BackUp(out_size - size);
      return true;
    }
    std::memcpy(out, in, out_size);
    in += out_size;
    size -= out_size;
  }
}

bool CopyingOutputStreamAdaptor::WriteCord(const KVTx_corex::Cord& cord) {
  for (KVTx_corex::string_view chunk : cord.Chunks()) {
    if (!WriteAliasedRaw(chunk.data(), static_cast<int>(chunk.size()))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Limiting

LimitingInputStream::LimitingInputStream(ZeroCopyInputStream* input, int64_t limit)
    : input_(input), limit_(limit), prior_bytes_read_(input->ByteCount()) {}

LimitingInputStream::~LimitingInputStream() {
  // Give back what the input handed out beyond the limit.
  if (limit_ < 0) input_->BackUp(static_cast<int>(-limit_));
}

// With limit 5 and an 8-byte block, limit_ becomes -3 and the caller sees 5 bytes. The input now
// stands 3 bytes too far, so nobody else may move it until BackUp or the destructor has returned
// them.
bool LimitingInputStream::Next(const void** data, int* size) {
  if (limit_ <= 0) return false;
  if (!input_->Next(data, size)) return false;
  limit_ -= *size;
  if (limit_ < 0) *size += static_cast<int>(limit_);  // cut the overshoot
  return true;
}

void LimitingInputStream::BackUp(int count) {
  if (limit_ < 0) {
    // The caller's count and the overshoot go back in one call, since an input may accept only one
    // BackUp per block: with limit_ at -3, BackUp(2) returns 5 bytes and leaves limit_ at 2.
    input_->BackUp(static_cast<int>(count - limit_));
    limit_ = count;
  } else {
    input_->BackUp(count);
    limit_ += count;
  }
}

bool LimitingInputStream::Skip(int count) {
  if (count > limit_) {
    // The input is already past the limit; moving it would lose the overshoot that is still to be
    // given back.
    if (limit_ < 0) return false;
    input_->Skip(static_cast<int>(limit_));
    limit_ = 0;
    return false;
  }
  if (!input_->Skip(count)) return false;
  limit_ -= count;
  return true;
}

int64_t LimitingInputStream::ByteCount() const {
  if (limit_ < 0) return input_->ByteCount() + limit_ - prior_bytes_read_;
  return input_->ByteCount() - prior_bytes_read_;
}

bool LimitingInputStream::ReadCord(KVTx_corex::Cord* cord, int count) {
  if (count <= 0) return true;
  if (count <= limit_) {
    if (!input_->ReadCord(cord, count)) return false;
    limit_ -= count;
    return true;
  }
  // Asking for more than the limit still delivers what is left, then reports failure. A negative
  // limit_ stays untouched so that the destructor can settle it.
  if (limit_ > 0) input_->ReadCord(cord, static_cast<int>(limit_));
  if (limit_ > 0) limit_ = 0;
  return false;
}

bool LimitingInputStream::CopyToByteSink(strings::KVTx_ByteSink* sink, int count) {
  if (count <= 0) return true;
  if (count <= limit_) {
    if (!input_->CopyToByteSink(sink, count)) return false;
    limit_ -= count;
    return true;
  }
  if (limit_ > 0) input_->CopyToByteSink(sink, static_cast<int>(limit_));
  if (limit_ > 0) limit_ = 0;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Cords

CordInputStream::CordInputStream(const KVTx_corex::Cord* cord)
    : it_(cord->char_begin()), length_(cord->size()), bytes_remaining_(length_) {
  LoadChunkData();
}

bool CordInputStream::LoadChunkData() {
  if (bytes_remaining_ != 0) {
    const KVTx_corex::string_view chunk = KVTx_corex::Cord::ChunkRemaining(it_);
    data_ = chunk.data();
    size_ = available_ = chunk.size();
    return true;
  }
  size_ = available_ = 0;
  return false;
}

// `skip` counts from the first byte not handed out. In chunks of 500 and 700 with 200 bytes backed
// up, a skip of 300 advances 500 - 200 + 300 = 600, leaving a 600-byte window in the second chunk.
bool CordInputStream::NextChunk(size_t skip) {
  // Keeps calls after the end from advancing the iterator past it.
  if (size_ == 0) return false;
  // The iterator stands at the window's start.
  KVTx_corex::Cord::Advance(&it_, size_ - available_ + skip);
  bytes_remaining_ -= skip;
  return LoadChunkData();
}

bool CordInputStream::Next(const void** data, int* size) {
  if (available_ > 0 || NextChunk(0)) {
    *data = data_ + size_ - available_;
    *size = static_cast<int>(available_);
    bytes_remaining_ -= available_;
    available_ = 0;
    return true;
  }
  return false;
}

void CordInputStream::BackUp(int count) {
  // Only bytes of the current window can be given back.
  KVTX_PROTO_CHECK(static_cast<size_t>(count) <= size_ - available_, "");
  available_ += count;
  bytes_remaining_ += count;
}

bool CordInputStream::Skip(int count) {
  if (count < 0) return false;
  const auto n = static_cast<size_t>(count);
  if (n <= available_) {
    available_ -= n;
    bytes_remaining_ -= n;
    return true;
  }
  // Skipping exactly to the end succeeds.
  const bool enough = n <= bytes_remaining_;
  // The count is clamped to keep the iterator inside the cord. The result is ignored because it is
  // false both at and beyond the end.
  NextChunk(std::min(n, bytes_remaining_));
  return enough;
}

bool CordInputStream::ReadCord(KVTx_corex::Cord* cord, int count) {
  // The iterator lags behind the bytes handed out and has to catch up before reading; afterwards
  // LoadChunkData rebuilds the window from its new place.
  KVTx_corex::Cord::Advance(&it_, size_ - available_);
  const size_t n = std::min(static_cast<size_t>(std::max(count, 0)), bytes_remaining_);
  cord->Append(KVTx_corex::Cord::AdvanceAndRead(&it_, n));
  bytes_remaining_ -= n;
  LoadChunkData();
  return n == static_cast<size_t>(std::max(count, 0));
}

bool CordInputStream::CopyToByteSink(strings::KVTx_ByteSink* sink, int count) {
  // A cord sink takes shared nodes instead of copies.
  if (sink->GetTypeId() == strings::KVTx_TypeId::For<CordByteSink>()) {
    return ReadCord(static_cast<CordByteSink*>(sink)->cord(), count);
  }
  return ZeroCopyInputStream::CopyToByteSink(sink, count);
}

CordOutputStream::CordOutputStream(size_t size_hint)
    : size_hint_(size_hint), state_(State::kNoBuffer) {}

CordOutputStream::CordOutputStream(KVTx_corex::Cord cord, size_t size_hint)
    : cord_(std::move(cord)), size_hint_(size_hint),
      state_(cord_.empty() ? State::kNoBuffer : State::kTakeTail) {}

// state_ is declared before buffer_, so the parameter is examined before it is moved from;
// swapping the two members would break that.
CordOutputStream::CordOutputStream(KVTx_corex::CordBuffer buffer, size_t size_hint)
    : size_hint_(size_hint),
      state_(buffer.length() < buffer.capacity() ? State::kBufferOpen : State::kBufferFull),
      buffer_(std::move(buffer)) {}

CordOutputStream::CordOutputStream(KVTx_corex::Cord cord, KVTx_corex::CordBuffer buffer,
                                   size_t size_hint)
    : cord_(std::move(cord)), size_hint_(size_hint),
      state_(buffer.length() < buffer.capacity() ? State::kBufferOpen : State::kBufferFull),
      buffer_(std::move(buffer)) {}

bool CordOutputStream::Next(void** data, int* size) {
  // Without a hint each new block is about as large as everything so far, so block sizes
  // double up to the cord's block limit; with one the stream stops exactly at the hint.
  constexpr size_t kMinBlockSize = 128;
  const size_t written = cord_.size() + buffer_.length();
  size_t desired;
  size_t max_size;
  // A hint of 10 with 4 bytes written lends at most 6. Once the hint is reached, sizing goes on as
  // if none had been given.
  if (size_hint_ > written) {
    desired = max_size = size_hint_ - written;
  } else {
    desired = std::max(written, kMinBlockSize);
    max_size = SIZE_MAX;
  }
  switch (state_) {
  case State::kTakeTail:
    buffer_ = cord_.GetAppendBuffer(desired, 16);
    break;
  case State::kBufferOpen:
    break;
  case State::kBufferFull:
    cord_.Append(std::move(buffer_));
    [[fallthrough]];
  case State::kNoBuffer:
    buffer_ = KVTx_corex::CordBuffer::CreateWithDefaultLimit(desired);
    break;
  }
  std::span<char> room = buffer_.available();
  if (room.size() > max_size) {
    room = room.first(max_size);
    state_ = State::kBufferOpen;
  } else {
    state_ = State::kBufferFull;
  }
  // All the room counts as written from here on, which is why ByteCount and Consume give the true
  // contents only after BackUp.
  buffer_.IncreaseLengthBy(room.size());
  *data = room.data();
  *size = static_cast<int>(room.size());
  return true;
}

void CordOutputStream::BackUp(int count) {
  if (count <= 0) return;
  const auto n = static_cast<size_t>(count);
  if (n <= buffer_.length()) {
    buffer_.SetLength(buffer_.length() - n);
    state_ = State::kBufferOpen;
    return;
  }
  // More than the buffer holds (only against the contract, e.g. right after WriteCord): the
  // buffer's bytes go first, the rest comes off the cord's end.
  const size_t from_cord = std::min(n - buffer_.length(), cord_.size());
  buffer_ = KVTx_corex::CordBuffer();
  // With 600 bytes in the cord and 5 in the buffer, BackUp(105) drops the buffer and takes 100 off
  // the cord; a larger count stops at an empty cord.
  cord_.RemoveSuffix(from_cord);
  state_ = State::kTakeTail;
}

int64_t CordOutputStream::ByteCount() const {
  return static_cast<int64_t>(cord_.size() + buffer_.length());
}

bool CordOutputStream::WriteCord(const KVTx_corex::Cord& cord) {
  // Buffered bytes go in before the new cord to keep the order.
  if (buffer_.length() > 0) cord_.Append(std::move(buffer_));
  buffer_ = KVTx_corex::CordBuffer();
  cord_.Append(cord);
  state_ = State::kTakeTail;
  return true;
}

// size_hint_ is kept, so the hint also applies to the cord built next.
KVTx_corex::Cord CordOutputStream::Consume() {
  if (buffer_.length() > 0) cord_.Append(std::move(buffer_));
  buffer_ = KVTx_corex::CordBuffer();
  state_ = State::kNoBuffer;
  return std::move(cord_);
}

}  // namespace io
}  // namespace KVTx_proto2
