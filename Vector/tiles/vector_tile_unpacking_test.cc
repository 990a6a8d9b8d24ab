// Legacy tile bytes into decoded tiles: the header, the option bits, the label group cut out
// before parsing, the features in their fixed order, and what bad bytes give. The tile bytes
// come from testdata/legacy_tile.py, run here with the key byte the test loads.

#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "Vector/tiles/testdata/legacy_tile_fixture.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTileType.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kvt_vector_tile_unpacking_test {

// Given to legacy_tile.py to encipher the fixtures and also put into the loaded key. Both sides
// have to use the same value, or the fixture bytes do not decipher.
constexpr uint8_t kKeyByte = 0xA7;

// Loads a key whose working byte 0 is kKeyByte.
void LoadTestKey() {
  // Two loads are needed. The first shows what loading XORs into byte 0; with that value XOR
  // kKeyByte in key[0], it cancels out in the second load and leaves kKeyByte. The loaded key is
  // shared state, so a test that unpacks fixture bytes calls this first.
  uint8_t key[16] = {};
  kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, sizeof key);
  key[0] = kvtcore::cachestorage::KVTTileCryptImpl::WorkingKeyByte(0) ^ kKeyByte;
  kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, sizeof key);
}

// Runs the python script on each call, so tests that need the same bytes several times keep the
// result.
std::string LegacyTile(uint32_t edition, uint32_t marker, const char* variant = "plain") {
  return kvt_vector_testdata::LegacyTileFixture(kKeyByte, edition, marker, variant);
}

// The defaults match the fixture's own coordinates, [5,10,12]; with another zoom the tile is
// refused. A null mapTile leaves the epoch to the tile's bytes and the version unset.
std::shared_ptr<KVTVectorTileImpl> Unpack(std::string_view data, uint32_t options,
                                          const KVTx_RNVMapTileProto* mapTile = nullptr,
                                          int32_t zoom = 5, size_t offset = 0) {
  return KVTVectorTileUnpacking::unpackedTileWithTileCoords(
      KVTTileCoords::initWithZoom(zoom, 10, 12), mapTile, data, options, offset, KVTTileTypeBase(),
      1000, std::nullopt, nullptr);
}

// Names in feature order, so one comparison checks both which features there are and the order
// they come in.
std::vector<std::string> ClassNames(const KVTVectorTile& tile) {
  std::vector<std::string> names;
  for (const auto& feature : tile.features()) names.emplace_back(feature->className());
  return names;
}

TEST_CASE("the header is the edition big-endian and four marker bytes") {
  std::string header;
  KVTVectorTileUnpacking::populateHeaderForEdition(0x01020304, &header);
  CHECK(header == std::string("\x01\x02\x03\x04\xFF\xFF\xFF\xFF", 8));
  CHECK(KVTVectorTileUnpacking::tileEncodedHeaderSize() == 8);
  // Repeated calls return the same registry.
  CHECK(KVTVectorTileUnpacking::extensionRegistry() == KVTVectorTileUnpacking::extensionRegistry());
}

TEST_CASE("network bytes unpack with the header's edition, whatever the marker holds") {
  LoadTestKey();
  // The first value is the marker that populateHeaderForEdition writes; the other two show that a
  // different one is not refused.
  for (const uint32_t marker : {0xFFFFFFFFu, 0xDEADBEEFu, 0u}) {
    CAPTURE(marker);
    const auto tile = Unpack(LegacyTile(0x01020304, marker), KVTTileDecodeOptionsForWireData());
    REQUIRE(tile != nullptr);
    // The edition comes from the clear header, while the epoch of 9 comes from the tile message,
    // as no map tile message is given.
    CHECK(tile->dataVersion() == 0x01020304);
    CHECK(tile->majorEpoch() == 9);
    CHECK_FALSE(tile->isTileStoreTile());
    // The label group went to the factory: no label features.
    CHECK(ClassNames(*tile) == std::vector<std::string>{"KVTRaster", "KVTArea", "KVTStripifiedMesh",
                                                        "KVTLine", "KVTPointFeature"});
    CHECK(tile->labelCandidatesFactory());
    CHECK(tile->featureProviders() == std::vector<std::string>{"Test Data"});
    REQUIRE(tile->copyrights().has_value());
    CHECK(*tile->copyrights() == std::vector<std::string>{"Test Data"});
    CHECK(tile->annotations() != nullptr);
    // The text holds the tile's address, so the expected string is built from this tile. The
    // version is (null) because only a map tile message supplies one.
    CHECK(tile->description() ==
          "KVTVectorTileImpl " + platform::foundation::PointerString(tile.get()) +
              ": coords:[5,10,12] majorEpoch:9 featureCount:5 versionID:(null)");
  }
}

TEST_CASE("option bits decide the steps, the store flag and the factory") {
  LoadTestKey();
  const std::string bytes = LegacyTile(7, 0xFFFFFFFF);
  const std::vector<std::string> withLabels{
      "KVTRaster",       "KVTArea",      "KVTStripifiedMesh", "KVTLine",
      "KVTPointFeature", "KVTLineLabel", "KVTPointOfInterest"};
  struct Case {
    uint32_t options;
    bool factory;
    bool storeTile;
    size_t features;
  };
  // Going from 0x07 to 0x17 adds the split bit 0x10: the two labels move from the features to the
  // factory, leaving 5 of 7. Bit 0x08 in 0x1F adds only the store flag.
  const Case cases[] = {
      {0x07, false, false, withLabels.size()},
      {0x17, true, false, 5},
      {0x1F, true, true, 5},
  };
  for (const Case& c : cases) {
    CAPTURE(c.options);
    const auto tile = Unpack(bytes, c.options);
    REQUIRE(tile != nullptr);
    CHECK(static_cast<bool>(tile->labelCandidatesFactory()) == c.factory);
    CHECK(tile->isTileStoreTile() == c.storeTile);
    CHECK(tile->features().size() == c.features);
  }
  // Without the split the labels are features, after everything else; the positionless label
  // op and the volume without a mesh or footprints add nothing.
  CHECK(ClassNames(*Unpack(bytes, 0x07)) == withLabels);

  // The map tile message's epoch and version win over the tile's.
  auto mapTile = KVTx_RNVMapTileProto::create();
  auto version = KVTx_RNVMapTileProto_VersionId::create();
  version->setVersionId("v7");
  mapTile->setVersionId(version);
  mapTile->setPaintEpoch(4);
  // The same bytes gave epoch 9 without the message; with it the 4 wins.
  const auto fromMap = Unpack(bytes, 0x17, mapTile.get());
  CHECK(fromMap->majorEpoch() == 4);
  CHECK(fromMap->versionID() == "v7");
}

TEST_CASE("no factory for a tile without label or annotation data, even with the split bit") {
  LoadTestKey();
  const auto tile = Unpack(LegacyTile(1, 0xFFFFFFFF, "no-labels"), 0x17);
  REQUIRE(tile != nullptr);
  // The split bit only allows a factory. With no label group to cut out and no annotations, there
  // is nothing for it to work on.
  CHECK_FALSE(tile->labelCandidatesFactory());
  CHECK(tile->annotations() == nullptr);
}

TEST_CASE("of two label groups only the first is cut out") {
  LoadTestKey();
  const auto tile = Unpack(LegacyTile(1, 0xFFFFFFFF, "two-label-groups"), 0x17);
  REQUIRE(tile != nullptr);
  // The second group (one point label) stays in the message and is parsed as the label group.
  const auto names = ClassNames(*tile);
  // Stops the test on an empty list, since back() on one is undefined.
  REQUIRE(!names.empty());
  CHECK(names.back() == "KVTPointOfInterest");
  // The line label was in the first group and left with it. Only the second group's point label is
  // still parsed as a feature, at the end of the list.
  CHECK(std::count(names.begin(), names.end(), "KVTLineLabel") == 0);
  CHECK(tile->labelCandidatesFactory());
}

TEST_CASE("bad tile bytes give no tile, reported only when the message does not parse") {
  LoadTestKey();
  const std::string good = LegacyTile(3, 0xFFFFFFFF);
  std::string badDeflate = good;
  // Starts after the 8 header bytes, so the header is still read correctly and the failure comes
  // from the steps behind it.
  for (size_t i = 8; i < badDeflate.size(); ++i) badDeflate[i] = static_cast<char>(0xFF);
  struct Case {
    const char* what;
    std::string data;
    uint32_t options;
    int32_t zoom;
    size_t offset;
    const char* report;  // null: nothing reported
  };
  // "Header at the end" leaves 4 bytes where the header needs 8, and an offset one past the size
  // must be caught before any subtraction of unsigned sizes can wrap. "Not a message" uses options
  // 0, so its bytes reach the parser without the header, deciphering or inflating steps. A zero
  // resolution parses but still gives no tile, with a report of its own.
  const Case cases[] = {
      {"bad deflate", badDeflate, 0x17, 5, 0, nullptr},
      {"header past the data", "\x01\x02\x03", 0x17, 5, 0, nullptr},
      {"offset past the data", good, 0x17, 5, good.size() + 1, nullptr},
      {"header at the end", good, 0x17, 5, good.size() - 4, nullptr},
      {"other coordinates", good, 0x17, 6, 0, nullptr},
      {"not a message", "\xFF\xFF\xFF", 0, 5, 0, "Failed to parse proto for tile [5,10,12]: "},
      {"zero resolution", LegacyTile(3, 0xFFFFFFFF, "zero-resolution"), 0x17, 5, 0,
       "Unknown vertex resolution"},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    // A new capture for each case, in place before the unpacking, so one case's messages are not
    // counted in the next.
    platform::oslog::ScopedCapture log;
    CHECK(Unpack(c.data, c.options, nullptr, c.zoom, c.offset) == nullptr);
    const auto messages = log.messages();
    if (c.report == nullptr) {
      CHECK_MESSAGE(messages.empty(), messages);
    } else {
      // Exactly one message is required before messages[0] is read.
      REQUIRE_MESSAGE(messages.size() == 1, messages);
      CHECK_MESSAGE(messages[0].find(c.report) != std::string::npos, messages);
    }
  }
}

TEST_CASE("a top-level group is cut out once, whole, and only from well-formed bytes") {
  // Field 1 varint, field 10 "ab", field 2 varint, field 10 "c".
  const std::string message("\x08\x01\x52\x02"
                            "ab"
                            "\x10\x02\x52\x01"
                            "c",
                            11);
  // 0x52 is field 10 with a length (10 * 8 + 2). The literals are split because a, b and c are hex
  // digits and would otherwise be read as part of the escape before them.
  const auto cut = KVTVectorTileUnpacking::extractGroupFromTileProtoData(message, 10);
  REQUIRE(cut.has_value());
  CHECK(cut->first == "ab");
  // The first group's tag, length and two bytes are gone, 4 of the 11 bytes, and the rest is
  // joined in order. The later field 10 stays, as only the first is cut.
  CHECK(cut->second == std::string("\x08\x01\x10\x02\x52\x01"
                                   "c",
                                   7));
  // A field that does not occur gives no value, which differs from a group that is present but
  // empty.
  CHECK_FALSE(KVTVectorTileUnpacking::extractGroupFromTileProtoData(message, 17).has_value());
  // A length running past the end before the field is reached.
  CHECK_FALSE(KVTVectorTileUnpacking::extractGroupFromTileProtoData("\x12\x09"
                                                                    "ab\x52\x00",
                                                                    10)
                  .has_value());
}

TEST_CASE("offline use follows the tile's two region bits") {
  struct Case {
    int32_t attributes;
    bool canOffline;
  };
  // Only bit 2 by itself rules out offline use: 3 has that bit too, but bit 1 wins over it.
  const Case cases[] = {{0, true}, {1, true}, {2, false}, {3, true}};
  for (const Case& c : cases) {
    CAPTURE(c.attributes);
    // Built anew for each case because the contents are moved into the tile.
    KVTVectorTile::Contents contents;
    contents.attributes = c.attributes;
    const auto tile = KVTVectorTileImpl::initWithContents(std::move(contents));
    CHECK(tile->canOfflineWithClientParameters(nullptr) == c.canOffline);
    CHECK_FALSE(tile->copyrights().has_value());
    CHECK(tile->imageryCopyrights().empty());
    // A tile passed as a plain object comes back as the same tile, compared by address.
    CHECK(KVTTileFromObject(tile.get()) == tile.get());
  }
}

}  // namespace kvt_vector_tile_unpacking_test
