// The parse table of a type known through reflection, planned from its descriptor and written
// in the format the table parser runs for compiled classes.

#include "messages/check_failure.h"
#include "messages/full/descriptor.h"
#include "messages/full/generated_message_tctable_gen.h"
#include "messages/full/message.h"
#include "messages/full/wire_format.h"
#include "messages/generated_enum_util.h"
#include "messages/generated_message_tctable_impl.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace KVTx_proto2 {

namespace {

using internal::TailCallTableInfo;
using internal::TcParseTableBase;

size_t RoundUp(size_t n, size_t to) {
  return (n + to - 1) & ~(to - 1);
}

// The sorted, distinct values of a closed enum in the table parser's validation form, kept once
// per enum by its pool.
const uint32_t* EnumValidationData(const EnumDescriptor* enum_type) {
  const std::vector<uint32_t>& data =
      enum_type->file()->pool()->MemoizeProjection(enum_type, [](const EnumDescriptor* e) {
        std::vector<int> values;
        values.reserve(static_cast<size_t>(e->value_count()));
        for (int i = 0; i < e->value_count(); ++i) values.push_back(e->value(i)->number());
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        return internal::GenerateEnumData(values);
      });
  return data.data();
}

const char* PostLoopCheckRequiredFields(KVTx_MessageLite* msg, const char* ptr,
                                        internal::ParseContext* ctx) {
  const Message& message = *static_cast<const Message*>(msg);
  const Descriptor* const type = message.GetDescriptor();
  const Reflection* const reflection = message.GetReflection();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* const field = type->field(i);
    if (field->is_required() && !reflection->HasField(message, field)) ctx->SetMissingRequired();
  }
  return ptr;
}

bool HasOwnRequiredFields(const Descriptor* type) {
  for (int i = 0; i < type->field_count(); ++i) {
    if (type->field(i)->is_required()) return true;
  }
  return false;
}

}  // namespace

Reflection::~Reflection() {
  if (const TcParseTableBase* table = tcparse_table_.load(std::memory_order_acquire)) {
    ::operator delete(const_cast<TcParseTableBase*>(table));
  }
  internal::DeleteWritePlan(write_plan_.load(std::memory_order_acquire));
}

const TcParseTableBase* Reflection::GetTcParseTable() const {
  const TcParseTableBase* table = tcparse_table_.load(std::memory_order_acquire);
  if (KVTX_PREDICT_TRUE(table != nullptr)) return table;
  KVTx_corex::call_once(tcparse_once_, [this] {
    tcparse_table_.store(CreateTcParseTable(), std::memory_order_release);
  });
  return tcparse_table_.load(std::memory_order_acquire);
}

const TcParseTableBase* Reflection::CreateTcParseTable() const {
  internal::InstallFullRuntimeHandlersOnce();
  std::vector<TailCallTableInfo::FieldOptions> fields;
  fields.reserve(static_cast<size_t>(descriptor_->field_count()));
  for (int i = 0; i < descriptor_->field_count(); ++i) {
    const FieldDescriptor* const field = descriptor_->field(i);
    const bool string = field->cpp_type() == FieldDescriptor::CPPTYPE_STRING;
    const bool inlined = schema_.IsFieldInlined(field);
    fields.push_back({field, schema_.HasBitIndex(field), 1.0f,
                      static_cast<uint16_t>(GetLazyStyle(field)), inlined, false, false,
                      schema_.IsSplit(field),
                      inlined ? static_cast<int32_t>(schema_.InlinedStringIndex(field)) : -1,
                      string && !field->is_extension() && schema_.IsFieldMicroString(field)});
  }
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a.field->number() < b.field->number(); });
  const TailCallTableInfo plan(descriptor_, {/*is_lite=*/false, /*uses_codegen=*/false}, fields);

  const size_t fast_count = plan.fast_path_fields.size();
  KVTX_PROTO_CHECK(static_cast<int>(fast_count) == 1 << plan.table_size_log2, "");
  const size_t lookup_offset = sizeof(TcParseTableBase) + 16 * fast_count;
  const size_t lookup_words = plan.num_to_entry_table.size16();
  const size_t entries_offset = RoundUp(lookup_offset + 2 * lookup_words, 4);
  const size_t aux_offset = RoundUp(entries_offset + 12 * fields.size(), 8);
  const size_t byte_size = aux_offset + 8 * plan.aux_entries.size() + plan.field_name_data.size();

  char* const block = static_cast<char*>(::operator new(byte_size));
  std::memset(block, 0, byte_size);
  auto* const header = reinterpret_cast<TcParseTableBase*>(block);
  const bool required = HasOwnRequiredFields(descriptor_);
  header->has_bits_offset =
      schema_.HasHasbits() ? static_cast<uint16_t>(schema_.has_bits_offset) : uint16_t{0};
  header->extension_offset =
      schema_.HasExtensionSet() ? static_cast<uint16_t>(schema_.extensions_offset) : uint16_t{0};
  header->max_field_number =
      fields.empty() ? 0 : static_cast<uint32_t>(fields.back().field->number());
  header->fast_idx_mask = static_cast<uint8_t>((fast_count - 1) * 8);
  header->table_flags = required ? TcParseTableBase::kHasPostLoopHandler : 0;
  header->lookup_table_offset = static_cast<uint16_t>(lookup_offset);
  header->skipmap32 = plan.num_to_entry_table.skipmap32;
  header->field_entries_offset = static_cast<uint32_t>(entries_offset);
  header->num_field_entries = static_cast<uint16_t>(fields.size());
  header->num_aux_entries = static_cast<uint16_t>(plan.aux_entries.size());
  header->aux_offset = static_cast<uint32_t>(aux_offset);
  header->class_data = schema_.default_instance->GetClassData();
  header->post_loop_handler = required ? &PostLoopCheckRequiredFields : nullptr;
  header->fallback = internal::GetFastParseFunction(plan.fallback_function);

  // Fast entries. A field past the 16-bit offset a fast entry holds is left to the mini parser.
  auto* const fast = reinterpret_cast<TcParseTableBase::FastFieldEntry*>(block + sizeof(*header));
  for (size_t i = 0; i < fast_count; ++i) {
    const TailCallTableInfo::FastFieldInfo& slot = plan.fast_path_fields[i];
    fast[i].target = &internal::TcParser::MiniParse;
    fast[i].bits = internal::TcFieldData();
    if (slot.kind == TailCallTableInfo::FastFieldInfo::kField) {
      const uint32_t offset = schema_.GetFieldOffset(slot.field);
      if (offset > 0xFFFF) continue;
      fast[i].target = internal::GetFastParseFunction(slot.func);
      fast[i].bits = internal::TcFieldData(slot.coded_tag, slot.hasbit_idx, slot.aux_idx,
                                           static_cast<uint16_t>(offset));
    } else if (slot.kind == TailCallTableInfo::FastFieldInfo::kNonField) {
      fast[i].target = internal::GetFastParseFunction(slot.func);
      fast[i].bits =
          internal::TcFieldData(uint64_t{slot.coded_tag} | uint64_t{slot.nonfield_info} << 16);
    }
  }

  // Lookup of field numbers past 32.
  std::vector<uint16_t> lookup;
  lookup.reserve(lookup_words);
  for (const TailCallTableInfo::SkipEntryBlock& skip_block : plan.num_to_entry_table.blocks) {
    lookup.push_back(static_cast<uint16_t>(skip_block.first_fnum & 0xFFFF));
    lookup.push_back(static_cast<uint16_t>(skip_block.first_fnum >> 16));
    lookup.push_back(static_cast<uint16_t>(skip_block.entries.size()));
    for (const TailCallTableInfo::SkipEntry16& entry : skip_block.entries) {
      lookup.push_back(entry.skipmap);
      lookup.push_back(entry.field_entry_offset);
    }
  }
  lookup.push_back(0xFFFF);
  lookup.push_back(0xFFFF);
  std::memcpy(block + lookup_offset, lookup.data(), 2 * lookup.size());

  // Field entries.
  auto* const entries = reinterpret_cast<TcParseTableBase::FieldEntry*>(block + entries_offset);
  for (size_t i = 0; i < plan.field_entries.size(); ++i) {
    const TailCallTableInfo::FieldEntryInfo& info = plan.field_entries[i];
    const FieldDescriptor* const field = info.field;
    uint32_t presence;
    if (field->real_containing_oneof()) {
      const OneofDescriptor* const oneof = field->containing_oneof();
      presence = static_cast<uint32_t>(schema_.oneof_case_offset) +
                 4 * static_cast<uint32_t>(oneof->index());
    } else if (!schema_.HasHasbits()) {
      presence = 0;
    } else if (info.hasbit_idx < 0) {
      presence = 0xFFFFFFFF;
    } else {
      presence = static_cast<uint32_t>(schema_.has_bits_offset) * 8 +
                 static_cast<uint32_t>(info.hasbit_idx);
    }
    entries[i].offset = schema_.GetFieldOffset(field);
    entries[i].has_idx = static_cast<int32_t>(presence);
    entries[i].aux_idx = info.aux_idx;
    entries[i].type_card = info.type_card;
  }

  // Aux entries.
  auto* const aux = reinterpret_cast<TcParseTableBase::FieldAux*>(block + aux_offset);
  for (size_t i = 0; i < plan.aux_entries.size(); ++i) {
    const TailCallTableInfo::AuxEntry& entry = plan.aux_entries[i];
    switch (entry.type) {
    case TailCallTableInfo::kNothing:
    case TailCallTableInfo::kMapAuxInfo:
      // A map's record stays zero: not supported by the mini parser, so the fallback parses it.
      break;
    case TailCallTableInfo::kInlinedStringDonatedOffset:
      aux[i] =
          TcParseTableBase::FieldAux(static_cast<uint32_t>(schema_.inlined_string_donated_offset));
      break;
    case TailCallTableInfo::kSplitOffset:
      aux[i] = TcParseTableBase::FieldAux(static_cast<uint32_t>(schema_.split_offset));
      break;
    case TailCallTableInfo::kSplitSizeof:
      aux[i] = TcParseTableBase::FieldAux(static_cast<uint32_t>(schema_.split_size));
      break;
    case TailCallTableInfo::kSubMessage:
      aux[i] = TcParseTableBase::FieldAux(
          static_cast<const KVTx_MessageLite*>(GetDefaultMessageInstance(entry.field, nullptr)));
      break;
    case TailCallTableInfo::kEnumRange:
      aux[i] = TcParseTableBase::FieldAux(entry.enum_first, entry.enum_last);
      break;
    case TailCallTableInfo::kEnumValidator:
      aux[i] = TcParseTableBase::FieldAux(EnumValidationData(entry.field->enum_type()));
      break;
    case TailCallTableInfo::kNumericOffset:
      aux[i] = TcParseTableBase::FieldAux(entry.offset);
      break;
    default:
      internal::FatalLog(__FILE_NAME__, __LINE__, "Not supported");
    }
  }

  char* const names = block + aux_offset + 8 * plan.aux_entries.size();
  if (!plan.field_name_data.empty()) {
    std::memcpy(names, plan.field_name_data.data(), plan.field_name_data.size());
  }
  KVTX_PROTO_CHECK(names + plan.field_name_data.size() - block == static_cast<ptrdiff_t>(byte_size),
                   std::string("message = ") + std::string(descriptor_->full_name()));
  return header;
}

}  // namespace KVTx_proto2
