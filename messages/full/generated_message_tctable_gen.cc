/*
 * Plans the parse table of one message type from its descriptor and the options of its fields. The
 * TailCallTableInfo constructor first picks a fallback function and the aux entries with fixed
 * places, then BuildFieldEntries makes one entry per field and appends the aux entries those
 * fields need. BuildFastSlots comes after it, because its slots copy aux indexes from the finished
 * entries. The number lookup table and the name data complete the plan. Fields must come in
 * ascending number order, and index i means the same field in the options, the entries and the
 * lookup table. Message sets take a short cut: a single loop slot and no field entries.
 */
#include "messages/full/generated_message_tctable_gen.h"

#include "messages/check_failure.h"
#include "messages/full/descriptor.h"
#include "messages/wire_format_lite.h"

#include <algorithm>
#include <bit>
#include <memory>

namespace KVTx_proto2::internal {

namespace {

namespace fl = field_layout;
using Info = TailCallTableInfo;

// True when any number may be stored in the field without a check. BuildFieldEntries then makes no
// aux entry for the enum, and PickFastFunction uses the plain varint handlers, so both must ask
// this same question. The value of a map entry counts as an int here even if its enum is closed.
bool TreatEnumAsInt(const FieldDescriptor* field) {
  return cpp::HasPreservingUnknownEnumSemantics(field) ||
         (field->enum_type() != nullptr && field->containing_type() != nullptr &&
          field->containing_type()->map_value() == field);
}

// A closed enum whose values cover one gap-free range is checked by comparing with its ends.
bool GetEnumValidationRange(const EnumDescriptor* enum_type, int& smallest, int& largest) {
  const int count = enum_type->value_count();
  // An enum without values has no ends to compare with; on every false return the output arguments
  // are left untouched.
  if (count == 0) return false;
  const int first = enum_type->value(0)->number();
  bool sequential = true;
  for (int i = 1; i < count && sequential; ++i) {
    // The sum is done in 64 bits because first + i could pass the int range when the first value
    // is near its top.
    sequential =
        static_cast<int64_t>(enum_type->value(i)->number()) == static_cast<int64_t>(first) + i;
  }
  // The common case needs no bit set: values declared as 3, 4, 5 give the range 3 to 5 at once.
  if (sequential) {
    smallest = first;
    largest = enum_type->value(count - 1)->number();
    return true;
  }
  int lo = first;
  int hi = first;
  for (int i = 1; i < count; ++i) {
    lo = std::min(lo, enum_type->value(i)->number());
    hi = std::max(hi, enum_type->value(i)->number());
  }
  // In 64 bits, since the distance between a very negative and a very large value does not fit an
  // int.
  const int64_t span = static_cast<int64_t>(hi) - lo;
  // A gap-free range of span + 1 numbers needs at least that many values. With 0 and 2 the span is
  // 2 and the count 2, so a gap is certain.
  if (span >= count) return false;
  smallest = lo;
  largest = hi;
  // span < count, so the bit set is as small as the enum itself.
  const size_t words = static_cast<size_t>(span) / 64 + 1;
  uint64_t stack_words[32] = {};
  std::unique_ptr<uint64_t[]> heap_words;
  uint64_t* bits = stack_words;
  // The stack words cover spans up to 2047; only a larger enum pays for an allocation.
  if (words > std::size(stack_words)) {
    heap_words.reset(new uint64_t[words]());
    bits = heap_words.get();
  }
  int64_t distinct = 0;
  for (int i = 0; i < count; ++i) {
    const uint64_t at =
        static_cast<uint64_t>(static_cast<int64_t>(enum_type->value(i)->number()) - lo);
    const uint64_t mask = uint64_t{1} << (at % 64);
    // Aliases repeat a number, so only the first sight of each one counts.
    if ((bits[at / 64] & mask) == 0) {
      bits[at / 64] |= mask;
      ++distinct;
    }
  }
  // Values 0, 2, 1, 1 have span 2 and three distinct numbers, so they form a range; 0, 1, 1, 3
  // have span 3 but also only three distinct numbers, so 2 is missing.
  return distinct == span + 1;
}

bool IsStringField(const FieldDescriptor* field) {
  return field->type() == FieldDescriptor::TYPE_STRING ||
         field->type() == FieldDescriptor::TYPE_BYTES;
}

// 1 view, 2 cord, 3 string, 4 string piece.
constexpr int kStringView = 1;
constexpr int kStringCord = 2;
constexpr int kStringPiece = 4;

// Must accept exactly the fields that reach the reserved-slot branch of BuildFieldEntries,
// including the comparison in double. The number accepted here sizes the reserved block, and a
// mismatch fails the check at the end of that method.
bool IsHotSubTable(const Info::FieldOptions& options) {
  const FieldDescriptor* const field = options.field;
  return field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE && !field->is_map() &&
         !field->options().weak() && !(!field->is_repeated() && options.lazy_opt != 0) &&
         !options.is_implicitly_weak && options.use_direct_tcparser_table &&
         static_cast<double>(options.presence_probability) >= 0.005;
}

uint16_t NumericTypeBits(const FieldDescriptor* field, int enum_range_kind) {
  switch (field->type()) {
  case FieldDescriptor::TYPE_BOOL:
    return fl::kBool;
  case FieldDescriptor::TYPE_INT32:
    return fl::kInt32;
  case FieldDescriptor::TYPE_SINT32:
    return fl::kSInt32;
  case FieldDescriptor::TYPE_UINT32:
    return fl::kUInt32;
  case FieldDescriptor::TYPE_INT64:
    return fl::kInt64;
  case FieldDescriptor::TYPE_SINT64:
    return fl::kSInt64;
  case FieldDescriptor::TYPE_UINT64:
    return fl::kUInt64;
  case FieldDescriptor::TYPE_FIXED32:
    return fl::kFixed32;
  case FieldDescriptor::TYPE_SFIXED32:
    return fl::kSFixed32;
  case FieldDescriptor::TYPE_FLOAT:
    return fl::kFloat;
  case FieldDescriptor::TYPE_FIXED64:
    return fl::kFixed64;
  case FieldDescriptor::TYPE_SFIXED64:
    return fl::kSFixed64;
  case FieldDescriptor::TYPE_DOUBLE:
    return fl::kDouble;
  // The caller passes numeric and enum fields only, so whatever is left here is an enum;
  // enum_range_kind has no effect on the other types.
  default:  // enum: 0 as int, 1 range, 2 validator
    return enum_range_kind == 0   ? fl::kOpenEnum
           : enum_range_kind == 1 ? uint16_t{fl::kOpenEnum | fl::kTvRange}
                                  : uint16_t{fl::kOpenEnum | fl::kTvEnum};
  }
}

// Builds the map from field number to entry index. A cleared bit means the number exists, a set
// bit means it is skipped. Numbers 1 to 32 live in skipmap32, where number 1 is bit 0; higher ones
// go into blocks of entries that cover 16 numbers each. Fields 33, 50 and 200 give a block at 33
// with skipmaps 0xFFFE and 0xFFFD, then a second block at 200.
Info::NumToEntryTable MakeNumToEntryTable(std::span<const Info::FieldOptions> ordered_fields) {
  Info::NumToEntryTable table;
  table.skipmap32 = ~uint32_t{0};
  uint32_t last_skip_entry_start = 0;
  Info::SkipEntryBlock* block = nullptr;
  for (size_t i = 0; i < ordered_fields.size(); ++i) {
    const uint32_t fnum = static_cast<uint32_t>(ordered_fields[i].field->number());
    if (fnum <= 32) {
      table.skipmap32 &= ~(uint32_t{1} << (fnum - 1));
      continue;
    }
    // Entries are only ever appended, so a number that falls back to or before the start of the
    // current entry cannot be placed.
    KVTX_PROTO_CHECK(fnum > last_skip_entry_start, "fnum > last_skip_entry_start");
    // The gap is measured from the start of the last used entry, not from the last field. After
    // 33, number 129 is 96 away and stays in the block; 130 opens a new one.
    if (block == nullptr || fnum - last_skip_entry_start > 96) {
      table.blocks.push_back({fnum, {}});
      block = &table.blocks.back();
    }
    const uint32_t distance = fnum - block->first_fnum;
    const size_t entry = distance / 16;
    // Entries for a gap are filled in with all numbers skipped. Each new entry records i, the
    // index of the first field at or after its range, from which the position of a later field in
    // the same entry can be counted.
    while (block->entries.size() <= entry) {
      block->entries.push_back({0xFFFF, static_cast<uint16_t>(i)});
    }
    block->entries[entry].skipmap &= static_cast<uint16_t>(~(1u << (distance % 16)));
    // Rounds down to the start of this 16-number entry: in a block that begins at 33, number 50
    // has distance 17 and gives 49.
    last_skip_entry_start = fnum - distance % 16;
  }
  return table;
}

// Lays out the names of the fields with check mode 0: one length byte for the message, one per
// field, zero padding to a multiple of 8, then the message name and the field names. Unlisted
// fields keep a zero length byte, so the byte at position i + 1 belongs to entry i. Two fields
// take three length bytes and five of padding. The result is empty if no field has mode 0.
std::vector<uint8_t> GenerateFieldNames(const Descriptor* descriptor,
                                        std::span<const Info::FieldEntryInfo> entries) {
  std::vector<uint8_t> out;
  const auto checked = [](const Info::FieldEntryInfo& entry) { return entry.utf8_check_mode == 0; };
  if (std::none_of(entries.begin(), entries.end(), checked)) return out;
  const std::string_view full_name = descriptor->full_name();
  out.push_back(static_cast<uint8_t>(std::min<size_t>(full_name.size(), 255)));
  for (const auto& entry : entries) {
    out.push_back(checked(entry) ? static_cast<uint8_t>(entry.field->name().size()) : 0);
  }
  out.resize((out.size() + 7) & ~size_t{7}, 0);
  if (full_name.size() > 255) {
    // Both ends: the package and the type's own name are what a reader of a report needs.
    out.insert(out.end(), full_name.begin(), full_name.begin() + 126);
    // 126 + 3 + 126 makes 255 bytes, the capped length written in the first byte; changing one of
    // these numbers means changing the others.
    out.insert(out.end(), {'.', '.', '.'});
    out.insert(out.end(), full_name.end() - 126, full_name.end());
  } else {
    out.insert(out.end(), full_name.begin(), full_name.end());
  }
  for (const auto& entry : entries) {
    if (checked(entry))
      out.insert(out.end(), entry.field->name().begin(), entry.field->name().end());
  }
  return out;
}

// Numbers of the S1 handler of each family; the six (or four, or two) variants follow it.
TcParseFunction Offset(TcParseFunction base, int by) {
  return static_cast<TcParseFunction>(static_cast<int>(base) + by);
}

// Chooses the handler family from the field's type and representation, then steps to the variant
// by cardinality and tag size. A packed int32 with number 20 has srp 4 + 1 = 5 and gets the sixth
// V32 handler. The aux entry is read only for enums that need a check.
TcParseFunction PickFastFunction(const Info::FieldOptions& options, const Info::AuxEntry* aux) {
  const FieldDescriptor* const field = options.field;
  using F = TcParseFunction;
  // Number 16 is the first whose tag, 16 << 3 = 128, needs two varint bytes.
  const bool two_byte = field->number() >= 16;
  const bool repeated = field->is_repeated();
  const bool packed = repeated && field->is_packed();
  // S1 S2 R1 R2 P1 P2
  const int srp = (packed ? 4 : repeated ? 2 : 0) + (two_byte ? 1 : 0);
  // For families without packed variants, which have four handlers; s serves those with singular
  // variants only.
  const int sr = (repeated ? 2 : 0) + (two_byte ? 1 : 0);
  const int s = two_byte ? 1 : 0;
  switch (field->type()) {
  case FieldDescriptor::TYPE_BOOL:
    return Offset(F::kFastV8S1, srp);
  case FieldDescriptor::TYPE_INT32:
  case FieldDescriptor::TYPE_UINT32:
    return Offset(F::kFastV32S1, srp);
  case FieldDescriptor::TYPE_INT64:
  case FieldDescriptor::TYPE_UINT64:
    return Offset(F::kFastV64S1, srp);
  case FieldDescriptor::TYPE_SINT32:
    return Offset(F::kFastZ32S1, srp);
  case FieldDescriptor::TYPE_SINT64:
    return Offset(F::kFastZ64S1, srp);
  case FieldDescriptor::TYPE_FIXED32:
  case FieldDescriptor::TYPE_SFIXED32:
  case FieldDescriptor::TYPE_FLOAT:
    return Offset(F::kFastF32S1, srp);
  case FieldDescriptor::TYPE_FIXED64:
  case FieldDescriptor::TYPE_SFIXED64:
  case FieldDescriptor::TYPE_DOUBLE:
    return Offset(F::kFastF64S1, srp);
  case FieldDescriptor::TYPE_ENUM:
    if (TreatEnumAsInt(field)) return Offset(F::kFastV32S1, srp);
    if (aux != nullptr && aux->type == Info::kEnumRange) {
      // The special handlers for ranges that start at 0 or 1 need only the upper end, which at no
      // more than 127 fits the slot's one-byte aux_idx. BuildFastSlots stores it there.
      if (aux->enum_first == 0 && aux->enum_last <= 127) return Offset(F::kFastEr0S1, srp);
      if (aux->enum_first == 1 && aux->enum_last <= 127) return Offset(F::kFastEr1S1, srp);
      return Offset(F::kFastErS1, srp);
    }
    return Offset(F::kFastEvS1, srp);
  case FieldDescriptor::TYPE_STRING:
  case FieldDescriptor::TYPE_BYTES: {
    const bool utf8 =
        field->type() == FieldDescriptor::TYPE_STRING && cpp::GetUtf8CheckMode(field, false) == 0;
    const int rep = field->CalculateCppStringType();
    // String pieces do not get this far, as IsFieldTypeEligibleForFastParsing has already refused
    // them.
    if (rep == kStringCord) return Offset(utf8 ? F::kFastUcS1 : F::kFastBcS1, sr);
    if (rep == kStringView && options.use_micro_string && !repeated) {
      return Offset(utf8 ? F::kFastUmS1 : F::kFastBmS1, s);
    }
    if (options.is_string_inlined) return Offset(utf8 ? F::kFastUiS1 : F::kFastBiS1, s);
    return Offset(utf8 ? F::kFastUS1 : F::kFastBS1, sr);
  }
  case FieldDescriptor::TYPE_GROUP:
    return Offset(options.use_direct_tcparser_table ? F::kFastGtS1 : F::kFastGdS1, sr);
  default:
    if (!repeated && options.lazy_opt != 0) return Offset(F::kFastMlS1, s);
    return Offset(options.use_direct_tcparser_table ? F::kFastMtS1 : F::kFastMdS1, sr);
  }
}

// Fills a direct-mapped table indexed by tag bits, then halves it while no two important slots
// would collide. A field that gets no slot is still found through its entry and the number table,
// so dropping one here costs speed, not correctness.
void BuildFastSlots(const Descriptor* descriptor, const Info::MessageOptions& message_options,
                    std::span<const Info::FieldOptions> ordered_fields,
                    std::span<const Info::FieldEntryInfo> entries,
                    std::span<const Info::AuxEntry> aux, Info& plan) {
  const std::optional<uint32_t> end_group_tag = GetEndGroupTag(descriptor);
  uint32_t n = FastParseTableSize(ordered_fields.size(), end_group_tag);
  std::vector<Info::FastFieldInfo> slots(n);
  uint32_t important = 0;
  // The end-group tag is placed first and only if it fits two varint bytes, the width of
  // coded_tag.
  if (end_group_tag.has_value() && *end_group_tag < 16384) {
    const uint32_t tag = *end_group_tag;
    const uint32_t recoded = tag < 128 ? tag : tag + (tag & ~uint32_t{0x7F}) + 0x80;
    const uint32_t slot = (recoded >> 3) & (n - 1);
    slots[slot].kind = Info::FastFieldInfo::kNonField;
    slots[slot].func = tag < 128 ? TcParseFunction::kFastEndG1 : TcParseFunction::kFastEndG2;
    slots[slot].coded_tag = static_cast<uint16_t>(recoded);
    slots[slot].nonfield_info = static_cast<uint16_t>(tag);
    // Marked important so that the folding below cannot drop it in favour of a field.
    important |= uint32_t{1} << slot;
  }
  for (size_t i = 0; i < ordered_fields.size(); ++i) {
    const Info::FieldOptions& options = ordered_fields[i];
    const FieldDescriptor* const field = options.field;
    if (!IsFieldTypeEligibleForFastParsing(field)) continue;
    if (options.is_implicitly_weak || options.should_split) continue;
    const bool lazy_message = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE &&
                              !field->is_repeated() && options.lazy_opt != 0;
    // A singular lazy message gets a slot only in generated code and only in the eager mode; the
    // other combinations stay on the slower path.
    if (lazy_message && !(message_options.uses_codegen && options.lazy_opt != fl::kTvLazy)) {
      continue;
    }
    // The slot byte normally holds the aux index, but for an inlined string it holds the string's
    // own index, since its handler takes that directly.
    uint32_t aux_byte = entries[i].aux_idx;
    if (IsStringField(field) && options.is_string_inlined) {
      KVTX_PROTO_CHECK(!field->is_repeated(), "!field->is_repeated()");
      aux_byte = static_cast<uint32_t>(options.inlined_string_index);
    }
    // The slot has one byte for aux data, and has-bits are limited here to the first 32. A field
    // without a has-bit has a negative index and passes.
    if (options.has_bit_index > 31 || aux_byte > 255) continue;
    const uint32_t recoded = GetRecodedTagForFastParsing(field);
    const uint32_t slot = (recoded >> 3) & (n - 1);
    Info::FastFieldInfo& taken = slots[slot];
    if (taken.kind == Info::FastFieldInfo::kNonField) continue;
    // The more probable field wins a contested slot; on a tie the earlier one stays.
    if (taken.kind == Info::FastFieldInfo::kField &&
        taken.presence_probability >= options.presence_probability) {
      continue;
    }
    // A field without aux data has index 0 and may get another field's entry here. That does no
    // harm, because PickFastFunction looks at it only for checked enums, which have an entry of
    // their own. Index 0xFFFF marks a lazy field that has none.
    const Info::AuxEntry* const field_aux =
        entries[i].aux_idx < aux.size() ? &aux[entries[i].aux_idx] : nullptr;
    const TcParseFunction func = PickFastFunction(options, field_aux);
    KVTX_PROTO_CHECK(func != TcParseFunction::kNone, "picked != TcParseFunction::kNone");
    taken.kind = Info::FastFieldInfo::kField;
    taken.func = func;
    taken.field = field;
    taken.coded_tag = static_cast<uint16_t>(recoded);
    // 63 means no has-bit; it cannot be mistaken for a real one, since those are at most 31 at
    // this point.
    taken.hasbit_idx =
        options.has_bit_index >= 0 ? static_cast<uint8_t>(options.has_bit_index) : 63;
    taken.aux_idx = static_cast<uint8_t>(aux_byte);
    // These handlers compare with the upper end itself, so it replaces the aux index. They are
    // picked only with a range entry, hence field_aux is not null. The test relies on the Er0 and
    // Er1 handlers being numbered next to each other.
    if (func >= TcParseFunction::kFastEr0S1 && func <= TcParseFunction::kFastEr1P2) {
      taken.aux_idx = static_cast<uint8_t>(field_aux->enum_last);
    }
    taken.presence_probability = options.presence_probability;
    // The bit stays right when a later field takes the slot, because the newcomer is more probable
    // still.
    if (options.presence_probability >= 0.05f) important |= uint32_t{1} << slot;
  }
  // Halving the table drops the top bit of the slot index, so slot i + h is looked up as slot i. A
  // lone field with number 1 and tag 8 starts in slot 1 of 2 and ends in slot 0 of 1.
  while (n >= 2) {
    const uint32_t h = n / 2;
    if (((important >> h) & important) != 0) break;
    for (uint32_t i = 0; i < h; ++i) {
      // An important upper slot displaces the lower one, which is known to be unimportant after
      // the clash test. Otherwise the upper slot moves only into an empty place, and its field
      // loses the fast path if there is none.
      if ((important >> (i + h) & 1) != 0 || slots[i].kind == Info::FastFieldInfo::kEmpty) {
        slots[i] = slots[i + h];
      }
    }
    // Bits at h and above remain set, but they are folded down as well, so in later rounds they
    // report no clash that the low bits do not report too.
    important |= important >> h;
    n = h;
  }
  slots.resize(n);
  plan.fast_path_fields = std::move(slots);
  plan.table_size_log2 = std::countr_zero(n);
}

}  // namespace

// Size in 16-bit words: two for skipmap32, three of header per block and two per entry. The blocks
// for fields 33, 50 and 200 take 2 + (3 + 4) + (3 + 2) = 14.
size_t TailCallTableInfo::NumToEntryTable::size16() const {
  size_t words = 2;
  for (const SkipEntryBlock& block : blocks) words += 3 + 2 * block.entries.size();
  return words;
}

// Gives the tag as its varint bytes read in little-endian order, so that a parser can compare it
// with raw input. Field 16 as a varint has tag 128 and becomes 128 + 128 + 128 = 0x180, that is
// bytes 80 01. The formula holds for tags of up to two bytes, which the number limit in
// IsFieldTypeEligibleForFastParsing ensures.
uint32_t GetRecodedTagForFastParsing(const FieldDescriptor* field) {
  const uint32_t wire_type =
      field->is_packed()
          ? 2
          : static_cast<uint32_t>(WireFormatLite::kWireTypeForFieldType[field->type()]);
  const uint32_t tag = static_cast<uint32_t>(field->number()) << 3 | wire_type;
  return tag < 128 ? tag : tag + (tag & ~uint32_t{0x7F}) + 0x80;
}

// Returns the smallest power of two above the field count, at most 32: 0 fields give 1, 3 give 4,
// 4 give 8. It must be a power of two because slots are found by masking with n - 1. This is only
// the starting size; BuildFastSlots may shrink it.
uint32_t FastParseTableSize(size_t num_fields, std::optional<uint32_t> end_group_tag) {
  if (end_group_tag.has_value()) return 32;
  uint32_t n = 1;
  while (n <= num_fields && n < 32) n <<= 1;
  return n;
}

bool IsFieldTypeEligibleForFastParsing(const FieldDescriptor* field) {
  if (field->is_map() || field->real_containing_oneof() || field->options().weak()) return false;
  if (IsStringField(field) && field->CalculateCppStringType() == kStringPiece) return false;
  // 2047 is the highest number whose tag still fits two varint bytes, 2047 * 8 + 7 = 16383.
  return field->number() < 2048;
}

// A group's type is nested in the message that declares the group field, so searching the parent's
// fields is enough. The result carries wire type 4, end of group: field 3 gives 3 * 8 + 4 = 28.
// Top-level types have no such tag.
std::optional<uint32_t> GetEndGroupTag(const Descriptor* descriptor) {
  const Descriptor* const parent = descriptor->containing_type();
  if (parent == nullptr) return std::nullopt;
  for (int i = 0; i < parent->field_count(); ++i) {
    const FieldDescriptor* const field = parent->field(i);
    if (field->type() == FieldDescriptor::TYPE_GROUP && field->message_type() == descriptor) {
      return static_cast<uint32_t>(field->number()) << 3 | 4;
    }
  }
  return std::nullopt;
}

// Makes the entries in field order and appends to aux_entries, which may already hold the fixed
// ones; those keep their indexes. Hot sub-message tables are counted first and get one contiguous
// block right after the fixed entries. With three fixed entries and two hot fields, the hot ones
// take 3 and 4 and all others start at 5.
std::vector<TailCallTableInfo::FieldEntryInfo> TailCallTableInfo::BuildFieldEntries(
    const Descriptor* descriptor, const MessageOptions& message_options,
    std::span<const FieldOptions> ordered_fields, std::vector<AuxEntry>& aux_entries) {
  (void)descriptor;
  size_t num_non_cold_subtables = 0;
  for (const FieldOptions& options : ordered_fields) {
    if (IsHotSubTable(options)) ++num_non_cold_subtables;
  }
  const size_t subtable_aux_idx_begin = aux_entries.size();
  size_t subtable_aux_idx = subtable_aux_idx_begin;
  aux_entries.resize(aux_entries.size() + num_non_cold_subtables);

  std::vector<FieldEntryInfo> entries;
  entries.reserve(ordered_fields.size());
  for (const FieldOptions& options : ordered_fields) {
    const FieldDescriptor* const field = options.field;
    FieldEntryInfo entry{field, options.has_bit_index,
                         0,     0,
                         0,     cpp::GetUtf8CheckMode(field, message_options.is_lite)};
    uint16_t card;
    if (field->is_repeated()) {
      card = fl::kFcRepeated;
    } else if (options.has_bit_index >= 0) {
      card = fl::kFcOptional;
    } else if (field->real_containing_oneof()) {
      card = fl::kFcOneof;
    } else {
      card = fl::kFcSingular;
    }
    // Added to the type bits below rather than combined with an or, as the packed form of a
    // numeric type is numbered one above the plain form.
    const uint16_t packed = field->is_repeated() && field->is_packed() ? 1 : 0;
    // Must be called before the push_back it describes, since it returns the index that the next
    // entry will get.
    const auto next_aux = [&] { return static_cast<uint16_t>(aux_entries.size()); };

    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      const bool group = field->type() == FieldDescriptor::TYPE_GROUP;
      uint16_t type;
      if (field->is_map()) {
        type = 0x0007;
      } else if (group) {
        type = options.is_implicitly_weak          ? 0x0646
               : options.use_direct_tcparser_table ? 0x0446
                                                   : 0x0246;
      } else if (!field->is_repeated() && options.lazy_opt != 0) {
        KVTX_PROTO_CHECK(options.lazy_opt == fl::kTvEager || options.lazy_opt == fl::kTvLazy,
                         "options.lazy_opt == field_layout::kTvEager || options.lazy_opt == "
                         "field_layout::kTvLazy");
        type = static_cast<uint16_t>(options.lazy_opt + 0x0086);
      } else {
        type = options.is_implicitly_weak          ? 0x0606
               : options.use_direct_tcparser_table ? 0x0406
                                                   : 0x0206;
      }
      entry.type_card = static_cast<uint16_t>(card | type);
      if (field->is_map()) {
        entry.aux_idx = next_aux();
        aux_entries.push_back({kMapAuxInfo, field});
        // The entry for the map's value, if it needs one, directly follows the kMapAuxInfo entry,
        // at aux_idx + 1. Nothing may be pushed between the two.
        if (message_options.uses_codegen) {
          const FieldDescriptor* const value = field->message_type()->map_value();
          if (value->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
            aux_entries.push_back({kSubTable, value});
          } else if (value->enum_type() != nullptr &&
                     !cpp::HasPreservingUnknownEnumSemantics(value)) {
            aux_entries.push_back({kEnumValidator, value});
          }
        }
      } else if (field->options().weak()) {
        // A weak field carries no type and no aux data; in generated code its presence also makes
        // the constructor choose the reflection fallback.
        entry.type_card = 0;
      } else if (!field->is_repeated() && options.lazy_opt != 0) {
        if (!message_options.uses_codegen) {
          entry.aux_idx = 0xFFFF;
        } else {
          entry.aux_idx = next_aux();
          aux_entries.push_back({kSubMessage, field});
          // The second entry is pushed in both modes, empty for kTvLazy, so a lazy field always
          // occupies two adjacent places.
          aux_entries.push_back(
              options.lazy_opt == fl::kTvEager ? AuxEntry{kMessageVerifyFunc, field} : AuxEntry{});
        }
      } else if (options.is_implicitly_weak) {
        entry.aux_idx = next_aux();
        aux_entries.push_back({kSubMessageWeak, field});
      } else if (options.use_direct_tcparser_table &&
                 static_cast<double>(options.presence_probability) >= 0.005) {
        entry.aux_idx = static_cast<uint16_t>(subtable_aux_idx);
        aux_entries[subtable_aux_idx++] = {kSubTable, field};
      } else {
        entry.aux_idx = next_aux();
        // A rarely present field with a direct table still gets a kSubTable entry, only outside
        // the hot block.
        aux_entries.push_back({options.use_direct_tcparser_table ? kSubTable : kSubMessage, field});
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      uint16_t type = 0x0805;
      if (field->type() == FieldDescriptor::TYPE_STRING && entry.utf8_check_mode == 0) {
        type = 0x0C05;
      }
      const int rep = field->CalculateCppStringType();
      // The order of these tests decides the representation: a repeated string is settled before
      // the inlined and micro forms are considered. A plain singular string matches none of them
      // and adds no bits.
      if (rep == kStringCord) {
        type |= fl::kRepCord;
      } else if (rep == kStringPiece) {
        type |= fl::kRepSPiece;
      } else if (field->is_repeated()) {
        type |= fl::kRepSString;
      } else if (options.is_string_inlined) {
        type |= fl::kRepIString;
      } else if (options.use_micro_string) {
        type |= fl::kRepMString;
      }
      entry.type_card = static_cast<uint16_t>(card | type);
      if (options.is_string_inlined) {
        KVTX_PROTO_CHECK(!field->is_repeated(), "!field->is_repeated()");
        entry.aux_idx = next_aux();
        entry.inlined_string_idx = options.inlined_string_index;
        aux_entries.push_back(
            {kNumericOffset, nullptr, static_cast<uint32_t>(options.inlined_string_index)});
      }
      break;
    }
    default: {
      int enum_kind = 0;
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM && !TreatEnumAsInt(field)) {
        entry.aux_idx = next_aux();
        int smallest = 0;
        int largest = 0;
        // A range is stored as its two ends in the aux entry; only enums with gaps need the
        // validator.
        if (GetEnumValidationRange(field->enum_type(), smallest, largest)) {
          aux_entries.push_back({kEnumRange, nullptr, 0, smallest, largest});
          enum_kind = 1;
        } else {
          aux_entries.push_back({kEnumValidator, field});
          enum_kind = 2;
        }
      }
      entry.type_card = static_cast<uint16_t>(card | (NumericTypeBits(field, enum_kind) + packed));
      break;
    }
    }
    if (options.should_split) entry.type_card |= fl::kSplitTrue;
    entries.push_back(entry);
  }
  // Confirms that each reserved place was filled; otherwise an empty aux entry would stay in the
  // block.
  KVTX_PROTO_CHECK(subtable_aux_idx - subtable_aux_idx_begin == num_non_cold_subtables,
                   "subtable_aux_idx - subtable_aux_idx_begin == num_non_cold_subtables");
  return entries;
}

// Runs the steps in the order their data requires: fixed aux entries, field entries, fast slots,
// then the lookup and name data. The plan is complete when the constructor returns.
TailCallTableInfo::TailCallTableInfo(const Descriptor* descriptor,
                                     const MessageOptions& message_options,
                                     std::span<const FieldOptions> ordered_fields) {
  if (descriptor->options().map_entry()) {
    fallback_function = TcParseFunction::kDiscardEverythingFallback;
  } else if (message_options.uses_codegen) {
    const bool weak = std::any_of(ordered_fields.begin(), ordered_fields.end(),
                                  [](const FieldOptions& o) { return o.field->options().weak(); });
    fallback_function = weak                      ? TcParseFunction::kReflectionFallback
                        : message_options.is_lite ? TcParseFunction::kGenericFallbackLite
                                                  : TcParseFunction::kGenericFallback;
  } else {
    fallback_function = TcParseFunction::kReflectionFallback;
  }

  // All input of a message set goes through one loop function, so ordered_fields is not used.
  // field_entries stays empty, which makes the name data empty, and the number table reports every
  // number as skipped.
  if (descriptor->options().message_set_wire_format()) {
    FastFieldInfo loop;
    loop.kind = FastFieldInfo::kNonField;
    if (message_options.uses_codegen) {
      loop.func = message_options.is_lite ? TcParseFunction::kMessageSetWireFormatParseLoopLite
                                          : TcParseFunction::kMessageSetWireFormatParseLoop;
      aux_entries.push_back({kSelfVerifyFunc});
    } else {
      loop.func = TcParseFunction::kReflectionParseLoop;
    }
    fast_path_fields = {loop};
    table_size_log2 = 0;
    num_to_entry_table = MakeNumToEntryTable({});
    field_name_data = GenerateFieldNames(descriptor, field_entries);
    return;
  }

  const bool inlined = std::any_of(ordered_fields.begin(), ordered_fields.end(),
                                   [](const FieldOptions& o) { return o.is_string_inlined; });
  const bool split = std::any_of(ordered_fields.begin(), ordered_fields.end(),
                                 [](const FieldOptions& o) { return o.should_split; });
  if (inlined) aux_entries.push_back({kInlinedStringDonatedOffset});
  if (split) {
    // Keeps the split entries at indexes 1 and 2 whether or not there are inlined strings: index 0
    // is the donated offset or an empty placeholder. This has to happen before BuildFieldEntries
    // appends anything.
    aux_entries.resize(1);
    aux_entries.push_back({kSplitOffset});
    aux_entries.push_back({kSplitSizeof});
  }
  field_entries = BuildFieldEntries(descriptor, message_options, ordered_fields, aux_entries);
  KVTX_PROTO_CHECK(field_entries.size() == ordered_fields.size(),
                   "field_entries.size() == ordered_fields.size()");
  BuildFastSlots(descriptor, message_options, ordered_fields, field_entries, aux_entries, *this);
  num_to_entry_table = MakeNumToEntryTable(ordered_fields);
  field_name_data = GenerateFieldNames(descriptor, field_entries);
}

}  // namespace KVTx_proto2::internal
