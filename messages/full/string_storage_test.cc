// Every string accessor of reflection over every storage a dynamic message gives a string field
// (a plain string, a cord, a view), singular, in a oneof and repeated, on the heap and on an
// arena.

#include "corelib/strings/cord.h"
#include "messages/arena.h"
#include "messages/cpp_features.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using namespace test_records;
using Proto = FieldDescriptorProto;

// One type per string type: `one` (default "dflt"), `pick` in a oneof with `other`, `many`.
struct Storage {
  DescriptorPool pool;
  // Mutable because the const `New` calls the factory's non-const `GetPrototype`. Declared after
  // `pool` so that it is destroyed first, while the descriptors its prototypes use still exist.
  mutable DynamicMessageFactory factory{&pool};
  const Descriptor* type = nullptr;
  const Reflection* r = nullptr;

  explicit Storage(pb::CppFeatures::StringType string_type) {
    FileDescriptorProto f;
    f.set_name("strings.schema");
    f.set_package("strings");
    f.set_syntax("editions");
    f.set_edition(EDITION_2023);
    DescriptorProto* m = AddMessage(&f, "Texts");
    m->add_oneof_decl()->set_name("choice");
    // Puts the requested string type on a field's options and hands the field back, so the calls
    // below can go on to set a default or a oneof index.
    const auto typed = [string_type](Proto* field) {
      field->mutable_options()->mutable_features()->MutableExtension(pb::cpp)->set_string_type(
          string_type);
      return field;
    };
    typed(AddField(m, "one", 1, Proto::TYPE_STRING))->set_default_value("dflt");
    typed(AddField(m, "pick", 2, Proto::TYPE_BYTES))->set_oneof_index(0);
    // Shares oneof index 0 with `pick`, so setting either one clears the other. It takes no string
    // type, as the test writes it as an int32.
    AddField(m, "other", 3)->set_oneof_index(0);
    typed(AddField(m, "many", 4, Proto::TYPE_STRING, Proto::LABEL_REPEATED));
    REQUIRE(pool.BuildFile(f) != nullptr);
    type = pool.FindMessageTypeByName("strings.Texts");
    r = factory.GetPrototype(type)->GetReflection();
    // Checks that the option took effect on the built field. Without this, a dropped option would
    // let the test run several times over one storage and still pass.
    REQUIRE(type->FindFieldByName("one")->CalculateCppStringType() == string_type);
  }
  const FieldDescriptor* F(const char* name) const { return type->FindFieldByName(name); }
  // With a null arena the message is on the heap and the caller must delete it. Either way it
  // relies on the pool and factory here, so it must go before this Storage does.
  Message* New(Arena* arena) const {
    return static_cast<Message*>(factory.GetPrototype(type)->New(arena));
  }
};

// What a message holds, read through every reader of each field.
struct Seen {
  std::string one, one_ref, one_cord, pick;
  // Needed beside the strings: an unset `one` reads "dflt", just as one set to "dflt" would.
  bool has_one = false, has_pick = false;
  std::vector<std::string> many, many_ref;

  friend bool operator==(const Seen&, const Seen&) = default;
};

Seen Read(const Storage& s, const Message& m) {
  Seen seen;
  // The reference getters may return a reference into this buffer when the field holds no
  // std::string. Each result is copied into `seen` before the next call can overwrite it, so one
  // buffer serves them all.
  std::string scratch;
  seen.one = s.r->GetString(m, s.F("one"));
  seen.one_ref = s.r->GetStringReference(m, s.F("one"), &scratch);
  seen.one_cord = std::string(s.r->GetCord(m, s.F("one")));
  seen.has_one = s.r->HasField(m, s.F("one"));
  seen.has_pick = s.r->HasField(m, s.F("pick"));
  seen.pick = s.r->GetString(m, s.F("pick"));
  for (int i = 0; i < s.r->FieldSize(m, s.F("many")); ++i) {
    seen.many.push_back(s.r->GetRepeatedString(m, s.F("many"), i));
    seen.many_ref.push_back(s.r->GetRepeatedStringReference(m, s.F("many"), i, &scratch));
  }
  return seen;
}

TEST_CASE("string accessors agree in every storage, on the heap and on an arena") {
  // Too long for the inline buffer of a std::string or a cord, so storing it takes separate memory
  // that the space check below can see.
  const std::string big(100, 'x');
  for (const auto string_type :
       {pb::CppFeatures::STRING, pb::CppFeatures::CORD, pb::CppFeatures::STRING_PIECE}) {
    Storage s(string_type);
    for (const bool on_arena : {false, true}) {
      CAPTURE(static_cast<int>(string_type));
      CAPTURE(on_arena);
      Arena arena;
      Message* m = s.New(on_arena ? &arena : nullptr);
      // Stays null in the arena pass, where the arena frees the message and a delete would be
      // wrong.
      std::unique_ptr<Message> owner(on_arena ? nullptr : m);
      const Reflection* r = s.r;

      // Nothing is set yet: `one` reads its default in all three forms while `has_one` is false,
      // and `pick` and `many` are empty.
      Seen expected;
      expected.one = expected.one_ref = expected.one_cord = "dflt";
      CHECK(Read(s, *m) == expected);
      const size_t empty_space = m->SpaceUsedLong();

      r->SetString(m, s.F("one"), big);
      // Goes through the Cord overload, whereas `one` is set from a std::string, so both kinds of
      // input meet each storage.
      r->SetString(m, s.F("pick"), KVTx_corex::Cord("picked"));
      r->KVTx_AddString(m, s.F("many"), "a");
      r->KVTx_AddString(m, s.F("many"), "b");
      r->KVTx_AddString(m, s.F("many"), "c");
      r->SetRepeatedString(m, s.F("many"), 1, "B");
      // The list goes from a, b, c to a, B, c by the set, then to c, B, a by this swap of the two
      // ends.
      r->SwapElements(m, s.F("many"), 0, 2);
      expected = {big, big, big, "picked", true, true, {"c", "B", "a"}, {"c", "B", "a"}};
      CHECK(Read(s, *m) == expected);
      CHECK(m->SpaceUsedLong() >= empty_space + big.size());

      // The wire form and a parse of it, through the run-time table and the coded stream.
      const std::string bytes = m->SerializeAsString();
      std::unique_ptr<Message> parsed(s.New(nullptr));
      REQUIRE(parsed->ParseFromString(bytes));
      CHECK(Read(s, *parsed) == expected);
      // Starts empty because this parse merges into its target; elements already in `many` would
      // stay ahead of the parsed ones.
      std::unique_ptr<Message> coded(s.New(nullptr));
      io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                 static_cast<int>(bytes.size()));
      REQUIRE(internal::WireFormat::ParseAndMergePartial(&input, coded.get()));
      CHECK(Read(s, *coded) == expected);

      // Merging into a message on the other side copies; swapping exchanges contents.
      Arena other_arena;
      // Heap when `m` is on an arena and the other way round, so the merge and the swap below both
      // cross owners.
      Message* other = s.New(on_arena ? nullptr : &other_arena);
      std::unique_ptr<Message> other_owner(on_arena ? other : nullptr);
      other->CheckTypeAndMergeFrom(*m);
      CHECK(Read(s, *other) == expected);
      r->ClearField(other, s.F("many"));
      // Also drops the merged `pick`. With `many` cleared, the two messages now differ, so the
      // checks after the swap can tell whether contents really moved: `m` must end up with 5 and
      // no list.
      r->SetInt32(other, s.F("other"), 5);
      r->Swap(m, other);
      CHECK(Read(s, *other) == expected);
      CHECK(r->FieldSize(*m, s.F("many")) == 0);
      CHECK_FALSE(r->HasField(*m, s.F("pick")));
      CHECK(r->GetInt32(*m, s.F("other")) == 5);

      // Clearing brings back the default; setting another oneof member frees the string.
      r->ClearField(other, s.F("one"));
      // After the swap `other` holds "picked" again, so this write has a live string to replace;
      // `pick` must then read as unset and empty.
      r->SetInt32(other, s.F("other"), 1);
      r->ClearField(other, s.F("many"));
      Seen cleared;
      cleared.one = cleared.one_ref = cleared.one_cord = "dflt";
      CHECK(Read(s, *other) == cleared);
    }
  }
}

}  // namespace
}  // namespace KVTx_proto2
