#include "network/fetcher/KVTx_HBXSessionUploadFetcher.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "sdk/interfaces/network.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace kvt_fetcher_loopback_test {
// The fetcher tests' one local service (KVTx_HBXSessionFetcher_loopback_test.cc).
kvt_testing::MapServer& Server();
}  // namespace kvt_fetcher_loopback_test

namespace kvt_upload_fetcher_test {

using kvt_fetcher_test::Completions;
using kvt_fetcher_test::PumpMainUntil;
using platform::foundation::Data;
using platform::foundation::URLRequest;
using Plan = KVTx_HBXSessionUploadFetcher::ChunkPlan;

TEST_CASE("chunks are capped, rounded to the granularity, and a short tail joins the last") {
  struct Case {
    int64_t chunkSize, fullLength, granularity, offset;
    bool wholeFile;
    Plan plan;
  };
  const Case cases[] = {
      {33'554'432, 25'000'000, 0, 0, false, {0, 10'485'760, "upload"}},
      {33'554'432, 25'000'000, 0, 20'971'520, false, {20'971'520, 4'028'480, "upload, finalize"}},
      {10'485'760, 10'487'000, 0, 0, false, {0, 10'487'000, "upload, finalize"}},
      {1'000'000, 5'000'000, 262'144, 300'000, false, {262'144, 786'432, "upload"}},
      {100'000, 5'000'000, 262'144, 0, false, {0, 262'144, "upload"}},
      {33'554'432, 25'000'000, 0, 0, true, {0, 25'000'000, "upload, finalize"}},
      {33'554'432, 25'000'000, 0, 1000, true, {1000, 10'485'760, "upload"}},
      {4096, -1, 0, 8192, false, {8192, 4096, "upload"}},
      {4096, 8192, 0, 8192, false, {8192, 0, "finalize"}},
      // No chunk size: the cap, rather than empty chunks for ever.
      {0, 5'000'000, 0, 0, false, {0, 5'000'000, "upload, finalize"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.chunkSize);
    CAPTURE(c.offset);
    const Plan plan = KVTx_HBXSessionUploadFetcher::PlanChunk(c.chunkSize, c.fullLength,
                                                              c.granularity, c.offset, c.wholeFile);
    CHECK(plan.offset == c.plan.offset);
    CHECK(plan.length == c.plan.length);
    CHECK(plan.command == c.plan.command);
  }
}

// Records the upload commands and body lengths of every fetcher that starts.
struct CommandLog {
  CommandLog() {
    token = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kHBXSessionFetcherStartedNotification, nullptr,
        [this](const platform::foundation::Notification& note) {
          auto* fetcher = static_cast<KVTx_HBXSessionFetcher*>(note.object.get());
          auto request = fetcher->request();
          if (!request.has_value()) return;
          auto command = request->valueForHTTPHeaderField("X-Orbn-Upload-Command");
          if (!command.has_value()) return;
          std::lock_guard<std::mutex> lock(mutex);
          entries.push_back(*command + " " +
                            request->valueForHTTPHeaderField("Content-Length").value_or("-"));
          if (auto body = fetcher->bodyFileURL()) bodyFiles.push_back(HBXFileURLPath(*body));
        });
  }
  ~CommandLog() {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
  }
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
  std::string text() {
    std::string joined;
    for (const std::string& entry : snapshot()) joined += "[" + entry + "] ";
    return joined;
  }
  std::mutex mutex;
  std::vector<std::string> entries;
  std::vector<std::string> bodyFiles;  // the files the fetchers sent
  platform::foundation::NotificationCenter::Token token;
};

std::shared_ptr<KVTx_HBXSessionUploadFetcher> MakeUpload(size_t length, int64_t chunkSize) {
  auto request = URLRequest::withURLString(kvt_fetcher_loopback_test::Server().url() + "/upload");
  auto fetcher = KVTx_HBXSessionUploadFetcher::uploadFetcherWithRequest(
      request, "application/octet-stream", chunkSize, nullptr);
  std::string body(length, '\0');
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>(i * 7);
  fetcher->setUploadData(Data::create(std::move(body)));
  return fetcher;
}

Completions Run(const std::shared_ptr<KVTx_HBXSessionUploadFetcher>& fetcher) {
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(PumpMainUntil([&] { return completions.count() > 0; }, 60));
  return completions;
}

TEST_CASE("a body in memory goes up in chunks of at most 10 MiB, the last one finalizing") {
  CommandLog log;
  auto fetcher = MakeUpload(25'000'000, 33'554'432);
  std::vector<int64_t> progress;
  fetcher->setSendProgressBlock([&](int64_t, int64_t total, int64_t expected) {
    CHECK(expected == 25'000'000);
    progress.push_back(total);
  });
  const Completions completions = Run(fetcher);
  CHECK(!completions.error().has_value());
  CHECK(completions.body().find("\"size\": 25000000") != std::string::npos);
  CHECK(log.snapshot() == std::vector<std::string>{"start -", "upload 10485760", "upload 10485760",
                                                   "upload, finalize 4028480"});
  REQUIRE(!progress.empty());
  CHECK(progress.back() == 25'000'000);
  CHECK(!fetcher->uploadLocationURL().has_value());
  CHECK(fetcher->statusCode() == 200);
}

TEST_CASE("a file goes whole when the chunk size allows, else in chunks read from it") {
  struct Case {
    int64_t chunkSize;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {200'000, {"start -", "upload, finalize 100000"}},
      {40'000, {"start -", "upload 40000", "upload 40000", "upload, finalize 20000"}},
  };
  kvt_testing::TempDirectory directory;
  const std::string path = (directory.path() / "upload.bin").native();
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 100'000; ++i) out.put(static_cast<char>(i * 13));
  }
  for (const Case& c : cases) {
    CAPTURE(c.chunkSize);
    CommandLog log;
    auto request = URLRequest::withURLString(kvt_fetcher_loopback_test::Server().url() + "/upload");
    auto fetcher = KVTx_HBXSessionUploadFetcher::uploadFetcherWithRequest(
        request, "application/octet-stream", c.chunkSize, nullptr);
    fetcher->setUploadFileURL(platform::foundation::URL::create("file://" + path));
    CHECK(fetcher->fullUploadLength() == 100'000);
    const Completions completions = Run(fetcher);
    CHECK(!completions.error().has_value());
    CHECK(completions.body().find("\"size\": 100000") != std::string::npos);
    INFO(log.text());
    CHECK(log.snapshot() == c.commands);
    // Chunks copied to temporary files leave none behind; the upload's own file stays.
    std::lock_guard<std::mutex> lock(log.mutex);
    REQUIRE(!log.bodyFiles.empty());
    for (const std::string& file : log.bodyFiles) {
      CAPTURE(file);
      CHECK(std::filesystem::exists(file) == (file == path));
    }
  }
}

TEST_CASE("the server's answers decide: a retried 5xx queries the offset, others end it") {
  auto& server = kvt_fetcher_loopback_test::Server();
  struct Case {
    const char* fault;
    bool retry;
    std::vector<std::string> commands;
    int64_t status;  // 0: the upload completes
  };
  const Case cases[] = {
      {R"([{"path": "/upload/*", "method": "PUT", "times": 1, "status": 503}])",
       true,
       // The failed chunk had arrived: the upload goes on from the size the query names.
       {"start -", "upload 40000", "query -", "upload 40000", "upload, finalize 20000"},
       0},
      {R"([{"path": "/upload/*", "method": "PUT", "times": 1, "status": 503}])",
       false,
       {"start -", "upload 40000"},
       503},
      {R"([{"path": "/upload/*", "method": "PUT", "times": 1,
            "headers": {"X-Orbn-Upload-Status": "cancelled"}}])",
       false,
       {"start -", "upload 40000"},
       kHBXSessionFetcherStatusPrematureFailure},
      // A size beyond the body cannot be continued from.
      {R"([{"path": "/upload/*", "method": "PUT", "times": 1,
            "headers": {"X-Orbn-Upload-Size-Received": "999999999"}}])",
       false,
       {"start -", "upload 40000"},
       kHBXSessionFetcherStatusPrematureFailure},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fault);
    CAPTURE(c.retry);
    server.control("DELETE", "requests");
    REQUIRE(server.control("POST", "faults", c.fault).status == 200);
    CommandLog log;
    auto fetcher = MakeUpload(100'000, 40'000);
    fetcher->setRetryEnabled(c.retry);
    const Completions completions = Run(fetcher);
    server.control("DELETE", "faults");
    INFO(log.text());
    CHECK(log.snapshot() == c.commands);
    if (c.status == 0) {
      CHECK(!completions.error().has_value());
      CHECK(completions.body().find("\"size\": 100000") != std::string::npos);
    } else {
      REQUIRE(completions.error().has_value());
      CHECK(completions.error()->domain() == KVTx_kHBXSessionFetcherStatusDomain);
      CHECK(completions.error()->code() == c.status);
    }
  }
}

TEST_CASE("stopping cancels the upload at the server once, or calls the handler with nothing") {
  SUBCASE("before an upload URL exists") {
    auto fetcher = MakeUpload(1000, 0);
    int calls = 0;
    bool withFetcher = true;
    fetcher->setCancellationHandler([&](const auto& cancel, auto, auto) {
      ++calls;
      withFetcher = cancel != nullptr;
    });
    fetcher->stopFetching();
    fetcher->stopFetching();
    CHECK(PumpMainUntil([&] { return calls > 0; }));
    kvt_fetcher_test::PumpMainFor(0.05);
    CHECK(calls == 1);
    CHECK(!withFetcher);
  }
  SUBCASE("while chunks go") {
    CommandLog log;
    auto fetcher = MakeUpload(25'000'000, 1'000'000);
    int calls = 0;
    std::string cancelAnswer;
    fetcher->setCancellationHandler([&](const auto& cancel, auto, auto) {
      ++calls;
      cancelAnswer = cancel->responseHeaders()->find("X-Orbn-Upload-Status")
                         ? *cancel->responseHeaders()->find("X-Orbn-Upload-Status")
                         : "";
    });
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    REQUIRE(PumpMainUntil([&] { return fetcher->chunkFetcher() != nullptr; }));
    fetcher->stopFetching();
    REQUIRE(PumpMainUntil([&] { return calls > 0; }));
    CHECK(cancelAnswer == "cancelled");
    CHECK(completions.count() == 0);
    CHECK(log.snapshot().back() == "cancel -");
  }
}

}  // namespace kvt_upload_fetcher_test
