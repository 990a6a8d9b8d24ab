#include "sdk/logging/logging_test_fixture.h"

#include "metrics/ravelog/ravelog_logger.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/logging_flags/ravelog_logging_metadata.schema.platform.h"
#include "schemas/logging_flags/server_version.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/analytics_logger.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/parameters/KVTMergedParameterGroups.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>

// The services are bound before makeClient, because the client reads the defaults and the bundle
// once in its constructor and looks for the session monitor right after it. A monitor bound later
// would not be observed by this client.
MapsLoggingFixture::MapsLoggingFixture() {
  platform::foundation::UserDefaults::setDirectory(scratch.path() / "defaults");
  defaults = platform::foundation::UserDefaults::initWithSuiteName("loggers");
  registry.bindInstance(&SRLGenerated_SharedUserDefaults_API, defaults);

  const auto bundlePath = scratch.path() / "Host.app";
  std::filesystem::create_directories(bundlePath);
  std::ofstream(bundlePath / "Info.strings") << "\"BundleIdentifier\" = \"com.orbano.hostapp\";\n";
  registry.bindInstance(&SRLGenerated_MainNSBundle_API,
                        platform::foundation::Bundle::bundleWithPath(bundlePath));

  registry.bindInstance(&SRLGenerated_KVTNetworkMonitoring_API, monitor);
  tracker->setInitialMetadata(LOGRNVServerVersionMetadata::create());
  registry.bindInstance(&SRLGenerated_KVTServerVersionMetadataTracking_API, tracker);
  experiments = KVTMapsApiExperimentParameters::init();
  registry.bindInstance(&SRLGenerated_KVTMapsApiExperimentParameters_API, experiments);

  // Times counted from kStartMs hold only if the clock starts there; a mismatch stops the test
  // before a client exists.
  REQUIRE(clock->currentTimeMillis() == kStartMs);
  KVTBindVirtualTime(registry, scheduler);
  client = makeClient();
}

MapsLoggingFixture::~MapsLoggingFixture() {
  // Dropped first, so that the client does not write to the defaults after the synchronize below.
  client.reset();
  // The defaults writer works on a thread of its own: the last writes land now, before the
  // scratch directory is removed, not into a directory being removed. The standard defaults
  // take their file from the directory set when they are first asked for, which may be this
  // scratch directory (the services ask for them while the fixture lives).
  defaults->synchronize();
  platform::foundation::UserDefaults::standardUserDefaults()->synchronize();
  platform::foundation::UserDefaults::setDirectory({});
}

std::shared_ptr<KVTMapsRavelogClient> MapsLoggingFixture::makeClient() {
  auto parameters = KVTx_RNVLoggingParametersProto::create();
  parameters->experimentIdArray()->addValue(5);
  parameters->experimentIdArray()->addValue(6);
  parameters->ravelogLoggingMetadata()->setClientParametersVersion(9);
  auto made = KVTMapsRavelogClient::initWithAPIKey(
      "key", parameters, KVTMapsRavelogClient::kRendererMetal,
      KVTMapsRavelogClient::kRendererUnspecified, "10.4.0", nullptr);
  // Until this call the client would take its time from the session clock in the registry.
  made->setTimingClock(clock);
  return made;
}

// Changes the shared experiment parameters, not the client. The client asks them for the flag at
// each crash count, so a change also reaches clients already made.
void MapsLoggingFixture::setCrashAdditionalMetadata(bool enabled) {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(RNVParameterGroupProto_Type_MapsApiExperiment);
  group->setHash_p(1);
  group->mapsApiExperimentParameters()->setEnableCrashAdditionalMetadata(enabled);
  experiments->updateParameterGroupWithProto(group.get());
}

// The wait comes before the read because writes may still be pending. A payload that does not
// parse fails the test instead of being skipped.
std::vector<ZRCRef<WZRPMapsApiEvent>> MapsLoggingFixture::writtenEvents() {
  client->ravelogLogger()->waitForPendingWrites();
  std::vector<ZRCRef<WZRPMapsApiEvent>> events;
  for (const auto& logged : logs.eventsOfSource(kKVTMapsApiLogSource)) {
    std::optional<platform::foundation::Error> error;
    auto event = WZRPMapsApiEvent::parseFromData(logged.event->sourceExtension(), &error);
    REQUIRE(event);
    events.push_back(event);
  }
  return events;
}

// Unpacks two layers: the log event carries a counters message, which in turn carries the
// dimensions as serialized bytes. Counters that were incremented but not yet flushed do not show
// up here.
std::vector<ZRCRef<KVTx_RnvRavelogCountersDimensions>> MapsLoggingFixture::realtimeRecords() {
  client->realtimeLogger()->waitForPendingWrites();
  std::vector<ZRCRef<KVTx_RnvRavelogCountersDimensions>> records;
  for (const auto& logged : logs.eventsOfSource(kKVTRealtimeCountersLogSource)) {
    std::optional<platform::foundation::Error> error;
    auto counters = KVTx_RXKCCounters::parseFromData(logged.event->sourceExtension(), &error);
    REQUIRE(counters);
    auto dimensions =
        KVTx_RnvRavelogCountersDimensions::parseFromData(counters->dimensionsInstance(), &error);
    REQUIRE(dimensions);
    records.push_back(dimensions);
  }
  return records;
}

void MapsLoggingFixture::pumpMainRunLoop() {
  KVTPumpMainRunLoop();
}

void MapsLoggingFixture::advanceAndPump(int64_t ms) {
  scheduler->advance(ms);
}
