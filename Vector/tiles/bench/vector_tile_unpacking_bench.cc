// Unpacking a synthetic 1 MB vector tile from its network bytes (header, tile key, raw
// inflate, label group cut out, parse, every feature decoded, the labels' factory made)
// against the same work done by hand: the key byte, zlib's raw inflate, the parse of the same
// bytes and the feature decoders called directly on the same operations. The provider's own
// steps may cost at most 1.3 times the plain ones.

#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTBuilding.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles/KVTRaster.h"
#include "Vector/tiles/KVTVectorProviderImpl.h"
#include "Vector/tiles/KVTVectorTileImpl.h"
#include "model/style/KVTStyleTable.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "testing/bench_raw_deflate.h"
#include "testing/bench_report.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTWireContext.h"

#include <catch2/catch.hpp>

#include <random>
#include <string>
#include <vector>

namespace kvt_vector_tile_unpacking_bench {

// 1,048,576 bytes, measured on the serialised message before it is deflated. It is a lower limit,
// since the message grows by whole rounds.
constexpr size_t kTileBytes = 1 << 20;

// Signed 16-bit vertex pairs (or triples) that wander a little from one to the next.
std::string Vertices(std::mt19937& rng, int count, int dimensions) {
  std::string out;
  // The running position carries over from vertex to vertex, so neighbours stay close together.
  // The third value is used when three dimensions are asked for.
  int16_t value[3] = {2048, 2048, 0};
  for (int i = 0; i < count; ++i) {
    for (int d = 0; d < dimensions; ++d) {
      // The remainder is 0 to 32, so a step is -16 to 16. The cast to int comes before the
      // subtraction, because the generator's result is unsigned and would wrap around below zero.
      value[d] = static_cast<int16_t>(value[d] + static_cast<int>(rng() % 33) - 16);
      // Low byte first: 2050 is 0x0802 and is written as 02 08. A call for 64 pairs therefore
      // gives 64 * 2 * 2 = 256 bytes.
      out.push_back(static_cast<char>(value[d] & 0xFF));
      out.push_back(static_cast<char>((value[d] >> 8) & 0xFF));
    }
  }
  return out;
}

// Lines, strip-triangulated areas, meshes, points and a raster in a base tile's proportions,
// plus a label group, grown until the message reaches `bytes`.
std::string TileMessage(size_t bytes) {
  // A fixed seed makes the same tile on each run, so timings of different runs compare the same
  // work.
  std::mt19937 rng(7);
  auto tile = KVTx_LQVCClientVectorTile::create();
  // These must stay equal to the coordinates the test case asks for (14, 8000, 6000). Unpacking
  // gives no tile when the message carries other coordinates.
  auto* coords = tile->coords();
  coords->setZoom(14);
  coords->setX(8000);
  coords->setY(6000);
  tile->tileOptions()->setVertexEncoding(static_cast<LQVCVertexEncoding>(2));
  tile->tileOptions()->setVertexResolution(static_cast<LQVCVertexResolution>(1));
  auto raster = KVTx_LQVCRasterRenderOp::create();
  // The raster is added once, ahead of the loop, so its 16 KB do not grow with the tile. A run of
  // one repeated byte deflates to very little.
  raster->setImageData(std::string(16 * 1024, 'r'));
  tile->rasterGroup()->rasterOpArray()->addObject(ZRCMessageRef(raster));
  std::string message;
  for (;;) {
    // One round adds 32 lines, 32 areas, 32 points and 32 labels, and 8 volumes, for i = 0, 4, up
    // to 28.
    for (int i = 0; i < 32; ++i) {
      auto line = KVTx_LQVCLineRenderOp::create();
      line->setVertexData(Vertices(rng, 64, 2));
      line->setVertexBreakArray(
          KVTx_ZRCInt32Array::initWithValues(std::vector<int32_t>{20, 40}.data(), 2));
      line->setMultiZoomStyleId(static_cast<int64_t>(rng() % 40));
      tile->lineGroup()->lineOpArray()->addObject(ZRCMessageRef(line));

      auto area = KVTx_LQVCAreaRenderOp::create();
      area->polygon()->setTriangleStripVertices(Vertices(rng, 32, 2));
      area->setIsStroked(i % 2 == 0);
      area->setMultiZoomStyleId(static_cast<int64_t>(rng() % 40));
      tile->areaGroup()->areaOpArray()->addObject(ZRCMessageRef(area));

      if (i % 4 == 0) {
        auto volume = KVTx_LQVCVolumeRenderOp::create();
        volume->mesh()->setVertexData(Vertices(rng, 24, 3));
        std::vector<int32_t> strip(36);
        // The remainder keeps the 36 indices inside the 24 vertices made above: they run 0 to 23
        // and then 0 to 11.
        for (size_t s = 0; s < strip.size(); ++s) strip[s] = static_cast<int32_t>(s % 24);
        volume->mesh()->setTriangleStripDataArray(
            KVTx_ZRCInt32Array::initWithValues(strip.data(), strip.size()));
        tile->volumeGroup()->volumeOpArray()->addObject(ZRCMessageRef(volume));
      }
      auto point = KVTx_LQVCPointRenderOp::create();
      point->position()->setPointData(Vertices(rng, 1, 2));
      tile->pointGroup()->pointOpArray()->addObject(ZRCMessageRef(point));

      auto label = KVTx_LQVCLabelRenderOp::create();
      label->linePosition()->setVertexData(Vertices(rng, 8, 2));
      tile->labelGroup()->labelOpArray()->addObject(ZRCMessageRef(label));
    }
    // The whole tile is serialised again after a round to learn its size, and the view is copied
    // into a string that outlives the tile. The result can pass the requested size by up to one
    // round.
    message = std::string(tile->data()->view());
    if (message.size() >= bytes) return message;
  }
}

template <typename Op, typename Visit>
void ForEach(const ZRCObjectArray* ops, Visit visit) {
  // A null list counts as empty, so the null test must stand before the call to count. The cast
  // below is unchecked: the caller has to name the operation type the list really holds.
  for (size_t i = 0; ops != nullptr && i < ops->count(); ++i) {
    visit(*static_cast<const Op*>(ops->objectAtIndex(i)));
  }
}

}  // namespace kvt_vector_tile_unpacking_bench

TEST_CASE("unpacking a 1 MB vector tile") {
  namespace b = kvt_vector_tile_unpacking_bench;
  uint8_t key[16] = {0x5a, 0x3c};
  kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, sizeof key);
  // Read after the key is loaded, since the working byte comes from the loaded key. The unpacking
  // further down uses that same loaded key.
  const uint8_t keyByte = kvtcore::cachestorage::KVTTileCryptImpl::WorkingKeyByte(0);

  const std::string message = b::TileMessage(b::kTileBytes);
  std::string payload = kvt::bench::RawDeflate(message);
  // XOR with one byte undoes itself, so this loop enciphers the payload here and the same loop
  // deciphers it in the plain run. The header is put in front afterwards and stays in the clear.
  for (char& c : payload) c = static_cast<char>(c ^ keyByte);
  std::string data;
  KVTVectorTilePopulateHeader(1, &data);
  data += payload;
  // The parse the kit makes: the message with its label group cut out.
  const auto cut = KVTExtractGroupFromTileProtoData(message, 10);
  REQUIRE(cut.has_value());
  // The second half of the pair is the message without the label group; the first half, the
  // group's own bytes, is not needed here.
  const std::string parsed = cut->second;
  const KVTx_ZRCExtensionRegistry* registry = KVTVectorTileExtensionRegistry();
  const auto coords = KVTTileCoords::initWithZoom(14, 8000, 6000);

  auto unpack = [&] {
    return KVTVectorTileUnpacking::unpackedTileWithTileCoords(
        coords, nullptr, data, KVTTileDecodeOptionsForWireData(), 0, KVTTileTypeBase(), 0,
        std::nullopt, nullptr);
  };
  // One unpacking outside the timing shows that the bytes make a tile at all. Without it, a
  // refused tile would be timed as a very fast one.
  const auto made = unpack();
  REQUIRE(made != nullptr);
  const size_t featureCount = made->features().size();

  kvt::bench::Compare(
      "KVTVectorTileUnpacking, 1 MB tile (0x17)",
      "key byte + zlib raw inflate + parse + the decoders on the same ops",
      kvt::bench::Goal::Within(1.3),
      [&] {
        auto tile = unpack();
        kvt::bench::DoNotOptimize(tile.get());
      },
      [&] {
        // Works on a copy, because deciphering the payload in place would encipher it again on the
        // next pass and the inflation would then get the wrong bytes.
        std::string bytes(payload);
        for (char& c : bytes) c = static_cast<char>(c ^ keyByte);
        // The inflated bytes are not parsed here. The parse reads the message cut beforehand, so
        // the cost of cutting out the label group falls on the provider's side of the comparison
        // alone.
        const std::string inflated = kvt::bench::RawInflate(bytes);
        kvt::bench::DoNotOptimize(inflated.data());
        auto tile = KVTx_LQVCClientVectorTile::create();
        const bool ok = tile->mergeFromData(parsed, registry, nullptr);
        kvt::bench::DoNotOptimize(ok);
        const auto context = KVTWireContext::initWithTileCoords(
            coords, ZRCRef<KVTx_LQVCTileOptions>::retain(tile->tileOptions()),
            KVTStyleTable::styleTableWithMultiZoomStyles({}));
        // The passes follow the provider's unpacking order: rasters, areas, volumes, lines,
        // points. No label operations are decoded, as their group is no longer in the parsed
        // bytes.
        std::vector<KVTFeature> features;
        b::ForEach<KVTx_LQVCRasterRenderOp>(tile->rasterGroup()->rasterOpArray(), [&](auto& op) {
          features.push_back(KVTRaster::unpackedRasterWithProto(op, *context));
        });
        b::ForEach<KVTx_LQVCAreaRenderOp>(tile->areaGroup()->areaOpArray(), [&](auto& op) {
          features.push_back(KVTArea::unpackedAreaWithProto(op, *context));
        });
        b::ForEach<KVTx_LQVCVolumeRenderOp>(tile->volumeGroup()->volumeOpArray(), [&](auto& op) {
          features.push_back(KVTStripifiedMesh::unpackedMeshWithProto(op, *context));
        });
        b::ForEach<KVTx_LQVCLineRenderOp>(tile->lineGroup()->lineOpArray(), [&](auto& op) {
          features.push_back(KVTLine::unpackedLineWithProto(op, *context));
        });
        b::ForEach<KVTx_LQVCPointRenderOp>(tile->pointGroup()->pointOpArray(), [&](auto& op) {
          features.push_back(KVTPointFeature::unpackedPointWithProto(op, *context));
        });
        // This list takes whatever a decoder returns, while the provider leaves out operations
        // that give no feature. Equal counts therefore show that both sides did the same amount of
        // decoding.
        REQUIRE(features.size() == featureCount);
        kvt::bench::DoNotOptimize(features.data());
      });
}
