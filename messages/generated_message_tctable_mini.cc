// The mini-parse handlers: one generic handler per field kind, driven by the field entry, its
// type card and its aux entries. Fields without a fast entry, and fields whose input has a
// shape the fast handlers do not take, are read here.

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_impl.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/inlined_string_field.h"
#include "messages/message_lite.h"
#include "messages/micro_string.h"
#include "messages/parse_context.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"
#include "messages/wire_format_lite.h"
#include "util/utf8/internal/unilib.h"
#include "util/utf8/internal/utf8_range.h"

#include <cstring>
#include <string>

namespace KVTx_proto2 {
namespace internal {

namespace fl = field_layout;
using FieldEntry = TcParseTableBase::FieldEntry;

// ---------------------------------------------------------------------------------------------
// Shared by the fast and the mini-parse handlers

const char* ParseContext::ParseMessage(KVTx_MessageLite* msg, const TcParseTableBase* table,
                                       const char* ptr) {
  LimitToken old;
  ptr = ReadSizeAndPushLimitAndDepth(ptr, &old);
  if (ptr == nullptr) return nullptr;
  const char* const res = TcParser::ParseLoopPreserveNone(msg, ptr, this, table);
  ++depth_budget_;
  // A sub-message must end at its length, not on a 0 or end-group tag.
  if (!PopLimit(old)) return nullptr;
  return res;
}

const char* ParseContext::ParseGroup(KVTx_MessageLite* msg, const TcParseTableBase* table,
                                     const char* ptr, uint32_t start_tag) {
  if (!EnterGroup()) {
    LeaveGroup();
    return nullptr;
  }
  ptr = TcParser::ParseLoopPreserveNone(msg, ptr, this, table);
  LeaveGroup();
  // The loop stopped on a terminating tag, recorded minus one: the end-group tag of this
  // group is the start tag plus one.
  if (TakeEndTagMinusOne() != start_tag) return nullptr;
  return ptr;
}

void EnsureArenaStringIsNotDefault(const KVTx_MessageLite* msg, ArenaStringPtr* field) {
  if (field->IsDefault()) field->Mutable(msg->GetArena());
}

namespace {

// A handler type for RepeatedPtrFieldBase::Add that only ever hands back cleared elements.
struct ClearedMessageHandler {
  using Type = KVTx_MessageLite;
  static KVTx_MessageLite* New(Arena*) {
    FatalLog(__FILE_NAME__, __LINE__, "no cleared message to reuse");
  }
};

}  // namespace

KVTx_MessageLite* TcParser::AddMessage(const TcParseTableBase* table, RepeatedPtrFieldBase& field) {
  if (field.ClearedCount() > 0) return field.Add<ClearedMessageHandler>();
  const ClassData* const data = table->class_data;
  Arena* const arena = field.GetArena();
  KVTx_MessageLite* msg;
  if (arena != nullptr) {
    // The arena's pointer bump and the object's set-up built in here, where the parser makes
    // most of its messages.
    void* const mem = arena->AllocateInline((data->creator.object_size + 7) & ~uint32_t{7});
    msg = data->PlacementNew(mem, arena);
  } else {
    msg = data->New(nullptr);
  }
  field.AddAllocatedForParse(msg);
  return msg;
}

bool TcParser::MpVerifyUtf8(std::string_view value, const TcParseTableBase* table,
                            const FieldEntry& entry, uint16_t transform) {
  if (transform != fl::kTvUtf8) return true;
  if (KVTX_PREDICT_TRUE(KVTx_utf8_range_IsValid(value.data(), value.size()) != 0)) return true;
  PrintUTF8ErrorLog(MessageName(table), FieldName(table, &entry), "parsing", false);
  return false;
}

bool TcParser::MpVerifyUtf8(const KVTx_corex::Cord& value, const TcParseTableBase* table,
                            const FieldEntry& entry, uint16_t transform) {
  if (transform != fl::kTvUtf8) return true;
  if (KVTX_PREDICT_TRUE(UniLib::IsStructurallyValid(value))) return true;
  PrintUTF8ErrorLog(MessageName(table), FieldName(table, &entry), "parsing", false);
  return false;
}

const TcParseTableBase* TcParser::GetSubTable(const TcParseTableBase* table,
                                              const FieldEntry& entry) {
  const TcParseTableBase::FieldAux* const aux = table->field_aux(&entry);
  const uint16_t tv = entry.type_card & fl::kTvMask;
  if (tv == fl::kTvTable) return aux->table;
  const KVTx_MessageLite* const prototype =
      tv == fl::kTvWeakPtr ? *aux->message_default_weak : aux->message_default_p;
  return prototype->GetTcParseTable();
}

// ---------------------------------------------------------------------------------------------
// Helpers of the mini-parse handlers

namespace {

const FieldEntry& EntryOf(const TcParseTableBase* table, TcFieldData data) {
  return *reinterpret_cast<const FieldEntry*>(reinterpret_cast<const char*>(table) +
                                              data.entry_offset());
}

// The enum checks on the low 32 bits of a value, signed.
bool EnumValid(int32_t v, uint16_t xform, const TcParseTableBase::FieldAux* aux) {
  if (xform == fl::kTvRange) return aux->enum_range.first <= v && v <= aux->enum_range.last;
  return ValidateEnum(v, aux->enum_data);
}

}  // namespace

// Presence of a singular field, then the base its offset is relative to.
#define KVTX_MP_PRESENCE(sub_table)                                                                \
  do {                                                                                             \
    const uint16_t cardinality = entry.type_card & fl::kFcMask;                                    \
    if (cardinality == fl::kFcOptional) {                                                          \
      SetHas(msg, entry.has_idx);                                                                  \
    } else if (cardinality == fl::kFcOneof) {                                                      \
      ChangeOneof(table, sub_table, entry, data.tag() >> 3, ctx, msg);                             \
    }                                                                                              \
  } while (false)

// ---------------------------------------------------------------------------------------------
// Varints

template <bool is_split>
const char* TcParser::MpVarint(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint16_t card = entry.type_card;
  if ((card & fl::kFcMask) == fl::kFcRepeated) {
    KVTX_MUSTTAIL return MpRepeatedVarint<is_split>(KVTX_TC_PARAM_PASS);
  }
  if ((data.tag() & 7) != WireFormatLite::WIRETYPE_VARINT) {
    KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
  }
  const char* const value_start = ptr;
  uint64_t v;
  ptr = VarintParse(ptr, &v);
  if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  const uint16_t rep = card & fl::kRepMask;
  const uint16_t xform = card & fl::kTvMask;
  if (rep == fl::kRep64Bits) {
    if (xform == fl::kTvZigZag) v = static_cast<uint64_t>(WireFormatLite::ZigZagDecode64(v));
  } else if (rep == fl::kRep32Bits) {
    if ((xform & fl::kTvEnum) == 0) {
      if (xform == fl::kTvZigZag) {
        v = static_cast<uint64_t>(
            int64_t{WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(v))});
      }
    } else if (!EnumValid(static_cast<int32_t>(v), xform, table->field_aux(&entry))) {
      KVTX_MUSTTAIL return MpUnknownEnumFallback(msg, value_start, ctx, data, table, hasbits);
    }
  }
  KVTX_MP_PRESENCE(nullptr);
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  if (rep == fl::kRep64Bits) {
    RefAt<uint64_t>(base, entry.offset) = v;
  } else if (rep == fl::kRep32Bits) {
    RefAt<uint32_t>(base, entry.offset) = static_cast<uint32_t>(v);
  } else {
    RefAt<bool>(base, entry.offset) = v != 0;
  }
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

// Picks the element loop of a repeated or packed varint field: by representation and transform,
// or by representation alone in a split part, where the loop reads the transform itself.
#define KVTX_MP_PICK_VARINT(Loop)                                                                  \
  do {                                                                                             \
    const uint16_t rep = entry.type_card & fl::kRepMask;                                           \
    const uint16_t xform = entry.type_card & fl::kTvMask;                                          \
    if (rep == fl::kRep8Bits) KVTX_MUSTTAIL return Loop<is_split, bool, 0>(KVTX_TC_PARAM_PASS);    \
    if (rep == fl::kRep32Bits) {                                                                   \
      if (is_split) KVTX_MUSTTAIL return Loop<is_split, uint32_t, 0>(KVTX_TC_PARAM_PASS);          \
      switch (xform) {                                                                             \
      case fl::kTvEnum:                                                                            \
        KVTX_MUSTTAIL return Loop<is_split, uint32_t, fl::kTvEnum>(KVTX_TC_PARAM_PASS);            \
      case fl::kTvRange:                                                                           \
        KVTX_MUSTTAIL return Loop<is_split, uint32_t, fl::kTvRange>(KVTX_TC_PARAM_PASS);           \
      case fl::kTvZigZag:                                                                          \
        KVTX_MUSTTAIL return Loop<is_split, uint32_t, fl::kTvZigZag>(KVTX_TC_PARAM_PASS);          \
      default:                                                                                     \
        KVTX_MUSTTAIL return Loop<is_split, uint32_t, 0>(KVTX_TC_PARAM_PASS);                      \
      }                                                                                            \
    }                                                                                              \
    if (is_split || xform == 0) {                                                                  \
      KVTX_MUSTTAIL return Loop<is_split, uint64_t, 0>(KVTX_TC_PARAM_PASS);                        \
    }                                                                                              \
    KVTX_MUSTTAIL return Loop<is_split, uint64_t, fl::kTvZigZag>(KVTX_TC_PARAM_PASS);              \
  } while (false)

template <bool is_split>
const char* TcParser::MpRepeatedVarint(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint32_t wire_type = data.tag() & 7;
  // Packed data is accepted for a field declared unpacked.
  if (wire_type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
    KVTX_MUSTTAIL return MpPackedVarint<is_split>(KVTX_TC_PARAM_PASS);
  }
  if (wire_type != WireFormatLite::WIRETYPE_VARINT) {
    KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
  }
  if (entry.has_idx != -1) SetHas(msg, entry.has_idx);
  KVTX_MP_PICK_VARINT(MpRepeatedVarintT);
}

namespace {

// The stored element of a varint under a transform that is not an enum check.
template <typename T>
T ConvertVarint(uint64_t v, uint16_t xform) {
  if constexpr (std::is_same_v<T, bool>) {
    return v != 0;
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    if (xform == fl::kTvZigZag) {
      return static_cast<uint32_t>(WireFormatLite::ZigZagDecode32(static_cast<uint32_t>(v)));
    }
    return static_cast<uint32_t>(v);
  } else {
    if (xform == fl::kTvZigZag) return static_cast<uint64_t>(WireFormatLite::ZigZagDecode64(v));
    return v;
  }
}

}  // namespace

template <bool is_split, typename T, uint16_t xform_val>
const char* TcParser::MpRepeatedVarintT(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint32_t expected_tag = data.tag();
  const uint16_t xform = is_split ? (entry.type_card & fl::kTvMask) : xform_val;
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  RepeatedField<T>& field = MaybeCreateRepeatedFieldRefAt<T, is_split>(base, entry.offset, msg);
  const TcParseTableBase::FieldAux* const aux = table->field_aux(&entry);
  for (;;) {
    const char* const value_start = ptr;
    uint64_t v;
    ptr = VarintParse(ptr, &v);
    if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    if ((xform & fl::kTvEnum) != 0) {
      if constexpr (std::is_same_v<T, uint32_t>) {
        if (!EnumValid(static_cast<int32_t>(v), xform, aux)) {
          KVTX_MUSTTAIL return MpUnknownEnumFallback(msg, value_start, ctx, data, table, hasbits);
        }
      }
      field.Add(static_cast<T>(v));
    } else {
      field.Add(ConvertVarint<T>(v, xform));
    }
    if (ptr >= ctx->stop_at()) KVTX_MUSTTAIL return ToParseLoop(KVTX_TC_PARAM_PASS);
    uint32_t next_tag;
    const char* const next = ReadTag(ptr, &next_tag);
    if (next == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    if (next_tag != expected_tag) KVTX_MUSTTAIL return ToParseLoop(KVTX_TC_PARAM_PASS);
    ptr = next;
  }
}

template <bool is_split>
const char* TcParser::MpPackedVarint(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  // Unpacked elements are accepted for a field declared packed.
  if ((data.tag() & 7) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
    KVTX_MUSTTAIL return MpRepeatedVarint<is_split>(KVTX_TC_PARAM_PASS);
  }
  if (entry.has_idx != -1) SetHas(msg, entry.has_idx);
  // The packed read returns straight to the loop.
  SyncHasbits(msg, hasbits, table);
  KVTX_MP_PICK_VARINT(MpPackedVarintT);
}

template <bool is_split, typename T, uint16_t xform_val>
const char* TcParser::MpPackedVarintT(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint16_t xform = is_split ? (entry.type_card & fl::kTvMask) : xform_val;
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  RepeatedField<T>& field = MaybeCreateRepeatedFieldRefAt<T, is_split>(base, entry.offset, msg);
  if ((xform & fl::kTvEnum) != 0) {
    const TcParseTableBase::FieldAux* const aux = table->field_aux(&entry);
    if (xform == fl::kTvEnum) __builtin_prefetch(aux->enum_data);
    const uint32_t tag = data.tag();
    return ctx->ReadPackedVarint(ptr, [&](uint64_t v) {
      const auto value = static_cast<int32_t>(v);
      if (EnumValid(value, xform, aux)) {
        field.Add(static_cast<T>(static_cast<uint32_t>(value)));
      } else {
        AddUnknownEnum(msg, table, tag, value);
      }
    });
  }
  return ctx->ReadPackedVarint(ptr, [&](uint64_t v) { field.Add(ConvertVarint<T>(v, xform)); });
}

// ---------------------------------------------------------------------------------------------
// Fixed-width values

template <bool is_split>
const char* TcParser::MpFixed(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint16_t card = entry.type_card;
  if ((card & fl::kFcMask) == fl::kFcRepeated) {
    KVTX_MUSTTAIL return MpRepeatedFixed<is_split>(KVTX_TC_PARAM_PASS);
  }
  const bool is64 = (card & fl::kRepMask) == fl::kRep64Bits;
  const uint32_t wire_type = data.tag() & 7;
  if (wire_type != (is64 ? WireFormatLite::WIRETYPE_FIXED64 : WireFormatLite::WIRETYPE_FIXED32)) {
    KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
  }
  KVTX_MP_PRESENCE(nullptr);
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  // The slop bytes past the buffer end make the value readable without a length check.
  if (is64) {
    std::memcpy(&RefAt<uint64_t>(base, entry.offset), ptr, 8);
    ptr += 8;
  } else {
    std::memcpy(&RefAt<uint32_t>(base, entry.offset), ptr, 4);
    ptr += 4;
  }
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

namespace {

template <typename T>
const char* RepeatedFixedLoop(const char* ptr, ParseContext* ctx, RepeatedField<T>& field,
                              uint32_t expected_tag, bool* failed) {
  for (;;) {
    field.Add(UnalignedLoad<T>(ptr));
    ptr += sizeof(T);
    if (ptr >= ctx->stop_at()) return ptr;
    uint32_t next_tag;
    const char* const next = ReadTag(ptr, &next_tag);
    if (next == nullptr) {
      *failed = true;
      return nullptr;
    }
    if (next_tag != expected_tag) return ptr;
    ptr = next;
  }
}

}  // namespace

template <bool is_split>
const char* TcParser::MpRepeatedFixed(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint32_t wire_type = data.tag() & 7;
  if (wire_type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
    KVTX_MUSTTAIL return MpPackedFixed<is_split>(KVTX_TC_PARAM_PASS);
  }
  // Set before the wire type is checked: an element of the other width still leaves it set.
  if (entry.has_idx != -1) SetHas(msg, entry.has_idx);
  const bool is64 = (entry.type_card & fl::kRepMask) == fl::kRep64Bits;
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  bool failed = false;
  if (is64 && wire_type == WireFormatLite::WIRETYPE_FIXED64) {
    ptr = RepeatedFixedLoop(
        ptr, ctx, MaybeCreateRepeatedFieldRefAt<uint64_t, is_split>(base, entry.offset, msg),
        data.tag(), &failed);
  } else if (!is64 && wire_type == WireFormatLite::WIRETYPE_FIXED32) {
    ptr = RepeatedFixedLoop(
        ptr, ctx, MaybeCreateRepeatedFieldRefAt<uint32_t, is_split>(base, entry.offset, msg),
        data.tag(), &failed);
  } else {
    KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
  }
  if (failed) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

template <bool is_split>
const char* TcParser::MpPackedFixed(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  if ((data.tag() & 7) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
    KVTX_MUSTTAIL return MpRepeatedFixed<is_split>(KVTX_TC_PARAM_PASS);
  }
  if (entry.has_idx != -1) SetHas(msg, entry.has_idx);
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  const int size = ReadSize(&ptr);
  if ((entry.type_card & fl::kRepMask) == fl::kRep64Bits) {
    ptr = ctx->ReadPackedFixed<uint64_t>(
        ptr, size, &MaybeCreateRepeatedFieldRefAt<uint64_t, is_split>(base, entry.offset, msg));
  } else {
    ptr = ctx->ReadPackedFixed<uint32_t>(
        ptr, size, &MaybeCreateRepeatedFieldRefAt<uint32_t, is_split>(base, entry.offset, msg));
  }
  if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

// ---------------------------------------------------------------------------------------------
// Strings

template <bool is_split>
const char* TcParser::MpString(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint16_t card = entry.type_card;
  if ((data.tag() & 7) != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
    KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
  }
  if ((card & fl::kFcMask) == fl::kFcRepeated) {
    KVTX_MUSTTAIL return MpRepeatedString<is_split>(KVTX_TC_PARAM_PASS);
  }
  KVTX_MP_PRESENCE(nullptr);
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  const uint16_t rep = card & fl::kRepMask;
  const uint16_t xform = card & fl::kTvMask;
  Arena* const arena = msg->GetArena();
  if (rep == fl::kRepAString) {
    ArenaStringPtr* const field = &RefAt<ArenaStringPtr>(base, entry.offset);
    if (arena != nullptr) {
      ptr = ReadArenaString(ctx, ptr, field, arena);
    } else {
      ptr = InlineGreedyStringParser(field->MutableNoCopy(nullptr), ptr, ctx);
    }
    if (ptr == nullptr) {
      EnsureArenaStringIsNotDefault(msg, field);
      KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    }
    if (!MpVerifyUtf8(field->Get(), table, entry, xform)) {
      KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    }
  } else if (rep == fl::kRepIString) {
    InlinedStringField* const field = &RefAt<InlinedStringField>(base, entry.offset);
    if (arena != nullptr) {
      // Aux entry 0 holds the offset of the donation words, the field's entry its mask.
      uint32_t* const donating = &RefAt<uint32_t>(msg, table->field_aux(0u)->offset);
      ptr =
          ReadArenaString(ctx, ptr, field, arena, donating, table->field_aux(&entry)->offset, msg);
    } else {
      ptr = InlineGreedyStringParser(field->Mutable(nullptr, false, nullptr, 0, msg), ptr, ctx);
    }
    if (ptr == nullptr || !MpVerifyUtf8(field->Get(), table, entry, xform)) {
      KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    }
  } else if (rep == fl::kRepCord) {
    KVTx_corex::Cord* const cord = (card & fl::kFcMask) == fl::kFcOneof
                                       ? RefAt<KVTx_corex::Cord*>(base, entry.offset)
                                       : &RefAt<KVTx_corex::Cord>(base, entry.offset);
    const int size = ReadSize(&ptr);
    if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    ptr = ctx->ReadCord(ptr, size, cord);
    if (ptr == nullptr || !MpVerifyUtf8(*cord, table, entry, xform)) {
      KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    }
  } else if (rep == fl::kRepSPiece) {
    StringPieceField* const field = (card & fl::kFcMask) == fl::kFcOneof
                                        ? RefAt<StringPieceField*>(base, entry.offset)
                                        : &RefAt<StringPieceField>(base, entry.offset);
    const int size = ReadSize(&ptr);
    if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    ptr = ctx->ReadStringPiece(ptr, size, field);
    if (ptr == nullptr || !MpVerifyUtf8(field->Get(), table, entry, xform)) {
      KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    }
  } else {
    // Compact strings; any representation above the string pieces is read as one.
    MicroString& field = RefAt<MicroString>(base, entry.offset);
    ptr = ctx->ReadMicroString(ptr, field, arena);
    if (ptr == nullptr || !MpVerifyUtf8(field.Get(), table, entry, xform)) {
      KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    }
  }
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

namespace {

// Reads the elements of a repeated string field while the same tag repeats: `read(ptr)` reads
// one value after its tag and checks it, returning null on failure. Ends with the position and
// whether the loop went back to the table's dispatch (another tag) or stopped (end of buffer).
template <typename Read>
const char* RepeatedStringLoop(const char* ptr, ParseContext* ctx, uint32_t expected_tag,
                               const Read& read, bool* at_end) {
  for (;;) {
    ptr = read(ptr);
    if (ptr == nullptr) return nullptr;
    if (ptr >= ctx->stop_at()) {
      *at_end = true;
      return ptr;
    }
    uint32_t next_tag;
    const char* const next = ReadTag(ptr, &next_tag);
    if (next == nullptr) return nullptr;
    if (next_tag != expected_tag) return ptr;
    ptr = next;
  }
}

}  // namespace

template <bool is_split>
const char* TcParser::MpRepeatedString(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  if (entry.has_idx != -1) SetHas(msg, entry.has_idx);
  const uint16_t rep = entry.type_card & fl::kRepMask;
  const uint16_t xform = entry.type_card & fl::kTvMask;
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  bool at_end = false;
  if (rep == fl::kRepSString) {
    RepeatedPtrField<std::string>& field =
        MaybeCreateRepeatedPtrFieldRefAt<std::string, is_split>(base, entry.offset, msg);
    ptr = RepeatedStringLoop(
        ptr, ctx, data.tag(),
        [&](const char* p) -> const char* {
          std::string* const s = AddStringForParse(field);
          p = InlineGreedyStringParser(s, p, ctx);
          return p != nullptr && MpVerifyUtf8(*s, table, entry, xform) ? p : nullptr;
        },
        &at_end);
  } else if (rep == fl::kRepCord) {
    RepeatedField<KVTx_corex::Cord>& field =
        MaybeCreateRepeatedFieldRefAt<KVTx_corex::Cord, is_split>(base, entry.offset, msg);
    ptr = RepeatedStringLoop(
        ptr, ctx, data.tag(),
        [&](const char* p) -> const char* {
          KVTx_corex::Cord* const cord = field.Add();
          const int size = ReadSize(&p);
          if (p == nullptr) return nullptr;
          p = ctx->ReadCord(p, size, cord);
          return p != nullptr && MpVerifyUtf8(*cord, table, entry, xform) ? p : nullptr;
        },
        &at_end);
  } else if (rep == fl::kRepSPiece) {
    RepeatedPtrField<StringPieceField>& field =
        MaybeCreateRepeatedPtrFieldRefAt<StringPieceField, is_split>(base, entry.offset, msg);
    ptr = RepeatedStringLoop(
        ptr, ctx, data.tag(),
        [&](const char* p) -> const char* {
          StringPieceField* const piece = field.Add();
          const int size = ReadSize(&p);
          if (p == nullptr) return nullptr;
          p = ctx->ReadStringPiece(p, size, piece);
          return p != nullptr && MpVerifyUtf8(piece->Get(), table, entry, xform) ? p : nullptr;
        },
        &at_end);
  } else {
    // No other representation is generated for repeated strings.
    KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  }
  if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  if (at_end) KVTX_MUSTTAIL return ToParseLoop(KVTX_TC_PARAM_PASS);
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

// ---------------------------------------------------------------------------------------------
// Sub-messages and groups

template <bool is_split>
const char* TcParser::MpMessage(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint16_t card = entry.type_card;
  const uint16_t rep = card & fl::kRepMask;
  const uint32_t wire_type = data.tag() & 7;
  if ((card & fl::kFcMask) == fl::kFcRepeated) {
    if (rep == fl::kRepGroup) {
      KVTX_MUSTTAIL return MpRepeatedMessageOrGroup<is_split, true>(KVTX_TC_PARAM_PASS);
    }
    if (rep == fl::kRepMessage) {
      KVTX_MUSTTAIL return MpRepeatedMessageOrGroup<is_split, false>(KVTX_TC_PARAM_PASS);
    }
    KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
  }
  if (rep == fl::kRepLazy) {
    if (wire_type != WireFormatLite::WIRETYPE_LENGTH_DELIMITED) {
      KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
    }
    KVTX_MUSTTAIL return MpLazyMessage<is_split>(KVTX_TC_PARAM_PASS);
  }
  const bool is_group = rep == fl::kRepGroup;
  if ((rep != fl::kRepGroup && rep != fl::kRepMessage) ||
      wire_type != (is_group ? WireFormatLite::WIRETYPE_START_GROUP
                             : WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
    KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
  }
  const TcParseTableBase* const sub_table = GetSubTable(table, entry);
  KVTX_MP_PRESENCE(sub_table);
  SyncHasbits(msg, hasbits, table);
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  KVTx_MessageLite*& field = RefAt<KVTx_MessageLite*>(base, entry.offset);
  if (field == nullptr) field = sub_table->class_data->New(msg->GetArena());
  if (is_group) return ctx->ParseGroup(field, sub_table, ptr, data.tag());
  return ctx->ParseMessage(field, sub_table, ptr);
}

template <bool is_split, bool is_group>
const char* TcParser::MpRepeatedMessageOrGroup(KVTX_TC_PARAM_DECL) {
  const FieldEntry& entry = EntryOf(table, data);
  const uint32_t wire_type = data.tag() & 7;
  if (wire_type != (is_group ? WireFormatLite::WIRETYPE_START_GROUP
                             : WireFormatLite::WIRETYPE_LENGTH_DELIMITED)) {
    KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
  }
  const TcParseTableBase* const sub_table = GetSubTable(table, entry);
  if (entry.has_idx != -1) SetHas(msg, entry.has_idx);
  void* const base = MaybeGetSplitBase(msg, is_split, table);
  // In a split part the field is made on first use; its element type does not matter to the
  // pointer block, which is all the parser touches.
  RepeatedPtrFieldBase& field =
      is_split ? MaybeCreateRepeatedPtrFieldRefAt<std::string, true>(base, entry.offset, msg).base()
               : RefAt<RepeatedPtrFieldBase>(base, entry.offset);
  const uint32_t expected_tag = data.tag();
  for (;;) {
    KVTx_MessageLite* const element = AddMessage(sub_table, field);
    ptr = is_group ? ctx->ParseGroup(element, sub_table, ptr, expected_tag)
                   : ctx->ParseMessage(element, sub_table, ptr);
    if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    if (ptr >= ctx->stop_at()) KVTX_MUSTTAIL return ToParseLoop(KVTX_TC_PARAM_PASS);
    uint32_t next_tag;
    const char* const next = ReadTag(ptr, &next_tag);
    if (next == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
    if (next_tag != expected_tag) KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
    ptr = next;
  }
}

#undef KVTX_MP_PICK_VARINT
#undef KVTX_MP_PRESENCE

#define KVTX_MP_INSTANTIATE(name)                                                                  \
  template const char* TcParser::name<false>(KVTX_TC_PARAM_DECL);                                  \
  template const char* TcParser::name<true>(KVTX_TC_PARAM_DECL);
KVTX_MP_INSTANTIATE(MpVarint)
KVTX_MP_INSTANTIATE(MpPackedVarint)
KVTX_MP_INSTANTIATE(MpFixed)
KVTX_MP_INSTANTIATE(MpPackedFixed)
KVTX_MP_INSTANTIATE(MpString)
KVTX_MP_INSTANTIATE(MpMessage)
#undef KVTX_MP_INSTANTIATE

}  // namespace internal
}  // namespace KVTx_proto2
