/*
 * Runs one fuzz input through one tile-decoding path and checks what comes out. The first byte
 * picks the path, the second supplies options or a selector to the paths that use one, and the
 * rest is the payload. Malformed payloads may be refused, which is an ordinary result; a decoder
 * that accepts input but breaks a promise about its output ends the process through Require. Paths
 * that yield a tile record also pass it on to model-tile creation, and the reply path runs a whole
 * batch through a DASH tile service.
 */
#include "tiles/fuzz/input_check.h"

#include "schemas/mobile_protocol/resource.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "sdk/time/KVTClock.h"
#include "tiles/KVTCachePropertyValueTransformer.h"
#include "tiles/KVTDASHTileService.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTMapTileInfo.h"
#include "tiles/KVTServerResource.h"
#include "tiles/KVTServerResourceManager.h"
#include "tiles/KVTTileBatchResponse.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileRequestBuilder.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTVectorTileDecoding.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_tile_fuzz {

namespace checks {

// Aborting, rather than returning an error, makes a broken promise show up as a crash, and unlike
// assert it stays active in builds that define NDEBUG.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "tile decoder check failed: %s\n", what);
    std::abort();
  }
}

std::string Result(bool decoded) {
  return decoded ? "decoded" : "refused";
}

// A decoded record goes on to its model tile, as a tile service takes it (no tile building is
// installed here: the vector path stops after reading everything it hands on).
void MakeModelTile(const KVTCTile& tile, const KVTTileCoordsPtr& coords, uint32_t options) {
  // Case 3 of the record's one-of is treated as an image and paired with the satellite type; every
  // other case, including an unset one, takes the vector path.
  const bool image = tile.tileOneOfCase() == 3;
  const KVTModelTile model = KVTModelTileFromTileProto(
      tile, coords, kKVTTileServiceFlagExtractMapCopyrights,
      image ? KVTTileTypeSatellite() : KVTTileTypeBase(), options, nullptr);
  if (image) Require(model != nullptr, "an image record makes an image tile");
}

// One DASH tile service per tile type (image or vector), kept for the whole run.
KVTDASHTileService& Service(bool image) {
  static const auto make = [](const KVTTileType* type) {
    KVTDASHTileService::Configuration c;
    c.requestBuilder = std::make_shared<KVTTileRequestBuilder>();
    c.timingClock = std::make_shared<KVTSystemClock>();
    c.tileType = type;
    c.needsZoomShift = true;
    return KVTDASHTileService::initWithConfiguration(std::move(c));
  };
  // Both services are built on the first call, whichever is asked for, and then reused, so any
  // state they keep carries over from one input to the next.
  static const auto imageService = make(KVTTileTypeSatellite());
  static const auto vectorService = make(KVTTileTypeBase());
  return image ? *imageService : *vectorService;
}

// A map-tile reply paired with a batch of four requests (two sharing x and y at two zooms, one
// with a request parameter), as the service pairs a server reply: every request ends with
// exactly one response, a tile or the failure.
bool PairReply(std::string_view bytes, uint8_t selector) {
  // Returns true only when at least one request got a tile. A reply that does not parse returns
  // false before any service is touched.
  auto reply = KVTx_RNVMapTileResponseProto::create();
  if (!reply->mergeFromData(bytes, nullptr, nullptr)) return false;
  KVTDASHTileService& service = Service((selector & 1) != 0);
  std::vector<KVTTileRequestPtr> requests;
  KVTTileRequestParams params;
  params[kKVTMapTileServiceCoordsIndoorLevelID] = std::string("L1");
  for (const auto& coords :
       {KVTTileCoords::initWithZoom(5, 9, 12), KVTTileCoords::initWithZoom(6, 9, 12),
        KVTTileCoords::initWithZoom(5, 10, 12),
        KVTTileCoords::initWithZoom(5, 11, 12)->coordsWithRequestParams(params)}) {
    // The four keys are 5/9/12, 6/9/12, 5/10/12 and 5/11/12 with level "L1", so pairing that
    // ignored zoom would confuse the first two.
    requests.push_back(KVTTileRequest::initWithTileCoords(coords, std::nullopt, nullptr,
                                                          std::nullopt, 1, {}, nullptr, false));
  }
  auto batch = KVTTileBatchResponse::initWithTileType(service.serverTileType(), service.zoomShift(),
                                                      requests);
  const bool paired = service.processServerResponseProto(*reply, batch);
  const auto& responses = batch.responses();
  Require(responses.size() == requests.size(), "one response per request");
  bool anyTile = false;
  for (const auto& response : responses) {
    Require(response != nullptr, "every slot filled");
    // The shared failure response is the one answer allowed to lack a tile.
    if (response != KVTTileResponse::failure()) {
      Require(response->tile() != nullptr, "a response other than the failure has a tile");
      anyTile = true;
    }
  }
  // This holds in one direction only: an accepted reply may still leave all four requests failed,
  // and the input then counts as refused.
  if (!paired) Require(!anyTile, "a refused reply pairs no tile");
  return anyTile;
}

}  // namespace checks

std::string CheckTileDecoderInput(const uint8_t* data, size_t size) {
  // Two bytes are needed for the path and the option; an input of exactly two goes on with an
  // empty payload.
  if (size < 2) return "refused";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto coords = KVTTileCoords::initWithZoom(5, 10, 12);
  // A first byte of 11 gives 11 % 9 = 2, the legacy image path, while 13 gives 4, which has no
  // case of its own and falls to the default.
  switch (data[0] % 9) {
  case 0: {
    auto record = KVTCCachedTile::create();
    if (!record->mergeFromData(bytes, nullptr, nullptr)) return "refused";
    // The options come straight from the input, so decoding must cope with any value from 0 to
    // 255.
    auto tile = KVTInflateTile(*record, data[1]);
    if (tile != nullptr) checks::MakeModelTile(*tile, coords, data[1]);
    return checks::Result(tile != nullptr);
    }
    case 1: {
      auto record = KVTCCachedTile::create();
      // The payload is wrapped in a ready-made vector record, so the fuzzer reaches the wire-tile
      // decoding without first having to find a valid record around it.
      record->setTileMetadata(KVTCTileMetadata::create());
      record->tileMetadata()->setVectorTileMetadata(KVTCVectorTileMetadata::create());
      record->setWireTile(bytes);
      auto tile = KVTInflateTile(*record, KVTTileDecodeOptionsForWireData());
      if (tile != nullptr) checks::MakeModelTile(*tile, coords, KVTTileDecodeOptionsForWireData());
      return checks::Result(tile != nullptr);
    }
    case 2: {
      auto tile = KVTImageTileFromLegacyData(bytes, kKVTTileServiceFlagExtractMapCopyrights,
                                             KVTTileTypeSatellite(), coords);
      // The image must be at least 24 bytes shorter than the input: 100 bytes of input allow an
      // image of 76 at most.
      if (tile != nullptr) checks::Require(tile->data().size() + 24 <= bytes.size(), "image within input");
      return checks::Result(tile != nullptr);
    }
    case 3: {
      KVTMapTileInfo info;
      const std::string_view image = info.extractMapTileInfoAndImageData(bytes);
      // The image has to match the end of the input byte for byte; an empty one passes.
      checks::Require(image.size() <= bytes.size() && bytes.ends_with(image), "image is a tail of input");
      // The extractors run even when no tile info was found, and their results are dropped: they
      // are called only to exercise them.
      info.extractMapDataCopyrights();
      info.extractImageryCopyrights();
      info.extractCopyrightYear();
      return checks::Result(info.tileInfoProto() != nullptr);
    }
    case 5: {
      const auto stored = platform::foundation::Data::create(bytes.data(), bytes.size());
      const auto value = KVTCachePropertyValueTransformer().reverseTransformedValue(stored.get());
      // No value is a plain refusal, but a value that does come back must be of a kind the
      // transformer allows.
      if (value) checks::Require(KVTCachePropertyValueTransformer::isAllowedValue(*value), "allowed kind");
      return checks::Result(value.has_value());
    }
    case 6: {
      // A server-resource reply, as the resource manager reads it.
      auto reply = KVTx_RNVResourceResponseProto::create();
      if (!reply->mergeFromData(bytes, nullptr, nullptr)) return "refused";
      auto resource = KVTServerResourceManager::resourceFromReply(reply.get(), "asked", nullptr, 7);
      // Any reply that parses must give a resource object carrying the URL asked for, even if that
      // resource then reports itself invalid.
      checks::Require(resource != nullptr && resource->URLString() == "asked", "a resource");
      checks::Require(resource->type() >= 1 && resource->type() <= 6, "a known type");
      if (resource->isValid()) resource->image();
      return checks::Result(resource->isValid());
    }
    case 7: {
      // A resource the disk cache kept.
      auto resource = KVTServerResource::resourceWithArchivedData(std::string(bytes));
      if (resource == nullptr) return "refused";
      checks::Require(resource->type() >= 1 && resource->type() <= 6, "a known type");
      resource->image();
      // A resource that was read once must survive a round trip: archived and read again, it keeps
      // the same data.
      auto again = KVTServerResource::resourceWithArchivedData(*resource->archivedData());
      checks::Require(again != nullptr && again->data() == resource->data(), "archives again");
      return "decoded";
    }
    case 8:
      return checks::Result(checks::PairReply(bytes, data[1]));
    default: {
      // The second byte is the group number to cut out.
      auto cut = KVTExtractGroupFromTileProtoData(bytes, data[1]);
      // The comparison is strict because the group's own framing belongs to neither part: from 100
      // bytes, the group and the remainder may total 99 at most.
      if (cut) checks::Require(cut->first.size() + cut->second.size() < bytes.size(), "cut within input");
      return checks::Result(cut.has_value());
    }
    }
}

}  // namespace kvt_tile_fuzz
