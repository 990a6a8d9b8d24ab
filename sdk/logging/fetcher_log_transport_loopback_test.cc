#include "metrics/ravelog/private_files.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "metrics/ravelog/ravelog_uploader.h"
#include "platform/foundation/file_manager.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "sdk/logging/fetcher_log_transport.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvt_log_transport_test {

constexpr int64_t kMinute = 60 * 1000;

kvt_testing::MapServer& Server() {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  return *server;
}

// The "/log" requests the service saw, and how many of them it decoded as log requests.
struct LogRequests {
  int posted = 0;
  int decoded = 0;
};

LogRequests SeenLogRequests() {
  const std::string log = Server().control("GET", "requests").body;
  LogRequests seen;
  for (size_t at = log.find("\"path\": \"/log\""); at != std::string::npos;
       at = log.find("\"path\": \"/log\"", at + 1)) {
    ++seen.posted;
  }
  // The service notes what it decoded under "log", only for a request that parsed.
  for (size_t at = log.find("\"log\": {"); at != std::string::npos;
       at = log.find("\"log\": {", at + 1)) {
    ++seen.decoded;
  }
  return seen;
}

// A home of its own, the map session's server at the local service and virtual time.
struct Fixture {
  kvt_testing::TempDirectory home;
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTTestTaskScheduling> scheduler =
      std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>());

  Fixture() {
    platform::foundation::FileManager::setHomeDirectory(home.path());
    KVTx_RVQRavelogLogger::useLocalCachesDirectory();
    Server().bindServerConfiguration(registry);
    KVTBindVirtualTime(registry, scheduler);
    Server().control("DELETE", "requests");
  }

  // One closed event file: a writer that logged an event and is gone.
  static void LogOneEvent(int32_t code) {
    auto logger = KVTx_RVQRavelogLogger::initWithConfiguration(
        KVTx_RVQRavelogLoggerConfiguration::initWithLogSource(79));
    auto event = logger->newEvent();
    event->setEventCode(code);
    logger->log(event);
    logger->waitForPendingWrites();
  }
};

// The uploader's queue runs what was handed to it before: setting the transport waits for it.
void Settle(KVTx_RVQRavelogUploader& uploader) {
  KVTInstallLogUploadTransport(uploader);
}

TEST_CASE("the origin of the map-data service's URL") {
  struct Case {
    const char* url;
    const char* origin;  // null: none
  };
  const Case cases[] = {
      {"https://127.0.0.1:8443/glm/mmap", "https://127.0.0.1:8443"},
      {"https://maps.example.com/glm/mmap?x=1", "https://maps.example.com"},
      {"/glm/mmap", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    const auto origin = KVTFetcherLogTransport::OriginOf(c.url);
    CHECK(origin.has_value() == (c.origin != nullptr));
    if (c.origin != nullptr && origin.has_value()) CHECK(*origin == c.origin);
  }
  KVTFetcherLogTransport unconfigured([] { return std::nullopt; });
  CHECK(unconfigured.post("/log", {}, "x").status == 0);
}

TEST_CASE("an upload reaches the service's /log compressed once and decodes as a log request") {
  Fixture fixture;
  Fixture::LogOneEvent(4);
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
  KVTInstallLogUploadTransport(*uploader);
  std::promise<bool> done;
  uploader->uploadWithCompletionHandler(
      [&](bool success, std::optional<platform::foundation::Error>) { done.set_value(success); });
  CHECK(done.get_future().get());
  const LogRequests seen = SeenLogRequests();
  CHECK(seen.posted == 1);
  CHECK(seen.decoded == 1);
}

// Notes the virtual time of each pass that goes past the next-time check.
class Passes final : public KVTx_RVQRavelogUploaderListener {
 public:
  explicit Passes(std::shared_ptr<KVTTestTimingClock> clock) : clock_(std::move(clock)) {}
  void ravelogUploaderWillSendLogs(KVTx_RVQRavelogUploader*) override {
    std::lock_guard<std::mutex> lock(mutex_);
    times_.push_back(clock_->currentTimeMillis());
  }
  std::vector<int64_t> times() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  const std::shared_ptr<KVTTestTimingClock> clock_;
  mutable std::mutex mutex_;
  std::vector<int64_t> times_;
};

TEST_CASE("on virtual time the uploader posts every 15 minutes, never before the state's next "
          "time") {
  Fixture fixture;
  const auto clock = fixture.scheduler->clock();
  const int64_t start = clock->currentTimeMillis();
  // An earlier run asked for rest until 20 minutes from now.
  auto state = KVTx_RVQUploaderState::create();
  state->setNextUploadTimeMilliseconds(start + 20 * kMinute);
  REQUIRE(ravelog_files::CreatePrivateDirectory(KVTx_RVQRavelogLogger::logDirectory()));
  REQUIRE(ravelog_files::WriteFileAtomically(KVTx_RVQRavelogLogger::logDirectory() / "state",
                                             state->data()->view()));
  Fixture::LogOneEvent(1);
  auto passes = std::make_shared<Passes>(clock);
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizerListeners(nullptr, {passes});
  KVTInstallLogUploadTransport(*uploader);
  uploader->startAutoUpload();
  Settle(*uploader);

  // Due at 30 s, 15.5 and 30.5 minutes: the first two fall before the next time.
  const int64_t first = KVTx_RVQRavelogUploader::kFirstAutoUploadDelayMillis;
  fixture.scheduler->advance(first);
  Settle(*uploader);
  fixture.scheduler->advance(15 * kMinute);
  Settle(*uploader);
  CHECK(passes->times().empty());
  CHECK(SeenLogRequests().posted == 0);
  fixture.scheduler->advance(15 * kMinute);
  Settle(*uploader);
  CHECK(passes->times() == std::vector<int64_t>{start + first + 30 * kMinute});
  CHECK(SeenLogRequests().posted == 1);

  // The service asks for a minute's rest only: every later pass sends.
  for (int32_t code = 2; code <= 3; ++code) {
    Fixture::LogOneEvent(code);
    fixture.scheduler->advance(15 * kMinute);
    Settle(*uploader);
  }
  CHECK(passes->times() == std::vector<int64_t>{start + first + 30 * kMinute,
                                                start + first + 45 * kMinute,
                                                start + first + 60 * kMinute});
  const LogRequests seen = SeenLogRequests();
  CHECK(seen.posted == 3);
  CHECK(seen.decoded == 3);
  uploader->stopAutoUpload();
  Settle(*uploader);
}

}  // namespace kvt_log_transport_test
