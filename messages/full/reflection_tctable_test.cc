#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/unknown_field_set.h"
#include "messages/generated_message_tctable_impl.h"
#include "messages/map.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace KVTx_proto2 {
namespace {

using namespace test_records;
using internal::TcParseTableBase;
using Type = FieldDescriptorProto;

template <typename Fill>
const FileDescriptor* BuildFile(DescriptorPool* pool, const char* syntax, Fill fill) {
  const FileDescriptor* const built =
      BuildFileRecord(pool, "tables.schema", "tables", syntax, fill);
  REQUIRE(built != nullptr);
  return built;
}

const TcParseTableBase* TableOf(const Message* prototype) {
  return prototype->GetReflection()->GetTcParseTable();
}

TEST_CASE("the table of a message without fields is the 80-byte minimum") {
  DescriptorPool pool;
  const Descriptor* type = BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
                             AddMessage(f, "Empty");
                           })->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  const TcParseTableBase* table = TableOf(prototype);
  CHECK(table == prototype->GetTcParseTable());
  CHECK(table->fast_entry_count() == 1);
  CHECK((table->fast_entry(0)->target == &internal::TcParser::MiniParse));
  CHECK(table->fast_entry(0)->bits.data == 0);
  CHECK(table->lookup_table_offset == 72);
  CHECK(table->field_lookup_begin()[0] == 0xFFFF);
  CHECK(table->field_lookup_begin()[1] == 0xFFFF);
  CHECK(table->field_entries_offset == 76);
  CHECK(table->num_field_entries == 0);
  CHECK(table->aux_offset == 80);
  CHECK(table->num_aux_entries == 0);
  CHECK(table->name_data() - reinterpret_cast<const char*>(table) == 80);
  CHECK(table->max_field_number == 0);
  CHECK(table->skipmap32 == 0xFFFFFFFFu);
  CHECK(table->default_instance() == prototype);
  CHECK((table->fallback == &internal::TcParser::ReflectionFallback));
  CHECK_FALSE(table->has_post_loop_handler());
}

TEST_CASE("presence index: has-bit position, oneof case word, or 0 in a type without has-bits") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, "proto3", [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Mixed");
    AddField(m, "list", 1, Type::TYPE_INT32, Type::LABEL_REPEATED);
    FieldDescriptorProto* opt = AddField(m, "opt", 2);
    opt->set_proto3_optional(true);
    opt->set_oneof_index(2);
    AddField(m, "a", 3)->set_oneof_index(0);
    AddField(m, "b", 4, Type::TYPE_STRING)->set_oneof_index(1);
    m->add_oneof_decl()->set_name("first");
    m->add_oneof_decl()->set_name("second");
    m->add_oneof_decl()->set_name("_opt");
    // A map entry's implicit-presence key and value take no has-bits.
    DescriptorProto* entry = AddNested(m, "CountEntry");
    entry->mutable_options()->set_map_entry(true);
    AddField(entry, "key", 1, Type::TYPE_STRING);
    AddField(entry, "value", 2, Type::TYPE_INT32);
    AddField(m, "count", 5, Type::TYPE_MESSAGE, Type::LABEL_REPEATED, ".tables.Mixed.CountEntry");
  });
  DynamicMessageFactory factory;
  const Descriptor* mixed = file->message_type(0);
  const TcParseTableBase* table = TableOf(factory.GetPrototype(mixed));
  const auto* info = factory.FindTypeInfo(mixed);
  REQUIRE(info != nullptr);
  REQUIRE(table->num_field_entries == 5);
  const TcParseTableBase::FieldEntry* entries = table->field_entries_begin();
  CHECK(table->has_bits_offset == info->has_bits_offset);
  for (int i : {0, 1}) {
    CHECK(entries[i].has_idx ==
          static_cast<int32_t>(info->has_bits_offset * 8 + info->has_bit_indices[i]));
  }
  // One case word per real oneof, in declaration order; the optional field's has a has-bit.
  CHECK(entries[2].has_idx == info->oneof_case_offset);
  CHECK(entries[3].has_idx == info->oneof_case_offset + 4);

  const TcParseTableBase* bare = TableOf(factory.GetPrototype(mixed->nested_type(0)));
  CHECK(bare->has_bits_offset == 0);
  CHECK(bare->field_entries_begin()[0].has_idx == 0);
}

TEST_CASE("a required field installs the post-loop check; a parse without it still consumes") {
  DescriptorPool pool;
  const Descriptor* type = BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
                             DescriptorProto* m = AddMessage(f, "Req");
                             AddField(m, "id", 1, Type::TYPE_INT32, Type::LABEL_REQUIRED);
                             AddField(m, "x", 2);
                           })->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  const TcParseTableBase* table = TableOf(prototype);
  CHECK(table->has_post_loop_handler());
  CHECK((table->post_loop_handler != nullptr));

  std::unique_ptr<Message> m(static_cast<Message*>(prototype->New()));
  const std::string without_id("\x10\x07", 2);
  CHECK(m->ParsePartialFromString(without_id));
  CHECK(m->GetReflection()->GetInt32(*m, type->field(1)) == 7);
  CHECK_FALSE(m->IsInitialized());
  CHECK_FALSE(m->ParseFromString(without_id));
  CHECK(m->ParseFromString(std::string("\x08\x01\x10\x07", 4)));
}

TEST_CASE("a fallback asked with no input answers its unknown-field writers and touches nothing") {
  DescriptorPool pool;
  const Descriptor* type = BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
                             AddField(AddMessage(f, "One"), "x", 1);
                           })->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  const TcParseTableBase* table = TableOf(prototype);
  std::unique_ptr<Message> m(static_cast<Message*>(prototype->New()));
  for (internal::TailCallParseFunc fallback :
       {table->fallback,
        internal::GetFastParseFunction(internal::TcParseFunction::kGenericFallback)}) {
    const char* ops = fallback(m.get(), nullptr, nullptr, internal::TcFieldData(), table, 0);
    CHECK(ops != nullptr);
    CHECK(m->ByteSizeLong() == 0);
  }
}

TEST_CASE("closed enums with holes share one validation record; maps go to the fallback") {
  DescriptorPool pool;
  const Descriptor* type =
      BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
        AddEnumValues(f->add_enum_type(), "E", {{"ONE", 1}, {"THREE", 3}});
        DescriptorProto* m = AddMessage(f, "Two");
        AddField(m, "a", 1, Type::TYPE_ENUM, Type::LABEL_OPTIONAL, ".tables.E");
        AddField(m, "b", 2, Type::TYPE_ENUM, Type::LABEL_REPEATED, ".tables.E");
        DescriptorProto* entry = AddNested(m, "ByNameEntry");
        entry->mutable_options()->set_map_entry(true);
        AddField(entry, "key", 1, Type::TYPE_STRING);
        AddField(entry, "value", 2, Type::TYPE_INT32);
        AddField(m, "by_name", 3, Type::TYPE_MESSAGE, Type::LABEL_REPEATED,
                 ".tables.Two.ByNameEntry");
      })->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  const TcParseTableBase* table = TableOf(prototype);
  const TcParseTableBase::FieldEntry* entries = table->field_entries_begin();
  const uint32_t* a = table->field_aux(&entries[0])->enum_data;
  CHECK(a != nullptr);
  CHECK(a == table->field_aux(&entries[1])->enum_data);
  CHECK(table->field_aux(&entries[2])->data == nullptr);

  // Field 1 = 2 (undeclared) stays unknown; 3, a map entry ("k", 9) and field 2 = 1 are kept.
  std::unique_ptr<Message> m(static_cast<Message*>(prototype->New()));
  REQUIRE(m->ParseFromString(std::string("\x08\x02\x08\x03\x1A\x05\x0A\x01k\x10\x09\x10\x01", 13)));
  const Reflection* r = m->GetReflection();
  CHECK(r->GetEnumValue(*m, type->field(0)) == 3);
  CHECK(r->FieldSize(*m, type->field(1)) == 1);
  CHECK(r->FieldSize(*m, type->field(2)) == 1);
  CHECK(r->GetUnknownFields(*m).field_count() == 1);
}

TEST_CASE("a field laid out past 16-bit offsets stays out of the fast slots and still parses") {
  DescriptorPool pool;
  const Descriptor* type =
      BuildFile(&pool, "proto2", [](FileDescriptorProto* f) {
        DescriptorProto* m = AddMessage(f, "Wide");
        // Declared first, so laid out first: well over 64 KiB of slots.
        for (int n = 2048; n < 2048 + 5000; ++n) {
          AddField(m, "s" + std::to_string(n), n, Type::TYPE_STRING, Type::LABEL_REPEATED);
        }
        AddField(m, "near", 1);
        AddField(m, "far", 2);
      })->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  const TcParseTableBase* table = TableOf(prototype);
  const TcParseTableBase::FieldEntry* entries = table->field_entries_begin();
  // Field entries are in number order: 1 and 2 first, both past the 16-bit range.
  REQUIRE(entries[0].offset > 0xFFFF);
  REQUIRE(entries[1].offset > 0xFFFF);
  for (size_t i = 0; i < table->fast_entry_count(); ++i) {
    CAPTURE(i);
    CHECK((table->fast_entry(i)->target == &internal::TcParser::MiniParse));
  }
  std::unique_ptr<Message> m(static_cast<Message*>(prototype->New()));
  REQUIRE(m->ParseFromString(std::string("\x08\x05\x10\x07\x82\x80\x01\x01x", 9)));
  const Reflection* r = m->GetReflection();
  CHECK(r->GetInt32(*m, type->FindFieldByNumber(1)) == 5);
  CHECK(r->GetInt32(*m, type->FindFieldByNumber(2)) == 7);
  CHECK(r->FieldSize(*m, type->FindFieldByNumber(2048)) == 1);
}

}  // namespace
}  // namespace KVTx_proto2
