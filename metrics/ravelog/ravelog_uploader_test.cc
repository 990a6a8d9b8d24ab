#include "metrics/ravelog/log_reply.h"
#include "metrics/ravelog/log_transport.h"
#include "metrics/ravelog/private_files.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "metrics/ravelog/ravelog_uploader.h"
#include "platform/foundation/file_manager.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Answers every post with the next scripted reply and keeps what it was sent.
class ScriptedTransport final : public LogTransport {
 public:
  struct Sent {
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body;
  };
  std::vector<Reply> replies;
  std::vector<Sent> sent;

  Reply post(std::string_view path, const std::map<std::string, std::string>& headers,
             std::string_view body) override {
    sent.push_back({std::string(path), headers, std::string(body)});
    return sent.size() <= replies.size() ? replies[sent.size() - 1] : Reply{500, ""};
  }
};

class CountingListener final : public KVTx_RVQRavelogUploaderListener {
 public:
  int calls = 0;
  void ravelogUploaderWillSendLogs(KVTx_RVQRavelogUploader*) override { ++calls; }
};

// A log directory with one context directory: two closed event files and the newest one.
struct UploadFixture {
  kvt_testing::TempDirectory home;
  fs::path contextDirectory;
  UploadFixture(const std::string& contextBytes = "") {
    platform::foundation::FileManager::setHomeDirectory(home.path());
    KVTx_RVQRavelogLogger::useLocalCachesDirectory();
    contextDirectory = KVTx_RVQRavelogLogger::logDirectory() / "9_context";
    REQUIRE(ravelog_files::CreatePrivateDirectory(contextDirectory));
    std::string context = contextBytes;
    if (context.empty()) {
      auto record = KVTx_RVQLogContext::create();
      record->setLogSource(static_cast<LSELogSource>(9));
      record->setPseudonymousId("pseudonym");
      record->setQosTier(2);
      context = std::string(record->data()->view());
    }
    REQUIRE(ravelog_files::WriteFileAtomically(contextDirectory / "context", context));
    for (const char* name : {"events_000000", "events_000001", "events_000002"}) {
      REQUIRE(ravelog_files::WriteFileAtomically(contextDirectory / name,
                                                 std::string("\x02\x58\x01", 3) + name));
    }
  }
  bool Has(const char* name) const { return fs::exists(contextDirectory / name); }
  ZRCRef<KVTx_RVQUploaderState> State() const {
    const auto bytes =
        ravelog_files::ReadFile(KVTx_RVQRavelogLogger::logDirectory() / "state", 1 << 16);
    std::optional<platform::foundation::Error> error;
    return bytes ? KVTx_RVQUploaderState::parseFromData(*bytes, &error) : nullptr;
  }
};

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
  if (wait) response->setNextRequestWaitMillis(*wait);
  for (const auto& [index, action] : details) {
    auto entry = KVTx_WZRPLogResponseDetails::create();
    entry->setLogRequestIndex(index);
    entry->setResponseAction(action);
    response->logResponseDetailsArray()->addObject(ZRCMessageRef(entry));
  }
  return std::string(response->data()->view());
}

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
  CHECK(listener->calls == 1);
  // The newest file may still be written: it stays.
  REQUIRE(transport->sent.size() == 2);
  for (size_t i = 0; i < 2; ++i) {
    const auto& sent = transport->sent[i];
    CHECK(sent.path == "/log");
    CHECK(sent.headers.at("Content-Encoding") == "gzip");
    const auto unzipped = kvt_testing::RunProgram({"gzip", "-d", "-c"}, {}, sent.body);
    REQUIRE(unzipped.exit_code == 0);
    std::optional<platform::foundation::Error> error;
    auto request = KVTx_WZRPLogRequest::parseFromData(unzipped.out, &error);
    REQUIRE(request);
    CHECK(request->logSource() == 9);
    CHECK(request->crumbetCookie() == "pseudonym");
    CHECK(request->qosTier() == WZRPQosTierConfiguration_QosTier_FastIfRadioAwake);
    REQUIRE(request->serializedLogEventsArray()->count() == 1);
    const std::string name = i == 0 ? "events_000000" : "events_000001";
    CHECK(request->serializedLogEventsArray()->objectAtIndexAs<ZRCBytes>(0)->view() ==
          std::string("\x02\x58\x01", 3) + name);
  }
  CHECK_FALSE(fixture.Has("events_000000"));
  CHECK_FALSE(fixture.Has("events_000001"));
  CHECK(fixture.Has("events_000002"));
}

TEST_CASE("replies decide which files go, and set the next upload time") {
  using Action = WZRPLogResponseDetails_ResponseAction;
  const Action kRetry = WZRPLogResponseDetails_ResponseAction_RetryRequestLater;
  struct Case {
    const char* name;
    LogTransport::Reply reply;
    bool deleted;
    std::optional<int64_t> wait;  // the next time's distance from the request, when recorded
  };
  const Case cases[] = {
      {"success", {200, Response(60000)}, true, 60000},
      {"success without a wait", {200, Response(std::nullopt)}, true, -1},
      {"refused request", {400, Response(5)}, true, 5},
      {"server failure, its empty body an empty reply", {500, ""}, false, -1},
      {"server failure with an unparsable body", {500, "\xff"}, false, std::nullopt},
      {"no connection", {0, ""}, false, std::nullopt},
      {"207 retrying this request", {207, Response(1, {{0, kRetry}})}, false, 1},
      {"207 naming requests outside the batch",
       {207, Response(1, {{1, kRetry}, {-1, kRetry}})},
       true,
       1},
      {"unparsable success", {200, std::string("\xff\xff\xff", 3)}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.name));
    UploadFixture fixture;
    auto transport = std::make_shared<ScriptedTransport>();
    transport->replies = {c.reply, c.reply};
    auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
    uploader->setTransport(transport);
    const int64_t before = NowMillis();
    Upload(uploader);
    const int64_t after = NowMillis();
    CHECK(fixture.Has("events_000000") != c.deleted);
    CHECK(fixture.Has("events_000002"));
    const auto state = fixture.State();
    if (c.wait) {
      REQUIRE(state);
      CHECK(state->nextUploadTimeMilliseconds() >= before + *c.wait);
      CHECK(state->nextUploadTimeMilliseconds() <= after + *c.wait);
      CHECK(state->nextUploadTimeMilliseconds() - state->lastUploadTimeMilliseconds() == *c.wait);
    } else {
      CHECK_FALSE(state);
    }
  }
}

TEST_CASE("a reply's wait and tier override reach the state; a huge wait saturates") {
  struct Case {
    int64_t requestTime, wait, next;
  };
  const Case cases[] = {
      {1000, 500, 1500},
      {1000, INT64_MAX, INT64_MAX},
      {-1000, INT64_MIN, INT64_MIN},
  };
  for (const Case& c : cases) {
    auto state = KVTx_RVQUploaderState::create();
    auto response = KVTx_WZRPLogResponse::create();
    response->setNextRequestWaitMillis(c.wait);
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
  RecordLogReply(*state, *response, 1, true);
  CHECK(state->qosTier()->qosTierFingerprint() == 5);
  CHECK(state->lastDefaultUploadTimeMilliseconds() == 1);
  RecordLogReply(*state, *KVTx_WZRPLogResponse::create(), 2, true);
  CHECK_FALSE(state->hasQosTier());
}

TEST_CASE("a held lock or an unparsable context keeps every file") {
  SUBCASE("another uploader holds the directory") {
    UploadFixture fixture;
    const int fd = ::open((KVTx_RVQRavelogLogger::logDirectory() / "lock").c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    REQUIRE(::flock(fd, LOCK_EX | LOCK_NB) == 0);
    auto transport = std::make_shared<ScriptedTransport>();
    auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
    uploader->setTransport(transport);
    CHECK_FALSE(Upload(uploader));
    CHECK(transport->sent.empty());
    ::close(fd);
    transport->replies = {{200, ""}, {200, ""}};
    CHECK(Upload(uploader));
    CHECK(transport->sent.size() == 2);
  }
  SUBCASE("the context does not parse") {
    UploadFixture fixture(std::string("\x0a\x05", 2));
    auto transport = std::make_shared<ScriptedTransport>();
    auto uploader = KVTx_RVQRavelogUploader::initWithAuthorizer(nullptr);
    uploader->setTransport(transport);
    CHECK(Upload(uploader));
    CHECK(transport->sent.empty());
    CHECK(fixture.Has("events_000000"));
  }
}

}  // namespace
