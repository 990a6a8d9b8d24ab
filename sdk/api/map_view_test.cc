// The public map view over services made from stand-ins, on a virtual media clock: its set-up,
// its usage events and its camera road. Each scenario runs in a fresh run of the test binary
// with a home directory of its own, since the services' directories and shared objects are
// made once per process.

#include "Vector/KVTMarkupProvider.h"
#include "mapview/KVTDisplayLinkImpl.h"
#include "mapview/KVTMapViewProviderImpl.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/device.h"
#include "platform/uikit/window.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/KVTCameraUpdate.h"
#include "sdk/api/KVTCoordinateBounds.h"
#include "sdk/api/KVTMapID.h"
#include "sdk/api/KVTMapView.h"
#include "sdk/api/KVTUISettings.h"
#include "sdk/logging/latest_map_id.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/startup/KVTServices.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvt_map_view_test {

namespace fs = std::filesystem;
using platform::quartzcore::Transaction;
using platform::quartzcore::Vsync;
using Log = std::vector<std::string>;

// Runs `body` in a fresh run of this binary with a home directory of its own.
void InFreshProcess(const char* test, int id, const std::function<void()>& body) {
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

// Hears the camera callbacks as lines of a log.
class Recorder : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kWillMove || method == Method::kDidChangeCameraPosition ||
           method == Method::kIdleAtCameraPosition;
  }
  void mapViewWillMove(KVTMapView&, bool gesture) override {
    log.push_back(gesture ? "willMove YES" : "willMove NO");
  }
  void mapViewDidChangeCameraPosition(KVTMapView&,
                                      const std::shared_ptr<KVTCameraPosition>& camera) override {
    log.push_back("change");
    last = camera;
  }
  void mapViewIdleAtCameraPosition(KVTMapView&,
                                   const std::shared_ptr<KVTCameraPosition>& camera) override {
    log.push_back("idle");
    last = camera;
  }
  // The log with each run of "change" lines folded into one "change xN" line.
  Log folded() const {
    Log out;
    int changes = 0;
    for (const auto& line : log) {
      if (line == "change") {
        ++changes;
        continue;
      }
      if (changes > 0) out.push_back("change x" + std::to_string(std::exchange(changes, 0)));
      out.push_back(line);
    }
    if (changes > 0) out.push_back("change x" + std::to_string(changes));
    return out;
  }
  Log log;
  std::shared_ptr<KVTCameraPosition> last;
};

class CameraWatcher : public KVTMapViewCameraObserver {
 public:
  void mapViewCameraWillChange(KVTMapView& view) override { before.push_back(view.camera()); }
  void mapViewCameraDidChange(KVTMapView& view) override { after.push_back(view.camera()); }
  std::vector<std::shared_ptr<KVTCameraPosition>> before, after;
};

// Services made from stand-ins with a log client the test reads back, a virtual media clock,
// a 1x screen and a window of 400 x 400 points.
struct Fixture {
  Fixture() {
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
  ~Fixture() { KVTSetMapViewProvider(previousMapViewProvider); }

  std::shared_ptr<KVTMapViewOptions> options() {
    auto options = KVTMapViewOptions::init();
    options->setServices(services);
    return options;
  }
  // A view of the window's size, in the window, its renderer made and a few frames drawn.
  std::shared_ptr<KVTMapView> shownView(std::shared_ptr<KVTMapViewOptions> options = nullptr) {
    if (options == nullptr) options = this->options();
    options->setFrame({{0, 0}, {400, 400}});
    auto view = KVTMapView::initWithOptions(options);
    REQUIRE(view != nullptr);
    window->addSubview(view);
    view->layoutIfNeeded();
    REQUIRE(view->map()->entityRenderer() != nullptr);
    frames(4);
    return view;
  }
  // Frames on the virtual clock, each followed by what the main queue has due.
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      Vsync::step(1);
      KVTPumpMainRunLoop();
    }
  }
  // Frames until the recorder hears "idle" (at most `limit`).
  void framesUntilIdle(const Recorder& recorder, int limit = 240) {
    for (int i = 0; i < limit; ++i) {
      if (!recorder.log.empty() && recorder.log.back() == "idle") return;
      frames(1);
    }
  }
  // The usage events written so far, after the logger's gathering window closed.
  std::vector<ZRCRef<WZRPMapsApiEvent>> events() {
    logging.advanceAndPump(10);
    KVTPumpMainRunLoop();
    return logging.writtenEvents();
  }
  std::vector<int32_t> eventTypes() {
    std::vector<int32_t> types;
    for (const auto& event : events()) types.push_back(static_cast<int32_t>(event->eventType()));
    return types;
  }
  static ZRCRef<WZRPMapsApiEvent> firstOfType(const std::vector<ZRCRef<WZRPMapsApiEvent>>& events,
                                              int32_t type) {
    for (const auto& event : events) {
      if (static_cast<int32_t>(event->eventType()) == type) return event;
    }
    return nullptr;
  }
  // The initialisation metadata an event carries; null without.
  static const WZRPMapInitializationMetadata*
  initialization(const ZRCRef<WZRPMapsApiEvent>& event) {
    if (event == nullptr || event->metadataArray_Count() != 1) return nullptr;
    auto* metadata = static_cast<WZRPMapEventMetadata*>(event->metadataArray()->objectAtIndex(0));
    return metadata->hasMapInitialization() ? metadata->mapInitialization() : nullptr;
  }
  static int count(const std::vector<int32_t>& types, int32_t type) {
    return static_cast<int>(std::count(types.begin(), types.end(), type));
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

bool NearlyEqual(double a, double b, double tolerance = 1e-6) {
  return std::abs(a - b) <= tolerance;
}

constexpr char kSetUpTest[] =
    "a new view shows the default camera and reports how it was made, once set up";
TEST_CASE(kSetUpTest) {
  InFreshProcess(kSetUpTest, 1, [] {
    Fixture f;
    // A view made with options and no explicit initialiser counts as made with options.
    auto view = KVTMapView::initWithOptions(f.options());
    REQUIRE(view != nullptr);
    CHECK(view->isFullyInitialized());
    REQUIRE(view->camera() != nullptr);
    CHECK(NearlyEqual(view->camera()->target().latitude, 51.1789));
    CHECK(NearlyEqual(view->camera()->target().longitude, -1.8264));
    CHECK(view->camera()->zoom() == 4);
    CHECK(view->map()->cameraLatitude() == doctest::Approx(51.1789));
    CHECK(view->map()->cameraZoomLevel() == 4);
    // The providers of the view follow the vector map view's own.
    const auto& providers = view->map()->entityProviders();
    REQUIRE(providers.size() >= 2);
    CHECK(providers[providers.size() - 2] == view->entityProvider());
    CHECK(providers.back() == std::static_pointer_cast<KVTEntityProvider>(view->markupProvider()));
    CHECK(view->preferredFrameRate() == kKVTFrameRateMaximum);
    CHECK(view->map()->preferredFrameRate() == KVTMapView::maxFrameRate());

    const auto events = f.events();
    const auto init = Fixture::firstOfType(events, 100);
    REQUIRE(init);
    CHECK(init->mapInstanceId() == view->mapInstanceID());
    const auto* initialization = Fixture::initialization(init);
    REQUIRE(initialization != nullptr);
    CHECK(initialization->apiUsed() == kKVTMapViewAPIUsedInitWithOptions);
    // Only the services were given.
    REQUIRE(initialization->optionsArray_Count() == 1);
    CHECK(initialization->optionsArray()->rawValueAtIndex(0) == kKVTMapViewInitOptionServices);
    // Set-up applies the map type (1121, then 1101), logs no frame-rate event and no Metal
    // event under GL.
    std::vector<int32_t> types;
    for (const auto& event : events) types.push_back(static_cast<int32_t>(event->eventType()));
    CHECK(Fixture::count(types, 1121) == 1);
    CHECK(Fixture::count(types, 1101) == 1);
    CHECK(Fixture::count(types, 103) == 0);
    CHECK(Fixture::count(types, 114) == 0);
  });
}

}  // namespace kvt_map_view_test
