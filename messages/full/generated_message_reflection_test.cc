#include "messages/arena.h"
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/generated_message_reflection.h"
#include "messages/full/unknown_field_set.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2::internal {
namespace {

// A stand-in for a compiled full class: every instance names its class data.
class Probe final : public Message {
 public:
  explicit Probe(const ClassDataFull* data, Arena* arena = nullptr) : Message(arena), data_(data) {}
  ~Probe() override {
    if (GetArena() == nullptr) _internal_metadata_.Delete<UnknownFieldSet>();
  }
  void Clear() override {}
  size_t ByteSizeLong() const override { return 0; }
  const ClassData* GetClassData() const override { return data_->base(); }
  uint8_t* _InternalSerialize(uint8_t* target, io::EpsCopyOutputStream*) const override {
    return target;
  }

 private:
  const ClassDataFull* data_;
};

const DescriptorMethods kMethods = {&Message::GetTypeNameImpl, nullptr, nullptr, nullptr, nullptr};

// One compiled file, in the order a compiler lays it out:
//   message A { message B { enum BE } message C {} enum AE  int32 a = 1; }
//   message D { enum DE }
//   enum FE;  service S;
// C has no compiled class (null default instance); D's class data names no table.
struct ProbeFile {
  ProbeFile(const char* name, const char* package, bool generic_services) : filename(name) {
    FileDescriptorProto file;
    file.set_name(name);
    file.set_package(package);
    DescriptorProto* a = file.add_message_type();
    a->set_name("A");
    DescriptorProto* b = a->add_nested_type();
    b->set_name("B");
    AddEnum(b, "BE");
    a->add_nested_type()->set_name("C");
    AddEnum(a, "AE");
    FieldDescriptorProto* field = a->add_field();
    field->set_name("a");
    field->set_number(1);
    field->set_label(FieldDescriptorProto::LABEL_OPTIONAL);
    field->set_type(FieldDescriptorProto::TYPE_INT32);
    DescriptorProto* d = file.add_message_type();
    d->set_name("D");
    AddEnum(d, "DE");
    EnumDescriptorProto* fe = file.add_enum_type();
    fe->set_name("FE");
    fe->add_value()->set_name("FE_ZERO");
    file.add_service()->set_name("S");
    if (generic_services) file.mutable_options()->set_cc_generic_services(true);
    serialized = file.SerializeAsString();

    for (ClassDataFull* data : {&b_data, &a_data, &d_data}) {
      data->header.lite = false;
      data->descriptor_ops = &kMethods;
      data->descriptor_table = &table;
    }
    d_data.descriptor_table = nullptr;
    table = DescriptorTable{false,
                            false,
                            static_cast<int32_t>(serialized.size()),
                            serialized.data(),
                            filename,
                            &once,
                            nullptr,
                            0,
                            4,
                            schemas,
                            instances,
                            offsets,
                            enums,
                            services};
  }

  template <typename Record>
  static void AddEnum(Record* record, const char* name) {
    EnumDescriptorProto* value_type = record->add_enum_type();
    value_type->set_name(name);
    value_type->add_value()->set_name(std::string(name) + "_ZERO");
  }

  const char* filename;
  std::string serialized;
  KVTx_corex::once_flag once;
  ClassDataFull b_data{}, a_data{}, d_data{};
  Probe b{&b_data}, a{&a_data}, d{&d_data};
  const Message* instances[4] = {&b, nullptr, &a, &d};
  // B and D: no parts, no fields; A: has-bits at 8, the has-bit list two words on, one field.
  uint32_t offsets[6] = {0, 0x81, 8, 4, 16, 0};
  MigrationSchema schemas[4] = {{0, sizeof(Probe)}, {0, 0}, {1, sizeof(Probe)}, {0, sizeof(Probe)}};
  const EnumDescriptor* enums[5] = {};
  const ServiceDescriptor* services[1] = {};
  DescriptorTable table{};
};

}  // namespace

TEST_CASE("metadata lookups assign a file once, nested classes first") {
  static ProbeFile* file = new ProbeFile("kvt/test/probe_assign.schema", "probe", false);
  CHECK_FALSE(MessageFactory::InternalIsGeneratedFileRegistered(file->filename));

  // Two threads race for the first lookup; both see the one descriptor of A.
  Metadata seen[2] = {};
  std::thread first([&] { seen[0] = file->a.GetMetadata(); });
  std::thread second([&] { seen[1] = file->a.GetMetadata(); });
  first.join();
  second.join();
  REQUIRE(seen[0].descriptor != nullptr);
  CHECK(seen[0].descriptor == seen[1].descriptor);
  CHECK(seen[0].reflection == seen[1].reflection);
  CHECK(seen[0].descriptor->full_name() == "probe.A");
  CHECK(file->a.GetTypeName() == "probe.A");
  CHECK(file->b.GetDescriptor()->full_name() == "probe.A.B");
  CHECK(file->b.GetReflection()->descriptor() == file->b.GetDescriptor());
  CHECK(file->a.GetReflection()->GetMessageFactory() == MessageFactory::generated_factory());
  // A type without an extension set answers no extension, without asking the pool.
  CHECK(file->a.GetReflection()->FindKnownExtensionByNumber(1) == nullptr);
  CHECK(file->a.GetReflection()->FindKnownExtensionByName("a") == nullptr);
  CHECK(MessageFactory::InternalIsGeneratedFileRegistered(file->filename));
  CHECK_FALSE(MessageFactory::InternalIsGeneratedFileRegistered("kvt/test/never.schema"));
  // A class data without a table keeps what it had; the cursors moved past C's null instance.
  CHECK(file->d_data.descriptor == nullptr);
  CHECK(file->d_data.reflection == nullptr);

  // Enum slots: B's, A's, D's, then the file's; services only with generic services on.
  std::vector<std::string> enum_names;
  for (const EnumDescriptor* value_type : file->enums) {
    enum_names.push_back(value_type == nullptr ? "" : std::string(value_type->full_name()));
  }
  CHECK(enum_names ==
        std::vector<std::string>{"probe.A.B.BE", "probe.A.AE", "probe.D.DE", "probe.FE", ""});
  CHECK(file->services[0] == nullptr);

  // Registering the same table again does nothing; a second table of that name is fatal (the
  // generated database refuses the name before the factory's file set sees it).
  AddDescriptors(&file->table);
  static ProbeFile* twin = new ProbeFile("kvt/test/probe_assign.schema", "probe", false);
  KVT_CHECK_DEATH(AddDescriptors(&twin->table), "GeneratedDatabase()->Add(");
}

TEST_CASE("the generated factory answers compiled prototypes by descriptor") {
  static ProbeFile* file = new ProbeFile("kvt/test/probe_factory.schema", "probe_factory", true);
  AssignDescriptors(&file->table);
  const Descriptor* a = file->a.GetDescriptor();
  REQUIRE(a != nullptr);
  CHECK(file->services[0] != nullptr);
  CHECK(file->services[0]->full_name() == "probe_factory.S");
  CHECK(MessageFactory::TryGetGeneratedPrototype(a) == &file->a);
  CHECK(MessageFactory::generated_factory()->GetPrototype(a->nested_type(0)) == &file->b);
  // C has no compiled class; D's class data names no table but its prototype is registered.
  CHECK(MessageFactory::TryGetGeneratedPrototype(a->nested_type(1)) == nullptr);
  CHECK(MessageFactory::TryGetGeneratedPrototype(a->file()->message_type(1)) == &file->d);

  // A descriptor of another pool is never answered.
  DescriptorPool pool;
  FileDescriptorProto record;
  REQUIRE(record.ParseFromString(file->serialized));
  const FileDescriptor* other = pool.BuildFile(record);
  REQUIRE(other != nullptr);
  CHECK(MessageFactory::TryGetGeneratedPrototype(other->message_type(0)) == nullptr);
}

TEST_CASE("a class record decodes into the layout reflection reads") {
  struct Case {
    const char* name;
    std::vector<uint32_t> record;
    int32_t has_bits, extensions, oneof_case, split, split_size;
    int has_bit_list_at;  // -1: none
    int fields_at;
  };
  const Case cases[] = {
      {"no parts", {0, 24}, -1, -1, -1, -1, -1, -1, 1},
      {"has-bits, extensions and a has-bit list",
       {0x83, 8, 40, 5, 16, 20, 0, 1},
       8,
       40,
       -1,
       -1,
       -1,
       5,
       4},
      {"oneof cases and a split block", {0x64, 12, 48, 64, 32}, -1, -1, 12, 48, 64, -1, 4},
      {"a list marked absent", {0x80, 0xFFFFFFFF, 16}, -1, -1, -1, -1, -1, -1, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const ReflectionSchema schema =
        DecodeReflectionSchema(c.record.data(), MigrationSchema{0, 96}, nullptr);
    CHECK(schema.object_size == 96);
    CHECK(schema.has_bits_offset == c.has_bits);
    CHECK(schema.extensions_offset == c.extensions);
    CHECK(schema.oneof_case_offset == c.oneof_case);
    CHECK(schema.weak_field_map_offset == -1);
    CHECK(schema.inlined_string_donated_offset == -1);
    CHECK(schema.split_offset == c.split);
    CHECK(schema.split_size == c.split_size);
    CHECK(schema.inlined_string_indices == nullptr);
    CHECK(schema.has_bit_indices ==
          (c.has_bit_list_at < 0 ? nullptr : c.record.data() + c.has_bit_list_at));
    CHECK(schema.offsets == c.record.data() + c.fields_at);
  }
}

TEST_CASE("a full message keeps unknown fields in a set on its own arena") {
  static ProbeFile* file = new ProbeFile("kvt/test/probe_unknown.schema", "probe_unknown", false);
  const Reflection* reflection = file->a.GetReflection();
  REQUIRE(reflection != nullptr);
  for (bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Arena* owner = on_arena ? &arena : nullptr;
    Probe message(&file->a_data, owner);
    CHECK(&reflection->GetUnknownFields(message) == &UnknownFieldSet::default_instance());
    UnknownFieldSet* fields = reflection->MutableUnknownFields(&message);
    CHECK(fields->arena() == owner);
    CHECK(message.GetArena() == owner);
    fields->AddVarint(5, 150);
    CHECK(&reflection->GetUnknownFields(message) == fields);
    CHECK(reflection->GetUnknownFields(message).field(0).varint() == 150);
  }
}

}  // namespace KVTx_proto2::internal
