#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/map.h"
#include "messages/repeated_field.h"
#include "messages/testdata/full_kinds.schema.h"
#include "testing/standard_error.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace {

using namespace test_records;
using Label = FieldDescriptorProto;
using TypeInfo = DynamicMessageFactory::TypeInfo;

// Builds one file record into a fresh pool; `fill` adds its messages.
template <typename Fill>
const FileDescriptor* BuildFile(DescriptorPool* pool, Fill fill) {
  FileDescriptorProto file;
  file.set_name("dyn.schema");
  file.set_package("dyn");
  fill(&file);
  const FileDescriptor* const built = pool->BuildFile(file);
  REQUIRE(built != nullptr);
  return built;
}

DescriptorProto* AddMapEntry(DescriptorProto* parent, const char* name,
                             FieldDescriptorProto::Type key, FieldDescriptorProto::Type value) {
  DescriptorProto* entry = AddNested(parent, name);
  entry->mutable_options()->set_map_entry(true);
  AddField(entry, "key", 1, key);
  AddField(entry, "value", 2, value);
  return entry;
}

Message* NewMessage(const Message* prototype, Arena* arena = nullptr) {
  return static_cast<Message*>(prototype->New(arena));
}

std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string Serialize(const Message& message, bool deterministic) {
  std::string out;
  {
    io::StringOutputStream zero_copy(&out);
    io::CodedOutputStream coded(&zero_copy);
    coded.SetSerializationDeterministic(deterministic);
    REQUIRE(message.SerializePartialToCodedStream(&coded));
  }
  CHECK(out.size() == message.ByteSizeLong());
  return out;
}

// Puts one entry into a map field of a dynamic message, as the parser will.
template <typename K, typename V>
void PutEntry(const Reflection* reflection, Message* message, const FieldDescriptor* field, K key,
              V value) {
  internal::UntypedMapBase* map = reflection->MutableMapStorage(message, field);
  internal::NodeBase* node = map->AllocNode();
  new (node->GetVoidKey()) K(std::move(key));
  new (map->GetVoidValue(node)) V(std::move(value));
  map->InsertOrReplaceNodeDynamic(node);
}

TEST_CASE("has-bit words take whole 8-byte steps after the header") {
  struct Case {
    int has_bits;
    int32_t has_bit_bytes;
  };
  for (const Case c : {Case{1, 8}, Case{32, 8}, Case{33, 8}, Case{64, 8}, Case{65, 16}}) {
    CAPTURE(c.has_bits);
    DescriptorPool pool;
    const FileDescriptor* file = BuildFile(&pool, [&](FileDescriptorProto* f) {
      DescriptorProto* m = AddMessage(f, "Many");
      for (int i = 1; i <= c.has_bits; ++i) AddField(m, "f" + std::to_string(i), i);
    });
    const Descriptor* type = file->message_type(0);
    DynamicMessageFactory factory;
    factory.GetPrototype(type);
    const TypeInfo* info = factory.FindTypeInfo(type);
    CHECK(info->has_bits_offset == static_cast<int32_t>(sizeof(DynamicMessage)));
    CHECK(static_cast<int32_t>(info->offsets[0]) - info->has_bits_offset == c.has_bit_bytes);
    CHECK(info->has_bit_indices[c.has_bits - 1] == static_cast<uint32_t>(c.has_bits - 1));
  }
}

TEST_CASE("layout packs fields in declaration order and oneofs last") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    AddMessage(f, "Empty");
    DescriptorProto* m = AddMessage(f, "Mixed");
    AddField(m, "i", 1, FieldDescriptorProto::TYPE_INT32);
    AddField(m, "b", 2, FieldDescriptorProto::TYPE_BOOL);
    AddField(m, "s", 3, FieldDescriptorProto::TYPE_STRING);
    AddField(m, "r", 4, FieldDescriptorProto::TYPE_INT64, FieldDescriptorProto::LABEL_REPEATED);
    AddField(m, "m", 5, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_OPTIONAL,
             ".dyn.Empty");
    m->add_oneof_decl()->set_name("choice");
    AddField(m, "c1", 6)->set_oneof_index(0);
    AddField(m, "c2", 7, FieldDescriptorProto::TYPE_STRING)->set_oneof_index(0);
  });
  DynamicMessageFactory factory;
  const Descriptor* empty = file->message_type(0);
  const Descriptor* mixed = file->message_type(1);
  factory.GetPrototype(mixed);

  const TypeInfo* e = factory.FindTypeInfo(empty);
  REQUIRE(e != nullptr);  // built through the cross-link
  CHECK(e->size() == static_cast<int32_t>(sizeof(DynamicMessage)));
  CHECK(e->has_bits_offset == -1);
  CHECK(e->has_bit_indices == nullptr);
  CHECK(e->extensions_offset == -1);

  const TypeInfo* info = factory.FindTypeInfo(mixed);
  const uint32_t header = sizeof(DynamicMessage);
  CHECK(info->has_bits_offset == static_cast<int32_t>(header));
  CHECK(info->oneof_case_offset == static_cast<int32_t>(header + 8));
  const uint32_t* off = info->offsets.get();
  CHECK(off[0] == header + 16);       // int32
  CHECK(off[1] == header + 20);       // bool right after it
  CHECK(off[2] == header + 24);       // string pointer, aligned to 8
  CHECK(off[3] == header + 32);       // repeated container
  CHECK(off[4] == header + 32 + 16);  // message pointer
  CHECK(off[5] == header + 56);       // oneof members share the last slot
  CHECK(off[6] == header + 56);
  CHECK(off[7] == header + 56);  // the oneof's own entry
  CHECK(info->size() == static_cast<int32_t>(header + 64));
}

TEST_CASE("prototypes are built once per factory and recursive types point at themselves") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* node = AddMessage(f, "Node");
    AddField(node, "id", 1);
    AddField(node, "next", 2, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Node");
  });
  const Descriptor* node = file->message_type(0);
  DynamicMessageFactory a, b;
  const Message* prototype = a.GetPrototype(node);
  CHECK(a.GetPrototype(node) == prototype);
  CHECK(b.GetPrototype(node) != prototype);
  CHECK(prototype->GetDescriptor() == node);

  const Reflection* reflection = prototype->GetReflection();
  const FieldDescriptor* next = node->FindFieldByName("next");
  CHECK(*static_cast<const Message* const*>(reflection->GetRawStorage(*prototype, next)) ==
        prototype);
  CHECK_FALSE(reflection->HasField(*prototype, next));
  CHECK(&reflection->GetMessage(*prototype, next) == prototype);

  // A chain of heap instances is freed by its head (LeakSanitizer sees any miss).
  std::unique_ptr<Message> head(NewMessage(prototype));
  Message* cursor = head.get();
  for (int i = 0; i < 3; ++i) {
    reflection->SetInt32(cursor, node->FindFieldByName("id"), i);
    cursor = reflection->MutableMessage(cursor, next);
  }
  // 08 00 12 08 [08 01 12 04 [08 02 12 00]]
  CHECK(head->ByteSizeLong() == 12);
}

TEST_CASE("a dynamic message refuses a down-cast to a generated type") {
  DescriptorPool pool;
  const FileDescriptor* file =
      BuildFile(&pool, [](FileDescriptorProto* f) { AddField(AddMessage(f, "Node"), "id", 1); });
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(file->message_type(0));
  KVT_CHECK_DEATH(internal::FailDynamicCast(*prototype, kvt::fulltest::Pair::default_instance()),
                  "message_lite:251] Cannot downcast from a DynamicMessage to generated type "
                  "kvt.fulltest.Pair");
}

TEST_CASE("GetPrototype from several threads hands out one prototype") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Shared");
    AddField(m, "x", 1);
    AddField(m, "self", 2, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_REPEATED,
             ".dyn.Shared");
  });
  DynamicMessageFactory factory;
  const Descriptor* type = file->message_type(0);
  std::vector<const Message*> seen(4, nullptr);
  bool parsed_ok[4] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      seen[t] = factory.GetPrototype(type);
      std::unique_ptr<Message> m(NewMessage(seen[t]));
      m->GetReflection()->SetInt32(m.get(), type->field(0), t);
      // Sub-messages find their prototype through the shared reflection.
      m->GetReflection()->SetInt32(m->GetReflection()->AddMessage(m.get(), type->field(1)),
                                   type->field(0), t);
      // The first parses race to have the type's table written: one is, all use it.
      std::unique_ptr<Message> parsed(NewMessage(seen[t]));
      parsed_ok[t] = parsed->ParseFromString(std::string("\x08\x05\x12\x02\x08\x06", 6)) &&
                     parsed->GetReflection()->GetInt32(*parsed, type->field(0)) == 5;
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Message* p : seen) CHECK(p == seen[0]);
  for (bool ok : parsed_ok) CHECK(ok);
}

TEST_CASE("delegation answers generated types with their generated prototypes") {
  const Descriptor* generated = kvt::fulltest::Kinds::descriptor();
  DynamicMessageFactory plain;
  const Message* copy = plain.GetPrototype(generated);
  CHECK(copy != &kvt::fulltest::Kinds::default_instance());
  CHECK(copy->GetDescriptor() == generated);
  DynamicMessageFactory delegating;
  delegating.SetDelegateToGeneratedFactory(true);
  CHECK(delegating.GetPrototype(generated) == &kvt::fulltest::Kinds::default_instance());
}

// A type with every kind the wire cases need.
struct WireFixture {
  WireFixture() {
    file = BuildFile(&pool, [](FileDescriptorProto* f) {
      DescriptorProto* m = AddMessage(f, "Wire");
      AddField(m, "plain", 1, FieldDescriptorProto::TYPE_INT32,
               FieldDescriptorProto::LABEL_REPEATED);
      AddField(m, "neg", 2, FieldDescriptorProto::TYPE_INT32);
      AddField(m, "text", 3, FieldDescriptorProto::TYPE_STRING);
      AddField(m, "zig", 4, FieldDescriptorProto::TYPE_SINT64);
      AddField(m, "fix", 5, FieldDescriptorProto::TYPE_FIXED32);
      AddField(m, "dbl", 6, FieldDescriptorProto::TYPE_DOUBLE);
      AddField(m, "sub", 7, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Wire");
      AddField(m, "grp", 8, FieldDescriptorProto::TYPE_GROUP, FieldDescriptorProto::LABEL_OPTIONAL,
               ".dyn.Wire");
      AddField(m, "words", 9, FieldDescriptorProto::TYPE_STRING,
               FieldDescriptorProto::LABEL_REPEATED);
      AddMapEntry(m, "ByNameEntry", FieldDescriptorProto::TYPE_STRING,
                  FieldDescriptorProto::TYPE_INT32);
      AddField(m, "by_name", 10, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Wire.ByNameEntry");
      AddMapEntry(m, "ByIntEntry", FieldDescriptorProto::TYPE_INT32,
                  FieldDescriptorProto::TYPE_STRING);
      AddField(m, "by_int", 11, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Wire.ByIntEntry");
      AddMapEntry(m, "ByUintEntry", FieldDescriptorProto::TYPE_UINT32,
                  FieldDescriptorProto::TYPE_INT32);
      AddField(m, "by_uint", 12, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Wire.ByUintEntry");
      AddRange(m, 100, 200);
      DescriptorProto* set = AddMessage(f, "Set");
      set->mutable_options()->set_message_set_wire_format(true);
      AddRange(set, 4, 536870912);
    });
    wire = file->message_type(0);
    set = file->message_type(1);
  }
  const FieldDescriptor* F(const char* name) const { return wire->FindFieldByName(name); }

  DescriptorPool pool;
  const FileDescriptor* file;
  const Descriptor* wire;
  const Descriptor* set;
  DynamicMessageFactory factory;
};

TEST_CASE("reflection writes each field kind as the wire format spells it") {
  // Expected bytes were encoded independently with a few lines of python3 (varint, zigzag,
  // struct.pack('<I'/'<d')).
  struct Case {
    const char* what;
    void (*fill)(const WireFixture&, const Reflection*, Message*);
    const char* hex;
  };
  const Case cases[] = {
      {"nothing set writes nothing", [](auto&, auto, auto) {}, ""},
      {"negative int32 takes ten value bytes",
       [](auto& w, auto r, auto m) { r->SetInt32(m, w.F("neg"), -1); },
       "10 FF FF FF FF FF FF FF FF FF 01"},
      {"string", [](auto& w, auto r, auto m) { r->SetString(m, w.F("text"), "hi"); },
       "1A 02 68 69"},
      {"sint64 zigzag", [](auto& w, auto r, auto m) { r->SetInt64(m, w.F("zig"), -2); }, "20 03"},
      {"fixed32 and double",
       [](auto& w, auto r, auto m) {
         r->SetUInt32(m, w.F("fix"), 0x01020304);
         r->SetDouble(m, w.F("dbl"), 1.5);
       },
       "2D 04 03 02 01 31 00 00 00 00 00 00 F8 3F"},
      {"message and group",
       [](auto& w, auto r, auto m) {
         r->SetInt32(r->MutableMessage(m, w.F("sub")), w.F("neg"), 5);
         r->SetInt32(r->MutableMessage(m, w.F("grp")), w.F("neg"), 6);
       },
       "3A 02 10 05 43 10 06 44"},
      {"repeated strings in order",
       [](auto& w, auto r, auto m) {
         r->KVTx_AddString(m, w.F("words"), "a");
         r->KVTx_AddString(m, w.F("words"), "");
       },
       "4A 01 61 4A 00"},
      {"map entry with default key and value",
       [](auto& w, auto r, auto m) { PutEntry(r, m, w.F("by_int"), uint32_t{0}, std::string()); },
       "5A 04 08 00 12 00"},
  };
  WireFixture w;
  const Message* prototype = w.factory.GetPrototype(w.wire);
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::unique_ptr<Message> m(NewMessage(prototype));
    c.fill(w, m->GetReflection(), m.get());
    CHECK(Hex(Serialize(*m, false)) == c.hex);
  }
}

TEST_CASE("packed fields write one length-delimited run, and nothing when empty") {
  // The older syntaxes spell the encoding with the packed option; proto3 packs by default.
  struct Case {
    const char* syntax;
    int packed_option;  // -1: not set
    const char* hex;
  };
  const Case cases[] = {
      {"proto3", -1, "0A 03 01 AC 02"},
      {"proto3", 0, "08 01 08 AC 02"},
      {"proto2", 1, "0A 03 01 AC 02"},
      {"proto2", -1, "08 01 08 AC 02"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.syntax);
    CAPTURE(c.packed_option);
    DescriptorPool pool;
    const FileDescriptor* file = BuildFile(&pool, [&](FileDescriptorProto* f) {
      f->set_syntax(c.syntax);
      FieldDescriptorProto* values =
          AddField(AddMessage(f, "Packed"), "values", 1, FieldDescriptorProto::TYPE_INT32,
                   FieldDescriptorProto::LABEL_REPEATED);
      if (c.packed_option >= 0) values->mutable_options()->set_packed(c.packed_option == 1);
    });
    const Descriptor* type = file->message_type(0);
    DynamicMessageFactory factory;
    std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(type)));
    CHECK(Serialize(*m, false).empty());
    m->GetReflection()->AddInt32(m.get(), type->field(0), 1);
    m->GetReflection()->AddInt32(m.get(), type->field(0), 300);
    CHECK(Hex(Serialize(*m, false)) == c.hex);
  }
}

TEST_CASE("deterministic output sorts map keys by the key's type") {
  WireFixture w;
  Arena arena;
  Message* m = NewMessage(w.factory.GetPrototype(w.wire), &arena);
  const Reflection* r = m->GetReflection();
  for (const char* key : {"b", "a", "ab"}) PutEntry(r, m, w.F("by_name"), std::string(key), 0);
  for (int key : {5, -1, 3}) {
    PutEntry(r, m, w.F("by_int"), static_cast<uint32_t>(key), std::string());
  }
  PutEntry(r, m, w.F("by_uint"), uint32_t{4294967295u}, 0);
  PutEntry(r, m, w.F("by_uint"), uint32_t{1}, 0);
  const std::string bytes = Serialize(*m, true);
  // Field 10 entries: key a, ab, b; field 11: -1, 3, 5; field 12: 1, then 4294967295.
  CHECK(Hex(bytes) ==
        "52 05 0A 01 61 10 00 52 06 0A 02 61 62 10 00 52 05 0A 01 62 10 00 "
        "5A 0D 08 FF FF FF FF FF FF FF FF FF 01 12 00 5A 04 08 03 12 00 5A 04 08 05 12 00 "
        "62 04 08 01 10 00 62 08 08 FF FF FF FF 0F 10 00");
}

TEST_CASE("extensions interleave with fields by number and unknown fields come last") {
  WireFixture w;
  std::unique_ptr<Message> m(NewMessage(w.factory.GetPrototype(w.wire)));
  const Reflection* r = m->GetReflection();
  r->SetInt32(m.get(), w.F("neg"), 1);   // field 2
  r->SetUInt32(m.get(), w.F("fix"), 0);  // field 5
  r->MutableExtensionSet(m.get())->Set<int32_t>(150, FieldDescriptor::TYPE_INT32, 7, nullptr);
  r->MutableUnknownFields(m.get())->AddVarint(99, 1);
  r->SetInt32(m.get(), w.F("neg"), 1);
  std::vector<const FieldDescriptor*> listed;
  r->ListFields(*m, &listed);
  CHECK(listed.size() == 2);  // the extension is unknown to the pool: not described
  CHECK(Hex(Serialize(*m, false)) == "10 01 2D 00 00 00 00 B0 09 07 98 06 01");
}

TEST_CASE("a MessageSet type writes only its length-delimited unknown records, as items") {
  WireFixture w;
  std::unique_ptr<Message> m(NewMessage(w.factory.GetPrototype(w.set)));
  UnknownFieldSet* unknown = m->GetReflection()->MutableUnknownFields(m.get());
  unknown->AddVarint(5, 1);
  unknown->AddLengthDelimited(1000)->assign("xy");
  CHECK(Hex(Serialize(*m, false)) == "0B 10 E8 07 1A 02 78 79 0C");
}

TEST_CASE("merging, clearing and the required check work through reflection") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Req");
    AddField(m, "id", 1, FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_REQUIRED);
    AddField(m, "inner", 2, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Req");
    AddField(m, "items", 3, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_REPEATED, ".dyn.Req");
    AddField(m, "tags", 4, FieldDescriptorProto::TYPE_STRING, FieldDescriptorProto::LABEL_REPEATED);
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  const Reflection* r = prototype->GetReflection();
  const FieldDescriptor* id = type->field(0);
  const FieldDescriptor* inner = type->field(1);
  const FieldDescriptor* items = type->field(2);
  const FieldDescriptor* tags = type->field(3);

  Arena arena;
  Message* from = NewMessage(prototype, &arena);
  r->SetInt32(from, id, 1);
  r->AddMessage(from, items);
  r->KVTx_AddString(from, tags, "t");
  CHECK_FALSE(from->IsInitialized());
  CHECK(from->InitializationErrorString() == "items[0].id");
  r->SetInt32(r->MutableRepeatedMessage(from, items, 0), id, 2);
  r->MutableMessage(from, inner);
  CHECK(from->InitializationErrorString() == "inner.id");
  r->SetInt32(r->MutableMessage(from, inner), id, 3);
  CHECK(from->IsInitialized());

  // Heap target from an arena source, twice: repeated fields append.
  std::unique_ptr<Message> to(NewMessage(prototype));
  to->CheckTypeAndMergeFrom(*from);
  to->CheckTypeAndMergeFrom(*from);
  CHECK(r->GetInt32(*to, id) == 1);
  CHECK(r->FieldSize(*to, items) == 2);
  CHECK(r->GetRepeatedString(*to, tags, 1) == "t");
  CHECK(r->GetInt32(r->GetMessage(*to, inner), id) == 3);
  CHECK(Serialize(*to, false).size() == to->ByteSizeLong());

  to->Clear();
  CHECK(to->ByteSizeLong() == 0);
  CHECK_FALSE(r->HasField(*to, inner));

  KVT_CHECK_DEATH(internal::ReflectionOps::Merge(*to, to.get()), "Check failed: &from != to");
}

// Bytes for the parse cases, written out as python3 encodes them (varint, tag, length-delimited
// helpers of a few lines).
std::string Bytes(const char* hex) {
  std::string out;
  for (const char* p = hex; *p != '\0';) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

// The coded-stream form over the whole input: true when every byte was read.
bool ParseCoded(Message* message, const std::string& bytes) {
  io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<int>(bytes.size()));
  return internal::WireFormat::ParseAndMergePartial(&input, message) &&
         input.ConsumedEntireMessage();
}

struct ParseFixture {
  ParseFixture() {
    file = BuildFile(&pool, [](FileDescriptorProto* f) {
      AddEnumValues(f->add_enum_type(), "Color", {{"C0", 0}, {"C1", 1}, {"C2", 2}});
      DescriptorProto* m = AddMessage(f, "Parse");
      AddField(m, "values", 1, FieldDescriptorProto::TYPE_INT32,
               FieldDescriptorProto::LABEL_REPEATED);
      AddField(m, "one", 2, FieldDescriptorProto::TYPE_INT32);
      AddField(m, "colors", 3, FieldDescriptorProto::TYPE_ENUM,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Color");
      AddField(m, "text", 4, FieldDescriptorProto::TYPE_STRING);
      AddField(m, "blob", 5, FieldDescriptorProto::TYPE_BYTES);
      AddMapEntry(m, "ByIdEntry", FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::TYPE_ENUM)
          ->mutable_field(1)
          ->set_type_name(".dyn.Color");
      AddField(m, "by_id", 6, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Parse.ByIdEntry");
      AddField(m, "sub", 7, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Parse");
      AddField(m, "grp", 8, FieldDescriptorProto::TYPE_GROUP, FieldDescriptorProto::LABEL_OPTIONAL,
               ".dyn.Parse");
      AddField(m, "items", 9, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Parse");
      AddField(m, "groups", 10, FieldDescriptorProto::TYPE_GROUP,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Parse");
      DescriptorProto* set = AddMessage(f, "Set");
      set->mutable_options()->set_message_set_wire_format(true);
      AddRange(set, 4, 536870912);
      DescriptorProto* text = AddMessage(f, "Text");
      AddField(text, "s", 1, FieldDescriptorProto::TYPE_STRING);
      AddField(text, "b", 2, FieldDescriptorProto::TYPE_BYTES);
    });
    type = file->FindMessageTypeByName("Parse");
  }
  std::unique_ptr<Message> New(const char* name = "Parse") {
    return std::unique_ptr<Message>(
        NewMessage(factory.GetPrototype(file->FindMessageTypeByName(name))));
  }
  DescriptorPool pool;
  const FileDescriptor* file;
  const Descriptor* type;
  DynamicMessageFactory factory;
};

TEST_CASE("dynamic messages parse through their run-time table and write the same bytes back") {
  struct Case {
    const char* what;
    const char* input;
    const char* output;  // null: the input itself
  };
  const Case cases[] = {
      {"unpacked repeated", "08 01 08 AC 02", nullptr},
      {"packed input into an unpacked field", "0A 03 01 AC 02", "08 01 08 AC 02"},
      {"wire-type mismatch kept as unknown", "12 02 61 62", nullptr},
      {"closed enum: unknown member kept as unknown varint", "1A 03 01 63 02", "18 01 18 02 18 63"},
      {"negative unknown enum value sign-extended", "18 FB FF FF FF FF FF FF FF FF 01", nullptr},
      {"map entry with a known value", "32 04 08 07 10 02", nullptr},
      {"sub-message and group", "3A 02 10 05 43 10 06 44", nullptr},
      {"string that is not UTF-8 in a field without the check", "22 02 C3 28", nullptr},
  };
  ParseFixture p;
  for (const Case& c : cases) {
    CAPTURE(c.what);
    std::unique_ptr<Message> m = p.New();
    REQUIRE(m->ParseFromString(Bytes(c.input)));
    CHECK(Hex(Serialize(*m, true)) == (c.output != nullptr ? c.output : c.input));
    // The coded-stream form builds the same message.
    std::unique_ptr<Message> coded = p.New();
    REQUIRE(ParseCoded(coded.get(), Bytes(c.input)));
    CHECK(Hex(Serialize(*coded, true)) == Hex(Serialize(*m, true)));
  }
}

// One element of `items` (or of `groups`): `one` = id, a text of id % 7 bytes, and `children`
// elements of its own `items`.
std::string ItemBytes(int id, int children, bool group = false) {
  auto varint = [](std::string& out, uint32_t v) {
    for (; v >= 0x80; v >>= 7) out += static_cast<char>(v | 0x80);
    out += static_cast<char>(v);
  };
  std::string body;
  body += '\x10';
  varint(body, static_cast<uint32_t>(id));
  body += '\x22';
  varint(body, static_cast<uint32_t>(id % 7));
  body.append(static_cast<size_t>(id % 7), 't');
  for (int c = 0; c < children; ++c) body += ItemBytes(1000 * id + c, 0);
  if (group) return "\x53" + body + "\x54";
  std::string out = "\x4A";
  varint(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

TEST_CASE("runs of repeated sub-messages read the same on an arena, on the heap and coded") {
  struct Case {
    const char* what;
    std::vector<int> runs;  // elements per run; runs are split by an `one` field
    int children;           // nested elements in each element
    bool group = false;     // the elements are groups
  };
  const Case cases[] = {
      {"one element", {1}, 0},
      {"the first batches end to end", {1, 2, 3}, 0},
      {"a run ending inside a batch", {5}, 0},
      {"runs longer than the largest batch", {31, 32, 33, 100}, 0},
      {"runs split by another field, each with nested runs", {3, 40, 2}, 3},
      {"runs of groups, each with nested runs", {1, 2, 40}, 2, true},
  };
  ParseFixture p;
  const FieldDescriptor* const one = p.type->FindFieldByName("one");
  const FieldDescriptor* const text = p.type->FindFieldByName("text");
  const Reflection* const r = p.factory.GetPrototype(p.type)->GetReflection();
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const FieldDescriptor* const items = p.type->FindFieldByName(c.group ? "groups" : "items");
    const FieldDescriptor* const children = p.type->FindFieldByName("items");
    std::string input;
    int id = 0;
    for (int n : c.runs) {
      for (int i = 0; i < n; ++i) input += ItemBytes(++id, c.children, c.group);
      input += "\x10\x01";
    }
    Arena arena;
    Message* const on_arena = NewMessage(p.factory.GetPrototype(p.type), &arena);
    REQUIRE(on_arena->ParseFromString(input));
    std::unique_ptr<Message> on_heap = p.New();
    REQUIRE(on_heap->ParseFromString(input));
    std::unique_ptr<Message> coded = p.New();
    REQUIRE(ParseCoded(coded.get(), input));

    for (const Message* m : {on_arena, on_heap.get(), coded.get()}) {
      REQUIRE(r->FieldSize(*m, items) == id);
      for (int i = 0; i < id; ++i) {
        const Message& item = r->GetRepeatedMessage(*m, items, i);
        CHECK(item.GetArena() == m->GetArena());
        CHECK(r->GetInt32(item, one) == i + 1);
        CHECK(r->GetString(item, text) == std::string(static_cast<size_t>((i + 1) % 7), 't'));
        REQUIRE(r->FieldSize(item, children) == c.children);
        for (int k = 0; k < c.children; ++k) {
          CHECK(r->GetInt32(r->GetRepeatedMessage(item, children, k), one) == 1000 * (i + 1) + k);
        }
      }
    }
    const std::string written = Serialize(*on_heap, true);
    CHECK(Serialize(*on_arena, true) == written);
    CHECK(Serialize(*coded, true) == written);
    // Appending a run to a field that already has elements.
    REQUIRE(on_arena->MergeFromString(ItemBytes(++id, c.children, c.group)));
    CHECK(r->FieldSize(*on_arena, items) == id);
    CHECK(r->GetInt32(r->GetRepeatedMessage(*on_arena, items, id - 1), one) == id);
  }
}

TEST_CASE("a run broken by a malformed element keeps exactly the elements made") {
  ParseFixture p;
  const FieldDescriptor* const items = p.type->FindFieldByName("items");
  const Reflection* const r = p.factory.GetPrototype(p.type)->GetReflection();
  // Enough good elements to be in the middle of a batch, then one whose `one` varint never
  // ends inside it.
  std::string input;
  for (int i = 1; i <= 10; ++i) input += ItemBytes(i, 0);
  input += Bytes("4A 02 10 FF");
  for (int i = 0; i < 5; ++i) input += ItemBytes(20 + i, 0);
  Arena arena;
  Message* const m = NewMessage(p.factory.GetPrototype(p.type), &arena);
  CHECK_FALSE(m->ParsePartialFromString(input));
  // The elements read and the one that failed; no slot of the batch left unconstructed.
  CHECK(r->FieldSize(*m, items) == 11);
  for (int i = 0; i < r->FieldSize(*m, items); ++i) {
    CHECK(r->GetRepeatedMessage(*m, items, i).GetDescriptor() == p.type);
  }
  m->Clear();
  REQUIRE(m->ParseFromString(ItemBytes(1, 2)));
  CHECK(r->FieldSize(*m, items) == 1);
}

TEST_CASE("a map entry whose closed-enum value is unknown moves whole to the unknown fields") {
  ParseFixture p;
  const std::string input = Bytes("32 04 08 07 10 63 32 04 08 08 10 01");
  for (bool coded : {false, true}) {
    CAPTURE(coded);
    std::unique_ptr<Message> m = p.New();
    REQUIRE((coded ? ParseCoded(m.get(), input) : m->ParseFromString(input)));
    const Reflection* r = m->GetReflection();
    CHECK(r->FieldSize(*m, p.type->FindFieldByName("by_id")) == 1);
    const UnknownFieldSet& unknown = r->GetUnknownFields(*m);
    REQUIRE(unknown.field_count() == 1);
    CHECK(unknown.field(0).number() == 6);
    CHECK(Hex(unknown.field(0).length_delimited()) == "08 07 10 63");
  }
}

TEST_CASE("strings that require UTF-8 fail on invalid bytes; bytes fields take any") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    f->set_syntax("proto3");
    DescriptorProto* m = AddMessage(f, "Text");
    AddField(m, "s", 1, FieldDescriptorProto::TYPE_STRING);
    AddField(m, "b", 2, FieldDescriptorProto::TYPE_BYTES);
  });
  DynamicMessageFactory factory;
  std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(file->message_type(0))));
  // The table parser logs the refusal under the field's name; kept off standard error.
  bool parsed = true;
  kvt_testing::StandardErrorOf([&] { parsed = m->ParseFromString(Bytes("0A 02 C3 28")); });
  CHECK_FALSE(parsed);
  CHECK(m->ParseFromString(Bytes("12 02 C3 28")));
  CHECK_FALSE(ParseCoded(m.get(), Bytes("0A 02 C3 28")));
  CHECK(ParseCoded(m.get(), Bytes("12 02 C3 28")));
  // Writing does not judge: invalid text set by the program goes out unchanged.
  std::unique_ptr<Message> w(NewMessage(factory.GetPrototype(file->message_type(0))));
  w->GetReflection()->SetString(w.get(), file->message_type(0)->field(0), Bytes("C3 28"));
  CHECK(Hex(Serialize(*w, false)) == "0A 02 C3 28");
}

TEST_CASE("MessageSet items keep their message as unknown whichever part comes first") {
  ParseFixture p;
  for (const char* input : {"0B 10 E8 07 1A 02 78 79 0C", "0B 1A 02 78 79 10 E8 07 0C"}) {
    CAPTURE(input);
    std::unique_ptr<Message> m = p.New("Set");
    REQUIRE(m->ParseFromString(Bytes(input)));
    CHECK(Hex(Serialize(*m, false)) == "0B 10 E8 07 1A 02 78 79 0C");
    std::unique_ptr<Message> coded = p.New("Set");
    REQUIRE(ParseCoded(coded.get(), Bytes(input)));
    CHECK(Hex(Serialize(*coded, false)) == "0B 10 E8 07 1A 02 78 79 0C");
  }
  std::unique_ptr<Message> m = p.New("Set");
  CHECK_FALSE(m->ParseFromString(Bytes("0B 10 00 1A 00 0C")));  // type id 0
  CHECK_FALSE(m->ParseFromString(Bytes("0B 10 01 1A 00")));     // no end tag
  CHECK_FALSE(ParseCoded(m.get(), Bytes("0B 10 00 1A 00 0C")));
  CHECK_FALSE(ParseCoded(m.get(), Bytes("0B 10 01 1A 00")));
}

TEST_CASE("nesting deeper than the recursion limit fails instead of overflowing the stack") {
  ParseFixture p;
  struct Case {
    const char* what;
    char open, close;
  };
  // Field 8 is a group of the message's own type; field 9 is unknown.
  for (const Case c :
       {Case{"known groups", '\x43', '\x44'}, Case{"unknown groups", '\x4B', '\x4C'}}) {
    CAPTURE(c.what);
    for (int depth : {100, 101}) {
      CAPTURE(depth);
      std::unique_ptr<Message> m = p.New();
      const std::string input = std::string(depth, c.open) + std::string(depth, c.close);
      CHECK(m->ParseFromString(input) == (depth <= 100));
      std::unique_ptr<Message> coded = p.New();
      CHECK(ParseCoded(coded.get(), input) == (depth <= 100));
    }
  }
  // Sub-messages far past the limit are refused, not a stack overflow.
  auto nest = [](int levels) {
    std::string nested;
    for (int i = 0; i < levels; ++i) {
      std::string length;
      for (size_t n = nested.size();; n >>= 7) {
        length += static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80) break;
      }
      nested = "\x3A" + length + nested;
    }
    return nested;
  };
  std::unique_ptr<Message> m = p.New();
  CHECK(m->ParseFromString(nest(50)));
  CHECK_FALSE(m->ParseFromString(nest(5000)));
  CHECK(ParseCoded(p.New().get(), nest(50)));
  CHECK_FALSE(ParseCoded(p.New().get(), nest(5000)));
}

// A type with one field of every storage form swapping distinguishes.
struct SwapFixture {
  SwapFixture() {
    file = BuildFile(&pool, [](FileDescriptorProto* f) {
      DescriptorProto* m = AddMessage(f, "Box");
      AddField(m, "id", 1);
      AddField(m, "name", 2, FieldDescriptorProto::TYPE_STRING);
      AddField(m, "sub", 3, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Box");
      AddField(m, "nums", 4, FieldDescriptorProto::TYPE_INT32,
               FieldDescriptorProto::LABEL_REPEATED);
      AddField(m, "words", 5, FieldDescriptorProto::TYPE_STRING,
               FieldDescriptorProto::LABEL_REPEATED);
      AddField(m, "items", 6, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Box");
      AddMapEntry(m, "ByNameEntry", FieldDescriptorProto::TYPE_STRING,
                  FieldDescriptorProto::TYPE_MESSAGE)
          ->mutable_field(1)
          ->set_type_name(".dyn.Box");
      AddField(m, "by_name", 7, FieldDescriptorProto::TYPE_MESSAGE,
               FieldDescriptorProto::LABEL_REPEATED, ".dyn.Box.ByNameEntry");
      m->add_oneof_decl()->set_name("pick");
      AddField(m, "n", 8)->set_oneof_index(0);
      AddField(m, "s", 9, FieldDescriptorProto::TYPE_STRING)->set_oneof_index(0);
      AddField(m, "m", 10, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_OPTIONAL,
               ".dyn.Box")
          ->set_oneof_index(0);
    });
    type = file->message_type(0);
    prototype = factory.GetPrototype(type);
    r = prototype->GetReflection();
  }
  const FieldDescriptor* F(const char* name) const { return type->FindFieldByName(name); }

  // Fills every field; `tag` tells the two sides apart. Strings are long enough to leave the
  // small-string buffer, so a string freed twice or by the wrong owner shows under ASan.
  void Fill(Message* m, int tag, bool oneof_message) const {
    const std::string text = std::string(40, static_cast<char>('a' + tag));
    r->SetInt32(m, F("id"), tag);
    r->SetString(m, F("name"), text);
    r->SetInt32(r->MutableMessage(m, F("sub")), F("id"), 10 + tag);
    r->AddInt32(m, F("nums"), tag);
    r->KVTx_AddString(m, F("words"), text);
    r->SetString(r->AddMessage(m, F("items")), F("name"), text);
    if (oneof_message) {
      r->SetString(r->MutableMessage(m, F("m")), F("name"), text);
    } else {
      r->SetString(m, F("s"), text);
    }
    std::string bytes = "\x3A";  // an entry of by_name: key `text`, value {id: tag}
    const std::string entry = "\x0A" + std::string(1, static_cast<char>(text.size())) + text +
                              "\x12\x02\x08" + std::string(1, static_cast<char>(tag));
    bytes += static_cast<char>(entry.size());
    REQUIRE(m->MergeFromString(bytes + entry));
  }

  // What Fill(tag) wrote, read back; every sub-object on the message's own arena.
  void Expect(const Message& m, int tag, bool oneof_message) const {
    const std::string text = std::string(40, static_cast<char>('a' + tag));
    Arena* const arena = m.GetArena();
    CHECK(r->GetInt32(m, F("id")) == tag);
    CHECK(r->GetString(m, F("name")) == text);
    const Message& sub = r->GetMessage(m, F("sub"));
    CHECK(r->GetInt32(sub, F("id")) == 10 + tag);
    CHECK(sub.GetArena() == arena);
    CHECK(r->GetRepeatedInt32(m, F("nums"), 0) == tag);
    CHECK(r->GetRepeatedString(m, F("words"), 0) == text);
    CHECK(r->GetRepeatedMessage(m, F("items"), 0).GetArena() == arena);
    CHECK(r->FieldSize(m, F("by_name")) == 1);
    if (oneof_message) {
      REQUIRE(r->HasField(m, F("m")));
      CHECK(r->GetMessage(m, F("m")).GetArena() == arena);
      CHECK(r->GetString(r->GetMessage(m, F("m")), F("name")) == text);
    } else {
      CHECK(r->GetString(m, F("s")) == text);
    }
    CHECK(Hex(Serialize(m, true)).find(Hex(text)) != std::string::npos);
  }

  DescriptorPool pool;
  const FileDescriptor* file;
  const Descriptor* type;
  DynamicMessageFactory factory;
  const Message* prototype;
  const Reflection* r;
};

TEST_CASE("swapping leaves every sub-object on its owner's arena") {
  enum Place { kHeap, kArenaA, kArenaB };
  struct Case {
    Place lhs, rhs;
  };
  const Case cases[] = {
      {kHeap, kHeap}, {kArenaA, kArenaA}, {kHeap, kArenaA}, {kArenaA, kHeap}, {kArenaA, kArenaB}};
  SwapFixture x;
  for (const Case c : cases) {
    for (bool whole : {true, false}) {
      CAPTURE(static_cast<int>(c.lhs));
      CAPTURE(static_cast<int>(c.rhs));
      CAPTURE(whole);
      Arena a, b;
      auto make = [&](Place place) {
        return NewMessage(x.prototype, place == kHeap ? nullptr : place == kArenaA ? &a : &b);
      };
      Message* lhs = make(c.lhs);
      Message* rhs = make(c.rhs);
      x.Fill(lhs, 1, true);
      x.Fill(rhs, 2, false);
      if (whole) {
        x.r->Swap(lhs, rhs);
      } else {
        std::vector<const FieldDescriptor*> all;
        for (int i = 0; i < x.type->field_count(); ++i) all.push_back(x.type->field(i));
        x.r->SwapFields(lhs, rhs, all);  // lists the oneof three times: swapped once
      }
      x.Expect(*lhs, 2, false);
      x.Expect(*rhs, 1, true);
      if (c.lhs == kHeap) delete lhs;
      if (c.rhs == kHeap) delete rhs;
    }
  }
}

TEST_CASE("SwapFields moves a singular sub-message to a side that had none") {
  SwapFixture x;
  Arena arena;
  std::unique_ptr<Message> heap(NewMessage(x.prototype));
  Message* on_arena = NewMessage(x.prototype, &arena);
  x.r->SetInt32(x.r->MutableMessage(heap.get(), x.F("sub")), x.F("id"), 7);
  x.r->SwapFields(heap.get(), on_arena, {x.F("sub"), x.F("id")});
  CHECK_FALSE(x.r->HasField(*heap, x.F("sub")));
  REQUIRE(x.r->HasField(*on_arena, x.F("sub")));
  CHECK(x.r->GetMessage(*on_arena, x.F("sub")).GetArena() == &arena);
  CHECK(x.r->GetInt32(x.r->GetMessage(*on_arena, x.F("sub")), x.F("id")) == 7);
}

TEST_CASE("the unsafe field swaps hand the sub-objects themselves to the other side") {
  SwapFixture x;
  using FieldSwap =
      void (Reflection::*)(Message*, Message*, const std::vector<const FieldDescriptor*>&) const;
  for (const FieldSwap swap :
       {&Reflection::UnsafeShallowSwapFields, &Reflection::UnsafeArenaSwapFields}) {
    Arena arena;
    Message* lhs = NewMessage(x.prototype, &arena);
    Message* rhs = NewMessage(x.prototype, &arena);
    x.Fill(lhs, 1, true);
    x.Fill(rhs, 2, false);
    const Message* const lhs_sub = &x.r->GetMessage(*lhs, x.F("sub"));
    std::vector<const FieldDescriptor*> all;
    for (int i = 0; i < x.type->field_count(); ++i) all.push_back(x.type->field(i));
    (x.r->*swap)(lhs, rhs, all);
    x.Expect(*lhs, 2, false);
    x.Expect(*rhs, 1, true);
    CHECK(&x.r->GetMessage(*rhs, x.F("sub")) == lhs_sub);
  }
}

TEST_CASE("space accounting counts the object and what it owns") {
  SwapFixture x;
  std::unique_ptr<Message> m(NewMessage(x.prototype));
  const size_t empty = m->SpaceUsedLong();
  CHECK(empty == static_cast<size_t>(x.factory.FindTypeInfo(x.type)->size()));
  auto* nums = static_cast<RepeatedField<int32_t>*>(x.r->MutableRawStorage(m.get(), x.F("nums")));
  nums->Add(1);
  nums->Add(2);
  CHECK(m->SpaceUsedLong() == empty);  // two elements live inside the container
  nums->Reserve(4);
  const size_t capacity = static_cast<size_t>(nums->Capacity());
  REQUIRE(capacity >= 4);
  CHECK(m->SpaceUsedLong() == empty + 4 * capacity + 8);  // the block and its 8-byte header
  x.r->SetString(m.get(), x.F("name"), std::string(100, 'x'));
  CHECK(m->SpaceUsedLong() >= empty + 4 * capacity + 8 + sizeof(std::string) + 100);
}

TEST_CASE("ListFields gives set fields and extensions in number order") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Listed");
    AddField(m, "five", 5);
    AddField(m, "one", 1, FieldDescriptorProto::TYPE_STRING);
    AddField(m, "three", 3, FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_REPEATED);
    AddField(m, "unset", 2);
    AddRange(m, 100, 200);
    AddExtension(f->add_extension(), "late", 150, ".dyn.Listed");
    AddExtension(f->add_extension(), "early", 120, ".dyn.Listed");
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(type)));
  const Reflection* r = m->GetReflection();
  r->SetInt32(m.get(), type->FindFieldByName("five"), 5);
  r->SetString(m.get(), type->FindFieldByName("one"), "x");
  r->AddInt32(m.get(), type->FindFieldByName("three"), 3);
  for (const char* name : {"late", "early"}) {
    const FieldDescriptor* ext = file->FindExtensionByName(name);
    r->MutableExtensionSet(m.get())->Set<int32_t>(ext->number(), FieldDescriptor::TYPE_INT32, 1,
                                                  ext);
  }
  std::vector<const FieldDescriptor*> listed;
  r->ListFields(*m, &listed);
  std::vector<int> numbers;
  for (const FieldDescriptor* field : listed) numbers.push_back(field->number());
  CHECK(numbers == std::vector<int>{1, 3, 5, 120, 150});
  // Written in the same order.
  CHECK(Hex(Serialize(*m, false)) == "0A 01 78 18 03 28 05 C0 07 01 B0 09 01");
}

TEST_CASE("initialization errors name paths through fields, elements and extensions") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* m = AddMessage(f, "Node");
    AddField(m, "id", 1, FieldDescriptorProto::TYPE_INT32, FieldDescriptorProto::LABEL_REQUIRED);
    AddField(m, "inner", 2, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Node");
    AddField(m, "items", 3, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_REPEATED, ".dyn.Node");
    AddRange(m, 100, 200);
    AddExtension(f->add_extension(), "ext", 100, ".dyn.Node", FieldDescriptorProto::TYPE_MESSAGE,
                 ".dyn.Node");
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);
  std::unique_ptr<Message> m(NewMessage(prototype));
  const Reflection* r = m->GetReflection();
  r->MutableMessage(m.get(), type->FindFieldByName("inner"));
  for (int i = 0; i < 4; ++i) {
    Message* item = r->AddMessage(m.get(), type->FindFieldByName("items"));
    if (i != 3) r->SetInt32(item, type->FindFieldByName("id"), i);
  }
  const FieldDescriptor* ext = file->FindExtensionByName("ext");
  r->MutableExtensionSet(m.get())->MutableMessage(ext->number(), FieldDescriptor::TYPE_MESSAGE,
                                                  *prototype, ext);
  std::vector<std::string> errors;
  m->FindInitializationErrors(&errors);
  CHECK(errors == std::vector<std::string>{"id", "inner.id", "items[3].id", "(dyn.ext).id"});
  CHECK_FALSE(m->IsInitialized());
}

// Weak fields: a holder whose field 3 is a weak Sub, whose field 5 is weak and of a type no
// file of the pool declares (its import is missing), between plain fields 1 and 4.
struct WeakPool {
  DescriptorPool pool;
  const Descriptor* holder = nullptr;
  const FieldDescriptor* weak = nullptr;
  const FieldDescriptor* gone = nullptr;
  const FieldDescriptor* plain = nullptr;

  WeakPool() {
    FileDescriptorProto empty;
    empty.set_name("empty.schema");
    empty.set_package("proto2");
    AddMessage(&empty, "Empty");
    REQUIRE(pool.BuildFile(empty) != nullptr);
    FileDescriptorProto sub;
    sub.set_name("sub.schema");
    sub.set_package("dyn");
    AddField(AddMessage(&sub, "Sub"), "x", 1);
    REQUIRE(pool.BuildFile(sub) != nullptr);
    FileDescriptorProto file;
    file.set_name("weak.schema");
    file.set_package("dyn");
    file.add_dependency("empty.schema");
    file.add_dependency("sub.schema");
    file.add_dependency("missing.schema");
    file.add_weak_dependency(1);
    file.add_weak_dependency(2);
    DescriptorProto* m = AddMessage(&file, "Holder");
    AddField(m, "a", 1);
    AddField(m, "w", 3, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_OPTIONAL,
             ".dyn.Sub")
        ->mutable_options()
        ->set_weak(true);
    AddField(m, "plain", 4, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Sub");
    AddField(m, "gone", 5, FieldDescriptorProto::TYPE_MESSAGE, FieldDescriptorProto::LABEL_OPTIONAL,
             ".dyn.Gone")
        ->mutable_options()
        ->set_weak(true);
    const FileDescriptor* built = pool.BuildFile(file);
    REQUIRE(built != nullptr);
    holder = built->message_type(0);
    weak = holder->FindFieldByName("w");
    gone = holder->FindFieldByName("gone");
    plain = holder->FindFieldByName("plain");
  }
};

TEST_CASE("weak fields have no slot: one weak-field map closes the layout") {
  WeakPool p;
  DynamicMessageFactory factory;
  factory.GetPrototype(p.holder);
  const TypeInfo* info = factory.FindTypeInfo(p.holder);
  CHECK(info->offsets[p.weak->index()] == 0x40000000u);
  CHECK(info->offsets[p.gone->index()] == 0x40000000u);
  // Weak fields take no has-bit.
  CHECK(info->has_bit_indices[p.weak->index()] == 0xFFFFFFFFu);
  const uint32_t plain_end = info->offsets[p.plain->index()] + 8;
  CHECK(info->weak_field_map_offset == static_cast<int32_t>(plain_end));
  CHECK(info->size() == info->weak_field_map_offset + 16);
  // The missing import's type reads as the empty message.
  CHECK(p.gone->message_type()->full_name() == "proto2.Empty");
}

TEST_CASE("weak fields are set, read, listed, written, parsed and cleared through reflection") {
  WeakPool p;
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(p.holder);
  const FieldDescriptor* sub_x = p.weak->message_type()->field(0);
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Arena arena;
    Message* m = NewMessage(prototype, on_arena ? &arena : nullptr);
    const Reflection* r = m->GetReflection();
    CHECK_FALSE(r->HasField(*m, p.weak));
    // Unset: the sub-type's default, and no tree made for a read.
    CHECK(&r->GetMessage(*m, p.weak) == factory.GetPrototype(p.weak->message_type()));

    r->SetInt32(m, p.holder->field(0), 1);
    Message* plain = r->MutableMessage(m, p.plain);
    plain->GetReflection()->SetInt32(plain, sub_x, 2);
    Message* w = r->MutableMessage(m, p.weak);
    w->GetReflection()->SetInt32(w, sub_x, 7);
    CHECK(w->GetArena() == m->GetArena());
    CHECK(r->HasField(*m, p.weak));
    CHECK(&r->GetMessage(*m, p.weak) == w);

    std::vector<const FieldDescriptor*> listed;
    r->ListFields(*m, &listed);
    REQUIRE(listed.size() == 3);
    CHECK(listed[1] == p.weak);  // in number order, between the plain fields

    // On the wire exactly like an ordinary message field.
    const std::string bytes = Serialize(*m, false);
    CHECK(Hex(bytes) == "08 01 1A 02 08 07 22 02 08 02");
    Message* parsed = NewMessage(prototype, on_arena ? &arena : nullptr);
    REQUIRE(parsed->ParseFromString(bytes));
    CHECK(r->HasField(*parsed, p.weak));
    const Message& read = r->GetMessage(*parsed, p.weak);
    CHECK(read.GetReflection()->GetInt32(read, sub_x) == 7);

    // Merging into a present weak field merges the messages.
    Message* other = NewMessage(prototype);
    r->MutableMessage(other, p.weak);  // present, empty
    other->CheckTypeAndMergeFrom(*parsed);
    CHECK(Serialize(*other, false) == bytes);
    delete other;

    r->ClearField(m, p.weak);
    CHECK_FALSE(r->HasField(*m, p.weak));
    CHECK(Hex(Serialize(*m, false)) == "08 01 22 02 08 02");
    r->ClearField(m, p.weak);  // absent: nothing changes
    parsed->Clear();
    CHECK_FALSE(r->HasField(*parsed, p.weak));
    CHECK(parsed->ByteSizeLong() == 0);
    if (!on_arena) {
      delete m;
      delete parsed;
    }
  }
}

TEST_CASE("weak sub-messages change owners like other sub-messages") {
  WeakPool p;
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(p.holder);
  const Message* sub_prototype = factory.GetPrototype(p.weak->message_type());
  const FieldDescriptor* sub_x = p.weak->message_type()->field(0);
  const auto x_of = [&](const Message& sub) { return sub.GetReflection()->GetInt32(sub, sub_x); };
  Arena arena;

  SUBCASE("released from an arena message: a heap copy; the arena keeps its own") {
    Message* m = NewMessage(prototype, &arena);
    const Reflection* r = m->GetReflection();
    Message* held = r->MutableMessage(m, p.weak);
    held->GetReflection()->SetInt32(held, sub_x, 4);
    std::unique_ptr<Message> released(r->ReleaseMessage(m, p.weak));
    REQUIRE(released != nullptr);
    CHECK(released->GetArena() == nullptr);
    CHECK(released.get() != held);
    CHECK(x_of(*released) == 4);
    CHECK_FALSE(r->HasField(*m, p.weak));
    CHECK(r->ReleaseMessage(m, p.weak) == nullptr);
  }
  SUBCASE("a heap sub-message handed to an arena message is copied there") {
    Message* m = NewMessage(prototype, &arena);
    const Reflection* r = m->GetReflection();
    Message* sub = NewMessage(sub_prototype);
    sub->GetReflection()->SetInt32(sub, sub_x, 9);
    r->SetAllocatedMessage(m, sub, p.weak);
    CHECK(r->GetMessage(*m, p.weak).GetArena() == &arena);
    CHECK(x_of(r->GetMessage(*m, p.weak)) == 9);
    r->SetAllocatedMessage(m, nullptr, p.weak);
    CHECK_FALSE(r->HasField(*m, p.weak));
  }
  SUBCASE("a heap message adopts and replaces without copying") {
    std::unique_ptr<Message> m(NewMessage(prototype));
    const Reflection* r = m->GetReflection();
    Message* first = NewMessage(sub_prototype);
    r->SetAllocatedMessage(m.get(), first, p.weak);
    CHECK(&r->GetMessage(*m, p.weak) == first);
    Message* second = NewMessage(sub_prototype);
    r->UnsafeArenaSetAllocatedMessage(m.get(), second, p.weak);  // frees `first`
    CHECK(&r->GetMessage(*m, p.weak) == second);
    Message* taken = r->UnsafeArenaReleaseMessage(m.get(), p.weak);
    CHECK(taken == second);
    delete taken;
  }
  SUBCASE("swapping moves weak fields both ways, across arenas too") {
    std::unique_ptr<Message> heap(NewMessage(prototype));
    Message* on_arena = NewMessage(prototype, &arena);
    const Reflection* r = heap->GetReflection();
    Message* sub = r->MutableMessage(heap.get(), p.weak);
    sub->GetReflection()->SetInt32(sub, sub_x, 5);
    r->Swap(heap.get(), on_arena);
    CHECK_FALSE(r->HasField(*heap, p.weak));
    REQUIRE(r->HasField(*on_arena, p.weak));
    CHECK(r->GetMessage(*on_arena, p.weak).GetArena() == &arena);
    CHECK(x_of(r->GetMessage(*on_arena, p.weak)) == 5);
    std::unique_ptr<Message> other(NewMessage(prototype));
    r->Swap(on_arena, other.get());
    r->Swap(heap.get(), other.get());  // same side: the maps change places
    CHECK(x_of(r->GetMessage(*heap, p.weak)) == 5);
    CHECK_FALSE(r->HasField(*other, p.weak));
  }
  SUBCASE("space accounting adds each weak sub-message and its map entry") {
    std::unique_ptr<Message> m(NewMessage(prototype));
    const Reflection* r = m->GetReflection();
    const size_t empty = m->SpaceUsedLong();
    const Message* sub = r->MutableMessage(m.get(), p.weak);
    CHECK(m->SpaceUsedLong() == empty + sub->SpaceUsedLong() + 24);
  }
}

TEST_CASE("a weak field whose type is missing keeps its bytes through the empty message") {
  WeakPool p;
  DynamicMessageFactory factory;
  std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(p.holder)));
  // Field 5, holding field 1 = 5 and field 2 = "hi" of a type this pool does not know.
  const std::string bytes("\x2A\x06\x08\x05\x12\x02hi", 8);
  REQUIRE(m->ParseFromString(bytes));
  const Reflection* r = m->GetReflection();
  REQUIRE(r->HasField(*m, p.gone));
  const Message& held = r->GetMessage(*m, p.gone);
  CHECK(held.GetDescriptor()->full_name() == "proto2.Empty");
  CHECK(held.GetReflection()->GetUnknownFields(held).field_count() == 2);
  CHECK(Serialize(*m, false) == bytes);
  std::unique_ptr<Message> copy(NewMessage(factory.GetPrototype(p.holder)));
  copy->CheckTypeAndMergeFrom(*m);
  CHECK(Serialize(*copy, false) == bytes);
}

TEST_CASE("the eager parse walks a tree breadth first and leaves it as it was") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    DescriptorProto* node = AddMessage(f, "Node");
    AddField(node, "id", 1);
    AddField(node, "child", 2, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Node");
    AddField(node, "children", 3, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_REPEATED, ".dyn.Node");
    AddMapEntry(node, "ByNameEntry", FieldDescriptorProto::TYPE_STRING,
                FieldDescriptorProto::TYPE_MESSAGE)
        ->mutable_field(1)
        ->set_type_name(".dyn.Node");
    AddField(node, "by_name", 4, FieldDescriptorProto::TYPE_MESSAGE,
             FieldDescriptorProto::LABEL_REPEATED, ".dyn.Node.ByNameEntry");
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  const Message* prototype = factory.GetPrototype(type);

  SUBCASE("nothing to parse: singular, repeated and map sub-messages are visited, unchanged") {
    std::unique_ptr<Message> root(NewMessage(prototype));
    // child { id: 1 } children { id: 2 } children {} by_name { key: "k" value { id: 3 } }
    const std::string bytes = Bytes("12 02 08 01 1A 02 08 02 1A 00 22 07 0A 01 6B 12 02 08 03");
    REQUIRE(root->ParseFromString(bytes));
    EagerParseLazyField(*root);
    EagerParseLazyFieldIgnoreUnparsed(*root);
    CHECK(Hex(Serialize(*root, true)) == Hex(bytes));
    std::unique_ptr<Message> empty(NewMessage(prototype));
    EagerParseLazyField(*empty);
    CHECK(empty->ByteSizeLong() == 0);
  }
  SUBCASE("a chain far deeper than any parse allows costs no stack") {
    Arena arena;  // the arena frees the chain without recursing through it
    Message* root = NewMessage(prototype, &arena);
    const Reflection* r = root->GetReflection();
    const FieldDescriptor* child = type->FindFieldByName("child");
    Message* at = root;
    for (int depth = 0; depth < 200000; ++depth) at = r->MutableMessage(at, child);
    r->SetInt32(at, type->FindFieldByName("id"), 9);
    EagerParseLazyField(*root);
    CHECK(r->GetInt32(*at, type->FindFieldByName("id")) == 9);
  }
}

TEST_CASE("the eager parse refuses types with weak fields, also below the root") {
  WeakPool p;
  DescriptorPool& pool = p.pool;
  FileDescriptorProto outer;
  outer.set_name("outer.schema");
  outer.set_package("dyn");
  outer.add_dependency("weak.schema");
  AddField(AddMessage(&outer, "Outer"), "holder", 1, FieldDescriptorProto::TYPE_MESSAGE,
           FieldDescriptorProto::LABEL_OPTIONAL, ".dyn.Holder");
  const FileDescriptor* built = pool.BuildFile(outer);
  REQUIRE(built != nullptr);
  DynamicMessageFactory factory;
  std::unique_ptr<Message> holder(NewMessage(factory.GetPrototype(p.holder)));
  KVT_CHECK_DEATH(EagerParseLazyField(*holder), "weak fields are not supported");
  std::unique_ptr<Message> top(NewMessage(factory.GetPrototype(built->message_type(0))));
  top->GetReflection()->MutableMessage(top.get(), built->message_type(0)->field(0));
  KVT_CHECK_DEATH(EagerParseLazyFieldIgnoreUnparsed(*top), "weak fields are not supported");
}

TEST_CASE("long packed runs written across small output blocks read back the same values") {
  DescriptorPool pool;
  const FileDescriptor* file = BuildFile(&pool, [](FileDescriptorProto* f) {
    f->set_syntax("proto3");
    DescriptorProto* m = AddMessage(f, "Runs");
    AddField(m, "u32", 1, Label::TYPE_UINT32, Label::LABEL_REPEATED);
    AddField(m, "s32", 2, Label::TYPE_SINT32, Label::LABEL_REPEATED);
    AddField(m, "i32", 3, Label::TYPE_INT32, Label::LABEL_REPEATED);
    AddField(m, "u64", 4, Label::TYPE_UINT64, Label::LABEL_REPEATED);
  });
  const Descriptor* type = file->message_type(0);
  DynamicMessageFactory factory;
  std::unique_ptr<Message> m(NewMessage(factory.GetPrototype(type)));
  const Reflection* r = m->GetReflection();
  // Values of every varint length, negative ones included (ten bytes as int32).
  for (int i = 0; i < 3000; ++i) {
    const int32_t v = (i % 2 == 0 ? 1 : -1) * (i * 7919 % (1 << (i % 31)));
    r->AddUInt32(m.get(), type->field(0), static_cast<uint32_t>(v));
    r->AddInt32(m.get(), type->field(1), v);
    r->AddInt32(m.get(), type->field(2), v);
    r->AddUInt64(m.get(), type->field(3), static_cast<uint64_t>(v) << (i % 32));
  }
  const size_t size = m->ByteSizeLong();
  for (const int block : {-1, 7, 100}) {
    CAPTURE(block);
    std::string out(size, '\0');
    {
      io::ArrayOutputStream zero_copy(out.data(), static_cast<int>(out.size()), block);
      io::CodedOutputStream coded(&zero_copy);
      REQUIRE(m->SerializePartialToCodedStream(&coded));
      CHECK(coded.ByteCount() == static_cast<int64_t>(size));
    }
    std::unique_ptr<Message> back(NewMessage(factory.GetPrototype(type)));
    REQUIRE(back->ParseFromString(out));
    for (int f = 0; f < 4; ++f) {
      CAPTURE(f);
      REQUIRE(r->FieldSize(*back, type->field(f)) == 3000);
    }
    int first_difference = -1;
    for (int i = 0; i < 3000 && first_difference < 0; ++i) {
      const bool same = r->GetRepeatedUInt32(*back, type->field(0), i) ==
                            r->GetRepeatedUInt32(*m, type->field(0), i) &&
                        r->GetRepeatedInt32(*back, type->field(1), i) ==
                            r->GetRepeatedInt32(*m, type->field(1), i) &&
                        r->GetRepeatedInt32(*back, type->field(2), i) ==
                            r->GetRepeatedInt32(*m, type->field(2), i) &&
                        r->GetRepeatedUInt64(*back, type->field(3), i) ==
                            r->GetRepeatedUInt64(*m, type->field(3), i);
      if (!same) first_difference = i;
    }
    CHECK(first_difference == -1);
  }
}

}  // namespace
}  // namespace KVTx_proto2
