#pragma once

// What the public map view's tests share: a fresh run of the test binary per scenario (the
// services' directories and shared objects are made once per process), and services made from
// the start-up stand-ins, with a log client the test reads back, a virtual media clock, a 1x
// screen and a 400 x 400 window, in which map views are shown.

#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTMapViewProviderImpl.h"
#include "mapview/KVTVectorMapView.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "platform/uikit/window.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"
#include "tiles/KVTTileFetcherImpl.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The vector map view a map view drives through its rendering interface, for tests that read
// the view's own state.
inline std::shared_ptr<KVTVectorMapView> VectorMapOf(const KVTMapView& view) {
  return std::dynamic_pointer_cast<KVTVectorMapView>(view.map());
}

namespace kvt_map_view_testing {

// The executing Metal device asks for GLES 3.2; the plain software rasteriser reports 3.1 yet
// draws everything the device uses, so runs that draw with Metal have it report 3.2.
inline constexpr char kMetalDeviceEnvironment[] = "MESA_GLES_VERSION_OVERRIDE=3.2";

// Runs `body` in a fresh run of this binary with a home directory of its own, and the
// environment entries ("NAME=value") given, which replace the defaults of their names.
inline void InFreshProcess(const char* test, int id, const std::function<void()>& body,
                           const std::vector<std::string>& extraEnvironment = {}) {
  namespace fs = std::filesystem;
  std::optional<kvt_testing::TempDirectory> home;
  const char* given = std::getenv("KVT_FRESH_HOME");
  if (given == nullptr) home.emplace();
  const fs::path path = given != nullptr ? fs::path(given) : home->path();
  // The JIT of the default software rasteriser registers its unwind tables in a form the C++
  // runtime's unwinder complains about on standard error, which fails a fresh run; the plain
  // software rasteriser draws the same frames without a JIT.
  std::vector<std::string> environment;
  for (const std::string& entry :
       {"KVT_FRESH_HOME=" + path.native(), std::string("GALLIUM_DRIVER=softpipe")}) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    const bool replaced = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                      [&](const std::string& e) { return e.starts_with(name); });
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
  CHECK(kvt_testing::KVTRunInFreshProcess(test, id, environment, [&] {
    platform::foundation::FileManager::setHomeDirectory(path);
    platform::foundation::UserDefaults::setDirectory(path / "defaults");
    body();
    return true;
  }));
}

struct MapViewServices {
  // `metalActive`: the services' resource cache says Metal is active (the vector map view still
  // draws with GL, as the stand-in cache has no Metal resources).
  explicit MapViewServices(bool metalActive)
      : MapViewServices(std::make_shared<KVTTestSharedResourceCache>(metalActive, metalActive)) {}
  // GL unless the resource cache given says Metal is active. `fetchTiles`: the services fetch
  // tiles with the kit's own fetcher, so that a map's tile overlays ask their services (a
  // host's tile layer answers in its own process), where the stand-in fetcher fetches nothing.
  explicit MapViewServices(std::shared_ptr<KVTVectorMapSharedResourceCache> resourceCache =
                               std::make_shared<KVTTestSharedResourceCache>(false, false),
                           bool fetchTiles = false) {
    platform::uikit::Screen::mainScreen().setScale(1);
    if (fetchTiles) {
      tiles.provider().fetcherMaker = [](int32_t requestMax) -> std::shared_ptr<KVTTileFetcher> {
        return KVTTileFetcherImpl::initWithRequestMax(
            static_cast<uint64_t>(std::max<int32_t>(requestMax, 0)));
      };
    }
    logging.registry.bindInstance(&SRLGenerated_KVTSessionFetcherService_API, fetcherService);
    link = KVTDisplayLinkImpl::initWithScreen(&platform::uikit::Screen::mainScreen(),
                                              platform::foundation::Thread::mainThread());
    link->addToRunLoop();
    services = KVTServices::initWithDisplayLink(link, std::move(resourceCache), logging.client,
                                                logging.scratch.path() / "data",
                                                logging.scratch.path() / "caches", nullptr);
    REQUIRE(services != nullptr);
    // The services are made; cameras come from the map view folder's own provider.
    previousMapViewProvider = KVTSetMapViewProvider(nullptr);
    KVTInstallMapViewProvider();
    window->makeKeyAndVisible();
  }
  ~MapViewServices() { KVTSetMapViewProvider(previousMapViewProvider); }

  // Options naming these services.
  std::shared_ptr<KVTMapViewOptions> options() {
    auto options = KVTMapViewOptions::init();
    options->setServices(services);
    return options;
  }
  // A view of the window's size, in the window, its renderer made; no frame drawn yet.
  std::shared_ptr<KVTMapView> viewInWindow(std::shared_ptr<KVTMapViewOptions> options = nullptr) {
    if (options == nullptr) options = this->options();
    options->setFrame({{0, 0}, {400, 400}});
    auto view = KVTMapView::initWithOptions(options);
    REQUIRE(view != nullptr);
    window->addSubview(view);
    view->layoutIfNeeded();
    // A Metal renderer is made off the main queue.
    platform::foundation::RunLoop::main()->runUntil(
        [&] { return !VectorMapOf(*view)->isCreatingRenderer(); },
        std::chrono::steady_clock::now() + std::chrono::seconds(20));
    REQUIRE(VectorMapOf(*view)->entityRenderer() != nullptr);
    return view;
  }
  // As viewInWindow, with a few frames drawn.
  std::shared_ptr<KVTMapView> shownView(std::shared_ptr<KVTMapViewOptions> options = nullptr) {
    auto view = viewInWindow(std::move(options));
    frames(4);
    return view;
  }
  // Frames on the virtual clock, each followed by what the main queue has due.
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      platform::quartzcore::Vsync::step(1);
      KVTPumpMainRunLoop();
    }
  }
  // Frames until `done` holds, at least 600 of them. Tiles are built on background threads,
  // which a loaded machine may run slower than frames pass: past 600 frames, frames go on at
  // a millisecond's pace while 60 s of wall time last.
  bool framesUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; !done(); ++i) {
      if (i >= 600) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      frames(1);
    }
    return true;
  }
  // The usage events written so far, after the logger's gathering window closed.
  std::vector<ZRCRef<WZRPMapsApiEvent>> events() {
    logging.advanceAndPump(10);
    KVTPumpMainRunLoop();
    return logging.writtenEvents();
  }
  // One entry per report: an aggregated event stands for `count` reports of its type.
  std::vector<int32_t> eventTypes() {
    std::vector<int32_t> types;
    for (const auto& event : events()) {
      const int32_t reports = event->hasCount() ? event->count() : 1;
      types.insert(types.end(), reports, static_cast<int32_t>(event->eventType()));
    }
    return types;
  }

  platform::quartzcore::ScopedVirtualMediaClock mediaClock;
  MapsLoggingFixture logging;
  KVTScopedTilesProvider tiles;
  KVTScopedStartupProviders providers;
  std::shared_ptr<KVTTestSessionFetcherService> fetcherService =
      std::make_shared<KVTTestSessionFetcherService>();
  std::shared_ptr<KVTDisplayLinkImpl> link;
  std::shared_ptr<KVTServices> services;
  std::shared_ptr<KVTMapViewProvider> previousMapViewProvider;
  std::shared_ptr<platform::uikit::Window> window =
      platform::uikit::Window::initWithFrame({{0, 0}, {400, 400}});
};

}  // namespace kvt_map_view_testing
