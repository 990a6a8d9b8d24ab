#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/urlsession/input_stream.h"
#include "platform/foundation/urlsession/url_response.h"
#include "sdk/interfaces/network.h"

#include <doctest/doctest.h>

#include <chrono>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace kvt_fetcher_testhooks_test {

using kvt_fetcher_test::Completions;
using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::HTTPURLResponse;
using platform::foundation::URL;

std::shared_ptr<const HTTPURLResponse> Response(int status) {
  return std::make_shared<HTTPURLResponse>(*URL::create("https://tiles.test/t"), status, "HTTP/1.1",
                                           platform::foundation::HTTPHeaderFields());
}

TEST_CASE("a test block's answer is replayed as a transfer: progress, pieces, then completion") {
  kvt_fetcher_test::UseTestMainBundle();
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("https://tiles.test/t");
  fetcher->setBodyData(Data::create("0123456789"));
  fetcher->setTestBlockAccumulateDataChunkCount(4);
  std::vector<std::string> events;
  std::vector<std::tuple<int64_t, int64_t, int64_t>> sent;
  std::vector<std::string> pieces;
  fetcher->setSendProgressBlock([&](int64_t chunk, int64_t total, int64_t expected) {
    sent.emplace_back(chunk, total, expected);
  });
  fetcher->setAccumulateDataBlock(
      [&](std::shared_ptr<Data> piece) { pieces.emplace_back(piece->view()); });
  fetcher->setDidReceiveResponseBlock([&](auto, auto) { events.push_back("response"); });
  fetcher->setWillCacheURLResponseBlock(
      [&](auto cached, auto) { events.push_back("cache " + std::string(cached->data->view())); });
  fetcher->setTestBlock([](const auto& f, KVTx_HBXSessionFetcher::TestResponseHandler handler) {
    CHECK(f->request()->httpMethod() == "POST");
    handler(Response(200), Data::create("abcdefghij"), std::nullopt);
  });
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(fetcher->waitForCompletionWithTimeout(10));
  CHECK(fetcher->isUsingTestBlock());
  CHECK(sent ==
        std::vector<std::tuple<int64_t, int64_t, int64_t>>{{4, 4, 10}, {4, 8, 10}, {2, 10, 10}});
  CHECK(pieces == std::vector<std::string>{"abc", "def", "ghi", "j"});
  CHECK(events == std::vector<std::string>{"response", "cache abcdefghij"});
  REQUIRE(completions.count() == 1);
  CHECK(!completions.error().has_value());
  CHECK(fetcher->statusCode() == 200);
}

TEST_CASE("a test block that answers three nulls lets the real request go") {
  kvt_fetcher_test::UseTestMainBundle();
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,real");
  int asked = 0;
  fetcher->setTestBlock([&](const auto&, KVTx_HBXSessionFetcher::TestResponseHandler handler) {
    ++asked;
    handler(nullptr, nullptr, std::nullopt);
  });
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(fetcher->waitForCompletionWithTimeout(10));
  CHECK(asked == 1);
  CHECK(!fetcher->isUsingTestBlock());
  CHECK(completions.body() == "real");
}

TEST_CASE("a mock service's faked answers reach the handler; a faked 503 meets the retry rules") {
  kvt_fetcher_test::UseTestMainBundle();
  SUBCASE("data") {
    auto service = KVTx_HBXSessionFetcherService::mockFetcherServiceWithFakedData(
        Data::create("faked"), std::nullopt);
    auto fetcher = service->fetcherWithURLString("http://plain.test/x");
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    REQUIRE(service->waitForCompletionOfAllFetchersWithTimeout(10));
    REQUIRE(completions.count() == 1);
    CHECK(completions.body() == "faked");
    CHECK(fetcher->statusCode() == 200);
  }
  SUBCASE("the fetcher stopped before the wait began, its completion still queued") {
    auto service = KVTx_HBXSessionFetcherService::mockFetcherServiceWithFakedData(
        Data::create("faked"), std::nullopt);
    // Completions go to this queue, held until the wait has begun: the fetcher stops first.
    auto callbacks = platform::dispatch::Queue::createSerial("test.held-callbacks");
    callbacks->suspend();
    service->setCallbackQueue(callbacks);
    auto fetcher = service->fetcherWithURLString("http://plain.test/x");
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service->numberOfRunningFetchers() > 0 && std::chrono::steady_clock::now() < deadline) {
      platform::foundation::RunLoop::current()->runOnce(
          platform::foundation::DeadlineAfter(std::chrono::milliseconds(1)));
    }
    REQUIRE(service->numberOfRunningFetchers() == 0);
    REQUIRE(completions.count() == 0);
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      callbacks->resume();
    });
    const bool completed = service->waitForCompletionOfAllFetchersWithTimeout(10);
    // Read before the join: the release thread's pause must not stand in for the wait.
    const size_t completedCount = completions.count();
    release.join();
    CHECK(completed);
    CHECK(completedCount == 1);
  }
  SUBCASE("503 with retry on") {
    auto service = KVTx_HBXSessionFetcherService::mockFetcherServiceWithFakedData(
        nullptr, Error(KVTx_kHBXSessionFetcherStatusDomain, 503));
    service->setRetryEnabled(true);
    std::vector<bool> suggestions;
    service->setRetryBlock(
        [&](bool suggested, const std::optional<Error>& error, std::function<void(bool)> response) {
          suggestions.push_back(suggested);
          CHECK(error->code() == 503);
          response(false);
        });
    auto fetcher = service->fetcherWithURLString("https://tiles.test/t");
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    REQUIRE(service->waitForCompletionOfAllFetchersWithTimeout(10));
    CHECK(suggestions == std::vector<bool>{true});
    REQUIRE(completions.error().has_value());
    CHECK(completions.error()->code() == 503);
  }
}

TEST_CASE("waiting for a fetcher that never began ends at once") {
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("https://tiles.test/t");
  CHECK(fetcher->waitForCompletionWithTimeout(0));
}

TEST_CASE("a stream's bytes are read whole, or its failure reported") {
  std::string bytes(1300, 'x');
  auto stream = platform::foundation::InputStream::withData(Data::create(bytes));
  std::optional<Error> error;
  auto data = KVTx_HBXSessionFetcher::HBXDataFromInputStream(*stream, &error);
  REQUIRE(data != nullptr);
  CHECK(data->length() == 1300);
  auto missing = platform::foundation::InputStream::withFileAtPath("/nonexistent/kvt-body");
  CHECK(KVTx_HBXSessionFetcher::HBXDataFromInputStream(*missing, &error) == nullptr);
  CHECK(error.has_value());
}

}  // namespace kvt_fetcher_testhooks_test
