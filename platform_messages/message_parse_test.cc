/*
 * Checks the wire format from both ends: hand-encoded bytes go into the parse and merge calls, and
 * the resulting fields, re-encoded bytes or error are compared with literals. The tags in those
 * bytes are the field number times 8 plus the wire type, as a varint, so 0x72 is field 14,
 * length-delimited. Several cases pass one `std::optional<Error>` through successive calls,
 * relying on a successful call leaving it empty. The last case works on message objects alone and
 * covers merging between them. The cases share no state and can run in any order.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/coded_input_stream.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/testdata/test_implicit.schema.platform.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::foundation::Error;

using zrc_test::Bytes;

// Copies the array into a vector so that order and count are compared in a single CHECK. The block
// leaves the stop flag alone, so the enumeration is never cut short.
std::vector<int32_t> Values(const KVTx_ZRCInt32Array* array) {
  std::vector<int32_t> values;
  array->enumerateValuesWithBlock([&](int32_t v, uint64_t, bool*) { values.push_back(v); });
  return values;
}

// `levels` messages nested in field 2 of ZTChild, the innermost holding value 1.
std::string Nested(int levels) {
  // Built from the inside out, because a length prefix can be written only once the bytes it
  // covers exist.
  std::string bytes = Bytes({0x08, 0x01});
  for (int i = 0; i < levels; ++i) {
    std::string length;
    // Writes the length as a varint, low seven bits first. Sizes grow 2, 4, 6 and so on; after 63
    // levels there are 128 bytes, and the next prefix takes two bytes, 0x80 0x01.
    for (size_t n = bytes.size();; n >>= 7) {
      length += static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
      if (n < 0x80) break;
    }
    bytes = "\x12" + length + bytes;
  }
  return bytes;
}

TEST_CASE("fields are found in any order, and a later occurrence replaces or merges") {
  // Fields 14, 3, 1 (reverse order), field 18 twice with different sub-fields, field 1 again.
  const std::string bytes = Bytes({0x72, 0x01, 's',  0x18, 0x05, 0x08, 0xFE, 0xFF, 0xFF, 0xFF,
                                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x92, 0x01, 0x02, 0x08,
                                   0x01, 0x92, 0x01, 0x03, 0x1A, 0x01, 'n',  0x08, 0x07});
  // Starts out filled, so the check below proves that a successful parse clears the error and does
  // not merely leave it untouched.
  std::optional<Error> error = Error("stale", 1);
  auto message = ZTAllKinds::parseFromData(bytes, &error);
  REQUIRE(message);
  CHECK_FALSE(error.has_value());
  CHECK(message->optionalString() == "s");
  CHECK(message->optionalUInt32() == 5);
  // Field 1 comes first as -2, a ten-byte varint, then as 7: a scalar is replaced. Field 18 comes
  // twice as well, but its two sub-messages are merged, so value and note both survive.
  CHECK(message->optionalInt32() == 7);
  CHECK(message->optionalMessage()->value() == 1);
  CHECK(message->optionalMessage()->note() == "n");
}

TEST_CASE("packed runs and single elements append in input order, either packing accepted") {
  // Field 32 (packable): an element, a packed run of 2 and 3, an element. Field 31 (not
  // packable) the same way round.
  const std::string bytes =
      Bytes({0x80, 0x02, 0x01, 0x82, 0x02, 0x02, 0x02, 0x03, 0x80, 0x02, 0x04,
             0xFA, 0x01, 0x02, 0x05, 0x06, 0xF8, 0x01, 0x07, 0x82, 0x02, 0x00});
  auto message = ZTAllKinds::parseFromData(bytes, nullptr);
  REQUIRE(message);
  CHECK(Values(message->packedInt32Array()) == std::vector<int32_t>{1, 2, 3, 4});
  // The input ends with 0x82 0x02 0x00, a packed run of length zero for field 32, which must parse
  // and add nothing.
  CHECK(Values(message->repeatedInt32Array()) == std::vector<int32_t>{5, 6, 7});
  // Written back in each field's own packing.
  CHECK(message->data()->view() == Bytes({0xF8, 0x01, 0x05, 0xF8, 0x01, 0x06, 0xF8, 0x01, 0x07,  //
                                          0x82, 0x02, 0x04, 0x01, 0x02, 0x03, 0x04}));
  // A fixed-width run whose length is not a whole number of values ends at the limit.
  std::optional<Error> error;
  // The run claims 9 bytes: the double 1.0 in eight, then a lone 0x00. Eight more bytes follow the
  // run, so a reader that ignored the limit would find enough for a second double and not fail
  // here.
  CHECK_FALSE(
      ZTAllKinds::parseFromData(Bytes({0xB2, 0x02, 0x09, 0,    0,    0,    0,    0,    0,    0xF0,
                                       0x3F, 0x00, 0x08, 0x01, 0x08, 0x01, 0x08, 0x01, 0x08, 0x01}),
                                &error));
  CHECK(error->code() == -101);
}

TEST_CASE("unknown fields are kept, varints in their shortest form") {
  const struct {
    const char* what;
    std::string bytes;
    std::string kept;
  } cases[] = {
      {"a non-minimal varint", Bytes({0xA0, 0x06, 0x81, 0x80, 0x00}), Bytes({0xA0, 0x06, 0x01})},
      {"fixed32 and fixed64", Bytes({0xA5, 0x06, 1, 2, 3, 4, 0xA9, 0x06, 1, 2, 3, 4, 5, 6, 7, 8}),
       Bytes({0xA5, 0x06, 1, 2, 3, 4, 0xA9, 0x06, 1, 2, 3, 4, 5, 6, 7, 8})},
      {"a group with a group inside", Bytes({0xA3, 0x06, 0x0B, 0x08, 0x01, 0x0C, 0xA4, 0x06}),
       Bytes({0xA3, 0x06, 0x0B, 0x08, 0x01, 0x0C, 0xA4, 0x06})},
      {"an unlisted value of a closed enumeration", Bytes({0xA8, 0x01, 0x02, 0xA8, 0x01, 0x09}),
       Bytes({0xA8, 0x01, 0x09})},
      {"a negative unlisted value", Bytes({0xA8, 0x01, 0xFB, 0xFF, 0xFF, 0xFF, 0x0F}),
       Bytes({0xA8, 0x01, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
  };
  // 0xA0 0x06 is field 100 as a varint. 81 80 00 spells 1 in three bytes and is kept as 01. The
  // five-byte enumeration value is -5 in 32 bits; it is kept sign-extended to 64 bits, which takes
  // ten bytes.
  for (const auto& c : cases) {
    CAPTURE(std::string(c.what));
    auto message = ZTAllKinds::parseFromData(c.bytes, nullptr);
    REQUIRE(message);
    // REQUIRE ends the case on null, as the next line dereferences the pointer.
    REQUIRE(message->unknownFieldData() != nullptr);
    CHECK(*message->unknownFieldData() == c.kept);
  }
  auto colored = ZTAllKinds::parseFromData(Bytes({0xA8, 0x01, 0x02, 0xA8, 0x01, 0x09}), nullptr);
  CHECK(colored->optionalColor() == ZTColor_Green);  // the listed value stays
  // Of the values 1, 5 and 3 for field 37, the unlisted 5 goes to the unknown fields with its tag,
  // and the two others stay in the array.
  auto repeated = ZTAllKinds::parseFromData(
      Bytes({0xA8, 0x02, 0x01, 0xA8, 0x02, 0x05, 0xA8, 0x02, 0x03}), nullptr);
  CHECK(repeated->repeatedColorArray_Count() == 2);
  CHECK(*repeated->unknownFieldData() == Bytes({0xA8, 0x02, 0x05}));
}

TEST_CASE("malformed input answers the stream's error object and no message") {
  const struct {
    const char* what;
    std::string bytes;
    int32_t code;
    const char* reason;
  } cases[] = {
      {"a stray end-group tag", Bytes({0x08, 0x01, 0x0C}), -103, "Unexpected end-group tag"},
      {"an end-group tag of another group", Bytes({0x83, 0x01, 0x88, 0x01, 0x01, 0x0C, 0x84, 0x01}),
       -103, "Unexpected end-group tag"},
      {"a group cut off", Bytes({0x83, 0x01, 0x88, 0x01, 0x01}), -103, "Unexpected tag read"},
      {"a truncated sub-message", Bytes({0x92, 0x01, 0x05, 0x08}), -102, ""},
      {"a truncated string", Bytes({0x72, 0x05, 'a'}), -100, ""},
      {"bad UTF-8", Bytes({0x72, 0x02, 0xC3, 0x28}), -104, ""},
      {"101 nested messages", Nested(101), -106, ""},
  };
  // The codes tell the failures apart: a sub-message longer than its input gives -102, a string
  // longer than its input -100. In the UTF-8 case 0xC3 calls for a continuation byte, and 0x28 is
  // not one.
  for (const auto& c : cases) {
    CAPTURE(std::string(c.what));
    std::optional<Error> error;
    // The message class is picked by the word "nested" in the description, so rewording that entry
    // changes which parser runs.
    const bool child = std::string_view(c.what).find("nested") != std::string_view::npos;
    const bool parsed = child ? bool(ZTChild::parseFromData(c.bytes, &error))
                              : bool(ZTAllKinds::parseFromData(c.bytes, &error));
    CHECK_FALSE(parsed);
    REQUIRE(error.has_value());
    CHECK(error->domain() == "ZRCCodedInputStreamErrorDomain");
    CHECK(error->code() == c.code);
    const platform::foundation::Value* reason = error->userInfoValue("Reason");
    // An error without a "Reason" entry compares as an empty string, which is how the table marks
    // cases that carry none.
    CHECK((reason != nullptr ? *reason->getIf<std::string>() : std::string()) == c.reason);
  }
  // 100 levels is the deepest input accepted; the table above has 101 failing.
  auto deep = ZTChild::parseFromData(Nested(100), nullptr);
  REQUIRE(deep);
  const ZTChild* inner = deep.get();
  for (int i = 0; i < 100; ++i) inner = inner->child();
  CHECK(inner->value() == 1);
}

TEST_CASE("merging into an existing message keeps what was merged before a failure") {
  auto message = ZTAllKinds::create();
  message->setOptionalInt32(1);
  std::optional<Error> error;
  // Field 2 is complete, then 0x18 announces field 3 and the input ends. The 2 already stored
  // stays, and field 1, set before the call, is untouched.
  CHECK_FALSE(message->mergeFromData(Bytes({0x10, 0x02, 0x18}), nullptr, &error));
  CHECK(message->optionalInt32() == 1);
  CHECK(message->optionalInt64() == 2);
  CHECK(message->mergeFromData("", nullptr, &error));
  CHECK_FALSE(error.has_value());
}

TEST_CASE("delimited runs and streams") {
  const std::string bytes = Bytes({0x02, 0x08, 0x05, 0x00});
  KVTx_ZRCCodedInputStream stream(bytes);
  std::optional<Error> error;
  ZRCRef<ZTChild> first = ZTChild::parseDelimitedFromCodedInputStream(&stream, nullptr, &error);
  REQUIRE(first);
  CHECK(first->value() == 5);
  // The prefix 0x00 is a complete message with nothing set. The next call finds the stream at its
  // end and gives an equal message without failing, so the result alone does not tell the two
  // situations apart.
  auto second = ZTChild::parseDelimitedFromCodedInputStream(&stream, nullptr, &error);
  REQUIRE(second);
  CHECK(second->isEqual(*ZTChild::create()));
  auto atEnd = ZTChild::parseDelimitedFromCodedInputStream(&stream, nullptr, &error);
  REQUIRE(atEnd);
  CHECK(atEnd->isEqual(*ZTChild::create()));

  const std::string truncated = Bytes({0x05, 0x08});
  KVTx_ZRCCodedInputStream short_stream(truncated);
  // The prefix promises five bytes and one follows.
  CHECK_FALSE(ZTChild::parseDelimitedFromCodedInputStream(&short_stream, nullptr, &error));
  CHECK(error->code() == -100);

  // The whole-stream form reads to the end: the later of two values of the field holds.
  const std::string rest = Bytes({0x08, 0x07, 0x08, 0x09});
  KVTx_ZRCCodedInputStream rest_stream(rest);
  // Drops the error of the truncated read, so that the check below speaks for this parse alone.
  error.reset();
  ZRCRef<ZTChild> whole = ZTChild::parseFromCodedInputStream(&rest_stream, nullptr, &error);
  REQUIRE(whole);
  CHECK_FALSE(error.has_value());
  CHECK(whole->value() == 9);
  CHECK(rest_stream.isAtEnd());
  const std::string broken = Bytes({0x08});
  KVTx_ZRCCodedInputStream broken_stream(broken);
  CHECK_FALSE(ZTChild::parseFromCodedInputStream(&broken_stream, nullptr, &error));
  REQUIRE(error.has_value());
}

TEST_CASE("merging messages: same classes only, repeated elements shared, sub-messages merged") {
  auto a = ZTAllKinds::create();
  a->repeatedStringArray()->addObject(ZRCString::create("a"));
  a->optionalMessage()->setValue(1);
  a->setOneofUInt32(3);
  auto b = ZTAllKinds::create();
  ZRCRef<ZRCString> shared = ZRCString::create("b");
  b->repeatedStringArray()->addObject(shared);
  b->optionalMessage()->setNote("n");
  b->setOneofString("s");
  b->packedDoubleArray()->addValue(2.5);
  a->mergeFrom(*b);
  CHECK(a->repeatedStringArray_Count() == 2);
  // Pointer equality: the merged array holds the same string object, not a copy.
  CHECK(a->repeatedStringArray()->objectAtIndex(1) == shared.get());
  CHECK(a->optionalMessage()->value() == 1);
  CHECK(a->optionalMessage()->note() == "n");
  // Both sides had set a different member of the oneof; the merged-in string (52) displaces the
  // integer.
  CHECK(a->kindOneOfCase() == 52);
  CHECK(a->packedDoubleArray()->valueAtIndex(0) == 2.5);
  // Merging a message into itself appends its own two strings once, giving four; the append must
  // not chase the array it is growing.
  a->mergeFrom(*a);
  CHECK(a->repeatedStringArray_Count() == 4);

  try {
    ZTChild::create()->mergeFrom(*ZTMaps::create());
    // FAIL throws doctest's own exception type, which the handler below does not catch, so a
    // missing KVTException still fails the case.
    FAIL("no exception");
  } catch (const KVTException& e) {
    CHECK(e.reason() == "Classes must match ZTChild != ZTMaps");
  }
}

}  // namespace
