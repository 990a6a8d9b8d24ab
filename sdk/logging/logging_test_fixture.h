#pragma once

// Test fixture of the maps log client and the map kit logger: log writers in a directory of
// the test's own, a registry with the session's stand-in network monitor and version tracker,
// defaults in a suite of the test's own, a main bundle of a first-party host, virtual time for
// the clock and the task scheduler, and a client made with them.

#include "platform_messages/zrc_object.h"
#include "sdk/logging/logged_events_for_test.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "testing/temp_directory.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTMapsApiExperimentParameters;
class KVTMapsRavelogClient;
class KVTx_RnvRavelogCountersDimensions;
class WZRPMapsApiEvent;
namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

struct MapsLoggingFixture {
  // The virtual clock's wall time at the start, in ms since 1970.
  static constexpr int64_t kStartMs = 1'735'689'600'000;

  MapsLoggingFixture();
  ~MapsLoggingFixture();

  // A client made as the services object makes it: API key "key", logging parameters of
  // version 9 with experiments 5 and 6, Metal, no developer choice, version "10.4.0".
  std::shared_ptr<KVTMapsRavelogClient> makeClient();
  void setCrashAdditionalMetadata(bool enabled);

  // What the client wrote so far: the map-API records of source 79, and the dimensions of
  // the realtime counter records of source 1482, in order.
  std::vector<ZRCRef<WZRPMapsApiEvent>> writtenEvents();
  std::vector<ZRCRef<KVTx_RnvRavelogCountersDimensions>> realtimeRecords();

  // Runs what the main run loop has due, without waiting.
  void pumpMainRunLoop();
  // Moves virtual time on, running what becomes due on the way.
  void advanceAndPump(int64_t ms);

  kvt_testing::TempDirectory scratch;
  LogDirectoryForTest logs;
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTestNetworkMonitor> monitor = std::make_shared<KVTTestNetworkMonitor>();
  std::shared_ptr<KVTTestServerVersionMetadataTracker> tracker =
      std::make_shared<KVTTestServerVersionMetadataTracker>();
  std::shared_ptr<platform::foundation::UserDefaults> defaults;
  std::shared_ptr<KVTMapsApiExperimentParameters> experiments;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  std::shared_ptr<KVTTestTaskScheduling> scheduler = std::make_shared<KVTTestTaskScheduling>(clock);
  std::shared_ptr<KVTMapsRavelogClient> client;
};
