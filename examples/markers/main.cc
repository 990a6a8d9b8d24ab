// A host program with markers and shapes: a map view with three markers, a polyline and a
// polygon, and a delegate that answers taps on markers. Once the map is ready, a finger taps
// one marker through the window's touch input, as the host's input system would, and the
// delegate's answer is printed.
//
//   kvt_markers_example <service URL>
//
// Exit status: 0 with the answer printed, 1 when the kit cannot start, 2 on bad arguments, 3
// when the map is not ready, or the tap not answered, within 60 seconds.

#include <KVTKit/KVTKit.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Coordinate = KVTMapViewDelegate::Coordinate;
using SteadyClock = std::chrono::steady_clock;

constexpr double kSide = 512;
constexpr Coordinate kLisbon{38.7223, -9.1393}, kSintra{38.8029, -9.3817},
    kCascais{38.6979, -9.4215};

// Hears when the map is ready and answers marker taps: a handled tap neither selects the
// marker nor moves the camera.
class Host final : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kMapViewSnapshotReady || method == Method::kMapViewDidTapMarker;
  }
  void mapViewSnapshotReady(KVTMapView&) override { ready = true; }
  bool mapViewDidTapMarker(KVTMapView&, const OverlayRef& marker) override {
    answer = "the delegate answered a tap on " + marker->title().value_or("a marker");
    return true;
  }
  bool ready = false;
  std::string answer;
};

// Pumps the main run loop, which the kit answers through, until `done` or the deadline; `step`
// runs on every turn.
bool PumpUntil(const std::function<bool()>& done, const std::function<void()>& step = [] {}) {
  const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
  auto loop = platform::foundation::RunLoop::main();
  while (!done() && SteadyClock::now() < deadline) {
    loop->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(10)));
    step();
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <service URL>\n", argv[0]);
    return 2;
  }
  setenv("KVT_MAP_DATA_SERVICE_URL", argv[1], 1);

  auto host = std::make_shared<Host>();
  std::shared_ptr<platform::uikit::Window> window;
  std::shared_ptr<KVTMapView> view;
  try {
    KVTInstallKitProviders();
    KVTServices::provideAPIKey("markers-example-key");
    platform::uikit::Screen::mainScreen().setScale(1);
    window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
    window->makeKeyAndVisible();
    auto options = KVTMapViewOptions::init();
    options->setFrame({{0, 0}, {kSide, kSide}});
    options->setCamera(KVTCameraPosition::cameraWithLatitude(38.75, -9.28, 8));
    view = KVTMapView::initWithOptions(options);
  } catch (const KVTException& error) {
    std::fprintf(stderr, "markers: the kit cannot start: %s\n", error.reason().c_str());
    return 1;
  }
  view->setDelegate(host);
  window->addSubview(view);

  // The map shows what the host holds: these live until main returns.
  std::vector<std::shared_ptr<KVTMarker>> markers;
  for (const auto& [name, position] :
       {std::pair{"Lisbon", kLisbon}, {"Sintra", kSintra}, {"Cascais", kCascais}}) {
    auto marker = KVTMarker::markerWithPosition(position);
    marker->setTitle(name);
    marker->setMap(view);
    markers.push_back(marker);
  }
  auto coast = KVTPolyline::polylineWithPath(KVTPath::pathWithVector({kLisbon, kCascais}));
  coast->setStrokeWidth(4);
  coast->setStrokeColor(platform::uikit::Color::colorWithRed(0.8, 0.1, 0.1, 1));
  coast->setMap(view);
  auto park = KVTPolygon::polygonWithPath(
      KVTPath::pathWithVector({{38.84, -9.45}, {38.84, -9.33}, {38.76, -9.33}, {38.76, -9.45}}));
  park->setFillColor(platform::uikit::Color::colorWithRed(0.1, 0.6, 0.2, 0.4));
  park->setStrokeColor(platform::uikit::Color::colorWithRed(0.1, 0.4, 0.1, 1));
  park->setMap(view);

  if (!PumpUntil([&] { return host->ready; })) {
    std::fprintf(stderr, "markers: the map was not ready within 60 s\n");
    return 3;
  }

  // A finger on Sintra's pin, which stands above its position. Touches carry the time of
  // their event; the map tells a single tap from a double tap once that time moves on, so
  // the host keeps telling the window the time while it waits.
  const auto started = SteadyClock::now();
  const auto now = [&] {
    return std::chrono::duration<double>(SteadyClock::now() - started).count();
  };
  auto touches = platform::uikit::GestureArena::arenaForWindow(window);
  const auto anchor = view->projection()->pointForCoordinate(kSintra);
  const platform::coregraphics::Point pin{anchor.x, anchor.y - 10};
  touches->fingerDown(1, pin, now());
  touches->fingerUp(1, pin, now() + 0.08);
  if (!PumpUntil([&] { return !host->answer.empty(); }, [&] { touches->advanceTo(now()); })) {
    std::fprintf(stderr, "markers: the tap on Sintra was not answered within 60 s\n");
    return 3;
  }
  std::printf("markers: %s\n", host->answer.c_str());
  return 0;
}
