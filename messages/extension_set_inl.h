#pragma once

// What the translation units of the extension set share: the source name of their fatal
// reports, the walk over all records in number order, the value kind of a field type, and the
// MessageSet item parser of lite and full messages.

#include "corelib/container/btree_map.h"
#include "messages/extension_set.h"
#include "messages/parse_context.h"
#include "messages/wire_format_lite.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace KVTx_proto2 {
namespace internal {

inline constexpr char kExtensionSetSource[] = "extension_set";

inline WireFormatLite::CppType CppTypeOf(uint8_t type) {
  return WireFormatLite::FieldTypeToCppType(static_cast<WireFormatLite::FieldType>(type));
}

// Pointer values are fetched through the pointer, without decoding the type.
inline void PrefetchRecord(const ExtensionSet::Extension& e, bool for_streaming) {
  const void* target = e.is_pointer ? e.ptr : &e;
  if (for_streaming) {
    __builtin_prefetch(target, 0, 0);
  } else {
    __builtin_prefetch(target);
  }
}

template <typename F>
void ExtensionSet::ForEach(F func, bool for_streaming) {
  if (KVTX_PREDICT_FALSE(is_large())) {
    for (auto& [number, ext] : *map_.large) func(number, ext);
    return;
  }
  KeyValue* const flat = map_.flat;
  const int size = flat_size_;
  constexpr int kPrefetchDistance = 16;
  int i = 0;
  for (; i < size && i < kPrefetchDistance; ++i) PrefetchRecord(flat[i].second, for_streaming);
  for (i = 0; i + kPrefetchDistance < size; ++i) {
    func(flat[i].first, flat[i].second);
    PrefetchRecord(flat[i + kPrefetchDistance].second, for_streaming);
  }
  for (; i < size; ++i) func(flat[i].first, flat[i].second);
}

template <typename F>
void ExtensionSet::ForEach(F func) const {
  const_cast<ExtensionSet*>(this)->ForEach(
      [&func](int number, Extension& ext) { func(number, static_cast<const Extension&>(ext)); });
}

template <typename F>
void ExtensionSet::ForEachNoPrefetch(F func) const {
  if (is_large()) {
    for (const auto& [number, ext] : *map_.large) func(number, ext);
    return;
  }
  for (const KeyValue* p = map_.flat; p < map_.flat + flat_size_; ++p) func(p->first, p->second);
}

// ---------------------------------------------------------------------------------------------
// MessageSet items

// A type id beyond the largest field number cannot be the number of a field tag: only a message
// extension registered under it takes such an item; otherwise the item is kept whole.
inline constexpr uint32_t kMaxMessageSetFieldNumber = (uint32_t{1} << 29) - 1;

inline void AppendMessageSetVarint(uint64_t value, std::string* s) {
  while (value >= 0x80) {
    s->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  s->push_back(static_cast<char>(value));
}

template <typename Extendee>
const char* ExtensionSet::ParseMessageSetItemGroup(const char* ptr, const Extendee* extendee,
                                                   InternalMetadata* metadata, ParseContext* ctx) {
  if (ctx->depth_budget() <= 0) return nullptr;
  ctx->EnterGroup();
  ptr = ParseMessageSetItemTmpl(ptr, extendee, metadata, ctx);
  ctx->LeaveGroup();
  if (ctx->TakeEndTagMinusOne() != WireFormatLite::kMessageSetItemEndTag - 1) return nullptr;
  return ptr;
}

template <typename Extendee>
const char* ExtensionSet::ParseMessageSetItemPayload(uint32_t type_id, const char* ptr,
                                                     const Extendee* extendee,
                                                     InternalMetadata* metadata,
                                                     ParseContext* ctx) {
  if (type_id <= kMaxMessageSetFieldNumber) {
    // The extension's field, or an unknown field of the type id's number.
    return ParseField(uint64_t{type_id} * 8 + WireFormatLite::WIRETYPE_LENGTH_DELIMITED, ptr,
                      extendee, metadata, ctx);
  }
  ExtensionInfo info;
  if (FindItemExtension(extendee, type_id, ctx, &info) &&
      info.type == WireFormatLite::TYPE_MESSAGE && !info.is_repeated) {
    return ParseFieldWithExtensionInfo(static_cast<int>(type_id), false, info, metadata, ptr, ctx,
                                       UnknownVarintWriter(extendee));
  }
  const int size = ReadSize(&ptr);
  if (ptr == nullptr) return nullptr;
  std::string payload;
  ptr = ctx->ReadString(ptr, size, &payload);
  if (ptr == nullptr) return nullptr;
  KeepUnknownItem(extendee, type_id, std::move(payload), metadata);
  return ptr;
}

// The type id and the message may come in either order; a second type id or message is read and
// dropped, and a type id of 0 fails the item.
template <typename Extendee>
const char* ExtensionSet::ParseMessageSetItemTmpl(const char* ptr, const Extendee* extendee,
                                                  InternalMetadata* metadata, ParseContext* ctx) {
  enum class State { kNoTag, kHasType, kHasPayload, kDone };
  State state = State::kNoTag;
  uint32_t type_id = 0;
  // A message that came before its type id: its length prefix and bytes.
  std::string payload;
  while (!ctx->Done(&ptr)) {
    const uint8_t first = static_cast<uint8_t>(*ptr);
    if (first == WireFormatLite::kMessageSetTypeIdTag) {
      uint64_t raw;
      ptr = VarintParse(ptr + 1, &raw);
      if (ptr == nullptr) return nullptr;
      const uint32_t id = static_cast<uint32_t>(raw);
      if (id == 0) return nullptr;
      if (state == State::kNoTag) {
        type_id = id;
        state = State::kHasType;
      } else if (state == State::kHasPayload) {
        type_id = id;
        // The buffered message is read as it would have been had the type id come first.
        const char* p;
        ParseContext child(ParseContext::Spawn{}, *ctx, &p, std::string_view(payload));
        child.set_lazy_slot(ctx->lazy_slot());
        p = ParseMessageSetItemPayload(type_id, p, extendee, metadata, &child);
        if (p == nullptr || !child.Done(&p) || !child.EndedAtLimit()) return nullptr;
        // What the message lacks counts for the whole parse, as it would in place.
        if (child.missing_required()) ctx->SetMissingRequired();
        state = State::kDone;
      }
      continue;
    }
    if (first == WireFormatLite::kMessageSetMessageTag) {
      if (state == State::kHasType) {
        ptr = ParseMessageSetItemPayload(type_id, ptr + 1, extendee, metadata, ctx);
        if (ptr == nullptr) return nullptr;
        state = State::kDone;
        continue;
      }
      ++ptr;
      const int size = ReadSize(&ptr);
      if (ptr == nullptr) return nullptr;
      std::string bytes;
      ptr = ctx->ReadString(ptr, size, &bytes);
      if (ptr == nullptr) return nullptr;
      if (state == State::kNoTag) {
        AppendMessageSetVarint(bytes.size(), &payload);
        payload += bytes;
        state = State::kHasPayload;
      }
      continue;
    }
    uint32_t tag;
    ptr = ReadTag(ptr, &tag);
    if (ptr == nullptr) return nullptr;
    if (tag == WireFormatLite::kMessageSetItemStartTag) {
      // Items do not nest; but kept among the unknown fields, this group would be written back
      // at the top level and read there as an item. It is read as one here already, so that
      // what a parse keeps is what the next parse of its output reads.
      ptr = ParseMessageSetItemGroup(ptr, extendee, metadata, ctx);
      if (ptr == nullptr) return nullptr;
      continue;
    }
    if (tag == 0 || (tag & 7) == WireFormatLite::WIRETYPE_END_GROUP) {
      ctx->SetLastTag(tag);
      return ptr;
    }
    ptr = ParseField(tag, ptr, extendee, metadata, ctx);
    if (ptr == nullptr) return nullptr;
  }
  return ptr;
}

}  // namespace internal
}  // namespace KVTx_proto2
