/*
 * Checks the generated descriptor records against the shared pool of generated files: that a file
 * is registered once, that its table gives a descriptor for each class, and that the embedded
 * bytes equal what the built file serializes to. The cases share process-wide state, so
 * descriptors built by one case are already there for the next. The descriptor tables tie them
 * together, holding the file name, default instances, enum descriptors and embedded record.
 */
#include "messages/cpp_features.schema.h"
#include "messages/descriptor.h"
#include "messages/descriptor.schema.h"
#include "messages/generated_message_reflection.h"
#include "messages/internal_options.schema.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>

namespace KVTx_proto2 {
namespace {

const internal::DescriptorTable& RecordsTable() {
  return descriptor_table_messages_2fdescriptor_2eschema;
}

TEST_CASE("the descriptor records are full classes whose file is registered once") {
  // Two first lookups race: one descriptor, one file in the pool.
  const Descriptor* seen[2] = {};
  // One thread goes through the static accessor, the other through an instance's GetDescriptor,
  // and both must reach the same pointer. Each writes its own array element and is joined before
  // the reads, so the test itself adds no data race.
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
  // Stops the case on a wrong count, since dependency(0) needs at least one entry.
  REQUIRE(pb::CppFeatures::descriptor()->file()->dependency_count() == 1);
  CHECK(pb::CppFeatures::descriptor()->file()->dependency(0) == file);
  CHECK(DescriptorPool::generated_pool()->FindFileByName(file->name()) == file);
  CHECK(DescriptorPool::generated_pool()->FindMessageTypeByName("proto2.FieldOptions") ==
        FieldOptions::descriptor());
}

TEST_CASE("asking for one enum's descriptor assigns every class of the descriptor file") {
  const internal::DescriptorTable& table = RecordsTable();
  CHECK(FieldDescriptorProto_Label_descriptor()->full_name() ==
        "proto2.FieldDescriptorProto.Label");
  // Guards the loop below: with an empty table it would pass without checking anything.
  REQUIRE(table.num_messages == 36);
  for (int i = 0; i < table.num_messages; ++i) {
    CAPTURE(i);
    const Message* prototype = table.default_instances[i];
    REQUIRE(prototype != nullptr);
    const Descriptor* type = prototype->GetDescriptor();
    REQUIRE(type != nullptr);
    // The reflection object must point back to the very descriptor that the instance reports.
    CHECK(prototype->GetReflection()->descriptor() == type);
    CHECK(type->file()->name() == std::string_view(table.filename));
  }

  // The enum table: each class's enums after its nested classes', then the file's own.
  const struct {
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
    REQUIRE(table.file_level_enum_descriptors[c.index] != nullptr);
    CHECK(table.file_level_enum_descriptors[c.index]->full_name() == c.name);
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
    // Makes sure the table's descriptors are assigned before the lookup, so this case does not
    // depend on the ones above having run.
    internal::AssignDescriptors(table);
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(table->filename);
    REQUIRE(file != nullptr);
    FileDescriptorProto written;
    file->CopyTo(&written);
    // The table's explicit size is used because the record is binary and may contain zero bytes,
    // at which a plain C string would end.
    CHECK(written.SerializeAsString() ==
          std::string(table->descriptor, static_cast<size_t>(table->size)));
  }
}

}  // namespace
}  // namespace KVTx_proto2
