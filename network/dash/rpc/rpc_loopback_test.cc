// Protocol-buffer RPCs over HTTP against the local map-data service: what the POST carries and
// how its answers reach the completion.

#include "network/dash/KVTDASHClientDescriptionImpl.h"
#include "network/dash/KVTDASHClientStateImpl.h"
#include "network/dash/KVTDASHConnectionImpl.h"
#include "network/dash/rpc/KVTRPCTransportRegistry.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/foundation/thread.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/user_defaults.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <regex>
#include <string>

namespace kvt_rpc_loopback_test {

using platform::foundation::Error;

kvt_testing::MapServer& Server() {
  // The server is shared between tests and may be null if it is not available. REQUIRE then ends
  // the test before the reference is formed.
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  return *server;
}

const KVTx_ZRCDescriptor* EchoResponseDescriptor() {
  // Echo returns the request's bytes, so they have to be parsed as the request's type. Naming the
  // response type here would make the comparison with the request meaningless.
  return KVTx_RNVClientParametersRequestProto::kZRCClass.descriptor();
}
constexpr KVTRPCServiceDescription kService{"a.b", "S"};
// The service answers a method named Echo with the request's own bytes.
constexpr KVTRPCServiceMethodDescription kEcho{"Echo", &EchoResponseDescriptor};

// A fixed description for building the connection; no check reads these values.
class Descriptions final : public KVTDASHClientDescriptionConfiguration {
 public:
  std::shared_ptr<KVTDASHClientDescription> clientDescription() override {
    return KVTDASHClientDescriptionImpl::initWithLanguages({"de-DE"}, 4, 3, "iOS-AppStore", "9.1.0",
                                                           "core-1", "", 1, "test-key", 2, 3);
  }
};

// The connection gets no server address. It only supplies the locations for the header, while the
// RPC takes its host from the client.
class NoServer final : public KVTDASHConnectionServerConfiguration {
 public:
  std::optional<std::string> serverURL() const override { return std::nullopt; }
};

// Each instance writes the same field, so two of them in one list show which one wins.
class Header final : public KVTx_KVTRPCURLRequestTransformer {
 public:
  explicit Header(std::string value) : value_(std::move(value)) {}
  std::optional<KVTRPCHeaderDictionary> HTTPHeadersForService(const KVTx_KVTRPCClient&,
                                                              const KVTRPCServiceMethodDescription*,
                                                              const KVTx_KVTRPCOptions&) override {
    return KVTRPCHeaderDictionary{{"X-Test", value_}};
  }

 private:
  std::string value_;
};

// One object plays both roles, so a single address is enough to recognise it in either field.
class Logging final : public KVTRPCLogging, public KVTRPCLoggingRecordProvider {};

// Remembers the logging objects of the options the transport hands it.
class SeesLogging final : public KVTx_KVTRPCURLRequestTransformer {
 public:
  std::optional<KVTRPCHeaderDictionary>
  HTTPHeadersForService(const KVTx_KVTRPCClient&, const KVTRPCServiceMethodDescription*,
                        const KVTx_KVTRPCOptions& options) override {
    // The host is copied because the options are only lent for the call. The two pointers are
    // merely compared later and never followed, so they need no ownership.
    host = options.host;
    logger = options.logger.get();
    recordProvider = options.loggingRecordProvider.get();
    return std::nullopt;
  }
  std::string host;
  const KVTRPCLogging* logger = nullptr;
  const KVTRPCLoggingRecordProvider* recordProvider = nullptr;
};

// The count is a plain int, unlike an atomic one, because the completion runs on the main thread,
// the same one that pumps and reads it.
struct Call {
  int calls = 0;
  bool onMainThread = false;
  ZRCRef<KVTx_ZRCMessage> response;
  std::optional<Error> error;
};

struct Fixture {
  Fixture() {
    // The server outlives a single test, so faults and recorded requests of an earlier one must be
    // cleared before this one counts its own.
    Server().control("POST", "reset");
    // The client wants the host without a scheme, so the eight characters of the prefix are cut
    // off. The members below are already initialised when this body runs, so the client exists.
    client->setHost(Server().url().substr(std::string("https://").size()));
  }

  // Turns the asynchronous call into a blocking one by running the main queue until the completion
  // has been called. The completion writes to a local by reference, so the function must not
  // return earlier.
  Call Send(std::shared_ptr<KVTx_KVTRPCOptions> options, ZRCRef<KVTx_ZRCMessage> request) {
    Call call;
    client->callServiceMethodWithDescription(
        &kEcho, std::move(request), std::move(options),
        [&call](ZRCRef<KVTx_ZRCMessage> response, const std::optional<Error>& error) {
          ++call.calls;
          call.onMainThread = platform::foundation::Thread::isMainThread();
          call.response = std::move(response);
          call.error = error;
        });
    REQUIRE(kvt_fetcher_test::PumpMainUntil([&call] { return call.calls > 0; }, 60));
    // Gives a second completion time to show up while the local is still alive to count it.
    kvt_fetcher_test::PumpMainFor(0.05);
    CHECK(call.calls == 1);
    return call;
  }

  // Must stay above the client: members are initialised in the order they are declared, and the
  // client is built from the registry.
  std::shared_ptr<KVTRPCTransportRegistry> registry = KVTRPCTransportRegistry::init();
  std::shared_ptr<KVTx_KVTRPCClient> client =
      KVTx_KVTRPCClient::initWithServiceDescription(&kService, registry);
};

// The recorded headers are JSON pairs of name and value, and the pattern allows any white space
// between their parts. Both texts become part of the pattern, so they should hold no characters
// with a special meaning there.
bool Logged(const std::string& log, const std::string& field, const std::string& value) {
  return std::regex_search(log,
                           std::regex("\\[\\s*\"" + field + "\",\\s*\"" + value + "\"\\s*\\]"));
}

TEST_CASE("an RPC is a POST of the message to /$rpc/ with the location in X-Geo-bin") {
  Fixture fixture;
  kvt_testing::TempDirectory directory;
  // Has to come before the defaults are opened below, so that the client state lives in the
  // temporary directory and not among the user's real settings.
  platform::foundation::UserDefaults::setDirectory(directory.path());
  auto connection = KVTDASHConnectionImpl::initWithCellularInfo(
      nullptr, std::make_shared<Descriptions>(), std::make_shared<NoServer>(),
      std::make_shared<KVTTestSessionFetcherService>(), std::make_shared<KVTTestTimingClock>(),
      KVTDASHClientStateImpl::initWithDefaults(
          platform::foundation::UserDefaults::initWithSuiteName("rpc-loopback")));
  REQUIRE(connection != nullptr);
  auto a = KVTx_LOCULocationDescriptor::create();
  a->setLoc("a");
  auto b = KVTx_LOCULocationDescriptor::create();
  b->setLoc("bc");
  // The header holds both descriptors one after the other, each as 0a, a length and its bytes. "a"
  // becomes 0a 03 22 01 61 and "bc" becomes 0a 04 22 02 62 63, together 11 bytes. The different
  // lengths make a swapped order visible.
  connection->setLocationDescriptors({a, b});

  auto options = std::make_shared<KVTx_KVTRPCOptions>();
  // The order matters: a later transformer replaces a header of the same name set by an earlier
  // one, so "second" has to be the value that is sent.
  options->URLRequestTransformers = {
      KVTXGeoHTTPHeaderAttachment::initWithDASHConnection(connection),
      std::make_shared<Header>("first"), std::make_shared<Header>("second")};
  auto seesLogging = std::make_shared<SeesLogging>();
  options->URLRequestTransformers.push_back(seesLogging);
  auto logging = std::make_shared<Logging>();
  options->logger = logging;
  options->loggingRecordProvider = logging;
  auto request = KVTx_RNVClientParametersRequestProto::create();
  request->setRequestToken("token");
  const Call call = fixture.Send(options, request);
  CHECK_FALSE(call.error.has_value());
  REQUIRE(call.response != nullptr);
  // Equality covers both directions, since the message was written to bytes for the POST and
  // parsed again from the answer.
  CHECK(call.response->isEqual(*request));
  CHECK(call.onMainThread);
  // The caller's options keep their empty host; the copy the transport filled in shares the
  // caller's logging objects.
  CHECK(options->host.empty());
  CHECK_FALSE(seesLogging->host.empty());
  CHECK(seesLogging->logger == logging.get());
  CHECK(seesLogging->recordProvider == logging.get());

  const std::string log = Server().control("GET", "requests").body;
  CHECK(log.find(R"("method": "POST")") != std::string::npos);
  // The path is built from the package "a.b", the service "S" and the method "Echo".
  CHECK(log.find(R"("path": "/$rpc/a.b.S/Echo")") != std::string::npos);
  CHECK(Logged(log, "Content-Type", "application/x-protobuf"));
  // python3: base64.b64encode(bytes.fromhex("0a032201610a0422026263"))
  CHECK(Logged(log, "X-Geo-bin", "CgMiAWEKBCICYmM="));
  CHECK(Logged(log, "X-Test", "second"));
  // The earlier value must be gone entirely, neither sent as a header of its own nor next to the
  // other.
  CHECK_FALSE(Logged(log, "X-Test", "first"));
}

TEST_CASE("RPC failures reach the completion: a bad body, an HTTP status") {
  Fixture fixture;
  SUBCASE("a body that does not parse gives 1502 with the parse error beneath") {
    // The letter g is the byte 0x67, which as a protocol-buffer tag means field 12 with wire type
    // 7. No such wire type exists, so parsing fails at the first byte.
    Server().control("POST", "faults", R"([{"path": "/$rpc/a.b.S/Echo", "body": "g"}])");
    const Call call = fixture.Send(nullptr, KVTx_RNVClientParametersRequestProto::create());
    REQUIRE(call.error.has_value());
    CHECK(call.error->domain() == kKVTRPCProtoOverHTTPErrorDomain);
    CHECK(call.error->code() == 1502);
    CHECK(call.error->userInfoValue(platform::foundation::kUnderlyingErrorKey) != nullptr);
    CHECK(call.onMainThread);
  }
  SUBCASE("a status failure arrives as the fetcher's error, unchanged, and is not retried") {
    // A 503 is the kind of status that clients often try again, which makes it a good test that
    // this layer sends the request only once.
    Server().control("POST", "faults", R"([{"path": "/$rpc/a.b.S/Echo", "status": 503}])");
    const Call call = fixture.Send(nullptr, KVTx_RNVClientParametersRequestProto::create());
    REQUIRE(call.error.has_value());
    // The domain is the fetcher's and not the RPC layer's, so a caller has to check both domains
    // to handle all failures.
    CHECK(call.error->domain() == KVTx_kHBXSessionFetcherStatusDomain);
    CHECK(call.error->code() == 503);
    const std::string log = Server().control("GET", "requests").body;
    CHECK(std::regex_search(log, std::regex(R"(/\$rpc/a\.b\.S/Echo)")));
    size_t posts = 0;
    // Each recorded request contains the prefix once, in its path. The search goes on one
    // character after each hit, so it moves forward and ends.
    for (size_t at = log.find("/$rpc/"); at != std::string::npos; at = log.find("/$rpc/", at + 1))
      ++posts;
    CHECK(posts == 1);
  }
}

}  // namespace kvt_rpc_loopback_test
