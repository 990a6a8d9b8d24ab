// What a host sees: a marker, a polyline and a polygon added to a map view in a window, drawn
// by each back end once the view says its picture is ready, compared with golden images
// (data/golden/sdk/map_view_{gl,metal}.png, 256 x 256, channels within 2). No base map tiles
// are served, so the map's background shows around the overlays. Each back end runs in a fresh
// run of the test binary. Paths with coordinates that are no places and a circle round a pole
// have golden frames of their own (map_view_bad_paths_*.png, map_view_pole_cap_gl.png).

#include "Vector/base/kvt_contour_list.h"
#include "Vector/overlays/KVTMarkupProvider.h"
#include "Vector/overlays/markup_behavior.h"
#include "Vector/text_entities/KVTVectorMapSharedResourceCacheImpl.h"
#include "base/report_error.h"
#include "mapview/KVTCompassButton.h"
#include "mapview/KVTUISettingsView.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/golden_image_test_util.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/button.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "renderer/directory_resource_finder_test_util.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTProjection.h"
#include "ui/design/floating_button.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_golden_test {

namespace cg = platform::coregraphics;
using kvt_map_view_testing::InFreshProcess;
using platform::uikit::Color;

constexpr double kSide = 256;

// The kit's core resources, where a started kit's renderer finds its own files (the line
// textures and the Metal shaders among them).
std::filesystem::path CoreResources() {
  return std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR) / "KVTCoreResources.bundle";
}

// The layer tree under `layer` drawn into a bitmap of the map view's size.
std::shared_ptr<const cg::Image> Capture(platform::quartzcore::Layer& layer, double side = kSide) {
  auto context = cg::BitmapContext::create(
      nullptr, static_cast<int>(side), static_cast<int>(side), 8, static_cast<size_t>(side) * 4,
      cg::ColorSpace::deviceRGB(), cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(context != nullptr);
  layer.renderInContext(*context);
  return context->createImage();
}

// Takes a host's screen captures when the view says its picture is ready: the view's plain
// layer, as a host holding only the view's base type would draw it, and the whole window,
// which shows the frames the map has presented to the layer tree.
class ReadyListener : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override { return method == Method::kMapViewSnapshotReady; }
  void mapViewSnapshotReady(KVTMapView& view) override {
    ready = true;
    const platform::uikit::View& plain = view;
    viewCapture = Capture(*plain.layer());
    windowCapture = Capture(*view.window()->layer());
  }
  bool ready = false;
  std::shared_ptr<const cg::Image> viewCapture;
  std::shared_ptr<const cg::Image> windowCapture;
};

// A frame read back as 8-bit RGBA with premultiplied alpha last, whatever the back end's order.
// The map's layer is opaque, so the screen shows the colour channels alone; blending leaves
// partial coverage in the alpha channel (at antialiased edges), which is read as opaque.
std::shared_ptr<const cg::Image> AsRGBA(const cg::Image& image) {
  REQUIRE(image.bitsPerPixel() == 32);
  const bool bgra = (image.bitmapInfo() & cg::kBitmapByteOrderMask) == cg::kBitmapByteOrder32Little;
  std::string bytes;
  bytes.reserve(static_cast<size_t>(image.width()) * image.height() * 4);
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.data()->bytes() + y * image.bytesPerRow();
    for (int x = 0; x < image.width(); ++x) {
      const uint8_t* p = row + x * 4;
      const uint8_t rgba[4] = {bgra ? p[2] : p[0], p[1], bgra ? p[0] : p[2], 255};
      bytes.append(reinterpret_cast<const char*>(rgba), 4);
    }
  }
  return cg::Image::create(image.width(), image.height(), 8, 32,
                           static_cast<size_t>(image.width()) * 4, cg::ColorSpace::deviceRGB(),
                           cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast),
                           platform::foundation::Data::create(std::move(bytes)));
}

struct Rgb {
  int r, g, b;
};

Rgb PixelAt(const cg::Image& rgba, cg::Point point) {
  const int x = static_cast<int>(point.x), y = static_cast<int>(point.y);
  REQUIRE(x >= 0);
  REQUIRE(y >= 0);
  REQUIRE(x < rgba.width());
  REQUIRE(y < rgba.height());
  const uint8_t* p = rgba.data()->bytes() + y * rgba.bytesPerRow() + x * 4;
  return {p[0], p[1], p[2]};
}

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// A view of kSide x kSide in the services' window drawing with the back end asked for, its
// renderer made (a Metal renderer is made off the main queue), `listener` its delegate.
std::shared_ptr<KVTMapView> GoldenView(kvt_map_view_testing::MapViewServices& f, bool metal,
                                       const std::shared_ptr<ReadyListener>& listener,
                                       double side = kSide) {
  auto options = f.options();
  options->setFrame({{0, 0}, {side, side}});
  auto view = KVTMapView::initWithOptions(options);
  REQUIRE(view != nullptr);
  REQUIRE(view->isMetalActive() == metal);
  f.window->addSubview(view);
  view->layoutIfNeeded();
  platform::foundation::RunLoop::main()->runUntil(
      [&] { return !VectorMapOf(*view)->isCreatingRenderer(); },
      std::chrono::steady_clock::now() + std::chrono::seconds(20));
  REQUIRE(VectorMapOf(*view)->entityRenderer() != nullptr);
  view->setDelegate(listener);
  return view;
}

// The view's frame once it says its picture is ready (readiness announced before the overlays
// came does not count), `settle` frames later, as 8-bit RGBA.
void WaitUntilReady(kvt_map_view_testing::MapViewServices& f, ReadyListener& listener, int settle) {
  listener.ready = false;
  REQUIRE(f.framesUntil([&] { return listener.ready; }));
  f.frames(settle);
}

// The view's last frame, as 8-bit RGBA.
std::shared_ptr<const cg::Image> Snapshot(KVTMapView& view) {
  auto snapshot = view.map()->gestureHandlerView()->imageFromSelfSnapshot();
  REQUIRE(snapshot != nullptr);
  REQUIRE(snapshot->CGImage() != nullptr);
  auto frame = AsRGBA(*snapshot->CGImage());
  REQUIRE(frame != nullptr);
  REQUIRE(frame->width() == static_cast<int>(kSide));
  REQUIRE(frame->height() == static_cast<int>(kSide));
  return frame;
}

std::shared_ptr<const cg::Image> FrameWhenReady(kvt_map_view_testing::MapViewServices& f,
                                                KVTMapView& view, ReadyListener& listener,
                                                int settle) {
  WaitUntilReady(f, listener, settle);
  return Snapshot(view);
}

void DrawHostOverlays(bool metal, const std::string& golden) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  auto listener = std::make_shared<ReadyListener>();
  auto view = GoldenView(f, metal, listener);
  view->setCamera(KVTCameraPosition::cameraWithLatitude(51.0, -1.0, 7));
  f.frames(4);

  // A green field west of the centre, a blue line across the north and a marker south-east.
  const KVTMarker::Coordinate fieldCorners[] = {
      {50.3, -1.9}, {50.3, -1.1}, {50.8, -1.1}, {50.8, -1.9}};
  auto field = KVTPolygon::polygonWithPath(KVTPath::pathWithVector(
      {fieldCorners[0], fieldCorners[1], fieldCorners[2], fieldCorners[3]}));
  field->setFillColor(Color::colorWithRed(0.1, 0.7, 0.2, 1));
  field->setStrokeWidth(0);
  field->setMap(view);
  const KVTMarker::Coordinate lineFrom{51.6, -1.9}, lineTo{51.6, -0.1};
  auto line = KVTPolyline::polylineWithPath(KVTPath::pathWithVector({lineFrom, lineTo}));
  line->setStrokeColor(Color::colorWithRed(0.1, 0.2, 0.9, 1));
  line->setStrokeWidth(6);
  line->setMap(view);
  const KVTMarker::Coordinate markerAt{50.6, -0.4};
  auto marker = KVTMarker::markerWithPosition(markerAt);
  marker->setMap(view);

  const auto frame = FrameWhenReady(f, *view, *listener, 0);

  // The picture is the host's overlays, not an empty map.
  auto projection = view->projection();
  const Rgb background = PixelAt(*frame, {2, 2});
  const cg::Point fieldCentre = projection->pointForCoordinate({50.55, -1.5});
  CHECK(Near(PixelAt(*frame, fieldCentre), {26, 179, 51}, 3));
  const cg::Point lineMiddle = projection->pointForCoordinate({51.6, -1.0});
  CHECK(Near(PixelAt(*frame, lineMiddle), {26, 51, 230}, 3));
  const cg::Point anchor = projection->pointForCoordinate(markerAt);
  const Rgb aboveAnchor = PixelAt(*frame, {anchor.x, anchor.y - 20});
  CHECK_FALSE(Near(aboveAnchor, background, 10));
  // Below its anchor the marker leaves the background alone.
  CHECK(Near(PixelAt(*frame, {anchor.x, anchor.y + 10}), background, 2));

  // The captures taken in the readiness callback show the same overlays.
  for (const auto& capture : {listener->viewCapture, listener->windowCapture}) {
    REQUIRE(capture != nullptr);
    CHECK(Near(PixelAt(*capture, fieldCentre), {26, 179, 51}, 3));
    CHECK(Near(PixelAt(*capture, lineMiddle), {26, 51, 230}, 3));
  }

  cg::MatchGoldenImage(*frame, std::string(KVT_SDK_GOLDEN_DIR) + "/" + golden, 2);
}

// Polylines whose paths hold coordinates that are no places (NaN, infinities, latitudes past
// the poles) beside a few real ones: the real ones alone draw; nothing crosses the world.
// The reports of the lines drawn, as their one logged lines.
std::vector<std::string> bad_path_reports;
bool CaptureBadPathReport(bool, const char*, const char*, long, const char*, const char* message) {
  bad_path_reports.push_back(message);
  return true;
}

void DrawBadPaths(bool metal, const std::string& golden) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  auto listener = std::make_shared<ReadyListener>();
  auto view = GoldenView(f, metal, listener);
  view->setCamera(KVTCameraPosition::cameraWithLatitude(51.0, -1.0, 7));
  f.frames(4);

  constexpr double kInf = INFINITY;
  const std::vector<std::vector<KVTMarker::Coordinate>> paths = {
      {{51.0, -1.0}, {NAN, NAN}},
      {{51.0, -1.0}, {kInf, -1.0}},
      {{51.0, -1.0}, {51.0, -kInf}},
      {{51.0, -1.0}, {91.0, -1.0}},
      {{51.0, -1.0}, {-95.0, 20.0}},
      // Two real points around a NaN: the line between them is what draws.
      {{51.6, -1.9}, {NAN, 3.0}, {51.6, -0.1}}};
  // Each path is drawn without its coordinate that is no place, and says so once, with the
  // value and the bound it passed.
  const char* const said[] = {
      "Left 1 of the 2 points of a host polyline out: the point at index 1 has latitude NaN",
      "the point at index 1 has latitude inf, past the bound of 90 degrees north or south",
      "the point at index 1 has longitude -inf, past every finite bound",
      "the point at index 1 has latitude 91, past the bound of 90 degrees north or south",
      "the point at index 1 has latitude -95, past the bound of 90 degrees north or south",
      "Left 1 of the 3 points of a host polyline out: the point at index 1 has latitude NaN",
  };
  KVTx_base::SetReportHooks({&CaptureBadPathReport, nullptr});
  std::vector<std::shared_ptr<KVTPolyline>> lines;
  for (const auto& path : paths) {
    auto line = KVTPolyline::polylineWithPath(KVTPath::pathWithVector(path));
    line->setStrokeColor(Color::colorWithRed(0.9, 0.1, 0.1, 1));
    line->setStrokeWidth(6);
    line->setMap(view);
    lines.push_back(line);
  }
  const auto frame = FrameWhenReady(f, *view, *listener, 20);
  KVTx_base::SetReportHooks({});
  REQUIRE(bad_path_reports.size() == std::size(said));
  for (size_t i = 0; i < std::size(said); ++i) {
    CAPTURE(bad_path_reports[i]);
    CHECK(bad_path_reports[i].find(said[i]) != std::string::npos);
  }

  // Red only in the band of the real line; the background everywhere else.
  auto projection = view->projection();
  const double band = projection->pointForCoordinate({51.6, -1.0}).y;
  CHECK(Near(PixelAt(*frame, projection->pointForCoordinate({51.6, -1.0})), {230, 26, 26}, 3));
  const Rgb background = PixelAt(*frame, {2, 2});
  int strays = 0;
  for (int y = 0; y < frame->height(); ++y) {
    if (std::abs(y - band) < 8) continue;
    for (int x = 0; x < frame->width(); ++x) {
      if (!Near(PixelAt(*frame, {static_cast<double>(x), static_cast<double>(y)}), background, 2)) {
        ++strays;
      }
    }
  }
  CHECK(strays == 0);
  cg::MatchGoldenImage(*frame, std::string(KVT_SDK_GOLDEN_DIR) + "/" + golden, 2);
}

// A stroked circle centred on the north pole, seen from high latitudes above the point where its
// ring starts and ends: it fills the polar cap, every longitude north of its ring, and nothing
// south of it; its outline is the ring alone, with no line up to the pole where the ring closes.
void DrawPoleCap(bool metal, const std::string& golden) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  auto listener = std::make_shared<ReadyListener>();
  auto view = GoldenView(f, metal, listener);

  // python3: 2000000 / 6371009 * 180 / math.pi = 17.99 degrees: the ring runs along 72.0 N.
  auto path = KVTPath::circlePathWithCenter({90, 0}, 2000000);
  const double seam = path->coordinateAtIndex(0).longitude;
  view->setCamera(KVTCameraPosition::cameraWithLatitude(75.0, seam, 3));
  f.frames(4);
  auto cap = KVTPolygon::polygonWithPath(path);
  cap->setFillColor(Color::colorWithRed(0.1, 0.7, 0.2, 1));
  cap->setStrokeColor(Color::colorWithRed(0.9, 0.1, 0.1, 1));
  cap->setStrokeWidth(4);
  cap->setMap(view);
  const auto frame = FrameWhenReady(f, *view, *listener, 4);

  auto projection = view->projection();
  const Rgb background = PixelAt(*frame, {2, kSide - 2});
  const Rgb green{26, 179, 51}, red{230, 26, 26};
  for (const double offset : {-20.0, 0.0, 20.0}) {
    CAPTURE(offset);
    CHECK(Near(PixelAt(*frame, projection->pointForCoordinate({77, seam + offset})), green, 3));
    CHECK(Near(PixelAt(*frame, projection->pointForCoordinate({72, seam + offset})), red, 3));
    CHECK(
        Near(PixelAt(*frame, projection->pointForCoordinate({69, seam + offset})), background, 2));
  }
  // Up the seam's meridian from just north of the ring to the top of the view: fill only.
  const cg::Point ring = projection->pointForCoordinate({72, seam});
  for (double y = 1; y < ring.y - 6; ++y) {
    CAPTURE(y);
    CHECK(Near(PixelAt(*frame, {ring.x, y}), green, 3));
  }
  CHECK(Near(PixelAt(*frame, {2, 2}), green, 3));
  CHECK(Near(PixelAt(*frame, {kSide - 2, 2}), green, 3));
  cg::MatchGoldenImage(*frame, std::string(KVT_SDK_GOLDEN_DIR) + "/" + golden, 2);
}

// The on-map controls over a 512 x 512 map turned to bearing 30: the compass in the top right
// corner with its needle turned 30 degrees anticlockwise, the my-location button in the bottom
// right and the logo in the bottom left, in the window's picture (golden
// map_view_controls_{dark,light}_{gl,metal}.png: the dark or the light logo and text). Back at
// north the compass fades out 2 s later, unless it is to stay.
constexpr double kControlsSide = 512;

cg::Point CentreInWindow(const platform::uikit::View& view) {
  const auto frame = view.convertRectToView(view.bounds(), nullptr);
  return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
}

void DrawControls(bool metal, bool lightText, const std::string& golden) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  f.window->setFrame({{0, 0}, {kControlsSide, kControlsSide}});
  auto listener = std::make_shared<ReadyListener>();
  auto view = GoldenView(f, metal, listener, kControlsSide);
  view->setCamera(KVTCameraPosition::cameraWithLatitude(51.0, -1.0, 7, 30, 0));
  auto settings = view->settings();
  settings->setCompassButton(true);
  settings->setMyLocationButton(true);
  auto& panel = *settings->settingsView();
  panel.setLightTextOnDarkBackground(lightText);
  WaitUntilReady(f, *listener, 20);
  const auto picture = [&] {
    auto frame = AsRGBA(*Capture(*f.window->layer(), kControlsSide));
    REQUIRE(frame != nullptr);
    return frame;
  };
  const auto frame = picture();

  const auto window = [](const platform::uikit::View& v) {
    return v.convertRectToView(v.bounds(), nullptr);
  };
  const cg::Rect compass = window(*panel.compass());
  const cg::Rect location = window(*panel.location());
  const cg::Rect logo = window(*panel.logo());
  CHECK(compass.origin.x + compass.size.width == kControlsSide);
  CHECK(compass.origin.y == 0);
  CHECK(location.origin.x + location.size.width == kControlsSide - 10);
  CHECK(location.origin.y + location.size.height == kControlsSide - 10);
  CHECK(logo.origin.x == 5);
  CHECK(logo.origin.y + logo.size.height == kControlsSide - 5);

  // The needle's tip 10 points from its centre lies 30 degrees anticlockwise of straight up;
  // straight up is the compass's white face.
  const cg::Point pivot = CentreInWindow(*panel.compass()->needle());
  const Rgb red{219, 68, 55}, white{255, 255, 255};
  CHECK(
      Near(PixelAt(*frame, {pivot.x - 10 * std::sin(M_PI / 6), pivot.y - 10 * std::cos(M_PI / 6)}),
           red, 40));
  CHECK(Near(PixelAt(*frame, {pivot.x, pivot.y - 10}), white, 3));
  CHECK(Near(PixelAt(*frame, {pivot.x + 12, pivot.y}), white, 3));
  // The my-location button is a white disc.
  CHECK(Near(PixelAt(*frame, {location.origin.x + 8, location.origin.y + location.size.height / 2}),
             white, 3));
  cg::MatchGoldenImage(*frame, std::string(KVT_SDK_GOLDEN_DIR) + "/" + golden, 2);

  // North: the compass stays 2 s, then is gone; the map shows through where it was.
  view->setCamera(KVTCameraPosition::cameraWithLatitude(51.0, -1.0, 7, 0, 0));
  f.frames(60);
  CHECK_FALSE(panel.compass()->isHidden());
  f.frames(120);
  CHECK(panel.compass()->isHidden());
  const Rgb background = PixelAt(*frame, {kControlsSide / 2, 4});
  CHECK(Near(PixelAt(*picture(), {pivot.x + 12, pivot.y}), background, 3));
  settings->setCompassButtonHiddenWhenNorth(false);
  f.frames(20);
  const auto shown = picture();
  CHECK(Near(PixelAt(*shown, {pivot.x + 12, pivot.y}), white, 3));
  CHECK(Near(PixelAt(*shown, {pivot.x, pivot.y - 10}), red, 40));
}

constexpr char kControlsTest[] =
    "the compass, my-location button and logo over a turned map match the golden frames";
TEST_CASE(kControlsTest) {
  InFreshProcess(kControlsTest, 1,
                 [] { DrawControls(false, false, "map_view_controls_dark_gl.png"); });
  InFreshProcess(kControlsTest, 2,
                 [] { DrawControls(false, true, "map_view_controls_light_gl.png"); });
  InFreshProcess(kControlsTest, 3,
                 [] { DrawControls(true, false, "map_view_controls_dark_metal.png"); },
                 {kvt_map_view_testing::kMetalDeviceEnvironment});
  InFreshProcess(kControlsTest, 4,
                 [] { DrawControls(true, true, "map_view_controls_light_metal.png"); },
                 {kvt_map_view_testing::kMetalDeviceEnvironment});
}

// A polygon drawn with the kit's resources on GL: its fill is tessellated when it first draws
// and when its geometry changes, never for a new colour, width or z-index.
void ChangePolygon() {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(false));
  auto options = f.options();
  options->setFrame({{0, 0}, {kSide, kSide}});
  auto view = KVTMapView::initWithOptions(options);
  REQUIRE(view != nullptr);
  f.window->addSubview(view);
  view->layoutIfNeeded();
  REQUIRE(VectorMapOf(*view)->entityRenderer() != nullptr);
  view->setCamera(KVTCameraPosition::cameraWithLatitude(51.0, -1.0, 7));
  f.frames(4);
  const uint64_t before_polygon = kvtcore::vector::KVTContourList::TriangulationCount();
  auto polygon = KVTPolygon::polygonWithPath(
      KVTPath::pathWithVector({{50.3, -1.9}, {50.3, -1.1}, {50.8, -1.1}, {50.8, -1.9}}));
  polygon->setFillColor(Color::colorWithRed(1, 0, 0, 1));
  polygon->setMap(view);
  f.frames(4);
  CHECK(kvtcore::vector::KVTContourList::TriangulationCount() > before_polygon);

  struct Change {
    const char* what;
    std::function<void()> apply;
    bool tessellates;
  };
  const Change changes[] = {
      {"fill colour", [&] { polygon->setFillColor(Color::colorWithRed(0, 0, 1, 1)); }, false},
      {"stroke width", [&] { polygon->setStrokeWidth(5); }, false},
      {"z-index", [&] { polygon->setZIndex(4); }, false},
      {"path",
       [&] {
         polygon->setPath(KVTPath::pathWithVector({{50.2, -1.9}, {50.8, -1.1}, {50.8, -1.9}}));
       },
       true},
      {"geodesic", [&] { polygon->setGeodesic(true); }, true},
  };
  for (const Change& change : changes) {
    CAPTURE(change.what);
    const uint64_t before = kvtcore::vector::KVTContourList::TriangulationCount();
    change.apply();
    f.frames(4);
    CHECK((kvtcore::vector::KVTContourList::TriangulationCount() > before) == change.tessellates);
  }
}

// A large polygon (a fill of two pieces, an outline simplified in the background) given a new
// width and fill colour, animated, draws the same frame as the polygon first drawn in them: what
// the restyle kept of its outline and fill is what a first drawing makes.
void RestyleLargePolygon(bool metal) {
  kvtcore::renderer::testing::ScopedKitResourceDirectory kit{CoreResources()};
  kvt_map_view_testing::MapViewServices f(
      KVTVectorMapSharedResourceCacheImpl::initWithMetalActive(metal));
  auto view = GoldenView(f, metal, std::make_shared<ReadyListener>());
  view->setCamera(KVTCameraPosition::cameraWithLatitude(51.0, -1.0, 7));
  f.frames(4);
  std::vector<KVTMarker::Coordinate> ring;
  constexpr int kPoints = 70000;
  for (int k = 0; k < kPoints; ++k) {
    const double angle = 2 * M_PI * k / kPoints;
    ring.push_back({51 + 0.5 * std::sin(angle), -1 + 0.8 * std::cos(angle)});
  }
  const auto path = KVTPath::pathWithVector(ring);
  const auto polygonOf = [&](double width, const std::shared_ptr<Color>& fill) {
    auto polygon = KVTPolygon::polygonWithPath(path);
    polygon->setStrokeColor(Color::colorWithRed(0.1, 0.2, 0.9, 1));
    polygon->setStrokeWidth(width);
    polygon->setFillColor(fill);
    return polygon;
  };
  const auto green = Color::colorWithRed(0.1, 0.7, 0.2, 1);
  // The fill's two pieces and the outline.
  const auto drawnWhole = [&] {
    const auto instances = view->markupProvider()->behavior()->GetInstances();
    return instances.size() == 1 && instances[0]->GetEntitiesForTesting().size() == 3;
  };
  const auto frameOf = [&](KVTPolygon& polygon) {
    REQUIRE(f.framesUntil([&] { return !polygon.layer()->hasAnimations(); }));
    REQUIRE(f.framesUntil([&] {
      f.frames(2);
      return drawnWhole();
    }));
    f.frames(2);
    return Snapshot(*view);
  };

  auto restyled = polygonOf(3, Color::colorWithRed(0.9, 0.1, 0.1, 1));
  restyled->setMap(view);
  frameOf(*restyled);
  restyled->setStrokeWidth(6);
  restyled->setFillColor(green);
  const auto after = frameOf(*restyled);
  restyled->setMap(nullptr);
  f.frames(4);

  auto fresh = polygonOf(6, green);
  fresh->setMap(view);
  const auto first = frameOf(*fresh);
  const auto projection = view->projection();
  CHECK(Near(PixelAt(*first, projection->pointForCoordinate({51, -1})), {26, 179, 51}, 3));
  CHECK(Near(PixelAt(*first, projection->pointForCoordinate({51.5, -1})), {26, 51, 230}, 3));
  int differing = 0;
  for (int y = 0; y < first->height(); ++y) {
    for (int x = 0; x < first->width(); ++x) {
      const Rgb a = PixelAt(*after, {static_cast<double>(x), static_cast<double>(y)});
      const Rgb b = PixelAt(*first, {static_cast<double>(x), static_cast<double>(y)});
      if (!Near(a, b, 0)) ++differing;
    }
  }
  CHECK(differing == 0);
}

constexpr char kRestyleTest[] =
    "a large polygon given a new width and fill colour draws as one first drawn in them";
TEST_CASE(kRestyleTest) {
  InFreshProcess(kRestyleTest, 1, [] { RestyleLargePolygon(false); });
  InFreshProcess(kRestyleTest, 2, [] { RestyleLargePolygon(true); },
                 {kvt_map_view_testing::kMetalDeviceEnvironment});
}

constexpr char kPolygonTest[] =
    "a polygon's colour, width and z-index changes reuse its fill triangles; its path's do not";
TEST_CASE(kPolygonTest) {
  InFreshProcess(kPolygonTest, 1, [] { ChangePolygon(); });
}

constexpr char kBadPathsTest[] = "coordinates that are no places draw no line across the world";
TEST_CASE(kBadPathsTest) {
  InFreshProcess(kBadPathsTest, 1, [] { DrawBadPaths(false, "map_view_bad_paths_gl.png"); });
  InFreshProcess(kBadPathsTest, 2, [] { DrawBadPaths(true, "map_view_bad_paths_metal.png"); },
                 {kvt_map_view_testing::kMetalDeviceEnvironment});
}

constexpr char kPoleCapTest[] =
    "a stroked circle centred on a pole fills the polar cap and strokes its ring alone";
TEST_CASE(kPoleCapTest) {
  InFreshProcess(kPoleCapTest, 1, [] { DrawPoleCap(false, "map_view_pole_cap_gl.png"); });
}

constexpr char kGoldenTest[] =
    "a host's marker, polyline and polygon on a map view match the golden frame of each back end";
TEST_CASE(kGoldenTest) {
  InFreshProcess(kGoldenTest, 1, [] { DrawHostOverlays(false, "map_view_gl.png"); });
  InFreshProcess(kGoldenTest, 2, [] { DrawHostOverlays(true, "map_view_metal.png"); },
                 {kvt_map_view_testing::kMetalDeviceEnvironment});
}

}  // namespace kvt_map_view_golden_test
