/*
 * Drives resumable uploads end to end against a local HTTP service and checks what went over the
 * wire as well as what came back. A CommandLog listens for fetcher-started notifications and keeps
 * each upload command with its Content-Length, so a test can compare the whole sequence of
 * requests with the one it expects. The helpers build an upload over patterned bytes, start it and
 * pump the main queue until its completion arrives, because the callbacks are delivered there. The
 * server, the user defaults and the list of background uploads are shared between the tests, so a
 * test that plants a fault removes it, and the relaunch test tolerates uploads left by earlier
 * ones.
 */
#include "network/fetcher/KVTx_HBXSessionUploadFetcher.h"
#include "network/fetcher/fetcher_test_support.h"
#include "network/fetcher/session_identifier_metadata.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_handle.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/oslog/system_log.h"
#include "sdk/interfaces/network.h"
#include "testing/mapserver.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace kvt_fetcher_loopback_test {
// The fetcher tests' one local service (KVTx_HBXSessionFetcher_loopback_test.cc).
kvt_testing::MapServer& Server();
}  // namespace kvt_fetcher_loopback_test

namespace kvt_upload_fetcher_test {

using kvt_fetcher_test::Completions;
using kvt_fetcher_test::PumpMainUntil;
using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::foundation::URLRequest;
using platform::foundation::Value;
using Plan = KVTx_HBXSessionUploadFetcher::ChunkPlan;

// The expected plans cover the rules one by one: 33'554'432 is capped to 10'485'760; 10'487'000 is
// 1'240 bytes over the cap, a tail too short for a chunk of its own, so it joins; offset 300'000
// falls back to 262'144, and 1'000'000 shrinks to three granules, 786'432. A chunk size of
// 100'000, smaller than one granule, grows to 262'144 instead of becoming zero.
TEST_CASE("chunks are capped, rounded to the granularity, and a short tail joins the last") {
  struct Case {
    int64_t chunkSize, fullLength, granularity, offset;
    bool wholeFile;
    Plan plan;
  };
  // With wholeFile set the cap is lifted just at offset 0; from offset 1000 the same file goes in
  // capped chunks again. A full length of -1 means the end is not known yet, so the command stays
  // a plain "upload". An offset equal to the full length leaves an empty chunk whose command is
  // "finalize" alone.
  const Case cases[] = {
      {33'554'432, 25'000'000, 0, 0, false, {0, 10'485'760, "upload"}},
      {33'554'432, 25'000'000, 0, 20'971'520, false, {20'971'520, 4'028'480, "upload, finalize"}},
      {10'485'760, 10'487'000, 0, 0, false, {0, 10'487'000, "upload, finalize"}},
      {1'000'000, 5'000'000, 262'144, 300'000, false, {262'144, 786'432, "upload"}},
      {100'000, 5'000'000, 262'144, 0, false, {0, 262'144, "upload"}},
      {33'554'432, 25'000'000, 0, 0, true, {0, 25'000'000, "upload, finalize"}},
      {33'554'432, 25'000'000, 0, 1000, true, {1000, 10'485'760, "upload"}},
      {4096, -1, 0, 8192, false, {8192, 4096, "upload"}},
      {4096, 8192, 0, 8192, false, {8192, 0, "finalize"}},
      // No chunk size: the cap, rather than empty chunks for ever.
      {0, 5'000'000, 0, 0, false, {0, 5'000'000, "upload, finalize"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.chunkSize);
    CAPTURE(c.offset);
    const Plan plan = KVTx_HBXSessionUploadFetcher::PlanChunk(c.chunkSize, c.fullLength,
                                                              c.granularity, c.offset, c.wholeFile);
    CHECK(plan.offset == c.plan.offset);
    CHECK(plan.length == c.plan.length);
    CHECK(plan.command == c.plan.command);
  }
}

// Records the upload commands and body lengths of every fetcher that starts.
struct CommandLog {
  // The observer captures this, so the log must stay at its address and outlive its registration;
  // the destructor takes the observer away. A test therefore declares its log before it starts the
  // upload whose commands it wants to see.
  CommandLog() {
    token = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kHBXSessionFetcherStartedNotification, nullptr,
        [this](const platform::foundation::Notification& note) {
          auto* fetcher = static_cast<KVTx_HBXSessionFetcher*>(note.object.get());
          auto request = fetcher->request();
          if (!request.has_value()) return;
          auto command = request->valueForHTTPHeaderField("X-Orbn-Upload-Command");
          // Requests without an upload command are left out, so ordinary fetches running in the
          // same process don't disturb the expected sequences.
          if (!command.has_value()) return;
          std::lock_guard<std::mutex> lock(mutex);
          // A request without a Content-Length header is written with "-", which is why the start,
          // query and cancel entries read "start -", "query -" and "cancel -" while chunks show
          // their size.
          entries.push_back(*command + " " +
                            request->valueForHTTPHeaderField("Content-Length").value_or("-"));
          if (auto body = fetcher->bodyFileURL()) bodyFiles.push_back(HBXFileURLPath(*body));
        });
  }
  ~CommandLog() {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
  }
  // Returns a copy taken under the lock, so that the caller can compare it while fetchers may
  // still be adding entries.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
  std::string text() {
    std::string joined;
    for (const std::string& entry : snapshot()) joined += "[" + entry + "] ";
    return joined;
  }
  std::mutex mutex;
  std::vector<std::string> entries;
  std::vector<std::string> bodyFiles;  // the files the fetchers sent
  platform::foundation::NotificationCenter::Token token;
};

// Bytes step by 7 modulo 256 and repeat every 256 positions. The chunk boundary at 40'000 isn't a
// multiple of 256: the byte there is 192, not 0, so a chunk read from the start of the body
// instead of from its offset has different contents.
std::string PatternBytes(size_t length) {
  std::string body(length, '\0');
  for (size_t i = 0; i < length; ++i) body[i] = static_cast<char>(i * 7);
  return body;
}

// Gives an upload without a body source; the caller sets data, a file URL or a file handle before
// it begins.
std::shared_ptr<KVTx_HBXSessionUploadFetcher> MakeUploadTo(int64_t chunkSize) {
  auto request = URLRequest::withURLString(kvt_fetcher_loopback_test::Server().url() + "/upload");
  return KVTx_HBXSessionUploadFetcher::uploadFetcherWithRequest(request, "application/octet-stream",
                                                                chunkSize, nullptr);
}

std::shared_ptr<KVTx_HBXSessionUploadFetcher> MakeUpload(size_t length, int64_t chunkSize) {
  auto fetcher = MakeUploadTo(chunkSize);
  fetcher->setUploadData(Data::create(PatternBytes(length)));
  return fetcher;
}

// Pumps the main queue for up to 60 seconds instead of blocking, because chunks are continued and
// completions delivered from that queue; a plain wait on this thread would hold up the upload
// itself.
Completions Run(const std::shared_ptr<KVTx_HBXSessionUploadFetcher>& fetcher) {
  Completions completions;
  fetcher->beginFetchWithCompletionHandler(completions.handler());
  REQUIRE(PumpMainUntil([&] { return completions.count() > 0; }, 60));
  return completions;
}

// 25'000'000 bytes split into two chunks of 10'485'760 and a rest of 4'028'480. The start request
// has no body here, so the expected total in the progress calls is the length of the data alone.
// After success the upload location is gone, since the final callback invalidates it.
TEST_CASE("a body in memory goes up in chunks of at most 10 MiB, the last one finalizing") {
  CommandLog log;
  auto fetcher = MakeUpload(25'000'000, 33'554'432);
  std::vector<int64_t> progress;
  fetcher->setSendProgressBlock([&](int64_t, int64_t total, int64_t expected) {
    CHECK(expected == 25'000'000);
    progress.push_back(total);
  });
  const Completions completions = Run(fetcher);
  CHECK(!completions.error().has_value());
  CHECK(completions.body().find("\"size\": 25000000") != std::string::npos);
  CHECK(log.snapshot() == std::vector<std::string>{"start -", "upload 10485760", "upload 10485760",
                                                   "upload, finalize 4028480"});
  REQUIRE(!progress.empty());
  CHECK(progress.back() == 25'000'000);
  CHECK(!fetcher->uploadLocationURL().has_value());
  CHECK(fetcher->statusCode() == 200);
}

// At a chunk size of 200'000 the 100'000-byte file fits in one request and is sent as the body
// file itself. At 40'000 the ranges are copied to temporary files, giving 40'000, 40'000 and
// 20'000 bytes.
TEST_CASE("a file goes whole when the chunk size allows, else in chunks read from it") {
  struct Case {
    int64_t chunkSize;
    std::vector<std::string> commands;
  };
  const Case cases[] = {
      {200'000, {"start -", "upload, finalize 100000"}},
      {40'000, {"start -", "upload 40000", "upload 40000", "upload, finalize 20000"}},
  };
  kvt_testing::TempDirectory directory;
  const std::string path = (directory.path() / "upload.bin").native();
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 100'000; ++i) out.put(static_cast<char>(i * 13));
  }
  for (const Case& c : cases) {
    CAPTURE(c.chunkSize);
    CommandLog log;
    auto request = URLRequest::withURLString(kvt_fetcher_loopback_test::Server().url() + "/upload");
    auto fetcher = KVTx_HBXSessionUploadFetcher::uploadFetcherWithRequest(
        request, "application/octet-stream", c.chunkSize, nullptr);
    fetcher->setUploadFileURL(platform::foundation::URL::create("file://" + path));
    CHECK(fetcher->fullUploadLength() == 100'000);
    const Completions completions = Run(fetcher);
    CHECK(!completions.error().has_value());
    CHECK(completions.body().find("\"size\": 100000") != std::string::npos);
    INFO(log.text());
    CHECK(log.snapshot() == c.commands);
    // Chunks copied to temporary files leave none behind; the upload's own file stays.
    std::lock_guard<std::mutex> lock(log.mutex);
    REQUIRE(!log.bodyFiles.empty());
    for (const std::string& file : log.bodyFiles) {
      // The comparison works both ways: a recorded body file must exist if it is the caller's own
      // file and must be gone if it is a temporary copy. Deleting the source file by mistake fails
      // here just as a leftover copy does.
      CAPTURE(file);
      CHECK(std::filesystem::exists(file) == (file == path));
    }
  }
}

// Each case lets the start request through and disturbs one chunk PUT. With retries on, the 503
// leads to a query and the upload continues from 40'000; with retries off it ends with code 503. A
// "cancelled" status, or a received size larger than the 100'000-byte body, ends it with the
// premature failure status although the HTTP request itself succeeded.
TEST_CASE("the server's answers decide: a retried 5xx queries the offset, others end it") {
  auto& server = kvt_fetcher_loopback_test::Server();
  struct Case {
    const char* fault;
    bool retry;
    std::vector<std::string> commands;
    int64_t status;  // 0: the upload completes
  };
  const Case cases[] = {
      {R"([{"path": "/upload/*", "method": "PUT", "times": 1, "status": 503}])",
       true,
       // The failed chunk had arrived: the upload goes on from the size the query names.
       {"start -", "upload 40000", "query -", "upload 40000", "upload, finalize 20000"},
       0},
      {R"([{"path": "/upload/*", "method": "PUT", "times": 1, "status": 503}])",
       false,
       {"start -", "upload 40000"},
       503},
      {R"([{"path": "/upload/*", "method": "PUT", "times": 1,
            "headers": {"X-Orbn-Upload-Status": "cancelled"}}])",
       false,
       {"start -", "upload 40000"},
       kHBXSessionFetcherStatusPrematureFailure},
      // A size beyond the body cannot be continued from.
      {R"([{"path": "/upload/*", "method": "PUT", "times": 1,
            "headers": {"X-Orbn-Upload-Size-Received": "999999999"}}])",
       false,
       {"start -", "upload 40000"},
       kHBXSessionFetcherStatusPrematureFailure},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fault);
    CAPTURE(c.retry);
    server.control("DELETE", "requests");
    // The fault is installed before the upload is made and its acceptance is required, since a
    // rejected fault would let the upload succeed and make the failing cases misleading.
    REQUIRE(server.control("POST", "faults", c.fault).status == 200);
    CommandLog log;
    auto fetcher = MakeUpload(100'000, 40'000);
    fetcher->setRetryEnabled(c.retry);
    const Completions completions = Run(fetcher);
    // Cleared before the checks, so that a fault that was not used up cannot reach the next case
    // or another test on the shared server.
    server.control("DELETE", "faults");
    INFO(log.text());
    CHECK(log.snapshot() == c.commands);
    if (c.status == 0) {
      CHECK(!completions.error().has_value());
      CHECK(completions.body().find("\"size\": 100000") != std::string::npos);
    } else {
      REQUIRE(completions.error().has_value());
      CHECK(completions.error()->domain() == KVTx_kHBXSessionFetcherStatusDomain);
      CHECK(completions.error()->code() == c.status);
    }
  }
}

// The first case stops before the start request was made, so there is no location to cancel at and
// the handler gets a null fetcher. The second waits for a chunk fetcher, which proves a location
// was obtained, and expects a real cancel request.
TEST_CASE("stopping cancels the upload at the server once, or calls the handler with nothing") {
  SUBCASE("before an upload URL exists") {
    auto fetcher = MakeUpload(1000, 0);
    int calls = 0;
    bool withFetcher = true;
    fetcher->setCancellationHandler([&](const auto& cancel, auto, auto) {
      ++calls;
      withFetcher = cancel != nullptr;
    });
    fetcher->stopFetching();
    fetcher->stopFetching();
    CHECK(PumpMainUntil([&] { return calls > 0; }));
    // Leaves time for a second, unwanted call to arrive; without it the count of 1 could be read
    // too early.
    kvt_fetcher_test::PumpMainFor(0.05);
    CHECK(calls == 1);
    CHECK(!withFetcher);
  }
  SUBCASE("while chunks go") {
    CommandLog log;
    auto fetcher = MakeUpload(25'000'000, 1'000'000);
    int calls = 0;
    std::string cancelAnswer;
    fetcher->setCancellationHandler([&](const auto& cancel, auto, auto) {
      ++calls;
      cancelAnswer = cancel->responseHeaders()->find("X-Orbn-Upload-Status")
                         ? *cancel->responseHeaders()->find("X-Orbn-Upload-Status")
                         : "";
    });
    Completions completions;
    fetcher->beginFetchWithCompletionHandler(completions.handler());
    REQUIRE(PumpMainUntil([&] { return fetcher->chunkFetcher() != nullptr; }));
    fetcher->stopFetching();
    REQUIRE(PumpMainUntil([&] { return calls > 0; }));
    CHECK(cancelAnswer == "cancelled");
    // Stopping drops the completion handler, so the cancellation handler is the one that hears
    // about the end.
    CHECK(completions.count() == 0);
    CHECK(log.snapshot().back() == "cancel -");
  }
}

TEST_CASE("a file handle's body goes in chunks read at their offsets; a shrunk file fails") {
  kvt_testing::TempDirectory directory;
  const std::string path = (directory.path() / "handle.bin").native();
  std::ofstream(path, std::ios::binary) << PatternBytes(100'000);
  // What the server received from memory: the handle must deliver the same bytes.
  const std::string fromMemory = Run(MakeUpload(100'000, 40'000)).body();
  REQUIRE(fromMemory.find("\"size\": 100000") != std::string::npos);

  CommandLog log;
  auto fetcher = MakeUploadTo(40'000);
  fetcher->setUploadFileHandle(platform::foundation::FileHandle::forReadingAtPath(path, nullptr));
  CHECK(fetcher->fullUploadLength() == 100'000);
  const Completions completions = Run(fetcher);
  CHECK(!completions.error().has_value());
  CHECK(completions.body() == fromMemory);
  INFO(log.text());
  CHECK(log.snapshot() == std::vector<std::string>{"start -", "upload 40000", "upload 40000",
                                                   "upload, finalize 20000"});

  // The file loses its tail after its length was taken: the missing range is refused.
  auto shrinking = MakeUploadTo(40'000);
  // The length of 100'000 has to be taken before the file is cut to 50'000. The chunk at offset 0
  // still fits; the one at 40'000 asks for 40'000 bytes where 10'000 remain, which gives the
  // refusal with both the present and the expected length in its text.
  shrinking->setUploadFileHandle(platform::foundation::FileHandle::forReadingAtPath(path, nullptr));
  CHECK(shrinking->fullUploadLength() == 100'000);
  std::filesystem::resize_file(path, 50'000);
  const std::optional<platform::foundation::Error> refused = Run(shrinking).error();
  REQUIRE(refused.has_value());
  CHECK(refused->domain() == kHBXSessionFetcherErrorDomain);
  CHECK(refused->code() == kHBXSessionFetcherErrorUploadChunkUnavailable);
  const std::string* description = refused->userInfo().at("description").getIf<std::string>();
  REQUIRE(description != nullptr);
  CHECK(*description ==
        "Range invalid for upload data.  offset: 40000\tlength: 40000\tdataLength: 50000"
        "\texpected UploadLength: 100000");
}

// The good metadata is accepted first, then each case changes or removes one key so that a refusal
// can be traced to that key. The refused values include a wrong type, a URL that isn't a file, a
// negative length, an unsigned number too large for int64_t and offsets outside 0 to 5000.
TEST_CASE("stored chunk metadata rebuilds an upload only when it names a file upload") {
  const Dictionary good{{"_upChunk", true},
                        {"_upFileURL", "file:///tmp/kvt-upload%20body"},
                        {"_upFileLen", Value(int64_t{5000})},
                        {"_upLocURL", "http://127.0.0.1:1/upload/ab"},
                        {"_uploadMIME", "image/png"},
                        {"_upChSize", Value(int64_t{0})},
                        {"_upOffset", Value(int64_t{2500})},
                        {"_upAllowsCellularAccess", false},
                        {"album", "summer"},
                        {"count", Value(int64_t{3})}};
  auto upload = KVTx_HBXSessionUploadFetcher::uploadFetcherForSessionIdentifierMetadata(good);
  REQUIRE(upload != nullptr);
  CHECK(upload->uploadFileURL()->absoluteString() == "file:///tmp/kvt-upload%20body");
  CHECK(upload->fullUploadLength() == 5000);
  CHECK(upload->uploadLocationURL()->absoluteString() == "http://127.0.0.1:1/upload/ab");
  CHECK(upload->uploadMIMEType() == "image/png");
  // A stored chunk size of 0 comes back as the largest int64_t, meaning no limit of the upload's
  // own; the cap still applies when a chunk is planned.
  CHECK(upload->chunkSize() == std::numeric_limits<int64_t>::max());
  CHECK(upload->currentOffset() == 2500);
  CHECK(upload->useBackgroundSession());
  // The upload's own keys are filtered out of the user info, and so is "count", because its value
  // is a number and not a string.
  CHECK(upload->sessionUserInfo() == Dictionary{{"album", "summer"}});
  CHECK(upload->uploadSessionIdentifierMetadata().at("_upAllowsCellularAccess") == Value(false));

  struct Case {
    const char* key;
    Value value;  // null: the key is removed
  };
  const Case cases[] = {
      {"_upChunk", nullptr},
      {"_upChunk", "YES"},
      {"_upFileURL", nullptr},
      {"_upFileURL", "https://files.test/body"},
      {"_upFileURL", Value(int64_t{1})},
      {"_upFileLen", nullptr},
      {"_upFileLen", Value(int64_t{-1})},
      {"_upFileLen", "5000"},
      {"_upFileLen", Value(uint64_t{18446744073709551615u})},
      {"_upOffset", Value(int64_t{5001})},
      {"_upOffset", Value(int64_t{-1})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.key);
    Dictionary metadata = good;
    if (c.value.isNull()) {
      metadata.erase(c.key);
    } else {
      metadata[c.key] = c.value;
    }
    CHECK(KVTx_HBXSessionUploadFetcher::uploadFetcherForSessionIdentifierMetadata(metadata) ==
          nullptr);
  }
}

// Reads the stored list afresh on each call; a missing list gives an empty result, and entries
// that aren't strings are skipped, such as the 7 that the relaunch test stores.
std::vector<std::string> PersistedIdentifiers() {
  std::vector<std::string> identifiers;
  auto array = KVTx_HBXSessionFetcher::fetcherUserDefaults()->arrayForKey(
      kHBXSessionFetcherPersistedDownloadsKey);
  if (!array.has_value()) return identifiers;
  for (const Value& value : *array) {
    if (const std::string* text = value.getIf<std::string>()) identifiers.push_back(*text);
  }
  return identifiers;
}

// Plays a relaunch inside one process: run an upload to its second chunk, note the persisted
// identifier, drop every object, write the identifier back beside bad ones, then ask for the
// uploads. The restored upload has to finish with the same answer from the server as the same
// bytes sent from memory.
TEST_CASE("after a relaunch the stored chunk identifiers give their uploads back, which go on") {
  kvt_fetcher_test::UseTestMainBundle();
  kvt_testing::TempDirectory directory;
  const std::string path = (directory.path() / "background.bin").native();
  std::ofstream(path, std::ios::binary) << PatternBytes(100'000);
  const std::string fromMemory = Run(MakeUpload(100'000, 40'000)).body();

  // Before the relaunch: the second chunk runs under a persisted identifier.
  auto first = MakeUploadTo(40'000);
  first->setUploadFileURL(URL::create("file://" + path));
  first->setSessionUserInfo(Dictionary{{"album", "summer"}});
  Completions unused;
  first->beginFetchWithCompletionHandler(unused.handler());
  std::string identifier;
  // Waits for the identifier whose metadata says offset 40'000, so that one chunk has arrived and
  // the rebuilt upload must carry on from a position other than zero.
  REQUIRE(PumpMainUntil([&] {
    for (const std::string& persisted : PersistedIdentifiers()) {
      auto parsed = kvt_session_identifier::ParseSessionIdentifier(persisted);
      if (parsed.has_value() && parsed->metadata["_upOffset"] == Value(int64_t{40'000})) {
        identifier = persisted;
      }
    }
    return !identifier.empty();
  }));
  const std::optional<URL> location = first->uploadLocationURL();
  REQUIRE(location.has_value());
  // The process ends here: the defaults keep the identifier, nothing else survives (pausing
  // leaves the server's upload open, as a process that died would).
  first->pauseFetching();
  std::weak_ptr<KVTx_HBXSessionUploadFetcher> gone = first;
  first = nullptr;
  // Both the upload and its chunk fetcher must be released first. While either lived, the
  // identifier could be answered by the old object and nothing would be rebuilt.
  REQUIRE(PumpMainUntil([&] {
    auto live = KVTx_HBXSessionFetcher::sessionIdentifierToFetcherMap();
    auto it = live.find(identifier);
    return gone.expired() && (it == live.end() || it->second.expired());
  }));
  const std::string foreign = "org.example.Other_1";
  const std::string noFile = "com.orbano.HBXSessionFetcher_B_{\"_upChunk\":true,\"_upFileLen\":9}";
  const std::string damaged = "com.orbano.HBXSessionFetcher_C_{\"_upChunk\":";
  // Written after the pause so that the list is known exactly: a foreign identifier, the real one,
  // one without a file URL, one with broken JSON and a number. Just the real one may produce an
  // upload.
  KVTx_HBXSessionFetcher::fetcherUserDefaults()->setObject(
      Value(Array{foreign, identifier, noFile, damaged, Value(int64_t{7})}),
      kHBXSessionFetcherPersistedDownloadsKey);

  // After it: the upload is rebuilt around its chunk, and nobody else's is. The pause that
  // stands in for the process's end removed the chunk's temporary body file, which a process
  // that died would have left: the restored chunk is refused at its start, and says so.
  platform::oslog::ScopedCapture refusals;
  CommandLog log;
  auto uploads = KVTx_HBXSessionUploadFetcher::uploadFetchersForBackgroundSessions();
  std::shared_ptr<KVTx_HBXSessionUploadFetcher> restored;
  for (const auto& upload : uploads) {
    // Uploads of earlier tests that are still winding down are listed too, unchanged.
    auto chunk = upload->chunkFetcher();
    const auto chunkIdentifier = chunk != nullptr ? chunk->sessionIdentifier() : std::nullopt;
    CHECK(chunkIdentifier != noFile);
    CHECK(chunkIdentifier != damaged);
    if (chunkIdentifier == identifier) {
      CHECK(restored == nullptr);
      restored = upload;
    }
  }
  // Drops the strong references in the list; otherwise the later check that the rebuilt upload was
  // released could not pass.
  uploads.clear();
  REQUIRE(restored != nullptr);
  CHECK(restored->uploadFileURL()->absoluteString() == "file://" + path);
  CHECK(restored->uploadLocationURL() == location);
  CHECK(restored->currentOffset() == 40'000);
  CHECK(restored->sessionUserInfo() == Dictionary{{"album", "summer"}});
  REQUIRE(restored->chunkFetcher() != nullptr);
  CHECK(restored->chunkFetcher()->sessionIdentifier() == identifier);
  CHECK(KVTx_HBXSessionUploadFetcher::parentUploadFetcher(*restored->chunkFetcher()) == restored);
  CHECK(KVTx_HBXSessionUploadFetcher::uploadFetcherForSessionIdentifier(identifier) == restored);
  CHECK(restored->isFetching());

  // Its chunk finds no task; the server names what arrived, and the rest follows.
  Completions completions;
  // The handler is set on the restored upload, as nobody called its begin method with one. Then
  // the test lets go of its own reference, leaving the fetcher code to keep the upload alive until
  // it ends.
  restored->setCompletionHandler(completions.handler());
  std::weak_ptr<KVTx_HBXSessionUploadFetcher> held = restored;
  restored = nullptr;
  const bool completed = PumpMainUntil([&] { return completions.count() > 0; }, 60);
  INFO(log.text());
  REQUIRE(completed);
  CHECK(!completions.error().has_value());
  CHECK(completions.body() == fromMemory);
  const std::vector<std::string> commands = log.snapshot();
  REQUIRE(commands.size() >= 2);
  // The refused chunk leaves no entry in the log, so the first command seen is the offset query;
  // the last is the 20'000-byte tail of the 100'000-byte file.
  CHECK(commands.front() == "query -");
  CHECK(commands.back() == "upload, finalize 20000");
  // Nothing is left to reconnect to, and the rebuilt upload lets go once done.
  CHECK(PumpMainUntil([&] { return PersistedIdentifiers().empty() && held.expired(); }));
  const auto logged = refusals.messages();
  CHECK_MESSAGE(!logged.empty(), logged);
  for (const std::string& line : logged) {
    CHECK(line.find("Body file is unreachable: ") == 0);
    CHECK(line.find("HBXUpload_temp_") != std::string::npos);
  }
}

}  // namespace kvt_upload_fetcher_test
