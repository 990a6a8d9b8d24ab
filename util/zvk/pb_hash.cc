#include "util/zvk/pb_hash.h"

#include "corelib/hash/hash.h"
#include "corelib/strings/cord.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream.h"
#include "messages/message_hook.h"
#include "messages/message_lite.h"

#include <cstring>
#include <memory>
#include <utility>

namespace zvk {
namespace internal_message_hasher {
namespace {

using KVTx_corex::string_view;
using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::io::EpsCopyOutputStream;
using KVTx_proto2::io::ZeroCopyOutputStream;

// Room the comparing stream lends before the first expected byte is matched: more than the
// output buffer's slop, so the first block is written in place.
constexpr size_t kSpareBytes = 512;
// Serialisations up to this size stay on the stack.
constexpr size_t kStackBytes = 1024;

// Writes `m` (whose sizes ByteSizeLong has just cached) deterministically into `stream`.
bool SerializeTo(const KVTx_MessageLite& m, ZeroCopyOutputStream* stream) {
  KVTx_proto2::internal::CallMessageHook(m, KVTx_proto2::HookLocation::kPreSerialize);
  uint8_t* ptr;
  EpsCopyOutputStream out(stream, /*deterministic=*/true, &ptr);
  // Long strings and cords then reach the stream without a copy.
  if (stream->AllowsAliasing()) out.EnableAliasing(true);
  ptr = m._InternalSerialize(ptr, &out);
  out.Trim(ptr);
  return !out.HadError();
}

// Writes `m` deterministically into exactly `size` bytes at `target`.
void SerializeToArray(const KVTx_MessageLite& m, uint8_t* target, size_t size) {
  KVTx_proto2::internal::CallMessageHook(m, KVTx_proto2::HookLocation::kPreSerialize);
  EpsCopyOutputStream out(target, static_cast<int>(size), /*deterministic=*/true);
  m._InternalSerialize(target, &out);
}

// Compares what a serialiser writes with expected bytes. The buffer is kSpareBytes of room
// followed by the expected bytes; the room the serialiser may write into is everything before
// the first byte not yet matched, so matched expected bytes become room too.
class ComparingOutputStream final : public ZeroCopyOutputStream {
 public:
  ComparingOutputStream(uint8_t* buffer, size_t expected_size)
      : start_(buffer), compare_(buffer + kSpareBytes), end_(compare_ + expected_size) {}

  bool Next(void** data, int* size) override {
    if (!ComparePending()) return false;
    *data = start_;
    *size = static_cast<int>(compare_ - start_);
    pending_ = static_cast<size_t>(*size);
    return true;
  }
  void BackUp(int count) override { pending_ -= static_cast<size_t>(count); }
  int64_t ByteCount() const override {
    return compare_ - start_ - static_cast<int64_t>(kSpareBytes);
  }
  bool WriteAliasedRaw(const void* data, int size) override {
    return ComparePending() &&
           Compare(static_cast<const uint8_t*>(data), static_cast<size_t>(size));
  }
  bool AllowsAliasing() const override { return true; }
  bool WriteCord(const KVTx_corex::Cord& cord) override {
    if (!ComparePending()) return false;
    for (string_view chunk : cord.Chunks()) {
      if (!Compare(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size())) return false;
    }
    return true;
  }

  // Whether everything written matched and every expected byte was written.
  bool Finish() { return ComparePending() && compare_ == end_; }

 private:
  // Compares the bytes written into the room since the last Next.
  bool ComparePending() {
    const size_t pending = std::exchange(pending_, 0);
    return Compare(start_, pending);
  }
  bool Compare(const uint8_t* data, size_t size) {
    if (failed_ || size > static_cast<size_t>(end_ - compare_) ||
        (size != 0 && std::memcmp(data, compare_, size) != 0)) {
      failed_ = true;
      return false;
    }
    compare_ += size;
    return true;
  }

  uint8_t* const start_;
  uint8_t* compare_;  // the first expected byte not yet matched
  uint8_t* const end_;
  size_t pending_ = 0;  // bytes lent by the last Next and not given back
  bool failed_ = false;
};

// Whether the deterministic serialisation of `m` equals the `size` bytes at
// buffer + kSpareBytes, with `buffer` kSpareBytes + size bytes long.
bool SerializationMatches(const KVTx_MessageLite& m, uint8_t* buffer, size_t size) {
  ComparingOutputStream stream(buffer, size);
  return SerializeTo(m, &stream) && stream.Finish();
}

// A buffer of kSpareBytes + size bytes: on the stack when it fits.
class CompareBuffer {
 public:
  explicit CompareBuffer(size_t size) {
    if (kSpareBytes + size > kStackBytes) heap_.reset(new uint8_t[kSpareBytes + size]);
  }
  uint8_t* data() { return heap_ != nullptr ? heap_.get() : stack_; }
  uint8_t* expected() { return data() + kSpareBytes; }

 private:
  uint8_t stack_[kStackBytes];
  std::unique_ptr<uint8_t[]> heap_;
};

// Feeds what a serialiser writes into a hash state, in 1024-byte chunks: every complete chunk
// is mixed as it is passed, and the final 1 to 1024 bytes as one range, which gives the same
// value as mixing the whole serialisation at once.
class HashingOutputStream final : public ZeroCopyOutputStream {
 public:
  using State = KVTx_corex::hash_internal::MixingHashState;
  explicit HashingOutputStream(State* state) : state_(state) {}

  bool Next(void** data, int* size) override {
    // A full chunk is mixed only now that more bytes follow: the last one is the final range.
    if (filled_ == kChunk) {
      MixChunk(buffer_);
      filled_ = 0;
    }
    *data = buffer_ + filled_;
    *size = static_cast<int>(kChunk - filled_);
    filled_ = kChunk;
    return true;
  }
  void BackUp(int count) override { filled_ -= static_cast<size_t>(count); }
  int64_t ByteCount() const override { return hashed_; }
  bool WriteAliasedRaw(const void* data, int size) override {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t left = static_cast<size_t>(size);
    if (filled_ != 0) {
      const size_t take = std::min(left, kChunk - filled_);
      std::memcpy(buffer_ + filled_, p, take);
      filled_ += take;
      p += take;
      left -= take;
      if (left == 0) return true;
      MixChunk(buffer_);  // full, and more follows
      filled_ = 0;
    }
    // Whole chunks straight from the source while more than a chunk remains.
    for (; left > kChunk; p += kChunk, left -= kChunk) MixChunk(p);
    std::memcpy(buffer_, p, left);
    filled_ = left;
    return true;
  }
  bool AllowsAliasing() const override { return true; }
  bool WriteCord(const KVTx_corex::Cord& cord) override {
    for (string_view chunk : cord.Chunks()) {
      WriteAliasedRaw(chunk.data(), static_cast<int>(chunk.size()));
    }
    return true;
  }

  // Mixes the final range (empty when nothing was written at all).
  void Finish() {
    if (filled_ != 0 || hashed_ == 0) {
      *state_ = State::combine_contiguous(std::move(*state_), buffer_, filled_);
    }
  }

 private:
  static constexpr size_t kChunk = 1024;

  void MixChunk(const uint8_t* chunk) {
    *state_ = State::combine_contiguous(std::move(*state_), chunk, kChunk);
    hashed_ += kChunk;
  }

  uint8_t buffer_[kChunk];
  size_t filled_ = 0;
  State* state_;
  int64_t hashed_ = 0;
};

// Hashing a message through the library hash: the seeded state comes in, the serialisation
// is mixed into it.
struct SerializedForHash {
  const KVTx_MessageLite* message;
  size_t size;  // from the ByteSizeLong just before
};

template <typename H>
H CorexHashValue(H state, const SerializedForHash& s) {
  if (s.size <= kStackBytes) {
    uint8_t buffer[kStackBytes];
    SerializeToArray(*s.message, buffer, s.size);
    return H::combine_contiguous(std::move(state), buffer, s.size);
  }
  HashingOutputStream stream(&state);
  SerializeTo(*s.message, &stream);
  stream.Finish();
  return state;
}

}  // namespace

std::string SerializeDeterministically(const KVTx_MessageLite& m) {
  const size_t size = m.ByteSizeLong();
  std::string out(size, '\0');
  SerializeToArray(m, reinterpret_cast<uint8_t*>(out.data()), size);
  return out;
}

bool DeterministicSerializationEq(const KVTx_MessageLite& m, string_view bytes) {
  if (m.ByteSizeLong() != bytes.size()) return false;
  CompareBuffer buffer(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.expected(), bytes.data(), bytes.size());
  return SerializationMatches(m, buffer.data(), bytes.size());
}

}  // namespace internal_message_hasher

bool pb_equals(const KVTx_proto2::KVTx_MessageLite& a, const KVTx_proto2::KVTx_MessageLite& b) {
  const size_t size = a.ByteSizeLong();
  if (b.ByteSizeLong() != size) return false;
  internal_message_hasher::CompareBuffer buffer(size);
  internal_message_hasher::SerializeToArray(a, buffer.expected(), size);
  return internal_message_hasher::SerializationMatches(b, buffer.data(), size);
}

size_t pb_hash(const KVTx_proto2::KVTx_MessageLite& m) {
  using internal_message_hasher::SerializedForHash;
  return KVTx_corex::Hash<SerializedForHash>{}(SerializedForHash{&m, m.ByteSizeLong()});
}

}  // namespace zvk
