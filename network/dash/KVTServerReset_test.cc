/*
 * Exercises the reset controller and the server version tracker against real user defaults kept in
 * a temporary directory. The reset tests feed thresholds to a controller with a fixed jitter, then
 * look at three effects: whether the parameters file still exists, which next allowed time was
 * stored and what the recording logger received. The tracker tests merge version lists and compare
 * both the in-memory map and the serialized bytes in the defaults. Each case builds its own
 * fixture, so no stored time or version carries over to the next.
 */
#include "network/dash/KVTServerResetControllerImpl.h"
#include "network/dash/KVTServerVersionMetadataTrackerImpl.h"
#include "platform/foundation/data.h"
#include "platform/foundation/user_defaults.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/crash_loop.schema.platform.h"
#include "schemas/logging_flags/server_version.schema.platform.h"
#include "schemas/mobile_protocol/reset_signal.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace kvt_server_reset_test {

using platform::foundation::UserDefaults;

// One logger call flattened to plain numbers. The recovery signal's fields are copied out during
// the call, so the tests never hold the dimensions pointer after it returns.
struct LoggedCounter {
  int32_t counter;
  int64_t bucket;
  int32_t action;
  int32_t darkLaunchAction;
  int32_t trigger;
};

class RecordingResetLogger final : public KVTServerResetLogging {
 public:
  // Reads the dimensions and their recovery signal without a null check, so it can only record
  // calls that carry both.
  void logRealtimeEventCounter(int32_t counter, int64_t bucket,
                               const KVTx_RnvRavelogCountersDimensions* dimensions) override {
    const LOGRNVRecoverySignal* signal = dimensions->recoverySignal();
    logged.push_back(
        {counter, bucket, signal->action(), signal->darkLaunchRecoveryAction(), signal->trigger()});
  }
  std::vector<LoggedCounter> logged;
};

// Sets up a controller whose parameters were last fulfilled at 1000, with no next allowed time
// stored and the reset action left disabled. With the stored or supplied allowed time at 0, a
// threshold therefore has to be at least 1001 to qualify.
struct ResetFixture {
  ResetFixture() {
    // The parameters store reaches the connection through the registry; a stand-in connection
    // never answers, as no request here needs one.
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    // The directory is set before the suite is opened, so that the suite belongs to this fixture's
    // temporary directory.
    UserDefaults::setDirectory(directory.path());
    defaults = UserDefaults::initWithSuiteName("reset");
    parametersFile = directory.path() / "ServerControlledParams";
    // The content is irrelevant to the checks; the file only has to exist so that its deletion can
    // be observed.
    std::ofstream(parametersFile) << "persisted";
    parameters = KVTClientParameters::initWithStoragePath(parametersFile);
    parameters->setLastServerFulfillmentTimestampSeconds(1000);
    // Fixing J at 42 makes the stored time exact: a threshold T must give T + 642.
    controller = KVTServerResetControllerImpl::initWithClientParameters(
        parameters, logger, defaults, [] { return int64_t{42}; });
  }
  // Changes are written off the test's thread, later: before the directory goes.
  ~ResetFixture() { defaults->synchronize(); }
  int64_t allowedTime() const {
    return defaults->integerForKey(kNextAllowedResetTimeUserDefaultsKey);
  }

  // Members are destroyed in reverse order, so the controller, parameters and defaults go before
  // the directory and the registry they were set up with. Keep the registry and directory declared
  // ahead of them.
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  kvt_testing::TempDirectory directory;
  std::shared_ptr<UserDefaults> defaults;
  std::filesystem::path parametersFile;
  std::shared_ptr<KVTClientParameters> parameters;
  // Created by its initializer, hence already set when the constructor body hands it to the
  // controller.
  std::shared_ptr<RecordingResetLogger> logger = std::make_shared<RecordingResetLogger>();
  std::shared_ptr<KVTServerResetControllerImpl> controller;
};

TEST_CASE("a qualifying reset signal deletes the parameters and stores T + J + 600") {
  ResetFixture f;
  f.controller->setResetActionEnabled(true);
  // The threshold 2000 is later than both this 1500 and the last fulfilment at 1000, so both
  // conditions hold.
  f.defaults->setInteger(1500, kNextAllowedResetTimeUserDefaultsKey);
  auto signal = KVTx_RNVRResetSignal::create();
  signal->setClientParametersRefetchThresholdServerTimestampSeconds(2000);
  f.controller->resetPersistedClientParametersIfNeededWithResetSignal(signal.get());
  CHECK_FALSE(std::filesystem::exists(f.parametersFile));
  CHECK(f.allowedTime() == 2000 + 42 + 600);
  // REQUIRE ends the case here if nothing was logged; a CHECK would go on to index an empty
  // vector.
  REQUIRE(f.logger->logged.size() == 1);
  CHECK(f.logger->logged[0].counter == 5);
  CHECK(f.logger->logged[0].bucket == 0);
  CHECK(f.logger->logged[0].trigger == 2);
  // A real reset is recorded as action 1 with dark-launch action 0; the disabled case further down
  // expects the two swapped.
  CHECK(f.logger->logged[0].action == 1);
  CHECK(f.logger->logged[0].darkLaunchAction == 0);

  // The same threshold again is now before the allowed time.
  f.controller->resetPersistedClientParametersIfNeededWithResetSignal(signal.get());
  CHECK(f.logger->logged.size() == 1);
}

TEST_CASE(
    "signals that are not after both the allowed time and the last fulfilment change nothing") {
  struct Case {
    const char* what;
    int64_t allowed;
    int64_t threshold;
  };
  // Both comparisons are strict, so equality is tested beside the smaller value. In the first two
  // rows 2000 is later than the fulfilment at 1000 and only the allowed time blocks it; in the
  // last two the allowed time is 0 and only the fulfilment blocks.
  const Case cases[] = {
      {"threshold at the allowed time", 2000, 2000},
      {"threshold before the allowed time", 2500, 2000},
      {"threshold at the last fulfilment", 0, 1000},
      {"threshold before the last fulfilment", 0, 999},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // A fresh fixture for each row keeps a wrongly deleted file or stored time from affecting the
    // next row.
    ResetFixture f;
    f.controller->setResetActionEnabled(true);
    // The block supplies the allowed time in place of the user defaults, which stay empty.
    f.controller->resetPersistedClientParametersIfNeededWithTimestamp(c.threshold,
                                                                      [&] { return c.allowed; });
    CHECK(std::filesystem::exists(f.parametersFile));
    // Still 0 because nothing was ever stored; c.allowed came only from the block.
    CHECK(f.allowedTime() == 0);
    CHECK(f.logger->logged.empty());
  }
  ResetFixture f;
  f.controller->resetPersistedClientParametersIfNeededWithResetSignal(nullptr);
  CHECK(f.logger->logged.empty());
  CHECK_FALSE(f.controller->shouldEvaluateResetSignal(nullptr));
}

TEST_CASE("with the reset action disabled a qualifying signal is only recorded") {
  ResetFixture f;
  // The fixture never enables the action, so this case also pins down that a new controller starts
  // with it disabled.
  auto signal = KVTx_RNVRResetSignal::create();
  signal->setClientParametersRefetchThresholdServerTimestampSeconds(5000);
  f.controller->resetPersistedClientParametersIfNeededWithResetSignal(signal.get());
  CHECK(std::filesystem::exists(f.parametersFile));
  // 5000 + 42 + 600. The time advances although nothing was deleted, so a repeated signal is held
  // back in this mode too.
  CHECK(f.allowedTime() == 5642);
  REQUIRE(f.logger->logged.size() == 1);
  CHECK(f.logger->logged[0].action == 0);
  CHECK(f.logger->logged[0].darkLaunchAction == 1);
}

TEST_CASE("a threshold at the top of the range saturates the next allowed time") {
  ResetFixture f;
  // Adding 642 to INT64_MAX - 10 would overflow a signed 64-bit value, so the sum must stop at
  // INT64_MAX. The null block also shows that a caller may omit the allowed time.
  f.controller->resetPersistedClientParametersIfNeededWithTimestamp(INT64_MAX - 10, nullptr);
  CHECK(f.allowedTime() == INT64_MAX);
  // The same threshold is now below the saturated time, so the log count stays at one.
  f.controller->resetPersistedClientParametersIfNeededWithTimestamp(
      INT64_MAX - 10, [&] { return f.allowedTime(); });
  CHECK(f.logger->logged.size() == 1);
}

// Builds a version list in the order given. Tests also compare its serialized bytes, so the order
// of the pairs matters there.
ZRCRef<LOGRNVServerVersionMetadata> Metadata(std::vector<std::pair<int32_t, int64_t>> servers) {
  auto metadata = LOGRNVServerVersionMetadata::create();
  for (auto [tag, version] : servers) {
    auto entry = LOGRNVNamedServerVersion::create();
    entry->setServerTag(tag);
    entry->setServerVersion(version);
    metadata->seenServersArray()->addObject(entry);
  }
  return metadata;
}

struct TrackerFixture {
  TrackerFixture() {
    UserDefaults::setDirectory(directory.path());
    defaults = UserDefaults::initWithSuiteName("tracker");
  }
  // Changes are written off the test's thread, later: before the directory goes.
  ~TrackerFixture() { defaults->synchronize(); }
  // The raw saved bytes, or an empty string when the key is absent.
  std::string saved() const {
    auto data = defaults->dataForKey(kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey);
    return data == nullptr ? std::string() : std::string(data->view());
  }
  kvt_testing::TempDirectory directory;
  std::shared_ptr<UserDefaults> defaults;
};

using VersionMap = std::vector<std::pair<int32_t, int64_t>>;

TEST_CASE("the tracker keeps the highest version per server and saves only on a change") {
  TrackerFixture f;
  auto tracker = KVTServerVersionMetadataTrackerImpl::initWithUserDefaults(f.defaults);
  tracker->updateWithServerVersionMetadata(Metadata({{1, 10}, {2, 20}}));
  CHECK(tracker->serverToMaximumVersionMap() == VersionMap{{1, 10}, {2, 20}});
  const std::string first = f.saved();
  CHECK(first == std::string(Metadata({{1, 10}, {2, 20}})->data()->view()));

  // Removing the saved value makes any later save visible: the key stays absent unless the tracker
  // writes again.
  f.defaults->removeObjectForKey(kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey);
  // Version 9 is below the known 10 and 20 equals the known 20; neither counts as a change.
  tracker->updateWithServerVersionMetadata(Metadata({{1, 9}, {2, 20}}));
  CHECK(f.saved().empty());
  // Only server 2 is in this update, yet the save must hold server 1 as well, since the whole
  // merged map is written.
  tracker->updateWithServerVersionMetadata(Metadata({{2, 21}}));
  CHECK(tracker->serverToMaximumVersionMap() == VersionMap{{1, 10}, {2, 21}});
  CHECK(f.saved() == std::string(Metadata({{1, 10}, {2, 21}})->data()->view()));
}

TEST_CASE("the initial value is what the previous run saved, whatever this run sees") {
  TrackerFixture f;
  // Plays the part of the previous run by putting its bytes in the defaults before the tracker
  // exists.
  f.defaults->setObject(
      platform::foundation::Data::create(std::string(Metadata({{7, 70}})->data()->view())),
      kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey);
  auto tracker = KVTServerVersionMetadataTrackerImpl::initWithUserDefaults(f.defaults);
  // This run saves before anyone asked for the previous run's value.
  tracker->updateWithServerVersionMetadata(Metadata({{7, 71}, {8, 80}}));
  auto initial = tracker->serverVersionMetadataOnlyUsingInitialValue(true);
  REQUIRE(initial != nullptr);
  CHECK(initial->isEqual(*Metadata({{7, 70}})));
  // Another save must not refresh the initial value, which is read once per tracker.
  tracker->updateWithServerVersionMetadata(Metadata({{9, 90}}));
  CHECK(tracker->serverVersionMetadataOnlyUsingInitialValue(true)->isEqual(*Metadata({{7, 70}})));
  CHECK(tracker->serverVersionMetadataOnlyUsingInitialValue(false)->isEqual(
      *Metadata({{7, 71}, {8, 80}, {9, 90}})));

  // Unparsable saved bytes give no initial value.
  f.defaults->setObject(platform::foundation::Data::create(std::string("\xff", 1)),
                        kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey);
  // A new tracker is needed, as the first one has already loaded its initial value. The lone byte
  // 0xff announces a varint that never continues, so parsing fails.
  CHECK(KVTServerVersionMetadataTrackerImpl::initWithUserDefaults(f.defaults)
            ->serverVersionMetadataOnlyUsingInitialValue(true) == nullptr);
}

TEST_CASE("two writers merging the same servers leave the highest versions in memory and on disk") {
  TrackerFixture f;
  auto tracker = KVTServerVersionMetadataTrackerImpl::initWithUserDefaults(f.defaults);
  constexpr int kRounds = 200;
  // One writer climbs the even versions, the other the odd ones, of the same two servers.
  auto writer = [&](int64_t parity) {
    // With 200 rounds the even writer ends at 398 and the odd one at 399, so 399 must win
    // whichever thread finishes last.
    for (int64_t i = 0; i < kRounds; ++i) {
      const int64_t version = 2 * i + parity;
      tracker->updateWithServerVersionMetadata(Metadata({{1, version}, {2, version}}));
    }
  };
  // The lambda refers to the tracker by reference, so both threads are joined before the results
  // are read and before the tracker goes out of scope.
  std::thread even(writer, 0);
  std::thread odd(writer, 1);
  even.join();
  odd.join();
  const int64_t highest = 2 * (kRounds - 1) + 1;
  CHECK(tracker->serverToMaximumVersionMap() == VersionMap{{1, highest}, {2, highest}});
  CHECK(f.saved() == std::string(Metadata({{1, highest}, {2, highest}})->data()->view()));
}

}  // namespace kvt_server_reset_test
