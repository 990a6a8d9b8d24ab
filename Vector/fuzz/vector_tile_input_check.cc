/*
 * Feeds arbitrary bytes to the vector tile unpacker and checks what any tile it returns must
 * satisfy. The first byte chooses the decode options and the rest is the tile's data. A decoded
 * tile has its features, data version, store flag and label factory compared with those options,
 * and its points and rasters are then built into render groups on a recording device. A broken
 * rule aborts the process, while the returned string only tells how far the input got.
 */
#include "Vector/fuzz/vector_tile_input_check.h"

#include "Vector/KVTModelFeature.h"
#include "Vector/KVTPointFeature.h"
#include "Vector/KVTRaster.h"
#include "Vector/KVTVectorProviderImpl.h"
#include "Vector/KVTVectorTileImpl.h"
#include "Vector/Metal/point_group.h"
#include "Vector/kvt_entity_resources.h"
#include "Vector/kvt_vector_map_shared_resources.h"
#include "Vector/raster_group.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform/metal/system_default_device.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTileType.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kvt_fuzz {

namespace kvt_vector_tile_fuzz {

// Aborts instead of returning an error, so the fuzzer records the input as a crash. Unlike
// `assert`, it still checks in builds that define NDEBUG.
void Require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "vector tile fuzz check failed: %s\n", what);
    std::abort();
  }
}

// Shared resources on the recording Metal device, made once: groups build their buffers and
// textures there without a GPU.
const std::shared_ptr<KVTEntityResources>& RecordingResources() {
  // The device kind is process-wide, so it is switched to recording only while the shared
  // resources are created and set to executing right after. Moving the creation outside that pair
  // would make it run with the executing kind. As a function-local static, the whole sequence runs
  // once, on first use.
  static const std::shared_ptr<KVTEntityResources> resources = [] {
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kRecording);
    auto shared = KVTVectorMapSharedResources::initWithMetalActive(true);
    platform::metal::SetSystemDefaultDeviceKind(platform::metal::SystemDeviceKind::kExecuting);
    shared->completeInitialization();
    return KVTEntityResources::initWithSharedResources(shared, nullptr, nullptr, nullptr, nullptr,
                                                       nullptr);
  }();
  return resources;
}

// The tile's points and rasters go on into their groups, as a render tile builds them.
void BuildGroups(const KVTVectorTile& tile, const std::shared_ptr<const KVTTileCoords>& coords) {
  // Features are sorted out by their dynamic type; one that is neither a point nor a raster goes
  // into no group.
  std::vector<std::shared_ptr<KVTPointFeature>> points;
  std::vector<std::shared_ptr<KVTRaster>> rasters;
  for (const auto& feature : tile.features()) {
    if (auto point = std::dynamic_pointer_cast<KVTPointFeature>(feature)) points.push_back(point);
    if (auto raster = std::dynamic_pointer_cast<KVTRaster>(feature)) rasters.push_back(raster);
  }
  std::vector<kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::FeatureGroup>> groups;
  kvtcore::vector::PointGroup::CreateGroups(points.data(), points.data() + points.size(), coords,
                                            tile.embeddedStyleTable().get(), RecordingResources(),
                                            12, 0, &groups);
  kvtcore::vector::RasterGroup::CreateGroups(rasters.data(), rasters.data() + rasters.size(),
                                             coords, tile.embeddedStyleTable().get(),
                                             RecordingResources(), 12, 0, false, &groups);
  // Both calls add to the same vector, so the bound covers their sum: 3 points and 2 rasters may
  // give at most 5 groups.
  Require(groups.size() <= points.size() + rasters.size(), "at most one group per feature");
}

}  // namespace kvt_vector_tile_fuzz

// Returns "refused" for empty input, "none" when unpacking yields no tile and "tile" when all
// checks passed. A failed check does not return.
std::string CheckVectorTileInput(const uint8_t* data, size_t size) {
  using kvt_vector_tile_fuzz::BuildGroups;
  using kvt_vector_tile_fuzz::Require;
  // Must come before `data[0]` is read and before `size - 1`, which would wrap around for a size
  // of 0.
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
  // Only the low five bits count, so first bytes 0x03 and 0xE3 select the same options.
  const uint32_t options = data[0] & 0x1F;
  // A view into the caller's buffer, with no copy; the header check below reads the same bytes
  // again.
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto coords = KVTTileCoords::initWithZoom(5, 10, 12);
  const auto tile = KVTVectorTileUnpacking::unpackedTileWithTileCoords(
      coords, nullptr, bytes, options, 0, KVTTileTypeBase(), 0, std::nullopt, nullptr);
  // Input that doesn't decode is an ordinary outcome for a fuzzer, not a failed check.
  if (tile == nullptr) return "none";

  for (const auto& feature : tile->features()) {
    Require(feature != nullptr, "every feature is present");
    const auto* model = dynamic_cast<const KVTModelFeature*>(feature.get());
    Require(model != nullptr || dynamic_cast<const KVTPointOfInterest*>(feature.get()) != nullptr,
            "every feature is a model feature or a point of interest");
    // The style rule applies to model features alone; a point of interest that isn't one passes
    // without it.
    if (model != nullptr) Require(model->style() != nullptr, "every feature has a style");
  }
  if ((options & kKVTTileDecodeOptionLegacyHeader) != 0) {
    const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
    // Big-endian: the bytes 00 00 01 02 give 258. Each byte is widened to `uint32_t` first,
    // because a top byte of 0x80 or more shifted by 24 would not fit a signed int.
    const auto edition = static_cast<int32_t>((uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) |
                                              (uint32_t{h[2]} << 8) | uint32_t{h[3]});
    Require(tile->dataVersion() == edition, "the edition is the header's");
  } else {
    Require(tile->dataVersion() == 0, "no header, no edition");
  }
  Require(tile->isTileStoreTile() == ((options & kKVTTileDecodeOptionOfflineStoreTile) != 0),
          "the store flag follows its bit");
  // The rule runs one way: without the bit a factory is an error, but with the bit a tile may
  // still have none.
  if ((options & kKVTTileDecodeOptionSplitLabelGroup) == 0) {
    Require(!tile->labelCandidatesFactory(), "no factory without the split bit");
  } else if (tile->labelCandidatesFactory()) {
    // Called twice on purpose of coverage: a second call on the same tile has to survive as well.
    // The results are not compared.
    tile->labelCandidatesFactory()();
    tile->labelCandidatesFactory()();
  }
  BuildGroups(*tile, coords);
  return "tile";
}

}  // namespace kvt_fuzz
