#include "messages/wire_format_verify.h"

#include "corelib/strings/cord.h"
#include "messages/extension_set.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/wire_format_lite.h"

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>

namespace KVTx_proto2 {
namespace internal {

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

// ----- What each policy does, as the body asks it.

// Whether varint field `number` is checked as int32.
bool IsInt32(VerifyInt32NoOp, uint32_t) {
  return false;
}
bool IsInt32(VerifyInt32Always, uint32_t) {
  return true;
}
bool IsInt32(const VerifyInt32Bitmask& p, uint32_t number) {
  return number >= 1 && number <= 64 && ((p.mask >> (number & 63)) & 1) != 0;
}
bool IsInt32(const VerifyInt32FilteredLookup& p, uint32_t number) {
  if (number <= 64) return number >= 1 && ((p.mask >> (number & 63)) & 1) != 0;
  return std::binary_search(p.numbers, p.numbers + p.number_count, number);
}

// The function a length-delimited field or group is verified with, or null for syntax only.
EagerVerifyFn Find(VerifyLengthDelimitedNoOp, uint32_t, ParseContext*) {
  return nullptr;
}
EagerVerifyFn Find(const VerifyLengthDelimitedOneTag& p, uint32_t tag, ParseContext*) {
  return tag == p.tag ? p.fn : nullptr;
}
EagerVerifyFn Find(const VerifyLengthDelimitedSubMessage& p, uint32_t tag, ParseContext*) {
  for (size_t i = 0; i < p.entry_count; ++i) {
    if (p.entries[i].tag == tag) return p.entries[i].fn;
  }
  return nullptr;
}
template <bool kWithTable>
EagerVerifyFn Find(const VerifyLengthDelimitedExtension<kWithTable>& p, uint32_t tag,
                   ParseContext* ctx) {
  return p.EagerVerifyFunc(tag, ctx);
}

// Required policies: note a field's tag; whether fields are missing at the end.
void See(VerifyRequiredNoOp&, uint32_t) {}
bool Missing(const VerifyRequiredNoOp&) {
  return false;
}
template <typename E>
void See(VerifyRequiredFilteredLookupImpl<E>& p, uint32_t tag) {
  const uint64_t bit = p.RequiredTagToMask(tag);
  if (bit != kAllOnes) p.remaining &= ~bit;
}
template <typename E>
bool Missing(const VerifyRequiredFilteredLookupImpl<E>& p) {
  return p.remaining != 0;
}
template <typename E>
void See(VerifyRequiredAlwaysLookupImpl<E>& p, uint32_t tag) {
  for (uint32_t* it = p.begin; it != p.end; ++it) {
    if (*it == tag) {
      *it = *--p.end;
      return;
    }
  }
}
template <typename E>
bool Missing(const VerifyRequiredAlwaysLookupImpl<E>& p) {
  return p.begin != p.end;
}

// Whether a value ending at `end` lies within the input and the current limit. Reads may run
// into the slop bytes past the input (also inside a payload whose declared size passes the
// input's end); what lies there must never mark the input as non-canonical.
bool EndsInRange(const char* end, const ParseContext* ctx) {
  return !ctx->PositionBeyondLimit(end);
}

// Reads a varint of at most ten bytes (into *value when given); with `int32`, a five-byte value
// from 2^31 to 2^32 - 1 (a negative int32 without its sign extension) sets verify_failed and
// fails.
const char* VerifyVarint(const char* ptr, bool int32, ParseContext* ctx,
                         uint64_t* value = nullptr) {
  uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    const uint8_t byte = static_cast<uint8_t>(ptr[i]);
    v |= uint64_t{byte & 0x7Fu} << (7 * i);
    if (byte < 0x80) {
      if (int32 && i == 4 && (byte & 0x78) == 8) {
        if (EndsInRange(ptr + 5, ctx)) ctx->set_verify_failed(true);
        return nullptr;
      }
      if (value != nullptr) *value = v;
      return ptr + i + 1;
    }
  }
  return nullptr;
}

// A length-delimited field whose payload `fn` verifies: the payload must end at its length.
const char* VerifyPayload(EagerVerifyFn fn, const char* ptr, ParseContext* ctx) {
  return ctx->ParseLengthDelimitedInlined(ptr, [&](const char* p) { return fn(p, ctx); });
}

// A length-delimited field checked for syntax only: its bytes are skipped.
const char* SkipPayload(const char* ptr, ParseContext* ctx) {
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  return ctx->Skip(ptr, size);
}

// A group body verified by `body(ptr)`, one nesting level deeper; it must end on the
// end-group tag of `start_tag`.
template <typename Body>
const char* VerifyGroupBody(uint32_t start_tag, const char* ptr, ParseContext* ctx,
                            const Body& body) {
  if (!ctx->EnterGroup()) {
    ctx->LeaveGroup();
    return nullptr;
  }
  ptr = body(ptr);
  ctx->LeaveGroup();
  if (ctx->TakeEndTagMinusOne() != start_tag) return nullptr;
  return ptr;
}

// A group body, by `fn` or for syntax only.
const char* VerifyGroup(EagerVerifyFn fn, uint32_t start_tag, const char* ptr, ParseContext* ctx) {
  return VerifyGroupBody(start_tag, ptr, ctx, [&](const char* p) {
    return fn != nullptr ? fn(p, ctx) : VerifySimple(p, ctx);
  });
}

// The end of a tag of two to five bytes whose value nobody needs; an over-long encoding (a
// last byte of 0, or a fifth byte adding no bits) sets verify_failed.
const char* SkipMultiByteTag(const char* ptr, ParseContext* ctx) {
  for (int i = 1; i < 4; ++i) {
    const uint8_t byte = static_cast<uint8_t>(ptr[i]);
    if (byte < 0x80) {
      if (byte == 0) {
        if (EndsInRange(ptr + i + 1, ctx)) ctx->set_verify_failed(true);
        return nullptr;
      }
      return ptr + i + 1;
    }
  }
  const uint8_t fifth = static_cast<uint8_t>(ptr[4]);
  if (fifth >= 0x80) return nullptr;
  if ((fifth & 0x0F) == 0) {
    if (EndsInRange(ptr + 5, ctx)) ctx->set_verify_failed(true);
    return nullptr;
  }
  return ptr + 5;
}

}  // namespace

template <bool kWithTable>
EagerVerifyFn VerifyLengthDelimitedExtension<kWithTable>::EagerVerifyFunc(uint32_t tag,
                                                                          ParseContext*) const {
  if constexpr (kWithTable) {
    for (size_t i = 0; i < entry_count; ++i) {
      if (entries[i].tag == tag) return entries[i].fn;
    }
  }
  const uint32_t number = tag >> 3;
  for (size_t i = 0; i < range_count; ++i) {
    if (extension_ranges[i].start <= number && number < extension_ranges[i].end) {
      return FindExtensionLazyEagerVerifyFn(extendee, static_cast<int>(number));
    }
  }
  return nullptr;
}

template <typename E>
uint64_t VerifyRequiredFilteredLookupImpl<E>::RequiredTagToMask(uint32_t tag) const {
  // Field numbers above 64 have no bit.
  if (tag > 519) return kAllOnes;
  const uint64_t bit = uint64_t{1} << ((tag >> 3) & 63);
  if ((remaining & bit) == 0 || tag_count == 0) return kAllOnes;
  for (size_t i = 0; i < tag_count && tags[i] <= tag; ++i) {
    if (tags[i] == tag) return bit;
  }
  return kAllOnes;
}

template <typename Int32Policy, typename LengthDelimitedPolicy, typename RequiredPolicy>
const char* WireFormatVerifyBody(const char* ptr, ParseContext* ctx, Int32Policy int32,
                                 const LengthDelimitedPolicy& length_delimited,
                                 RequiredPolicy required) {
  constexpr bool kCheckInt32 = !std::is_same_v<Int32Policy, VerifyInt32NoOp>;
  constexpr bool kTrackRequired = !std::is_same_v<RequiredPolicy, VerifyRequiredNoOp>;
  while (!ctx->Done(&ptr)) {
    const uint8_t first = static_cast<uint8_t>(*ptr);
    if (first == 0) {
      ctx->SetLastTag(0);
      return ptr + 1;
    }
    if (first < 8) return nullptr;  // field number 0
    const uint32_t wire_type = first & 7;
    if (wire_type >= 6) return nullptr;
    // Tag values are decoded only where a policy or the wire type needs them.
    const bool needs_tag = kTrackRequired ||
                           wire_type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED ||
                           wire_type == WireFormatLite::WIRETYPE_START_GROUP ||
                           wire_type == WireFormatLite::WIRETYPE_END_GROUP ||
                           (kCheckInt32 && wire_type == WireFormatLite::WIRETYPE_VARINT);
    uint32_t tag = first;
    if (first >= 0x80) {
      if (needs_tag) {
        ptr = ReadTag(ptr, &tag);
        if (ptr == nullptr || tag < 8) return nullptr;
      } else {
        ptr = SkipMultiByteTag(ptr, ctx);
        if (ptr == nullptr) return nullptr;
      }
    } else {
      ++ptr;
    }
    switch (wire_type) {
    case WireFormatLite::WIRETYPE_VARINT:
      ptr = VerifyVarint(ptr, kCheckInt32 && IsInt32(int32, tag >> 3), ctx);
      break;
    case WireFormatLite::WIRETYPE_FIXED64:
      ptr += 8;
      break;
    case WireFormatLite::WIRETYPE_FIXED32:
      ptr += 4;
      break;
    case WireFormatLite::WIRETYPE_LENGTH_DELIMITED: {
      const EagerVerifyFn fn = Find(length_delimited, tag, ctx);
      ptr = fn != nullptr ? VerifyPayload(fn, ptr, ctx) : SkipPayload(ptr, ctx);
      break;
    }
    case WireFormatLite::WIRETYPE_START_GROUP:
      ptr = VerifyGroup(Find(length_delimited, tag, ctx), tag, ptr, ctx);
      break;
    default:  // end group
      ctx->SetLastTag(tag);
      return ptr;
    }
    if (ptr == nullptr) return nullptr;
    See(required, tag);
  }
  // Bytes that ran past the input say nothing about required fields: how far a reader got
  // there depends on what lies past the input.
  if (ptr != nullptr && Missing(required)) ctx->SetMissingRequired();
  return ptr;
}

// The instances generated types use.
#define KVTX_VERIFY_BODY(I, L, R)                                                                  \
  template const char* WireFormatVerifyBody<I, L, R>(const char*, ParseContext*, I, const L&, R);
#define KVTX_VERIFY_BODIES_FOR(L, R)                                                               \
  KVTX_VERIFY_BODY(VerifyInt32NoOp, L, R)                                                          \
  KVTX_VERIFY_BODY(VerifyInt32Always, L, R)                                                        \
  KVTX_VERIFY_BODY(VerifyInt32Bitmask, L, R)                                                       \
  KVTX_VERIFY_BODY(VerifyInt32FilteredLookup, L, R)
using FilteredRequired = VerifyRequiredFilteredLookupImpl<VerifyClosedEnumNoOp>;
using AlwaysRequired = VerifyRequiredAlwaysLookupImpl<VerifyClosedEnumNoOp>;
using ExtensionWithTable = VerifyLengthDelimitedExtension<true>;
using ExtensionOnly = VerifyLengthDelimitedExtension<false>;
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedNoOp, VerifyRequiredNoOp)
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedNoOp, FilteredRequired)
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedNoOp, AlwaysRequired)
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedOneTag, VerifyRequiredNoOp)
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedOneTag, FilteredRequired)
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedOneTag, AlwaysRequired)
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedSubMessage, VerifyRequiredNoOp)
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedSubMessage, FilteredRequired)
KVTX_VERIFY_BODIES_FOR(VerifyLengthDelimitedSubMessage, AlwaysRequired)
KVTX_VERIFY_BODIES_FOR(ExtensionWithTable, VerifyRequiredNoOp)
KVTX_VERIFY_BODIES_FOR(ExtensionWithTable, FilteredRequired)
KVTX_VERIFY_BODIES_FOR(ExtensionOnly, VerifyRequiredNoOp)
KVTX_VERIFY_BODIES_FOR(ExtensionOnly, FilteredRequired)
#undef KVTX_VERIFY_BODIES_FOR
#undef KVTX_VERIFY_BODY

template struct VerifyLengthDelimitedExtension<true>;
template struct VerifyLengthDelimitedExtension<false>;
template struct VerifyRequiredFilteredLookupImpl<VerifyClosedEnumNoOp>;

const char* VerifySimple(const char* ptr, ParseContext* ctx) {
  return WireFormatVerifyBody(ptr, ctx, VerifyInt32NoOp{}, VerifyLengthDelimitedNoOp{},
                              VerifyRequiredNoOp{});
}

const char* VerifySimpleAlwaysCheckInt32(const char* ptr, ParseContext* ctx) {
  return WireFormatVerifyBody(ptr, ctx, VerifyInt32Always{}, VerifyLengthDelimitedNoOp{},
                              VerifyRequiredNoOp{});
}

namespace {

// Bytes from ptr to the current limit.
int BytesToLimit(const char* ptr, const ParseContext* ctx) {
  return ctx->limit() + static_cast<int>(ctx->chunk_end() - ptr);
}

const char* VerifyPackedVarint(const char* ptr, ParseContext* ctx, bool int32) {
  while (!ctx->Done(&ptr)) {
    ptr = VerifyVarint(ptr, int32, ctx);
    if (ptr == nullptr) return nullptr;
  }
  return ptr;
}

}  // namespace

const char* VerifyUtf8String(const char* ptr, ParseContext* ctx) {
  return ctx->VerifyUTF8(ptr, static_cast<size_t>(BytesToLimit(ptr, ctx)));
}

const char* VerifyPackedFixed32(const char* ptr, ParseContext* ctx) {
  const int size = BytesToLimit(ptr, ctx);
  if (size % 4 != 0) return nullptr;
  return ctx->Skip(ptr, size);
}

const char* VerifyPackedFixed64(const char* ptr, ParseContext* ctx) {
  const int size = BytesToLimit(ptr, ctx);
  if (size % 8 != 0) return nullptr;
  return ctx->Skip(ptr, size);
}

const char* VerifyPackedVarintInt32(const char* ptr, ParseContext* ctx) {
  return VerifyPackedVarint(ptr, ctx, true);
}

const char* VerifyPackedVarintOther(const char* ptr, ParseContext* ctx) {
  return VerifyPackedVarint(ptr, ctx, false);
}

namespace {

// Runs the function of ctx's lazy slot in `spawned` and reports as WireFormatVerify does.
WireFormatVerifyResult RunSpawned(const char* ptr, ParseContext* spawned, ParseContext* ctx) {
  const EagerVerifyFn fn = ctx->lazy_slot();
  ptr = fn(ptr, spawned);
  ctx->set_lazy_slot(nullptr);
  if (spawned->check_required() && spawned->missing_required()) ctx->SetMissingRequired();
  if (spawned->verify_failed()) ctx->set_verify_failed(true);
  // Ended at the end of the bytes, not on a 0 or end-group tag.
  return {ptr != nullptr && spawned->end_tag_minus_one() < 2, spawned->missing_required()};
}

}  // namespace

WireFormatVerifyResult WireFormatVerify(std::string_view data, ParseContext* ctx) {
  const char* ptr;
  ParseContext spawned(ParseContext::Spawn{}, *ctx, &ptr, data);
  return RunSpawned(ptr, &spawned, ctx);
}

WireFormatVerifyResult WireFormatVerify(const KVTx_corex::Cord& data, ParseContext* ctx) {
  if (const std::optional<KVTx_corex::string_view> flat = data.TryFlat()) {
    return WireFormatVerify(std::string_view(flat->data(), flat->size()), ctx);
  }
  io::CordInputStream stream(&data);
  // Bounded by the cord's size, so that verifiers reading up to the current limit see the same
  // bytes as over flat data.
  const int size =
      data.size() <= static_cast<size_t>(kMaxFlatInputSize) ? static_cast<int>(data.size()) : -1;
  const char* ptr;
  ParseContext spawned(ParseContext::Spawn{}, *ctx, &ptr,
                       static_cast<io::ZeroCopyInputStream*>(&stream), size);
  return RunSpawned(ptr, &spawned, ctx);
}

// ---------------------------------------------------------------------------------------------
// MessageSet bodies

namespace {

EagerVerifyFn ExtensionFn(const KVTx_MessageLite* extendee, uint32_t number) {
  return FindExtensionLazyEagerVerifyFn(extendee, static_cast<int>(number));
}

// After a tag of a MessageSet body or item that is neither an item nor an item's part: a
// terminating tag ends the range (*ended is set), any other is an extension field.
const char* EndOrExtendedValue(const KVTx_MessageLite* extendee, uint32_t tag, const char* ptr,
                               ParseContext* ctx, bool* ended) {
  if (tag == 0 || (tag & 7) == WireFormatLite::WIRETYPE_END_GROUP) {
    ctx->SetLastTag(tag);
    *ended = true;
    return ptr;
  }
  return WireFormatVerifyExtendedValue(extendee, tag, ptr, ctx);
}

// Copies a payload of `size` bytes into `buffer`, which grows only as the bytes arrive: the
// declared size must first fit in what is left of the range.
const char* CopyPayload(const char* ptr, int size, ParseContext* ctx, std::string* buffer) {
  buffer->clear();
  if (size < 0 || !ctx->HasEnoughTillLimit(size, ptr)) return nullptr;
  const EpsCopyInputStream::LimitToken token = ctx->PushLimit(ptr, size);
  ptr = ctx->AppendUntilEnd(
      ptr, [&](const char* p, int n) { buffer->append(p, static_cast<size_t>(n)); });
  if (!ctx->PopLimit(token)) return nullptr;
  // The input may have ended first.
  if (ptr == nullptr || buffer->size() != static_cast<size_t>(size)) return nullptr;
  return ptr;
}

}  // namespace

const char* WireFormatVerifyExtendedValue(const KVTx_MessageLite* extendee, uint32_t tag,
                                          const char* ptr, ParseContext* ctx) {
  switch (tag & 7) {
  case WireFormatLite::WIRETYPE_VARINT:
    return VerifyVarint(ptr, true, ctx);
  case WireFormatLite::WIRETYPE_FIXED64:
    return ptr + 8;
  case WireFormatLite::WIRETYPE_FIXED32:
    return ptr + 4;
  case WireFormatLite::WIRETYPE_LENGTH_DELIMITED: {
    const EagerVerifyFn fn = ExtensionFn(extendee, tag >> 3);
    return fn != nullptr ? VerifyPayload(fn, ptr, ctx) : SkipPayload(ptr, ctx);
  }
  case WireFormatLite::WIRETYPE_START_GROUP:
    return VerifyGroup(ExtensionFn(extendee, tag >> 3), tag, ptr, ctx);
  default:
    return nullptr;
  }
}

const char* WireFormatVerifyMessageSetItem(const KVTx_MessageLite* extendee, const char* ptr,
                                           ParseContext* ctx) {
  uint32_t type_id = 0;
  bool buffered = false;
  std::string buffer;
  while (!ctx->Done(&ptr)) {
    const uint8_t first = static_cast<uint8_t>(*ptr);
    if (first == WireFormatLite::kMessageSetMessageTag) {
      ++ptr;
      if (type_id != 0) {
        const EagerVerifyFn fn = ExtensionFn(extendee, type_id);
        ptr = fn != nullptr ? VerifyPayload(fn, ptr, ctx) : SkipPayload(ptr, ctx);
      } else {
        const int size = ReadSize(&ptr);
        if (ptr == nullptr) return nullptr;
        ptr = CopyPayload(ptr, size, ctx, &buffer);
        buffered = true;
      }
      if (ptr == nullptr) return nullptr;
      continue;
    }
    if (first == WireFormatLite::kMessageSetTypeIdTag) {
      uint64_t raw;
      ptr = VerifyVarint(ptr + 1, false, ctx, &raw);
      if (ptr == nullptr) return nullptr;
      const uint32_t id = static_cast<uint32_t>(raw);
      if (!buffered) {
        type_id = id;
        continue;
      }
      // A payload came first: verify it now, by itself. Its findings stay in its context.
      if (const EagerVerifyFn fn = ExtensionFn(extendee, id)) {
        const char* p;
        ParseContext spawned(ParseContext::Spawn{}, *ctx, &p, std::string_view(buffer));
        p = fn(p, &spawned);
        if (p == nullptr || spawned.end_tag_minus_one() != 0) return nullptr;
      }
      type_id = 0;
      continue;
    }
    uint32_t tag;
    ptr = ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    bool ended = false;
    ptr = EndOrExtendedValue(extendee, tag, ptr, ctx, &ended);
    if (ended || ptr == nullptr) return ptr;
  }
  return ptr;
}

const char* WireFormatVerifyMessageSet(const KVTx_MessageLite* extendee, const char* ptr,
                                       ParseContext* ctx) {
  while (!ctx->Done(&ptr)) {
    uint32_t tag;
    ptr = ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    if (tag == WireFormatLite::kMessageSetItemStartTag) {
      ptr = VerifyGroupBody(tag, ptr, ctx, [&](const char* p) {
        return WireFormatVerifyMessageSetItem(extendee, p, ctx);
      });
      if (ptr == nullptr) return nullptr;
      continue;
    }
    bool ended = false;
    ptr = EndOrExtendedValue(extendee, tag, ptr, ctx, &ended);
    if (ended || ptr == nullptr) return ptr;
  }
  return ptr;
}

}  // namespace internal
}  // namespace KVTx_proto2
