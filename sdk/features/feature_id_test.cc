/*
 * Checks the identifier functions from the outside: parsing of texts and URLs, formatting,
 * comparison, hashes, and the round trips through messages and keyed archives. Many cases are
 * tables of inputs with their expected results, run in a loop that captures the input so that a
 * failure names its row. Parsed and restored values are compared through Same, because the
 * library's own equality lets different values match. An archive needs an object to carry the
 * identifier, so Holder wraps one and is archived and read back whole.
 */
#include "platform/foundation/keyed_archive.h"
#include "schemas/paint_protocol/feature_id.schema.platform.h"
#include "schemas/tactile_directions/shared/feature_id.schema.platform.h"
#include "sdk/features/feature_id.h"

#include <doctest/doctest.h>

#include <memory>
#include <optional>
#include <string>

namespace {

using platform::foundation::Coding;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

// Stricter than KVTFeatureIDsAreIdentical, which takes any two invalid identifiers as the same.
// The saturating row below depends on this: its all-ones cell with fingerprint 1 must not pass for
// the invalid identifier, whose fingerprint is 0.
bool Same(KVTFeatureID a, KVTFeatureID b) {
  return a.cellID == b.cellID && a.fprint == b.fprint;
}

TEST_CASE("feature identifiers parse from each text form and nothing else") {
  struct Case {
    const char* text;
    KVTFeatureID expected;
  };
  // White space may stand before the colon but not after it: "0x1a :0x2b" parses and "0x1a: 0x2b"
  // does not. The two leading numbers of the comma form are dropped and may even be empty, as in
  // ",,12345", so the cell stays 0.
  const Case cases[] = {
      {"0x1a:0x2b", {0x1a, 0x2b}},
      {"0X1A:0X2B", {0x1a, 0x2b}},
      {"  0x1a :0x2b  ", {0x1a, 0x2b}},
      {"0x2b", {0, 0x2b}},
      {"12345", {0, 12345}},
      {"1.5,2.5,12345", {0, 12345}},
      {",,12345", {0, 12345}},
      {"-3e2, 7 ,12345", {0, 12345}},
      {"0xffffffffffffffffff:0x1", {~uint64_t{0}, 1}},  // saturates
      {"99999999999999999999999", {0, ~uint64_t{0}}},
      // Not any form:
      {"", kKVTFeatureIDInvalid},
      {"0x1a:0x", kKVTFeatureIDInvalid},
      {"0x", kKVTFeatureIDInvalid},
      {"0x1a:0x2bz", kKVTFeatureIDInvalid},
      {"0x1a: 0x2b", kKVTFeatureIDInvalid},
      {"1,2", kKVTFeatureIDInvalid},
      {"1,2,-5", kKVTFeatureIDInvalid},
      {"12 34", kKVTFeatureIDInvalid},
      {"abc", kKVTFeatureIDInvalid},
  };
  for (const Case& c : cases) {
    CAPTURE(c.text);
    CHECK(Same(KVTFeatureIDMakeFromString(c.text), c.expected));
  }

  uint64_t value = 7;
  CHECK(KVTFingerprintOrCellIDFromHexString("0xBEEF", &value));
  CHECK(value == 0xbeef);
  // Reset so that the last check shows that a refused string leaves the output alone. 48879 is
  // 0xBEEF in decimal: the right number without the prefix is still refused.
  value = 7;
  CHECK_FALSE(KVTFingerprintOrCellIDFromHexString("0xBEEF:0x1", &value));
  CHECK_FALSE(KVTFingerprintOrCellIDFromHexString("48879", &value));
  CHECK(value == 7);
}

TEST_CASE("a URL's ftid item wins over its cid items wherever it stands") {
  struct Case {
    const char* url;
    KVTFeatureID expected;
  };
  // Among several cid items the last counts, so cid=5 then cid=6 gives 6. An ftid item without a
  // value still wins and gives the invalid identifier, with no fallback to cid=5. Escapes are
  // decoded before the text is parsed: "%30x1%3A0x2" reads as "0x1:0x2".
  const Case cases[] = {
      {"https://maps.example/?cid=5&ftid=0x1:0x2", {1, 2}},
      {"https://maps.example/?ftid=0x1:0x2&cid=5", {1, 2}},
      {"https://maps.example/?cid=5&q=x&cid=6", {0, 6}},
      {"https://maps.example/?ftid=%30x1%3A0x2", {1, 2}},
      {"https://maps.example/?ftid&cid=5", kKVTFeatureIDInvalid},
      {"https://maps.example/?q=1", kKVTFeatureIDInvalid},
      {"https://maps.example/place", kKVTFeatureIDInvalid},
      {"not a url?cid=5", kKVTFeatureIDInvalid},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    CHECK(Same(KVTFeatureIDMakeFromURLString(c.url), c.expected));
  }
}

TEST_CASE("feature identifiers format for display and for the server") {
  CHECK(KVTFeatureIDToString({0x1a, 0x2b}) == "0x1a:0x2b");
  // The display form is also one of the parsed forms, so formatted text reads back to the same
  // identifier.
  CHECK(Same(KVTFeatureIDMakeFromString(KVTFeatureIDToString({0x1a, 0x2b})), {0x1a, 0x2b}));
  CHECK(KVTFeatureIDToString(kKVTFeatureIDInvalid).empty());
  CHECK(KVTFeatureIDToServerString({0, 255}) == "255");
  CHECK(KVTFeatureIDToServerString({1, 255}) == "0x1:0xff");
  CHECK(KVTFeatureIDToServerString(kKVTFeatureIDInvalid).empty());
  CHECK(KVTFingerprintToString(0xffffffffffffffff) == "0xffffffffffffffff");
}

TEST_CASE("equality treats a missing cell as a wildcard, identity does not") {
  struct Case {
    KVTFeatureID a, b;
    bool equal, identical, validAndIdentical;
  };
  const KVTFeatureID invalid = kKVTFeatureIDInvalid;
  // The wildcard works only between valid identifiers: {0, 0} does not match the invalid one.
  // Equality is therefore not transitive: {0, 5} equals both {7, 5} and {8, 5}, which differ from
  // each other.
  const Case cases[] = {
      {{0, 5}, {7, 5}, true, false, false},
      {{7, 5}, {7, 5}, true, true, true},
      {{7, 5}, {8, 5}, false, false, false},
      {{7, 5}, {7, 6}, false, false, false},
      {invalid, invalid, true, true, false},
      {invalid, {0, 0}, false, false, false},
      {{~uint64_t{0}, 9}, invalid, true, true, false},  // every all-ones cell is invalid
  };
  for (const Case& c : cases) {
    CAPTURE(c.a.cellID);
    CAPTURE(c.b.cellID);
    CHECK(KVTFeatureIDsAreEqual(c.a, c.b) == c.equal);
    // Checked both ways round, as the missing cell may stand on either side.
    CHECK(KVTFeatureIDsAreEqual(c.b, c.a) == c.equal);
    CHECK(KVTFeatureIDsAreIdentical(c.a, c.b) == c.identical);
    CHECK(KVTFeatureIDsAreValidAndIdentical(c.a, c.b) == c.validAndIdentical);
  }
  // A 0 in either half means that half is missing, yet the identifier stays valid.
  CHECK(KVTFeatureIDHasFprint({0, 1}));
  CHECK_FALSE(KVTFeatureIDHasFprint({1, 0}));
  CHECK_FALSE(KVTFeatureIDHasCellID({0, 1}));
  CHECK(KVTFeatureIDHasCellID({1, 0}));
  CHECK_FALSE(KVTFeatureIDHasCellID(invalid));
}

TEST_CASE("hashes mix the fingerprint and the cell and are 0 for the invalid identifier") {
  // Cell 1 lands on bit 36 and the fingerprint is added to it.
  CHECK(KVTFeatureIDHashWithCellID({1, 2}) == (uint64_t{1} << 36) + 2);
  CHECK(KVTFeatureIDHashWithCellID(kKVTFeatureIDInvalid) == 0);
  CHECK(KVTFeatureIDHash(kKVTFeatureIDInvalid) == 0);
  // The upper half of the fingerprint, 3, is shifted left by 4 to 48 and combined with the lower
  // half, 5, which gives 53. The cell 9 leaves no trace.
  CHECK(KVTFeatureIDHash({9, 0x0000000300000005}) == (5 ^ (3 << 4)));
  // Identifiers equal through a missing cell hash alike.
  CHECK(KVTFeatureIDHash({0, 0x1234567890}) == KVTFeatureIDHash({77, 0x1234567890}));
  // The top bits of the cell fold into the low bits of the 48-bit rotation.
  const uint64_t top = uint64_t{0xA} << 60;
  // Bits 61 and 63 of the cell come out as bits 5 and 7; a plain left shift by 36 would lose them.
  CHECK(KVTFeatureIDHashWithCellID({top, 0}) == (uint64_t{0xA} << 4));
}

TEST_CASE("feature identifiers go to and from both feature-ID messages") {
  auto tactile = KVTFeatureIDToProto({0x1a, 0x2b});
  REQUIRE(tactile);
  CHECK(tactile->cellId() == 0x1a);
  CHECK(tactile->fprint() == 0x2b);
  CHECK(Same(KVTFeatureIDMakeFromProto(tactile.get()), {0x1a, 0x2b}));
  auto store = KVTFeatureIDToGSProto({0, 3});
  REQUIRE(store);
  // A cell of 0 is written as a set field, so a present cell field does not mean that the cell is
  // known.
  CHECK(store->hasCellId());
  CHECK(Same(KVTFeatureIDMakeFromGSProto(store.get()), {0, 3}));

  CHECK(!KVTFeatureIDToProto(kKVTFeatureIDInvalid));
  CHECK(!KVTFeatureIDToGSProto(kKVTFeatureIDInvalid));
  CHECK(Same(KVTFeatureIDMakeFromProto(nullptr), kKVTFeatureIDInvalid));
  CHECK(Same(KVTFeatureIDMakeFromGSProto(nullptr), kKVTFeatureIDInvalid));
}

// Holds one identifier in an archive, under a prefix, or none.
class Holder final : public Object, public Coding {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
  std::optional<KVTFeatureID> id;
  // Filled in while decoding and not archived itself.
  bool contained = false;

  // Without an identifier neither key is written, which is how the last case below gets an archive
  // that lacks them.
  void encodeWithCoder(KeyedArchiver& coder) const override {
    if (id) KVTFeatureIDEncodeToCoder(*id, coder, "pin");
  }
  // The identifier is set even when the archive holds none; it is then the invalid one. That is
  // why the tests read it without asking whether it is there.
  static std::shared_ptr<Object> Decode(KeyedUnarchiver& coder) {
    auto holder = std::make_shared<Holder>();
    holder->contained = KVTFeatureIDContainedInCoder(coder, "pin");
    holder->id = KVTFeatureIDDecodeFromCoder(coder, "pin");
    return holder;
  }
};
// Constant initialization makes the class description ready before any dynamic initializer could
// use it.
constinit const ObjectClass Holder::kClass{"Holder", &Object::kClass, {}, &Holder::Decode};

TEST_CASE("feature identifiers survive keyed archives, every 64-bit value included") {
  // The second identifier has the largest valid cell and the largest fingerprint, values that a
  // detour through a floating-point number would round.
  const KVTFeatureID ids[] = {{0x1a, 0x2b}, {~uint64_t{0} - 1, ~uint64_t{0}}, kKVTFeatureIDInvalid};
  for (const KVTFeatureID id : ids) {
    Holder holder;
    holder.id = id;
    std::optional<platform::foundation::Error> error;
    auto data = KeyedArchiver::archivedDataWithRootObject(holder, &error);
    REQUIRE(data);
    auto back = KeyedUnarchiver::unarchivedObjectOfClass<Holder>(*data, &error);
    REQUIRE(back);
    // Holds for the invalid identifier too, since it is written like any other. Decoding gives the
    // same result for a saved invalid identifier and for missing keys; only this test tells them
    // apart.
    CHECK(back->contained);
    CHECK(Same(*back->id, id));
  }
  Holder empty;
  std::optional<platform::foundation::Error> error;
  auto data = KeyedArchiver::archivedDataWithRootObject(empty, &error);
  auto back = KeyedUnarchiver::unarchivedObjectOfClass<Holder>(*data, &error);
  REQUIRE(back);
  CHECK_FALSE(back->contained);
  CHECK(Same(*back->id, kKVTFeatureIDInvalid));
}

}  // namespace
