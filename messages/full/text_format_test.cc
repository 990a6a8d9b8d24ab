/*
 * Runs the text parser and printer over small pieces of text and compares values, positions and
 * messages exactly. Text goes through Parse, which sets up a parser that accepts partial messages,
 * or through ParseWith, where the test chooses the options; both return an Outcome with the result
 * and the collected diagnostics. Positions count from zero, and many errors point at the token
 * after the one at fault, because that one has already been consumed. Tests that use the static
 * TextFormat calls, or their own Collector, get the strict defaults, including the check for
 * required fields.
 */
#include "corelib/strings/cord.h"
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/io/tokenizer.h"
#include "messages/full/text_format.h"
#include "messages/fuzz/text_format_check.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/text_format.schema.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

namespace KVTx_proto2 {
namespace text_format_test {

using kvt::fulltest::Kinds;
using kvt::texttest::Node;

// Gathers diagnostics as "line:column: message" lines in the order they arrive. Comparing the
// whole string therefore also checks how many there were and that none was added.
class Collector : public io::ErrorCollector {
 public:
  void RecordError(int line, int column, std::string_view message) override {
    errors +=
        std::to_string(line) + ":" + std::to_string(column) + ": " + std::string(message) + "\n";
  }
  void RecordWarning(int line, int column, std::string_view message) override {
    warnings +=
        std::to_string(line) + ":" + std::to_string(column) + ": " + std::string(message) + "\n";
  }
  std::string errors;
  std::string warnings;
};

// Holds copies of the collected text, so a result stays usable after the collector that gathered
// it is gone.
struct Outcome {
  bool ok;
  std::string errors;
  std::string warnings;
};

// Parses with the caller's parser, whose options stay in force, so one parser can serve several
// calls in a test.
template <typename T>
Outcome ParseWith(TextFormat::Parser& parser, const std::string& text, T* message) {
  Collector collector;
  parser.RecordErrorsTo(&collector);
  const bool ok = parser.ParseFromString(text, message);
  // The collector lives on this stack frame while the parser belongs to the caller, so the pointer
  // has to be taken back before returning or a later parse would write through a dangling one.
  parser.RecordErrorsTo(nullptr);
  return {ok, collector.errors, collector.warnings};
}

// Partial messages are allowed because Kinds has the required field must; without this, a case
// such as "i32: -5" would fail for a reason that has nothing to do with i32.
template <typename T>
Outcome Parse(const std::string& text, T* message) {
  TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  return ParseWith(parser, text, message);
}

// The result goes to callers unchecked, so the name has to be a field of the message's own type.
const FieldDescriptor* FieldOf(const Message& message, const char* name) {
  return message.GetDescriptor()->FindFieldByName(name);
}

// "name: value" for a scalar field, the way the first field printed by itself reads.
std::string ValueText(const Message& message, const char* name) {
  std::string out;
  // Index -1 is the index for a field that is not repeated.
  TextFormat::PrintFieldValueToString(message, FieldOf(message, name), -1, &out);
  return out;
}

// Runs a table in which a row holds one field, so a wrong result points to one rule. Success is
// checked by printing the value back, which also covers the default printer.
TEST_CASE("scalar values are read by their field's type, with the exact errors") {
  struct Case {
    const char* text;
    const char* field;
    // A row sets either value or errors and leaves the other null; the loop below picks its branch
    // from errors.
    const char* value;   // printed value on success
    const char* errors;  // on failure
  };
  // The hex rows show bit patterns being accepted for signed fields: 0x80000000 is 2147483648,
  // which wraps to -2147483648, while the same number in decimal is out of range. Columns show
  // when an error is raised: "flag: 2" fails at 6, on the value itself, but "flag: TRUE" fails at
  // 10, the end of the text, since the word was consumed before it was judged. 1e39 is beyond the
  // float range and becomes inf.
  const Case cases[] = {
      {"i32: -2147483648", "i32", "-2147483648", nullptr},
      {"i32: 0x80000000", "i32", "-2147483648", nullptr},
      {"i32: 0xFFFFFFFF", "i32", "-1", nullptr},
      {"i32: 2147483648", "i32", nullptr, "0:5: Integer out of range (2147483648)\n"},
      {"i32: 0X80000000", "i32", nullptr, "0:5: Integer out of range (0X80000000)\n"},
      {"i64: -9223372036854775808", "i64", "-9223372036854775808", nullptr},
      {"i64: 0xffffffffffffffff", "i64", "-1", nullptr},
      {"u32: 4294967295", "u32", "4294967295", nullptr},
      {"u32: -1", "u32", nullptr, "0:5: Expected integer, got: -\n"},
      {"u64: 18446744073709551615", "u64", "18446744073709551615", nullptr},
      {"s32: -5", "s32", "-5", nullptr},
      {"f64: 1", "f64", "1", nullptr},
      {"f64: -inf", "f64", "-inf", nullptr},
      {"f64: NaN", "f64", "nan", nullptr},
      {"f64: 1.5f", "f64", "1.5", nullptr},
      {"f64: .5", "f64", "0.5", nullptr},
      {"f64: 18446744073709551616", "f64", "1.8446744073709552e+19", nullptr},
      {"f64: 0x10", "f64", nullptr, "0:5: Expect a decimal number, got: 0x10\n"},
      {"f64: 017", "f64", nullptr, "0:5: Expect a decimal number, got: 017\n"},
      {"f64: infinit", "f64", nullptr, "0:5: Expected double, got: infinit\n"},
      {"f64: \"1\"", "f64", nullptr, "0:5: Expected double, got: \"1\"\n"},
      {"f32: 1e39", "f32", "inf", nullptr},
      {"f32: 0.1", "f32", "0.1", nullptr},
      {"flag: t", "flag", "true", nullptr},
      {"flag: False", "flag", "false", nullptr},
      {"flag: 0", "flag", "false", nullptr},
      {"flag: TRUE", "flag", nullptr,
       "0:10: Invalid value for boolean field \"flag\". Value: \"TRUE\".\n"},
      {"flag: 2", "flag", nullptr, "0:6: Integer out of range (2)\n"},
      {"text: 'a' \"b\" 'c'", "text", "\"abc\"", nullptr},
      {"text: 5", "text", nullptr, "0:6: Expected string, got: 5\n"},
      {"data: \"\\001\\377\"", "data", "\"\\001\\377\"", nullptr},
      {"color: COLOR_BLUE", "color", "COLOR_BLUE", nullptr},
      {"color: 7", "color", "COLOR_BLUE", nullptr},
      {"color: 5", "color", nullptr,
       "0:8: Unknown enumeration value of \"5\" for field \"color\".\n"},
      {"color: BLUE", "color", nullptr,
       "0:11: Unknown enumeration value of \"BLUE\" for field \"color\".\n"},
      {"color: \"x\"", "color", nullptr, "0:7: Expected integer or identifier, got: \"x\"\n"},
  };
  for (const Case& c : cases) {
    // Names the row in a failure report, as the checks below share the same lines for the whole
    // table.
    CAPTURE(std::string(c.text));
    Kinds kinds;
    const Outcome outcome = Parse(c.text, &kinds);
    CHECK(outcome.ok == (c.errors == nullptr));
    if (c.errors == nullptr) {
      // Compared in this branch alone, because value is null in rows that expect an error.
      CHECK(ValueText(kinds, c.field) == c.value);
    } else {
      CHECK(outcome.errors == c.errors);
    }
  }
}

// Shows both treatments of number 5, which has no name in either enum: mood stores it, whereas
// color refuses it unless the parser is told to let it pass.
TEST_CASE("an open enum keeps an unknown number; a closed one can skip it with a warning") {
  Node node;
  REQUIRE(Parse("mood: 5 moods: [MOOD_GLAD, 9]", &node).ok);
  CHECK(node.mood() == 5);
  REQUIRE(node.moods_size() == 2);
  CHECK(node.moods(1) == 9);

  TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  parser.AllowUnknownEnum(true);
  Kinds kinds;
  const Outcome outcome = ParseWith(parser, "color: 5 i32: 3", &kinds);
  CHECK(outcome.ok);
  // Column 9 is where i32 starts: the parser had moved past the 5 before looking it up.
  CHECK(outcome.warnings == "0:9: Unknown enumeration value of \"5\" for field \"color\".\n");
  // The unknown number is dropped rather than stored, and parsing goes on to the next field.
  CHECK_FALSE(kinds.has_color());
  CHECK(kinds.i32() == 3);
}

TEST_CASE("fields are separated by nothing, a comma or a semicolon, but not by two") {
  // The last text also checks that a comment ends at the newline, and that a colon needs no space
  // after it.
  for (const char* text : {"a: 1 b: \"x\"", "a: 1, b: \"x\"", "a: 1; b: \"x\";", "a:1#c\nb:'x'"}) {
    CAPTURE(std::string(text));
    Node node;
    REQUIRE(Parse(text, &node).ok);
    CHECK(node.a() == 1);
    CHECK(node.b() == "x");
  }
  Node node;
  // The first semicolon is taken as the separator of a: 1, so the second, at column 5, stands
  // where a field name must begin. Parsing stops there, and the bad value for b adds no second
  // error.
  const Outcome outcome = Parse("a: 1;; b: 2", &node);
  CHECK_FALSE(outcome.ok);
  CHECK(outcome.errors == "0:5: Expected identifier, got: ;\n");
}

// Expects one error per text, so the parser must stop at the first fault instead of reporting what
// follows from it.
TEST_CASE("syntax errors name what was expected and where") {
  struct Case {
    const char* text;
    const char* errors;
  };
  // A bracket has to be closed by its own kind, so "{" with ">" fails at column 13. An unknown
  // name is reported at the token after it: in "nope: 1" the name fills columns 0 to 3 and the
  // error is at 4. An empty "found" means the end of the text was reached.
  const Case cases[] = {
      {"a 1", "0:2: Expected \":\", found \"1\".\n"},
      {"child { a: 1 >", "0:13: Expected \"}\", found \">\".\n"},
      {"child { a: 1", "0:12: Expected \"}\", found \"\".\n"},
      {"child: 3", "0:7: Expected \"{\", found \"3\".\n"},
      {"nope: 1", "0:4: Message type \"kvt.texttest.Node\" has no field named \"nope\".\n"},
      {"a: [1]", "0:3: Expected integer, got: [\n"},
      {"moods: [MOOD_GLAD MOOD_NONE]", "0:18: Expected \",\", found \"MOOD_NONE\".\n"},
      {"[kvt.texttest.ext]: 1",
       "0:18: Extension \"kvt.texttest.ext\" is not defined or is not an extension of "
       "\"kvt.texttest.Node\".\n"},
      {"[host/kvt.T] {}", "0:5: Expected \"]\", found \"/\".\n"},
      {"a: 1 b: \"open", "0:13: Unexpected end of string.\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.text));
    Node node;
    const Outcome outcome = Parse(c.text, &node);
    CHECK_FALSE(outcome.ok);
    CHECK(outcome.errors == c.errors);
  }
}

// The seam between the two appended pieces falls inside a number: the first ends in "a: 1" and the
// second starts with "2", so a reader that ended tokens at a piece's end would give 1, not 12.
TEST_CASE("a cord is parsed block by block like a string") {
  KVTx_corex::Cord cord;
  cord.Append(KVTx_corex::Cord(std::string(5000, ' ') + "a: 1"));
  cord.Append(KVTx_corex::Cord(std::string("2 b: 'x") + std::string(5000, 'y') + "'"));
  Node node;
  REQUIRE(TextFormat::ParseFromCord(cord, &node));
  CHECK(node.a() == 12);
  // One x and 5000 y make 5001, so nothing of the long string is lost.
  CHECK(node.b().size() == 5001);
}

// Covers plain singular fields and members of a oneof, where setting a second member counts as a
// clash even though its name differs.
TEST_CASE("a field given twice is refused by parsing and overwritten by merging") {
  Node node;
  Outcome outcome = Parse("a: 1 a: 2", &node);
  CHECK_FALSE(outcome.ok);
  CHECK(outcome.errors == "0:6: Non-repeated field \"a\" is specified multiple times.\n");

  Kinds kinds;
  outcome = Parse("name: \"x\" id: 3", &kinds);
  CHECK_FALSE(outcome.ok);
  // The text before id takes ten columns, id takes two, and the error is placed at the colon,
  // column 12.
  CHECK(outcome.errors == "0:12: Field \"id\" is specified along with field \"name\", another "
                          "member of oneof \"choice\".\n");

  // Merging takes the last value without complaint, whereas the default parse above refused the
  // same text.
  REQUIRE(TextFormat::MergeFromString("a: 1 a: 2", &node));
  CHECK(node.a() == 2);
  TextFormat::Parser overwriting;
  // With this option a parse accepts repeats too, and the last one again wins.
  overwriting.AllowSingularOverwrites(true);
  REQUIRE(ParseWith(overwriting, "a: 3 a: 4", &node).ok);
  CHECK(node.a() == 4);
}

// The parser is built by hand here because Parse would turn the check for required fields off.
TEST_CASE("parsing clears the message and checks required fields unless partial") {
  Kinds kinds;
  kinds.set_i64(9);
  Collector collector;
  TextFormat::Parser parser;
  parser.RecordErrorsTo(&collector);
  CHECK_FALSE(parser.ParseFromString("", &kinds));
  // Line -1 marks an error that belongs to the whole message and not to a place in the text.
  CHECK(collector.errors == "-1:0: Message missing required fields: must\n");
  // The earlier value 9 is gone although the parse failed, so a caller can't count on the old
  // content after an error.
  CHECK_FALSE(kinds.has_i64());
  CHECK(TextFormat::ParseFromString("must: 1", &kinds));
}

// Builds depth openings and then as many closings: Nested(2, "zz") gives "zz { zz { } } ". The
// fixed width of an opening lets the tests work out the column of the one that goes too far.
std::string Nested(int depth, const char* name) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += std::string(name) + " { ";
  for (int i = 0; i < depth; ++i) text += "} ";
  return text;
}

// Checks the last depth that passes and the first that fails, for known fields and for unknown
// ones, since skipping a value nests as well.
TEST_CASE("nesting deeper than the recursion limit is refused, skipped values included") {
  const std::string too_deep_100 =
      "Message is too deep, the parser exceeded the configured recursion limit of 100.\n";
  Node node;
  CHECK(Parse(Nested(100, "child"), &node).ok);
  Outcome outcome = Parse(Nested(101, "child"), &node);
  CHECK_FALSE(outcome.ok);
  // "child { " is 8 wide, so the 101st starts at column 800 and its brace is at 806. The limit is
  // hit at that brace, before the inner message is read.
  CHECK(outcome.errors == "0:806: " + too_deep_100);

  TextFormat::Parser lenient;
  lenient.AllowUnknownField(true);
  CHECK(ParseWith(lenient, Nested(100, "zz"), &node).ok);
  outcome = ParseWith(lenient, Nested(101, "zz"), &node);
  CHECK_FALSE(outcome.ok);
  // "zz { " is 5 wide, so the 101st name starts at column 500 and its brace is at 503.
  CHECK(outcome.errors == "0:503: " + too_deep_100);
  // A million levels must fail cleanly instead of exhausting the stack.
  CHECK_FALSE(ParseWith(lenient, std::string(1000000, '{'), &node).ok);
  // With a name in front, the brackets are the value of an unknown field, which sends the run into
  // the skipping of nested lists.
  CHECK_FALSE(ParseWith(lenient, "zz: " + std::string(1000000, '['), &node).ok);

  TextFormat::Parser one;
  // The top-level message uses up no level: with a limit of 1, one child passes and the brace of
  // the second, at column 14, is refused.
  one.SetRecursionLimit(1);
  CHECK(ParseWith(one, "child { }", &node).ok);
  outcome = ParseWith(one, "child { child { } }", &node);
  CHECK_FALSE(outcome.ok);
  CHECK(outcome.errors ==
        "0:14: Message is too deep, the parser exceeded the configured recursion limit of 1.\n");

  TextFormat::Parser none;
  // Skipping takes a level even for a plain number, so a limit of 0 refuses "zz: 1" although
  // unknown fields are allowed.
  none.SetRecursionLimit(0);
  none.AllowUnknownField(true);
  CHECK_FALSE(ParseWith(none, "zz: 1", &node).ok);
}

// Checks that skipping finds the end of lists, messages, strings and signed values correctly; if
// it didn't, a: 4 in the middle would be lost.
TEST_CASE("unknown and reserved fields are skipped when allowed") {
  TextFormat::Parser lenient;
  lenient.AllowUnknownField(true);
  Node node;
  const Outcome outcome = ParseWith(
      lenient, "unknown: [1, { x: 2 }, \"s\"] a: 4 other { [some.ext]: 3 y: -inf } z: -nan", &node);
  CHECK(outcome.ok);
  // Three warnings for three unknown top-level names: x, [some.ext] and y lie inside skipped
  // values and are passed over without one.
  CHECK(outcome.warnings ==
        "0:7: Message type \"kvt.texttest.Node\" has no field named \"unknown\".\n"
        "0:39: Message type \"kvt.texttest.Node\" has no field named \"other\".\n"
        "0:66: Message type \"kvt.texttest.Node\" has no field named \"z\".\n");
  CHECK(node.a() == 4);

  // After a minus sign, skipping accepts words such as inf and nan, as above, but not other ones.
  // The error is at column 4, on the word and not on the sign.
  Outcome bad = ParseWith(lenient, "z: -word", &node);
  CHECK(bad.errors == "0:4: Invalid float number: word\n");
  bad = ParseWith(lenient, "z: ]", &node);
  CHECK(bad.errors == "0:3: Cannot skip field value, unexpected token: ]\n");

  // Reserved names and numbers are skipped without a word.
  TextFormat::Parser numbers;
  // Lets a number stand for a field name, so "1: 5" sets a. Unknown fields are not allowed on this
  // parser, which shows that reserved ones are skipped without that option.
  numbers.AllowFieldNumber(true);
  const Outcome reserved = ParseWith(numbers, "gone: 1 25: 7 1: 5", &node);
  CHECK(reserved.ok);
  CHECK(reserved.warnings.empty());
  CHECK(node.a() == 5);
}

// The forms can be mixed, and all of them append: [1, 2], 3, an empty list and a packed string of
// two bytes give 1, 2, 3, 4, 5.
TEST_CASE("repeated fields take lists and packed strings") {
  Kinds kinds;
  REQUIRE(Parse("numbers: [1, 2] numbers: 3 numbers: [] numbers: \"\\004\\005\"", &kinds).ok);
  REQUIRE(kinds.numbers_size() == 5);
  CHECK(kinds.numbers(0) == 1);
  CHECK(kinds.numbers(2) == 3);
  CHECK(kinds.numbers(4) == 5);
  // A list of messages may leave out the colon and mix both bracket styles; the separate entry
  // after it is appended as the third child.
  REQUIRE(Parse("children [{ value: 1 }, < value: 2 >] children { }", &kinds).ok);
  CHECK(kinds.children_size() == 3);
  CHECK(kinds.children(1).value() == 2);

  // Octal 200 is 0x80, a byte whose high bit promises another one, so the number is cut short. The
  // error is at column 15, just after the closing quote.
  const Outcome bad = Parse("numbers: \"\\200\"", &kinds);
  CHECK_FALSE(bad.ok);
  CHECK(bad.errors == "0:15: Could not parse packed field \"numbers\" as wire-encoded string.\n");
}

// An entry is written like a message with key and value. The three counts entries leave two keys,
// as the second "a" replaces the first.
TEST_CASE("map entries are read by key and value, a later key replacing an earlier one") {
  Kinds kinds;
  REQUIRE(
      Parse("counts { key: \"a\" value: 1 } counts { key: \"a\" value: 2 } counts { key: \"b\" }"
            " by_id { key: 4 value { value: 9 } } paints [{ key: 1 value: COLOR_RED }]",
            &kinds)
          .ok);
  CHECK(kinds.counts().size() == 2);
  CHECK(kinds.counts().at("a") == 2);
  // An entry without a value is still inserted, with the default 0.
  CHECK(kinds.counts().at("b") == 0);
  CHECK(kinds.by_id().at(4).value() == 9);
  CHECK(kinds.paints().at(1) == kvt::fulltest::COLOR_RED);
  const Outcome bad = Parse("counts { kee: \"a\" }", &kinds);
  // The name in the error is that of the entry type made for the map, not of Kinds.
  CHECK(bad.errors ==
        "0:12: Message type \"kvt.fulltest.Kinds.CountsEntry\" has no field named \"kee\".\n");
}

// Here the text is the bare value with no field name, and the field comes from the descriptor.
TEST_CASE("one value parses into a field only when nothing follows it") {
  Node node;
  const FieldDescriptor* a = FieldOf(node, "a");
  CHECK(TextFormat::ParseFieldValueFromString("7", a, &node));
  CHECK(node.a() == 7);
  CHECK_FALSE(TextFormat::ParseFieldValueFromString("1 2", a, &node));
  // The value is stored before the rest of the text is looked at, so a false result does not mean
  // the message is unchanged.
  CHECK(node.a() == 1);
  CHECK(TextFormat::ParseFieldValueFromString("{ a: 3 }", FieldOf(node, "child"), &node));
  CHECK(node.child().a() == 3);
}

// The text spreads over three lines so that line numbers, the end of a range and the effect of a
// tab can be told apart.
TEST_CASE("locations of fields are recorded per occurrence and per nesting") {
  Kinds kinds;
  TextFormat::ParseInfoTree tree;
  TextFormat::Parser parser;
  parser.AllowPartialMessage(true);
  // The tree is filled during the parse through this pointer, so it has to outlive that call.
  parser.WriteLocationsTo(&tree);
  REQUIRE(ParseWith(parser, "i32: 1;\nnumbers: [1, 2]\n\tchild { value: 3 }", &kinds).ok);
  const FieldDescriptor* i32 = FieldOf(kinds, "i32");
  const TextFormat::ParseLocationRange range = tree.GetLocationRange(i32, -1);
  CHECK(range.start.line == 0);
  CHECK(range.start.column == 0);
  // "i32: 1" ends at column 6; the range reaches 7 because it takes in the semicolon.
  CHECK(range.end.column == 7);
  // For a singular field, 0 and -1 name the same place, while an index past the last occurrence
  // gives line -1.
  CHECK(tree.GetLocationRange(i32, 0).end.column == 7);
  CHECK(tree.GetLocationRange(i32, 1).start.line == -1);
  // The whole list counts as one occurrence, so its range runs from the name to column 15, after
  // the bracket.
  const TextFormat::ParseLocationRange list = tree.GetLocationRange(FieldOf(kinds, "numbers"), 0);
  CHECK(list.start.line == 1);
  CHECK(list.end.column == 15);
  const FieldDescriptor* child = FieldOf(kinds, "child");
  // The tab moves the column to 8. From there "child { " takes 8 more, which puts value at 16 in
  // the nested tree: columns are those of the full text, not relative to the child.
  CHECK(tree.GetLocationRange(child, 0).start.column == 8);
  const TextFormat::ParseInfoTree* nested = tree.GetTreeForNested(child, -1);
  REQUIRE(nested != nullptr);
  const FieldDescriptor* value = kinds.child().GetDescriptor()->FindFieldByName("value");
  CHECK(nested->GetLocationRange(value, 0).start.column == 16);
  CHECK(tree.GetTreeForNested(FieldOf(kinds, "i64"), 0) == nullptr);
}

// Contrasts a and mood, whose default leaves no trace in the message, with maybe, which tracks
// presence: its 0 counts as set and is not reported.
TEST_CASE("fields written with their no-op default are reported, not set") {
  Node node;
  TextFormat::Parser parser;
  TextFormat::Parser::UnsetFieldsMetadata no_op;
  parser.OutputNoOpFields(&no_op);
  REQUIRE(ParseWith(parser, "a: 0 b: \"x\" maybe: 0 mood: MOOD_NONE", &node).ok);
  CHECK(no_op.Contains(node, FieldOf(node, "a")));
  CHECK(no_op.Contains(node, FieldOf(node, "mood")));
  CHECK_FALSE(no_op.Contains(node, FieldOf(node, "b")));
  CHECK_FALSE(no_op.Contains(node, FieldOf(node, "maybe")));
  CHECK(node.has_maybe());
}

// The counters take no argument and keep running across parses, so the checks use differences,
// which hold whichever tests ran before.
TEST_CASE("deprecated fields warn, and the detection marker after a colon is counted") {
  Node node;
  Outcome outcome = Parse("old: 1", &node);
  CHECK(outcome.ok);
  CHECK(outcome.warnings == "0:3: text format contains deprecated field \"old\"\n");

  const uint64_t before = internal::GetDetectedSilentMarkerCount();
  // Both values have more than one blank after their colon, yet the count goes up by one, so plain
  // extra spaces are not enough.
  CHECK(Parse("a: \t 1 b:  'x'", &node).ok);
  CHECK(internal::GetDetectedSilentMarkerCount() == before + 1);
  const uint64_t parses = internal::GetTextFormatParsingCount();
  CHECK(Parse("a: 1", &node).ok);
  CHECK(internal::GetTextFormatParsingCount() == parses + 1);
}

// The first input passes its length, 9, because a string built from the bare literal would stop at
// the NUL after "a: 1".
TEST_CASE("text with any bytes gives a message or errors") {
  // Inputs that once could misbehave: control bytes, lone quotes, NULs, half escapes.
  const std::string inputs[] = {std::string("a: 1\0b: 2", 9),
                                "\"",
                                "a: '\\",
                                "child <",
                                "[",
                                "[a.b/c",
                                "a: -",
                                "moods: [",
                                "counts { key: }",
                                "\xff\xfe: 1",
                                "a: 99999999999999999999999",
                                "by_id { value { value: 1 } value { value: 2 } }"};
  for (const std::string& input : inputs) {
    CAPTURE(input);
    Kinds kinds;
    Collector collector;
    TextFormat::Parser parser;
    parser.RecordErrorsTo(&collector);
    // No input sets the required field must, so even text with sound syntax ends in an error; what
    // counts is that a failure is never silent.
    if (!parser.ParseFromString(input, &kinds)) CHECK_FALSE(collector.errors.empty());
  }
}

}  // namespace text_format_test
}  // namespace KVTx_proto2

namespace KVTx_proto2 {
namespace text_format_test {

// Builds ext.Host and its extension tag at run time, then offers that extension to a parser
// working on Node, which is unrelated to it.
TEST_CASE("an extension of another type that a finder hands back is refused, or skipped") {
  // Writing it through this message's own layout would land in a field that is not there.
  FileDescriptorProto record;
  record.set_name("ext.schema");
  record.set_package("ext");
  DescriptorProto* host = record.add_message_type();
  host->set_name("Host");
  DescriptorProto_ExtensionRange* range = host->add_extension_range();
  range->set_start(100);
  range->set_end(200);
  FieldDescriptorProto* tag = record.add_extension();
  tag->set_name("tag");
  tag->set_number(100);
  tag->set_label(FieldDescriptorProto::LABEL_OPTIONAL);
  tag->set_type(FieldDescriptorProto::TYPE_INT32);
  tag->set_extendee(".ext.Host");
  // The pool owns the descriptor that the finder holds, and being declared first it is destroyed
  // after the finder and the parser.
  DescriptorPool pool;
  REQUIRE(pool.BuildFile(record) != nullptr);
  // Ignores both the message and the name, so the parser has to check for itself that the
  // extension belongs to the message being filled.
  class AnyName : public TextFormat::Finder {
   public:
    explicit AnyName(const FieldDescriptor* field) : field_(field) {}
    const FieldDescriptor* FindExtension(Message*, const std::string&) const override {
      return field_;
    }

   private:
    const FieldDescriptor* field_;
  } finder(pool.FindExtensionByName("ext.tag"));

  TextFormat::Parser parser;
  parser.SetFinder(&finder);
  Node node;
  Outcome outcome = ParseWith(parser, "[ext.tag]: 5 a: 1", &node);
  CHECK_FALSE(outcome.ok);
  // "[ext.tag]" fills columns 0 to 8, and the error is at the colon, column 9.
  CHECK(outcome.errors == "0:9: Extension \"ext.tag\" cannot be set from text by this runtime "
                          "in \"kvt.texttest.Node\".\n");
  // The same finder and text now pass: the foreign value is skipped, and a after it is still read.
  parser.AllowUnknownExtension(true);
  outcome = ParseWith(parser, "[ext.tag]: 5 a: 1", &node);
  CHECK(outcome.ok);
  CHECK(node.a() == 1);
}

// Follows one message through parsing, serializing, printing and parsing again, then checks the
// errors peculiar to such types.
TEST_CASE("extensions and named extension ranges of a run-time type are read and printed") {
  const Message* prototype = &kvt_fuzz::TextFormatExtendedPrototype();
  // The message type is known at run time only, so instances come from the prototype; New returns
  // a heap object, which the pointer takes over.
  std::unique_ptr<Message> host(static_cast<Message*>(prototype->New(nullptr)));

  const std::string text = "id: 1 [ext.tag]: 5 [ext.names]: [\"a\", \"b\"] "
                           "[ext.payload] { text: \"x\" } meta { text: \"y\" } linked: 7";
  const Outcome outcome = Parse(text, host.get());
  // Checked before the result so that a failure shows the parser's message and not just a false.
  REQUIRE(outcome.errors.empty());
  CHECK(outcome.ok);
  // Extensions go between the fields by number; the metadata value stays unknown, last.
  const std::string bytes =
      "\x08\x01\xa0\x06\x05\xaa\x06\x01\x61\xaa\x06\x01\x62\xb2\x06\x03\x0a\x01\x78\x80\x7d\x07"
      "\xc2\x3e\x03\x0a\x01\x79";
  CHECK(host->SerializeAsString() == bytes);

  std::string printed;
  REQUIRE(TextFormat::PrintToString(*host, &printed));
  // The text changes form but not meaning: the names list becomes one line per element, linked
  // appears under its extension name, and meta, which is stored as an unknown record, is printed
  // by number.
  CHECK(printed ==
        "id: 1\n[ext.tag]: 5\n[ext.names]: \"a\"\n[ext.names]: \"b\"\n"
        "[ext.payload] {\n  text: \"x\"\n}\n[ext.linked_value]: 7\n1000 {\n  1: \"y\"\n}\n");
  // Printed without the unknown record, the text reads back into the same message.
  host->GetReflection()->MutableUnknownFields(host.get())->Clear();
  printed = host->DebugString();
  std::unique_ptr<Message> back(static_cast<Message*>(prototype->New(nullptr)));
  REQUIRE(TextFormat::ParseFromString(printed, back.get()));
  // Comparing the bytes covers every field at once, extensions included.
  CHECK(back->SerializeAsString() == host->SerializeAsString());

  struct Case {
    const char* text;
    const char* errors;
    // Rows without warnings use an empty string and not null, because the field is compared
    // directly with a std::string.
    const char* warnings;
  };
  // An extension is looked up against the message around it, so ext.tag, fine in Host, is refused
  // inside Payload. A named range takes its brace without a colon. For ghost, a warning names the
  // missing type and the name is then treated as an unknown field.
  const Case refused[] = {
      {"[ext.nope]: 1",
       "0:10: Extension \"ext.nope\" is not defined or is not an extension of \"ext.Host\".\n", ""},
      {"[ext.Payload.nested] { [ext.tag]: 1 }",
       "0:32: Extension \"ext.tag\" is not defined or is not an extension of \"ext.Payload\".\n",
       ""},
      {"meta: { }", "0:4: Expected \"{\", found \":\".\n", ""},
      {"ghost { }", "0:6: Message type \"ext.Host\" has no field named \"ghost\".\n",
       "0:6: No descriptor found for:'ext.Missing'.\n"},
  };
  for (const Case& c : refused) {
    CAPTURE(c.text);
    // A new target per row keeps what a failed parse left behind out of the next one.
    std::unique_ptr<Message> target(static_cast<Message*>(prototype->New(nullptr)));
    const Outcome failed = Parse(c.text, target.get());
    CHECK_FALSE(failed.ok);
    CHECK(failed.errors == c.errors);
    CHECK(failed.warnings == c.warnings);
  }
}

}  // namespace text_format_test
}  // namespace KVTx_proto2
