// The coordinate generators: which tiles cover a camera, when the answer is reused, how raster
// overlays split large tiles, indoor levels, and the dead-tile marks.

#include "mapview/indoor/KVTIndoorState.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "renderer/vector/mutable_state.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTIndoorTileCoordsGenerator.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileCoordsTombstoneTracker.h"
#include "tiles/KVTTileType.h"
#include "tiles/KVTTilesProviderImpl.h"
#include "tiles/testing/zoom_progression_parameters.h"

#include <doctest/doctest.h>

#include <cmath>
#include <set>
#include <tuple>

namespace kvt_tile_coords_generator_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2D;
using kvtcore::renderer::testing::FakeRenderTarget;
using kvtcore::renderer::testing::Make;
using kvtcore::vector::Camera;
using kvtcore::vector::CameraPosition;
using kvtcore::vector::MutableState;

// Fixes the camera values other than target and zoom, so two positions made here differ in nothing
// else and a changed answer can be put down to the move.
CameraPosition At(Point2D target, float zoom) {
  return CameraPosition(target, zoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0);
}

// An 800 x 600 pixel view at two pixels per point, straight down.
struct View {
  // The render target comes first because the camera is constructed on it; its 800 x 600 pixels at
  // scale 2 are 400 x 300 points.
  explicit View(const CameraPosition& position) {
    target = Make<FakeRenderTarget>("t", 800, 600, nullptr, 2);
    camera = Make<Camera>(target, position);
  }
  reffed_ptr<FakeRenderTarget> target;
  reffed_ptr<Camera> camera;
};

using Zxy = std::tuple<int32_t, int32_t, int32_t>;
// Reduces an array to its (zoom, x, y) triples, dropping order, duplicates and request parameters.
// A null array gives the same empty set as an empty one, so a test that cares about the difference
// has to check for null itself.
std::set<Zxy> Keys(const KVTTileCoordsArray& coords) {
  std::set<Zxy> keys;
  if (coords) {
    for (const auto& c : *coords) keys.emplace(c->zoom(), c->x(), c->y());
  }
  return keys;
}


// Puts test time, network and connection in place, then installs a tiles provider for as long as
// the fixture lives. The registry is declared first and is therefore destroyed last, after the
// destructor has put the previous provider back.
struct ParametersFixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTilesProvider> previous;
  std::shared_ptr<KVTCoreClientParameters> params;
  ParametersFixture() {
    KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(
                                     std::make_shared<KVTTestTimingClock>()));
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    // Read before the install replaces it; read afterwards, it would be the test's own provider,
    // and the destructor would leave that one behind for later tests.
    previous = KVTInstalledTilesProvider();
    KVTInstallTilesProvider();
    params = KVTMakeBaseZoomProgressionParameters();
    REQUIRE(params != nullptr);
  }
  ~ParametersFixture() { KVTSetTilesProvider(previous); }
};

// Arrays are compared by identity with == and by content through Keys, which tells a reused answer
// from a recomputed one that happens to hold the same tiles.
TEST_CASE("the frustum tiles of a camera are reused until the camera or the parameters change") {
  View view(At(Point2D(1 << 20, -(1 << 21)), 4.5f));
  auto generator = KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr);
  const auto first = generator->tileCoordsArrayForCamera(*view.camera, false);
  REQUIRE(first != nullptr);
  REQUIRE_FALSE(first->empty());
  const auto frustum = view.camera->GetFrustumProjection();
  for (const auto& c : *first) {
    // Camera zoom 4.5 takes tiles of zoom 4, and 5.2 further down takes zoom 5: the fraction is
    // dropped.
    CHECK(c->zoom() == 4);
    CHECK(frustum.IntersectsRegion2D(c->bound2D()));
  }
  CHECK(generator->tileCoordsArrayForCamera(*view.camera, false) == first);

  // The second argument belongs to what the cached answer depends on: flipping it with an unmoved
  // camera yields a new array, though the tiles are the same.
  const auto navigating = generator->tileCoordsArrayForCamera(*view.camera, true);
  CHECK(navigating != first);
  CHECK(Keys(navigating) == Keys(first));

  view.camera->SetCameraPosition(At(Point2D(1 << 20, -(1 << 21)), 5.2f));
  const auto moved = generator->tileCoordsArrayForCamera(*view.camera, true);
  REQUIRE(moved != nullptr);
  CHECK(moved->front()->zoom() == 5);

  kvtcore::vector::MutableStateTracker watcher(generator->generatorState());
  // Takes in the current state, so that the next CheckForChange reports the setRequestParams call
  // alone.
  watcher.CheckForChange();
  generator->setRequestParams(KVTTileRequestParams{{"seconds_into_week", std::string("5")}});
  CHECK(watcher.CheckForChange());
  // Camera and flag are the same as for `moved`, so the new array can come from the changed
  // parameters only. They have to reach the tiles themselves, since they are part of a tile's
  // identity.
  const auto withParams = generator->tileCoordsArrayForCamera(*view.camera, true);
  REQUIRE(withParams != moved);
  CHECK(withParams->front()->requestParam("seconds_into_week") != nullptr);
}

// The plain generator supplies the zoom 3 tiles that the multi-zoom one starts from, so each
// subcase derives its expectation from `zoom3` instead of from fixed tile numbers.
TEST_CASE("a multi-zoom generator splits tiles larger than its edge into visible children") {
  View view(At(Point2D(3 << 24, 5 << 23), 3.0f));
  const auto plain = KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr);
  const auto multi = KVTMultiZoomTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr);
  const auto zoom3 = plain->tileCoordsArrayForCamera(*view.camera, false);

  SUBCASE("edge 0 keeps the frustum list") {
    CHECK(Keys(multi->tileCoordsArrayForCamera(*view.camera, false)) == Keys(zoom3));
  }
  SUBCASE("an edge between a tile's and its children's size gives the next zoom's tiles") {
    const float area = view.camera->ComputeRect2DScreenProjectedArea(zoom3->front()->bound2D());
    REQUIRE(area > 0);
    // The root of the projected area is the tile's side on screen. With a side of 400 the limit is
    // 300: the tile is too large and splits, while its children of about 200 stay, so splitting
    // stops after one step.
    multi->setMaxTileEdgeLength(static_cast<uint64_t>(std::sqrt(area) * 0.75f));
    const auto split = multi->tileCoordsArrayForCamera(*view.camera, false);
    // The children of the frustum tiles that meet the frustum, and only those.
    const auto frustum = view.camera->GetFrustumProjection();
    std::set<Zxy> visibleChildren;
    for (const auto& parent : *zoom3) {
      for (int32_t i = 0; i < 2; ++i) {
        for (int32_t j = 0; j < 2; ++j) {
          // A child doubles its parent's column and row and adds 0 or 1. The camera target lies in
          // tile (4, 3) of zoom 3, whose children are (8, 6), (8, 7), (9, 6) and (9, 7).
          const auto child = KVTTileCoords::initWithZoom(4, parent->x() * 2 + i, parent->y() * 2 + j);
          if (frustum.IntersectsRegion2D(child->bound2D())) visibleChildren.emplace(4, child->x(), child->y());
        }
      }
    }
    CHECK(Keys(split) == visibleChildren);
    // Keys hides duplicates, so the count is compared as well: a child listed twice would pass the
    // check above and fail here.
    CHECK(split->size() == visibleChildren.size());
    // Shows that some child was really left out; if all of them met the frustum, the comparison
    // above would prove nothing about culling.
    CHECK(split->size() < 4 * zoom3->size());
  }
  SUBCASE("tiles at the table's finest zoom stay however large") {
    View close(At(Point2D(3 << 24, 5 << 23), 21.0f));
    // An edge of 1 asks for a split of practically any visible tile, so what keeps these whole is
    // the end of the zoom table.
    multi->setMaxTileEdgeLength(1);
    const auto closePlain = KVTTileCoordsGenerator::generatorForOneToOneZoomLevels(nullptr);
    const auto finest = closePlain->tileCoordsArrayForCamera(*close.camera, false);
    REQUIRE(finest != nullptr);
    CHECK(finest->front()->zoom() == 21);
    CHECK(Keys(multi->tileCoordsArrayForCamera(*close.camera, false)) == Keys(finest));
  }
}

// Uses a zoom table from client parameters, unlike the tests above, which pass null for one tile
// zoom per camera zoom.
TEST_CASE("below the table's first camera zoom there are no tiles, and a new progression clears") {
  ParametersFixture f;
  View view(At(Point2D(0, 0), 6.0f));
  auto generator = KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(KVTTileTypeBase(),
                                                                            f.params);
  auto multi = KVTMultiZoomTileCoordsGenerator::generatorForTileTypeForZoomTable(
      KVTTileTypeBase(), KVTTileTypeBase(), f.params);
  multi->setMaxTileEdgeLength(256);
  CHECK(generator->zoomLevelForCameraPosition(view.camera->GetCameraPosition(), false) == -1);
  CHECK(generator->tileCoordsArrayForCamera(*view.camera, false) == nullptr);
  // The two generators answer differently when the table has no level: the plain one returns null,
  // the multi-zoom one an array without tiles. Callers have to cope with both.
  const auto empty = multi->tileCoordsArrayForCamera(*view.camera, false);
  REQUIRE(empty != nullptr);
  CHECK(empty->empty());

  view.camera->SetCameraPosition(At(Point2D(0, 0), 12.5f));
  const auto tiles = generator->tileCoordsArrayForCamera(*view.camera, false);
  REQUIRE(tiles != nullptr);
  CHECK(tiles->front()->zoom() == 12);

  kvtcore::vector::MutableStateTracker watcher(generator->generatorState());
  watcher.CheckForChange();
  // Posts the update for the same, unchanged parameters object each time; just the group key in
  // the dictionary differs. What the generator does therefore depends on that key and not on a
  // changed table.
  auto post = [&](const char* group) {
    platform::foundation::NotificationCenter::defaultCenter()->postNotification(
        kKVTClientParametersUpdated, std::static_pointer_cast<platform::foundation::Object>(f.params),
        platform::foundation::Dictionary{{group, true}});
  };
  // An update of a group the generator does not depend on must neither signal a change nor drop
  // the cached array, or unrelated parameter updates would cause needless tile work.
  post("8");
  CHECK_FALSE(watcher.CheckForChange());
  CHECK(generator->tileCoordsArrayForCamera(*view.camera, false) == tiles);
  post("5");
  CHECK(watcher.CheckForChange());
  CHECK(generator->tileCoordsArrayForCamera(*view.camera, false) != tiles);
}

// Builds a level with the two properties the generator filters by: the lowest zoom at which it
// shows and the bounds its tiles must meet. `id` has the form "0x1:0x2", the text expected back in
// the level parameter of its tiles.
std::shared_ptr<KVTCoreIndoorLevel> TestLevel(int32_t minZoom, const std::string& id,
                                              Rectangle2D bounds) {
  auto level = KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureIDMakeFromString(id), {}, "", "", 0,
                                                    0, minZoom);
  level->setApproximateBounds(bounds);
  return level;
}

// An indoor state whose levels the test sets directly. The generator watches mutationState, so
// `show` is enough to make it compute anew under an unmoved camera.
class TestIndoorState final : public KVTIndoorState {
 public:
  reffed_ptr<MutableState> mutationState() const override { return state; }
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> visibleLevels() const override {
    return levels;
  }
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>>
  visibleLevelsThatAreDefault(bool areDefault) const override {
    return areDefault ? defaults : nonDefaults;
  }
  void show(std::vector<std::shared_ptr<KVTCoreIndoorLevel>> d,
            std::vector<std::shared_ptr<KVTCoreIndoorLevel>> n) {
    defaults = d;
    nonDefaults = n;
    levels = d;
    // Keeps the default levels ahead of the others in the combined list.
    levels.insert(levels.end(), n.begin(), n.end());
    // Signalled after all three lists are set, so that whoever reacts to the change reads the new
    // levels.
    state->mutate_state();
  }
  // kAdoptReference takes over the reference the new object is born with; counting another one
  // would keep it from being freed.
  reffed_ptr<MutableState> state{new MutableState, kAdoptReference};
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels, defaults, nonDefaults;
};

TEST_CASE("indoor tiles follow the visible levels and their footprints") {
  View view(At(Point2D(0, 0), 16.0f));
  auto indoor = std::make_shared<TestIndoorState>();
  auto generator = KVTIndoorTileCoordsGenerator::generatorForClientParameters(
      nullptr, indoor, KVTTileTypeApiTileOverlay());
  generator->setRequestParams(KVTTileRequestParams{{"kKVTTileCoordsPipeMetadata", std::string("p")}});

  // Without a visible level the answer is null, not an empty array, and the per-source sets are
  // empty too.
  CHECK(generator->tileCoordsArrayForCamera(*view.camera, false) == nullptr);
  CHECK(generator->coordsFromBase().empty());
  CHECK(generator->coordsFromIndoor().empty());
  CHECK(generator->lastTileCoords() == nullptr);

  // A building in the north-east quarter of the view, one level hidden below its zoom.
  const Rectangle2D building(Point2D(1, 1), Point2D(1 << 12, 1 << 12));
  auto ground = TestLevel(15, "0x1:0x2", building);
  auto upper = TestLevel(15, "0x1:0x3", building);
  auto hidden = TestLevel(17, "0x1:0x4", building);
  // At camera zoom 16 the levels with minimum zoom 15 show and the one with 17 does not. Ground is
  // passed as the default level, upper and hidden as the others.
  indoor->show({ground}, {upper, hidden});
  const auto tiles = generator->tileCoordsArrayForCamera(*view.camera, false);
  REQUIRE(tiles != nullptr);
  REQUIRE_FALSE(tiles->empty());
  // Both shown levels have the same footprint and so the same number of tiles. With 4 tiles, 0 and
  // 1 belong to ground and 2 and 3 to upper; a tile of the hidden level would fail the id check in
  // the loop.
  const size_t perLevel = tiles->size() / 2;
  CHECK(tiles->size() == 2 * perLevel);
  for (size_t i = 0; i < tiles->size(); ++i) {
    const auto& c = *(*tiles)[i];
    CHECK(c.bound2D().IntersectsRectangle2D(building));
    // The generator's own request parameters and the level id have to be on the tile together;
    // adding one must not replace the other.
    CHECK(c.requestParam("kKVTTileCoordsPipeMetadata") != nullptr);
    const auto* id = c.requestParam("kKVTMapTileServiceCoordsIndoorLevelID");
    REQUIRE(id != nullptr);
    CHECK(*id == platform::foundation::Value(std::string(i < perLevel ? "0x1:0x2" : "0x1:0x3")));
  }
  // Tiles of default levels are counted as base and those of other levels as indoor, which is why
  // index `perLevel`, the first tile of upper, is looked up in the indoor set.
  CHECK(generator->coordsFromBase().size() == perLevel);
  CHECK(generator->coordsFromIndoor().size() == perLevel);
  CHECK(generator->coordsFromIndoor().count((*tiles)[perLevel]) == 1);
  REQUIRE(generator->lastTileCoords() != nullptr);
  CHECK(*generator->lastTileCoords() == *tiles);
  CHECK(generator->tileCoordsArrayForCamera(*view.camera, false) == tiles);

  // The camera has not moved, so the mutation signal alone must discard the cached tiles and the
  // indoor set.
  indoor->show({}, {});
  CHECK(generator->tileCoordsArrayForCamera(*view.camera, false) == nullptr);
  CHECK(generator->coordsFromIndoor().empty());
}

TEST_CASE("dead tiles stay dead for their term, then read alive once and are forgotten") {
  auto clock = std::make_shared<KVTTestTimingClock>();
  KVTTileCoordsTombstoneTracker tracker(clock);
  const auto shortTerm = KVTTileCoords::initWithZoom(3, 1, 2);
  const auto longTerm = KVTTileCoords::initWithZoom(3, 1, 3);
  const auto withParams = shortTerm->coordsWithRequestParams(
      KVTTileRequestParams{{"seconds_into_week", std::string("1")}});
  tracker.markDeadCoord(shortTerm, false);
  tracker.markDeadCoord(longTerm, true);
  // A freshly made object with equal numbers is found, so marks go by value and not by pointer,
  // whereas request parameters make a different tile.
  CHECK(tracker.isDeadCoord(KVTTileCoords::initWithZoom(3, 1, 2)));
  CHECK_FALSE(tracker.isDeadCoord(withParams));
  // The short term is 300000 ms: at 299999 the mark holds, and at exactly 300000 it has run out.
  clock->advance(299'999);
  CHECK(tracker.isDeadCoord(shortTerm));
  clock->advance(1);
  CHECK_FALSE(tracker.isDeadCoord(shortTerm));
  CHECK(tracker.isDeadCoord(longTerm));
  // 300000 + 900000 = 1200000 ms, the exact end of the long term.
  clock->advance(900'000);
  CHECK_FALSE(tracker.isDeadCoord(longTerm));
  // Reading each lapsed mark erased it, so nothing is left to clear and the result is false.
  CHECK_FALSE(tracker.clearMarkers());
  tracker.markDeadCoord(shortTerm, true);
  CHECK(tracker.clearMarkers());
  CHECK_FALSE(tracker.isDeadCoord(shortTerm));
}

}  // namespace kvt_tile_coords_generator_test
