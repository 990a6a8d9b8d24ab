#include "messages/parse_context.h"

#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/check_failure.h"
#include "messages/io/coded_stream.h"
#include "messages/message_lite.h"
#include "messages/repeated_field.h"
#include "messages/string_piece_field.h"
#include "messages/unknown_field_parser_internal.h"
#include "messages/wire_format_lite.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_range.h"

#include <bit>
#include <cstdio>

namespace KVTx_proto2 {
namespace internal {

namespace {

// Appends the varint encoding of `value`.
inline void AppendVarint(uint64_t value, std::string* s) {
  char buf[10];
  int n = 0;
  while (value >= 0x80) {
    buf[n++] = static_cast<char>(value | 0x80);
    value >>= 7;
  }
  buf[n++] = static_cast<char>(value);
  s->append(buf, n);
}

// Pulls the next non-empty block; false at the end of the stream. A negative size breaks the
// stream's contract and is taken as the end.
inline bool NextNonEmpty(io::ZeroCopyInputStream* stream, const void** data, int* size,
                         int* total_remaining) {
  while (stream->Next(data, size)) {
    if (*size < 0) return false;
    *total_remaining -= *size;
    if (*size > 0) return true;
  }
  return false;
}

}  // namespace

int ParseContext::DefaultRecursionLimit() {
  return io::CodedInputStream::GetDefaultRecursionLimit();
}

// ---------------------------------------------------------------------------------------------
// Setting up and moving between buffers.

const char* EpsCopyInputStream::InitFrom(std::string_view flat) {
  total_remaining_ = 0;
  const int size = static_cast<int>(flat.size());
  if (size <= kSlopBytes) return InitFrom(flat, patch_);
  limit_ = kSlopBytes;
  SetChunkEnd(flat.data() + size - kSlopBytes, false);
  stop_at_ = chunk_end_;
  pending_chunk_ = patch_;
  if (alias_mode_ == kOnPatch) alias_mode_ = kNoDelta;
  return flat.data();
}

const char* EpsCopyInputStream::InitFrom(std::string_view flat, char* copy) {
  total_remaining_ = 0;
  const size_t size = flat.size();
  if (size > 0) std::memcpy(copy, flat.data(), size);
  // The slop after the input reads as zeros.
  std::memset(copy + size, 0, kSlopBytes);
  limit_ = 0;
  SetChunkEnd(copy + size, true);
  stop_at_ = chunk_end_;
  pending_chunk_ = nullptr;
  if (alias_mode_ == kOnPatch) {
    alias_mode_ = reinterpret_cast<uintptr_t>(flat.data()) - reinterpret_cast<uintptr_t>(copy);
  }
  return copy;
}

const char* EpsCopyInputStream::InitFrom(io::ZeroCopyInputStream* stream) {
  stream_ = stream;
  limit_ = INT_MAX;
  const void* data;
  int size;
  if (stream->Next(&data, &size) && size >= 0) {
    total_remaining_ -= size;
    if (size > kSlopBytes) {
      const char* const ptr = static_cast<const char*>(data);
      limit_ -= size - kSlopBytes;
      SetChunkEnd(ptr + size - kSlopBytes, false);
      stop_at_ = chunk_end_;
      pending_chunk_ = patch_;
      if (alias_mode_ == kOnPatch) alias_mode_ = kNoDelta;
      return ptr;
    }
    // A small block ends where the patch buffer ends, so that the next block's head lands
    // right after it once the first refill moves it down.
    SetChunkEnd(patch_ + kSlopBytes, false);
    stop_at_ = chunk_end_;
    pending_chunk_ = patch_;
    char* const start = patch_ + kPatchBufferSize - size;
    if (size > 0) std::memcpy(start, data, size);
    return start;
  }
  total_remaining_ = 0;
  pending_size_ = 0;
  SetChunkEnd(patch_, true);
  stop_at_ = chunk_end_;
  pending_chunk_ = nullptr;
  return patch_;
}

const char* EpsCopyInputStream::InitFrom(io::ZeroCopyInputStream* stream, int limit) {
  if (limit == -1) return InitFrom(stream);
  total_remaining_ = limit;
  const char* const ptr = InitFrom(stream);
  limit_ = limit + static_cast<int>(ptr - chunk_end_);
  stop_at_ = chunk_end_ + std::min(0, limit_);
  return ptr;
}

const char* EpsCopyInputStream::NextBuffer(int overrun, int group_depth) {
  if (pending_chunk_ == nullptr) return nullptr;
  if (pending_chunk_ != patch_) {
    // A large block whose head is already behind the old slop: parse it in place.
    SetChunkEnd(pending_chunk_ + pending_size_ - kSlopBytes, false);
    const char* const res = pending_chunk_;
    pending_chunk_ = patch_;
    if (alias_mode_ == kOnPatch) alias_mode_ = kNoDelta;
    return res;
  }
  std::memmove(patch_, chunk_end_, kSlopBytes);
  // Leave the stream untouched when the message provably ends in the bytes already read, so
  // that a coded-stream merge never consumes bytes beyond its message.
  if (total_remaining_ > 0 &&
      (group_depth < 0 ||
       !ParsingEndsInBuffer(patch_ + overrun, patch_ + kSlopBytes, group_depth))) {
    const void* data;
    int size;
    if (NextNonEmpty(stream_, &data, &size, &total_remaining_)) {
      if (size > kSlopBytes) {
        std::memcpy(patch_ + kSlopBytes, data, kSlopBytes);
        pending_chunk_ = static_cast<const char*>(data);
        pending_size_ = size;
        SetChunkEnd(patch_ + kSlopBytes, false);
      } else {
        std::memcpy(patch_ + kSlopBytes, data, size);
        SetChunkEnd(patch_ + size, false);
      }
      if (alias_mode_ >= kNoDelta) alias_mode_ = kOnPatch;
      return patch_;
    }
    total_remaining_ = 0;
  }
  // End of input: the parser may still consume the copied tail.
  if (alias_mode_ == kNoDelta) {
    alias_mode_ = reinterpret_cast<uintptr_t>(chunk_end_) - reinterpret_cast<uintptr_t>(patch_);
  }
  pending_chunk_ = nullptr;
  // The tail copied from the old buffer is the last of the input: what follows it in the patch
  // buffer is left over from earlier blocks.
  SetChunkEnd(patch_ + kSlopBytes, true);
  pending_size_ = 0;
  return patch_;
}

const char* EpsCopyInputStream::Next() {
  const char* const p = NextBuffer(0, -1);
  if (p == nullptr) {
    stop_at_ = chunk_end_;
    SetEndOfStream();
    return nullptr;
  }
  limit_ -= static_cast<int>(chunk_end_ - p);
  stop_at_ = chunk_end_ + std::min(0, limit_);
  return p;
}

std::pair<const char*, bool> EpsCopyInputStream::DoneFallback(int overrun, int group_depth) {
  if (limit_ < overrun) return {nullptr, true};  // the last field crossed the limit
  for (;;) {
    const char* p = NextBuffer(overrun, group_depth);
    if (p == nullptr) break;
    limit_ += static_cast<int>(p - chunk_end_);
    p += overrun;
    overrun = static_cast<int>(p - chunk_end_);
    if (overrun < 0) {
      stop_at_ = chunk_end_ + std::min(limit_, 0);
      return {p, false};
    }
  }
  // Only a parse that ended exactly on a field boundary ended cleanly.
  if (overrun != 0) return {nullptr, true};
  stop_at_ = chunk_end_;
  SetEndOfStream();
  return {chunk_end_, true};
}

int EpsCopyInputStream::UnconsumedStreamBytes(const char* ptr) const {
  if (pending_chunk_ == patch_) return static_cast<int>(chunk_end_ + kSlopBytes - ptr);
  return pending_size_ + static_cast<int>(chunk_end_ - ptr);
}

void EpsCopyInputStream::BackUp(const char* ptr) {
  const int count = UnconsumedStreamBytes(ptr);
  if (count > 0) {
    stream_->BackUp(count);
    total_remaining_ += count;
  }
}

// ---------------------------------------------------------------------------------------------
// Payloads that reach beyond the current buffer.

const char* EpsCopyInputStream::SkipFallback(const char* ptr, int size) {
  if (size < 0) return nullptr;
  return AppendSize(ptr, size, [](const char*, int) {});
}

const char* EpsCopyInputStream::ReadArrayFallback(const char* ptr, char* out, int size) {
  if (size < 0) return nullptr;
  return AppendSize(ptr, size, [&out](const char* p, int n) {
    std::memcpy(out, p, n);
    out += n;
  });
}

const char* EpsCopyInputStream::ReadStringFallback(const char* ptr, int size, std::string* s) {
  s->clear();
  if (size < 0) return nullptr;
  if (HasEnoughTillLimit(size, ptr)) s->reserve(std::min(size, kMaxReserveBytes));
  return AppendSize(ptr, size, [s](const char* p, int n) { s->append(p, n); });
}

const char* EpsCopyInputStream::AppendStringFallback(const char* ptr, int size, std::string* s) {
  if (size < 0) return nullptr;
  if (HasEnoughTillLimit(size, ptr)) s->reserve(s->size() + std::min(size, kMaxReserveBytes));
  return AppendSize(ptr, size, [s](const char* p, int n) { s->append(p, n); });
}

const char* EpsCopyInputStream::ReadCord(const char* ptr, int size, KVTx_corex::Cord* cord) {
  // Small values inside the current buffer are copied at once.
  constexpr int kMaxCopiedCordBytes = 512;
  const int avail = static_cast<int>(readable_end_ - ptr);
  if (size >= 0 && size <= std::min(avail, kMaxCopiedCordBytes)) {
    *cord = KVTx_corex::string_view(ptr, static_cast<size_t>(size));
    return ptr + size;
  }
  return ReadCordFallback(ptr, size, cord);
}

const char* EpsCopyInputStream::ReadCordFallback(const char* ptr, int size,
                                                 KVTx_corex::Cord* cord) {
  if (size < 0) return nullptr;
  const int requested = size;
  const int bytes_to_limit = static_cast<int>(chunk_end_ - ptr) + limit_;
  // The bytes read from the stream and not yet parsed, which a stream can take back.
  const int avail = static_cast<int>(chunk_end_ + kSlopBytes - ptr);
  if (stream_ == nullptr) {
    if (size <= readable_end_ - ptr) {
      *cord = KVTx_corex::string_view(ptr, static_cast<size_t>(size));
      return ptr + size;
    }
    // The value replaces what the cord held, as the in-buffer copy does.
    cord->Clear();
    return AppendSize(ptr, size, [cord](const char* p, int n) {
      cord->Append(KVTx_corex::string_view(p, static_cast<size_t>(n)));
    });
  }
  if (size > bytes_to_limit) return nullptr;
  if (limit_ <= 0) {
    // The region ends inside the buffer, which it must not leave (see CopyToByteSink): the
    // value is copied from it.
    *cord = KVTx_corex::string_view(ptr, static_cast<size_t>(size));
    return ptr + size;
  }
  // Give the unread bytes back so that the stream itself supplies the value.
  if (avail > kPatchBufferSize || !InPatchBuffer(ptr)) {
    cord->Clear();
    stream_->BackUp(avail);
    total_remaining_ += avail;
  } else if (avail == kSlopBytes && pending_chunk_ != nullptr && pending_chunk_ != patch_) {
    cord->Clear();
    stream_->BackUp(pending_size_);
    total_remaining_ += pending_size_;
  } else {
    if (pending_chunk_ == nullptr) {
      // The input ends before the value: the cord keeps what came of it.
      *cord = KVTx_corex::string_view(
          ptr, static_cast<size_t>(std::max<std::ptrdiff_t>(0, readable_end_ - ptr)));
      SetEndOfStream();
      return nullptr;
    }
    *cord = KVTx_corex::string_view(ptr, static_cast<size_t>(avail));
    size -= avail;
    if (pending_chunk_ != patch_) {
      const int back = pending_size_ - kSlopBytes;
      stream_->BackUp(back);
      total_remaining_ += back;
    }
  }
  if (total_remaining_ < size) return nullptr;
  total_remaining_ -= size;
  if (!stream_->ReadCord(cord, size)) return nullptr;
  const char* const p = InitFrom(stream_);
  limit_ = bytes_to_limit - requested + static_cast<int>(p - chunk_end_);
  stop_at_ = chunk_end_ + std::min(0, limit_);
  return p;
}

const char* EpsCopyInputStream::ReadStringPiece(const char* ptr, int size,
                                                StringPieceField* field) {
  // Bytes at hand are input, so a view of them names the caller's own bytes.
  if (!CanReadFromPtr(size, ptr)) return ReadStringPieceFallback(ptr, size, field);
  if (alias_mode_ <= kOnPatch) {
    field->CopyFrom(KVTx_corex::string_view(ptr, static_cast<size_t>(size)));
  } else if (alias_mode_ == kNoDelta) {
    field->SetAlias(ptr, static_cast<size_t>(size));
  } else {
    // Standing in the patch buffer: the same bytes in the caller's input lie a fixed distance
    // away.
    field->SetAlias(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(ptr) + alias_mode_),
                    static_cast<size_t>(size));
  }
  return ptr + size;
}

const char* EpsCopyInputStream::ReadStringPieceFallback(const char* ptr, int size,
                                                        StringPieceField* field) {
  if (!HasEnoughTillLimit(size, ptr)) return nullptr;
  // Gathered like a string, whose reservation is capped, so that a forged length costs no more
  // than the bytes that really arrive; then copied into the field once.
  std::string value;
  ptr = ReadStringFallback(ptr, size, &value);
  if (ptr == nullptr) return nullptr;
  field->CopyFrom(KVTx_corex::string_view(value.data(), value.size()));
  return ptr;
}

const char* EpsCopyInputStream::VerifyUTF8(const char* ptr, size_t size) {
  const std::ptrdiff_t avail = readable_end_ - ptr;
  if (avail >= 0 && size <= static_cast<size_t>(avail)) {
    return KVTx_utf8_range_IsValid(ptr, size) != 0 ? ptr + size : nullptr;
  }
  return VerifyUTF8Fallback(ptr, size);
}

const char* EpsCopyInputStream::VerifyUTF8Fallback(const char* ptr, size_t size) {
  if (size > static_cast<size_t>(INT_MAX)) return nullptr;
  // Pieces are checked one buffer at a time; a character cut by a buffer end is carried into
  // the next piece (at most 3 bytes).
  char carry[4];
  size_t carried = 0;
  bool valid = true;
  ptr = AppendSize(ptr, static_cast<int>(size), [&](const char* p, int n) {
    if (!valid) return;
    size_t len = static_cast<size_t>(n);
    if (carried > 0) {
      if (len < 4 - carried) {
        std::memcpy(carry + carried, p, len);
        carried += len;
        const size_t prefix = utf8_range_ValidPrefix(carry, carried);
        std::memmove(carry, carry + prefix, carried - prefix);
        carried -= prefix;
        return;
      }
      const size_t take = 4 - carried;
      std::memcpy(carry + carried, p, take);
      const size_t prefix = utf8_range_ValidPrefix(carry, 4);
      if (prefix <= carried) {
        valid = false;
        return;
      }
      const size_t used = prefix - carried;  // piece bytes that completed the carried character
      p += used;
      len -= used;
      carried = 0;
    }
    const size_t prefix = utf8_range_ValidPrefix(p, len);
    const size_t tail = len - prefix;
    if (tail > 3) {
      valid = false;
      return;
    }
    std::memcpy(carry, p + prefix, tail);
    carried = tail;
  });
  if (ptr == nullptr || !valid || carried != 0) return nullptr;
  return ptr;
}

const char* EpsCopyInputStream::CopyToByteSink(const char* ptr, strings::KVTx_ByteSink* sink) {
  if (stream_ == nullptr) {
    return AppendUntilEnd(
        ptr, [sink](const char* p, int n) { sink->Append(p, static_cast<size_t>(n)); });
  }
  const int n = static_cast<int>(chunk_end_ - ptr) +
                std::min(pending_chunk_ != nullptr ? kSlopBytes : 0, limit_);
  if (n < 0) return nullptr;
  // A region that ends among the bytes at hand is copied from them and the buffer stays as it
  // is: a region that ends inside the buffer is parsed on the promise that it never leaves it
  // (PushLimitInBuffer), and bounds saved before it are restored as they were.
  if (limit_ <= kSlopBytes) {
    sink->Append(ptr, static_cast<size_t>(n));
    // In the last buffer a region that ends in the slop ends past the input: marked, so that
    // the region fails rather than end early as if whole.
    if (limit_ > 0 && pending_chunk_ == nullptr) SetEndOfStream();
    return ptr + n;
  }
  int remaining;
  if (n > 511) {
    // Only a block read in place holds this much: give all of it back.
    const int back = static_cast<int>(chunk_end_ - ptr) + kSlopBytes;
    stream_->BackUp(back);
    total_remaining_ += back;
    remaining = static_cast<int>(chunk_end_ - ptr) + limit_;
  } else {
    sink->Append(ptr, static_cast<size_t>(n));
    remaining = limit_ - kSlopBytes;
    if (pending_chunk_ == nullptr) {
      SetEndOfStream();
      return ptr + n;
    }
    if (pending_chunk_ != patch_) {
      const int back = pending_size_ - kSlopBytes;
      stream_->BackUp(back);
      total_remaining_ += back;
    }
  }
  if (total_remaining_ < remaining) return nullptr;
  total_remaining_ -= remaining;
  const int64_t before = stream_->ByteCount();
  if (stream_->CopyToByteSink(sink, remaining)) {
    if (total_remaining_ != 0) {
      const char* const p = InitFrom(stream_);
      limit_ = static_cast<int>(p - chunk_end_);  // the region ends right here
      stop_at_ = chunk_end_ + std::min(0, limit_);
      return p;
    }
    pending_chunk_ = nullptr;
    pending_size_ = 0;
    limit_ = 0;
    SetChunkEnd(patch_, true);
    stop_at_ = patch_;
    return patch_;
  }
  // The stream ended first: the region ends at the end of the input.
  SetEndOfStream();
  total_remaining_ = 0;
  pending_chunk_ = nullptr;
  pending_size_ = 0;
  SetChunkEnd(patch_, true);
  stop_at_ = patch_;
  limit_ = remaining - static_cast<int>(stream_->ByteCount() - before);
  return patch_;
}

void FailPackedStorage(const void* field, int count) {
  char address[32];
  std::snprintf(address, sizeof(address), "%p", field);
  FatalCheckFailure("parse_context", 1896, "dst != nullptr",
                    KVTx_corex::StrCat(address, ",", count));
}

// ---------------------------------------------------------------------------------------------
// Nesting.

const char* ParseContext::ParseMessage(KVTx_MessageLite* msg, const char* ptr) {
  LimitToken old;
  ptr = ReadSizeAndPushLimitAndDepth(ptr, &old);
  if (ptr == nullptr) return nullptr;
  const char* const res = msg->_InternalParse(ptr, this);
  ++depth_budget_;
  // A sub-message must end at its length, not on a 0 or end-group tag.
  if (!PopLimit(old)) return nullptr;
  return res;
}

// ---------------------------------------------------------------------------------------------
// Varints, tags and sizes.

template <typename T>
const char* VarintParseSlowArm(const char* p, T* out, uint64_t first8) {
  const uint64_t next8 = UnalignedLoad<uint64_t>(p + 2);
  const uint64_t stops = ~next8 & 0x8080808080808080ULL;
  if (stops == 0) {
    *out = 0;
    return nullptr;
  }
  const int stop_bit = std::countr_zero(stops);  // bit 7 of the last byte
  uint64_t x = next8 & 0x7F7F7F7F7F7F7F7FULL;
  if (stop_bit < 63) x &= (uint64_t{1} << (stop_bit + 1)) - 1;
  // Squeeze out the continuation bits: 7-bit groups into 14, 28, then 56 bits.
  x = ((x & 0x7F007F007F007F00ULL) >> 1) | (x & 0x007F007F007F007FULL);
  x = ((x & 0x3FFF00003FFF0000ULL) >> 2) | (x & 0x00003FFF00003FFFULL);
  x = ((x & 0x0FFFFFFF00000000ULL) >> 4) | (x & 0x000000000FFFFFFFULL);
  const uint64_t low14 = (first8 & 0x7F) | ((first8 >> 8) & 0x7F) << 7;
  *out = static_cast<T>(low14 | (x << 14));
  return p + 2 + (stop_bit + 1) / 8;
}

template const char* VarintParseSlowArm<uint32_t>(const char*, uint32_t*, uint64_t);
template const char* VarintParseSlowArm<uint64_t>(const char*, uint64_t*, uint64_t);

std::pair<const char*, uint32_t> VarintParseSlow32(const char* p, uint32_t res) {
  for (int i = 1; i < 5; ++i) {
    const uint32_t byte = static_cast<uint8_t>(p[i]);
    res += (byte - 1) << (7 * i);
    if (byte < 0x80) return {p + i + 1, res};
  }
  // The value is complete; a 32-bit varint may still run on to ten bytes.
  for (int i = 5; i < 10; ++i) {
    if (static_cast<uint8_t>(p[i]) < 0x80) return {p + i + 1, res};
  }
  return {nullptr, 0};
}

std::pair<const char*, uint64_t> VarintParseSlow64(const char* p, uint32_t res32) {
  uint64_t res = res32;
  for (int i = 1; i < 10; ++i) {
    const uint64_t byte = static_cast<uint8_t>(p[i]);
    res += (byte - 1) << (7 * i);
    if (byte < 0x80) return {p + i + 1, res};
  }
  return {nullptr, 0};
}

std::pair<const char*, uint32_t> ReadTagFallback(const char* p, uint32_t res) {
  for (int i = 2; i < 5; ++i) {
    const uint32_t byte = static_cast<uint8_t>(p[i]);
    res += (byte - 1) << (7 * i);
    if (byte < 0x80) return {p + i + 1, res};
  }
  return {nullptr, 0};
}

std::pair<const char*, int32_t> ReadSizeFallback(const char* p, uint32_t first) {
  uint32_t res = first;
  for (int i = 1; i < 4; ++i) {
    const uint32_t byte = static_cast<uint8_t>(p[i]);
    res += (byte - 1) << (7 * i);
    if (byte < 0x80) return {p + i + 1, static_cast<int32_t>(res)};
  }
  const uint32_t byte = static_cast<uint8_t>(p[4]);
  if (byte >= 8) return {nullptr, 0};
  res += (byte - 1) << 28;
  if (res > kMaxSizePrefix) return {nullptr, 0};
  return {p + 5, static_cast<int32_t>(res)};
}

bool ParsingEndsInBuffer(const char* p, const char* end, int group_depth) {
  while (p < end) {
    uint32_t tag;
    p = ReadTag(p, &tag);
    if (p == nullptr || p > end) return false;
    if (tag == 0) return true;
    switch (tag & 7) {
    case 0: {
      uint64_t value;
      p = VarintParse(p, &value);
      if (p == nullptr) return false;
      break;
    }
    case 1:
      p += 8;
      break;
    case 2: {
      const int size = ReadSize(&p);
      if (p == nullptr || size > end - p) return false;
      p += size;
      break;
    }
    case 3:
      ++group_depth;
      break;
    case 4:
      if (group_depth <= 0) return true;
      --group_depth;
      break;
    case 5:
      p += 4;
      break;
    default:
      return false;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Unknown fields.

void WriteVarint(uint32_t field_number, uint64_t value, std::string* s) {
  AppendVarint(uint64_t{field_number} << 3, s);
  AppendVarint(value, s);
}

void WriteLengthDelimited(uint32_t field_number, std::string_view value, std::string* s) {
  AppendVarint((uint64_t{field_number} << 3) | 2, s);
  AppendVarint(value.size(), s);
  s->append(value);
}

void UnknownFieldLiteParserHelper::AddVarint(uint32_t number, uint64_t value) {
  if (unknown_ == nullptr) return;
  WriteVarint(number, value, unknown_);
}

void UnknownFieldLiteParserHelper::AddFixed64(uint32_t number, uint64_t value) {
  if (unknown_ == nullptr) return;
  AppendVarint((uint64_t{number} << 3) | 1, unknown_);
  char bytes[8];
  std::memcpy(bytes, &value, 8);  // little-endian target
  unknown_->append(bytes, 8);
}

void UnknownFieldLiteParserHelper::AddFixed32(uint32_t number, uint32_t value) {
  if (unknown_ == nullptr) return;
  AppendVarint((uint64_t{number} << 3) | 5, unknown_);
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  unknown_->append(bytes, 4);
}

const char* UnknownFieldLiteParserHelper::ParseLengthDelimited(uint32_t number, const char* ptr,
                                                               ParseContext* ctx) {
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  if (unknown_ == nullptr) return ctx->Skip(ptr, size);
  AppendVarint((uint64_t{number} << 3) | 2, unknown_);
  AppendVarint(static_cast<uint32_t>(size), unknown_);
  return ctx->AppendString(ptr, size, unknown_);
}

const char* UnknownFieldLiteParserHelper::ParseGroup(uint32_t number, const char* ptr,
                                                     ParseContext* ctx) {
  const uint32_t start_tag = (number << 3) | 3;
  if (unknown_ != nullptr) AppendVarint(start_tag, unknown_);
  ptr = ParseGroupBody(number, ptr, ctx,
                       [&](const char* p) { return WireFormatParser(*this, p, ctx); });
  if (ptr == nullptr) return nullptr;
  if (unknown_ != nullptr) AppendVarint(start_tag + 1, unknown_);
  return ptr;
}

const char* UnknownFieldParse(uint32_t tag, std::string* unknown, const char* ptr,
                              ParseContext* ctx) {
  UnknownFieldLiteParserHelper helper(unknown);
  return FieldParser(tag, helper, ptr, ctx);
}

const char* UnknownGroupLiteParse(std::string* unknown, const char* ptr, ParseContext* ctx) {
  UnknownFieldLiteParserHelper helper(unknown);
  return WireFormatParser(helper, ptr, ctx);
}

const char* InlineGreedyStringParser(std::string* s, const char* ptr, ParseContext* ctx) {
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  return ctx->ReadString(ptr, size, s);
}

const char* StringParser(const char* begin, const char* end, void* s, ParseContext*) {
  static_cast<std::string*>(s)->append(begin, end - begin);
  return end;
}

namespace {

template <typename T, typename Convert>
const char* PackedVarintInto(void* object, const char* ptr, ParseContext* ctx, Convert convert) {
  auto* field = static_cast<RepeatedField<T>*>(object);
  return ctx->ReadPackedVarint(ptr, [field, convert](uint64_t v) { field->Add(convert(v)); });
}

template <typename T>
const char* PackedFixedInto(void* object, const char* ptr, ParseContext* ctx) {
  const int size = ReadSize(&ptr);
  // An invalid size passes a null position on, which fails.
  return ctx->ReadPackedFixed<T>(ptr, size, static_cast<RepeatedField<T>*>(object));
}

}  // namespace

const char* PackedInt32Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedVarintInto<int32_t>(object, ptr, ctx,
                                   [](uint64_t v) { return static_cast<int32_t>(v); });
}
const char* PackedUInt32Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedVarintInto<uint32_t>(object, ptr, ctx,
                                    [](uint64_t v) { return static_cast<uint32_t>(v); });
}
const char* PackedInt64Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedVarintInto<int64_t>(object, ptr, ctx,
                                   [](uint64_t v) { return static_cast<int64_t>(v); });
}
const char* PackedUInt64Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedVarintInto<uint64_t>(object, ptr, ctx, [](uint64_t v) { return v; });
}
const char* PackedSInt32Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedVarintInto<int32_t>(object, ptr, ctx, [](uint64_t v) {
    return WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(v));
  });
}
const char* PackedSInt64Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedVarintInto<int64_t>(object, ptr, ctx,
                                   [](uint64_t v) { return WireFormatLite::ZigZagDecode64(v); });
}
const char* PackedEnumParser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedVarintInto<int>(object, ptr, ctx, [](uint64_t v) { return static_cast<int>(v); });
}
const char* PackedBoolParser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedVarintInto<bool>(object, ptr, ctx, [](uint64_t v) { return v != 0; });
}
const char* PackedFixed32Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedFixedInto<uint32_t>(object, ptr, ctx);
}
const char* PackedSFixed32Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedFixedInto<int32_t>(object, ptr, ctx);
}
const char* PackedFixed64Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedFixedInto<uint64_t>(object, ptr, ctx);
}
const char* PackedSFixed64Parser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedFixedInto<int64_t>(object, ptr, ctx);
}
const char* PackedFloatParser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedFixedInto<float>(object, ptr, ctx);
}
const char* PackedDoubleParser(void* object, const char* ptr, ParseContext* ctx) {
  return PackedFixedInto<double>(object, ptr, ctx);
}

bool VerifyUTF8(std::string_view s, const char* field_name) {
  if (KVTx_utf8_range_IsValid(s.data(), s.size()) != 0) return true;
  PrintUTF8ErrorLog("", field_name != nullptr ? field_name : "", "parsing", false);
  return false;
}

bool VerifyUTF8Cord(const KVTx_corex::Cord& c, const char* field_name) {
  if (UniLib::IsStructurallyValid(c)) return true;
  PrintUTF8ErrorLog("", field_name != nullptr ? field_name : "", "parsing", false);
  return false;
}

}  // namespace internal
}  // namespace KVTx_proto2
