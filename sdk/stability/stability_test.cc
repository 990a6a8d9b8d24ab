/*
 * Tests the launch stability file and the recovery that acts on it, mostly by comparing whole file
 * contents. The file is a row of 32-bit words: the version, 1, and then one counter per launch
 * segment. Entering a segment raises its counter and leaving it clears the counter, so a counter
 * still set when no launch is running tells of a launch that died there. The tests plant such
 * files or kill a child process, open a new controller as the next launch would, and check its
 * verdict, its delegate call and the file it writes.
 */
#include "platform/foundation/file_io.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/crash_loop.schema.platform.h"
#include "sdk/logging/logging_test_fixture.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/stability/KVTLaunchStabilityController.h"
#include "sdk/stability/KVTSDKRecoveryController.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvt_stability_stability_test {

// Copies the words in the machine's own byte order. With three segments, Words({1, 0, 2, 0}) is 16
// bytes: version 1, then the counters 0, 2 and 0 for segments 0, 1 and 2.
std::string Words(std::initializer_list<int32_t> words) {
  std::string bytes(words.size() * 4, '\0');
  std::memcpy(bytes.data(), std::data(words), bytes.size());
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::filesystem::path& path) {
  // A read that yields nothing becomes a text that equals no file built by Words, so the
  // comparison fails and shows the reason.
  return platform::foundation::ReadFileAtMost(path, 1024, nullptr).value_or("<missing>");
}

struct RecordingDelegate final : KVTLaunchStabilityControllerDelegate {
  void launchStabilityControllerDidDetectLaunchFailure(KVTLaunchStabilityController&) override {
    ++calls;
  }
  int calls = 0;
};

TEST_CASE("entering and exiting a launch segment rewrites the stability file at once") {
  kvt_testing::TempDirectory dir;
  const auto file = dir.path() / "stability.dat";
  auto controller = KVTLaunchStabilityController::initWithFileURL(file, 3);
  CHECK_FALSE(controller->previousLaunchFailed());

  controller->enterLaunchSegment(1);
  const std::string entered = ReadFile(file);
  // Spelled out byte by byte to fix the order on disk, low byte first. Words follows the host and
  // could not show a difference. The third group of four is the counter of segment 1.
  const unsigned char expected[] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  CHECK(entered == std::string(reinterpret_cast<const char*>(expected), sizeof expected));
  CHECK(std::filesystem::exists(file));

  controller->exitLaunchSegment(1);
  CHECK(ReadFile(file) == Words({1, 0, 0, 0}));

  // Out of range: nothing changes.
  auto error = controller->incrementCrashCount(1, 3);
  REQUIRE(error.has_value());
  CHECK(error->domain() == kKVTLaunchStabilityErrorDomain);
  CHECK(error->code() == kKVTLaunchStabilityErrorSegmentOutOfRange);
  CHECK(controller->incrementCrashCount(1, -1)->code() ==
        kKVTLaunchStabilityErrorSegmentOutOfRange);
  CHECK(ReadFile(file) == Words({1, 0, 0, 0}));
}

TEST_CASE("another process inside its launch is no failed launch; one that died inside is") {
  kvt_testing::TempDirectory dir;
  const auto file = dir.path() / "stability.dat";
  int ready[2];
  REQUIRE(::pipe(ready) == 0);
  // A real second process is needed: the controller has to tell a counter whose owner is still
  // running from one whose owner is dead, and the file's words are the same in both cases.
  const pid_t child = ::fork();
  REQUIRE(child >= 0);
  if (child == 0) {
    // Inside its launch until it is killed there.
    KVTLaunchStabilityController launching(file, 3);
    launching.enterLaunchSegment(0);
    (void)!::write(ready[1], "x", 1);
    // Loops because pause returns after a handled signal. The child must never leave this block,
    // or it would go on to run the parent's checks.
    for (;;) ::pause();
  }
  char byte = 0;
  // Blocks until the child has entered its segment, so the file check below cannot run too early.
  REQUIRE(::read(ready[0], &byte, 1) == 1);
  ::close(ready[0]);
  ::close(ready[1]);
  // Its counter is in the file, but it is launching right now.
  CHECK(ReadFile(file) == Words({1, 1, 0, 0}));
  {
    // Its own scope ends this controller before the child is killed, so the verdict afterwards
    // comes from one that reads the file anew.
    KVTLaunchStabilityController meanwhile(file, 3);
    CHECK_FALSE(meanwhile.previousLaunchFailed());
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Made only after waitpid has returned, when the child is certainly gone and can no longer count
  // as launching.
  KVTLaunchStabilityController after(file, 3);
  CHECK(after.previousLaunchFailed());
  CHECK(after.unsuccessfulExecutionsOfLaunchSegment(0) == 1);
  // A launch that ends its segments leaves neither a counter nor the lock.
  after.enterLaunchSegment(1);
  after.exitLaunchSegment(1);
  // This controller never entered segment 0. Leaving it clears the counter inherited from the
  // killed child, without which the next controller would still report a failure.
  after.exitLaunchSegment(0);
  CHECK_FALSE(KVTLaunchStabilityController(file, 3).previousLaunchFailed());
}

TEST_CASE("the previous launch's counters are read from a valid file only") {
  struct Case {
    const char* name;
    std::string file;
    bool failed;
    int32_t segment1;
    int32_t segment2;
    int64_t readError;  // 0: valid
  };
  // For three segments a full file has four words. A shorter one of whole words is accepted if it
  // holds at least one counter: {1, 0, 3} gives segment 1 the value 3 and segment 2 the value -1,
  // meaning no counter. Five words are one too many. A rejected file counts as no failure, and its
  // segments read 0.
  const Case cases[] = {
      {"two launches died in segment 1", Words({1, 0, 2, 0}), true, 2, 0, 0},
      {"an older file with two counters", Words({1, 0, 3}), true, 3, -1, 0},
      {"clean", Words({1, 0, 0, 0}), false, 0, 0, 0},
      {"too long for three segments", Words({1, 0, 2, 0, 0}), false, 0, 0,
       kKVTLaunchStabilityErrorInvalidFile},
      {"far too long", std::string(1 << 20, '\1'), false, 0, 0,
       kKVTLaunchStabilityErrorInvalidFile},
      {"wrong version", Words({2, 0, 2, 0}), false, 0, 0, kKVTLaunchStabilityErrorWrongVersion},
      {"not whole words", Words({1, 0, 2}) + "x", false, 0, 0, kKVTLaunchStabilityErrorInvalidFile},
      {"version only", Words({1}), false, 0, 0, kKVTLaunchStabilityErrorInvalidFile},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    kvt_testing::TempDirectory dir;
    const auto file = dir.path() / "stability.dat";
    WriteFile(file, c.file);
    auto controller = KVTLaunchStabilityController::initWithFileURL(file, 3);
    std::optional<platform::foundation::Error> error;
    const bool valid = controller->readBufferFromFile(&error).has_value();
    CHECK(valid == (c.readError == 0));
    if (!valid) CHECK(error->code() == c.readError);
    CHECK(controller->previousLaunchFailed() == c.failed);
    CHECK(controller->unsuccessfulExecutionsOfLaunchSegment(1) == c.segment1);
    CHECK(controller->unsuccessfulExecutionsOfLaunchSegment(2) == c.segment2);
    // After a valid read, segment 3 lies past the last counter and gives -1. After a rejected one,
    // even a segment within range gives 0, not -1.
    CHECK(controller->unsuccessfulExecutionsOfLaunchSegment(valid ? 3 : 2) == (valid ? -1 : 0));

    // The next write leaves a valid file of this controller's size, keeping what it read.
    controller->enterLaunchSegment(0);
    // Entering segment 0 raises its counter from 0 to 1 and carries segment 1 over. The older file
    // {1, 0, 3} therefore grows to {1, 1, 3, 0}, while a rejected file is replaced by {1, 1, 0,
    // 0}.
    CHECK(ReadFile(file) == Words({1, 1, std::max(c.segment1, 0), 0}));
    // The previous launch stays described after entering.
    CHECK(controller->previousLaunchFailed() == c.failed);
  }
}

TEST_CASE("the delegate hears of a failed launch only before a segment is entered") {
  kvt_testing::TempDirectory dir;
  const auto file = dir.path() / "stability.dat";
  WriteFile(file, Words({1, 0, 1, 0}));
  RecordingDelegate delegate;

  auto before = KVTLaunchStabilityController::initWithFileURL(file, 3);
  // A null delegate is accepted and does not use up the report: the next call still reaches the
  // real one.
  before->checkForUnsuccessfulLaunchWithDelegate(nullptr);
  before->checkForUnsuccessfulLaunchWithDelegate(&delegate);
  CHECK(delegate.calls == 1);
  CHECK(before->consecutiveLaunchFailures() == 1);

  auto after = KVTLaunchStabilityController::initWithFileURL(file, 3);
  // Raises segment 2 from 0 to 1. With the 1 already in segment 1 the failure count becomes 2, yet
  // the delegate stays silent because this launch is now under way.
  after->enterLaunchSegment(2);
  after->checkForUnsuccessfulLaunchWithDelegate(&delegate);
  CHECK(delegate.calls == 1);
  CHECK(after->consecutiveLaunchFailures() == 2);

  after->resetMetadataForAllLaunchSegments();
  CHECK(ReadFile(file) == Words({1, 0, 0, 0}));

  auto block = std::function<std::shared_ptr<int>()>([&] {
    // Checked from inside the block: the segment must already be entered on disk while the block
    // runs, and be cleared again once it has returned.
    CHECK(ReadFile(file) == Words({1, 1, 0, 0}));
    return std::make_shared<int>(7);
  });
  CHECK(*after->performLaunchSegment<int>(0, block) == 7);
  CHECK(ReadFile(file) == Words({1, 0, 0, 0}));
  CHECK(after->performLaunchSegment<int>(0, {}) == nullptr);
}

TEST_CASE("a file that cannot be written reports the write error") {
  kvt_testing::TempDirectory dir;
  auto controller =
      KVTLaunchStabilityController::initWithFileURL(dir.path() / "missing" / "stability.dat", 3);
  CHECK(controller->incrementCrashCount(1, 0)->code() == kKVTLaunchStabilityErrorWriteFailed);
  auto noFile = KVTLaunchStabilityController::initWithFileURL({}, 3);
  CHECK(noFile->incrementCrashCount(1, 0)->code() == kKVTLaunchStabilityErrorNoFileURL);
  std::optional<platform::foundation::Error> error;
  // With no file URL, writing and reading fail differently: the write names the missing URL, the
  // read reports an invalid file.
  CHECK_FALSE(noFile->readBufferFromFile(&error).has_value());
  CHECK(error->code() == kKVTLaunchStabilityErrorInvalidFile);
}

TEST_CASE("two failed launches clear the cached data and report it once per SDK") {
  struct Case {
    const char* name;
    std::string counters;
    int32_t count;
    bool cleared;
  };
  // Clearing starts at a count of 2. The older file holds a 2 as well, but lacks the third
  // counter, and the count expected from it is 1, so its caches stay.
  const Case cases[] = {
      {"one failure", Words({1, 0, 1, 0}), 1, false},
      {"two failures", Words({1, 0, 2, 0}), 2, true},
      {"two failures in an older file", Words({1, 0, 2}), 1, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    MapsLoggingFixture fixture;
    kvt_testing::TempDirectory dir;
    const auto params = dir.path() / "ServerControlledParams";
    const auto caches = dir.path() / "caches";
    // The caches get a subdirectory and a plain file, so that clearing has to remove both kinds
    // while keeping the caches directory itself.
    std::filesystem::create_directories(caches / "Tiles");
    WriteFile(caches / "entry", "x");
    WriteFile(params, "stored");
    WriteFile(dir.path() / "stability.dat", c.counters);

    auto stability = KVTLaunchStabilityController::initWithFileURL(dir.path() / "stability.dat", 3);
    auto recovery = KVTSDKRecoveryController::initWithClientParametersPath(params, caches);
    // The recovery controller is the delegate here. No segment has been entered, so the failed
    // launch reaches it and any clearing is done when this call returns.
    stability->checkForUnsuccessfulLaunchWithDelegate(recovery.get());
    CHECK(recovery->consecutiveCrashCount() == c.count);
    CHECK(recovery->activatedRecoveryAction() ==
          (c.cleared ? KVTSDKRecoveryActionClearCache : KVTSDKRecoveryActionNone));
    CHECK(std::filesystem::exists(params) == !c.cleared);
    CHECK(std::filesystem::is_empty(caches) == c.cleared);
    CHECK(std::filesystem::exists(caches));

    KVTMapsRavelogClient& client = *fixture.client;
    // Three calls but two names: the repeated "MapsSDK" adds no record, which gives the two
    // records expected below.
    recovery->logRecoveryActionWithLogger(client, "MapsSDK");
    recovery->logRecoveryActionWithLogger(client, "MapsSDK");
    recovery->logRecoveryActionWithLogger(client, "NavSDK");
    auto records = fixture.realtimeRecords();
    if (!c.cleared) {
      CHECK(records.empty());
      continue;
    }
    REQUIRE(records.size() == 2);
    for (const auto& record : records) {
      REQUIRE(record->hasRecoverySignal());
      const LOGRNVRecoverySignal* signal = record->recoverySignal();
      CHECK(signal->trigger() == 1);
      CHECK(signal->action() == 6);
      CHECK(signal->crashLoopCount()->type() == 1);
      CHECK(signal->crashLoopCount()->consecutiveCrashCount() == 2);
    }
  }
}

TEST_CASE("recovery actions have names") {
  CHECK(KVTStringFromSDKRecoveryAction(0) == "None");
  CHECK(KVTStringFromSDKRecoveryAction(1) == "ClearCache");
  CHECK(KVTStringFromSDKRecoveryAction(7) == "Unknown");
}
}  // namespace kvt_stability_stability_test
