/*
 * Writes and reads the wire format over streams that lend out their own blocks. Output may run up
 * to kSlopBytes past write_end_; where a block cannot take that, bytes go to patch_, and
 * pending_block_ remembers where they belong. Next switches between the two places, and Flush
 * settles pending bytes before a block is given back, skipped over or lent out. Input is read from
 * the window between buffer_ and buffer_end_, which RecomputeBufferLimits cuts at the nearest
 * limit and Refresh refills; the fallback and slow readers handle values that cross blocks.
 */
#include "messages/io/coded_stream.h"

#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/internal/resize_uninitialized.h"
#include "messages/arena.h"
#include "messages/check_failure.h"
#include "util/coding/varint_run.h"

#include <algorithm>
#include <array>
#include <limits>
#include <new>

namespace KVTx_proto2 {
namespace io {

// Payloads up to this size are copied even when the stream could keep a reference: a reference
// costs the stream a block of its own.
static constexpr int kMaxCopiedAliasedBytes = 511;

// Copied into each input stream when it is constructed, so a change does not reach streams that
// already exist.
int CodedInputStream::default_recursion_limit_ = 100;
bool CodedOutputStream::default_serialization_deterministic_ = false;

// ---------------------------------------------------------------------------------------------
// EpsCopyOutputStream

uint8_t* EpsCopyOutputStream::UnsafeVarint32Run(const uint32_t* values, int count, int readable,
                                                uint8_t* ptr) {
  return util::coding::EncodeVarint32Run(values, count, readable, ptr);
}

// When all `size` encoded bytes fit, one check covers the run. Otherwise space is checked before
// each value, which is enough because a 32-bit varint takes at most five bytes and may end in the
// slop.
uint8_t* EpsCopyOutputStream::WriteVarint32RunFallback(const uint32_t* values, int count, int size,
                                                       uint8_t* ptr) {
  if (HasSpace(ptr, size)) {
    for (int i = 0; i < count; ++i) ptr = UnsafeVarint(values[i], ptr);
    return ptr;
  }
  for (int i = 0; i < count; ++i) {
    ptr = EnsureSpace(ptr);
    ptr = UnsafeVarint(values[i], ptr);
  }
  return ptr;
}

// Makes the failure permanent but returns a usable position: callers may go on writing into
// patch_, which nobody reads any more, and test for the error later.
uint8_t* EpsCopyOutputStream::Error() {
  had_error_ = true;
  write_end_ = patch_ + kSlopBytes;
  return patch_;
}

// Starts writing at a block of `size` bytes, keeping its last kSlopBytes for overruns. If
// kSlopBytes were 16, a block of 100 would put write_end_ at ptr + 84. A size of 0 puts write_end_
// at patch_ itself, so the next space check goes straight to Next.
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

// Moves on once ptr has reached write_end_. From inside a block it continues in patch_, which then
// mirrors the block's last bytes; from patch_ it copies those bytes home and asks the stream for a
// new block.
uint8_t* EpsCopyOutputStream::Next(uint8_t* ptr) {
  if (stream_ == nullptr || had_error_) return Error();
  // Taken before write_end_ moves. With three bytes written past the end, those bytes are carried
  // to the start of the next region and writing resumes at offset 3.
  const int overrun = static_cast<int>(ptr - write_end_);
  if (pending_block_ == nullptr) {
    // The slop lies inside the block; continue in the patch buffer and copy it back later.
    std::memcpy(patch_, write_end_, kSlopBytes);
    pending_block_ = write_end_;
    write_end_ = patch_ + kSlopBytes;
    return patch_ + overrun;
  }
  // Only the bytes before write_end_ belong to the old block; the ones after it open the next
  // block.
  std::memcpy(pending_block_, patch_, write_end_ - patch_);
  void* data;
  int size;
  // An empty block is legal and just means asking again.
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
  // The source may start fewer than kSlopBytes into patch_, so the two ranges can overlap and
  // memcpy would not do.
  std::memmove(patch_, write_end_, kSlopBytes);
  pending_block_ = block;
  write_end_ = patch_ + size;
  return patch_ + overrun;
}

// One step may not be enough when blocks are tiny. With an overrun of 5 and a new block of 3
// bytes, ptr is still 2 past write_end_, so another block is needed. After an error Next returns
// patch_, which lies below write_end_, and the loop ends.
uint8_t* EpsCopyOutputStream::EnsureSpaceFallback(uint8_t* ptr) {
  do {
    ptr = Next(ptr);
  } while (ptr >= write_end_);
  return ptr;
}

// Puts all written bytes in the stream's block, leaves pending_block_ at the first unwritten byte
// and returns how many bytes of the block remain, or 0 after an error. write_end_ no longer
// matches that state, so each caller has to reset it, as SetInitialBuffer and Trim do.
int EpsCopyOutputStream::Flush(uint8_t* ptr) {
  // Bytes written into the slop of a patch region belong to the next block.
  while (!had_error_ && pending_block_ != nullptr && ptr > write_end_) ptr = Next(ptr);
  if (had_error_) return 0;
  if (pending_block_ == nullptr) {
    // The slop counts as spare here because it is part of the block.
    const int spare = static_cast<int>(write_end_ + kSlopBytes - ptr);
    pending_block_ = ptr;
    return spare;
  }
  const int written = static_cast<int>(ptr - patch_);
  std::memcpy(pending_block_, patch_, written);
  pending_block_ += written;
  return static_cast<int>(write_end_ - ptr);
}

// Gives the unused rest of the block back, so the stream's position matches the bytes written.
uint8_t* EpsCopyOutputStream::Trim(uint8_t* ptr) {
  if (had_error_) return ptr;
  const int spare = Flush(ptr);
  if (had_error_) return patch_;
  if (stream_ != nullptr) stream_->BackUp(spare);
  // An empty patch region: the next space check enters Next with no overrun and nothing to copy
  // back, and a new block is requested.
  write_end_ = pending_block_ = patch_;
  return patch_;
}

uint8_t* EpsCopyOutputStream::FlushAndResetBuffer(uint8_t* ptr) {
  if (had_error_) return patch_;
  const int spare = Flush(ptr);
  if (had_error_) return patch_;
  // Unlike Trim, this keeps the rest of the current block for further writing.
  return SetInitialBuffer(pending_block_, spare);
}

// In patch_ the difference may be negative: with 100 bytes handed out and ptr 2 past write_end_,
// the count is 102, since those two bytes will open the next block.
int64_t EpsCopyOutputStream::ByteCount(uint8_t* ptr) const {
  // Bytes handed out by the stream but not written yet.
  const int64_t unwritten =
      pending_block_ == nullptr ? write_end_ + kSlopBytes - ptr : write_end_ - ptr;
  return stream_->ByteCount() - unwritten;
}

void EpsCopyOutputStream::EnableAliasing(bool enabled) {
  aliasing_enabled_ = enabled && stream_ != nullptr && stream_->AllowsAliasing();
}

// Fills each region to the end of its slop before moving on, so ptr + room overruns write_end_ by
// exactly kSlopBytes, the most that Next can carry over.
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

// Short data that fits is copied; anything else goes to the stream by reference. Given ample room,
// 511 bytes are copied and 512 are not. A stream is required, which EnableAliasing checks before
// it turns aliasing on.
uint8_t* EpsCopyOutputStream::WriteAliasedRaw(const void* data, int size, uint8_t* ptr) {
  if (size <= kMaxCopiedAliasedBytes && size < write_end_ + kSlopBytes - ptr) {
    std::memcpy(ptr, data, size);
    return ptr + size;
  }
  if (had_error_) return ptr;
  // Earlier bytes must be settled and the spare room returned first, or the referenced data would
  // land in the wrong place.
  ptr = Trim(ptr);
  if (had_error_) return ptr;
  if (!stream_->WriteAliasedRaw(data, size)) return Error();
  return ptr;
}

uint8_t* EpsCopyOutputStream::WriteStringMaybeAliasedOutline(uint32_t field, std::string_view s,
                                                             uint8_t* ptr) {
  // One check covers both tag and length, each a varint of at most five bytes, because they may
  // run into the slop.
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

namespace {

// Does no bounds check: target needs room for cord.size() bytes.
uint8_t* CopyCordToArray(const KVTx_corex::Cord& cord, uint8_t* target) {
  for (KVTx_corex::string_view chunk : cord.Chunks()) {
    std::memcpy(target, chunk.data(), chunk.size());
    target += chunk.size();
  }
  return target;
}

}  // namespace

uint8_t* EpsCopyOutputStream::WriteString(uint32_t field, const KVTx_corex::Cord& c, uint8_t* ptr) {
  ptr = EnsureSpace(ptr);
  ptr = WriteTagToArray(field, 2, ptr);
  return WriteCordOutline(c, ptr);
}

// Leaves the space check to the caller; WriteString makes it before the tag, and the length may
// use the slop that is left.
uint8_t* EpsCopyOutputStream::WriteCordOutline(const KVTx_corex::Cord& c, uint8_t* ptr) {
  ptr = UnsafeVarint(static_cast<uint32_t>(c.size()), ptr);
  return WriteCord(c, ptr);
}

uint8_t* EpsCopyOutputStream::WriteCord(const KVTx_corex::Cord& c, uint8_t* ptr) {
  const size_t size = c.size();
  const auto avail = static_cast<size_t>(write_end_ + kSlopBytes - ptr);
  // With a plain array there is nowhere to get more room, so a cord that does not fit is an error.
  if (stream_ == nullptr) {
    if (size <= avail) return CopyCordToArray(c, ptr);
    return Error();
  }
  if (size <= avail && size < static_cast<size_t>(kMaxCopiedAliasedBytes) + 1) {
    return CopyCordToArray(c, ptr);
  }
  if (had_error_) return ptr;
  // Larger cords go to the stream whole, which needs its position to be exact.
  ptr = Trim(ptr);
  if (had_error_) return ptr;
  if (!stream_->WriteCord(c)) return Error();
  return ptr;
}

uint8_t* CodedOutputStream::WriteCordToArray(const KVTx_corex::Cord& cord, uint8_t* target) {
  return CopyCordToArray(cord, target);
}

// Passes over count bytes without setting them. With 10 bytes spare, a count of 25 and further
// blocks of 8 and 20, the count left falls to 15 and then 7, and writing resumes at offset 7 of
// the last block with 13 bytes left.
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

// Lends out the unwritten rest of the block, or the next block that is not empty. The write
// position stays at its start, so the caller must advance it separately.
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

// Reserves size contiguous bytes for the caller to fill. A null result is not always an error:
// with 5 bytes spare and 8 asked for, the position is unchanged and the caller can write another
// way.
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
  // Leaves the same empty state as Trim, so the next write asks the stream for a block.
  write_end_ = pending_block_ = patch_;
  *pp = patch_;
  uint8_t* const result = stream_->InternalGetDestinationDataBuffer(spare, size);
  // The spare bytes were not returned before the call, because the stream is told of them; when it
  // declines, they are given back here.
  if (result == nullptr && spare > 0) stream_->BackUp(spare);
  return result;
}

// ---------------------------------------------------------------------------------------------
// CodedOutputStream

CodedOutputStream::CodedOutputStream(ZeroCopyOutputStream* stream, bool do_eager_refresh)
    : impl_(stream, IsDefaultSerializationDeterministic(), &cur_),
      start_count_(stream->ByteCount()) {
  // A first block that is refused or empty raises no error here.
  if (do_eager_refresh) {
    void* data;
    int size;
    if (stream->Next(&data, &size) && size > 0) cur_ = impl_.SetInitialBuffer(data, size);
  }
}

// target must have room for both parts: a 300-byte string takes a two-byte length and so 302 bytes
// in all.
uint8_t* CodedOutputStream::WriteStringWithSizeToArray(std::string_view s, uint8_t* target) {
  target = EpsCopyOutputStream::UnsafeVarint(static_cast<uint32_t>(s.size()), target);
  std::memcpy(target, s.data(), s.size());
  return target + s.size();
}

// ---------------------------------------------------------------------------------------------
// CodedInputStream

CodedInputStream::CodedInputStream(ZeroCopyInputStream* input)
    : buffer_(nullptr), buffer_end_(nullptr), input_(input), total_bytes_read_(0),
      current_limit_(INT_MAX), recursion_budget_(default_recursion_limit_),
      recursion_limit_(default_recursion_limit_) {
  // The first block is fetched at once; if there is none, the window stays empty and the first
  // read finds that out.
  Refresh();
}

// Setting the limit to the array's size makes Refresh stop at the end before it would use the null
// input_.
CodedInputStream::CodedInputStream(const uint8_t* buffer, int size)
    : buffer_(buffer), buffer_end_(buffer + size), input_(nullptr), total_bytes_read_(size),
      current_limit_(size), recursion_budget_(default_recursion_limit_),
      recursion_limit_(default_recursion_limit_) {}

// Returns the unread bytes, so the next user of the input starts right after the last byte
// consumed.
CodedInputStream::~CodedInputStream() {
  if (input_ != nullptr) BackUpInputToCurrentPosition();
}

// Gives back the window, the part of the block hidden behind a limit and the part cut off at
// INT_MAX. The last was never added to total_bytes_read_, so it is not subtracted. With 5 bytes in
// the window and 3 hidden, both the input and the total go back by 8.
void CodedInputStream::BackUpInputToCurrentPosition() {
  const int backup_bytes = BufferSize() + buffer_size_after_limit_ + overflow_bytes_;
  if (backup_bytes > 0) {
    input_->BackUp(backup_bytes);
    total_bytes_read_ -= BufferSize() + buffer_size_after_limit_;
    buffer_end_ = buffer_;
    buffer_size_after_limit_ = 0;
    overflow_bytes_ = 0;
  }
}

// Undoes the previous cut, then cuts again; it must run after any change to a limit or to the
// total. total_bytes_read_ counts up to the end of the block, hidden bytes included, so a total of
// 100 with a limit of 90 moves buffer_end_ back by 10.
void CodedInputStream::RecomputeBufferLimits() {
  buffer_end_ += buffer_size_after_limit_;
  const int closest_limit = std::min(current_limit_, total_bytes_limit_);
  if (closest_limit < total_bytes_read_) {
    buffer_size_after_limit_ = total_bytes_read_ - closest_limit;
    buffer_end_ -= buffer_size_after_limit_;
  } else {
    buffer_size_after_limit_ = 0;
  }
}

// Replaces the window with the next block. Callers use up the old window first, since whatever is
// left in it would be lost.
bool CodedInputStream::Refresh() {
  // At a limit the input is not touched; reaching the total limit is not reported.
  if (buffer_size_after_limit_ > 0 || overflow_bytes_ > 0 || total_bytes_read_ == current_limit_) {
    if (total_bytes_read_ - buffer_size_after_limit_ >= total_bytes_limit_) {
      PrintTotalBytesLimitError();
    }
    return false;
  }
  const void* void_buffer;
  int buffer_size;
  do {
    if (!input_->Next(&void_buffer, &buffer_size)) {
      buffer_ = nullptr;
      buffer_end_ = nullptr;
      return false;
    }
  } while (buffer_size == 0);
  KVTX_PROTO_CHECK(buffer_size >= 0, "");
  buffer_ = static_cast<const uint8_t*>(void_buffer);
  buffer_end_ = buffer_ + buffer_size;
  // Compared by subtraction so that the sum cannot overflow. With a total of INT_MAX - 10 and a
  // block of 30, 10 bytes stay readable and 20 become overflow_bytes_.
  if (total_bytes_read_ <= INT_MAX - buffer_size) {
    total_bytes_read_ += buffer_size;
  } else {
    // Positions are ints: what lies beyond INT_MAX is cut off and given back on destruction.
    overflow_bytes_ = total_bytes_read_ - (INT_MAX - buffer_size);
    buffer_end_ -= overflow_bytes_;
    total_bytes_read_ = INT_MAX;
  }
  // The new block may reach past a limit. Nothing was hidden before this point, so no old cut is
  // undone.
  RecomputeBufferLimits();
  return true;
}

namespace {

// Decodes a varint of at most ten bytes from a window that holds ten bytes or ends with a
// terminating byte, keeping 32 bits; null (nothing consumed) when all ten bytes continue.
const uint8_t* DecodeVarint32(const uint8_t* p, uint32_t* value) {
  uint32_t result = 0;
  for (int i = 0; i < CodedInputStream::kMaxVarintBytes; ++i) {
    const uint32_t b = p[i];
    // Bytes six to ten are consumed but add nothing, as a negative 32-bit value is sent
    // sign-extended over ten bytes. The bytes AC 02 give 0x2C + (2 << 7) = 300.
    if (i < 5) result |= (b & 0x7F) << (7 * i);
    if (b < 0x80) {
      *value = result;
      return p + i + 1;
    }
  }
  return nullptr;
}

const uint8_t* DecodeVarint64(const uint8_t* p, uint64_t* value) {
  uint64_t result = 0;
  for (int i = 0; i < CodedInputStream::kMaxVarintBytes; ++i) {
    const uint64_t b = p[i];
    result |= (b & 0x7F) << (7 * i);  // of a tenth byte only bit 63 lands
    if (b < 0x80) {
      *value = result;
      return p + i + 1;
    }
  }
  return nullptr;
}

}  // namespace

// Returns the value, or -1 on failure; the wider type keeps -1 distinct from 0xFFFFFFFF, which
// comes back as 4294967295.
int64_t CodedInputStream::ReadVarint32Fallback(uint32_t first_byte_or_zero) {
  // If the window's last byte ends a varint, one that starts in the window also ends in it, so
  // decoding needs no check per byte even with fewer than ten bytes left.
  if (BufferSize() >= kMaxVarintBytes || (buffer_end_ > buffer_ && (buffer_end_[-1] & 0x80) == 0)) {
    uint32_t value;
    const uint8_t* const end = DecodeVarint32(buffer_, &value);
    if (end == nullptr) return -1;
    buffer_ = end;
    return value;
  }
  uint32_t value;
  if (KVTx_ReadVarint32Slow(&value)) return value;
  return -1;
}

bool CodedInputStream::KVTx_ReadVarint32Slow(uint32_t* value) {
  const std::pair<uint64_t, bool> p = ReadVarint64Fallback();
  *value = static_cast<uint32_t>(p.first);
  return p.second;
}

std::pair<uint64_t, bool> CodedInputStream::ReadVarint64Fallback() {
  if (BufferSize() >= kMaxVarintBytes || (buffer_end_ > buffer_ && (buffer_end_[-1] & 0x80) == 0)) {
    uint64_t value;
    const uint8_t* const end = DecodeVarint64(buffer_, &value);
    if (end == nullptr) return {0, false};
    buffer_ = end;
    return {value, true};
  }
  uint64_t value;
  const bool ok = KVTx_ReadVarint64Slow(&value);
  return {value, ok};
}

// Reads byte by byte across blocks. Unlike the decoders above, it has already consumed the bytes
// it read when it fails.
bool CodedInputStream::KVTx_ReadVarint64Slow(uint64_t* value) {
  uint64_t result = 0;
  int count = 0;
  uint32_t b;
  do {
    if (count == kMaxVarintBytes) {
      *value = 0;
      return false;
    }
    // A refill can succeed and still leave nothing readable when the total limit hides the whole
    // block; the second attempt is then refused.
    while (buffer_ == buffer_end_) {
      if (!Refresh()) {
        *value = 0;
        return false;
      }
    }
    b = *buffer_++;
    result |= static_cast<uint64_t>(b & 0x7F) << (7 * count);
    ++count;
  } while ((b & 0x80) != 0);
  *value = result;
  return true;
}

// A length takes at most five bytes, as the parse context reads it: a longer encoding, even of a
// small value, is refused by both readers alike, so that every parse path accepts the same input.
constexpr int kMaxSizeVarintBytes = 5;

// Returns a length from 0 to INT_MAX, or -1. Five bytes can still hold too much: FF FF FF FF 0F is
// 4294967295 and is refused.
int CodedInputStream::ReadVarintSizeAsIntFallback() {
  if (BufferSize() >= kMaxVarintBytes || (buffer_end_ > buffer_ && (buffer_end_[-1] & 0x80) == 0)) {
    uint64_t value;
    const uint8_t* const end = DecodeVarint64(buffer_, &value);
    // A failure leaves the read position where it was.
    if (end == nullptr || end - buffer_ > kMaxSizeVarintBytes ||
        value > static_cast<uint64_t>(INT_MAX)) {
      return -1;
    }
    buffer_ = end;
    return static_cast<int>(value);
  }
  return ReadVarintSizeAsIntSlow();
}

int CodedInputStream::ReadVarintSizeAsIntSlow() {
  // The encoding may span blocks, so its length is measured by stream position and not by
  // pointers.
  const int start = CurrentPosition();
  const std::pair<uint64_t, bool> p = ReadVarint64Fallback();
  if (!p.second || CurrentPosition() - start > kMaxSizeVarintBytes ||
      p.first > static_cast<uint64_t>(INT_MAX)) {
    return -1;
  }
  return static_cast<int>(p.first);
}

// Returns 0 both at an end and for a bad tag; legitimate_message_end_ tells the two apart.
uint32_t CodedInputStream::ReadTagFallback(uint32_t first_byte_or_zero) {
  const int buf_size = BufferSize();
  if (buf_size >= kMaxVarintBytes || (buf_size > 0 && (buffer_end_[-1] & 0x80) == 0)) {
    // The window is not empty here, so the zero stands for a real byte, and that byte is consumed.
    if (first_byte_or_zero == 0) {
      ++buffer_;
      return 0;
    }
    uint32_t tag;
    const uint8_t* const end = DecodeVarint32(buffer_, &tag);
    if (end == nullptr) return 0;
    buffer_ = end;
    return tag;
  }
  // An empty window at a limit that is not the total limit is the end of a delimited message.
  if (buf_size == 0 && (buffer_size_after_limit_ > 0 || total_bytes_read_ == current_limit_) &&
      total_bytes_read_ - buffer_size_after_limit_ < total_bytes_limit_) {
    legitimate_message_end_ = true;
    return 0;
  }
  return ReadTagSlow();
}

uint32_t CodedInputStream::ReadTagSlow() {
  if (buffer_ == buffer_end_) {
    if (!Refresh()) {
      // Stopping at the total limit alone is not a message end.
      const int current_position = total_bytes_read_ - buffer_size_after_limit_;
      // Input that simply runs out counts as an end too: with both limits at INT_MAX and 50 bytes
      // read, the first comparison holds.
      legitimate_message_end_ =
          current_position < total_bytes_limit_ || total_bytes_limit_ == current_limit_;
      return 0;
    }
  }
  // A refill may leave the window empty when a limit cuts the new block.
  if (buffer_ < buffer_end_ && *buffer_ < 0x80) return *buffer_++;
  const std::pair<uint64_t, bool> p = ReadVarint64Fallback();
  return p.second ? static_cast<uint32_t>(p.first) : 0;
}

// memcpy allows an unaligned buffer_ and keeps the wire's byte order, which is the host's order on
// a little-endian machine.
bool CodedInputStream::ReadLittleEndian16(uint16_t* value) {
  if (BufferSize() >= 2) {
    std::memcpy(value, buffer_, 2);
    buffer_ += 2;
    return true;
  }
  return ReadLittleEndian16Fallback(value);
}
bool CodedInputStream::ReadLittleEndian32(uint32_t* value) {
  if (BufferSize() >= 4) {
    std::memcpy(value, buffer_, 4);
    buffer_ += 4;
    return true;
  }
  return ReadLittleEndian32Fallback(value);
}
bool CodedInputStream::ReadLittleEndian64(uint64_t* value) {
  if (BufferSize() >= 8) {
    std::memcpy(value, buffer_, 8);
    buffer_ += 8;
    return true;
  }
  return ReadLittleEndian64Fallback(value);
}
bool CodedInputStream::ReadLittleEndian16Fallback(uint16_t* value) {
  // Reading into a local array joins a value split between blocks and leaves *value untouched on
  // failure.
  uint8_t bytes[2];
  if (!ReadRaw(bytes, 2)) return false;
  std::memcpy(value, bytes, 2);
  return true;
}
bool CodedInputStream::ReadLittleEndian32Fallback(uint32_t* value) {
  uint8_t bytes[4];
  if (!ReadRaw(bytes, 4)) return false;
  std::memcpy(value, bytes, 4);
  return true;
}
bool CodedInputStream::ReadLittleEndian64Fallback(uint64_t* value) {
  uint8_t bytes[8];
  if (!ReadRaw(bytes, 8)) return false;
  std::memcpy(value, bytes, 8);
  return true;
}

// Copies across as many blocks as needed. On failure the bytes found so far have been copied and
// consumed.
bool CodedInputStream::ReadRaw(void* buffer, int size) {
  if (size < 0) return false;
  auto* out = static_cast<uint8_t*>(buffer);
  int current_buffer_size;
  while ((current_buffer_size = BufferSize()) < size) {
    if (current_buffer_size > 0) std::memcpy(out, buffer_, current_buffer_size);
    out += current_buffer_size;
    size -= current_buffer_size;
    buffer_ += current_buffer_size;
    if (!Refresh()) return false;
  }
  // At the end of the input buffer_ may be null, and memcpy must not get a null pointer even for
  // zero bytes.
  if (size > 0) std::memcpy(out, buffer_, size);
  buffer_ += size;
  return true;
}

bool CodedInputStream::ReadString(std::string* buffer, int size) {
  if (size < 0) return false;
  if (BufferSize() >= size) {
    // The fill is skipped because every byte is overwritten by the copy.
    KVTx_corex::strings_internal::STLStringResizeUninitialized(buffer, size);
    if (size > 0) std::memcpy(buffer->data(), buffer_, size);
    buffer_ += size;
    return true;
  }
  return ReadStringFallback(buffer, size);
}

bool CodedInputStream::ReadStringFallback(std::string* buffer, int size) {
  buffer->clear();
  // Reserve only what the closest limit makes possible: a forged length is not allocated.
  const int closest_limit = std::min(current_limit_, total_bytes_limit_);
  // With no limit set, or with 5000 bytes asked for and 100 left before the limit, nothing is
  // reserved and the string grows as data arrives.
  if (closest_limit != INT_MAX) {
    const int bytes_to_limit = closest_limit - CurrentPosition();
    if (bytes_to_limit > 0 && size > 0 && size <= bytes_to_limit) buffer->reserve(size);
  }
  int current_buffer_size;
  while ((current_buffer_size = BufferSize()) < size) {
    if (current_buffer_size > 0) {
      buffer->append(reinterpret_cast<const char*>(buffer_), current_buffer_size);
    }
    size -= current_buffer_size;
    buffer_ += current_buffer_size;
    if (!Refresh()) return false;
  }
  buffer->append(reinterpret_cast<const char*>(buffer_), size);
  buffer_ += size;
  return true;
}

// With aliasing the view points into the stream's block; otherwise it points into scratch and
// changes with it. Callers must allow for either lifetime.
bool CodedInputStream::ReadStringPiece(KVTx_corex::string_view* out, int size,
                                       std::string* scratch) {
  if (size < 0) return false;
  if (aliasing_enabled_ && BufferSize() >= size) {
    *out = KVTx_corex::string_view(reinterpret_cast<const char*>(buffer_), size);
    buffer_ += size;
    return true;
  }
  if (!ReadString(scratch, size)) return false;
  *out = *scratch;
  return true;
}

// An empty view means failure as well as a size of 0.
KVTx_corex::string_view CodedInputStream::ReadStringPiece(int size, std::string* scratch) {
  KVTx_corex::string_view out;
  if (!ReadStringPiece(&out, size, scratch)) return KVTx_corex::string_view();
  return out;
}

namespace {

// The bytes of `num_elements` elements of T rounded up to a multiple of 8.
template <typename T>
size_t AlignedArrayBytes(size_t num_elements) {
  KVTX_PROTO_CHECK(num_elements <= (std::numeric_limits<size_t>::max() & ~size_t{7}) / sizeof(T),
                   "Requested size is too large to fit into size_t.");
  // 13 one-byte elements give 16; the check above leaves room for this rounding.
  return (num_elements * sizeof(T) + 7) & ~size_t{7};
}

}  // namespace

// Tries three ways in turn: a pointer into the window, the caller's storage if it is large enough,
// then a new block recorded in *storage and *capacity. Without an arena the old block is deleted
// with *capacity as its size, so that must be the size it was allocated with.
bool CodedInputStream::ReadAliasedArray(const char** out, int size, char** storage, int* capacity,
                                        Arena* arena) {
  if (size < 0) return false;
  if (aliasing_enabled_ && BufferSize() >= size) {
    *out = reinterpret_cast<const char*>(buffer_);
    buffer_ += size;
    return true;
  }
  if (*capacity >= size) {
    if (!ReadRaw(*storage, size)) return false;
    *out = *storage;
    return true;
  }
  // Bytes beyond the window are read first, so that a forged size allocates nothing.
  std::string pending;
  const bool in_window = BufferSize() >= size;
  // A failed read returns before the old storage is deleted, so the caller's pointer stays valid.
  if (!in_window && !ReadString(&pending, size)) return false;
  char* fresh;
  if (arena != nullptr) {
    fresh = static_cast<char*>(arena->AllocateForArray(AlignedArrayBytes<char>(size)));
  } else {
    if (*storage != nullptr) ::operator delete(*storage, static_cast<size_t>(*capacity));
    fresh = static_cast<char*>(::operator new(static_cast<size_t>(size)));
  }
  *storage = fresh;
  *capacity = size;
  if (in_window) {
    std::memcpy(fresh, buffer_, size);
    buffer_ += size;
  } else {
    std::memcpy(fresh, pending.data(), size);
  }
  *out = fresh;
  return true;
}

std::pair<const char*, bool> CodedInputStream::ReadAliasedArray(int size, char** storage,
                                                                int* capacity, Arena* arena) {
  // Gives a size of 0 a non-null pointer, leaving null to mean failure.
  static const char kEmpty[1] = {0};
  if (size == 0) return {kEmpty, true};
  char* const old_storage = *storage;
  const char* out;
  if (!ReadAliasedArray(&out, size, storage, capacity, arena)) return {nullptr, false};
  return {out, *storage == old_storage};
}

// Needs an empty window with nothing hidden, so that the input stands at total_bytes_read_. With a
// limit of 100, 90 bytes read and 20 asked for, it takes the 10 that are allowed, stops at the
// limit and fails.
bool CodedInputStream::ReadCordFromInput(KVTx_corex::Cord* output, int size) {
  const int closest_limit = std::min(current_limit_, total_bytes_limit_);
  const int available = closest_limit - total_bytes_read_;
  if (size > available) {
    total_bytes_read_ = closest_limit;
    if (available > 0) input_->ReadCord(output, available);
    return false;
  }
  total_bytes_read_ += size;
  return input_->ReadCord(output, size);
}

bool CodedInputStream::CopyToByteSinkFromInput(strings::KVTx_ByteSink* sink, int size) {
  const int closest_limit = std::min(current_limit_, total_bytes_limit_);
  const int available = closest_limit - total_bytes_read_;
  if (size > available) {
    total_bytes_read_ = closest_limit;
    if (available > 0) input_->CopyToByteSink(sink, available);
    return false;
  }
  total_bytes_read_ += size;
  return input_->CopyToByteSink(sink, size);
}

bool CodedInputStream::ReadCord(KVTx_corex::Cord* output, int size) {
  if (size < 0) {
    output->Clear();
    return false;
  }
  if (size >= kMaxCordBytesToCopy && input_ != nullptr) {
    // Let the input hand over its own nodes.
    output->Clear();
    // Unread bytes return to the input first, so the cord starts at the current position.
    BackUpInputToCurrentPosition();
    return ReadCordFromInput(output, size);
  }
  const int n = std::min(size, BufferSize());
  *output = KVTx_corex::string_view(reinterpret_cast<const char*>(buffer_), n);
  buffer_ += n;
  size -= n;
  if (size == 0) return true;
  // Hidden bytes mean the data continues past a limit, so the rest must not be fetched; a plain
  // array has no more to fetch.
  if (input_ == nullptr || buffer_size_after_limit_ + overflow_bytes_ > 0) return false;
  return ReadCordFromInput(output, size);
}

bool CodedInputStream::CopyToByteSink(strings::KVTx_ByteSink* sink, int size) {
  if (size < 0) return false;
  if (size >= kMaxCordBytesToCopy && input_ != nullptr) {
    BackUpInputToCurrentPosition();
    return CopyToByteSinkFromInput(sink, size);
  }
  const int n = std::min(size, BufferSize());
  sink->Append(reinterpret_cast<const char*>(buffer_), n);
  buffer_ += n;
  size -= n;
  if (size == 0) return true;
  // On this failure the sink has already received the window's bytes.
  if (input_ == nullptr || buffer_size_after_limit_ + overflow_bytes_ > 0) return false;
  return CopyToByteSinkFromInput(sink, size);
}

bool CodedInputStream::Skip(int count) {
  if (count < 0) return false;
  const int original_buffer_size = BufferSize();
  if (count <= original_buffer_size) {
    buffer_ += count;
    return true;
  }
  return SkipFallback(count, original_buffer_size);
}

// Uses up the window, then lets the input skip the rest without lending out blocks. With 50 to
// skip, 20 in the window and 10 more before the limit, it moves to the limit and fails.
bool CodedInputStream::SkipFallback(int count, int original_buffer_size) {
  if (buffer_size_after_limit_ > 0) {
    // A limit cut the block: it ends before the skip does.
    buffer_ += original_buffer_size;
    return false;
  }
  count -= original_buffer_size;
  buffer_ = nullptr;
  buffer_end_ = buffer_;
  const int closest_limit = std::min(current_limit_, total_bytes_limit_);
  const int bytes_until_limit = closest_limit - total_bytes_read_;
  if (bytes_until_limit < count) {
    if (bytes_until_limit > 0) {
      total_bytes_read_ = closest_limit;
      input_->Skip(bytes_until_limit);
    }
    return false;
  }
  if (!input_->Skip(count)) {
    // The input stopped somewhere short of the target, so the position is taken from its own
    // count.
    total_bytes_read_ = static_cast<int>(input_->ByteCount());
    return false;
  }
  total_bytes_read_ += count;
  return true;
}

// Shows the window without consuming it; the caller skips what it used.
bool CodedInputStream::GetDirectBufferPointer(const void** data, int* size) {
  if (BufferSize() == 0 && !Refresh()) return false;
  *data = buffer_;
  *size = BufferSize();
  return true;
}

// Limits only ever narrow. At position 40 with a limit of 100, pushing 30 sets it to 70, while
// pushing 80 or a negative value changes nothing. The old absolute limit is returned either way
// and must be handed to PopLimit.
int CodedInputStream::PushLimit(int byte_limit) {
  const int current_position = CurrentPosition();
  const int old_limit = current_limit_;
  if (byte_limit >= 0 && byte_limit <= INT_MAX - current_position &&
      byte_limit < current_limit_ - current_position) {
    current_limit_ = current_position + byte_limit;
    RecomputeBufferLimits();
  }
  return old_limit;
}

void CodedInputStream::PopLimit(int limit) {
  current_limit_ = limit;
  // Brings back the bytes of the block that the inner limit had hidden.
  RecomputeBufferLimits();
  // An end seen inside the nested message does not end the outer one.
  legitimate_message_end_ = false;
}

int CodedInputStream::BytesUntilLimit() const {
  if (current_limit_ == INT_MAX) return -1;
  return current_limit_ - CurrentPosition();
}

void CodedInputStream::SetTotalBytesLimit(int total_bytes_limit) {
  // The limit cannot go behind bytes already consumed: at position 60, a request for 50 gives 60.
  total_bytes_limit_ = std::max(CurrentPosition(), total_bytes_limit);
  RecomputeBufferLimits();
}

int CodedInputStream::BytesUntilTotalBytesLimit() const {
  if (total_bytes_limit_ == INT_MAX) return -1;
  return total_bytes_limit_ - CurrentPosition();
}

void CodedInputStream::SetRecursionLimit(int limit) {
  // Keeps the depth already in use: with a limit of 100 and a budget of 97, a new limit of 50
  // leaves 47.
  recursion_budget_ += limit - recursion_limit_;
  recursion_limit_ = limit;
}

std::pair<int, int> CodedInputStream::IncrementRecursionDepthAndPushLimit(int byte_limit) {
  const int old_limit = PushLimit(byte_limit);
  // The budget goes negative once nesting is too deep; refusing it is left to the caller.
  return {old_limit, --recursion_budget_};
}

bool CodedInputStream::DecrementRecursionDepthAndPopLimit(int limit) {
  // Read before PopLimit, which clears the flag.
  const bool result = legitimate_message_end_;
  PopLimit(limit);
  ++recursion_budget_;
  return result;
}

bool CodedInputStream::CheckEntireMessageConsumedAndPopLimit(int limit) {
  const bool result = legitimate_message_end_;
  PopLimit(limit);
  return result;
}

int CodedInputStream::ReadLengthAndPushLimit() {
  uint32_t length;
  // An unreadable length pushes a limit of 0, so reading stops at the current position.
  return PushLimit(ReadVarint32(&length) ? static_cast<int>(length) : 0);
}

void CodedInputStream::EnableAliasing(bool enabled) {
  // An array can always be pointed into; a stream has to allow it.
  aliasing_enabled_ = enabled && (input_ == nullptr || input_->AllowsAliasing());
}

}  // namespace io

// ---------------------------------------------------------------------------------------------
// ZeroCopyCodedInputStream

bool ZeroCopyCodedInputStream::Next(const void** data, int* size) {
  if (!cis_->GetDirectBufferPointer(data, size)) return false;
  // The whole window is handed over, so it is consumed at once.
  cis_->Skip(*size);
  return true;
}

bool ZeroCopyCodedInputStream::ReadCord(KVTx_corex::Cord* cord, int count) {
  if (cord->empty()) return cis_->ReadCord(cord, count);
  // The stream's ReadCord replaces its target, so existing contents are kept by reading into a
  // temporary and appending, even when the read falls short.
  KVTx_corex::Cord tmp;
  const bool result = cis_->ReadCord(&tmp, count);
  cord->Append(std::move(tmp));
  return result;
}

}  // namespace KVTx_proto2
