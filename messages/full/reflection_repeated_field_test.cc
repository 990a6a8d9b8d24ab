#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/map_field.h"
#include "messages/full/reflection_repeated_field.h"
#include "messages/testdata/full_kinds.schema.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace reflection_repeated_field_test {

using kvt::fulltest::Color;
using kvt::fulltest::Extended;
using kvt::fulltest::Kinds;
using kvt::fulltest::Stored;

const FieldDescriptor* FieldOf(const Message& message, const char* name) {
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
  if (field == nullptr) {
    field = message.GetDescriptor()->file()->pool()->FindExtensionByName(
        std::string("kvt.fulltest.") + name);
  }
  REQUIRE(field != nullptr);
  return field;
}

// The compiled message and a dynamic one of the same type, for every case.
struct Subjects {
  explicit Subjects(const Message& prototype)
      : compiled(static_cast<Message*>(prototype.New(nullptr))),
        dynamic(
            static_cast<Message*>(factory.GetPrototype(prototype.GetDescriptor())->New(nullptr))) {}
  DynamicMessageFactory factory;
  std::unique_ptr<Message> compiled;
  std::unique_ptr<Message> dynamic;
};

// Every operation of the two views over one field, checked against the reflection's own
// element accessors and the wire bytes.
template <typename T>
void CheckValueField(Message* message, const char* name, const std::vector<T>& values,
                     const std::function<T(const Message&, int)>& reflected) {
  const FieldDescriptor* field = FieldOf(*message, name);
  const Reflection* reflection = message->GetReflection();
  const MutableRepeatedFieldRef<T> ref = reflection->GetMutableRepeatedFieldRef<T>(message, field);
  const RepeatedFieldRef<T> view = reflection->GetRepeatedFieldRef<T>(*message, field);
  CHECK(ref.empty());
  CHECK(view.begin() == view.end());
  for (const T& value : values) ref.Add(value);
  REQUIRE(view.size() == static_cast<int>(values.size()));
  CHECK(reflection->FieldSize(*message, field) == static_cast<int>(values.size()));
  std::vector<T> seen;
  for (const T value : view) seen.push_back(value);
  CHECK(seen == values);
  for (int i = 0; i < view.size(); ++i) CHECK(reflected(*message, i) == values[i]);

  ref.Set(0, values.back());
  ref.SwapElements(0, 1);
  CHECK(view.Get(1) == values.back());
  CHECK(view.Get(0) == values[1]);
  ref.RemoveLast();
  CHECK(view.size() == static_cast<int>(values.size()) - 1);

  // Copying and merging through the views reads like writing element by element.
  ref.CopyFrom(view);
  CHECK(view.size() == static_cast<int>(values.size()) - 1);
  ref.MergeFrom(view);
  CHECK(view.size() == 2 * (static_cast<int>(values.size()) - 1));
  ref.Clear();
  CHECK(view.empty());
  ref.Add(values[2]);
  std::string bytes;
  REQUIRE(message->SerializePartialToString(&bytes));
  CHECK_FALSE(bytes.empty());
}

TEST_CASE("typed views read and write repeated fields of every kind, compiled and dynamic") {
  struct Case {
    const char* name;
    std::function<void(Message*)> check;
  };
  const Case kinds_cases[] = {
      {"numbers",
       [](Message* m) {
         CheckValueField<int32_t>(m, "numbers", {3, -4, 2147483647}, [](const Message& msg, int i) {
           return msg.GetReflection()->GetRepeatedInt32(msg, FieldOf(msg, "numbers"), i);
         });
       }},
      {"ratios",
       [](Message* m) {
         CheckValueField<double>(m, "ratios", {0.5, -1e300, 2}, [](const Message& msg, int i) {
           return msg.GetReflection()->GetRepeatedDouble(msg, FieldOf(msg, "ratios"), i);
         });
       }},
      {"switches",
       [](Message* m) {
         CheckValueField<bool>(m, "switches", {true, false, true}, [](const Message& msg, int i) {
           return msg.GetReflection()->GetRepeatedBool(msg, FieldOf(msg, "switches"), i);
         });
       }},
      {"colors as the enum",
       [](Message* m) {
         CheckValueField<Color>(
             m, "colors",
             {kvt::fulltest::COLOR_RED, kvt::fulltest::COLOR_BLUE, kvt::fulltest::COLOR_GREEN},
             [](const Message& msg, int i) {
               return static_cast<Color>(
                   msg.GetReflection()->GetRepeatedEnumValue(msg, FieldOf(msg, "colors"), i));
             });
       }},
      {"colors as numbers",
       [](Message* m) {
         CheckValueField<int32_t>(m, "colors", {1, 7, 2}, [](const Message& msg, int i) {
           return msg.GetReflection()->GetRepeatedEnumValue(msg, FieldOf(msg, "colors"), i);
         });
       }},
      {"texts",
       [](Message* m) {
         CheckValueField<std::string>(
             m, "texts", {"a", std::string(40, 'b'), ""}, [](const Message& msg, int i) {
               return msg.GetReflection()->GetRepeatedString(msg, FieldOf(msg, "texts"), i);
             });
       }},
  };
  const Case stored_cases[] = {
      {"cords",
       [](Message* m) {
         CheckValueField<std::string>(
             m, "cords", {"x", std::string(5000, 'c'), "z"}, [](const Message& msg, int i) {
               return msg.GetReflection()->GetRepeatedString(msg, FieldOf(msg, "cords"), i);
             });
       }},
      {"pieces",
       [](Message* m) {
         CheckValueField<std::string>(
             m, "pieces", {"p", "", std::string(300, 'q')}, [](const Message& msg, int i) {
               return msg.GetReflection()->GetRepeatedString(msg, FieldOf(msg, "pieces"), i);
             });
       }},
  };
  const Case extended_cases[] = {
      {"an extension",
       [](Message* m) {
         CheckValueField<int64_t>(
             m, "ext_list", {-3, 40, int64_t{1} << 40}, [](const Message& msg, int i) {
               return msg.GetReflection()->GetRepeatedInt64(msg, FieldOf(msg, "ext_list"), i);
             });
       }},
  };
  const struct {
    const Message& prototype;
    const Case* begin;
    const Case* end;
  } groups[] = {
      {Kinds::default_instance(), std::begin(kinds_cases), std::end(kinds_cases)},
      {Stored::default_instance(), std::begin(stored_cases), std::end(stored_cases)},
      {Extended::default_instance(), std::begin(extended_cases), std::end(extended_cases)},
  };
  for (const auto& group : groups) {
    for (const Case* c = group.begin; c != group.end; ++c) {
      CAPTURE(std::string(c->name));
      Subjects subjects(group.prototype);
      c->check(subjects.compiled.get());
      c->check(subjects.dynamic.get());
    }
  }
}

TEST_CASE("message and map views give the elements themselves and copy what is added") {
  Subjects subjects(Kinds::default_instance());
  for (Message* message : {subjects.compiled.get(), subjects.dynamic.get()}) {
    const Reflection* reflection = message->GetReflection();
    const FieldDescriptor* children = FieldOf(*message, "children");
    const MutableRepeatedFieldRef<Message> ref =
        reflection->GetMutableRepeatedFieldRef<Message>(message, children);
    const std::unique_ptr<Message> child(ref.NewMessage());
    const FieldDescriptor* value = child->GetDescriptor()->FindFieldByName("value");
    for (int v : {5, 6, 7}) {
      child->GetReflection()->SetInt32(child.get(), value, v);
      ref.Add(*child);
    }
    const RepeatedFieldRef<Message> view =
        reflection->GetRepeatedFieldRef<Message>(*message, children);
    CHECK(&view.Get(1, child.get()) == &reflection->GetRepeatedMessage(*message, children, 1));
    std::vector<int> seen;
    for (const Message& element : view) {
      seen.push_back(element.GetReflection()->GetInt32(element, value));
    }
    CHECK(seen == std::vector<int>{5, 6, 7});
    ref.Set(0, view.Get(2, child.get()));
    ref.RemoveLast();
    CHECK(reflection->GetRepeatedMessage(*message, children, 0)
              .GetReflection()
              ->GetInt32(reflection->GetRepeatedMessage(*message, children, 0), value) == 7);
    CHECK(view.size() == 2);

    // A map field is seen as its entries; an entry added through the view is a map entry.
    const FieldDescriptor* counts = FieldOf(*message, "counts");
    const MutableRepeatedFieldRef<Message> entries =
        reflection->GetMutableRepeatedFieldRef<Message>(message, counts);
    const std::unique_ptr<Message> entry(entries.NewMessage());
    entry->GetReflection()->SetString(entry.get(), entry->GetDescriptor()->field(0), "k");
    entry->GetReflection()->SetInt32(entry.get(), entry->GetDescriptor()->field(1), 9);
    entries.Add(*entry);
    CHECK(reflection->MapSize(*message, counts) == 1);
    MapKey key;
    key.SetStringValue("k");
    CHECK(reflection->ContainsMapKey(*message, counts, key));
    CHECK(reflection->GetRepeatedFieldRef<Message>(*message, counts).size() == 1);
  }

  // On an arena message the added heap copy is handed to the field, which answers for it with
  // the arena (the leak checker of the sanitizer runs sees to that).
  Arena arena;
  Kinds* const on_arena = Kinds::default_instance().New(&arena);
  Kinds::Child child;
  child.set_value(3);
  on_arena->GetReflection()
      ->GetMutableRepeatedFieldRef<Kinds::Child>(on_arena, FieldOf(*on_arena, "children"))
      .Add(child);
  REQUIRE(on_arena->children_size() == 1);
  CHECK(on_arena->children(0).value() == 3);
}

TEST_CASE("swapping string fields of different storage exchanges their values") {
  Kinds kinds;
  for (const char* text : {"one", "two", "three"}) kinds.add_texts(text);
  Stored stored;
  stored.add_cords("cord");
  const MutableRepeatedFieldRef<std::string> texts =
      kinds.GetReflection()->GetMutableRepeatedFieldRef<std::string>(&kinds,
                                                                     FieldOf(kinds, "texts"));
  const MutableRepeatedFieldRef<std::string> cords =
      stored.GetReflection()->GetMutableRepeatedFieldRef<std::string>(&stored,
                                                                      FieldOf(stored, "cords"));
  texts.Swap(cords);
  REQUIRE(kinds.texts_size() == 1);
  CHECK(kinds.texts(0) == "cord");
  REQUIRE(stored.cords_size() == 3);
  CHECK(std::string(stored.cords(2)) == "three");
}

TEST_CASE("a view that does not fit its field ends the process with the report") {
  Kinds kinds;
  const Reflection* reflection = kinds.GetReflection();
  KVT_CHECK_DEATH(reflection->GetRepeatedFieldRef<int64_t>(kinds, FieldOf(kinds, "numbers")),
                  "The type parameter T in RepeatedFieldRef<T> API doesn't match");
  KVT_CHECK_DEATH(reflection->GetRepeatedFieldRef<int32_t>(kinds, FieldOf(kinds, "i32")),
                  "field->is_repeated()");
  KVT_CHECK_DEATH(reflection->GetRepeatedFieldRef<Kinds>(kinds, FieldOf(kinds, "children")),
                  "message_type == field->message_type()");
  KVT_CHECK_DEATH(
      reflection->RepeatedFieldAccessor(FieldOf(kinds, "numbers"))
          ->Swap(nullptr, reflection->RepeatedFieldAccessor(FieldOf(kinds, "ratios")), nullptr),
      "this == other_mutator");
}

}  // namespace reflection_repeated_field_test
}  // namespace KVTx_proto2
