/*
 * Holds a submessage field as serialized bytes, as a parsed message, or as both, and puts off
 * parsing until something reads it. raw_ packs the message pointer with a state, and unparsed_ is
 * one tagged word for the bytes: a Cord, or on an arena a small flat block. Parsing stores bytes,
 * a const read parses them and publishes the message with one compare-and-swap, and a mutable
 * access drops the bytes so that the message alone is the value. Size and writing must agree on
 * which form is current. Calls that change the field need exclusive access.
 */
#include "messages/lazy_field.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/cord_reader.h"
#include "messages/arena.h"
#include "messages/check_failure.h"
#include "messages/generated_message_util.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/message_lite.h"
#include "messages/repeated_ptr_field.h"
#include "messages/wire_format_lite.h"
#include "messages/wire_format_verify.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_proto2 {
namespace internal {

using KVTx_corex::Cord;

namespace {

using Raw = LazyField::RawState;
using Logical = LazyField::LogicalState;
using Version = LazyField::WireVersion;

[[noreturn]] void NotReachable(int line) {
  FatalLog("lazy_field", line, "Not reachable");
}

bool IsUnparsed(Raw raw) {
  return raw == Raw::kRawUnparsed || raw == Raw::kRawUnparsedMaybeUninitialized;
}

uintptr_t VersionBits(Version version) {
  return version == Version::kVersion1 ? LazyField::UnparsedPayload::kVersionTag : 0;
}

void DestroyCord(void* cord) {
  static_cast<Cord*>(cord)->~Cord();
}

// On an arena the Cord's memory goes with the arena, but its destructor must still run to drop the
// storage it refers to, hence the registered cleanup. On the heap the caller owns it, and
// UnparsedPayload::Destroy deletes it.
Cord* NewCordOn(Arena* arena) {
  if (arena == nullptr) return new Cord();
  return ::new (arena->AllocateAlignedWithCleanup(sizeof(Cord), alignof(Cord), &DestroyCord))
      Cord();
}

// A fresh top-level parse: settings for a payload parsed outside any parse. Its depth is the
// default budget: a payload from outside may nest as deeply as any other input.
template <typename Input>
bool ParsePayload(KVTx_MessageLite* message, Input input, ParseContext* outer,
                  bool maybe_uninitialized) {
  // Runs one parse over the input and reports whether it ended cleanly. With an outer context the
  // child is spawned from it, so a missing required field found here is passed back up; without
  // one the default depth applies and required fields are not checked.
  const char* ptr;
  if (outer != nullptr) {
    ParseContext ctx(ParseContext::Spawn{}, *outer, &ptr, input);
    ctx.set_lazy_flag(maybe_uninitialized);
    // An outer mode of 0 becomes 2, in which nested lazy fields keep their bytes without verifying
    // them; other modes stay as they are.
    if (ctx.lazy_mode() == 0) ctx.set_lazy_mode(2);
    ptr = message->_InternalParse(ptr, &ctx);
    if (ctx.missing_required()) outer->SetMissingRequired();
    // A non-null pointer is not enough: the parse must also not have stopped at an end-group tag.
    // For field 1 that tag is 12, which would leave 11 here and fail the payload.
    return ptr != nullptr && ctx.end_tag_minus_one() < 2;
  }
  ParseContext ctx(ParseContext::DefaultRecursionLimit(), false, &ptr, input);
  ctx.set_check_required(false);
  ctx.set_lazy_mode(2);
  ctx.set_lazy_flag(maybe_uninitialized);
  ptr = message->_InternalParse(ptr, &ctx);
  return ptr != nullptr && ctx.end_tag_minus_one() < 2;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The payload

bool LazyField::UnparsedPayload::empty() const {
  // A flat block counts as content even when its length is 0, so empty() can be false while size()
  // is 0. A Cord counts as empty when it holds no bytes, which lets Clear keep the object for
  // reuse.
  if (IsFlat()) return false;
  return !IsCord() || AsCord()->empty();
}

size_t LazyField::UnparsedPayload::size() const {
  if (IsCord()) return AsCord()->size();
  return flat_bytes().size();
}

std::string_view LazyField::UnparsedPayload::flat_bytes() const {
  if (!IsFlat()) return std::string_view("", 0);  // writers copy from data() even when empty
  // The block starts with a two-byte length. It is copied out because the block is raw memory, not
  // a uint16_t object.
  uint16_t n;
  std::memcpy(&n, FlatBlock(), sizeof(n));
  return {FlatBlock() + sizeof(n), n};
}

void LazyField::UnparsedPayload::Clear() {
  // A Cord is emptied but kept, with its tags, so a later payload can reuse it. A flat block is
  // just forgotten: its memory belongs to the arena.
  if (IsCord()) {
    AsCord()->Clear();
  } else {
    word_ = 0;
  }
}

// For heap fields only: an arena Cord is destroyed by its cleanup and must not be deleted here.
void LazyField::UnparsedPayload::Destroy() {
  if (IsCord()) delete AsCord();
  word_ = 0;
}

Cord* LazyField::UnparsedPayload::NewCord(Arena* arena, WireVersion version) {
  Cord* const cord = NewCordOn(arena);
  // The tags sit in low bits that the object's alignment leaves zero. The old word is overwritten
  // without being freed, so the payload must hold no heap Cord at this point.
  word_ = reinterpret_cast<uintptr_t>(cord) | kCordTag | VersionBits(version);
  return cord;
}

template <LazyField::WireVersion V>
Cord* LazyField::UnparsedPayload::InitAsCord(Arena* arena) {
  return NewCord(arena, V);
}

template <LazyField::WireVersion V>
Cord* LazyField::UnparsedPayload::InitAsCord(Arena* arena, const Cord& value) {
  Cord* const cord = NewCord(arena, V);
  *cord = value;
  return cord;
}

template <LazyField::WireVersion V>
Cord* LazyField::UnparsedPayload::InitAsCord(Arena* arena, std::string_view value) {
  Cord* const cord = NewCord(arena, V);
  *cord = KVTx_corex::string_view(value.data(), value.size());
  return cord;
}

Cord* LazyField::UnparsedPayload::InitAsCord(Arena* arena, Cord&& value) {
  Cord* const cord = NewCord(arena, WireVersion::kVersion0);
  *cord = std::move(value);
  return cord;
}

void LazyField::UnparsedPayload::SetCordVersioned(Arena* arena, const Cord& value,
                                                  WireVersion version) {
  if (IsCord()) {
    if (AsCord() != &value) *AsCord() = value;
    word_ = (word_ & ~kVersionTag) | VersionBits(version);
    return;
  }
  *NewCord(arena, version) = value;
}

void LazyField::UnparsedPayload::SetCordVersioned(Arena* arena, std::string_view value,
                                                  WireVersion version) {
  const KVTx_corex::string_view bytes(value.data(), value.size());
  if (IsCord()) {
    *AsCord() = bytes;
    word_ = (word_ & ~kVersionTag) | VersionBits(version);
    return;
  }
  *NewCord(arena, version) = bytes;
}

template <LazyField::WireVersion V>
void LazyField::UnparsedPayload::SetCord(Arena* arena, const Cord& value) {
  SetCordVersioned(arena, value, V);
}

template <LazyField::WireVersion V>
void LazyField::UnparsedPayload::SetCord(Arena* arena, std::string_view value) {
  SetCordVersioned(arena, value, V);
}

template Cord* LazyField::UnparsedPayload::InitAsCord<LazyField::WireVersion::kVersion0>(Arena*);
template Cord* LazyField::UnparsedPayload::InitAsCord<LazyField::WireVersion::kVersion1>(Arena*);
template Cord*
LazyField::UnparsedPayload::InitAsCord<LazyField::WireVersion::kVersion0>(Arena*, const Cord&);
template Cord*
LazyField::UnparsedPayload::InitAsCord<LazyField::WireVersion::kVersion1>(Arena*, const Cord&);
template Cord*
LazyField::UnparsedPayload::InitAsCord<LazyField::WireVersion::kVersion0>(Arena*, std::string_view);
template Cord*
LazyField::UnparsedPayload::InitAsCord<LazyField::WireVersion::kVersion1>(Arena*, std::string_view);
template void LazyField::UnparsedPayload::SetCord<LazyField::WireVersion::kVersion0>(Arena*,
                                                                                     const Cord&);
template void LazyField::UnparsedPayload::SetCord<LazyField::WireVersion::kVersion1>(Arena*,
                                                                                     const Cord&);
template void
LazyField::UnparsedPayload::SetCord<LazyField::WireVersion::kVersion0>(Arena*, std::string_view);
template void
LazyField::UnparsedPayload::SetCord<LazyField::WireVersion::kVersion1>(Arena*, std::string_view);

// Appending needs a Cord, so a flat payload is copied into one first. The old block stays in the
// arena until the arena goes.
Cord* LazyField::UnparsedPayload::UpgradeToCord(Arena* arena) {
  if (IsCord()) return AsCord();
  const std::string_view bytes = flat_bytes();
  Cord value(KVTx_corex::string_view(bytes.data(), bytes.size()));
  return InitAsCord(arena, std::move(value));
}

Cord LazyField::UnparsedPayload::ForceAsCord() const {
  if (IsCord()) return *AsCord();
  const std::string_view bytes = flat_bytes();
  return Cord(KVTx_corex::string_view(bytes.data(), bytes.size()));
}

void LazyField::UnparsedPayload::SetFlat(Arena* arena, std::string_view value,
                                         WireVersion version) {
  // The length must fit 16 bits. Callers see to that by testing against kMaxFlatSize or by copying
  // a payload that is already flat.
  const uint16_t n = static_cast<uint16_t>(value.size());
  // Flat blocks exist only on an arena, so it must not be null. The size is the value plus 2
  // length bytes, rounded up to a multiple of 8: 5 bytes need 7 and take 8, 7 bytes need 9 and
  // take 16.
  char* const block = static_cast<char*>(arena->Allocate((value.size() + 2 + 7) & ~size_t{7}));
  std::memcpy(block, &n, sizeof(n));
  if (n != 0) std::memcpy(block + sizeof(n), value.data(), n);
  word_ = reinterpret_cast<uintptr_t>(block) | kFlatTag | VersionBits(version);
}

// ---------------------------------------------------------------------------------------------
// States

LazyField::LogicalState LazyField::GetLogicalState() const {
  // The acquire pairs with the release in SharedInit, so a thread that sees a parsed state also
  // sees the finished message.
  const MessageState state = raw_.load(std::memory_order_acquire);
  switch (state.raw()) {
  case Raw::kRawUnparsed:
  case Raw::kRawUnparsedMaybeUninitialized:
    return Logical::kUnparsedOnly;
  case Raw::kRawParsed:
  case Raw::kRawParsedMaybeUninitialized:
    // Once the bytes are gone the message is the only value, whatever the raw state says about
    // them.
    return unparsed_.empty() ? Logical::kMessageOnly : Logical::kParsedWithBytes;
  case Raw::kRawParsedIgnoreUnparsed:
  case Raw::kRawParsedIgnoreUnparsedMaybeUninitialized:
    return unparsed_.empty() ? Logical::kMessageOnly : Logical::kParsedIgnoringBytes;
  case Raw::kRawCleared:
    return state.message() == nullptr ? Logical::kClearedEmpty : Logical::kClearedWithMessage;
  case Raw::kRawParseFailed:
    // Failed bytes may still be held here, so code that acts on kMessageOnly has to ask
    // ParseFailedWithBytes as well.
    return Logical::kMessageOnly;
  }
  NotReachable(316);
}

bool LazyField::IsCleared() const {
  const Logical s = GetLogicalState();
  return s == Logical::kClearedEmpty || s == Logical::kClearedWithMessage;
}

bool LazyField::MaybeUninitialized() const {
  // The flag on a parsed state means something only while the bytes are held. With the bytes
  // dropped the message can answer for itself, and IsInitialized asks it.
  const Raw raw = raw_.load(std::memory_order_acquire).raw();
  if (raw == Raw::kRawUnparsedMaybeUninitialized) return true;
  return (raw == Raw::kRawParsedMaybeUninitialized ||
          raw == Raw::kRawParsedIgnoreUnparsedMaybeUninitialized) &&
         !unparsed_.empty();
}

bool LazyField::ParseFailedWithBytes() const {
  return raw_.load(std::memory_order_acquire).raw() == Raw::kRawParseFailed && !unparsed_.empty();
}

// For heap fields only; on an arena neither the message nor the Cord may be deleted one by one.
void LazyField::Destroy() {
  delete raw_.load(std::memory_order_relaxed).message();
  raw_.store(MessageState(), std::memory_order_relaxed);
  unparsed_.Destroy();
}

LazyField* LazyField::NewForOneof(Arena* arena) {
  void* const mem =
      arena != nullptr ? arena->Allocate(sizeof(LazyField)) : ::operator new(sizeof(LazyField));
  // The arena path registers no destructor for the field; what it points to on an arena is
  // released by the arena.
  return ::new (mem) LazyField();
}

void LazyField::DeleteForOneof(LazyField* field) {
  field->Destroy();
  ::operator delete(field, sizeof(LazyField));
}

// ---------------------------------------------------------------------------------------------
// Parsing the payload

bool LazyField::ParseWithOuterContext(KVTx_MessageLite* message, ParseContext* ctx,
                                      bool maybe_uninitialized) const {
  // Leaves the field itself unchanged, so several readers may parse the same bytes at once, each
  // into its own message.
  if (!unparsed_.IsCord()) {
    return ParsePayload(message, unparsed_.flat_bytes(), ctx, maybe_uninitialized);
  }
  const Cord& cord = unparsed_.cord();
  // A Cord in one piece is parsed in place like a flat block; only a fragmented one needs the
  // stream.
  if (const std::optional<KVTx_corex::string_view> flat = cord.TryFlat()) {
    return ParsePayload(message, std::string_view(flat->data(), flat->size()), ctx,
                        maybe_uninitialized);
  }
  io::CordInputStream stream(&cord);
  return ParsePayload(message, static_cast<io::ZeroCopyInputStream*>(&stream), ctx,
                      maybe_uninitialized);
}

LazyField::MessageState LazyField::SharedInit(const KVTx_MessageLite& prototype, Arena* arena,
                                              ParseContext* ctx) const {
  // Lets concurrent readers race: each parses into a message of its own, and the compare-and-swap
  // picks one. When it fails, it loads the winner's state into the local variable, which is then
  // returned, so the readers share one message. The bytes stay, since other threads may still be
  // reading them.
  MessageState state = raw_.load(std::memory_order_acquire);
  if (!IsUnparsed(state.raw())) return state;
  const bool maybe_uninitialized = state.raw() == Raw::kRawUnparsedMaybeUninitialized;
  KVTx_MessageLite* const message = prototype.New(arena);
  Raw parsed = maybe_uninitialized ? Raw::kRawParsedMaybeUninitialized : Raw::kRawParsed;
  // A failed parse is published too, with whatever was read so far, so the bytes are not parsed
  // again on the next read.
  if (!ParseWithOuterContext(message, ctx, maybe_uninitialized)) {
    LogParseError(message);
    parsed = Raw::kRawParseFailed;
  }
  const MessageState fresh(message, parsed);
  if (raw_.compare_exchange_strong(state, fresh, std::memory_order_acq_rel,
                                   std::memory_order_acquire)) {
    // An unparsed field may carry a spare message, now replaced.
    if (arena == nullptr) delete state.message();
    return fresh;
  }
  // Another thread published first; on an arena the loser's message stays with the arena.
  if (arena == nullptr) delete message;
  return state;
}

LazyField::MessageState LazyField::ExclusiveInitWithoutStore(const KVTx_MessageLite& prototype,
                                                             Arena* arena, ParseContext* ctx) {
  // Nothing is published here, so each caller must store the state it settles on. The
  // maybe-uninitialized flag is left out because callers that go on with the message drop the
  // bytes, and without bytes the message itself is asked.
  const MessageState state = raw_.load(std::memory_order_relaxed);
  if (!IsUnparsed(state.raw())) return state;
  KVTx_MessageLite* const message =
      state.message() != nullptr ? state.message() : prototype.New(arena);
  const bool ok = ParseWithOuterContext(message, ctx, false);
  if (!ok) LogParseError(message);
  return MessageState(message, ok ? Raw::kRawParsed : Raw::kRawParseFailed);
}

const char* LazyField::_InternalParse(const KVTx_MessageLite& prototype, Arena* arena,
                                      const char* ptr, ParseContext* ctx) {
  // Nothing stays lazy here: in mode 1 the field is parsed at once, and with aliasing on, the
  // message is parsed from the input itself rather than from a stored copy.
  if (ctx->lazy_mode() == 1 || ctx->alias_mode() != EpsCopyInputStream::kNoAliasing) {
    KVTx_MessageLite* const message = MutableForParse(prototype, arena, ctx);
    return message != nullptr ? message->_InternalParse(ptr, ctx) : nullptr;
  }
  switch (GetLogicalState()) {
  case Logical::kParsedWithBytes:
  case Logical::kParsedIgnoringBytes:
  case Logical::kClearedWithMessage:
  case Logical::kMessageOnly: {
    // Kept bytes that failed to parse fail the occurrence merged into them, as below.
    if (ParseFailedWithBytes()) return nullptr;
    // A message exists: the occurrence merges straight into it.
    unparsed_.Clear();
    // The bytes no longer describe the value once the occurrence is merged, which is why they were
    // dropped first and the state below is plain kRawParsed.
    KVTx_MessageLite* const message = raw_.load(std::memory_order_relaxed).message();
    SetRaw(message, Raw::kRawParsed);
    return message->_InternalParse(ptr, ctx);
  }
  case Logical::kUnparsedOnly: {
    // A second occurrence: the stored bytes are parsed and this one merged into them.
    KVTx_MessageLite* const message = MutableForParse(prototype, arena, ctx);
    return message != nullptr ? message->_InternalParse(ptr, ctx) : nullptr;
  }
  case Logical::kClearedEmpty:
    break;
  }
  // Keep the occurrence's bytes, up to the pushed limit.
  const int size = ctx->limit() + static_cast<int>(ctx->chunk_end() - ptr);
  if (unparsed_.IsCord()) {
    CordByteSink sink(unparsed_.mutable_cord());
    ptr = ctx->CopyToByteSink(ptr, &sink);
  } else if (arena != nullptr && size >= 0 &&
             static_cast<size_t>(size) <= UnparsedPayload::kMaxFlatSize) {
    // An empty occurrence stores no bytes, but the state set below still marks the field as
    // present.
    if (size > 0) {
      char bytes[UnparsedPayload::kMaxFlatSize];
      size_t filled = 0;
      ptr = ctx->AppendUntilEnd(ptr, [&](const char* p, int n) {
        // Caps the copy at the announced size: with size 10 and 6 bytes filled, a chunk of 7 adds
        // 4.
        const size_t take = std::min(static_cast<size_t>(n), static_cast<size_t>(size) - filled);
        std::memcpy(bytes + filled, p, take);
        filled += take;
      });
      // Input that ended early leaves the bytes that came, never stale memory.
      unparsed_.SetFlat(arena, std::string_view(bytes, filled), WireVersion::kVersion0);
    }
  } else if (size > 0) {
    CordByteSink sink(unparsed_.InitAsCord<WireVersion::kVersion0>(arena));
    ptr = ctx->CopyToByteSink(ptr, &sink);
  }
  // This must come before verification, which may parse the bytes through GetByPrototype, and that
  // parses only a field marked unparsed.
  SetRaw(nullptr, ctx->lazy_flag() ? Raw::kRawUnparsedMaybeUninitialized : Raw::kRawUnparsed);
  return _InternalParseVerify(prototype, arena, ptr, ctx);
}

const char* LazyField::_InternalParseVerify(const KVTx_MessageLite& prototype, Arena* arena,
                                            const char* ptr, ParseContext* ctx) {
  // In mode 2 or without a slot the bytes are kept as they came, and an error inside them shows up
  // when they are first parsed.
  if (ctx->lazy_mode() == 2 || ctx->lazy_slot() == nullptr) return ptr;
  if (ptr == nullptr) {
    SetRaw(raw_.load(std::memory_order_relaxed).message(), Raw::kRawParseFailed);
    return nullptr;
  }
  const WireFormatVerifyResult result = unparsed_.IsCord()
                                            ? WireFormatVerify(unparsed_.cord(), ctx)
                                            : WireFormatVerify(unparsed_.flat_bytes(), ctx);
  if (result.verified) {
    if (result.missing_required) SetRaw(nullptr, Raw::kRawUnparsedMaybeUninitialized);
    return ptr;
  }
  // Not verified: parse now, with nested lazy fields parsed at once too.
  const int saved_mode = ctx->lazy_mode();
  ctx->set_lazy_mode(1);
  GetByPrototype(prototype, arena, ctx);
  // The context goes on to the fields after this one, which must see the caller's mode.
  ctx->set_lazy_mode(saved_mode);
  const MessageState state = raw_.load(std::memory_order_relaxed);
  if (state.raw() == Raw::kRawParseFailed) return nullptr;
  if (ctx->verify_failed()) {
    // Non-canonical but parseable: the message becomes the value, so the bytes written later
    // are canonical.
    MutableByPrototype(prototype, arena, ctx);
    return ptr;
  }
  // The bytes parse, but the verifier refused them and verify_failed() is not set, so the
  // occurrence is rejected. The message and the bytes are kept under the failed state.
  SetRaw(state.message(), Raw::kRawParseFailed);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Readers and writers of the message

const KVTx_MessageLite& LazyField::GetByPrototype(const KVTx_MessageLite& prototype, Arena* arena,
                                                  ParseContext* ctx) const {
  // Parses on first use although the method is const. The prototype stands in when a cleared field
  // has no message, so the result must not be written to through a cast.
  const MessageState state = SharedInit(prototype, arena, ctx);
  return state.message() != nullptr ? *state.message() : prototype;
}

const KVTx_MessageLite& LazyField::GetIgnoreUnparsedByPrototype(const KVTx_MessageLite& prototype,
                                                                Arena* arena,
                                                                ParseContext* ctx) const {
  const MessageState state = SharedInit(prototype, arena, ctx);
  // Changes which form is written: with kRawParsed and bytes held, InternalWrite emits the bytes,
  // but after this call it emits the message. The bytes stay in place, and the uninitialized flag
  // is carried over.
  if (state.raw() == Raw::kRawParsed) {
    raw_.store(MessageState(state.message(), Raw::kRawParsedIgnoreUnparsed),
               std::memory_order_relaxed);
  } else if (state.raw() == Raw::kRawParsedMaybeUninitialized ||
             state.raw() == Raw::kRawParsedIgnoreUnparsedMaybeUninitialized) {
    raw_.store(MessageState(state.message(), Raw::kRawParsedIgnoreUnparsedMaybeUninitialized),
               std::memory_order_relaxed);
  }
  return state.message() != nullptr ? *state.message() : prototype;
}

KVTx_MessageLite* LazyField::MutableByPrototype(const KVTx_MessageLite& prototype, Arena* arena,
                                                ParseContext* ctx) {
  const MessageState state = ExclusiveInitWithoutStore(prototype, arena, ctx);
  // The caller may change the message, after which the bytes would be stale. Unlike
  // MutableForParse, this keeps a partly read message and marks it parsed even when the bytes were
  // bad.
  unparsed_.Clear();
  KVTx_MessageLite* const message =
      state.message() != nullptr ? state.message() : prototype.New(arena);
  SetRaw(message, Raw::kRawParsed);
  return message;
}

KVTx_MessageLite* LazyField::MutableForParse(const KVTx_MessageLite& prototype, Arena* arena,
                                             ParseContext* ctx) {
  // Taken before the parse, to tell bytes that fail now from a kRawParseFailed state stored
  // earlier; the latter does not stop the merge.
  const bool was_unparsed = IsUnparsed(raw_.load(std::memory_order_relaxed).raw());
  const MessageState state = ExclusiveInitWithoutStore(prototype, arena, ctx);
  if (was_unparsed && state.raw() == Raw::kRawParseFailed) {
    // Stored bytes that do not parse fail the parse that reads them, as they would have when
    // they arrived; they never become a half-read message that the parse reports as good.
    SetRaw(state.message(), Raw::kRawParseFailed);
    return nullptr;
  }
  unparsed_.Clear();
  KVTx_MessageLite* const message =
      state.message() != nullptr ? state.message() : prototype.New(arena);
  SetRaw(message, Raw::kRawParsed);
  return message;
}

KVTx_MessageLite* LazyField::UnsafeArenaReleaseByPrototype(const KVTx_MessageLite& prototype,
                                                           Arena* arena) {
  // Unparsed bytes are parsed first, so the caller gets the content. The message may live on the
  // arena; ownership is not adjusted here.
  const MessageState state = ExclusiveInitWithoutStore(prototype, arena, nullptr);
  unparsed_.Clear();
  SetRaw(nullptr, Raw::kRawCleared);
  return state.message();
}

KVTx_MessageLite* LazyField::ReleaseByPrototype(const KVTx_MessageLite& prototype, Arena* arena) {
  KVTx_MessageLite* const message = UnsafeArenaReleaseByPrototype(prototype, arena);
  if (arena != nullptr) return DuplicateIfNonNullInternal(message);
  return message;
}

void LazyField::SetAllocated(KVTx_MessageLite* message, Arena* arena) {
  if (message != nullptr) {
    Arena* const message_arena = message->GetArena();
    // Message and field must share an arena or both be on the heap; otherwise the message is
    // handed over or copied to fit.
    if (message_arena != arena) {
      message = GetOwnedMessageInternal(arena, message, message_arena);
    }
  }
  UnsafeArenaSetAllocated(message, arena);
}

void LazyField::UnsafeArenaSetAllocated(KVTx_MessageLite* message, Arena* arena) {
  unparsed_.Clear();
  // A heap field owns its old message and must delete it. The new one must be a different object,
  // since the old is deleted before the new is stored.
  if (arena == nullptr) delete raw_.load(std::memory_order_relaxed).message();
  SetRaw(message, message != nullptr ? Raw::kRawParsed : Raw::kRawCleared);
}

void LazyField::Clear() {
  unparsed_.Clear();
  KVTx_MessageLite* const message = raw_.load(std::memory_order_relaxed).message();
  // The message object is emptied but kept, so pointers handed out earlier stay valid and the next
  // parse can fill it again.
  if (message != nullptr) message->Clear();
  SetRaw(message, Raw::kRawCleared);
}

size_t LazyField::ByteSizeLong() const {
  // Calling ByteSizeLong on the message also caches its size, which InternalWrite reads back
  // through GetCachedSize, so sizing has to run before writing.
  const SizeOrMessage s = UnparsedSizeOrMessage();
  return s.message != nullptr ? s.message->ByteSizeLong() : s.size;
}

LazyField::SizeOrMessage LazyField::UnparsedSizeOrMessage() const {
  // The choice between bytes and message must match InternalWrite, or the length prefixes would
  // not fit the data.
  switch (GetLogicalState()) {
  case Logical::kUnparsedOnly:
  case Logical::kParsedWithBytes:
  case Logical::kClearedEmpty:
  case Logical::kClearedWithMessage:
    return {unparsed_.size(), nullptr};
  case Logical::kParsedIgnoringBytes:
  case Logical::kMessageOnly:
    if (ParseFailedWithBytes()) return {unparsed_.size(), nullptr};
    return {0, raw_.load(std::memory_order_acquire).message()};
  }
  NotReachable(343);
}

bool LazyField::IsEagerSerializeSafe(const KVTx_MessageLite* prototype, Arena* arena) const {
  if (prototype == nullptr) return false;
  SharedInit(*prototype, arena, nullptr);
  switch (GetLogicalState()) {
  case Logical::kParsedWithBytes:
    // Bytes and message can differ in size: 08 01 08 03 sets field 1 twice and takes 4 bytes,
    // while the parsed message writes 2. The answer is then false.
    return raw_.load(std::memory_order_acquire).message()->ByteSizeLong() == unparsed_.size();
  case Logical::kUnparsedOnly:
    return false;
  default:
    return true;
  }
}

// ---------------------------------------------------------------------------------------------
// Swapping

void LazyField::swap_atomics(std::atomic<MessageState>& a, std::atomic<MessageState>& b) {
  // The pair is not swapped as one atomic step, so no other thread may use either field meanwhile.
  const MessageState from_b = b.load(std::memory_order_relaxed);
  b.store(a.exchange(from_b, std::memory_order_acq_rel), std::memory_order_relaxed);
}

void LazyField::InternalSwap(LazyField* a, LazyField* b) {
  // Swaps pointers only, so each field now refers to objects that belong to the other's arena.
  // Swap repairs that when the arenas differ.
  swap_atomics(a->raw_, b->raw_);
  const uintptr_t word = a->unparsed_.word();
  a->unparsed_.set_word(b->unparsed_.word());
  b->unparsed_.set_word(word);
}

void LazyField::DeepCopyOnto(Arena* arena) {
  const MessageState state = raw_.load(std::memory_order_relaxed);
  // Replaces objects that belong to another arena with copies on this one. The old objects are not
  // freed, because their arena still owns them; calling this on heap objects would leak them.
  if (KVTx_MessageLite* const old = state.message()) {
    KVTx_MessageLite* const copy = old->New(arena);
    copy->CheckTypeAndMergeFrom(*old);
    SetRaw(copy, state.raw());
  }
  const Version version = unparsed_.version();
  if (unparsed_.IsCord()) {
    const Cord& old = unparsed_.cord();
    unparsed_.set_word(0);
    *unparsed_.NewCord(arena, version) = old;
  } else if (unparsed_.IsFlat()) {
    const std::string_view bytes = unparsed_.flat_bytes();
    unparsed_.set_word(0);
    if (arena != nullptr) {
      unparsed_.SetFlat(arena, bytes, version);
    } else {
      *unparsed_.NewCord(nullptr, version) = KVTx_corex::string_view(bytes.data(), bytes.size());
    }
  }
}

void LazyField::Swap(LazyField* a, Arena* arena_a, LazyField* b, Arena* arena_b) {
  InternalSwap(a, b);
  if (arena_a == arena_b) return;
  if (arena_a != nullptr && arena_b != nullptr) {
    a->DeepCopyOnto(arena_a);
    b->DeepCopyOnto(arena_b);
    return;
  }
  // One side lives on the heap: the arena side adopts the heap objects it received, and the
  // heap side copies what it received from the arena.
  LazyField* const on_arena = arena_a != nullptr ? a : b;
  LazyField* const on_heap = arena_a != nullptr ? b : a;
  Arena* const arena = arena_a != nullptr ? arena_a : arena_b;
  if (KVTx_MessageLite* const message = on_arena->raw_.load(std::memory_order_relaxed).message()) {
    // Heap objects taken over have no other owner, so the arena must delete them when it goes.
    arena->AddCleanup(message, [](void* p) { delete static_cast<KVTx_MessageLite*>(p); });
  }
  if (on_arena->unparsed_.IsCord()) {
    arena->AddCleanup(on_arena->unparsed_.mutable_cord(),
                      [](void* p) { delete static_cast<Cord*>(p); });
  }
  on_heap->DeepCopyOnto(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Copying and merging

void LazyField::CopyPayloadFrom(Arena* arena, const UnparsedPayload& from, Arena* from_arena) {
  if (from.IsCord()) {
    *unparsed_.NewCord(arena, from.version()) = from.cord();
  } else if (from.IsFlat()) {
    if (arena == from_arena) {
      // A flat block is replaced rather than edited, so fields on one arena can share it by
      // copying the word.
      unparsed_.set_word(from.word());
    } else if (arena != nullptr) {
      unparsed_.SetFlat(arena, from.flat_bytes(), from.version());
    } else {
      unparsed_.SetCordVersioned(nullptr, from.flat_bytes(), from.version());
    }
  }
}

LazyField::LazyField(Arena* arena, const LazyField& other, Arena* other_arena)
    : raw_(MessageState()) {
  switch (other.GetLogicalState()) {
  case Logical::kUnparsedOnly:
  case Logical::kParsedWithBytes:
  case Logical::kParsedIgnoringBytes: {
    // The bytes are copied, not the message: the copy starts unparsed.
    CopyPayloadFrom(arena, other.unparsed_, other_arena);
    SetRaw(nullptr,
           other.MaybeUninitialized() ? Raw::kRawUnparsedMaybeUninitialized : Raw::kRawUnparsed);
    return;
  }
  case Logical::kMessageOnly: {
    const MessageState state = other.raw_.load(std::memory_order_acquire);
    if (other.ParseFailedWithBytes()) {
      // The bytes are the value; the copy parses them (and fails) again when read.
      CopyPayloadFrom(arena, other.unparsed_, other_arena);
      SetRaw(nullptr, Raw::kRawUnparsed);
      return;
    }
    KVTx_MessageLite* const copy = state.message()->New(arena);
    copy->CheckTypeAndMergeFrom(*state.message());
    SetRaw(copy, state.raw());
    return;
  }
  case Logical::kClearedEmpty:
  case Logical::kClearedWithMessage:
    return;
  }
}

void LazyField::MergeMaybeUninitializedState(const LazyField& other) {
  // Bytes taken from another field may lack a required field, so the flag is added to the current
  // state. Message-only and cleared fields need none, as IsInitialized does not use the flag for
  // them.
  if (MaybeUninitialized() || !other.MaybeUninitialized()) return;
  const MessageState state = raw_.load(std::memory_order_relaxed);
  switch (GetLogicalState()) {
  case Logical::kParsedWithBytes:
  case Logical::kParsedIgnoringBytes:
    if (state.raw() == Raw::kRawParsed) SetRaw(state.message(), Raw::kRawParsedMaybeUninitialized);
    if (state.raw() == Raw::kRawParsedIgnoreUnparsed) {
      SetRaw(state.message(), Raw::kRawParsedIgnoreUnparsedMaybeUninitialized);
    }
    return;
  case Logical::kUnparsedOnly:
    SetRaw(state.message(), Raw::kRawUnparsedMaybeUninitialized);
    return;
  default:
    return;
  }
}

void LazyField::MergeFrom(const KVTx_MessageLite* prototype, const LazyField& other, Arena* arena,
                          Arena* other_arena) {
  // Failed bytes are the value of other, so they are merged as bytes even though the logical state
  // says message only.
  switch (other.ParseFailedWithBytes() ? Logical::kUnparsedOnly : other.GetLogicalState()) {
  case Logical::kMessageOnly: {
    const KVTx_MessageLite& message = *other.raw_.load(std::memory_order_acquire).message();
    MutableByPrototype(message, arena)->CheckTypeAndMergeFrom(message);
    return;
  }
  case Logical::kClearedEmpty:
  case Logical::kClearedWithMessage:
    return;
  default:
    break;
  }
  // Other's bytes are merged, not other's message.
  const UnparsedPayload& from = other.unparsed_;
  if (from.IsCord()) {
    MergeFromData(prototype, from.cord(), arena, from.version());
  } else if (arena != nullptr && arena == other_arena &&
             GetLogicalState() == Logical::kClearedEmpty) {
    unparsed_.set_word(from.word());
    SetRaw(raw_.load(std::memory_order_relaxed).message(), Raw::kRawUnparsed);
  } else {
    MergeFromData(prototype, from.flat_bytes(), arena, from.version());
  }
  // Runs after the merge, because the merge stores plain states without the flag.
  MergeMaybeUninitializedState(other);
}

void LazyField::MergeFromMessage(const KVTx_MessageLite& message, Arena* arena,
                                 MergeFromDestination destination) {
  if (destination == MergeFromDestination::kPayload &&
      GetLogicalState() == Logical::kClearedEmpty) {
    // A cleared field stays lazy: the message goes in as bytes.
    MergeFromData(&message, message.SerializePartialAsCord(), arena, WireVersion::kVersion0);
    return;
  }
  MutableByPrototype(message, arena)->CheckTypeAndMergeFrom(message);
}

namespace {

// The parts of MergeFromData that differ between a Cord and a view.
bool MergePartial(KVTx_MessageLite* message, const Cord& data) {
  return message->MergePartialFromString(data);
}
bool MergePartial(KVTx_MessageLite* message, std::string_view data) {
  return message->MergePartialFromString(KVTx_corex::string_view(data.data(), data.size()));
}
void AppendTo(Cord* cord, const Cord& data) {
  cord->Append(data);
}
void AppendTo(Cord* cord, std::string_view data) {
  cord->Append(KVTx_corex::string_view(data.data(), data.size()));
}

}  // namespace

template <typename Data>
bool LazyField::MergeFromDataImpl(const KVTx_MessageLite* prototype, const Data& data, Arena* arena,
                                  WireVersion version) {
  switch (GetLogicalState()) {
  case Logical::kParsedWithBytes:
  case Logical::kParsedIgnoringBytes:
  case Logical::kClearedWithMessage:
  case Logical::kMessageOnly: {
    KVTx_MessageLite* const message = raw_.load(std::memory_order_relaxed).message();
    // Bytes that the message was parsed from stay the value when the message cannot follow
    // them: this merge fails, or an earlier parse of them did.
    const bool failed_before = ParseFailedWithBytes();
    const bool keeps_bytes = failed_before || GetLogicalState() == Logical::kParsedWithBytes;
    // ok covers only the new data. After an earlier failure the data can merge well and the call
    // return true, while the field stays in the failed state.
    const bool ok = MergePartial(message, data);
    if (!ok) LogParseError(message);
    if (keeps_bytes && (!ok || failed_before)) {
      // Old and new bytes are kept joined, so writing the field emits both unchanged.
      AppendTo(unparsed_.UpgradeToCord(arena), data);
      SetRaw(message, Raw::kRawParseFailed);
      return ok;
    }
    unparsed_.Clear();
    SetRaw(message, ok ? Raw::kRawParsed : Raw::kRawParseFailed);
    return ok;
  }
  case Logical::kUnparsedOnly:
    if (prototype != nullptr) {
      // Parsed as a reader would, so that bytes that fail to parse are kept.
      SharedInit(*prototype, arena, nullptr);
      // SharedInit leaves a parsed or failed state, so this call takes the first branch and does
      // not recurse again.
      return MergeFromDataImpl(prototype, data, arena, version);
    }
    // Without a prototype nothing can be parsed, but serialized messages merge by concatenation:
    // 08 01 followed by 08 03 reads as field 1 set to 3.
    AppendTo(unparsed_.UpgradeToCord(arena), data);
    return true;
  case Logical::kClearedEmpty:
    if (!data.empty()) {
      if constexpr (std::is_same_v<Data, Cord>) {
        // A flat block needs an arena and a small value; a Cord kept from an earlier Clear is
        // reused instead.
        if (arena == nullptr || data.size() > UnparsedPayload::kMaxFlatSize || unparsed_.IsCord()) {
          unparsed_.SetCordVersioned(arena, data, version);
        } else {
          const std::string flat(data);
          unparsed_.SetFlat(arena, flat, version);
        }
      } else {
        if (arena == nullptr || data.size() > UnparsedPayload::kMaxFlatSize || unparsed_.IsCord()) {
          unparsed_.SetCordVersioned(arena, data, version);
        } else {
          unparsed_.SetFlat(arena, data, version);
        }
      }
    }
    // Even empty bytes make the field present.
    SetRaw(raw_.load(std::memory_order_relaxed).message(), Raw::kRawUnparsed);
    return true;
  }
  NotReachable(532);
}

bool LazyField::MergeFromData(const KVTx_MessageLite* prototype, const Cord& data, Arena* arena,
                              WireVersion version) {
  return MergeFromDataImpl(prototype, data, arena, version);
}

bool LazyField::MergeFromData(const KVTx_MessageLite* prototype, std::string_view data,
                              Arena* arena, WireVersion version) {
  return MergeFromDataImpl(prototype, data, arena, version);
}

// ---------------------------------------------------------------------------------------------
// Writing, sizes and checks

uint8_t* LazyField::InternalWrite(const KVTx_MessageLite* prototype, int number, uint8_t* target,
                                  io::EpsCopyOutputStream* stream) const {
  target = stream->EnsureSpace(target);
  const Logical logical = GetLogicalState();
  if ((logical == Logical::kParsedIgnoringBytes || logical == Logical::kMessageOnly) &&
      !ParseFailedWithBytes()) {
    const KVTx_MessageLite& message = *raw_.load(std::memory_order_acquire).message();
    return WireFormatLite::InternalWriteMessage(number, message, message.GetCachedSize(), target,
                                                stream);
  }
  if (prototype != nullptr && stream->IsSerializationDeterministic() && !ParseFailedWithBytes()) {
    // The stored bytes in canonical order, when that keeps their size (sizes were computed
    // from the bytes).
    std::unique_ptr<KVTx_MessageLite> message(prototype->New(nullptr));
    bool parsed = true;
    if (!unparsed_.empty()) {
      parsed = unparsed_.IsCord()
                   ? message->ParsePartialFromString(unparsed_.cord())
                   : message->ParsePartialFromString(KVTx_corex::string_view(
                         unparsed_.flat_bytes().data(), unparsed_.flat_bytes().size()));
    }
    // Enclosing lengths are already fixed by now. If reparsing folds a repeated field and shrinks
    // 4 bytes to 2, the stored bytes are written instead.
    if (parsed && message->ByteSizeLong() == unparsed_.size()) {
      return WireFormatLite::InternalWriteMessage(number, *message, message->GetCachedSize(),
                                                  target, stream);
    }
  }
  if (unparsed_.IsCord()) {
    return stream->WriteString(static_cast<uint32_t>(number), unparsed_.cord(), target);
  }
  return stream->WriteString(static_cast<uint32_t>(number), unparsed_.flat_bytes(), target);
}

bool LazyField::IsInitialized(const KVTx_MessageLite* prototype, Arena* arena) const {
  switch (GetLogicalState()) {
  case Logical::kClearedEmpty:
  case Logical::kClearedWithMessage:
    return true;
  case Logical::kUnparsedOnly:
  case Logical::kParsedWithBytes:
  case Logical::kParsedIgnoringBytes:
    // Answered from the flag without parsing, so prototype may be null in these states but not in
    // the message-only one.
    return !MaybeUninitialized();
  case Logical::kMessageOnly:
    return GetByPrototype(*prototype, arena).IsInitialized();
  }
  NotReachable(380);
}

size_t LazyField::SpaceUsedExcludingSelfLong() const {
  size_t total = 0;
  if (unparsed_.IsCord()) {
    total += unparsed_.cord().EstimatedMemoryUsage();
  } else if (unparsed_.IsFlat()) {
    // Counts the length prefix and the bytes, not the rounding: a 5-byte payload adds 7 although
    // its block takes 8.
    total += sizeof(uint16_t) + unparsed_.flat_bytes().size();
  }
  switch (GetLogicalState()) {
  case Logical::kParsedWithBytes:
  case Logical::kParsedIgnoringBytes:
  case Logical::kClearedWithMessage:
  case Logical::kMessageOnly:
    total += MessageLiteSpaceUsedLong(*raw_.load(std::memory_order_acquire).message());
    break;
  default:
    break;
  }
  return total;
}

void LazyField::WriteToCordForTest(Cord* out) const {
  // Picks bytes or message as InternalWrite does when no deterministic order is asked for, and
  // leaves out the tag and length.
  switch (ParseFailedWithBytes() ? Logical::kUnparsedOnly : GetLogicalState()) {
  case Logical::kParsedIgnoringBytes:
  case Logical::kMessageOnly:
    out->Clear();
    raw_.load(std::memory_order_acquire).message()->AppendPartialToString(out);
    return;
  default:
    *out = unparsed_.ForceAsCord();
    return;
  }
}

void LazyField::OverwriteForTest(RawState raw, const Cord& data, KVTx_MessageLite* message,
                                 Arena* arena) {
  // The state, data and message are stored without checking that they fit together, and the field
  // takes over the message.
  if (arena == nullptr) delete raw_.load(std::memory_order_relaxed).message();
  unparsed_.SetCord<WireVersion::kVersion0>(arena, data);
  SetRaw(message, raw);
}

}  // namespace internal
}  // namespace KVTx_proto2
