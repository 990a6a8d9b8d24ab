/*
 * Exercises the compiled-in descriptor records as full message classes: how they register in the
 * generated pool, what their static tables hold, how presence bits are laid out, and whether the
 * embedded serialized files match the built ones. The tests share process-wide state, the
 * generated pool and the descriptor tables, which is filled in on first use, so a descriptor
 * accessor or AssignDescriptors runs before table entries are relied on. Descriptors are compared
 * by pointer, because one type must have one descriptor object, while whole records are compared
 * as serialized bytes.
 */
#include "corelib/status/status.h"
#include "messages/cpp_features.schema.h"
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/generated_message_reflection.h"
#include "messages/full/message.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/internal_options.schema.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace {

const internal::DescriptorTable& RecordsTable() {
  return descriptor_table_messages_2fdescriptor_2eschema;
}

TEST_CASE("the descriptor records are full classes whose file is registered once") {
  // Two first lookups race: one descriptor, one file in the pool.
  const Descriptor* seen[2] = {};
  // Each thread writes its own element of seen, so the array needs no lock, and both joins come
  // before the first read. The threads take different routes to the descriptor: the static
  // accessor here, the default instance in the second.
  std::thread first([&] { seen[0] = FileDescriptorProto::descriptor(); });
  std::thread second([&] { seen[1] = FileDescriptorProto::default_instance().GetDescriptor(); });
  first.join();
  second.join();
  REQUIRE(seen[0] != nullptr);
  CHECK(seen[1] == seen[0]);
  CHECK(seen[0]->full_name() == "proto2.FileDescriptorProto");
  const FileDescriptor* file = seen[0]->file();
  // Registered under the runtime's name for the file, which its importers' records name too.
  CHECK(file->name() == "net/proto2/proto/descriptor.proto");
  CHECK(pb::CppFeatures::descriptor()->file()->name() == "messages/cpp_features.proto");
  // Required rather than checked, since index 0 on the next line is valid only when a dependency
  // exists.
  REQUIRE(pb::CppFeatures::descriptor()->file()->dependency_count() == 1);
  CHECK(pb::CppFeatures::descriptor()->file()->dependency(0) == file);
  // Lookup by name must lead to the very objects the accessors return. A second copy of the file
  // in the pool would have equal names but different pointers.
  CHECK(DescriptorPool::generated_pool()->FindFileByName(file->name()) == file);
  CHECK(DescriptorPool::generated_pool()->FindMessageTypeByName("proto2.FieldOptions") ==
        FieldOptions::descriptor());
}

TEST_CASE("asking for one enum's descriptor assigns every class of the descriptor file") {
  const internal::DescriptorTable& table = RecordsTable();
  // This call for a single enum is the trigger: assignment works on the whole file, so the loops
  // below can expect entries for unrelated classes and enums too.
  CHECK(FieldDescriptorProto_Label_descriptor()->full_name() ==
        "proto2.FieldDescriptorProto.Label");
  REQUIRE(table.num_messages == 36);
  for (int i = 0; i < table.num_messages; ++i) {
    CAPTURE(i);
    const Message* prototype = table.default_instances[i];
    REQUIRE(prototype != nullptr);
    const Descriptor* type = prototype->GetDescriptor();
    REQUIRE(type != nullptr);
    CHECK(prototype->GetReflection()->descriptor() == type);
    CHECK(type->file()->name() == std::string_view(table.filename));
  }

  // The enum table: each class's enums after its nested classes', then the file's own.
  const struct {
    // Position in file_level_enum_descriptors. Entries 22 and 23 sit on either side of the border
    // between nested enums and the file's own, so a change in the ordering shows up there.
    int index;
    const char* name;
  } enums[] = {
      {1, "proto2.FieldDescriptorProto.Type"},
      {22, "proto2.GeneratedCodeInfo.Annotation.Semantic"},
      {23, "proto2.Edition"},
      {24, "proto2.SymbolVisibility"},
  };
  for (const auto& c : enums) {
    CAPTURE(c.index);
    // The array is read directly, without an accessor that could fill it, so a non-null entry
    // shows that assignment has stored it.
    REQUIRE(table.file_level_enum_descriptors[c.index] != nullptr);
    CHECK(table.file_level_enum_descriptors[c.index]->full_name() == c.name);
  }
}

TEST_CASE("the file record's presence bits follow its layout, repeated fields included") {
  const internal::DescriptorTable& table = RecordsTable();
  const Descriptor* type = FileDescriptorProto::descriptor();
  // Pins index 1 to this class. The schema and default instance used below are both taken by that
  // index, so they describe another message if the order changes.
  REQUIRE(table.default_instances[1] == &FileDescriptorProto::default_instance());
  const uint32_t* record = table.offsets + table.schemas[1].offsets_index;
  CHECK(record[0] == ((1u << 0) | (1u << 7)));  // presence words and the index list only
  // The value fits three leading words plus one word for each of the 15 fields: 3 + 15 = 18.
  CHECK(record[2] == 18);                       // words from the record's start to the list
  const internal::ReflectionSchema schema =
      internal::DecodeReflectionSchema(table.offsets, table.schemas[1], table.default_instances[1]);
  std::vector<int32_t> bits;
  for (int i = 0; i < type->field_count(); ++i) bits.push_back(schema.HasBitIndex(type->field(i)));
  // Entry i is the bit of the field declared at position i, so the first field has bit 8 and the
  // third has bit 0. The 15 values use 0 to 14 once each: no two fields share a bit.
  CHECK(bits == std::vector<int32_t>{8, 9, 0, 5, 6, 7, 1, 2, 3, 4, 12, 13, 10, 14, 11});
}

TEST_CASE("every way of filling a repeated field marks it, so its bit never hides elements") {
  const Descriptor* type = FileDescriptorProto::descriptor();
  const FieldDescriptor* dependency = type->FindFieldByName("dependency");
  const FieldDescriptor* public_dependency = type->FindFieldByName("public_dependency");
  const FieldDescriptor* message_type = type->FindFieldByName("message_type");
  const struct {
    const char* how;
    // Must leave exactly one element in each of the three repeated fields, as the shared checks
    // below count on it.
    std::function<void(FileDescriptorProto&)> fill;
  } cases[] = {
      {"accessors",
       [](FileDescriptorProto& m) {
         m.add_dependency("a.proto");
         m.add_public_dependency(0);
         m.add_message_type()->set_name("M");
       }},
      {"container access",
       [](FileDescriptorProto& m) {
         m.mutable_dependency()->Add()->assign("a.proto");
         m.mutable_public_dependency()->Add(0);
         m.mutable_message_type()->Add()->set_name("M");
       }},
      {"parse",
       [](FileDescriptorProto& m) {
         // dependency "a", public_dependency 0, message_type {name "M"}
         const std::string bytes("\x1a\x01\x61\x50\x00\x22\x03\x0a\x01\x4d", 10);
         // Tags 0x1a, 0x50 and 0x22 are fields 3, 10 and 4. The explicit length of 10 keeps the
         // zero byte, which would otherwise end the string after four bytes. That zero is also a
         // real element, so it has to mark its field.
         REQUIRE(m.ParseFromString(bytes));
       }},
      {"reflection",
       [&](FileDescriptorProto& m) {
         const Reflection* reflection = m.GetReflection();
         reflection->KVTx_AddString(&m, dependency, "a.proto");
         reflection->AddInt32(&m, public_dependency, 0);
         reflection->AddMessage(&m, message_type);
       }},
      {"merge",
       [](FileDescriptorProto& m) {
         FileDescriptorProto source;
         source.add_dependency("a.proto");
         source.add_public_dependency(0);
         source.add_message_type();
         m.MergeFrom(source);
       }},
  };
  for (const auto& c : cases) {
    CAPTURE(c.how);
    FileDescriptorProto m;
    c.fill(m);
    CHECK(m.dependency_size() == 1);
    CHECK(m.public_dependency_size() == 1);
    CHECK(m.message_type_size() == 1);
    // Compares the presence bits with the contents, which the size checks above do not do.
    CHECK(internal::TcParser::VerifyHasBitConsistency(&m, m.GetTcParseTable()).ok());
    const std::string bytes = m.SerializeAsString();
    FileDescriptorProto copy;
    REQUIRE(copy.ParseFromString(bytes));
    CHECK(copy.SerializeAsString() == bytes);
    // Clearing must leave bits and containers in agreement again, so the consistency check is
    // repeated on the emptied message.
    m.Clear();
    CHECK(m.SerializeAsString().empty());
    CHECK(internal::TcParser::VerifyHasBitConsistency(&m, m.GetTcParseTable()).ok());
  }
}

TEST_CASE("each embedded record of the descriptor files is the record its built file writes") {
  const internal::DescriptorTable* tables[] = {
      &descriptor_table_messages_2fdescriptor_2eschema,
      &descriptor_table_messages_2fcpp_5ffeatures_2eschema,
      &descriptor_table_messages_2finternal_5foptions_2eschema,
  };
  for (const internal::DescriptorTable* table : tables) {
    CAPTURE(table->filename);
    // Run explicitly for each table, so that the test does not depend on an earlier one having
    // touched the file.
    internal::AssignDescriptors(table);
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(table->filename);
    REQUIRE(file != nullptr);
    FileDescriptorProto written;
    file->CopyTo(&written);
    // The comparison is byte for byte, so field order and encoding count as well as values. The
    // size is passed because serialized data can contain zero bytes.
    CHECK(written.SerializeAsString() ==
          std::string(table->descriptor, static_cast<size_t>(table->size)));
  }
}

}  // namespace
}  // namespace KVTx_proto2
