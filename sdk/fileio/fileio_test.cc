/*
 * Exercises message text coding, the file-I/O queue, message files, conversion between the two
 * message runtimes and the queue helpers, with small indoor building messages as samples. Queue
 * tests submit blocks, drain the queue with KVTWaitForFileIOQueueWithTimeout and only then look at
 * the results; where work must be seen still pending, a gate block holds the queue first. File
 * tests work in a temporary directory of their own. The queue and the application object are
 * shared by the whole process, so tests drain what they submit and compare task counts with a
 * starting value.
 */
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "platform_messages/message.h"
#include "schemas/paint_protocol/indoor.schema.h"
#include "schemas/paint_protocol/indoor.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/fileio/KVTDispatchQueues.h"
#include "sdk/fileio/KVTFileIOQueue.h"
#include "sdk/fileio/KVTProtoCoding.h"
#include "sdk/fileio/KVTProtoFiles.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using platform::foundation::Error;

namespace {

// An empty id or a zero level leaves the field unset instead of storing that value, so
// Building("", 0) serialises to no bytes at all.
ZRCRef<ZJINDIndoorBuildingProto> Building(std::string_view id, int32_t level) {
  auto building = ZJINDIndoorBuildingProto::create();
  if (!id.empty()) building->setId_p(id);
  if (level != 0) building->setDefaultLevelIndex(level);
  return building;
}

// Holds the file-I/O queue until released, so tests see work that has not run yet.
class QueueGate {
 public:
  // The block reaches the mutex and condition through this, so the gate has to outlive it: tests
  // open the gate and drain the queue inside the gate's scope.
  QueueGate() {
    KVTScheduleFileIOBlockWithoutBackgroundTask([this] {
      std::unique_lock lock(mutex_);
      // The predicate covers both a spurious wake-up and a gate opened before the queue got as far
      // as this wait.
      cv_.wait(lock, [this] { return open_; });
    });
  }
  // Without this, a test that leaves early through a failed REQUIRE would keep the queue blocked
  // for the tests after it.
  ~QueueGate() { open(); }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_, since the test thread sets it and the queue's thread reads it.
  bool open_ = false;
};

}  // namespace

TEST_CASE("websafe text is unpadded url-safe base64 of the serialisation, and decodes back") {
  const bool haveBasenc = kvt_testing::HaveProgram("basenc");
  // Serialisations of 0 to 12 bytes and one long enough to use every alphabet position.
  std::vector<ZRCRef<ZJINDIndoorBuildingProto>> messages;
  // Tag and length add two bytes to a non-empty id, so the serialisations are 0, 3, 4, 5, 6, 8 and
  // 12 bytes long. Remainders 0, 1 and 2 modulo 3 all occur, and with them each amount of padding
  // that the encoder must drop and the decoder must put back.
  for (std::string id : {"", "a", "ab", "abc", "abcd", "\xef\xbf\xbd?>~", "abcdefghij"}) {
    messages.push_back(Building(id, 0));
  }
  // Valid UTF-8 (the field is a string) with bytes all over the range.
  std::string all;
  // Code points below 0x80 take one byte, the rest two: the upper five bits go into the lead byte
  // and the lower six into the trailing one, so 130 becomes C2 82. The loop stops before 0x800,
  // where a third byte would be needed.
  for (int c = 1; c < 0x800; c += 3) {
    if (c < 0x80) {
      all.push_back(static_cast<char>(c));
    } else {
      all.push_back(static_cast<char>(0xC0 | (c >> 6)));
      all.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  messages.push_back(Building(all, 7));
  for (const auto& message : messages) {
    const std::optional<std::string> text = KVTWebsafeEncodeProto(message.get());
    REQUIRE(text.has_value());
    CHECK(text->find_first_of("+/=") == std::string::npos);
    if (haveBasenc) {
      // An independent encoder gives the expected text. It pads its output and wraps long lines,
      // so tr removes the "=" signs and the newlines before the comparison.
      const auto result = kvt_testing::RunProgram({"sh", "-c", "basenc --base64url | tr -d '=\\n'"},
                                                  {}, std::string(message->data()->view()));
      CHECK(result.out == *text);
    }
    std::optional<Error> error;
    auto decoded = KVTWebsafeDecodeProto(&ZJINDIndoorBuildingProto::kZRCClass, *text, &error);
    REQUIRE(decoded != nullptr);
    CHECK(decoded->isEqual(*message));
  }
  const auto twoBytes = Building("", 5);  // field 3, value 5: two bytes
  REQUIRE(twoBytes->data()->length() == 2);
  // The bytes 18 05 are 16 bits, which take three characters of six bits each, "GAU"; padding
  // would have added a fourth. The bad inputs of the next test are built on this text.
  CHECK(KVTWebsafeEncodeProto(twoBytes.get())->size() == 3);
  CHECK(KVTWebsafeEncodeProto(nullptr) == std::nullopt);
}

TEST_CASE("bad websafe text decodes to nil") {
  struct Case {
    const char* text;
    bool parseError;  // base64 that decodes to bytes that do not parse
  };
  // Five characters cannot be padded to whole groups, "!" and spaces lie outside the alphabet, and
  // "=" may not be followed by more text. "_w" is sound base64 for the single byte FF, whose top
  // bit promises a further varint byte that never comes.
  for (const Case c : {Case{"GAUxx", false}, Case{"GA!U", false}, Case{"G A U", false},
                       Case{"GAU=x", false}, Case{"_w", true}}) {
    CAPTURE(c.text);
    std::optional<Error> error;
    CHECK(KVTWebsafeDecodeProto(&ZJINDIndoorBuildingProto::kZRCClass, c.text, &error) == nullptr);
    // Only the parser fills the error; text that fails as base64 gives nil and leaves it empty.
    CHECK(error.has_value() == c.parseError);
  }
  CHECK_THROWS_AS(KVTDeprecatedWebsafeDecodeProto(&ZJINDIndoorBuildingProto::kZRCClass, "_w"),
                  KVTException);
  // Text that is not base64 produces no parse error, so even the raising variant has nothing to
  // throw and returns nil.
  CHECK(KVTDeprecatedWebsafeDecodeProto(&ZJINDIndoorBuildingProto::kZRCClass, "GAUxx") == nullptr);
  CHECK(KVTRaiseExceptionOnParseError(nullptr, std::nullopt) == nullptr);
}

TEST_CASE("file-I/O blocks run in submission order, off the caller's thread") {
  std::vector<int> order;
  std::mutex mutex;
  const auto caller = std::this_thread::get_id();
  bool offCaller = true;
  for (int i = 0; i < 200; ++i) {
    // The index is captured by value because the block may run after the loop has moved on;
    // everything else is shared by reference and outlives the drain below.
    auto block = [&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
      offCaller = offCaller && std::this_thread::get_id() != caller;
    };
    // Alternating the two functions shows that they feed one queue in one order, not merely that
    // each keeps its own order.
    if (i % 2 == 0) {
      KVTScheduleFileIOBlock(block);
    } else {
      KVTScheduleFileIOBlockWithoutBackgroundTask(block);
    }
  }
  REQUIRE(KVTWaitForFileIOQueueWithTimeout(10));
  std::lock_guard lock(mutex);
  REQUIRE(order.size() == 200);
  for (int i = 0; i < 200; ++i) CHECK(order[i] == i);
  CHECK(offCaller);
}

TEST_CASE("the drain times out while the queue is busy and succeeds once it is idle") {
  {
    QueueGate gate;
    bool ran = false;
    KVTScheduleFileIOBlockWithoutBackgroundTask([&] { ran = true; });
    const auto start = std::chrono::steady_clock::now();
    // The gate's block is still waiting, so the drain has to use up its whole timeout; zero and
    // negative timeouts fail as well while work is pending.
    CHECK_FALSE(KVTWaitForFileIOQueueWithTimeout(0.05));
    CHECK(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(50));
    CHECK_FALSE(KVTWaitForFileIOQueueWithTimeout(0));
    CHECK_FALSE(KVTWaitForFileIOQueueWithTimeout(-1));
    gate.open();
    // The waits that timed out cancelled nothing: the block submitted before them still runs once
    // the gate opens.
    CHECK(KVTWaitForFileIOQueueWithTimeout(10));
    CHECK(ran);
  }
  // On an idle queue even a zero timeout succeeds, so it can serve to ask whether work is pending.
  CHECK(KVTWaitForFileIOQueueWithTimeout(0));
}

TEST_CASE("a background task covers a file-I/O block and is ended once") {
  auto application = platform::uikit::Application::sharedApplication();
  // Other code may hold tasks in the shared application, so counts are compared with this value
  // and not with zero.
  const size_t before = application->backgroundTaskCount();
  {
    QueueGate gate;
    bool ran = false;
    KVTScheduleFileIOBlock([&] { ran = true; });
    // The task starts at submission, while the gate still holds the block back. The gate's own
    // block was scheduled without a task and so does not count.
    CHECK(application->backgroundTaskCount() == before + 1);
    application->expireBackgroundTasks();  // expiry before the block runs
    CHECK(application->backgroundTaskCount() == before);
    gate.open();
    REQUIRE(KVTWaitForFileIOQueueWithTimeout(10));
    // Expiry ends the task, not the work: the block is still run afterwards.
    CHECK(ran);
  }
  KVTScheduleFileIOBlock([] {});
  REQUIRE(KVTWaitForFileIOQueueWithTimeout(10));
  CHECK(application->backgroundTaskCount() == before);
}

TEST_CASE("data and archives are saved atomically on the queue") {
  kvt_testing::TempDirectory dir;
  const fs::path path = dir.path() / "saved";
  // Both saves go to one path, so the final contents depend on the queue running them in
  // submission order.
  KVTSaveDataToFileOnQueue(platform::foundation::Data::create(std::string("first")), path);
  KVTSaveDataToFileOnQueue(platform::foundation::Data::create(std::string("second")), path);
  REQUIRE(KVTWaitForFileIOQueueWithTimeout(10));
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  CHECK(text == "second");
  CHECK(fs::status(path).permissions() == (fs::perms::owner_read | fs::perms::owner_write));
  // Only the file itself: no temporary left behind.
  CHECK(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()) == 1);

  const auto session = SRLMakeKVTMapSessionIDForInjection();
  KVTArchiveAndSaveObjectToFileOnQueue(*session, dir.path() / "archive");
  REQUIRE(KVTWaitForFileIOQueueWithTimeout(10));
  std::ifstream archive(dir.path() / "archive", std::ios::binary);
  const auto bytes = platform::foundation::Data::create(
      std::string((std::istreambuf_iterator<char>(archive)), {}));
  std::optional<Error> error;
  const auto back = platform::foundation::KeyedUnarchiver::unarchivedObjectOfClass<KVTMapSessionID>(
      *bytes, &error);
  REQUIRE(back != nullptr);
  CHECK(back->isEqual(session.get()));
}

TEST_CASE("message files: save, load with the date, stamp, delete") {
  kvt_testing::TempDirectory dir;
  const fs::path path = dir.path() / "ServerControlledParams";
  const auto message = Building("b1", 3);
  REQUIRE(KVTSaveProto(*message, path));
  std::optional<KVTDate> date;
  auto loaded = KVTLoadProtoOfClass<ZJINDIndoorBuildingProto>(path, &date);
  REQUIRE(loaded != nullptr);
  CHECK(loaded->isEqual(*message));
  REQUIRE(date.has_value());

  // The 123 ms beyond the whole second check that the fraction of a second survives stamping and
  // loading, as 123000000 ns.
  const KVTDate stamp = KVTNSDateFromTimeMs(1'700'000'000'123);
  std::optional<Error> error;
  REQUIRE(KVTSetLastUpdateTimestamp(stamp, path, &error));
  // Cleared so that the comparison below can pass only if the load fills the date again.
  date.reset();
  CHECK(KVTLoadProto(&ZJINDIndoorBuildingProto::kZRCClass, path) != nullptr);
  KVTLoadProtoModTime(&ZJINDIndoorBuildingProto::kZRCClass, path, &date);
  CHECK(date == stamp);

  struct ErrorCase {
    std::optional<KVTDate> date;
    std::optional<fs::path> path;
    Error expected;
  };
  // The codes are written as plain numbers, so a changed constant in the header makes this test
  // fail.
  for (const ErrorCase& c :
       {ErrorCase{std::nullopt, path, Error(kKVTClientParametersRecoveryErrorDomain, 1)},
        ErrorCase{stamp, std::nullopt, Error(kKVTClientParametersRecoveryErrorDomain, 2)}}) {
    std::optional<Error> failure;
    CHECK_FALSE(KVTSetLastUpdateTimestamp(c.date, c.path, &failure));
    CHECK(failure == c.expected);
  }
  std::optional<Error> missing;
  // Stamping does not create a file: a path with nothing there is an error.
  CHECK_FALSE(KVTSetLastUpdateTimestamp(stamp, dir.path() / "missing", &missing));
  CHECK(missing.has_value());

  std::optional<Error> noPath;
  CHECK_FALSE(KVTClearClientParameters(std::nullopt, &noPath));
  CHECK(noPath == Error(kKVTClientParametersRecoveryErrorDomain, 2));
  std::optional<Error> empty;
  CHECK_FALSE(KVTDeleteProto(fs::path(""), &empty));
  REQUIRE(empty.has_value());
  CHECK(empty->domain() == kKVTCocoaErrorDomain);
  CHECK(empty->code() == 4);
  // The empty path replaces the placeholder, which leaves the text ending in a space.
  CHECK(empty->localizedDescription() == "Nil or empty path argument. Path ");
  CHECK(KVTClearClientParameters(path, nullptr));
  CHECK_FALSE(fs::exists(path));
  CHECK(KVTLoadProto(&ZJINDIndoorBuildingProto::kZRCClass, path) == nullptr);
}

TEST_CASE("unreadable message files load as nil") {
  kvt_testing::TempDirectory dir;
  std::optional<KVTDate> date;
  CHECK(KVTLoadProtoModTime(&ZJINDIndoorBuildingProto::kZRCClass, dir.path(), &date) == nullptr);
  CHECK_FALSE(date.has_value());  // a directory leaves the date unset

  const fs::path garbage = dir.path() / "garbage";
  // The temporary stream is destroyed at the end of the statement, so the bytes are in the file
  // before it is loaded. Each FF asks for a further varint byte, and the data ends before the
  // first tag does.
  std::ofstream(garbage) << "\xff\xff\xff";
  CHECK(KVTLoadProtoModTime(&ZJINDIndoorBuildingProto::kZRCClass, garbage, &date) == nullptr);
  CHECK(date.has_value());  // the date of a regular file, whether or not it parses

  // Larger than any persisted message: not read at all (a sparse file of zeros).
  const fs::path huge = dir.path() / "huge";
  // The file has to exist before resize_file can extend it.
  std::ofstream(huge).close();
  // One byte past the limit, the smallest size that is refused.
  fs::resize_file(huge, kKVTMaxProtoFileSize + 1);
  {
    platform::oslog::ScopedCapture log;
    CHECK(KVTLoadProto(&ZJINDIndoorBuildingProto::kZRCClass, huge) == nullptr);
    // Said with the file and its size.
    REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
    CHECK_MESSAGE(log.messages()[0].find("Ignoring " + huge.native() + ": " +
                                         std::to_string(kKVTMaxProtoFileSize + 1) +
                                         " bytes is not a persisted message.") != std::string::npos,
                  log.messages());
  }

  // Saving where a directory stands fails and leaves it.
  CHECK_FALSE(KVTSaveProto(*Building("x", 1), dir.path()));
  CHECK(fs::is_directory(dir.path()));
}

TEST_CASE("messages cross between the two runtimes through their bytes") {
  const auto object = Building("b7", 4);
  maps::indoor::IndoorBuildingProto engine;
  REQUIRE(KVTConvertFromObjcProtoToCppProto(object.get(), &engine));
  CHECK(engine.id() == "b7");
  CHECK(engine.default_level_index() == 4);
  {
    // A message missing required fields does not convert, and says so.
    platform::oslog::ScopedCapture log;
    CHECK_FALSE(
        KVTConvertFromObjcProtoToCppProto(ZJINDIndoorBuildingProto::create().get(), &engine));
    // Required, not just checked, because the next check indexes the first message.
    REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
    CHECK_MESSAGE(log.messages()[0].find("Unable to convert <ZJINDIndoorBuildingProto") == 0,
                  log.messages());
  }

  engine.set_default_level_index(9);
  // Starts with no fields set, so whatever it holds after the merge came from the engine message.
  auto merged = Building("", 0);
  std::optional<Error> error;
  REQUIRE(KVTConvertFromCppProtoToObjcProto(engine, merged.get(), nullptr, &error));
  // The id set by the first conversion is still there, so the failed conversion in between did not
  // clear the engine message.
  CHECK(merged->id_p() == "b7");
  CHECK(merged->defaultLevelIndex() == 9);

  auto created =
      KVTCreateObjcProtoFromCppProto(engine, &ZJINDIndoorBuildingProto::kZRCClass, &error);
  REQUIRE(created != nullptr);
  CHECK(created->isEqual(*merged));
  std::optional<Error> noClass;
  CHECK(KVTCreateObjcProtoFromCppProto(engine, nullptr, &noClass) == nullptr);
  CHECK(noClass == Error(ZRCMessageErrorDomain, -100));
}

TEST_CASE("queues made with the kit's functions, and the thread's quality of service") {
  using platform::foundation::QualityOfService;
  auto utility = KVTDispatchQueueCreate("u", KVTDispatchQueueAttributes::kSerial);
  CHECK(utility->qualityOfService() == QualityOfService::kUtility);
  CHECK_FALSE(utility->isConcurrent());
  auto concurrent = KVTDispatchQueueCreateWithGlobalTarget(
      "c", KVTDispatchQueueAttributes::kConcurrent, QualityOfService::kBackground);
  CHECK(concurrent->isConcurrent());
  CHECK(concurrent->target() == platform::dispatch::Queue::global(QualityOfService::kBackground));
  CHECK(KVTDispatchQueueCreateWithTarget("t", KVTDispatchQueueAttributes::kSerial, utility)
            ->target() == utility);

  // The main thread keeps its class; another thread gets back what it had.
  CHECK(KVTDispatchSetCurrentThreadQOS(QualityOfService::kBackground) ==
        QualityOfService::kUnspecified);
  QualityOfService previous{}, restored{};
  // A new thread is used because its class can be changed, unlike the main thread's; join makes
  // both results readable here.
  std::thread([&] {
    previous = KVTDispatchSetCurrentThreadQOS(QualityOfService::kBackground);
    // Each call returns the class in force before it, so this one yields the background class set
    // by the call above while putting the earlier one back.
    restored = KVTDispatchSetCurrentThreadQOS(previous);
  }).join();
  CHECK(previous == QualityOfService::kDefault);
  CHECK(restored == QualityOfService::kBackground);
}
