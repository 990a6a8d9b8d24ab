#pragma once

// A lazily parsed sub-message field. While parsing, the field normally keeps the sub-message's
// bytes unparsed (the payload) and parses them only when the message is first read or written;
// an untouched field sizes and serialises from its bytes, byte for byte as they were read.
//
// Two words: the message state (the parsed message's address with a raw state in its three low
// bits, accessed atomically) and the payload (empty, a flat arena block of a u16 size and at
// most 512 bytes, or a Cord; tagged with a wire version that copies and merges carry along).
//
// Threads: the const readers (GetByPrototype, GetIgnoreUnparsedByPrototype, ByteSizeLong,
// IsEagerSerializeSafe) may run on several threads at once; the first parse is published with
// a compare-exchange on the state word, and every thread gets the published message. All other
// operations need exclusive access, as any mutation of a message does.
//
// Ownership: on an arena nothing is freed (messages and cords live with the arena, cords with a
// destructor cleanup); on the heap the field owns its message and cord. The owning message
// knows its arena and calls Destroy() for a heap field; the destructor itself does nothing.
//
// Bad input: a payload that fails to parse leaves raw state 5: readers get the partly parsed
// message, while the received bytes, when there are any, stay what is sized and written back
// (a merge that fails keeps them too, with the merged bytes appended) until a mutable access.
// During parsing a payload that fails verification and cannot be parsed fails the enclosing
// parse.

#include "messages/parse_context.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace KVTx_corex {
class Cord;
}  // namespace KVTx_corex

namespace KVTx_proto2 {

class Arena;
class Descriptor;
class KVTx_MessageLite;
class Message;
class MessageFactory;

namespace io {
class EpsCopyOutputStream;
}  // namespace io

namespace internal {

class LazyField {
 public:
  enum class RawState : uint8_t {
    kRawCleared = 0,                                 // no value; a message is a spare
    kRawParsed = 1,                                  // the message, and the payload if any, agree
    kRawParsedMaybeUninitialized = 2,                // as 1, required fields may be missing
    kRawParsedIgnoreUnparsed = 3,                    // the message is the value; payload kept
    kRawParsedIgnoreUnparsedMaybeUninitialized = 4,  // as 3, required fields may be missing
    kRawParseFailed = 5,                             // the message only (also after a failure)
    kRawUnparsed = 6,                                // the payload is the value
    kRawUnparsedMaybeUninitialized = 7,              // as 6, required fields may be missing
  };
  // Both words condensed into what readers need to know.
  enum class LogicalState {
    kUnparsedOnly = 0,         // raw 6 or 7: the payload is the value
    kParsedWithBytes = 1,      // raw 1 or 2 and a payload: size and bytes come from it
    kParsedIgnoringBytes = 2,  // raw 3 or 4 and a payload: the message is the value
    kClearedEmpty = 3,         // raw 0, nothing allocated
    kClearedWithMessage = 4,   // raw 0, a spare message
    kMessageOnly = 5,          // raw 1-4 with an empty payload, or raw 5
  };
  enum class WireVersion : uint8_t { kVersion0 = 0, kVersion1 = 1 };
  // Whether a message merged into a cleared field may stay in serialized form.
  enum class MergeFromDestination { kMessage = 0, kPayload = 1 };

  // The first word: a message address (8-aligned) with the raw state in its low bits.
  class MessageState {
   public:
    constexpr MessageState() = default;
    MessageState(KVTx_MessageLite* message, RawState raw)
        : word_(reinterpret_cast<uintptr_t>(message) | static_cast<uintptr_t>(raw)) {}
    KVTx_MessageLite* message() const {
      return reinterpret_cast<KVTx_MessageLite*>(word_ & ~kMask);
    }
    RawState raw() const { return static_cast<RawState>(word_ & kMask); }
    friend bool operator==(MessageState a, MessageState b) { return a.word_ == b.word_; }

   private:
    static constexpr uintptr_t kMask = 7;
    uintptr_t word_ = 0;
  };

  // The second word: a pointer with a 3-bit tag (bit 0 flat block, bit 1 Cord, bit 2 the wire
  // version); 0 is empty.
  class UnparsedPayload {
   public:
    static constexpr uintptr_t kFlatTag = 1;
    static constexpr uintptr_t kCordTag = 2;
    static constexpr uintptr_t kVersionTag = 4;
    static constexpr uintptr_t kTagMask = 7;
    // Flat blocks hold at most this many bytes (a u16 size).
    static constexpr size_t kMaxFlatSize = 512;

    constexpr UnparsedPayload() = default;

    bool IsCord() const { return (word_ & kCordTag) != 0; }
    bool IsFlat() const { return (word_ & kFlatTag) != 0; }
    // Neither a flat block nor a Cord with bytes.
    bool empty() const;
    size_t size() const;
    WireVersion version() const {
      return (word_ & kVersionTag) != 0 ? WireVersion::kVersion1 : WireVersion::kVersion0;
    }
    // The bytes of a flat (or empty) payload.
    std::string_view flat_bytes() const;
    const KVTx_corex::Cord& cord() const { return *AsCord(); }
    KVTx_corex::Cord* mutable_cord() { return AsCord(); }

    // Empties the payload: a flat block is left to its arena, a Cord is emptied in place.
    void Clear();
    // Deletes a heap Cord; heap fields only.
    void Destroy();

    // A new Cord (on the arena with a destructor cleanup, or on the heap): empty, a copy of a
    // Cord (sharing its content) or of bytes, or taking over a Cord; the previous payload is
    // not looked at.
    template <WireVersion V>
    KVTx_corex::Cord* InitAsCord(Arena* arena);
    template <WireVersion V>
    KVTx_corex::Cord* InitAsCord(Arena* arena, const KVTx_corex::Cord& value);
    template <WireVersion V>
    KVTx_corex::Cord* InitAsCord(Arena* arena, std::string_view value);
    KVTx_corex::Cord* InitAsCord(Arena* arena, KVTx_corex::Cord&& value);
    // Assigns to an existing Cord payload, else makes one; tags it with V.
    template <WireVersion V>
    void SetCord(Arena* arena, const KVTx_corex::Cord& value);
    template <WireVersion V>
    void SetCord(Arena* arena, std::string_view value);
    // The payload as a Cord payload holding the same bytes (version 0 when converted).
    KVTx_corex::Cord* UpgradeToCord(Arena* arena);
    // The payload's bytes as a Cord.
    KVTx_corex::Cord ForceAsCord() const;
    // A flat arena block holding `value` (at most kMaxFlatSize bytes), tagged with `version`.
    void SetFlat(Arena* arena, std::string_view value, WireVersion version);

    // Runtime-version forms of the templates above.
    KVTx_corex::Cord* NewCord(Arena* arena, WireVersion version);
    void SetCordVersioned(Arena* arena, std::string_view value, WireVersion version);
    void SetCordVersioned(Arena* arena, const KVTx_corex::Cord& value, WireVersion version);

    uintptr_t word() const { return word_; }
    void set_word(uintptr_t word) { word_ = word; }

   private:
    KVTx_corex::Cord* AsCord() const {
      return reinterpret_cast<KVTx_corex::Cord*>(word_ & ~kTagMask);
    }
    char* FlatBlock() const { return reinterpret_cast<char*>(word_ & ~kTagMask); }

    uintptr_t word_ = 0;
  };

  constexpr LazyField() : raw_(MessageState()) {}
  // A copy of `other` on this field's arena: its bytes when it has them (the copy starts
  // unparsed), else its message, else nothing.
  LazyField(Arena* arena, const LazyField& other, Arena* other_arena);
  LazyField(const LazyField&) = delete;
  LazyField& operator=(const LazyField&) = delete;
  ~LazyField() = default;

  // Frees the message and a heap Cord of a heap field.
  void Destroy();

  // The storage of a lazy oneof member, held by pointer: a new empty field on the arena (or
  // the heap), and the release of a heap one.
  static LazyField* NewForOneof(Arena* arena);
  static void DeleteForOneof(LazyField* field);

  LogicalState GetLogicalState() const;

  // ----- Parsing. One occurrence of the field, whose limit the caller has pushed: kept
  // unparsed (and verified with ctx's lazy_slot unless ctx's lazy_mode is 2), or parsed at once
  // when lazy_mode is 1, the parse aliases, or a message exists already. Returns the position
  // after it, or null.
  const char* _InternalParse(const KVTx_MessageLite& prototype, Arena* arena, const char* ptr,
                             ParseContext* ctx);

  // ----- Readers. The message, parsing the payload on first use (a context, when given, passes
  // its budget and settings on); the prototype when there is no message.
  const KVTx_MessageLite& GetByPrototype(const KVTx_MessageLite& prototype, Arena* arena,
                                         ParseContext* ctx = nullptr) const;
  // The same; from then on the message, not the payload, is what is written.
  const KVTx_MessageLite& GetIgnoreUnparsedByPrototype(const KVTx_MessageLite& prototype,
                                                       Arena* arena,
                                                       ParseContext* ctx = nullptr) const;
  // The message as the field's only value (the payload is dropped).
  KVTx_MessageLite* MutableByPrototype(const KVTx_MessageLite& prototype, Arena* arena,
                                       ParseContext* ctx = nullptr);
  // Takes the message out, leaving the field cleared; on an arena a heap copy is returned.
  KVTx_MessageLite* ReleaseByPrototype(const KVTx_MessageLite& prototype, Arena* arena);
  KVTx_MessageLite* UnsafeArenaReleaseByPrototype(const KVTx_MessageLite& prototype, Arena* arena);
  // The same four operations with the message type named by a descriptor, whose prototype the
  // factory gives (defined by the full runtime, kvt_messages_full).
  const Message& GetDynamic(const Descriptor* type, MessageFactory* factory, Arena* arena) const;
  const Message& GetIgnoreUnparsedDynamic(const Descriptor* type, MessageFactory* factory,
                                          Arena* arena) const;
  Message* MutableDynamic(const Descriptor* type, MessageFactory* factory, Arena* arena);
  Message* ReleaseDynamic(const Descriptor* type, MessageFactory* factory, Arena* arena);
  Message* UnsafeArenaReleaseDynamic(const Descriptor* type, MessageFactory* factory, Arena* arena);
  // Installs `message` (copied onto the field's arena when it lives on another; a heap message
  // given to an arena field is adopted by the arena).
  void SetAllocated(KVTx_MessageLite* message, Arena* arena);
  void UnsafeArenaSetAllocated(KVTx_MessageLite* message, Arena* arena);
  // Empties the payload and clears the message, which is kept for reuse.
  void Clear();

  // The payload's size while the payload is the value, else the message's.
  size_t ByteSizeLong() const;
  struct SizeOrMessage {
    size_t size;  // when `message` is null
    const KVTx_MessageLite* message;
  };
  SizeOrMessage UnparsedSizeOrMessage() const;
  // Whether writing the field from its message gives its stored bytes' size.
  bool IsEagerSerializeSafe(const KVTx_MessageLite* prototype, Arena* arena) const;

  static void Swap(LazyField* a, Arena* arena_a, LazyField* b, Arena* arena_b);
  static void InternalSwap(LazyField* a, LazyField* b);
  static void swap_atomics(std::atomic<MessageState>& a, std::atomic<MessageState>& b);

  // ----- Copying, merging and writing.
  void MergeFrom(const KVTx_MessageLite* prototype, const LazyField& other, Arena* arena,
                 Arena* other_arena);
  void MergeFromMessage(const KVTx_MessageLite& message, Arena* arena,
                        MergeFromDestination destination);
  void MergeMaybeUninitializedState(const LazyField& other);
  // Merges serialized bytes; false only when parsing them into a message failed.
  bool MergeFromData(const KVTx_MessageLite* prototype, const KVTx_corex::Cord& data, Arena* arena,
                     WireVersion version);
  bool MergeFromData(const KVTx_MessageLite* prototype, std::string_view data, Arena* arena,
                     WireVersion version);
  // Writes the field as a length-delimited field `number`: the stored bytes while they are the
  // value (re-serialized in deterministic mode when that keeps their size), else the message.
  uint8_t* InternalWrite(const KVTx_MessageLite* prototype, int number, uint8_t* target,
                         io::EpsCopyOutputStream* stream) const;

  bool IsInitialized(const KVTx_MessageLite* prototype, Arena* arena) const;
  bool MaybeUninitialized() const;
  // Raw state 5 with the received bytes kept: the partly parsed message is what readers see,
  // but the bytes stay the field's value for size, writing, copies and merges until a mutable
  // access replaces them with the message.
  bool ParseFailedWithBytes() const;
  bool IsCleared() const;
  size_t SpaceUsedExcludingSelfLong() const;

  // ----- For tests.
  void WriteToCordForTest(KVTx_corex::Cord* out) const;
  void OverwriteForTest(RawState raw, const KVTx_corex::Cord& data, KVTx_MessageLite* message,
                        Arena* arena);
  MessageState state_for_test() const { return raw_.load(std::memory_order_acquire); }
  const UnparsedPayload& payload_for_test() const { return unparsed_; }

  // Parse errors of the payload are not reported.
  static void LogParseError(const KVTx_MessageLite*) {}

 private:
  MessageState SharedInit(const KVTx_MessageLite& prototype, Arena* arena, ParseContext* ctx) const;
  MessageState ExclusiveInitWithoutStore(const KVTx_MessageLite& prototype, Arena* arena,
                                         ParseContext* ctx);
  // MutableByPrototype for a parse that merges an occurrence into the field: null (and raw
  // state 5) when stored bytes fail to parse.
  KVTx_MessageLite* MutableForParse(const KVTx_MessageLite& prototype, Arena* arena,
                                    ParseContext* ctx);
  // Parses the payload into `message` with a context of its own; true when the bytes parsed
  // and ended at their end.
  bool ParseWithOuterContext(KVTx_MessageLite* message, ParseContext* ctx,
                             bool maybe_uninitialized) const;
  const char* _InternalParseVerify(const KVTx_MessageLite& prototype, Arena* arena, const char* ptr,
                                   ParseContext* ctx);
  template <typename Data>
  bool MergeFromDataImpl(const KVTx_MessageLite* prototype, const Data& data, Arena* arena,
                         WireVersion version);
  // Takes a copy of `from`'s bytes (sharing an array block on the same arena).
  void CopyPayloadFrom(Arena* arena, const UnparsedPayload& from, Arena* from_arena);
  // Copies what this field holds onto `arena` (the heap when null), for Swap.
  void DeepCopyOnto(Arena* arena);
  void SetRaw(KVTx_MessageLite* message, RawState raw) {
    raw_.store(MessageState(message, raw), std::memory_order_relaxed);
  }

  mutable std::atomic<MessageState> raw_;
  UnparsedPayload unparsed_;
};
static_assert(sizeof(LazyField) == 16);

}  // namespace internal
}  // namespace KVTx_proto2
