/*
 * Checks TileLabelProvider through its public calls, with LabelTile supplying the zoom, tile type,
 * indoor option and a factory that counts its runs. The tests follow batches from AddTile to the
 * two collecting calls, watch the state tokens through trackers, and put hand-made features to the
 * filters that LabelableFeatureFilters() returns. Collecting calls empty what they return, so the
 * order of the checks matters.
 */
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/tiles_provider/KVTRavUDTimerAccuracy.h"
#include "Vector/tiles_provider/feature_selectors.h"
#include "tiles/label_source.h"
#include "Vector/tiles_provider/tile_label_provider.h"
#include "Vector/tiles_provider/tiles_provider_test_util.h"
#include "model/geometry/collidable_set2d.h"
#include "model/geometry/rectangle2d.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "tiles/KVTTileCoords.h"

#include <doctest/doctest.h>

#include <algorithm>

namespace tile_label_provider_test {

using kvtcore::vector::LabelableFeature;
using kvtcore::vector::LabelableFeatureValues;
using kvtcore::vector::LabelSource;
using kvtcore::vector::LabelSourceSet;
using kvtcore::vector::MutableStateTracker;
using kvtcore::vector::ShallowZoomLevelLabelableFeatureFilter;
using kvtcore::vector::TileLabelProvider;

// A tile of a given type and indoor option whose factory counts its calls.
class LabelTile final : public kvt_tiles_provider_testing::Tile {
 public:
  LabelTile(int32_t zoom, int32_t x, int32_t y, const KVTTileType* type, bool factory = true,
            int32_t indoorOption = 0)
      : Tile(KVTTileCoords::initWithZoom(zoom, x, y), true), type_(type),
        indoorOption_(indoorOption) {
    if (factory) {
      // The lambda holds the counter by shared pointer rather than through the tile, so a batch
      // that outlives the tile can still count.
      factory_ = [calls = calls_] {
        ++*calls;
        return std::make_shared<vuvizar::labeler::LabelCandidates>();
      };
    }
  }
  const KVTLabelCandidatesFactory& labelCandidatesFactory() const override { return factory_; }
  int32_t indoorFilterOption() const override { return indoorOption_; }
  const KVTTileType* sourceTileType() const override { return type_; }
  int factoryCalls() const { return *calls_; }

 private:
  const KVTTileType* type_;
  const int32_t indoorOption_;
  std::shared_ptr<int> calls_ = std::make_shared<int>(0);
  KVTLabelCandidatesFactory factory_;
};

std::shared_ptr<LabelTile> BaseTile(int32_t zoom, int32_t x, int32_t y) {
  return std::make_shared<LabelTile>(zoom, x, y, KVTTileTypeBase());
}

std::vector<uint64_t> Ids(const std::vector<TileLabelProvider::LabelCandidateBatch>& batches) {
  std::vector<uint64_t> ids;
  for (const auto& batch : batches) ids.push_back(batch.id);
  return ids;
}

std::vector<uint64_t> Sorted(std::vector<uint64_t> ids) {
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Runs each case on a fresh provider. Option 1 still yields a batch and option 2 suppresses it, so
// the provider has to test for that value and not for any nonzero option.
TEST_CASE("a tile's batch is made once, handed over once and only for tiles that offer labels") {
  struct Case {
    const char* name;
    bool factory;
    int32_t indoorOption;
    size_t batches;
  };
  const Case cases[] = {
      {"factory", true, 0, 1},
      {"another indoor option", true, 1, 1},
      {"no factory", false, 0, 0},
      {"indoor option 2", true, 2, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    TileLabelProvider provider;
    auto tile = std::make_shared<LabelTile>(14, 1, 1, KVTTileTypeBase(), c.factory, c.indoorOption);
    provider.AddTile(tile);
    provider.AddTile(tile);
    CHECK(provider.tiles().size() == 1);
    const auto batches = provider.LabelCandidateBatchesToAdd();
    REQUIRE(batches.size() == c.batches);
    CHECK(provider.LabelCandidateBatchesToAdd().empty());
    // The factory runs only when the labeling thread asks.
    CHECK(tile->factoryCalls() == 0);
    // Each run raises the counter by one, so the final count equals the number of batches: 1 or 0.
    for (const auto& batch : batches) batch.factory();
    CHECK(tile->factoryCalls() == static_cast<int>(c.batches));
  }
}

// doctest runs the case anew for each SUBCASE, so every branch starts with tile a added and its
// batch already collected as first.
TEST_CASE("removals pair with the hand-over of batches") {
  TileLabelProvider provider;
  auto a = BaseTile(14, 1, 1), b = BaseTile(14, 2, 1);
  provider.AddTile(a);
  const auto first = Ids(provider.LabelCandidateBatchesToAdd());
  REQUIRE(first.size() == 1);

  SUBCASE("removed and added back before the hand-over: nothing to report, no second batch") {
    provider.RemoveTile(a);
    provider.AddTile(a);
    CHECK(provider.LabelCandidateBatchesToAdd().empty());
    CHECK(provider.LabelCandidateBatchIDsToRemove().empty());
    // The kept batch is still the tile's: a later removal names it.
    provider.RemoveTile(a);
    CHECK(provider.LabelCandidateBatchIDsToRemove() == first);
  }
  SUBCASE("added and removed before the hand-over: both in one update") {
    // The batch of b is not collected before b leaves, so the provider holds it as pending and as
    // removed at the same time.
    provider.AddTile(b);
    provider.RemoveTile(b);
    const auto added = Ids(provider.LabelCandidateBatchesToAdd());
    REQUIRE(added.size() == 1);
    CHECK(added[0] != first[0]);
    // Names the ID of b alone, because a is still batched.
    CHECK(provider.LabelCandidateBatchIDsToRemove() == added);
    CHECK(provider.LabelCandidateBatchIDsToRemove().empty());
  }
  SUBCASE("a tile removed after its removal was reported gets a new batch") {
    provider.RemoveTile(a);
    CHECK(provider.LabelCandidateBatchIDsToRemove() == first);
    // The removal has been collected, so the old ID cannot be revived and this add must issue a
    // fresh one.
    provider.AddTile(a);
    const auto again = Ids(provider.LabelCandidateBatchesToAdd());
    REQUIRE(again.size() == 1);
    CHECK(again[0] != first[0]);
  }
  SUBCASE("removing a tile without a batch reports nothing") {
    auto none = std::make_shared<LabelTile>(14, 3, 1, KVTTileTypeBase(), false);
    // The tile joins the set without an ID, so RemoveTile has nothing to queue.
    provider.AddTile(none);
    provider.RemoveTile(none);
    CHECK(provider.LabelCandidateBatchIDsToRemove().empty());
  }
}

// Adding the same tile twice counts as a change both times, since AddTile moves the state even
// when the set does not grow. The changes run in order on one provider, so the removal acts on the
// tile added before it.
TEST_CASE("every change moves the provider's state, the major state never") {
  TileLabelProvider provider;
  MutableStateTracker state(provider.LabelProviderState());
  MutableStateTracker major(provider.MajorLabelProviderState());
  // A new tracker reports a change on its first check. Taking that report here means later results
  // come from the listed changes alone.
  CHECK(state.CheckForChange());
  CHECK(major.CheckForChange());
  auto tile = BaseTile(14, 1, 1);
  const std::function<void()> changes[] = {
      [&] { provider.AddTile(tile); },
      [&] { provider.AddTile(tile); },
      [&] { provider.RemoveTile(tile); },
      [&] { provider.SetBaseLabelSources(LabelSourceSet()); },
      [&] { provider.SetAllowlistedLabelSources(LabelSourceSet()); },
      [&] { provider.DidUpdateTiles(); },
  };
  for (const auto& change : changes) {
    change();
    CHECK(state.CheckForChange());
    CHECK_FALSE(major.CheckForChange());
  }
}

// A feature of a tile of `zoom` and `type` centred on `center`.
std::shared_ptr<LabelableFeature> Feature(int32_t zoom, const KVTTileType* type,
                                          kvtcore::model::Point2D center,
                                          std::shared_ptr<LabelSource> source = nullptr) {
  LabelableFeatureValues v;
  v.source_tile_zoom = zoom;
  v.tile_type = type;
  v.center = center;
  v.label_source = std::move(source);
  return std::make_shared<LabelableFeature>(std::move(v));
}

// Each edge is halved before the sum, so two large coordinates cannot overflow. For edges 100 and
// 300 the result is 50 + 150 = 200.
kvtcore::model::Point2D CenterOf(int32_t zoom, int32_t x, int32_t y) {
  const auto bound = KVTTileCoords::initWithZoom(zoom, x, y)->bound2D();
  return {bound.min_point().x() / 2 + bound.max_point().x() / 2,
          bound.min_point().y() / 2 + bound.max_point().y() / 2};
}

TEST_CASE("the shallow-zoom filter rejects a parent tile's labels where deeper tiles cover") {
  TileLabelProvider provider;
  // Two zoom-14 tiles and their zoom-12 ancestor, plus a deeper satellite tile that must not
  // count as base ground.
  provider.AddTile(BaseTile(14, 4, 4));
  provider.AddTile(BaseTile(14, 5, 4));
  // Tile (1, 1) at zoom 12 spans 4 to 7 on both axes at zoom 14, so it contains the two tiles
  // above and most of its square is left uncovered by them.
  provider.AddTile(BaseTile(12, 1, 1));
  // Column 20 at zoom 16 lies in column 5 at zoom 14. Were this tile counted, the deepest zoom
  // would be 16 instead of 14.
  provider.AddTile(std::make_shared<LabelTile>(16, 20, 20, KVTTileTypeSatellite()));
  const auto filters = provider.LabelableFeatureFilters();
  REQUIRE(filters.size() == 2);
  const auto* shallow = dynamic_cast<ShallowZoomLevelLabelableFeatureFilter*>(filters[0].get());
  REQUIRE(shallow != nullptr);
  CHECK(shallow->deepest_zoom() == 14);

  struct Case {
    const char* name;
    std::shared_ptr<LabelableFeature> feature;
    bool rejected;
  };
  // Tile (6, 6) at zoom 14 lies inside the zoom-12 tile but under neither zoom-14 tile, so its
  // label stays. A feature at the deepest zoom itself is kept too.
  const Case cases[] = {
      {"zoom 12 under zoom 14", Feature(12, KVTTileTypeBase(), CenterOf(14, 4, 4)), true},
      {"zoom 12 outside", Feature(12, KVTTileTypeBase(), CenterOf(14, 6, 6)), false},
      {"zoom 14 itself", Feature(14, KVTTileTypeBase(), CenterOf(14, 4, 4)), false},
      {"not base or label-only", Feature(12, KVTTileTypeSatellite(), CenterOf(14, 4, 4)), false},
      {"no tile", Feature(-1, KVTTileTypeBase(), CenterOf(14, 4, 4)), false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(filters[0]->Select(c.feature) == c.rejected);
    CHECK(filters[0]->RestrictionProto().ByteSizeLong() == 0);
  }

  // Without base or label-only tiles: zoom 1, no ground, nothing rejected.
  std::vector<std::shared_ptr<KVTRenderTile>> none;
  const auto empty = ShallowZoomLevelLabelableFeatureFilter::CreateFromTiles(none);
  CHECK(empty->deepest_zoom() == 1);
  CHECK(empty->ground().members().empty());
  CHECK_FALSE(empty->Select(Feature(12, KVTTileTypeBase(), CenterOf(14, 4, 4))));
}

TEST_CASE("the allowlist filter rejects features of sources that need allowlisting and lack it") {
  TileLabelProvider provider;
  // The set holds this object while the cases build their own, so a match has to come from name
  // and flag rather than from the address.
  auto allowed = std::make_shared<LabelSource>("overlay:a:1", true);
  LabelSourceSet sources;
  sources.Add(allowed);
  provider.SetAllowlistedLabelSources(std::move(sources));
  const auto filters = provider.LabelableFeatureFilters();
  REQUIRE(filters.size() == 2);
  // Unchanged state: the cached filters again.
  CHECK(provider.LabelableFeatureFilters()[1] == filters[1]);

  struct Case {
    const char* name;
    std::shared_ptr<LabelSource> source;
    bool rejected;
  };
  const Case cases[] = {
      {"allowlisted", std::make_shared<LabelSource>("overlay:a:1", true), false},
      {"not allowlisted", std::make_shared<LabelSource>("overlay:b:1", true), true},
      {"needs no allowlisting", std::make_shared<LabelSource>("overlay:b:1", false), false},
      {"no source", nullptr, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(filters[1]->Select(Feature(14, KVTTileTypeBase(), {0, 0}, c.source)) == c.rejected);
  }
}

TEST_CASE("tags are dropped while the timer-accuracy switch is off") {
  // The rest holds only with the switch off, where AddTag returns before it stores the tag or
  // moves the state.
  REQUIRE_FALSE(KVTShouldEnableRavUDTimerAccuracyImprovements());
  TileLabelProvider provider;
  MutableStateTracker state(provider.LabelProviderState());
  // Uses up the first report, so the last check sees only what AddTag did.
  state.CheckForChange();
  provider.AddTag(1);
  provider.AddTag(2);
  CHECK(provider.GetTags().empty());
  CHECK_FALSE(state.CheckForChange());
}

TEST_CASE("a tile label provider with no tiles excludes nothing and has no annotations") {
  TileLabelProvider provider;
  LabelSourceSet base;
  // With a base source present, the empty region list below is due to the tile and not to a
  // missing source.
  base.Add(std::make_shared<LabelSource>("base", false));
  provider.SetBaseLabelSources(std::move(base));
  // The stand-in tiles are no vector tiles: they have neither regions nor annotations.
  provider.AddTile(BaseTile(14, 1, 1));
  CHECK(provider.ExcludedRegions().empty());
  CHECK(provider.Annotations().empty());
}

}  // namespace tile_label_provider_test
