// The whole-message operations of full messages, through compiled classes and through dynamic
// messages of the same types: copy, merge, the required-field checks and their fatal texts.

#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/message.h"
#include "messages/full/reflection_ops.h"
#include "messages/testdata/full_kinds.schema.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using internal::ReflectionOps;
using kvt::fulltest::Extended;
using kvt::fulltest::Kinds;
using FullPair = kvt::fulltest::Pair;

// A message of `type` that is not its compiled class: every operation on it goes by reflection.
std::unique_ptr<Message> Dynamic(DynamicMessageFactory& factory, const Descriptor* type) {
  // The factory owns the prototype and the type data behind it, so it has to outlive each message
  // made here. The tests declare the factory before the messages, and so it is destroyed after
  // them.
  return std::unique_ptr<Message>(static_cast<Message*>(factory.GetPrototype(type)->New()));
}

TEST_CASE("a copy of a compiled class clears first, a copy from a dynamic twin goes by fields") {
  Kinds from;
  from.set_i64(5);
  from.add_numbers(1);
  from.mutable_child()->set_value(3);

  Kinds to;
  // Values that the source lacks or holds differently: a copy that merged without clearing would
  // end with numbers {9, 1} and the text still set.
  to.add_numbers(9);
  to.set_text("stale");
  // The cast makes the argument a plain Message, so an overload taking Kinds cannot be picked.
  to.CopyFrom(static_cast<const Message&>(from));
  CHECK(to.SerializeAsString() == from.SerializeAsString());
  CHECK_FALSE(to.has_text());

  // A copy from itself keeps everything.
  to.CopyFrom(static_cast<const Message&>(to));
  // Clearing the target before noticing that it is also the source would leave nothing to compare
  // equal.
  CHECK(to.SerializeAsString() == from.SerializeAsString());

  DynamicMessageFactory factory;
  const std::unique_ptr<Message> twin = Dynamic(factory, Kinds::descriptor());
  // Differing class data is what makes the next copy go between two classes of one type. Without
  // it the test could pass without reaching the field-by-field route.
  REQUIRE(twin->GetClassData() != from.GetClassData());
  twin->CopyFrom(from);
  CHECK(twin->SerializeAsString() == from.SerializeAsString());

  // Back into the compiled class, merged: repeated fields append, sub-messages merge.
  Kinds merged;
  // The target starts with its own number and a child that has only a note, so appending and
  // merging can be told from replacing.
  merged.add_numbers(7);
  merged.mutable_child()->add_notes("kept");
  merged.MergeFrom(*twin);
  CHECK(std::vector<int>(merged.numbers().begin(), merged.numbers().end()) ==
        std::vector<int>{7, 1});
  CHECK(merged.child().value() == 3);
  // The source's child carries a value but no notes. Replacing the child, not merging into it,
  // would lose this note.
  CHECK(merged.child().notes_size() == 1);
  CHECK(merged.i64() == 5);
}

TEST_CASE("merging a set member of a oneof leaves the source's member set") {
  DynamicMessageFactory factory;
  Kinds from;
  from.set_id(42);
  const std::unique_ptr<Message> to = Dynamic(factory, Kinds::descriptor());
  const Reflection* const reflection = to->GetReflection();
  // Another member of the same oneof is set first, so the merge has to switch the active member
  // from name to id.
  reflection->SetString(to.get(), Kinds::descriptor()->FindFieldByName("name"), "other");
  to->MergeFrom(from);
  const OneofDescriptor* const choice = Kinds::descriptor()->FindOneofByName("choice");
  CHECK(reflection->GetOneofFieldDescriptor(*to, choice)->name() == "id");
  CHECK(reflection->GetInt64(*to, Kinds::descriptor()->FindFieldByName("id")) == 42);
}

TEST_CASE("missing required fields are named by their paths, extensions and map values too") {
  Extended extended;
  extended.MutableExtension(kvt::fulltest::Scope::ext_kinds);
  // The entry already present shows that results are appended to the vector.
  std::vector<std::string> errors = {"earlier"};
  ReflectionOps::FindInitializationErrors(extended, "", &errors);
  CHECK(errors == std::vector<std::string>{"earlier", "(kvt.fulltest.Scope.ext_kinds).must"});

  FullPair pair;
  pair.mutable_first();
  (*pair.mutable_by_number())[8];
  // A message's own fields first, then depth first through its present fields.
  CHECK(pair.InitializationErrorString() == "first.must, by_number[0].value.must");
  errors.clear();
  // The prefix is put in front of each path as it stands, so the caller supplies the dot.
  ReflectionOps::FindInitializationErrors(pair, "outer.", &errors);
  CHECK(errors == std::vector<std::string>{"outer.first.must", "outer.by_number[0].value.must"});
}

TEST_CASE("the required-field test in halves: own fields, then descendants") {
  struct Case {
    const char* what;
    // The first flag leaves `must` unset in `kinds`; the second adds an empty element to the pair
    // that holds a copy of `kinds`.
    bool own_missing, descendant_missing;
  };
  const Case cases[] = {
      {"complete", false, false},
      {"own field missing", true, false},
      {"a sub-message's field missing", false, true},
      {"both", true, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    Kinds kinds;
    if (!c.own_missing) kinds.set_must(1);
    if (c.descendant_missing) kinds.mutable_picked();  // Child has no required field...
    FullPair pair;
    *pair.mutable_first() = kinds;
    if (c.descendant_missing) pair.add_more();  // ...an empty Kinds lacks `must`
    CHECK(ReflectionOps::IsInitialized(kinds, true, false) == !c.own_missing);
    // True in all four rows, since the pair's own half does not look inside `first` or `more`.
    CHECK(ReflectionOps::IsInitialized(pair, true, false));
    // What was an own field of `kinds` is a descendant's field here, so either flag makes this
    // half fail.
    CHECK(ReflectionOps::IsInitialized(pair, false, true) ==
          !(c.own_missing || c.descendant_missing));
    // With both halves switched off nothing is tested, so even the row lacking both passes.
    CHECK(ReflectionOps::IsInitialized(pair, false, false));
    CHECK(ReflectionOps::IsInitialized(pair) == !(c.own_missing || c.descendant_missing));
  }
}

TEST_CASE("whole-message misuse ends the process naming the types") {
  DynamicMessageFactory factory;
  const std::unique_ptr<Message> kinds = Dynamic(factory, Kinds::descriptor());
  FullPair pair;
  KVT_CHECK_DEATH(kinds->CopyFrom(pair),
                  "): Tried to copy from a message with a different type. to: "
                  "kvt.fulltest.Kinds, from: kvt.fulltest.Pair");
  // The expected text stops at 0x because the descriptor's address that follows can differ between
  // runs.
  KVT_CHECK_DEATH(kinds->CopyFrom(pair), "Check failed: from.GetDescriptor() == descriptor (0x");
  KVT_CHECK_DEATH(kinds->MergeFrom(pair),
                  "Check failed: to->GetDescriptor() == descriptor Tried to merge messages of "
                  "different types (merge kvt.fulltest.Pair to kvt.fulltest.Kinds)");
  // Merging into itself is fatal, unlike copying, where the same object is accepted and left
  // unchanged.
  KVT_CHECK_DEATH(ReflectionOps::Merge(*kinds, kinds.get()), "Check failed: &from != to");

  Kinds incomplete;
  incomplete.mutable_child();
  FullPair missing;
  missing.mutable_first();
  missing.add_more();
  KVT_CHECK_DEATH(missing.CheckInitialized(),
                  "Check failed: IsInitialized() Message of type \"kvt.fulltest.Pair\" is missing "
                  "required fields: first.must, more[0].must");
  // Presence counts, not the value: a required field explicitly set to 0 is set, so the check
  // below returns.
  incomplete.set_must(0);
  incomplete.CheckInitialized();
}

TEST_CASE("a dynamic message sizes, writes and clears by reflection") {
  DynamicMessageFactory factory;
  Kinds compiled;
  compiled.set_must(3);
  compiled.add_texts("a");
  const std::unique_ptr<Message> twin = Dynamic(factory, Kinds::descriptor());
  twin->CopyFrom(compiled);
  CHECK(twin->ByteSizeLong() == compiled.ByteSizeLong());
  // The cached size is the one stored by the ByteSizeLong call on the twin just above, so that
  // call has to come first.
  CHECK(twin->GetCachedSize() == static_cast<int>(compiled.ByteSizeLong()));
  CHECK(twin->SerializeAsString() == compiled.SerializeAsString());
  twin->Clear();
  // Clearing unsets the required field along with the repeated one, so nothing is left to write.
  CHECK(twin->ByteSizeLong() == 0);
  CHECK(twin->SerializeAsString().empty());
}

}  // namespace
}  // namespace KVTx_proto2
