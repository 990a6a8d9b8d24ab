// The viewer: the map in a window, moved by hand. A host of the kit like the demo: it starts the
// local map-data service, points the kit at it, and shows one map view filling an X11 window,
// drawn on the back end chosen at start: the Metal-shaped device, the kit's default, or GL ES
// with --gl (which draws no place names). The map presents its frames straight into the
// window; the viewer only lays the map's controls (compass, info windows, attribution) over
// them, redrawn when they may have changed.
//
//   kvt_viewer [--gl | --metal] [--size <width>x<height>] [--home <directory>]
//              [--screenshot <directory>]
//
// Mouse: left drag pans, the wheel zooms about the pointer, right drag (or shift + left drag)
// rotates and tilts, a double click zooms in; a click on a marker or the compass taps it.
// Keys: arrows pan, + and - zoom, N turns north up, R goes back to the start, F shows the frame
// rate, the draws of the last frame and the tiles in flight, S writes a screenshot (with
// --screenshot), P prints the frames presented so far, Q quits. The window's title shows the
// back end, the camera, what the map's delegate last heard of it and the last tap. A click is
// a tap once the time for a second click (the double click) has passed.
//
// Standard output, one line each, for scripts that drive it:
//   viewer: ready <window id>            the first picture of the map is complete
//   viewer: screenshot <path>            a screenshot of the window was written
//   viewer: frames <count>               (key P) the frames the map has presented so far
// Exit status: 0 when the window is closed or Q pressed; 1 without a display, when the display
// goes away, or when the kit or the service cannot start; 2 on bad arguments.

#include "renderer/entity_renderer.h"
#include "tiles/KVTTileFetcherImpl.h"
#include "tools/demo/local_service.h"
#include "tools/viewer/pointer_gestures.h"
#include "tools/viewer/x11_window.h"

#include <KVTKit/KVTKit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

namespace cg = platform::coregraphics;
using Clock = std::chrono::steady_clock;

// The demo's city: at zoom 7 the Atlantic, the coast and the land around the Tagus.
constexpr double kStartLatitude = 38.7223;
constexpr double kStartLongitude = -9.1393;
constexpr float kStartZoom = 7;
constexpr int kServiceStartSeconds = 60;
// How long the window's events may wait while the kit's run loop runs.
constexpr auto kEventLatency = std::chrono::milliseconds(4);
// The controls over the map are drawn again after every frame of the map and every input; an
// animation of theirs alone (a compass fading out) is seen at this pace.
constexpr auto kOverlayPeriod = std::chrono::milliseconds(100);
// An arrow key moves the map by this many points.
constexpr double kKeyPanPoints = 100;

struct Options {
  bool metal = true;
  int width = 800;
  int height = 600;
  std::filesystem::path home;
  std::filesystem::path screenshots;
};

void Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--gl | --metal] [--size <width>x<height>] [--home <directory>] "
               "[--screenshot <directory>]\n",
               program);
}

std::optional<Options> ParseArguments(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--gl") {
      options.metal = false;
    } else if (argument == "--metal") {
      options.metal = true;
    } else if (argument == "--size" && hasValue) {
      int width = 0, height = 0;
      char tail = 0;
      if (std::sscanf(argv[++i], "%dx%d%c", &width, &height, &tail) != 2 || width < 1 ||
          height < 1 || width > 16384 || height > 16384)
        return std::nullopt;
      options.width = width;
      options.height = height;
    } else if (argument == "--home" && hasValue) {
      options.home = argv[++i];
    } else if (argument == "--screenshot" && hasValue) {
      options.screenshots = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// What the map's delegate hears, in words for the title.
class Delegate final : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    switch (method) {
    case Method::kMapViewWillMove:
    case Method::kMapViewIdleAtCameraPosition:
    case Method::kMapViewDidTapAtCoordinate:
    case Method::kMapViewDidLongPressAtCoordinate:
    case Method::kMapViewDidTapMarker:
    case Method::kMapViewDidTapOverlay:
    case Method::kMapViewSnapshotReady:
      return true;
    default:
      return false;
    }
  }
  void mapViewWillMove(KVTMapView&, bool gesture) override {
    heard = gesture ? "moving by gesture" : "moving";
  }
  void mapViewIdleAtCameraPosition(KVTMapView&,
                                   const std::shared_ptr<KVTCameraPosition>&) override {
    heard = "idle";
  }
  void mapViewDidTapAtCoordinate(KVTMapView&, Coordinate at) override {
    tapped = "tap at " + Degrees(at);
  }
  void mapViewDidLongPressAtCoordinate(KVTMapView&, Coordinate at) override {
    tapped = "long press at " + Degrees(at);
  }
  bool mapViewDidTapMarker(KVTMapView&, const OverlayRef& marker) override {
    tapped = "tap on marker " + marker->title().value_or("(untitled)");
    return false;  // the map selects it and opens its info window
  }
  void mapViewDidTapOverlay(KVTMapView&, const OverlayRef& overlay) override {
    tapped = "tap on overlay " + overlay->title().value_or("(untitled)");
  }
  void mapViewSnapshotReady(KVTMapView&) override { ready = true; }

  // The camera's state, and the last tap or long press: a tap that moves the map (onto a
  // marker) stays in the title after the move's idle.
  std::string heard = "starting";
  std::string tapped;
  bool ready = false;

 private:
  static std::string Degrees(Coordinate at) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.4f,%.4f", at.latitude, at.longitude);
    return text;
  }
};

// Frames the map presented in the last second, from the window surface's count.
class FrameRate {
 public:
  void update(int64_t presented, Clock::time_point now) {
    for (; counted_ < presented; ++counted_) times_.push_back(now);
    while (!times_.empty() && now - times_.front() > std::chrono::seconds(1)) times_.pop_front();
  }
  size_t perSecond() const { return times_.size(); }

 private:
  int64_t counted_ = 0;
  std::deque<Clock::time_point> times_;
};

class Viewer {
 public:
  Viewer(const Options& options, kvt_viewer::X11Window& window)
      : options_(options), window_(window) {}

  // 0 once the window closes; 1 when the kit cannot make the map.
  int run();

 private:
  bool start();
  void handle(const kvt_viewer::WindowEvent& event);
  void key(const std::string& name);
  void resize(int width, int height);
  // After each turn of the loop: the controls over the map, the title, the ready line.
  void refresh(bool input);
  void composeOverlay();
  void screenshot();
  std::string title() const;

  const Options& options_;
  kvt_viewer::X11Window& window_;
  std::shared_ptr<platform::uikit::Window> uiWindow_;
  std::shared_ptr<KVTMapView> view_;
  std::shared_ptr<Delegate> delegate_ = std::make_shared<Delegate>();
  std::shared_ptr<KVTMarker> marker_;
  std::unique_ptr<kvt_viewer::PointerGestures> pointer_;
  std::unique_ptr<cg::BitmapContext> overlay_;
  std::vector<uint8_t> shownOverlay_;
  int64_t composedAtFrame_ = -1;
  Clock::time_point nextOverlay_;
  int width_ = 0;
  int height_ = 0;
  bool done_ = false;
  bool announcedReady_ = false;
  bool showStatistics_ = false;
  // The draw calls of the frame on screen.
  uint32_t drawsOnScreen_ = 0;
  int screenshots_ = 0;
  FrameRate frameRate_;
  std::string shownTitle_;
};

bool Viewer::start() {
  width_ = std::min(options_.width, window_.maxFrameSide());
  height_ = std::min(options_.height, window_.maxFrameSide());
  try {
    if (!options_.home.empty()) platform::foundation::FileManager::setHomeDirectory(options_.home);
    KVTInstallKitProviders();
    KVTServices::setMetalRendererEnabled(options_.metal);
    KVTServices::provideAPIKey("viewer-api-key");
    platform::uikit::Application::sharedApplication()->finishLaunching();
    // One point is one pixel of the X11 window.
    platform::uikit::Screen::mainScreen().setScale(1);
    const cg::Rect frame{{0, 0}, {static_cast<double>(width_), static_cast<double>(height_)}};
    uiWindow_ = platform::uikit::Window::initWithFrame(frame);
    // Before the map joins the window: its renderer presents into the window it moves into.
    uiWindow_->setPresentationSurface(window_.surface());
    uiWindow_->makeKeyAndVisible();
    auto viewOptions = KVTMapViewOptions::init();
    viewOptions->setFrame(frame);
    viewOptions->setCamera(
        KVTCameraPosition::cameraWithLatitude(kStartLatitude, kStartLongitude, kStartZoom));
    view_ = KVTMapView::initWithOptions(viewOptions);
  } catch (const KVTException& error) {
    std::fprintf(stderr, "viewer: the kit cannot start: %s\n", error.reason().c_str());
    return false;
  }
  if (view_ == nullptr) {
    std::fprintf(stderr, "viewer: the kit made no map view\n");
    return false;
  }
  view_->setDelegate(delegate_);
  uiWindow_->addSubview(view_);
  view_->layoutIfNeeded();
  view_->settings()->setCompassButton(true);
  marker_ = KVTMarker::markerWithPosition({kStartLatitude, kStartLongitude});
  marker_->setTitle("Lisbon");
  marker_->setMap(view_);
  pointer_ = std::make_unique<kvt_viewer::PointerGestures>(uiWindow_);
  return true;
}

int Viewer::run() {
  if (!start()) return 1;
  auto loop = platform::foundation::RunLoop::main();
  while (!done_) {
    bool input = false;
    for (const auto& event : window_.pump()) {
      handle(event);
      input = true;
      if (done_) break;
    }
    if (done_) break;
    // Timed recognisers decide as time passes (a click is a tap once no second click can come).
    pointer_->advance();
    refresh(input);
    // The kit's display link and its results arrive through the main run loop; the window's
    // events wait at most a few milliseconds for it.
    loop->runOnce(platform::foundation::DeadlineAfter(kEventLatency));
  }
  // Out of the window, the map stops presenting into it (a frame in flight still finishes):
  // the window may then go.
  view_->removeFromSuperview();
  return 0;
}

void Viewer::handle(const kvt_viewer::WindowEvent& event) {
  using Kind = kvt_viewer::WindowEvent::Kind;
  switch (event.kind) {
  case Kind::kButtonDown:
    pointer_->buttonDown(event.button, event.shift, event.x, event.y, event.serverTime);
    break;
  case Kind::kButtonUp:
    pointer_->buttonUp(event.button, event.x, event.y, event.serverTime);
    break;
  case Kind::kPointerMove:
    pointer_->move(event.x, event.y, event.serverTime);
    break;
  case Kind::kWheel:
    pointer_->wheel(event.steps, event.x, event.y);
    break;
  case Kind::kKey:
    key(event.key);
    break;
  case Kind::kResized:
    resize(event.width, event.height);
    break;
  case Kind::kClosed:
    done_ = true;
    break;
  }
}

void Viewer::key(const std::string& name) {
  if (name == "q" || name == "Q") {
    done_ = true;
  } else if (name == "Left" || name == "Right" || name == "Up" || name == "Down") {
    // The arrow says where the view goes: the map under it moves the other way.
    const double dx = name == "Left" ? -kKeyPanPoints : name == "Right" ? kKeyPanPoints : 0;
    const double dy = name == "Up" ? -kKeyPanPoints : name == "Down" ? kKeyPanPoints : 0;
    view_->animateWithCameraUpdate(KVTCameraUpdate::scrollByX(dx, dy));
  } else if (name == "plus" || name == "equal" || name == "KP_Add") {
    view_->animateWithCameraUpdate(KVTCameraUpdate::zoomIn());
  } else if (name == "minus" || name == "KP_Subtract") {
    view_->animateWithCameraUpdate(KVTCameraUpdate::zoomOut());
  } else if (name == "n" || name == "N") {
    view_->animateToBearing(0);
  } else if (name == "r" || name == "R") {
    view_->animateToCameraPosition(
        KVTCameraPosition::cameraWithLatitude(kStartLatitude, kStartLongitude, kStartZoom));
  } else if (name == "f" || name == "F") {
    showStatistics_ = !showStatistics_;
  } else if (name == "s" || name == "S") {
    screenshot();
  } else if (name == "p" || name == "P") {
    std::printf("viewer: frames %lld\n",
                static_cast<long long>(window_.surface()->presentedFrameCount()));
    std::fflush(stdout);
  }
}

void Viewer::resize(int width, int height) {
  // X never reports an empty window, but a frame of no pixels is never drawn either way.
  width = std::clamp(width, 1, window_.maxFrameSide());
  height = std::clamp(height, 1, window_.maxFrameSide());
  if (width == width_ && height == height_) return;
  width_ = width;
  height_ = height;
  const cg::Rect frame{{0, 0}, {static_cast<double>(width), static_cast<double>(height)}};
  uiWindow_->setFrame(frame);
  view_->setFrame(frame);
  view_->layoutIfNeeded();
}

void Viewer::refresh(bool input) {
  const auto now = Clock::now();
  const int64_t presented = window_.surface()->presentedFrameCount();
  frameRate_.update(presented, now);
  // A map at rest runs frames that draw nothing and present nothing: the frame on screen is the
  // last one that drew.
  if (const kvtcore::renderer::EntityRenderer* renderer =
          view_->map()->gestureHandlerView()->entityRenderer();
      renderer != nullptr && renderer->last_frame_stats().draws > 0) {
    drawsOnScreen_ = renderer->last_frame_stats().draws;
  }
  if (input || presented != composedAtFrame_ || now >= nextOverlay_) {
    composeOverlay();
    composedAtFrame_ = presented;
    nextOverlay_ = now + kOverlayPeriod;
  }
  if (delegate_->ready && !announcedReady_) {
    announcedReady_ = true;
    std::printf("viewer: ready %lu\n", window_.id());
    std::fflush(stdout);
  }
  const std::string text = title();
  if (text != shownTitle_) {
    window_.setTitle(text);
    shownTitle_ = text;
  }
}

void Viewer::composeOverlay() {
  if (overlay_ == nullptr || overlay_->width() != width_ || overlay_->height() != height_) {
    overlay_ = cg::BitmapContext::create(
        nullptr, width_, height_, 8, static_cast<size_t>(width_) * 4, cg::ColorSpace::deviceRGB(),
        cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
    if (overlay_ == nullptr) return;
    shownOverlay_.clear();
  }
  const cg::Rect all{{0, 0}, {static_cast<double>(width_), static_cast<double>(height_)}};
  overlay_->clearRect(all);
  // The map view's subviews above its map surface, as they stand: the map itself is in the
  // window already.
  bool aboveMap = false;
  for (const auto& subview : view_->subviews()) {
    if (subview.get() == view_->map()->hostView()) {
      aboveMap = true;
      continue;
    }
    if (!aboveMap || subview->isHidden()) continue;
    overlay_->saveGState();
    overlay_->concatCTM(subview->layer()->transformToSuperlayer());
    subview->layer()->platform::quartzcore::Layer::renderInContext(*overlay_);
    overlay_->restoreGState();
  }
  const size_t bytes = static_cast<size_t>(width_) * height_ * 4;
  if (shownOverlay_.size() == bytes &&
      std::memcmp(shownOverlay_.data(), overlay_->data(), bytes) == 0)
    return;
  shownOverlay_.assign(overlay_->data(), overlay_->data() + bytes);
  const bool empty = std::all_of(shownOverlay_.begin(), shownOverlay_.end(),
                                 [](uint8_t byte) { return byte == 0; });
  platform::gles::LayerFrame frame;
  if (!empty) {
    frame.width = width_;
    frame.height = height_;
    frame.rgba = shownOverlay_;
  }
  window_.surface()->setOverlay(std::move(frame));
}

void Viewer::screenshot() {
  if (options_.screenshots.empty()) return;
  // What the window shows, as the X server has it: the map's last frame with the controls over
  // it.
  int width = 0, height = 0;
  std::vector<uint8_t> pixels = window_.capture(&width, &height);
  auto shot = pixels.empty() ? nullptr
                             : cg::BitmapContext::create(
                                   pixels.data(), width, height, 8, static_cast<size_t>(width) * 4,
                                   cg::ColorSpace::deviceRGB(),
                                   cg::BitmapInfoWithAlpha(cg::ImageAlphaInfo::kPremultipliedLast));
  auto png = shot == nullptr ? nullptr : cg::CreatePNGDataWithImage(*shot->createImage());
  const auto path = options_.screenshots / ("shot-" + std::to_string(++screenshots_) + ".png");
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (png == nullptr || !out.write(reinterpret_cast<const char*>(png->bytes()),
                                   static_cast<std::streamsize>(png->length()))) {
    std::fprintf(stderr, "viewer: cannot write %s\n", path.c_str());
    return;
  }
  out.close();
  std::printf("viewer: screenshot %s\n", path.c_str());
  std::fflush(stdout);
}

std::string Viewer::title() const {
  const auto camera = view_->camera();
  char text[256];
  std::snprintf(text, sizeof(text), "KVT viewer (%s) | %.4f,%.4f z%.2f bearing %.1f tilt %.1f",
                options_.metal ? "metal" : "gl, draws no labels", camera->target().latitude,
                camera->target().longitude, camera->zoom(), camera->bearing(),
                camera->viewingAngle());
  std::string out = text;
  out += " | " + delegate_->heard;
  if (!delegate_->tapped.empty()) out += " | " + delegate_->tapped;
  if (showStatistics_) {
    const auto services = KVTServices::sharedServicesIfActive();
    const auto fetcher = std::dynamic_pointer_cast<KVTTileFetcherImpl>(
        services != nullptr ? services->tileFetcher() : nullptr);
    out += " | " + std::to_string(frameRate_.perSecond()) + " fps, " +
           std::to_string(drawsOnScreen_) + " draws a frame, " +
           std::to_string(fetcher != nullptr ? fetcher->inFlightCount() : 0) + " tiles in flight";
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = ParseArguments(argc, argv);
  if (!options) {
    Usage(argv[0]);
    return 2;
  }
  std::string error;
  auto window = kvt_viewer::X11Window::Open(options->width, options->height, "KVT viewer", &error);
  if (window == nullptr) {
    std::fprintf(stderr, "viewer: %s\n", error.c_str());
    return 1;
  }
  auto service = kvt_demo::LocalService::Start(kServiceStartSeconds, &error);
  if (service == nullptr) {
    std::fprintf(stderr, "viewer: the local map-data service did not start: %s\n", error.c_str());
    return 1;
  }
  // Read by the kit once, when it first needs the service.
  // The service's address: the kit posts to its /glm/mmap (docs/HOST.md).
  setenv("KVT_MAP_DATA_SERVICE_URL", service->url().c_str(), 1);
  setenv("KVT_EXTRA_CA_FILE", KVT_VIEWER_CA_FILE, 1);
  return Viewer(*options, *window).run();
}
