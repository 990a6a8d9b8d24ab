#include "messages/arena.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/map_field.h"
#include "messages/full/reflection_ops.h"
#include "messages/full/reflection_visit.h"
#include "messages/full/text_format.h"
#include "messages/lazy_extension_for_test.h"
#include "messages/testdata/full_kinds.schema.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace KVTx_proto2::internal {
namespace {

// Every kind of field the walk tells apart: scalars, strings, a message, repeated fields, a
// oneof, maps with message and scalar values, a field marked lazy, a group, and extensions of
// each shape.
constexpr char kVisitFile[] = R"(
  name: "visit.schema" package: "visit" syntax: "proto2"
  message_type {
    name: "Child"
    field { name: "value" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 }
    field { name: "next" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".visit.Child" }
  }
  message_type {
    name: "Node"
    field { name: "id" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 }
    field { name: "name" number: 2 label: LABEL_OPTIONAL type: TYPE_STRING }
    field { name: "child" number: 3 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".visit.Child" }
    field { name: "ids" number: 4 label: LABEL_REPEATED type: TYPE_INT32 }
    field { name: "children" number: 5 label: LABEL_REPEATED type: TYPE_MESSAGE
            type_name: ".visit.Child" }
    field { name: "pick_number" number: 6 label: LABEL_OPTIONAL type: TYPE_INT32 oneof_index: 0 }
    field { name: "pick_child" number: 7 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".visit.Child" oneof_index: 0 }
    field { name: "by_name" number: 8 label: LABEL_REPEATED type: TYPE_MESSAGE
            type_name: ".visit.Node.ByNameEntry" }
    field { name: "counts" number: 9 label: LABEL_REPEATED type: TYPE_MESSAGE
            type_name: ".visit.Node.CountsEntry" }
    field { name: "lazy_child" number: 10 label: LABEL_OPTIONAL type: TYPE_MESSAGE
            type_name: ".visit.Child" options { lazy: true } }
    field { name: "grp" number: 11 label: LABEL_OPTIONAL type: TYPE_GROUP
            type_name: ".visit.Node.Grp" }
    nested_type {
      name: "ByNameEntry" options { map_entry: true }
      field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_MESSAGE
              type_name: ".visit.Child" }
    }
    nested_type {
      name: "CountsEntry" options { map_entry: true }
      field { name: "key" number: 1 label: LABEL_OPTIONAL type: TYPE_STRING }
      field { name: "value" number: 2 label: LABEL_OPTIONAL type: TYPE_INT32 }
    }
    nested_type {
      name: "Grp"
      field { name: "a" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 }
    }
    oneof_decl { name: "pick" }
    extension_range { start: 100 end: 200 }
  }
  message_type {
    name: "EGroup"
    field { name: "a" number: 1 label: LABEL_OPTIONAL type: TYPE_INT32 }
  }
  extension { name: "e_number" number: 100 label: LABEL_OPTIONAL type: TYPE_INT32
              extendee: ".visit.Node" }
  extension { name: "e_numbers" number: 101 label: LABEL_REPEATED type: TYPE_INT32
              extendee: ".visit.Node" }
  extension { name: "e_child" number: 110 label: LABEL_OPTIONAL type: TYPE_MESSAGE
              type_name: ".visit.Child" extendee: ".visit.Node" }
  extension { name: "e_children" number: 111 label: LABEL_REPEATED type: TYPE_MESSAGE
              type_name: ".visit.Child" extendee: ".visit.Node" }
  extension { name: "egroup" number: 112 label: LABEL_REPEATED type: TYPE_GROUP
              type_name: ".visit.EGroup" extendee: ".visit.Node" }
)";

// One of each: every field of Node set, extensions in the order opposite to their numbers.
constexpr char kFullNode[] = R"(
  [visit.egroup] { a: 16 }
  [visit.e_children] { value: 15 }
  [visit.e_child] { value: 14 }
  [visit.e_numbers]: 13
  [visit.e_number]: 12
  id: 1 name: "n" child { value: 2 } ids: 3 ids: 4 children { value: 5 } children { value: 6 }
  pick_child { value: 7 } by_name { key: "k" value { value: 8 } } counts { key: "c" value: 9 }
  lazy_child { value: 10 } Grp { a: 11 }
)";

struct VisitPool {
  VisitPool() {
    FileDescriptorProto record;
    REQUIRE(TextFormat::ParseFromString(kVisitFile, &record));
    file = pool.BuildFile(record);
    REQUIRE(file != nullptr);
    node = file->FindMessageTypeByName("Node");
    child = file->FindMessageTypeByName("Child");
  }
  std::unique_ptr<Message> New(const Descriptor* type) {
    return std::unique_ptr<Message>(static_cast<Message*>(factory.GetPrototype(type)->New()));
  }
  std::unique_ptr<Message> Parse(const char* text) {
    std::unique_ptr<Message> message = New(node);
    REQUIRE(TextFormat::ParseFromString(text, message.get()));
    return message;
  }
  const FieldDescriptor* Field(std::string_view name) const {
    const FieldDescriptor* field = node->FindFieldByName(name);
    if (field == nullptr) field = file->FindExtensionByName(name);
    REQUIRE(field != nullptr);
    return field;
  }

  DescriptorPool pool;
  DynamicMessageFactory factory{&pool};
  const FileDescriptor* file = nullptr;
  const Descriptor* node = nullptr;
  const Descriptor* child = nullptr;
};

// The record type's name, for read and write views alike.
template <typename Info>
std::string KindOf() {
  using MessageT = std::remove_reference_t<decltype(std::declval<Info>().message())>;
  if constexpr (std::is_same_v<Info, DynamicFieldInfo<MessageT>>) return "field";
  if constexpr (std::is_same_v<Info, RepeatedDynamicFieldInfo<MessageT>>) return "repeated";
  if constexpr (std::is_same_v<Info, MessageDynamicFieldInfo<MessageT>>) return "message";
  if constexpr (std::is_same_v<Info, LazyMessageDynamicFieldInfo<MessageT>>) return "lazy message";
  if constexpr (std::is_same_v<Info, RepeatedMessageDynamicFieldInfo<MessageT>>) {
    return "repeated message";
  }
  if constexpr (std::is_same_v<Info, MapDynamicFieldInfo<MessageT>>) return "map";
  if constexpr (std::is_same_v<Info, DynamicExtensionInfo<MessageT>>) return "extension";
  if constexpr (std::is_same_v<Info, RepeatedDynamicExtensionInfo<MessageT>>) {
    return "repeated extension";
  }
  if constexpr (std::is_same_v<Info, MessageDynamicExtensionInfo<MessageT>>) {
    return "message extension";
  }
  if constexpr (std::is_same_v<Info, RepeatedMessageDynamicExtensionInfo<MessageT>>) {
    return "repeated message extension";
  }
  if constexpr (std::is_same_v<Info, RepeatedGroupDynamicExtensionInfo<MessageT>>) {
    return "repeated group extension";
  }
  if constexpr (std::is_same_v<Info, LazyMessageDynamicExtensionInfo<MessageT>>) {
    return "lazy message extension";
  }
  return "?";
}

// "kind name" of each record, in the order the walk hands them out.
template <typename MessageT>
std::vector<std::string> Visited(MessageT& message, FieldMask mask) {
  std::vector<std::string> seen;
  ReflectionVisit::VisitFields(
      message,
      [&seen, &message](const auto& info) {
        CHECK(&info.message() == &message);
        CHECK(info.reflection() == message.GetReflection());
        seen.push_back(KindOf<std::decay_t<decltype(info)>>() + " " +
                       std::string(info.field()->name()));
      },
      mask);
  return seen;
}

constexpr FieldMask Bit(FieldDescriptor::CppType type) {
  return FieldMask{1} << type;
}

TEST_CASE("the field walk hands out one record per present field of the mask, extensions last") {
  VisitPool p;
  const std::vector<std::string> all = {
      "field id",
      "field name",
      "message child",
      "repeated ids",
      "repeated message children",
      "message pick_child",
      "map by_name",
      "map counts",
      "lazy message lazy_child",
      "message grp",
      "extension e_number",
      "repeated extension e_numbers",
      "message extension e_child",
      "repeated message extension e_children",
      "repeated group extension egroup",
  };
  struct Case {
    const char* name;
    const char* text;
    std::vector<const char*> cleared;
    FieldMask mask;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"every kind, every type", kFullNode, {}, kAllFieldTypes, all},
      {"messages only: groups and maps too, scalar-valued ones included",
       kFullNode,
       {},
       kMessageFieldsOnly,
       {"message child", "repeated message children", "message pick_child", "map by_name",
        "map counts", "lazy message lazy_child", "message grp", "message extension e_child",
        "repeated message extension e_children", "repeated group extension egroup"}},
      {"int32 only",
       kFullNode,
       {},
       Bit(FieldDescriptor::CPPTYPE_INT32),
       {"field id", "repeated ids", "extension e_number", "repeated extension e_numbers"}},
      {"strings only", kFullNode, {}, Bit(FieldDescriptor::CPPTYPE_STRING), {"field name"}},
      {"an empty mask", kFullNode, {}, 0, {}},
      {"an empty message", "", {}, kAllFieldTypes, {}},
      {"a default value set explicitly is present; a oneof shows its set member",
       "id: 0 pick_number: 0",
       {},
       kAllFieldTypes,
       {"field id", "field pick_number"}},
      {"cleared singular and emptied repeated fields and extensions are skipped",
       kFullNode,
       {"child", "children", "by_name", "e_child", "e_numbers", "egroup"},
       kAllFieldTypes,
       {"field id", "field name", "repeated ids", "message pick_child", "map counts",
        "lazy message lazy_child", "message grp", "extension e_number",
        "repeated message extension e_children"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::unique_ptr<Message> message = p.Parse(c.text);
    for (const char* name : c.cleared) {
      message->GetReflection()->ClearField(message.get(), p.Field(name));
    }
    const Message& read = *message;
    CHECK(Visited(read, c.mask) == c.expected);
    CHECK(Visited(*message, c.mask) == c.expected);
  }
}

// The sub-messages a walk hands out, by address.
template <typename MessageT>
std::vector<const Message*> SubMessages(MessageT& message) {
  std::vector<const Message*> seen;
  ReflectionVisit::VisitMessageFields(message, [&seen](auto& sub) { seen.push_back(&sub); });
  return seen;
}

std::vector<const Message*> Sorted(std::vector<const Message*> messages) {
  std::sort(messages.begin(), messages.end());
  return messages;
}

TEST_CASE("the sub-message walk hands out each directly contained message once") {
  VisitPool p;
  std::unique_ptr<Message> message = p.Parse(kFullNode);
  const Reflection* r = message->GetReflection();
  MapValueConstRef by_name;
  MapKey key;
  key.SetStringValue("k");
  REQUIRE(r->LookupMapValue(*message, p.Field("by_name"), key, &by_name));
  const std::vector<const Message*> expected = {
      &r->GetMessage(*message, p.Field("child")),
      &r->GetRepeatedMessage(*message, p.Field("children"), 0),
      &r->GetRepeatedMessage(*message, p.Field("children"), 1),
      &r->GetMessage(*message, p.Field("pick_child")),
      &by_name.GetMessageValue(),
      &r->GetMessage(*message, p.Field("lazy_child")),
      &r->GetMessage(*message, p.Field("grp")),
      &r->GetMessage(*message, p.Field("e_child")),
      &r->GetRepeatedMessage(*message, p.Field("e_children"), 0),
      &r->GetRepeatedMessage(*message, p.Field("egroup"), 0),
  };
  const Message& read = *message;
  // In field order; within a field, element order.
  CHECK(SubMessages(read) == expected);
  CHECK(SubMessages(*message) == expected);
  // Nothing below the direct children: child's own `next` stays out.
  std::unique_ptr<Message> nested = p.Parse("child { next { value: 1 } }");
  CHECK(SubMessages(*nested) ==
        std::vector<const Message*>{&r->GetMessage(*nested, p.Field("child"))});

  SUBCASE("a key written twice holds one value, visited once") {
    std::unique_ptr<Message> twice = p.New(p.node);
    // by_name { key: "k" value { value: 1 } } by_name { key: "k" value { value: 2 } }
    REQUIRE(twice->ParseFromString(std::string("\x42\x07\x0a\x01k\x12\x02\x08\x01"
                                               "\x42\x07\x0a\x01k\x12\x02\x08\x02",
                                               18)));
    const std::vector<const Message*> values = SubMessages(static_cast<const Message&>(*twice));
    REQUIRE(values.size() == 1);
    CHECK(values[0]->GetReflection()->GetInt32(*values[0], p.child->FindFieldByName("value")) == 2);
  }
}

TEST_CASE("compiled messages are walked like dynamic ones") {
  kvt::fulltest::Kinds kinds;
  kinds.mutable_child()->set_value(1);
  kinds.add_children()->set_value(2);
  kinds.add_children();
  kinds.mutable_picked();
  (*kinds.mutable_by_id())[4].set_value(4);
  (*kinds.mutable_counts())["c"] = 5;
  kinds.set_must(6);
  const std::vector<const Message*> expected = {&kinds.child(), &kinds.children(0),
                                                &kinds.children(1), &kinds.picked(),
                                                &kinds.by_id().at(4)};
  CHECK(SubMessages(static_cast<const Message&>(kinds)) == expected);
  CHECK(Sorted(SubMessages(static_cast<Message&>(kinds))) == Sorted(expected));
  CHECK(Visited(static_cast<const Message&>(kinds), kAllFieldTypes) ==
        std::vector<std::string>{"message child", "repeated message children", "message picked",
                                 "map counts", "map by_id", "field must"});

  // Compiled extensions are registered without descriptors: the pool names them.
  kvt::fulltest::Extended extended;
  extended.set_plain(1);
  extended.AddExtension(kvt::fulltest::ext_list, 2);
  extended.MutableExtension(kvt::fulltest::Scope::ext_child)->set_value(3);
  CHECK(Visited(static_cast<const Message&>(extended), kAllFieldTypes) ==
        std::vector<std::string>{"field plain", "repeated extension ext_list",
                                 "message extension ext_child"});
  CHECK(SubMessages(static_cast<const Message&>(extended)) ==
        std::vector<const Message*>{&extended.GetExtension(kvt::fulltest::Scope::ext_child)});
}

// Installs the test's lazy holder for the scope: message extensions merged into a message
// without them are then held as unparsed bytes.
class LazyMerges {
 public:
  LazyMerges() : previous_(ExtensionSet::maybe_create_lazy_extension_) {
    ExtensionSet::maybe_create_lazy_extension_ = [](Arena*) -> ExtensionSet::LazyMessageExtension* {
      return new kvt_test::BytesLazyExtension();
    };
  }
  ~LazyMerges() { ExtensionSet::maybe_create_lazy_extension_ = previous_; }

 private:
  ExtensionSet::LazyMessageExtension* (*previous_)(Arena*);
};

TEST_CASE("a lazy message extension is read whole or as far as parsed") {
  VisitPool p;
  std::unique_ptr<Message> source =
      p.Parse("[visit.e_child] { value: 1 next { value: 2 } } [visit.e_children] { value: 3 }");
  // An unknown field 99 inside the extension's bytes, for the discard below.
  Message* e_child = source->GetReflection()->MutableMessage(source.get(), p.Field("e_child"));
  e_child->GetReflection()->MutableUnknownFields(e_child)->AddVarint(99, 1);
  std::unique_ptr<Message> message = p.New(p.node);
  {
    LazyMerges lazy;
    message->CheckTypeAndMergeFrom(*source);
  }
  const Reflection* r = message->GetReflection();
  const ExtensionSet& set = *r->GetExtensionSet(*message);
  REQUIRE(set.HasLazy(110));
  REQUIRE(set.LazyHasUnparsed(110));
  CHECK_FALSE(set.HasLazy(111));  // repeated extensions are never lazy

  SUBCASE("its record") {
    int records = 0;
    ReflectionVisit::VisitFields(
        static_cast<const Message&>(*message),
        [&](const auto& info) {
          if constexpr (std::is_same_v<std::decay_t<decltype(info)>,
                                       LazyMessageDynamicExtensionInfo<const Message>>) {
            ++records;
            CHECK(info.number() == 110);
            CHECK(&info.extension() == set.FindOrNull(110));
            CHECK(&info.prototype() == p.factory.GetPrototype(p.child));
            CHECK(info.arena() == nullptr);
            CHECK_FALSE(info.is_message_set());
            CHECK(&info.GetIgnoreUnparsed() == &info.prototype());
            CHECK(set.LazyHasUnparsed(110));
            CHECK(info.Get().GetReflection()->GetInt32(info.Get(),
                                                       p.child->FindFieldByName("value")) == 1);
            CHECK_FALSE(set.LazyHasUnparsed(110));
            CHECK(&info.GetIgnoreUnparsed() == &info.Get());
          }
        },
        kMessageFieldsOnly);
    CHECK(records == 1);
  }
  SUBCASE("the eager parse that ignores unparsed bytes leaves it unparsed") {
    EagerParseLazyFieldIgnoreUnparsed(*message);
    CHECK(set.LazyHasUnparsed(110));
  }
  SUBCASE("the eager parse parses it, and the walk goes on below it") {
    EagerParseLazyField(*message);
    CHECK_FALSE(set.LazyHasUnparsed(110));
    const std::vector<const Message*> below = SubMessages(static_cast<const Message&>(*message));
    REQUIRE(below.size() == 2);                 // e_child and e_children's element
    CHECK(SubMessages(*below[0]).size() == 1);  // e_child's next
    CHECK(message->SerializeAsString() == source->SerializeAsString());
  }
  SUBCASE("the descendant test finds nothing in its bytes and leaves them unparsed") {
    const Message& repeated = r->GetRepeatedMessage(*message, p.Field("e_children"), 0);
    CHECK(IsDescendant(*message, repeated));
    CHECK(set.LazyHasUnparsed(110));
    // Once parsed, what it holds is found.
    const Message& child = r->GetMessage(*message, p.Field("e_child"));
    CHECK_FALSE(set.LazyHasUnparsed(110));
    CHECK(IsDescendant(*message, child));
    CHECK(IsDescendant(*message,
                       child.GetReflection()->GetMessage(child, p.child->FindFieldByName("next"))));
  }
  SUBCASE("discarding unknown fields reaches inside it") {
    message->DiscardUnknownFields();
    CHECK_FALSE(set.LazyHasUnparsed(110));
    const Message& read = r->GetMessage(*message, p.Field("e_child"));
    CHECK(read.GetReflection()->GetUnknownFields(read).empty());
    CHECK(message->ByteSizeLong() + 3 == source->ByteSizeLong());  // the 99: 1 field is gone
  }
}

TEST_CASE("clearing after gathering a tree's blocks clears arena and heap roots alike") {
  VisitPool p;
  for (const bool on_arena : {true, false}) {
    CAPTURE(on_arena);
    Arena arena;
    Message* root =
        static_cast<Message*>(p.factory.GetPrototype(p.child)->New(on_arena ? &arena : nullptr));
    const Reflection* r = root->GetReflection();
    const FieldDescriptor* next = p.child->FindFieldByName("next");
    Message* at = root;
    for (int depth = 0; depth < 1000; ++depth) at = r->MutableMessage(at, next);
    r->SetInt32(at, p.child->FindFieldByName("value"), 5);
    REQUIRE(root->ByteSizeLong() > 0);
    r->MaybePoisonAfterClear(*root);
    CHECK(root->ByteSizeLong() == 0);
    CHECK_FALSE(r->HasField(*root, next));
    if (!on_arena) delete root;
  }
}

TEST_CASE("the descendant test walks a deep chain without exhausting the stack") {
  VisitPool p;
  Arena arena;  // frees the chain without recursing through it
  Message* root = static_cast<Message*>(p.factory.GetPrototype(p.child)->New(&arena));
  const Reflection* r = root->GetReflection();
  const FieldDescriptor* next = p.child->FindFieldByName("next");
  Message* at = root;
  for (int depth = 0; depth < 200000; ++depth) at = r->MutableMessage(at, next);
  CHECK(IsDescendant(*root, *at));
  CHECK_FALSE(IsDescendant(*at, *root));
  CHECK_FALSE(IsDescendant(*root, *root));
}

}  // namespace
}  // namespace KVTx_proto2::internal
