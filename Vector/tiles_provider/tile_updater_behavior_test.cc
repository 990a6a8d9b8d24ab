/*
 * Drives the tile updater behaviour frame by frame with fake overlays, tiles and observers, and
 * checks what it draws, labels, prefetches, reports and places. A test fills an overlay's lists,
 * calls Initialize and then Commit, and reads the counters on the fake tiles and the summaries the
 * fixture collects. Once a frame has been committed, a change to an overlay's lists is followed by
 * touch() before the next update. The overlay's lists, not the camera, decide what is visible in
 * most tests: a tile such as 10/1/1 counts as shown although the fixture's camera looks at the
 * centre of the world.
 */
#include "Vector/base/model_renderer_value.h"
#include "Vector/indoor/building_group_fade_behavior.h"
#include "Vector/tiles_provider/KVTGeometrySnapshot.h"
#include "Vector/tiles_provider/KVTTileOverlayState.h"
#include "Vector/tiles_provider/tile_label_provider.h"
#include "Vector/tiles_provider/tile_updater_behavior.h"
#include "Vector/tiles_provider/tiles_provider_test_util.h"
#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTTilesProviderImpl.h"
#include "tiles/testing/zoom_progression_parameters.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_tile_updater_test {

using kvtcore::KVTx_base::reffed_ptr;
using namespace kvt_tiles_provider_testing;

// The world's width in world units, 2^30. A tile at zoom z is kWorld / 2^z wide, so 2^27 at zoom 3
// and 2^24 at zoom 6.
constexpr int64_t kWorld = int64_t{1} << 30;

// The target is 512 by 512 pixels, and the cases that compare the view with a tile's size count on
// that. At zoom 10 the view is two tiles wide, at 256 pixels a tile.
reffed_ptr<kvtcore::vector::Camera> MakeCamera(int32_t x, int32_t y, float zoom,
                                               double viewing_angle = 0) {
  // Both the target and the camera are adopted: the pointer takes over the reference the new
  // object starts with instead of adding one, so the object goes away with its last holder.
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::testing::FakeRenderTarget("t", 512, 512, nullptr),
      kvtcore::KVTx_base::kAdoptReference);
  const kvtcore::vector::CameraPosition position(kvtcore::model::Point2D(x, y), zoom, viewing_angle,
                                                 0, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<kvtcore::vector::Camera>(
      new kvtcore::vector::Camera(target, position, std::vector<kvtcore::renderer::KVTPassID>{}),
      kvtcore::KVTx_base::kAdoptReference);
}

// Ignores the clock and the expirations it is given, so when a tile gets marked for refetching
// depends on nothing but how often the behaviour looks for expired tiles.
class AlwaysExpired : public KVTTileExpirationState {
 public:
  AlwaysExpired() : KVTTileExpirationState(Private{}, 0, nullptr) {}
  bool hasExpiredForClock(const KVTx_ZJCSClock&, const KVTTileTypeExpirations*) const override {
    return true;
  }
};

// Member order matters here: the initialisers of the registry, camera and labels run before the
// constructor body, and makeBehavior() hands the camera and labels to the behaviour. The summary
// handler captures this, so a fixture must stay where it was built and must not be copied.
struct UpdaterFixture {
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  reffed_ptr<kvtcore::vector::Camera> camera = MakeCamera(0, 0, 10);
  std::shared_ptr<kvtcore::vector::TileLabelProvider> labels =
      std::make_shared<kvtcore::vector::TileLabelProvider>();
  reffed_ptr<kvtcore::vector::TileUpdaterBehavior> behavior;
  std::vector<KVTTileUpdateSummary> summaries;

  UpdaterFixture() { makeBehavior(); }
  // The behaviour gets its camera at construction, so a test that swaps the camera calls this
  // again, and does so before adding overlays, because those are inserted into the current
  // behaviour. The provider is empty, and the renderer, resources, building fade, performance
  // mode, annotation applier and logger are null; the tests rely on the behaviour working without
  // them.
  void makeBehavior() {
    behavior = reffed_ptr<kvtcore::vector::TileUpdaterBehavior>(
        new kvtcore::vector::TileUpdaterBehavior({}, nullptr, nullptr, camera, nullptr, nullptr,
                                                 labels, nullptr, nullptr),
        kvtcore::KVTx_base::kAdoptReference);
    // Replaces the default posting to the main queue, so a test can read summaries.back() right
    // after Commit without running a queue.
    behavior->SetSummaryHandler(
        [this](const auto&, const KVTTileUpdateSummary& s) { summaries.push_back(s); });
  }
  std::shared_ptr<Overlay> addOverlay(bool base, bool fallback = false, bool prefetch = false) {
    auto overlay =
        Overlay::make(registry->service(base ? KVTTileTypeBase() : KVTTileTypeTransit()));
    // Index 99 is past the end and gets clamped, so overlays line up in the order they are added
    // and the first one is overlay_states()[0].
    behavior->InsertOverlayState(
        KVTTileOverlayState::initWithTileOverlay(overlay, base, fallback, prefetch, {}), 99);
    return overlay;
  }
};

TEST_CASE("a tile west of the antimeridian is drawn one world width over when only that copy "
          "is in view") {
  UpdaterFixture f;
  // The world spans x in [-2^29, 2^29); the camera looks just east of the seam.
  f.camera = MakeCamera(-(1 << 29) + 1000, 0, 3);
  f.makeBehavior();
  auto overlay = f.addOverlay(true);
  // The two tiles touch at the seam but lie at opposite ends of the world's x range: this one
  // holds x = 2^29 - 10, the other x = -2^29 + 10.
  auto west = std::make_shared<Tile>(
      KVTTileCoords::coordsContainingZoom(3, kvtcore::model::Point2D((1 << 29) - 10, 0)));
  auto east = std::make_shared<Tile>(
      KVTTileCoords::coordsContainingZoom(3, kvtcore::model::Point2D(-(1 << 29) + 10, 0)));
  overlay->tiles = {west, east};
  f.behavior->Initialize(nullptr);
  f.behavior->Commit(nullptr);

  // World distances shrink by the eye's height, and the translation is measured from the look-at
  // point. The east tile starts at -2^29, which is 1,000 units west of the target. The west tile
  // starts at 2^29 - 2^27; less one world width, that is 2^27 + 1,000 units west of the target.
  // Unshifted it would land almost a whole world to the east.
  const double s = 1.0 / f.camera->eye_offset().z;
  const double o = f.camera->look_at_target().x();
  const auto westMin = west->coords()->bound2D().min_point().x();
  const auto eastMin = east->coords()->bound2D().min_point().x();
  CHECK(west->lastTransform.columns[3][0] ==
        doctest::Approx(s * (double(westMin) - kWorld - o)).epsilon(1e-4));
  CHECK(east->lastTransform.columns[3][0] ==
        doctest::Approx(s * (double(eastMin) - o)).epsilon(1e-4));
  // The shift moves a tile without resizing it: the x scale is still that of a zoom-3 tile, an
  // eighth of the world.
  CHECK(west->lastTransform.columns[0][0] == doctest::Approx(s * double(kWorld / 8)).epsilon(1e-4));
}

// A tile alone in view needs no mask only when its square holds the whole view: otherwise the
// view shows what it draws past its edges, over its neighbours.
TEST_CASE("a tile's square holds the view only when the camera looks straight down inside it") {
  const auto tile = KVTTileCoords::initWithZoom(6, 35, 31);
  const auto bounds = tile->bound2D();
  const int32_t mid_x = bounds.min_point().x() / 2 + bounds.max_point().x() / 2;
  const int32_t mid_y = bounds.min_point().y() / 2 + bounds.max_point().y() / 2;
  // The view is 512 pixels square; a zoom-6 tile is 2,048 pixels across at zoom 9.
  const int32_t pixel9 = (bounds.max_point().x() - bounds.min_point().x()) / 2048;
  // One camera pose and whether the tile's square holds its whole view. Offsets are in zoom-9
  // pixels, where the view reaches 256 pixels to each side of the camera. At 100 pixels from the
  // east edge it therefore spills 156 pixels over the neighbour, and at 320 from the west edge it
  // stops 64 pixels short, clear of the margin. The tilted case shares the first case's position
  // and zoom, so the tilt alone turns the answer.
  struct Case {
    const char* what;
    int32_t x, y;
    float zoom;
    double viewing_angle;
    bool inside;
  };
  const Case cases[] = {
      {"zoomed in on its centre", mid_x, mid_y, 9, 0, true},
      {"at its own zoom, the view wider than the tile", mid_x, mid_y, 6, 0, false},
      {"zoomed in but over its east edge, its neighbour in view",
       bounds.max_point().x() - 100 * pixel9, mid_y, 9, 0, false},
      // The margin is a 256th of the tile, 8 pixels here.
      {"the view's edge on the tile's", bounds.min_point().x() + 256 * pixel9, mid_y, 9, 0, false},
      {"the view's edge 64 pixels in", bounds.min_point().x() + 320 * pixel9, mid_y, 9, 0, true},
      {"tilted", mid_x, mid_y, 9, 0.5, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto camera = MakeCamera(c.x, c.y, c.zoom, c.viewing_angle);
    CHECK(kvtcore::vector::TileUpdaterBehavior::ViewInsideTile(*camera, *tile) == c.inside);
  }
}

// The first frame goes through the behaviour, so the tile is really added. After that the overlay
// state is stepped directly, which shows its update flags and visible list apart from what the
// behaviour makes of them.
TEST_CASE("a missing tile keeps its old tile as fallback until the replacement arrives") {
  UpdaterFixture f;
  auto overlay = f.addOverlay(true);
  const auto coords = KVTTileCoords::initWithZoom(10, 500, 500);
  auto old = std::make_shared<Tile>(coords, /*labels=*/true);
  overlay->tiles = {old};
  f.behavior->Initialize(nullptr);
  f.behavior->Commit(nullptr);
  REQUIRE(old->adds == 1);
  CHECK(old->animatedAdds == 1);
  CHECK(f.labels->tiles().contains(old));
  auto& state = *f.behavior->overlay_states()[0];

  struct Step {
    std::vector<KVTRenderTilePtr> tiles;
    std::vector<KVTTileCoordsPtr> missing;
    uint32_t fallbackBit;
    int oldRemoves;
  };
  auto replacement = std::make_shared<Tile>(coords, true);
  // The fallback flag has the value 8. It is raised in each update that shows a fallback, even
  // when the fallback is the same as before, and once more in the update that drops it. A caller
  // that watches the flag thus also hears of the last change.
  const Step steps[] = {
      {{}, {coords}, 8, 0},       // refetching: the old tile stays, now as a fallback
      {{}, {coords}, 8, 0},       // still shown as fallback
      {{replacement}, {}, 8, 1},  // arrived: the fallback goes, reported once more
      {{replacement}, {}, 0, 1},  // settled
  };
  for (const Step& step : steps) {
    overlay->tiles = step.tiles;
    overlay->missing = step.missing;
    overlay->touch();
    const uint32_t result = state.updateTilesForCamera(f.camera, false, false, true);
    CHECK((result & KVTTileOverlayStateUpdateFallbackChanged) == step.fallbackBit);
    CHECK(old->removes == 0);  // the state alone touches no renderer
    // The old tile is a fallback, and visible, exactly as long as its coordinates are listed as
    // missing. Once the replacement arrives it is neither.
    CHECK(state.isFallbackTile(old.get()) == !step.missing.empty());
    CHECK((std::find(state.visibleTiles().begin(), state.visibleTiles().end(), old) !=
           state.visibleTiles().end()) == !step.missing.empty());
  }
}

TEST_CASE("through the behaviour a fallback is drawn but offered no labels, and its "
          "replacement is") {
  UpdaterFixture f;
  auto overlay = f.addOverlay(true);
  const auto coords = KVTTileCoords::initWithZoom(10, 500, 500);
  auto old = std::make_shared<Tile>(coords, true);
  overlay->best[coords->description()] = old;
  overlay->missing = {coords};
  f.behavior->Initialize(nullptr);
  // An overlay state that stands lower zooms in needs the fallback flag.
  f.behavior->RemoveStateForTileOverlay(overlay.get());
  // The third argument turns fallbacks on, which addOverlay leaves off by default. The exchange
  // happens before the first Commit, so the old tile is added once, through the new state.
  f.behavior->InsertOverlayState(
      KVTTileOverlayState::initWithTileOverlay(overlay, true, true, false, {}), 0);
  f.behavior->Commit(nullptr);
  CHECK(old->adds == 1);
  CHECK_FALSE(f.labels->tiles().contains(old));
  // A fallback keeps the frame incomplete: something of the base map rendered, but not all of it,
  // and the tiles wanted are not all there.
  CHECK_FALSE(f.summaries.back().hadAllTiles);
  CHECK_FALSE(f.summaries.back().allBasemapTilesDidRender);
  CHECK(f.summaries.back().anyBasemapTileDidRender);

  auto fresh = std::make_shared<Tile>(coords, true);
  overlay->best.clear();
  overlay->missing.clear();
  overlay->tiles = {fresh};
  overlay->touch();
  f.behavior->Commit(nullptr);
  CHECK(old->removes == 1);
  CHECK(f.labels->tiles().contains(fresh));
  CHECK(f.summaries.back().hadAllTiles);
  CHECK(f.summaries.back().allIdealTilesDidRender);
  // With every wanted tile present, the label provider no longer waits for more candidates.
  CHECK_FALSE(f.labels->is_expecting_additional_labeling_candidates());
}

// None of these overlays ever holds a tile, so hadAllTiles depends purely on whether an empty list
// is a final answer or one given before the zoom table is known.
TEST_CASE("before the client parameters arrive the base map's empty view counts as tiles missing") {
  SRLScopedTestRegistry services;
  KVTBindVirtualTime(
      services, std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>()));
  services.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                        std::make_shared<KVTTestDASHConnection>());
  KVTScopedNetworkProvider network;
  // The tiles provider is global to the process, so the one in place is remembered and put back at
  // the end. The inner block makes the fixture and the parameters go away before that happens.
  const auto previousTiles = KVTInstalledTilesProvider();
  KVTInstallTilesProvider();
  {
    const auto params = KVTMakeParametersAwaitingZoomTables();
    UpdaterFixture f;
    // Builds a coordinate generator tied to the parameters that still await their zoom tables, so
    // delivering the table later reaches the overlays already inserted.
    const auto waiting = [&](const KVTTileType* type) {
      return KVTTileCoordsGenerator::generatorForTileTypeForZoomTable(type, params);
    };
    const auto insert = [&](bool base, std::shared_ptr<KVTTileCoordsGenerator> generator) {
      auto overlay =
          Overlay::make(f.registry->service(base ? KVTTileTypeBase() : KVTTileTypeTransit()),
                        std::move(generator));
      f.behavior->InsertOverlayState(
          KVTTileOverlayState::initWithTileOverlay(overlay, base, false, false, {}), 99);
      return overlay;
    };
    f.behavior->Initialize(nullptr);

    // Another overlay waiting for the same parameters, and a base map whose tile zoom follows
    // the camera, have nothing to wait for: only the waiting base map holds the map back.
    insert(false, waiting(KVTTileTypeTransit()));
    insert(true, nullptr);
    f.behavior->Commit(nullptr);
    CHECK(f.summaries.back().hadAllTiles);

    auto base = insert(true, waiting(KVTTileTypeBase()));
    // The second frame changes nothing, and shows that the missing state lasts until the
    // parameters arrive instead of being reported just once after the insertion.
    for (int frame = 0; frame < 2; ++frame) {
      f.behavior->Commit(nullptr);
      CHECK_FALSE(f.summaries.back().hadAllTiles);
      CHECK_FALSE(f.summaries.back().allBasemapTilesDidRender);
    }

    REQUIRE(KVTDeliverBaseZoomProgression(*params));
    base->touch();
    f.behavior->Commit(nullptr);
    CHECK(f.summaries.back().hadAllTiles);
  }
  KVTSetTilesProvider(previousTiles);
}

// All parents arrive in a single prefetch call, coarser zooms only. Each is the ancestor of the
// new tile: at zoom 13, for example, 40000 / 8 = 5000 and 30000 / 8 = 3750.
TEST_CASE("a new zoom-16 tile prefetches its parents at the zoom table's coarser zooms") {
  UpdaterFixture f;
  auto overlay = f.addOverlay(true, false, /*prefetch=*/true);
  auto tile = std::make_shared<Tile>(KVTTileCoords::initWithZoom(16, 40000, 30000));
  overlay->tiles = {tile};
  f.behavior->Initialize(nullptr);
  f.behavior->Commit(nullptr);
  REQUIRE(overlay->prefetches.size() == 1);
  std::set<int32_t> zooms;
  for (const auto& c : overlay->prefetches[0]) {
    zooms.insert(c->zoom());
    CHECK(c->isEqualToCoords(*tile->coords()->coordsForParentZoom(c->zoom())));
  }
  CHECK(zooms == std::set<int32_t>{1, 2, 4, 6, 10, 13});

  // A still frame adds nothing, so nothing more is prefetched.
  f.behavior->Commit(nullptr);
  CHECK(overlay->prefetches.size() == 1);
}

TEST_CASE("expired tiles are looked for at most every 10,001 ms and never that soon after an "
          "update") {
  UpdaterFixture f;
  auto overlay = f.addOverlay(true);
  auto tile = std::make_shared<Tile>(KVTTileCoords::initWithZoom(10, 1, 1));
  tile->expiration = std::make_shared<AlwaysExpired>();
  overlay->tiles = {tile};
  f.behavior->Initialize(nullptr);
  f.behavior->Commit(nullptr);  // the update at t0
  auto& state = *f.behavior->overlay_states()[0];

  struct Step {
    int64_t advance;
    bool marked;
  };
  // Time since the last update runs 10,000 (too soon), then 10,001 (marked). Marking leads to an
  // update, which restarts the wait, so the next two steps reach 5,000 and 10,000 and the last one
  // 10,001 again.
  const Step steps[] = {{10000, false}, {1, true}, {5000, false}, {5000, false}, {1, true}};
  for (const Step& step : steps) {
    f.registry->clock->advance(step.advance);
    // Clears the mark of an earlier step, so a true value after Commit can only come from this
    // frame.
    tile->setShouldRefetch(false);
    const int asked = overlay->asked;
    f.behavior->Commit(nullptr);
    CHECK(tile->shouldRefetch() == step.marked);
    // A marked tile makes the overlay be asked again: that is a tile update.
    CHECK((overlay->asked > asked) == step.marked);
  }
  (void)state;
}

TEST_CASE("observers hear the tiles that entered and left, and a removed overlay's tiles") {
  UpdaterFixture f;
  auto overlay = f.addOverlay(true);
  auto observer = std::make_shared<Observer>(KVTTileTypeBase());
  auto a = std::make_shared<Tile>(KVTTileCoords::initWithZoom(10, 1, 1));
  auto b = std::make_shared<Tile>(KVTTileCoords::initWithZoom(10, 2, 1));
  overlay->tiles = {a};
  f.behavior->Initialize(nullptr);
  f.behavior->Commit(nullptr);
  // The observer joins after the first frame, when a is already on screen, and is registered as
  // new, so it is owed the initial viewport as well. The observed types are refreshed after it has
  // been added, since they are drawn from the observers.
  f.behavior->AddTileObserver(observer, true);
  f.behavior->UpdateObservedTileTypes();
  overlay->tiles = {b};
  overlay->touch();
  f.behavior->Commit(nullptr);
  f.behavior->RemoveStateForTileOverlay(overlay.get());
  f.behavior->Commit(nullptr);
  // Notifications run on the observer's own queue. Draining it lets the pending ones finish before
  // the calls are counted, and the lock guards the list they write to.
  observer->drain();
  std::lock_guard<std::mutex> lock(observer->mutex);
  REQUIRE(observer->calls.size() == 3);
  // The initial viewport is what was already visible: nothing but the new tile was.
  CHECK(observer->calls[0].added.empty());
  CHECK(observer->calls[1].added.contains(b->coords()));
  CHECK(observer->calls[1].removed.contains(a->coords()));
  CHECK(observer->calls[2].removed.contains(b->coords()));
  // Removing the overlay also takes its last tile out of the renderer, once, and the next summary
  // still reports a change although no overlay is left.
  CHECK(b->removes == 1);
  CHECK(f.summaries.back().tilesChanged);
}

// Two containers, brought in by different frames, tell a snapshot of everything shown from one
// that holds just the newcomers. A tile without metadata causes no snapshot.
TEST_CASE("a frame that shows new tile metadata posts a geometry snapshot of all shown metadata") {
  UpdaterFixture f;
  auto overlay = f.addOverlay(true);
  auto plain = std::make_shared<Tile>(KVTTileCoords::initWithZoom(10, 1, 1));
  auto described = std::make_shared<Tile>(KVTTileCoords::initWithZoom(10, 2, 1));
  auto also = std::make_shared<Tile>(KVTTileCoords::initWithZoom(10, 3, 1));
  const auto first = KVTx_LQVCMapsMetadataContainer::create();
  const auto second = KVTx_LQVCMapsMetadataContainer::create();
  described->metadata = {first};
  also->metadata = {second};
  f.behavior->Initialize(nullptr);
  overlay->tiles = {plain};
  f.behavior->Commit(nullptr);
  CHECK(f.summaries.back().geometrySnapshot == nullptr);

  overlay->tiles = {plain, described};
  overlay->touch();
  f.behavior->Commit(nullptr);
  REQUIRE(f.summaries.back().geometrySnapshot != nullptr);
  CHECK(f.summaries.back().geometrySnapshot->mapsMetadataContainers() ==
        KVTGeometrySnapshot::MetadataContainers{first});
  CHECK(f.summaries.back().geometrySnapshot->batchLoggingElements().empty());

  // Unchanged tiles post none; a newcomer with metadata brings every shown container again.
  f.behavior->Commit(nullptr);
  CHECK(f.summaries.back().geometrySnapshot == nullptr);
  overlay->tiles = {plain, described, also};
  overlay->touch();
  f.behavior->Commit(nullptr);
  REQUIRE(f.summaries.back().geometrySnapshot != nullptr);
  CHECK(f.summaries.back().geometrySnapshot->mapsMetadataContainers() ==
        KVTGeometrySnapshot::MetadataContainers{first, second});
}

// Initialize is not called here: following the indoor state needs just SetIndoorState and a
// Commit.
TEST_CASE("the focused building's active level follows the indoor state at the next frame") {
  UpdaterFixture f;
  const KVTFeatureID buildingID = KVTFeatureIDMake(1, 0x10);
  KVTFprintSet enclosing;
  KVTFprintSetAdd(enclosing, buildingID);
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  for (uint64_t i = 0; i < 2; ++i) {
    levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(
        KVTFeatureIDMake(1, 0x100 + i), enclosing, "", "", 0, static_cast<int32_t>(i) * 1000, 14));
  }
  auto building = KVTCoreIndoorBuilding::initWithIndoorID(buildingID, levels, KVTPoint2DMake(0, 0),
                                                          14, false, 0);
  auto indoor = KVTIndoorState::init();
  indoor->addBuilding(building);

  // The state already knows the building, but none is focused yet, so the level ID stays invalid
  // while the floor animation exists from this call on.
  f.behavior->SetIndoorState(indoor);
  CHECK_FALSE(KVTFeatureIDIsValid(f.behavior->focused_indoor_level_id()));
  REQUIRE(f.behavior->indoor_tile_animation() != nullptr);

  // The building is focused before its level is chosen. The behaviour picks up both in the
  // following Commit.
  indoor->setFocusedBuilding(building);
  indoor->setActiveLevelID(levels[1]->indoorID(), buildingID);
  f.behavior->Commit(nullptr);
  CHECK(KVTFeatureIDsAreEqual(f.behavior->focused_indoor_level_id(), levels[1]->indoorID()));

  // Dropping the indoor state takes effect at once, without a frame: the level ID becomes invalid
  // and the animation goes.
  f.behavior->SetIndoorState(nullptr);
  CHECK_FALSE(KVTFeatureIDIsValid(f.behavior->focused_indoor_level_id()));
  CHECK(f.behavior->indoor_tile_animation() == nullptr);
}

}  // namespace kvt_tile_updater_test
