// Decoding a served vector payload of 64 KB (the tile key byte, raw inflation, cutting out the
// label group, parsing the tile message) against zlib's raw inflate of the same payload plus the
// same parse called directly: the kit's own steps may cost at most a quarter more.

#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/stored_tiles/cached_tile.schema.platform.h"
#include "testing/bench_raw_deflate.h"
#include "testing/bench_report.h"
#include "tiles/KVTTileDecodeOptions.h"
#include "tiles/KVTTileKey.h"
#include "tiles/KVTTilePayload.h"
#include "tiles/KVTTileType.h"

#include <catch2/catch.hpp>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kPayloadBytes = 64 * 1024;

// A tile of lines, areas' worth of packed vertex bytes and a label group, grown until its
// deflated form reaches `payloadBytes`: vertex deltas are small numbers, so it compresses about
// as well as a served tile does.
std::string TileMessage(size_t payloadBytes) {
  std::mt19937 rng(3);
  auto tile = KVTx_LQVCClientVectorTile::create();
  tile->tileOptions()->setVertexResolution(static_cast<LQVCVertexResolution>(1));
  std::string message;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      auto line = KVTx_LQVCLineRenderOp::create();
      std::string vertices(192, '\0');
      for (char& c : vertices) c = static_cast<char>(rng() % 24);
      line->setVertexData(vertices);
      line->setVertexCount(96);
      line->setMultiZoomStyleIndex(static_cast<int32_t>(rng() % 40));
      tile->lineGroup()->lineOpArray()->addObject(ZRCMessageRef(line));
      auto label = KVTx_LQVCLabelRenderOp::create();
      label->setLinePosition(KVTx_LQVCPolylineLabelPosition::create());
      tile->labelGroup()->labelOpArray()->addObject(ZRCMessageRef(label));
    }
    message = std::string(tile->data()->view());
    if (kvt::bench::RawDeflate(message).size() >= payloadBytes) return message;
  }
}

}  // namespace

TEST_CASE("decoding a 64 KB vector payload") {
  uint8_t key[16] = {0x5a, 0x3c};
  kvtcore::cachestorage::KVTTileCryptImpl::LoadKey(key, sizeof key);
  const uint8_t keyByte = kvtcore::cachestorage::KVTTileCryptImpl::WorkingKeyByte(0);

  const std::string message = TileMessage(kPayloadBytes);
  std::string payload = kvt::bench::RawDeflate(message);
  for (char& c : payload) c = static_cast<char>(c ^ keyByte);
  auto mapTile = KVTx_RNVMapTileProto::create();
  const auto record = KVTCacheableTileProto(payload, mapTile.get(), *KVTTileTypeBase(), nullptr,
                                            {}, "", 0);
  // The parse the kit makes: the message with its label group cut out.
  const auto cut = KVTExtractGroupFromTileProtoData(message, 10);
  REQUIRE(cut.has_value());
  const std::string parsed = cut->second;
  const KVTx_ZRCExtensionRegistry* registry = KVTVectorTileExtensionRegistry();

  const auto decoded = KVTInflateVectorTile(*record, KVTTileDecodeOptionsForWireData());
  REQUIRE(decoded);
  CHECK(decoded->labelGroupData().size() == cut->first.size());

  kvt::bench::Compare(
      "KVTInflateVectorTile, 64 KB payload (0x17)", "zlib raw inflate + the same parse",
      kvt::bench::Goal::Within(1.25),
      [&] {
        auto tile = KVTInflateVectorTile(*record, KVTTileDecodeOptionsForWireData());
        kvt::bench::DoNotOptimize(tile.get());
      },
      [&] {
        std::string bytes(payload);
        for (char& c : bytes) c = static_cast<char>(c ^ keyByte);
        const std::string inflated = kvt::bench::RawInflate(bytes);
        kvt::bench::DoNotOptimize(inflated.data());
        auto tile = KVTx_LQVCClientVectorTile::create();
        const bool ok = tile->mergeFromData(parsed, registry, nullptr);
        kvt::bench::DoNotOptimize(ok);
      });
}
