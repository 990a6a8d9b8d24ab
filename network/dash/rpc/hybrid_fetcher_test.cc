// The hybrid fetcher's routing, its request objects, retry policies and allow-lists, and the
// RPC layer's answers that need no server.

#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/KVTNetworkProviderImpl.h"
#include "network/dash/rpc/KVTHybridFetcherImpl.h"
#include "network/dash/rpc/KVTHybridGRPCService.h"
#include "network/dash/rpc/KVTRPCTransportRegistry.h"
#include "network/dash/rpc/KVTRequestAllowlist.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "schemas/mobile_protocol/resource.schema.platform.h"
#include "sdk/testing/network_stand_ins.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cmath>

namespace kvt_hybrid_fetcher_test {

using platform::foundation::Error;

// Everything but the connection is left empty, so the tests see the fetcher's defaults and can
// watch its traffic on the connection alone.
std::shared_ptr<KVTHybridFetcherImpl> MakeFetcher(std::shared_ptr<KVTDASHConnection> connection) {
  return KVTHybridFetcherImpl::initWithDASHConnection(std::move(connection), nullptr, nullptr,
                                                      nullptr, std::nullopt);
}

// Filled before `calls` counts the answer, so a reader that sees the count sees the rest.
struct Answer {
  std::atomic<int> calls{0};
  bool onMainThread = false;
  bool response = false;
  std::optional<Error> error;
};

// A request needs both a non-zero id and a reply class to get a DASH form. The selector plays no
// part: an empty one is wrapped just like a named one.
TEST_CASE("the hybrid fetcher wraps requests with a DASH id and a reply class, and none other") {
  auto connection = std::make_shared<KVTTestDASHConnection>();
  auto fetcher = MakeFetcher(connection);
  const ZRCClass* reply = &KVTx_RNVClientParametersResponseProto::kZRCClass;
  struct Case {
    int32_t id;
    const ZRCClass* responseClass;
    const char* selector;
    bool wrapped;
  };
  for (const Case& c :
       {Case{75, reply, "", true}, Case{75, reply, "fetchThing:", true},
        Case{0, reply, "fetchThing:", false}, Case{75, nullptr, "fetchThing:", false}}) {
    CAPTURE(c.id);
    auto request = fetcher->requestWithProto(KVTx_RNVClientParametersRequestProto::create(), c.id,
                                             c.responseClass, c.selector, nullptr, nullptr);
    auto wrapper = std::dynamic_pointer_cast<KVTDASHRequestWrapper>(request);
    CHECK((wrapper != nullptr) == c.wrapped);
    // The cast above gives null for an object of another type too. This second check shows that a
    // refused request is no object at all, so callers have to test for null.
    CHECK((request != nullptr) == c.wrapped);
    if (wrapper == nullptr) continue;
    CHECK(wrapper->dashRequest()->requestID() == c.id);
    CHECK(wrapper->dashRequest()->responseProtoClass() == reply);
    // Starting the wrapper sends the very request it holds, not a copy. The connection therefore
    // hands back the same pointer, and settings made on the wrapped request before the start are
    // the ones that count.
    wrapper->start();
    CHECK(connection->takeRequest() == wrapper->dashRequest());
  }
  CHECK(fetcher->dashConnection() == connection);
  CHECK(fetcher->GRPCServerAllowlist() == AZGRPCServerAllowlist());
  CHECK(fetcher->GRPCZevAllowlist() == AZGRPCZevAllowlist());
}

// The three calls differ only in the form they ask for. The DASH and the switched call both give a
// request, while the gRPC call gives null even though the id and reply class would allow a DASH
// one: it does not fall back.
TEST_CASE("the service adapter asks the fetcher, which carries only what has a DASH form") {
  auto connection = std::make_shared<KVTTestDASHConnection>();
  // Set on the connection and read back through the service below, which shows that the service
  // passes the question on.
  connection->setLegalCountry("CH");
  KVTHybridGRPCService service(MakeFetcher(connection), nullptr);
  const ZRCClass* reply = &KVTx_RNVClientParametersResponseProto::kZRCClass;
  auto message = KVTx_RNVClientParametersRequestProto::create();
  CHECK(service.DASHRequestWithProto(message, 75, reply, nullptr) != nullptr);
  CHECK(service.switchedRequestWithProto(message, 75, reply, "fetch:", nullptr) != nullptr);
  CHECK(service.GRPCRequestWithProto(message, 75, "fetch:", nullptr) == nullptr);
  CHECK(service.dashConnection() == connection);
  CHECK(service.legalCountry() == "CH");
}

TEST_CASE("the network provider makes the real hybrid fetcher") {
  // The installed provider is shared by the whole process, so the one found here has to be kept
  // and put back for the tests that follow.
  auto previous = KVTInstalledNetworkProvider();
  KVTInstallNetworkProvider();
  auto connection = std::make_shared<KVTTestDASHConnection>();
  auto fetcher =
      KVTHybridFetcher::initWithDASHConnection(connection, nullptr, nullptr, nullptr, std::nullopt);
  // Restored before the first REQUIRE, because a failing REQUIRE leaves the test by an exception
  // and would skip this line.
  KVTSetNetworkProvider(previous);
  REQUIRE(std::dynamic_pointer_cast<KVTHybridFetcherImpl>(fetcher) != nullptr);
  CHECK(fetcher->dashConnection() == connection);
  CHECK_FALSE(fetcher->shouldDisableConnections());
}

// The last retry has the index maxRetries - 1, since counting starts at 0. For the policy made by
// hand, 9 / 4 gives the factor 2.25 and 1500 ms the start 1.5 s. Retry 1 then waits 1.5 × 2.25 =
// 3.375 s, and the last of the three, retry 2, waits 1.5 × 2.25² = 7.59375 s.
TEST_CASE("retry policies: kinds, the back-off and the interval of the last retry") {
  struct Case {
    std::shared_ptr<KVTRetryPolicy> policy;
    uint64_t retryCount;
    double interval;
    double maxBackoff;
  };
  // Kind 0 is inside the table and kind 10 outside it, yet both give 0 for the interval and for
  // the longest wait.
  const Case cases[] = {
      // 0.8 × 3², within float precision.
      {KVTCreateRetryPolicy(4), 2, 7.2, 7.2},
      {KVTCreateRetryPolicy(0), 1, 0, 0},
      {KVTCreateRetryPolicy(10), 1, 0, 0},
      {KVTCreateRetryPolicy(9), 1, 50, 50},
      {KVTRetryPolicyMake(3, 9, 4, 1500), 1, 3.375, 7.59375},
  };
  for (const Case& c : cases) {
    // The comparison needs a tolerance because a float such as 0.8f is not exactly 0.8 once
    // widened, and the powers of the factor carry that difference along.
    CHECK(c.policy->nextRetryIntervalForRetryCount(c.retryCount) ==
          doctest::Approx(c.interval).epsilon(1e-6));
    CHECK(c.policy->connectMaxBackoff() == doctest::Approx(c.maxBackoff).epsilon(1e-6));
  }
  // A kind outside the table still yields a policy object, with all three numbers 0, so a caller
  // can ask it for intervals without testing for null.
  auto none = KVTCreateRetryPolicy(10);
  CHECK(none->startingRetryInterval() == 0);
  CHECK(none->retryFactor() == 0);
  CHECK(none->maxRetries() == 0);
  // The table's values are floats widened to double.
  CHECK(KVTCreateRetryPolicy(2)->startingRetryInterval() == static_cast<double>(0.3f));
}

TEST_CASE("a DASH wrapper hands its policy, queue and time-out to its request") {
  auto fetcher = MakeFetcher(std::make_shared<KVTTestDASHConnection>());
  auto wrapper =
      fetcher->createDASHRequestWithProto(KVTx_RNVClientParametersRequestProto::create(), nullptr,
                                          75, &KVTx_RNVClientParametersResponseProto::kZRCClass);
  const auto& request = wrapper->dashRequest();
  // No queue has been chosen yet, so answers go to the main queue until setResponseDispatchQueue
  // replaces it further down.
  CHECK(request->handlerQueue() == platform::dispatch::Queue::main());

  // A time-out of 0 means no wish of the caller's own: the request has its default and not a limit
  // of zero seconds.
  wrapper->kvt_setRequestTimeout(0);
  CHECK(request->httpTimeout() == kDASHRequestDefaultHTTPTimeoutSeconds);
  wrapper->kvt_setRequestTimeout(4);
  CHECK(request->httpTimeout() == 4);

  // The block is set before the policy is handed over, so the wrapper receives a policy that is
  // complete.
  auto policy = KVTCreateRetryPolicy(5);
  policy->setRetryBlock([](bool, const std::optional<Error>&) { return false; });
  wrapper->setRetryPolicy(policy);
  CHECK(request->isRetryEnabled());
  CHECK(request->maxRetries() == 4);
  CHECK(request->retryFactor() == 2.25);
  CHECK(request->startingRetryInterval() == static_cast<double>(0.8f));
  // A retrying request takes its time-out from its back-off.
  wrapper->kvt_setRequestTimeout(9);
  // The 9 just passed does not arrive: the request still reports the 4 it had before retrying was
  // switched on. A caller who wants a time-out of its own has to set it before the policy.
  CHECK(request->httpTimeout() == 4);

  // The same policy again changes nothing, even after the request was changed behind it.
  request->setMaxRetries(7);
  wrapper->setRetryPolicy(policy);
  CHECK(request->maxRetries() == 7);

  // Taking the policy away does more than switch retrying off. The numbers go back to 2 retries
  // and a factor of 2.0, so neither the 7 set by hand nor the policy's 2.25 stays behind for a
  // later use of the request.
  wrapper->setRetryPolicy(nullptr);
  CHECK_FALSE(request->isRetryEnabled());
  CHECK(request->maxRetries() == 2);
  CHECK(request->retryFactor() == 2.0);
  // Not above 0: the request draws its own start in [1, 2].
  CHECK(request->startingRetryInterval() >= 1.0);
  // The start is drawn at random, so only its range can be checked.
  CHECK(request->startingRetryInterval() <= 2.0);

  auto queue = platform::dispatch::Queue::createSerial("wrapper-test");
  // The queue can still be changed after creation, as long as the wrapper passes it on to its
  // request.
  wrapper->setResponseDispatchQueue(queue);
  CHECK(request->handlerQueue() == queue);
  CHECK_FALSE(wrapper->kvt_removeSideChannelIdentifiers());
  // Capturing begins only after the side-channel call, so the single message counted below belongs
  // to the signed-out call alone.
  platform::oslog::ScopedCapture log;
  CHECK_FALSE(wrapper->kvt_removeSignedOutStateRequest());
  // DASH has no signed-out form of a request, which the wrapper reports.
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("Not implemented for DASH") != std::string::npos,
                log.messages());
}

// No connection is involved: the request makes up its own failure. With no queue set, it delivers
// that failure on the main queue.
TEST_CASE("a disabled-network request fails with -1009 on its queue") {
  Answer answer;
  auto request = KVTNetworkDisabledGRPCRequest::initWithHandler(
      [&answer](ZRCRef<KVTx_ZRCMessage> response, const std::optional<Error>& error) {
        answer.onMainThread = platform::foundation::Thread::isMainThread();
        answer.response = response != nullptr;
        answer.error = error;
        ++answer.calls;
      });
  // The policy is there to show that it has no effect on the failure, which must not be tried
  // again.
  request->setRetryPolicy(KVTCreateRetryPolicy(1));
  request->start();
  // The answer is queued for the main thread, so the main queue has to be run here or the handler
  // would never be called.
  REQUIRE(kvt_fetcher_test::PumpMainUntil([&] { return answer.calls > 0; }));
  // Keeps the queue running a little longer, so that a second, unwanted answer would arrive and be
  // counted by the next check.
  kvt_fetcher_test::PumpMainFor(0.05);
  CHECK(answer.calls == 1);
  CHECK(answer.onMainThread);
  CHECK_FALSE(answer.response);
  REQUIRE(answer.error.has_value());
  CHECK(answer.error->domain() == platform::foundation::kURLErrorDomain);
  CHECK(answer.error->code() == -1009);
  CHECK(answer.error->localizedDescription() == "Disabled network");
  CHECK(request->retryPolicy() != nullptr);
}

// A name is allowed only if it belongs to a registered class, is not excluded, and is either
// listed or covered by the star. The three classes are registered first because the lists are
// asked about them by name.
TEST_CASE("allow-lists: named classes, exclusions that beat the star, and non-classes") {
  KVTRegisterAllowlistMessageClass(&KVTx_RNVClientParametersRequestProto::kZRCClass);
  KVTRegisterAllowlistMessageClass(&KVTx_RNVResourceRequestProto::kZRCClass);
  KVTRegisterAllowlistMessageClass(&KVTx_LOCULocationDescriptor::kZRCClass);
  const std::string a = KVTx_RNVClientParametersRequestProto::kZRCClass.name;
  const std::string b = KVTx_RNVResourceRequestProto::kZRCClass.name;
  const std::string other = KVTx_LOCULocationDescriptor::kZRCClass.name;

  // One text tries the whole syntax: entries are split at commas, spaces around them are dropped,
  // and a leading minus excludes. The exclusion of b holds although the star comes after it.
  auto list = KVTRequestAllowlist::initWithOverrides(a + ",  -" + b + " , *, NotAClass");
  CHECK(list->allowlistingEverything());
  CHECK(list->isRequestAllowlisted(a));
  CHECK_FALSE(list->isRequestAllowlisted(b));
  // This class is registered but not listed, so only the star can let it in.
  CHECK(list->isRequestAllowlisted(other));
  // Neither being listed nor the star helps a name that no registered class bears.
  CHECK_FALSE(list->isRequestAllowlisted("NotAClass"));

  auto plain = KVTRequestAllowlist::initWithOverrides(a);
  CHECK_FALSE(plain->isRequestAllowlisted(other));
  // Entries set later are added to the overrides and do not replace them: a stays allowed although
  // the new set leaves it out.
  plain->setAllowlistedEntries({other, "NotAClass"});
  CHECK(plain->isRequestAllowlisted(other));
  CHECK(plain->isRequestAllowlisted(a));
  CHECK_FALSE(plain->isRequestAllowlisted("NotAClass"));
  CHECK_FALSE(KVTRequestAllowlist::init()->isRequestAllowlisted(a));
}

// ----- The RPC layer without a server

const KVTx_ZRCDescriptor* ClientParametersResponseDescriptor() {
  return KVTx_RNVClientParametersResponseProto::kZRCClass.descriptor();
}
constexpr KVTRPCServiceDescription kService{"a.b", "S"};
// The description stores the function's address and not the descriptor itself, which is what
// allows it to be a compile-time constant.
constexpr KVTRPCServiceMethodDescription kMethod{"M", &ClientParametersResponseDescriptor};

// An id of 0 stands for no DASH id, just as in the fetcher's own requests.
int32_t NoDASHID(const KVTRPCServiceMethodDescription*) {
  return 0;
}

// The completion keeps a reference to the answer, so a test must not leave before the completion
// has run. That is why the tests pump until the count rises.
KVTRPCCompletion Record(Answer& answer) {
  return [&answer](ZRCRef<KVTx_ZRCMessage> response, const std::optional<Error>& error) {
    answer.onMainThread = platform::foundation::Thread::isMainThread();
    answer.response = response != nullptr;
    answer.error = error;
    ++answer.calls;
  };
}

TEST_CASE("an RPC that no transport can carry still completes once, with 1503") {
  // A registry without a fetcher service has no HTTP transport.
  auto client = KVTx_KVTRPCClient::initWithServiceDescription(
      &kService, KVTRPCTransportRegistry::initWithSessionFetcherService(nullptr));
  REQUIRE(client != nullptr);
  Answer answer;
  client->callServiceMethodWithDescription(&kMethod, KVTx_RNVClientParametersRequestProto::create(),
                                           nullptr, Record(answer));
  // The failure does not arrive inside the call itself. A caller may rely on its code after the
  // call running before the completion does.
  CHECK(answer.calls == 0);
  REQUIRE(kvt_fetcher_test::PumpMainUntil([&] { return answer.calls > 0; }));
  kvt_fetcher_test::PumpMainFor(0.05);
  CHECK(answer.calls == 1);
  CHECK(answer.onMainThread);
  REQUIRE(answer.error.has_value());
  CHECK(answer.error->domain() == kKVTRPCProtoOverHTTPErrorDomain);
  CHECK(answer.error->code() == 1503);
  // A client cannot exist without a service description, so the result must be tested for null.
  CHECK(KVTx_KVTRPCClient::initWithServiceDescription(nullptr, KVTRPCTransportRegistry::init()) ==
        nullptr);
}

TEST_CASE("a forced-DASH RPC whose method has no DASH id fails with 1504 on the callback queue") {
  auto registry = KVTRPCTransportRegistry::init();
  // A connection is present, so the missing id is the only thing that can make this call fail.
  registry->setDASHConnection(std::make_shared<KVTTestDASHConnection>());
  registry->setRequestIDLookup(&NoDASHID);
  auto client = KVTx_KVTRPCClient::initWithServiceDescription(&kService, registry);
  auto options = std::make_shared<KVTx_KVTRPCOptions>();
  // Compared by value: a copy of the text forces DASH too.
  options->transportOption = std::string(KVTx_KVTForceDASHTransportOption);
  auto queue = platform::dispatch::Queue::createSerial("rpc-callbacks");
  options->callbackQueue = queue;
  std::atomic<bool> onQueue{false};
  Answer answer;
  client->callServiceMethodWithDescription(
      &kMethod, KVTx_RNVClientParametersRequestProto::create(), options,
      [&](ZRCRef<KVTx_ZRCMessage> response, const std::optional<Error>& error) {
        // Set before Record raises the count. In the other order the test could see the count and
        // read this flag too early, since the queue runs on another thread.
        onQueue = platform::dispatch::Queue::currentLabel() == "rpc-callbacks";
        Record(answer)(std::move(response), error);
      });
  REQUIRE(kvt_fetcher_test::PumpMainUntil([&] { return answer.calls > 0; }));
  CHECK(onQueue);
  REQUIRE(answer.error.has_value());
  CHECK(answer.error->domain() == kKVTRPCOverDASHErrorDomain);
  CHECK(answer.error->code() == 1504);
  // Forcing DASH selects the DASH transport even for a method without an id. The missing id is
  // therefore reported by the call, through the completion, and not by a null transport.
  CHECK(std::dynamic_pointer_cast<KVTDASHRPCTransport>(
            registry->transportForRPCServiceMethodWithDescription(&kMethod, client,
                                                                  options.get())) != nullptr);
  // Null options are accepted, and some transport is still found.
  CHECK(registry->transportForRPCServiceMethodWithDescription(&kMethod, client, nullptr) !=
        nullptr);
}

TEST_CASE("a header attachment adds its header only when the value is not empty") {
  std::string value;
  // The attachment holds a function, not a text, and asks it again for each request. The change to
  // "v" below thus takes effect without a new attachment.
  auto attachment =
      KVTx_KVTHTTPHeaderAttachment::initWithHTTPHeaderField("X-Test", [&value] { return value; });
  REQUIRE(attachment != nullptr);
  auto client =
      KVTx_KVTRPCClient::initWithServiceDescription(&kService, KVTRPCTransportRegistry::init());
  const KVTx_KVTRPCOptions options;
  // With nothing to add, the result is no dictionary at all instead of one with an empty header.
  CHECK_FALSE(attachment->HTTPHeadersForService(*client, &kMethod, options).has_value());
  value = "v";
  CHECK(attachment->HTTPHeadersForService(*client, &kMethod, options) ==
        KVTRPCHeaderDictionary{{"X-Test", "v"}});
  // An empty field name or a missing function is refused at creation, so an attachment that exists
  // has both.
  CHECK(KVTx_KVTHTTPHeaderAttachment::initWithHTTPHeaderField("", [] { return "v"; }) == nullptr);
  CHECK(KVTx_KVTHTTPHeaderAttachment::initWithHTTPHeaderField("X-Test", nullptr) == nullptr);
}

}  // namespace kvt_hybrid_fetcher_test
