#pragma once

// The busy scenes over the base map, as a host's map shows them (the local map-data service's
// tiles and labels), and the ways their camera steps: what the kit's loopback test asserts and
// its benchmark measures (kit/bench/), so that both step the same maps the same way. Runs on
// the main thread of a run that RunOnEachBackEnd made, against the local service.
//
// The scenes, each over the base map: nothing; 10,000 markers and 1,000 lines of five widths
// (busy_scene_test_util.h); 1,000 polygons with holes and 500 circles (busy_shapes_test_util.h);
// two host tile overlays (busy_tiles_test_util.h); and five as a host's map comes, the camera
// at zoom 7 (BusyView::kHost): over a scene spread wider than the view (BusySpread::kWide), the
// markers in 200 icons and the lines, the shapes, and 20,000 markers in 50 icons, runs whose
// members the view's edges and the zoom take out and bring back at every step; and round the
// view's centre, most in it, a host's tracks (1,000 random walks) and the shapes in a host's
// variety of styles. Each scene steps four ways: a pan of 0.001° and a pinch (the zoom a
// fraction out and back) of the whole scene, a pan of 0.05° (a flick's step) in a view that
// cuts it, and a step that pans, turns and tilts; the tracks also a pinch in across a whole
// zoom (CountPinchIn), counted until their rebuilds have ended.
//
// What a step costs is counted at the driver (CountAtDriver): the draws of its frame and the
// bytes handed over, on Metal storage and arguments together. The map runs frame by frame,
// each drawn once the driver has run the one before and the work it started has ended (the
// label placement, tiles, glyphs, shapes and lines built on other threads: WaitForWork, settled
// by the events that end each, never by time; only a host's pause once the overlays are gone
// leaves the placement to run beside its frames), with the media clock the map's animations
// run on a display refresh on at each frame (FrameClock). So every frame takes the same inputs in
// every run, and the counts of a step are what its camera and the labels the camera before placed
// ask, meant to be the same to the byte whatever the machine's load, on both back ends
// (docs/BENCHMARKS.md says how far runs bear that out). The goals a host's map
// keeps: at most kMostDraws draws a frame, at most kMostStepBytes a step, and nothing drawn or
// sent in a steady frame.

#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/labeling/shared_labeling_behavior.h"
#include "Vector/labels/placed_label_renderer.h"
#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "mapview/KVTCindorRenderer.h"
#include "mapview/KVTEntityRendererView.h"
#include "mapview/KVTMapRendering.h"
#include "mapview/KVTMapStability.h"
#include "mapview/KVTVectorMapProviderMaker.h"
#include "mapview/KVTVectorMapView.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/media_time.h"
#include "platform/uikit/application.h"
#include "renderer/gl/gl_api.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "renderer/work_underway.h"
#include "sdk/api/mapview/busy_scene_test_util.h"
#include "sdk/api/mapview/busy_shapes_test_util.h"
#include "sdk/api/mapview/busy_tiles_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "tiles/overlays/KVTTileOverlay.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kvt_kit_testing {

namespace busy = kvt_map_view_testing;

inline constexpr uint64_t kMostDraws = 100;
inline constexpr uint64_t kMostStepBytes = 64 * 1024;

// How a scene's camera steps: in the view that shows the whole scene or in one that cuts it.
struct BusyBaseMapStep {
  const char* name;
  bool cut;
  busy::BusyStep step;
};
inline constexpr BusyBaseMapStep kBusyBaseMapSteps[] = {
    {"a pan of 0.001°", false, busy::BusyStep::kPan},
    {"a pan of 0.05° in the view that cuts the scene", true, busy::BusyStep::kWidePan},
    {"a pinch", false, busy::BusyStep::kPinch},
    {"a step that pans, turns and tilts", false, busy::BusyStep::kTurn},
};
inline constexpr size_t kBusyBaseMapStepCount = std::size(kBusyBaseMapSteps);

// What a scene puts over the base map, and where its camera looks.
struct BusyBaseMapScene {
  const char* name;
  bool markers_and_lines;
  bool shapes;
  bool tile_layers;
  // A host's map: every step at zoom 7 over the scene's centre, a view that already cuts a
  // scene spread wide; the markers and lines or the shapes spread wide, the markers in
  // `icons` icons.
  bool host;
  // A host's tracks: kBusyPolylines random walks round the view's centre, most of each in the
  // view (busy::AddBusyRandomWalkLines).
  bool walks = false;
  // The shapes at random round the view's centre, most in the view (busy::BusySpread::kAround),
  // rather than spread wide, in a host's variety of styles (busy::BusyShapeStyles::kVaried).
  bool around_in_styles = false;
  // The markers, and whether the lines come with them.
  int markers = busy::kBusyMarkers;
  int icons = busy::kBusyIcons;
  bool lines = true;

  busy::BusyView View(const BusyBaseMapStep& step) const {
    if (host) return busy::BusyView::kHost;
    return step.cut ? busy::BusyView::kCut : busy::BusyView::kWhole;
  }
};
inline constexpr BusyBaseMapScene kBusyBaseMapScenes[] = {
    {"the base map alone", false, false, false, false},
    {"the base map, 10,000 markers and 1,000 lines of five widths", true, false, false, false},
    {"the base map, 1,000 polygons with holes and 500 circles", false, true, false, false},
    {"the base map and two host tile overlays", false, false, true, false},
    {"the base map at zoom 7, 10,000 markers in 200 icons and 1,000 lines of five widths spread "
     "wider than the view",
     true, false, false, true},
    {"the base map at zoom 7, 1,000 polygons with holes and 500 circles spread wider than the "
     "view",
     false, true, false, true},
    {"the base map at zoom 7 and 1,000 random-walk lines of five widths mostly in the view", false,
     false, false, true, true},
    {"the base map at zoom 7, 1,000 polygons with holes and 500 circles in a host's variety of "
     "styles mostly in the view",
     false, true, false, true, false, true},
    // Runs of thousands of markers whose members the view's edges and the zoom take out and
    // bring back at every step: what their draw order sends is what moved in it.
    {"the base map at zoom 7, 20,000 markers in 50 icons spread wider than the view", true, false,
     false, true, false, false, 20000, 50, false},
};
inline constexpr size_t kBusyBaseMapSceneCount = std::size(kBusyBaseMapScenes);

// A display refresh.
inline constexpr double kFrameSeconds = 1.0 / 60;

// The media clock the map's animations run on, installed for the map's life and moved by hand:
// each frame a display refresh on, whatever time the machine took to draw it.
class FrameClock {
 public:
  FrameClock() { platform::quartzcore::VirtualMediaClock::install(); }
  ~FrameClock() { platform::quartzcore::VirtualMediaClock::uninstall(); }
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;
  void NextFrame() { platform::quartzcore::VirtualMediaClock::advance(kFrameSeconds); }
  // Markers built between frames take no time.
  void Tick() {}
};

// A shown map view over the base map, and what the host put on it.
class BusyBaseMap {
 public:
  BusyBaseMap(const BusyBaseMapScene& scene, bool metal) : scene_(scene), metal_(metal) {
    constexpr double kSide = 400;
    shown_.window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
    shown_.window->makeKeyAndVisible();
    auto options = KVTMapViewOptions::init();
    options->setFrame({{0, 0}, {kSide, kSide}});
    options->setCamera(
        busy::BusyCameraAt(scene.View(kBusyBaseMapSteps[0]), busy::BusyStep::kPan, 0));
    shown_.view = KVTMapView::initWithOptions(options);
    REQUIRE(shown_.view != nullptr);
    REQUIRE(shown_.view->isMetalActive() == metal);
    shown_.window->addSubview(shown_.view);
    shown_.view->layoutIfNeeded();
    // A host's map offers its elements to assistive technology only when the host asks; each
    // element costs a step.
    shown_.view->setAccessibilityElementsHidden(true);
    renderer_view_ = std::dynamic_pointer_cast<KVTEntityRendererView>(shown_.view->map());
    map_ = shown_.view->map();
    REQUIRE(renderer_view_ != nullptr);
    REQUIRE(map_ != nullptr);
    const auto* vector_map = dynamic_cast<const KVTVectorMapView*>(map_.get());
    REQUIRE(vector_map != nullptr);
    tiles_ = vector_map->tilesEntityProvider();
    REQUIRE(tiles_ != nullptr);
    // The first frame asks for its tiles in the map's styles, come before it.
    WaitForWork(kStyles);
    Idle();
    const busy::BusySpread spread =
        scene.host ? busy::BusySpread::kWide : busy::BusySpread::kInView;
    if (scene.markers_and_lines) {
      markers_ =
          busy::BuildBusyMarkers(clock_, scene.markers, spread, scene.host ? scene.icons : 0);
      for (const auto& marker : markers_) marker->setMap(shown_.view);
      if (scene.lines) {
        lines_ = busy::AddBusyPolylines(shown_.view, busy::kBusyPolylines, busy::BusyLines::kMixed,
                                        spread);
      }
    }
    if (scene.walks) lines_ = busy::AddBusyRandomWalkLines(shown_.view);
    if (scene.shapes) {
      const bool around = scene.around_in_styles;
      shapes_ = busy::AddBusyShapes(shown_.view, busy::kBusyPolygons, busy::kBusyCircles,
                                    around ? busy::BusySpread::kAround : spread,
                                    around ? busy::BusyShapeStyles::kVaried
                                           : busy::BusyShapeStyles::kFew);
    }
    if (scene.tile_layers) layers_ = busy::AddBusyTileLayers(shown_.view);
  }

  ~BusyBaseMap() { shown_.view->removeFromSuperview(); }

  KVTEntityRendererView& renderer_view() { return *renderer_view_; }

  // Step `i` of `step`: the camera set, its frame drawn and run by the driver.
  void Frame(const BusyBaseMapStep& step, int i) {
    shown_.view->setCamera(busy::BusyCameraAt(scene_.View(step), step.step, i));
    Draw();
  }

  // What the driver was handed for step `i` of `step`: its frame, and the work the frame
  // started (label placement, glyphs, tiles, shapes), run to its end with no frame drawn
  // meanwhile, so that the next step's frame takes all of it whatever the machine's speed.
  busy::DriverCount Count(const BusyBaseMapStep& step, int i) {
    return busy::CountAtDriver(*renderer_view_, [&] {
      Frame(step, i);
      WaitForWork();
    });
  }

  // Visits the cameras of the swing of `step` from its step `from` on, and those of the steps
  // CountSwings takes after (a turn never meets a camera twice), each until the map is idle
  // there (Idle), then the first camera again, idle too. Answers `from`: the counted steps meet
  // each camera's tiles and labels already come.
  int Settle(const BusyBaseMapStep& step, int from = 0) {
    const int swing = SwingOf(step);
    const int cameras = step.step == busy::BusyStep::kTurn ? 3 * swing + kLabelLagSteps : swing;
    VisitSeededCameras(step, from, cameras);
    for (int k = 0; k <= cameras; ++k) {
      shown_.view->setCamera(busy::BusyCameraAt(scene_.View(step), step.step, from + k % cameras));
      Idle();
    }
    return from;
  }

  // Settles `step` from its step `from` on, takes a swing and kLabelLagSteps steps more and
  // answers each step's counts over the two swings after.
  std::vector<busy::DriverCount> CountSwings(const BusyBaseMapStep& step, int from = 0) {
    const int swing = SwingOf(step);
    int i = Settle(step, from);
    for (int k = 0; k < swing + kLabelLagSteps; ++k) Count(step, i++);
    std::vector<busy::DriverCount> counts;
    for (int k = 0; k < 2 * swing; ++k) counts.push_back(Count(step, i++));
    return counts;
  }

  // A pinch in across a whole zoom at the resting camera's place, from a zoom whose lines were
  // simplified for the whole zoom above it (the map idle there) into the zoom past that one,
  // kPinchInStep a step; then frames at its last camera until the map is idle, as long as the
  // lines that simplify otherwise past the whole zoom take to be rebuilt. Answers each step's
  // counts and each of those frames'.
  std::vector<busy::DriverCount> CountPinchIn() {
    const auto target =
        busy::BusyCameraAt(busy::BusyView::kHost, busy::BusyStep::kPan, 0)->target();
    const auto at = [&](int step) {
      return KVTCameraPosition::cameraWithLatitude(target.latitude, target.longitude,
                                                   kPinchInFrom + step * kPinchInStep);
    };
    shown_.view->setCamera(at(0));
    Idle();
    std::vector<busy::DriverCount> counts;
    for (int step = 1; step <= kPinchInSteps; ++step) {
      counts.push_back(busy::CountAtDriver(*renderer_view_, [&] {
        shown_.view->setCamera(at(step));
        Draw();
        WaitForWork();
      }));
    }
    // The rebuilds past the whole zoom end by frames, the map idle once the last has: a bound
    // of frames, far past what they take, fails a backlog that never ends.
    constexpr size_t kMostFrames = 2000;
    for (;;) {
      platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now());
      if (IsIdle()) return counts;
      REQUIRE(counts.size() < kMostFrames);
      counts.push_back(busy::CountAtDriver(*renderer_view_, [&] {
        Draw();
        WaitForWork();
      }));
    }
  }

  // The pinch in: from a hair over a third of a zoom below the host's zoom, past it by a third.
  static constexpr float kPinchInFrom = 6.61f;
  static constexpr float kPinchInStep = 0.13f;
  static constexpr int kPinchInSteps = 6;

  // A diagnosis aid, off unless KVT_BUSY_BASE_MAP_SETTLE_SEED names a seed: visits one to four
  // of the `cameras` cameras of `step` from `from` on, as the seed picks them, each until the
  // map is idle there, so that the settling that follows has another history behind it. What a
  // counted step sends then shows how far it follows that history rather than the cameras.
  void VisitSeededCameras(const BusyBaseMapStep& step, int from, int cameras) {
    const char* seed = std::getenv("KVT_BUSY_BASE_MAP_SETTLE_SEED");
    if (seed == nullptr) return;
    uint64_t state = std::strtoull(seed, nullptr, 10) * 0x9E3779B97F4A7C15ull + 1;
    const auto next = [&state] {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      return state;
    };
    for (int visits = 1 + static_cast<int>(next() % 4); visits > 0; --visits) {
      shown_.view->setCamera(busy::BusyCameraAt(scene_.View(step), step.step,
                                                from + static_cast<int>(next() % cameras)));
      Idle();
    }
  }

  // A frame with nothing moved, once the map is idle.
  busy::DriverCount Steady() {
    Idle();
    return busy::CountAtDriver(*renderer_view_, [&] { Draw(); });
  }

  // Frames until the map is idle at its camera: no tile, label or render work pending, nothing
  // moving and no label fading (its stability reasons all clear), the label placement at rest,
  // and nothing in the last frame asking for another (a tile overlay's fade). A frame is drawn
  // first, so that the camera just set is the one asked of, and the map must still be idle at a
  // frame drawn once it was. A map that never gets there within a minute fails.
  void Idle() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      Draw();
      WaitForWork();
      // What the frame handed the main queue (the labels' state among it) is taken first.
      platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now());
      if (IsIdle()) return;
      REQUIRE(std::chrono::steady_clock::now() < until);
    }
  }

  // Whether the map is idle at its camera as of the last frame (Idle).
  bool IsIdle() {
    constexpr uint64_t kBusy =
        kKVTMapStabilityMask | kKVTMapInstabilityLabelsRunning | kKVTMapInstabilityLabelsUpdating |
        kKVTMapInstabilityPendingRenderOps | kKVTMapInstabilityRequestsInFlight;
    return (map_->updateMapInstabilityReasons() & kBusy) == 0 && labeler_ != nullptr &&
           !labeler_->IsLabelerJobRunning() && !labeler_->IsFetchingIconImages() &&
           renderer_view_->renderer()->lastRenderUpdateFlags() == 0;
  }

  // Takes every overlay off the map and lets go of it, as a host does, and lets a host's pause
  // pass; then the memory warning a host's application posts runs, and another pause.
  void RemoveOverlays() {
    busy::RemoveBusyOverlays(markers_, lines_, shapes_, layers_);
    Pause(1);
    platform::uikit::Application::sharedApplication()->simulateMemoryWarning();
    Pause(1);
  }

  // A frame shows the labels placed for the camera before its own, so what a step changes
  // follows the two cameras before it: the steps taken before the counted ones meet each such
  // pair of a swing once (the labels the settling left placed for its last camera come and go
  // in them, and the streams of the labels grow to what the swing needs).
  static constexpr int kLabelLagSteps = 2;

  // The steps after which a step's camera comes again.
  static int SwingOf(const BusyBaseMapStep& step) {
    return step.step == busy::BusyStep::kPinch ? 8 : 2;
  }

 private:
  // The work WaitForWork waits for, one bit each: the map's styles (their epoch come to every
  // tile overlay) and the service's parameters, the label placement, the icons it fetches, the
  // tiles asked for (on their way, being read or built), the work handed to other threads
  // (renderer/work_underway.h: glyphs, shapes, simplified lines), the icons placed labels wait
  // for.
  enum Work : uint32_t {
    kStyles = 1,
    kLabelPlacement = 2,
    kPlacementIcons = 4,
    kTiles = 8,
    kHandedOver = 16,
    kLabelIcons = 32,
    kAllWork = 63,
  };

  // Until the work of the kinds `of` has ended, with no frame drawn, so that the next frame
  // takes all of it, whatever the machine's speed. A map that has not got there within a minute
  // fails, naming what was still underway.
  void WaitForWork(uint32_t of = kAllWork) {
    FindLabeler();
    renderer_view_->setPauseDraw(true);
    uint32_t underway = 0;
    const bool ended = PumpMainLoopUntil(
        [&] {
          underway = WorkUnderway() & of;
          return underway == 0;
        },
        std::chrono::seconds(60));
    CAPTURE(underway);
    REQUIRE(ended);
    renderer_view_->setPauseDraw(false);
  }

  uint32_t WorkUnderway() {
    constexpr uint64_t kLoading =
        kKVTMapInstabilityStyleTablesNotReady | kKVTMapInstabilityClientParams;
    uint32_t underway = 0;
    if ((map_->updateMapInstabilityReasons() & kLoading) != 0) underway |= kStyles;
    if (labeler_ != nullptr && labeler_->IsLabelerJobRunning()) underway |= kLabelPlacement;
    if (labeler_ != nullptr && labeler_->IsFetchingIconImages()) underway |= kPlacementIcons;
    for (const auto& overlay : tiles_->tileOverlays()) {
      if (overlay->neededCount() != 0 || overlay->prefetchNeededCount() != 0) underway |= kTiles;
      // The styles' epoch reaches each overlay by a notification that the thread which loaded
      // them posts once the map counts them ready: until it comes, a frame asks the overlay's
      // cache alone for its tiles, and those missing go to the service in that frame or the
      // next as the notification lands, so the labels would meet the first view's tiles in
      // batches that follow the machine's speed.
      if (overlay->blockNetworkFetchesPendingStyleTables()) underway |= kStyles;
    }
    if (kvtcore::renderer::WorkUnderway::Count() != 0) underway |= kHandedOver;
    if (labeling_ != nullptr && labeling_->placed_label_renderer()->HasLabelsWaitingForImages()) {
      underway |= kLabelIcons;
    }
    return underway;
  }

  // The next frame, once the tiles and the work handed to other threads that the host's calls
  // since the last started have ended (the label placement may wait for a frame): the media
  // clock a display refresh on, the frame drawn and run by the driver.
  void Draw() {
    WaitForWork(kTiles | kHandedOver);
    clock_.NextFrame();
    renderer_view_->draw();
    WaitForDriver();
  }

  // A host's pause of `seconds`: its frames drawn as they come, at the display's pace.
  void Pause(double seconds) {
    for (int k = 0; k < seconds / kFrameSeconds; ++k) {
      Draw();
      platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now());
    }
  }

  // The label placement, once the map's first frames made it.
  void FindLabeler() {
    if (labeler_ != nullptr) return;
    const auto labels = std::dynamic_pointer_cast<KVTLabelsEntityProviderImpl>(
        map_->labelsEntityProvider()->labelsForTiles());
    const auto* behavior = labels != nullptr
                               ? dynamic_cast<const kvtcore::vector::SharedLabelingBehavior*>(
                                     labels->labelingBehavior())
                               : nullptr;
    if (behavior == nullptr) return;
    labeling_ = behavior;
    labeler_ = behavior->facade().get();
  }

  void WaitForDriver() {
    if (metal_) {
      if (const auto& buffer = renderer_view_->commandBuffer()) buffer->waitUntilCompleted();
    } else {
      kvtcore::renderer::gl::Api().Finish();
    }
  }

  const BusyBaseMapScene& scene_;
  const bool metal_;
  FrameClock clock_;
  ReadyMapView shown_;
  std::shared_ptr<KVTEntityRendererView> renderer_view_;
  std::shared_ptr<KVTMapRendering> map_;
  std::shared_ptr<KVTVectorMapTiles> tiles_;
  const kvtcore::vector::SharedLabelingBehavior* labeling_ = nullptr;
  kvtcore::vector::SharedLabelerFacade* labeler_ = nullptr;
  std::vector<std::shared_ptr<KVTMarker>> markers_;
  std::vector<std::shared_ptr<KVTPolyline>> lines_;
  busy::BusyShapes shapes_;
  std::vector<std::shared_ptr<KVTTileLayer>> layers_;
};

}  // namespace kvt_kit_testing
