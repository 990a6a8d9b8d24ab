/*
 * Turns usage and service-level events into map-API records and keeps the realtime process
 * counters. Events share one path: writeEvent drops what is disabled or throttled,
 * mapsApiEventUpdatedForLogEvent adds the application and renderer context, and logMapsApiEvent
 * hands the record to the writer. Counters gather in memory until a flush sends them to a second
 * writer, and each accepted increment also sends an SLI event down the first path. Methods here
 * release mutex_ before they call others that take it; the previous-times dictionary in the
 * defaults has a lock of its own.
 */
#include "sdk/logging/maps_ravelog_client.h"

#include "metrics/ravelog/ravelog_counters.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "metrics/ravelog/ravelog_uploader.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_values.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform/uikit/application.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/geo_sdk_payload.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTCellularInfo.h"
#include "sdk/device/KVTDASHClientConfiguration.h"
#include "sdk/device/KVTSystemInfo.h"
#include "sdk/interfaces/network.h"
#include "sdk/logging/analytics_logger.h"
#include "sdk/logging/counter_names.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/logging/raw_enum_field.h"
#include "sdk/parameters/KVTMergedParameterGroups.h"
#include "sdk/time/KVTClock.h"

#include <string>

namespace {

using platform::foundation::MutexLock;

constexpr int32_t kNetworkTypeDisconnected = 1;
constexpr int32_t kSdkTypeTestRig = 0;
constexpr int32_t kSdkTypeMaps = 1;
constexpr int32_t kSdkTypeNav = 2;
constexpr char kFirstPartyPrefix[] = "com.orbano";
constexpr char kTestRigKey[] = "TestRig";

// Field numbers of the records filled from numbers the kit does not choose.
constexpr uint32_t kEventNetworkTypeField = 17;
constexpr uint32_t kEventCellNetworkTypeField = 18;
constexpr uint32_t kAttributesRendererUsedField = 2;
constexpr uint32_t kAttributesUserRendererChoiceField = 3;
constexpr uint32_t kAttributesPanoramaRendererUsedField = 6;

// Both writers of the client come from here and differ in source, anonymity and QoS tier. The
// event writer is anonymous, the realtime one is not.
std::shared_ptr<KVTx_RVQRavelogLogger> MakeWriter(int32_t source, bool anonymous, int qosTier) {
  auto configuration = KVTx_RVQRavelogLoggerConfiguration::initWithLogSource(source);
  configuration->setLoggerLevelComplianceDataProvider(
      KVTMapsProductComplianceDataProvider::create());
  configuration->setAnonymous(anonymous);
  configuration->setQosTier(qosTier);
  return KVTx_RVQRavelogLogger::initWithConfiguration(std::move(configuration));
}

// Called once, from the constructor, and kept in a const member, so the bundle must be bound
// before the client is made. A missing bundle or key counts as false.
bool ReadIsTestRig() {
  auto bundle = InjectMainNSBundle();
  if (!bundle) return false;
  auto value = bundle->objectForInfoDictionaryKey(kTestRigKey);
  return value && platform::foundation::StringBoolValue(*value);
}

std::shared_ptr<KVTNetworkMonitoring> SessionNetworkMonitor() {
  return InjectOptionalKVTNetworkMonitoring(SRLMakeKVTMapSessionIDForInjection());
}

}  // namespace

constinit const platform::foundation::ObjectClass KVTMapsRavelogClient::kClass{
    "KVTMapsRavelogClient", &platform::foundation::Object::kClass};

// The bundle flag and the user defaults are looked up once here and stay fixed for the client's
// life. The keys of throttledSLIEventCounters_ decide which event types are throttled, since
// passesThrottle lets a type without an entry through; a new throttled type needs an entry in this
// list.
KVTMapsRavelogClient::KVTMapsRavelogClient(Private, std::string apiKey,
                                           ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams,
                                           int32_t rendererUsed, int32_t developerRendererChoice,
                                           std::string sdkVersion,
                                           std::shared_ptr<KVTx_RVQRavelogUploader> ravelogUploader)
    : sdkVersion_(std::move(sdkVersion)), apiKey_(std::move(apiKey)),
      ravelogLogger_(MakeWriter(kKVTMapsApiLogSource, /*anonymous=*/true, 0)),
      realtimeRavelogCounters_(KVTx_RVQRavelogCounters::create()),
      ravelogUploader_(std::move(ravelogUploader)), isTestRig_(ReadIsTestRig()),
      rendererUsed_(rendererUsed), developerRendererChoice_(developerRendererChoice),
      userDefaults_(InjectSharedUserDefaults()), loggingParams_(std::move(loggingParams)),
      realtimeLogger_(MakeWriter(kKVTRealtimeCountersLogSource, false, kKVTRealtimeQosTier)),
      throttledSLIEventCounters_{{kKVTMapTileLoadEventType, 0},
                                 {kKVTMapLabelLoadEventType, 0},
                                 {kKVTMapFramerateSnapshotEventType, 0}} {}

// The callbacks hold weak pointers, so a notification that arrives during destruction finds no
// client and does nothing. Removing the tokens keeps dead observers from piling up in the shared
// notification center.
KVTMapsRavelogClient::~KVTMapsRavelogClient() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  for (const auto& token : observers_) center->removeObserver(token);
}

// Made in two steps because shared_from_this works only once a shared_ptr owns the object; calling
// observeNotifications from the constructor would fail.
std::shared_ptr<KVTMapsRavelogClient> KVTMapsRavelogClient::initWithAPIKey(
    std::string apiKey, ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams, int32_t rendererUsed,
    int32_t developerRendererChoice, std::string sdkVersion,
    std::shared_ptr<KVTx_RVQRavelogUploader> ravelogUploader) {
  auto client = std::make_shared<KVTMapsRavelogClient>(
      Private{}, std::move(apiKey), std::move(loggingParams), rendererUsed, developerRendererChoice,
      std::move(sdkVersion), std::move(ravelogUploader));
  client->observeNotifications();
  return client;
}

// Runs once, before the client is handed out, so observers_ needs no lock. The callbacks capture a
// weak pointer: a strong one would keep the client alive through its own registrations, and the
// destructor that removes them would not run.
void KVTMapsRavelogClient::observeNotifications() {
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  std::weak_ptr<KVTMapsRavelogClient> weak =
      std::static_pointer_cast<KVTMapsRavelogClient>(shared_from_this());
  observers_.push_back(center->addObserver(
      platform::uikit::kApplicationWillEnterForegroundNotification, nullptr, [weak](const auto&) {
        if (auto client = weak.lock()) client->appWillEnterForeground();
      }));
  // Only the session's own monitor: another monitor's outages are not this session's.
  const void* monitor = nullptr;
  if (auto sessionMonitor = SessionNetworkMonitor()) {
    // The cast to void gives the address of the complete object, which is the same whichever base
    // class the pointer is typed as, so it can identify the sender.
    monitor = dynamic_cast<const void*>(sessionMonitor.get());
  }
  // A null sender must not reach the registrations below, because it would not tie them to the
  // session's monitor.
  if (monitor == nullptr) return;
  observers_.push_back(
      center->addObserver(kKVTNetworkMonitoringNetworkLost, monitor, [weak](const auto&) {
        if (auto client = weak.lock()) client->networkWasLost();
      }));
  observers_.push_back(
      center->addObserver(kKVTNetworkMonitoringNetworkFound, monitor, [weak](const auto&) {
        if (auto client = weak.lock()) client->networkWasFound();
      }));
}

// ----- Starts and realtime counters

void KVTMapsRavelogClient::logStartupIsColdStart(bool cold) {
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  if (auto tracker =
          InjectOptionalKVTServerVersionMetadataTracking(SRLMakeKVTMapSessionIDForInjection())) {
    if (auto metadata = tracker->serverVersionMetadataOnlyUsingInitialValue(cold)) {
      dimensions->setServerVersionMetadata(std::move(metadata));
    }
  }
  dimensions->setColdStart(cold);
  {
    MutexLock lock(mutex_);
    // Only the first report loads the saved ID; later warm starts leave it alone. That report has
    // to come before setLastKnownMapInstanceID, which overwrites the same defaults key with the
    // current run's ID.
    if (!reportedColdStart_ && userDefaults_) {
      lastKnownMapInstanceID_ =
          userDefaults_->stringForKey(kMapsSDKLastKnownMapInstanceIDKey).value_or("");
    }
  }
  // The lock scope above has ended by now, because counting takes mutex_ again on its way, for
  // example in loggingParams.
  logIncrementForCounter(KVTRealtimeRavelogCounterApplicationProcessStarted, dimensions.get());
  MutexLock lock(mutex_);
  // Set after the counter was written, so a return to the foreground reports a warm start only
  // once a first start has been logged.
  reportedColdStart_ = true;
}

void KVTMapsRavelogClient::appWillEnterForeground() {
  if (reportedColdStart()) logStartupIsColdStart(false);
}

void KVTMapsRavelogClient::incrementRealtimeCounter(
    int32_t counter, int64_t bucket, int64_t amount,
    const KVTx_RnvRavelogCountersDimensions* customDimensions) {
  // Other counters leave here, before the defaults, the latest dimensions or the SLI event are
  // touched.
  if (counter != KVTRealtimeRavelogCounterApplicationProcessCrashed &&
      counter != KVTRealtimeRavelogCounterApplicationProcessStarted &&
      counter != KVTRealtimeRavelogCounterRecoveryAttempt) {
    return;
  }
  const char* name = KVTRealtimeRavelogCounterName(counter);
  auto dimensions = customDimensions != nullptr ? customDimensions->copy()
                                                : KVTx_RnvRavelogCountersDimensions::create();
  dimensions->setClientSurface(RnvRavelogCountersDimensions_ClientSurface_MapsSdk);
  if (auto parameters = loggingParams()) {
    // The metadata is copied, so the dimensions do not share a message with the logging parameters
    // that other threads read.
    dimensions->setLoggingMetadata(parameters->ravelogLoggingMetadata()->copy());
  }
  dimensions->setSdkVersion(sdkVersion_);

  // Swaps the stored time for the current one under the counter's name. If a counter is first
  // logged at 1,000 and again at 6,000, the first record has no previous time and the second
  // carries 1,000, while the defaults then hold 6,000. Without defaults the counter is still kept,
  // just without a previous time.
  if (userDefaults_) {
    MutexLock lock(previousTimesMutex_);
    platform::foundation::Dictionary times =
        userDefaults_->dictionaryForKey(kMapsSDKRealtimeLoggingCounterToPreviousLoggedTimeMsMapKey)
            .value_or(platform::foundation::Dictionary());
    if (auto it = times.find(name); it != times.end()) {
      // The defaults are outside input: a value of another type counts as no time.
      if (const auto* previous = it->second.getIf<int64_t>()) {
        dimensions->setPreviousRepeatedEventTimeMs(*previous);
      }
    }
    // nowMillis takes mutex_ while previousTimesMutex_ is held, so that is the lock order. Code
    // that took previousTimesMutex_ under mutex_ could deadlock with this. The assignment also
    // replaces a stored value of the wrong type.
    times[name] = platform::foundation::Value(nowMillis());
    userDefaults_->setObject(platform::foundation::Value(std::move(times)),
                             kMapsSDKRealtimeLoggingCounterToPreviousLoggedTimeMsMapKey);
  }

  // A crash is counted by the run after it, so its extra details describe the earlier run. The map
  // instance is added only when the experiment asks for it, and it is empty until the first start
  // report has loaded it.
  if (counter == KVTRealtimeRavelogCounterApplicationProcessCrashed) {
    const auto& session = SRLMakeKVTMapSessionIDForInjection();
    if (auto tracker = InjectOptionalKVTServerVersionMetadataTracking(session)) {
      if (auto metadata = tracker->serverVersionMetadataOnlyUsingInitialValue(true)) {
        dimensions->setServerVersionMetadata(std::move(metadata));
      }
    }
    auto experiments = InjectKVTMapsApiExperimentParameters(session);
    auto experimentParameters = experiments ? experiments->mapsApiExperimentParameters() : nullptr;
    if (experimentParameters && experimentParameters->enableCrashAdditionalMetadata()) {
      // The previous run's map instance: the one that may have crashed.
      dimensions->setMapInstanceId(lastKnownMapInstanceID());
    }
  }

  dimensions->setClientBuildType(RnvRavelogCountersDimensions_ClientBuildType_Release);
  {
    // Keeps a reference to the very object given to the counters below, not a copy, so it must not
    // be changed after this point.
    MutexLock lock(mutex_);
    latestLoggedDimensions_ = dimensions;
  }
  realtimeRavelogCounters_->incrementCounterWithName(name, dimensions.get(), bucket, amount);

  // Each accepted increment is also written as an SLI event with the counter's number as its
  // status. Its type has no throttle entry, so each one is written, unless the client is disabled;
  // the counter itself is kept either way.
  auto event = KVTMXLogEvent::initWithEventType(kKVTMapRealtimeCountersEventType);
  event->setStatus(counter);
  event->setLogType(KVTMXLogEvent::kLogTypeSLI);
  addEvent(*event);
}

void KVTMapsRavelogClient::logRealtimeEventCounter(
    int32_t counter, int64_t bucket, const KVTx_RnvRavelogCountersDimensions* dimensions) {
  incrementRealtimeCounter(counter, bucket, 1, dimensions);
}

void KVTMapsRavelogClient::logIncrementForCounter(
    int32_t counter, const KVTx_RnvRavelogCountersDimensions* customDimensions) {
  // The flush writes everything gathered so far, including amounts left by earlier
  // logRealtimeEventCounter calls. It runs even when this counter was one of the ignored ones.
  incrementRealtimeCounter(counter, 0, 1, customDimensions);
  flushAndResetRealtimeCounters();
}

void KVTMapsRavelogClient::flushAndResetRealtimeCounters() {
  const auto protos = realtimeRavelogCounters_->countersProtosAndReset(true);
  if (protos.empty()) return;
  auto writer = realtimeLogger();
  if (!writer) return;
  // Writer and parameters are read once for the whole batch, so a setter called from another
  // thread cannot split it between old and new values.
  const auto parameters = loggingParams();
  for (const auto& proto : protos) {
    auto event = writer->newEvent();
    event->setExtension(proto);
    KVTAttachExperimentIDsToEvent(*event, parameters.get());
    writer->log(std::move(event));
  }
}

// ----- Events

void KVTMapsRavelogClient::addEvent(const KVTMXLogEvent& event) {
  // A single event stands for one report and has no metadata list; the list and the count are used
  // only for events of the aggregated log type.
  writeEvent(event, nullptr, 1);
}

void KVTMapsRavelogClient::addAggregatedEvent(
    const KVTMXLogEvent& event, const std::vector<ZRCRef<WZRPMapEventMetadata>>& metadataArray,
    int32_t aggregatedCount) {
  writeEvent(event, &metadataArray, aggregatedCount);
}

bool KVTMapsRavelogClient::passesThrottle(int32_t eventType) {
  MutexLock lock(mutex_);
  auto it = throttledSLIEventCounters_.find(eventType);
  if (it == throttledSLIEventCounters_.end()) return true;
  // Counts up to the period and wraps to 0, and only the wrap lets an event through. From 0,
  // events 1 to 29 give 1 to 29 and are dropped, the 30th gives 0 and is written, and the next one
  // written is the 60th. Each type has its own count.
  it->second = (it->second + 1) % kKVTThrottledSLIEventPeriod;
  return it->second == 0;
}

void KVTMapsRavelogClient::writeEvent(
    const KVTMXLogEvent& event, const std::vector<ZRCRef<WZRPMapEventMetadata>>* metadataArray,
    int32_t aggregatedCount) {
  // The enabled check comes first, so events that arrive while the client is disabled do not move
  // the throttle counts. Both checks come before the record is built, which spares that work for
  // dropped events.
  if (!enabled()) return;
  if (event.logType() == KVTMXLogEvent::kLogTypeSLI && !passesThrottle(event.eventType())) return;
  auto message = mapsApiEventUpdatedForLogEvent(event);
  if (event.logType() == KVTMXLogEvent::kLogTypeAggregated) {
    // With no metadata list the record gets an empty array and still its count.
    auto array = ZRCObjectArray::array();
    if (metadataArray != nullptr) {
      for (const auto& metadata : *metadataArray) array->addObject(metadata);
    }
    message->setMetadataArray(std::move(array));
    message->setCount(aggregatedCount);
  } else if (event.logType() == KVTMXLogEvent::kLogTypeSLI) {
    auto monitor = SessionNetworkMonitor();
    const int32_t currentType = monitor ? monitor->networkType() : 0;
    // The event is taken to end now, so its start is now minus its latency. Say the network was
    // lost at 10,000 and found at 15,000. An event logged at 16,000 with latency 7,000 began at
    // 9,000, before the loss, and one with latency 4,000 began at 12,000, during the outage: both
    // are marked disconnected. With latency 500 it began at 15,500 and keeps the monitor's type.
    const int64_t start = nowMillis() - event.latencyMs();
    int32_t networkType;
    {
      MutexLock lock(mutex_);
      lastNetworkType_ = currentType;
      // An event that was under way when the network went away ran (partly) offline.
      const bool overlapsOutage =
          lastNetworkLostTimestamp_ &&
          ((lastNetworkFoundTimestamp_ && *lastNetworkLostTimestamp_ < start &&
            start < *lastNetworkFoundTimestamp_) ||
           start < *lastNetworkLostTimestamp_);
      // An event without latency has no span that could overlap an outage, so it keeps the
      // monitor's type.
      if (event.latencyMs() > 0 && overlapsOutage) lastNetworkType_ = kNetworkTypeDisconnected;
      // Copied while the lock is held, so another thread's event cannot change the type between
      // this decision and the write below.
      networkType = lastNetworkType_;
    }
    // With no known radio technology the cell network field is left as it was.
    if (auto radio = KVTCellularInfo::currentRadioAccessTechnology()) {
      SetRawEnumField(*message, kEventCellNetworkTypeField, KVTCellNetworkTypeForRadioType(*radio));
    }
    SetRawEnumField(*message, kEventNetworkTypeField, networkType);
  }
  logMapsApiEvent(std::move(message));
}

// Adds to the event's own message what is the same for all log types. The bundle and the device
// model are looked up for each event, while the key, the renderers and the test-rig flag were
// fixed at construction.
ZRCRef<WZRPMapsApiEvent>
KVTMapsRavelogClient::mapsApiEventUpdatedForLogEvent(const KVTMXLogEvent& event) {
  auto message = event.mapsApiEvent();
  const bool nav = KVTIsNavSDK();
  message->setApiVersion(nav ? KVTNavSDKVersion().value_or("") : sdkVersion_);
  // The test rig wins over the navigation SDK, which wins over maps. A test rig running with the
  // navigation SDK is therefore sent as type 0, though its version above is the navigation one.
  message->setSdkType(static_cast<WZRPMapsApiEvent_SdkType>(
      isTestRig_ ? kSdkTypeTestRig : (nav ? kSdkTypeNav : kSdkTypeMaps)));
  const std::string bundle = bundleIdentifier();
  message->setApplicationName(bundle);
  message->setApiKey(apiKey_);
  message->setDeviceType(static_cast<WZRPMapsApiEvent_DeviceType>(deviceType()));
  message->setIsFirstParty(std::string_view(bundle).starts_with(kFirstPartyPrefix));
  std::optional<std::string> cookie;
  int32_t panorama;
  {
    // Cookie and panorama renderer are copied together under one lock, and the message is then
    // filled without holding it.
    MutexLock lock(mutex_);
    cookie = crumbetCookie_;
    panorama = panoramaRenderer_;
  }
  // The cookie goes into two places of the record. Without one, neither is set and the SDK payload
  // is not touched here.
  if (cookie) {
    message->setCrumbetCookie(*cookie);
    message->geoSdkPayload()->setCrumbetCookie(*cookie);
  }
  WZRPMapsServiceAttributes* attributes = message->mapsServiceAttributes();
  attributes->setIsZodovovizEnabled(true);
  SetRawEnumField(*attributes, kAttributesRendererUsedField, rendererUsed_);
  SetRawEnumField(*attributes, kAttributesUserRendererChoiceField, developerRendererChoice_);
  SetRawEnumField(*attributes, kAttributesPanoramaRendererUsedField, panorama);
  attributes->setSharedLabelerEnabled(true);
  return message;
}

// The last step of writeEvent, but also callable directly. A record passed in this way skips the
// enabled check and the throttle, and gets none of the context added above.
void KVTMapsRavelogClient::logMapsApiEvent(ZRCRef<WZRPMapsApiEvent> message) {
  auto event = ravelogLogger_->newEvent();
  event->setExtension(std::move(message));
  ravelogLogger_->log(std::move(event));
}

// ----- Network outages

void KVTMapsRavelogClient::networkWasLost() {
  // The time is read before the lock is taken, because nowMillis takes mutex_ itself to fetch the
  // clock. Only the latest loss is kept; a new one replaces it.
  const int64_t now = nowMillis();
  MutexLock lock(mutex_);
  lastNetworkLostTimestamp_ = now;
}

void KVTMapsRavelogClient::networkWasFound() {
  // Read before locking for the same reason as in networkWasLost. The earlier loss time stays,
  // since writeEvent needs both ends to place an event inside the outage.
  const int64_t now = nowMillis();
  MutexLock lock(mutex_);
  lastNetworkFoundTimestamp_ = now;
}

// ----- Identity

void KVTMapsRavelogClient::setLastKnownMapInstanceID(std::string_view mapInstanceID) {
  // Only the defaults change. The copy in memory stays as loaded, so a crash counted later in this
  // run still names the earlier run's map.
  if (userDefaults_) {
    userDefaults_->setObject(platform::foundation::Value(std::string(mapInstanceID)),
                             kMapsSDKLastKnownMapInstanceIDKey);
  }
}

std::string KVTMapsRavelogClient::lastKnownMapInstanceID() const {
  MutexLock lock(mutex_);
  return lastKnownMapInstanceID_;
}

std::string KVTMapsRavelogClient::bundleIdentifier() const {
  auto bundle = InjectMainNSBundle();
  return bundle ? bundle->bundleIdentifier().value_or("") : std::string();
}

int32_t KVTMapsRavelogClient::deviceType() const {
  return deviceTypeForDeviceModel(KVTSystemInfo::deviceModel());
}

// The match is case-sensitive and looks only at the start, so "iPad13,4" is a tablet, and a model
// such as "arm64" is unknown.
int32_t KVTMapsRavelogClient::deviceTypeForDeviceModel(std::string_view deviceModel) {
  if (deviceModel.starts_with("iPhone")) return kDevicePhone;
  if (deviceModel.starts_with("iPod")) return kDeviceMediaPlayer;
  if (deviceModel.starts_with("iPad")) return kDeviceTablet;
  return kDeviceUnknown;
}

// ----- Accessors

int64_t KVTMapsRavelogClient::nowMillis() const {
  // Until the services object hands over its clock, the session's.
  auto timingClock = clock();
  if (!timingClock) timingClock = InjectKVTTimingClock();
  // With neither clock available the time is 0. Callers must not hold mutex_, because clock()
  // takes it.
  return timingClock ? timingClock->currentTimeMillis() : 0;
}

// Returns a counted reference, so a flush already under way can finish with its writer after
// setRealtimeLogger has replaced it.
std::shared_ptr<KVTx_RVQRavelogLogger> KVTMapsRavelogClient::realtimeLogger() const {
  MutexLock lock(mutex_);
  return realtimeLogger_;
}

void KVTMapsRavelogClient::setRealtimeLogger(std::shared_ptr<KVTx_RVQRavelogLogger> logger) {
  MutexLock lock(mutex_);
  realtimeLogger_ = std::move(logger);
}

ZRCRef<KVTx_RnvRavelogCountersDimensions> KVTMapsRavelogClient::latestLoggedDimensions() const {
  MutexLock lock(mutex_);
  return latestLoggedDimensions_;
}

std::optional<int64_t> KVTMapsRavelogClient::lastNetworkLostTimestamp() const {
  MutexLock lock(mutex_);
  return lastNetworkLostTimestamp_;
}

std::optional<int64_t> KVTMapsRavelogClient::lastNetworkFoundTimestamp() const {
  MutexLock lock(mutex_);
  return lastNetworkFoundTimestamp_;
}

// The type given to the latest SLI event that passed the throttle, including the disconnected
// mark, not the monitor's current state.
int32_t KVTMapsRavelogClient::lastNetworkType() const {
  MutexLock lock(mutex_);
  return lastNetworkType_;
}

std::shared_ptr<KVTTimingClock> KVTMapsRavelogClient::clock() const {
  MutexLock lock(mutex_);
  return clock_;
}

// Outage times already stored are not converted, so a clock with another origin should be set
// before outages are tracked.
void KVTMapsRavelogClient::setTimingClock(std::shared_ptr<KVTTimingClock> clock) {
  MutexLock lock(mutex_);
  clock_ = std::move(clock);
}

bool KVTMapsRavelogClient::enabled() const {
  MutexLock lock(mutex_);
  return enabled_;
}

// Takes effect at the next writeEvent; events already handed to the writer are not withdrawn.
void KVTMapsRavelogClient::setEnabled(bool enabled) {
  MutexLock lock(mutex_);
  enabled_ = enabled;
}

ZRCRef<KVTx_RNVLoggingParametersProto> KVTMapsRavelogClient::loggingParams() const {
  MutexLock lock(mutex_);
  return loggingParams_;
}

// Counters already gathered keep the metadata copied when they were incremented, but the
// experiment IDs are attached at the flush and so come from the new parameters.
void KVTMapsRavelogClient::setLoggingParams(ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams) {
  MutexLock lock(mutex_);
  loggingParams_ = std::move(loggingParams);
}

int32_t KVTMapsRavelogClient::panoramaRenderer() const {
  MutexLock lock(mutex_);
  return panoramaRenderer_;
}

void KVTMapsRavelogClient::setPanoramaRenderer(int32_t renderer) {
  MutexLock lock(mutex_);
  panoramaRenderer_ = renderer;
}

bool KVTMapsRavelogClient::reportedColdStart() const {
  MutexLock lock(mutex_);
  return reportedColdStart_;
}

// Setting true without a report makes the next return to the foreground log a warm start, and the
// saved map instance is then not loaded. Setting false makes the next report load it again.
void KVTMapsRavelogClient::setReportedColdStart(bool reported) {
  MutexLock lock(mutex_);
  reportedColdStart_ = reported;
}

// Applies to records built from now on; nullopt stops the client from adding a cookie.
void KVTMapsRavelogClient::setCrumbetCookie(std::optional<std::string> cookie) {
  MutexLock lock(mutex_);
  crumbetCookie_ = std::move(cookie);
}
