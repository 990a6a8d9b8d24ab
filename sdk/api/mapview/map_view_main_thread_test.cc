// What a host's main thread pays for on a shown map view: no disk writes of the defaults while
// the host moves the camera and adds markers. Runs in a fresh run of the test binary.

#include "platform/foundation/thread.h"
#include "platform/foundation/user_defaults.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"

#include <doctest/doctest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kvt_map_view_main_thread_test {

using kvt_map_view_testing::InFreshProcess;
using platform::foundation::UserDefaults;

constexpr char kDefaultsTest[] =
    "camera changes and marker adds write no defaults on the main thread, at most one a second";
TEST_CASE(kDefaultsTest) {
  InFreshProcess(kDefaultsTest, 1, [] {
    struct Write {
      std::filesystem::path file;
      bool main;
      std::chrono::steady_clock::time_point time;
    };
    std::mutex mutex;
    std::vector<Write> writes;
    bool watching = false;  // writes of start-up and teardown are not the host's actions'
    UserDefaults::setWriteObserver([&](const std::filesystem::path& file) {
      std::lock_guard<std::mutex> lock(mutex);
      if (!watching) return;
      writes.push_back(
          {file, platform::foundation::Thread::isMainThread(), std::chrono::steady_clock::now()});
    });
    {
      kvt_map_view_testing::MapViewServices f;
      auto view = f.shownView();
      {
        std::lock_guard<std::mutex> lock(mutex);
        watching = true;
      }
      for (int i = 0; i < 100; ++i) {
        view->setCamera(KVTCameraPosition::cameraWithLatitude(51.5 + i * 0.01, -0.1, 8));
        f.frames(1);
      }
      std::vector<std::shared_ptr<KVTMarker>> markers;
      for (int i = 0; i < 1000; ++i) {
        markers.push_back(KVTMarker::markerWithPosition({51.5 + i * 1e-4, -0.1}));
        markers.back()->setMap(view);
      }
      f.frames(2);
      // The logger's window closes and its events are written.
      CHECK(!f.eventTypes().empty());
      // Long enough for a coalesced write to come due.
      std::this_thread::sleep_for(platform::foundation::kUserDefaultsWriteInterval +
                                  std::chrono::milliseconds(300));
      std::lock_guard<std::mutex> lock(mutex);
      watching = false;
    }
    UserDefaults::setWriteObserver({});
    std::lock_guard<std::mutex> lock(mutex);
    for (size_t i = 0; i < writes.size(); ++i) {
      CAPTURE(i);
      CHECK_FALSE(writes[i].main);
    }
    // Writes of different files may come together; one file's are a write interval apart.
    for (size_t i = 0; i < writes.size(); ++i) {
      for (size_t j = i + 1; j < writes.size(); ++j) {
        if (writes[j].file != writes[i].file) continue;
        CAPTURE(writes[i].file.native());
        CHECK(writes[j].time - writes[i].time >= platform::foundation::kUserDefaultsWriteInterval);
      }
    }
  });
}

}  // namespace kvt_map_view_main_thread_test
