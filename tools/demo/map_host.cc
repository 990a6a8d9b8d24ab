#include "tools/demo/map_host.h"

#include "Vector/base/KVTMapEntityProviders.h"
#include "kit/KVTKitProviders.h"
#include "mapview/KVTCompassButton.h"
#include "mapview/KVTCopyrightOverlay.h"
#include "mapview/KVTMapStability.h"
#include "mapview/KVTUISettingsView.h"
#include "mapview/KVTVectorMapView.h"
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/button.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "platform/uikit/window.h"
#include "sdk/api/mapview/KVTMapLayer.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/startup/KVTServices.h"
#include "tools/demo/panorama_host.h"
#include "tools/demo/timeline.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace kvt_demo {
namespace {

using Coordinate = platform::corelocation::LocationCoordinate2D;
using SteadyClock = std::chrono::steady_clock;

// The demo's city (kCountryCamera) is one of data/mapserver/places.json: at a whole zoom of the
// sample data (0-8) its view holds the Atlantic, the land around the Tagus and the
// Portuguese-Spanish border. A whole zoom keeps the area colours of both back ends alike. The
// host's shapes stand around it.
constexpr double kSidePoints = kViewSidePoints;
// Ready does not wait for the labels fading in (half a second from their placing): the picture
// is taken once the last of them shows in full.
constexpr auto kLabelFadeIn = std::chrono::seconds(1);
// A point on the blue stroke of the logo image's first ring (tools/gen_kit_images.py).
constexpr double kLogoRingX = 12.5;
constexpr double kLogoRingY = 11;

// Where the picture must show the base map: open sea west of the coast, land north of the
// city away from the host's shapes, and a vertex of the border east of it.
constexpr Coordinate kWater{38.6, -11.0};
constexpr Coordinate kLand{39.6, -8.6};
constexpr Coordinate kBorder{38.715, -7.281};

// The host's shapes, in colours the base map's style never uses. The polyline crosses the city
// a third of the way along, so its midpoint lies clear of the marker.
constexpr Coordinate kPolylineStart{38.40, -9.90};
constexpr Coordinate kPolylineEnd{39.3669, -7.6179};
constexpr uint32_t kPolylineRGB = 0xD62828;
constexpr double kPolylineWidth = 6;
// South-east of the city, inland.
constexpr Coordinate kPolygon[] = {{38.05, -8.60}, {38.05, -8.00}, {38.35, -8.00}, {38.35, -8.60}};
constexpr uint32_t kPolygonFillRGB = 0x2A9D8F;
constexpr double kPolygonFillAlpha = 0.8;
constexpr uint32_t kPolygonStrokeRGB = 0x264653;
constexpr double kPolygonStrokeWidth = 2;
constexpr uint32_t kMarkerRGB = 0x7B2CBF;
// The host's marker stands offshore, west of the city: a marker takes no part in placing the
// map's names, and one on a place would hide its name.
constexpr Coordinate kMarkerPosition{38.95, -9.55};
// A place whose name an advanced marker covers: the marker's collision label, which always
// shows, hides the map's label there. Its image is a block centred on the place: Faro, on the
// south coast, away from the places the demo's check looks for.
constexpr Coordinate kCoveredPlace{37.0187, -7.9272};
constexpr uint32_t kCoveringMarkerRGB = 0x3A0CA3;
constexpr int kCoveringMarkerSide = 40;
// Optional advanced markers, shown only while the labeler places their collision labels: one
// in the clear (where no place is named), and one just east of the covering marker, whose
// label overlaps the covering one and so never shows (where its image would be, the map stays).
constexpr Coordinate kOptionalClear{38.30, -7.30};
constexpr Coordinate kOptionalCovered{37.0187, -7.6272};
constexpr uint32_t kOptionalMarkerRGB = 0xF77F00;
constexpr int kOptionalMarkerSide = 20;
// Coloured map dots, placed by the labeler with the map's names. A required dot has the lowest
// rank and may not overlap, so it gives way to every label it meets: the one on the city's icon
// never shows, and the city's name and icon do. An ordinary dot may overlap and always shows;
// the one here is in the clear.
constexpr Coordinate kDotOnPlace{kCityLatitude, kCityLongitude};
constexpr Coordinate kDotClear{38.95, -7.45};
constexpr uint8_t kDotBlank = 1;    // "measle_blank"
constexpr uint8_t kDotWithDot = 4;  // "measle_dot"
// The marker's image: a plain block that stands on its anchor (bottom centre).
constexpr int kMarkerWidth = 16;
constexpr int kMarkerHeight = 24;

std::shared_ptr<platform::uikit::Color> ColorOf(uint32_t rgb, double alpha = 1) {
  return platform::uikit::Color::colorWithRed(
      ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

std::string Hex(uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof(text), "#%06X", rgb & 0xFFFFFF);
  return text;
}

std::unique_ptr<platform::coregraphics::BitmapContext> RGBAContext(int width, int height) {
  return platform::coregraphics::BitmapContext::create(
      nullptr, width, height, 8, static_cast<size_t>(width) * 4,
      platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
}

// A plain block of one colour.
std::shared_ptr<platform::uikit::Image> BlockImage(int width, int height, uint32_t rgb) {
  auto context = RGBAContext(width, height);
  if (context == nullptr) return nullptr;
  context->fillRect({{0, 0}, {static_cast<double>(width), static_cast<double>(height)}},
                    *ColorOf(rgb)->CGColor());
  return platform::uikit::Image::imageWithCGImage(context->createImage());
}

// Hears the one delegate call the demo waits for.
class ReadyDelegate final : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override { return method == Method::kMapViewSnapshotReady; }
  void mapViewSnapshotReady(KVTMapView&) override {
    if (readyAt) return;
    readyAt = SteadyClock::now();
    readyWall = WallSeconds();
  }
  std::optional<SteadyClock::time_point> readyAt;
  double readyWall = 0;
};

// Follows the map's instability reasons: the first report without "no renderer" marks the
// first frame, and the last report says what still holds the map back. Each change goes on
// the timeline.
class StabilityWatch {
 public:
  explicit StabilityWatch(HostRecorder& recorder) {
    token_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kKVTMapStabilityDidChangeNotification, nullptr,
        [this, &recorder](const platform::foundation::Notification& notification) {
          uint32_t update = 0;
          KVTMapInstabilityGetNotificationReasons(notification, &state_, &update);
          recorder.Mark("unsettled by: " + KVTMapInstabilityShortDescriptionForReasons(state_));
          if (!firstFrameAt_ && (state_ & kKVTMapInstabilityNoRenderer) == 0) {
            firstFrameAt_ = SteadyClock::now();
            recorder.Mark("first frame");
          }
        });
  }
  ~StabilityWatch() {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token_);
  }
  StabilityWatch(const StabilityWatch&) = delete;
  StabilityWatch& operator=(const StabilityWatch&) = delete;

  uint32_t state() const { return state_; }
  std::optional<SteadyClock::time_point> firstFrameAt() const { return firstFrameAt_; }

 private:
  platform::foundation::NotificationCenter::Token token_;
  uint32_t state_ = kKVTMapInstabilityNoRenderer;
  std::optional<SteadyClock::time_point> firstFrameAt_;
};

double SecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f", seconds);
  return text;
}

void CollectAccessibilityElements(
    platform::uikit::View& view,
    std::vector<platform::uikit::View::AccessibilityElementReading>& out) {
  if (view.accessibilityElementsHidden()) return;
  const size_t count = view.accessibilityElementCount();
  for (size_t i = 0; i < count; ++i) {
    if (auto reading = view.accessibilityElementReadingAtIndex(i)) out.push_back(*reading);
  }
  for (const auto& subview : view.subviews()) CollectAccessibilityElements(*subview, out);
}

void AppendJSONString(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
}

std::string AccessibilityReadingsJSON(
    const std::vector<platform::uikit::View::AccessibilityElementReading>& readings) {
  std::string out = "[";
  for (size_t i = 0; i < readings.size(); ++i) {
    const auto& r = readings[i];
    out += i == 0 ? "\n" : ",\n";
    out += "  {\"label\": ";
    AppendJSONString(out, r.label);
    char frame[160];
    std::snprintf(frame, sizeof(frame), ", \"frame\": [%.2f, %.2f, %.2f, %.2f]}", r.frame.origin.x,
                  r.frame.origin.y, r.frame.size.width, r.frame.size.height);
    out += frame;
  }
  out += "\n]\n";
  return out;
}

int WriteLabels(KVTMapView& view, const std::filesystem::path& path, const std::string& name,
                size_t* count);

}  // namespace

void PrintSummary(std::FILE* summary, const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  if (summary != nullptr) {
    std::fprintf(summary, "%s\n", line.c_str());
    std::fflush(summary);
  }
}

bool WriteFileAtomically(const std::filesystem::path& path, const uint8_t* bytes, size_t length,
                         std::string* error) {
  const std::filesystem::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    if (!out) {
      *error = "cannot write " + partial.string();
      return false;
    }
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    if (!out.flush()) {
      *error = "cannot write " + partial.string();
      return false;
    }
  }
  std::error_code code;
  std::filesystem::rename(partial, path, code);
  if (code) {
    *error = "cannot write " + path.string() + ": " + code.message();
    return false;
  }
  return true;
}

int WriteMapPicture(KVTMapView& view, const std::filesystem::path& path, std::string* error) {
  // A host's screenshot: the map layer's screenshot notifications cover the map with the
  // renderer's own picture while the layer tree is drawn.
  auto layer = std::dynamic_pointer_cast<KVTMapLayer>(view.layer());
  auto bitmap = RGBAContext(static_cast<int>(kSidePoints), static_cast<int>(kSidePoints));
  if (layer == nullptr || bitmap == nullptr) {
    *error = "the map view has no layer to draw";
    return 1;
  }
  layer->renderInContext(*bitmap);
  const auto png = platform::coregraphics::CreatePNGDataWithImage(*bitmap->createImage());
  if (png == nullptr) {
    *error = "the picture could not be encoded as PNG";
    return 1;
  }
  return WriteFileAtomically(path, png->bytes(), png->length(), error) ? 0 : 3;
}

int RunMapHost(const MapHostOptions& options) {
  const std::string& name = options.backend;
  const auto started = SteadyClock::now();
  const auto deadline = started + std::chrono::seconds(options.deadlineSeconds);

  // The kit's directories live under the home the host chooses before the kit first asks.
  platform::foundation::FileManager::setHomeDirectory(options.home);
  // The kit reads the idiom once, when it first asks.
  if (options.padIdiom) {
    platform::uikit::Device::currentDevice().setUserInterfaceIdiom(
        platform::uikit::UserInterfaceIdiom::kPad);
  }
  KVTInstallKitProviders();
  KVTServices::setMetalRendererEnabled(options.metal);
  KVTServices::provideAPIKey("demo-api-key");

  platform::uikit::Screen::mainScreen().setScale(1);
  auto window = platform::uikit::Window::initWithFrame({{0, 0}, {kSidePoints, kSidePoints}});
  window->makeKeyAndVisible();

  HostRecorder recorder;
  StabilityWatch stability(recorder);
  auto delegate = std::make_shared<ReadyDelegate>();
  auto viewOptions = KVTMapViewOptions::init();
  viewOptions->setFrame({{0, 0}, {kSidePoints, kSidePoints}});
  const MapCamera& camera = options.camera;
  viewOptions->setCamera(KVTCameraPosition::cameraWithLatitude(
      camera.latitude, camera.longitude, camera.zoom, camera.bearing, camera.viewingAngle));
  auto view = KVTMapView::initWithOptions(viewOptions);
  if (view == nullptr) {
    std::fprintf(stderr, "demo: %s: the kit made no map view\n", name.c_str());
    return 1;
  }
  if (view->isMetalActive() != options.metal) {
    std::fprintf(stderr, "demo: %s: the kit draws with %s instead (see its report above)\n",
                 name.c_str(), view->isMetalActive() ? "Metal" : "GL");
    return 1;
  }
  view->setDelegate(delegate);
  window->addSubview(view);
  view->layoutIfNeeded();
  // The map's own controls: the compass, kept while the map faces north, beside the logo.
  view->settings()->setCompassButton(true);
  view->settings()->setCompassButtonHiddenWhenNorth(false);

  // Kept alive until the run ends: the map shows what its host holds.
  std::shared_ptr<KVTMarker> marker;
  std::shared_ptr<KVTPolyline> polyline;
  std::shared_ptr<KVTPolygon> polygon;
  std::shared_ptr<KVTAdvancedMarker> covering;
  std::vector<std::shared_ptr<KVTAdvancedMarker>> optional;
  if (!options.baseMapOnly) {
    covering = KVTAdvancedMarker::markerWithPosition(kCoveredPlace);
    covering->setIcon(BlockImage(kCoveringMarkerSide, kCoveringMarkerSide, kCoveringMarkerRGB));
    covering->setGroundAnchor({0.5, 0.5});
    covering->setCollisionBehavior(kKVTCollisionBehaviorRequiredAndHidesOptional);
    covering->setMap(view);
    for (const Coordinate& position : {kOptionalClear, kOptionalCovered}) {
      auto marker = KVTAdvancedMarker::markerWithPosition(position);
      marker->setIcon(BlockImage(kOptionalMarkerSide, kOptionalMarkerSide, kOptionalMarkerRGB));
      marker->setGroundAnchor({0.5, 0.5});
      marker->setCollisionBehavior(kKVTCollisionBehaviorOptionalAndHidesLowerPriority);
      marker->setMap(view);
      optional.push_back(std::move(marker));
    }
    if (const auto& points = view->map()->pointsEntityProvider()) {
      points->setPoints({{kDotOnPlace.latitude, kDotOnPlace.longitude, kDotBlank, 1, 0},
                         {kDotClear.latitude, kDotClear.longitude, kDotWithDot, 0, 0}});
    }
    marker = KVTMarker::markerWithPosition(kMarkerPosition);
    marker->setIcon(BlockImage(kMarkerWidth, kMarkerHeight, kMarkerRGB));
    marker->setMap(view);
    polyline =
        KVTPolyline::polylineWithPath(KVTPath::pathWithVector({kPolylineStart, kPolylineEnd}));
    polyline->setStrokeWidth(kPolylineWidth);
    polyline->setStrokeColor(ColorOf(kPolylineRGB));
    polyline->setMap(view);
    polygon = KVTPolygon::polygonWithPath(
        KVTPath::pathWithVector(std::vector<Coordinate>(std::begin(kPolygon), std::end(kPolygon))));
    polygon->setFillColor(ColorOf(kPolygonFillRGB, kPolygonFillAlpha));
    polygon->setStrokeColor(ColorOf(kPolygonStrokeRGB));
    polygon->setStrokeWidth(kPolygonStrokeWidth);
    polygon->setMap(view);
  }

  // The display link ticks on the main run loop's timers; tiles and services answer through
  // its queue.
  auto loop = platform::foundation::RunLoop::main();
  while (!delegate->readyAt && SteadyClock::now() < deadline) {
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
  }
  if (!delegate->readyAt) {
    std::fprintf(stderr,
                 "demo: %s: the map did not settle within %d s; open instability reasons: %s\n",
                 name.c_str(), options.deadlineSeconds,
                 KVTMapInstabilityShortDescriptionForReasons(stability.state()).c_str());
    return 2;
  }

  // What the end-to-end check reads: where the demo's things lie on screen.
  const auto projection = view->projection();
  const auto point = [&](const char* what, Coordinate coordinate) {
    const auto p = projection->pointForCoordinate(coordinate);
    std::printf("%s: point %s %.2f %.2f\n", name.c_str(), what, p.x, p.y);
  };
  const auto segment = [&](const std::string& what, Coordinate a, Coordinate b) {
    const auto p = projection->pointForCoordinate(a);
    const auto q = projection->pointForCoordinate(b);
    std::printf("%s: segment %s %.2f %.2f %.2f %.2f\n", name.c_str(), what.c_str(), p.x, p.y, q.x,
                q.y);
  };
  std::printf("%s: city %s %.4f %.4f zoom %g\n", name.c_str(), camera.name, camera.latitude,
              camera.longitude, camera.zoom);
  // Where the controls' pictures lie: the needle's pivot and the logo's first ring.
  const auto& panel = *view->settings()->settingsView();
  const auto inWindow = [](const platform::uikit::View& control, double x, double y) {
    const auto frame = control.convertRectToView(control.bounds(), nullptr);
    return platform::coregraphics::Point{frame.origin.x + x, frame.origin.y + y};
  };
  const auto& needle = *panel.compass()->needle();
  const auto pivot =
      inWindow(needle, needle.bounds().size.width / 2, needle.bounds().size.height / 2);
  const auto ring = inWindow(*panel.logo(), kLogoRingX, kLogoRingY);
  std::printf("%s: point compass_pivot %.2f %.2f\n", name.c_str(), pivot.x, pivot.y);
  std::printf("%s: point logo_ring %.2f %.2f\n", name.c_str(), ring.x, ring.y);
  // The frames of the controls on show, which the map's labels keep clear of.
  for (const auto& frame : panel.controlFrames()) {
    const auto inView = panel.convertRectToView(frame, nullptr);
    std::printf("%s: control %.2f %.2f %.2f %.2f\n", name.c_str(), inView.origin.x, inView.origin.y,
                inView.size.width, inView.size.height);
  }
  // The attribution text, where the device shows it: its frame and what it reads.
  if (const auto& copyright = panel.copyright()) {
    const auto& label = *copyright->label();
    const auto frame = label.convertRectToView(label.bounds(), nullptr);
    std::printf("%s: attribution %.2f %.2f %.2f %.2f %s\n", name.c_str(), frame.origin.x,
                frame.origin.y, frame.size.width, frame.size.height, label.text().c_str());
  }
  // The host's shapes and the country map's probe points.
  if (!options.baseMapOnly) {
    std::printf("%s: colours polyline=%s polygon_fill=#%02X%s polygon_stroke=%s marker=%s "
                "covering_marker=%s optional_marker=%s\n",
                name.c_str(), Hex(kPolylineRGB).c_str(),
                static_cast<int>(kPolygonFillAlpha * 255 + 0.5), Hex(kPolygonFillRGB).c_str() + 1,
                Hex(kPolygonStrokeRGB).c_str(), Hex(kMarkerRGB).c_str(),
                Hex(kCoveringMarkerRGB).c_str(), Hex(kOptionalMarkerRGB).c_str());
    std::printf("%s: widths polyline=%g polygon_stroke=%g marker=%dx%d\n", name.c_str(),
                kPolylineWidth, kPolygonStrokeWidth, kMarkerWidth, kMarkerHeight);
    point("marker_anchor", kMarkerPosition);
    point("covering_marker", kCoveredPlace);
    point("optional_clear", kOptionalClear);
    point("optional_covered", kOptionalCovered);
    point("dot_on_place", kDotOnPlace);
    point("dot_clear", kDotClear);
    point("polyline_midpoint", {(kPolylineStart.latitude + kPolylineEnd.latitude) / 2,
                                (kPolylineStart.longitude + kPolylineEnd.longitude) / 2});
    point("polygon_inside", {(kPolygon[0].latitude + kPolygon[2].latitude) / 2,
                             (kPolygon[0].longitude + kPolygon[2].longitude) / 2});
    point("water", kWater);
    point("land", kLand);
    point("border", kBorder);
    segment("polyline", kPolylineStart, kPolylineEnd);
    for (size_t i = 0; i < std::size(kPolygon); ++i) {
      segment("polygon_edge", kPolygon[i], kPolygon[(i + 1) % std::size(kPolygon)]);
    }
  }
  recorder.Mark("ready", delegate->readyWall);
  if (!recorder.Write(options.home / kTimelineFile)) {
    std::fprintf(stderr, "demo: %s: cannot write its timeline into %s\n", name.c_str(),
                 options.home.c_str());
    return 3;
  }
  const auto ready = *delegate->readyAt;
  const auto firstFrame = stability.firstFrameAt().value_or(ready);
  std::printf("%s: first frame after %.2f s, snapshot ready after %.2f s\n", name.c_str(),
              SecondsBetween(started, firstFrame), SecondsBetween(started, ready));
  std::fflush(stdout);

  if (options.whenReady) return options.whenReady(*view);

  const auto faded = SteadyClock::now() + kLabelFadeIn;
  while (SteadyClock::now() < faded) {
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
  }
  std::string error;
  if (const int status = WriteMapPicture(*view, options.picture, &error); status != 0) {
    std::fprintf(stderr, "demo: %s: %s\n", name.c_str(), error.c_str());
    return status;
  }
  std::string summary = name + ": " + options.picture.string() + " ready after " +
                        Seconds(SecondsBetween(started, ready)) + " s";
  if (!options.labels.empty()) {
    size_t labels = 0;
    const int status = WriteLabels(*view, options.labels, name, &labels);
    if (status != 0) return status;
    // What the picture shows: GL places labels (a screen reader reads them) but draws none.
    summary += options.metal
                   ? ", " + std::to_string(labels) + " labels drawn"
                   : ", no labels drawn (GL draws none; " + std::to_string(labels) + " placed)";
  }
  PrintSummary(options.summary, summary);
  if (options.panoramaPicture.empty()) return 0;
  PanoramaHostOptions panorama;
  panorama.backend = name;
  panorama.metal = options.metal;
  panorama.picture = options.panoramaPicture;
  panorama.summary = options.summary;
  return RunPanoramaHost(panorama);
}

namespace {

// As a screen reader finds them: the host turns the map's elements on, then every container
// in the view tree is asked for its elements.
int WriteLabels(KVTMapView& view, const std::filesystem::path& path, const std::string& name,
                size_t* count) {
  auto loop = platform::foundation::RunLoop::main();
  view.setAccessibilityElementsHidden(false);
  // Placed labels reach the view's elements through the main queue, and a label popping in
  // grows its frame as it goes: read until the list, frames included, has held still for half
  // a second (at most 5 s).
  std::vector<platform::uikit::View::AccessibilityElementReading> readings;
  const auto readUntil = SteadyClock::now() + std::chrono::seconds(5);
  std::string json;
  auto stillSince = SteadyClock::now();
  while (true) {
    readings.clear();
    CollectAccessibilityElements(view, readings);
    std::string reading = AccessibilityReadingsJSON(readings);
    const auto now = SteadyClock::now();
    if (reading != json) {
      json = std::move(reading);
      stillSince = now;
    }
    if (now - stillSince >= std::chrono::milliseconds(500) || now >= readUntil) break;
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
  }
  std::string error;
  if (!WriteFileAtomically(path, reinterpret_cast<const uint8_t*>(json.data()), json.size(),
                           &error)) {
    std::fprintf(stderr, "demo: %s: %s\n", name.c_str(), error.c_str());
    return 3;
  }
  std::printf("%s: labels %zu %s\n", name.c_str(), readings.size(), path.c_str());
  *count = readings.size();
  return 0;
}

}  // namespace

}  // namespace kvt_demo
