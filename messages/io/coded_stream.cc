#include "messages/io/coded_stream.h"

#include <algorithm>

namespace KVTx_proto2 {
namespace io {

// Payloads up to this size are copied even when the stream could keep a reference: a reference
// costs the stream a block of its own.
static constexpr int kMaxCopiedAliasedBytes = 511;

int CodedInputStream::default_recursion_limit_ = 100;
bool CodedOutputStream::default_serialization_deterministic_ = false;

// ---------------------------------------------------------------------------------------------
// EpsCopyOutputStream

uint8_t* EpsCopyOutputStream::Error() {
  had_error_ = true;
  write_end_ = patch_ + kSlopBytes;
  return patch_;
}

uint8_t* EpsCopyOutputStream::SetInitialBuffer(void* data, int size) {
  auto* const ptr = static_cast<uint8_t*>(data);
  if (size > kSlopBytes) {
    write_end_ = ptr + size - kSlopBytes;
    pending_block_ = nullptr;
    return ptr;
  }
  // The block is too small to hold the slop: write into the patch buffer and copy later.
  write_end_ = patch_ + size;
  pending_block_ = ptr;
  return patch_;
}

uint8_t* EpsCopyOutputStream::Next(uint8_t* ptr) {
  if (stream_ == nullptr || had_error_) return Error();
  const int overrun = static_cast<int>(ptr - write_end_);
  if (pending_block_ == nullptr) {
    // The slop lies inside the block; continue in the patch buffer and copy it back later.
    std::memcpy(patch_, write_end_, kSlopBytes);
    pending_block_ = write_end_;
    write_end_ = patch_ + kSlopBytes;
    return patch_ + overrun;
  }
  std::memcpy(pending_block_, patch_, write_end_ - patch_);
  void* data;
  int size;
  do {
    if (!stream_->Next(&data, &size) || size < 0) return Error();
  } while (size == 0);
  auto* const block = static_cast<uint8_t*>(data);
  if (size > kSlopBytes) {
    std::memcpy(block, write_end_, kSlopBytes);
    write_end_ = block + size - kSlopBytes;
    pending_block_ = nullptr;
    return block + overrun;
  }
  std::memmove(patch_, write_end_, kSlopBytes);
  pending_block_ = block;
  write_end_ = patch_ + size;
  return patch_ + overrun;
}

uint8_t* EpsCopyOutputStream::EnsureSpaceFallback(uint8_t* ptr) {
  do {
    ptr = Next(ptr);
  } while (ptr >= write_end_);
  return ptr;
}

int EpsCopyOutputStream::Flush(uint8_t* ptr) {
  // Bytes written into the slop of a patch region belong to the next block.
  while (!had_error_ && pending_block_ != nullptr && ptr > write_end_) ptr = Next(ptr);
  if (had_error_) return 0;
  if (pending_block_ == nullptr) {
    const int spare = static_cast<int>(write_end_ + kSlopBytes - ptr);
    pending_block_ = ptr;
    return spare;
  }
  const int written = static_cast<int>(ptr - patch_);
  std::memcpy(pending_block_, patch_, written);
  pending_block_ += written;
  return static_cast<int>(write_end_ - ptr);
}

uint8_t* EpsCopyOutputStream::Trim(uint8_t* ptr) {
  if (had_error_) return ptr;
  const int spare = Flush(ptr);
  if (had_error_) return patch_;
  if (stream_ != nullptr) stream_->BackUp(spare);
  write_end_ = pending_block_ = patch_;
  return patch_;
}

uint8_t* EpsCopyOutputStream::FlushAndResetBuffer(uint8_t* ptr) {
  if (had_error_) return patch_;
  const int spare = Flush(ptr);
  if (had_error_) return patch_;
  return SetInitialBuffer(pending_block_, spare);
}

int64_t EpsCopyOutputStream::ByteCount(uint8_t* ptr) const {
  // Bytes handed out by the stream but not written yet.
  const int64_t unwritten =
      pending_block_ == nullptr ? write_end_ + kSlopBytes - ptr : write_end_ - ptr;
  return stream_->ByteCount() - unwritten;
}

void EpsCopyOutputStream::EnableAliasing(bool enabled) {
  aliasing_enabled_ = enabled && stream_ != nullptr && stream_->AllowsAliasing();
}

uint8_t* EpsCopyOutputStream::WriteRawFallback(const void* data, int size, uint8_t* ptr) {
  auto* src = static_cast<const uint8_t*>(data);
  int room = static_cast<int>(write_end_ + kSlopBytes - ptr);
  while (room < size) {
    std::memcpy(ptr, src, room);
    size -= room;
    src += room;
    ptr = EnsureSpaceFallback(ptr + room);
    room = static_cast<int>(write_end_ + kSlopBytes - ptr);
  }
  std::memcpy(ptr, src, size);
  return ptr + size;
}

uint8_t* EpsCopyOutputStream::WriteAliasedRaw(const void* data, int size, uint8_t* ptr) {
  if (size <= kMaxCopiedAliasedBytes && size < write_end_ + kSlopBytes - ptr) {
    std::memcpy(ptr, data, size);
    return ptr + size;
  }
  if (had_error_) return ptr;
  ptr = Trim(ptr);
  if (had_error_) return ptr;
  if (!stream_->WriteAliasedRaw(data, size)) return Error();
  return ptr;
}

uint8_t* EpsCopyOutputStream::WriteStringMaybeAliasedOutline(uint32_t field, std::string_view s,
                                                             uint8_t* ptr) {
  ptr = EnsureSpace(ptr);
  ptr = WriteTagToArray(field, 2, ptr);
  ptr = UnsafeVarint(static_cast<uint32_t>(s.size()), ptr);
  return WriteRawMaybeAliased(s.data(), static_cast<int>(s.size()), ptr);
}

uint8_t* EpsCopyOutputStream::WriteStringOutline(uint32_t field, std::string_view s, uint8_t* ptr) {
  ptr = EnsureSpace(ptr);
  ptr = WriteTagToArray(field, 2, ptr);
  ptr = UnsafeVarint(static_cast<uint32_t>(s.size()), ptr);
  return WriteRaw(s.data(), static_cast<int>(s.size()), ptr);
}

bool EpsCopyOutputStream::Skip(int count, uint8_t** pp) {
  if (count < 0) return false;
  if (had_error_) {
    *pp = patch_;
    return false;
  }
  int size = Flush(*pp);
  if (had_error_) {
    *pp = patch_;
    return false;
  }
  void* data = pending_block_;
  while (size < count) {
    count -= size;
    if (stream_ == nullptr || !stream_->Next(&data, &size) || size < 0) {
      *pp = Error();
      return false;
    }
  }
  *pp = SetInitialBuffer(static_cast<uint8_t*>(data) + count, size - count);
  return true;
}

bool EpsCopyOutputStream::GetDirectBufferPointer(void** data, int* size, uint8_t** pp) {
  if (had_error_) {
    *pp = patch_;
    return false;
  }
  *size = Flush(*pp);
  if (had_error_) {
    *pp = patch_;
    return false;
  }
  *data = pending_block_;
  while (*size == 0) {
    if (stream_ == nullptr || !stream_->Next(data, size) || *size < 0) {
      *pp = Error();
      return false;
    }
  }
  *pp = SetInitialBuffer(*data, *size);
  return true;
}

uint8_t* EpsCopyOutputStream::GetDirectBufferForNBytesAndAdvance(int size, uint8_t** pp) {
  if (had_error_) {
    *pp = patch_;
    return nullptr;
  }
  const int spare = Flush(*pp);
  if (had_error_) {
    *pp = patch_;
    return nullptr;
  }
  uint8_t* const start = pending_block_;
  if (size >= 0 && spare >= size) {
    *pp = SetInitialBuffer(start + size, spare - size);
    return start;
  }
  *pp = SetInitialBuffer(start, spare);
  return nullptr;
}

uint8_t* EpsCopyOutputStream::InternalGetDestinationDataBuffer(int size, uint8_t** pp) {
  if (had_error_) {
    *pp = patch_;
    return nullptr;
  }
  const int spare = Flush(*pp);
  if (had_error_ || stream_ == nullptr) {
    *pp = Error();
    return nullptr;
  }
  write_end_ = pending_block_ = patch_;
  *pp = patch_;
  uint8_t* const result = stream_->InternalGetDestinationDataBuffer(spare, size);
  if (result == nullptr && spare > 0) stream_->BackUp(spare);
  return result;
}

// ---------------------------------------------------------------------------------------------
// CodedOutputStream

CodedOutputStream::CodedOutputStream(ZeroCopyOutputStream* stream, bool do_eager_refresh)
    : impl_(stream, IsDefaultSerializationDeterministic(), &cur_),
      start_count_(stream->ByteCount()) {
  if (do_eager_refresh) {
    void* data;
    int size;
    if (stream->Next(&data, &size) && size > 0) cur_ = impl_.SetInitialBuffer(data, size);
  }
}

uint8_t* CodedOutputStream::WriteStringWithSizeToArray(std::string_view s, uint8_t* target) {
  target = EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(s.size()), target);
  std::memcpy(target, s.data(), s.size());
  return target + s.size();
}

}  // namespace io
}  // namespace KVTx_proto2
