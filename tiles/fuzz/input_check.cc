#include "tiles/fuzz/input_check.h"

#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "tiles/KVTCachePropertyValueTransformer.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTMapTileInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTVectorTileDecoding.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kvt_tile_fuzz {

namespace checks {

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
  const bool image = tile.tileOneOfCase() == 3;
  const KVTModelTile model = KVTModelTileFromTileProto(
      tile, coords, kKVTTileServiceFlagExtractMapCopyrights,
      image ? KVTTileTypeSatellite() : KVTTileTypeBase(), options, nullptr);
  if (image) Require(model != nullptr, "an image record makes an image tile");
}

}  // namespace checks

std::string CheckTileDecoderInput(const uint8_t* data, size_t size) {
  if (size < 2) return "refused";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto coords = KVTTileCoords::initWithZoom(5, 10, 12);
  switch (data[0] % 6) {
    case 0: {
      auto record = KVTCCachedTile::create();
      if (!record->mergeFromData(bytes, nullptr, nullptr)) return "refused";
      auto tile = KVTInflateTile(*record, data[1]);
      if (tile != nullptr) checks::MakeModelTile(*tile, coords, data[1]);
      return checks::Result(tile != nullptr);
    }
    case 1: {
      auto record = KVTCCachedTile::create();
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
      if (tile != nullptr) checks::Require(tile->data().size() + 24 <= bytes.size(), "image within input");
      return checks::Result(tile != nullptr);
    }
    case 3: {
      KVTMapTileInfo info;
      const std::string_view image = info.extractMapTileInfoAndImageData(bytes);
      checks::Require(image.size() <= bytes.size() && bytes.ends_with(image), "image is a tail of input");
      info.extractMapDataCopyrights();
      info.extractImageryCopyrights();
      info.extractCopyrightYear();
      return checks::Result(info.tileInfoProto() != nullptr);
    }
    case 5: {
      const auto stored = platform::foundation::Data::create(bytes.data(), bytes.size());
      const auto value = KVTCachePropertyValueTransformer().reverseTransformedValue(stored.get());
      if (value) checks::Require(KVTCachePropertyValueTransformer::isAllowedValue(*value), "allowed kind");
      return checks::Result(value.has_value());
    }
    default: {
      auto cut = KVTExtractGroupFromTileProtoData(bytes, data[1]);
      if (cut) checks::Require(cut->first.size() + cut->second.size() < bytes.size(), "cut within input");
      return checks::Result(cut.has_value());
    }
  }
}

}  // namespace kvt_tile_fuzz
