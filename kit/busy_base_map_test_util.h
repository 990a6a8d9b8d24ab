#pragma once

// The busy scenes over the base map, as a host's map shows them (the local map-data service's
// tiles and labels), and the ways their camera steps: what the kit's loopback test asserts and
// its benchmark measures (kit/bench/), so that both step the same maps the same way. Runs on
// the main thread of a run that RunOnEachBackEnd made, against the local service.
//
// The scenes, each over the base map: nothing; 10,000 markers and 1,000 lines of five widths
// (busy_scene_test_util.h); 1,000 polygons with holes and 500 circles (busy_shapes_test_util.h);
// two host tile overlays (busy_tiles_test_util.h); and four as a host's map comes, the camera
// at zoom 7 (BusyView::kHost): over a scene spread wider than the view (BusySpread::kWide), the
// markers in 200 icons and the lines, and the shapes; and round the view's centre, most in it, a
// host's tracks (1,000 random walks) and the shapes in a host's variety of styles. Each scene
// steps four ways: a pan of 0.001°
// and a pinch (the zoom a fraction out and back) of the whole scene, a pan of 0.05° (a flick's
// step) in a view that cuts it, and a step that pans, turns and tilts.
//
// What a step costs is counted at the driver (CountAtDriver): the draws of its frame and the
// bytes handed over, on Metal storage and arguments together. Once the map was idle at each
// camera of a way of stepping (Settle), and the label placement each step starts runs to its
// end before the next step's frame takes its results, those counts are what the steps'
// cameras ask and what the labels they move: the draws the same in every run whatever the
// machine's load, and on GL the bytes too. The goals a host's map keeps: at most kMostDraws
// draws a frame, at most kMostStepBytes a pan of 0.05°, and nothing drawn or sent in a steady
// frame.

#include "Vector/labeling/KVTLabelsEntityProviderImpl.h"
#include "Vector/labeling/shared_labeling_behavior.h"
#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "mapview/KVTCindorRenderer.h"
#include "mapview/KVTEntityRendererView.h"
#include "mapview/KVTMapRendering.h"
#include "mapview/KVTMapStability.h"
#include "mapview/KVTVectorMapProviderMaker.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/application.h"
#include "renderer/gl/gl_api.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "sdk/api/mapview/busy_scene_test_util.h"
#include "sdk/api/mapview/busy_shapes_test_util.h"
#include "sdk/api/mapview/busy_tiles_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolyline.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdint>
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
  // kBusyIcons icons.
  bool host;
  // A host's tracks: kBusyPolylines random walks round the view's centre, most of each in the
  // view (busy::AddBusyRandomWalkLines).
  bool walks = false;
  // The shapes at random round the view's centre, most in the view (busy::BusySpread::kAround),
  // rather than spread wide, in a host's variety of styles (busy::BusyShapeStyles::kVaried).
  bool around_in_styles = false;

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
};
inline constexpr size_t kBusyBaseMapSceneCount = std::size(kBusyBaseMapScenes);

// Wall time at the display's pace: a host's pause, its frames drawn as they come.
inline void PumpFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  PumpMainLoopUntil([&] { return std::chrono::steady_clock::now() >= until; },
                    std::chrono::seconds(60));
}

// A shown map view over the base map, and what the host put on it.
class BusyBaseMap {
 public:
  BusyBaseMap(const BusyBaseMapScene& scene, bool metal)
      : scene_(scene),
        shown_(ShowMapViewUntilReady(
            400, busy::BusyCameraAt(scene.View(kBusyBaseMapSteps[0]), busy::BusyStep::kPan, 0),
            metal)),
        renderer_view_(std::dynamic_pointer_cast<KVTEntityRendererView>(shown_.view->map())),
        map_(shown_.view->map()), metal_(metal) {
    REQUIRE(renderer_view_ != nullptr);
    REQUIRE(map_ != nullptr);
    const auto labels = std::dynamic_pointer_cast<KVTLabelsEntityProviderImpl>(
        map_->labelsEntityProvider()->labelsForTiles());
    REQUIRE(labels != nullptr);
    const auto* behavior =
        dynamic_cast<kvtcore::vector::SharedLabelingBehavior*>(labels->labelingBehavior());
    REQUIRE(behavior != nullptr);
    labeler_ = behavior->facade().get();
    REQUIRE(labeler_ != nullptr);
    // A host's map offers its elements to assistive technology only when the host asks (the
    // ready helper asks, for the loopback tests that read them); each element costs a step.
    shown_.view->setAccessibilityElementsHidden(true);
    Idle();
    const busy::BusySpread spread =
        scene.host ? busy::BusySpread::kWide : busy::BusySpread::kInView;
    if (scene.markers_and_lines) {
      busy::WallClockFollower clock;
      markers_ = busy::BuildBusyMarkers(clock, busy::kBusyMarkers, spread,
                                        scene.host ? busy::kBusyIcons : 0);
      for (const auto& marker : markers_) marker->setMap(shown_.view);
      lines_ = busy::AddBusyPolylines(shown_.view, busy::kBusyPolylines, busy::BusyLines::kMixed,
                                      spread);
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
    renderer_view_->draw();
    WaitForDriver();
  }

  // What the driver was handed for step `i` of `step`. The label placement the frame started
  // then runs to its end, no frame drawn meanwhile, so the next step's frame takes its
  // results whatever the machine's speed: a step's counts are its camera's and the labels the
  // camera before moved.
  busy::DriverCount Count(const BusyBaseMapStep& step, int i) {
    const busy::DriverCount sent = busy::CountAtDriver(*renderer_view_, [&] { Frame(step, i); });
    WaitForLabeler();
    return sent;
  }

  // Visits the cameras of the swing of `step` from its step `from` on, and those of the two
  // swings after (a turn never meets a camera twice: the swings CountSwings takes), each until
  // the map is idle there (Idle), then the first camera again, idle too. Answers `from`: the
  // counted steps meet each camera's tiles and labels already come.
  int Settle(const BusyBaseMapStep& step, int from = 0) {
    const int cameras = step.step == busy::BusyStep::kTurn ? 3 * SwingOf(step) : SwingOf(step);
    for (int k = 0; k <= cameras; ++k) {
      shown_.view->setCamera(busy::BusyCameraAt(scene_.View(step), step.step, from + k % cameras));
      Idle();
    }
    return from;
  }

  // Settles `step` from its step `from` on, takes one swing (the labels the settling left
  // placed for its last camera come and go in it) and answers each step's counts over the two
  // swings after.
  std::vector<busy::DriverCount> CountSwings(const BusyBaseMapStep& step, int from = 0) {
    const int swing = SwingOf(step);
    int i = Settle(step, from);
    for (int k = 0; k < swing; ++k) Count(step, i++);
    std::vector<busy::DriverCount> counts;
    for (int k = 0; k < 2 * swing; ++k) counts.push_back(Count(step, i++));
    return counts;
  }

  // A frame with nothing moved, once the map is idle.
  busy::DriverCount Steady() {
    Idle();
    return busy::CountAtDriver(*renderer_view_, [&] { renderer_view_->draw(); });
  }

  // Frames until the map is idle at its camera: no tile, label or render work pending, nothing
  // moving and no label fading (its stability reasons all clear), the label placement at rest,
  // and nothing in the last frame asking for another (a tile overlay's fade). A frame is drawn
  // first, so that the camera just set is the one asked of, and the map must still be idle at a
  // frame drawn once it was. A map that never gets there within a minute fails.
  void Idle() {
    constexpr uint64_t kBusy =
        kKVTMapStabilityMask | kKVTMapInstabilityLabelsRunning | kKVTMapInstabilityLabelsUpdating |
        kKVTMapInstabilityPendingRenderOps | kKVTMapInstabilityRequestsInFlight;
    const auto idle = [&] {
      return (map_->updateMapInstabilityReasons() & kBusy) == 0 &&
             !labeler_->IsLabelerJobRunning() && !labeler_->IsFetchingIconImages() &&
             renderer_view_->renderer()->lastRenderUpdateFlags() == 0;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      renderer_view_->draw();
      WaitForDriver();
      // What the frame handed the main queue (the labels' state among it) is taken first.
      platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now());
      if (idle()) return;
      const auto left =
          std::chrono::ceil<std::chrono::seconds>(until - std::chrono::steady_clock::now());
      REQUIRE(left.count() > 0);
      REQUIRE(PumpMainLoopUntil(idle, left));
    }
  }

  // Takes every overlay off the map and lets go of it, as a host does, and lets a host's pause
  // pass; then the memory warning a host's application posts runs, and another pause.
  void RemoveOverlays() {
    busy::RemoveBusyOverlays(markers_, lines_, shapes_, layers_);
    PumpFor(1);
    platform::uikit::Application::sharedApplication()->simulateMemoryWarning();
    PumpFor(1);
  }

  // The steps after which a step's camera comes again.
  static int SwingOf(const BusyBaseMapStep& step) {
    return step.step == busy::BusyStep::kPinch ? 8 : 2;
  }

 private:
  // Until the label placement has ended its job and fetched the icons it asked for, with no
  // frame drawn (a frame would take its results early).
  void WaitForLabeler() {
    if (labeler_ == nullptr) return;
    renderer_view_->setPauseDraw(true);
    REQUIRE(PumpMainLoopUntil(
        [&] { return !labeler_->IsLabelerJobRunning() && !labeler_->IsFetchingIconImages(); },
        std::chrono::seconds(60)));
    renderer_view_->setPauseDraw(false);
  }

  void WaitForDriver() {
    if (metal_) {
      if (const auto& buffer = renderer_view_->commandBuffer()) buffer->waitUntilCompleted();
    } else {
      kvtcore::renderer::gl::Api().Finish();
    }
  }

  const BusyBaseMapScene& scene_;
  ReadyMapView shown_;
  std::shared_ptr<KVTEntityRendererView> renderer_view_;
  std::shared_ptr<KVTMapRendering> map_;
  kvtcore::vector::SharedLabelerFacade* labeler_ = nullptr;
  const bool metal_;
  std::vector<std::shared_ptr<KVTMarker>> markers_;
  std::vector<std::shared_ptr<KVTPolyline>> lines_;
  busy::BusyShapes shapes_;
  std::vector<std::shared_ptr<KVTTileLayer>> layers_;
};

}  // namespace kvt_kit_testing
