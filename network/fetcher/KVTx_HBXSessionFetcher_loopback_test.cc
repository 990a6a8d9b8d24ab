// The session fetcher against the local map-data service on loopback, over TLS with the
// service's test CA (named by KVT_EXTRA_CA_FILE), through the URL-session stand-in.

#include "network/fetcher/KVTx_HBXSessionCookieStorage.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/urlsession/input_stream.h"
#include "platform/foundation/urlsession/url_authentication.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "platform/foundation/urlsession/url_session_delegate.h"
#include "platform/foundation/urlsession/url_session_task.h"
#include "platform/oslog/system_log.h"
#include "sdk/interfaces/network.h"
#include "testing/mapserver.h"
#include "testing/silent_listener.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kvt_fetcher_loopback_test {

using kvt_fetcher_test::Completions;
using kvt_fetcher_test::PumpMainUntil;
using kvt_fetcher_test::UseTestMainBundle;
using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::URL;
using platform::foundation::URLRequest;

// One service for the whole test program: the extra CA is read once per process.
kvt_testing::MapServer& Server() {
  // The initialiser runs once, at the first call, and its result is kept even when it is null: a
  // failed start is not tried again, and later tests fail at the REQUIRE below too. The test
  // bundle is set up here, so a test that does not go through Server() has to do that itself, as
  // the child process test does.
  static const std::unique_ptr<kvt_testing::MapServer> server = [] {
    UseTestMainBundle();
    std::string error;
    auto started = kvt_testing::MapServer::Start(kvt_testing::MapServer::Options{}, &error);
    if (started == nullptr) MESSAGE("the local service did not start: " << error);
    return started;
  }();
  // Checked outside the initialiser on purpose. REQUIRE throws, and a throw from inside the lambda
  // would leave the static uninitialised, so that the next call would try the start again.
  REQUIRE(server != nullptr);
  return *server;
}

std::string URLOf(const std::string& path) {
  return Server().url() + path;
}

// Runs the fetcher to its completion.
Completions Run(const std::shared_ptr<KVTx_HBXSessionFetcher>& fetcher, double seconds = 30) {
  // The main loop is pumped while waiting, because callbacks arrive on the main queue by default
  // and would not run if this thread just blocked. Pumping ends with the first completion. A fetch
  // that completes on no path, such as one stopped without the completion flag, uses up all of
  // `seconds` and then aborts the test case.
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  const bool done = PumpMainUntil([&] { return completions.count() > 0; }, seconds);
  REQUIRE_MESSAGE(done, "no completion for " << fetcher->description());
  return completions;
}

// Gives 0 both for no error and for an error of another domain, such as a time-out or a refused
// redirect. A result of 0 therefore does not prove success; a test that expects 0 has to look at
// the error as well.
int StatusOf(const std::optional<Error>& error) {
  return error.has_value() && error->domain() == KVTx_kHBXSessionFetcherStatusDomain
             ? static_cast<int>(error->code())
             : 0;
}

// The number of requests the service saw for a path prefix since the last reset.
int RequestsTo(const std::string& path) {
  // Counts text matches in the service's JSON listing, so it depends on the exact spacing of
  // `"path": "`. The closing quote is left out of the pattern, which makes the path a prefix:
  // "/fetch/basic-auth/" also counts "/fetch/basic-auth/u/p". The log is shared by all tests, so
  // callers delete it before they count.
  const auto reply = Server().control("GET", "requests");
  int count = 0;
  for (size_t at = reply.body.find("\"path\": \"" + path); at != std::string::npos;
       at = reply.body.find("\"path\": \"" + path, at + 1)) {
    ++count;
  }
  return count;
}

TEST_CASE("GET and POST complete once on the callback queue with the server's answer") {
  auto get = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/echo?x=1"));
  const Completions got = Run(get);
  REQUIRE(got.count() == 1);
  // No callback queue was set on this fetcher, so this pins the default: the completion comes on
  // the main thread.
  CHECK(got.calls()[0].onMainThread);
  CHECK_FALSE(got.error().has_value());
  CHECK(got.body().find("\"method\": \"GET\"") != std::string::npos);
  CHECK(got.body().find("\"scheme\": \"https\"") != std::string::npos);
  CHECK(get->statusCode() == 200);

  auto callbackQueue = platform::dispatch::Queue::createSerial("loopback callbacks");
  auto post = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/echo"));
  post->setCallbackQueue(callbackQueue);
  // No method is set anywhere on this fetcher. The body alone turns the request into a POST, which
  // the echoed method below confirms.
  post->setBodyData(Data::create(std::string("tile request")));
  const Completions posted = Run(post);
  // A deadline of now makes wait() a mere poll, so the main loop keeps turning until the callback
  // group is empty. Only then is the callback on the serial queue known to have returned.
  PumpMainUntil([&] { return post->callbackGroup()->wait(platform::foundation::Clock::now()); });
  REQUIRE(posted.count() == 1);
  CHECK_FALSE(posted.calls()[0].onMainThread);
  CHECK(posted.body().find("\"method\": \"POST\"") != std::string::npos);
  CHECK(posted.body().find("\"body\": \"tile request\"") != std::string::npos);
  // "tile request" is 4 + 1 + 7 = 12 bytes.
  CHECK(post->bodyLength() == 12);

  // Compressed bodies arrive decoded.
  for (const std::string encoding : {"gzip", "deflate"}) {
    CAPTURE(encoding);
    auto compressed =
        KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/" + encoding + "?size=5000"));
    // The reference is the uncompressed body of the same size, fetched afresh. This works because
    // the service's content depends on the size alone, not on the encoding.
    CHECK(
        Run(compressed).body() ==
        Run(KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/bytes?size=5000"))).body());
  }
}

TEST_CASE("an HTTP error carries the body and its type, an empty body no user info") {
  const Completions withBody = Run(KVTx_HBXSessionFetcher::fetcherWithURLString(
      URLOf("/fetch/status/404?body=no%20such%20tile&content_type=text/plain")));
  auto error = withBody.error();
  REQUIRE(error.has_value());
  CHECK(error->domain() == std::string("com.orbano.HTTPStatus"));
  CHECK(error->code() == 404);
  const auto* data = error->userInfoValue(KVTx_kHBXSessionFetcherStatusDataKey);
  REQUIRE(data != nullptr);
  // getIf gives a pointer to the stored shared_ptr, hence the two steps to reach the bytes. The
  // same body is also handed to the completion handler, which is checked further down.
  CHECK((*data->getIf<std::shared_ptr<Data>>())->view() == "no such tile");
  CHECK(*error->userInfoValue(kHBXSessionFetcherStatusDataContentTypeKey)->getIf<std::string>() ==
        "text/plain");
  CHECK(withBody.body() == "no such tile");

  const Completions empty =
      Run(KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/status/404")));
  REQUIRE(empty.error().has_value());
  CHECK(empty.error()->code() == 404);
  // With an empty body neither the data key nor the content type key is present, so code that
  // reads them has to expect a null from userInfoValue.
  CHECK(empty.error()->userInfo().empty());
}

TEST_CASE("the fetcher's own failures, one code each") {
  // `make` is a function and not a ready fetcher, so that each fetcher is created inside the loop,
  // after the log capture for its case has begun.
  struct Case {
    const char* name;
    std::function<std::shared_ptr<KVTx_HBXSessionFetcher>()> make;
    int64_t code;
  };
  const Case cases[] = {
      {"no URL", [] { return KVTx_HBXSessionFetcher::fetcherWithRequest(URLRequest()); },
       kHBXSessionFetcherErrorDownloadFailed},
      {"plain http",
       [] {
         return KVTx_HBXSessionFetcher::fetcherWithURLString(Server().httpURL() + "/fetch/echo");
       },
       kHBXSessionFetcherErrorInsecureRequest},
      {"unusable resume data",
       [] {
         return KVTx_HBXSessionFetcher::fetcherWithDownloadResumeData(
             Data::create(std::string("not resume data")));
       },
       kHBXSessionFetcherErrorTaskCreationFailed},
      {"stopped with the flag",
       [] {
         auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(
             URLOf("/fetch/slow?size=20&interval_ms=200"));
         fetcher->setStopFetchingTriggersCompletionHandler(true);
         fetcher->setReceivedProgressBlock(
             [weak = std::weak_ptr<KVTx_HBXSessionFetcher>(fetcher)](int64_t, int64_t) {
               if (auto strong = weak.lock()) strong->stopFetching();
             });
         return fetcher;
       },
       kHBXSessionFetcherErrorUserCancelled},
  };
  // Every case has to complete exactly once and in the fetcher's own error domain, even those that
  // fail before a transfer exists. The plain http case is refused although its host is loopback,
  // because setAllowLocalhostRequest is not called on it. The stopped case gets a completion only
  // because of its flag, and its 20 bytes at 200 ms each leave about 4 s in which the first
  // progress call can stop it.
  for (const Case& c : cases) {
    CAPTURE(c.name);
    platform::oslog::ScopedCapture quiet;
    const Completions completions = Run(c.make());
    REQUIRE(completions.count() == 1);
    REQUIRE(completions.error().has_value());
    CHECK(completions.error()->domain() == kHBXSessionFetcherErrorDomain);
    CHECK(completions.error()->code() == c.code);
  }
}

TEST_CASE("redirects keep https, drop credentials across origins and stop after 16") {
  const std::string https = Server().url();
  const std::string http = Server().httpURL();
  struct Case {
    std::string start;
    std::string expect;  // found in the echo, or an error code
    bool authorization;  // the echo carries the request's "Authorization"
    int errorCode;
  };
  // The target's colons and slashes are percent-encoded so that it stays a single query value.
  // rfind(':') finds the colon before the port and not the one after the scheme: a URL ending in
  // ":8443" yields "8443". The last two rows pin the limit from both sides: 16 hops still reach
  // the echo, the 17th fails.
  const Case cases[] = {
      // https -> http is followed as https (to the same TLS port).
      {https + "/fetch/redirect-to?url=" + "http%3A%2F%2F127.0.0.1%3A" +
           https.substr(https.rfind(':') + 1) + "%2Ffetch%2Fecho",
       "\"scheme\": \"https\"", true, 0},
      // http -> https is followed as is, to another origin: no credentials there.
      {http + "/fetch/redirect-to?url=" + "https%3A%2F%2F127.0.0.1%3A" +
           https.substr(https.rfind(':') + 1) + "%2Ffetch%2Fecho",
       "\"scheme\": \"https\"", false, 0},
      {https + "/fetch/redirect/16", "\"path\": \"/fetch/echo\"", true, 0},
      {https + "/fetch/redirect/17", "", false,
       platform::foundation::kURLErrorHTTPTooManyRedirects},
  };
  for (const Case& c : cases) {
    CAPTURE(c.start);
    URLRequest request = URLRequest::withURLString(c.start);
    request.setValueForHTTPHeaderField("Bearer secret", "Authorization");
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithRequest(request);
    // Needed by the row that starts on plain http; without it the fetcher refuses that request
    // before anything is sent. The https rows do not depend on it.
    fetcher->setAllowLocalhostRequest(true);
    const Completions completions = Run(fetcher);
    if (c.errorCode != 0) {
      REQUIRE(completions.error().has_value());
      CHECK(completions.error()->domain() == platform::foundation::kURLErrorDomain);
      CHECK(completions.error()->code() == c.errorCode);
      // A failed chain has no echo to look into, so the checks below apply to completed fetches
      // only.
      continue;
    }
    REQUIRE_FALSE(completions.error().has_value());
    CHECK(completions.body().find(c.expect) != std::string::npos);
    // Compares presence with the expectation, so a header lost on the same origin fails the test
    // just as one carried to another origin does.
    CHECK((completions.body().find("Bearer secret") != std::string::npos) == c.authorization);
  }
}

TEST_CASE("a server's redirect to anything but http(s) is refused") {
  struct Case {
    std::string target;
    int status;  // 0: the redirect is refused; else the redirect comes back as this status
  };
  const Case cases[] = {
      {"file:///etc/hostname", 0},
      {"ftp://127.0.0.1/x", 0},
      // Not a URL a request can resolve against: the 302 itself is the answer.
      {"data:,served%20from%20here", 302},
  };
  for (const auto& [target, status] : cases) {
    CAPTURE(target);
    // The service is told to answer the next echo request, and only that one, with a 302 to the
    // target. If the rule were not accepted, the echo would answer normally and the case would
    // test nothing, hence the REQUIRE.
    REQUIRE(Server()
                .control("POST", "faults",
                         R"([{"path": "/fetch/echo", "times": 1, "status": 302, "headers": )"
                         R"({"Location": ")" +
                             target + R"("}}])")
                .status == 200);
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/echo"));
    const Completions completions = Run(fetcher);
    REQUIRE(completions.error().has_value());
    // For a refused target StatusOf gives 0, since the error is not in the HTTP status domain.
    // That alone says little, so the block below pins the domain and the code.
    CHECK(StatusOf(completions.error()) == status);
    if (status == 0) {
      CHECK(completions.error()->domain() == platform::foundation::kURLErrorDomain);
      CHECK(completions.error()->code() == platform::foundation::kURLErrorUnsupportedURL);
    }
    CHECK(completions.body().empty());
  }
  // The service is shared by the whole program, so rules are cleared before the next test uses the
  // same paths.
  Server().control("DELETE", "faults");
}

// The process's peak resident size since the last ResetPeakResidentBytes, in bytes.
int64_t PeakResidentBytes() {
  // Reads the peak from Linux's procfs. A line such as "VmHWM:     2048 kB" loses its
  // six-character label, std::stoll skips the blanks and stops before "kB", and 2048 * 1024 gives
  // 2097152 bytes. Without such a line the result is -1.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}

void ResetPeakResidentBytes() {
  // Writing 5 to clear_refs makes the kernel set the peak back to the current resident size. The
  // temporary stream is flushed and closed at the end of the statement, so the reset has taken
  // place when the function returns.
  std::ofstream("/proc/self/clear_refs") << "5";
}

TEST_CASE("a body past the request's bound fails the fetch, counting decoded bytes") {
  struct Case {
    const char* path;
    int64_t bound;
    int64_t decoded;  // the body's size after decoding
  };
  // The first two rows show that the bound is inclusive: 4096 decoded bytes pass a bound of 4096,
  // 4097 do not. The compressed rows would pass if bytes on the wire were counted, since their
  // encoded form can be far smaller than the decoded one.
  const Case cases[] = {
      {"/fetch/gzip?size=4096", 4096, 4096},
      {"/fetch/gzip?size=4097", 4096, 4097},
      {"/fetch/bytes?size=4097", 4096, 4097},
      {"/fetch/deflate?size=100000", 4096, 100000},
  };
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.path);
    // One capture serves all rows, so it is emptied for each; otherwise the exact comparison below
    // would also see the messages of the rows before.
    log.clear();
    URLRequest request = URLRequest::withURLString(URLOf(c.path));
    request.setMaximumBodyBytes(c.bound);
    const Completions completions = Run(KVTx_HBXSessionFetcher::fetcherWithRequest(request));
    if (c.decoded <= c.bound) {
      REQUIRE_FALSE(completions.error().has_value());
      CHECK(static_cast<int64_t>(completions.body().size()) == c.decoded);
      // A body that just reaches the bound must not leave a refusal in the log either.
      CHECK_MESSAGE(log.messages().empty(), log.messages());
      continue;
    }
    REQUIRE(completions.error().has_value());
    CHECK(completions.error()->domain() == platform::foundation::kURLErrorDomain);
    CHECK(completions.error()->code() == platform::foundation::kURLErrorDataLengthExceedsMaximum);
    // Compared as a whole list, so a refusal logged twice fails as well as a missing or
    // differently worded one.
    CHECK(log.messages() == std::vector<std::string>{"Refused the response of " + URLOf(c.path) +
                                                     ": its body passed the bound of " +
                                                     std::to_string(c.bound) + " bytes"});
  }
}

TEST_CASE("a gzip bomb fails at the bound while memory stays near it") {
  // 512 MiB of zeros in about half a megabyte on the wire.
  constexpr int64_t kBound = int64_t{16} << 20;
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Every byte touched also touches its shadow.
  constexpr int64_t kAllowed = 12 * kBound;
#else
  // The bound, what waits for the delegate and the transfer's own buffers.
  constexpr int64_t kAllowed = 5 * kBound;
#endif
  // 536870912 bytes are 512 MiB, 32 times the bound. Even the wider allowance of 12 * 16 = 192 MiB
  // is well under that, so a fetch that decoded the whole body into memory would show in either
  // build.
  URLRequest request = URLRequest::withURLString(URLOf("/fetch/gzip-bomb?size=536870912"));
  request.setMaximumBodyBytes(kBound);
  platform::oslog::ScopedCapture log;
  // The reset comes before the baseline is read. Otherwise a high peak left by an earlier test
  // would be the baseline, and growth below it would go unseen.
  ResetPeakResidentBytes();
  const int64_t before = PeakResidentBytes();
  const Completions completions = Run(KVTx_HBXSessionFetcher::fetcherWithRequest(request), 120);
  const int64_t growth = PeakResidentBytes() - before;
  REQUIRE(completions.error().has_value());
  CHECK(completions.error()->code() == platform::foundation::kURLErrorDataLengthExceedsMaximum);
  CHECK_MESSAGE(growth < kAllowed, "peak resident size grew by " << growth);
  CHECK(log.messages() ==
        std::vector<std::string>{"Refused the response of " +
                                 URLOf("/fetch/gzip-bomb?size=536870912") +
                                 ": its body passed the bound of 16777216 bytes"});
}

// Keeps the body's first piece until `held` bytes have come, so that the transfer runs past
// what it may leave undelivered and holds its next bytes back until the delegate caught up.
class BehindDelegate final : public platform::foundation::URLSessionDelegate {
 public:
  explicit BehindDelegate(int64_t held) : held_(held) {}
  // fetch_add returns the total before this piece, so only the first non-empty piece sees 0 and
  // waits; later pieces just add their length.
  void dataTaskDidReceiveData(const Session&, const DataTask& task,
                              std::shared_ptr<Data> data) override {
    if (received_.fetch_add(static_cast<int64_t>(data->length())) == 0) {
      // Blocks the delegate while the transfer goes on counting bytes elsewhere. The loop ends
      // only when that counter reaches held_, so held_ must be an amount the transfer can reach
      // while nothing is being delivered.
      while (task->countOfBytesReceived() < held_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  // The error is stored under the lock together with the flag, so a waiter that sees completed_
  // also sees the error that belongs to it.
  void taskDidComplete(const Session&, const Task&, const std::optional<Error>& error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    completed_ = true;
    changed_.notify_all();
  }
  // The task's error once it completed; false when it did not within `seconds`.
  bool waitForCompletion(double seconds, std::optional<Error>* error) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers a completion that came before the wait began as well as spurious
    // wake-ups. On a time-out `*error` is left as it was.
    if (!changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                           [&] { return completed_; })) {
      return false;
    }
    *error = error_;
    return true;
  }
  int64_t received() const { return received_.load(); }

 private:
  const int64_t held_;
  std::atomic<int64_t> received_{0};
  // Guards error_ and completed_. The byte total is atomic instead, since the test reads it from
  // its own thread without this lock.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<Error> error_;
  bool completed_ = false;
};

TEST_CASE("a body that passes its bound in bytes held back for a slow delegate is refused once") {
  // The decoder hands zeros on in pieces of 16 KiB, and the transfer holds back the piece after
  // the one that leaves more than 4 MiB undelivered: with this bound that held piece is the
  // first past it, refused as the delegate catches up.
  constexpr int64_t kBound = (int64_t{4} << 20) + (16 << 10);
  const std::string url = URLOf("/fetch/gzip-bomb?size=536870912");
  URLRequest request = URLRequest::withURLString(url);
  // The bound is 4194304 + 16384 = 4210688 bytes, or 257 pieces of 16 KiB. The first 256 pieces
  // make exactly 4 MiB, the 257th is the one that goes past 4 MiB and still fits the bound, and
  // the 258th is held back and would break it.
  request.setMaximumBodyBytes(kBound);
  // The delegate waits for the same number of bytes as the bound, so it lets go only once
  // everything that may be delivered has been received.
  auto delegate = std::make_shared<BehindDelegate>(kBound);
  auto session = platform::foundation::URLSession::sessionWithConfiguration(
      platform::foundation::URLSessionConfiguration::ephemeralSessionConfiguration(), delegate,
      nullptr);
  platform::oslog::ScopedCapture log;
  session->dataTaskWithRequest(request)->resume();
  std::optional<Error> error;
  REQUIRE(delegate->waitForCompletion(120, &error));
  session->finishTasksAndInvalidate();
  REQUIRE(error.has_value());
  CHECK(error->code() == platform::foundation::kURLErrorDataLengthExceedsMaximum);
  // All bytes up to the bound reach the delegate, and nothing of the piece that passes it. Less
  // would mean that pieces already accepted were dropped on the refusal.
  CHECK(delegate->received() == kBound);
  // A single message in the list is the "once" of this test: the held-back piece must not be
  // reported again when delivery resumes.
  CHECK(log.messages() == std::vector<std::string>{"Refused the response of " + url +
                                                   ": its body passed the bound of " +
                                                   std::to_string(kBound) + " bytes"});
}

TEST_CASE("a trust question waits alone: another stream keeps flowing meanwhile") {
  // A service of its own: a connection kept from another test would skip the handshake.
  std::string error;
  const auto service = kvt_testing::MapServer::Start(kvt_testing::MapServer::Options{}, &error);
  REQUIRE_MESSAGE(service != nullptr, error);
  // A stream of one byte every 20 ms for three seconds and more.
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  auto stream = KVTx_HBXSessionFetcher::fetcherWithURLString(service->url() +
                                                             "/fetch/slow?size=250&interval_ms=20");
  // The vector has no lock: the block runs on the fetcher's default callback queue, the main one,
  // and the test reads it on the main thread between pumps. A callback queue set on this fetcher
  // would need a lock here.
  stream->setAccumulateDataBlock(
      [&arrivals](std::shared_ptr<Data>) { arrivals.push_back(std::chrono::steady_clock::now()); });
  Completions streamDone;
  stream->beginFetchWithCompletionHandler(streamDone.handler());
  // Besides showing that the stream is flowing, this makes firstDuring at least 5, so the
  // `arrivals[i - 1]` in the gap loop below is within range.
  REQUIRE(PumpMainUntil([&] { return arrivals.size() >= 5; }));

  // A caller that judges servers itself and takes three seconds to answer.
  auto judged = KVTx_HBXSessionFetcher::fetcherWithURLString(service->url() + "/fetch/echo");
  std::atomic<int> questions{0};
  // The block returns at once and answers three seconds later from a global queue, so the main
  // thread stays free and only the exchange that asked is waiting. The trust object is captured by
  // the delayed block because the credential is built from it at that time.
  judged->setChallengeBlock(
      [&questions](
          const std::shared_ptr<KVTx_HBXSessionFetcher>&,
          std::shared_ptr<const platform::foundation::URLAuthenticationChallenge> challenge,
          KVTx_HBXSessionFetcher::ChallengeHandler completion) {
        ++questions;
        auto trust = challenge->protectionSpace()->serverTrust();
        platform::dispatch::Queue::global(platform::foundation::QualityOfService::kDefault)
            ->after(std::chrono::seconds(3), [trust, completion] {
              completion(platform::foundation::URLSessionAuthChallengeDisposition::kUseCredential,
                         platform::foundation::URLCredential::forTrust(trust));
            });
      });
  const auto asked = std::chrono::steady_clock::now();
  const size_t firstDuring = arrivals.size();
  const Completions judgedDone = Run(judged);
  const auto answered = std::chrono::steady_clock::now();
  const size_t lastDuring = arrivals.size();
  CHECK_FALSE(judgedDone.error().has_value());
  CHECK(questions.load() == 1);
  // 2900 ms instead of 3000 leaves a little room for clock and timer differences. A shorter time
  // would mean that the request went ahead without waiting for the answer.
  CHECK(answered - asked >= std::chrono::milliseconds(2900));

  // At 20 ms a byte, three seconds bring about 150 arrivals. Asking for more than 10 ensures that
  // there are gaps to measure, even on a slow machine. The whole stream takes 250 * 20 ms = 5 s,
  // so it does not run out during the question.
  REQUIRE(lastDuring > firstDuring + 10);
  std::chrono::steady_clock::duration largestGap{};
  // The first gap measured reaches back to the last arrival before the question, so a stall that
  // begins right with the question is counted too.
  for (size_t i = firstDuring; i < lastDuring; ++i) {
    largestGap = std::max(largestGap, arrivals[i] - arrivals[i - 1]);
  }
  // A stream held up by the question would stall for its three seconds; a loaded machine may
  // delay single bytes by a few hundred milliseconds.
  CHECK_MESSAGE(
      largestGap < std::chrono::seconds(1),
      "largest gap " << std::chrono::duration_cast<std::chrono::milliseconds>(largestGap).count()
                     << " ms");
  stream->stopFetching();
}

TEST_CASE("a certificate the trusted CA signed for another host name is refused") {
  // The certificate for the other host lies beside the CA file, signed by that same CA. The chain
  // is therefore valid and only the name can be the ground for refusal.
  const std::string tls =
      std::filesystem::path(kvt_testing::MapServer::CAFile()).parent_path().string();
  kvt_testing::MapServer::Options options;
  options.extraArgs = {"--tls-cert", tls + "/other-host.pem", "--tls-key",
                       tls + "/other-host-key.pem"};
  std::string error;
  const auto elsewhere = kvt_testing::MapServer::Start(options, &error);
  REQUIRE_MESSAGE(elsewhere != nullptr, error);
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(elsewhere->url() + "/fetch/echo");
  const Completions completions = Run(fetcher);
  REQUIRE(completions.error().has_value());
  CHECK(completions.error()->domain() == platform::foundation::kURLErrorDomain);
  CHECK(completions.error()->code() == platform::foundation::kURLErrorServerCertificateUntrusted);
  // The error names what the certificate is for, and the verifier's reason.
  CHECK(completions.error()->localizedDescription() ==
        "The server's certificate is for elsewhere.invalid, not 127.0.0.1 (IP address mismatch).");
  // userInfoValue returns pointers into the error, so a named copy is kept alive for as long as
  // they are used.
  const platform::foundation::Error refused = *completions.error();
  const auto* failure = refused.userInfoValue(platform::foundation::kURLErrorCertificateFailureKey);
  const auto* names = refused.userInfoValue(platform::foundation::kURLErrorCertificateNamesKey);
  REQUIRE(failure != nullptr);
  REQUIRE(names != nullptr);
  // The user info holds the failure as a plain int, so the enumerator is converted before the
  // comparison.
  CHECK(*failure == platform::foundation::Value(
                        static_cast<int>(platform::foundation::TrustFailure::kNameMismatch)));
  CHECK(*names == platform::foundation::Value(platform::foundation::Array{"elsewhere.invalid"}));
  // The same CA's certificate for this host passes.
  CHECK_FALSE(
      Run(KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/echo"))).error().has_value());
}

// Searching goes on one character after each match, so overlapping matches count: "aa" occurs
// twice in "aaa". `part` must not be empty, since an empty string matches at every position.
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_CASE("a 403 after a redirect that lost the credentials is retried signed only on one origin") {
  const std::string https = Server().url();
  const std::string port = https.substr(https.rfind(':') + 1);
  struct Case {
    const char* host;
    int targetRequests;  // the 403 path, once more for the re-targeted retry
    int signedRequests;  // requests that carried "Authorization"
  };
  // Both names reach the same service, but a different host name makes a different origin. On the
  // same host the first request is signed, the redirected one arrives unsigned and gets the 403,
  // and the retry is signed: 2 requests to the target and 2 signed in all. For "localhost" there
  // is no retry, which leaves 1 target request and only the first one signed.
  const Case cases[] = {{"127.0.0.1", 2, 2}, {"localhost", 1, 1}};
  for (const Case& c : cases) {
    const std::string host = c.host;
    CAPTURE(host);
    // Both counts below are taken over the whole log, so each case starts with an empty one.
    Server().control("DELETE", "requests");
    // The first 403 comes late, so that the fetcher's request is put back before it arrives.
    REQUIRE(Server()
                .control("POST", "faults",
                         "[{\"path\": \"/fetch/status/403\", \"times\": 1, \"delay_ms\": 300}]")
                .status == 200);
    URLRequest request =
        URLRequest::withURLString(https + "/fetch/redirect-to?url=https%3A%2F%2F" + c.host + "%3A" +
                                  port + "%2Ffetch%2Fstatus%2F403");
    request.setValueForHTTPHeaderField("Bearer secret", "Authorization");
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithRequest(request);
    fetcher->setUseBackgroundSession(true);
    fetcher->setMinRetryInterval(0.05);
    // Stands in for a session that follows the redirect on its own: the header is lost on the
    // way and the fetcher keeps the request it started with.
    fetcher->setWillRedirectBlock(
        [weak = std::weak_ptr<KVTx_HBXSessionFetcher>(fetcher), request](
            auto, URLRequest followed, std::function<void(std::optional<URLRequest>)> handler) {
          followed.setValueForHTTPHeaderField(std::nullopt, "Authorization");
          handler(followed);
          if (auto strong = weak.lock()) strong->updateMutableRequest(request);
        });
    const Completions completions = Run(fetcher);
    // The target path answers 403 with or without the header, so both cases end alike; only the
    // two counts below tell them apart.
    CHECK(StatusOf(completions.error()) == 403);
    CHECK(RequestsTo("/fetch/status/403") == c.targetRequests);
    CHECK(Occurrences(Server().control("GET", "requests").body, "Bearer secret") ==
          c.signedRequests);
  }
  Server().control("DELETE", "faults");
}

TEST_CASE("each stage of an exchange is bounded: a steady body passes, a stall or a trickle fails, "
          "a reset is a loss") {
  using platform::foundation::URLTimeoutStage;
  constexpr double kTimeout = 2;
  // A connection that is accepted and never answered, TLS handshake included.
  kvt_testing::SilentListener silent;
  // A port of 0 means that the listener has none to connect to, and the handshake row would then
  // fail for another reason.
  REQUIRE(silent.port() != 0);
  struct Case {
    std::string url;
    int code;  // 0: success
    // For a time-out: how far the exchange came, and words of the error's description.
    std::optional<URLTimeoutStage> stage = std::nullopt;
    std::string words = "";
    // A rule the service applies to this request alone.
    std::string fault = "";
  };
  // The first row sends 32768 / 2048 = 16 chunks at 250 ms, about 4 s in all: twice the time-out,
  // but at 8192 bytes a second. The second sends 2 bytes a second, so it never stalls for 2 s and
  // fails on its rate alone. In the third, pieces of the head keep coming every 500 ms, yet the
  // whole head has to be there within 2 s. The last three break the connection off and expect a
  // loss, not a time-out.
  const Case cases[] = {
      // Longer than the time-out, and far above the least rate throughout.
      {URLOf("/fetch/slow?size=32768&interval_ms=250&chunk=2048"), 0},
      {URLOf("/fetch/slow?size=10&interval_ms=500"), platform::foundation::kURLErrorTimedOut,
       URLTimeoutStage::kBelowLeastRate, "of its body in", ""},
      {URLOf("/fetch/bytes?size=10"), platform::foundation::kURLErrorTimedOut,
       URLTimeoutStage::kReceivingHead, "its head was not complete within 2 s.",
       R"([{"path": "/fetch/bytes", "times": 1, "head_chunk_delay_ms": 500}])"},
      {URLOf("/fetch/stall?seconds=10&at=headers"), platform::foundation::kURLErrorTimedOut,
       URLTimeoutStage::kAwaitingReply, "sent no reply within 2 s."},
      {URLOf("/fetch/stall?seconds=10&at=body"), platform::foundation::kURLErrorTimedOut,
       URLTimeoutStage::kReceiving, "nothing more came within 2 s."},
      {"https://127.0.0.1:" + std::to_string(silent.port()) + "/",
       platform::foundation::kURLErrorTimedOut, URLTimeoutStage::kSecureHandshake,
       "accepted the connection, but the TLS handshake did not finish within 2 s."},
      {URLOf("/fetch/reset"), platform::foundation::kURLErrorNetworkConnectionLost},
      {URLOf("/fetch/reset?after=100"), platform::foundation::kURLErrorNetworkConnectionLost},
      {URLOf("/fetch/truncate?size=1000&after=10"),
       platform::foundation::kURLErrorNetworkConnectionLost},
  };
  for (const Case& c : cases) {
    CAPTURE(c.url);
    // Each rule has "times": 1, so it is used up by its own row and does not touch later rows on
    // the same path.
    if (!c.fault.empty()) REQUIRE(Server().control("POST", "faults", c.fault).status == 200);
    URLRequest request = URLRequest::withURLString(c.url);
    request.setTimeoutInterval(kTimeout);
    // Every bound here is the time-out, passed once: the end comes within it, with slack for
    // a loaded machine.
    const Completions completions =
        Run(KVTx_HBXSessionFetcher::fetcherWithRequest(request), kTimeout + 10);
    if (c.code == 0) {
      CHECK_FALSE(completions.error().has_value());
      CHECK(completions.body().size() == 32768);
      continue;
    }
    REQUIRE(completions.error().has_value());
    CHECK(completions.error()->domain() == platform::foundation::kURLErrorDomain);
    CHECK(completions.error()->code() == c.code);
    // Only the time-out rows name a stage. For the broken connections the error code is all that
    // is checked.
    if (c.stage.has_value()) {
      const platform::foundation::Error timedOut = *completions.error();
      const auto* seconds =
          timedOut.userInfoValue(platform::foundation::kURLErrorTimeoutSecondsKey);
      const auto* stage = timedOut.userInfoValue(platform::foundation::kURLErrorTimeoutStageKey);
      REQUIRE(seconds != nullptr);
      REQUIRE(stage != nullptr);
      CHECK(*seconds == platform::foundation::Value(kTimeout));
      CHECK(*stage == platform::foundation::Value(static_cast<int>(*c.stage)));
      CAPTURE(timedOut.localizedDescription());
      // The wording is searched for and not compared whole, since parts of the description, such
      // as measured amounts, vary from run to run.
      CHECK(timedOut.localizedDescription().find(c.words) != std::string::npos);
    }
    if (c.stage == URLTimeoutStage::kBelowLeastRate) {
      // What came, in what time, against which rate: a byte every half second, judged at the
      // first byte past the time-out.
      const platform::foundation::Error slow = *completions.error();
      const auto* bytes = slow.userInfoValue(platform::foundation::kURLErrorTimeoutBodyBytesKey);
      const auto* took = slow.userInfoValue(platform::foundation::kURLErrorTimeoutBodySecondsKey);
      const auto* rate = slow.userInfoValue(platform::foundation::kURLErrorTimeoutLeastRateKey);
      REQUIRE(bytes != nullptr);
      REQUIRE(took != nullptr);
      REQUIRE(rate != nullptr);
      REQUIRE(took->getIf<double>() != nullptr);
      // The rate is not judged before the time-out has passed, so the measured time must lie
      // beyond it. With a byte every 500 ms, only about 4 or 5 bytes have come by then, where 1024
      // bytes a second would have asked for more than 2048.
      CHECK(*took->getIf<double>() > kTimeout);
      CHECK(*rate == platform::foundation::Value(1024.0));
      REQUIRE(bytes->getIf<int64_t>() != nullptr);
      // Fewer than the full 10 bytes shows that the fetch was ended in mid-body and not after the
      // body had come in whole.
      CHECK(*bytes->getIf<int64_t>() < 10);
      CHECK(static_cast<double>(*bytes->getIf<int64_t>()) < 1024.0 * *took->getIf<double>());
    }
  }
  Server().control("DELETE", "faults");
}

TEST_CASE("a server's oversized headers fail the fetch with a clear error") {
  std::string manyHeaders;
  // Builds the members of a JSON object without its braces: `"X-Filler-0": "v", "X-Filler-1": "v"`
  // and so on. The first has no comma before it, so that the text can go straight between the
  // braces of the rule below.
  for (int i = 0; i < 1100; ++i) {
    manyHeaders +=
        (i == 0 ? "" : ", ") + std::string("\"X-Filler-") + std::to_string(i) + "\": \"v\"";
  }
  // One value of 307200 characters. Together with the 1100 short headers it covers both ways to be
  // oversized, by number and by length.
  const std::string oneHugeHeader = "\"X-Huge\": \"" + std::string(300 * 1024, 'h') + "\"";
  for (const std::string& headers : {manyHeaders, oneHugeHeader}) {
    // Only the size is captured, so that a failure does not print the whole header text.
    CAPTURE(headers.size());
    const auto scripted = Server().control(
        "POST", "faults",
        "[{\"path\": \"/fetch/bytes\", \"times\": 1, \"headers\": {" + headers + "}}]");
    REQUIRE(scripted.status == 200);
    const Completions completions =
        Run(KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/bytes?size=10")));
    REQUIRE(completions.error().has_value());
    CHECK(completions.error()->domain() == platform::foundation::kURLErrorDomain);
    CHECK(completions.error()->code() == platform::foundation::kURLErrorBadServerResponse);
  }
  Server().control("DELETE", "faults");
}

TEST_CASE("a 503 is retried after m, 2m, 4m ... and then fails with the retry count") {
  Server().control("DELETE", "requests");
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/status/503"));
  fetcher->setRetryEnabled(true);
  fetcher->setMinRetryInterval(0.1);
  fetcher->setMaxRetryInterval(1.0);
  std::vector<double> delays;
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  // Passing the fetcher as the object limits the observer to its notifications. The lambda holds
  // references to local variables, so the observer has to be removed before the test case returns.
  auto token = center->addObserver(kHBXSessionFetcherRetryDelayStartedNotification, fetcher.get(),
                                   [&](const platform::foundation::Notification&) {
                                     delays.push_back(fetcher->lastRetryInterval());
                                   });
  const Completions completions = Run(fetcher);
  center->removeObserver(token);
  // Each delay doubles the last, starting from the minimum: 0.1, 0.2, 0.4, 0.8. The next would be
  // 1.6, past the maximum of 1.0, and no further retry is made. Comparing doubles exactly works
  // here because doubling adds no rounding error.
  CHECK(delays == std::vector<double>{0.1, 0.2, 0.4, 0.8});
  const auto error = completions.error();
  REQUIRE(error.has_value());
  CHECK(error->code() == 503);
  CHECK(*error->userInfoValue(kHBXSessionFetcherNumberOfRetriesDoneKey)->getIf<uint64_t>() == 4);
  // The four delays add up to 1.5 s, so half of that is a loose lower limit, enough to show that
  // the interval includes the waits between the tries.
  CHECK(*error->userInfoValue(kHBXSessionFetcherElapsedIntervalWithRetriesKey)->getIf<double>() >=
        0.75);
  // The first request and four retries.
  CHECK(RequestsTo("/fetch/status/503") == 5);
}

TEST_CASE("a server's Retry-After sets the delay, in seconds or as a date") {
  struct Case {
    const char* retryAfter;
    double seconds;
  };
  const Case cases[] = {{"5", 5}, {"date:10", 10}};
  for (const Case& c : cases) {
    CAPTURE(c.retryAfter);
    Server().control("DELETE", "requests");
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(
        URLOf(std::string("/fetch/status/503?retry_after=") + c.retryAfter));
    fetcher->setRetryEnabled(true);
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    // The retry timer exists only once the 503 has arrived and a delay has been chosen, so this
    // waits for exactly the state that the test wants to look at.
    REQUIRE(PumpMainUntil([&] { return fetcher->retryTimer() != nullptr; }));
    const double scheduled = std::chrono::duration<double>(fetcher->retryTimer()->fireDate() -
                                                           platform::foundation::Clock::now())
                                 .count();
    // An HTTP date has whole seconds.
    CHECK(scheduled > c.seconds - 1.5);
    // Above the asked delay only 0.1 s is allowed, since time can only have passed since the timer
    // was set. The wider margin below it covers the fraction of a second that a date drops as well
    // as the time since the answer.
    CHECK(scheduled <= c.seconds + 0.1);
    // Run the retry now instead of waiting for it.
    fetcher->retryTimer()->fire();
    // Waiting for the second request proves that firing the timer really sent one. The service
    // would answer it with 503 again, so the fetcher is stopped next, which must also clear any
    // timer set for a further retry.
    REQUIRE(PumpMainUntil([&] { return RequestsTo("/fetch/status/503") == 2; }));
    fetcher->stopFetching();
    CHECK(fetcher->retryTimer() == nullptr);
  }
}

TEST_CASE("a server that always asks for an immediate retry is retried only for a bounded time") {
  // A date 30 s in the past gives no negative delay but counts like "0": both rows expect a last
  // interval of 0.
  for (const std::string retryAfter : {"0", "date:-30"}) {
    CAPTURE(retryAfter);
    Server().control("DELETE", "requests");
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(
        URLOf("/fetch/status/503?retry_after=" + retryAfter));
    fetcher->setRetryEnabled(true);
    fetcher->setMaxRetryInterval(0.2);
    const Completions completions = Run(fetcher);
    CHECK(StatusOf(completions.error()) == 503);
    // With a delay of 0 the interval does not grow towards its maximum, so the maximum alone could
    // not end the retries. The time since the first request has to do it.
    CHECK(fetcher->lastRetryInterval() == 0);
    CHECK(fetcher->retryCount() >= 1);
    // Three times the maximum interval since the first request.
    const double elapsed = *completions.error()
                                ->userInfoValue(kHBXSessionFetcherElapsedIntervalWithRetriesKey)
                                ->getIf<double>();
    // 3 * 0.2 s = 0.6 s. The upper limit is generous and only shows that the retries do end.
    CHECK(elapsed >= 0.6);
    CHECK(elapsed < 5);
  }
}

// Signs every request with a token the server refuses, and can be primed once.
class RefreshingAuthorizer final : public HBXFetcherAuthorizationProtocol {
 public:
  // The header's presence is recorded before it is set; the other way round each entry would be
  // true. didFinish is called before this method returns, with no error, so no authorisation is
  // ever pending and the stop methods below have nothing to do.
  void authorizeRequest(const Request& request, DidFinish didFinish) override {
    ++authorizations;
    arrivedSigned.push_back(request->allHTTPHeaderFields().contains("Authorization"));
    request->setValueForHTTPHeaderField("Basic d3Jvbmc6d3Jvbmc=", "Authorization");
    didFinish(*this, request, std::nullopt);
  }
  void stopAuthorization() override {}
  void stopAuthorizationForRequest(const URLRequest&) override {}
  bool isAuthorizingRequest(const URLRequest&) const override { return false; }
  // Goes by the header's presence alone, not by whether the server accepts it. A request that was
  // refused with 401 still counts as authorised until its header is removed.
  bool isAuthorizedRequest(const URLRequest& request) const override {
    return request.allHTTPHeaderFields().contains("Authorization");
  }
  std::string userEmail() const override { return ""; }
  bool supportsPrimeForRefresh() const override { return true; }
  // Agrees to a refresh at every call. That the test sees a single one is therefore the fetcher's
  // limit and not this class's.
  bool primeForRefresh() override {
    ++primes;
    return true;
  }

  int authorizations = 0;
  int primes = 0;
  std::vector<bool> arrivedSigned;
};

TEST_CASE("retry decisions: a 401 refreshes the authoriser once, a 404 is never retried") {
  Server().control("DELETE", "requests");
  auto authorizer = std::make_shared<RefreshingAuthorizer>();
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/basic-auth/u/p"));
  // Retries are not switched on for this fetcher, so the second request comes from refreshing the
  // authoriser and not from the general retry rules.
  fetcher->setAuthorizer(authorizer);
  fetcher->setMinRetryInterval(0.05);
  const Completions refused = Run(fetcher);
  CHECK(StatusOf(refused.error()) == 401);
  CHECK(authorizer->primes == 1);
  // Two authorisations, one for the first request and one after the refresh. As the second is
  // refused too, the fetch ends with its 401.
  CHECK(authorizer->authorizations == 2);
  // The retry drops the refused "Authorization" so that the authoriser signs afresh.
  CHECK(authorizer->arrivedSigned == std::vector<bool>{false, false});
  CHECK(RequestsTo("/fetch/basic-auth/") == 2);

  auto notFound = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/status/404"));
  // Retries are switched on here so that the single request seen below is due to the status and
  // not to a fetcher that does not retry at all.
  notFound->setRetryEnabled(true);
  notFound->setMinRetryInterval(0.05);
  CHECK(StatusOf(Run(notFound).error()) == 404);
  CHECK(RequestsTo("/fetch/status/404") == 1);

  // The fetcher's credential answers a Basic challenge.
  auto withCredential =
      KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/basic-auth/u/p"));
  withCredential->setCredential(platform::foundation::URLCredential::withUser(
      "u", "p", platform::foundation::URLCredentialPersistence::kForSession));
  CHECK_FALSE(Run(withCredential).error().has_value());

  // A credential refused three times is not offered a fourth time.
  Server().control("DELETE", "requests");
  auto wrongCredential =
      KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/basic-auth/u/p"));
  wrongCredential->setCredential(platform::foundation::URLCredential::withUser(
      "u", "wrong", platform::foundation::URLCredentialPersistence::kForSession));
  const auto cancelled = Run(wrongCredential).error();
  REQUIRE(cancelled.has_value());
  CHECK(cancelled->code() == platform::foundation::kURLErrorCancelled);
  // One request without a credential, which draws the challenge, and three with the wrong one. The
  // next challenge cancels the task, so the error is a cancellation and not the 401.
  CHECK(RequestsTo("/fetch/basic-auth/") == 4);
}

TEST_CASE("cookies go back to their server; a cookie for a foreign domain is dropped") {
  auto storage = KVTx_HBXSessionCookieStorage::init();
  // Decoded, the query asks for three cookies: "tile=1", "secret=2; Secure" and "foreign=3;
  // Domain=example.com". The last names a domain that the service's host does not belong to.
  auto set = KVTx_HBXSessionFetcher::fetcherWithURLString(
      URLOf("/fetch/cookies/"
            "set?c=tile%3D1&c=secret%3D2%3B%20Secure&c=foreign%3D3%3B%20Domain%3Dexample.com"));
  set->setCookieStorage(storage);
  CHECK_FALSE(Run(set).error().has_value());
  auto read = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/cookies"));
  read->setCookieStorage(storage);
  // The closing quote directly after "secret=2" is part of the check: it shows that the foreign
  // cookie was not sent along. Both fetchers share one storage, which is what carries the cookies
  // from one to the other.
  CHECK(Run(read).body().find("\"cookie\": \"tile=1; secret=2\"") != std::string::npos);

  // The secure one stays off plain http.
  auto plain = KVTx_HBXSessionFetcher::fetcherWithURLString(Server().httpURL() + "/fetch/cookies");
  plain->setCookieStorage(storage);
  // Without this the fetcher refuses plain http itself, and the cookie rule would not be reached.
  // Cookies are not tied to a port, so "tile", set over https, is still sent here.
  plain->setAllowLocalhostRequest(true);
  CHECK(Run(plain).body().find("\"cookie\": \"tile=1\"") != std::string::npos);
}

TEST_CASE("downloads land in their file; a failed one keeps a small body for its error") {
  kvt_testing::TempDirectory directory;
  struct Case {
    const char* path;
    int status;
    size_t fileSize;       // 0: no file
    size_t errorBodySize;  // the body the error carries
  };
  const Case cases[] = {
      {"/fetch/bytes?size=100000", 0, 100000, 0},
      {"/fetch/status/404?body=", 404, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.path);
    // The directory "sub" is not created by the test, so a finished download has to bring its
    // parent directory into being.
    const auto destination = directory.path() / "sub" / "download.bin";
    // Both rows use the same path. Removing the file first means that what is found afterwards was
    // written by this row's fetch.
    std::filesystem::remove(destination);
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf(c.path));
    fetcher->setDestinationFileURL(URL::create("file://" + destination.native()));
    const Completions completions = Run(fetcher);
    CHECK(StatusOf(completions.error()) == c.status);
    // A fetch with a destination file hands no data to the handler, whether it succeeds or fails.
    // The body of a failed download is only found in the error.
    CHECK(completions.calls()[0].data == nullptr);
    if (c.fileSize > 0) {
      CHECK(std::filesystem::file_size(destination) == c.fileSize);
    } else {
      CHECK_FALSE(std::filesystem::exists(destination));
    }
  }
  for (size_t size : {3000u, 30000u}) {
    CAPTURE(size);
    const auto destination = directory.path() / "error.bin";
    auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(
        URLOf("/fetch/status/404?body=" + std::string(size, 'e')));
    fetcher->setDestinationFileURL(URL::create("file://" + destination.native()));
    const auto error = Run(fetcher).error();
    REQUIRE(error.has_value());
    const auto* body = error->userInfoValue(KVTx_kHBXSessionFetcherStatusDataKey);
    // The limit lies at 20000 bytes: the 3000-byte body is kept in the error, the one of 30000
    // bytes is left out and its key is missing.
    CHECK((body != nullptr) == (size <= 20000));
  }
}

TEST_CASE("a stopped download hands out resume data from which another fetcher completes it") {
  kvt_testing::TempDirectory directory;
  // HTTP needs a validator such as an ETag to resume part of a body, so that the parts of two
  // different versions are not joined. The rule has no "times", so it stays in force for the
  // resumed request as well.
  REQUIRE(Server()
              .control("POST", "faults",
                       "[{\"path\": \"/fetch/slow\", \"headers\": {\"ETag\": \"\\\"v1\\\"\"}}]")
              .status == 200);
  auto fetcher =
      KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/slow?size=40&interval_ms=50"));
  fetcher->setDestinationFileURL(URL::create("file://" + (directory.path() / "a.bin").native()));
  std::shared_ptr<Data> resumeData;
  // A flag of its own, since the block may also be called with null. Waiting on the pointer alone
  // could not tell "no resume data" from "not called yet".
  bool resumeDataGiven = false;
  fetcher->setResumeDataBlock([&](std::shared_ptr<Data> data) {
    resumeData = std::move(data);
    resumeDataGiven = true;
  });
  // Stops at the first progress call. The full body takes about 40 * 50 ms = 2 s, so part of it is
  // still to come at that point.
  fetcher->setDownloadProgressBlock(
      [weak = std::weak_ptr<KVTx_HBXSessionFetcher>(fetcher)](int64_t, int64_t, int64_t) {
        if (auto strong = weak.lock()) strong->stopFetching();
      });
  Completions stopped;
  fetcher->beginFetchWithCompletionHandler(stopped.handler());
  REQUIRE(PumpMainUntil([&] { return resumeDataGiven; }));
  REQUIRE(resumeData != nullptr);
  // Unlike the stopped case among the fetcher's own failures, the completion flag is not set here,
  // so stopping stays silent and only the resume data block is called.
  CHECK(stopped.count() == 0);

  auto resumed = KVTx_HBXSessionFetcher::fetcherWithDownloadResumeData(resumeData);
  const auto destination = directory.path() / "b.bin";
  resumed->setDestinationFileURL(URL::create("file://" + destination.native()));
  const Completions completions = Run(resumed);
  CHECK_FALSE(completions.error().has_value());
  // The size of the whole body, not only of the part fetched last: what the first fetcher received
  // has to be in the file too.
  CHECK(std::filesystem::file_size(destination) == 40);
  Server().control("DELETE", "faults");
}

TEST_CASE("bodies from a file and from a stream provider are sent when the transfer starts") {
  kvt_testing::TempDirectory directory;
  const auto file = directory.path() / "upload.txt";
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // fetcher opens it.
  std::ofstream(file) << "from a file";
  auto fromFile = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/echo"));
  fromFile->setBodyFileURL(URL::create("file://" + file.native()));
  CHECK(Run(fromFile).body().find("\"body\": \"from a file\"") != std::string::npos);

  auto streamed = KVTx_HBXSessionFetcher::fetcherWithURLString(URLOf("/fetch/echo"));
  int streamsAsked = 0;
  // The provider answers through a handler and may do so later; here it does at once. A stream can
  // be read only once, so it is made inside the provider, new for each time it is asked.
  streamed->setBodyStreamProvider(
      [&](std::function<void(std::shared_ptr<platform::foundation::InputStream>)> handler) {
        ++streamsAsked;
        handler(platform::foundation::InputStream::withData(Data::create(std::string("streamed"))));
      });
  const Completions completions = Run(streamed);
  CHECK(completions.body().find("\"body\": \"streamed\"") != std::string::npos);
  CHECK(streamsAsked == 1);
}

TEST_CASE("the eleventh fetcher to one host waits until one of the first ten ends") {
  auto service = KVTx_HBXSessionFetcherService::init();
  std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>> fetchers;
  std::vector<Completions> completions(11);
  std::vector<platform::foundation::TimePoint> ended(11);
  for (int i = 0; i < 11; ++i) {
    // The first ten are held for a second before their headers come, so they are still running
    // when the counts are checked below. The eleventh would finish almost at once if it were not
    // made to wait.
    auto fetcher = service->fetcherWithURLString(
        URLOf(i < 10 ? "/fetch/stall?seconds=1&at=headers" : "/fetch/echo"));
    auto handler = completions[i].handler();
    // `i` is copied, while `ended` is taken by reference; the vector has its full size from the
    // start, so its elements do not move. The time is noted before the wrapped handler counts the
    // completion, so it is there when the wait below sees the count.
    fetcher->beginFetchWithCompletionHandler([&, i, handler](auto data, auto error) {
      ended[i] = platform::foundation::Clock::now();
      handler(std::move(data), std::move(error));
    });
    fetchers.push_back(fetcher);
  }
  CHECK(service->numberOfRunningFetchers() == 10);
  CHECK(service->numberOfDelayedFetchers() == 1);
  CHECK(service->isDelayingFetcher(fetchers[10]));
  REQUIRE(PumpMainUntil([&] {
    size_t done = 0;
    for (const auto& c : completions) done += c.count();
    return done == 11;
  }));
  for (const auto& c : completions) CHECK_FALSE(c.error().has_value());
  const auto firstOfTen = *std::min_element(ended.begin(), ended.begin() + 10);
  // The eleventh can begin only when a place is free, so it cannot end before the earliest of the
  // ten. Compared with that earliest one, since it is not known which of them ends first.
  CHECK(ended[10] >= firstOfTen);
  // Pumped further because a fetcher may leave the service only after its completion handler has
  // run. The result is not used here; the check that follows reports a fetcher left behind.
  PumpMainUntil([&] { return service->numberOfFetchers() == 0; });
  CHECK(service->numberOfFetchers() == 0);
}

// Run in a process of its own by the test below: there the test CA is not trusted.
TEST_CASE("untrusted service (child process)" * doctest::skip()) {
  // The address comes from the parent process, whose service is used. Server() is not called here,
  // as it would start another one, and so the test bundle has to be set up directly.
  const char* url = std::getenv("KVT_FETCHER_UNTRUSTED_URL");
  REQUIRE(url != nullptr);
  UseTestMainBundle();
  auto fetcher = KVTx_HBXSessionFetcher::fetcherWithURLString(std::string(url) + "/fetch/echo");
  const Completions completions = Run(fetcher);
  REQUIRE(completions.error().has_value());
  CHECK(completions.error()->domain() == platform::foundation::kURLErrorDomain);
  CHECK(completions.error()->code() == platform::foundation::kURLErrorServerCertificateUntrusted);
  // The verifier's own reason: the chain ends in the test CA, which this process does not trust.
  const platform::foundation::Error refused = *completions.error();
  const auto* failure = refused.userInfoValue(platform::foundation::kURLErrorCertificateFailureKey);
  REQUIRE(failure != nullptr);
  // An unknown authority, in contrast to the name mismatch tested above: here the name is right
  // and the chain is not.
  CHECK(*failure == platform::foundation::Value(
                        static_cast<int>(platform::foundation::TrustFailure::kUnknownAuthority)));
  CHECK(completions.error()->localizedDescription() ==
        "The server's certificate is not trusted: self-signed certificate in certificate chain.");

  // Accepting invalid certificates is the caller's explicit choice.
  auto accepting = KVTx_HBXSessionFetcher::fetcherWithURLString(std::string(url) + "/fetch/echo");
  // The same service was refused just before with the flag off, so the success below is due to
  // this setting alone.
  accepting->setAllowInvalidServerCertificates(true);
  CHECK_FALSE(Run(accepting).error().has_value());
}

TEST_CASE("without the service's CA its certificate is refused") {
  // The extra CA is read once per process, so it cannot be taken away in this one. The program
  // runs itself again with the variable emptied. "--no-skip" is needed because the child test is
  // marked as skipped, and "-tc" selects it by name; doctest splits that value at commas, so the
  // name must not contain one.
  const auto child = kvt_testing::RunProgram(
      {"/proc/self/exe", "--no-skip", "-tc=untrusted service (child process)"},
      {"KVT_EXTRA_CA_FILE=", "KVT_FETCHER_UNTRUSTED_URL=" + Server().url()});
  CHECK_MESSAGE(child.exited, child.err);
  CHECK_MESSAGE(child.exit_code == 0, child.out << child.err);
  // A filter that matches no test also ends with exit code 0. This check makes sure that the child
  // test really ran, for instance after it has been renamed.
  CHECK(child.out.find("1 passed") != std::string::npos);
}

}  // namespace kvt_fetcher_loopback_test
