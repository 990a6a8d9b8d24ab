#include "messages/generated_message_tctable_lite.h"

#include "corelib/status/status.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/arena.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/extension_set.h"
#include "messages/generated_message_util.h"
#include "messages/lazy_field.h"
#include "messages/map.h"
#include "messages/message_lite.h"
#include "messages/micro_string.h"
#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"
#include "messages/wire_format_lite.h"

#include <bit>
#include <cstring>
#include <new>

namespace KVTx_proto2 {
namespace internal {

using FieldEntry = TcParseTableBase::FieldEntry;

alignas(64) const char kZeroBuffer[64] = {};

const KVTx_MessageLite* TcParseTableBase::default_instance() const {
  return class_data->default_instance;
}

// ---------------------------------------------------------------------------------------------
// The loop

const char* TcParser::ParseLoopPreserveNone(KVTx_MessageLite* msg, const char* ptr,
                                            ParseContext* ctx, const TcParseTableBase* table) {
  while (!ctx->Done(&ptr)) {
    ptr = TagDispatch(msg, ptr, ctx, TcFieldData(), table, 0);
    if (ptr == nullptr) break;
    if (ctx->end_tag_minus_one() != 0) break;
  }
  // The post-loop handler sees failures too (a null position).
  if (table->has_post_loop_handler()) return table->post_loop_handler(msg, ptr, ctx);
  return ptr;
}

const char* TcParser::Error(KVTX_TC_PARAM_DECL) {
  SyncHasbits(msg, hasbits, table);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The slow path: whole tags and field lookup

namespace {

// Reads a tag of at most five bytes, keeping 32 bits; null when the fifth byte continues.
inline const char* ReadWholeTag(const char* ptr, uint32_t* tag) {
  uint32_t value = 0;
  for (int i = 0; i < 5; ++i) {
    const uint32_t byte = static_cast<uint8_t>(ptr[i]);
    value |= (byte & 0x7F) << (7 * i);
    if (byte < 0x80) {
      *tag = value;
      return ptr + i + 1;
    }
  }
  return nullptr;
}

}  // namespace

TailCallParseFunc TcParser::MiniParseHandler(uint16_t type_card) {
  static constexpr TailCallParseFunc kMiniParseTable[16] = {
      &MpFallback,          &MpVarint<false>,      &MpPackedVarint<false>,
      &MpFixed<false>,      &MpPackedFixed<false>, &MpString<false>,
      &MpMessage<false>,    &MpMap<false>,         &Error,
      &MpVarint<true>,      &MpPackedVarint<true>, &MpFixed<true>,
      &MpPackedFixed<true>, &MpString<true>,       &MpMessage<true>,
      &MpMap<true>,
  };
  return kMiniParseTable[type_card & (field_layout::kFkMask | field_layout::kSplitMask)];
}

const char* TcParser::MiniParse(KVTX_TC_PARAM_DECL) {
  uint32_t tag;
  ptr = ReadWholeTag(ptr, &tag);
  if (KVTX_PREDICT_FALSE(ptr == nullptr)) {
    KVTX_MUSTTAIL return Error(msg, ptr, ctx, data, table, hasbits);
  }
  const FieldEntry* const entry = FindFieldEntry(table, tag >> 3);
  if (entry == nullptr) {
    data.data = tag;
    KVTX_MUSTTAIL return table->fallback(msg, ptr, ctx, data, table, hasbits);
  }
  const uint64_t entry_offset =
      reinterpret_cast<const char*>(entry) - reinterpret_cast<const char*>(table);
  data.data = entry_offset << 32 | tag;
  const TailCallParseFunc handler = MiniParseHandler(entry->type_card);
  KVTX_MUSTTAIL return handler(msg, ptr, ctx, data, table, hasbits);
}

TcParser::TestMiniParseResult TcParser::TestMiniParse(KVTX_TC_PARAM_DECL) {
  TestMiniParseResult result = {};
  uint32_t tag;
  ptr = ReadWholeTag(ptr, &tag);
  if (ptr == nullptr) {
    result.called_func = &Error;
    result.ptr = Error(msg, ptr, ctx, data, table, hasbits);
    return result;
  }
  result.tag = tag;
  const FieldEntry* const entry = FindFieldEntry(table, tag >> 3);
  result.field_entry = entry;
  if (entry == nullptr) {
    data.data = tag;
    result.called_func = table->fallback;
  } else {
    const uint64_t entry_offset =
        reinterpret_cast<const char*>(entry) - reinterpret_cast<const char*>(table);
    data.data = entry_offset << 32 | tag;
    result.called_func = MiniParseHandler(entry->type_card);
  }
  result.ptr = result.called_func(msg, ptr, ctx, data, table, hasbits);
  return result;
}

const FieldEntry* TcParser::FindFieldEntry(const TcParseTableBase* table, uint32_t field_num) {
  const FieldEntry* const entries = table->field_entries_begin();
  const uint32_t adj = field_num - 1;  // field 0 wraps to a large number
  if (adj < 32) {
    const uint32_t skipmap = table->skipmap32;
    const uint32_t bit = uint32_t{1} << adj;
    if ((skipmap & bit) != 0) return nullptr;
    return entries + (adj - std::popcount(skipmap & (bit - 1)));
  }
  const uint16_t* block = table->field_lookup_begin();
  for (;;) {
    const uint32_t first = block[0] | uint32_t{block[1]} << 16;
    // The end marker, 0xFFFFFFFF, is above every field number.
    if (field_num < first) return nullptr;
    const uint32_t d = field_num - first;
    const uint32_t group_count = block[2];
    const uint32_t k = d / 16;
    if (k < group_count) {
      const uint16_t skipmap = block[3 + 2 * k];
      const uint16_t first_entry = block[4 + 2 * k];
      const uint32_t bit = uint32_t{1} << (d % 16);
      if ((skipmap & bit) != 0) return nullptr;
      return entries + first_entry + (d % 16) - std::popcount(skipmap & (bit - 1));
    }
    block += 3 + 2 * group_count;
  }
}

uint32_t TcParser::FieldNumber(const TcParseTableBase* table, const FieldEntry* entry) {
  uint32_t index = static_cast<uint32_t>(entry - table->field_entries_begin());
  // The index-th clear bit of the low skip map, then of the groups in block order.
  const uint32_t low_present = ~table->skipmap32;
  const uint32_t low_count = std::popcount(low_present);
  if (index < low_count) {
    uint32_t bits = low_present;
    for (uint32_t i = 0; i < index; ++i) bits &= bits - 1;
    return std::countr_zero(bits) + 1;
  }
  index -= low_count;
  const uint16_t* block = table->field_lookup_begin();
  for (;;) {
    const uint32_t first = block[0] | uint32_t{block[1]} << 16;
    KVTX_PROTO_CHECK(first != 0xFFFFFFFF, "field entry outside its table");
    const uint32_t group_count = block[2];
    for (uint32_t k = 0; k < group_count; ++k) {
      uint32_t present = ~uint32_t{block[3 + 2 * k]} & 0xFFFF;
      const uint32_t count = std::popcount(present);
      if (index < count) {
        for (uint32_t i = 0; i < index; ++i) present &= present - 1;
        return first + 16 * k + std::countr_zero(present);
      }
      index -= count;
    }
    block += 3 + 2 * group_count;
  }
}

namespace {

// The field-name data: length bytes (message name, then one per entry) padded to a multiple of
// 8, then the names. A table without names stores a single zero byte.
size_t NameLengthsSize(const TcParseTableBase* table) {
  return (table->num_field_entries + 8u) & ~size_t{7};
}

}  // namespace

std::string_view TcParser::MessageName(const TcParseTableBase* table) {
  const char* const names = table->name_data();
  const auto length = static_cast<uint8_t>(names[0]);
  if (length == 0) return {};
  return std::string_view(names + NameLengthsSize(table), length);
}

std::string_view TcParser::FieldName(const TcParseTableBase* table, const FieldEntry* entry) {
  const char* const names = table->name_data();
  if (names[0] == 0) return {};  // no names kept
  const size_t index = static_cast<size_t>(entry - table->field_entries_begin());
  size_t offset = NameLengthsSize(table);
  for (size_t i = 0; i <= index; ++i) offset += static_cast<uint8_t>(names[i]);
  return std::string_view(names + offset, static_cast<uint8_t>(names[index + 1]));
}

void TcParser::ReportFastUtf8Error(uint32_t decoded_tag, const TcParseTableBase* table) {
  uint32_t tag = decoded_tag;
  // A two-byte coded tag still holds its continuation bit.
  if ((tag & 0x80) != 0) tag = (tag & 0x7F) | ((tag >> 8) << 7);
  const FieldEntry* const entry = FindFieldEntry(table, tag >> 3);
  PrintUTF8ErrorLog(MessageName(table), entry != nullptr ? FieldName(table, entry) : "", "parsing",
                    false);
}

// ---------------------------------------------------------------------------------------------
// Fallbacks and unknown fields

void TcParser::WriteVarintToUnknown(KVTx_MessageLite* msg, int number, int value) {
  WriteVarint(static_cast<uint32_t>(number), static_cast<uint64_t>(static_cast<int64_t>(value)),
              msg->_internal_metadata_.mutable_unknown_fields<std::string>());
}

void TcParser::WriteLengthDelimitedToUnknown(KVTx_MessageLite* msg, int number,
                                             std::string_view value) {
  WriteLengthDelimited(static_cast<uint32_t>(number), value,
                       msg->_internal_metadata_.mutable_unknown_fields<std::string>());
}

const UnknownFieldOps TcParser::kLiteUnknownFieldOps = {
    &TcParser::WriteVarintToUnknown,
    &TcParser::WriteLengthDelimitedToUnknown,
};

const UnknownFieldOps& TcParser::GetUnknownFieldOps(const TcParseTableBase* table) {
  // A fallback called without a position answers with its operations record.
  return *reinterpret_cast<const UnknownFieldOps*>(
      table->fallback(nullptr, nullptr, nullptr, TcFieldData(), nullptr, 0));
}

template <typename MessageBaseT, typename UnknownFieldsT>
const char* TcParser::GenericFallbackImpl(KVTX_TC_PARAM_DECL) {
  if (KVTX_PREDICT_FALSE(ptr == nullptr)) {
    return reinterpret_cast<const char*>(&kLiteUnknownFieldOps);
  }
  SyncHasbits(msg, hasbits, table);
  const uint32_t tag = data.tag();
  if ((tag & 7) == 4 || tag == 0) {
    ctx->SetLastTag(tag);
    return ptr;
  }
  // Extendable types route these numbers through their extension set, which keeps what no
  // registered extension claims as unknown fields.
  if (table->extension_offset != 0) {
    return RefAt<ExtensionSet>(msg, table->extension_offset)
        .ParseField(tag, ptr, table->default_instance(),
                    &static_cast<MessageBaseT*>(msg)->_internal_metadata_, ctx);
  }
  return UnknownFieldParse(
      tag,
      static_cast<MessageBaseT*>(msg)
          ->_internal_metadata_.template mutable_unknown_fields<UnknownFieldsT>(),
      ptr, ctx);
}

template const char*
    TcParser::GenericFallbackImpl<KVTx_MessageLite, std::string>(KVTX_TC_PARAM_DECL);

const char* TcParser::GenericFallbackLite(KVTX_TC_PARAM_DECL) {
  KVTX_MUSTTAIL return GenericFallbackImpl<KVTx_MessageLite, std::string>(KVTX_TC_PARAM_PASS);
}

const char* TcParser::DiscardEverythingFallback(KVTX_TC_PARAM_DECL) {
  if (KVTX_PREDICT_FALSE(ptr == nullptr)) {
    return reinterpret_cast<const char*>(&kLiteUnknownFieldOps);
  }
  SyncHasbits(msg, hasbits, table);
  const uint32_t tag = data.tag();
  if ((tag & 7) == 4 || tag == 0) {
    ctx->SetLastTag(tag);
    return ptr;
  }
  return UnknownFieldParse(tag, nullptr, ptr, ctx);
}

const char* TcParser::MpFallback(KVTX_TC_PARAM_DECL) {
  KVTX_MUSTTAIL return table->fallback(KVTX_TC_PARAM_PASS);
}

// The mini-parse handlers are in generated_message_tctable_mini.cc.

// ---------------------------------------------------------------------------------------------
// Closed enums, oneofs and split parts

void TcParser::AddUnknownEnum(KVTx_MessageLite* msg, const TcParseTableBase* table, uint32_t tag,
                              int32_t value) {
  GetUnknownFieldOps(table).write_varint(msg, static_cast<int>(tag >> 3), value);
}

const char* TcParser::MpUnknownEnumFallback(KVTX_TC_PARAM_DECL) {
  uint64_t value;
  ptr = VarintParse(ptr, &value);
  if (ptr == nullptr) KVTX_MUSTTAIL return Error(KVTX_TC_PARAM_PASS);
  AddUnknownEnum(msg, table, data.tag(), static_cast<int32_t>(value));
  KVTX_MUSTTAIL return ToTagDispatch(KVTX_TC_PARAM_PASS);
}

namespace {

bool IsLazy(uint16_t card) {
  return (card & field_layout::kFkMask) == field_layout::kFkMessage &&
         (card & field_layout::kRepMask) == field_layout::kRepLazy;
}

bool IsMString(uint16_t card) {
  return (card & field_layout::kFkMask) == field_layout::kFkString &&
         (card & field_layout::kRepMask) == field_layout::kRepMString;
}

}  // namespace

bool TcParser::ChangeOneof(const TcParseTableBase* table, const TcParseTableBase* sub_table,
                           const FieldEntry& entry, uint32_t field_num, ParseContext* ctx,
                           KVTx_MessageLite* msg) {
  namespace fl = field_layout;
  uint32_t& oneof_case = RefAt<uint32_t>(msg, static_cast<uint32_t>(entry.has_idx));
  const uint32_t current_case = oneof_case;
  oneof_case = field_num;
  if (current_case == field_num) return false;
  if (current_case != 0) {
    const FieldEntry* const current = FindFieldEntry(table, current_case);
    if (current != nullptr) {
      const uint16_t card = current->type_card;
      const uint16_t kind = card & fl::kFkMask;
      const uint16_t rep = card & fl::kRepMask;
      const bool on_heap = msg->GetArena() == nullptr;
      if (kind == fl::kFkString && rep == fl::kRepAString) {
        // Frees only a string the field owns on the heap.
        RefAt<ArenaStringPtr>(msg, current->offset).Destroy();
      } else if (on_heap) {
        // On an arena the arena owns the old member's storage.
        if (IsLazy(card)) {
          LazyField::DeleteForOneof(RefAt<LazyField*>(msg, current->offset));
        } else if (IsMString(card)) {
          RefAt<MicroString>(msg, current->offset).Destroy();
        } else if (kind == fl::kFkMessage) {
          delete RefAt<KVTx_MessageLite*>(msg, current->offset);
        } else if (kind == fl::kFkString && rep == fl::kRepCord) {
          delete RefAt<KVTx_corex::Cord*>(msg, current->offset);
        } else if (kind == fl::kFkString && rep == fl::kRepSPiece) {
          delete RefAt<StringPieceField*>(msg, current->offset);
        }
      }
    }
  }
  InitOneof(table, sub_table, entry, msg);
  return true;
}

void TcParser::InitOneof(const TcParseTableBase* table, const TcParseTableBase* sub_table,
                         const FieldEntry& entry, KVTx_MessageLite* msg) {
  namespace fl = field_layout;
  const uint16_t card = entry.type_card;
  const uint16_t kind = card & fl::kFkMask;
  const uint16_t rep = card & fl::kRepMask;
  Arena* const arena = msg->GetArena();
  if (IsLazy(card)) {
    RefAt<LazyField*>(msg, entry.offset) = LazyField::NewForOneof(arena);
  } else if (IsMString(card)) {
    ::new (&RefAt<MicroString>(msg, entry.offset)) MicroString();
  } else if (kind == fl::kFkMessage) {
    RefAt<KVTx_MessageLite*>(msg, entry.offset) = sub_table->class_data->New(arena);
  } else if (kind == fl::kFkString) {
    if (rep == fl::kRepAString) {
      new (&RefAt<ArenaStringPtr>(msg, entry.offset)) ArenaStringPtr();
    } else if (rep == fl::kRepCord) {
      RefAt<KVTx_corex::Cord*>(msg, entry.offset) = NewOneofCord(arena);
    } else if (rep == fl::kRepSPiece) {
      RefAt<StringPieceField*>(msg, entry.offset) = NewOneofStringPiece(arena);
    }
  }
}

void* TcParser::MaybeGetSplitBase(KVTx_MessageLite* msg, bool is_split,
                                  const TcParseTableBase* table) {
  if (!is_split) return msg;
  const uint32_t split_offset = table->field_aux(1u)->offset;
  void*& split = RefAt<void*>(msg, split_offset);
  const void* const default_split = RefAt<const void*>(table->default_instance(), split_offset);
  if (split == default_split) {
    // The message still shares the default's split part: give it a copy of its own, so that
    // the default is never written.
    const uint32_t size = table->field_aux(2u)->offset;
    Arena* const arena = msg->GetArena();
    void* const fresh =
        arena != nullptr ? arena->Allocate((size + 7) & ~uint32_t{7}) : ::operator new(size);
    std::memcpy(fresh, default_split, size);
    split = fresh;
  }
  return split;
}

// ---------------------------------------------------------------------------------------------
// Has-bit consistency

namespace {

// The base that a field entry's offset is relative to: the message, or its split part.
const void* FieldBase(const KVTx_MessageLite* msg, const TcParseTableBase* table,
                      const FieldEntry& entry) {
  if ((entry.type_card & field_layout::kSplitMask) == 0) return msg;
  const uint32_t split_offset = table->field_aux(1u)->offset;
  return TcParser::RefAt<const void*>(msg, split_offset);
}

template <typename T>
bool SameAsDefault(const void* base, const void* default_base, uint32_t offset) {
  return std::memcmp(static_cast<const char*>(base) + offset,
                     static_cast<const char*>(default_base) + offset, sizeof(T)) == 0;
}

}  // namespace

bool TcParser::RepeatedFieldIsEmptySlow(const KVTx_MessageLite* msg, const TcParseTableBase* table,
                                        const FieldEntry& entry, const void* base, bool is_split) {
  namespace fl = field_layout;
  const uint16_t card = entry.type_card;
  const uint16_t kind = card & fl::kFkMask;
  const uint16_t rep = card & fl::kRepMask;
  // Repeated fields of a split part are held by pointer.
  const void* field = static_cast<const char*>(base) + entry.offset;
  if (is_split) field = *static_cast<const void* const*>(field);
  switch (kind) {
  case fl::kFkMessage:
    return static_cast<const RepeatedPtrFieldBase*>(field)->size() == 0;
  case fl::kFkString:
    if (rep == fl::kRepSPiece || rep == fl::kRepSString) {
      return static_cast<const RepeatedPtrFieldBase*>(field)->size() == 0;
    }
    if (rep == fl::kRepCord) {
      return static_cast<const RepeatedField<KVTx_corex::Cord>*>(field)->size() == 0;
    }
    return true;
  case fl::kFkMap: {
    const TcParseTableBase::MapAuxInfo map_info = table->field_aux(entry.aux_idx)->map_info;
    if ((map_info.map_flags & TcParseTableBase::MapAuxInfo::kLite) != 0) {
      return static_cast<const UntypedMapBase*>(field)->size() == 0;
    }
    // A wrapper whose map may be behind its repeated form: bring the map up to date first.
    auto* wrapper =
        const_cast<MapFieldBaseForParse*>(static_cast<const MapFieldBaseForParse*>(field));
    if ((wrapper->state.load(std::memory_order_acquire) & 1) != 0) {
      if (MapFieldBaseForParse::SyncMapWithRepeated sync =
              MapFieldBaseForParse::sync_map_with_repeated.load(std::memory_order_acquire)) {
        sync(*wrapper, false);
      }
    }
    return wrapper->map().size() == 0;
  }
  default:
    if (rep == fl::kRep8Bits) return static_cast<const RepeatedField<bool>*>(field)->size() == 0;
    if (rep == fl::kRep32Bits) {
      return static_cast<const RepeatedField<uint32_t>*>(field)->size() == 0;
    }
    return static_cast<const RepeatedField<uint64_t>*>(field)->size() == 0;
  }
}

KVTx_corex::Status TcParser::VerifyHasBitConsistency(const KVTx_MessageLite* msg,
                                                     const TcParseTableBase* table) {
  namespace fl = field_layout;
  if (table->has_bits_offset == 0 || table->num_field_entries == 0) return KVTx_corex::Status();
  const KVTx_MessageLite* const default_msg = table->default_instance();
  const FieldEntry* const entries = table->field_entries_begin();
  for (uint32_t i = 0; i < table->num_field_entries; ++i) {
    const FieldEntry& entry = entries[i];
    const uint16_t card = entry.type_card;
    const uint16_t cardinality = card & fl::kFcMask;
    if ((cardinality != fl::kFcOptional && cardinality != fl::kFcRepeated) || entry.has_idx < 0) {
      continue;
    }
    const uint32_t word = RefAt<uint32_t>(msg, 4 * (static_cast<uint32_t>(entry.has_idx) / 32));
    const bool set = ((word >> (entry.has_idx % 32)) & 1) != 0;
    const bool is_split = (card & fl::kSplitMask) != 0;
    const void* const base = FieldBase(msg, table, entry);
    const void* const default_base = FieldBase(default_msg, table, entry);
    const uint16_t kind = card & fl::kFkMask;
    const uint16_t rep = card & fl::kRepMask;
    bool mismatch = false;
    if (cardinality == fl::kFcRepeated) {
      mismatch = !set && !RepeatedFieldIsEmptySlow(msg, table, entry, base, is_split);
    } else {
      switch (kind) {
      case fl::kFkVarint:
      case fl::kFkFixed:
        if (set) break;
        if (rep == fl::kRep8Bits) {
          mismatch = !SameAsDefault<uint8_t>(base, default_base, entry.offset);
        } else if (rep == fl::kRep32Bits) {
          mismatch = !SameAsDefault<uint32_t>(base, default_base, entry.offset);
        } else if (rep == fl::kRep64Bits) {
          mismatch = !SameAsDefault<uint64_t>(base, default_base, entry.offset);
        }
        break;
      case fl::kFkString:
        if (rep == fl::kRepAString) {
          // Tag bits 0: the field still refers to the shared default string.
          mismatch = set && (RefAt<uintptr_t>(base, entry.offset) & 3) == 0;
        } else if (rep == fl::kRepIString) {
          mismatch = !set && RefAt<std::string>(base, entry.offset) !=
                                 RefAt<std::string>(default_base, entry.offset);
        } else if (rep == fl::kRepCord) {
          mismatch = !set && RefAt<KVTx_corex::Cord>(base, entry.offset) !=
                                 RefAt<KVTx_corex::Cord>(default_base, entry.offset);
        } else if (rep == fl::kRepSPiece) {
          mismatch = !set && RefAt<StringPieceField>(base, entry.offset).Get() !=
                                 RefAt<StringPieceField>(default_base, entry.offset).Get();
        }
        break;
      case fl::kFkMessage:
        if (rep == fl::kRepLazy) {
          mismatch = !set && !RefAt<LazyField>(base, entry.offset).IsCleared();
        } else {
          mismatch = set && RefAt<const void*>(base, entry.offset) == nullptr;
        }
        break;
      default:
        break;
      }
    }
    if (mismatch) {
      return KVTx_corex::InternalError(
          KVTx_corex::StrCat("Has bits mismatch for Type=", msg->GetTypeName(),
                             " Field=", FieldNumber(table, &entry), "\n"));
    }
  }
  return KVTx_corex::Status();
}

void TcParser::CheckHasBitConsistency(const KVTx_MessageLite* msg, const TcParseTableBase* table) {
  const KVTx_corex::Status status = VerifyHasBitConsistency(msg, table);
  if (KVTX_PREDICT_FALSE(!status.ok())) {
    FatalCheckFailure(__FILE_NAME__, __LINE__,
                      KVTx_corex::status_internal::MakeCheckFailString(
                          &status, "VerifyHasBitConsistency(msg, table) is OK"),
                      "");
  }
}

// ---------------------------------------------------------------------------------------------
// Type cards in source form

std::string TypeCardToString(uint16_t type_card) {
  using namespace field_layout;  // NOLINT
  static constexpr const char* kCardinality[] = {"Singular", "Optional", "Repeated", "Oneof"};
  std::string out = "::_fl::kFc";
  out += kCardinality[(type_card & kFcMask) >> 4];

  const uint16_t kind = type_card & kFkMask;
  const uint16_t rep = type_card & kRepMask;
  const uint16_t tv = type_card & kTvMask;
  auto fail = [type_card]() {
    FatalLog(__FILE_NAME__, __LINE__,
             KVTx_corex::StrCat("Unknown type_card: 0x", KVTx_corex::Hex(type_card)));
  };
  switch (kind) {
  case kFkNone:
    break;
  case kFkVarint:
  case kFkPackedVarint:
  case kFkFixed:
  case kFkPackedFixed: {
    struct Name {
      uint16_t card;
      const char* name;
    };
    static constexpr Name kNames[] = {
        {kBool, "kBool"},           {kPackedBool, "kPackedBool"},
        {kUInt32, "kUInt32"},       {kPackedUInt32, "kPackedUInt32"},
        {kFixed32, "kFixed32"},     {kPackedFixed32, "kPackedFixed32"},
        {kUInt64, "kUInt64"},       {kPackedUInt64, "kPackedUInt64"},
        {kFixed64, "kFixed64"},     {kPackedFixed64, "kPackedFixed64"},
        {kInt32, "kInt32"},         {kPackedInt32, "kPackedInt32"},
        {kSFixed32, "kSFixed32"},   {kPackedSFixed32, "kPackedSFixed32"},
        {kInt64, "kInt64"},         {kPackedInt64, "kPackedInt64"},
        {kSFixed64, "kSFixed64"},   {kPackedSFixed64, "kPackedSFixed64"},
        {kSInt32, "kSInt32"},       {kPackedSInt32, "kPackedSInt32"},
        {kSInt64, "kSInt64"},       {kPackedSInt64, "kPackedSInt64"},
        {kOpenEnum, "kOpenEnum"},   {kPackedOpenEnum, "kPackedOpenEnum"},
        {kFloat, "kFloat"},         {kPackedFloat, "kPackedFloat"},
        {kDouble, "kDouble"},       {kPackedDouble, "kPackedDouble"},
        {kEnum, "kEnum"},           {kPackedEnum, "kPackedEnum"},
        {kEnumRange, "kEnumRange"}, {kPackedEnumRange, "kPackedEnumRange"},
    };
    const uint16_t key = type_card & ~(kSplitMask | kFcMask);
    const Name* found = nullptr;
    for (const Name& n : kNames) {
      if (n.card == key) found = &n;
    }
    if (found == nullptr) fail();
    out += " | ::_fl::";
    out += found->name;
    break;
  }
  case kFkString: {
    const uint16_t key = type_card & ~(kSplitMask | kFcMask | kRepMask);
    if (key == kBytes) {
      out += " | ::_fl::kBytes";
    } else if (key == kUtf8String) {
      out += " | ::_fl::kUtf8String";
    } else {
      fail();
    }
    static constexpr const char* kReps[] = {"AString", "IString", "Cord",
                                            "SPiece",  "SString", "MString"};
    const size_t rep_index = rep >> 6;
    if (rep_index >= std::size(kReps)) fail();
    out += " | ::_fl::kRep";
    out += kReps[rep_index];
    break;
  }
  case kFkMessage: {
    out += " | ::_fl::kMessage";
    if (rep == kRepGroup) {
      out += " | ::_fl::kRepGroup";
    } else if (rep == kRepLazy) {
      out += " | ::_fl::kRepLazy";
    }
    if (tv != 0) {
      static constexpr const char* kMessageTv[] = {"", "Default", "Table", "WeakPtr"};
      static constexpr const char* kLazyTv[] = {"", "Eager", "Lazy", ""};
      const char* const name = rep == kRepLazy ? kLazyTv[tv >> 9] : kMessageTv[tv >> 9];
      if (*name == '\0') fail();
      out += " | ::_fl::kTv";
      out += name;
    }
    break;
  }
  case kFkMap:
    out += " | ::_fl::kMap";
    break;
  }
  if ((type_card & kSplitMask) != 0) out += " | ::_fl::kSplitTrue";
  return out;
}

}  // namespace internal
}  // namespace KVTx_proto2
