// A frame of the tile label provider with 200 visible tiles of which one changed: the tile is
// swapped for another, its batch and removal are handed over and the feature filters rebuilt.
// Against the least such a frame must do: insert and erase one pointer of a hash set and walk
// the 200 tiles' coordinates.

#include "Vector/styling/KVTRenderTile.h"
#include "Vector/tiles_provider/tile_label_provider.h"
#include "testing/bench_report.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileType.h"

#include <catch2/catch.hpp>

#include <memory>
#include <vector>

namespace {

using kvtcore::vector::TileLabelProvider;

class BaseTile final : public KVTRenderTile {
 public:
  BaseTile(int32_t x, int32_t y) {
    setCoords(KVTTileCoords::initWithZoom(15, x, y));
    factory_ = [] { return std::shared_ptr<vuvizar::labeler::LabelCandidates>(); };
  }
  void buildEntitiesWithEntityResources(const std::shared_ptr<KVTEntityResources>&,
                                        const std::shared_ptr<KVTServerResourceManager>&) override {
  }
  void addToRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                     bool) override {}
  void removeFromRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                          bool) override {}
  void applyTransform(const kvtcore::math::Matrix4f&, const kvtcore::vector::Camera*) override {}
  uint32_t updateWithRenderer(kvtcore::renderer::EntityRenderer*, kvtcore::renderer::Behavior*,
                              const kvtcore::vector::Camera*, bool, bool) override {
    return 0;
  }
  bool isEmpty() const override { return false; }
  bool isTileStoreTile() const override { return false; }
  bool contributesLabels() const override { return true; }
  int32_t indoorFilterOption() const override { return 0; }
  const KVTLabelCandidatesFactory& labelCandidatesFactory() const override { return factory_; }
  const KVTTileType* sourceTileType() const override { return KVTTileTypeBase(); }
  int32_t sourceTileDataVersion() const override { return 0; }
  std::vector<std::string> copyrights() const override { return {}; }
  std::vector<std::string> imageryCopyrights() const override { return {}; }
  int32_t copyrightYear() const override { return 0; }
  std::shared_ptr<KVTTileExpirationState> expirationState() const override { return nullptr; }

 private:
  KVTLabelCandidatesFactory factory_;
};

TEST_CASE("a tile label provider frame with one changed tile of 200") {
  constexpr int kTiles = 200;
  std::vector<std::shared_ptr<KVTRenderTile>> tiles;
  for (int i = 0; i < kTiles; ++i) tiles.push_back(std::make_shared<BaseTile>(i % 20, i / 20));
  TileLabelProvider provider;
  for (const auto& tile : tiles) provider.AddTile(tile);
  provider.LabelCandidateBatchesToAdd();
  provider.LabelableFeatureFilters();
  // Two tiles take turns in the changing slot: each frame removes one and adds the other.
  std::shared_ptr<KVTRenderTile> in = tiles.back(), out = std::make_shared<BaseTile>(19, 10);

  auto frame = [&] {
    provider.RemoveTile(in);
    provider.AddTile(out);
    std::swap(in, out);
    kvt::bench::DoNotOptimize(provider.LabelCandidateBatchesToAdd());
    kvt::bench::DoNotOptimize(provider.LabelCandidateBatchIDsToRemove());
    kvt::bench::DoNotOptimize(provider.LabelableFeatureFilters());
  };
  KVTx_corex::flat_hash_set<KVTRenderTile*> set;
  for (const auto& tile : tiles) set.insert(tile.get());
  auto least = [&] {
    set.erase(in.get());
    set.insert(in.get());
    int32_t zooms = 0;
    for (const auto& tile : tiles) zooms += tile->coords()->zoom();
    kvt::bench::DoNotOptimize(zooms);
  };
  frame();
  REQUIRE(provider.tiles().size() == kTiles);

  kvt::bench::Compare("tile label provider frame: one of 200 tiles changed",
                      "one hash-set insert and erase and a walk over 200 tile coordinates",
                      kvt::bench::Goal::Within(3.0), frame, least);
}

}  // namespace
