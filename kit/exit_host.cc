// A host that ends the process in the middle of the kit's work, for the exit test
// (host_exit_loopback_test.cc):
//
//   kvt_exit_host <gl|metal> <moment> <delay in ms> [return|thread|static|handler] [fonts]
//
// It starts the kit as a host does (data under $XDG_DATA_HOME, the map-data service named by
// KVT_MAP_DATA_SERVICE_URL), brings it to the moment, pumps the main run loop for the delay and
// ends the process with its objects still in use. Endings:
//   return   main returns, and its frame's objects go (the default)
//   thread   a thread of its own calls exit while the main thread goes on pumping the run loop
//   static   main returns with the objects kept in a static, made before main: they go among
//            the last of the static objects, after every exit handler registered later
//   handler  main returns with the objects kept in that static and an exit handler registered
//            once the kit has started; the handler moves the camera, runs the main run loop once
//            and lets the objects go
// With `fonts` the host holds fontconfig state of its own from before the kit starts to the
// process's end (exit_host_fonts.h); built as a library, the loader holds it instead.
// The same program is built twice: linked the way the kit's package links a host, and by hand
// with nothing but the kit's archive and the system libraries. It is also built as a library
// (KVT_EXIT_HOST_LIBRARY), whose kvt_exit_host_main takes the same arguments: the loader
// (exit_host_loader.c) loads it with dlopen, runs it, unloads it with dlclose while the kit's
// threads work and returns from its own main. Moments:
//   services   the services are starting; no view yet
//   tiles      a map view is made and fetches its first tiles
//   labels     the map has drawn its first frame and places its labels
//   panorama   a panorama view looks up and loads a panorama
//   animation  the camera animates to another place and zoom
// Just before main returns (or the thread calls exit) it prints "returning <monotonic clock in
// ns>" on standard output, so that the test can tell how long the process took to end. Exit
// status 0; 2 on bad arguments; 3 when the moment was never reached.

#include "kit/KVTKitProviders.h"
#include "kit/exit_host_fonts.h"
#include "mapview/KVTMapStability.h"
#include "panorama/KVTPanoramaCamera.h"
#include "panorama/KVTPanoramaView.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/device.h"
#include "platform/uikit/window.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/startup/KVTServices.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace foundation = platform::foundation;

constexpr double kSide = 256;
// The local service's sample city and street (data/mapserver).
constexpr double kCityLatitude = 38.7223;
constexpr double kCityLongitude = -9.1393;
constexpr double kPanoramaLatitude = 38.711;
constexpr double kPanoramaLongitude = -9.137;
// Long enough for a first frame under the thread sanitizer on a busy machine.
constexpr auto kMomentDeadline = std::chrono::seconds(90);

// Pumps the main run loop until `done` says so or the time is up; false when it never did.
bool PumpUntil(const std::function<bool()>& done, foundation::Duration limit) {
  const auto deadline = foundation::Clock::now() + limit;
  auto loop = foundation::RunLoop::main();
  while (!done()) {
    if (foundation::Clock::now() >= deadline) return false;
    loop->runOnce(foundation::DeadlineAfter(std::chrono::milliseconds(5)));
  }
  return true;
}

void PumpFor(std::chrono::milliseconds delay) {
  const auto deadline = foundation::Clock::now() + delay;
  PumpUntil([&] { return foundation::Clock::now() >= deadline; }, delay);
}

// Whether the map has drawn: the stability reports stop naming the missing renderer.
class FirstFrameWatch {
 public:
  FirstFrameWatch() {
    token_ = foundation::NotificationCenter::defaultCenter()->addObserver(
        kKVTMapStabilityDidChangeNotification, nullptr,
        [this](const foundation::Notification& notification) {
          uint32_t reasons = 0, update = 0;
          KVTMapInstabilityGetNotificationReasons(notification, &reasons, &update);
          if ((reasons & kKVTMapInstabilityNoRenderer) == 0) drawn_ = true;
        });
  }
  ~FirstFrameWatch() { foundation::NotificationCenter::defaultCenter()->removeObserver(token_); }
  FirstFrameWatch(const FirstFrameWatch&) = delete;
  FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;
  bool drawn() const { return drawn_; }

 private:
  foundation::NotificationCenter::Token token_;
  bool drawn_ = false;
};

// What the host holds of the kit.
struct Host {
  std::shared_ptr<KVTAsyncInitServices> services;
  std::shared_ptr<platform::uikit::Window> window;
  std::unique_ptr<FirstFrameWatch> watch;
  std::shared_ptr<KVTMapView> map;
  std::shared_ptr<KVTPanoramaView> panorama;
};

// Where the `static` and `handler` endings keep the host's objects. Made before main, so its
// destructor runs after every exit handler registered once the kit started.
std::unique_ptr<Host> kept;

// The `handler` ending's exit handler: the host uses its views once more as the process ends.
void MoveAndLetGo() {
  if (kept->map != nullptr) {
    kept->map->animateToCameraPosition(
        KVTCameraPosition::cameraWithLatitude(kCityLatitude - 0.5, kCityLongitude, 7));
  }
  if (kept->panorama != nullptr) {
    kept->panorama->setCamera(KVTPanoramaCamera::cameraWithHeading(180, 0, 1, 90));
  }
  foundation::RunLoop::main()->runOnce(foundation::DeadlineAfter(std::chrono::milliseconds(5)));
  kept = nullptr;
}

int64_t MonotonicNanos() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

#ifdef KVT_EXIT_HOST_LIBRARY
extern "C" __attribute__((visibility("default"))) int kvt_exit_host_main(int argc, char** argv) {
#else
int main(int argc, char** argv) {
#endif
  const char* const endings[] = {"return", "thread", "static", "handler"};
  const char* const ending = argc >= 5 ? argv[4] : "return";
  const bool known_ending = std::any_of(std::begin(endings), std::end(endings),
                                        [&](const char* e) { return std::strcmp(e, ending) == 0; });
  const bool fonts = argc == 6 && std::strcmp(argv[5], "fonts") == 0;
  if (argc < 4 || argc > 6 || (argc == 6 && !fonts) ||
      (std::strcmp(argv[1], "gl") != 0 && std::strcmp(argv[1], "metal") != 0) || !known_ending) {
    std::fprintf(stderr,
                 "usage: %s <gl|metal> <moment> <delay in ms> [return|thread|static|handler] "
                 "[fonts]\n",
                 argv[0]);
    return 2;
  }
  const bool metal = std::strcmp(argv[1], "metal") == 0;
  const std::string moment = argv[2];
  const auto delay = std::chrono::milliseconds(std::atoi(argv[3]));
  if (moment != "services" && moment != "tiles" && moment != "labels" && moment != "panorama" &&
      moment != "animation") {
    std::fprintf(stderr, "%s: unknown moment %s\n", argv[0], moment.c_str());
    return 2;
  }

#ifndef KVT_EXIT_HOST_LIBRARY
  if (fonts) kvt_exit_host_hold_fonts();
#endif
  KVTInstallKitProviders();
  KVTServices::setMetalRendererEnabled(metal);
  KVTServices::provideAPIKey("exit-host-key");
  platform::uikit::Screen::mainScreen().setScale(1);
  // Read when the first panorama view chooses its renderer.
  setenv("KVT_USE_METAL_RENDERER", metal ? "1" : "0", 1);

  // Everything the host holds is in use as the process ends.
  Host host;
  host.services = KVTServices::sharedServices();
  host.window = platform::uikit::Window::initWithFrame({{0, 0}, {kSide, kSide}});
  host.window->makeKeyAndVisible();
  host.watch = std::make_unique<FirstFrameWatch>();
  bool reached = true;
  if (moment == "panorama") {
    host.panorama = KVTPanoramaView::initWithFrame({{0, 0}, {kSide, kSide}});
    host.window->addSubview(host.panorama->view());
    host.panorama->view()->layoutIfNeeded();
    host.panorama->setCamera(KVTPanoramaCamera::cameraWithHeading(45, 0, 1, 90));
    host.panorama->moveNearCoordinate(kPanoramaLatitude, kPanoramaLongitude);
  } else if (moment != "services") {
    auto options = KVTMapViewOptions::init();
    options->setFrame({{0, 0}, {kSide, kSide}});
    options->setCamera(KVTCameraPosition::cameraWithLatitude(kCityLatitude, kCityLongitude, 6));
    host.map = KVTMapView::initWithOptions(options);
    host.window->addSubview(host.map);
    host.map->layoutIfNeeded();
    if (moment == "labels" || moment == "animation") {
      reached = PumpUntil([&] { return host.watch->drawn(); }, kMomentDeadline);
    }
    if (moment == "animation") {
      host.map->animateToCameraPosition(
          KVTCameraPosition::cameraWithLatitude(kCityLatitude + 0.5, kCityLongitude, 8));
    }
  }
  if (!reached) {
    std::printf("never reached %s\n", moment.c_str());
    return 3;
  }
  PumpFor(delay);
  if (std::strcmp(ending, "static") == 0 || std::strcmp(ending, "handler") == 0) {
    kept = std::make_unique<Host>(std::move(host));
  }
  if (std::strcmp(ending, "handler") == 0) std::atexit(&MoveAndLetGo);
  std::printf("returning %lld\n", static_cast<long long>(MonotonicNanos()));
  std::fflush(stdout);
  if (std::strcmp(ending, "thread") == 0) {
    std::thread([] { std::exit(0); }).detach();
    // The host's main thread goes on with its loop until the process ends under it.
    for (;;) PumpFor(std::chrono::milliseconds(100));
  }
  return 0;
}
