#include "tiles/fuzz/input_check.h"

#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "tiles/KVTImageTile.h"
#include "tiles/KVTMapTileInfo.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"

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

}  // namespace checks

std::string CheckTileDecoderInput(const uint8_t* data, size_t size) {
  if (size < 2) return "refused";
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const auto coords = KVTTileCoords::initWithZoom(5, 10, 12);
  switch (data[0] % 5) {
    case 0: {
      auto record = KVTCCachedTile::create();
      if (!record->mergeFromData(bytes, nullptr, nullptr)) return "refused";
      auto tile = KVTInflateTile(*record, data[1]);
      if (tile != nullptr && tile->tileOneOfCase() == 3) {
        checks::Require(KVTImageTileFromTileProto(*tile, coords, kKVTTileServiceFlagExtractMapCopyrights,
                                          KVTTileTypeSatellite()) != nullptr,
                "an image record makes an image tile");
      }
      return checks::Result(tile != nullptr);
    }
    case 1: {
      auto record = KVTCCachedTile::create();
      record->setTileMetadata(KVTCTileMetadata::create());
      record->tileMetadata()->setVectorTileMetadata(KVTCVectorTileMetadata::create());
      record->setWireTile(bytes);
      return checks::Result(KVTInflateTile(*record, KVTTileDecodeOptionsForWireData()) != nullptr);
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
    default: {
      auto cut = KVTExtractGroupFromTileProtoData(bytes, data[1]);
      if (cut) checks::Require(cut->first.size() + cut->second.size() < bytes.size(), "cut within input");
      return checks::Result(cut.has_value());
    }
  }
}

}  // namespace kvt_tile_fuzz
