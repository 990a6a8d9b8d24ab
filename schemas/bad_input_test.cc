// Service replies are outside input: malformed bytes give the runtime's error, numbers an
// enumeration does not list stay unknown fields, and nesting is bounded.

#include "platform_messages/coded_input_stream_error.h"
#include "platform_messages/unknown_fields.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/painted_region.schema.platform.h"
#include "schemas/paint_protocol/spotlight_description.schema.platform.h"
#include "schemas/photo_places/signed_out_state.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace {

const std::string kReply = zrc_test::Fixture("map_tile_reply.bin");

TEST_CASE("a map-tile reply parses, and every truncation of it fails with a stream error or parses "
          "less") {
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVMapTileResponseProto::parseFromData(kReply, &error);
  REQUIRE(reply);
  CHECK(reply->header()->responseCode() == RNVMapTileResponseHeader_ResponseCode_TileOk);
  REQUIRE(reply->mapTileArray_Count() == 2);
  auto* first = static_cast<KVTx_RNVMapTileDataProto*>(reply->mapTileArray()->objectAtIndex(0));
  CHECK(first->tileData() == "abc");
  CHECK(first->mapTile()->zoomLevel() == 3);

  for (size_t length = 0; length < kReply.size(); ++length) {
    CAPTURE(length);
    error.reset();
    auto part = KVTx_RNVMapTileResponseProto::parseFromData(kReply.substr(0, length), &error);
    if (part) continue;  // cut between two top-level fields
    REQUIRE(error);
    CHECK(error->domain() == ZRCCodedInputStreamErrorDomain);
  }
  error.reset();
  CHECK_FALSE(
      KVTx_RNVMapTileResponseProto::parseFromData(kReply.substr(0, kReply.size() - 1), &error));
  REQUIRE(error);
  // The last tile's length reaches past the end of the bytes.
  CHECK(error->code() == ZRCCodedInputStreamErrorInvalidSubsectionLimit);
}

TEST_CASE("unlisted enumeration numbers stay unknown fields and are written back") {
  std::optional<platform::foundation::Error> error;
  auto reply = KVTx_RNVMapTileResponseProto::parseFromData(kReply, &error);
  REQUIRE(reply);
  auto* second = static_cast<KVTx_RNVMapTileDataProto*>(reply->mapTileArray()->objectAtIndex(1));
  KVTx_RNVMapTileProto* tile = second->mapTile();
  CHECK(tile->tileType() == RNVMapTileProto_TileTypeEnum_Unknown);
  CHECK_FALSE(tile->hasTileType());
  CHECK(tile->tileIndexX() == 4);
  auto unknown = KVTx_ZRCUnknownFields::initFromMessage(tile);
  uint64_t value = 0;
  REQUIRE(unknown->getFirstVarint(1, &value));
  CHECK(value == 47);
  // Written back, the number comes after the known fields; read again it is still there.
  auto again = KVTx_RNVMapTileResponseProto::parseFromData(reply->data()->view(), &error);
  REQUIRE(again);
  CHECK(again->isEqual(*reply));

  // A painted region with a status beyond its list reads StatusOk and keeps the number.
  const std::string region("\x08\x09", 2);
  auto painted = KVTx_LQVPaintedRegion::parseFromData(region, &error);
  REQUIRE(painted);
  CHECK(painted->status() == LQVPaintedRegion_Status_StatusOk);
  CHECK(painted->data()->view() == region);

  // An open enumeration keeps the number itself: the typed getter reports it unrecognised.
  const std::string consentBytes("\x08\x07", 2);
  auto consent = KVTx_SOSMobileSignedOutConsent::parseFromData(consentBytes, &error);
  REQUIRE(consent);
  CHECK(SOSMobileSignedOutConsent_ConsentChoice_RawValue(consent.get()) == 7);
  CHECK(consent->consentChoice() == kZRCUnrecognizedEnumeratorValue);
  CHECK(consent->data()->view() == consentBytes);
}

TEST_CASE("spotlight descriptions nest to the runtime's depth limit and no further") {
  std::optional<platform::foundation::Error> error;
  CHECK(KVTx_KVTLSpotlightDescription::parseFromData(zrc_test::Fixture("spotlight_nested_100.bin"),
                                                     &error));
  CHECK_FALSE(KVTx_KVTLSpotlightDescription::parseFromData(
      zrc_test::Fixture("spotlight_nested_101.bin"), &error));
  REQUIRE(error);
  CHECK(error->domain() == ZRCCodedInputStreamErrorDomain);
  CHECK(error->code() == ZRCCodedInputStreamErrorRecursionDepthExceeded);
}

}  // namespace
