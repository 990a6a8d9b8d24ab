/*
 * Checks that a map field stays one table whether it is used through typed accessors, reflection's
 * map view or the repeated list of entries, for a compiled class and for a dynamic message of the
 * same descriptor. Maps supplies both kinds of message and helpers that write through one view, so
 * that a test can read the result through another. The first test compares node layouts, on which
 * MapField's cast to the typed map rests. The later ones take the two views through stale and
 * fresh states, a swap between a heap and an arena field, and two threads reading the list
 * together.
 */
#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/typed_map_field.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/testdata/full_kinds.schema.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

namespace KVTx_proto2 {
namespace typed_map_field_test {

using kvt::fulltest::Kinds;
using MessageHandler = internal::GenericTypeHandler<KVTx_MessageLite>;

// One type, two storages: the compiled class, and a dynamic message of the same descriptor.
struct Storage {
  const char* name;
  // Picks the prototype in Maps::New: the generated default instance, or one the dynamic factory
  // builds from the same descriptor.
  bool compiled;
};
constexpr Storage kStorages[] = {{"compiled", true}, {"dynamic", false}};

// Tests declare this ahead of their messages, so it is destroyed after them: a dynamic message
// depends on the factory that made its prototype.
struct Maps {
  DynamicMessageFactory dynamic;
  const Descriptor* type = Kinds::descriptor();
  const FieldDescriptor* counts = type->FindFieldByName("counts");  // map<string, int32>
  const FieldDescriptor* by_id = type->FindFieldByName("by_id");    // map<int32, Child>
  const FieldDescriptor* child_value = Kinds::Child::descriptor()->FindFieldByName("value");

  // With a null arena the caller owns the result; otherwise the arena does. Owned turns that
  // difference into a smart pointer.
  Message* New(const Storage& storage, Arena* arena) {
    const Message* prototype =
        storage.compiled ? &Kinds::default_instance() : dynamic.GetPrototype(type);
    return static_cast<Message*>(prototype->New(arena));
  }

  // Writes through the map view. A key already there keeps its entry and gets the new value, so
  // this never makes a duplicate, unlike AddCount.
  static void PutCount(Message* m, const FieldDescriptor* field, std::string_view key, int32_t v) {
    MapKey k;
    k.SetStringValue(key);
    MapValueRef value;
    m->GetReflection()->InsertOrLookupMapValue(m, field, k, &value);
    value.SetInt32Value(v);
  }
  // The counts as the map view holds them.
  static std::map<std::string, int32_t> Counts(const Message& m, const FieldDescriptor* field) {
    // Copying into an ordered map lets tests compare whole contents without depending on the hash
    // table's iteration order.
    std::map<std::string, int32_t> out;
    const Reflection* r = m.GetReflection();
    for (ConstMapIterator it = r->ConstMapBegin(&m, field); it != r->ConstMapEnd(&m, field); ++it) {
      out[std::string(it.GetKey().GetStringValue())] = it.GetValueRef().GetInt32Value();
    }
    return out;
  }
  // Appends an entry through the repeated view.
  static void AddCount(Message* m, const FieldDescriptor* field, const std::string& key,
                       int32_t v) {
    // Nothing looks for the key first, so two calls with one key leave two entries in the list
    // until the map is rebuilt from it.
    Message* entry = m->GetReflection()->AddMessage(m, field);
    const Reflection* er = entry->GetReflection();
    er->SetString(entry, entry->GetDescriptor()->map_key(), key);
    er->SetInt32(entry, entry->GetDescriptor()->map_value(), v);
  }
};

// Map entries are written in key order here, so two messages with equal contents but different
// tables can be compared byte for byte. The inner scope ends the streams before the string is
// returned, because they hand back unused buffer space when destroyed and only then has the string
// its final length.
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

// Holds nothing for an arena message, since deleting one would free memory the arena still owns.
std::unique_ptr<Message> Owned(Message* m, Arena* arena) {
  return std::unique_ptr<Message>(arena == nullptr ? m : nullptr);
}

// Sets the layout Map computes for its own table against the one MapFieldTypeInfo computes. A
// difference in any of the four values would make typed code and reflection read a node's value
// from different places or as different types.
template <typename Key, typename T>
void CheckSameNodes() {
  const Map<Key, T> typed;
  const internal::MapField<Key, T> field;
  const internal::UntypedMapBase::TypeInfo a = typed.base().type_info();
  const internal::UntypedMapBase::TypeInfo b = field.raw_map().type_info();
  CHECK(a.node_size == b.node_size);
  CHECK(a.value_offset == b.value_offset);
  CHECK(a.key_type == b.key_type);
  CHECK(a.value_type == b.value_type);
}

TEST_CASE("a compiled map field's nodes are laid out as its typed map's") {
  CheckSameNodes<bool, bool>();
  // The case with padding: a 4-byte key is rounded up to the value's alignment of 8, so the value
  // sits at 8 + 8 = 16. For two bools above, it sits at 8 + 1 = 9.
  CheckSameNodes<int32_t, int64_t>();
  CheckSameNodes<uint32_t, double>();
  CheckSameNodes<int64_t, float>();
  CheckSameNodes<uint64_t, std::string>();
  CheckSameNodes<std::string, int32_t>();
  CheckSameNodes<std::string, std::string>();
  CheckSameNodes<int32_t, kvt::fulltest::Color>();
  CheckSameNodes<int32_t, Kinds::Child>();
  CheckSameNodes<std::string, Kinds::Child>();
}

TEST_CASE("reflection reads, inserts, deletes and iterates map fields of compiled and dynamic "
          "messages alike") {
  Maps x;
  for (const Storage& storage : kStorages) {
    for (const bool on_arena : {false, true}) {
      CAPTURE(storage.name);
      CAPTURE(on_arena);
      Arena arena;
      Arena* const a = on_arena ? &arena : nullptr;
      Message* const m = x.New(storage, a);
      // Declared after the arena and the factory, so a heap message is deleted before either goes
      // away.
      const std::unique_ptr<Message> owner = Owned(m, a);
      const Reflection* const r = m->GetReflection();
      REQUIRE(r->GetMapData(*m, x.counts) != nullptr);

      x.PutCount(m, x.counts, "a", 1);
      x.PutCount(m, x.counts, "b", 2);
      MapKey seven;
      seven.SetInt32Value(7);
      MapValueRef child;
      // True says the key was inserted rather than found. The child is then filled in place
      // through the returned reference.
      CHECK(r->InsertOrLookupMapValue(m, x.by_id, seven, &child));
      Message* const held = child.MutableMessageValue();
      CHECK(held->GetDescriptor() == Kinds::Child::descriptor());
      // Covers both storages of memory: a heap message's child must report a null arena, and an
      // arena message's child that same arena.
      CHECK(held->GetArena() == a);
      held->GetReflection()->SetInt32(held, x.child_value, 70);

      MapKey a_key;
      a_key.SetStringValue("a");
      MapValueConstRef found;
      CHECK(r->LookupMapValue(*m, x.counts, a_key, &found));
      CHECK(found.GetInt32Value() == 1);
      CHECK(r->DeleteMapValue(m, x.counts, a_key));
      CHECK_FALSE(r->ContainsMapKey(*m, x.counts, a_key));
      CHECK(x.Counts(*m, x.counts) == std::map<std::string, int32_t>{{"b", 2}});

      // The repeated view lists the map's entries as entry messages on the field's arena.
      REQUIRE(r->FieldSize(*m, x.by_id) == 1);
      const Message& entry = r->GetRepeatedMessage(*m, x.by_id, 0);
      CHECK(entry.GetArena() == a);
      const Reflection* const er = entry.GetReflection();
      CHECK(er->GetInt32(entry, entry.GetDescriptor()->map_key()) == 7);
      const Message& value = er->GetMessage(entry, entry.GetDescriptor()->map_value());
      CHECK(value.GetReflection()->GetInt32(value, x.child_value) == 70);

      // Two entries of one key written through the repeated view: one entry, the later value.
      x.AddCount(m, x.counts, "c", 3);
      // The list now reads b=2, c=3, c=4. Rebuilding the map from it in order lets the later c
      // win, which leaves two keys.
      x.AddCount(m, x.counts, "c", 4);
      CHECK(r->MapSize(*m, x.counts) == 2);
      CHECK(x.Counts(*m, x.counts) == std::map<std::string, int32_t>{{"b", 2}, {"c", 4}});

      // A mutable iterator writes through, and the repeated view follows.
      for (MapIterator it = r->MapBegin(m, x.counts); it != r->MapEnd(m, x.counts); ++it) {
        it.MutableValueRef()->SetInt32Value(it.GetValueRef().GetInt32Value() * 10);
      }
      int32_t sum = 0;
      for (int i = 0; i < r->FieldSize(*m, x.counts); ++i) {
        const Message& e = r->GetRepeatedMessage(*m, x.counts, i);
        sum += e.GetReflection()->GetInt32(e, e.GetDescriptor()->map_value());
      }
      // The values became 2 * 10 = 20 and 4 * 10 = 40. A list left as it was before the loop would
      // still give 2 + 3 + 4 = 9.
      CHECK(sum == 60);

      // Either storage writes the same bytes, which the other reads back.
      Message* const other = x.New(Storage{"other", !storage.compiled}, nullptr);
      // The other message is made on the heap in every round, so it needs an owner even when m
      // lives on the arena.
      const std::unique_ptr<Message> other_owner(other);
      REQUIRE(other->ParsePartialFromString(Deterministic(*m)));
      CHECK(x.Counts(*other, x.counts) == std::map<std::string, int32_t>{{"b", 20}, {"c", 40}});
      CHECK(Deterministic(*other) == Deterministic(*m));

      r->ClearField(m, x.counts);
      CHECK(r->MapSize(*m, x.counts) == 0);
      CHECK(r->FieldSize(*m, x.counts) == 0);
    }
  }
}

TEST_CASE("a compiled class's accessors and reflection see one map") {
  Maps x;
  Kinds kinds;
  const Reflection* const r = kinds.GetReflection();
  (*kinds.mutable_counts())["typed"] = 1;
  // The first reflective use: no payload existed when the typed accessor wrote, so the list has to
  // be built from the map here. REQUIRE stops the test before element 0 is read from an empty
  // list.
  REQUIRE(r->FieldSize(kinds, x.counts) == 1);
  const Message& typed = r->GetRepeatedMessage(kinds, x.counts, 0);
  CHECK(typed.GetReflection()->GetInt32(typed, typed.GetDescriptor()->map_value()) == 1);
  // Reading leaves both views valid; only a write through one makes the other stale.
  CHECK(r->GetMapData(kinds, x.counts)->IsRepeatedFieldValid());

  // The repeated view is newer: the typed reader brings the map up to date.
  x.AddCount(&kinds, x.counts, "reflected", 2);
  x.AddCount(&kinds, x.counts, "reflected", 3);
  // The list holds typed=1, reflected=2 and reflected=3, which makes two keys, with 3 as the
  // surviving value.
  CHECK(kinds.counts_size() == 2);
  CHECK(kinds.counts().at("reflected") == 3);

  // A typed writer leaves the repeated view stale, to be rebuilt on its next use.
  kinds.mutable_counts()->erase("typed");
  // MutableMap marks the list stale as soon as it hands out the map, as it can't see what the
  // caller does with the pointer.
  CHECK_FALSE(r->GetMapData(kinds, x.counts)->IsRepeatedFieldValid());
  REQUIRE(r->FieldSize(kinds, x.counts) == 1);
  const Message& entry = r->GetRepeatedMessage(kinds, x.counts, 0);
  CHECK(entry.GetReflection()->GetString(entry, entry.GetDescriptor()->map_key()) == "reflected");

  // A parse merging into the field starts from the map brought up to date.
  x.AddCount(&kinds, x.counts, "before", 4);
  REQUIRE(kinds.MergePartialFromString(std::string("\xd2\x01\x07\x0a\x03new\x10\x05", 10)));
  // These are "reflected", "before" and "new". "before" existed only in the list when the parse
  // began, so a parse that started from the stale map would have lost it.
  CHECK(kinds.counts().size() == 3);
  CHECK(kinds.counts().at("before") == 4);
  CHECK(kinds.counts().at("new") == 5);

  // Generated merge and copy read the newest entries.
  x.AddCount(&kinds, x.counts, "last", 6);
  const Kinds copy(kinds);
  // The three keys from before plus "last", which was again written only to the list. The copy is
  // made ahead of the clear below, which must empty both views of the original.
  CHECK(copy.counts().size() == 4);
  CHECK(copy.counts().at("last") == 6);
  kinds.clear_counts();
  CHECK(r->FieldSize(kinds, x.counts) == 0);
  CHECK(kinds.counts().empty());
}

TEST_CASE("a repeated view swapped into a field never reflected upon rebuilds its map") {
  // The heap field has no entry prototype of its own; the message values its map is rebuilt
  // with need one.
  Maps x;
  // Declared before on_arena so that the arena outlives the field built on it.
  Arena arena;
  internal::MapField<int32_t, Kinds::Child> heap;
  internal::MapField<int32_t, Kinds::Child> on_arena(&arena);
  const Message* const prototype =
      MessageFactory::generated_factory()->GetPrototype(x.by_id->message_type());
  on_arena.SetPrototype(prototype);
  Message* const entry = static_cast<Message*>(prototype->New(&arena));
  // Entry and field share one arena, so the list takes this very object and the writes below, made
  // through the old pointer, reach the listed entry.
  on_arena.MutableRepeatedField()->AddAllocated<MessageHandler>(entry);
  const Reflection* const er = entry->GetReflection();
  er->SetInt32(entry, entry->GetDescriptor()->map_key(), 9);
  Message* const value = er->MutableMessage(entry, entry->GetDescriptor()->map_value());
  value->GetReflection()->SetInt32(value, x.child_value, 90);

  heap.Swap(&on_arena);
  // The heap field now has a payload with a newer list, so GetMap rebuilds its map, creating the
  // Child value for key 9 along the way.
  REQUIRE(heap.GetMap().size() == 1);
  CHECK(heap.GetMap().at(9).value() == 90);
  // The swap goes both ways: the heap field was empty, so the arena field must be empty now.
  CHECK(on_arena.GetMap().empty());
}

TEST_CASE("two readers of a compiled class's stale repeated view rebuild it once") {
  Maps x;
  Kinds kinds;
  // Filled only through the typed accessor, so no list exists yet and both threads find it in need
  // of building.
  for (int i = 0; i < 64; ++i) (*kinds.mutable_counts())[std::to_string(i)] = i;
  const Message& reader = kinds;
  // Each thread writes just its own slot, and the main thread reads them after both joins, so the
  // arrays need no lock.
  const internal::RepeatedPtrFieldBase* seen[2] = {};
  const KVTx_MessageLite* firsts[2] = {};
  auto read = [&](int i) {
    const Reflection* r = reader.GetReflection();
    seen[i] = &r->GetMapData(reader, x.counts)->GetRepeatedField();
    firsts[i] = &seen[i]->Get<MessageHandler>(0);
  };
  std::thread one(read, 0);
  std::thread two(read, 1);
  one.join();
  two.join();
  CHECK(seen[0] == seen[1]);
  // Equal list addresses alone would not show a second rebuild; the same first element shows that
  // no entry was replaced between the two reads.
  CHECK(firsts[0] == firsts[1]);
  // A second rebuild would have left the first one's entries behind as cleared elements.
  CHECK(seen[0]->size() == 64);
  CHECK(seen[0]->ClearedCount() == 0);
  // Readers of the default instance leave it as new messages copy it.
  const Message& defaults = Kinds::default_instance();
  CHECK(defaults.GetReflection()->FieldSize(defaults, x.counts) == 0);
  // Reflective reads must not store an entry prototype in the shared default instance.
  CHECK(defaults.GetReflection()->GetMapData(defaults, x.counts)->prototype() == nullptr);
}

}  // namespace typed_map_field_test
}  // namespace KVTx_proto2
