/*
 * Checks map dictionaries as message fields turned into and out of exact wire bytes, as containers
 * used on their own, and as placeholders that report to the message that handed them out. Two
 * helpers reduce outcomes to strings: one serializes a message, the other runs a misuse and
 * returns the reason of the exception it raised. Test cases share no state, since each builds its
 * own messages and dictionaries. Setters take the value before the key, so setUInt32(300, 5)
 * stores 300 under key 5.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/bool_dictionary.h"
#include "platform_messages/dictionary.h"
#include "platform_messages/keyed_dictionary.h"
#include "platform_messages/object_dictionary.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/testdata/test_implicit.schema.platform.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using zrc_test::Bytes;

std::string Written(const KVTx_ZRCMessage& message) {
  // The bytes are copied into the returned string while the local reference still holds the
  // buffer. A null result ends the test case here, before it could be dereferenced.
  ZRCRef<ZRCBytes> data = message.data();
  REQUIRE(data);
  return std::string(data->view());
}

std::string Reason(const std::function<void()>& misuse) {
  try {
    misuse();
  } catch (const KVTException& e) {
    CHECK(e.name() == kInvalidArgumentException);
    return e.reason();
  }
  // Reached only when the callable returns normally; the text then fails the caller's comparison
  // and shows up in its output. Exceptions of other types are not caught here.
  return "(nothing raised)";
}

TEST_CASE("map entries carry both fields, in the encoding the field names") {
  auto maps = ZTMaps::create();
  // Key and value are both zero, yet both are written: tag 0x2A (field 5, length-delimited),
  // length 4, then 08 00 and 10 00.
  maps->uint32Map()->setUInt32(0, 0);
  CHECK(Written(*maps) == Bytes({0x2A, 0x04, 0x08, 0x00, 0x10, 0x00}));

  // The same dictionary as the fixed32-keyed field writes 4-byte keys.
  auto other = ZTMaps::create();
  auto shared = KVTx_ZRCUInt32UInt32Dictionary::dictionary();
  shared->setUInt32(300, 5);
  other->setUint32Map(shared);
  other->setFixed32Map(shared);
  // Field 5 writes key 5 as a varint, giving 2 key bytes and 3 value bytes (300 is AC 02), length
  // 5. Field 6 writes the key under tag 0x0D in four little-endian bytes, so its entry takes 5 + 3
  // = 8.
  CHECK(Written(*other) == Bytes({0x2A, 0x05, 0x08, 0x05, 0x10, 0xAC, 0x02,  //
                                  0x32, 0x08, 0x0D, 0x05, 0x00, 0x00, 0x00, 0x10, 0xAC, 0x02}));

  // Bool keys: the false entry first.
  auto bools = ZTMaps::create();
  bools->boolMap()->setInt32(-1, true);
  bools->boolMap()->setInt32(2, false);
  // The true entry was set first but comes out second. Its -1 is sign-extended to 64 bits and
  // takes ten varint bytes, so the entry length is 2 + 1 + 10 = 13 (0x0D).
  CHECK(Written(*bools) == Bytes({0x3A, 0x04, 0x08, 0x00, 0x10, 0x02,  //
                                  0x3A, 0x0D, 0x08, 0x01, 0x10, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  CHECK(bools->boolMap()->description().ends_with("> {NO: 2YES: -1 }"));

  auto strings = ZTMaps::create();
  strings->stringMap()->setObject(ZRCString::create(""), "");
  CHECK(Written(*strings) == Bytes({0x42, 0x04, 0x0A, 0x00, 0x12, 0x00}));
  // An empty map writes nothing at all, not even a tag.
  CHECK(ZTMaps::create()->data()->length() == 0);
}

TEST_CASE("map entries read from the wire, whatever their fields") {
  // Each input ends up as a single entry, so the comparison does not depend on enumeration order.
  // In the skipping case, 18 07 is field 3 and 0D 09 00 00 00 is field 1 as a fixed32; the key
  // stays 1 and does not become 9.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::pair<uint32_t, uint32_t>> expected;
  } cases[] = {
      {"key and value", Bytes({0x2A, 0x04, 0x08, 0x01, 0x10, 0x02}), {{1, 2}}},
      {"value before key", Bytes({0x2A, 0x04, 0x10, 0x02, 0x08, 0x01}), {{1, 2}}},
      {"no key", Bytes({0x2A, 0x02, 0x10, 0x02}), {{0, 2}}},
      {"no value", Bytes({0x2A, 0x02, 0x08, 0x03}), {{3, 0}}},
      {"two keys, the later wins",
       Bytes({0x2A, 0x06, 0x08, 0x01, 0x08, 0x04, 0x10, 0x02}),
       {{4, 2}}},
      {"unknown fields and a key under another wire type skipped",
       Bytes({0x2A, 0x0B, 0x08, 0x01, 0x18, 0x07, 0x0D, 0x09, 0x00, 0x00, 0x00, 0x10, 0x02}),
       {{1, 2}}},
      {"the later of two entries for one key",
       Bytes({0x2A, 0x04, 0x08, 0x01, 0x10, 0x02, 0x2A, 0x04, 0x08, 0x01, 0x10, 0x03}),
       {{1, 3}}},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.what));
    std::optional<platform::foundation::Error> error;
    auto maps = ZTMaps::parseFromData(c.bytes, &error);
    REQUIRE(maps);
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    maps->uint32Map()->enumerateKeysAndUInt32sUsingBlock(
        [&](uint32_t k, uint32_t v, bool*) { seen.emplace_back(k, v); });
    CHECK(seen == c.expected);
  }

  // Two message values in one entry: the later replaces the earlier, no merging.
  const std::string twoValues =
      Bytes({0x4A, 0x0B, 0x0A, 0x01, 'k', 0x12, 0x02, 0x08, 0x05, 0x12, 0x02, 0x1A, 0x00});
  // The first value message sets field 1 to 5, the second holds only an empty field 3. Merging
  // would have left both present; replacement leaves the note alone, which counts as present
  // though empty.
  auto maps = ZTMaps::parseFromData(twoValues, nullptr);
  REQUIRE(maps);
  auto* child = maps->messageMap()->objectForKeyAs<ZTChild>("k");
  REQUIRE(child != nullptr);
  CHECK_FALSE(child->hasValue());
  CHECK(child->hasNote());
  // A message value missing from its entry is an empty message.
  auto empty = ZTMaps::parseFromData(Bytes({0x4A, 0x03, 0x0A, 0x01, 'e'}), nullptr);
  REQUIRE(empty);
  REQUIRE(empty->messageMap()->objectForKey("e") != nullptr);
  CHECK(empty->messageMap()->objectForKeyAs<ZTChild>("e")->isEqual(*ZTChild::create()));
  // An entry that stops early is malformed.
  std::optional<platform::foundation::Error> error;
  // The last byte, 0x14, is field 2 with wire type 4, an end-group tag with no group open.
  CHECK_FALSE(ZTMaps::parseFromData(Bytes({0x2A, 0x03, 0x08, 0x01, 0x14}), &error));
  CHECK(error->code() == -103);
}

TEST_CASE("enum map values a closed enumeration refuses go to the parent's unknown fields") {
  // The tag A2 03 decodes to 418, which is field 52 with wire type 2; the entry maps key 1 to enum
  // value 7.
  const std::string entry = Bytes({0xA2, 0x03, 0x04, 0x08, 0x01, 0x10, 0x07});
  auto closed = ZTMaps::parseFromData(entry, nullptr);
  REQUIRE(closed);
  CHECK(closed->closedEnumMap_Count() == 0);
  REQUIRE(closed->unknownFieldData() != nullptr);
  // The whole entry is kept, tag and length included, so writing the message gives back the input
  // bytes.
  CHECK(*closed->unknownFieldData() == entry);
  CHECK(Written(*closed) == entry);

  // The same entry into the open enumeration's field (53) is kept.
  const std::string openEntry = Bytes({0xAA, 0x03, 0x04, 0x08, 0x01, 0x10, 0x07});
  auto open = ZTMaps::parseFromData(openEntry, nullptr);
  REQUIRE(open);
  int32_t value = 0;
  CHECK(open->openEnumMap()->getEnum(&value, 1));
  // The lookup succeeds for an unrecognised value but hands out the marker in its place; only the
  // raw getter shows the stored 7.
  CHECK(value == -72499473);
  CHECK(open->openEnumMap()->getRawValue(&value, 1));
  CHECK(value == 7);
  CHECK(open->unknownFieldData() == nullptr);
  CHECK(Written(*open) == openEntry);
}

TEST_CASE("enum dictionaries validate on the typed view only") {
  auto d = KVTx_ZRCInt32EnumDictionary::initWithValidationFunction(ZTColor_IsValidValue);
  CHECK(Reason([&] { d->setEnum(9, 1); }) ==
        "ZRCInt32EnumDictionary: Attempt to set an unknown enum value (9)");
  CHECK(d->count() == 0);
  // The raw setter skips validation, so the 9 refused above is now stored under key 1.
  d->setRawValue(9, 1);
  d->setEnum(ZTColor_Blue, 2);
  std::vector<int32_t> typed, raw;
  d->enumerateKeysAndEnumsUsingBlock([&](int32_t, int32_t v, bool*) { typed.push_back(v); });
  d->enumerateKeysAndRawValuesUsingBlock([&](int32_t, int32_t v, bool*) { raw.push_back(v); });
  // Sorting keeps the checks independent of the order in which the keyed table enumerates.
  std::sort(typed.begin(), typed.end());
  std::sort(raw.begin(), raw.end());
  CHECK(typed == std::vector<int32_t>{-72499473, 3});
  CHECK(raw == std::vector<int32_t>{3, 9});
  // Validation functions take no part in equality.
  auto other = KVTx_ZRCInt32EnumDictionary::dictionary();
  other->setRawValue(9, 1);
  other->setRawValue(3, 2);
  CHECK(d->isEqual(*other));
  // The hash is just the entry count, so equal dictionaries hash alike and unequal ones of the
  // same size collide.
  CHECK(d->hash() == 2);

  auto bools = KVTx_ZRCBoolEnumDictionary::initWithValidationFunction(ZTColor_IsValidValue);
  CHECK(Reason([&] { bools->setEnum(0, true); }) ==
        "ZRCBoolEnumDictionary: Attempt to set an unknown enum value (0)");
  auto strings = KVTx_ZRCStringEnumDictionary::initWithValidationFunction(ZTColor_IsValidValue);
  CHECK(Reason([&] { strings->setEnum(-5, "k"); }) ==
        "ZRCStringEnumDictionary: Attempt to set an unknown enum value (-5)");
  CHECK(Reason([&] { ZRCObjectDictionary::dictionary()->setObject(nullptr, "k"); }) ==
        "Attempting to add nil object to a Dictionary");
  CHECK(Reason([&] { KVTx_ZRCInt64ObjectDictionary::dictionary()->setObject(nullptr, 1); }) ==
        "Attempting to add nil object to a Dictionary");
}

TEST_CASE("typed dictionaries: lookups, removal, copies and bulk initialisers") {
  const uint64_t keys[] = {1, 2, 1};
  const double values[] = {0.5, 1.5, 2.5};
  // Key 1 appears twice, with 0.5 and then 2.5. The later pair wins, leaving two entries from
  // three pairs.
  auto d = KVTx_ZRCUInt64DoubleDictionary::initWithDoubles(values, keys, 3);
  CHECK(d->count() == 2);
  double v = 0;
  CHECK(d->getDouble(&v, 1));
  CHECK(v == 2.5);
  CHECK_FALSE(d->getDouble(&v, 9));
  // A missed lookup leaves the output variable as it was, so callers must look at the returned
  // bool.
  CHECK(v == 2.5);
  // A null output pointer turns the getter into a plain presence test.
  CHECK(d->getDouble(nullptr, 2));
  auto copy = d->copy();
  d->removeDoubleForKey(1);
  d->removeDoubleForKey(7);
  CHECK(d->count() == 1);
  CHECK(copy->count() == 2);
  CHECK_FALSE(copy->isEqual(*d));
  copy->addEntriesFromDictionary(nullptr);
  // By now d holds only key 2 and the copy holds keys 1 and 2; adding the copy's entries makes
  // them equal again.
  d->addEntriesFromDictionary(copy.get());
  CHECK(d->isEqual(*copy));
  d->removeAll();
  CHECK(d->count() == 0);
  CHECK(KVTx_ZRCUInt64DoubleDictionary::dictionaryWithCapacity(1000)->count() == 0);

  // Float values compare by their bits, as message fields do: a NaN equals its copy.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto withNaN = KVTx_ZRCInt64FloatDictionary::dictionary();
  withNaN->setFloat(nan, 1);
  CHECK(withNaN->isEqual(*withNaN->copy()));
  auto boolNaN = KVTx_ZRCBoolDoubleDictionary::dictionary();
  boolNaN->setDouble(std::numeric_limits<double>::quiet_NaN(), true);
  CHECK(boolNaN->isEqual(*boolNaN->copy()));
  auto negativeZero = KVTx_ZRCBoolDoubleDictionary::dictionary();
  negativeZero->setDouble(-0.0, true);
  auto zero = KVTx_ZRCBoolDoubleDictionary::dictionary();
  zero->setDouble(0.0, true);
  // The two zeros compare equal as numbers but differ in the sign bit, so the dictionaries differ.
  CHECK_FALSE(zero->isEqual(*negativeZero));

  const bool boolKeys[] = {true, false};
  const float floats[] = {1.0f, 2.0f};
  auto b = KVTx_ZRCBoolFloatDictionary::initWithFloats(floats, boolKeys, 2);
  std::vector<bool> order;
  b->enumerateKeysAndFloatsUsingBlock([&](bool k, float, bool* stop) {
    order.push_back(k);
    *stop = true;
  });
  // False is visited first although true came first in the arrays, and setting the stop flag ends
  // the walk before true.
  CHECK(order == std::vector<bool>{false});
  CHECK(b->description().ends_with("> {NO: 2.000000YES: 1.000000 }"));
}

// Records what its containers report.
struct RecordingAutocreator final : ZRCAutocreator {
  void ZRCAutocreatedArrayModified(ZRCObject*) override {}
  void ZRCAutocreatedDictionaryModified(ZRCObject* d) override {
    dictionaries.push_back(d);
    // Cutting the link is the receiver's job: the dictionary notifies for as long as its
    // autocreator is non-null. Without this line, adding "b" below would be recorded as well.
    static_cast<ZRCDictionary*>(d)->setAutocreator(nullptr);
  }
  std::vector<ZRCObject*> dictionaries;
};

TEST_CASE("only the first addition to a dictionary a message handed out tells the message") {
  for (const bool typed : {true, false}) {
    CAPTURE(typed);
    auto holder = ZTMaps::create();
    ZTMaps* maps = holder.get();
    if (typed) {
      KVTx_ZRCUInt32UInt32Dictionary* d = maps->uint32Map();
      // Removing a key that is absent does not notify, so the message still serializes to nothing.
      d->removeUInt32ForKey(3);
      CHECK(maps->data()->length() == 0);
      d->setUInt32(1, 2);
      CHECK(d->autocreator() == nullptr);
      // With the link gone, later additions go into the dictionary without any notification.
      d->setUInt32(3, 4);
    } else {
      ZRCObjectDictionary* d = maps->stringMap();
      d->removeObjectForKey("k");
      CHECK(d->autocreator() == maps);
      d->setObject(ZRCString::create("v"), "k");
      CHECK(d->autocreator() == nullptr);
    }
    CHECK(maps->data()->length() > 0);
  }

  RecordingAutocreator creator;
  auto d = KVTx_ZRCStringBoolDictionary::dictionary();
  d->setAutocreator(&creator);
  d->removeBoolForKey("x");
  d->setBool(true, "a");
  d->setBool(false, "b");
  d->addEntriesFromDictionary(KVTx_ZRCStringBoolDictionary::dictionary().get());
  // Only adding "a" is recorded. The removal before it reports nothing, and the link is already
  // null when "b" and the empty dictionary are added.
  CHECK(creator.dictionaries == std::vector<ZRCObject*>{d.get()});

  // A copy of a placeholder is a plain dictionary.
  RecordingAutocreator other;
  auto placeholder = ZRCObjectDictionary::autocreatedDictionary(&other);
  auto copy = placeholder->copy();
  CHECK(copy->autocreator() == nullptr);
  copy->setObject(ZRCString::create("v"), "k");
  // Adding to the copy neither notifies the placeholder's creator nor changes the placeholder.
  CHECK(other.dictionaries.empty());
  CHECK(placeholder->count() == 0);
}

}  // namespace
