#pragma once

// The busy scene a host with a full map makes: 10,000 markers with titles and 1,000 polylines
// of 50 points, all in the view of a camera at zoom 9 over (51.5, -0.1) in a 400 x 400 view.
// Shared by the map view's tests and its benchmark, so that both measure the same map.
//
// What a host meets besides: lines of five widths and colours in insertion order (BusyLines),
// a camera over the scene's north-east corner at zoom 10 that cuts it (BusyView::kCut), a step
// that pans, turns and tilts at once (BusyStep::kTurn), a wider pan (BusyStep::kWidePan), and a
// pinch (BusyStep::kPinch). The host shapes are busy_shapes_test_util.h's. A host's map as it
// comes: the camera at zoom 7 (BusyView::kHost), the markers in 200 icons and the overlays spread
// over a region four times the view's width and height (BusySpread::kWide), most of them
// outside the view and many crossing its edges at every step; or a host's own tracks and shapes
// round the view's centre, most of them in the view (AddBusyRandomWalkLines,
// BusySpread::kAround).
//
// What a step costs at the driver: CountAtDriver, the draws and bytes the back end handed it.

#include "mapview/KVTEntityRendererView.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/gles/driver_uploads.h"
#include "platform/quartzcore/media_time.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "renderer/metal/kvt_metal_command_buffer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTPath.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_testing {

inline constexpr int kBusyMarkers = 10000;
inline constexpr int kBusyPolylines = 1000;
inline constexpr int kBusyPolylinePoints = 50;

inline std::shared_ptr<KVTCameraPosition> BusyCamera(double latitude_offset = 0) {
  return KVTCameraPosition::cameraWithLatitude(51.5 + latitude_offset, -0.1, 9);
}

// Where the camera looks: the whole scene in view, or its north-east corner at zoom 10, about a
// quarter of the scene in view and lines cut by the view's edges; or the scene's centre at zoom
// 7, as a host shows a country, over a scene spread wider than the view (BusySpread::kWide).
enum class BusyView { kWhole, kCut, kHost };

// Where a scene's overlays lie: all in the view of BusyView::kWhole, or spread evenly over a
// region some four times the width and height of BusyView::kHost's view (kWideRegion), in no
// rows or columns: at every step some cross the view's edges, and the markers the kit's culling
// keeps (a band of the view's width round it) enter and leave. Or at random round
// BusyView::kHost's centre (BusyAroundPoint), as a host's own places and tracks lie: most of
// them in the view.
enum class BusySpread { kInView, kWide, kAround };

// The region a wide scene covers: south-west corner and size in degrees.
struct BusyRegion {
  double latitude, longitude, height, width;
};
inline constexpr BusyRegion kWideRegion = {46, -8.9, 11, 17.6};

// Point `i` of an even spread over `region` with no rows or columns (the plane's counterpart
// of the golden ratio's sequence): the first n points of any n cover the region alike.
inline KVTMarker::Coordinate BusySpreadPoint(int i, const BusyRegion& region = kWideRegion) {
  constexpr double kA = 0.7548776662466927, kB = 0.5698402909980532;
  const double x = std::fmod(0.5 + kA * i, 1.0), y = std::fmod(0.5 + kB * i, 1.0);
  return {region.latitude + y * region.height, region.longitude + x * region.width};
}

// Numbers at random, the same in every run: a fixed 64-bit mix of a counter, so that no
// library's generator decides a scene.
class BusyRandom {
 public:
  // The stream numbered `seed`.
  explicit BusyRandom(uint64_t seed = 0) : state_(seed * 0xD1B54A32D192ED03u) {}

  // Uniform in [-1, 1).
  double Next() {
    state_ += 0x9E3779B97F4A7C15u;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-52 - 1;
  }
  // Uniform in 0 to n - 1.
  int Below(int n) { return static_cast<int>((Next() + 1) * 0.5 * n); }

 private:
  uint64_t state_;
};

// How a step moves the camera: a 0.001° pan north and back, or the same pan with the bearing
// turned by 7° and the tilt by 3° each step; or a 0.05° pan north and back (a flick's step,
// some 36 points at zoom 10); or a pinch: the zoom alone, a fraction out from the resting zoom
// each step (BusyPinchZoomOut) and back.
enum class BusyStep { kPan, kTurn, kWidePan, kPinch };

// How far below the resting zoom step `step` of a pinch is: out by 0.13 a step to 0.52 and
// back in, never twice the same fraction in a row. Zooming out keeps every marker and line of
// the whole scene in view, so that nothing crosses the view's edges: what the step costs is
// the zoom's.
inline float BusyPinchZoomOut(int step) {
  static constexpr float kOut[8] = {0, 0.13f, 0.26f, 0.39f, 0.52f, 0.39f, 0.26f, 0.13f};
  return kOut[step % 8];
}

// The camera of step `step` (0: the resting camera).
inline std::shared_ptr<KVTCameraPosition> BusyCameraAt(BusyView view, BusyStep kind, int step) {
  const double pan = kind == BusyStep::kWidePan ? 0.05 : 0.001;
  const double latitude = (view == BusyView::kCut ? 51.75 : 51.5) + (step % 2) * pan;
  const double longitude = view == BusyView::kCut ? 0.25 : -0.1;
  const float zoom = view == BusyView::kCut ? 10 : view == BusyView::kHost ? 7 : 9;
  if (kind == BusyStep::kPinch) {
    const double resting = view == BusyView::kCut ? 51.75 : 51.5;
    return KVTCameraPosition::cameraWithLatitude(resting, longitude, zoom - BusyPinchZoomOut(step));
  }
  if (kind != BusyStep::kTurn)
    return KVTCameraPosition::cameraWithLatitude(latitude, longitude, zoom);
  return KVTCameraPosition::cameraWithLatitude(latitude, longitude, zoom, (step * 7) % 360,
                                               10 + (step % 5) * 3);
}

// Point `i` at random within 1.6° of latitude and 2.7° of longitude of BusyView::kHost's
// centre: the box a host's 512-point view over Lisbon at zoom 7 holds its places and tracks in
// (within 2.5° and 3.5° of its centre), in proportion to this view's 400 points at 51.5° north,
// so that most of what starts there lies in the view. Taken from `random` (BusyRandom(i) when
// none), which goes on from there.
inline KVTMarker::Coordinate BusyAroundPoint(int i, BusyRandom* random = nullptr) {
  BusyRandom own(static_cast<uint64_t>(i));
  if (random == nullptr) random = &own;
  const auto centre = BusyCameraAt(BusyView::kHost, BusyStep::kPan, 0)->target();
  const double latitude = centre.latitude + 1.6 * random->Next();
  return {latitude, centre.longitude + 2.7 * random->Next()};
}

// Point `i` of a scene spread wide (BusySpreadPoint) or round the host's centre (BusyAroundPoint).
inline KVTMarker::Coordinate BusyScatteredPoint(int i, BusySpread spread) {
  return spread == BusySpread::kAround ? BusyAroundPoint(i) : BusySpreadPoint(i);
}

// Marker `i` of `count` on a grid over the busy camera's view: whatever the count, every marker
// is in view (10,000 markers take 100 rows of 100). Spread wide, the markers cover kWideRegion;
// round the host's centre, they lie at random there, most in its view.
inline KVTMarker::Coordinate BusyMarkerPosition(int i, int count = kBusyMarkers,
                                                BusySpread spread = BusySpread::kInView) {
  if (spread != BusySpread::kInView) return BusyScatteredPoint(i, spread);
  int side = 1;
  while (side * side < count) ++side;
  return {51.2 + (i % side) * (0.6 / side), -0.5 + (i / side) * (0.8 / side)};
}

// The map's services run on a virtual media clock, which stands still unless moved. A host's
// clock moves while it works: animations the kit starts (a marker's 1 ms redraw hint among
// them) end while markers are still being added. Each tick moves the virtual clock by the wall
// time since the last.
class WallClockFollower {
 public:
  void Tick() {
    const auto now = std::chrono::steady_clock::now();
    platform::quartzcore::VirtualMediaClock::advance(
        std::chrono::duration<double>(now - last_).count());
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The icons of a host's markers in a wide scene: as many 24-point squares, each framed in one
// colour round another (all of them fit one atlas texture on either back end), each marker
// showing one in turn.
inline constexpr int kBusyIcons = 200;

inline KVTMarker::ImagePtr BusyIcon(int k) {
  namespace cg = platform::coregraphics;
  constexpr double kSide = 24;
  auto context = platform::uikit::GraphicsImageContext::begin({kSide, kSide}, false, 1);
  if (context == nullptr) return nullptr;
  const double red = (k % 10) / 9.0, green = (k / 10 % 5) / 4.0, blue = (k / 50) / 3.0;
  context->context().fillRect(
      {{0, 0}, {kSide, kSide}},
      *cg::Color::create(cg::ColorSpace::deviceRGB(), {red, green, blue, 1}));
  context->context().fillRect(
      {{4, 4}, {kSide - 8, kSide - 8}},
      *cg::Color::create(cg::ColorSpace::deviceRGB(), {blue, red, green, 1}));
  return context->imageFromCurrentImageContext();
}

// `count` markers with titles, on no map yet, each showing the default pin or, with `icons`,
// one of that many icons (BusyIcon) in turn. `clock` ticks once a marker: a WallClockFollower,
// or a clock of the caller's that moves only with its frames.
template <typename Clock>
std::vector<std::shared_ptr<KVTMarker>> BuildBusyMarkers(Clock& clock, int count = kBusyMarkers,
                                                         BusySpread spread = BusySpread::kInView,
                                                         int icons = 0) {
  std::vector<KVTMarker::ImagePtr> pins;
  for (int k = 0; k < icons; ++k) pins.push_back(BusyIcon(k));
  std::vector<std::shared_ptr<KVTMarker>> markers;
  markers.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    markers.push_back(KVTMarker::markerWithPosition(BusyMarkerPosition(i, count, spread)));
    markers.back()->setTitle("Marker " + std::to_string(i));
    if (!pins.empty()) markers.back()->setIcon(pins[static_cast<size_t>(i) % pins.size()]);
    clock.Tick();
  }
  return markers;
}

// Lines of one width (3 points) and the kit's default colour, or of five widths (2 to 6 points)
// and five colours taken in turn in insertion order, as a host's routes and tracks come.
enum class BusyLines { kOneWidth, kMixed };

// `count` polylines on `view`, each of 50 points on a wave, so that simplification keeps most
// of them. In view, 0.3° long on a grid; spread wide, from points of an even spread over
// kWideRegion, each 6° long (some 550 points at zoom 7, wider than the view) on a wave as
// many points tall at zoom 7 as the other's at zoom 9.
inline std::vector<std::shared_ptr<KVTPolyline>>
AddBusyPolylines(const std::shared_ptr<KVTMapView>& view, int count = kBusyPolylines,
                 BusyLines kind = BusyLines::kOneWidth, BusySpread spread = BusySpread::kInView) {
  static const double kColours[5][3] = {
      {0.9, 0.2, 0.1}, {0.1, 0.5, 0.9}, {0.2, 0.7, 0.2}, {0.6, 0.2, 0.8}, {0.95, 0.6, 0.1}};
  const bool wide = spread != BusySpread::kInView;
  const double wave = wide ? 0.04 : 0.01, step = wide ? 0.12 : 0.006;
  std::vector<std::shared_ptr<KVTPolyline>> lines;
  for (int i = 0; i < count; ++i) {
    const KVTMarker::Coordinate start =
        wide ? BusyScatteredPoint(i, spread)
             : KVTMarker::Coordinate{51.2 + (i % 50) * 0.012, -0.5 + (i / 50) * 0.04};
    std::vector<KVTPath::Coordinate> points;
    for (int k = 0; k < kBusyPolylinePoints; ++k) {
      points.push_back({start.latitude + (k % 2) * wave, start.longitude + k * step});
    }
    auto line = KVTPolyline::polylineWithPath(KVTPath::pathWithVector(points));
    if (kind == BusyLines::kOneWidth) {
      line->setStrokeWidth(3);
    } else {
      const double* colour = kColours[i % 5];
      line->setStrokeWidth(2 + i % 5);
      line->setStrokeColor(
          platform::uikit::Color::colorWithRed(colour[0], colour[1], colour[2], 1));
    }
    line->setMap(view);
    lines.push_back(line);
  }
  return lines;
}

// A host's tracks over a country at zoom 7 (BusyView::kHost): `count` polylines of 50 points,
// each a random walk of steps of up to 0.05° in latitude and in longitude, 2 to 6 points wide in
// one of five colours, each from a start at BusyAroundPoint, so that most of every line lies
// in the view. The walk is the same in every run.
inline std::vector<std::shared_ptr<KVTPolyline>>
AddBusyRandomWalkLines(const std::shared_ptr<KVTMapView>& view, int count = kBusyPolylines) {
  static const double kColours[5][3] = {
      {0.9, 0.2, 0.1}, {0.1, 0.5, 0.9}, {0.2, 0.7, 0.2}, {0.6, 0.2, 0.8}, {0.95, 0.6, 0.1}};
  std::vector<std::shared_ptr<KVTPolyline>> lines;
  for (int i = 0; i < count; ++i) {
    BusyRandom random(static_cast<uint64_t>(i));
    KVTPath::Coordinate at = BusyAroundPoint(i, &random);
    std::vector<KVTPath::Coordinate> points;
    for (int k = 0; k < kBusyPolylinePoints; ++k) {
      points.push_back(at);
      at.latitude += 0.05 * random.Next();
      at.longitude += 0.05 * random.Next();
    }
    auto line = KVTPolyline::polylineWithPath(KVTPath::pathWithVector(points));
    line->setStrokeWidth(2 + random.Below(5));
    const double* colour = kColours[random.Below(5)];
    line->setStrokeColor(platform::uikit::Color::colorWithRed(colour[0], colour[1], colour[2], 1));
    line->setMap(view);
    lines.push_back(line);
  }
  return lines;
}

// What a piece of work handed the driver, counted where the calls reach it
// (platform/gles/driver_uploads.h), not by the renderer's own frame record: on GL the draws and
// the buffer and texture bytes of the calls through the GL table; on Metal the draws the
// executing device made and the bytes it took over, buffer and texture storage and the
// arguments that stand for uniforms (inline bytes and run records) together.
struct DriverCount {
  uint64_t draws = 0;
  uint64_t bytes = 0;
};

// Runs `work` (a camera step and its frame, a steady frame, ...) on `renderer_view`'s map and
// answers what the driver was handed meanwhile. The executing Metal device runs a frame on its
// own thread: the frame before is waited for first, and the work's last frame after.
inline DriverCount CountAtDriver(KVTEntityRendererView& renderer_view,
                                 const std::function<void()>& work) {
  const auto wait = [&] {
    if (const auto& buffer = renderer_view.commandBuffer()) buffer->waitUntilCompleted();
  };
  wait();
  const platform::gles::DriverUploads before = platform::gles::DriverUploadsSoFar();
  work();
  wait();
  const platform::gles::DriverUploads sent = platform::gles::DriverUploadsSoFar() - before;
  return {sent.draws, sent.bytes + sent.argument_bytes};
}

}  // namespace kvt_map_view_testing
