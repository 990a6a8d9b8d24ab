#include "Vector/fuzz/vector_tile_input_check.h"

#include "Vector/KVTModelFeature.h"
#include "Vector/KVTVectorProviderImpl.h"
#include "Vector/KVTVectorTileImpl.h"
#include "model/tile/KVTPointOfInterest.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTileType.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kvt_fuzz {

namespace kvt_vector_tile_fuzz {

void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "vector tile fuzz check failed: %s\n", what);
    std::abort();
  }
}

}  // namespace kvt_vector_tile_fuzz

std::string CheckVectorTileInput(const uint8_t* data, size_t size) {
  using kvt_vector_tile_fuzz::Require;
  if (size < 1) return "refused";
  // A key whose working byte is 0: de-obfuscation leaves the bytes as they are, so the
  // fuzzer's mutations reach inflation and parsing whatever the build's key constant.
  static const bool keyLoaded = [] {
    uint8_t key[16] = {};
    kvtcore::cachestorage::KVTTileKeyLoad(key, sizeof key);
    key[0] = kvtcore::cachestorage::KVTTileKeyWorkingByte(0);
    kvtcore::cachestorage::KVTTileKeyLoad(key, sizeof key);
    return true;
  }();
  (void)keyLoaded;
  const uint32_t options = data[0] & 0x1F;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto tile = KVTVectorTileUnpacking::unpackedTileWithTileCoords(
      KVTTileCoords::initWithZoom(5, 10, 12), nullptr, bytes, options, 0, KVTTileTypeBase(), 0,
      std::nullopt, nullptr);
  if (tile == nullptr) return "none";

  for (const auto& feature : tile->features()) {
    Require(feature != nullptr, "every feature is present");
    const auto* model = dynamic_cast<const KVTModelFeature*>(feature.get());
    Require(model != nullptr || dynamic_cast<const KVTPointOfInterest*>(feature.get()) != nullptr,
            "every feature is a model feature or a point of interest");
    if (model != nullptr) Require(model->style() != nullptr, "every feature has a style");
  }
  if ((options & kKVTTileDecodeOptionLegacyHeader) != 0) {
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto edition = static_cast<int32_t>((uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) |
                                              (uint32_t{h[2]} << 8) | uint32_t{h[3]});
    Require(tile->dataVersion() == edition, "the edition is the header's");
  } else {
    Require(tile->dataVersion() == 0, "no header, no edition");
  }
  Require(tile->isTileStoreTile() == ((options & kKVTTileDecodeOptionOfflineStoreTile) != 0),
          "the store flag follows its bit");
  if ((options & kKVTTileDecodeOptionSplitLabelGroup) == 0) {
    Require(!tile->labelCandidatesFactory(), "no factory without the split bit");
  } else if (tile->labelCandidatesFactory()) {
    tile->labelCandidatesFactory()();
    tile->labelCandidatesFactory()();
  }
  return "tile";
}

}  // namespace kvt_fuzz
