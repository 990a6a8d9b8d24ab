#include "kit/kit_loopback_test_util.h"

#include "kit/KVTKitProviders.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/uikit/device.h"
#include "sdk/startup/KVTServices.h"
#include "testing/fresh_process.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kvt_kit_testing {

bool PumpMainLoopUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto loop = platform::foundation::RunLoop::main();
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    loop->runOnce(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
  }
  return true;
}

namespace {

void CollectReadings(platform::uikit::View& view,
                     std::vector<platform::uikit::View::AccessibilityElementReading>& out) {
  const size_t count = view.accessibilityElementCount();
  for (size_t i = 0; i < count; ++i) {
    if (auto reading = view.accessibilityElementReadingAtIndex(i)) out.push_back(*reading);
  }
  for (const auto& subview : view.subviews()) CollectReadings(*subview, out);
}

}  // namespace

std::vector<platform::uikit::View::AccessibilityElementReading>
ReadNamedElements(platform::uikit::View& view) {
  std::vector<platform::uikit::View::AccessibilityElementReading> readings;
  size_t last = 0;
  int still = 0;
  PumpMainLoopUntil(
      [&] {
        readings.clear();
        CollectReadings(view, readings);
        still = readings.size() == last ? still + 1 : 0;
        last = readings.size();
        const bool named = std::any_of(readings.begin(), readings.end(),
                                       [](const auto& reading) { return !reading.label.empty(); });
        return named && still >= 50;
      },
      std::chrono::seconds(30));
  std::erase_if(readings, [](const auto& reading) { return reading.label.empty(); });
  return readings;
}

void RunOnEachBackEnd(const char* testCase, const std::function<void(bool metal)>& body,
                      const std::vector<std::string>& serviceArguments, Rasteriser rasteriser,
                      const std::vector<std::string>& extraEnvironment, BackEnds backEnds) {
  // A fresh run only runs its body, against the service its parent started.
  std::unique_ptr<kvt_testing::MapServer> own;
  kvt_testing::MapServer* server = nullptr;
  if (!kvt_testing::KVTInFreshProcess()) {
    if (serviceArguments.empty()) {
      server = kvt_testing::MapServer::Shared();
    } else {
      kvt_testing::MapServer::Options options;
      options.extraArgs = serviceArguments;
      std::string error;
      own = kvt_testing::MapServer::Start(options, &error);
      CAPTURE(error);
      server = own.get();
    }
    REQUIRE(server != nullptr);
  }
  struct BackEnd {
    std::string name;
    int id;
    bool metal;
    std::vector<std::string> environment;
  };
  const BackEnd each[] = {
      {"GL", 1, false, {"KVT_USE_METAL_RENDERER=0"}},
      // The executing Metal device asks for GLES 3.2, which the software rasteriser draws.
      {"Metal", 2, true, {"KVT_USE_METAL_RENDERER=1", "MESA_GLES_VERSION_OVERRIDE=3.2"}},
  };
  for (const BackEnd& backEnd : each) {
    if (backEnds != BackEnds::kBoth && backEnd.metal != (backEnds == BackEnds::kMetal)) continue;
    CAPTURE(backEnd.name);
    kvt_testing::TempDirectory home;
    std::vector<std::string> environment = backEnd.environment;
    if (server != nullptr) {
      environment.push_back("KVT_MAP_DATA_SERVICE_URL=" + server->url() + "/glm/mmap");
      environment.push_back(std::string("KVT_EXTRA_CA_FILE=") + std::getenv("KVT_EXTRA_CA_FILE"));
    }
    environment.push_back(rasteriser == Rasteriser::kPlain ? "GALLIUM_DRIVER=softpipe"
                                                           : "GALLIUM_DRIVER=llvmpipe");
    if (rasteriser == Rasteriser::kNoOp) {
      environment.push_back("GALLIUM_NOOP=1");
      environment.push_back("GALLIUM_THREAD=0");
    }
    environment.push_back("KVT_FRESH_HOME=" + home.path().native());
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    CHECK(kvt_testing::KVTRunInFreshProcess(testCase, backEnd.id, environment, [&] {
      const char* path = std::getenv("KVT_FRESH_HOME");
      REQUIRE(path != nullptr);
      platform::foundation::FileManager::setHomeDirectory(path);
      platform::foundation::UserDefaults::setDirectory(std::filesystem::path(path) / "defaults");
      KVTInstallKitProviders();
      KVTServices::setMetalRendererEnabled(backEnd.metal);
      KVTServices::provideAPIKey("loopback-test-key");
      platform::uikit::Screen::mainScreen().setScale(1);
      body(backEnd.metal);
      return true;
    }));
  }
}

}  // namespace kvt_kit_testing
