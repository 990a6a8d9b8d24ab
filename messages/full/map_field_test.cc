/*
 * Checks how a map field keeps two views of the same entries in step: a map reached by key and a
 * list of entry messages. The Maps fixture builds a schema at run time; tests then write through
 * one view and check what the other shows, partly through the field's validity flags. Other cases
 * cover iterators, two threads reading a stale list, misuse that must end the process, and swaps
 * between heap and arena. The fixture has to outlive the messages made from it.
 */
#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/map_field.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

namespace KVTx_proto2 {
namespace {

using namespace test_records;
using Proto = FieldDescriptorProto;

// A type with a map of numbers to strings, a map of strings to messages, and a plain field.
struct Maps {
  DescriptorPool pool;
  // Takes the address of pool, so pool is declared first and is destroyed after the factory, whose
  // prototypes refer to descriptors the pool owns.
  DynamicMessageFactory factory{&pool};
  const Descriptor* type = nullptr;
  const Descriptor* item = nullptr;
  const Reflection* r = nullptr;
  const FieldDescriptor* names = nullptr;  // map<int32, string>
  const FieldDescriptor* items = nullptr;  // map<string, Item>
  const FieldDescriptor* plain = nullptr;

  Maps() {
    FileDescriptorProto f;
    f.set_name("maps.schema");
    f.set_package("maps");
    AddField(AddMessage(&f, "Item"), "v", 1);
    DescriptorProto* m = AddMessage(&f, "Holder");
    // A map field is a repeated field of a nested entry type that has the key as field 1, the
    // value as field 2 and the map_entry option set.
    for (const auto& [name, key, value, type_name] :
         {std::tuple{"NamesEntry", Proto::TYPE_INT32, Proto::TYPE_STRING, ""},
          std::tuple{"ItemsEntry", Proto::TYPE_STRING, Proto::TYPE_MESSAGE, ".maps.Item"}}) {
      DescriptorProto* entry = AddNested(m, name);
      entry->mutable_options()->set_map_entry(true);
      AddField(entry, "key", 1, key);
      AddField(entry, "value", 2, value, Proto::LABEL_OPTIONAL, type_name);
    }
    AddField(m, "names", 1, Proto::TYPE_MESSAGE, Proto::LABEL_REPEATED, ".maps.Holder.NamesEntry");
    AddField(m, "items", 2, Proto::TYPE_MESSAGE, Proto::LABEL_REPEATED, ".maps.Holder.ItemsEntry");
    AddField(m, "plain", 3);
    REQUIRE(pool.BuildFile(f) != nullptr);
    type = pool.FindMessageTypeByName("maps.Holder");
    item = pool.FindMessageTypeByName("maps.Item");
    r = factory.GetPrototype(type)->GetReflection();
    names = type->FindFieldByName("names");
    items = type->FindFieldByName("items");
    plain = type->FindFieldByName("plain");
  }

  std::unique_ptr<Message> New() {
    return std::unique_ptr<Message>(
        static_cast<Message*>(factory.GetPrototype(type)->New(nullptr)));
  }
  // Sets the value whether or not the key was there: the call yields a reference to the new or
  // existing entry, and the assignment through it overwrites.
  void Put(Message* m, int32_t key, std::string_view value) const {
    MapKey k;
    k.SetInt32Value(key);
    MapValueRef v;
    r->InsertOrLookupMapValue(m, names, k, &v);
    v.SetStringValue(value);
  }
  // The map's entries read through the map view.
  std::map<int32_t, std::string> Read(const Message& m) const {
    // An ordered map makes comparisons independent of the order in which the field's iterator
    // yields the keys.
    std::map<int32_t, std::string> out;
    for (ConstMapIterator it = r->ConstMapBegin(&m, names); it != r->ConstMapEnd(&m, names); ++it) {
      out[it.GetKey().GetInt32Value()] = std::string(it.GetValueRef().GetStringValue());
    }
    return out;
  }
  // Appends an entry through the repeated view.
  void AddEntry(Message* m, int32_t key, const std::string& value) const {
    // Nothing is looked up by key here, so adding a key twice leaves two entries in the list.
    Message* entry = r->AddMessage(m, names);
    const Reflection* er = entry->GetReflection();
    er->SetInt32(entry, entry->GetDescriptor()->map_key(), key);
    er->SetString(entry, entry->GetDescriptor()->map_value(), value);
  }
};

TEST_CASE("entries written through the repeated view reach the map, one per key") {
  Maps x;
  std::unique_ptr<Message> m = x.New();
  const internal::MapFieldBase* data = x.r->GetMapData(*m, x.names);
  REQUIRE(data != nullptr);
  // An empty field read as repeated allocates nothing.
  CHECK(data->GetRepeatedField().size() == 0);
  CHECK_FALSE(data->HasPayload());

  x.Put(m.get(), 1, "one");
  CHECK(x.r->FieldSize(*m, x.names) == 1);
  // Asking for an entry by index needs the list, so the entry put into the map shows up there and
  // the list becomes valid.
  const Message& entry = x.r->GetRepeatedMessage(*m, x.names, 0);
  CHECK(entry.GetReflection()->GetString(entry, entry.GetDescriptor()->map_value()) == "one");
  CHECK(data->IsRepeatedFieldValid());

  // The list now holds keys 1, 2, 2 and the map is behind. MapSize brings the map up to date,
  // where the later entry for key 2 wins, hence 3 entries but 2 keys.
  x.AddEntry(m.get(), 2, "first");
  x.AddEntry(m.get(), 2, "later");
  CHECK_FALSE(data->IsMapValid());
  CHECK(x.r->FieldSize(*m, x.names) == 3);  // the repeated view as written
  CHECK(x.r->MapSize(*m, x.names) == 2);
  CHECK(data->IsMapValid());
  CHECK(x.Read(*m) == std::map<int32_t, std::string>{{1, "one"}, {2, "later"}});
  // Both views agree again; the repeated view is rebuilt on its next use.
  CHECK(data->IsRepeatedFieldValid());

  // A parse merging into the field starts from the map brought up to date.
  x.AddEntry(m.get(), 3, "three");
  // The first two bytes open field 1 with a length of 8; then 0x08 0x04 is key 4 and 0x12 0x04
  // starts a four-byte value. The literal is split because an f right after \x04 would be read as
  // another hex digit.
  REQUIRE(m->MergePartialFromString(std::string("\x0a\x08\x08\x04\x12\x04"
                                                "four",
                                                10)));
  CHECK(x.Read(*m) ==
        std::map<int32_t, std::string>{{1, "one"}, {2, "later"}, {3, "three"}, {4, "four"}});
  CHECK_FALSE(data->IsRepeatedFieldValid());
  CHECK(x.r->FieldSize(*m, x.names) == 4);

  x.r->ClearField(m.get(), x.names);
  CHECK(x.r->MapSize(*m, x.names) == 0);
  CHECK(x.r->FieldSize(*m, x.names) == 0);
}

TEST_CASE("map accessors insert, find and delete by key") {
  Maps x;
  Arena arena;
  // The arena owns this message, so it is not deleted by hand. Declared after the fixture, the
  // arena is destroyed before it.
  Message* m = static_cast<Message*>(x.factory.GetPrototype(x.type)->New(&arena));
  MapKey key;
  key.SetStringValue("a");
  MapValueRef value;
  // True means the key was inserted. The second call returns false and refers to the same entry,
  // so it reads the 5 stored through the first.
  CHECK(x.r->InsertOrLookupMapValue(m, x.items, key, &value));
  Message* held = value.MutableMessageValue();
  CHECK(held->GetDescriptor() == x.item);
  CHECK(held->GetArena() == &arena);
  held->GetReflection()->SetInt32(held, x.item->FindFieldByName("v"), 5);
  MapValueRef again;
  CHECK_FALSE(x.r->InsertOrLookupMapValue(m, x.items, key, &again));
  CHECK(again.GetMessageValue().GetReflection()->GetInt32(again.GetMessageValue(),
                                                          x.item->FindFieldByName("v")) == 5);
  CHECK(x.r->ContainsMapKey(*m, x.items, key));

  MapKey absent;
  absent.SetStringValue("b");
  MapValueConstRef found;
  CHECK_FALSE(x.r->LookupMapValue(*m, x.items, absent, &found));
  // Deleting reports whether an entry was removed, so an absent key gives false and is no error.
  CHECK_FALSE(x.r->DeleteMapValue(m, x.items, absent));
  CHECK(x.r->DeleteMapValue(m, x.items, key));
  CHECK(x.r->MapSize(*m, x.items) == 0);
  // The message round-trips through the wire with its map intact.
  x.Put(m, 7, "seven");
  std::unique_ptr<Message> back = x.New();
  REQUIRE(back->ParseFromString(m->SerializeAsString()));
  CHECK(x.Read(*back) == std::map<int32_t, std::string>{{7, "seven"}});
}

TEST_CASE("a postfix step returns the position before it") {
  Maps x;
  std::unique_ptr<Message> m = x.New();
  for (int i = 0; i < 5; ++i) x.Put(m.get(), i, std::to_string(i));
  MapIterator a = x.r->MapBegin(m.get(), x.names);
  MapIterator b = x.r->MapBegin(m.get(), x.names);
  // Iteration order is unspecified, so the first key is read, not assumed to be 0.
  const int32_t first = a.GetKey().GetInt32Value();
  const MapIterator before = a++;
  CHECK(before == b);
  CHECK(before.GetKey().GetInt32Value() == first);
  CHECK(a == ++b);
  CHECK(a.GetKey().GetInt32Value() != first);

  // Writing through an iterator marks the repeated view stale.
  x.r->GetRepeatedMessage(*m, x.names, 0);
  // The indexed read above has to bring the list up to date first, or the stale flag checked below
  // would prove nothing about the write.
  REQUIRE(x.r->GetMapData(*m, x.names)->IsRepeatedFieldValid());
  a.MutableValueRef()->SetStringValue("changed");
  CHECK_FALSE(x.r->GetMapData(*m, x.names)->IsRepeatedFieldValid());
  int visited = 0;
  for (MapIterator it = x.r->MapBegin(m.get(), x.names); it != x.r->MapEnd(m.get(), x.names);
       it++) {
    ++visited;
  }
  CHECK(visited == 5);
}

TEST_CASE("two readers of a stale repeated view rebuild it once") {
  Maps x;
  std::unique_ptr<Message> m = x.New();
  for (int i = 0; i < 64; ++i) x.Put(m.get(), i, "v");
  const Message& reader = *m;
  // Each thread writes just its own slot, and both joins come before the slots are read, so the
  // arrays need no lock.
  const internal::RepeatedPtrFieldBase* seen[2] = {};
  const KVTx_MessageLite* firsts[2] = {};
  auto read = [&](int i) {
    const internal::RepeatedPtrFieldBase& view =
        x.r->GetMapData(reader, x.names)->GetRepeatedField();
    seen[i] = &view;
    firsts[i] = &view.Get<internal::GenericTypeHandler<KVTx_MessageLite>>(0);
  };
  std::thread one(read, 0);
  std::thread two(read, 1);
  one.join();
  two.join();
  CHECK(seen[0] == seen[1]);
  CHECK(firsts[0] == firsts[1]);
  // A second rebuild would have left the first one's entries behind as cleared elements.
  CHECK(seen[0]->size() == 64);
  CHECK(seen[0]->ClearedCount() == 0);
}

TEST_CASE("map misuse ends the process with a report") {
  Maps x;
  std::unique_ptr<Message> m = x.New();
  x.Put(m.get(), 1, "one");
  MapKey key;
  key.SetInt32Value(1);
  MapValueConstRef value;
  REQUIRE(x.r->LookupMapValue(*m, x.names, key, &value));
  // The map holds strings, so reading an int32 is refused and the report gives both type names.
  KVT_CHECK_DEATH(value.GetInt32Value(), "MapValueConstRef::GetInt32Value type does not match\n"
                                         "  Expected : int32\n"
                                         "  Actual   : string");
  MapKey missing;
  missing.SetInt32Value(2);
  MapValueConstRef none;
  // A failed lookup leaves the reference unset, so reading it is reported as uninitialized, not as
  // a type mismatch.
  CHECK_FALSE(x.r->LookupMapValue(*m, x.names, missing, &none));
  KVT_CHECK_DEATH(none.GetStringValue(),
                  "MapValueConstRef::type MapValueConstRef is not initialized.");
  KVT_CHECK_DEATH(MapKey().type(), "MapKey::type MapKey is not initialized.");
  KVT_CHECK_DEATH(x.r->ContainsMapKey(*m, x.plain, key),
                  "Method      : proto2::Reflection::LookupMapValue");
  KVT_CHECK_DEATH(x.r->MutableMapData(m.get(), x.plain), "Field is not a map field.");
}

TEST_CASE("swapping map fields across arenas copies, on one arena it exchanges storage") {
  Maps x;
  Arena arena;
  std::unique_ptr<Message> heap = x.New();
  Message* on_arena = static_cast<Message*>(x.factory.GetPrototype(x.type)->New(&arena));
  x.Put(heap.get(), 1, "heap");
  x.Put(on_arena, 2, "arena");
  x.r->GetRepeatedMessage(*on_arena, x.names, 0);  // a repeated view on one side only
  x.r->Swap(heap.get(), on_arena);
  CHECK(x.Read(*heap) == std::map<int32_t, std::string>{{2, "arena"}});
  CHECK(x.Read(*on_arena) == std::map<int32_t, std::string>{{1, "heap"}});
  // After the swap each side's entries live with their own message, on the arena or, for null, on
  // the heap, so the heap message does not depend on the arena's lifetime.
  CHECK(x.r->GetRepeatedMessage(*on_arena, x.names, 0).GetArena() == &arena);
  CHECK(x.r->GetRepeatedMessage(*heap, x.names, 0).GetArena() == nullptr);
}

}  // namespace
}  // namespace KVTx_proto2
