#pragma once

// The static parse table of a message type, as generated code emits it and the table-driven
// parser reads it. All offsets are byte offsets from the start of the table; the runtime finds
// every region through the header, never through the C++ layout of a particular table.
//
//   header            56 bytes
//   fast entries      16 bytes each, 1 to 32 of them
//   lookup table      field numbers above 32, ended by 0xFFFFFFFF
//   field entries     12 bytes each, ascending by field number
//   aux entries       8 bytes each
//   field names       a single zero byte, or lengths then names (see TcParser::FieldName)

#include <array>
#include <cstddef>
#include <cstdint>

namespace KVTx_proto2 {

class KVTx_MessageLite;

namespace internal {

struct ClassData;
class ParseContext;

// The 64-bit word a handler receives. On the fast path: the fast entry's data XOR the two input
// bytes at the tag; on the slow path: the decoded tag and the field entry's table offset.
struct TcFieldData {
  constexpr TcFieldData() : data(0) {}
  explicit constexpr TcFieldData(uint64_t d) : data(d) {}
  // A fast entry's data word.
  constexpr TcFieldData(uint16_t coded_tag, uint8_t hasbit_idx, uint8_t aux_idx, uint16_t offset)
      : data(uint64_t{offset} << 48 | uint64_t{aux_idx} << 24 | uint64_t{hasbit_idx} << 16 |
             coded_tag) {}

  // Fast path. The coded tag bits are zero exactly when the input carried the expected tag.
  template <typename TagType = uint16_t>
  TagType coded_tag() const {
    return static_cast<TagType>(data);
  }
  uint8_t hasbit_idx() const { return static_cast<uint8_t>(data >> 16); }
  uint8_t aux_idx() const { return static_cast<uint8_t>(data >> 24); }
  uint16_t offset() const { return static_cast<uint16_t>(data >> 48); }
  // For one-byte tags: the input byte after the tag.
  uint8_t next_byte() const { return static_cast<uint8_t>(data >> 8); }

  // Slow path.
  uint32_t tag() const { return static_cast<uint32_t>(data); }
  uint32_t entry_offset() const { return static_cast<uint32_t>(data >> 32); }

  uint64_t data;
};

struct TcParseTableBase;

// The calling convention of table handlers. Handlers pass control to each other by tail
// calls and come back to their caller only at the end of a run of fields; a convention that
// keeps none of the caller's registers spares each of them saving and restoring registers it
// does not use. Builds with the address sanitizer keep the default convention, whose stack
// instrumentation this compiler does not combine with the other one.
#if defined(__clang__) && (defined(__x86_64__) || defined(__aarch64__))
#if __has_attribute(preserve_none) && !__has_feature(address_sanitizer)
#define KVTX_TC_CC __attribute__((preserve_none))
#endif
#endif
#ifndef KVTX_TC_CC
#define KVTX_TC_CC
#endif

// The signature every table handler shares. Handlers return the position after what they
// parsed, or null on failure.
using TailCallParseFunc = const char*(KVTX_TC_CC*)(KVTx_MessageLite* msg, const char* ptr,
                                                   ParseContext* ctx, TcFieldData data,
                                                   const TcParseTableBase* table, uint64_t hasbits);
using PostLoopHandler = const char* (*)(KVTx_MessageLite* msg, const char* ptr, ParseContext* ctx);

struct alignas(8) TcParseTableBase {
  // Table-flags bit 0: the type has a post-loop handler.
  static constexpr uint8_t kHasPostLoopHandler = 1;

  uint16_t has_bits_offset;   // 0: the type has no has-bits
  uint16_t extension_offset;  // 0: not extendable
  uint32_t max_field_number;
  uint8_t fast_idx_mask;  // (fast entry count - 1) * 8
  uint8_t table_flags;
  uint16_t lookup_table_offset;
  uint32_t skipmap32;  // bit n-1 set: field n (1 to 32) has no entry
  uint32_t field_entries_offset;
  uint16_t num_field_entries;
  uint16_t num_aux_entries;
  uint32_t aux_offset;
  uint32_t reserved;
  const ClassData* class_data;
  PostLoopHandler post_loop_handler;
  TailCallParseFunc fallback;

  struct FastFieldEntry {
    TailCallParseFunc target;
    TcFieldData bits;
  };

  struct FieldEntry {
    uint32_t offset;  // in the message, or in the split part
    int32_t has_idx;  // bit index from the start of the object; -1 none; oneof: case offset
    uint16_t aux_idx;
    uint16_t type_card;
  };

  // The key and value of a map field: their full tags and flags, and the map's flags.
  struct MapAuxInfo {
    // Key and value flags.
    static constexpr uint8_t kSigned = 1;  // a varint is written back as int32/int64
    static constexpr uint8_t kZigZag = 2;  // the varint is zig-zag encoded
    static constexpr uint8_t kUtf8 = 4;    // a string is validated (with kFailOnUtf8)
    // Map flags.
    static constexpr uint8_t kSupported = 1;   // else the field goes to the fallback
    static constexpr uint8_t kLite = 2;        // the field is the map, not a wrapper of it
    static constexpr uint8_t kFailOnUtf8 = 4;  // invalid UTF-8 fails the parse
    static constexpr uint8_t kClosedEnum = 8;  // next aux entry: the value's validation data

    uint8_t key_tag;
    uint8_t key_flags;
    uint8_t value_tag;
    uint8_t value_flags;
    uint8_t map_flags;
    uint8_t padding[3];
  };
  static_assert(sizeof(MapAuxInfo) == 8);

  // What the field's handler needs besides the entry: a default instance, a parse table, enum
  // validation data or range, offsets, sizes.
  union FieldAux {
    constexpr FieldAux() : data(nullptr) {}
    constexpr FieldAux(const void* p) : data(p) {}                           // NOLINT
    constexpr FieldAux(const TcParseTableBase* t) : table(t) {}              // NOLINT
    constexpr FieldAux(const KVTx_MessageLite* m) : message_default_p(m) {}  // NOLINT
    constexpr FieldAux(const uint32_t* e) : enum_data(e) {}                  // NOLINT
    constexpr FieldAux(int32_t first, int32_t last) : enum_range{first, last} {}
    constexpr FieldAux(uint32_t off) : offset(off) {}        // NOLINT
    constexpr FieldAux(MapAuxInfo info) : map_info(info) {}  // NOLINT
    // A lazy field's eager-verify function.
    constexpr FieldAux(const char* (*fn)(const char*, ParseContext*)) : verify_func(fn) {}  // NOLINT

    const void* data;
    const TcParseTableBase* table;
    const KVTx_MessageLite* message_default_p;
    const KVTx_MessageLite* const* message_default_weak;
    const uint32_t* enum_data;
    struct {
      int32_t first;
      int32_t last;
    } enum_range;
    uint32_t offset;
    MapAuxInfo map_info;
    const char* (*verify_func)(const char*, ParseContext*);
  };

  bool has_post_loop_handler() const { return (table_flags & kHasPostLoopHandler) != 0; }

  const FastFieldEntry* fast_entry(size_t idx) const {
    return reinterpret_cast<const FastFieldEntry*>(reinterpret_cast<const char*>(this) +
                                                   sizeof(TcParseTableBase)) +
           idx;
  }
  size_t fast_entry_count() const { return (fast_idx_mask >> 3) + 1u; }
  const uint16_t* field_lookup_begin() const {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const char*>(this) +
                                             lookup_table_offset);
  }
  const FieldEntry* field_entries_begin() const {
    return reinterpret_cast<const FieldEntry*>(reinterpret_cast<const char*>(this) +
                                               field_entries_offset);
  }
  const FieldAux* field_aux(uint32_t idx) const {
    return reinterpret_cast<const FieldAux*>(reinterpret_cast<const char*>(this) + aux_offset) +
           idx;
  }
  const FieldAux* field_aux(const FieldEntry* entry) const { return field_aux(entry->aux_idx); }
  const char* name_data() const {
    return reinterpret_cast<const char*>(this) + aux_offset + num_aux_entries * sizeof(FieldAux);
  }
  const KVTx_MessageLite* default_instance() const;
};

static_assert(sizeof(TcParseTableBase) == 56);
static_assert(offsetof(TcParseTableBase, max_field_number) == 4);
static_assert(offsetof(TcParseTableBase, fast_idx_mask) == 8);
static_assert(offsetof(TcParseTableBase, table_flags) == 9);
static_assert(offsetof(TcParseTableBase, lookup_table_offset) == 10);
static_assert(offsetof(TcParseTableBase, skipmap32) == 12);
static_assert(offsetof(TcParseTableBase, field_entries_offset) == 16);
static_assert(offsetof(TcParseTableBase, num_field_entries) == 20);
static_assert(offsetof(TcParseTableBase, num_aux_entries) == 22);
static_assert(offsetof(TcParseTableBase, aux_offset) == 24);
static_assert(offsetof(TcParseTableBase, class_data) == 32);
static_assert(offsetof(TcParseTableBase, post_loop_handler) == 40);
static_assert(offsetof(TcParseTableBase, fallback) == 48);
static_assert(sizeof(TcParseTableBase::FastFieldEntry) == 16);
static_assert(sizeof(TcParseTableBase::FieldEntry) == 12);
static_assert(offsetof(TcParseTableBase::FieldEntry, has_idx) == 4);
static_assert(offsetof(TcParseTableBase::FieldEntry, aux_idx) == 8);
static_assert(offsetof(TcParseTableBase::FieldEntry, type_card) == 10);
static_assert(sizeof(TcParseTableBase::FieldAux) == 8);

// A whole table with its regions, for generated code. Regions of size zero still occupy a
// placeholder in the C++ layout; the header's offsets are what the runtime reads. The names
// are found right after the aux entries, so a table without aux entries records the offset
// of `field_names` as its aux offset.
template <size_t kFastTableSizeLog2, size_t kNumFieldEntries, size_t kNumFieldAux,
          size_t kNameTableSize, size_t kFieldLookupSize>
struct TcParseTable {
  TcParseTableBase header;
  std::array<TcParseTableBase::FastFieldEntry, (1 << kFastTableSizeLog2)> fast_entries;
  std::array<uint16_t, kFieldLookupSize> field_lookup_table;
  std::array<TcParseTableBase::FieldEntry, kNumFieldEntries> field_entries;
  std::array<TcParseTableBase::FieldAux, kNumFieldAux> aux_entries;
  std::array<char, kNameTableSize> field_names;
};

// The bits of a field entry's type card.
namespace field_layout {

// One enumeration, so that bits and named combinations mix freely in table initialisers.
enum : uint16_t {
  // Field kind, bits 0-2.
  kFkMask = 0x7,
  kFkNone = 0,
  kFkVarint = 1,
  kFkPackedVarint = 2,
  kFkFixed = 3,
  kFkPackedFixed = 4,
  kFkString = 5,
  kFkMessage = 6,
  kFkMap = 7,

  // Split flag, bit 3.
  kSplitMask = 1 << 3,
  kSplitFalse = 0,
  kSplitTrue = 1 << 3,

  // Cardinality, bits 4-5.
  kFcMask = 3 << 4,
  kFcSingular = 0,
  kFcOptional = 1 << 4,
  kFcRepeated = 2 << 4,
  kFcOneof = 3 << 4,

  // Representation, bits 6-8.
  kRepMask = 7 << 6,
  kRep8Bits = 0,
  kRep32Bits = 2 << 6,
  kRep64Bits = 3 << 6,
  kRepAString = 0,
  kRepIString = 1 << 6,
  kRepCord = 2 << 6,
  kRepSPiece = 3 << 6,
  kRepSString = 4 << 6,
  kRepMString = 5 << 6,
  kRepMessage = 0,
  kRepGroup = 1 << 6,
  kRepLazy = 2 << 6,

  // Transform, bits 9-10.
  kTvMask = 3 << 9,
  kTvZigZag = 1 << 9,
  kTvEnum = 2 << 9,
  kTvRange = 3 << 9,
  kTvUtf8 = 2 << 9,
  kTvDefault = 1 << 9,
  kTvTable = 2 << 9,
  kTvWeakPtr = 3 << 9,
  kTvEager = 1 << 9,
  kTvLazy = 2 << 9,

  // Format, bits 11-12; the parser never reads it.
  kFmtMask = 3 << 11,
  kFmtUnsigned = 1 << 11,
  kFmtSigned = 2 << 11,
  kFmtFloating = 3 << 11,
  kFmtEnum = 3 << 11,
  kFmtUtf8 = 1 << 11,

  // The named combinations of kind, representation, transform and format.
  kBool = kFkVarint | kRep8Bits,
  kInt32 = kFkVarint | kRep32Bits | kFmtSigned,
  kSInt32 = kFkVarint | kRep32Bits | kFmtSigned | kTvZigZag,
  kUInt32 = kFkVarint | kRep32Bits | kFmtUnsigned,
  kInt64 = kFkVarint | kRep64Bits | kFmtSigned,
  kSInt64 = kFkVarint | kRep64Bits | kFmtSigned | kTvZigZag,
  kUInt64 = kFkVarint | kRep64Bits | kFmtUnsigned,
  kFixed32 = kFkFixed | kRep32Bits | kFmtUnsigned,
  kSFixed32 = kFkFixed | kRep32Bits | kFmtSigned,
  kFloat = kFkFixed | kRep32Bits | kFmtFloating,
  kFixed64 = kFkFixed | kRep64Bits | kFmtUnsigned,
  kSFixed64 = kFkFixed | kRep64Bits | kFmtSigned,
  kDouble = kFkFixed | kRep64Bits | kFmtFloating,
  kOpenEnum = kFkVarint | kRep32Bits | kFmtEnum,
  kEnum = kFkVarint | kRep32Bits | kFmtEnum | kTvEnum,
  kEnumRange = kFkVarint | kRep32Bits | kFmtEnum | kTvRange,
  kPackedBool = kFkPackedVarint | kRep8Bits,
  kPackedInt32 = kFkPackedVarint | kRep32Bits | kFmtSigned,
  kPackedSInt32 = kFkPackedVarint | kRep32Bits | kFmtSigned | kTvZigZag,
  kPackedUInt32 = kFkPackedVarint | kRep32Bits | kFmtUnsigned,
  kPackedInt64 = kFkPackedVarint | kRep64Bits | kFmtSigned,
  kPackedSInt64 = kFkPackedVarint | kRep64Bits | kFmtSigned | kTvZigZag,
  kPackedUInt64 = kFkPackedVarint | kRep64Bits | kFmtUnsigned,
  kPackedFixed32 = kFkPackedFixed | kRep32Bits | kFmtUnsigned,
  kPackedSFixed32 = kFkPackedFixed | kRep32Bits | kFmtSigned,
  kPackedFloat = kFkPackedFixed | kRep32Bits | kFmtFloating,
  kPackedFixed64 = kFkPackedFixed | kRep64Bits | kFmtUnsigned,
  kPackedSFixed64 = kFkPackedFixed | kRep64Bits | kFmtSigned,
  kPackedDouble = kFkPackedFixed | kRep64Bits | kFmtFloating,
  kPackedOpenEnum = kFkPackedVarint | kRep32Bits | kFmtEnum,
  kPackedEnum = kFkPackedVarint | kRep32Bits | kFmtEnum | kTvEnum,
  kPackedEnumRange = kFkPackedVarint | kRep32Bits | kFmtEnum | kTvRange,
  kBytes = kFkString | kFmtUtf8,
  kUtf8String = kFkString | kFmtUtf8 | kTvUtf8,
  kMessage = kFkMessage,
  kMap = kFkMap,
};

}  // namespace field_layout
}  // namespace internal
}  // namespace KVTx_proto2
