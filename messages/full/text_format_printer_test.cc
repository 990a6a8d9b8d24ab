/*
 * Checks the text that messages print as and, for several kinds of field, that parsing this text
 * gives the same message back. Typically a case fills a generated or dynamic message, runs it
 * through Text with a Printer set up for the point at hand and compares the complete output, so
 * field order, blanks and newlines all count. Other cases go through the debug-string functions,
 * which also redact, or build descriptor pools at run time to reach types and options that are not
 * compiled in. Messages and printers are local to their case, but the redaction counter and the
 * debug marker belong to the process, so the checks on them are relative.
 */
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/io/tokenizer.h"
#include "messages/full/text_format.h"
#include "messages/full/text_marker_generator.h"
#include "messages/full/unknown_field_set.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/orbano/any.schema.h"
#include "messages/testdata/text_format.schema.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <string>

namespace KVTx_proto2 {
namespace text_format_printer_test {

using kvt::fulltest::Kinds;
using kvt::texttest::Node;

// A failed print is recorded by CHECK without ending the test, so the caller still gets whatever
// was written and its own comparison shows how far printing came.
std::string Text(const Message& message, const TextFormat::Printer& printer = {}) {
  std::string out;
  CHECK(printer.PrintToString(message, &out));
  return out;
}

// Goes through the message's own descriptor, so it serves compiled and dynamic messages alike. An
// unknown name gives null, which callers here pass on unchecked, so a misspelt name surfaces at
// the point of use.
const FieldDescriptor* FieldOf(const Message& message, const char* name) {
  return message.GetDescriptor()->FindFieldByName(name);
}

TEST_CASE("messages print one field a line, nested ones indented in braces") {
  CHECK(Text(Node()).empty());
  Kinds kinds;
  kinds.set_i32(-3);
  kinds.set_text("a\"b\n");
  kinds.set_color(kvt::fulltest::COLOR_BLUE);
  kinds.mutable_child()->set_value(4);
  kinds.mutable_child()->add_notes("x");
  kinds.add_children()->set_value(1);
  // An element with nothing set is still an element, so it must print as an empty pair of braces.
  // Dropping it would change the number of children on parsing back.
  kinds.add_children();
  kinds.add_numbers(1);
  kinds.add_numbers(2);
  // Set last but expected second: output follows the order of the fields in the type, not the
  // order of the calls.
  kinds.set_f64(0.1);
  CHECK(Text(kinds) == "i32: -3\n"
                       "f64: 0.1\n"
                       "text: \"a\\\"b\\n\"\n"
                       "color: COLOR_BLUE\n"
                       "child {\n"
                       "  value: 4\n"
                       "  notes: \"x\"\n"
                       "}\n"
                       "numbers: 1\n"
                       "numbers: 2\n"
                       "children {\n"
                       "  value: 1\n"
                       "}\n"
                       "children {\n"
                       "}\n");

  // With short lists on, numbers share one bracket, while the string field keeps its ordinary
  // form. In single-line mode the blank follows each field, the last one included; only the
  // debug-string functions strip it.
  TextFormat::Printer short_lists;
  short_lists.SetUseShortRepeatedPrimitives(true);
  short_lists.SetSingleLineMode(true);
  Kinds lists;
  lists.add_numbers(1);
  lists.add_numbers(2);
  lists.add_texts("t");
  CHECK(Text(lists, short_lists) == "numbers: [1, 2] texts: \"t\" ");

  // A fresh printer, so neither short lists nor single-line mode carries over: each element gets
  // its own line, with the field number 19 or 20 in place of the name.
  TextFormat::Printer by_number;
  by_number.SetUseFieldNumber(true);
  CHECK(Text(lists, by_number) == "19: 1\n19: 2\n20: \"t\"\n");
}

TEST_CASE("values that need care: unnamed enum numbers, non-finite floats, long strings") {
  Node node;
  // The number 9 has no name in the enum, so the number itself is printed.
  node.set_mood(static_cast<kvt::texttest::Mood>(9));
  CHECK(Text(node) == "mood: 9\n");
  Kinds kinds;
  // The sign of a NaN is not printed: the negated one is expected as plain "nan".
  kinds.set_f64(-std::numeric_limits<double>::quiet_NaN());
  kinds.set_f32(std::numeric_limits<float>::infinity());
  CHECK(Text(kinds) == "f32: inf\nf64: nan\n");

  TextFormat::Printer truncating;
  // The limit is exclusive: with 3, the three bytes of "abc" print whole and without the
  // truncation note.
  truncating.SetTruncateStringFieldLongerThan(3);
  Node exact;
  exact.set_b("abc");
  CHECK(Text(exact, truncating) == "b: \"abc\"\n");
  Node longer;
  // Five bytes, so the first three are kept: a, b and the newline. The newline then prints as two
  // characters, which shows that the limit counts bytes of the value before escaping, not
  // characters of output.
  longer.set_b("ab\ncd");
  CHECK(Text(longer, truncating) == "b: \"ab\\n...<truncated>...\"\n");
}

TEST_CASE("map fields print their entries sorted by key") {
  // Entries are inserted out of order on purpose, so that the expected text can only come from
  // sorting.
  Kinds kinds;
  kinds.mutable_counts()->insert({"b", 2});
  kinds.mutable_counts()->insert({"a", 1});
  // Keys compare as unsigned bytes: 0xc3 is 195 and sorts after "b", while a signed comparison
  // would see -61 and put it first. It prints as the octal escape \303.
  kinds.mutable_counts()->insert({"\xc3", 3});
  (*kinds.mutable_by_id())[-1].set_value(5);
  (*kinds.mutable_by_id())[2];
  // Touching key 2 with the subscript operator is enough to create an entry, so it prints with an
  // empty value body. Key -1 comes before it because integer keys sort as signed numbers.
  TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  CHECK(Text(kinds, printer) == "counts { key: \"a\" value: 1 } counts { key: \"b\" value: 2 } "
                                "counts { key: \"\\303\" value: 3 } "
                                "by_id { key: -1 value { value: 5 } } by_id { key: 2 value { } } ");
  // Keys 9 and 10 tell numeric order from text order, in which "10" would come first. For bool
  // keys, false sorts before true.
  Node node;
  (*node.mutable_names())[10] = "ten";
  (*node.mutable_names())[9] = "nine";
  (*node.mutable_flags())[true].set_v(1);
  (*node.mutable_flags())[false];
  printer.SetSingleLineMode(false);
  CHECK(Text(node, printer) == "names {\n  key: 9\n  value: \"nine\"\n}\n"
                               "names {\n  key: 10\n  value: \"ten\"\n}\n"
                               "flags {\n  key: false\n  value {\n  }\n}\n"
                               "flags {\n  key: true\n  value {\n    v: 1\n  }\n}\n");
}

TEST_CASE("map entries reach the printers as entry messages, in key order") {
  // Sees each entry as it is printed: an entry message of the map's entry type.
  class EntryPrinter : public TextFormat::MessagePrinter {
   public:
    // Key and value are found through the entry type's descriptor and read by reflection, so the
    // getters must match the field types of this map: an unsigned 64-bit key and a string value.
    void Print(const Message& entry, bool,
               TextFormat::BaseTextGenerator* generator) const override {
      const Reflection* r = entry.GetReflection();
      const Descriptor* type = entry.GetDescriptor();
      generator->PrintString(std::to_string(r->GetUInt64(entry, type->map_key())) + "=" +
                             r->GetString(entry, type->map_value()) + " ");
    }
  };
  Node node;
  (*node.mutable_names())[10] = "ten";
  (*node.mutable_names())[9] = "nine";
  TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  // Registered for the entry type, not for Node. The object is handed over to the printer on
  // success, which is why nothing here deletes it.
  REQUIRE(printer.RegisterMessagePrinter(FieldOf(node, "names")->message_type(), new EntryPrinter));
  // Only the body is replaced: the field name, the braces and the sorting by key still come from
  // the default printing.
  CHECK(Text(node, printer) == "names { 9=nine } names { 10=ten } ");
}

TEST_CASE("printed text parses back to the same message") {
  Kinds kinds;
  kinds.set_must(1);
  // The smallest 64-bit value has to be written as a subtraction, since 9223372036854775808 does
  // not fit the signed type before the minus sign is applied.
  kinds.set_i64(-9223372036854775807 - 1);
  kinds.set_u64(18446744073709551615u);
  // A subnormal float, below the smallest normal value of about 1.18e-38. It comes back exactly
  // only if enough digits are printed and the parser does not flush it to zero.
  kinds.set_f32(1e-40f);
  kinds.set_f64(1.0 / 3);
  // The explicit length 4 keeps the leading zero byte, at which a plain C string would end. The
  // other bytes are one that is not valid UTF-8 and both kinds of quote.
  kinds.set_data(std::string("\0\xff'\"", 4));
  kinds.set_id(7);
  kinds.add_colors(kvt::fulltest::COLOR_RED);
  // Negative zero equals zero in a float comparison, so only the comparison of serialized bytes
  // below would notice a lost sign.
  kinds.add_ratios(-0.0);
  kinds.add_switches(true);
  // Both maps hold a single entry, so the order in which map entries are serialized cannot upset
  // the byte comparison below.
  kinds.mutable_counts()->insert({"k", -4});
  (*kinds.mutable_paints())[3] = kvt::fulltest::COLOR_BLUE;
  kinds.mutable_child()->add_notes("\xe2\x82\xac");
  for (bool single_line : {false, true}) {
    TextFormat::Printer printer;
    printer.SetSingleLineMode(single_line);
    const std::string text = Text(kinds, printer);
    Kinds back;
    REQUIRE(TextFormat::ParseFromString(text, &back));
    // Comparing bytes is stricter than comparing fields: it covers presence, the sign of zero and
    // the exact bits of the floating-point values.
    CHECK(back.SerializeAsString() == kinds.SerializeAsString());
    CHECK(Text(back, printer) == text);
  }
}

TEST_CASE("unknown fields print by number and kind") {
  UnknownFieldSet fields;
  fields.AddVarint(1, 300);
  // Fixed-width values print as zero-padded hex, eight digits for 32 bits and sixteen for 64, so
  // the wire type stays visible next to the decimal varints.
  fields.AddFixed32(2, 10);
  fields.AddFixed64(3, 1);
  // Length-delimited bytes print as a message if they parse as one, else as a string. Here 'h'
  // (0x68) reads as field 13 with a varint, 'i' is its value, and '\n' (0x0a) then opens field 1
  // without a length, so the parse fails and a string is printed.
  fields.AddLengthDelimited(4, std::string("hi\n"));
  // These two bytes do parse, as field 1 holding varint 1, so they print in braces, just as the
  // real group in field 6 does.
  fields.AddLengthDelimited(5, std::string("\x08\x01", 2));
  fields.AddGroup(6)->AddVarint(1, 2);
  std::string out;
  REQUIRE(TextFormat::PrintUnknownFieldsToString(fields, &out));
  CHECK(out == "1: 300\n"
               "2: 0x0000000a\n"
               "3: 0x0000000000000001\n"
               "4: \"hi\\n\"\n"
               "5 {\n  1: 1\n}\n"
               "6 {\n  1: 2\n}\n");
  // Nesting beyond the budget prints as bytes instead of recursing.
  std::string deep = std::string("\x08\x01", 2);
  // Each pass wraps the bytes in field 1 with a one-byte length. Twelve passes turn 2 bytes into
  // 26, well below 128, where a length would need a second byte.
  for (int i = 0; i < 12; ++i) {
    deep = std::string(1, '\x0a') + static_cast<char>(deep.size()) + deep;
  }
  UnknownFieldSet nested;
  nested.AddLengthDelimited(1, std::move(deep));
  REQUIRE(TextFormat::PrintUnknownFieldsToString(nested, &out));
  // Looks for an opening quote followed by an escaped newline: the level at which nesting stops
  // begins with the tag byte 0x0a, which a string shows as \n.
  CHECK(out.find("\"\\n") != std::string::npos);
}

TEST_CASE("debug text redacts marked fields and unknown values; plain printing does not") {
  Node node;
  node.set_a(1);
  node.set_secret("pin");
  // Two elements, to show that a redacted repeated field prints one line in all, giving away
  // neither contents nor count.
  node.add_hidden()->set_a(1);
  node.add_hidden()->set_a(2);
  node.GetReflection()->MutableUnknownFields(&node)->AddFixed32(99, 10);
  // The counter covers the whole process and other cases raise it too, so only the difference is
  // checked.
  const uint64_t before = internal::GetRedactedFieldCount();
  CHECK(node.DebugString() == "a: 1\n"
                              "secret: [REDACTED: see policy]\n"
                              "hidden: [REDACTED: see policy]\n"
                              "99: UNKNOWN_FIXED32 [REDACTED: see policy]\n");
  // One for secret and one for hidden as a whole. The unknown field is redacted as well but not
  // counted.
  CHECK(internal::GetRedactedFieldCount() == before + 2);
  CHECK(Text(node) == "a: 1\nsecret: \"pin\"\nhidden {\n  a: 1\n}\nhidden {\n  a: 2\n}\n"
                      "99: 0x0000000a\n");
  // The legacy form neither redacts nor leaves the trailing blank of single-line mode.
  CHECK(util::LegacyUnredactedShortDebugString(node) ==
        "a: 1 secret: \"pin\" hidden { a: 1 } hidden { a: 2 } 99: 0x0000000a");
  CHECK(TextFormat::GetRedactionState(FieldOf(node, "secret")).redact);
  CHECK_FALSE(TextFormat::GetRedactionState(FieldOf(node, "b")).redact);
}

TEST_CASE("a sensitive value of any option on a field redacts it in debug text and reports") {
  // The options type of the pool's own, or the compiled one a pool over the generated pool
  // reads options through.
  for (const bool over_generated : {false, true}) {
    CAPTURE(over_generated);
    using FDP = FieldDescriptorProto;
    // The first pool starts empty and must be given the options types; the second finds the
    // compiled ones in the generated pool beneath it. These are the two ways by which redaction
    // finds the options type.
    DescriptorPool own;
    DescriptorPool layered(DescriptorPool::generated_pool());
    DescriptorPool& pool = over_generated ? layered : own;
    FileDescriptorProto descriptor_file;
    FieldOptions::descriptor()->file()->CopyTo(&descriptor_file);
    // Must come before the file built below, which names this one as a dependency and extends its
    // FieldOptions.
    if (!over_generated) REQUIRE(pool.BuildFile(descriptor_file) != nullptr);
    FileDescriptorProto file;
    file.set_name("sensitivity.schema");
    file.set_package("vereziz");
    file.add_dependency(descriptor_file.name());
    // Enum values are scoped beside their enum, not inside it, so the second is called
    // vereziz.ST_SPII_ID, without Level. That full name is what the list of sensitive values is
    // matched against.
    EnumDescriptorProto* levels = test_records::AddEnumValues(
        file.add_enum_type(), "Level", {{"ST_NONE", 0}, {"ST_SPII_ID", 1}, {"ST_HIDDEN", 2}});
    // Index 2 is ST_HIDDEN, which is not a listed name: it redacts through its own debug_redact
    // option and therefore does not ask for a report.
    levels->mutable_value(2)->mutable_options()->set_debug_redact(true);
    test_records::AddField(test_records::AddMessage(&file, "Policy"), "level", 1, FDP::TYPE_ENUM,
                           FDP::LABEL_OPTIONAL, ".vereziz.Level");
    // Deep holds a Policy, which holds the level, so the search has to descend through two
    // messages to reach the enum value.
    test_records::AddField(test_records::AddMessage(&file, "Deep"), "policy", 1, FDP::TYPE_MESSAGE,
                           FDP::LABEL_OPTIONAL, ".vereziz.Policy");
    const std::string options_type = "." + std::string(FieldOptions::descriptor()->full_name());
    test_records::AddExtension(file.add_extension(), "level", 50000, options_type, FDP::TYPE_ENUM,
                               ".vereziz.Level");
    test_records::AddExtension(file.add_extension(), "deep", 50001, options_type, FDP::TYPE_MESSAGE,
                               ".vereziz.Deep");
    DescriptorProto* record = test_records::AddMessage(&file, "Record");
    // Each field's custom option as the bytes a parsed schema leaves in its options.
    const struct {
      const char* field;
      int option;
      const char* bytes;  // a varint's value as one byte, or a message's bytes
      bool redact;
      bool report;
    } cases[] = {
        {"plain", 0, "", false, false},
        {"ordinary", 50000, "\x00", false, false},
        {"spii", 50000, "\x01", true, true},
        {"hidden", 50000, "\x02", true, false},
        {"deep_spii", 50001, "\x0a\x02\x08\x01", true, true},
        {"deep_none", 50001, "\x0a\x02\x08\x00", false, false},
    };
    int number = 1;
    for (const auto& c : cases) {
      FieldDescriptorProto* field =
          test_records::AddField(record, c.field, number++, FDP::TYPE_STRING);
      // The compiled FieldOptions does not know extensions 50000 and 50001, so their values are
      // stored as unknown fields.
      UnknownFieldSet* unknown =
          field->mutable_options()->GetReflection()->MutableUnknownFields(field->mutable_options());
      if (c.option == 50000) unknown->AddVarint(c.option, static_cast<uint8_t>(c.bytes[0]));
      // The length is passed explicitly because the bytes of deep_none end in a zero, which would
      // be lost in a plain C string.
      if (c.option == 50001) unknown->AddLengthDelimited(c.option, std::string(c.bytes, 4));
    }
    REQUIRE(pool.BuildFile(file) != nullptr);
    const Descriptor* type = pool.FindMessageTypeByName("vereziz.Record");
    // Declared after the pool and before the message: destruction runs in reverse, so the message
    // goes before the factory that made its type, and the factory before the pool.
    DynamicMessageFactory factory(&pool);
    std::unique_ptr<Message> message(
        static_cast<Message*>(factory.GetPrototype(type)->New(nullptr)));
    for (const auto& c : cases) {
      CAPTURE(std::string(c.field));
      const FieldDescriptor* field = type->FindFieldByName(c.field);
      const TextFormat::RedactionState state = TextFormat::GetRedactionState(field);
      CHECK(state.redact == c.redact);
      CHECK(state.report == c.report);
      message->GetReflection()->SetString(message.get(), field, "value of " + std::string(c.field));
      const std::string line =
          std::string(c.field) + ": " +
          (c.redact ? "[REDACTED: see policy]" : "\"value of " + std::string(c.field) + "\"");
      // The message keeps the fields set in earlier rounds, so the line is searched for within the
      // text instead of being compared with all of it.
      CHECK(message->DebugString().find(line) != std::string::npos);
    }
  }
}

TEST_CASE("debug strings: one line without a trailing blank, UTF-8 kept only when asked") {
  Node node;
  node.set_a(1);
  node.set_b("x");
  CHECK(node.ShortDebugString() == "a: 1 b: \"x\"");
  CHECK(ShortFormat(node) == "a: 1 b: \"x\"");
  node.mutable_child()->set_a(2);
  CHECK(node.ShortDebugString() == "a: 1 b: \"x\" child { a: 2 }");
  Node text;
  // A valid two-byte character, then 0x80, which cannot start one, then a quote. Default escaping
  // turns all three non-ASCII bytes into octal; the UTF-8 form keeps the character and escapes
  // just the stray byte and the quote.
  text.set_b("\xc3\xa9\x80'");
  CHECK(text.DebugString() == "b: \"\\303\\251\\200\\'\"\n");
  CHECK(text.Utf8DebugString() == "b: \"\xc3\xa9\\200\\'\"\n");
  CHECK(Utf8Format(text) == text.Utf8DebugString());
  CHECK(internal::StringifyMessage(text) == text.DebugString());
}

TEST_CASE("the debug marker is chosen once per process") {
  // The choice is random, so the case can only check that two calls agree and that the result is
  // in range, not which marker was drawn.
  const TextMarkerGenerator& first = GetGlobalTextMarkerGenerator();
  const TextMarkerGenerator& second = GetGlobalTextMarkerGenerator();
  CHECK(first.marker() == second.marker());
  CHECK(first.spaces() == second.spaces());
  CHECK(first.spaces().size() >= 1);
  CHECK(first.spaces().size() <= 3);
  CHECK(first.marker().back() == ' ');
}

TEST_CASE("the generator indents lazily and reports a full stream") {
  Node node;
  // The newline inside the value is printed as an escape, so it neither breaks the line nor
  // triggers indentation.
  node.mutable_child()->mutable_child()->set_b("a\nb");
  TextFormat::Printer indented;
  indented.SetInitialIndentLevel(1);
  CHECK(Text(node, indented) == "  child {\n    child {\n      b: \"a\\nb\"\n    }\n  }\n");

  // Eight bytes hold exactly "child {" and its newline. The next write finds no room, Print
  // returns false, and what was already written stays in the buffer.
  char small[8];
  io::ArrayOutputStream stream(small, sizeof(small));
  CHECK_FALSE(TextFormat::Print(node, &stream));
  CHECK(std::string(small, 8) == "child {\n");
}

TEST_CASE("value printers and message printers can replace the defaults") {
  class Shouting : public TextFormat::FieldValuePrinter {
   public:
    std::string PrintString(const std::string& value) const override { return "<" + value + ">"; }
  };
  class Body : public TextFormat::MessagePrinter {
   public:
    void Print(const Message&, bool, TextFormat::BaseTextGenerator* generator) const override {
      generator->PrintLiteral("...");
    }
  };
  Node node;
  node.set_b("x");
  node.mutable_child()->set_a(1);
  TextFormat::Printer printer;
  auto* shouting = new Shouting;
  CHECK(printer.RegisterFieldValuePrinter(FieldOf(node, "b"), shouting));
  // Lives on the stack, which works only because a refused registration does not take ownership.
  // Both attempts with it must fail: the field already has a printer, and a null field is not
  // accepted.
  Shouting spare;
  CHECK_FALSE(printer.RegisterFieldValuePrinter(FieldOf(node, "b"), &spare));
  CHECK_FALSE(printer.RegisterFieldValuePrinter(nullptr, &spare));
  CHECK(Text(node, printer) == "b: <x>\nchild {\n  a: 1\n}\n");
  // The child has the same type as the node itself, so this printer also takes over the outermost
  // message, and the whole output becomes its three dots, without field names or braces.
  CHECK(printer.RegisterMessagePrinter(node.child().GetDescriptor(), new Body));
  CHECK(Text(node, printer) == "...");

  std::string value;
  // The index -1 stands for a field that is not repeated. Only the value is written, with no name
  // or newline, and the registered value printer still applies.
  printer.PrintFieldValueToString(node, FieldOf(node, "b"), -1, &value);
  CHECK(value == "<x>");
}

TEST_CASE("the hardened string printer escapes every byte that is not valid text") {
  class Collect : public TextFormat::BaseTextGenerator {
   public:
    // Text may arrive in several pieces, so they are appended and the result is compared once
    // printing is done.
    void Print(const char* text, size_t size) override { out.append(text, size); }
    std::string out;
  };
  struct Case {
    std::string in;
    const char* out;
  };
  // The mixed row shows the rule: after "a", the pair 0xc3 0xa9 is a complete character and is
  // kept, while the final 0xc3 lacks its second byte and becomes \303.
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"\xc3\xa9", "\"\xc3\xa9\""},
      {"\x80", "\"\\200\""},
      {"a\xc3\xa9\xc3", "\"a\xc3\xa9\\303\""},
      {"'\\\t", "\"\\'\\\\\\t\""},
  };
  for (const Case& c : cases) {
    CAPTURE(c.in);
    Collect collect;
    TextFormat::Printer::HardenedPrintString(c.in, &collect);
    CHECK(collect.out == c.out);
  }
}

}  // namespace text_format_printer_test
}  // namespace KVTx_proto2

namespace KVTx_proto2 {
namespace text_format_printer_test {

TEST_CASE("Any values of known types print expanded and parse back from the expanded form") {
  kvt::texttest::Leaf leaf;
  leaf.set_v(3);
  orbano::protobuf::Any any;
  any.set_type_url("type.kvt/kvt.texttest.Leaf");
  // Serializes to the bytes 08 03, field 1 with value 3, which show up as \010\003 when the Any is
  // printed unexpanded.
  any.set_value(leaf.SerializeAsString());
  // Debug strings turn expansion on themselves, while a default printer shows the two raw fields.
  CHECK(any.ShortDebugString() == "[type.kvt/kvt.texttest.Leaf] { v: 3 }");
  CHECK(Text(any) == "type_url: \"type.kvt/kvt.texttest.Leaf\"\nvalue: \"\\010\\003\"\n");
  TextFormat::Printer expanding;
  expanding.SetExpandAny(true);
  const std::string text = Text(any, expanding);
  CHECK(text == "[type.kvt/kvt.texttest.Leaf] {\n  v: 3\n}\n");
  orbano::protobuf::Any back;
  REQUIRE(TextFormat::ParseFromString(text, &back));
  CHECK(back.type_url() == any.type_url());
  CHECK(back.value() == any.value());

  // Unknown types and foreign prefixes fall back to the two fields, or fail to parse.
  orbano::protobuf::Any unknown;
  // No type of this name can be found, so even an expanding printer falls back to the plain
  // fields. The value is empty and is left out.
  unknown.set_type_url("type.kvt/no.Such");
  CHECK(Text(unknown, expanding) == "type_url: \"type.kvt/no.Such\"\n");
  TextFormat::Parser parser;
  class Quiet : public io::ErrorCollector {
   public:
    // Messages are appended with no separator, so an exact comparison also proves that nothing
    // else was reported since the last clear.
    void RecordError(int, int, std::string_view message) override { text += message; }
    std::string text;
  } quiet;
  parser.RecordErrorsTo(&quiet);
  CHECK_FALSE(parser.ParseFromString("[TYPE.kvt/kvt.texttest.Leaf] { v: 1 }", &back));
  CHECK(quiet.text ==
        "Could not find type \"TYPE.kvt/kvt.texttest.Leaf\" stored in orbano.protobuf.Any.");
  quiet.text.clear();
  // A prefix other than type.kvt is accepted here, so the refusal above is not a demand for one
  // fixed prefix. The clear before this line lets the final check show that this parse reported
  // nothing.
  CHECK(parser.ParseFromString("[types.kvt.invalid/kvt.texttest.Leaf] { v: 1 }", &back));
  // An Any holds a single value, so a second expansion in the same text is refused instead of
  // replacing the first.
  CHECK_FALSE(parser.ParseFromString("[type.kvt/kvt.texttest.Leaf] { v: 1 } "
                                     "[type.kvt/kvt.texttest.Leaf] { v: 2 }",
                                     &back));
  CHECK(quiet.text == "Non-repeated Any specified multiple times.");
}

TEST_CASE("Any values and map values of types only a run-time pool knows are read and printed") {
  using FDP = FieldDescriptorProto;
  DescriptorPool pool;
  FileDescriptorProto any_file;
  // Copies the Any definition into the empty pool, so that its Any type belongs to the same pool
  // as the types below and they can be looked up from it.
  orbano::protobuf::Any::descriptor()->file()->CopyTo(&any_file);
  REQUIRE(pool.BuildFile(any_file) != nullptr);
  FileDescriptorProto file;
  file.set_name("runtime.schema");
  file.set_package("rt");
  DescriptorProto* point = test_records::AddMessage(&file, "Point");
  test_records::AddField(point, "x", 1);
  test_records::AddField(point, "label", 2, FDP::TYPE_STRING);
  test_records::AddField(point, "children", 3, FDP::TYPE_MESSAGE, FDP::LABEL_REPEATED, ".rt.Point");
  test_records::AddField(test_records::AddMessage(&file, "Strict"), "id", 1, FDP::TYPE_INT32,
                         FDP::LABEL_REQUIRED);
  DescriptorProto* holder = test_records::AddMessage(&file, "Holder");
  DescriptorProto* entry = test_records::AddNested(holder, "PointsEntry");
  // In a descriptor, a map is a repeated field of a nested entry type with key 1 and value 2. This
  // option makes it a map, and it must be set before the file is built.
  entry->mutable_options()->set_map_entry(true);
  test_records::AddField(entry, "key", 1, FDP::TYPE_STRING);
  test_records::AddField(entry, "value", 2, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, ".rt.Point");
  test_records::AddField(holder, "points", 1, FDP::TYPE_MESSAGE, FDP::LABEL_REPEATED,
                         ".rt.Holder.PointsEntry");
  REQUIRE(pool.BuildFile(file) != nullptr);

  // Owns the prototypes and types used below, so it must outlive every message created from them.
  DynamicMessageFactory factory(&pool);
  // With a single subcase, doctest enters it and then carries on with the Any cases in the same
  // run.
  SUBCASE("map values of such types, inside a dynamic message") {
    std::unique_ptr<Message> message(static_cast<Message*>(
        factory.GetPrototype(pool.FindMessageTypeByName("rt.Holder"))->New(nullptr)));
    REQUIRE(TextFormat::ParseFromString("points { key: \"a\" value { x: 1 } }", message.get()));
    // Field 1 with length 7: three bytes for the key "a" and four for the value, which is itself a
    // two-byte message with x set to 1.
    CHECK(message->SerializeAsString() == "\x0a\x07\x0a\x01\x61\x12\x02\x08\x01");
    CHECK(Text(*message) == "points {\n  key: \"a\"\n  value {\n    x: 1\n  }\n}\n");
  }
  const Message* any_type = factory.GetPrototype(pool.FindMessageTypeByName("orbano.protobuf.Any"));
  TextFormat::Printer expanding;
  expanding.SetExpandAny(true);
  struct Case {
    const char* text;
    const char* value;  // the Any's value bytes; null when refused
    const char* printed_or_error;
  };
  // Values are compared as C strings, so no row may contain a zero byte. The id -1 takes eleven
  // bytes: the tag, then a ten-byte varint, since a negative int32 is sign-extended to 64 bits.
  // The last two rows are refused, one for a missing required field and one for an unknown name.
  const Case cases[] = {
      {"[type.kvt/rt.Point] { x: 3 label: \"a\" children { x: 4 } }",
       "\x08\x03\x12\x01\x61\x1a\x02\x08\x04",
       "[type.kvt/rt.Point] {\n  x: 3\n  label: \"a\"\n  children {\n    x: 4\n  }\n}\n"},
      {"[type.kvt/rt.Strict] { id: -1 }", "\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01",
       "[type.kvt/rt.Strict] {\n  id: -1\n}\n"},
      {"[type.kvt/rt.Strict] { }", nullptr,
       "Value of type \"rt.Strict\" stored in orbano.protobuf.Any has missing required fields: "
       "id"},
      {"[type.kvt/rt.Point] { y: 1 }", nullptr,
       "Message type \"rt.Point\" has no field named \"y\"."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    // A new Any, parser and collector for each row, so a refused parse leaves nothing behind for
    // the next.
    std::unique_ptr<Message> any(static_cast<Message*>(any_type->New(nullptr)));
    TextFormat::Parser parser;
    class Errors : public io::ErrorCollector {
     public:
      void RecordError(int, int, std::string_view message) override { text += message; }
      std::string text;
    } errors;
    parser.RecordErrorsTo(&errors);
    const bool parsed = parser.ParseFromString(c.text, any.get());
    if (c.value == nullptr) {
      CHECK_FALSE(parsed);
      CHECK(errors.text == c.printed_or_error);
      continue;
    }
    REQUIRE(parsed);
    const Reflection* reflection = any->GetReflection();
    CHECK(reflection->GetString(*any, FieldOf(*any, "value")) == c.value);
    CHECK(Text(*any, expanding) == c.printed_or_error);
  }
}

}  // namespace text_format_printer_test
}  // namespace KVTx_proto2
