#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/generated_message_tctable_gen.h"
#include "messages/testdata/full_kinds.schema.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace KVTx_proto2::internal {
namespace {

using namespace test_records;
using Info = TailCallTableInfo;
using Type = FieldDescriptorProto;

template <typename Fill>
const FileDescriptor* BuildFile(DescriptorPool* pool, const char* syntax, Fill fill) {
  const FileDescriptor* const built = BuildFileRecord(pool, "plan.schema", "plan", syntax, fill);
  REQUIRE(built != nullptr);
  return built;
}

// The options reflection passes: has-bits in declaration order, every field certain.
Info Plan(const Descriptor* type) {
  std::vector<Info::FieldOptions> fields;
  int has_bit = 0;
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* f = type->field(i);
    const bool takes_bit = !f->is_repeated() && f->has_presence() && !f->real_containing_oneof();
    fields.push_back(
        {f, takes_bit ? has_bit++ : -1, 1.0f, 0, false, false, false, false, -1, false});
  }
  std::sort(fields.begin(), fields.end(),
            [](const auto& a, const auto& b) { return a.field->number() < b.field->number(); });
  return Info(type, {false, false}, fields);
}

TEST_CASE("a message without fields plans one empty slot and nothing else") {
  DescriptorPool pool;
  const Descriptor* type = BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
                             AddMessage(f, "Empty");
                           })->message_type(0);
  const Info plan = Plan(type);
  REQUIRE(plan.fast_path_fields.size() == 1);
  CHECK(plan.fast_path_fields[0].kind == Info::FastFieldInfo::kEmpty);
  CHECK(plan.table_size_log2 == 0);
  CHECK(plan.num_to_entry_table.skipmap32 == 0xFFFFFFFFu);
  CHECK(plan.num_to_entry_table.blocks.empty());
  CHECK(plan.field_name_data.empty());
  CHECK(plan.fallback_function == TcParseFunction::kReflectionFallback);
}

TEST_CASE("fields 1 and 17 share a slot: the lower number keeps it and the table shrinks") {
  DescriptorPool pool;
  const Descriptor* type = BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
                             DescriptorProto* m = AddMessage(f, "Two");
                             AddField(m, "a", 1);
                             AddField(m, "q", 17);
                           })->message_type(0);
  const Info plan = Plan(type);
  REQUIRE(plan.fast_path_fields.size() == 1);
  const Info::FastFieldInfo& slot = plan.fast_path_fields[0];
  CHECK(slot.kind == Info::FastFieldInfo::kField);
  CHECK(slot.field->number() == 1);
  CHECK(slot.func == TcParseFunction::kFastV32S1);
  CHECK(slot.coded_tag == 0x08);
  CHECK(slot.hasbit_idx == 0);
  CHECK(plan.num_to_entry_table.skipmap32 == ~((1u << 0) | (1u << 16)));
  // Field 17 is still reached through its entry.
  REQUIRE(plan.field_entries.size() == 2);
  CHECK(plan.field_entries[1].type_card == 0x1091);
}

TEST_CASE("numbers past 32 go into skip blocks; a gap over 96 starts a new block") {
  DescriptorPool pool;
  const Descriptor* type = BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
                             DescriptorProto* m = AddMessage(f, "Far");
                             for (int n : {33, 40, 200}) AddField(m, "f" + std::to_string(n), n);
                           })->message_type(0);
  const Info plan = Plan(type);
  const auto& blocks = plan.num_to_entry_table.blocks;
  CHECK(plan.num_to_entry_table.skipmap32 == 0xFFFFFFFFu);
  REQUIRE(blocks.size() == 2);
  CHECK(blocks[0].first_fnum == 33);
  REQUIRE(blocks[0].entries.size() == 1);
  CHECK(blocks[0].entries[0].skipmap == static_cast<uint16_t>(~((1u << 0) | (1u << 7))));
  CHECK(blocks[0].entries[0].field_entry_offset == 0);
  CHECK(blocks[1].first_fnum == 200);
  REQUIRE(blocks[1].entries.size() == 1);
  CHECK(blocks[1].entries[0].skipmap == 0xFFFE);
  CHECK(blocks[1].entries[0].field_entry_offset == 2);
  CHECK(plan.num_to_entry_table.size16() == 2 + 5 + 5);
}

TEST_CASE("closed enums: a gap-free set becomes a range, a set with holes a validator") {
  struct Case {
    std::vector<int> values;
    uint16_t type_bits;
    TcParseFunction func;
    Info::AuxType aux;
    uint8_t aux_byte;
  };
  const Case cases[] = {
      {{3, 0, 5, 1, 4, 2}, 0x1E81, TcParseFunction::kFastEr0S1, Info::kEnumRange, 5},
      {{1, 2, 3}, 0x1E81, TcParseFunction::kFastEr1S1, Info::kEnumRange, 3},
      {{-2, -1, 0}, 0x1E81, TcParseFunction::kFastErS1, Info::kEnumRange, 0},
      {{1, 3}, 0x1C81, TcParseFunction::kFastEvS1, Info::kEnumValidator, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.values.size());
    DescriptorPool pool;
    const Descriptor* type =
        BuildFile(&pool, "proto2", [&](FileDescriptorProto* f) {
          EnumDescriptorProto* e = f->add_enum_type();
          e->set_name("E");
          for (int v : c.values) {
            EnumValueDescriptorProto* value = e->add_value();
            value->set_name("V" + std::to_string(v + 10));
            value->set_number(v);
          }
          AddField(AddMessage(f, "M"), "e", 1, Type::TYPE_ENUM, Type::LABEL_OPTIONAL, ".plan.E");
        })->message_type(0);
    const Info plan = Plan(type);
    REQUIRE(plan.field_entries.size() == 1);
    CHECK(plan.field_entries[0].type_card == (0x10 | c.type_bits));
    REQUIRE(plan.aux_entries.size() == 1);
    CHECK(plan.aux_entries[0].type == c.aux);
    if (c.aux == Info::kEnumRange) {
      CHECK(plan.aux_entries[0].enum_first == *std::min_element(c.values.begin(), c.values.end()));
      CHECK(plan.aux_entries[0].enum_last == *std::max_element(c.values.begin(), c.values.end()));
    }
    REQUIRE(plan.fast_path_fields.size() == 1);
    CHECK(plan.fast_path_fields[0].func == c.func);
    CHECK(plan.fast_path_fields[0].aux_idx == c.aux_byte);
  }
}

TEST_CASE("type cards, fast handlers and aux entries of each field kind") {
  DescriptorPool pool;
  const Descriptor* type =
      BuildFile(&pool, "proto3", [](FileDescriptorProto* f) {
        DescriptorProto* m = AddMessage(f, "Kinds");
        AddField(m, "packed", 1, Type::TYPE_SINT64, Type::LABEL_REPEATED);
        AddField(m, "text", 2, Type::TYPE_STRING);
        AddField(m, "blob", 3, Type::TYPE_BYTES, Type::LABEL_REPEATED);
        AddField(m, "child", 4, Type::TYPE_MESSAGE, Type::LABEL_OPTIONAL, ".plan.Kinds");
        AddField(m, "d", 21, Type::TYPE_DOUBLE);
        AddField(m, "choice", 5, Type::TYPE_FIXED32)->set_oneof_index(0);
        m->add_oneof_decl()->set_name("pick");
      })->message_type(0);
  const Info plan = Plan(type);
  struct Expect {
    int number;
    uint16_t type_card;
    TcParseFunction func;  // kNone: not in the fast table
  };
  const Expect expected[] = {
      {1, 0x20 | 0x12C1 + 1, TcParseFunction::kFastZ64P1},
      {2, 0x0C05, TcParseFunction::kFastUS1},
      {3, 0x20 | 0x0805 | 0x100, TcParseFunction::kFastBR1},
      {4, 0x10 | 0x0206, TcParseFunction::kFastMdS1},
      {5, 0x30 | 0x0883, TcParseFunction::kNone},
      {21, 0x18C3, TcParseFunction::kFastF64S2},
  };
  REQUIRE(plan.field_entries.size() == std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expect& e = expected[i];
    CAPTURE(e.number);
    CHECK(plan.field_entries[i].field->number() == e.number);
    CHECK(plan.field_entries[i].type_card == e.type_card);
    const auto slot = std::find_if(plan.fast_path_fields.begin(), plan.fast_path_fields.end(),
                                   [&](const Info::FastFieldInfo& s) {
                                     return s.field != nullptr && s.field->number() == e.number;
                                   });
    CHECK((slot == plan.fast_path_fields.end() ? TcParseFunction::kNone : slot->func) == e.func);
  }
  // The sub-message is the only field with an aux entry.
  REQUIRE(plan.aux_entries.size() == 1);
  CHECK(plan.aux_entries[0].type == Info::kSubMessage);
  CHECK(plan.field_entries[3].aux_idx == 0);
  // Field 21's two-byte tag, as the fast table compares it.
  CHECK(GetRecodedTagForFastParsing(type->FindFieldByNumber(21)) == 0x01A9);
}

TEST_CASE("a type used as a group starts from 32 slots with its end-group entry") {
  DescriptorPool pool;
  const Descriptor* outer =
      BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
        DescriptorProto* m = AddMessage(f, "Outer");
        AddField(AddNested(m, "Item"), "id", 1);
        AddField(m, "item", 3, Type::TYPE_GROUP, Type::LABEL_OPTIONAL, ".plan.Outer.Item");
      })->message_type(0);
  const Descriptor* item = outer->nested_type(0);
  REQUIRE(GetEndGroupTag(item) == std::optional<uint32_t>(3 << 3 | 4));
  CHECK(FastParseTableSize(1, GetEndGroupTag(item)) == 32);
  const Info plan = Plan(item);
  // Slots 1 (field 1) and 3 (the end of the group) are both important: the table stops at 4.
  REQUIRE(plan.fast_path_fields.size() == 4);
  CHECK(plan.fast_path_fields[1].func == TcParseFunction::kFastV32S1);
  CHECK(plan.fast_path_fields[3].func == TcParseFunction::kFastEndG1);
  CHECK(plan.fast_path_fields[3].coded_tag == (3 << 3 | 4));
  CHECK(Plan(outer).field_entries[0].type_card == (0x10 | 0x0246));
}

TEST_CASE("name data: lengths of checked strings, padding, then the full name cut in the middle") {
  const std::string long_name(298, 'n');  // "plan." + 298 = a 303-byte full name
  DescriptorPool pool;
  const Descriptor* type = BuildFile(&pool, "proto3", [&](FileDescriptorProto* f) {
                             DescriptorProto* m = AddMessage(f, long_name);
                             AddField(m, "id", 1);
                             AddField(m, "title", 2, Type::TYPE_STRING);
                           })->message_type(0);
  const Info plan = Plan(type);
  const std::string full(type->full_name());
  REQUIRE(full.size() == 303);
  std::string want = std::string("\xFF\x00\x05", 3) + std::string(5, '\0');
  want += full.substr(0, 126) + "..." + full.substr(full.size() - 126) + "title";
  CHECK(std::string(plan.field_name_data.begin(), plan.field_name_data.end()) == want);
  CHECK(want.size() == 8 + 255 + 5);
}

TEST_CASE("type cards agree with the compiled class's table, sub-message flavour aside") {
  const Descriptor* type = kvt::fulltest::Kinds::descriptor();
  const TcParseTableBase* compiled = kvt::fulltest::Kinds::default_instance().GetTcParseTable();
  const Info plan = Plan(type);
  REQUIRE(compiled->num_field_entries == plan.field_entries.size());
  const TcParseTableBase::FieldEntry* entries = compiled->field_entries_begin();
  for (size_t i = 0; i < plan.field_entries.size(); ++i) {
    const FieldDescriptor* field = plan.field_entries[i].field;
    CAPTURE(field->name());
    // Compiled classes reach sub-tables directly and may drop has-bits they do not need.
    const bool message = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    const uint16_t mask = message ? 0x0007 : static_cast<uint16_t>(~0x30u);
    CHECK((entries[i].type_card & mask) == (plan.field_entries[i].type_card & mask));
  }
}

}  // namespace
}  // namespace KVTx_proto2::internal
