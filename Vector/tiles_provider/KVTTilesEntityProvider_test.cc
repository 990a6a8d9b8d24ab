#include "Vector/indoor/KVTIndoorTileAnimation.h"
#include "Vector/indoor/building_group_fade_behavior.h"
#include "Vector/indoor/indoor_label_update_delegate.h"
#include "Vector/indoor/render_label.h"
#include "Vector/overlays/entity_ui_handler_test_util.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles_provider/KVTLabelsEntityProvider.h"
#include "Vector/tiles_provider/KVTRavUDTimerAccuracy.h"
#include "Vector/tiles_provider/KVTTileOverlayState.h"
#include "Vector/tiles_provider/KVTTilesEntityProvider.h"
#include "Vector/tiles_provider/feature_tap_items_test_util.h"
#include "Vector/tiles_provider/label_snapshot.h"
#include "Vector/tiles_provider/tile_label_provider.h"
#include "Vector/tiles_provider/tile_updater_behavior.h"
#include "Vector/tiles_provider/tiles_provider_test_util.h"
#include "model/tile/KVTPointOfInterest.h"
#include "renderer/entity_renderer.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/testing/scoped_test_registry.h"
#include "tiles/KVTTileCoordsGenerator.h"
#include "tiles/KVTTileType.h"
#include "tiles/image_overlays/KVTImageTileOverlay.h"
#include "tiles/overlays/KVTVectorTileOverlay.h"

#include <doctest/doctest.h>

#include <limits>
#include <optional>

namespace kvt_tiles_provider_test {

using namespace kvt_tiles_provider_testing;

// A provider with no renderer, which is enough for checking the overlay list. Whatever the
// provider takes beyond the map and the registry is null or 0 here, so a test that needs a labels
// provider has to build its own.
struct ProviderFixture {
  std::shared_ptr<Map> map = std::make_shared<Map>();
  std::shared_ptr<Registry> registry = std::make_shared<Registry>();
  std::shared_ptr<KVTTilesEntityProvider> provider;

  explicit ProviderFixture(double scale = 1) {
    // The map with the wanted scale replaces the default one before the provider is created, so
    // the provider is bound to the same map the tests read through the fixture.
    map = std::make_shared<Map>(scale);
    provider = KVTTilesEntityProvider::initWithMap(map, registry, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, 0, nullptr);
  }
  // Reduces the overlay list to its tile types in list order, so one vector comparison checks
  // number, kind and order together. Types are compared by address, which relies on each type
  // function returning the same object on every call. An overlay without a service cannot be
  // passed through here.
  std::vector<const KVTTileType*> types() const {
    std::vector<const KVTTileType*> out;
    for (const auto& o : provider->tileOverlays())
      out.push_back(o->tileService()->serverTileType());
    return out;
  }
};

TEST_CASE("switching the normal map to satellite puts a raster base first and tells observers") {
  ProviderFixture f;
  auto observer = std::make_shared<Observer>(KVTTileTypeBase());
  f.provider->addTileObserver(observer);
  // This is the state before any mode is set: base first, then labels. It is required because the
  // two recorded switches below only make sense if the provider started on the base type.
  REQUIRE(f.types() == std::vector<const KVTTileType*>{KVTTileTypeBase(), KVTTileTypeLabelsOnly()});

  // Image mode 1 with vector mode 0 is satellite alone. Vector mode 0 has no labels type, so the
  // labels overlay goes as well and the list shrinks from two entries to one.
  f.provider->setMapImageMode(1, 0);
  CHECK(f.types() == std::vector<const KVTTileType*>{KVTTileTypeSatellite()});
  CHECK(std::dynamic_pointer_cast<KVTImageTileOverlay>(f.provider->tileOverlays()[0]) != nullptr);
  CHECK(f.provider->baseTileType() == KVTTileTypeSatellite());
  // One mode change leaves two entries, base and then satellite, so the observer also hears of the
  // type that was in force before the change.
  REQUIRE(observer->switches.size() == 2);
  CHECK(observer->switches[0] == KVTTileTypeBase());
  CHECK(observer->switches[1] == KVTTileTypeSatellite());
}

// The list order is satellite, labels, roads. The base type appears here in the role of roads, so
// finding it in the list does not mean that it is the base; the first entry is.
TEST_CASE("hybrid draws vector roads of the base type over satellite") {
  ProviderFixture f;
  f.provider->setMapImageMode(1, 1);
  const auto types = f.types();
  REQUIRE(types.size() == 3);
  CHECK(types[0] == KVTTileTypeSatellite());
  CHECK(types[1] == KVTTileTypeLabelsOnly());
  CHECK(types[2] == KVTTileTypeBase());
  CHECK(std::dynamic_pointer_cast<KVTVectorTileOverlay>(f.provider->tileOverlays()[2]) != nullptr);
}

TEST_CASE("re-applying the current modes keeps every overlay") {
  ProviderFixture f;
  f.provider->setMapImageMode(1, 1);
  // The copy keeps the old overlays alive and the comparison is by identity. Overlays rebuilt with
  // the same types would fail here, although types() could not tell them apart.
  const auto before = f.provider->tileOverlays();
  f.provider->setMapImageMode(1, 1);
  CHECK(f.provider->tileOverlays() == before);
}

TEST_CASE("a new indoor overlay stands in no floor plan below zoom 14") {
  ProviderFixture f;
  f.provider->setIndoorState(std::make_shared<IndoorState>());
  std::shared_ptr<KVTTileOverlay> indoor;
  // The indoor overlay is recognised by its class, since its place in the list is one of the
  // things being checked.
  for (const auto& o : f.provider->tileOverlays()) {
    if (std::dynamic_pointer_cast<KVTIndoorVectorTileOverlay>(o)) indoor = o;
  }
  REQUIRE(indoor != nullptr);
  CHECK(indoor->tileFallbackLowerLimit() == 14);
  // The default modes list base and labels at 0 and 1, so the floor plans come directly above
  // them.
  CHECK(f.provider->tileOverlays()[2] == indoor);

  // Navigating, or a raster base, takes the floor plans away.
  f.provider->setNavigating(true);
  // This loop covers navigation. The raster half of the rule is held by the row {1, 0, true, ...}
  // in the table of overlay types, where an indoor state is present and needIndoor is still false.
  for (const auto& o : f.provider->tileOverlays()) {
    CHECK(std::dynamic_pointer_cast<KVTIndoorVectorTileOverlay>(o) == nullptr);
  }
}

TEST_CASE("a raster tile splits past the server's multiplier, else 0.9, of 256 points times the "
          "screen scale") {
  // The length is 256 times multiplier times scale, cut to a whole number: 256 * 0.9 * 3 = 691.2
  // gives 691, and 256 * 1.5 * 2 gives 768. With 1e30 the product is far beyond 32 bits, so it has
  // to be capped before it is converted; converting an out-of-range float to an integer is
  // undefined.
  struct Case {
    const char* what;
    double scale;
    // No value means that no parameter group is injected at all. That differs from 0, where the
    // group exists but its multiplier cannot be used; both end at the fallback of 0.9.
    std::optional<float> multiplier;
    uint32_t length;
  };
  const Case cases[] = {
      {"no satellite group", 3, std::nullopt, 691},
      {"the server's multiplier", 2, 1.5f, 768},
      {"a multiplier of 0 is no size", 3, 0.0f, 691},
      {"nor is a negative one", 3, -2.0f, 691},
      {"nor one that is not a number", 3, std::numeric_limits<float>::quiet_NaN(), 691},
      {"a huge one stops at the largest length", 3, 1e30f, std::numeric_limits<uint32_t>::max()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Made anew for each row and ahead of the fixture, so it is in place when the provider is
    // created and is destroyed after it.
    SRLScopedTestRegistry registry;
    if (c.multiplier) {
      auto group = KVTx_RNVParameterGroupProto::create();
      group->setType(RNVParameterGroupProto_Type_Satellite);
      group->satelliteParameters()->setMagnificationRatioDensityMultiplier(*c.multiplier);
      // Required, because a refused update would leave the multiplier unset, and the rows
      // expecting the fallback length of 691 would then pass without having tested their value.
      REQUIRE(InjectKVTSatelliteParameters()->updateParameterGroupWithProto(group.get()));
    }
    ProviderFixture f(c.scale);
    CHECK(f.provider->maxTileEdgeLength() == c.length);
    // The satellite base splits its tiles by it.
    f.provider->setMapImageMode(1, 0);
    // The length has to arrive in the generator that does the splitting, not just in the
    // provider's getter. at() throws on an empty list, so a missing satellite overlay fails the
    // test cleanly instead of reading past the end.
    auto generator = std::dynamic_pointer_cast<KVTMultiZoomTileCoordsGenerator>(
        f.provider->tileOverlays().at(0)->tileCoordsGenerator());
    REQUIRE(generator != nullptr);
    CHECK(generator->maxTileEdgeLength() == c.length);
  }
}

TEST_CASE("each vector mode with an extra overlay lists it last, above base and labels") {
  struct Case {
    int32_t vector;
    bool navigating;
    const KVTTileType* extra;
  };
  // Navigation removes the transit overlay of mode 2 but leaves the bicycling overlay of mode 5.
  // Mode 3 has no extra overlay, so its list is just base and labels.
  const Case cases[] = {
      {2, false, KVTTileTypeTransit()},
      {2, true, nullptr},
      {3, false, nullptr},
      {4, false, KVTTileTypeBuilding3D()},
      {5, false, KVTTileTypeBicyclingOverlay()},
      {5, true, KVTTileTypeBicyclingOverlay()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.vector);
    CAPTURE(c.navigating);
    ProviderFixture f;
    // Navigation is set before the mode, so the list for the mode is built with navigation already
    // in force.
    f.provider->setNavigating(c.navigating);
    f.provider->setMapImageMode(0, c.vector);
    std::vector<const KVTTileType*> expected{KVTTileTypeBase(), KVTTileTypeLabelsOnly()};
    if (c.extra != nullptr) expected.push_back(c.extra);
    CHECK(f.types() == expected);
    if (c.extra != nullptr) {
      // The extra overlay has to be a vector one, as the roads over satellite are; a matching tile
      // type alone would not show that.
      CHECK(std::dynamic_pointer_cast<KVTVectorTileOverlay>(f.provider->tileOverlays().back()) !=
            nullptr);
    }
  }
}

// Dark mode and navigation pull against each other here, and navigation wins. The roads go from
// style 45 to 44 although dark mode is never switched off.
TEST_CASE("terrain overlays get the dark style only when dark and not navigating") {
  ProviderFixture f;
  f.provider->setDarkMode(true);
  f.provider->setMapImageMode(2, 1);
  // With a raster base the roads come last, so back() is the roads overlay. The next line makes
  // sure of it before its style is judged.
  auto roads = f.provider->tileOverlays().back();
  REQUIRE(roads->tileService()->serverTileType() == KVTTileTypeBase());
  CHECK(roads->mapStyle() == 45);
  CHECK(f.provider->tileOverlays()[0]->tileService()->serverTileType() == KVTTileTypeTerrainDark());
  f.provider->setNavigating(true);
  // The overlay is taken from the list again, since the one held in roads need not be the one
  // listed after the change. No mode call is needed: setNavigating alone has to bring the new
  // style.
  CHECK(f.provider->tileOverlays().back()->mapStyle() == 44);
}

// Being listed and being bound are separate. The list counts as one holder and bindTileOverlay
// adds another, and the overlay keeps its consumer until both are gone.
TEST_CASE("an overlay is listed once and unbound only when its last holder lets go") {
  ProviderFixture f;
  auto overlay = Overlay::make(f.registry->service(KVTTileTypeTransit()));
  // Taken first because the list is not empty at the start: base and labels are already in it.
  const size_t count = f.provider->tileOverlays().size();
  f.provider->addTileOverlay(overlay);
  f.provider->addTileOverlay(overlay);
  f.provider->addTileOverlay(nullptr);
  // Three adds give one new entry, because the repeated overlay and the null one are both ignored.
  CHECK(f.provider->tileOverlays().size() == count + 1);
  CHECK(overlay->consumer() != nullptr);

  f.provider->bindTileOverlay(overlay);  // a second holder, as the behaviour is
  // This gives up the list's hold only. The hold taken by bindTileOverlay remains, so the consumer
  // must still be set on the next line.
  f.provider->removeTileOverlay(overlay);
  CHECK(overlay->consumer() != nullptr);
  f.provider->unbindTileOverlay(overlay);
  CHECK(overlay->consumer() == nullptr);
  f.provider->removeTileOverlay(overlay);  // not listed: nothing
  CHECK(f.provider->tileOverlays().size() == count);
}

TEST_CASE("the map's modes choose the base, roads, labels and extra tile types") {
  struct Case {
    int32_t image, vector;
    bool hasIndoor, navigating, dark;
    const KVTTileType* base;
    const KVTTileType* roads;
    const KVTTileType* extra;
    bool needIndoor;
  };
  // A raster image mode supplies a base even with vector mode 0, while image mode 0 takes its base
  // from the vector mode and gets none for 0 or 9. Roads are named when vector mode 1 lies over a
  // raster base. The row {0, 2, true, true, ...} shows navigation dropping the transit overlay and
  // the floor plans at once. Terrain turns dark under dark mode, but not while navigating.
  const Case cases[] = {
      {0, 1, true, false, false, KVTTileTypeBase(), nullptr, nullptr, true},
      {1, 0, true, false, false, KVTTileTypeSatellite(), nullptr, nullptr, false},
      {1, 1, false, false, false, KVTTileTypeSatellite(), KVTTileTypeBase(), nullptr, false},
      {2, 1, false, false, true, KVTTileTypeTerrainDark(), KVTTileTypeBase(), nullptr, false},
      {2, 1, false, true, true, KVTTileTypeTerrain(), KVTTileTypeBase(), nullptr, false},
      {0, 2, false, false, false, KVTTileTypeBase(), nullptr, KVTTileTypeTransit(), false},
      {0, 2, true, true, false, KVTTileTypeBase(), nullptr, nullptr, false},
      {0, 3, false, false, false, KVTTileTypeBase(), nullptr, nullptr, false},
      {0, 0, true, false, false, nullptr, nullptr, nullptr, false},
      {0, 9, false, false, false, nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.image);
    CAPTURE(c.vector);
    // The choice depends on the arguments alone, so it can be tested without a map, a registry or
    // a provider.
    const KVTOverlayConfig config = KVTTilesEntityProvider::overlayConfigForImageMode(
        c.image, c.vector, false, c.hasIndoor, c.navigating, c.dark);
    CHECK(config.baseTileType == c.base);
    CHECK(config.roadsTileType == c.roads);
    CHECK(config.extraOverlayTileType == c.extra);
    CHECK(config.needIndoor == c.needIndoor);
    // Labels depend on the vector mode and not on the image mode. Mode 3 has them over a plain
    // map, and mode 1 has them over satellite, but modes 0 and 9 lie outside the range 1 to 8 and
    // have none.
    CHECK((config.labelsTileType != nullptr) == (c.vector >= 1 && c.vector <= 8));
  }
}

TEST_CASE("the map style follows the modes and display settings") {
  struct Case {
    int32_t image, vector;
    bool navigating, dark, night, highContrast, highDetail, bicycle;
    int32_t style;
  };
  // Neighbouring rows mostly differ in what decides the style. Mode 5 while navigating gives 8, or
  // 4 with the bicycle flag. Mode 1 while navigating gives 4, but 38 when night and high detail
  // are added. Over satellite the vector mode still counts: 43 for mode 7 and 11 for mode 1. When
  // adding a row, keep the flags in the order of the struct, since swapped booleans compile
  // without complaint.
  const Case cases[] = {
      {2, 1, false, true, false, false, false, false, 45},
      {2, 1, true, true, false, false, false, false, 44},
      {2, 1, false, false, false, false, false, false, 44},
      {3, 1, false, false, false, false, false, false, 25},
      {1, 7, true, false, false, false, false, false, 43},
      {1, 1, true, false, false, false, false, false, 11},
      {0, 2, false, true, false, false, false, false, 30},
      {0, 8, false, false, false, false, false, false, 48},
      {0, 5, true, false, false, false, false, true, 4},
      {0, 5, true, false, false, false, false, false, 8},
      {0, 1, false, false, false, true, false, false, 4},
      {0, 1, true, false, true, false, true, false, 38},
      {0, 1, true, false, false, false, false, false, 4},
      {0, 1, false, true, false, false, false, false, 27},
  };
  for (const Case& c : cases) {
    CAPTURE(c.image);
    CAPTURE(c.vector);
    CHECK(KVTTilesEntityProvider::mapStyleForImageMode(c.image, c.vector, false, c.navigating,
                                                       c.dark, c.night, c.highContrast,
                                                       c.highDetail, c.bicycle) == c.style);
  }
}

}  // namespace kvt_tiles_provider_test

namespace kvt_tiles_provider_test {

// Adds a renderer and a camera, so that the provider has a tile updater behaviour. Both are
// members of the derived part and are destroyed before the provider in the base, which is why the
// destructor has to part them explicitly.
struct RendererFixture : ProviderFixture {
  kvtcore::renderer::EntityRenderer renderer;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera = kvt_tile_updater_test_camera();

  // Static, so that tests which build their own provider can get the same camera without this
  // fixture.
  static kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> kvt_tile_updater_test_camera() {
    // The new object's first reference is taken over, not added to. Counting it again would keep
    // the target alive for ever.
    kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> target(
        new kvtcore::renderer::testing::FakeRenderTarget("t", 256, 256, nullptr),
        kvtcore::KVTx_base::kAdoptReference);
    return kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>(
        new kvtcore::vector::Camera(target, kvtcore::vector::CameraPosition(),
                                    std::vector<kvtcore::renderer::KVTPassID>{}),
        kvtcore::KVTx_base::kAdoptReference);
  }
  RendererFixture() { provider->didCreateRenderer(&renderer, nullptr, camera); }
  // The destructor body runs before any member is destroyed, so the provider still sees a live
  // renderer and can let go of it.
  ~RendererFixture() { provider->willDestroyRenderer(&renderer); }
};

// Feeds frame results straight into the stability step, without a behaviour or a summary, so each
// flag can be set by itself.
TEST_CASE("start-up milestones latch once, in order; their tags wait for the timer switch") {
  RendererFixture f;
  auto labels = f.provider->tileLabelProvider();
  REQUIRE(labels != nullptr);
  struct Frame {
    bool hadAll, any, allBase, ideal;
    // A running total of the signals, not the number for one frame, so a repeated value means that
    // the frame sent none.
    int signals;
  };
  // The fourth frame brings two changes, every base tile and hadAll, yet raises the total from 1
  // to 2: there is at most one signal per frame. The last frame signals because hadAll falls back
  // to false, not because a milestone is undone.
  const Frame frames[] = {
      {false, false, false, false, 0},  // nothing yet, nothing changed
      {false, true, false, false, 1},   // first base tile (tag 1)
      {false, true, false, false, 1},   // the same again: no signal
      {true, true, true, false, 2},     // every base tile (tag 2); hadAllTiles changed
      {true, true, true, true, 3},      // every ideal tile (tag 3)
      {false, false, false, false, 4},  // lost tiles: signalled, never untagged
  };
  // The timer-accuracy switch is off in this process: the provider drops the milestone tags
  // and its state stays still.
  REQUIRE_FALSE(KVTShouldEnableRavUDTimerAccuracyImprovements());
  kvtcore::vector::MutableStateTracker state(labels->LabelProviderState());
  // The answer is ignored on purpose. This call takes up the state as it stands, so the checks in
  // the loop speak only of changes made by the frames.
  state.CheckForChange();
  for (const Frame& fr : frames) {
    f.provider->ProcessMapStabilityChanges(fr.hadAll, false, false, fr.any, fr.allBase, fr.ideal);
    CHECK(f.map->stabilitySignals == fr.signals);
    CHECK(labels->GetTags().empty());
    CHECK_FALSE(state.CheckForChange());
  }
  // The last frame reported no ideal tiles, and the milestone still stands. It is latched, so it
  // says that this happened once, not that it holds now.
  CHECK(f.provider->startupAllIdealTilesDidRender());
  CHECK_FALSE(f.provider->updatePending());
}

// A result can outlive the renderer it was made for, so the provider compares the sender with its
// current behaviour before it uses the summary.
TEST_CASE("a frame result of a replaced behaviour changes nothing") {
  RendererFixture f;
  const auto old = f.provider->tileUpdaterBehavior();
  f.provider->willDestroyRenderer(&f.renderer);
  f.provider->didCreateRenderer(&f.renderer, nullptr, f.camera);
  // Had both renderers led to the same behaviour, the stale call below would be a current one and
  // the test would mean nothing.
  REQUIRE(f.provider->tileUpdaterBehavior() != old);

  KVTTileUpdateSummary summary;
  summary.anyBasemapTileDidRender = true;
  summary.allIdealTilesDidRender = true;
  summary.copyrightsChanged = true;
  summary.copyrights = {"Map data"};
  f.provider->tileUpdaterBehaviorDidUpdate(old, summary);
  // The stale result must not count as the awaited update either, so the update stays pending.
  CHECK(f.provider->updatePending());
  CHECK_FALSE(f.provider->startupFirstBasemapTileDidRender());
  CHECK(f.map->copyrightUpdates == 0);
  CHECK(f.map->hadAllTilesCalls == 0);

  // The very same summary now takes effect. The sender is the only difference between the two
  // calls.
  f.provider->tileUpdaterBehaviorDidUpdate(f.provider->tileUpdaterBehavior(), summary);
  CHECK(f.provider->startupFirstBasemapTileDidRender());
  CHECK(f.map->copyrights == std::set<std::string>{"Map data"});
  CHECK(f.map->hadAllTilesCalls == 1);
}

// The behaviour's states and the provider's overlays are matched by index, so both must have the
// same length and order.
TEST_CASE("the behaviour gets one overlay state per listed overlay, in list order") {
  RendererFixture f;
  f.provider->setMapImageMode(1, 1);
  const auto& states = f.provider->tileUpdaterBehavior()->overlay_states();
  // Required before the loop, because the loop indexes the overlay list by the number of states.
  REQUIRE(states.size() == f.provider->tileOverlays().size());
  for (size_t i = 0; i < states.size(); ++i) {
    CHECK(states[i]->tileOverlay() == f.provider->tileOverlays()[i]);
  }
  CHECK(states[0]->isBaseOverlay());
}

// A labels provider that does nothing but keep the delegates it is given, in order of arrival. The
// count shows how often the delegate was set, and the old ones stay available for inspection.
class RecordingLabels : public KVTLabelsEntityProvider {
 public:
  std::vector<std::shared_ptr<kvtcore::vector::LabelUpdateDelegate>> delegates;
  void addLabelsProvider(std::shared_ptr<kvtcore::vector::LabelProvider>) override {}
  void removeLabelsProvider(const std::shared_ptr<kvtcore::vector::LabelProvider>&) override {}
  void setNavigationThemeAllowed(bool) override {}
  void setLabelUpdateDelegate(std::shared_ptr<kvtcore::vector::LabelUpdateDelegate> d) override {
    delegates.push_back(std::move(d));
  }
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState>
  rendererMutableState() const override {
    // There is no state to watch, so a test that depends on label changes needs a subclass which
    // supplies one.
    return nullptr;
  }
};

// Follows one indoor state to its three users and then takes it away again. The provider is built
// by hand because the fixture passes no labels provider.
TEST_CASE("an indoor state reaches the building fade, the floor animation and the labels") {
  auto labels = std::make_shared<RecordingLabels>();
  auto registry = std::make_shared<Registry>();
  auto provider = KVTTilesEntityProvider::initWithMap(
      std::make_shared<Map>(), registry, nullptr, nullptr, nullptr, nullptr, nullptr, 0, labels);
  kvtcore::renderer::EntityRenderer renderer;  // OpenGL
  auto camera = RendererFixture::kvt_tile_updater_test_camera();
  provider->didCreateRenderer(&renderer, nullptr, camera);
  const auto fade = provider->buildingGroupFadeBehavior();
  const auto behavior = provider->tileUpdaterBehavior();
  REQUIRE(fade != nullptr);
  REQUIRE(behavior != nullptr);
  // Summaries go to an empty handler, so the frame run further down concerns the fade alone.
  behavior->SetSummaryHandler([](const auto&, const KVTTileUpdateSummary&) {});
  CHECK_FALSE(fade->enabled());
  CHECK(behavior->indoor_tile_animation() == nullptr);

  auto indoor = std::make_shared<IndoorState>();
  provider->setIndoorState(indoor);
  CHECK(fade->enabled());
  std::shared_ptr<KVTIndoorVectorTileOverlay> indoorOverlay;
  for (const auto& o : provider->tileOverlays()) {
    if (auto i = std::dynamic_pointer_cast<KVTIndoorVectorTileOverlay>(o)) indoorOverlay = i;
  }
  REQUIRE(indoorOverlay != nullptr);
  REQUIRE(behavior->indoor_tile_animation() != nullptr);
  // The animation has to refer to the overlay that is actually listed, not to another one of the
  // same class.
  CHECK(behavior->indoor_tile_animation()->indoorTileOverlay() == indoorOverlay);
  REQUIRE(labels->delegates.size() == 1);
  CHECK(std::dynamic_pointer_cast<kvtcore::vector::IndoorLabelUpdateDelegate>(
            labels->delegates[0]) != nullptr);

  // Another state gets its own floor animation over the same indoor overlay.
  const auto firstAnimation = behavior->indoor_tile_animation();
  // Replacing the state gives a new animation and a second delegate, while the indoor overlay
  // stays the same object.
  provider->setIndoorState(std::make_shared<IndoorState>());
  REQUIRE(behavior->indoor_tile_animation() != nullptr);
  CHECK(behavior->indoor_tile_animation() != firstAnimation);
  CHECK(behavior->indoor_tile_animation()->indoorTileOverlay() == indoorOverlay);
  CHECK(labels->delegates.size() == 2);

  // A zoom change reaches the fade at the next frame.
  camera->SetCameraPosition(kvtcore::vector::CameraPosition(kvtcore::model::Point2D(0, 0), 18.5f, 0,
                                                            0, 0, 0, 0.5f, 0, 0));
  // Initialize and Commit together stand for one frame. The fade reads the camera in the course of
  // it, so checking the zoom straight after SetCameraPosition would be too early.
  behavior->Initialize(&renderer);
  behavior->Commit(&renderer);
  CHECK(fade->zoom() == doctest::Approx(18.5f));

  // Without a state the fade stops and the animation goes; the labels keep their delegate.
  provider->setIndoorState(nullptr);
  CHECK_FALSE(fade->enabled());
  CHECK(behavior->indoor_tile_animation() == nullptr);
  CHECK(labels->delegates.size() == 2);

  // Called by hand because no fixture does it here. The renderer is a local declared after the
  // provider, so it would otherwise be destroyed first.
  provider->willDestroyRenderer(&renderer);
  CHECK(provider->buildingGroupFadeBehavior() == nullptr);
}

}  // namespace kvt_tiles_provider_test

namespace kvt_tiles_provider_test {

// Keeps what the provider registers, as the map's UI would. Tappable and accessible items are held
// in separate lists, because an item can be accessible while it takes no taps.
class Handler : public kvt_vector_testing::TappableOnlyUIHandler {
 public:
  std::vector<std::shared_ptr<KVTEntityTappableUIItem>> items;
  int transactions = 0;
  void addTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& item) override {
    items.push_back(item);
  }
  void removeTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& item) override {
    std::erase(items, item);
  }
  // The new item goes to the end and does not take the place of the old one, so tests should not
  // rely on the order after a replacement.
  void replaceTappableUIItem(const std::shared_ptr<KVTEntityTappableUIItem>& old,
                             const std::shared_ptr<KVTEntityTappableUIItem>& item) override {
    std::erase(items, old);
    items.push_back(item);
  }
  void startAccessibleUIItemTransaction() override {
    ++transactions;
    ++openTransactions;
  }
  void commitAccessibleUIItemTransaction() override { --openTransactions; }
  // Accessible items, and how many were registered or removed outside a transaction.
  std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>> accessible;
  // Counted at the moment of the change, since the lists alone cannot show afterwards whether a
  // transaction was open.
  int outsideTransactions = 0;
  // Rises at each start and falls at each commit. A value other than 0 at the end means that the
  // two were not balanced.
  int openTransactions = 0;
  void addAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>& item) override {
    // Duplicates are kept, so an item registered twice shows up as two entries and fails the
    // comparisons with a single-item list.
    accessible.push_back(item);
    if (openTransactions == 0) ++outsideTransactions;
  }
  void removeAccessibleUIItem(const std::shared_ptr<KVTEntityAccessibleUIItem>& item) override {
    std::erase(accessible, item);
    if (openTransactions == 0) ++outsideTransactions;
  }
};

// Counts feature taps and callout taps apart, so a callout reported as an ordinary feature would
// be noticed.
class MapDelegate : public KVTTilesProviderMapDelegate {
 public:
  int taps = 0;
  int calloutTaps = 0;
  void mapDidTapFeatureItem(KVTTilesProviderMap*,
                            const std::shared_ptr<KVTModelFeatureEntityUIItem>&) override {
    ++taps;
  }
  void mapDidTapCallout(KVTTilesProviderMap*,
                        const std::shared_ptr<KVTModelFeatureEntityUIItem>&) override {
    ++calloutTaps;
  }
};

// Gives the provider a delegate to report taps to, and leaves it in reach of the test.
class DelegatingMap : public Map {
 public:
  std::shared_ptr<MapDelegate> mapDelegate = std::make_shared<MapDelegate>();
  std::shared_ptr<KVTTilesProviderMapDelegate> delegate() const override { return mapDelegate; }
};

// An item can be held by the provider without being registered with the handler. Tappability
// decides about the second and is checked again when an item is tapped.
TEST_CASE("point-of-interest tap items count only while points of interest are tappable") {
  auto map = std::make_shared<DelegatingMap>();
  auto provider = KVTTilesEntityProvider::initWithMap(map, std::make_shared<Registry>(), nullptr,
                                                      nullptr, nullptr, nullptr, nullptr,
                                                      /*mapFlags=*/0, nullptr);
  auto handler = std::make_shared<Handler>();
  provider->wasBoundToEntityUIHandler(handler);

  KVTPointOfInterest::Properties p;
  p.attributes = kKVTPOIAttributeClickable;
  auto feature = KVTPointOfInterest::initWithProperties(std::move(p));
  auto item = KVTModelFeatureEntityUIItem::itemWithFeature(feature);
  // A second item for the same feature. The set tells items apart by what they stand for and not
  // by address, so item and twin count as one.
  auto twin = KVTModelFeatureEntityUIItem::itemWithFeature(feature);
  KVTTilesEntityProvider::TapItemSet items{item, twin, nullptr};
  KVTTilesEntityProvider::TapItemSet held;
  provider->updateTappableItemsWithNewItems(items, &held);
  CHECK(held.size() == 1);        // the nil entry is dropped, the twin counts as the item
  CHECK(handler->items.empty());  // not tappable: points of interest are off
  (*held.begin())->wasTapped();
  // Tapping the held item directly goes round the handler, and still nothing is reported while
  // points of interest are off.
  CHECK(map->mapDelegate->taps == 0);

  // Tile items arrive with a frame result of the current behaviour.
  kvtcore::renderer::EntityRenderer renderer;
  provider->didCreateRenderer(&renderer, nullptr, RendererFixture::kvt_tile_updater_test_camera());
  KVTTileUpdateSummary summary;
  summary.tilesChanged = true;
  // The same feature twice, as when it lies in more than one tile. It must yield a single item.
  summary.clickableFeatures = {feature, feature};
  provider->tileUpdaterBehaviorDidUpdate(provider->tileUpdaterBehavior(), summary);
  CHECK(provider->tileTapItems().size() == 1);
  CHECK(handler->items.empty());
  // Registers the items already held. No new frame result arrives between this call and the next
  // check.
  provider->setMakePOIsTappable(true);
  CHECK(handler->items.size() == 1);
  (*provider->tileTapItems().begin())->wasTapped();
  // Still 1 in total, which also confirms that the earlier tap was dropped and not merely delayed.
  CHECK(map->mapDelegate->taps == 1);

  provider->willDestroyRenderer(&renderer);  // takes the items away
  CHECK(handler->items.empty());
  CHECK(provider->tileTapItems().empty());
}

TEST_CASE("every feature item is an accessible item of the map, tappable or not") {
  auto map = std::make_shared<DelegatingMap>();
  auto provider = KVTTilesEntityProvider::initWithMap(map, std::make_shared<Registry>(), nullptr,
                                                      nullptr, nullptr, nullptr, nullptr,
                                                      /*mapFlags=*/0, nullptr);
  auto handler = std::make_shared<Handler>();
  provider->wasBoundToEntityUIHandler(handler);
  kvtcore::renderer::EntityRenderer renderer;
  provider->didCreateRenderer(&renderer, nullptr, RendererFixture::kvt_tile_updater_test_camera());
  KVTPointOfInterest::Properties p;
  p.attributes = kKVTPOIAttributeClickable;
  KVTTileUpdateSummary summary;
  summary.tilesChanged = true;
  summary.clickableFeatures = {KVTPointOfInterest::initWithProperties(std::move(p))};
  provider->tileUpdaterBehaviorDidUpdate(provider->tileUpdaterBehavior(), summary);
  REQUIRE(provider->tileTapItems().size() == 1);
  // Converted to the accessible base type so that it can be compared with the handler's list.
  const std::shared_ptr<KVTEntityAccessibleUIItem> item = *provider->tileTapItems().begin();

  CHECK(handler->items.empty());  // points of interest take no taps yet
  CHECK(handler->accessible == std::vector{item});
  provider->setMakePOIsTappable(true);
  CHECK(handler->items.size() == 1);
  // Becoming tappable must not register the item as accessible a second time; the list still holds
  // exactly this one.
  CHECK(handler->accessible == std::vector{item});
  provider->willDestroyRenderer(&renderer);
  CHECK(handler->accessible.empty());
  // Every change went in a transaction: the map looks for its on-screen items once per change.
  CHECK(handler->outsideTransactions == 0);
  // Checked after the renderer is gone, so the transaction that removed the items is covered too.
  CHECK(handler->openTransactions == 0);
}

// ----- Label tap items from the labels provider's last stable snapshot

using CalloutModelFeature = kvt_feature_tap_items_testing::CalloutFeature;

// A callout's label, standing for a model feature.
class CalloutLabel : public kvtcore::vector::RenderLabel, public kvtcore::vector::LabelableFeature {
 public:
  explicit CalloutLabel(std::shared_ptr<platform::foundation::Object> feature)
      : feature_(std::move(feature)) {}
  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override { return {}; }
  // The label is its own labelable feature, so no second object is needed to lead from the label
  // to the model feature.
  const kvtcore::vector::LabelableFeature* labelable_feature() const override { return this; }
  bool IsHitByTap(const kvtcore::model::Rectangle2f&) const override { return true; }
  void set_ghosted(bool) override {}
  std::shared_ptr<platform::foundation::Object> feature() const override { return feature_; }

 private:
  // May be null, which stands for a callout that belongs to no model feature.
  std::shared_ptr<platform::foundation::Object> feature_;
};

// New and visible labels are the same set here, so the result does not depend on which of the two
// the provider reads.
class Snapshot : public kvtcore::vector::LabelSnapshot {
 public:
  InfoSet visible;
  std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>> calloutLabels;
  const InfoSet& infoForVisibleLabels() const override { return visible; }
  const InfoSet& infoForNewOrUpdatedLabels() const override { return visible; }
  int32_t pointLabelScalingBehavior() const override { return 1; }
  const std::vector<std::shared_ptr<kvtcore::vector::RenderLabel>>& callouts() const override {
    return calloutLabels;
  }
};

// Keeps the snapshot and the change signal apart. A test can exchange the snapshot without
// touching the state, and so can tell whether the provider waits for the signal.
class SnapshotLabels : public RecordingLabels {
 public:
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState> state{
      new kvtcore::vector::MutableState, kvtcore::KVTx_base::kAdoptReference};
  std::shared_ptr<Snapshot> snapshot;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState>
  rendererMutableState() const override {
    return state;
  }
  std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableSnapshot() const override {
    return snapshot;
  }
};

// One clickable placed label (named by a feature) and one callout.
std::shared_ptr<Snapshot> OneLabelAndOneCallout(uint64_t labelID) {
  auto snapshot = std::make_shared<Snapshot>();
  kvtcore::vector::LabelSnapshot::LabelSnapshotInfo info;
  info.metadata = kvt_feature_tap_items_testing::NamedFeatureMetadata(1, 2);
  // The id marks which snapshot a tap item came from, since two snapshots built here are otherwise
  // alike.
  info.label_id = labelID;
  info.element_boxes = {kvtcore::model::Rectangle2f(-5, -5, 5, 5)};
  snapshot->visible.insert(info);
  snapshot->calloutLabels = {
      std::make_shared<CalloutLabel>(std::make_shared<CalloutModelFeature>()),
      // A callout of no model feature cannot be reported, so it gets no item.
      std::make_shared<CalloutLabel>(nullptr)};
  return snapshot;
}

// Reading the snapshot is tied to the labels state, not to the frame: the first result reads it,
// and later ones do so only after the state has changed.
TEST_CASE("placed labels and callouts of the stable snapshot become tap items as labels change") {
  auto map = std::make_shared<DelegatingMap>();
  auto labels = std::make_shared<SnapshotLabels>();
  labels->snapshot = OneLabelAndOneCallout(1);
  auto provider = KVTTilesEntityProvider::initWithMap(map, std::make_shared<Registry>(), nullptr,
                                                      nullptr, nullptr, nullptr, nullptr,
                                                      /*mapFlags=*/0, labels);
  auto handler = std::make_shared<Handler>();
  provider->wasBoundToEntityUIHandler(handler);
  kvtcore::renderer::EntityRenderer renderer;
  provider->didCreateRenderer(&renderer, nullptr, RendererFixture::kvt_tile_updater_test_camera());
  // The summary is empty and reports no tile changes, so whatever a frame alters here comes from
  // the labels.
  auto frame = [&] { provider->tileUpdaterBehaviorDidUpdate(provider->tileUpdaterBehavior(), {}); };

  frame();  // the first result reads the snapshot
  // One placed label and one callout make two. The callout with a null feature gets no item, or
  // there would be three.
  REQUIRE(provider->labelTapItems().size() == 2);
  // Placed labels are points of interest: only the callout counts while those are off.
  REQUIRE(handler->items.size() == 1);
  auto callout = std::dynamic_pointer_cast<KVTModelFeatureEntityUIItem>(handler->items[0]);
  REQUIRE(callout != nullptr);
  CHECK(callout->kind() == KVTModelFeatureItemKind::kCallout);
  callout->wasTapped();
  CHECK(map->mapDelegate->calloutTaps == 1);
  provider->setMakePOIsTappable(true);
  CHECK(handler->items.size() == 2);

  // Without a change of placed labels a new snapshot is not read.
  labels->snapshot = OneLabelAndOneCallout(2);
  frame();
  CHECK(handler->items.size() == 2);
  bool sawLabel1 = false;
  for (const auto& item : provider->labelTapItems()) {
    if (item->snapshotInfo()) sawLabel1 = item->snapshotInfo()->label_id == 1;
  }
  CHECK(sawLabel1);

  // Marks the labels as changed. The snapshot with id 2 has been in place since before the
  // previous frame, and only now is it read.
  labels->state->mutate_state();
  frame();
  // Still two, so the items of the old snapshot were replaced and not added to.
  CHECK(handler->items.size() == 2);
  for (const auto& item : provider->labelTapItems()) {
    if (item->snapshotInfo()) CHECK(item->snapshotInfo()->label_id == 2);
  }

  provider->willDestroyRenderer(&renderer);
  CHECK(handler->items.empty());
  CHECK(provider->labelTapItems().empty());
}

}  // namespace kvt_tiles_provider_test

namespace kvt_tiles_provider_test {

// Knows no tile service whatever the type, so the modes still choose types but nothing can be
// built from them.
class EmptyRegistry : public Registry {
 public:
  std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType*) override {
    return nullptr;
  }
};

TEST_CASE("tile types that no service serves get no overlays") {
  auto provider = KVTTilesEntityProvider::initWithMap(
      std::make_shared<Map>(), std::make_shared<EmptyRegistry>(), nullptr, nullptr, nullptr,
      nullptr, nullptr, 0, nullptr);
  // The pairs run one after another on the same provider and cover a plain base, satellite with
  // roads, terrain with the transit mode, and satellite alone.
  for (const auto& [image, vector] : {std::pair{0, 1}, {1, 1}, {2, 2}, {1, 0}}) {
    provider->setMapImageMode(image, vector);
    CHECK(provider->tileOverlays().empty());
    // The mode names a base type, but without a service there is no base overlay, and the provider
    // must report what it has and not what was asked for.
    CHECK(provider->baseTileType() == nullptr);
  }
}

}  // namespace kvt_tiles_provider_test
