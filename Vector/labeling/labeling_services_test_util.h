#pragma once

// The session's services a labels provider reaches once it has a renderer (parameters, flags,
// network monitoring, analytics, tiles), as stand-ins, for the tests of what it builds then.

#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTTilesProviderImpl.h"

#include <memory>

namespace kvtcore::vector::testing {

struct LabelingServices {
  LabelingServices() {
    KVTBindVirtualTime(
        registry, std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>()));
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API,
                          std::make_shared<KVTTestNetworkMonitor>());
    registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, analytics);
    KVTInstallTilesProvider();
  }
  ~LabelingServices() { KVTSetTilesProvider(previous); }

  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTilesProvider> previous = KVTInstalledTilesProvider();
  std::shared_ptr<RecordingAnalyticsLogger> analytics =
      std::make_shared<RecordingAnalyticsLogger>();
};

}  // namespace kvtcore::vector::testing
