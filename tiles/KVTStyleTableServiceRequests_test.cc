// The waiting callers of the style-table service are answered once: a clearing of the caches
// and the fetch that was running may both try, and only the first reaches the caller.

#include "platform/dispatch/queue.h"
#include "platform_messages/zrc_object.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "tiles/KVTStyleTableServiceRequests.h"

#include <doctest/doctest.h>

#include <future>
#include <string>

namespace kvt_style_table_service_requests_test {

// Each case completes a record twice with different values, so both the call count and the
// captured value show which completion got through. Captured locals can be read straight after
// complete because these three records run their handlers before it returns.
TEST_CASE("a waiting style-table caller is answered once, with what the first completion gave") {
  SUBCASE("table bytes come back with the format the caller asked for") {
    int calls = 0;
    std::optional<std::string> got;
    // Starts at a value other than the requested 2, so the later check proves that the handler set
    // it.
    int32_t gotFormat = -1;
    auto request =
        KVTSTSDataRequest::initWithFormat(2, [&](std::optional<std::string> data, int32_t format) {
          ++calls;
          got = std::move(data);
          gotFormat = format;
        });
    CHECK(request->format() == 2);
    request->complete(std::string("table"));
    // If this reached the handler, got would become empty and calls would be 2.
    request->complete(std::nullopt);
    CHECK(calls == 1);
    CHECK(got == "table");
    CHECK(gotFormat == 2);
  }
  SUBCASE("common style data keeps its error") {
    int calls = 0;
    std::optional<platform::foundation::Error> gotError;
    auto request = KVTSTSCommonStyleDataRequest::initWithHandler(
        [&](std::optional<std::string> data, std::optional<platform::foundation::Error> error) {
          ++calls;
          // Runs inside the handler, so a delivered "late" string would fail here as well as in
          // the count.
          CHECK_FALSE(data.has_value());
          gotError = std::move(error);
        });
    request->complete(std::nullopt, platform::foundation::Error("test", 7));
    request->complete(std::string("late"), std::nullopt);
    CHECK(calls == 1);
    REQUIRE(gotError.has_value());
    CHECK(gotError->code() == 7);
  }
  SUBCASE("epoch resources") {
    int calls = 0;
    ZRCRef<KVTx_LQVEpochResources> got;
    auto request =
        KVTSTSEpochResourcesRequest::initWithHandler([&](ZRCRef<KVTx_LQVEpochResources> resources) {
          ++calls;
          got = std::move(resources);
        });
    auto resources = KVTx_LQVEpochResources::create();
    resources->setCurrentPaintEpoch(13);
    request->complete(resources);
    // A null reference is a valid answer, so only the emptied slot keeps it from replacing the
    // epoch 13 resources in got.
    request->complete(nullptr);
    CHECK(calls == 1);
    REQUIRE(got != nullptr);
    CHECK(got->currentPaintEpoch() == 13);
  }
}

// Covers the queued path: the label read inside the handler shows where it ran, and the promise
// carries it back to the test thread.
TEST_CASE("a finished table reaches its caller on the caller's own queue, once") {
  auto queue = platform::dispatch::Queue::createSerial("table caller");
  std::promise<std::string> ran;
  auto future = ran.get_future();
  int calls = 0;
  auto request = KVTSTSTableRequest::initWithQueue(queue, [&](std::shared_ptr<KVTStyleTable>) {
    ++calls;
    // A promise accepts one value, so a second run would throw here, after calls had already been
    // raised.
    ran.set_value(platform::dispatch::Queue::currentLabel());
  });
  request->complete(nullptr);
  request->complete(nullptr);
  // Bounded wait, so a handler that never runs fails the test instead of hanging it in get().
  REQUIRE(future.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
  CHECK(future.get() == "table caller");
  // A second answer would have been queued behind the first.
  queue->sync([] {});
  // The serial queue has drained by now, so this read cannot race with the increment in the
  // handler.
  CHECK(calls == 1);
}

}  // namespace kvt_style_table_service_requests_test
