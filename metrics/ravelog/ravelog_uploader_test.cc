/*
 * Drives the uploader against a temporary home directory. Fixtures lay out context directories
 * with closed and open event files, a scripted transport plays the service, and the tests then
 * compare what was posted, which files are left and what the state file holds. `Upload` turns the
 * asynchronous call into a blocking one, so what the uploader's queue wrote can be read on the
 * test's thread once it returns. Automatic uploads run on a clock the test moves by hand. The
 * final test sets writers in this process and in child processes, which rerun this same binary,
 * against one busy uploader.
 */
#include "metrics/flags/fixed_log_stack_flags.h"
#include "metrics/ravelog/event_files.h"
#include "metrics/ravelog/log_reply.h"
#include "metrics/ravelog/log_transport.h"
#include "metrics/ravelog/log_upload_scheduling.h"
#include "metrics/ravelog/private_files.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "metrics/ravelog/ravelog_uploader.h"
#include "platform/additions/data_zlib_additions.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/mutex.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kvt_ravelog_uploader_test {

namespace fs = std::filesystem;

// The source comes from a context's record and not from its directory's name: "9_b" below holds a
// record of `kSource + 1`, and its request is expected to carry that.
constexpr int32_t kSource = 9;

// One length-delimited record holding `payload`.
std::string Frame(const std::string& payload) {
  std::string framed;
  // The length goes out seven bits at a time, lowest first, with the high bit set while more
  // follow. A payload of 300 bytes gets 0xAC 0x02: 300 & 0x7F is 0x2C, marked 0xAC, and 300 >> 7
  // is 2. The test for the end comes after the push, so an empty payload still gets its one zero
  // byte.
  for (uint64_t n = payload.size(); ; n >>= 7) {
    framed.push_back(static_cast<char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0)));
    if (n < 0x80) break;
  }
  return framed + payload;
}

// The payloads of a run of length-delimited records; fails on a record that runs past the end.
std::vector<std::string> Payloads(std::string_view data) {
  std::vector<std::string> payloads;
  size_t i = 0;
  while (i < data.size()) {
    uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
      // A length whose last byte still announces another one fails here instead of reading past
      // the data.
      REQUIRE(i < data.size());
      const auto byte = static_cast<uint8_t>(data[i++]);
      // Undoes `Frame`: 0xAC 0x02 gives 0x2C | 2 << 7, which is 300. The byte is widened to 64
      // bits before the shift, since later groups would not fit an int.
      length |= uint64_t{byte & 0x7Fu} << shift;
      if (byte < 0x80) break;
    }
    // Compared with what is left, not as `i + length <= data.size()`, because a huge length could
    // wrap that sum round and pass.
    REQUIRE(length <= data.size() - i);
    payloads.emplace_back(data.substr(i, length));
    i += length;
  }
  return payloads;
}

// Undoes what a single post's body went through, gzip and then serialisation. A body that fails
// either step ends the test case, so callers get a request they need not check for null.
ZRCRef<KVTx_WZRPLogRequest> Unzip(const std::string& body) {
  std::optional<platform::foundation::Error> error;
  const auto plain = KVTx_hbx_dataByInflatingBytes(body.data(), body.size(), &error);
  REQUIRE(plain);
  auto request = KVTx_WZRPLogRequest::parseFromData(plain->view(), &error);
  REQUIRE(request);
  return request;
}

// Answers every post with the next scripted reply and keeps what it was sent.
class ScriptedTransport final : public LogTransport {
 public:
  // Owns copies, because `post` receives views whose bytes need not outlive the call.
  struct Sent {
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  // Used up in order, one for each post, across all the passes a test runs. A test that uploads
  // twice lists the second pass's replies after the first's.
  std::vector<Reply> replies;
  std::vector<Sent> sent;

  Reply post(std::string_view path, const std::map<std::string, std::string>& headers,
             std::string_view body) override {
    sent.push_back({std::string(path), headers, std::string(body)});
    // The current post is already in `sent`, so its reply has index size - 1: the first post reads
    // `replies[0]`. Once the script runs out the answer is a 500, which keeps the file, so an
    // unexpected extra post doesn't quietly delete anything.
    return sent.size() <= replies.size() ? replies[sent.size() - 1] : Reply{500, ""};
  }
  // The single serialised-events element of each request sent.
  std::vector<std::string> SentFiles() const {
    // For posts to "/log" only: a batched body holds another message type and goes through
    // `UnzipBatch` and `Files` instead.
    std::vector<std::string> files;
    for (const Sent& s : sent) {
      const auto request = Unzip(s.body);
      REQUIRE(request->serializedLogEventsArray()->count() == 1);
      files.emplace_back(request->serializedLogEventsArray()->objectAtIndexAs<ZRCBytes>(0)->view());
    }
    return files;
  }
};

// Accepts everything and counts the event codes it received.
class CollectingTransport final : public LogTransport {
 public:
  Reply post(std::string_view, const std::map<std::string, std::string>&,
             std::string_view body) override {
    const auto request = Unzip(std::string(body));
    // `post` runs on the uploader's side while the test's thread may ask for `codes`. The body is
    // unzipped before the lock is taken, as that touches no shared state.
    std::lock_guard lock(mutex_);
    for (uint64_t i = 0; i < request->serializedLogEventsArray()->count(); ++i) {
      const auto* events = request->serializedLogEventsArray()->objectAtIndexAs<ZRCBytes>(i);
      for (const std::string& payload : Payloads(events->view())) {
        std::optional<platform::foundation::Error> error;
        const auto event = KVTx_WZRPLogEvent::parseFromData(payload, &error);
        REQUIRE(event);
        // Counts instead of collecting a set, so an event that arrives twice shows as 2 and not as
        // if nothing had happened.
        ++codes_[event->eventCode()];
      }
    }
    return {200, ""};
  }
  // Returns a copy made under the lock, so the caller can compare it while posts go on.
  std::map<int32_t, int> codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, int> codes_;
};

// The uploader holds its listeners weakly, so a test must keep its own `shared_ptr` for as long as
// it wants calls. The counter is atomic because calls come on the uploader's queue.
class CountingListener final : public KVTx_RVQRavelogUploaderListener {
 public:
  std::atomic<int> calls{0};
  void ravelogUploaderWillSendLogs(KVTx_RVQRavelogUploader*) override { ++calls; }
};

// The values here reappear in the requests: the pseudonym as the request's cookie and tier 2 as
// FastIfRadioAwake.
std::string ContextRecord() {
  auto record = KVTx_RVQLogContext::create();
  record->setLogSource(static_cast<LSELogSource>(kSource));
  record->setPseudonymousId("pseudonym");
  record->setQosTier(2);
  return std::string(record->data()->view());
}

// A home whose log directory the uploader works on.
struct LogHome {
  kvt_testing::TempDirectory home;
  // The uploader is given no path; it finds the log directory through this process-wide home. Two
  // of these fixtures alive at once would therefore share the home set last, so each test, or each
  // round of its loop, makes its own and lets it go before the next.
  LogHome() {
    platform::foundation::FileManager::setHomeDirectory(home.path());
    KVTx_RVQRavelogLogger::useLocalCachesDirectory();
  }
  static fs::path Root() { return KVTx_RVQRavelogLogger::logDirectory(); }
  // A context directory holding `files` (name, content) and, unless null, a context record.
  static fs::path MakeContext(const std::string& name, const std::optional<std::string>& context,
                              const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path directory = Root() / name;
    REQUIRE(ravelog_files::CreatePrivateDirectory(directory));
    // Passing null leaves the record out altogether, which is a different case from a record that
    // is present but does not parse.
    if (context) REQUIRE(ravelog_files::WriteFileAtomically(directory / "context", *context));
    for (const auto& [file, content] : files) {
      REQUIRE(ravelog_files::WriteFileAtomically(directory / file, content));
    }
    return directory;
  }
};

// An open file a live writer holds: its lock is taken for the fixture's lifetime.
class LiveWriterFile {
 public:
  // `flock` locks belong to the open file description, not to the process. The uploader opens the
  // file for itself and so meets this lock as a foreign one, though both run in one process. The
  // content is written first, so that the descriptor locked is that of the finished file.
  explicit LiveWriterFile(const fs::path& path) {
    REQUIRE(ravelog_files::WriteFileAtomically(path, Frame("still being written")));
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    REQUIRE(fd_ >= 0);
    // Non-blocking, so that a lock held elsewhere fails the test at once instead of hanging it.
    REQUIRE(::flock(fd_, LOCK_EX | LOCK_NB) == 0);
  }
  // Closing the descriptor releases the lock; the file stays, and from then on looks like one
  // whose writer is gone.
  ~LiveWriterFile() { ::close(fd_); }

 private:
  int fd_ = -1;
};

// A log directory with one context directory: two closed event files and a live writer's file.
struct UploadFixture : LogHome {
  fs::path contextDirectory;
  // Optional because the file can be made only once the constructor's body has created its
  // directory. As a member it is destroyed before the `LogHome` base, so the descriptor is closed
  // before the temporary home goes.
  std::optional<LiveWriterFile> liveWriter;
  // The `LogHome` base is built first, so the log directory already lies in the temporary home
  // when `MakeContext` asks for it.
  explicit UploadFixture(const std::optional<std::string>& context = ContextRecord()) {
    contextDirectory = MakeContext("9_context", context,
                                   {{"events_000000", Frame("first")},
                                    {"events_000001", Frame("second") + Frame("third")}});
    liveWriter.emplace(contextDirectory / "open_1_0_0");
  }
  bool Has(const char* name) const { return fs::exists(contextDirectory / name); }
  // Null stands both for no state file and for one that does not parse; callers that go on to read
  // fields check it first.
  ZRCRef<KVTx_RVQUploaderState> State() const {
    const auto bytes = ravelog_files::ReadFile(Root() / "state", 1 << 16);
    std::optional<platform::foundation::Error> error;
    return bytes ? KVTx_RVQUploaderState::parseFromData(*bytes, &error) : nullptr;
  }
};

// How many captured log lines start with `prefix`.
size_t Reported(const platform::oslog::ScopedCapture& log, std::string_view prefix) {
  // Takes one snapshot of the captured lines and compares beginnings only, since the messages
  // counted here end in details that differ from run to run.
  const auto messages = log.messages();
  return static_cast<size_t>(
      std::count_if(messages.begin(), messages.end(),
                    [&](const std::string& m) { return m.starts_with(prefix); }));
}

// Waits for the completion handler, which runs on the uploader's queue; calling this from that
// queue would deadlock. Capturing `done` by reference holds because `get` does not return before
// the handler has set the value. The handler must come exactly once: without a call this hangs,
// and a second `set_value` would throw.
bool Upload(const std::shared_ptr<KVTx_RVQRavelogUploader>& uploader) {
  std::promise<bool> done;
  uploader->uploadWithCompletionHandler(
      [&](bool success, std::optional<platform::foundation::Error>) { done.set_value(success); });
  return done.get_future().get();
}

std::string
Response(std::optional<int64_t> wait,
         std::vector<std::pair<int32_t, WZRPLogResponseDetails_ResponseAction>> details = {}) {
  auto response = KVTx_WZRPLogResponse::create();
  // A null wait leaves the field unset, which the uploader treats differently from a wait of zero;
  // see the case "success without a wait".
  if (wait) response->setNextRequestWaitMillis(*wait);
  // Details keep the order given, and the same index may appear twice: the order decides which
  // action holds.
  for (const auto& [index, action] : details) {
    auto entry = KVTx_WZRPLogResponseDetails::create();
    entry->setLogRequestIndex(index);
    entry->setResponseAction(action);
    response->logResponseDetailsArray()->addObject(ZRCMessageRef(entry));
  }
  return std::string(response->data()->view());
}

// The same wall clock as the uploader's default scheduling, so a test can bracket the time of a
// request between two readings.
int64_t NowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_CASE("each closed event file goes out as one gzipped log request on /log") {
  UploadFixture fixture;
  auto transport = std::make_shared<ScriptedTransport>();
  transport->replies = {{200, Response(1000)}, {200, Response(1000)}};
  auto listener = std::make_shared<CountingListener>();
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizerListeners(nullptr, {listener});
  uploader->setTransport(transport);
  CHECK(Upload(uploader));
  // One call for the pass, although two files go out in it.
  CHECK(listener->calls == 1);
  // The file its writer still holds stays.
  REQUIRE(transport->sent.size() == 2);
  // A file's bytes travel unchanged as one element: the second file's two records stay together,
  // framing included, and are not split into two elements.
  const std::string expected[] = {Frame("first"), Frame("second") + Frame("third")};
  for (size_t i = 0; i < 2; ++i) {
    const auto& sent = transport->sent[i];
    CHECK(sent.path == "/log");
    CHECK(sent.headers.at("Content-Encoding") == "gzip");
    // Read back by an outside tool, not by our own inflater.
    const auto unzipped = kvt_testing::RunProgram({"gzip", "-d", "-c"}, {}, sent.body);
    REQUIRE(unzipped.exit_code == 0);
    std::optional<platform::foundation::Error> error;
    auto request = KVTx_WZRPLogRequest::parseFromData(unzipped.out, &error);
    REQUIRE(request);
    CHECK(request->logSource() == kSource);
    CHECK(request->crumbetCookie() == "pseudonym");
    // The context record stores the tier as the plain number 2; the request carries the matching
    // enumerator.
    CHECK(request->qosTier() == WZRPQosTierConfiguration_QosTier_FastIfRadioAwake);
    REQUIRE(request->serializedLogEventsArray()->count() == 1);
    CHECK(request->serializedLogEventsArray()->objectAtIndexAs<ZRCBytes>(0)->view() ==
          expected[i]);
  }
  CHECK_FALSE(fixture.Has("events_000000"));
  CHECK_FALSE(fixture.Has("events_000001"));
  CHECK(fixture.Has("open_1_0_0"));
}

std::string ContextRecord(int32_t source, int32_t tier, const std::string& pseudonym) {
  auto record = KVTx_RVQLogContext::create();
  record->setLogSource(static_cast<LSELogSource>(source));
  record->setPseudonymousId(pseudonym);
  record->setQosTier(tier);
  return std::string(record->data()->view());
}

// The counterpart of `Unzip` for bodies posted to "/log/batch". The two message types are not
// interchangeable, so a test must know the mode before it picks one.
ZRCRef<KVTx_WZRPBatchedLogRequest> UnzipBatch(const std::string& body) {
  std::optional<platform::foundation::Error> error;
  const auto plain = KVTx_hbx_dataByInflatingBytes(body.data(), body.size(), &error);
  REQUIRE(plain);
  auto batch = KVTx_WZRPBatchedLogRequest::parseFromData(plain->view(), &error);
  REQUIRE(batch);
  return batch;
}

// Four event files in three contexts; the first two contexts travel together in a batch (a
// tier of 2 travels with the default tier, whatever the log source), the third apart.
struct BatchFixture : LogHome {
  BatchFixture() {
    // The pseudonym is "p" in all three contexts, so the tier alone separates the groups: 2 and 0
    // go together, 1 goes by itself.
    MakeContext("9_a", ContextRecord(kSource, 2, "p"),
                {{"events_000000", Frame("a0")}, {"events_000001", Frame("a1")}});
    MakeContext("9_b", ContextRecord(kSource + 1, 0, "p"), {{"events_000000", Frame("b0")}});
    MakeContext("9_c", ContextRecord(kSource, 1, "p"), {{"events_000000", Frame("c0")}});
  }
  static bool Has(const char* context, const char* file) {
    return fs::exists(Root() / context / file);
  }
  // Unlike the state reader of `UploadFixture`, this one fails the test when there is no state
  // file or it does not parse, so its result can be used unchecked.
  static ZRCRef<KVTx_RVQUploaderState> State() {
    const auto bytes = ravelog_files::ReadFile(Root() / "state", 1 << 16);
    REQUIRE(bytes);
    std::optional<platform::foundation::Error> error;
    auto state = KVTx_RVQUploaderState::parseFromData(*bytes, &error);
    REQUIRE(state);
    return state;
  }
};

// The serialised-events element of each request, in order.
std::vector<std::string> Files(const KVTx_WZRPBatchedLogRequest& batch) {
  // The order matters to the callers: a reply's details name requests by their position in this
  // array.
  std::vector<std::string> files;
  for (uint64_t i = 0; i < batch.logRequestArray()->count(); ++i) {
    const auto* request = batch.logRequestArray()->objectAtIndexAs<KVTx_WZRPLogRequest>(i);
    REQUIRE(request->serializedLogEventsArray()->count() == 1);
    files.emplace_back(request->serializedLogEventsArray()->objectAtIndexAs<ZRCBytes>(0)->view());
  }
  return files;
}

TEST_CASE("the flags choose single requests or batches, and the server token header") {
  struct Case {
    const char* name;
    std::map<std::string, std::string, std::less<>> flags;
    bool batched;
    std::optional<std::string> token;
  };
  // "1" switches batches on just as "true" does, and an empty token counts as no token, so the
  // header is left out and not sent empty.
  const Case cases[] = {
      {"no flags", {}, false, std::nullopt},
      {"batches", {{"batch_upload_v2", "true"}}, true, std::nullopt},
      {"batches switched off", {{"batch_upload_v2", "false"}}, false, std::nullopt},
      {"a token", {{"server_token", "s3cr3t-token"}}, false, "s3cr3t-token"},
      {"batches with a token", {{"batch_upload_v2", "1"}, {"server_token", "s3cr3t-token"}}, true,
       "s3cr3t-token"},
      {"an empty token", {{"server_token", ""}}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    platform::oslog::ScopedCapture log;
    BatchFixture fixture;
    auto transport = std::make_shared<ScriptedTransport>();
    // The service fails once, so that the pass logs what it logs, then accepts.
    transport->replies = {{503, "\xff"}, {200, Response(1)}, {200, Response(1)}, {200, Response(1)}};
    auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
    uploader->setTransport(transport);
    uploader->setFlags(FixedLogStackFlags(c.flags));
    // The outcome is not checked, as the first post of each pass is made to fail. Once this
    // returns, the pass is over and `sent` can be read without a lock.
    Upload(uploader);
    for (const auto& sent : transport->sent) {
      CHECK(sent.path == (c.batched ? "/log/batch" : "/log"));
      CHECK(sent.headers.at("Content-Encoding") == "gzip");
      if (c.token) {
        CHECK(sent.headers.at("X-SERVER-TOKEN") == *c.token);
      } else {
        CHECK(sent.headers.count("X-SERVER-TOKEN") == 0);
      }
    }
    if (c.batched) {
      // Four files make two posts. The failure of the first does not stop the second, which takes
      // the second scripted reply.
      REQUIRE(transport->sent.size() == 2);
      const auto together = UnzipBatch(transport->sent[0].body);
      const auto apart = UnzipBatch(transport->sent[1].body);
      CHECK(together->enablePerRequestStatus());
      CHECK(apart->enablePerRequestStatus());
      // The order within a batch follows the context directories and then the file names, across
      // the border between two contexts.
      CHECK(Files(*together) == std::vector<std::string>{Frame("a0"), Frame("a1"), Frame("b0")});
      CHECK(Files(*apart) == std::vector<std::string>{Frame("c0")});
      // Each request keeps its own file's context.
      const auto* b0 = together->logRequestArray()->objectAtIndexAs<KVTx_WZRPLogRequest>(2);
      CHECK(b0->logSource() == kSource + 1);
      CHECK(b0->qosTier() == WZRPQosTierConfiguration_QosTier_Default);
      // The time is set on each request inside the batch, not on the batch as a whole.
      CHECK(b0->requestTimeMs() > 0);
      // The first batch failed and stays whole; the second went.
      CHECK(fixture.Has("9_a", "events_000000"));
      CHECK(fixture.Has("9_a", "events_000001"));
      CHECK(fixture.Has("9_b", "events_000000"));
      CHECK_FALSE(fixture.Has("9_c", "events_000000"));
      // Only the batch of tier 1 was answered: no default-tier upload is recorded.
      CHECK(fixture.State()->hasLastUploadTimeMilliseconds());
      CHECK_FALSE(fixture.State()->hasLastDefaultUploadTimeMilliseconds());
    } else {
      CHECK(transport->SentFiles() ==
            std::vector<std::string>{Frame("a0"), Frame("a1"), Frame("b0"), Frame("c0")});
      // Posted singly, a0 alone meets the 503 and stays; the three after it are accepted. The same
      // failure in a batch kept three files.
      CHECK(fixture.Has("9_a", "events_000000"));
      CHECK_FALSE(fixture.Has("9_a", "events_000001"));
    }
    // The token is a secret: no log line shows it.
    for (const std::string& message : log.messages()) CHECK(message.find("s3cr3t") == std::string::npos);
  }
}

// The serialised-events element of each request sent, grouped by post.
std::vector<std::vector<std::string>> SentGroups(const ScriptedTransport& transport, bool batched) {
  // Brings both modes to one shape, so that a case can state its expected posts the same way: a
  // single post is a group of one.
  std::vector<std::vector<std::string>> groups;
  if (!batched) {
    for (std::string& file : transport.SentFiles()) groups.push_back({std::move(file)});
    return groups;
  }
  for (const auto& sent : transport.sent) groups.push_back(Files(*UnzipBatch(sent.body)));
  return groups;
}

TEST_CASE("a request filter sees each request before it goes, and may replace or drop it") {
  using Groups = std::vector<std::vector<std::string>>;
  using Filter = KVTx_RVQRavelogUploader::RequestFilter;
  const std::string a0 = Frame("a0"), a1 = Frame("a1"), b0 = Frame("b0"), c0 = Frame("c0");
  const std::string added = Frame("added");
  auto events = [](const KVTx_WZRPLogRequest& request) {
    return std::string(request.serializedLogEventsArray()->objectAtIndexAs<ZRCBytes>(0)->view());
  };
  const Filter keep = [](ZRCRef<KVTx_WZRPLogRequest> request) { return request; };
  // Builds a bare request with nothing but the events, the original bytes followed by one more
  // record. For a0 that is 3 + 6 = 9 bytes. Seeing them arrive shows that the filter's return
  // value is what goes out, not the request it was given.
  const Filter replace = [&](ZRCRef<KVTx_WZRPLogRequest> request) {
    auto replacement = KVTx_WZRPLogRequest::create();
    replacement->serializedLogEventsArray()->addObject(
        ZRCRef<ZRCObject>(ZRCBytes::create(events(*request) + added)));
    return replacement;
  };
  // Refuses one file out of the middle of the first batch and the sole file of the second. That
  // covers a batch that shrinks and one that becomes empty, for which no post is made.
  const Filter drop = [&](ZRCRef<KVTx_WZRPLogRequest> request) {
    const std::string file = events(*request);
    return file == a1 || file == c0 ? nullptr : request;
  };
  struct Case {
    const char* name;
    Filter filter;
    bool batched;
    Groups sent;
    // The files left: the service asks to retry the second request of each post.
    std::set<std::string> left;
    size_t dropped;
  };
  const Case cases[] = {
      {"no filter, single", nullptr, false, {{a0}, {a1}, {b0}, {c0}}, {}, 0},
      {"no filter, batched", nullptr, true, {{a0, a1, b0}, {c0}}, {"9_a/events_000001"}, 0},
      {"keeps, single", keep, false, {{a0}, {a1}, {b0}, {c0}}, {}, 0},
      {"keeps, batched", keep, true, {{a0, a1, b0}, {c0}}, {"9_a/events_000001"}, 0},
      {"replaces, single",
       replace,
       false,
       {{a0 + added}, {a1 + added}, {b0 + added}, {c0 + added}},
       {},
       0},
      {"replaces, batched",
       replace,
       true,
       {{a0 + added, a1 + added, b0 + added}, {c0 + added}},
       {"9_a/events_000001"},
       0},
      // A dropped file goes at once, whatever the reply; the retry then selects the request
      // that now stands second.
      {"drops, single", drop, false, {{a0}, {b0}}, {}, 2},
      {"drops, batched", drop, true, {{a0, b0}}, {"9_b/events_000000"}, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    platform::oslog::ScopedCapture log;
    BatchFixture fixture;
    auto transport = std::make_shared<ScriptedTransport>();
    // Index 1 counts within a post. A single post has just index 0, so the detail matches nothing
    // and the file is deleted. In the batch {a0, a1, b0} it selects a1; with a1 dropped the batch
    // is {a0, b0} and it selects b0.
    const LogTransport::Reply retrySecond = {
        207, Response(1, {{1, WZRPLogResponseDetails_ResponseAction_RetryRequestLater}})};
    // Four is the largest number of posts a case makes, one for each file in single mode, so no
    // post falls through to the 500.
    transport->replies.assign(4, retrySecond);
    auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
    uploader->setTransport(transport);
    uploader->setFlags(FixedLogStackFlags({{"batch_upload_v2", c.batched ? "true" : "false"}}));
    // Raised on the uploader's queue and read below after `Upload` has returned, so it needs no
    // atomic. The filter holds `seen` and `c` by reference; both outlive the uploader's use of
    // them in this round.
    size_t seen = 0;
    if (c.filter) {
      uploader->setRequestFilter([&](ZRCRef<KVTx_WZRPLogRequest> request) {
        ++seen;
        // The request is whole when the filter sees it: its times are set.
        CHECK(request->requestTimeMs() > 0);
        CHECK(request->requestUptimeMs() > 0);
        return c.filter(std::move(request));
      });
    }
    CHECK(Upload(uploader));
    // The filter is asked once for each of the four files, the ones it drops included.
    CHECK(seen == (c.filter ? 4u : 0u));
    CHECK(SentGroups(*transport, c.batched) == c.sent);
    std::set<std::string> left;
    for (const char* file :
         {"9_a/events_000000", "9_a/events_000001", "9_b/events_000000", "9_c/events_000000"}) {
      if (fs::exists(LogHome::Root() / file)) left.insert(file);
    }
    // A dropped file is missing here even when the reply asked for a retry: its request was not in
    // the post, so no index could keep it.
    CHECK(left == c.left);
    CHECK(Reported(log, "Dropped a log file its request filter refused: ") == c.dropped);
  }
}

TEST_CASE("a 207 reply to a batch keeps the files of the requests it asks to retry") {
  using Action = WZRPLogResponseDetails_ResponseAction;
  const Action kRetry = WZRPLogResponseDetails_ResponseAction_RetryRequestLater;
  const Action kDelete = WZRPLogResponseDetails_ResponseAction_DeleteRequest;
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, Action>> details;
    bool a0, a1, b0;  // whether each file of the first batch is kept
  };
  // The rows fix three rules. The later of two details for one index wins, so retry then delete
  // removes the first file. An action the code does not know keeps the file. An index outside 0 to
  // 2 touches nothing, whether negative, one past the end or far beyond it.
  const Case cases[] = {
      {"no details", {}, false, false, false},
      {"retry the second", {{1, kRetry}}, false, true, false},
      {"retry, then delete, the first; retry the last", {{0, kRetry}, {0, kDelete}, {2, kRetry}},
       false, false, true},
      {"an unknown action", {{0, WZRPLogResponseDetails_ResponseAction_ResponseActionUnknown}},
       true, false, false},
      {"indexes outside the batch", {{3, kRetry}, {-1, kRetry}, {INT32_MAX, kRetry}}, false,
       false, false},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    BatchFixture fixture;
    auto transport = std::make_shared<ScriptedTransport>();
    transport->replies = {{207, Response(1, c.details)}, {200, Response(1)}};
    auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
    uploader->setTransport(transport);
    uploader->setFlags(FixedLogStackFlags({{"batch_upload_v2", "true"}}));
    // Keeping files at the service's request does not make the upload fail.
    CHECK(Upload(uploader));
    CHECK(fixture.Has("9_a", "events_000000") == c.a0);
    CHECK(fixture.Has("9_a", "events_000001") == c.a1);
    CHECK(fixture.Has("9_b", "events_000000") == c.b0);
    CHECK_FALSE(fixture.Has("9_c", "events_000000"));
    // The first batch is of the default tier (tiers 0 and 2).
    CHECK(fixture.State()->hasLastDefaultUploadTimeMilliseconds());
  }
}

TEST_CASE("replies decide which files go and what the state keeps") {
  using Action = WZRPLogResponseDetails_ResponseAction;
  const Action kRetry = WZRPLogResponseDetails_ResponseAction_RetryRequestLater;
  // A time far from the present, so an untouched state can be told from one the pass has written.
  constexpr int64_t kEarlierUpload = 7;
  struct Case {
    const char* name;
    LogTransport::Reply reply;
    bool deleted;
    // The next time's distance from the request, when the reply is recorded (which replaces
    // the stored tier override); nullopt: the state stays as it was.
    std::optional<int64_t> wait;
    bool unparsable = false;  // each of the two replies is logged as unreadable
  };
  // The file's fate and the state are decided apart. A 207 that asks for a retry keeps the file
  // yet still records the next time, and a success that cannot be parsed deletes the file yet
  // leaves the state alone. Without a wait in the reply the next time lands 1 ms before the
  // request's own, so it holds nothing back.
  const Case cases[] = {
      {"success", {200, Response(60000)}, true, 60000},
      {"success without a wait", {200, Response(std::nullopt)}, true, -1},
      {"refused request", {400, Response(5)}, true, 5},
      {"server failure without a body", {500, ""}, false, std::nullopt},
      {"server failure with an unparsable body", {503, "\xff"}, false, std::nullopt, true},
      {"no connection", {0, ""}, false, std::nullopt},
      {"207 retrying this request", {207, Response(1, {{0, kRetry}})}, false, 1},
      {"207 naming requests outside the batch",
       {207, Response(1, {{1, kRetry}, {-1, kRetry}})},
       true,
       1},
      {"unparsable success", {200, std::string("\xff\xff\xff", 3)}, true, std::nullopt, true},
  };
  for (const Case& c : cases) {
    platform::oslog::ScopedCapture log;
    CAPTURE(std::string(c.name));
    UploadFixture fixture;
    // The state starts with an earlier time and a tier override. Both must survive a reply that is
    // not recorded, and both must be gone after one that is.
    auto stored = KVTx_RVQUploaderState::create();
    stored->setLastUploadTimeMilliseconds(kEarlierUpload);
    auto tiers = KVTx_WZRPQosTiersOverride::create();
    tiers->setQosTierFingerprint(5);
    stored->setQosTier(tiers);
    REQUIRE(ravelog_files::WriteFileAtomically(LogHome::Root() / "state",
                                               stored->data()->view()));
    auto transport = std::make_shared<ScriptedTransport>();
    // The fixture has two closed files, so the reply is given twice; an unreadable one is
    // therefore logged twice.
    transport->replies = {c.reply, c.reply};
    auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
    uploader->setTransport(transport);
    const int64_t before = NowMillis();
    Upload(uploader);
    const int64_t after = NowMillis();
    CHECK(Reported(log, "Could not parse response from Ravelog: ") == (c.unparsable ? 2u : 0u));
    CHECK(fixture.Has("events_000000") != c.deleted);
    const auto state = fixture.State();
    REQUIRE(state);
    if (c.wait) {
      // The request was made somewhere between `before` and `after`, so the next time must lie
      // between those two, each moved by the wait.
      CHECK(state->nextUploadTimeMilliseconds() >= before + *c.wait);
      CHECK(state->nextUploadTimeMilliseconds() <= after + *c.wait);
      // The two stored times come from the same request time, so their difference is exact where
      // the bounds above leave some play.
      CHECK(state->nextUploadTimeMilliseconds() - state->lastUploadTimeMilliseconds() == *c.wait);
      // The scripted reply has no override, and recording it removes the stored one.
      CHECK_FALSE(state->hasQosTier());
    } else {
      CHECK(state->lastUploadTimeMilliseconds() == kEarlierUpload);
      REQUIRE(state->hasQosTier());
      CHECK(state->qosTier()->qosTierFingerprint() == 5);
    }
  }
}

TEST_CASE("a reply's wait and tier override reach the state; a huge wait is cut to a day") {
  struct Case {
    int64_t requestTime, wait, next;
  };
  // A wait is first cut to the maximum, then added without wrapping round. The largest wait at
  // time 1000 gives 1000 plus one day. Ten below the top of the range, the sum stops at INT64_MAX;
  // the lowest wait added to -1000 stops at INT64_MIN.
  const Case cases[] = {
      {1000, 500, 1500},
      {1000, INT64_MAX, 1000 + kMaxNextRequestWaitMillis},
      {INT64_MAX - 10, kMaxNextRequestWaitMillis, INT64_MAX},
      {-1000, INT64_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    auto state = KVTx_RVQUploaderState::create();
    auto response = KVTx_WZRPLogResponse::create();
    response->setNextRequestWaitMillis(c.wait);
    // The last argument says whether the request was of the default tier; with false, the time of
    // the last default upload stays unset.
    RecordLogReply(*state, *response, c.requestTime, false);
    CHECK(state->nextUploadTimeMilliseconds() == c.next);
    CHECK(state->lastUploadTimeMilliseconds() == c.requestTime);
    CHECK_FALSE(state->hasLastDefaultUploadTimeMilliseconds());
  }
  auto state = KVTx_RVQUploaderState::create();
  auto response = KVTx_WZRPLogResponse::create();
  auto tiers = KVTx_WZRPQosTiersOverride::create();
  tiers->setQosTierFingerprint(5);
  response->setQosTier(tiers);
  // The result tells whether the stored override changed. Here it goes from none to fingerprint 5.
  CHECK(RecordLogReply(*state, *response, 1, true));
  CHECK(state->qosTier()->qosTierFingerprint() == 5);
  CHECK(state->lastDefaultUploadTimeMilliseconds() == 1);
  // The same fingerprint again changes nothing; an override without one is a change.
  CHECK_FALSE(RecordLogReply(*state, *response, 2, true));
  CHECK(RecordLogReply(*state, *KVTx_WZRPLogResponse::create(), 3, true));
  CHECK_FALSE(state->hasQosTier());
  // There is no override left to remove, so a second reply without one is no change.
  CHECK_FALSE(RecordLogReply(*state, *KVTx_WZRPLogResponse::create(), 4, true));
}

// The tiers of the context records of `source` in the log directory.
std::multiset<int32_t> ContextTiers(int32_t source) {
  // A multiset, so that two context directories of the same tier would show as two entries.
  std::multiset<int32_t> tiers;
  for (const auto& entry : fs::directory_iterator(LogHome::Root())) {
    // The state and lock files lie beside the context directories.
    if (!entry.is_directory()) continue;
    const auto bytes = ravelog_files::ReadFile(entry.path() / "context", 1 << 16);
    if (!bytes) continue;
    std::optional<platform::foundation::Error> error;
    const auto context = KVTx_RVQLogContext::parseFromData(*bytes, &error);
    REQUIRE(context);
    if (context->logSource() == source) tiers.insert(context->qosTier());
  }
  return tiers;
}

TEST_CASE("a tier override from the service moves a writer's next events to its tier; its "
          "withdrawal moves them back") {
  // A source of its own, so that the fixture's context, which stays because of its live writer's
  // file, is not counted among the writer's.
  constexpr int32_t kWriterSource = kSource + 1;
  UploadFixture fixture;
  auto configuration = KVTx_RVQRavelogLoggerConfiguration::initWithLogSource(kWriterSource);
  configuration->setQosTier(1);
  auto logger = KVTx_RVQRavelogLogger::initWithConfiguration(configuration);
  // Waits for the write, because the tiers are read back from the context records on disk.
  auto logOne = [&] {
    logger->log(logger->newEvent());
    logger->waitForPendingWrites();
  };

  // The override names the writer's source (fast while the radio is awake) and another one.
  auto response = KVTx_WZRPLogResponse::create();
  auto tiers = KVTx_WZRPQosTiersOverride::create();
  tiers->setQosTierFingerprint(11);
  // Both entries are needed: the writer must pick the one of its own source and not simply the
  // first.
  for (const auto& [source, tier] :
       {std::pair{kSource, WZRPQosTierConfiguration_QosTier_UnmeteredOrDaily},
        std::pair{kWriterSource, WZRPQosTierConfiguration_QosTier_FastIfRadioAwake}}) {
    auto entry = KVTx_WZRPQosTierConfiguration::create();
    entry->setLogSource(static_cast<LSELogSource>(source));
    entry->setQosTier(tier);
    tiers->qosTierConfigurationArray()->addObject(ZRCMessageRef(entry));
  }
  response->setQosTier(tiers);
  auto transport = std::make_shared<ScriptedTransport>();
  const std::string withOverride(response->data()->view());
  // The fixture's two files take the first two replies. The third answers the second upload, and
  // its lack of an override is the withdrawal.
  transport->replies = {{200, withOverride}, {200, withOverride}, {200, Response(1)}};
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
  uploader->setTransport(transport);
  REQUIRE(Upload(uploader));
  logOne();
  // The writer was created before the override arrived and still follows it. Its configured tier 1
  // does not appear, as nothing had been logged until now.
  CHECK(ContextTiers(kWriterSource) == std::multiset<int32_t>{2});

  // A reply without an override withdraws it: the configured tier again.
  LogHome::MakeContext("9_later", ContextRecord(), {{"events_000007", Frame("later")}});
  REQUIRE(Upload(uploader));
  // Two files from the first pass and "later" from the second. The writer's own file is still open
  // and was not sent.
  REQUIRE(transport->sent.size() == 3);
  logOne();
  // The directory of tier 2 is still there because its writer holds a file in it; the new event
  // opened a second one under tier 1.
  CHECK(ContextTiers(kWriterSource) == std::multiset<int32_t>{1, 2});
}

TEST_CASE("another uploader's lock holds every file back") {
  UploadFixture fixture;
  // Plays the other process from within this one: a lock taken through a separate `open` conflicts
  // with the uploader's just the same. O_CREAT is needed as no upload has made the file yet.
  const int fd = ::open((LogHome::Root() / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  REQUIRE(::flock(fd, LOCK_EX | LOCK_NB) == 0);
  auto transport = std::make_shared<ScriptedTransport>();
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
  uploader->setTransport(transport);
  // The upload gives up and reports failure at once; waiting for the lock would hang this test,
  // which releases it only afterwards.
  CHECK_FALSE(Upload(uploader));
  CHECK(transport->sent.empty());
  ::close(fd);
  transport->replies = {{200, ""}, {200, ""}};
  CHECK(Upload(uploader));
  CHECK(transport->sent.size() == 2);
}

TEST_CASE("files that can never be sent are dropped, the others sent") {
  struct Case {
    const char* name;
    std::optional<std::string> context;
    std::string oversized;  // content of a third closed file
    size_t sent;
    size_t withoutContext;  // files dropped, each logged, for want of a readable context
  };
  // The payload alone is 1 MiB and its length takes three more bytes, so the file is just over the
  // limit. The test of the directory's bound takes those three bytes off and gets files of exactly
  // 1 MiB, which are kept.
  const std::string tooLarge = Frame(std::string(4 * KVTx_RVQRavelogLogger::kMaxEventFileBytes, 'x'));
  const Case cases[] = {
      {"context does not parse", std::string("\x0a\x05", 2), "", 0, 2},
      {"context missing", std::nullopt, "", 0, 2},
      {"a file over 1 MiB", ContextRecord(), tooLarge, 2, 0},
  };
  for (const Case& c : cases) {
    platform::oslog::ScopedCapture log;
    CAPTURE(std::string(c.name));
    UploadFixture fixture(c.context);
    if (!c.oversized.empty()) {
      REQUIRE(ravelog_files::WriteFileAtomically(fixture.contextDirectory / "events_000002",
                                                 c.oversized));
    }
    auto transport = std::make_shared<ScriptedTransport>();
    transport->replies = {{200, ""}, {200, ""}};
    auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
    uploader->setTransport(transport);
    // Dropping files is no failure: the upload succeeds even when nothing was left to send.
    CHECK(Upload(uploader));
    // The context is reported once and then each of its files by itself: one line against two. A
    // missing record is reported like one that does not parse.
    CHECK(Reported(log, "Could not parse context file: ") == (c.withoutContext > 0 ? 1u : 0u));
    CHECK(Reported(log, "Dropped a log file without a readable context: ") == c.withoutContext);
    CHECK(Reported(log, "Dropped a log file too large to send: ") ==
          (c.oversized.empty() ? 0u : 1u));
    CHECK(transport->sent.size() == c.sent);
    CHECK_FALSE(fixture.Has("events_000000"));
    CHECK_FALSE(fixture.Has("events_000002"));
    // A live writer's file is never dropped.
    CHECK(fixture.Has("open_1_0_0"));
  }
}

TEST_CASE("files of writers that are gone are sent without their torn record; empty directories go") {
  LogHome home;
  const std::string whole = Frame("one") + Frame("two");
  // A writer that died mid-append: two whole records and the start of a third.
  const fs::path abandoned =
      LogHome::MakeContext("9_abandoned", ContextRecord(), {{"open_77_0_0", whole + "\x05th"}});
  // A writer that died before its first record.
  const fs::path empty = LogHome::MakeContext("9_empty", ContextRecord(), {{"open_77_1_0", ""}});
  // Every file already sent.
  const fs::path done = LogHome::MakeContext("9_done", ContextRecord(), {});
  // A live writer's directory stays as it is.
  const fs::path live = LogHome::MakeContext("9_live", ContextRecord(), {});
  LiveWriterFile liveWriter(live / "open_1_0_0");

  auto transport = std::make_shared<ScriptedTransport>();
  transport->replies = {{200, ""}};
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
  uploader->setTransport(transport);
  CHECK(Upload(uploader));
  REQUIRE(transport->sent.size() == 1);
  // The third record announces five bytes and brings two. It is cut off before sending, so the
  // service sees just the two whole ones.
  CHECK(transport->SentFiles()[0] == whole);
  CHECK_FALSE(fs::exists(abandoned));
  CHECK_FALSE(fs::exists(empty));
  CHECK_FALSE(fs::exists(done));
  CHECK(fs::exists(live / "open_1_0_0"));
  // The open file keeps its whole directory, record included; without the record, the events still
  // to come could not be sent.
  CHECK(fs::exists(live / "context"));
}

TEST_CASE("the log directory is kept under its bound, the oldest closed files dropped first") {
  LogHome home;
  constexpr uint64_t kFileBytes = 4 * KVTx_RVQRavelogLogger::kMaxEventFileBytes;  // 1 MiB
  constexpr int kFiles = 10;                                                      // 10 MiB
  static_assert(kFiles * kFileBytes > KVTx_RVQRavelogUploader::kMaxLogDirectoryBytes);
  // A length in this range takes three bytes, so payload and length together make exactly 1 MiB
  // and the count of dropped files comes out even.
  const std::string content = Frame(std::string(kFileBytes - 3, 'x'));
  REQUIRE(content.size() == kFileBytes);
  // Two contexts; the files' ages do not follow their names or directories.
  const fs::path a = LogHome::MakeContext("9_a", ContextRecord(), {});
  const fs::path b = LogHome::MakeContext("9_b", ContextRecord(), {});
  const auto start = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::vector<fs::path> byAge;
  for (int i = 0; i < kFiles; ++i) {
    // The first and oldest file is events_000009 in `b`, the next events_000008 in `a`, and so on.
    // Dropping by name would start with the newest, and going directory by directory would miss
    // the alternation.
    const fs::path path = (i % 2 ? a : b) / ("events_00000" + std::to_string(kFiles - 1 - i));
    REQUIRE(ravelog_files::WriteFileAtomically(path, content));
    // Set after the write, which would otherwise leave the present time on the file.
    fs::last_write_time(path, start + std::chrono::minutes(i));
    byAge.push_back(path);
  }
  // No transport: the directory is still tidied.
  platform::oslog::ScopedCapture log;
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
  // The upload itself fails for want of a transport, but the tidying before it has been done by
  // then.
  CHECK_FALSE(Upload(uploader));
  // Ten files less the eight that fit leaves two. Eight files fill the bound exactly and stay, and
  // the small context records beside them do not cost a third.
  const int dropped = kFiles - KVTx_RVQRavelogUploader::kMaxLogDirectoryBytes / kFileBytes;
  CHECK(Reported(log, "Dropped the oldest log file to bound the log directory: ") ==
        static_cast<size_t>(dropped));
  for (int i = 0; i < kFiles; ++i) {
    CAPTURE(i);
    CHECK(fs::exists(byAge[i]) == (i >= dropped));
  }
}

// Virtual time for the uploader: blocks run when the test moves the clock past their time.
class ManualScheduling final : public LogUploadScheduling {
 public:
  // Locked because the uploader's queue reads the clock while the test's thread moves it.
  int64_t currentTimeMillis() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  int64_t uptimeMillis() const override { return currentTimeMillis(); }
  void dispatchAfter(int64_t milliseconds, std::shared_ptr<platform::dispatch::Queue> queue,
                     platform::foundation::Block block) override {
    std::lock_guard lock(mutex_);
    // Kept by due time on the virtual clock; blocks due at the same moment keep the order in which
    // they came.
    pending_.emplace(now_ + milliseconds, Entry{std::move(queue), std::move(block)});
    changed_.notify_all();
  }
  // Scheduling may happen on the uploader's queue after the call that asked for it has returned,
  // so a test waits here before it looks at what is due.
  void WaitForPending() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !pending_.empty(); });
  }
  std::optional<int64_t> NextDue() const {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return std::nullopt;
    return pending_.begin()->first - now_;
  }
  // Runs, in order, everything due within `milliseconds`, each on its queue at its time.
  void Advance(int64_t milliseconds) {
    std::unique_lock lock(mutex_);
    const int64_t target = now_ + milliseconds;
    // The front is looked up afresh in each round, so a block scheduled by the one just run also
    // runs if it falls within the span. That is how one call covers a chain of uploads 15 minutes
    // apart.
    while (!pending_.empty() && pending_.begin()->first <= target) {
      auto node = pending_.extract(pending_.begin());
      // The clock stands at the block's own due time while it runs, not at the end of the span, so
      // whatever the block schedules counts from there.
      now_ = node.key();
      // The block reads the clock and may call `dispatchAfter`, both of which take this mutex;
      // holding it here would deadlock.
      lock.unlock();
      node.mapped().queue->async(std::move(node.mapped().block));
      // The queue is serial, so an empty block run synchronously returns only after the one before
      // it has finished.
      node.mapped().queue->sync([] {});
      lock.lock();
    }
    now_ = target;
  }

 private:
  struct Entry {
    std::shared_ptr<platform::dispatch::Queue> queue;
    platform::foundation::Block block;
  };
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int64_t now_ = 1'700'000'000'000;
  std::multimap<int64_t, Entry> pending_;
};

// Notes the virtual time of each upload pass.
class PassTimes final : public KVTx_RVQRavelogUploaderListener {
 public:
  explicit PassTimes(std::shared_ptr<ManualScheduling> clock) : clock_(std::move(clock)) {}
  std::vector<int64_t> times;  // read after the passes, on the test's thread
  // Called when a pass really starts, so an automatic upload held back by the next time leaves no
  // entry.
  void ravelogUploaderWillSendLogs(KVTx_RVQRavelogUploader*) override {
    times.push_back(clock_->currentTimeMillis());
  }

 private:
  std::shared_ptr<ManualScheduling> clock_;
};

TEST_CASE("automatic uploads: the first soon after start, then every 15 minutes, honouring the "
          "next time") {
  constexpr int64_t kMinute = 60 * 1000;
  UploadFixture fixture;
  auto clock = std::make_shared<ManualScheduling>();
  const int64_t start = clock->currentTimeMillis();
  // A next time ten days away (a clock set back, or a damaged state) is not honoured.
  auto stored = KVTx_RVQUploaderState::create();
  // Were this honoured, the first automatic upload below would do nothing and `times` would stay
  // empty.
  stored->setNextUploadTimeMilliseconds(start + 10 * 24 * 60 * kMinute);
  REQUIRE(ravelog_files::WriteFileAtomically(LogHome::Root() / "state", stored->data()->view()));
  auto transport = std::make_shared<ScriptedTransport>();
  // Each reply asks for two hours' rest.
  transport->replies.assign(8, {200, Response(120 * kMinute)});
  auto passes = std::make_shared<PassTimes>(clock);
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizerListeners(nullptr, {passes});
  uploader->setTransport(transport);
  // Must come before `startAutoUpload`: an upload already scheduled on the system's clock would
  // stay there and not follow this one.
  uploader->setScheduling(clock);
  uploader->startAutoUpload();
  clock->WaitForPending();
  CHECK(clock->NextDue() == KVTx_RVQRavelogUploader::kFirstAutoUploadDelayMillis);

  clock->Advance(KVTx_RVQRavelogUploader::kFirstAutoUploadDelayMillis);
  const int64_t first = start + KVTx_RVQRavelogUploader::kFirstAutoUploadDelayMillis;
  REQUIRE(passes->times == std::vector<int64_t>{first});
  CHECK(transport->sent.size() == 2);
  // Checks every 15 minutes; those within the two hours the reply asked for do nothing. The
  // pass at two hours sends nothing (everything went), so the ones after it all run.
  CHECK(clock->NextDue() == 15 * kMinute);
  // In this span the checks at 15 to 105 minutes are held back and those at 120, 135, 150, 165 and
  // 180 run, which makes six passes with the first. The one at 120 falls exactly on the next time,
  // and that is late enough.
  clock->Advance(180 * kMinute);
  std::vector<int64_t> expected = {first};
  for (int64_t at = 120; at <= 180; at += 15) expected.push_back(first + at * kMinute);
  CHECK(passes->times == expected);

  // Stopped: the pass already scheduled does nothing, and none follows.
  uploader->stopAutoUpload();
  // A day is far past the next check, so the block scheduled before the stop does come up and run.
  // It starts no pass and schedules no successor, which is why nothing is due afterwards.
  clock->Advance(24 * 60 * kMinute);
  CHECK(passes->times == expected);
  CHECK_FALSE(clock->NextDue().has_value());
}

// A writer in another process (run by the tests below through the test binary itself). Its
// task comes in the environment: "<home>,<first event code>,<events>,<abandon>"; an abandoning
// writer ends its process with its file still open, as a crash would.
TEST_CASE("log writer in a child process" * doctest::skip()) {
  const char* task = std::getenv("KVT_RAVELOG_CHILD_WRITER");
  // Without the variable the test fails, so running the skipped tests by hand reports this one.
  REQUIRE(task != nullptr);
  char home[4096];
  int first = 0, events = 0, abandon = 0;
  // The width 4095 leaves room for the terminating null. The home ends at the first comma, so its
  // path must not contain one.
  REQUIRE(std::sscanf(task, "%4095[^,],%d,%d,%d", home, &first, &events, &abandon) == 4);
  // The child is a fresh process: the home set by the parent's fixture does not reach it and has
  // to be set again.
  platform::foundation::FileManager::setHomeDirectory(home);
  KVTx_RVQRavelogLogger::useLocalCachesDirectory();
  auto logger = KVTx_RVQRavelogLogger::initWithConfiguration(
      KVTx_RVQRavelogLoggerConfiguration::initWithLogSource(kSource));
  const std::string filler(1000, 'c');
  for (int code = first; code < first + events; ++code) {
    auto payload = KVTx_RXKCCounters::create();
    payload->setDimensionsInstance(filler);
    auto event = logger->newEvent();
    event->setEventCode(code);
    event->setExtension(payload);
    logger->log(event);
  }
  // Must come before the exit below, or events still waiting to be written would be lost and the
  // parent would count them as missing.
  logger->waitForPendingWrites();
  // `_exit` runs no destructors, so the logger cannot close its file, while the kernel drops the
  // lock with the process. What remains is an open file without a writer.
  if (abandon) ::_exit(0);
}

std::thread RunChildWriter(const fs::path& home, int first, int events, bool abandon,
                           kvt_testing::ChildResult& result) {
  // Everything but the result is copied, since the thread outlives this call. The caller must keep
  // `result` in place until it has joined the thread.
  return std::thread([=, &result] {
    // The path names the running test binary itself, on Linux. The writer's test case is marked as
    // skipped, so it needs `--no-skip` besides its name.
    result = kvt_testing::RunProgram(
        {"/proc/self/exe", "--test-case=log writer in a child process", "--no-skip"},
        {"KVT_RAVELOG_CHILD_WRITER=" + home.string() + "," + std::to_string(first) + "," +
         std::to_string(events) + "," + (abandon ? "1" : "0")});
  });
}

TEST_CASE("writers of one context in two processes and one uploader lose no event and send "
          "none twice") {
  LogHome home;
  auto transport = std::make_shared<CollectingTransport>();
  auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
  uploader->setTransport(transport);

  // Each writer fills a few files (about 1 KiB an event), so all of them rotate while the
  // uploader runs.
  constexpr int kEvents = 600;
  struct Writer {
    int first;
    bool abandon;
  };
  // The first codes lie further apart than `kEvents`, so the four writers' ranges do not meet: 1,
  // 10000, 20000 and 30000, each followed by 599 more. A wrong count thus points to its writer.
  const Writer children[] = {{20000, false}, {30000, true}};
  // A plain array of fixed size, because the threads hold references to its elements.
  kvt_testing::ChildResult results[2];
  std::vector<std::thread> childThreads;
  for (int i = 0; i < 2; ++i) {
    childThreads.push_back(RunChildWriter(home.home.path(), children[i].first, kEvents,
                                          children[i].abandon, results[i]));
  }
  std::atomic<bool> writing{true};
  // Uploads without pause, so that passes meet files at whatever stage the writers have reached.
  // The results are ignored here; the pass at the end is the one that has to succeed.
  std::thread uploads([&] {
    while (writing.load()) Upload(uploader);
  });
  auto configuration = KVTx_RVQRavelogLoggerConfiguration::initWithLogSource(kSource);
  auto a = KVTx_RVQRavelogLogger::initWithConfiguration(configuration);
  auto b = KVTx_RVQRavelogLogger::initWithConfiguration(configuration);
  const std::string filler(1000, 'p');
  for (int i = 0; i < kEvents; ++i) {
    // The two loggers take turns, so their files grow and rotate side by side in the same context.
    for (const auto& [logger, code] : {std::pair{a, 1 + i}, std::pair{b, 10000 + i}}) {
      auto payload = KVTx_RXKCCounters::create();
      payload->setDimensionsInstance(filler);
      auto event = logger->newEvent();
      event->setEventCode(code);
      event->setExtension(payload);
      logger->log(event);
    }
  }
  a->waitForPendingWrites();
  b->waitForPendingWrites();
  // The children are joined before the flag is cleared, so the uploader keeps running until the
  // last writer is done.
  for (auto& thread : childThreads) thread.join();
  writing.store(false);
  uploads.join();
  for (const auto& result : results) {
    CHECK_MESSAGE(result.exit_code == 0, (result.out + result.err));
  }
  // Released writers close their files; the abandoned file is closed by the uploader.
  a.reset();
  b.reset();
  CHECK(Upload(uploader));

  const auto codes = transport->codes();
  // A lost event leaves its code out of the received map and one sent twice raises its count to 2;
  // either makes the maps differ.
  std::map<int32_t, int> expected;
  for (const int first : {1, 10000, 20000, 30000}) {
    for (int i = 0; i < kEvents; ++i) expected[first + i] = 1;
  }
  CHECK(codes.size() == expected.size());
  CHECK(codes == expected);
  // Nothing is left behind: every context directory went with its last file.
  CHECK(std::none_of(fs::directory_iterator(LogHome::Root()), fs::directory_iterator(),
                     [](const fs::directory_entry& e) { return e.is_directory(); }));
}

}  // namespace kvt_ravelog_uploader_test
