/*
 * Checks MessageDifferencer by comparing pairs of small messages and matching the exact report
 * text, or the exact sequence of reporter callbacks. Most cases go through Diff, which compares
 * once without a reporter and once into a string, and requires the same answer from both runs.
 * Parse supplies the messages and HolderField the descriptors that the settings are keyed by.
 * RecordingReporter serves where the callbacks themselves matter, with their order and both
 * indexes. Settings stay on a differencer from one comparison to the next, so the order of calls
 * within a test case matters.
 */
#include "messages/extension_set.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/text_format.h"
#include "messages/full/unknown_field_set.h"
#include "messages/full/util/message_differencer.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/testdata/compare.schema.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/orbano/any.schema.h"
#include "messages/testdata/text_format.schema.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace util {
namespace kvt_messages_message_differencer_test {

using kvt::comparetest::Holder;
using kvt::comparetest::Item;
using Path = MessageDifferencer::Path;

template <typename T>
T Parse(const char* text) {
  T message;
  // Stops the test case on text that does not parse, so a misspelt field cannot pass as an empty
  // message.
  REQUIRE(TextFormat::ParseFromString(text, &message));
  return message;
}

const FieldDescriptor* HolderField(const char* name) {
  const FieldDescriptor* field = Holder::descriptor()->FindFieldByName(name);
  // A misspelt name stops the test here, before a null descriptor reaches a setting of the
  // differencer.
  REQUIRE(field != nullptr);
  return field;
}

// The two parts are independent: `same` may be true while the text has lines, as for moved,
// ignored or, under PARTIAL, added elements.
struct Outcome {
  bool same;
  std::string text;
};

// The answer with the string report, checked against the answer without any reporter (which
// stops at the first difference).
Outcome Diff(MessageDifferencer& differencer, const Message& message1, const Message& message2) {
  // A differencer used before may still have a reporter or string set; without this the quick run
  // would write into it.
  differencer.ReportDifferencesTo(nullptr);
  const bool quick = differencer.Compare(message1, message2);
  Outcome outcome;
  differencer.ReportDifferencesToString(&outcome.text);
  outcome.same = differencer.Compare(message1, message2);
  CHECK(quick == outcome.same);
  return outcome;
}

// Each report as "<kind> <path>", the path as field names (unknown fields by number) with the
// two indexes of each element.
class RecordingReporter : public MessageDifferencer::Reporter {
 public:
  // Kept in the order of the calls, so comparing the whole vector checks the order and number of
  // reports as well as their content.
  std::vector<std::string> reports;

  void ReportAdded(const Message&, const Message&, const Path& path) override {
    Record("added", path);
  }
  void ReportDeleted(const Message&, const Message&, const Path& path) override {
    Record("deleted", path);
  }
  void ReportModified(const Message&, const Message&, const Path& path) override {
    Record("modified", path);
  }
  void ReportMoved(const Message&, const Message&, const Path& path) override {
    Record("moved", path);
  }
  void ReportMatched(const Message&, const Message&, const Path& path) override {
    Record("matched", path);
  }
  void ReportIgnored(const Message&, const Message&, const Path& path) override {
    Record("ignored", path);
  }

 private:
  // A modified y inside sub gives "modified sub(-1,-1) y(-1,-1)", where -1 stands for the index of
  // a field that is not repeated. Unlike the default text report, this keeps the reports for
  // changed sub-messages.
  void Record(const char* kind, const Path& path) {
    std::string text = kind;
    for (const MessageDifferencer::SpecificField& element : path) {
      text += ' ';
      text += element.field != nullptr ? std::string(element.field->name())
                                       : std::to_string(element.unknown_field_number);
      text += "(" + std::to_string(element.index) + "," + std::to_string(element.new_index) + ")";
    }
    reports.push_back(text);
  }
};

TEST_CASE("messages of different types are different and nothing is reported") {
  const Holder holder = Parse<Holder>("a: 1");
  const Item item = Parse<Item>("x: 1");
  MessageDifferencer differencer;
  // Not empty at the start, so the check below shows that old text is cleared even though nothing
  // is reported.
  std::string text = "left over";
  differencer.ReportDifferencesToString(&text);
  CHECK_FALSE(differencer.Compare(holder, item));
  CHECK(text.empty());
  RecordingReporter reporter;
  differencer.ReportDifferencesTo(&reporter);
  CHECK_FALSE(differencer.Compare(holder, item));
  CHECK(reporter.reports.empty());
  CHECK(MessageDifferencer::Equals(Holder(), Holder()));
}

TEST_CASE("scope and field comparison decide what a field set on one side is") {
  using MD = MessageDifferencer;
  // The scope decides which fields take part, the comparison whether an unset field counts as its
  // default. An empty `text` means that no line is written.
  struct Case {
    MD::Scope scope;
    MD::MessageFieldComparison comparison;
    const char* first;
    const char* second;
    bool same;
    const char* text;
  };
  // Under EQUIVALENT, "a: 3" against nothing is a change from 3 to the default 0, so the line says
  // modified, where EQUAL would say deleted. A repeated field has no default to stand in for it,
  // so "r: 1" against nothing is a deletion even under EQUIVALENT. Under PARTIAL the order of the
  // messages matters: an "a: 4" in the second message alone passes, in the first alone it fails.
  const Case cases[] = {
      // A field with presence set to its default on one side only.
      {MD::FULL, MD::EQUAL, "a: 0", "", false, "deleted: a: 0\n"},
      {MD::FULL, MD::EQUAL, "", "a: 0", false, "added: a: 0\n"},
      {MD::FULL, MD::EQUIVALENT, "a: 0", "", true, ""},
      {MD::FULL, MD::EQUIVALENT, "", "a: 0", true, ""},
      {MD::FULL, MD::EQUIVALENT, "a: 3", "", false, "modified: a: 3 -> 0\n"},
      // Only what the first message sets takes part.
      {MD::PARTIAL, MD::EQUAL, "", "a: 4", true, ""},
      {MD::PARTIAL, MD::EQUAL, "a: 4", "", false, "deleted: a: 4\n"},
      {MD::PARTIAL, MD::EQUAL, "a: 4", "a: 5 names: 'n'", false, "modified: a: 4 -> 5\n"},
      {MD::PARTIAL, MD::EQUIVALENT, "a: 0", "", true, ""},
      {MD::PARTIAL, MD::EQUIVALENT, "", "a: 4", true, ""},
      {MD::PARTIAL, MD::EQUIVALENT, "r: 1", "", false, "deleted: r[0]: 1\n"},
      // Repeated fields on one side report every element.
      {MD::FULL, MD::EQUAL, "r: [7, 8, 9]", "", false,
       "deleted: r[0]: 7\ndeleted: r[1]: 8\ndeleted: r[2]: 9\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.scope);
    CAPTURE(c.comparison);
    CAPTURE(c.first);
    CAPTURE(c.second);
    MessageDifferencer differencer;
    differencer.set_scope(c.scope);
    differencer.set_message_field_comparison(c.comparison);
    const Outcome outcome = Diff(differencer, Parse<Holder>(c.first), Parse<Holder>(c.second));
    CHECK(outcome.same == c.same);
    CHECK(outcome.text == c.text);
  }
}

TEST_CASE("a field without presence is compared under PARTIAL only when presence is forced") {
  using kvt::texttest::Node;
  // Without presence, an `a` of 0 looks the same as an unset one, so PARTIAL finds no `a` in the
  // first message and passes over the 5 in the second.
  const Node first = Parse<Node>("b: 'same'");
  const Node second = Parse<Node>("a: 5 b: 'same'");
  MessageDifferencer differencer;
  differencer.set_scope(MessageDifferencer::PARTIAL);
  CHECK(Diff(differencer, first, second).same);

  // Now the 0 of the first message is compared with the 5. The report calls it added, as the first
  // message has no value to show, and the path carries a note saying why the field took part.
  differencer.set_force_compare_no_presence(true);
  const Outcome outcome = Diff(differencer, first, second);
  CHECK_FALSE(outcome.same);
  CHECK(outcome.text == "added: a (added for better PARTIAL comparison): 5\n");
  CHECK(differencer.forced_field_names().contains("kvt.texttest.Node.a"));
  // A field with presence is never forced.
  CHECK(Diff(differencer, first, Parse<Node>("b: 'same' maybe: 3")).same);

  // Without the switch, only fields the text parser recorded as written unset are compared.
  MessageDifferencer recorded;
  recorded.set_scope(MessageDifferencer::PARTIAL);
  // The entry is made from the address of `first` and the field, so it holds for that one object.
  // The last check passes an equal message at another address, and there `a` is left out again.
  recorded.set_require_no_presence_fields(
      {UnsetFieldId(&first, Node::descriptor()->FindFieldByName("a"))});
  // The note on the path belongs to the switch.
  CHECK(Diff(recorded, first, second).text == "added: a: 5\n");
  CHECK(Diff(recorded, Parse<Node>("b: 'same'"), second).same);
}

TEST_CASE("Any payloads of known types are compared as messages, whatever the URL prefix") {
  // Packs by hand so that the type URL can be anything, including one that names no known type or
  // has no slash.
  auto any = [](const char* type_url, const Message& payload) {
    orbano::protobuf::Any packed;
    packed.set_type_url(type_url);
    packed.set_value(payload.SerializeAsString());
    Holder holder;
    *holder.mutable_any() = packed;
    return holder;
  };
  const Item one = Parse<Item>("x: 1");
  const Item two = Parse<Item>("x: 2");
  MessageDifferencer differencer;
  // The type is looked up by what follows the slash, so the two prefixes make no difference.
  CHECK(Diff(differencer, any("type.kvt/kvt.comparetest.Item", one),
             any("example.test/kvt.comparetest.Item", one))
            .same);

  Outcome outcome = Diff(differencer, any("type.kvt/kvt.comparetest.Item", one),
                         any("type.kvt/kvt.comparetest.Item", two));
  CHECK_FALSE(outcome.same);
  // The path runs straight from `any` into the payload, with no element for `value`.
  CHECK(outcome.text == "modified: any.x: 1 -> 2\n");

  // Not unpackable (no such type, or no '/'): the Any's own fields are compared.
  outcome = Diff(differencer, any("type.kvt/kvt.comparetest.Nothing", one),
                 any("other/kvt.comparetest.Nothing", one));
  CHECK_FALSE(outcome.same);
  CHECK(outcome.text == "modified: any.type_url: \"type.kvt/kvt.comparetest.Nothing\" -> "
                        "\"other/kvt.comparetest.Nothing\"\n");
  // With equal type URLs the difference lies in the packed bytes of `value`, which hold x as 1 and
  // as 2.
  CHECK_FALSE(
      Diff(differencer, any("kvt.comparetest.Item", one), any("kvt.comparetest.Item", two)).same);
}

TEST_CASE("ignored fields are no difference and are reported once") {
  const Holder first = Parse<Holder>("a: 1 sub { x: 1 } r: 4");
  const Holder second = Parse<Holder>("a: 2 sub { x: 2 } r: 4");

  MessageDifferencer differencer;
  differencer.IgnoreField(HolderField("a"));
  differencer.IgnoreField(HolderField("a"));
  differencer.IgnoreField(HolderField("sub"));
  CHECK(differencer.Compare(first, second));
  RecordingReporter reporter;
  differencer.ReportDifferencesTo(&reporter);
  CHECK(differencer.Compare(first, second));
  // `a` was ignored twice but gives one report. `sub` is reported as a whole: the comparison does
  // not go into an ignored sub-message, so its x does not appear. `r` is equal and gives no report
  // while matches are off.
  CHECK(reporter.reports == std::vector<std::string>{"ignored a(-1,-1)", "ignored sub(-1,-1)"});

  // Silences the reports alone; the fields are still ignored, so the messages still compare as
  // equal.
  differencer.set_report_ignores(false);
  reporter.reports.clear();
  CHECK(differencer.Compare(first, second));
  CHECK(reporter.reports.empty());

  // Criteria see the path: Item.x is ignored only inside `sub`.
  class IgnoreInsideSub : public MessageDifferencer::IgnoreCriteria {
   public:
    bool IsIgnored(const Message&, const Message&, const FieldDescriptor* field,
                   const Path& parent_fields) override {
      // parent_fields leads to the message that holds `field` and is empty at the top level, so it
      // has to be checked before back() is called.
      return field->name() == "x" && !parent_fields.empty() &&
             parent_fields.back().field->name() == "sub";
    }
  };
  MessageDifferencer by_criteria;
  by_criteria.AddIgnoreCriteria(std::make_unique<IgnoreInsideSub>());
  CHECK(by_criteria.Compare(Parse<Holder>("sub { x: 1 }"), Parse<Holder>("sub { x: 2 }")));
  CHECK_FALSE(
      by_criteria.Compare(Parse<Holder>("items { x: 1 }"), Parse<Holder>("items { x: 2 }")));
}

TEST_CASE("a differing sub-message reports the inner field first, then the sub-message") {
  const Holder first = Parse<Holder>("sub { x: 1 inner { y: 1 } }");
  const Holder second = Parse<Holder>("sub { x: 1 inner { y: 2 } }");
  MessageDifferencer differencer;
  RecordingReporter reporter;
  differencer.ReportDifferencesTo(&reporter);
  differencer.set_report_matches(true);
  CHECK_FALSE(differencer.Compare(first, second));
  // Reports come from the inside out, as whether a sub-message is modified is known only after its
  // fields have been compared. The equal x appears because matches are turned on.
  CHECK(reporter.reports == std::vector<std::string>{
                                "matched sub(-1,-1) x(-1,-1)",
                                "modified sub(-1,-1) inner(-1,-1) y(-1,-1)",
                                "modified sub(-1,-1) inner(-1,-1)",
                                "modified sub(-1,-1)",
                            });
  // The text names only the inner change.
  differencer.set_report_matches(false);
  CHECK(Diff(differencer, first, second).text == "modified: sub.inner.y: 1 -> 2\n");

  // One value without a path: the sub-messages are compared as a top-level comparison.
  std::string text;
  differencer.ReportDifferencesToString(&text);
  // Both indexes are -1 because `sub` is not repeated. The path starts inside the sub-message, so
  // it reads inner.y, not sub.inner.y.
  CHECK_FALSE(differencer.CompareFieldValue(first, second, 0, HolderField("sub"), -1, -1));
  CHECK(text == "modified: inner.y: 1 -> 2\n");
  CHECK(differencer.CompareFieldValue(first, second, 0, HolderField("a"), -1, -1));
}

TEST_CASE("CompareWithFields compares only the listed fields") {
  const Holder first = Parse<Holder>("a: 1 r: 1");
  const Holder second = Parse<Holder>("a: 2 r: 1");
  MessageDifferencer differencer;
  CHECK(differencer.CompareWithFields(first, second, {}, {}));
  CHECK(differencer.CompareWithFields(first, second, {HolderField("r")}, {HolderField("r")}));
  std::string text;
  differencer.ReportDifferencesToString(&text);
  // The lists name the same fields in opposite orders; `a` is still compared with `a` and `r` with
  // `r`.
  CHECK_FALSE(differencer.CompareWithFields(first, second, {HolderField("r"), HolderField("a")},
                                            {HolderField("a"), HolderField("r")}));
  CHECK(text == "modified: a: 1 -> 2\n");
}

// A list compares element i with element i. A set pairs equal elements wherever they stand. A
// smart list pairs equal elements that keep their order, so an insertion or deletion does not
// spoil the rest.
TEST_CASE("repeated fields match as lists, sets and smart lists") {
  using MD = MessageDifferencer;
  struct Case {
    MD::RepeatedFieldComparison mode;
    MD::Scope scope;
    const char* first;
    const char* second;
    bool same;
    const char* text;
  };
  // As sets, [1, 2, 7] against [7, 3, 1] pairs 1 (index 0 with 2) and 7 (index 2 with 0), which
  // leaves 3 as added and 2 as deleted; the lines come in that order: pairs, added, deleted. Each
  // element pairs once, so [1, 1] against [1] has a 1 left over and fails even under PARTIAL. An
  // extra element in the second message passes under PARTIAL but still gets its added line.
  const Case cases[] = {
      {MD::AS_LIST, MD::FULL, "r: [1, 2, 3]", "r: [1, 2]", false, "deleted: r[2]: 3\n"},
      {MD::AS_LIST, MD::FULL, "items { x: 1 } items { x: 2 }",
       "items { x: 1 } items { x: 2 } items { }", false, "added: items[2]: { }\n"},
      // Values are written as they are, never read as the printer's variables.
      {MD::AS_LIST, MD::FULL, "", "items { label: 'cost $5$' }", false,
       "added: items[0]: { label: \"cost $5$\" }\n"},
      {MD::AS_LIST, MD::FULL, "r: [1, 2]", "r: [2, 1]", false,
       "modified: r[0]: 1 -> 2\nmodified: r[1]: 2 -> 1\n"},
      {MD::AS_SET, MD::FULL, "r: [1, 2]", "r: [2, 1]", true,
       "moved: r[0] -> r[1] : 1\nmoved: r[1] -> r[0] : 2\n"},
      {MD::AS_SET, MD::FULL, "r: [1, 2, 7]", "r: [7, 3, 1]", false,
       "moved: r[0] -> r[2] : 1\nmoved: r[2] -> r[0] : 7\nadded: r[1]: 3\ndeleted: r[1]: 2\n"},
      {MD::AS_SET, MD::PARTIAL, "r: [1]", "r: [1, 2]", true, "added: r[1]: 2\n"},
      {MD::AS_SET, MD::PARTIAL, "r: [1, 1]", "r: [1]", false, "deleted: r[1]: 1\n"},
      {MD::AS_SET, MD::PARTIAL, "r: [2, 1]", "r: [1, 3, 2]", true,
       "moved: r[0] -> r[2] : 2\nmoved: r[1] -> r[0] : 1\nadded: r[1]: 3\n"},
      {MD::AS_SMART_LIST, MD::FULL, "names: ['a', 'b', 'c']", "names: ['a', 'x', 'b', 'c']", false,
       "added: names[1]: \"x\"\nmoved: names[1] -> names[2] : \"b\"\n"
       "moved: names[2] -> names[3] : \"c\"\n"},
      {MD::AS_SMART_LIST, MD::FULL, "names: ['a', 'b']", "names: ['b', 'a']", false,
       "added: names[0]: \"b\"\nmoved: names[0] -> names[1] : \"a\"\ndeleted: names[1]: \"b\"\n"},
      {MD::AS_SMART_LIST, MD::FULL, "names: ['a', 'b', 'c']", "names: ['a', 'c']", false,
       "deleted: names[1]: \"b\"\nmoved: names[2] -> names[1] : \"c\"\n"},
  };
  // In the smart list rows, inserting x shifts b and c by one, which is reported as two moves
  // besides the added x. For [a, b] against [b, a] the longest run in common order is a single
  // element, here a, so b counts both as added and as deleted.
  for (const Case& c : cases) {
    CAPTURE(c.mode);
    CAPTURE(c.scope);
    CAPTURE(c.first);
    CAPTURE(c.second);
    MessageDifferencer differencer;
    differencer.set_repeated_field_comparison(c.mode);
    differencer.set_scope(c.scope);
    const Outcome outcome = Diff(differencer, Parse<Holder>(c.first), Parse<Holder>(c.second));
    CHECK(outcome.same == c.same);
    CHECK(outcome.text == c.text);
  }

  // Per-field settings override the default; moves are reported only when asked.
  MessageDifferencer differencer;
  differencer.TreatAsSet(HolderField("r"));
  differencer.set_report_moves(false);
  CHECK(Diff(differencer, Parse<Holder>("r: [1, 2]"), Parse<Holder>("r: [2, 1]")).text.empty());
}

TEST_CASE("smart sets pair message elements with the fewest differences") {
  const Holder first = Parse<Holder>("items { x: 1 y: 1 }");
  const Holder second = Parse<Holder>("items { x: 1 y: 2 }");
  MessageDifferencer differencer;
  differencer.TreatAsSmartSet(HolderField("items"));
  Outcome outcome = Diff(differencer, first, second);
  CHECK_FALSE(outcome.same);
  CHECK(outcome.text == "modified: items[0].y: 1 -> 2\n");

  // A plain set pairs elements that are equal as a whole, so the same data comes out as one
  // element added and one deleted.
  MessageDifferencer as_set;
  as_set.TreatAsSet(HolderField("items"));
  outcome = Diff(as_set, first, second);
  CHECK(outcome.text == "added: items[0]: { x: 1 y: 2 }\ndeleted: items[0]: { x: 1 y: 1 }\n");

  // A closer element takes over a partner already paired; the one it displaced stays unpaired.
  outcome = Diff(differencer, Parse<Holder>("items { x: 1 y: 5 label: 'p' } items { x: 1 y: 1 }"),
                 Parse<Holder>("items { x: 1 y: 1 label: 'q' } items { x: 9 y: 9 label: 'r' }"));
  // Element 0 of the first message differs from element 0 of the second in y and label, two
  // differences; element 1 lacks the label alone, one difference, and takes the partner over.
  // Element 0 is not paired with the remaining element instead: both are left over, one as deleted
  // and one as added. The first line has a single path because an added field is shown from the
  // second side.
  CHECK_FALSE(outcome.same);
  CHECK(outcome.text == "added: items[0].label: \"q\"\n"
                        "added: items[1]: { x: 9 y: 9 label: \"r\" }\n"
                        "deleted: items[0]: { x: 1 y: 5 label: \"p\" }\n");
}

TEST_CASE("repeated messages treated as maps pair elements by their key paths") {
  MessageDifferencer differencer;
  // Elements with the same label are the same entry, wherever they stand and whatever their other
  // fields hold.
  differencer.TreatAsMap(HolderField("items"), Item::descriptor()->FindFieldByName("label"));
  const Holder first = Parse<Holder>("items { label: 'k' x: 1 } items { label: 'j' }");
  const Holder second =
      Parse<Holder>("items { label: 'j' } items { label: 'n' } items { label: 'k' x: 2 }");
  const Outcome outcome = Diff(differencer, first, second);
  CHECK_FALSE(outcome.same);
  // k pairs 0 with 2 and has a changed x, so both paths appear on the modified line and there is
  // no extra moved line. j pairs 1 with 0 unchanged and is moved; n has no partner and is added.
  CHECK(outcome.text == "modified: items[0].x -> items[2].x: 1 -> 2\n"
                        "moved: items[1] -> items[0] : { label: \"j\" }\n"
                        "added: items[1]: { label: \"n\" }\n");
  // Under PARTIAL the second side may hold more.
  differencer.set_scope(MessageDifferencer::PARTIAL);
  CHECK(Diff(differencer, Parse<Holder>("items { label: 'k' }"), second).same);

  // A key path through a sub-message: absent on both sides matches, on one side does not.
  const FieldDescriptor* inner = Item::descriptor()->FindFieldByName("inner");
  const FieldDescriptor* y = Item::descriptor()->FindFieldByName("y");
  MessageDifferencer by_path;
  // Each inner list is one key path, read from the element down: here the y within `inner`.
  by_path.TreatAsMapWithMultipleFieldPathsAsKey(HolderField("items"), {{inner, y}});
  CHECK(Diff(by_path, Parse<Holder>("items { x: 1 } items { inner { y: 3 } x: 2 }"),
             Parse<Holder>("items { inner { y: 3 } x: 2 } items { x: 1 }"))
            .same);
  // An empty `inner` is still present, so it does not match an element without one, and the two
  // are not paired.
  CHECK(Diff(by_path, Parse<Holder>("items { x: 1 }"), Parse<Holder>("items { inner { } x: 1 }"))
            .text == "added: items[0]: { x: 1 inner { } }\ndeleted: items[0]: { x: 1 }\n");
}

// Pairs items by the parity of x, through the form that takes no Any count.
class ParityKey : public MessageDifferencer::MapKeyComparator {
 public:
  using MapKeyComparator::IsMatch;
  bool IsMatch(const Message& message1, const Message& message2, const Path&) const override {
    const FieldDescriptor* x = Item::descriptor()->FindFieldByName("x");
    return message1.GetReflection()->GetInt32(message1, x) % 2 ==
           message2.GetReflection()->GetInt32(message2, x) % 2;
  }
};

// Overrides nothing, so the base's own IsMatch is reached and ends the process.
class NoKey : public MessageDifferencer::MapKeyComparator {};

TEST_CASE("a caller's key comparator pairs the elements") {
  const Holder first = Parse<Holder>("items { x: 1 } items { x: 2 y: 1 }");
  const Holder second = Parse<Holder>("items { x: 2 y: 2 } items { x: 1 }");
  ParityKey parity;
  MessageDifferencer differencer;
  // The comparator is passed by address and stays with the test, so it must outlive the
  // comparisons.
  differencer.TreatAsMapUsingKeyComparator(HolderField("items"), &parity);
  // The elements with x: 1 pair as odd, 0 with 1, and are equal as a whole, hence moved. The two
  // elements with x: 2 pair as even, and their y differs, hence modified.
  CHECK(Diff(differencer, first, second).text == "moved: items[0] -> items[1] : { x: 1 }\n"
                                                 "modified: items[1].y -> items[0].y: 1 -> 2\n");

  MessageDifferencer by_fields;
  by_fields.TreatAsMapWithMultipleFieldsAsKey(
      HolderField("items"),
      {Item::descriptor()->FindFieldByName("x"), Item::descriptor()->FindFieldByName("y")});
  CHECK(Diff(by_fields, first, second).text == "moved: items[0] -> items[1] : { x: 1 }\n"
                                               "added: items[0]: { x: 2 y: 2 }\n"
                                               "deleted: items[1]: { x: 2 y: 1 }\n");

  auto compare_without_key = [&] {
    NoKey no_key;
    MessageDifferencer bare;
    bare.TreatAsMapUsingKeyComparator(HolderField("items"), &no_key);
    bare.Compare(first, second);
  };
  KVT_CHECK_DEATH(compare_without_key(), "IsMatch() is not implemented.");
}

TEST_CASE("map fields match entries by key, never as moved") {
  struct Case {
    const char* first;
    const char* second;
    bool same;
    const char* text;
  };
  // An entry present on one side prints its value without the key, as the path has it already. A
  // changed scalar value is reported at the entry, m[a], and a changed field of a message value
  // one step further in, mi[k].x.
  const Case cases[] = {
      {"m { key: 'a' value: 1 } m { key: 'b' value: 2 }",
       "m { key: 'b' value: 2 } m { key: 'a' value: 1 }", true, ""},
      {"m { key: 'a' value: 1 } m { key: 'b' value: 2 }",
       "m { key: 'b' value: 2 } m { key: 'a' value: 3 }", false, "modified: m[a]: 1 -> 3\n"},
      {"m { key: '' value: 1 }", "m { key: '' value: 2 }", false, "modified: m['']: 1 -> 2\n"},
      {"", "mi { key: 'k' value { x: 1 } }", false, "added: mi[k]: { x: 1 }\n"},
      {"mi { key: 'k' value { x: 1 } }", "mi { key: 'k' value { x: 2 } }", false,
       "modified: mi[k].x: 1 -> 2\n"},
      {"mi { key: 'k' value { } }", "", false, "deleted: mi[k]: { }\n"},
      {"by_number { key: 5 value: 'a' }", "by_number { key: 5 value: 'b' }", false,
       "modified: by_number[5]: \"a\" -> \"b\"\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.first);
    CAPTURE(c.second);
    MessageDifferencer differencer;
    differencer.set_report_matches(true);
    const Outcome outcome = Diff(differencer, Parse<Holder>(c.first), Parse<Holder>(c.second));
    CHECK(outcome.same == c.same);
    // Matched entries are reported, but never as moved.
    std::string text = outcome.text;
    CHECK(text.find("moved") == std::string::npos);
    std::string unmatched;
    // Takes the text apart line by line, counting on each line to end in a newline, and keeps the
    // lines that are not about matches.
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start) + 1;
      const std::string line = text.substr(start, end - start);
      if (line.rfind("matched: ", 0) != 0) unmatched += line;
      start = end;
    }
    CHECK(unmatched == c.text);
  }

  // Entries stored in another order on each side pair by key: matched, never moved.
  MessageDifferencer differencer;
  RecordingReporter reporter;
  differencer.set_report_matches(true);
  differencer.ReportDifferencesTo(&reporter);
  // Entries are written in opposite orders on the two sides. b and c share the value 2, so the key
  // has to tell them apart.
  CHECK(differencer.Compare(
      Parse<Holder>("m { key: 'a' value: 1 } m { key: 'b' value: 2 } m { key: 'c' value: 2 }"),
      Parse<Holder>("m { key: 'c' value: 2 } m { key: 'b' value: 2 } m { key: 'a' value: 1 }")));
  bool reordered = false;
  for (const std::string& report : reporter.reports) {
    CHECK(report.rfind("matched m(", 0) == 0);
    reordered = reordered || report.find("m(0,0)") == std::string::npos;
  }
  CHECK(reordered);

  // Under PARTIAL the first map need only be contained in the second.
  MessageDifferencer partial;
  partial.set_scope(MessageDifferencer::PARTIAL);
  const Holder small = Parse<Holder>("m { key: 'a' value: 1 }");
  const Holder large = Parse<Holder>("m { key: 'a' value: 1 } m { key: 'b' value: 2 }");
  const Outcome contained = Diff(partial, small, large);
  // The extra entry is reported as added, yet does not make the answer false.
  CHECK(contained.same);
  CHECK(contained.text == "added: m[b]: 2\n");
  CHECK_FALSE(Diff(partial, large, small).same);
  CHECK_FALSE(
      Diff(partial, small, Parse<Holder>("m { key: 'a' value: 2 } m { key: 'b' value: 2 }")).same);

  // Without the two top-level messages the reporter leaves the key out.
  std::string text;
  {
    // The stream is declared first, so the reporter and the printer it owns are destroyed before
    // it, and the text is read once they are all gone.
    io::StringOutputStream output(&text);
    MessageDifferencer::StreamReporter reporter(&output);
    MessageDifferencer differencer;
    differencer.ReportDifferencesTo(&reporter);
    CHECK_FALSE(differencer.Compare(Parse<Holder>("m { key: 'a' value: 1 }"),
                                    Parse<Holder>("m { key: 'a' value: 2 }")));
  }
  CHECK(text == "modified: m: 1 -> 2\n");
}

TEST_CASE("misused matching settings end the process with their texts") {
  const FieldDescriptor* m = HolderField("m");
  const FieldDescriptor* items = HolderField("items");
  const FieldDescriptor* label = Item::descriptor()->FindFieldByName("label");
  const FieldDescriptor* parts = Item::descriptor()->FindFieldByName("parts");
  auto set_then_map = [&] {
    MessageDifferencer differencer;
    differencer.TreatAsSet(items);
    differencer.TreatAsMap(items, label);
  };
  auto map_then_set = [&] {
    MessageDifferencer differencer;
    differencer.TreatAsMap(items, label);
    differencer.TreatAsSet(items);
  };
  auto repeated_key_parent = [&] {
    MessageDifferencer().TreatAsMapWithMultipleFieldPathsAsKey(items, {{parts, label}});
  };
  auto map_of_numbers = [&] { MessageDifferencer().TreatAsMap(HolderField("r"), label); };
  auto null_comparator = [] {
    MessageDifferencer().set_field_comparator(static_cast<FieldComparator*>(nullptr));
  };
  // The message gives the comparison mode as a number; 1 is what TreatAsSet asks for. A map field
  // is matched by key and cannot be treated as a set.
  KVT_CHECK_DEATH(MessageDifferencer().TreatAsSet(m),
                  "Cannot treat this repeated field as both MAP and 1 for comparison.  Field "
                  "name is: kvt.comparetest.Holder.m");
  KVT_CHECK_DEATH(set_then_map(), "Cannot treat the same field as both 1 and MAP. Field name is: "
                                  "kvt.comparetest.Holder.items");
  // The same two settings in the other order meet a different check, so the text differs.
  KVT_CHECK_DEATH(map_then_set(), "key_comparator == nullptr");
  KVT_CHECK_DEATH(MessageDifferencer().TreatAsSet(HolderField("a")),
                  "Field must be repeated: kvt.comparetest.Holder.a");
  // Steps of a key path above the last one must be single, as a repeated parent would not lead to
  // one key.
  KVT_CHECK_DEATH(repeated_key_parent(), "kvt.comparetest.Item.parts cannot be a repeated field.");
  KVT_CHECK_DEATH(map_of_numbers(),
                  "Field has to be message type.  Field name is: kvt.comparetest.Holder.r");
  KVT_CHECK_DEATH(null_comparator(), "Field comparator can't be nullptr.");
}

TEST_CASE("unknown fields compare record by record") {
  struct Record {
    int number;
    UnknownField::Type type;
    uint64_t value;
  };
  // Builds a message whose content is just these unknown records. For a length-delimited record
  // the value is unused and fixed bytes with a newline go in, so that escaping shows; for a group
  // the value goes into a varint inside it.
  auto with = [](std::initializer_list<Record> records) {
    Holder holder;
    UnknownFieldSet* set = holder.GetReflection()->MutableUnknownFields(&holder);
    for (const Record& record : records) {
      switch (record.type) {
      case UnknownField::TYPE_VARINT:
        set->AddVarint(record.number, record.value);
        break;
      case UnknownField::TYPE_FIXED32:
        set->AddFixed32(record.number, static_cast<uint32_t>(record.value));
        break;
      case UnknownField::TYPE_FIXED64:
        set->AddFixed64(record.number, record.value);
        break;
      case UnknownField::TYPE_LENGTH_DELIMITED:
        set->AddLengthDelimited(record.number, "a\nb");
        break;
      case UnknownField::TYPE_GROUP:
        set->AddGroup(record.number)->AddVarint(1, record.value);
        break;
      }
    }
    return holder;
  };
  constexpr auto kVarint = UnknownField::TYPE_VARINT;
  constexpr auto kFixed32 = UnknownField::TYPE_FIXED32;
  constexpr auto kFixed64 = UnknownField::TYPE_FIXED64;
  constexpr auto kDelimited = UnknownField::TYPE_LENGTH_DELIMITED;
  constexpr auto kGroup = UnknownField::TYPE_GROUP;
  struct Case {
    Holder first;
    Holder second;
    const char* text;
  };
  // A record's index counts the records with the same number: among fields 3, 4, 3 the last one is
  // 3[1], and the 4 matches from another position. Order within one number does matter, so 3
  // holding 1, 2 against 2, 1 gives two changes. A number with a different record type on each
  // side is not a change but a deleted and an added record, even when both hold 5.
  const Case cases[] = {
      {with({{5, kVarint, 1}}), with({{5, kVarint, 2}}), "modified: 5[0]: 1 -> 2\n"},
      {with({{5, kVarint, 5}}), with({{5, kFixed32, 5}}),
       "deleted: 5[0]: 5\nadded: 5[0]: 0x00000005\n"},
      {with({}), with({{7, kVarint, 42}}), "added: 7[0]: 42\n"},
      {with({}), with({{7, kFixed32, 42}}), "added: 7[0]: 0x0000002a\n"},
      {with({}), with({{7, kFixed64, 42}}), "added: 7[0]: 0x000000000000002a\n"},
      {with({{7, kDelimited, 0}}), with({}), "deleted: 7[0]: \"a\\nb\"\n"},
      {with({{7, kGroup, 1}}), with({}), "deleted: 7[0]: { ... }\n"},
      {with({{3, kVarint, 1}, {3, kVarint, 2}}), with({{3, kVarint, 2}, {3, kVarint, 1}}),
       "modified: 3[0]: 1 -> 2\nmodified: 3[1]: 2 -> 1\n"},
      {with({{3, kVarint, 1}, {4, kVarint, 9}, {3, kVarint, 2}}),
       with({{4, kVarint, 9}, {3, kVarint, 1}, {3, kVarint, 3}}), "modified: 3[1]: 2 -> 3\n"},
      {with({{9, kGroup, 1}}), with({{9, kGroup, 2}}), "modified: 9[0].1[0]: 1 -> 2\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    MessageDifferencer differencer;
    const Outcome outcome = Diff(differencer, c.first, c.second);
    CHECK_FALSE(outcome.same);
    CHECK(outcome.text == c.text);
    // EQUIVALENT leaves unknown fields out, so every one of these differing pairs now compares as
    // equal.
    differencer.set_message_field_comparison(MessageDifferencer::EQUIVALENT);
    CHECK(differencer.Compare(c.first, c.second));
  }

  // A group's inner difference comes first, then the group itself.
  MessageDifferencer differencer;
  RecordingReporter reporter;
  differencer.ReportDifferencesTo(&reporter);
  CHECK_FALSE(differencer.Compare(with({{9, kGroup, 1}}), with({{9, kGroup, 2}})));
  CHECK(reporter.reports == std::vector<std::string>{"modified 9(0,0) 1(0,0)", "modified 9(0,0)"});

  // Criteria may ignore unknown records; they are reported as ignored, not as differences.
  class IgnoreSeven : public MessageDifferencer::IgnoreCriteria {
   public:
    bool IsIgnored(const Message&, const Message&, const FieldDescriptor*, const Path&) override {
      return false;
    }
    bool IsUnknownFieldIgnored(const Message&, const Message&,
                               const MessageDifferencer::SpecificField& field,
                               const Path&) override {
      return field.unknown_field_number == 7;
    }
  };
  MessageDifferencer ignoring;
  ignoring.AddIgnoreCriteria(std::make_unique<IgnoreSeven>());
  const Outcome ignored = Diff(ignoring, with({{7, kVarint, 1}, {8, kVarint, 1}}),
                               with({{7, kFixed32, 2}, {8, kVarint, 1}}));
  CHECK(ignored.same);
  // The records of field 7 differ in type and so do not pair, and each is ignored by itself, which
  // gives two equal lines. Field 8 matches and is not mentioned.
  CHECK(ignored.text == "ignored: 7[0]\nignored: 7[0]\n");

  // Under PARTIAL a record of the second message only is no difference.
  differencer.ReportDifferencesTo(nullptr);
  differencer.set_scope(MessageDifferencer::PARTIAL);
  CHECK(differencer.Compare(with({{5, kVarint, 1}}), with({{5, kVarint, 1}, {6, kVarint, 1}})));
  CHECK_FALSE(
      differencer.Compare(with({{5, kVarint, 1}, {6, kVarint, 1}}), with({{5, kVarint, 1}})));
}

TEST_CASE("report lines show sensitive fields only as the replacement text") {
  // The count carries over from whatever ran before, so the test works with the increase, not the
  // total.
  const uint64_t redacted_before = internal::GetRedactedFieldCount();
  MessageDifferencer differencer;
  const Outcome outcome =
      Diff(differencer, Parse<Holder>("secret: 'pin 1234'"), Parse<Holder>("secret: 'pin 9876'"));
  CHECK_FALSE(outcome.same);
  CHECK(outcome.text == "modified: secret: [REDACTED: see policy] -> [REDACTED: see policy]\n");
  // One redaction for each side of the line; the first run in Diff has no reporter and prints
  // nothing, so it adds none.
  CHECK(internal::GetRedactedFieldCount() == redacted_before + 2);

  // Nested inside a printed message, too.
  using kvt::texttest::Node;
  const Outcome nested =
      Diff(differencer, Parse<Node>(""), Parse<Node>("child { a: 1 secret: 'pin 1234' }"));
  // Together the two checks show that the value was replaced, not that the line was left out.
  CHECK(nested.text.find("1234") == std::string::npos);
  CHECK(nested.text.find("[REDACTED: see policy]") != std::string::npos);

  // Everything inside a sensitive field is sensitive too.
  differencer.set_repeated_field_comparison(MessageDifferencer::AS_SET);
  const Outcome inside = Diff(differencer, Parse<Node>("hidden { a: 1 } hidden { a: 7 }"),
                              Parse<Node>("hidden { a: 7 } hidden { a: 2 }"));
  // The 7 pairs index 1 with 0, while 1 and 2 are left over. Kind, path and index stay readable;
  // each value becomes the replacement text.
  CHECK(inside.text == "moved: hidden[1] -> hidden[0] : [REDACTED: see policy]\n"
                       "added: hidden[1]: [REDACTED: see policy]\n"
                       "deleted: hidden[0]: [REDACTED: see policy]\n");
}

TEST_CASE("extensions compare by value and print with their full names") {
  using namespace test_records;
  DescriptorPool pool;
  FileDescriptorProto file;
  file.set_name("ext.schema");
  file.set_package("pkg");
  DescriptorProto* base = AddMessage(&file, "Base");
  AddField(base, "a", 1, FieldDescriptorProto::TYPE_INT32);
  // Numbers 100 to 199 are open to extensions, as the end is exclusive; the extension takes the
  // first.
  base->add_extension_range()->set_start(100);
  base->mutable_extension_range(0)->set_end(200);
  FieldDescriptorProto* ext = file.add_extension();
  ext->set_name("ext");
  ext->set_number(100);
  ext->set_label(FieldDescriptorProto::LABEL_OPTIONAL);
  ext->set_type(FieldDescriptorProto::TYPE_INT32);
  ext->set_extendee(".pkg.Base");
  REQUIRE(pool.BuildFile(file) != nullptr);
  const Descriptor* type = pool.FindMessageTypeByName("pkg.Base");
  const FieldDescriptor* ext_field = pool.FindExtensionByName("pkg.ext");
  REQUIRE(ext_field != nullptr);

  DynamicMessageFactory factory;
  auto make = [&](int value) {
    std::unique_ptr<Message> message(
        static_cast<Message*>(factory.GetPrototype(type)->New(nullptr)));
    // A negative value means that the extension stays unset, which is how make(-1) gives an empty
    // message.
    if (value >= 0) {
      message->GetReflection()
          ->MutableExtensionSet(message.get())
          ->Set<int32_t>(100, FieldDescriptorProto::TYPE_INT32, value, ext_field);
    }
    return message;
  };
  MessageDifferencer differencer;
  CHECK(Diff(differencer, *make(5), *make(5)).text.empty());
  CHECK(Diff(differencer, *make(5), *make(-1)).text == "deleted: (pkg.ext): 5\n");
  CHECK(Diff(differencer, *make(5), *make(6)).text == "modified: (pkg.ext): 5 -> 6\n");
}

// Compares sub-messages itself through the differencer, so the path reaches nested reports.
class RecursingComparator : public SimpleFieldComparator {
 public:
  using Result = FieldComparator::ComparisonResult;
  using SimpleFieldComparator::CompareWithDifferencer;
  // Has to be set before the first comparison, because sub-messages are sent back through it. Not
  // owned.
  MessageDifferencer* differencer = nullptr;
  int recursions = 0;
  Result Compare(const Message& message1, const Message& message2, const FieldDescriptor* field,
                 int index1, int index2, const FieldContext* context) override {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
      return SimpleCompare(message1, message2, field, index1, index2, context);
    }
    ++recursions;
    const Reflection* reflection1 = message1.GetReflection();
    const Reflection* reflection2 = message2.GetReflection();
    // Turns the nested answer into same or different, so the differencer does not go into the
    // sub-message a second time.
    return ResultFromBoolean(CompareWithDifferencer(
        differencer,
        field->is_repeated() ? reflection1->GetRepeatedMessage(message1, field, index1)
                             : reflection1->GetMessage(message1, field),
        field->is_repeated() ? reflection2->GetRepeatedMessage(message2, field, index2)
                             : reflection2->GetMessage(message2, field),
        context));
  }
};

TEST_CASE("a comparator compares sub-messages through the differencer at its path") {
  MessageDifferencer differencer;
  RecursingComparator comparator;
  comparator.differencer = &differencer;
  differencer.set_field_comparator(&comparator);
  RecordingReporter reporter;
  differencer.ReportDifferencesTo(&reporter);
  CHECK_FALSE(differencer.Compare(Parse<Holder>("sub { inner { y: 1 } }"),
                                  Parse<Holder>("sub { inner { y: 2 } }")));
  // Once for `sub` and once for `inner`; y is a scalar and does not count.
  CHECK(comparator.recursions == 2);
  // The inner report carries the path the comparator was handed (no element for `sub` is
  // pushed by a comparator that answers itself).
  CHECK(reporter.reports == std::vector<std::string>{"modified y(-1,-1)", "modified inner(-1,-1)",
                                                     "modified sub(-1,-1)"});
  CHECK_FALSE(comparator.CompareWithDifferencer(&differencer, Holder(), Item(), nullptr));
}

TEST_CASE("floating values follow the differencer's float comparison and tolerances") {
  using kvt::fulltest::Kinds;
  auto with_f64 = [](double value) {
    Kinds kinds;
    kinds.set_f64(value);
    return kinds;
  };
  // Expected results as python3 float arithmetic gives them.
  CHECK_FALSE(MessageDifferencer::Equals(with_f64(0.1 + 0.2), with_f64(0.3)));
  // In doubles 0.1 + 0.2 is 0.30000000000000004, just above 0.3: unequal when exact, equal when
  // approximate.
  CHECK(MessageDifferencer::ApproximatelyEquals(with_f64(0.1 + 0.2), with_f64(0.3)));
  CHECK(MessageDifferencer::ApproximatelyEquals(with_f64(1.0), with_f64(1.0 + 4e-15)));
  CHECK_FALSE(MessageDifferencer::ApproximatelyEquals(with_f64(1e300), with_f64(1e301)));
  // Values are compared as numbers, not by their bits, so the sign of zero does not count.
  CHECK(MessageDifferencer::Equals(with_f64(0.0), with_f64(-0.0)));

  MessageDifferencer differencer;
  differencer.SetFractionAndMargin(Kinds::descriptor()->FindFieldByName("f64"), 0.1, 0.0);
  // Tolerances apply once the comparison is approximate.
  CHECK_FALSE(differencer.Compare(with_f64(100), with_f64(109)));
  differencer.set_float_comparison(MessageDifferencer::APPROXIMATE);
  // The fraction allows a gap of a tenth of the value. 100 and 109 are 9 apart, within that; 100
  // and 112 are 12 apart, more than even a tenth of 112, which is 11.2.
  CHECK(differencer.Compare(with_f64(100), with_f64(109)));
  CHECK_FALSE(differencer.Compare(with_f64(100), with_f64(112)));
  // An installed comparator is not touched by the differencer's float setting.
  DefaultFieldComparator exact;
  // The differencer's switch does not reach `exact`, which keeps telling apart two values that
  // ApproximatelyEquals took as equal above.
  differencer.set_field_comparator(&exact);
  differencer.set_float_comparison(MessageDifferencer::APPROXIMATE);
  CHECK_FALSE(differencer.Compare(with_f64(1.0), with_f64(1.0 + 4e-15)));
}

}  // namespace kvt_messages_message_differencer_test
}  // namespace util
}  // namespace KVTx_proto2
