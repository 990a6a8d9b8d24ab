/*
 * Pins the exact text that ZRCTextFormatForMessage gives for messages filled through generated
 * accessors or parsed from handwritten wire bytes. The first case runs a table in which a setter
 * fills a fresh message and the whole output is compared, so a stray line fails as surely as a
 * wrong one. The extension case keeps editing one message, so each expected text there depends on
 * the edits before it. The last case goes through description(), which wraps the same text form.
 */
#include "platform_messages/format.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"
#include "platform_messages/text_format.h"

#include <doctest/doctest.h>

#include <cfloat>
#include <functional>
#include <string>

namespace {

using zrc_test::Bytes;

TEST_CASE("one field per line: names, number formats, escapes, sub-messages and comments") {
  struct Case {
    const char* name;
    // Receives an empty message; text below must then be the complete output, final line feed
    // included.
    std::function<void(ZTAllKinds*)> set;
    std::string text;
  };
  const Case cases[] = {
      {"float, shortest of six digits", [](ZTAllKinds* m) { m->setOptionalFloat(0.1f); },
       "optional_float: 0.1\n"},
      {"float max", [](ZTAllKinds* m) { m->setOptionalFloat(FLT_MAX); },
       "optional_float: 3.40282e+38\n"},
      {"double, fifteen digits", [](ZTAllKinds* m) { m->setOptionalDouble(1.0 / 3); },
       "optional_double: 0.333333333333333\n"},
      {"signed and unsigned 64 bits",
       [](ZTAllKinds* m) {
         // The extremes show signedness: UINT64_MAX or UINT32_MAX taken as signed would print -1,
         // and INT64_MIN cannot be negated in 64 bits.
         m->setOptionalInt64(INT64_MIN);
         m->setOptionalUInt64(UINT64_MAX);
         m->setOptionalFixed32(UINT32_MAX);
       },
       "optional_int64: -9223372036854775808\noptional_u_int64: 18446744073709551615\n"
       "optional_fixed32: 4294967295\n"},
      {"bool, and enum by its text-format name",
       [](ZTAllKinds* m) {
         // A field set to false still prints, because being set decides and not the value.
         m->setOptionalBool(false);
         m->setOptionalColor(ZTColor_Green);
       },
       "optional_bool: false\noptional_color: GREEN\n"},
      {"bytes outside printable ASCII in octal",
       [](ZTAllKinds* m) {
         // The zero byte must not end the run early. 0x41 is printable and stays "A", while 0xFF
         // is 255 = 3*64 + 7*8 + 7, hence \377.
         m->setOptionalBytes(Bytes({0x00, 0x41, 0xFF}));
       },
       "optional_bytes: \"\\000A\\377\"\n"},
      {"a string cannot break the line",
       [](ZTAllKinds* m) { m->setOptionalString("a\tb\"\xC3\xA9'\\\r\n\x01"); },
       "optional_string: \"a\\tb\\\"\xC3\xA9\\'\\\\\\r\\n\\001\"\n"},
      {"a name from the class's text-format data", [](ZTAllKinds* m) { m->setTypeURL("t"); },
       "type_url: \"t\"\n"},
      {"no name: the number, the generated name as a trailing comment",
       [](ZTAllKinds* m) { m->setNameless(3); }, "25: 3  # nameless\n"},
      {"no name, several values: the comment on a line before",
       [](ZTAllKinds* m) {
         // Two values give two lines, so the name cannot trail one of them. It also keeps its
         // Array ending here, unlike the schema names of repeated fields.
         m->namelessArray()->addValue(1);
         m->namelessArray()->addValue(2);
       },
       "# namelessArray\n26: 1\n26: 2\n"},
      {"repeated values, one line each, without the Array ending",
       [](ZTAllKinds* m) {
         m->repeatedInt32Array()->addValue(1);
         m->repeatedInt32Array()->addValue(2);
       },
       "repeated_int32: 1\nrepeated_int32: 2\n"},
      {"sub-messages and groups in braces, indented by two",
       [](ZTAllKinds* m) {
         // Setting a value inside a child that was never assigned makes its parents present too,
         // so both levels of braces appear.
         m->optionalGroup()->setA(1);
         m->optionalMessage()->child()->setValue(2);
       },
       "OptionalGroup {\n  a: 1\n}\noptional_message {\n  child {\n    value: 2\n  }\n}\n"},
      {"oneof member", [](ZTAllKinds* m) { m->setOneofUInt32(0); }, "oneof_u_int32: 0\n"},
      {"repeated doubles, 64-bit numbers and bools from their arrays' blocks",
       [](ZTAllKinds* m) {
         m->packedDoubleArray()->addValue(-0.5);
         m->packedDoubleArray()->addValue(1e300);
         m->packedSInt64Array()->addValue(INT64_MIN);
         m->packedBoolArray()->addValue(true);
         m->packedBoolArray()->addValue(false);
       },
       "packed_double: -0.5\npacked_double: 1e+300\npacked_s_int64: -9223372036854775808\n"
       "packed_bool: true\npacked_bool: false\n"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A new message for each row keeps fields set by one row out of the next.
    auto message = ZTAllKinds::create();
    c.set(message.get());
    CHECK(ZRCTextFormatForMessage(message.get()) == c.text);
  }
  CHECK(ZRCTextFormatForMessage(nullptr).empty());
}

TEST_CASE("maps print as key and value entries") {
  auto maps = ZTMaps::create();
  // Map setters take the value first and the key second, so this entry is key 1, value 2.
  maps->uint32Map()->setUInt32(2, 1);
  maps->stringMap()->setObject(ZRCString::create("v"), "a\nb");
  auto child = ZTChild::create();
  child->setValue(3);
  maps->messageMap()->setObject(child, "k");
  maps->closedEnumMap()->setEnum(ZTColor_Red, -1);
  maps->boolMap()->setInt32(-4, true);
  // The prefix stands before nested lines and closing braces too. bool_map is filled last but
  // printed second, so filling order does not decide output order. One entry per map keeps the
  // expectation free of hash order.
  CHECK(ZRCTextFormatForMessage(maps.get(), "> ") ==
        "> uint32_map {\n>   key: 1\n>   value: 2\n> }\n"
        "> bool_map {\n>   key: true\n>   value: -4\n> }\n"
        "> string_map {\n>   key: \"a\\nb\"\n>   value: \"v\"\n> }\n"
        "> message_map {\n>   key: \"k\"\n>   value {\n>     value: 3\n>   }\n> }\n"
        "> closed_enum_map {\n>   key: -1\n>   value: RED\n> }\n");
}

TEST_CASE("extensions print by number within their ranges, unknown fields last by number") {
  // first 1, extension 7 = 2, tenth 3, unknown fields 23 "ab", 19 = 7, group 21 {1: 3}, empty
  // group 22, 20 fixed32, 19 = 1; then extensions 101 {value 5} and 103 "a", "b".
  const std::string bytes =
      Bytes({0x08, 0x01, 0x38, 0x02, 0x50, 0x03, 0xBA, 0x01, 0x02, 'a',  'b',  0x98,
             0x01, 0x07, 0xAB, 0x01, 0x08, 0x03, 0xAC, 0x01, 0xB3, 0x01, 0xB4, 0x01,
             0xA5, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x98, 0x01, 0x01, 0xAA, 0x06, 0x02,
             0x08, 0x05, 0xBA, 0x06, 0x01, 'a',  0xBA, 0x06, 0x01, 'b'});
  // A tag is number << 3 | wire type, as a varint: BA 01 is 0x3A + 128 = 186, field 23
  // length-delimited, and AA 06 is 810, field 101 length-delimited.
  auto message =
      ZTExtendable::parseFromData(bytes, ZTTestMessagesRoot::extensionRegistry(), nullptr);
  REQUIRE(message);
  // Sorting by number keeps equal numbers in arrival order, so 19: 7 stays before 19: 1. The
  // fixed32 bytes 0D 0C 0B 0A are little-endian and print without a leading zero.
  CHECK(ZRCTextFormatForMessage(message.get()) ==
        "first: 1\n"
        "7: 2  # [ZTTestMessagesRoot_seventh]\n"
        "tenth: 3\n"
        "101 {  # [ZTTestMessagesRoot_childExtension]\n  value: 5\n}\n"
        "# [ZTTestMessagesRoot_names]\n103: \"a\"\n103: \"b\"\n"
        "# --- Unknown fields ---\n"
        "19: 7\n19: 1\n20: 0xA0B0C0D\n21: {\n  1: 3\n}\n22: {}\n23: \"ab\"\n");

  // Unlike the enum field in the table, an enum extension prints its number, 2, and not GREEN.
  message->setExtension(ZTTestMessagesRoot::colorExtension(),
                        ZRCExtensionValue::ofInt32(ZTColor_Green));
  message->clearUnknownFields();
  message->clearExtension(ZTTestMessagesRoot::names());
  message->clearExtension(ZTTestMessagesRoot::childExtension());
  CHECK(ZRCTextFormatForMessage(message.get()) ==
        "first: 1\n7: 2  # [ZTTestMessagesRoot_seventh]\ntenth: 3\n"
        "102: 2  # [ZTTestMessagesRoot_colorExtension]\n");

  // Boxed numbers print from their bits: a negative int32, a float.
  message->setExtension(ZTTestMessagesRoot::seventh(), ZRCExtensionValue::ofInt32(-2));
  message->setExtension(ZTTestMessagesRoot::ratio(), ZRCExtensionValue::ofFloat(-0.25f));
  // One value in a repeated extension puts the name at the end of the line; the two values of 103
  // above had it on a line before.
  message->addExtension(ZTTestMessagesRoot::packedNumbers(), ZRCExtensionValue::ofInt32(-1));
  CHECK(ZRCTextFormatForMessage(message.get()) ==
        "first: 1\n7: -2  # [ZTTestMessagesRoot_seventh]\ntenth: 3\n"
        "100: -1  # [ZTTestMessagesRoot_packedNumbers]\n"
        "102: 2  # [ZTTestMessagesRoot_colorExtension]\n"
        "106: -0.25  # [ZTTestMessagesRoot_ratio]\n");
}

TEST_CASE("a description is the class, the address and the text form indented by four") {
  auto message = ZTChild::create();
  // Formatted at run time with %p, since the address differs between runs.
  const std::string address = ZRCFormat("%p", static_cast<const void*>(message.get()));
  // An empty message still gets both braces; the closing one is not indented and no line feed
  // follows it.
  CHECK(message->description() == "<ZTChild " + address + ">: {\n}");
  message->setValue(1);
  message->child()->setValue(2);
  // The child's value sits at six spaces: four from the description's indent and two from the
  // nesting.
  CHECK(message->description() ==
        "<ZTChild " + address + ">: {\n    value: 1\n    child {\n      value: 2\n    }\n}");
}

}  // namespace
