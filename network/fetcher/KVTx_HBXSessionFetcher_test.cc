/*
 * Exercises a fetch from its begin call to its completion handler, mostly with data: and file:
 * URLs so that no server is needed. The tests run on the main thread, and completions arrive on
 * the main queue, so a test begins a fetch and then pumps that queue until the expected count is
 * reached. Small user agent, authoriser and decorator classes take the places where the begin
 * routine waits, and answer at once, answer from another thread or hold the answer back. The later
 * cases stop fetchers at those points and check that late answers neither complete a fetch twice
 * nor keep it alive.
 */
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/KVTx_HBXUserAgent.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_session_task.h"
#include "platform/oslog/system_log.h"
#include "sdk/interfaces/network.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvt_fetcher_test {

using platform::dispatch::Queue;
using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::URL;
using platform::foundation::URLRequest;

// Waits until the fetcher's queued callbacks ran (or were dropped).
bool DrainCallbacks(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher) {
  // Waiting with the present time as the deadline only polls the group, so the main thread does
  // not block here. A blocking wait could not end while the callbacks it waits for sit on the main
  // queue, which PumpMainUntil has to keep running.
  return PumpMainUntil(
      [&] { return fetcher->callbackGroup()->wait(platform::foundation::Clock::now()); });
}

// A one-shot latch other threads wait on.
struct Latch {
  // The flag is set under the mutex, so a waiter that has just found it false cannot miss the
  // notification. It is not reset, so one release lets present and later waits through.
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    opened.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate covers both a spurious wake-up and a release that came before the wait began.
    opened.wait(lock, [&] { return open; });
  }
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
};

TEST_CASE("redirects may upgrade to https but never leave it") {
  struct Case {
    const char* original;
    const char* redirect;
    const char* followed;
  };
  // The resulting scheme depends on both URLs. From an https start, an http, ftp or data redirect
  // is turned into https; from an http start, http and https are followed as given. Only the
  // scheme is swapped, as the last row shows: data:,z becomes https:,z, although nothing in it
  // names a host.
  const Case cases[] = {
      {"https://a.test/x", "http://b.test/y", "https://b.test/y"},
      {"http://a.test/x", "https://b.test/y", "https://b.test/y"},
      {"http://a.test/x", "http://b.test/y", "http://b.test/y"},
      {"HTTPS://a.test/x", "https://b.test/y", "https://b.test/y"},
      {"https://a.test/x", "ftp://b.test/y", "https://b.test/y"},
      {"https://a.test/x", "data:,z", "https:,z"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.redirect);
    const auto followed = KVTx_HBXSessionFetcher::redirectURLWithOriginalRequestURL(
        URL::create(c.original), URL::create(c.redirect));
    REQUIRE(followed.has_value());
    CHECK(followed->absoluteString() == c.followed);
  }
  // Without a redirect URL the original comes back unchanged.
  CHECK(KVTx_HBXSessionFetcher::redirectURLWithOriginalRequestURL(URL::create("https://a.test/"),
                                                                  std::nullopt)
            ->absoluteString() == "https://a.test/");
}

TEST_CASE("which failures are worth a retry") {
  struct Case {
    const char* domain;
    int64_t code;
    bool retry;
  };
  // Domain and code decide together: 503 is retried under the status domain, but not under the
  // fetcher's own error domain in the last row. Among the 5xx codes tried here, 500 is final while
  // 502, 503 and 504 are retried. A cancelled request must not be retried, or a stop would start
  // the transfer again.
  const Case cases[] = {
      {KVTx_kHBXSessionFetcherStatusDomain, 408, true},
      {KVTx_kHBXSessionFetcherStatusDomain, 502, true},
      {KVTx_kHBXSessionFetcherStatusDomain, 503, true},
      {KVTx_kHBXSessionFetcherStatusDomain, 504, true},
      {KVTx_kHBXSessionFetcherStatusDomain, 404, false},
      {KVTx_kHBXSessionFetcherStatusDomain, 500, false},
      {platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorTimedOut, true},
      {platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorNetworkConnectionLost,
       true},
      {platform::foundation::kURLErrorDomain, platform::foundation::kURLErrorCancelled, false},
      {kHBXSessionFetcherErrorDomain, 503, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.domain);
    CAPTURE(c.code);
    CHECK(KVTx_HBXSessionFetcher::isRetryError(Error(c.domain, c.code)) == c.retry);
  }
}

TEST_CASE("a fetch completes once on the main queue, between its notifications") {
  UseTestMainBundle();
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,tile");
  std::vector<std::string> events;
  std::vector<platform::foundation::NotificationCenter::Token> tokens;
  for (const char* name :
       {kHBXSessionFetcherStartedNotification, kHBXSessionFetcherStoppedNotification,
        kHBXSessionFetcherCompletionInvokedNotification}) {
    // Observing with this fetcher as the object keeps the notifications of other fetchers out of
    // the list.
    tokens.push_back(
        center->addObserver(name, fetcher.get(), [&](const platform::foundation::Notification& n) {
          events.push_back(n.name);
        }));
  }
  Completions completions;
  auto handler = completions.handler();
  // The wrapper notes its own turn before it passes the result on, so the handler's place among
  // the notifications can be read from a single list.
  fetcher->beginFetchWithCompletionHandler([&, handler](auto data, auto error) {
    events.push_back("completion");
    handler(std::move(data), std::move(error));
  });
  CHECK(fetcher->isFetching());
  // Four events are expected, the three notifications and the completion. Waiting for the
  // completion alone would end too early, because the last notification is posted after the
  // handler has run.
  REQUIRE(PumpMainUntil([&] { return events.size() >= 4; }));
  // Lets whatever is still queued run before the checks, so that a second completion would show up
  // in the count.
  DrainCallbacks(fetcher);
  // The observer blocks refer to the local event list, so they have to be removed before the test
  // returns.
  for (auto token : tokens) center->removeObserver(token);

  CHECK(events == std::vector<std::string>{kHBXSessionFetcherStartedNotification,
                                           kHBXSessionFetcherStoppedNotification, "completion",
                                           kHBXSessionFetcherCompletionInvokedNotification});
  REQUIRE(completions.count() == 1);
  CHECK(completions.calls()[0].onMainThread);
  CHECK(completions.body() == "tile");
  CHECK_FALSE(completions.error().has_value());
  CHECK_FALSE(fetcher->isFetching());
}

TEST_CASE("a data URL with a destination file is written there, the handler gets no data") {
  UseTestMainBundle();
  kvt_testing::TempDirectory directory;
  // The directory "nested" does not exist yet, so the fetch has to create it before it can write
  // the file.
  const auto destination = directory.path() / "nested" / "tile.bin";
  // The %20 has to be decoded on the way: the file is expected to hold the nine bytes of "file
  // body", not the escaped text.
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,file%20body");
  fetcher->setDestinationFileURL(URL::create("file://" + destination.native()));
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
  CHECK_FALSE(completions.error().has_value());
  CHECK(completions.calls()[0].data == nullptr);
  std::ifstream file(destination, std::ios::binary);
  CHECK(std::string((std::istreambuf_iterator<char>(file)), {}) == "file body");
}

TEST_CASE("begin failures carry their code and the URL") {
  UseTestMainBundle();
  struct Case {
    // A function rather than a ready fetcher, so that each one is built inside the loop, after the
    // log capture of its own round has started.
    std::function<std::shared_ptr<KVTx_HBXSessionFetcher>()> make;
    int64_t code;
    const char* failingURL;
  };
  // A request that is missing altogether still fills the failing URL entry, with the text
  // "(missing URL)". The last row shows that allowing localhost opens no other host: example.test
  // over http stays refused.
  const Case cases[] = {
      {[] { return KVTx_HBXSessionFetcher::fetcherWithRequest(std::nullopt); },
       kHBXSessionFetcherErrorDownloadFailed, "(missing URL)"},
      {[] { return KVTx_HBXSessionFetcher::fetcherWithURLString("http://localhost:1/"); },
       kHBXSessionFetcherErrorInsecureRequest, "http://localhost:1/"},
      {[] { return KVTx_HBXSessionFetcher::fetcherWithURLString("http://example.test/"); },
       kHBXSessionFetcherErrorInsecureRequest, "http://example.test/"},
      {[] {
         auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("http://example.test/");
         fetcher->setAllowLocalhostRequest(true);
         return fetcher;
       },
       kHBXSessionFetcherErrorInsecureRequest, "http://example.test/"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.failingURL);
    // Lives for one round, so the captured messages belong to this begin alone and the check below
    // can demand exactly one line.
    platform::oslog::ScopedCapture log;
    auto fetcher = c.make();
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
    const auto error = completions.error();
    REQUIRE(error.has_value());
    CHECK(error->domain() == kHBXSessionFetcherErrorDomain);
    CHECK(error->code() == c.code);
    CHECK(*error->userInfoValue(platform::foundation::kURLErrorFailingURLStringKey)
               ->getIf<std::string>() == c.failingURL);
    // The refused URLs must leave a log line naming the URL; for the missing request the log is
    // not looked at.
    if (c.code == kHBXSessionFetcherErrorInsecureRequest) {
      CHECK(log.messages() ==
            std::vector<std::string>{std::string("Insecure fetch disallowed for ") + c.failingURL});
    }
  }

  // Allowed insecure requests go out (and fail on the network, not before).
  for (bool byScheme : {false, true}) {
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("http://localhost:1/");
    if (byScheme) {
      // The scheme is given in capitals and still has to admit the http URL, so the comparison
      // must ignore case. In this round the localhost permission is left unset, which shows that
      // the scheme list is enough by itself.
      fetcher->setAllowedInsecureSchemes({"HTTP"});
    } else {
      fetcher->setAllowLocalhostRequest(true);
    }
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
    // The domain tells the two stages apart: a refusal at begin carries the fetcher's own domain,
    // as in the table above, while this error comes from the URL loading layer and so proves that
    // the request was sent.
    CHECK(completions.error()->domain() == platform::foundation::kURLErrorDomain);
  }
}

TEST_CASE("a begin while the task runs fails alone; the running fetch completes") {
  UseTestMainBundle();
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,first");
  Completions first;
  Completions second;
  fetcher->beginFetchWithCompletionHandler(first.handler());
  // Both begins happen before the main queue is pumped, so the first completion cannot have been
  // delivered yet and the second call meets a fetcher in use. Its failure must reach the second
  // handler and leave the first fetch alone.
  fetcher->beginFetchWithCompletionHandler(second.handler());
  REQUIRE(PumpMainUntil([&] { return first.count() == 1 && second.count() == 1; }));
  CHECK(first.body() == "first");
  CHECK(second.error()->code() == kHBXSessionFetcherErrorDownloadFailed);
}

TEST_CASE("a body turns a GET into a POST, and the retry maximum follows the method") {
  UseTestMainBundle();
  struct Case {
    const char* method;
    const char* override;
    bool body;
    const char* sent;
    double maxRetry;
  };
  // A body outweighs both the method and the override header: PUT with an override of GET is still
  // sent as POST. The retry maximum then follows what is sent, 60 for a GET or HEAD and 600 for a
  // POST or DELETE. The first and third rows differ in nothing but the body, which moves the same
  // GET from 60 to 600.
  const Case cases[] = {
      {"GET", nullptr, true, "POST", 600},       {"PUT", "GET", true, "POST", 600},
      {"GET", nullptr, false, "GET", 60},        {"HEAD", nullptr, false, "HEAD", 60},
      {"DELETE", nullptr, false, "DELETE", 600},
  };
  for (const Case& c : cases) {
    CAPTURE(c.method);
    URLRequest request = URLRequest::withURLString("data:,x");
    request.setHTTPMethod(c.method);
    if (c.override != nullptr)
      request.setValueForHTTPHeaderField(c.override, "X-HTTP-Method-Override");
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithRequest(request);
    if (c.body) fetcher->setBodyData(Data::create(std::string("body")));
    // Retrying is switched on before the begin, because the maximum checked below is settled by
    // the time the begin call returns.
    fetcher->setRetryEnabled(true);
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    // Read straight after the begin call, before the queue is pumped: the method has to be
    // rewritten and the maximum chosen by then, not when the fetch completes.
    CHECK(fetcher->request()->httpMethod() == c.sent);
    CHECK(fetcher->maxRetryInterval() == c.maxRetry);
    REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
  }
}

TEST_CASE("a file URL downloaded to a destination lands there") {
  UseTestMainBundle();
  kvt_testing::TempDirectory directory;
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the fetch reads it.
  std::ofstream(directory.path() / "source.bin") << "local tile";
  const auto destination = directory.path() / "copy" / "tile.bin";
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(
      "file://" + (directory.path() / "source.bin").native());
  fetcher->setAllowLocalhostRequest(true);
  fetcher->setDestinationFileURL(URL::create("file://" + destination.native()));
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
  CHECK_FALSE(completions.error().has_value());
  std::ifstream file(destination, std::ios::binary);
  CHECK(std::string((std::istreambuf_iterator<char>(file)), {}) == "local tile");
}

// Reports no cached value, which makes the fetcher ask userAgent(), and that call blocks until the
// test releases the latch.
class SlowUserAgent final : public KVTx_HBXUserAgentProvider {
 public:
  std::optional<std::string> cachedUserAgent() const override { return std::nullopt; }
  std::optional<std::string> userAgent() override {
    latch.wait();
    return "slow-agent/1";
  }
  Latch latch;
};

TEST_CASE("a user agent that takes time is computed off the caller's thread") {
  UseTestMainBundle();
  auto provider = std::make_shared<SlowUserAgent>();
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,x");
  fetcher->setUserAgentProvider(provider);
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  // Reaching this line is half of the test: were userAgent() called on this thread, the begin call
  // would never return, because the release comes after it. State 2 is the pause in which the
  // fetcher waits for the user agent, so it has to be read before the latch opens.
  CHECK(fetcher->startingState() == 2);
  provider->latch.release();
  REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
  CHECK(fetcher->request()->valueForHTTPHeaderField("User-Agent") == "slow-agent/1");

  // A provider that has no answer lets the request go without one, once.
  class SilentUserAgent final : public KVTx_HBXUserAgentProvider {
   public:
    std::optional<std::string> cachedUserAgent() const override { return std::nullopt; }
    std::optional<std::string> userAgent() override {
      ++asked;
      return std::nullopt;
    }
    // Atomic because the question may be asked on a background thread while the test thread reads
    // the count.
    std::atomic<int> asked{0};
  };
  auto silent = std::make_shared<SilentUserAgent>();
  auto unnamed = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,x");
  unnamed->setUserAgentProvider(silent);
  Completions unnamedDone;
  unnamed->beginFetchWithCompletionHandler(unnamedDone.handler());
  REQUIRE(PumpMainUntil([&] { return unnamedDone.count() == 1; }));
  // After one question without an answer there is still nothing to put in the header, so the begin
  // routine has to go on regardless. A count above 1 would mean that it came back to the same
  // pause and asked again.
  CHECK(silent->asked == 1);
  CHECK_FALSE(unnamed->request()->valueForHTTPHeaderField("User-Agent").has_value());

  // A cached value is used at once; a service without a user agent sends none.
  auto service = KVTx_HBXSessionFetcherService::init();
  auto plain = service->fetcherWithURLString("data:,x");
  Completions plainDone;
  plain->beginFetchWithCompletionHandler(plainDone.handler());
  REQUIRE(PumpMainUntil([&] { return plainDone.count() == 1; }));
  CHECK(plain->request()->valueForHTTPHeaderField("User-Agent") == service->userAgent());
  service->setUserAgent(std::nullopt);
  auto bare = service->fetcherWithURLString("data:,x");
  Completions bareDone;
  bare->beginFetchWithCompletionHandler(bareDone.handler());
  REQUIRE(PumpMainUntil([&] { return bareDone.count() == 1; }));
  CHECK_FALSE(bare->request()->valueForHTTPHeaderField("User-Agent").has_value());
}

// Signs requests with a bearer token, or fails, through the completion-handler form.
class TokenAuthorizer final : public HBXFetcherAuthorizationProtocol {
 public:
  explicit TokenAuthorizer(std::optional<Error> failure = std::nullopt) : failure_(failure) {}

  // Passes the request back without adding the header. This class says below that it supports the
  // completion-handler form, and the signing is done there.
  void authorizeRequest(const Request& request, DidFinish didFinish) override {
    didFinish(*this, request, failure_);
  }
  void stopAuthorization() override {}
  void stopAuthorizationForRequest(const platform::foundation::URLRequest&) override { ++stops; }
  bool isAuthorizingRequest(const platform::foundation::URLRequest&) const override {
    return false;
  }
  bool isAuthorizedRequest(const platform::foundation::URLRequest& request) const override {
    return request.allHTTPHeaderFields().contains("Authorization");
  }
  std::string userEmail() const override { return ""; }
  bool supportsAuthorizeRequestCompletionHandler() const override { return true; }
  void authorizeRequestCompletionHandler(
      const Request& request, std::function<void(const std::optional<Error>&)> handler) override {
    // The request is shared with the fetcher and changed in place, so the handler has to report no
    // more than success or failure. When a failure is set, the request is left unsigned.
    if (!failure_.has_value()) request->setValueForHTTPHeaderField("Bearer token", "Authorization");
    // Answers from a global queue, so the fetcher has to carry on from a thread other than the one
    // that asked. The block owns copies of the handler and the failure and does not refer to the
    // authoriser, which may be gone by the time it runs.
    Queue::global()->async([handler, failure = failure_] { handler(failure); });
  }

  std::atomic<int> stops{0};

 private:
  const std::optional<Error> failure_;
};

TEST_CASE("the authoriser signs the request, or its failure ends the fetch") {
  UseTestMainBundle();
  kvt_testing::TempDirectory directory;
  // A file: URL, because data: URLs are left unsigned, as checked further down, and could not show
  // the header.
  const std::string url = "file://" + (directory.path() / "body").native();
  std::ofstream(directory.path() / "body") << "signed";
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(url);
  fetcher->setAllowLocalhostRequest(true);
  fetcher->setAuthorizer(std::make_shared<TokenAuthorizer>());
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
  CHECK(completions.body() == "signed");
  CHECK(fetcher->request()->valueForHTTPHeaderField("Authorization") == "Bearer token");

  // "data" URLs are never signed.
  auto data = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,x");
  data->setAuthorizer(std::make_shared<TokenAuthorizer>());
  Completions dataDone;
  data->beginFetchWithCompletionHandler(dataDone.handler());
  REQUIRE(PumpMainUntil([&] { return dataDone.count() == 1; }));
  CHECK_FALSE(data->request()->valueForHTTPHeaderField("Authorization").has_value());

  auto failing = KVTx_HBXSessionFetcher::fetcherWithURLString(url);
  failing->setAllowLocalhostRequest(true);
  failing->setAuthorizer(std::make_shared<TokenAuthorizer>(Error("auth.test", 7)));
  Completions failed;
  failing->beginFetchWithCompletionHandler(failed.handler());
  REQUIRE(PumpMainUntil([&] { return failed.count() == 1; }));
  // The authoriser's error has to arrive as it was given, with the same domain and code, rather
  // than replaced by one of the fetcher's own.
  CHECK(failed.error() == Error("auth.test", 7));
}

// Replaces each request's URL and records what it saw.
class RecordingDecorator final : public KVTx_HBXFetcherDecorator {
 public:
  // Answers before it returns, either with a copy of the request pointing at the replacement, or
  // with no request and the failure. The lock covers the list alone and is released before the
  // handler is called, because the handler carries the fetch on and may lead back into this
  // object.
  void fetcherWillStart(
      const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher,
      std::function<void(std::optional<URLRequest>, std::optional<Error>)> handler) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      started.push_back(fetcher);
    }
    if (replacement.has_value()) {
      URLRequest request = *fetcher->request();
      request.setURL(URL::create(*replacement));
      handler(request, std::nullopt);
    } else {
      handler(std::nullopt, failure);
    }
  }
  void fetcherDidFinish(const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                        const std::shared_ptr<Data>& data, const std::optional<Error>& error,
                        std::function<void()> handler) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // A null body and an empty one are both recorded as an empty string; the flag beside it
      // tells whether an error came along.
      finished.emplace_back(data != nullptr ? std::string(data->view()) : "", error.has_value());
    }
    handler();
  }
  // Returns a copy made under the lock, so the caller can compare it while other fetches may still
  // be adding entries.
  std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>> startedFetchers() {
    std::lock_guard<std::mutex> lock(mutex);
    return started;
  }

  // Chosen by the test between fetches. Both settings are read without the lock, so they must not
  // change while a fetch is starting.
  std::optional<std::string> replacement;
  std::optional<Error> failure;
  std::mutex mutex;
  std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>> started;
  std::vector<std::pair<std::string, bool>> finished;
};

TEST_CASE("the service's decorators may replace the request and see the outcome") {
  UseTestMainBundle();
  auto service = KVTx_HBXSessionFetcherService::init();
  auto decorator = std::make_shared<RecordingDecorator>();
  decorator->replacement = "data:,decorated";
  service->addDecorator(decorator);
  auto fetcher = service->fetcherWithURLString("data:,original");
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
  CHECK(completions.body() == "decorated");
  CHECK(decorator->finished == std::vector<std::pair<std::string, bool>>{{"decorated", false}});

  // With the replacement cleared the decorator hands back an error and no request. That has to end
  // the fetch with this error instead of sending the original request.
  decorator->replacement.reset();
  decorator->failure = Error("decorator.test", 3);
  auto refused = service->fetcherWithURLString("data:,original");
  Completions failed;
  refused->beginFetchWithCompletionHandler(failed.handler());
  REQUIRE(PumpMainUntil([&] { return failed.count() == 1; }));
  CHECK(failed.error() == Error("decorator.test", 3));

  // A released decorator is gone from the list.
  service->removeDecorator(decorator);
  CHECK(service->decorators().empty());
}

TEST_CASE("delayed fetchers of a host start lowest priority first, the earliest among equals") {
  UseTestMainBundle();
  kvt_testing::TempDirectory directory;
  const std::string file = (directory.path() / "body").native();
  std::ofstream(file) << "local";
  auto service = KVTx_HBXSessionFetcherService::init();
  // A single slot per host turns the starts into a strict sequence, which makes their order
  // comparable.
  service->setMaxRunningFetchersPerHost(1);
  service->setAllowLocalhostRequest(true);
  auto decorator = std::make_shared<RecordingDecorator>();
  // Points at the same file as the original requests, so the decorator records the order of the
  // starts without changing what is fetched.
  decorator->replacement = "file://" + file;
  service->addDecorator(decorator);

  auto blocker = service->fetcherWithURLString("file://" + file);
  // The blocker is registered as running but is never begun, so it occupies the only slot until
  // the test reports its stop by hand.
  REQUIRE(service->fetcherShouldBeginFetching(blocker));
  std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>> delayed;
  std::vector<Completions> completions(3);
  // Begun in the order 5, 0, 0. Once the slot is free the two with priority 0 go before the 5, and
  // of these two the one begun first, so the expected order of starts is index 1, 2, 0.
  const int64_t priorities[] = {5, 0, 0};
  for (int i = 0; i < 3; ++i) {
    auto fetcher = service->fetcherWithURLString("file://" + file);
    fetcher->setServicePriority(priorities[i]);
    fetcher->beginFetchWithCompletionHandler(completions[i].handler());
    CHECK(service->isDelayingFetcher(fetcher));
    delayed.push_back(fetcher);
  }
  CHECK(service->numberOfDelayedFetchers() == 3);
  CHECK(service->numberOfRunningFetchers() == 1);

  // Frees the slot for the first delayed fetcher. With one slot, each of the others has to wait
  // until the one before it has stopped.
  service->fetcherDidStop(blocker);
  // The last handler may run before the service has let go of its fetcher, so the wait covers both
  // the completions and an empty service.
  REQUIRE(PumpMainUntil([&] {
    return completions[0].count() + completions[1].count() + completions[2].count() == 3 &&
           service->numberOfFetchers() == 0;
  }));
  CHECK(decorator->startedFetchers() ==
        std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>{delayed[1], delayed[2], delayed[0]});
}

TEST_CASE("a stopped fetcher runs no queued callback unless it asked for the cancellation") {
  UseTestMainBundle();
  // doctest runs the test case again from the top for each subcase, so each gets a queue of its
  // own and the suspension in the last one does not carry over.
  auto delegateQueue = Queue::createSerial("fetcher test delegate queue");

  SUBCASE("stopFetching after the completion was queued") {
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,late");
    fetcher->setSessionDelegateQueue(delegateQueue);
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    while (!fetcher->hasStoppedFetching()) std::this_thread::yield();
    // The loop above yields but does not pump the main queue, so the completion is queued there
    // and cannot have run yet. This stop has to discard it.
    fetcher->stopFetching();
    // Draining gives a callback that was wrongly kept the chance to run; without it a count of 0
    // would prove nothing.
    REQUIRE(DrainCallbacks(fetcher));
    CHECK(completions.count() == 0);
  }

  SUBCASE("stopAllFetchers drops the callbacks of fetchers begun before it") {
    auto service = KVTx_HBXSessionFetcherService::init();
    auto fetcher = service->fetcherWithURLString("data:,late");
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    while (!fetcher->hasStoppedFetching()) std::this_thread::yield();
    service->stopAllFetchers();
    CHECK(service->numberOfFetchers() == 0);
    REQUIRE(DrainCallbacks(fetcher));
    CHECK(completions.count() == 0);

    // A fetcher begun afterwards is not affected.
    auto later = service->fetcherWithURLString("data:,later");
    Completions laterDone;
    later->beginFetchWithCompletionHandler(laterDone.handler());
    REQUIRE(PumpMainUntil([&] { return laterDone.count() == 1; }));
  }

  SUBCASE("stopFetching with the flag while the task runs completes once with -7") {
    // The suspended queue holds the task's delegate callbacks back, so the fetch cannot finish
    // before it is stopped. Resuming it later lets the outdated callbacks through, and the count
    // is checked again after the drain to show that they add no second completion.
    delegateQueue->suspend();
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString("data:,running");
    fetcher->setSessionDelegateQueue(delegateQueue);
    fetcher->setStopFetchingTriggersCompletionHandler(true);
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    fetcher->stopFetching();
    delegateQueue->resume();
    REQUIRE(PumpMainUntil([&] { return completions.count() == 1; }));
    REQUIRE(DrainCallbacks(fetcher));
    CHECK(completions.count() == 1);
    CHECK(completions.error()->code() == kHBXSessionFetcherErrorUserCancelled);
    CHECK(completions.error()->localizedDescription() == "Operation cancelled");
  }
}

// Holds the begin pipeline in one of its waiting states until released.
struct HeldBegin {
  std::shared_ptr<KVTx_HBXSessionFetcherService> service = KVTx_HBXSessionFetcherService::init();
  std::shared_ptr<KVTx_HBXSessionFetcher> blocker;
  std::shared_ptr<SlowUserAgent> userAgent;
  // Filled in by HoldingAuthorizer together with the request, which has to be handed back through
  // this callback. It stays empty in rounds without an authoriser, so it is tested before use.
  HBXFetcherAuthorizationProtocol::DidFinish authorizerFinish;
  // Not owned here; it remains valid because `keep` holds the same object.
  HBXFetcherAuthorizationProtocol* authorizer = nullptr;
  std::shared_ptr<URLRequest> authorizerRequest;
  std::function<void(std::optional<URLRequest>, std::optional<Error>)> decoratorHandler;
  // Owns the authoriser or decorator of the round, so that it can still be answered for after the
  // stopped fetcher has dropped it.
  std::vector<std::shared_ptr<void>> keep;
};

class HoldingAuthorizer final : public HBXFetcherAuthorizationProtocol {
 public:
  explicit HoldingAuthorizer(HeldBegin* held) : held_(held) {}
  // Stores the callback instead of calling it, which parks the fetcher in starting state 3 until
  // the test answers. It uses the DidFinish form, the other way of answering from the one
  // TokenAuthorizer takes.
  void authorizeRequest(const Request& request, DidFinish didFinish) override {
    held_->authorizerRequest = request;
    held_->authorizerFinish = std::move(didFinish);
  }
  void stopAuthorization() override {}
  void stopAuthorizationForRequest(const platform::foundation::URLRequest&) override {}
  bool isAuthorizingRequest(const platform::foundation::URLRequest&) const override { return true; }
  bool isAuthorizedRequest(const platform::foundation::URLRequest&) const override { return false; }
  std::string userEmail() const override { return ""; }

 private:
  // Not owned: the HeldBegin has to be in place whenever the fetcher may still call in.
  HeldBegin* held_;
};

class HoldingDecorator final : public KVTx_HBXFetcherDecorator {
 public:
  explicit HoldingDecorator(HeldBegin* held) : held_(held) {}
  void fetcherWillStart(
      const std::shared_ptr<KVTx_HBXSessionFetcher>&,
      std::function<void(std::optional<URLRequest>, std::optional<Error>)> handler) override {
    // Left uncalled, the handler parks the fetcher in starting state 4.
    held_->decoratorHandler = std::move(handler);
  }
  void fetcherDidFinish(const std::shared_ptr<KVTx_HBXSessionFetcher>&,
                        const std::shared_ptr<Data>&, const std::optional<Error>&,
                        std::function<void()> handler) override {
    handler();
  }

 private:
  HeldBegin* held_;
};

TEST_CASE("a stop in any starting state is handled exactly once") {
  UseTestMainBundle();
  kvt_testing::TempDirectory directory;
  const std::string file = (directory.path() / "body").native();
  std::ofstream(file) << "local";

  // States 1 to 4 are the pauses of the begin routine: waiting for a free slot, the user agent,
  // the authoriser and the decorator. In round 5 nothing is held and the stop runs alongside the
  // begin. Each state is tried with the flag off and on, ten rounds in all, each with its own
  // service and fetcher.
  for (uint64_t state : {1u, 2u, 3u, 4u, 5u}) {
    for (bool triggers : {false, true}) {
      CAPTURE(state);
      CAPTURE(triggers);
      HeldBegin held;
      held.service->setAllowLocalhostRequest(true);
      auto fetcher = held.service->fetcherWithURLString("file://" + file);
      fetcher->setStopFetchingTriggersCompletionHandler(triggers);
      // A user agent at hand, so that the begin routine passes that pause without depending
      // on whether an earlier fetch of the process computed the standard one.
      fetcher->setUserAgentProvider(
          KVTx_HBXUserAgentStringProvider::initWithUserAgentString("held-begin/1"));
      if (state == 1) {
        held.service->setMaxRunningFetchersPerHost(1);
        held.blocker = held.service->fetcherWithURLString("file://" + file);
        REQUIRE(held.service->fetcherShouldBeginFetching(held.blocker));
      } else if (state == 2) {
        held.userAgent = std::make_shared<SlowUserAgent>();
        // Takes the place of the ready provider set above, so that this round does stop at the
        // user agent.
        fetcher->setUserAgentProvider(held.userAgent);
      } else if (state == 3) {
        auto authorizer = std::make_shared<HoldingAuthorizer>(&held);
        held.keep.push_back(authorizer);
        held.authorizer = authorizer.get();
        fetcher->setAuthorizer(authorizer);
      } else if (state == 4) {
        auto decorator = std::make_shared<HoldingDecorator>(&held);
        held.keep.push_back(decorator);
        held.service->addDecorator(decorator);
      }
      Completions completions;
      if (state == 5) {
        // The stop races the begin routine from another thread.
        std::thread stopper([&] { fetcher->stopFetching(); });
        fetcher->beginFetchWithCompletionHandler(completions.handler());
        stopper.join();
      } else {
        fetcher->beginFetchWithCompletionHandler(completions.handler());
        // Makes sure the fetcher is parked where the round wants it; otherwise the stop would test
        // a different state.
        CHECK(fetcher->startingState() == state);
        std::thread stopper([&] { fetcher->stopFetching(); });
        // Joining here means that the stop has returned before the held answers are given, so they
        // are certain to come late.
        stopper.join();
      }
      // Whatever was held now answers, too late.
      if (held.userAgent != nullptr) held.userAgent->latch.release();
      if (held.authorizerFinish != nullptr) {
        // Reports success for the original request, the answer that would carry the fetch on if
        // the stop had not been taken into account.
        held.authorizerFinish(*held.authorizer, held.authorizerRequest, std::nullopt);
      }
      if (held.decoratorHandler != nullptr) held.decoratorHandler(std::nullopt, std::nullopt);
      // Frees the slot. A service that still listed the stopped fetcher as delayed would start it
      // now.
      if (held.blocker != nullptr) held.service->fetcherDidStop(held.blocker);

      // With the flag off the condition holds at once, and the drain that follows does the
      // waiting. The result can be ignored, because the counts below reveal a missing completion.
      PumpMainUntil([&] { return !triggers || completions.count() > 0; });
      REQUIRE(DrainCallbacks(fetcher));
      if (triggers && state != 5) {
        REQUIRE(completions.count() == 1);
        CHECK(completions.error()->code() == kHBXSessionFetcherErrorUserCancelled);
      } else if (triggers) {
        // The stop may also have come before the begin, or after the data.
        CHECK(completions.count() == 1);
      } else {
        CHECK(completions.count() == 0);
      }
      CHECK_FALSE(held.service->isDelayingFetcher(fetcher));
      // Once the caller and the service let go, nothing keeps the stopped fetcher alive.
      std::weak_ptr<KVTx_HBXSessionFetcher> released = fetcher;
      fetcher = nullptr;
      // Drops the service, the stored callbacks and the objects in `keep`, which may refer to the
      // fetcher. Blocks still queued can hold it a little longer, so its end is awaited while the
      // main queue runs.
      held = HeldBegin();
      CHECK(PumpMainUntil([&] { return released.expired(); }));
    }
  }
}

}  // namespace kvt_fetcher_test
