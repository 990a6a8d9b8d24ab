#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/message.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/orbano/any.schema.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace KVTx_proto2 {
namespace {

using kvt::fulltest::Kinds;

const FieldDescriptor* Field(const char* name) {
  const FieldDescriptor* const field = Kinds::descriptor()->FindFieldByName(name);
  REQUIRE(field != nullptr);
  return field;
}

// A Kinds on the heap or on an arena, as the case asks.
struct Owned {
  explicit Owned(bool on_arena)
      : arena(on_arena ? std::make_unique<Arena>() : nullptr),
        message(static_cast<Kinds*>(Kinds::default_instance().New(arena.get()))) {}
  ~Owned() {
    if (arena == nullptr) delete message;
  }
  std::unique_ptr<Arena> arena;
  Kinds* message;
};

using Setter = void (*)(const Reflection*, Message*, const FieldDescriptor*);
using Reader = bool (*)(const Reflection*, const Message&, const FieldDescriptor*);
using Generated = bool (*)(const Kinds&);

TEST_CASE("reflection reads defaults and writes every singular kind") {
  struct Case {
    const char* field;
    Reader is_default;
    Setter set;
    Reader is_set;
    Generated generated_sees_it;
  };
  const Case cases[] = {
      {"i32", [](auto r, auto& m, auto f) { return r->GetInt32(m, f) == -7; },
       [](auto r, auto m, auto f) { r->SetInt32(m, f, -100); },
       [](auto r, auto& m, auto f) { return r->GetInt32(m, f) == -100; },
       [](const Kinds& k) { return k.i32() == -100; }},
      {"i64", [](auto r, auto& m, auto f) { return r->GetInt64(m, f) == 0; },
       [](auto r, auto m, auto f) { r->SetInt64(m, f, int64_t{1} << 40); },
       [](auto r, auto& m, auto f) { return r->GetInt64(m, f) == int64_t{1} << 40; },
       [](const Kinds& k) { return k.i64() == int64_t{1} << 40; }},
      {"u32", [](auto r, auto& m, auto f) { return r->GetUInt32(m, f) == 0; },
       [](auto r, auto m, auto f) { r->SetUInt32(m, f, 0xFFFFFFFFu); },
       [](auto r, auto& m, auto f) { return r->GetUInt32(m, f) == 0xFFFFFFFFu; },
       [](const Kinds& k) { return k.u32() == 0xFFFFFFFFu; }},
      {"x64", [](auto r, auto& m, auto f) { return r->GetUInt64(m, f) == 0; },
       [](auto r, auto m, auto f) { r->SetUInt64(m, f, ~uint64_t{0}); },
       [](auto r, auto& m, auto f) { return r->GetUInt64(m, f) == ~uint64_t{0}; },
       [](const Kinds& k) { return k.x64() == ~uint64_t{0}; }},
      {"s32", [](auto r, auto& m, auto f) { return r->GetInt32(m, f) == 0; },
       [](auto r, auto m, auto f) { r->SetInt32(m, f, -3); },
       [](auto r, auto& m, auto f) { return r->GetInt32(m, f) == -3; },
       [](const Kinds& k) { return k.s32() == -3; }},
      {"f32", [](auto r, auto& m, auto f) { return r->GetFloat(m, f) == 0.0f; },
       [](auto r, auto m, auto f) { r->SetFloat(m, f, 1.5f); },
       [](auto r, auto& m, auto f) { return r->GetFloat(m, f) == 1.5f; },
       [](const Kinds& k) { return k.f32() == 1.5f; }},
      {"f64", [](auto r, auto& m, auto f) { return r->GetDouble(m, f) == 2.5; },
       [](auto r, auto m, auto f) { r->SetDouble(m, f, -0.0); },
       [](auto r, auto& m, auto f) { return std::signbit(r->GetDouble(m, f)); },
       [](const Kinds& k) { return k.has_f64() && k.f64() == 0.0; }},
      {"flag", [](auto r, auto& m, auto f) { return r->GetBool(m, f); },
       [](auto r, auto m, auto f) { r->SetBool(m, f, false); },
       [](auto r, auto& m, auto f) { return !r->GetBool(m, f); },
       [](const Kinds& k) { return k.has_flag() && !k.flag(); }},
      {"text", [](auto r, auto& m, auto f) { return r->GetString(m, f) == "hello"; },
       [](auto r, auto m, auto f) { r->SetString(m, f, std::string(40, 'x')); },
       [](auto r, auto& m, auto f) {
         std::string scratch;
         return r->GetStringReference(m, f, &scratch) == std::string(40, 'x');
       },
       [](const Kinds& k) { return k.text() == std::string(40, 'x'); }},
      {"color", [](auto r, auto& m, auto f) { return r->GetEnumValue(m, f) == 2; },
       [](auto r, auto m, auto f) { r->SetEnumValue(m, f, 7); },
       [](auto r, auto& m, auto f) { return r->GetEnum(m, f)->name() == "COLOR_BLUE"; },
       [](const Kinds& k) { return k.color() == kvt::fulltest::COLOR_BLUE; }},
      {"child",
       // Unset, the default instance; cleared, the same sub-message kept, setting nothing.
       [](auto r, auto& m, auto f) {
         const auto& child = static_cast<const Kinds::Child&>(r->GetMessage(m, f));
         return &child == &Kinds::Child::default_instance() || child.ByteSizeLong() == 0;
       },
       [](auto r, auto m, auto f) {
         static_cast<Kinds::Child*>(r->MutableMessage(m, f))->set_value(9);
       },
       [](auto r, auto& m, auto f) {
         return static_cast<const Kinds::Child&>(r->GetMessage(m, f)).value() == 9;
       },
       [](const Kinds& k) { return k.child().value() == 9; }},
  };
  for (bool on_arena : {false, true}) {
    for (const Case& c : cases) {
      CAPTURE(on_arena);
      CAPTURE(c.field);
      Owned owned(on_arena);
      Kinds& kinds = *owned.message;
      const Reflection* const reflection = kinds.GetReflection();
      const FieldDescriptor* const field = Field(c.field);
      CHECK_FALSE(reflection->HasField(kinds, field));
      CHECK(c.is_default(reflection, kinds, field));
      c.set(reflection, &kinds, field);
      CHECK(reflection->HasField(kinds, field));
      CHECK(c.is_set(reflection, kinds, field));
      CHECK(c.generated_sees_it(kinds));
      // What reflection wrote, the parser reads back.
      Kinds parsed;
      REQUIRE(parsed.ParsePartialFromString(kinds.SerializePartialAsString()));
      CHECK(c.generated_sees_it(parsed));
      reflection->ClearField(&kinds, field);
      CHECK_FALSE(reflection->HasField(kinds, field));
      CHECK(c.is_default(reflection, kinds, field));
      CHECK(kinds.SerializePartialAsString().empty());
    }
  }
}

// The reflection writer's bytes for a whole message.
std::string WriteByReflection(const Message& message) {
  std::string out(internal::WireFormat::ByteSize(message), '\0');
  io::EpsCopyOutputStream stream(out.data(), static_cast<int>(out.size()), false);
  uint8_t* const end = internal::WireFormat::_InternalSerialize(
      message, reinterpret_cast<uint8_t*>(out.data()), &stream);
  CHECK(end == reinterpret_cast<uint8_t*>(out.data()) + out.size());
  return out;
}

TEST_CASE("reflection reads and writes strings in every storage a compiled class keeps") {
  using kvt::fulltest::Stored;
  // Long enough to leave any small-string buffer, so a buffer freed by the wrong owner shows.
  const std::string first(40, 'a');
  const std::string second(50, 'b');
  struct Case {
    const char* field;
    std::string (*generated)(const Stored&);  // the value, or the last element, as generated
  };
  const Case cases[] = {
      {"plain", [](const Stored& m) { return std::string(m.plain()); }},
      {"inlined", [](const Stored& m) { return std::string(m.inlined()); }},
      {"cord", [](const Stored& m) { return std::string(m.cord()); }},
      {"piece", [](const Stored& m) { return std::string(m.piece()); }},
      {"one_cord", [](const Stored& m) { return std::string(m.one_cord()); }},
      {"one_piece", [](const Stored& m) { return std::string(m.one_piece()); }},
      {"cords",
       [](const Stored& m) {
         return m.cords_size() == 0 ? std::string() : std::string(m.cords(m.cords_size() - 1));
       }},
      {"pieces",
       [](const Stored& m) {
         return m.pieces_size() == 0 ? std::string() : std::string(m.pieces(m.pieces_size() - 1));
       }},
  };
  for (const Case& c : cases) {
    for (const bool on_arena : {false, true}) {
      const std::string name = c.field;
      CAPTURE(name);
      CAPTURE(on_arena);
      Arena arena;
      Arena* const where = on_arena ? &arena : nullptr;
      auto make = [&](Arena* a) { return static_cast<Stored*>(Stored::default_instance().New(a)); };
      std::unique_ptr<Stored> heap_owner;
      Stored* const m = make(where);
      if (!on_arena) heap_owner.reset(m);
      const Reflection* const r = m->GetReflection();
      const FieldDescriptor* const f = Stored::descriptor()->FindFieldByName(c.field);
      REQUIRE(f != nullptr);
      const bool repeated = f->is_repeated();
      auto value = [&](const Message& msg) {
        if (!repeated) return r->GetString(msg, f);
        const int size = r->FieldSize(msg, f);
        return size == 0 ? std::string() : r->GetRepeatedString(msg, f, size - 1);
      };
      auto reference = [&](const Message& msg) {
        std::string scratch;
        return repeated ? r->GetRepeatedStringReference(msg, f, 0, &scratch)
                        : r->GetStringReference(msg, f, &scratch);
      };
      auto present = [&](const Message& msg) {
        return repeated ? r->FieldSize(msg, f) > 0 : r->HasField(msg, f);
      };

      CHECK_FALSE(present(*m));
      CHECK(value(*m).empty());
      const size_t empty_space = m->SpaceUsedLong();
      repeated ? r->KVTx_AddString(m, f, first) : r->SetString(m, f, first);
      CHECK(present(*m));
      CHECK(value(*m) == first);
      CHECK(reference(*m) == first);
      if (!repeated) CHECK(std::string(r->GetCord(*m, f)) == first);
      CHECK(c.generated(*m) == first);
      // On the heap every form owns a buffer that space accounting sees (on an arena a piece
      // copies into arena blocks, which are not the message's own).
      if (!on_arena) CHECK(m->SpaceUsedLong() > empty_space);
      if (repeated) {
        r->SetRepeatedString(m, f, 0, second);
      } else {
        r->SetString(m, f, KVTx_corex::Cord(second));
      }
      CHECK(value(*m) == second);

      // Both writers agree, and each parser reads the bytes back into the same storage.
      const std::string bytes = m->SerializeAsString();
      CHECK(WriteByReflection(*m) == bytes);
      Stored* const by_context = make(where);
      Stored* const by_stream = make(where);
      std::unique_ptr<Stored> owners[2];
      if (!on_arena) owners[0].reset(by_context), owners[1].reset(by_stream);
      REQUIRE(internal::WireFormat::MergeFieldFromString(by_context, bytes, 100));
      io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
      REQUIRE(internal::WireFormat::ParseAndMergePartial(&input, by_stream));
      CHECK(c.generated(*by_context) == second);
      CHECK(c.generated(*by_stream) == second);

      // Merge appends to a repeated field and replaces a singular value.
      Stored merged;
      r->SetString(&merged, Stored::descriptor()->FindFieldByName("plain"), "kept");
      internal::ReflectionOps::Merge(*m, &merged);
      CHECK(c.generated(merged) == second);
      CHECK(merged.plain() == (std::string_view(c.field) == "plain" ? second : "kept"));

      // Swapping with a heap message exchanges the values whatever the arenas.
      Stored other;
      r->Swap(m, &other);
      CHECK_FALSE(present(*m));
      CHECK(c.generated(other) == second);
      r->Swap(m, &other);
      CHECK(c.generated(*m) == second);

      r->ClearField(m, f);
      CHECK_FALSE(present(*m));
      CHECK(value(*m).empty());
      CHECK(m->SerializeAsString().empty());
    }
  }
}

TEST_CASE("reflection adds, replaces, counts and clears repeated elements") {
  for (bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Owned owned(on_arena);
    Kinds& kinds = *owned.message;
    const Reflection* const reflection = kinds.GetReflection();
    reflection->AddInt32(&kinds, Field("numbers"), 4);
    reflection->AddInt32(&kinds, Field("numbers"), 5);
    reflection->SetRepeatedInt32(&kinds, Field("numbers"), 0, -1);
    reflection->KVTx_AddString(&kinds, Field("texts"), "a");
    reflection->SetRepeatedString(&kinds, Field("texts"), 0, "b");
    reflection->AddEnumValue(&kinds, Field("colors"), 1);
    static_cast<Kinds::Child*>(reflection->AddMessage(&kinds, Field("children")))->set_value(3);
    static_cast<Kinds::Child*>(reflection->MutableRepeatedMessage(&kinds, Field("children"), 0))
        ->add_notes("n");
    kinds.mutable_counts()->insert({"k", 1});
    // Containers of 8-byte and 1-byte elements keep their sizes differently from 4-byte ones.
    for (int i = 0; i < 3; ++i) {
      reflection->AddDouble(&kinds, Field("ratios"), 0.5 * i);
      reflection->AddBool(&kinds, Field("switches"), i == 1);
    }

    CHECK(reflection->FieldSize(kinds, Field("numbers")) == 2);
    CHECK(reflection->GetRepeatedInt32(kinds, Field("numbers"), 0) == -1);
    CHECK(kinds.numbers(1) == 5);
    CHECK(reflection->GetRepeatedString(kinds, Field("texts"), 0) == "b");
    CHECK(reflection->GetRepeatedEnumValue(kinds, Field("colors"), 0) == 1);
    const auto& child = static_cast<const Kinds::Child&>(
        reflection->GetRepeatedMessage(kinds, Field("children"), 0));
    CHECK(child.value() == 3);
    CHECK(child.notes(0) == "n");
    CHECK(child.GetArena() == kinds.GetArena());
    CHECK(reflection->FieldSize(kinds, Field("counts")) == 1);
    CHECK(reflection->FieldSize(kinds, Field("ratios")) == 3);
    CHECK(reflection->GetRepeatedDouble(kinds, Field("ratios"), 2) == 1.0);
    CHECK(reflection->FieldSize(kinds, Field("switches")) == 3);
    CHECK(reflection->GetRepeatedBool(kinds, Field("switches"), 1));

    for (const char* name :
         {"numbers", "texts", "colors", "children", "counts", "ratios", "switches"}) {
      CAPTURE(name);
      CHECK_FALSE(reflection->IsRepeatedOrMapFieldEmpty(kinds, Field(name)));
      reflection->ClearField(&kinds, Field(name));
      CHECK(reflection->FieldSize(kinds, Field(name)) == 0);
      CHECK(reflection->IsRepeatedOrMapFieldEmpty(kinds, Field(name)));
    }
    CHECK(kinds.SerializeAsString().empty());
  }
}

TEST_CASE("setting a oneof member through reflection clears the member that was set") {
  Kinds kinds;
  const Reflection* const reflection = kinds.GetReflection();
  const OneofDescriptor* const choice = Field("name")->containing_oneof();
  CHECK(reflection->GetOneofFieldDescriptor(kinds, choice) == nullptr);
  reflection->SetString(&kinds, Field("name"), "first");
  CHECK(reflection->GetOneofFieldDescriptor(kinds, choice) == Field("name"));
  // Another member's read gives its default while the first is set.
  CHECK(reflection->GetInt64(kinds, Field("id")) == 0);
  CHECK_FALSE(reflection->HasField(kinds, Field("id")));
  static_cast<Kinds::Child*>(reflection->MutableMessage(&kinds, Field("picked")))->set_value(1);
  CHECK(kinds.has_picked());
  CHECK_FALSE(kinds.has_name());
  reflection->SetInt64(&kinds, Field("id"), 12);
  CHECK(kinds.id() == 12);
  CHECK(reflection->GetString(kinds, Field("name")).empty());
  // Clearing a member that is not the set one leaves the set one.
  reflection->ClearField(&kinds, Field("name"));
  CHECK(kinds.id() == 12);
  reflection->ClearField(&kinds, Field("id"));
  CHECK_FALSE(reflection->HasOneof(kinds, choice));
  reflection->SetInt64(&kinds, Field("id"), 12);
  reflection->ClearOneof(&kinds, choice);
  CHECK_FALSE(reflection->HasOneof(kinds, choice));
  CHECK(kinds.SerializeAsString().empty());
}

TEST_CASE("a closed enum keeps numbers it does not name as unknown varints") {
  struct Case {
    int value;
    std::string unknown_bytes;  // as written after the known fields
  };
  const Case cases[] = {
      {5, std::string("\x80\x01\x05", 3)},
      {-1, std::string("\x80\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x01", 12)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.value);
    Kinds kinds;
    const Reflection* const reflection = kinds.GetReflection();
    reflection->SetEnumValue(&kinds, Field("color"), c.value);
    CHECK_FALSE(kinds.has_color());
    reflection->AddEnumValue(&kinds, Field("colors"), c.value);
    CHECK(kinds.colors_size() == 0);
    REQUIRE(kinds.unknown_fields().field_count() == 2);
    CHECK(kinds.unknown_fields().field(0).varint() == static_cast<uint64_t>(int64_t{c.value}));
    CHECK(kinds.SerializeAsString().substr(0, c.unknown_bytes.size()) == c.unknown_bytes);
  }
}

TEST_CASE("sub-messages handed to or taken from reflection change owner by copy") {
  // Where the handed-in child lives: 0 the heap, 1 the parent's arena, 2 another arena.
  for (bool parent_on_arena : {false, true}) {
    for (int home : {0, 1, 2}) {
      CAPTURE(parent_on_arena);
      CAPTURE(home);
      Owned owned(parent_on_arena);
      Kinds& kinds = *owned.message;
      const Reflection* const reflection = kinds.GetReflection();
      Arena other;
      Arena* const child_arena = home == 0 ? nullptr : home == 1 ? kinds.GetArena() : &other;
      auto* child = static_cast<Kinds::Child*>(Kinds::Child::default_instance().New(child_arena));
      child->set_value(5);
      const bool adopted = child_arena == kinds.GetArena();
      reflection->SetAllocatedMessage(&kinds, child, Field("child"));
      CHECK(kinds.child().value() == 5);
      CHECK(kinds.child().GetArena() == kinds.GetArena());
      CHECK((&kinds.child() == child) == adopted);

      Message* released = reflection->ReleaseMessage(&kinds, Field("child"));
      REQUIRE(released != nullptr);
      CHECK(released->GetArena() == nullptr);
      CHECK(static_cast<Kinds::Child*>(released)->value() == 5);
      CHECK_FALSE(kinds.has_child());
      delete released;
      CHECK(reflection->ReleaseMessage(&kinds, Field("child")) == nullptr);
    }
  }
}

TEST_CASE("reflection misuse ends the process with a report") {
  Kinds kinds;
  const Reflection* const reflection = kinds.GetReflection();
  KVT_CHECK_DEATH(reflection->GetInt32(kinds, Field("numbers")),
                  "Field is repeated; the method requires a singular field.");
  KVT_CHECK_DEATH(reflection->AddInt32(&kinds, Field("i32"), 1),
                  "Field is singular; the method requires a repeated field.");
  KVT_CHECK_DEATH(reflection->GetInt32(kinds, Field("i64")),
                  "  Method      : proto2::Reflection::GetInt32\n"
                  "  Message type: kvt.fulltest.Kinds\n"
                  "  Field       : kvt.fulltest.Kinds.i64\n"
                  "  Problem     : Field is not the right type for this message:\n"
                  "    Expected  : CPPTYPE_INT32\n"
                  "    Field type: CPPTYPE_INT64");
  KVT_CHECK_DEATH(reflection->GetInt32(kinds, Kinds::Child::descriptor()->FindFieldByName("value")),
                  "Field does not match message type.");
}

// A field of any test type by name, extensions included.
const FieldDescriptor* AnyField(const Message& message, const char* name) {
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
  if (field == nullptr) {
    for (const char* scope : {"kvt.fulltest.", "kvt.fulltest.Scope."}) {
      if (field == nullptr) {
        field = DescriptorPool::generated_pool()->FindExtensionByName(std::string(scope) + name);
      }
    }
  }
  REQUIRE(field != nullptr);
  return field;
}

TEST_CASE("RemoveLast drops the last element of every kind of repeated field") {
  using Add = void (*)(const Reflection*, Message*, const FieldDescriptor*, int);
  const struct {
    const Message& prototype;
    const char* field;
    Add add;
  } cases[] = {
      {Kinds::default_instance(), "numbers",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddInt32(m, f, i + 5);
       }},
      {Kinds::default_instance(), "ratios",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddDouble(m, f, i + 0.5);
       }},
      {Kinds::default_instance(), "switches",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddBool(m, f, i == 0);
       }},
      {Kinds::default_instance(), "colors",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddEnumValue(m, f, i == 0 ? 1 : 7);
       }},
      {Kinds::default_instance(), "texts",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->KVTx_AddString(m, f, std::string(i + 1, 't'));
       }},
      {Kinds::default_instance(), "children",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         Message* child = r->AddMessage(m, f);
         child->GetReflection()->SetInt32(child, child->GetDescriptor()->field(0), i + 1);
       }},
      {Kinds::default_instance(), "by_id",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         Message* entry = r->AddMessage(m, f);
         entry->GetReflection()->SetInt32(entry, entry->GetDescriptor()->field(0), i + 1);
       }},
      {kvt::fulltest::Stored::default_instance(), "cords",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->KVTx_AddString(m, f, std::string(i + 1, 'c'));
       }},
      {kvt::fulltest::Stored::default_instance(), "pieces",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->KVTx_AddString(m, f, std::string(i + 1, 'p'));
       }},
      {kvt::fulltest::Extended::default_instance(), "ext_list",
       [](const Reflection* r, Message* m, const FieldDescriptor* f, int i) {
         r->AddInt64(m, f, -i - 1);
       }},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype :
         {&c.prototype, factory.GetPrototype(c.prototype.GetDescriptor())}) {
      CAPTURE(std::string(c.field));
      const std::unique_ptr<Message> two(static_cast<Message*>(prototype->New(nullptr)));
      const std::unique_ptr<Message> one(static_cast<Message*>(prototype->New(nullptr)));
      const Reflection* reflection = two->GetReflection();
      const FieldDescriptor* field = AnyField(*two, c.field);
      c.add(reflection, two.get(), field, 0);
      c.add(reflection, two.get(), field, 1);
      c.add(reflection, one.get(), field, 0);
      reflection->RemoveLast(two.get(), field);
      CHECK(reflection->FieldSize(*two, field) == 1);
      CHECK(two->SerializePartialAsString() == one->SerializePartialAsString());
    }
  }
}

TEST_CASE("message elements are released and adopted by their owners' rules") {
  for (const bool on_arena : {false, true}) {
    CAPTURE(on_arena);
    Owned owned(on_arena);
    Message* message = owned.message;
    const Reflection* reflection = message->GetReflection();
    const FieldDescriptor* children = Field("children");

    // A removed element is kept and handed out again by the next add.
    Message* first = reflection->AddMessage(message, children);
    reflection->RemoveLast(message, children);
    CHECK(reflection->AddMessage(message, children) == first);

    // Adopting a heap element, then releasing it: the caller owns what comes back.
    auto* adopted = new Kinds::Child();
    adopted->set_value(4);
    reflection->AddAllocatedMessage(message, children, adopted);
    REQUIRE(reflection->FieldSize(*message, children) == 2);
    std::unique_ptr<Message> released(reflection->ReleaseLast(message, children));
    CHECK(reflection->FieldSize(*message, children) == 1);
    CHECK(released->GetArena() == nullptr);
    CHECK(static_cast<Kinds::Child&>(*released).value() == 4);

    // The unsafe forms move the objects themselves, arena ones included.
    auto* same_owner =
        static_cast<Kinds::Child*>(Kinds::Child::default_instance().New(owned.arena.get()));
    same_owner->set_value(9);
    reflection->UnsafeArenaAddAllocatedMessage(message, children, same_owner);
    Message* back = reflection->UnsafeArenaReleaseLast(message, children);
    CHECK(back == same_owner);
    reflection->UnsafeArenaSetAllocatedMessage(message, same_owner, Field("picked"));
    CHECK(&reflection->GetMessage(*message, Field("picked")) == same_owner);
    CHECK(reflection->UnsafeArenaReleaseMessage(message, Field("picked")) == same_owner);
    CHECK_FALSE(reflection->HasField(*message, Field("picked")));
    if (!on_arena) delete same_owner;
  }
}

TEST_CASE("enum values by descriptor and string views over every storage form") {
  const EnumDescriptor* color = Field("colors")->enum_type();
  const EnumValueDescriptor* red = color->FindValueByName("COLOR_RED");
  const EnumValueDescriptor* blue = color->FindValueByName("COLOR_BLUE");
  DynamicMessageFactory factory;
  for (const Message* prototype : {static_cast<const Message*>(&Kinds::default_instance()),
                                   factory.GetPrototype(Kinds::descriptor())}) {
    CAPTURE(prototype == &Kinds::default_instance());
    const std::unique_ptr<Message> kinds(static_cast<Message*>(prototype->New(nullptr)));
    const Reflection* reflection = kinds->GetReflection();
    const FieldDescriptor* colors = Field("colors");
    reflection->AddEnum(kinds.get(), colors, red);
    reflection->AddEnum(kinds.get(), colors, color->FindValueByName("COLOR_GREEN"));
    reflection->SetRepeatedEnum(kinds.get(), colors, 1, blue);
    CHECK(reflection->GetRepeatedEnum(*kinds, colors, 0) == red);
    CHECK(reflection->GetRepeatedEnum(*kinds, colors, 1) == blue);
    reflection->SetEnum(kinds.get(), Field("color"), blue);
    CHECK(reflection->GetEnum(*kinds, Field("color")) == blue);
    Kinds parsed;
    REQUIRE(parsed.ParsePartialFromString(kinds->SerializePartialAsString()));
    CHECK(parsed.color() == kvt::fulltest::COLOR_BLUE);
    CHECK(parsed.colors(0) == kvt::fulltest::COLOR_RED);
    CHECK(parsed.colors(1) == kvt::fulltest::COLOR_BLUE);
    KVT_CHECK_DEATH(reflection->AddEnum(kinds.get(), colors, Field("size")->enum_type()->value(0)),
                    "Enum value did not match field type:");
    KVT_CHECK_DEATH(
        reflection->SetEnum(kinds.get(), Field("color"), Field("size")->enum_type()->value(0)),
        "Enum value did not match field type:");
  }
  kvt::fulltest::Extended with_color;
  with_color.GetReflection()->SetEnum(&with_color, AnyField(with_color, "ext_color"), red);
  CHECK(with_color.GetExtension(kvt::fulltest::ext_color) == kvt::fulltest::COLOR_RED);

  kvt::fulltest::Stored stored;
  const std::string long_text(100000, 'x');
  stored.set_plain("plain");
  stored.set_piece("piece");
  KVTx_corex::Cord cord("cord, ");
  cord.Append(long_text);  // more than one piece: read through the scratch space
  stored.set_cord(cord);
  stored.add_cords("flat");
  stored.add_pieces("p0");
  const Reflection* stored_reflection = stored.GetReflection();
  Reflection::ScratchSpace scratch;
  const struct {
    const char* field;
    int index;  // -1: singular
    std::string value;
  } cases[] = {
      {"plain", -1, "plain"}, {"piece", -1, "piece"}, {"cord", -1, "cord, " + long_text},
      {"one_cord", -1, ""},   {"cords", 0, "flat"},   {"pieces", 0, "p0"},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.field));
    const FieldDescriptor* field = AnyField(stored, c.field);
    const std::string_view view =
        c.index < 0 ? stored_reflection->GetStringView(stored, field, scratch)
                    : stored_reflection->GetRepeatedStringView(stored, field, c.index, scratch);
    CHECK(view == c.value);
  }
  kvt::fulltest::Extended extended;
  extended.SetExtension(kvt::fulltest::ext_text, "ext");
  CHECK(extended.GetReflection()->GetStringView(extended, AnyField(extended, "ext_text"),
                                                scratch) == "ext");
}

// The rows below run on a compiled message and on a dynamic one of the same type. No row is
// lazy: reflection never meets a field in lazy storage. Lazy storage exists only in compact
// classes, which have no reflection; a dynamic message keeps a lazy field as a plain pointer and
// a compiled full class parses it eagerly, so a lazy field reads as its singular row.
std::vector<const Message*> CompiledAndDynamic(const Message& compiled,
                                               DynamicMessageFactory& factory) {
  return {&compiled, factory.GetPrototype(compiled.GetDescriptor())};
}

// A new element of the class the field keeps, owned by `arena` (or the heap), whose first field
// (an int32: the child's value, or the map entry's key) is `value`.
Message* NewElement(const Message& prototype, const FieldDescriptor* field, Arena* arena,
                    int value) {
  const std::unique_ptr<Message> scratch(static_cast<Message*>(prototype.New(nullptr)));
  const Reflection* reflection = scratch->GetReflection();
  const Message* kind = field->is_repeated() ? reflection->AddMessage(scratch.get(), field)
                                             : reflection->MutableMessage(scratch.get(), field);
  Message* element = static_cast<Message*>(kind->New(arena));
  element->GetReflection()->SetInt32(element, element->GetDescriptor()->field(0), value);
  return element;
}

// Map entries are written in key order, so that two messages holding the same entries compare.
std::string Deterministic(const Message& message) {
  std::string out;
  {
    io::StringOutputStream zero_copy(&out);
    io::CodedOutputStream coded(&zero_copy);
    coded.SetSerializationDeterministic(true);
    REQUIRE(message.SerializePartialToCodedStream(&coded));
  }
  return out;
}

int FirstInt(const Message& message) {
  return message.GetReflection()->GetInt32(message, message.GetDescriptor()->field(0));
}

TEST_CASE("singular sub-messages are adopted and released, safe and unsafe, by every kind") {
  const struct {
    const Message& prototype;
    const char* field;
    const char* sibling;  // set first; adopting the field must clear it (a oneof member)
  } cases[] = {
      {Kinds::default_instance(), "child", nullptr},
      {Kinds::default_instance(), "picked", "name"},
      {kvt::fulltest::Extended::default_instance(), "ext_child", nullptr},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype : CompiledAndDynamic(c.prototype, factory)) {
      for (const bool on_arena : {false, true}) {
        CAPTURE(std::string(c.field));
        CAPTURE(prototype == &c.prototype);
        CAPTURE(on_arena);
        Arena arena;
        Arena* const owner = on_arena ? &arena : nullptr;
        Message* const message = static_cast<Message*>(prototype->New(owner));
        const std::unique_ptr<Message> heap_owned(on_arena ? nullptr : message);
        const Reflection* reflection = message->GetReflection();
        const FieldDescriptor* field = AnyField(*message, c.field);
        if (c.sibling != nullptr) {
          reflection->SetString(message, AnyField(*message, c.sibling), "sibling");
        }

        // A heap element handed over: the message owns it, or a copy on its arena.
        Message* adopted = NewElement(*prototype, field, nullptr, 4);
        reflection->SetAllocatedMessage(message, adopted, field);
        REQUIRE(reflection->HasField(*message, field));
        CHECK(FirstInt(reflection->GetMessage(*message, field)) == 4);
        if (!on_arena) CHECK(&reflection->GetMessage(*message, field) == adopted);
        if (c.sibling != nullptr) {
          CHECK_FALSE(reflection->HasField(*message, AnyField(*message, c.sibling)));
        }
        const std::unique_ptr<Message> expected(static_cast<Message*>(prototype->New(nullptr)));
        Message* made = expected->GetReflection()->MutableMessage(expected.get(), field);
        made->GetReflection()->SetInt32(made, made->GetDescriptor()->field(0), 4);
        CHECK(Deterministic(*message) == Deterministic(*expected));

        // Released: the caller owns a heap object, whatever the message lives on.
        const std::unique_ptr<Message> released(reflection->ReleaseMessage(message, field));
        REQUIRE(released != nullptr);
        CHECK(released->GetArena() == nullptr);
        CHECK(FirstInt(*released) == 4);
        CHECK_FALSE(reflection->HasField(*message, field));
        CHECK(reflection->ReleaseMessage(message, field) == nullptr);

        // Adopting null clears the field.
        reflection->SetAllocatedMessage(message, NewElement(*prototype, field, nullptr, 1), field);
        reflection->SetAllocatedMessage(message, nullptr, field);
        CHECK_FALSE(reflection->HasField(*message, field));
        CHECK(message->SerializePartialAsString().empty());

        // The unsafe forms move the object itself, on the message's own arena too.
        Message* same_owner = NewElement(*prototype, field, owner, 9);
        reflection->UnsafeArenaSetAllocatedMessage(message, same_owner, field);
        CHECK(&reflection->GetMessage(*message, field) == same_owner);
        CHECK(reflection->UnsafeArenaReleaseMessage(message, field) == same_owner);
        CHECK_FALSE(reflection->HasField(*message, field));
        CHECK(FirstInt(*same_owner) == 9);
        if (!on_arena) delete same_owner;
      }
    }
  }
}

TEST_CASE("repeated sub-messages are adopted and released last, safe and unsafe, by every kind") {
  const struct {
    const Message& prototype;
    const char* field;
    // What the compiled class's own accessors see once element 4 is adopted, where they differ
    // from the reflected view.
    bool (*compiled_sees_it)(const Message&);
  } cases[] = {
      {Kinds::default_instance(), "children",
       [](const Message& m) { return static_cast<const Kinds&>(m).children(1).value() == 4; }},
      // A map: its entries are the elements, and the compiled map holds the adopted key.
      {Kinds::default_instance(), "by_id",
       [](const Message& m) { return static_cast<const Kinds&>(m).by_id().count(4) == 1; }},
      {kvt::fulltest::Extended::default_instance(), "ext_children",
       [](const Message& m) {
         return static_cast<const kvt::fulltest::Extended&>(m)
                    .GetExtension(kvt::fulltest::Scope::ext_children, 1)
                    .value() == 4;
       }},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype : CompiledAndDynamic(c.prototype, factory)) {
      for (const bool on_arena : {false, true}) {
        CAPTURE(std::string(c.field));
        CAPTURE(prototype == &c.prototype);
        CAPTURE(on_arena);
        Arena arena;
        Arena* const owner = on_arena ? &arena : nullptr;
        Message* const message = static_cast<Message*>(prototype->New(owner));
        const std::unique_ptr<Message> heap_owned(on_arena ? nullptr : message);
        const Reflection* reflection = message->GetReflection();
        const FieldDescriptor* field = AnyField(*message, c.field);

        reflection->AddMessage(message, field);
        Message* adopted = NewElement(*prototype, field, nullptr, 4);
        reflection->AddAllocatedMessage(message, field, adopted);
        REQUIRE(reflection->FieldSize(*message, field) == 2);
        CHECK(FirstInt(reflection->GetRepeatedMessage(*message, field, 1)) == 4);
        if (!on_arena) CHECK(&reflection->GetRepeatedMessage(*message, field, 1) == adopted);
        if (prototype == &c.prototype) CHECK(c.compiled_sees_it(*message));
        const std::unique_ptr<Message> expected(static_cast<Message*>(prototype->New(nullptr)));
        expected->GetReflection()->AddMessage(expected.get(), field);
        Message* made = expected->GetReflection()->AddMessage(expected.get(), field);
        made->GetReflection()->SetInt32(made, made->GetDescriptor()->field(0), 4);
        CHECK(Deterministic(*message) == Deterministic(*expected));

        const std::unique_ptr<Message> released(reflection->ReleaseLast(message, field));
        REQUIRE(released != nullptr);
        CHECK(released->GetArena() == nullptr);
        CHECK(FirstInt(*released) == 4);
        CHECK(reflection->FieldSize(*message, field) == 1);

        Message* same_owner = NewElement(*prototype, field, owner, 9);
        reflection->UnsafeArenaAddAllocatedMessage(message, field, same_owner);
        CHECK(&reflection->GetRepeatedMessage(*message, field, 1) == same_owner);
        CHECK(reflection->UnsafeArenaReleaseLast(message, field) == same_owner);
        CHECK(reflection->FieldSize(*message, field) == 1);
        CHECK(FirstInt(*same_owner) == 9);
        if (!on_arena) delete same_owner;
      }
    }
  }
}

TEST_CASE("string views read every kind of string field") {
  const std::string long_text(100, 'v');  // past any inline buffer
  using Write = void (*)(const Reflection*, Message*, const FieldDescriptor*, const std::string&);
  using View = std::string_view (*)(const Reflection*, const Message&, const FieldDescriptor*,
                                    Reflection::ScratchSpace&);
  const Write set = [](const Reflection* r, Message* m, const FieldDescriptor* f,
                       const std::string& v) { r->SetString(m, f, v); };
  const Write add = [](const Reflection* r, Message* m, const FieldDescriptor* f,
                       const std::string& v) {
    r->KVTx_AddString(m, f, "first");
    r->KVTx_AddString(m, f, v);
  };
  const View singular = [](const Reflection* r, const Message& m, const FieldDescriptor* f,
                           Reflection::ScratchSpace& s) { return r->GetStringView(m, f, s); };
  const View second = [](const Reflection* r, const Message& m, const FieldDescriptor* f,
                         Reflection::ScratchSpace& s) {
    return r->GetRepeatedStringView(m, f, 1, s);
  };
  const struct {
    const Message& prototype;
    const char* field;
    const char* unset;  // the singular view of an unset field: its default
    Write write;
    View view;
  } cases[] = {
      {Kinds::default_instance(), "text", "hello", set, singular},
      {Kinds::default_instance(), "name", "", set, singular},  // a oneof member
      {Kinds::default_instance(), "texts", nullptr, add, second},
      {kvt::fulltest::Extended::default_instance(), "ext_text", "", set, singular},
      {kvt::fulltest::Extended::default_instance(), "ext_texts", nullptr, add, second},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype : CompiledAndDynamic(c.prototype, factory)) {
      CAPTURE(std::string(c.field));
      CAPTURE(prototype == &c.prototype);
      const std::unique_ptr<Message> message(static_cast<Message*>(prototype->New(nullptr)));
      const Reflection* reflection = message->GetReflection();
      const FieldDescriptor* field = AnyField(*message, c.field);
      Reflection::ScratchSpace scratch;
      if (c.unset != nullptr) CHECK(c.view(reflection, *message, field, scratch) == c.unset);
      c.write(reflection, message.get(), field, long_text);
      CHECK(c.view(reflection, *message, field, scratch) == long_text);
    }
  }
  // A map's string keys are read through its entries.
  for (const Message* prototype : CompiledAndDynamic(Kinds::default_instance(), factory)) {
    CAPTURE(prototype == &Kinds::default_instance());
    const std::unique_ptr<Message> message(static_cast<Message*>(prototype->New(nullptr)));
    const Reflection* reflection = message->GetReflection();
    Message* entry = reflection->AddMessage(message.get(), Field("counts"));
    const FieldDescriptor* key = entry->GetDescriptor()->map_key();
    entry->GetReflection()->SetString(entry, key, long_text);
    Reflection::ScratchSpace scratch;
    const Message& read = reflection->GetRepeatedMessage(*message, Field("counts"), 0);
    CHECK(read.GetReflection()->GetStringView(read, key, scratch) == long_text);
  }
}

TEST_CASE("repeated strings of every storage as cords, and views that need no scratch") {
  using kvt::fulltest::Stored;
  const std::string long_text(100, 'c');
  const KVTx_corex::Cord cord(long_text);
  for (const char* name : {"cords", "pieces"}) {
    CAPTURE(std::string(name));
    Stored stored;
    const Reflection* const reflection = stored.GetReflection();
    const FieldDescriptor* const field = Stored::descriptor()->FindFieldByName(name);
    reflection->AddStringFromCord(&stored, field, cord);
    reflection->AddStringFromCord(&stored, field, KVTx_corex::Cord("second"));
    reflection->SetRepeatedStringFromCord(&stored, field, 1, KVTx_corex::Cord("replaced"));
    CHECK(reflection->FieldSize(stored, field) == 2);
    CHECK(std::string(reflection->GetRepeatedCord(stored, field, 0)) == long_text);
    CHECK(std::string(reflection->GetRepeatedCord(stored, field, 1)) == "replaced");
  }
  // The plain repeated strings take and give cords too.
  Kinds kinds;
  const Reflection* const reflection = kinds.GetReflection();
  reflection->AddStringFromCord(&kinds, Field("texts"), cord);
  CHECK(kinds.texts(0) == long_text);
  CHECK(std::string(reflection->GetRepeatedCord(kinds, Field("texts"), 0)) == long_text);
  CHECK(reflection->GetRepeatedStringView(kinds, Field("texts"), 0) == long_text);
  kinds.set_text(long_text);
  CHECK(reflection->GetStringView(kinds, Field("text")).data() == kinds.text().data());

  Stored stored;
  stored.set_piece("piece");
  const Reflection* const stored_reflection = stored.GetReflection();
  const auto field = [](const char* name) { return Stored::descriptor()->FindFieldByName(name); };
  CHECK(stored_reflection->GetStringView(stored, field("piece")) == "piece");
  KVT_CHECK_DEATH(stored_reflection->GetStringView(stored, field("cord")),
                  "Method      : proto2::Reflection::GetStringView\n  Message type: "
                  "kvt.fulltest.Stored\n  Field       : kvt.fulltest.Stored.cord\n  Problem     : "
                  "Field is a cord; the method requires a non-cord field.");
  stored_reflection->AddStringFromCord(&stored, field("cords"), cord);
  KVT_CHECK_DEATH(stored_reflection->GetRepeatedStringView(stored, field("cords"), 0),
                  "Field is a cord; the method requires a non-cord field.");
}

TEST_CASE("raw repeated containers are the stored ones, checked by value type, ctype and type") {
  using kvt::fulltest::Extended;
  using kvt::fulltest::Stored;
  Kinds kinds;
  const Reflection* const reflection = kinds.GetReflection();
  kinds.add_numbers(4);
  kinds.add_colors(kvt::fulltest::COLOR_RED);
  const auto* numbers = static_cast<const RepeatedField<int32_t>*>(reflection->GetRawRepeatedField(
      kinds, Field("numbers"), FieldDescriptor::CPPTYPE_INT32, -1, nullptr));
  CHECK(numbers == &kinds.numbers());
  // An int32 view fits an enum field.
  CHECK(reflection->GetRawRepeatedField(kinds, Field("colors"), FieldDescriptor::CPPTYPE_INT32, -1,
                                        nullptr) != nullptr);
  auto* texts = static_cast<RepeatedPtrField<std::string>*>(
      reflection->MutableRawRepeatedString(&kinds, Field("texts"), true));
  texts->Add()->assign("raw");
  CHECK(kinds.texts(0) == "raw");
  auto* children = static_cast<RepeatedPtrField<Kinds::Child>*>(reflection->MutableRawRepeatedField(
      &kinds, Field("children"), FieldDescriptor::CPPTYPE_MESSAGE, -1, Kinds::Child::descriptor()));
  children->Add()->set_value(2);
  CHECK(kinds.children(0).value() == 2);

  Extended extended;
  const Reflection* const ext_reflection = extended.GetReflection();
  const FieldDescriptor* const list =
      DescriptorPool::generated_pool()->FindExtensionByName("kvt.fulltest.ext_list");
  const auto* absent =
      static_cast<const RepeatedField<int64_t>*>(ext_reflection->GetRawRepeatedField(
          extended, list, FieldDescriptor::CPPTYPE_INT64, -1, nullptr));
  CHECK(absent->empty());
  static_cast<RepeatedField<int64_t>*>(
      ext_reflection->MutableRawRepeatedField(&extended, list, FieldDescriptor::CPPTYPE_INT64, -1,
                                              nullptr))
      ->Add(-9);
  CHECK(extended.GetExtension(kvt::fulltest::ext_list, 0) == -9);

  Stored stored;
  const FieldDescriptor* const cords = Stored::descriptor()->FindFieldByName("cords");
  KVT_CHECK_DEATH(stored.GetReflection()->GetRawRepeatedString(stored, cords, true),
                  "Check failed: IsMatchingCType(field, ctype) subtype mismatch");
  KVT_CHECK_DEATH(reflection->GetRawRepeatedField(kinds, Field("children"),
                                                  FieldDescriptor::CPPTYPE_MESSAGE, -1,
                                                  Kinds::descriptor()),
                  "Check failed: field->message_type() == desc wrong submessage type");
  KVT_CHECK_DEATH(reflection->GetRawRepeatedField(kinds, Field("i32"),
                                                  FieldDescriptor::CPPTYPE_INT32, -1, nullptr),
                  "Method      : proto2::Reflection::\"GetRawRepeatedField\"");
  KVT_CHECK_DEATH(reflection->GetRawRepeatedField(kinds, Field("texts"),
                                                  FieldDescriptor::CPPTYPE_INT32, -1, nullptr),
                  "Field is not the right type for this message:");
}

TEST_CASE("enum values by descriptor reach every kind of enum field") {
  const EnumDescriptor* color = Field("colors")->enum_type();
  const EnumValueDescriptor* red = color->FindValueByName("COLOR_RED");
  const EnumValueDescriptor* blue = color->FindValueByName("COLOR_BLUE");
  const EnumValueDescriptor* small = Field("size")->enum_type()->value(0);
  const struct {
    const Message& prototype;
    const char* field;
    bool map;  // the enum is the value of the map's entries
  } cases[] = {
      {Kinds::default_instance(), "color", false},
      {Kinds::default_instance(), "colors", false},
      {Kinds::default_instance(), "paints", true},
      {kvt::fulltest::Extended::default_instance(), "ext_color", false},
      {kvt::fulltest::Extended::default_instance(), "ext_colors", false},
  };
  DynamicMessageFactory factory;
  for (const auto& c : cases) {
    for (const Message* prototype : CompiledAndDynamic(c.prototype, factory)) {
      CAPTURE(std::string(c.field));
      CAPTURE(prototype == &c.prototype);
      const std::unique_ptr<Message> message(static_cast<Message*>(prototype->New(nullptr)));
      const std::unique_ptr<Message> by_number(static_cast<Message*>(prototype->New(nullptr)));
      const Reflection* reflection = message->GetReflection();
      Message* target = message.get();
      Message* target_by_number = by_number.get();
      const FieldDescriptor* field = AnyField(*message, c.field);
      if (c.map) {
        target = reflection->AddMessage(message.get(), field);
        target_by_number = reflection->AddMessage(by_number.get(), field);
        field = target->GetDescriptor()->map_value();
      }
      const Reflection* r = target->GetReflection();
      if (field->is_repeated()) {
        r->AddEnum(target, field, red);
        r->AddEnum(target, field, red);
        r->SetRepeatedEnum(target, field, 1, blue);
        CHECK(r->GetRepeatedEnum(*target, field, 0) == red);
        CHECK(r->GetRepeatedEnum(*target, field, 1) == blue);
        r->AddEnumValue(target_by_number, field, 1);
        r->AddEnumValue(target_by_number, field, 7);
        KVT_CHECK_DEATH(r->AddEnum(target, field, small), "Enum value did not match field type:");
        KVT_CHECK_DEATH(r->SetRepeatedEnum(target, field, 0, small),
                        "Enum value did not match field type:");
      } else {
        r->SetEnum(target, field, blue);
        CHECK(r->GetEnum(*target, field) == blue);
        CHECK(r->HasField(*target, field));
        r->SetEnumValue(target_by_number, field, 7);
        KVT_CHECK_DEATH(r->SetEnum(target, field, small), "Enum value did not match field type:");
      }
      CHECK(Deterministic(*message) == Deterministic(*by_number));
    }
  }
}

TEST_CASE("the set extensions are listed by number") {
  kvt::fulltest::Extended extended;
  const Reflection* reflection = extended.GetReflection();
  std::vector<int> numbers = {42};
  reflection->ListExtensions(extended, &numbers);
  CHECK(numbers.empty());
  extended.GetReflection()->MutableMessage(&extended, AnyField(extended, "ext_child"));
  extended.AddExtension(kvt::fulltest::ext_list, 1);
  extended.SetExtension(kvt::fulltest::ext_number, 3);
  reflection->ListExtensions(extended, &numbers);
  CHECK(numbers == std::vector<int>{100, 102, 110});
}

TEST_CASE("unknown fields are discarded through the whole tree, and descendants are found") {
  DynamicMessageFactory factory;
  for (const Message* prototype : {static_cast<const Message*>(&Kinds::default_instance()),
                                   factory.GetPrototype(Kinds::descriptor())}) {
    const std::unique_ptr<Message> message(static_cast<Message*>(prototype->New(nullptr)));
    // Field 99 is unknown at every level: in the message, a child, a repeated child, a map
    // value and a oneof member.
    REQUIRE(message->ParsePartialFromString(
        "\x98\x06\x01"                                      // 99: 1
        "\x92\x01\x03\x98\x06\x02"                          // child { 99: 2 }
        "\xaa\x01\x03\x98\x06\x03"                          // children { 99: 3 }
        "\xda\x01\x09\x08\x05\x12\x05\x08\x01\x98\x06\x04"  // by_id { 5: { value: 1, 99: 4 } }
        "\xca\x01\x03\x98\x06\x05"));                       // picked { 99: 5 }
    const std::string with_unknown = message->SerializePartialAsString();
    message->DiscardUnknownFields();
    const std::string without = message->SerializePartialAsString();
    CHECK(without.size() + 5 * 3 == with_unknown.size());
    CHECK(without.find("\x98\x06") == std::string::npos);

    const Reflection* reflection = message->GetReflection();
    const Message& child = reflection->GetMessage(*message, Field("child"));
    const Message& element = reflection->GetRepeatedMessage(*message, Field("children"), 0);
    CHECK(internal::IsDescendant(*message, child));
    CHECK(internal::IsDescendant(*message, element));
    CHECK_FALSE(internal::IsDescendant(*message, *message));
    CHECK_FALSE(internal::IsDescendant(child, *message));
    CHECK_FALSE(internal::IsDescendant(*message, Kinds::Child::default_instance()));
  }
  Kinds kinds;
  (*kinds.mutable_by_id())[5].set_value(1);
  CHECK(internal::IsDescendant(kinds, kinds.by_id().at(5)));
}

TEST_CASE("ParseASCII reads relaxed text in which singular fields may repeat") {
  Kinds kinds;
  CHECK(kinds.ParseASCII("i32: 1 i32: 2 text: \"a\"\n  \"b\" must: 3"));
  CHECK(kinds.i32() == 2);
  CHECK(kinds.text() == "ab");
  CHECK_FALSE(kinds.ParseASCII("i32: x"));
}

TEST_CASE("clearing a set sub-message keeps it, cleared, for the next MutableMessage") {
  DynamicMessageFactory factory;
  for (const Message* prototype : CompiledAndDynamic(Kinds::default_instance(), factory)) {
    for (const bool on_arena : {false, true}) {
      CAPTURE(prototype == &Kinds::default_instance());
      CAPTURE(on_arena);
      Arena arena;
      Message* const message = static_cast<Message*>(prototype->New(on_arena ? &arena : nullptr));
      const std::unique_ptr<Message> heap_owned(on_arena ? nullptr : message);
      const Reflection* reflection = message->GetReflection();
      const FieldDescriptor* field = AnyField(*message, "child");
      // Unset, it reads as the default instance, and nothing is made for the read.
      CHECK(&reflection->GetMessage(*message, field) == &reflection->GetMessage(*prototype, field));
      Message* const child = reflection->MutableMessage(message, field);
      child->GetReflection()->SetInt32(child, child->GetDescriptor()->field(0), 7);
      // By the field, and with the whole message.
      for (const bool whole : {false, true}) {
        CAPTURE(whole);
        if (whole) {
          message->Clear();
        } else {
          reflection->ClearField(message, field);
        }
        CHECK_FALSE(reflection->HasField(*message, field));
        CHECK(message->SerializePartialAsString().empty());
        CHECK(FirstInt(reflection->GetMessage(*message, field)) == 0);
        CHECK(reflection->MutableMessage(message, field) == child);
        CHECK(FirstInt(*child) == 0);
        child->GetReflection()->SetInt32(child, child->GetDescriptor()->field(0), 8);
      }
    }
    // A message on an arena parsed and cleared over and over takes no more of the arena.
    Arena arena;
    Message* const reused = static_cast<Message*>(prototype->New(&arena));
    const std::string wire = [&] {
      const std::unique_ptr<Message> source(static_cast<Message*>(prototype->New(nullptr)));
      Message* made =
          source->GetReflection()->MutableMessage(source.get(), AnyField(*source, "child"));
      made->GetReflection()->SetInt32(made, made->GetDescriptor()->field(0), 5);
      return source->SerializePartialAsString();
    }();
    auto cycle = [&] {
      REQUIRE(reused->ParsePartialFromString(wire));
      reused->Clear();
    };
    cycle();
    const uint64_t used = arena.SpaceUsed();
    for (int i = 0; i < 1000; ++i) cycle();
    CHECK(arena.SpaceUsed() == used);
  }
}

TEST_CASE("an implicit-presence field holding its empty value is absent, also behind a has-bit") {
  // A dynamic message gives such fields a has-bit as a hint; an empty string or a zero parsed
  // or set leaves it set, and is still no value to list or write.
  DynamicMessageFactory factory;
  for (const Message* prototype :
       CompiledAndDynamic(orbano::protobuf::Any::default_instance(), factory)) {
    CAPTURE(prototype == &orbano::protobuf::Any::default_instance());
    const std::unique_ptr<Message> any(static_cast<Message*>(prototype->New(nullptr)));
    REQUIRE(any->ParsePartialFromString(std::string("\x0a\x00\x12\x00", 4)));
    const Reflection* reflection = any->GetReflection();
    CHECK_FALSE(reflection->HasField(*any, AnyField(*any, "type_url")));
    CHECK_FALSE(reflection->HasField(*any, AnyField(*any, "value")));
    std::vector<const FieldDescriptor*> listed;
    reflection->ListFields(*any, &listed);
    CHECK(listed.empty());
    CHECK(any->SerializePartialAsString().empty());
    CHECK(any->ByteSizeLong() == 0);
    reflection->SetString(any.get(), AnyField(*any, "type_url"), "u");
    CHECK(reflection->HasField(*any, AnyField(*any, "type_url")));
    CHECK(any->SerializePartialAsString() == std::string("\x0a\x01u", 3));
  }
}

}  // namespace
}  // namespace KVTx_proto2
