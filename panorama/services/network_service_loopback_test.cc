// The download service against the local map-data service: its headers, a success, an error
// page and a URL that cannot be made.

#include "panorama/services/network_service.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "testing/mapserver.h"

#include <doctest/doctest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <mutex>

namespace kvt_network_service_loopback_test {

class Counter final : public IVCounterMetric {
 public:
  void increment() override { ++count; }
  // Atomic because downloads change the counts on the session's queue while the test reads them on
  // its own thread.
  std::atomic<int> count{0};
};

class Timer final : public IVTimerMetric {
 public:
  void start() override { ++starts; }
  void stop() override { ++stops; }
  std::atomic<int> starts{0};
  std::atomic<int> stops{0};
};

// Shared between the callback and the waiting test, with the mutex guarding both other fields.
// "done" is needed beside "data" because a failed download also answers, with null. Shared
// ownership keeps it valid for a callback that comes after the wait has given up.
struct Outcome {
  std::mutex mutex;
  bool done = false;
  std::shared_ptr<platform::foundation::Data> data;
};

// Runs the main loop until the callback ran (downloads answer on the session's queue).
std::shared_ptr<platform::foundation::Data>
Download(IVIOSNetworkService& service, const std::string& url, Timer& timer, Counter& counter) {
  auto outcome = std::make_shared<Outcome>();
  // The shared pointers passed here have empty deleters: the timer and counter belong to the
  // caller's stack and must not be deleted.
  service.requestForURLString(
      url,
      [outcome](std::shared_ptr<platform::foundation::Data> data) {
        std::lock_guard lock(outcome->mutex);
        outcome->done = true;
        outcome->data = std::move(data);
        // Gets the main loop to look at its condition again, since the answer arrives on another
        // thread.
        platform::foundation::RunLoop::main()->wakeUp();
      },
      std::shared_ptr<IVTimerMetric>(&timer, [](auto*) {}),
      std::shared_ptr<IVCounterMetric>(&counter, [](auto*) {}));
  // For an invalid URL the callback has already run, so the condition holds from the start. After
  // 60 seconds the wait ends anyway, and the REQUIRE below reports the missing answer.
  platform::foundation::RunLoop::main()->runUntil(
      [&] {
        std::lock_guard lock(outcome->mutex);
        return outcome->done;
      },
      std::chrono::steady_clock::now() + std::chrono::seconds(60));
  std::lock_guard lock(outcome->mutex);
  REQUIRE(outcome->done);
  return outcome->data;
}

TEST_CASE("downloads: headers, a success, an error page with a body, and a bad URL") {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  const std::string base = server->url();
  struct Case {
    const char* name;
    std::string userAgent;
    std::string url;
    bool success;
    int failures;
  };
  const Case cases[] = {
      {"echo with a user agent", "KitTest/1", base + "/fetch/echo", true, 0},
      {"echo without one", "", base + "/fetch/echo", true, 0},
      {"error page with a body", "", base + "/fetch/status/404?body=not%20here", false, 1},
      {"server error with a body", "", base + "/fetch/status/500?body=oops", false, 1},
      {"no URL", "", "", false, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // No metrics: Download passes its own timer and counter.
    auto service = IVIOSNetworkService::initWithMetrics(nullptr, c.userAgent);
    Timer timer;
    Counter counter;
    auto data = Download(*service, c.url, timer, counter);
    // REQUIRE and not CHECK, since the body is dereferenced below.
    REQUIRE((data != nullptr) == c.success);
    CHECK(counter.count == c.failures);
    CHECK(timer.stops == (c.success ? 1 : 0));
    if (!c.success) continue;
    const auto echo = nlohmann::json::parse(data->view());
    std::map<std::string, std::string> headers;
    for (const auto& pair : echo["headers"]) headers[pair[0].get<std::string>()] = pair[1];
    CHECK(headers["Accept-Encoding"].find("gzip") != std::string::npos);
    // Compares two truth values. With "KitTest/1" the header must be present and equal; with an
    // empty agent the left side must be false, which also holds if the session sends an agent of
    // its own. The count is tested first because operator[] would insert a missing name.
    CHECK((headers.count("User-Agent") != 0 && headers["User-Agent"] == c.userAgent) ==
          !c.userAgent.empty());
  }
}

TEST_CASE("web-safe encoding: 62 and 63 as - and _, no padding") {
  using geo_imagery_viewer::platform_ios::WebSafeBase64Encode;
  // Expected values from `basenc --base64url`, padding removed.
  CHECK(WebSafeBase64Encode(std::string("\xfb\xff", 2)) == "-_8");
  // The bytes of "abc" give "YWJj". The last byte, 0xfe, splits into the six-bit values 63 and 32,
  // which are "_" and "g"; the two padding signs are dropped.
  CHECK(WebSafeBase64Encode("abc\xfe") == "YWJj_g");
  CHECK(WebSafeBase64Encode("").empty());
}

}  // namespace kvt_network_service_loopback_test
