#pragma once

// What the public map view's tests share: a fresh run of the test binary per scenario (the
// services' directories and shared objects are made once per process), and services made from
// the start-up stand-ins, with a log client the test reads back, a virtual media clock, a 1x
// screen and a 400 x 400 window, from which map views are made.

#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTMapViewProviderImpl.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/quartzcore/media_time.h"
#include "platform/uikit/window.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/KVTMapView.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace kvt_map_view_testing {

// Runs `body` in a fresh run of this binary with a home directory of its own.
inline void InFreshProcess(const char* test, int id, const std::function<void()>& body) {
  namespace fs = std::filesystem;
  std::optional<kvt_testing::TempDirectory> home;
  const char* given = std::getenv("KVT_FRESH_HOME");
  if (given == nullptr) home.emplace();
  const fs::path path = given != nullptr ? fs::path(given) : home->path();
  CHECK(kvt_testing::KVTRunInFreshProcess(test, id, {"KVT_FRESH_HOME=" + path.native()}, [&] {
    platform::foundation::FileManager::setHomeDirectory(path);
    platform::foundation::UserDefaults::setDirectory(path / "defaults");
    body();
    return true;
  }));
}

struct MapViewServices {
  MapViewServices() {
    platform::uikit::Screen::mainScreen().setScale(1);
    logging.registry.bindInstance(&SRLGenerated_KVTSessionFetcherService_API, fetcherService);
    link = KVTDisplayLinkImpl::initWithScreen(&platform::uikit::Screen::mainScreen(),
                                              platform::foundation::Thread::mainThread());
    link->addToRunLoop();
    services = KVTServices::initWithDisplayLink(
        link, std::make_shared<KVTTestSharedResourceCache>(false, false), logging.client,
        logging.scratch.path() / "data", logging.scratch.path() / "caches", nullptr);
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
