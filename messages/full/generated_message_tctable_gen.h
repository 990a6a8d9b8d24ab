#pragma once

// The plan of one message type's parse table: which fields the fast table dispatches and with
// which handler, the field entries with their type cards, the auxiliary entries, the lookup of
// field numbers past 32 and the field-name data. Reflection writes a table from it.

#include "messages/generated_message_tctable_lite.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace KVTx_proto2 {
class Descriptor;
class EnumDescriptor;
class FieldDescriptor;

namespace internal {

struct TailCallTableInfo {
  struct MessageOptions {
    bool is_lite;
    bool uses_codegen;
  };

  // One per field, in ascending field-number order.
  struct FieldOptions {
    const FieldDescriptor* field;
    int32_t has_bit_index;  // negative: none
    float presence_probability;
    uint16_t lazy_opt;  // 0, field_layout::kTvEager or field_layout::kTvLazy
    bool is_string_inlined;
    bool is_implicitly_weak;
    bool use_direct_tcparser_table;
    bool should_split;
    int32_t inlined_string_index;  // -1: none
    bool use_micro_string;
  };

  struct FieldEntryInfo {
    const FieldDescriptor* field;
    int32_t hasbit_idx;
    int32_t inlined_string_idx;
    uint16_t aux_idx;
    uint16_t type_card;
    int utf8_check_mode;  // 0 strict, 2 none
  };

  enum AuxType : uint8_t {
    kNothing = 0,
    kInlinedStringDonatedOffset,
    kSplitOffset,
    kSplitSizeof,
    kSubMessage,
    kSubTable,
    kSubMessageWeak,
    kMessageVerifyFunc,
    kSelfVerifyFunc,
    kEnumRange,
    kEnumValidator,
    kNumericOffset,
    kMapAuxInfo,
  };
  struct AuxEntry {
    AuxType type = kNothing;
    const FieldDescriptor* field = nullptr;
    uint32_t offset = 0;
    int32_t enum_first = 0;
    int32_t enum_last = 0;
  };

  struct FastFieldInfo {
    enum Kind : uint8_t { kEmpty, kField, kNonField };
    Kind kind = kEmpty;
    TcParseFunction func = TcParseFunction::kNone;
    const FieldDescriptor* field = nullptr;
    uint16_t coded_tag = 0;
    uint8_t hasbit_idx = 0;  // 63: none
    uint8_t aux_idx = 0;
    uint16_t nonfield_info = 0;
    float presence_probability = 0;
  };

  struct SkipEntry16 {
    uint16_t skipmap;
    uint16_t field_entry_offset;
  };
  struct SkipEntryBlock {
    uint32_t first_fnum;
    std::vector<SkipEntry16> entries;
  };
  struct NumToEntryTable {
    uint32_t skipmap32;
    std::vector<SkipEntryBlock> blocks;
    // Length of the written lookup table in 16-bit words, the closing pair included.
    size_t size16() const;
  };

  TailCallTableInfo(const Descriptor* descriptor, const MessageOptions& message_options,
                    std::span<const FieldOptions> ordered_fields);

  static std::vector<FieldEntryInfo> BuildFieldEntries(const Descriptor* descriptor,
                                                       const MessageOptions& message_options,
                                                       std::span<const FieldOptions> ordered_fields,
                                                       std::vector<AuxEntry>& aux_entries);

  TcParseFunction fallback_function;
  std::vector<FastFieldInfo> fast_path_fields;
  std::vector<FieldEntryInfo> field_entries;
  std::vector<AuxEntry> aux_entries;
  NumToEntryTable num_to_entry_table;
  std::vector<uint8_t> field_name_data;
  int table_size_log2;
};

// The tag as the fast table compares it: the varint bytes of (number << 3 | wire type) read as
// a little-endian word.
uint32_t GetRecodedTagForFastParsing(const FieldDescriptor* field);
// 32 for a group's type; else the smallest power of two above the field count, at most 32.
uint32_t FastParseTableSize(size_t num_fields, std::optional<uint32_t> end_group_tag);
bool IsFieldTypeEligibleForFastParsing(const FieldDescriptor* field);
// The end-group tag of a type that its containing type uses as a group.
std::optional<uint32_t> GetEndGroupTag(const Descriptor* descriptor);

}  // namespace internal
}  // namespace KVTx_proto2
