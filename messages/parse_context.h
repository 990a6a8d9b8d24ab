#pragma once

// The input side of every parse. `EpsCopyInputStream` presents flat memory or the blocks of a
// zero-copy stream as one sequence of buffers with a guarantee that makes field parsers fast:
// at every position the parser may stand on, the 16 bytes after the current buffer's end
// (`chunk_end_`) are readable. A field parser therefore reads a tag, a varint of up to ten bytes
// or a fixed 64-bit value without bounds checks and tests for the end once per field, against
// `stop_at_`. Buffer boundaries are bridged by a 32-byte patch buffer that joins the tail of one
// block with the head of the next. After the last buffer those 16 bytes are readable but not
// input, so payload readers take their bytes only up to `readable_end_`, set once per buffer.
//
// `ParseContext` adds the nesting state of one parse: recursion budget, group depth, the tag
// that ended the innermost loop, and flags shared with required-field checks and lazy fields.
//
// Every reader returns the position after what it read, or null on malformed or truncated
// input. Nothing here logs for bad input.

#include "corelib/base/macros.h"
#include "messages/io/zero_copy_stream.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace strings {
class KVTx_ByteSink;
}  // namespace strings

namespace KVTx_proto2 {

class Arena;
class KVTx_MessageLite;

namespace internal {

class MicroString;
class StringPieceField;
struct TcParseTableBase;

// Reports a failed storage check of the packed fixed reader; never returns.
[[noreturn]] void FailPackedStorage(const void* field, int count);

// Bytes readable past the end of every buffer the parser stands in.
inline constexpr int kSlopBytes = 16;
// The patch buffer: the previous buffer's slop, then the head of the next block.
inline constexpr int kPatchBufferSize = 2 * kSlopBytes;
// Positions and limits are ints, so a flat input must leave room for the slop arithmetic.
inline constexpr int kMaxFlatInputSize = INT_MAX - kSlopBytes;
// Largest size a size prefix may declare.
inline constexpr uint32_t kMaxSizePrefix = INT_MAX - kSlopBytes;
// A string reader reserves at most this much up front, whatever the declared size, so that a
// forged length cannot force a huge allocation before any bytes arrive.
inline constexpr int kMaxReserveBytes = 50000000;

template <typename T>
inline T UnalignedLoad(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}

class EpsCopyInputStream {
 public:
  // What a pushed limit returns; popping adds it back.
  struct LimitToken {
    int token;
  };

  // Values of `alias_mode_` below 3; larger values are deltas.
  enum : uintptr_t {
    kNoAliasing = 0,
    kOnPatch = 1,  // aliasing requested; the parser may stand in the patch buffer
    kNoDelta = 2,  // aliasing, and positions are the caller's own bytes
  };

  explicit EpsCopyInputStream(bool enable_aliasing)
      : alias_mode_(enable_aliasing ? kOnPatch : kNoAliasing) {}
  EpsCopyInputStream(const EpsCopyInputStream&) = delete;
  EpsCopyInputStream& operator=(const EpsCopyInputStream&) = delete;

  // Sets up flat input and returns the first position. The caller has checked that the size is
  // at most kMaxFlatInputSize.
  const char* InitFrom(std::string_view flat);
  // The same for flat input that is parsed from a copy: `copy` has room for the input and
  // kSlopBytes more, and lives as long as the parse. The whole input is then one buffer, so no
  // field of a small message straddles the switch to the patch buffer that the last
  // kSlopBytes of flat input otherwise take (each such field reads through a slow path).
  // Aliased values still refer to `flat`.
  const char* InitFrom(std::string_view flat, char* copy);
  // Sets up stream input, pulling the first block, and returns the first position.
  const char* InitFrom(io::ZeroCopyInputStream* stream);
  // As above, reading at most `limit` bytes of the stream (-1: no bound).
  const char* InitFrom(io::ZeroCopyInputStream* stream, int limit);

  // The per-field end test: false while the parser may go on from *ptr. At the end of the input
  // or of the current limit it returns true; on an overrun it sets *ptr to null and returns true.
  // A position beyond `stop_at_` in the middle of the input moves on to the next buffer.
  bool DoneWithCheck(const char** ptr, int group_depth) {
    if (KVTX_PREDICT_TRUE(*ptr < stop_at_)) return false;
    const int overrun = static_cast<int>(*ptr - chunk_end_);
    if (overrun == limit_) {
      // Bytes past the end of flat input are not input.
      if (overrun > 0 && pending_chunk_ == nullptr) *ptr = nullptr;
      return true;
    }
    const std::pair<const char*, bool> res = DoneFallback(overrun, group_depth);
    *ptr = res.first;
    return res.second;
  }

  // Whether `size` bytes from ptr end within the current limit. A region that reaches past the
  // one holding it is malformed, and is refused before it is pushed: a region pushed inside the
  // current buffer (PushLimitInBuffer) keeps its bounds only while every region inside it stays
  // in that buffer too.
  bool EndsWithinLimit(const char* ptr, int size) const {
    return int64_t{size} + (ptr - chunk_end_) <= int64_t{limit_};
  }
  // Narrows the current limit to `size` bytes from ptr.
  [[nodiscard]] LimitToken PushLimit(const char* ptr, int size) {
    const int new_limit = size + static_cast<int>(ptr - chunk_end_);
    stop_at_ = chunk_end_ + std::min(new_limit, 0);
    const int old_limit = limit_;
    limit_ = new_limit;
    return LimitToken{old_limit - new_limit};
  }
  // Restores the limit before the matching PushLimit; false when the region did not end at its
  // limit (a 0 or end-group tag stopped it early).
  [[nodiscard]] bool PopLimit(LimitToken token) {
    limit_ += token.token;
    if (KVTX_PREDICT_FALSE(end_tag_minus_one_ != 0)) return false;
    stop_at_ = chunk_end_ + std::min(limit_, 0);
    return true;
  }

  // The end test's state, which a region inside the current buffer saves and gives back.
  struct Bounds {
    const char* stop_at;
    int limit;
  };
  Bounds bounds() const { return {stop_at_, limit_}; }
  // Whether a region that ends at `end` lies inside the current buffer, before its slop.
  bool EndsInBuffer(const char* end) const { return end <= chunk_end_; }
  // Narrows the limit to end at `end`, which lies inside the current buffer. A parse that ends
  // there never leaves the buffer (reaching past it needs a limit beyond the slop), so
  // RestoreBounds with the bounds from before ends the region as PopLimit would.
  void PushLimitInBuffer(const char* end) {
    stop_at_ = end;
    limit_ = static_cast<int>(end - chunk_end_);
  }
  void RestoreBounds(Bounds bounds) {
    stop_at_ = bounds.stop_at;
    limit_ = bounds.limit;
  }

  // Skips `size` bytes.
  [[nodiscard]] const char* Skip(const char* ptr, int size) {
    if (size <= static_cast<int>(readable_end_ - ptr)) return ptr + size;
    return SkipFallback(ptr, size);
  }
  // Copies out.size() bytes into `out`.
  [[nodiscard]] const char* ReadArray(const char* ptr, char* out, int size) {
    if (size <= static_cast<int>(readable_end_ - ptr)) {
      std::memcpy(out, ptr, size);
      return ptr + size;
    }
    return ReadArrayFallback(ptr, out, size);
  }

  // `s` becomes the next `size` bytes.
  [[nodiscard]] const char* ReadString(const char* ptr, int size, std::string* s) {
    if (CanReadFromPtr(size, ptr)) {
      s->assign(ptr, size);
      return ptr + size;
    }
    return ReadStringFallback(ptr, size, s);
  }
  // Appends the next `size` bytes to `s`.
  [[nodiscard]] const char* AppendString(const char* ptr, int size, std::string* s) {
    if (CanReadFromPtr(size, ptr)) {
      s->append(ptr, size);
      return ptr + size;
    }
    return AppendStringFallback(ptr, size, s);
  }

  // `cord` becomes the next `size` bytes. Values beyond the current buffer, or large ones, are
  // handed back to the stream so that a stream over cord chunks can share them.
  [[nodiscard]] const char* ReadCord(const char* ptr, int size, KVTx_corex::Cord* cord);
  const char* ReadCordFallback(const char* ptr, int size, KVTx_corex::Cord* cord);
  // The field's value becomes the next `size` bytes: a view of the caller's own input when the
  // parse aliases and the bytes are input inside the current buffer, else a copy in the
  // field's scratch buffer.
  [[nodiscard]] const char* ReadStringPiece(const char* ptr, int size, StringPieceField* field);
  // The same, copied into its scratch buffer, for values beyond the current buffer.
  const char* ReadStringPieceFallback(const char* ptr, int size, StringPieceField* field);
  // A compact string becomes the next `size` bytes, in its own storage when that is big enough,
  // else in a new representation on `arena` (or the heap). When the input ends early the bytes
  // read so far are the value and the result is null. (micro_string.cc)
  const char* ReadMicroStringFallback(const char* ptr, int size, MicroString& str, Arena* arena);
  // Reads a size and then the value into a compact string: assigned in place when it lies in
  // the current buffer, else through the fallback. (micro_string.cc)
  const char* ReadMicroString(const char* ptr, MicroString& str, Arena* arena);

  // The position after `size` bytes when they are valid UTF-8, else null.
  [[nodiscard]] const char* VerifyUTF8(const char* ptr, size_t size);
  const char* VerifyUTF8Fallback(const char* ptr, size_t size);

  // Reads a size and then varints until the size is consumed, calling `add(uint64_t)` for each;
  // values read before a failure stay added.
  template <typename Add>
  [[nodiscard]] const char* ReadPackedVarint(const char* ptr, Add add);
  // Appends size / sizeof(T) little-endian values to `out`; null unless the size is a whole
  // number of values (the whole values stay appended).
  template <typename T, typename Field>
  [[nodiscard]] const char* ReadPackedFixed(const char* ptr, int size, Field* out);

  // Appends every byte from ptr to the current limit to `sink`; large runs are handed to the
  // stream, which may share them.
  const char* CopyToByteSink(const char* ptr, strings::KVTx_ByteSink* sink);

  // Hands every byte from ptr to the current limit to `append(const char*, int)`, buffer by
  // buffer. At the end of the input before the limit, marks it and returns `stop_at_`.
  template <typename Append>
  [[nodiscard]] const char* AppendUntilEnd(const char* ptr, const Append& append) {
    if (ptr - chunk_end_ > limit_) return nullptr;
    // Beyond the slop, or in the last buffer beyond its end, the region goes on past the bytes
    // at hand.
    while (limit_ > static_cast<int>(readable_end_ - chunk_end_)) {
      if (pending_chunk_ == nullptr) {
        // The input ended inside the region: its bytes end at chunk_end_, and what follows
        // in the patch buffer is not input.
        if (ptr > chunk_end_) return nullptr;
        append(ptr, static_cast<int>(chunk_end_ - ptr));
        stop_at_ = chunk_end_;
        SetEndOfStream();
        return chunk_end_;
      }
      const int chunk_size = static_cast<int>(chunk_end_ + kSlopBytes - ptr);
      append(ptr, chunk_size);
      ptr = Next();
      if (ptr == nullptr) return stop_at_;  // the end of input is marked by Next
      ptr += kSlopBytes;
    }
    const char* const end = chunk_end_ + limit_;
    append(ptr, static_cast<int>(end - ptr));
    return end;
  }

  // Whether `requested` bytes are available, taking a negative request as never satisfiable.
  static bool IsRequestedLessThanOrEqualTo(int requested, int available) {
    return static_cast<uint32_t>(requested) <= static_cast<uint32_t>(available);
  }
  // Whether `size` bytes from ptr are input at hand: in the current buffer, or in its slop while
  // more input follows.
  bool CanReadFromPtr(int size, const char* ptr) const {
    // A negative size becomes too large, and nothing is at hand once ptr is past the input (it
    // may stand in the slop of the last buffer).
    return static_cast<std::ptrdiff_t>(static_cast<uint32_t>(size)) <= readable_end_ - ptr;
  }
  // Whether `size` bytes from ptr end at or before the current limit.
  bool HasEnoughTillLimit(int size, const char* ptr) const {
    return IsRequestedLessThanOrEqualTo(size, static_cast<int>(chunk_end_ - ptr) + limit_);
  }

  // How the last loop ended: 0 at a limit, 1 at the end of the input, else the terminating tag
  // minus 1.
  uint32_t end_tag_minus_one() const { return end_tag_minus_one_; }
  bool EndedAtLimit() const { return end_tag_minus_one_ == 0; }
  bool EndedAtEndOfStream() const { return end_tag_minus_one_ == 1; }
  // Records the tag that stopped a loop (0 or an end-group tag).
  void SetLastTag(uint32_t tag) { end_tag_minus_one_ = tag - 1; }
  void SetEndOfStream() { end_tag_minus_one_ = 1; }
  // Takes the tag minus 1 that ended an inner loop and resets it, for group parsers.
  uint32_t TakeEndTagMinusOne() {
    const uint32_t v = end_tag_minus_one_;
    end_tag_minus_one_ = 0;
    return v;
  }

  // For the entry points over bounded and coded streams: the count of bytes of the stream's
  // last block that the parse read but did not consume at `ptr`.
  int UnconsumedStreamBytes(const char* ptr) const;
  // Gives those bytes back to the stream.
  void BackUp(const char* ptr);
  // Whether a parse that stopped at `ptr` ran past its input or limit.
  bool PositionBeyondLimit(const char* ptr) const {
    return ptr > stop_at_ && (pending_chunk_ == nullptr || ptr - chunk_end_ > limit_);
  }

  const char* stop_at() const { return stop_at_; }
  const char* chunk_end() const { return chunk_end_; }
  int limit() const { return limit_; }
  uintptr_t alias_mode() const { return alias_mode_; }
  bool InPatchBuffer(const char* ptr) const {
    return static_cast<uintptr_t>(ptr - patch_) <= static_cast<uintptr_t>(kPatchBufferSize);
  }

  // Slow paths, public for the handlers and readers that call them.
  std::pair<const char*, bool> DoneFallback(int overrun, int group_depth);
  const char* NextBuffer(int overrun, int group_depth);
  // Moves to the next buffer for a reader; returns its start or null at the end of the input.
  const char* Next();
  const char* SkipFallback(const char* ptr, int size);
  const char* ReadArrayFallback(const char* ptr, char* out, int size);
  const char* ReadStringFallback(const char* ptr, int size, std::string* s);
  const char* AppendStringFallback(const char* ptr, int size, std::string* s);

 protected:
  // Runs `append(const char*, int)` over the next `size` bytes, buffer by buffer; null when the
  // input or the current limit ends first (what was appended stays appended).
  template <typename Append>
  const char* AppendSize(const char* ptr, int size, const Append& append);
  // For a packed run that fails in the last buffer: adds the varints that start before `end`
  // and end inside the input, and returns null.
  template <typename Add>
  const char* ReadPackedVarintInputOnly(const char* ptr, const char* end, Add& add);

  // Sets chunk_end_ and readable_end_ for a buffer ending at `end`: its slop is input unless it
  // is the last one.
  void SetChunkEnd(const char* end, bool last) {
    chunk_end_ = end;
    readable_end_ = last ? end : end + kSlopBytes;
  }
  // Whether the current buffer is the last: nothing after chunk_end_ is input.
  bool InLastBuffer() const { return readable_end_ == chunk_end_; }

  const char* stop_at_ = nullptr;
  const char* chunk_end_ = nullptr;
  // The end of the input bytes a payload may be read from: chunk_end_ + kSlopBytes, or
  // chunk_end_ in the last buffer. Payload readers compare with it, so that a value claiming
  // bytes past the input costs no test of its own to fail without them.
  const char* readable_end_ = nullptr;
  const char* pending_chunk_ = nullptr;
  int pending_size_ = 0;
  int limit_ = 0;
  io::ZeroCopyInputStream* stream_ = nullptr;
  char patch_[kPatchBufferSize] = {};
  uintptr_t alias_mode_;
  uint32_t end_tag_minus_one_ = 0;
  int total_remaining_ = INT_MAX;
};

template <typename Append>
const char* EpsCopyInputStream::AppendSize(const char* ptr, int size, const Append& append) {
  int avail = static_cast<int>(readable_end_ - ptr);
  while (size > avail) {
    if (pending_chunk_ == nullptr) return nullptr;
    append(ptr, avail);
    // The value would cross the limit.
    if (limit_ <= kSlopBytes) return nullptr;
    const char* const buffer = Next();
    if (buffer == nullptr) return nullptr;
    ptr = buffer + kSlopBytes;  // the first 16 bytes were the slop just taken
    size -= avail;
    avail = static_cast<int>(readable_end_ - ptr);
  }
  append(ptr, size);
  return ptr + size;
}

class ParseContext : public EpsCopyInputStream {
 public:
  struct Spawn {};

  // Nesting depth given to every fresh parse.
  static int DefaultRecursionLimit();

  template <typename... Input>
  ParseContext(int depth, bool aliasing, const char** start, Input&&... input)
      : EpsCopyInputStream(aliasing), depth_budget_(depth) {
    *start = InitFrom(std::forward<Input>(input)...);
  }

  // A context for a nested parse of a separate buffer (lazy fields, verification).
  template <typename... Input>
  ParseContext(Spawn, const ParseContext& parent, const char** start, Input&&... input)
      : EpsCopyInputStream(false), depth_budget_(parent.depth_budget_),
        extension_pool_(parent.extension_pool_), extension_factory_(parent.extension_factory_),
        check_required_(parent.check_required_), lazy_mode_(parent.lazy_mode_) {
    *start = InitFrom(std::forward<Input>(input)...);
  }

  bool Done(const char** ptr) { return DoneWithCheck(ptr, open_groups_); }

  // Reads a size prefix and narrows the limit to it, spending one nesting level. Null when the
  // size is invalid or no level is left.
  [[nodiscard]] inline const char* ReadSizeAndPushLimitAndDepth(const char* ptr, LimitToken* token);
  // Parses a length-prefixed sub-message into `msg`.
  [[nodiscard]] const char* ParseMessage(KVTx_MessageLite* msg, const char* ptr);
  // The same with the sub-message's parse table given, as the table-driven parser runs it:
  // the loop inline, without a call through the message.
  [[nodiscard]] const char* ParseMessage(KVTx_MessageLite* msg, const TcParseTableBase* table,
                                         const char* ptr);
  // Parses a group body into `msg` up to its end-group tag, which must close `start_tag`.
  [[nodiscard]] const char* ParseGroup(KVTx_MessageLite* msg, const TcParseTableBase* table,
                                       const char* ptr, uint32_t start_tag);

  // Reads a size, narrows the limit to it spending one nesting level, and runs
  // func(position) over the region; null when the size, the budget, func or the region's end
  // (a 0 or end-group tag inside it) fails.
  template <typename Func>
  [[nodiscard]] KVTX_ATTRIBUTE_ALWAYS_INLINE inline const char*
  ParseLengthDelimitedInlined(const char* ptr, const Func& func);

  int depth_budget() const { return depth_budget_; }
  // Spends and gives back one nesting level, for callers that check the budget themselves.
  void SpendDepth() { --depth_budget_; }
  void ReturnDepth() { ++depth_budget_; }
  int open_groups() const { return open_groups_; }
  void set_open_groups(int groups) { open_groups_ = groups; }
  // Spends one nesting level and opens a group; false when no level was left. Either way the
  // caller closes it with LeaveGroup.
  bool EnterGroup() {
    ++open_groups_;
    return --depth_budget_ >= 0;
  }
  void LeaveGroup() {
    --open_groups_;
    ++depth_budget_;
  }

  const void* extension_pool() const { return extension_pool_; }
  void* extension_factory() const { return extension_factory_; }
  void set_extension_lookup(const void* pool, void* factory) {
    extension_pool_ = pool;
    extension_factory_ = factory;
  }

  bool check_required() const { return check_required_ != 0; }
  void set_check_required(bool check) { check_required_ = check ? 1 : 0; }
  bool missing_required() const { return missing_required_ == 1; }
  void SetMissingRequired() { missing_required_ = 1; }
  bool lazy_flag() const { return lazy_flag_ != 0; }
  void set_lazy_flag(bool flag) { lazy_flag_ = flag ? 1 : 0; }
  bool verify_failed() const { return verify_failed_ != 0; }
  void set_verify_failed(bool failed) { verify_failed_ = failed ? 1 : 0; }
  int lazy_mode() const { return lazy_mode_; }
  void set_lazy_mode(int mode) { lazy_mode_ = mode; }

  using EagerVerifyFn = const char* (*)(const char* ptr, ParseContext* ctx);
  EagerVerifyFn lazy_slot() const { return lazy_slot_; }
  void set_lazy_slot(EagerVerifyFn fn) { lazy_slot_ = fn; }

  // The new elements a run of a repeated message field made on an arena beyond those it read
  // (`unused` of them from `next`, in the field's arena), and the size of its next batch. The
  // next run of the same field in this parse takes them up, so that a field whose runs other
  // fields interrupt (a tile layer's features and values, say) keeps filling its batches.
  struct MessageBatch {
    const void* field = nullptr;
    char* next = nullptr;
    uint32_t unused = 0;
    uint32_t batch = 1;
  };
  // The batch kept for `field`, which no other run can take then; an empty one when none is.
  MessageBatch TakeMessageBatch(const void* field) {
    for (MessageBatch& kept : message_batches_) {
      if (kept.field == field) {
        const MessageBatch taken = kept;
        kept.field = nullptr;
        return taken;
      }
    }
    return {};
  }
  // Keeps `batch` for its field's next run. The batch kept longer ago gives way when both places
  // are taken (its elements then stay unused with the arena): a field of a layer parsed earlier
  // has no further runs.
  void KeepMessageBatch(const MessageBatch& batch) {
    if (message_batches_[0].field != nullptr) message_batches_[1] = message_batches_[0];
    message_batches_[0] = batch;
  }

 private:
  int depth_budget_;
  // Negative: the refill never looks for a terminating tag in the slop. Coded-stream merges
  // start at 0 so that the parse stops exactly at the message's end.
  int open_groups_ = INT16_MIN;
  const void* extension_pool_ = nullptr;
  void* extension_factory_ = nullptr;
  EagerVerifyFn lazy_slot_ = nullptr;
  uint8_t check_required_ = 1;
  uint8_t missing_required_ = 0;
  uint8_t lazy_flag_ = 0;
  uint8_t verify_failed_ = 0;
  int lazy_mode_ = 0;
  // Two: a tile layer interleaves the runs of two repeated message fields.
  MessageBatch message_batches_[2];
};

// ---------------------------------------------------------------------------------------------
// Varints, tags and sizes. All readers may read up to 10 bytes past `p` (the slop guarantee).

std::pair<const char*, uint32_t> VarintParseSlow32(const char* p, uint32_t res);
std::pair<const char*, uint64_t> VarintParseSlow64(const char* p, uint32_t res);
std::pair<const char*, uint32_t> ReadTagFallback(const char* p, uint32_t res);
std::pair<const char*, int32_t> ReadSizeFallback(const char* p, uint32_t first);

// Decodes bytes 2 to 9 of a varint whose first two bytes both carry the continuation bit, with
// one 8-byte load. Stores 0 and returns null when none of those bytes ends the varint.
template <typename T>
const char* VarintParseSlowArm(const char* p, T* out, uint64_t first8);

template <typename T>
[[nodiscard]] inline const char* VarintParse(const char* p, T* out) {
  static_assert(std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t>);
  const uint64_t first8 = UnalignedLoad<uint64_t>(p);
  const uint32_t b0 = static_cast<uint8_t>(first8);
  if (KVTX_PREDICT_TRUE(b0 < 0x80)) {
    *out = b0;
    return p + 1;
  }
  const uint32_t b1 = static_cast<uint8_t>(first8 >> 8);
  if (KVTX_PREDICT_TRUE(b1 < 0x80)) {
    *out = (b0 & 0x7F) | (b1 << 7);
    return p + 2;
  }
  // Three bytes hold 21 bits: identifiers and coordinates often take them.
  const uint32_t b2 = static_cast<uint8_t>(first8 >> 16);
  if (KVTX_PREDICT_TRUE(b2 < 0x80)) {
    *out = (b0 & 0x7F) | ((b1 & 0x7F) << 7) | (b2 << 14);
    return p + 3;
  }
  return VarintParseSlowArm(p, out, first8);
}

// Reads a tag of 1 to 5 bytes; null for a longer one.
[[nodiscard]] inline const char* ReadTag(const char* p, uint32_t* out) {
  uint32_t res = static_cast<uint8_t>(p[0]);
  if (res < 0x80) {
    *out = res;
    return p + 1;
  }
  const uint32_t second = static_cast<uint8_t>(p[1]);
  res += (second - 1) << 7;
  if (second < 0x80) {
    *out = res;
    return p + 2;
  }
  const std::pair<const char*, uint32_t> tmp = ReadTagFallback(p, res);
  *out = tmp.second;
  return tmp.first;
}

// Reads a size prefix; -1 with a null position for a malformed or oversized one.
[[nodiscard]] KVTX_ATTRIBUTE_ALWAYS_INLINE inline int ReadSize(const char** pp) {
  const char* p = *pp;
  const uint32_t res = static_cast<uint8_t>(p[0]);
  if (res < 0x80) {
    *pp = p + 1;
    return static_cast<int>(res);
  }
  // Two bytes: runs and sub-messages of 128 bytes to 16 kB, common enough to stay inline.
  const uint32_t second = static_cast<uint8_t>(p[1]);
  if (KVTX_PREDICT_TRUE(second < 0x80)) {
    *pp = p + 2;
    return static_cast<int>((res & 0x7F) | second << 7);
  }
  const std::pair<const char*, int32_t> tmp = ReadSizeFallback(p, res);
  *pp = tmp.first;
  return tmp.second;
}

inline const char* ParseContext::ReadSizeAndPushLimitAndDepth(const char* ptr, LimitToken* token) {
  const int size = ReadSize(&ptr);
  if (KVTX_PREDICT_FALSE(ptr == nullptr || depth_budget_ <= 0)) return nullptr;
  if (KVTX_PREDICT_FALSE(!EndsWithinLimit(ptr, size))) return nullptr;
  *token = PushLimit(ptr, size);
  --depth_budget_;
  return ptr;
}

template <typename Func>
KVTX_ATTRIBUTE_ALWAYS_INLINE inline const char*
ParseContext::ParseLengthDelimitedInlined(const char* ptr, const Func& func) {
  const int size = ReadSize(&ptr);
  if (KVTX_PREDICT_FALSE(ptr == nullptr || depth_budget_ <= 0)) return nullptr;
  if (KVTX_PREDICT_FALSE(!EndsWithinLimit(ptr, size))) return nullptr;
  --depth_budget_;
  const char* const end = ptr + size;
  if (KVTX_PREDICT_TRUE(EndsInBuffer(end))) {
    const Bounds outer = bounds();
    PushLimitInBuffer(end);
    ptr = func(ptr);
    RestoreBounds(outer);
    ++depth_budget_;
    // A region that a 0 or end-group tag ended early fails.
    if (KVTX_PREDICT_FALSE(end_tag_minus_one() != 0)) return nullptr;
    return ptr;
  }
  const LimitToken old = PushLimit(ptr, size);
  ptr = func(ptr);
  ++depth_budget_;
  if (!PopLimit(old)) return nullptr;
  return ptr;
}

// Whether the bytes [p, end) of a slop copy, read as fields at `group_depth`, reach a
// terminating tag (0, or an end-group tag at depth 0 or below) before `end`.
bool ParsingEndsInBuffer(const char* p, const char* end, int group_depth);

// ---------------------------------------------------------------------------------------------
// Packed runs

namespace packed_internal {

// Decodes varints from ptr while it is below end; a varint may run past end by up to ten
// bytes. Returns the position after the last one, or null for a malformed one.
template <typename Add>
const char* ReadPackedVarintArray(const char* ptr, const char* end, Add& add);

}  // namespace packed_internal

template <typename Add>
const char* EpsCopyInputStream::ReadPackedVarint(const char* ptr, Add add) {
  int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  for (;;) {
    const int chunk_size = static_cast<int>(chunk_end_ - ptr);
    if (size <= chunk_size) {
      const char* const end = ptr + size;
      // A last byte that continues a varint makes the run malformed; in the last buffer that
      // varint must not be finished from the slop.
      if (KVTX_PREDICT_FALSE(size > 0 && static_cast<uint8_t>(end[-1]) >= 0x80) && InLastBuffer()) {
        return ReadPackedVarintInputOnly(ptr, end, add);
      }
      ptr = packed_internal::ReadPackedVarintArray(ptr, end, add);
      return ptr == end ? ptr : nullptr;
    }
    // The run goes on past the input.
    if (InLastBuffer()) return ReadPackedVarintInputOnly(ptr, chunk_end_, add);
    const char* const end = chunk_end_;
    ptr = packed_internal::ReadPackedVarintArray(ptr, end, add);
    if (ptr == nullptr) return nullptr;
    const int overrun = static_cast<int>(ptr - end);
    size -= chunk_size;
    if (size <= kSlopBytes) {
      // The payload ends in the slop: finish from a copy followed by zeros, so that a varint
      // that runs past the payload still ends inside the copy.
      char local[kSlopBytes + 10] = {};
      std::memcpy(local, end, kSlopBytes);
      const char* const local_end = local + size;
      const char* const p = packed_internal::ReadPackedVarintArray(local + overrun, local_end, add);
      if (p != local_end) return nullptr;
      return end + size;
    }
    if (limit_ <= kSlopBytes) return nullptr;
    const char* const buffer = Next();
    if (buffer == nullptr) return nullptr;
    ptr = buffer + overrun;
    size -= overrun;
  }
}

template <typename Add>
const char* EpsCopyInputStream::ReadPackedVarintInputOnly(const char* ptr, const char* end,
                                                          Add& add) {
  // Every byte below 0x80 ends a varint: those after the last such byte in the input would end
  // in the slop.
  const char* input_end = chunk_end_;
  while (input_end > ptr && static_cast<uint8_t>(input_end[-1]) >= 0x80) --input_end;
  packed_internal::ReadPackedVarintArray(ptr, std::min(end, input_end), add);
  return nullptr;
}

template <typename T, typename Field>
const char* EpsCopyInputStream::ReadPackedFixed(const char* ptr, int size, Field* out) {
  if (ptr == nullptr) return nullptr;
  constexpr int kElem = static_cast<int>(sizeof(T));
  int avail = static_cast<int>(readable_end_ - ptr);
  while (size > avail) {
    const int num = avail / kElem;
    const int block_size = num * kElem;
    if (num > 0) {
      out->Reserve(out->size() + num);
      T* const dst = out->AddNAlreadyReserved(num);
      if (KVTX_PREDICT_FALSE(dst == nullptr)) FailPackedStorage(out, num);
      std::memcpy(dst, ptr, block_size);
    }
    size -= block_size;
    if (limit_ <= kSlopBytes) return nullptr;
    const char* const buffer = Next();
    if (buffer == nullptr) return nullptr;
    // A partial value at the end of the old buffer is read again from the copied slop.
    ptr = buffer + kSlopBytes - (avail - block_size);
    avail = static_cast<int>(readable_end_ - ptr);
  }
  const int num = size / kElem;
  const int block_size = num * kElem;
  if (num == 0) return size == 0 ? ptr : nullptr;
  out->Reserve(out->size() + num);
  T* const dst = out->AddNAlreadyReserved(num);
  if (KVTX_PREDICT_FALSE(dst == nullptr)) FailPackedStorage(out, num);
  std::memcpy(dst, ptr, block_size);
  ptr += block_size;
  return size == block_size ? ptr : nullptr;
}

namespace packed_internal {

template <typename Add>
const char* ReadPackedVarintArray(const char* ptr, const char* end, Add& add) {
  while (ptr < end) {
    uint64_t value;
    ptr = VarintParse(ptr, &value);
    if (ptr == nullptr) return nullptr;
    add(value);
  }
  return ptr;
}

}  // namespace packed_internal

// ---------------------------------------------------------------------------------------------
// Unknown fields of lite messages, kept as their re-encoded wire bytes.

// Appends the tag (field, varint wire type) and value.
void WriteVarint(uint32_t field_number, uint64_t value, std::string* s);
// Appends the tag (field, length-delimited wire type), the length and the bytes.
void WriteLengthDelimited(uint32_t field_number, std::string_view value, std::string* s);

// Re-encodes unknown fields into one string; with a null string they are parsed and dropped.
class UnknownFieldLiteParserHelper {
 public:
  explicit UnknownFieldLiteParserHelper(std::string* unknown) : unknown_(unknown) {}

  void AddVarint(uint32_t number, uint64_t value);
  void AddFixed64(uint32_t number, uint64_t value);
  void AddFixed32(uint32_t number, uint32_t value);
  const char* ParseLengthDelimited(uint32_t number, const char* ptr, ParseContext* ctx);
  const char* ParseGroup(uint32_t number, const char* ptr, ParseContext* ctx);

 private:
  std::string* unknown_;
};

// Parses the value of one field whose tag was just read, appending tag and value to `unknown`
// (or skipping them when it is null). Field number 0, wire types 6 and 7 and malformed values
// fail; an end-group tag must not reach it.
const char* UnknownFieldParse(uint32_t tag, std::string* unknown, const char* ptr,
                              ParseContext* ctx);
// Parses fields until the region ends or a 0 or end-group tag, which is recorded.
const char* UnknownGroupLiteParse(std::string* unknown, const char* ptr, ParseContext* ctx);

// Reads a size and then the bytes into `s`.
const char* InlineGreedyStringParser(std::string* s, const char* ptr, ParseContext* ctx);

// Packed runs into the repeated field at `object` (a RepeatedField of the matching type).
// Varint values are truncated to 32 bits (int32, uint32, enum; enums are not validated here),
// kept (int64, uint64), zig-zag decoded (sint32 from the low 32 bits, sint64) or turned into
// value != 0 (bool).
const char* PackedInt32Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedUInt32Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedInt64Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedUInt64Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedSInt32Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedSInt64Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedEnumParser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedBoolParser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedFixed32Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedSFixed32Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedFixed64Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedSFixed64Parser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedFloatParser(void* object, const char* ptr, ParseContext* ctx);
const char* PackedDoubleParser(void* object, const char* ptr, ParseContext* ctx);

// Checks a parsed string field; invalid UTF-8 goes to the (silent) UTF-8 error report with the
// field's name and the operation "parsing", and gives false.
bool VerifyUTF8(std::string_view s, const char* field_name);
bool VerifyUTF8Cord(const KVTx_corex::Cord& c, const char* field_name);
// Appends [begin, end) to the std::string at `s`.
const char* StringParser(const char* begin, const char* end, void* s, ParseContext* ctx);

}  // namespace internal
}  // namespace KVTx_proto2
