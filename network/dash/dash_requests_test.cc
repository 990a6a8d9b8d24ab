#include "base/report_error.h"
#include "network/dash/KVTDASHBlocksRequest.h"
#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/utils/data_input_provider.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/data.h"
#include "platform_messages/message.h"
#include "schemas/photo_places/status.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace kvt_dash_requests_test {

using kvtcore::utils::JavaDataInput;
using kvtcore::utils::JavaDataOutput;
using platform::foundation::Error;
using Entry = RecordingAnalyticsLogger::Entry;

// Request 75 (client parameters) has a kind name, so its counters are logged.
constexpr int32_t kNamedRequestID = 75;

// The session's services on virtual time, a recording logger and the stand-in connection.
struct Fixture {
  Fixture() {
    KVTBindVirtualTime(registry, scheduler);
    registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger);
  }

  // The callback captures the fixture, so a request must not complete after the fixture is gone.
  // Code 7 in the message is what the serialization test expects to find in the written block.
  std::shared_ptr<KVTDASHProtobufferRequestImpl> Request(int32_t id = kNamedRequestID) {
    auto message = KVTx_UTILStatusProto::create();
    message->setCode(7);
    auto request = KVTDASHProtobufferRequestImpl::requestWithID(
        id, message, &KVTx_UTILStatusProto::kZRCClass, nullptr, nullptr,
        [this](ZRCRef<KVTx_ZRCMessage> reply, const std::optional<Error>& error) {
          ++calls;
          lastReply = std::move(reply);
          lastError = error;
        });
    // As the connection stamps it when the body starts.
    request->setStartTime(scheduler->clock()->currentTimeMillis());
    return request;
  }

  // Matches by prefix and keeps logging order, so a counter whose longer name starts with the same
  // text is returned too.
  std::vector<Entry> Counters(std::string_view prefix) const {
    std::vector<Entry> found;
    for (const Entry& entry : logger->entries()) {
      if (entry.counterName.starts_with(prefix)) found.push_back(entry);
    }
    return found;
  }

  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTTestTaskScheduling> scheduler =
      std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>());
  std::shared_ptr<RecordingAnalyticsLogger> logger = std::make_shared<RecordingAnalyticsLogger>();
  std::shared_ptr<KVTTestDASHConnection> connection = std::make_shared<KVTTestDASHConnection>();
  // Adds up over all requests of one test; the table-driven tests therefore compare against a
  // value saved before each case.
  int calls = 0;
  ZRCRef<KVTx_ZRCMessage> lastReply;
  std::optional<Error> lastError;
};

Error HTTPStatus(int64_t status) {
  return Error(KVTx_kHBXSessionFetcherStatusDomain, status);
}

TEST_CASE_FIXTURE(Fixture,
                  "a request that keeps failing with 503 is sent three times, then fails") {
  auto request = Request();
  request->setRetryEnabled(true);
  // The interval is only known to lie between 1 and 2 seconds, so the expected delays and latency
  // are computed from the value read here.
  const double s = request->startingRetryInterval();
  CHECK(s >= 1.0);
  CHECK(s <= 2.0);
  std::vector<int64_t> delays;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The connection stamps the start time of every (re-)send.
    request->setStartTime(scheduler->clock()->currentTimeMillis());
    request->asyncRequestFailed(HTTPStatus(503), connection);
    // Runs the work that is due now first, so that what nextDueInMillis reports afterwards is the
    // retry's timer.
    scheduler->runDue();
    const std::optional<int64_t> due = scheduler->nextDueInMillis();
    // The third failure must leave no timer behind; there is nothing to advance to, so the loop
    // ends here.
    if (attempt == 2) {
      CHECK_FALSE(due.has_value());
      break;
    }
    REQUIRE(due.has_value());
    delays.push_back(*due);
    scheduler->advance(*due);
    // The timer has re-sent the same request object, and the failure so far has not been reported
    // to the caller.
    CHECK(connection->takeRequest() == request);
    CHECK(calls == 0);
  }
  // Delays are whole milliseconds and double each time: s = 1.5 gives 1500 and 3000.
  CHECK(delays == std::vector<int64_t>{std::llround(s * 1000), std::llround(2 * s * 1000)});
  CHECK(calls == 1);
  CHECK(lastError == HTTPStatus(503));
  CHECK(Counters("RequestPerformanceNumTriesClientParameters") ==
        std::vector<Entry>{{"RequestPerformanceNumTriesClientParameters", 3, 1, 0, true}});
  const auto latency = Counters("RequestPerformanceEndToEndLatency");
  REQUIRE(latency.size() == 1);
  // The latency must run from the first send although each re-send stamps a new start time: with s
  // = 1.5 it is 1500 + 3000 = 4500 = 3000 * s. Each of the two delays is rounded by up to half a
  // millisecond, hence the tolerance of 1.
  CHECK(std::abs(static_cast<double>(latency[0].bucket) - 3000 * s) <= 1.0);
  // Failing again after completion does nothing.
  request->asyncRequestFailed(HTTPStatus(503), connection);
  scheduler->runDue();
  CHECK(calls == 1);
  CHECK(connection->pendingRequestCount() == 0);
}

TEST_CASE_FIXTURE(Fixture, "the error and the retry block decide whether a request retries") {
  struct Case {
    const char* name;
    Error error;
    int block;  // -1 none, 0 answers NO, 1 answers YES
    bool retries;
  };
  const Case cases[] = {
      {"503 retries", HTTPStatus(503), -1, true},
      {"404 does not", HTTPStatus(404), -1, false},
      {"URL time-out retries", Error(platform::foundation::kURLErrorDomain, -1001), -1, true},
      {"a block's NO stops a retryable error", HTTPStatus(503), 0, false},
      {"a block's YES retries any error", HTTPStatus(404), 1, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto request = Request();
    request->setRetryEnabled(true);
    // With -1 no block is set, so the error alone decides.
    if (c.block >= 0) {
      request->setRetryBlock([&c](bool, const std::optional<Error>&) { return c.block == 1; });
    }
    const int callsBefore = calls;
    request->asyncRequestFailed(c.error, connection);
    scheduler->runDue();
    // A request that does not retry leaves no timer, and the clock then stays where it is.
    if (const auto due = scheduler->nextDueInMillis()) scheduler->advance(*due);
    // Taking the request also empties the connection for the next case.
    CHECK((connection->takeRequest() != nullptr) == c.retries);
    CHECK(calls - callsBefore == (c.retries ? 0 : 1));
    // A request that was re-sent is still unfinished; abandoning it keeps it from adding to calls
    // during a later case.
    request->abandon();
  }
}

TEST_CASE_FIXTURE(Fixture, "retry intervals grow by the factor and end after the last retry") {
  auto request = Request();
  // Retries are off until enabled, which reads as an interval of 0.
  CHECK(request->nextRetryInterval() == 0);
  request->setRetryEnabled(true);
  request->setStartingRetryInterval(1.5);
  request->setRetryFactor(3);
  request->setMaxRetries(3);
  std::vector<double> intervals;
  for (int i = 0; i < 4; ++i) {
    // Read before the failure, because this is the wait that the failure will use. Four rounds
    // cover three retries and the final failure.
    intervals.push_back(request->nextRetryInterval());
    request->asyncRequestFailed(HTTPStatus(502), connection);
    scheduler->runDue();
    if (const auto due = scheduler->nextDueInMillis()) scheduler->advance(*due);
  }
  // 1.5, then 1.5 * 3 = 4.5, then 4.5 * 3 = 13.5; after three retries 0 says that none is left.
  CHECK(intervals == std::vector<double>{1.5, 4.5, 13.5, 0});
  // Zero is not kept as an interval: the request falls back to one of at least a second.
  request->setStartingRetryInterval(0);
  CHECK(request->startingRetryInterval() >= 1.0);
}

TEST_CASE_FIXTURE(Fixture, "an abandoned request is never called, not even by a pending retry") {
  auto request = Request();
  request->setRetryEnabled(true);
  request->asyncRequestFailed(HTTPStatus(503), connection);
  scheduler->runDue();
  request->abandon();
  // Holds whether abandoning removes the timer or leaves it to fire without effect.
  if (const auto due = scheduler->nextDueInMillis()) scheduler->advance(*due);
  CHECK(connection->pendingRequestCount() == 0);
  CHECK(calls == 0);
}

// One reply part per request: the id is read by the connection, the block by the request.
std::string Block(const std::string& bytes, bool compress = false) {
  JavaDataOutput out;
  // The sign of the length tells the reader which form follows: 3 plain bytes are written as 3 and
  // the bytes, while 20 compressed bytes are written as -20 and the bytes. The length counts the
  // bytes in the stream, not the inflated size.
  if (compress) {
    auto deflated = KVTx_hbx_dataByGzippingBytes(bytes.data(), bytes.size(), nullptr);
    out.WriteInt(-static_cast<int32_t>(deflated->length()));
    out.WriteData(*deflated);
  } else {
    out.WriteInt(static_cast<int32_t>(bytes.size()));
    out.WriteBytes(bytes.data(), bytes.size());
  }
  return std::string(reinterpret_cast<const char*>(out.bytes()), out.length());
}

std::string StatusBytes(int32_t code) {
  auto status = KVTx_UTILStatusProto::create();
  status->setCode(code);
  // The view is copied within this expression, while the temporary data it points into is still
  // alive.
  return std::string(status->data()->view());
}

TEST_CASE_FIXTURE(Fixture, "a reply part is decoded, or fails alone, or fails the stream") {
  struct Case {
    const char* name;
    std::string part;
    bool abandoned;
    bool readable;      // the stream can still be used
    // Also -1: the callback is not called at all. Positive values are codes in the connection's
    // error domain.
    int64_t errorCode;  // 0: the status message arrives
  };
  // Garbage inside a correct length costs only its own request, since the reader still knows where
  // the next part starts. The cut reply keeps the 4 length bytes and 1 of the 2 message bytes, so
  // the next part's start is lost and the read logs that it needed 2 and had 1.
  const Case cases[] = {
      {"plain block", Block(StatusBytes(5)), false, true, 0},
      {"compressed block", Block(StatusBytes(5), true), false, true, 0},
      {"garbage block", Block("\xff\xff\xff"), false, true, 101},
      {"abandoned request", Block(StatusBytes(5)), true, true, -1},
      {"reply ends inside the block", Block(StatusBytes(5)).substr(0, 5), false, false, 100},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto request = Request();
    // An abandoned request must still consume its block, or the following request would start
    // reading in the middle of it.
    if (c.abandoned) request->abandon();
    // The next request's part follows; it must still read after a part that failed alone.
    const std::string stream = c.part + (c.readable ? Block(StatusBytes(9)) : "");
    kvtcore::utils::PtrDataInputProvider provider(stream.data(), stream.size());
    JavaDataInput input(&provider);
    const int callsBefore = calls;
    // The engine's log lines, taken instead of written.
    static std::vector<std::string> logged;
    // The list is static so that the hook, a lambda without captures, can reach it; it therefore
    // keeps the lines of earlier cases until cleared.
    logged.clear();
    KVTx_base::SetReportHooks({nullptr, [](const char* line) { logged.emplace_back(line); }});
    // The result tells the connection whether it can go on reading the stream, not whether this
    // request succeeded.
    CHECK(request->asyncReadResponse(input, connection) == c.readable);
    KVTx_base::SetReportHooks({});
    scheduler->runDue();
    // Only a reply that ends inside a block is read past its end, which is logged.
    CHECK(logged == (c.readable ? std::vector<std::string>{}
                                : std::vector<std::string>{"Needed 2 bytes, only 1 left"}));
    if (c.errorCode < 0) {
      CHECK(calls == callsBefore);
    } else if (c.errorCode == 0) {
      REQUIRE(lastReply != nullptr);
      // An earlier case leaves code 9 in lastReply, so a 5 shows that this case's own reply
      // arrived.
      CHECK(static_cast<KVTx_UTILStatusProto&>(*lastReply).code() == 5);
      CHECK_FALSE(lastError.has_value());
    } else {
      CHECK(lastReply == nullptr);
      REQUIRE(lastError.has_value());
      CHECK(lastError->domain() == kKVTDASHConnectionErrorDomain);
      CHECK(lastError->code() == c.errorCode);
    }
    if (c.readable) {
      auto next = Request();
      CHECK(next->asyncReadResponse(input, connection));
      scheduler->runDue();
      REQUIRE(lastReply != nullptr);
      CHECK(static_cast<KVTx_UTILStatusProto&>(*lastReply).code() == 9);
      // Being exactly at the end shows that both parts consumed their full length and nothing
      // more.
      CHECK(provider.IsAtEnd());
    }
  }
}

TEST_CASE_FIXTURE(Fixture, "a request writes its message as one block") {
  auto request = Request();
  JavaDataOutput out;
  // The expected text has no id in front: the request writes just its length-prefixed message.
  request->asyncSerializeRequestData(out, connection);
  CHECK(std::string(reinterpret_cast<const char*>(out.bytes()), out.length()) ==
        Block(StatusBytes(7)));
}

TEST_CASE_FIXTURE(Fixture, "response hooks may turn a failure into a success") {
  KVTDASHProtobufferRequestImpl::addResponseHookWithID("heal", [](KVTDASHProtobufferRequest&,
                                                                  ZRCRef<KVTx_ZRCMessage>* response,
                                                                  std::optional<Error>* error) {
    auto status = KVTx_UTILStatusProto::create();
    status->setCode(1);
    *response = status;
    // Setting a response and clearing the error together make the caller see a success.
    error->reset();
  });
  // A second hook under the same id is ignored.
  KVTDASHProtobufferRequestImpl::addResponseHookWithID(
      "heal", [](KVTDASHProtobufferRequest&, ZRCRef<KVTx_ZRCMessage>*, std::optional<Error>*) {
        FAIL("replaced an existing hook");
      });
  auto request = Request();
  request->asyncRequestFailed(HTTPStatus(500), connection);
  // Fails second, so its unhealed error is the one left in lastError; the healed request's
  // callback comes before it.
  auto bypassing = Request();
  bypassing->setBypassResponseHooks(true);
  bypassing->asyncRequestFailed(HTTPStatus(500), connection);
  // Removing the hooks before the scheduler runs requires that asyncRequestFailed has already
  // applied them; only the callbacks are still outstanding.
  KVTDASHProtobufferRequestImpl::removeAllResponseHooks();
  scheduler->runDue();
  CHECK(calls == 2);
  CHECK(lastError == HTTPStatus(500));
  CHECK(Counters("RequestPerformanceStatusClientParameters").size() == 1);
}

TEST_CASE_FIXTURE(Fixture, "hooks may be added and removed while replies are dispatched") {
  std::atomic<int> seen{0};
  std::atomic<bool> stop{false};
  // A hook that adds and removes another hook from inside a dispatch.
  KVTDASHProtobufferRequestImpl::addResponseHookWithID(
      "count",
      [&seen](KVTDASHProtobufferRequest&, ZRCRef<KVTx_ZRCMessage>*, std::optional<Error>*) {
        ++seen;
        // Changing the hook table from inside a hook would deadlock if the dispatch held a
        // non-recursive lock on that table while calling hooks.
        KVTDASHProtobufferRequestImpl::removeResponseHookWithID("nested");
      });
  std::thread editor([&stop] {
    while (!stop) {
      KVTDASHProtobufferRequestImpl::addResponseHookWithID(
          "nested",
          [](KVTDASHProtobufferRequest&, ZRCRef<KVTx_ZRCMessage>*, std::optional<Error>*) {});
      KVTDASHProtobufferRequestImpl::removeResponseHookWithID("nested");
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([this] {
      for (int i = 0; i < 200; ++i) {
        auto request = Request();
        // Hooks still run for an abandoned request, but its callback does not, so the threads
        // never touch the plain int calls.
        request->abandon();
        request->asyncRequestFailed(HTTPStatus(500), connection);
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  // The editor loops until this is set, so it must come before the join. The hooks are removed
  // after both joins, when no thread can add one back.
  stop = true;
  editor.join();
  KVTDASHProtobufferRequestImpl::removeAllResponseHooks();
  scheduler->runDue();
  // Two threads with 200 requests each, and one hook call per request.
  CHECK(seen == 400);
  CHECK(calls == 0);
}

TEST_CASE_FIXTURE(Fixture, "a blocks request writes its data unchanged and reports its outcome") {
  SUBCASE("data payload") {
    auto request = KVTDASHBlocksRequest::requestWithID(
        kNamedRequestID, platform::foundation::Data::create(std::string("\x01\x02", 2)), nullptr);
    JavaDataOutput out;
    request->asyncSerializeRequestData(out, connection);
    // No length prefix is added: Block would have made 6 bytes of these 2.
    CHECK(out.length() == 2);
    auto empty = KVTDASHBlocksRequest::requestWithID(kNamedRequestID,
                                                     platform::foundation::Data::create(), nullptr);
    JavaDataOutput none;
    empty->asyncSerializeRequestData(none, connection);
    CHECK(none.length() == 0);
  }
  SUBCASE("failure") {
    auto request = KVTDASHBlocksRequest::requestWithID(
        kNamedRequestID, std::shared_ptr<platform::foundation::Data>(), nullptr);
    request->setStartTime(scheduler->clock()->currentTimeMillis());
    std::optional<Error> failed;
    // Unlike the protobuf request's callback, this handler has run by the time asyncRequestFailed
    // returns, so the check needs no runDue.
    request->setAsyncRequestFailedHandler([&failed](const Error& error) { failed = error; });
    request->asyncRequestFailed(HTTPStatus(503), connection);
    CHECK(failed == HTTPStatus(503));
    // The first number is the count of sends: 1 here, against 3 in the retry test.
    CHECK(Counters("RequestPerformanceNumTriesClientParameters") ==
          std::vector<Entry>{{"RequestPerformanceNumTriesClientParameters", 1, 1, 0, true}});
    CHECK(Counters("RequestPerformanceReceivedBytesClientParameters").size() == 1);
    CHECK(Counters("RequestPerformanceStatusClientParameters").size() == 1);
  }
}

}  // namespace kvt_dash_requests_test
