// The DASH connection against the local map-data service: what goes into a body, how requests
// are batched, and how scripted replies reach each request.

#include "network/dash/KVTDASHClientDescriptionImpl.h"
#include "network/dash/KVTDASHClientStateImpl.h"
#include "network/dash/KVTDASHConnectionImpl.h"
#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/KVTNetworkProviderImpl.h"
#include "network/dash/KVTServerVersionMetadataTrackerImpl.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/urlsession/url_request.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/message.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/location_descriptor.schema.platform.h"
#include "schemas/mobile_protocol/resource.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

namespace kvt_dash_connection_loopback_test {

using platform::foundation::Error;

kvt_testing::MapServer& Server() {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  // Ends the test at once when there is no server, before the pointer is used. All tests share
  // this one server, so its request log and faults carry over until someone resets them.
  REQUIRE(server != nullptr);
  return *server;
}

// A DASH exchange under the sanitizers can take a while on a loaded machine.
bool PumpMainUntil(const std::function<bool()>& done) {
  return kvt_fetcher_test::PumpMainUntil(done, 60);
}

// Hands the connection the same fixed description on each call, as ServerAt below does with the
// server's URL.
class Descriptions final : public KVTDASHClientDescriptionConfiguration {
 public:
  explicit Descriptions(std::shared_ptr<KVTDASHClientDescription> description)
      : description_(std::move(description)) {}
  std::shared_ptr<KVTDASHClientDescription> clientDescription() override { return description_; }

 private:
  std::shared_ptr<KVTDASHClientDescription> description_;
};

class ServerAt final : public KVTDASHConnectionServerConfiguration {
 public:
  explicit ServerAt(std::string url) : url_(std::move(url)) {}
  std::optional<std::string> serverURL() const override { return url_; }

 private:
  std::string url_;
};

// Holds every authorisation until the test lets them go, so that all requests of a test are
// queued before any body draws its requests.
class HeldAuthorizer final : public HBXFetcherAuthorizationProtocol {
 public:
  void authorizeRequest(const Request& request, DidFinish didFinish) override {
    std::lock_guard lock(mutex_);
    // After release() nothing is held any more: a request that arrives later is authorised within
    // this call.
    if (released_) {
      didFinish(*this, request, std::nullopt);
      return;
    }
    // The request is copied and the callback moved in, because both are used after this call has
    // returned.
    held_.emplace_back(request, std::move(didFinish));
  }
  void release() {
    std::vector<std::pair<Request, DidFinish>> held;
    {
      std::lock_guard lock(mutex_);
      // Set under the same lock as the swap, so a request is either in the swapped list or sees
      // the flag. None can be left behind in held_.
      released_ = true;
      held.swap(held_);
    }
    // The callbacks run after the lock is gone, so one that leads to another authorizeRequest()
    // does not deadlock on the mutex. A second release() finds an empty list and does nothing.
    for (auto& [request, didFinish] : held) didFinish(*this, request, std::nullopt);
  }
  size_t heldCount() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }
  void stopAuthorization() override {}
  void stopAuthorizationForRequest(const platform::foundation::URLRequest&) override {}
  bool isAuthorizingRequest(const platform::foundation::URLRequest&) const override {
    return false;
  }
  // Every request goes through authorizeRequest.
  bool isAuthorizedRequest(const platform::foundation::URLRequest&) const override { return false; }
  std::string userEmail() const override { return ""; }

 private:
  mutable std::mutex mutex_;
  bool released_ = false;
  std::vector<std::pair<Request, DidFinish>> held_;
};

// What a request's completion handler reported. While done is false the handler has not run and
// the other two fields mean nothing yet.
struct Outcome {
  bool done = false;
  bool answered = false;
  std::optional<Error> error;
};

// Sets up a connection to the local service on virtual time, with its settings in a temporary
// directory. Requests made by Request() record their result in outcomes, and their authorisation
// is held until SendAndWait() or the test releases it. The constructor resets the shared service,
// so a test has to script its faults after building the fixture.
struct Fixture {
  // Token bit 2 alone by default: no client token, and the anonymous cookie is not required.
  explicit Fixture(uint64_t userCookie = 0x1234, uint64_t tokens = kKVTRNVTokenCrumbetNotRequired) {
    Server().control("POST", "reset");
    // The real services behind the registry's network makers (context fetcher, monitor).
    previousProvider = KVTInstalledNetworkProvider();
    KVTInstallNetworkProvider();
    KVTBindVirtualTime(registry, scheduler);
    registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger);
    // The directory is set before the suite is opened, so that the suite belongs to this fixture's
    // temporary directory and starts without values from an earlier test.
    platform::foundation::UserDefaults::setDirectory(directory.path());
    defaults = platform::foundation::UserDefaults::initWithSuiteName("dash-connection");
    state = KVTDASHClientStateImpl::initWithDefaults(defaults);
    // Passing zero leaves the client state without a cookie, which is how tests reach the path
    // where requests wait for one.
    if (userCookie != 0) state->updateUserCookie(userCookie);
    // The first test looks for this language, channel and software version in the body, so a
    // change here has to be made there too.
    auto description = KVTDASHClientDescriptionImpl::initWithLanguages(
        {"de-DE"}, tokens, 3, "iOS-AppStore", "9.1.0", "core-1", "", 1, "test-key", 2, 3);
    // The connection gets the scheduler's own clock, so its times move together with the tasks
    // that a test advances.
    connection = KVTDASHConnectionImpl::initWithCellularInfo(
        nullptr, std::make_shared<Descriptions>(description),
        std::make_shared<ServerAt>(Server().url()),
        std::make_shared<KVTTestSessionFetcherService>(), scheduler->clock(), state);
  }

  // A request the service answers (client parameters), its outcome recorded under `index`.
  std::shared_ptr<KVTDASHProtobufferRequestImpl> Request(int32_t id = 75) {
    // The index is taken before the new entry is added, so it is that entry's position: the first
    // request gets 0. Tests find a request's result by the order in which they called Request().
    const size_t index = outcomes.size();
    outcomes.emplace_back();
    ZRCRef<KVTx_ZRCMessage> message;
    const ZRCClass* responseClass;
    // Only id 39 gets the resource messages. Any other id, even one the service does not serve, is
    // sent with the client-parameters messages.
    if (id == 39) {
      message = KVTx_RNVResourceRequestProto::create();
      responseClass = &KVTx_RNVResourceResponseProto::kZRCClass;
    } else {
      message = KVTx_RNVClientParametersRequestProto::create();
      responseClass = &KVTx_RNVClientParametersResponseProto::kZRCClass;
    }
    // The handler keeps a plain pointer to the fixture, which is why the destructor waits for open
    // exchanges before the members go.
    auto request = KVTDASHProtobufferRequestImpl::requestWithID(
        id, message, responseClass, nullptr, nullptr,
        [this, index](ZRCRef<KVTx_ZRCMessage> reply, const std::optional<Error>& error) {
          outcomes[index] = {true, reply != nullptr, error};
        });
    request->setAuthorizer(authorizer);
    return request;
  }

  ~Fixture() {
    // Polls with a zero timeout while the main queue runs. A blocking wait on this thread would
    // hold up the very main-queue work that lets the exchanges end.
    PumpMainUntil([this] { return connection->waitOnCurrentStreamingConnectionsWithTimeout(0); });
    KVTSetNetworkProvider(previousProvider);
    // The client state's changes are written off the test's thread, later: before the
    // directory goes.
    defaults->synchronize();
  }

  bool AllDone() const {
    for (const Outcome& outcome : outcomes) {
      if (!outcome.done) return false;
    }
    return true;
  }

  // Sends the requests, lets all held ones go and waits for every outcome of the fixture, not just
  // those passed in. An empty list thus finishes requests sent earlier. The authoriser stays
  // released, so requests sent after this call are no longer held together.
  void SendAndWait(const std::vector<std::shared_ptr<KVTDASHProtobufferRequestImpl>>& requests) {
    for (const auto& request : requests) connection->sendRequest(request);
    authorizer->release();
    REQUIRE(PumpMainUntil([this] { return AllDone(); }));
    // The reply tasks end once their fetches have, which the main queue reports.
    REQUIRE(PumpMainUntil(
        [this] { return connection->waitOnCurrentStreamingConnectionsWithTimeout(0); }));
  }

  // The DASH request ids of each body the service received, in order.
  std::vector<std::vector<int>> BodiesSeen() const {
    // Kept in a named variable because the regex iterators refer to the string and do not copy it.
    // The same goes for list below.
    const std::string log = Server().control("GET", "requests").body;
    std::vector<std::vector<int>> bodies;
    // Captures the text up to the first closing bracket, so it relies on the entries having no
    // arrays inside. From "dash": [{"id": 62}, {"id": 75}] the two patterns together give {62,
    // 75}.
    static const std::regex entry(R"re("dash": \[([^\]]*)\])re");
    static const std::regex id(R"re("id": (\d+))re");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), entry);
         it != std::sregex_iterator(); ++it) {
      const std::string list = (*it)[1];
      std::vector<int> ids;
      for (auto i = std::sregex_iterator(list.begin(), list.end(), id); i != std::sregex_iterator();
           ++i) {
        ids.push_back(std::stoi((*i)[1]));
      }
      bodies.push_back(ids);
    }
    return bodies;
  }

  // Replies cut short make the reader log what it missed.
  kvt_fetcher_test::QuietLog quiet;
  std::shared_ptr<KVTNetworkProvider> previousProvider;
  // Members are destroyed in reverse order, so the directory, declared before the settings, the
  // client state and the connection, outlives all three.
  kvt_testing::TempDirectory directory;
  std::shared_ptr<platform::foundation::UserDefaults> defaults;
  SRLScopedTestRegistry registry;
  // Created by its initialiser, before the constructor's body binds it into the registry and takes
  // its clock.
  std::shared_ptr<KVTTestTaskScheduling> scheduler =
      std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>());
  std::shared_ptr<RecordingAnalyticsLogger> logger = std::make_shared<RecordingAnalyticsLogger>();
  std::shared_ptr<HeldAuthorizer> authorizer = std::make_shared<HeldAuthorizer>();
  std::shared_ptr<KVTDASHClientStateImpl> state;
  std::shared_ptr<KVTDASHConnectionImpl> connection;
  // A deque keeps references to earlier outcomes valid while Request() appends more.
  std::deque<Outcome> outcomes;
};

std::vector<int> Repeat(int id, size_t n) {
  // Parentheses matter: they ask for n copies of id, so Repeat(39, 2) is {39, 39}. Braces would
  // ask for a list of the two values.
  return std::vector<int>(n, id);
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_CASE("a body starts with the header and the built-in requests, and carries the location") {
  const auto before = platform::foundation::Locale::currentLocale();
  // The time-format check below expects the 24-hour clock of this locale. The setting is shared by
  // the whole process, so the earlier locale is put back at the end.
  platform::foundation::Locale::setCurrentLocaleIdentifier("de_DE");
  // Without a cookie the body carries a zero cookie and has request 15 ahead of 62. Fixtures with
  // the default cookie start their bodies at 62.
  Fixture fixture(0);
  auto a = KVTx_LOCULocationDescriptor::create();
  a->setLoc("a");
  auto b = KVTx_LOCULocationDescriptor::create();
  b->setLoc("bc");
  // The expected header lists the two in this order, each behind its own "w". Their encoded forms
  // are 4 and 6 characters long, so the second also covers stripped padding.
  fixture.connection->setLocationDescriptors({a, b});
  fixture.SendAndWait({fixture.Request(), fixture.Request()});
  for (const Outcome& outcome : fixture.outcomes) CHECK(outcome.answered);

  const std::string log = Server().control("GET", "requests").body;
  CHECK(log.find(R"("version": 24)") != std::string::npos);
  CHECK(log.find(R"("userCookie": 0)") != std::string::npos);
  CHECK(log.find(R"("language": "de-DE")") != std::string::npos);
  CHECK(log.find(R"("distributionChannel": "iOS-AppStore")") != std::string::npos);
  CHECK(log.find(R"("softwareVersion": "9.1.0")") != std::string::npos);
  // Matches just the start of the value, because what follows the colon is not fixed by the test.
  CHECK(log.find(R"("platform": "ios:)") != std::string::npos);
  CHECK(fixture.BodiesSeen() == std::vector<std::vector<int>>{{15, 62, 75, 75}});
  // Python's urlsafe_b64encode of the two descriptors, "=" stripped; 08 02 is the 24-hour clock.
  CHECK(std::regex_search(log, std::regex(R"re(\[\s*"X-Geo",\s*"w IgFh w IgJiYw"\s*\])re")));
  CHECK(std::regex_search(log, std::regex(R"re(\[\s*"X-Client-Time-Format",\s*"CAI="\s*\])re")));
  // The reply's cookie reaches the state on the main queue.
  CHECK(PumpMainUntil([&] { return fixture.state->userCookie() != 0; }));
  platform::foundation::Locale::setCurrentLocaleIdentifier(before->localeIdentifier());
}

TEST_CASE("requests are drawn into bodies of at most 50 behind the built-in ones") {
  SUBCASE("120 sends start three exchanges of 50, 50 and 20") {
    Fixture fixture;
    std::vector<std::shared_ptr<KVTDASHProtobufferRequestImpl>> requests;
    for (int i = 0; i < 120; ++i) requests.push_back(fixture.Request());
    for (const auto& request : requests) fixture.connection->sendRequest(request);
    // Counted while every authorisation is still held, so no exchange can have ended yet: 120
    // requests at 50 a body need three.
    CHECK(fixture.connection->numberOfConnectionsInProgress() == 3);
    // Sends nothing new; it releases the 120 requests and waits for them.
    fixture.SendAndWait({});
    // The three exchanges run at once and may reach the service in any order.
    std::vector<size_t> sizes;
    for (const auto& body : fixture.BodiesSeen()) {
      CHECK(body.front() == 62);
      // Leaves out the built-in request, which does not count towards the limit: a full body has
      // 51 ids and is recorded as 50.
      sizes.push_back(body.size() - 1);
    }
    std::sort(sizes.begin(), sizes.end());
    CHECK(sizes == std::vector<size_t>{20, 50, 50});
    CHECK(fixture.connection->numberOfConnectionsInProgress() == 0);
    // The connection reports -1 until a completion time is stored, so this shows that one was.
    // Zero is fine, since the virtual clock has not been moved.
    CHECK(fixture.connection->connectionIdleTimeMS() >= 0);
  }
  SUBCASE("48 sends take 2 of 5 enqueued requests; 3 wait for the next body") {
    Fixture fixture;
    std::vector<std::shared_ptr<KVTDASHProtobufferRequestImpl>> enqueued;
    for (int i = 0; i < 5; ++i) {
      // Id 39 sets the enqueued requests apart from the sent ones, which have 75, so the body
      // shows which kind was drawn.
      enqueued.push_back(fixture.Request(39));
      fixture.connection->enqueueRequest(enqueued.back());
    }
    std::vector<std::shared_ptr<KVTDASHProtobufferRequestImpl>> sent;
    for (int i = 0; i < 48; ++i) sent.push_back(fixture.Request());
    for (const auto& request : sent) fixture.connection->sendRequest(request);
    // SendAndWait() would not do here: it waits for every outcome, and three of the enqueued
    // requests stay unanswered.
    fixture.authorizer->release();
    // The first two enqueued requests and the 48 sent ones.
    REQUIRE(PumpMainUntil([&] {
      for (size_t i = 0; i < fixture.outcomes.size(); ++i) {
        // Outcomes 0 to 4 are the enqueued requests and 5 to 52 the sent ones. Entries 2 to 4 are
        // passed over, since they are not expected to finish.
        if (!fixture.outcomes[i].done && (i < 2 || i >= 5)) return false;
      }
      return true;
    }));
    CHECK_FALSE(fixture.outcomes[2].done);
    // The sent requests come first and the enqueued ones fill what is left: 50 - 48 = 2. With the
    // built-in 62 the body has 51 ids.
    CHECK(fixture.BodiesSeen() ==
          std::vector<std::vector<int>>{Join(Join({62}, Repeat(75, 48)), Repeat(39, 2))});
    CHECK(fixture.connection->pendingEnqueueCount() == 3);
  }
  SUBCASE("while the cookie is missing one exchange goes, and the rest after its reply") {
    Fixture fixture(0);
    std::vector<std::shared_ptr<KVTDASHProtobufferRequestImpl>> requests;
    for (int i = 0; i < 120; ++i) requests.push_back(fixture.Request());
    for (const auto& request : requests) fixture.connection->sendRequest(request);
    // The same 120 sends start three exchanges when a cookie is there. Here the other two wait for
    // the first reply.
    CHECK(fixture.connection->numberOfConnectionsInProgress() == 1);
    // The state reads 2 while the cookie is still awaited and 1, checked at the end, once the
    // reply has brought it.
    CHECK(fixture.connection->waitingForCookiesState() == 2);
    fixture.SendAndWait({});
    const auto bodies = fixture.BodiesSeen();
    // Has to stop the test on failure, because the next line reads bodies[0].
    REQUIRE(bodies.size() == 3);
    // Only the first body has a fixed place, as it went out alone. The remaining 70 requests make
    // the other two, whose order is left open.
    CHECK(bodies[0] == Join({15, 62}, Repeat(75, 50)));
    CHECK(fixture.connection->waitingForCookiesState() == 1);
  }
  SUBCASE("a request held back while a cookie is missing goes once the exchange ends") {
    // The anonymous cookie is required, and the service never gives one.
    Fixture fixture(0x1234, kKVTRNVTokenCrumbet);
    // The first reply streams slowly: its client-properties part is handled on the main queue
    // while the exchange is still in flight, and the second request comes meanwhile.
    REQUIRE(Server()
                .control("POST", "faults",
                         R"([{"path": "/glm/mmap", "chunk_size": 64, "chunk_delay_ms": 20,
                              "times": 1}])")
                .status == 200);
    auto first = fixture.Request();
    fixture.connection->sendRequest(first);
    fixture.authorizer->release();
    // Waits until the first body is on its way, so that the second request comes too late to join
    // it. That is why two bodies are expected below.
    REQUIRE(PumpMainUntil([&] { return first->sentBytes() > 0; }));
    fixture.connection->sendRequest(fixture.Request());
    // Still one: the second request has been accepted but has not opened an exchange of its own.
    CHECK(fixture.connection->numberOfConnectionsInProgress() == 1);
    fixture.SendAndWait({});
    CHECK(fixture.outcomes[0].answered);
    CHECK(fixture.outcomes[1].answered);
    CHECK(fixture.BodiesSeen().size() == 2);
    // The awaited cookie did not come, so the state is still 2, yet both requests were answered.
    CHECK(fixture.connection->waitingForCookiesState() == 2);
  }
}

// Runs each scripted fault against three requests and compares the result request by request,
// since one reply carries parts for all of them and a fault may spoil some and spare others.
TEST_CASE("scripted replies reach each request as its part or its error") {
  struct Case {
    const char* name;
    const char* fault;
    std::vector<int> ids;
    std::vector<int64_t> codes;  // per request: 0 answered, else the connection error code
    // What the host is told of the service (connection_failure_log.h), if anything.
    const char* said = nullptr;
  };
  // The middle request has an id of its own so that a fault can pick it out. A wrong second id
  // also costs the request behind it (0, 100, 100), while a garbage block costs its own request
  // alone (0, 101, 0).
  const Case cases[] = {
      {"whole reply", "[]", {75, 39, 75}, {0, 0, 0}},
      {"one-byte chunks", R"([{"path": "/glm/mmap", "chunk_size": 1}])", {75, 39, 75}, {0, 0, 0}},
      {"an HTML page",
       R"([{"path": "/glm/mmap", "content_type": "text/html"}])",
       {75, 39, 75},
       {100, 100, 100},
       "failed: the reply is not a map-data service's"},
      {"a wrong second id",
       R"([{"dash_request_id": 39, "dash_part_id": 40}])",
       {75, 39, 75},
       {0, 100, 100}},
      // The service closed the connection inside its reply, which its kind does not explain.
      {"an early end",
       R"([{"path": "/glm/mmap", "truncate_after": 2}])",
       {75, 39, 75},
       {100, 100, 100},
       "was lost before the reply was complete"},
      {"a garbage block",
       R"([{"dash_request_id": 39, "dash_garbage": true}])",
       {75, 39, 75},
       {0, 101, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Declared before the fixture, so it also catches what is logged while the fixture shuts down
    // its predecessor's state and starts up.
    platform::oslog::ScopedCapture log;
    Fixture fixture;
    // Comes after the fixture, whose constructor resets the service.
    REQUIRE(Server().control("POST", "faults", c.fault).status == 200);
    std::vector<std::shared_ptr<KVTDASHProtobufferRequestImpl>> requests;
    for (int id : c.ids) requests.push_back(fixture.Request(id));
    fixture.SendAndWait(requests);
    CHECK_MESSAGE(log.messages().size() == (c.said != nullptr ? 1u : 0u), log.messages());
    // A failed CHECK does not end the test, so the list may still be empty here and has to be
    // tested before its first entry is read.
    if (c.said != nullptr && !log.messages().empty()) {
      CHECK_MESSAGE(log.messages()[0].find(c.said) != std::string::npos, log.messages());
    }
    for (size_t i = 0; i < c.ids.size(); ++i) {
      CAPTURE(i);
      const Outcome& outcome = fixture.outcomes[i];
      if (c.codes[i] == 0) {
        CHECK(outcome.answered);
        CHECK_FALSE(outcome.error.has_value());
      } else {
        REQUIRE(outcome.error.has_value());
        // Separates the connection's own errors from a status the server gave for one request,
        // which has another domain.
        CHECK(outcome.error->domain() == kKVTDASHConnectionErrorDomain);
        CHECK(outcome.error->code() == c.codes[i]);
      }
    }
  }
}

TEST_CASE("a reply cut short answers the requests whose parts came whole, whatever the pace") {
  struct Case {
    const char* name;
    int wholeParts;   // request parts that arrive whole, after the client-properties part
    int bytesOfNext;  // bytes of the next part that arrive too
  };
  const Case cases[] = {
      {"after the client properties", 0, 0},
      {"after one part", 1, 0},
      {"after two parts", 2, 0},
      {"after every part", 3, 0},
      {"inside the second part", 1, 3},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    // The reader and the end of the fetch race differently from run to run.
    for (int run = 0; run < 20; ++run) {
      CAPTURE(run);
      platform::oslog::ScopedCapture log;
      // Held authorisation puts the three requests in one body.
      Fixture fixture;
      // The client-properties part comes first and is counted by the service, hence the 1 added.
      // "Inside the second part" has one whole part and 3 bytes, so the cut comes after 2 parts
      // and 3 bytes into the next.
      const std::string rule = R"([{"path": "/glm/mmap", "times": 1, "dash_cut_after_parts": )" +
                               std::to_string(1 + c.wholeParts) + R"(, "dash_cut_into_part": )" +
                               std::to_string(c.bytesOfNext) + "}]";
      REQUIRE(Server().control("POST", "faults", rule).status == 200);
      fixture.SendAndWait({fixture.Request(), fixture.Request(), fixture.Request()});
      // The fault applies once, so with a second body some requests would get a full reply and the
      // counts below would not hold.
      REQUIRE(fixture.BodiesSeen().size() == 1);
      for (int i = 0; i < 3; ++i) {
        CAPTURE(i);
        const Outcome& outcome = fixture.outcomes[static_cast<size_t>(i)];
        // Parts come back in the order of the requests: with one whole part, request 0 is answered
        // and requests 1 and 2 fail. With three whole parts the cut costs nothing and nothing is
        // logged.
        if (i < c.wholeParts) {
          CHECK(outcome.answered);
          CHECK_FALSE(outcome.error.has_value());
        } else {
          REQUIRE(outcome.error.has_value());
          CHECK(outcome.error->domain() == kKVTDASHConnectionErrorDomain);
          CHECK(outcome.error->code() == 100);
        }
      }
      // A part the reader could not finish is the closed connection's doing, said once.
      CHECK_MESSAGE(log.messages().size() == (c.wholeParts < 3 ? 1u : 0u), log.messages());
      for (const std::string& line : log.messages()) {
        CAPTURE(line);
        CHECK(line.find("was lost before the reply was complete") != std::string::npos);
      }
    }
  }
}

TEST_CASE("stopping every fetcher mid-reply answers each request and frees the connection") {
  // Without a cookie only one exchange is in flight until a client-properties reply was
  // handled: a stopped exchange that never ended would hold back every later request.
  Fixture fixture(0);
  REQUIRE(Server()
              .control("POST", "faults",
                       R"([{"path": "/glm/mmap", "times": 1, "chunk_size": 4, )"
                       R"("chunk_delay_ms": 300}])")
              .status == 200);
  std::vector<std::shared_ptr<KVTDASHProtobufferRequestImpl>> requests;
  for (int i = 0; i < 5; ++i) requests.push_back(fixture.Request());
  for (const auto& request : requests) fixture.connection->sendRequest(request);
  fixture.authorizer->release();
  // At 4 bytes every 300 ms, about five chunks or 20 bytes arrive in this time, so the stop falls
  // inside the reply. The next line makes sure that requests are still open.
  kvt_fetcher_test::PumpMainFor(1.5);
  REQUIRE_FALSE(fixture.AllDone());

  // Real time, not the fixture's virtual clock, which stands still unless a test advances it.
  const auto stopped = std::chrono::steady_clock::now();
  fixture.connection->fetcherService()->stopAllFetchers();
  REQUIRE(PumpMainUntil([&] { return fixture.AllDone(); }));
  const auto answered = std::chrono::steady_clock::now() - stopped;
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Sanitizers slow the program down, so these builds get three seconds where others get one.
  CHECK(answered < std::chrono::seconds(3));
#else
  CHECK(answered < std::chrono::seconds(1));
#endif
  // Checks for an error and not for a certain code: what matters is that no request is left
  // without an answer or counted as a success.
  for (const Outcome& outcome : fixture.outcomes) CHECK(outcome.error.has_value());
  // The reply task ended with the fetch instead of waiting for bytes that never come.
  REQUIRE(PumpMainUntil(
      [&] { return fixture.connection->waitOnCurrentStreamingConnectionsWithTimeout(0); }));
  CHECK(fixture.connection->numberOfConnectionsInProgress() == 0);

  // The slow fault was for one reply only, so this one comes at full speed. The new requests are
  // outcomes 5 to 7, behind the five that were stopped.
  fixture.SendAndWait({fixture.Request(), fixture.Request(), fixture.Request()});
  for (size_t i = 5; i < 8; ++i) {
    CAPTURE(i);
    CHECK(fixture.outcomes[i].answered);
  }
}

// Real replies and virtual back-offs are mixed here: the test waits for each 503 to arrive over
// the network, then moves the clock to the retry instead of sitting the delay out.
TEST_CASE("a retrying request sent into three 503s fails after two back-offs") {
  platform::oslog::ScopedCapture log;
  Fixture fixture;
  // The rule has no "times", so it holds for the retries as well as the first try.
  REQUIRE(Server().control("POST", "faults", R"([{"path": "/glm/mmap", "status": 503}])").status ==
          200);
  auto request = fixture.Request();
  request->setRetryEnabled(true);
  const double s = request->startingRetryInterval();
  fixture.connection->sendRequest(request);
  fixture.authorizer->release();
  for (int retry = 0; retry < 2; ++retry) {
    // The retry is scheduled only after the failed reply has been handled, so there may be nothing
    // due at first. Advancing by exactly the time due runs that retry.
    REQUIRE(PumpMainUntil([&] { return fixture.scheduler->nextDueInMillis().has_value(); }));
    fixture.scheduler->advance(*fixture.scheduler->nextDueInMillis());
  }
  REQUIRE(PumpMainUntil([&] { return fixture.AllDone(); }));
  REQUIRE(fixture.outcomes[0].error.has_value());
  CHECK(fixture.outcomes[0].error->code() == 503);
  // One first try and two retries make three bodies, and the logged number of tries has to agree.
  CHECK(fixture.BodiesSeen().size() == 3);
  // Three failed exchanges within the minute: the host is told of the first alone.
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("failed: HTTP status 503.") != std::string::npos,
                log.messages());
  const auto entries = fixture.logger->entries();
  std::vector<int64_t> tries;
  std::vector<int64_t> latencies;
  for (const auto& entry : entries) {
    if (entry.counterName == "RequestPerformanceNumTriesClientParameters")
      tries.push_back(entry.bucket);
    if (entry.counterName == "RequestPerformanceEndToEndLatencyClientParameters") {
      latencies.push_back(entry.bucket);
    }
  }
  CHECK(tries == std::vector<int64_t>{3});
  REQUIRE(latencies.size() == 1);
  // The virtual clock moves only during the two back-offs, so the latency is their sum: s and then
  // 2s, or 3s. With s = 0.5 seconds that is 500 + 1000 = 1500 ms. The tolerance of 1 ms allows for
  // rounding.
  CHECK(std::abs(static_cast<double>(latencies[0]) - 3000 * s) <= 1.0);
}

TEST_CASE("a request the server gave a status fails alone, whatever the reply thread's pace") {
  Fixture fixture;
  // Released up front, so the requests are not gathered first and how they fall into bodies may
  // differ from run to run. The result must not depend on it.
  fixture.authorizer->release();
  // Request id 200 is one the service does not serve: it gets status 12 and no part.
  for (int run = 0; run < 200; ++run) {
    CAPTURE(run);
    // Outcomes pile up over the runs: run 0 uses entries 0 to 4, run 1 entries 5 to 9. Entry first
    // + 2 is the request with id 200.
    const size_t first = fixture.outcomes.size();
    std::vector<std::shared_ptr<KVTDASHProtobufferRequestImpl>> requests;
    for (int id : {75, 75, 200, 75, 75}) requests.push_back(fixture.Request(id));
    fixture.SendAndWait(requests);
    for (size_t i = 0; i < 5; ++i) {
      const Outcome& outcome = fixture.outcomes[first + i];
      if (i == 2) {
        REQUIRE(outcome.error.has_value());
        // The server's status reaches the request as the error code, under the server's own domain
        // and not the connection's. The four neighbours must not inherit it.
        CHECK(outcome.error->domain() == kGenericServerErrorDomain);
        CHECK(outcome.error->code() == 12);
      } else {
        REQUIRE_FALSE(outcome.error.has_value());
      }
    }
  }
}

TEST_CASE("the version tracker merges what a fetch's x-server-version-bin header says") {
  // This test builds no Fixture, so it has to reset the shared service and set the settings
  // directory itself.
  Server().control("POST", "reset");
  kvt_testing::TempDirectory directory;
  platform::foundation::UserDefaults::setDirectory(directory.path());
  const auto defaults = platform::foundation::UserDefaults::initWithSuiteName("version-header");
  auto tracker = KVTServerVersionMetadataTrackerImpl::initWithUserDefaults(defaults);
  // Registered after the tracker, so called after it for every completed fetch.
  std::atomic<int> completions{0};
  const auto center = platform::foundation::NotificationCenter::defaultCenter();
  // The block refers to a local variable, so the observer is removed before the test returns.
  const auto observer =
      center->addObserver(kHBXSessionFetcherCompletionInvokedNotification, nullptr,
                          [&](const platform::foundation::Notification&) { ++completions; });
  using VersionMap = std::vector<std::pair<int32_t, int64_t>>;
  struct Case {
    const char* header;
    VersionMap expected;  // the tracker's map after the fetch
  };
  // Servers 3 at version 300 and 4 at version 5, by hand: python3
  // base64.b64encode(bytes.fromhex("0a05080310ac020a0408041005")).
  const Case cases[] = {
      {"@@not base64@@", {}},
      // Base64 of ff ff: a field tag that never ends.
      {"//8=", {}},
      {"CgUIAxCsAgoECAQQBQ==", {{3, 300}, {4, 5}}},
  };
  // One tracker serves all cases and keeps what it has merged. The two unreadable headers
  // therefore come first, while an empty map still shows that they added nothing.
  for (const Case& c : cases) {
    CAPTURE(c.header);
    REQUIRE(Server()
                .control("POST", "faults",
                         std::string(R"([{"path": "/fetch/echo", "times": 1, "headers": )") +
                             R"({"x-server-version-bin": ")" + c.header + R"("}}])")
                .status == 200);
    // Read before the fetch begins, so that its notification cannot be missed.
    const int before = completions.load();
    kvt_fetcher_test::Completions done;
    const auto fetcher =
        KVTx_HBXSessionFetcher::fetcherWithURLString(Server().url() + "/fetch/echo");
    fetcher->beginFetchWithCompletionHandler(done.handler());
    // The fetch's own handler is not enough: the tracker learns of the header through the
    // notification, so the map is read only after the count has gone up.
    REQUIRE(PumpMainUntil([&] { return done.count() > 0 && completions.load() > before; }));
    // An unreadable version header must not make the fetch itself fail.
    CHECK_FALSE(done.error().has_value());
    CHECK(tracker->serverToMaximumVersionMap() == c.expected);
  }
  center->removeObserver(observer);
  // Faults live in the shared service and would otherwise still be there for the next test.
  Server().control("DELETE", "faults");
  // The tracker's saves are written off the test's thread, later: before the directory goes.
  defaults->synchronize();
}

}  // namespace kvt_dash_connection_loopback_test
