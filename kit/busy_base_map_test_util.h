#pragma once

// The busy scenes over the base map, as a host's map shows them (the local map-data service's
// tiles and labels), and the ways their camera steps: what the kit's loopback test asserts and
// its benchmark measures (kit/bench/), so that both step the same maps the same way. Runs on
// the main thread of a run that RunOnEachBackEnd made, against the local service.
//
// The scenes, each over the base map: nothing; 10,000 markers and 1,000 lines of five widths
// (busy_scene_test_util.h); 1,000 polygons with holes and 500 circles (busy_shapes_test_util.h);
// two host tile overlays (busy_tiles_test_util.h); and two as a host's map comes, the camera
// at zoom 7 (BusyView::kHost) over a scene spread wider than the view (BusySpread::kWide): the
// markers in 200 icons and the lines, and the shapes. Each scene steps four ways: a pan of 0.001°
// and a pinch (the zoom a fraction out and back) of the whole scene, a pan of 0.05° (a flick's
// step) in a view that cuts it, and a step that pans, turns and tilts.
//
// What a step costs is counted at the driver (CountAtDriver): the draws of its frame and the
// bytes handed over, on Metal storage and arguments together. Once a way of stepping has
// settled (Settle) those counts are what the swing's cameras ask, and what the labels the
// placement moves at each of them. The goals a host's map keeps: at most kMostDraws draws a
// frame, at most kMostStepBytes a pan of 0.05°, and nothing drawn or sent in a steady frame.

#include "kit/kit_loopback_test_util.h"
#include "kit/map_view_ready_test_util.h"
#include "mapview/KVTEntityRendererView.h"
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
};
inline constexpr size_t kBusyBaseMapSceneCount = std::size(kBusyBaseMapScenes);

// Wall time at the display's pace, for the map's tiles, labels and fades to come and settle.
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
        metal_(metal) {
    REQUIRE(renderer_view_ != nullptr);
    // A host's map offers its elements to assistive technology only when the host asks (the
    // ready helper asks, for the loopback tests that read them); each element costs a step.
    shown_.view->setAccessibilityElementsHidden(true);
    PumpFor(2);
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
    if (scene.shapes) {
      shapes_ = busy::AddBusyShapes(shown_.view, busy::kBusyPolygons, busy::kBusyCircles, spread);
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

  // What the driver was handed for step `i` of `step`.
  busy::DriverCount Count(const BusyBaseMapStep& step, int i) {
    return busy::CountAtDriver(*renderer_view_, [&] { Frame(step, i); });
  }

  // Swings `step` until its cameras' frames draw what they drew a swing before, at most `limit`
  // (tiles, labels and overlay tiles that come on a loaded machine keep coming for a while; a
  // step that turns never meets the same camera twice: it swings the whole limit), a tenth of a
  // second at the display's pace between frames, then lets the fades of the last frames run
  // out. Answers the next step's number, which starts a swing.
  int Settle(const BusyBaseMapStep& step, std::chrono::seconds limit = std::chrono::seconds(4)) {
    const int swing = SwingOf(step);
    std::vector<uint64_t> last(static_cast<size_t>(swing), UINT64_MAX);
    int held = 0;
    int i = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (; held < 2 * swing && std::chrono::steady_clock::now() < until; ++i) {
      const busy::DriverCount sent = Count(step, i);
      uint64_t& before = last[static_cast<size_t>(i % swing)];
      held = sent.draws == before ? held + 1 : 0;
      before = sent.draws;
      PumpFor(0.1);
    }
    PumpFor(0.5);
    return (i + swing - 1) / swing * swing;
  }

  // A frame with nothing moved, once the fades of the last step have run out.
  busy::DriverCount Steady() {
    PumpFor(1.5);
    return busy::CountAtDriver(*renderer_view_, [&] { renderer_view_->draw(); });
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
  const bool metal_;
  std::vector<std::shared_ptr<KVTMarker>> markers_;
  std::vector<std::shared_ptr<KVTPolyline>> lines_;
  busy::BusyShapes shapes_;
  std::vector<std::shared_ptr<KVTTileLayer>> layers_;
};

}  // namespace kvt_kit_testing
