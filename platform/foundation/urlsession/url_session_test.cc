/*
 * Drives whole URL sessions with data:, file: and loopback http URLs, plus a few URLs that must be
 * refused. RecordingDelegate turns callbacks into short strings, while the test thread blocks in
 * waitForCompletions() and then compares the log. Its mutex guards what the two sides share.
 * SessionFixture joins one such delegate to an ephemeral session on a serial queue and invalidates
 * the session when the scope ends.
 */
#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/transport_security.h"
#include "platform/foundation/urlsession/url_error.h"
#include "platform/foundation/urlsession/url_response.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "platform/foundation/urlsession/url_session_delegate.h"
#include "platform/foundation/urlsession/url_session_task.h"
#include "platform/oslog/system_log.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvt_url_session_test {

using namespace platform::foundation;
using platform::dispatch::Queue;

// Records what a session tells it, in order, and lets the test wait for the completions.
class RecordingDelegate : public URLSessionDelegate {
 public:
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The getters return copies, so a test compares a snapshot while callbacks may still be adding
    // to the original.
    return events_;
  }
  std::string body() {
    std::lock_guard<std::mutex> lock(mutex_);
    return body_;
  }
  std::optional<Error> error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }
  std::shared_ptr<const URLResponse> response() {
    std::lock_guard<std::mutex> lock(mutex_);
    return response_;
  }
  // Waits until `count` tasks completed (and, when asked, the session became invalid).
  bool waitForCompletions(int count, bool invalid = false) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The count is a minimum, so a count of 0 with `invalid` set waits for the invalidation alone.
    // The result is false if 30 seconds pass first.
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return completions_ >= count && (!invalid || invalid_); });
  }
  void setSlowData(bool slow) { slowData_ = slow; }

  void sessionDidBecomeInvalid(const Session&, const std::optional<Error>&) override {
    // record() takes the mutex itself, so it must run before the lock below. It also puts the
    // event in the log before a waiter can see invalid_ set.
    record("invalid");
    std::lock_guard<std::mutex> lock(mutex_);
    invalid_ = true;
    changed_.notify_all();
  }
  void dataTaskDidReceiveResponse(
      const Session&, const DataTask&, std::shared_ptr<const URLResponse> response,
      std::function<void(URLSessionResponseDisposition)> completion) override {
    record("response " + response->mimeType());
    {
      std::lock_guard<std::mutex> lock(mutex_);
      response_ = response;
    }
    // Called after the lock is released, so a callback made from inside it could take the mutex.
    // kAllow lets the body follow.
    completion(URLSessionResponseDisposition::kAllow);
  }
  void dataTaskDidReceiveData(const Session&, const DataTask&,
                              std::shared_ptr<Data> data) override {
    // The sleep comes before the lock, so a slow delegate does not block the test thread's
    // getters.
    if (slowData_) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::lock_guard<std::mutex> lock(mutex_);
    // Neighbouring chunks share one "data" entry, which keeps the expected log independent of how
    // the body is split. Three chunks in a row still log "data" once, while body_ gets all three.
    if (events_.empty() || events_.back() != "data") events_.push_back("data");
    body_.append(data->view());
  }
  void downloadTaskDidFinishDownloading(const Session&, const DownloadTask&,
                                        const std::filesystem::path& location) override {
    // The file is read inside the callback because it is deleted afterwards. The path is kept so
    // that a test can check that.
    std::ifstream file(location, std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), {});
    record("downloaded");
    std::lock_guard<std::mutex> lock(mutex_);
    body_ = content;
    downloadedFile_ = location;
  }
  void taskDidFinishCollectingMetrics(const Session&, const Task&,
                                      std::shared_ptr<const URLSessionTaskMetrics>) override {
    record("metrics");
  }
  void taskDidComplete(const Session&, const Task& task,
                       const std::optional<Error>& error) override {
    // A failure logs its code, as in "complete -999". The entry is written before completions_
    // goes up, so a woken test finds it in the log.
    record(error.has_value() ? "complete " + std::to_string(error->code()) : "complete");
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = error;
    ++completions_;
    changed_.notify_all();
  }

  std::filesystem::path downloadedFile() {
    std::lock_guard<std::mutex> lock(mutex_);
    return downloadedFile_;
  }

 private:
  void record(std::string event) {
    // The mutex is not recursive, so callers must not hold it here.
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
  std::string body_;
  std::optional<Error> error_;
  std::shared_ptr<const URLResponse> response_;
  std::filesystem::path downloadedFile_;
  int completions_ = 0;
  bool invalid_ = false;
  // Atomic because the test thread sets it while the data callback reads it outside the mutex.
  std::atomic<bool> slowData_{false};
};

struct SessionFixture {
  SessionFixture()
      : delegate(std::make_shared<RecordingDelegate>()),
        session(URLSession::sessionWithConfiguration(
            URLSessionConfiguration::ephemeralSessionConfiguration(), delegate,
            Queue::createSerial("url session test"))) {}
  ~SessionFixture() {
    session->finishTasksAndInvalidate();
    // Waits until the session has told the delegate it is invalid, so that the next fixture or
    // test does not start while this session is still winding up.
    delegate->waitForCompletions(0, true);
  }

  // Declared before the session, whose initializer passes it on.
  std::shared_ptr<RecordingDelegate> delegate;
  std::shared_ptr<URLSession> session;
};

URLRequest RequestFor(std::string_view url) {
  return URLRequest::withURLString(url);
}

TEST_CASE("a data URL's response, body and completion reach the delegate in order") {
  SessionFixture fixture;
  auto task = fixture.session->dataTaskWithRequest(RequestFor("data:text/plain;base64,SGVsbG8="));
  REQUIRE(task != nullptr);
  CHECK(task->state() == URLSessionTaskState::kSuspended);
  task->resume();
  REQUIRE(fixture.delegate->waitForCompletions(1));
  // The whole log is compared, so an extra, missing or swapped callback fails the test.
  CHECK(fixture.delegate->events() ==
        std::vector<std::string>{"response text/plain", "data", "metrics", "complete"});
  CHECK(fixture.delegate->body() == "Hello");
  CHECK(task->state() == URLSessionTaskState::kCompleted);
  // A data URL has no HTTP status, which reads as 0 here.
  CHECK(StatusCodeOf(task->response().get()) == 0);
}

TEST_CASE("a body past the session's bound fails unless the request sets its own") {
  struct Case {
    const char* url;
    int64_t request_bound;  // 0: the session's, 4 bytes
    bool fails;
  };
  // The bound is inclusive: "four" is 4 bytes and passes the session's 4, while "Hello" is 5 and
  // fails there but passes with 5 or 8. The escaped URL decodes %20 to one space, giving 11 bytes,
  // which is over 8.
  const Case cases[] = {
      {"data:,four", 0, false},  {"data:,Hello", 0, true},         {"data:,Hello", 5, false},
      {"data:,Hello", 8, false}, {"data:,Hello%20world", 8, true},
  };
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.url);
    CAPTURE(c.request_bound);
    auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
    configuration->setMaximumBodyBytesForRequest(4);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::sessionWithConfiguration(configuration, delegate,
                                                        Queue::createSerial("bounded session"));
    URLRequest request = RequestFor(c.url);
    request.setMaximumBodyBytes(c.request_bound);
    session->dataTaskWithRequest(request)->resume();
    REQUIRE(delegate->waitForCompletions(1));
    if (c.fails) {
      REQUIRE(delegate->error().has_value());
      CHECK(delegate->error()->code() == kURLErrorDataLengthExceedsMaximum);
      // One line names the response and the bound it passed.
      const std::string bound = std::to_string(c.request_bound > 0 ? c.request_bound : 4);
      CHECK(log.messages() ==
            std::vector<std::string>{"Refused the response of " + std::string(c.url) +
                                     ": its body passed the bound of " + bound + " bytes"});
    } else {
      CHECK_FALSE(delegate->error().has_value());
      CHECK_MESSAGE(log.messages().empty(), log.messages());
    }
    // One capture serves all cases, so a line left over would count against the next one.
    log.clear();
    session->finishTasksAndInvalidate();
    delegate->waitForCompletions(0, true);
  }
}

TEST_CASE("file URLs are read, and their failures named") {
  kvt_testing::TempDirectory directory;
  const auto path = directory.path() / "tile.json";
  // Larger than the delegate's queue may hold at once, delivered to a slow delegate: all of
  // it arrives, in order.
  std::string content;
  // Stops at the first size of 9 MiB (9437184 bytes) or more. The text counts upwards, so a lost
  // or swapped chunk shows up in the comparison.
  for (int i = 0; content.size() < (9u << 20); ++i) content += std::to_string(i) + ",";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // session reads it.
  std::ofstream(path, std::ios::binary) << content;

  {
    SessionFixture fixture;
    // Set before resume(), so the first chunk is already slow.
    fixture.delegate->setSlowData(true);
    auto task = fixture.session->dataTaskWithRequest(RequestFor("file://" + path.native()));
    task->resume();
    REQUIRE(fixture.delegate->waitForCompletions(1));
    CHECK_FALSE(fixture.delegate->error().has_value());
    CHECK(fixture.delegate->response()->mimeType() == "application/json");
    CHECK(fixture.delegate->response()->expectedContentLength() ==
          static_cast<int64_t>(content.size()));
    CHECK(fixture.delegate->body() == content);
  }
  struct Case {
    std::string url;
    int code;
  };
  // In order: a missing file, a directory, a file URL naming another host, a scheme the session
  // does not load, and a payload with characters outside the base64 alphabet.
  const Case failures[] = {
      {"file://" + (directory.path() / "missing").native(), kURLErrorFileDoesNotExist},
      {"file://" + directory.path().native(), kURLErrorFileIsDirectory},
      {"file://otherhost/etc/hostname", kURLErrorUnsupportedURL},
      {"ftp://example.com/file", kURLErrorUnsupportedURL},
      {"data:text/plain;base64,!!!", kURLErrorBadURL},
  };
  for (const Case& c : failures) {
    CAPTURE(c.url);
    // A fresh fixture per case keeps the completion count and the error from carrying over.
    SessionFixture fixture;
    fixture.session->dataTaskWithRequest(RequestFor(c.url))->resume();
    REQUIRE(fixture.delegate->waitForCompletions(1));
    // Stops the test here when there is no error, as the lines below dereference it.
    REQUIRE(fixture.delegate->error().has_value());
    CHECK(fixture.delegate->error()->domain() == kURLErrorDomain);
    CHECK(fixture.delegate->error()->code() == c.code);
  }
}

TEST_CASE("a download task hands the delegate a file that is gone afterwards") {
  SessionFixture fixture;
  auto task = fixture.session->downloadTaskWithRequest(RequestFor("data:,tile%20bytes"));
  task->resume();
  REQUIRE(fixture.delegate->waitForCompletions(1));
  // A download logs neither a response nor data: the body arrives as a file, and "downloaded"
  // stands for it.
  CHECK(fixture.delegate->events() ==
        std::vector<std::string>{"downloaded", "metrics", "complete"});
  CHECK(fixture.delegate->body() == "tile bytes");
  CHECK_FALSE(std::filesystem::exists(fixture.delegate->downloadedFile()));
}

TEST_CASE("a task cancelled before it ran completes once with kURLErrorCancelled") {
  SessionFixture fixture;
  auto task = fixture.session->dataTaskWithRequest(RequestFor("data:,x"));
  task->cancel();
  // The first cancel() has already moved the state on, so this call and the resume() after it
  // return early. That leaves one completion in the log and no metrics entry.
  task->cancel();
  task->resume();
  REQUIRE(fixture.delegate->waitForCompletions(1));
  CHECK(fixture.delegate->events() == std::vector<std::string>{"complete -999"});
  CHECK(task->state() == URLSessionTaskState::kCompleted);
}

// A loopback port nothing listens on.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0 from the zero initialization, which asks the kernel to pick a free one.
  // getsockname then writes the chosen port back into this structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port is stored in network byte order and must be converted before it goes into a URL.
  return ntohs(address.sin_port);
}

TEST_CASE("plain http needs the application's permission for arbitrary loads") {
  kvt_testing::TempDirectory bundle;
  // Both blocks load this same URL, so the different errors come from the permission and not from
  // the address.
  const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
  {
    // The directory is still empty, so nothing grants the permission.
    Bundle::setMainBundlePath(bundle.path());
    REQUIRE_FALSE(AppAllowsArbitraryLoads());
    SessionFixture fixture;
    fixture.session->dataTaskWithRequest(RequestFor(url))->resume();
    REQUIRE(fixture.delegate->waitForCompletions(1));
    CHECK(fixture.delegate->error()->code() ==
          kURLErrorAppTransportSecurityRequiresSecureConnection);
  }
  {
    // The temporary stream closes at the semicolon, so the setting is on disk before the path is
    // set again.
    std::ofstream(bundle.path() / "Info.strings")
        << "\"NSAppTransportSecurity.NSAllowsArbitraryLoads\" = \"YES\";\n";
    Bundle::setMainBundlePath(bundle.path());
    REQUIRE(AppAllowsArbitraryLoads());
    SessionFixture fixture;
    fixture.session->dataTaskWithRequest(RequestFor(url))->resume();
    REQUIRE(fixture.delegate->waitForCompletions(1));
    // With the permission given, the load gets as far as connecting, and fails there because the
    // port is closed.
    CHECK(fixture.delegate->error()->code() == kURLErrorCannotConnectToHost);
    CHECK(fixture.delegate->error()
              ->userInfoValue(kURLErrorFailingURLStringKey)
              ->getIf<std::string>()
              ->find("127.0.0.1") != std::string::npos);
  }
  // The main bundle is set through a static call and outlasts this test, while the temporary
  // directory does not. It is therefore pointed at the directory of the running executable.
  Bundle::setMainBundlePath(std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

TEST_CASE("invalidating a session ends its tasks first and then lets the delegate go") {
  auto delegate = std::make_shared<RecordingDelegate>();
  std::weak_ptr<RecordingDelegate> weakDelegate = delegate;
  const auto delegateQueue = Queue::createSerial("invalidated session");
  auto session = URLSession::sessionWithConfiguration(nullptr, delegate, delegateQueue);
  auto running = session->dataTaskWithRequest(RequestFor("data:,a"));
  // Never resumed, yet it must complete too: the wait below expects two completions.
  auto neverStarted = session->dataTaskWithRequest(RequestFor("data:,b"));
  running->resume();
  session->invalidateAndCancel();
  CHECK(session->dataTaskWithRequest(RequestFor("data:,c")) == nullptr);
  // Waits for both tasks and the invalidation. How each task ended is left open, since the first
  // may finish before it is cancelled.
  REQUIRE(delegate->waitForCompletions(2, true));
  const auto events = delegate->events();
  CHECK(events.back() == "invalid");
  CHECK(session->delegate() == nullptr);
  // The delegate hears of the invalidation while the session still holds it for the call.
  delegateQueue->sync([] {});
  // Drops the test's own reference. The session is still alive here, so an expired weak pointer
  // shows that the session let go of the delegate too.
  delegate.reset();
  CHECK(weakDelegate.expired());
}

}  // namespace kvt_url_session_test
