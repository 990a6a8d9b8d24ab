/*
 * Turns counter increments, elapsed times and event codes into ravelog events. Ordinary counts
 * pass through mergedDimensions() into an in-memory set, and flushCountersToLog() later drains
 * that set through logCountersProtos(), which applies the anonymous mode. Realtime counts take the
 * same path through their own set and writer, but are drained in the call that adds them; event
 * codes skip counters entirely. The uploader triggers the ordinary flush through a process-wide
 * forwarder, keyed by uploader, so registration and removal must frame the uploader's working
 * life. Creation is always a constructor followed by setUp(), because the derived logger supplies
 * its own configurations and dimensions through virtual methods.
 */
#include "sdk/logging/analytics_logger.h"

#include "metrics/flags/flagora.h"
#include "metrics/ravelog/ravelog_counters.h"
#include "metrics/ravelog/ravelog_logger.h"
#include "platform/dispatch/queue.h"
#include "platform/uikit/application.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/counters.schema.platform.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/device/KVTCellularInfo.h"
#include "sdk/device/KVTDASHClientConfiguration.h"
#include "sdk/interfaces/network.h"
#include "sdk/logging/counter_names.h"
#include "sdk/logging/ravelog_upload_scheduling.h"
#include "sdk/logging/raw_enum_field.h"

#include <map>
#include <string_view>

namespace {

using platform::foundation::MutexLock;

constexpr std::string_view kProcessStartedCounter = "ApplicationProcessStarted";
constexpr int32_t kClientSurfaceMapsSdk = 3;
constexpr int32_t kClientSurfaceNavSdk = 6;
constexpr int32_t kClientBuildTypeRelease = 1;

// Field numbers of the counter dimensions filled from numbers of the platform.
constexpr uint32_t kNetworkTypeField = 1;
constexpr uint32_t kCellNetworkTypeField = 2;

// Copies the identifiers into a plain vector in message order, so one result can be added to
// several events. An empty vector stands for "none", and callers test for it before touching an
// event.
std::vector<int32_t> ExperimentIDs(const KVTx_RNVLoggingParametersProto& parameters) {
  std::vector<int32_t> ids;
  const uint64_t count = parameters.experimentIdArray_Count();
  // Returning here means the array accessor is used only when there is at least one element to
  // read.
  if (count == 0) return ids;
  const KVTx_ZRCInt32Array* array = parameters.experimentIdArray();
  ids.reserve(count);
  for (uint64_t i = 0; i < count; ++i) ids.push_back(array->valueAtIndex(i));
  return ids;
}

// Realtime counters the analytics logger writes; the others belong to other loggers.
bool IsLoggedRealtimeCounter(int32_t counter) {
  // A counter missing from this list is dropped silently by logRealtimeEventCounter(), so a new
  // realtime counter needs a case here as well as a name.
  switch (counter) {
  case KVTRealtimeRavelogCounterApplicationProcessCrashed:
  case KVTRealtimeRavelogCounterApplicationProcessStarted:
  case KVTRealtimeRavelogCounterApplicationProcessExited:
  case KVTRealtimeRavelogCounterApplicationMemoryWarningReceived:
  case KVTRealtimeRavelogCounterRecoveryAttempt:
    return true;
  default:
    return false;
  }
}

// What every analytics logger's uploader is told before it sends: one process-wide forwarder
// that finds the logger of the calling uploader. The uploader holds its listeners weakly and
// may drop them on its own queue after the logger is gone; this forwarder is never released,
// so no logger memory is referenced from there.
class UploaderListeners final : public KVTx_RVQRavelogUploaderListener {
 public:
  static const std::shared_ptr<UploaderListeners>& shared() {
    // The shared_ptr itself lives on the heap and is never deleted, so no static destructor runs
    // at process exit while an uploader queue might still call in. Initialization of a local
    // static is thread-safe.
    static const auto* const listeners =
        new std::shared_ptr<UploaderListeners>(std::make_shared<UploaderListeners>());
    return *listeners;
  }

  // The key is the uploader's bare address. An entry has to be removed before its uploader is
  // freed, or a later uploader at the same address would be matched to the old logger.
  void add(const KVTx_RVQRavelogUploader* uploader, KVTBaseAnalyticsLogger* logger) {
    MutexLock lock(mutex_);
    loggers_[uploader] = logger;
  }
  // After this returns no call reaches the logger.
  void remove(const KVTx_RVQRavelogUploader* uploader) {
    MutexLock lock(mutex_);
    loggers_.erase(uploader);
  }

  void ravelogUploaderWillSendLogs(KVTx_RVQRavelogUploader* uploader) override {
    // The lock stays held through the logger's whole flush, which is what makes remove() wait for
    // a running call. For the same reason nothing reached from the flush may call add() or
    // remove(), and flushes of different loggers run one after another.
    MutexLock lock(mutex_);
    auto it = loggers_.find(uploader);
    if (it != loggers_.end()) it->second->ravelogUploaderWillSendLogs(uploader);
  }

 private:
  platform::foundation::Mutex mutex_;
  std::map<const KVTx_RVQRavelogUploader*, KVTBaseAnalyticsLogger*> loggers_ GUARDED_BY(mutex_);
};

// Always queues the handler, even when called on the main thread, so it never runs inside the
// caller's own stack. An empty handler queues nothing.
void RunOnMainQueue(KVTAnalyticsLogging::CompletionHandler handler) {
  if (!handler) return;
  platform::dispatch::Queue::main()->async(std::move(handler));
}

}  // namespace

constexpr std::string_view kBaseAnalyticsLoggerProtocols[] = {
    "KVTAnalyticsLogging", "KVTAnalyticsLoggingTesting", "KVTx_RVQRavelogUploaderListener"};
constinit const platform::foundation::ObjectClass KVTBaseAnalyticsLogger::kClass{
    "KVTBaseAnalyticsLogger", &platform::foundation::Object::kClass, kBaseAnalyticsLoggerProtocols};
constinit const platform::foundation::ObjectClass KVTRavelogLogger::kClass{
    "KVTRavelogLogger", &KVTBaseAnalyticsLogger::kClass};

// Does not look at the anonymous mode, since it has no logger to ask; a caller that logs
// anonymously has to make that decision before calling.
void KVTAttachExperimentIDsToEvent(KVTx_RVQRavelogEvent& event,
                                   const KVTx_RNVLoggingParametersProto* loggingParameters) {
  if (loggingParameters == nullptr) return;
  const std::vector<int32_t> ids = ExperimentIDs(*loggingParameters);
  if (!ids.empty()) event.addExperimentIDs(ids);
}

// ----- KVTBaseAnalyticsLogger

KVTBaseAnalyticsLogger::KVTBaseAnalyticsLogger(
    Private, std::shared_ptr<KVTTimingClock> clock,
    LoggingParametersInjector loggingParametersInjector,
    std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer)
    : loggingParametersInjector_(std::move(loggingParametersInjector)), clock_(std::move(clock)),
      authorizer_(std::move(authorizer)) {}

KVTBaseAnalyticsLogger::~KVTBaseAnalyticsLogger() {
  // The uploader is null when setUp() never got as far as creating it; then there is no
  // registration to undo.
  if (!uploader_) return;
  // Removal comes first: it waits for a flush in progress and cuts off later ones while the
  // members that flush uses still exist.
  UploaderListeners::shared()->remove(uploader_.get());
  uploader_->stopAutoUpload();
}

std::shared_ptr<KVTBaseAnalyticsLogger>
KVTBaseAnalyticsLogger::initWithTimingClock(std::shared_ptr<KVTTimingClock> clock,
                                            LoggingParametersInjector loggingParametersInjector,
                                            std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer) {
  auto logger = std::make_shared<KVTBaseAnalyticsLogger>(
      Private{}, std::move(clock), std::move(loggingParametersInjector), std::move(authorizer));
  logger->setUp();
  return logger;
}

// Kept out of the constructor because a virtual call made there would reach the base version, not
// the override in KVTRavelogLogger. The uploader comes last, since its callback reads the counters
// and writers made above it.
void KVTBaseAnalyticsLogger::setUp() {
  auto countersLogger =
      newRavelogLoggerWithConfiguration(createConfigurationWithLogSource(kKVTCountersLogSource));
  ravelogCounters_ = KVTx_RVQRavelogCounters::create();
  auto realtimeConfiguration = createConfigurationWithLogSource(kKVTRealtimeCountersLogSource);
  // The tier is set before the configuration is moved into the writer, after which this method no
  // longer holds it.
  realtimeConfiguration->setQosTier(kKVTRealtimeQosTier);
  auto realtimeLogger = newRavelogLoggerWithConfiguration(std::move(realtimeConfiguration));
  realtimeRavelogCounters_ = KVTx_RVQRavelogCounters::create();
  eventCodeLogger_ =
      newRavelogLoggerWithConfiguration(createConfigurationWithLogSource(kKVTEventCodesLogSource));
  {
    // Only the two replaceable writers need the lock. The counters, event code writer and uploader
    // are assigned once in this method and read without a lock afterwards, so they must not be
    // reassigned later.
    MutexLock lock(mutex_);
    countersLogger_ = std::move(countersLogger);
    realtimeLogger_ = std::move(realtimeLogger);
  }

  std::vector<std::weak_ptr<KVTx_RVQRavelogUploaderListener>> listeners;
  listeners.push_back(UploaderListeners::shared());
  for (const auto& source : InjectKVTRavelogUploaderListenerSources()) {
    if (!source->isIncluded()) continue;
    // Only a weak reference is kept, so the listener must be owned elsewhere; otherwise it expires
    // at the end of this iteration. A source that returns null is skipped.
    if (auto listener = source->ravelogUploaderListener()) listeners.push_back(listener);
  }
  uploader_ =
      KVTx_RVQRavelogUploader::initWithAuthorizerListeners(authorizer_, std::move(listeners));
  // The uploader must exist to serve as the key, and the entry must be in place before
  // startAutoUpload(), or an early upload would find no logger and leave the aggregated counts
  // unflushed.
  UploaderListeners::shared()->add(uploader_.get(), this);
  uploader_->setScheduling(
      std::make_shared<KVTRavelogUploadScheduling>(clock_, InjectAZTaskScheduling()));
  uploader_->startAutoUpload();
}

std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration>
KVTBaseAnalyticsLogger::createConfigurationWithLogSource(int32_t logSource) {
  return KVTx_RVQRavelogLoggerConfiguration::initWithLogSource(logSource);
}

std::shared_ptr<KVTx_RVQRavelogLogger> KVTBaseAnalyticsLogger::newRavelogLoggerWithConfiguration(
    std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration) {
  return KVTx_RVQRavelogLogger::initWithConfiguration(std::move(configuration));
}

// Asks the injector on each call and caches nothing, so a newer server message takes effect with
// the next counter. The result is null both without an injector and when the injector returns
// null; callers check for it.
ZRCRef<KVTx_RNVLoggingParametersProto> KVTBaseAnalyticsLogger::loggingParametersMessage() const {
  return loggingParametersInjector_ ? loggingParametersInjector_() : nullptr;
}

ZRCRef<KVTx_RnvRavelogCountersDimensions> KVTBaseAnalyticsLogger::customDimensionsProto() {
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  const auto& session = SRLMakeKVTMapSessionIDForInjection();
  if (auto monitor = InjectOptionalKVTNetworkMonitoring(session)) {
    SetRawEnumField(*dimensions, kNetworkTypeField, monitor->networkType());
  }
  if (auto radio = KVTCellularInfo::currentRadioAccessTechnology()) {
    SetRawEnumField(*dimensions, kCellNetworkTypeField, KVTCellNetworkTypeForRadioType(*radio));
  }
  // The flag starts as false, so counters report the foreground until setAppInBackground(true) is
  // called.
  dimensions->setAppInForeground(!appInBackground_.load());
  if (auto parameters = loggingParametersMessage()) {
    // The copy gives these dimensions their own metadata, so merging a caller's dimensions over it
    // cannot alter the shared parameters message.
    dimensions->setLoggingMetadata(parameters->ravelogLoggingMetadata()->copy());
  }
  return dimensions;
}

ZRCRef<KVTx_RnvRavelogCountersDimensions>
KVTBaseAnalyticsLogger::mergedDimensions(const KVTx_RnvRavelogCountersDimensions* given) {
  // The virtual call brings in the derived logger's fields too. The message is new each time, so
  // callers may keep changing the result, and the given dimensions stay untouched.
  auto dimensions = customDimensionsProto();
  if (given != nullptr) dimensions->mergeFrom(*given);
  return dimensions;
}

void KVTBaseAnalyticsLogger::incrementCounterWithName(
    std::string_view name, KVTx_RVQRavelogCounters& counters,
    const KVTx_RnvRavelogCountersDimensions* dimensions, int64_t bucket, int64_t amount) {
  // A process starts once, however often the start is reported.
  if (amount > 1 && name == kProcessStartedCounter) amount = 1;
  counters.incrementCounterWithName(name, dimensions, bucket, amount);
}

void KVTBaseAnalyticsLogger::logCounterIncrement(
    std::string_view counterName, int64_t bucket, int64_t amount,
    const KVTx_RnvRavelogCountersDimensions* dimensions) {
  // Dimensions are taken at the moment of the increment, not at the flush, so a count made on one
  // network keeps that network even if it is written after a change.
  auto merged = mergedDimensions(dimensions);
  incrementCounterWithName(counterName, *ravelogCounters_, merged.get(), bucket, amount);
}

void KVTBaseAnalyticsLogger::logElapsedTime(int64_t elapsedMs, std::string_view counterName,
                                            uint32_t /*frequency*/,
                                            const KVTx_RnvRavelogCountersDimensions* dimensions) {
  // The duration itself is the bucket: 250 ms adds 1 to bucket 250. The frequency has no effect,
  // so each call is counted.
  logCounterIncrement(counterName, elapsedMs, 1, dimensions);
}

void KVTBaseAnalyticsLogger::incrementBucket(int64_t bucket, int64_t amount,
                                             const KVTx_RnvRavelogCountersDimensions* dimensions,
                                             int64_t counter) {
  const char* name = KVTRavelogCounterName(counter);
  // A counter number without a name is ignored, with no trace in the log.
  if (name == nullptr) return;
  logCounterIncrement(name, bucket, amount, dimensions);
}

void KVTBaseAnalyticsLogger::incrementBucket(int64_t bucket, int64_t counter) {
  incrementBucket(bucket, 1, nullptr, counter);
}

// Writes a set the caller filled itself. This logger's dimensions are not merged in here, but the
// anonymous mode and experiment identifiers still apply to the events.
void KVTBaseAnalyticsLogger::logCounters(KVTx_RVQRavelogCounters& counters) {
  logCountersProtos(counters.countersProtosAndReset(false), countersLogger());
}

void KVTBaseAnalyticsLogger::flushCountersToLog() {
  logCountersProtos(ravelogCounters_->countersProtosAndReset(true), countersLogger());
}

void KVTBaseAnalyticsLogger::logCountersProtos(
    const std::vector<ZRCRef<KVTx_RXKCCounters>>& protos,
    const std::shared_ptr<KVTx_RVQRavelogLogger>& logger) {
  if (protos.empty() || !logger) return;
  // Read once per batch, so a mode change on another thread cannot split one batch between
  // anonymous and identified events.
  const bool anonymous = isLoggingAnonymously();
  std::vector<int32_t> experimentIDs;
  if (!anonymous) {
    if (auto parameters = loggingParametersMessage()) experimentIDs = ExperimentIDs(*parameters);
  }
  // Each message becomes an event of its own: three messages give three events, all with the same
  // experiment identifiers.
  for (const auto& proto : protos) {
    auto event = logger->newEvent();
    event->setExtension(proto);
    if (anonymous) {
      event->setIsAnonymousLog(true);
    } else if (!experimentIDs.empty()) {
      event->addExperimentIDs(experimentIDs);
    }
    logger->log(std::move(event));
  }
}

void KVTBaseAnalyticsLogger::logRealtimeEventCounter(
    int32_t counter, int64_t bucket, const KVTx_RnvRavelogCountersDimensions* dimensions) {
  if (!IsLoggedRealtimeCounter(counter)) return;
  auto merged = mergedDimensions(dimensions);
  // Set again after the merge, so the server's current metadata wins over any metadata in the
  // caller's dimensions. This is the one field where the caller's value does not prevail.
  if (auto parameters = loggingParametersMessage()) {
    merged->setLoggingMetadata(parameters->ravelogLoggingMetadata()->copy());
  }
  if (counter == KVTRealtimeRavelogCounterApplicationProcessCrashed) {
    if (auto tracker =
            InjectOptionalKVTServerVersionMetadataTracking(SRLMakeKVTMapSessionIDForInjection())) {
      if (auto metadata = tracker->serverVersionMetadataOnlyUsingInitialValue(true)) {
        merged->setServerVersionMetadata(std::move(metadata));
      }
    }
  }
  realtimeRavelogCounters_->incrementCounterWithName(KVTRealtimeRavelogCounterName(counter),
                                                     merged.get(), bucket, 1);
  // Drains at once instead of waiting for an upload. If another thread's drain already took this
  // count, the list is empty here and logCountersProtos() returns without writing.
  logCountersProtos(realtimeRavelogCounters_->countersProtosAndReset(true), realtimeLogger());
}

void KVTBaseAnalyticsLogger::logRealtimeAppStartEventCold(bool cold) {
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  auto parameters = loggingParametersMessage();
  // Server versions are attached only if the server's parameters ask for it and a tracker exists;
  // the start itself is counted either way. A cold start asks the tracker for the initial value
  // only.
  if (parameters && parameters->serverVersionMetadataOptions()->attachMetadataToAppStartEvents()) {
    if (auto tracker =
            InjectOptionalKVTServerVersionMetadataTracking(SRLMakeKVTMapSessionIDForInjection())) {
      if (auto metadata = tracker->serverVersionMetadataOnlyUsingInitialValue(cold)) {
        dimensions->setServerVersionMetadata(std::move(metadata));
      }
    }
  }
  logRealtimeEventCounter(KVTRealtimeRavelogCounterApplicationProcessStarted, 0, dimensions.get());
}

void KVTBaseAnalyticsLogger::logEventWithEventCode(int32_t eventCode,
                                                   std::string_view obfuscatedTovuID) {
  auto event = eventCodeLogger_->newEvent();
  event->setEventCode(eventCode);
  // An anonymous event carries the flag in place of the identifier, never both.
  if (isLoggingAnonymously()) {
    event->setIsAnonymousLog(true);
  } else {
    event->setObfuscatedTovuID(std::string(obfuscatedTovuID));
  }
  eventCodeLogger_->log(std::move(event));
}

// The upload's result and error are dropped, so the handler learns that the attempt ended, not
// whether it succeeded. Counts are not flushed here directly; that is left to the uploader's
// callback before sending.
void KVTBaseAnalyticsLogger::flushWithCompletionHandler(CompletionHandler handler) {
  uploader_->uploadWithCompletionHandler(
      [handler = std::move(handler)](bool, std::optional<platform::foundation::Error>) {
        RunOnMainQueue(handler);
      });
}

void KVTBaseAnalyticsLogger::deleteLogsWithCompletionHandler(CompletionHandler handler) {
  RunOnMainQueue(std::move(handler));
}

void KVTBaseAnalyticsLogger::setLoggingAnonymously(bool anonymously) {
  // Counts gathered under the old mode are written with it.
  flushCountersToLog();
  // Taken only after the flush, because the flush itself locks this mutex in
  // isLoggingAnonymously() and countersLogger().
  MutexLock lock(mutex_);
  shouldLogAnonymously_ = anonymously;
}

void KVTBaseAnalyticsLogger::startLoggingAnonymously() {
  setLoggingAnonymously(true);
}
void KVTBaseAnalyticsLogger::stopLoggingAnonymously() {
  setLoggingAnonymously(false);
}

bool KVTBaseAnalyticsLogger::isLoggingAnonymously() const {
  MutexLock lock(mutex_);
  return shouldLogAnonymously_;
}

// Returns a shared reference copied under the lock, so a writer in use stays alive even if
// setCountersLogger() replaces it meanwhile.
std::shared_ptr<KVTx_RVQRavelogLogger> KVTBaseAnalyticsLogger::countersLogger() const {
  MutexLock lock(mutex_);
  return countersLogger_;
}

// Counts already aggregated are not tied to the old writer; the next flush sends them to the new
// one.
void KVTBaseAnalyticsLogger::setCountersLogger(std::shared_ptr<KVTx_RVQRavelogLogger> logger) {
  MutexLock lock(mutex_);
  countersLogger_ = std::move(logger);
}

std::shared_ptr<KVTx_RVQRavelogLogger> KVTBaseAnalyticsLogger::realtimeLogger() const {
  MutexLock lock(mutex_);
  return realtimeLogger_;
}

void KVTBaseAnalyticsLogger::setRealtimeLogger(std::shared_ptr<KVTx_RVQRavelogLogger> logger) {
  MutexLock lock(mutex_);
  realtimeLogger_ = std::move(logger);
}

// Normally reached through UploaderListeners with that forwarder's lock held, on whichever thread
// the uploader calls from.
void KVTBaseAnalyticsLogger::ravelogUploaderWillSendLogs(KVTx_RVQRavelogUploader*) {
  flushCountersToLog();
}

// ----- KVTRavelogLogger

KVTRavelogLogger::KVTRavelogLogger(Private, std::shared_ptr<KVTTimingClock> clock,
                                   LoggingParametersInjector loggingParametersInjector)
    : KVTBaseAnalyticsLogger(Private{}, std::move(clock), std::move(loggingParametersInjector),
                             nullptr) {}

std::shared_ptr<KVTRavelogLogger>
KVTRavelogLogger::initWithTimingClock(std::shared_ptr<KVTTimingClock> clock,
                                      LoggingParametersInjector loggingParametersInjector) {
  // Both directory choices are made before setUp() creates this logger's first writer.
  KVTx_RVQRavelogLogger::useLocalCachesDirectory();
  KVTx_FJQFlagora::useLocalCachesDirectory();
  auto logger = std::make_shared<KVTRavelogLogger>(Private{}, std::move(clock),
                                                   std::move(loggingParametersInjector));
  logger->setUp();
  // The weak reference keeps the queued block from prolonging the logger's life; if the logger is
  // gone by then, the block does nothing.
  std::weak_ptr<KVTRavelogLogger> weak = logger;
  platform::dispatch::Queue::main()->async([weak] {
    if (auto strong = weak.lock()) {
      MutexLock lock(strong->versionMutex_);
      strong->shortVersion_ = KVTMapsShortVersion();
    }
  });
  return logger;
}

std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration>
KVTRavelogLogger::createConfigurationWithLogSource(int32_t logSource) {
  auto configuration = KVTBaseAnalyticsLogger::createConfigurationWithLogSource(logSource);
  configuration->setLoggerLevelComplianceDataProvider(
      KVTMapsProductComplianceDataProvider::create());
  return configuration;
}

std::shared_ptr<KVTx_RVQRavelogLogger> KVTRavelogLogger::newRavelogLoggerWithConfiguration(
    std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration) {
  // Configurations from the override above already have a provider and keep it. This covers one
  // built elsewhere and passed in directly.
  if (!configuration->loggerLevelComplianceDataProvider()) {
    configuration->setLoggerLevelComplianceDataProvider(
        KVTMapsProductComplianceDataProvider::create());
  }
  return KVTBaseAnalyticsLogger::newRavelogLoggerWithConfiguration(std::move(configuration));
}

// Extends the base message rather than replacing it. Since mergedDimensions() starts from this
// result, a caller's dimensions can still override the surface, build type or version.
ZRCRef<KVTx_RnvRavelogCountersDimensions> KVTRavelogLogger::customDimensionsProto() {
  auto dimensions = KVTBaseAnalyticsLogger::customDimensionsProto();
  dimensions->setClientSurface(static_cast<RnvRavelogCountersDimensions_ClientSurface>(
      KVTIsNavSDK() ? kClientSurfaceNavSdk : kClientSurfaceMapsSdk));
  dimensions->setClientBuildType(
      static_cast<RnvRavelogCountersDimensions_ClientBuildType>(kClientBuildTypeRelease));
  // Counters recorded before the queued block has stored the version go out without one.
  if (auto version = shortVersion()) dimensions->setSdkVersion(*version);
  return dimensions;
}

bool KVTRavelogLogger::isAppInBackground() const {
  // The inactive state also counts as background here, not just the background state itself.
  return platform::uikit::Application::sharedApplication()->applicationState() !=
         platform::uikit::ApplicationState::kActive;
}

// Returns a copy made under the lock, empty until the version is stored, so the caller never reads
// the string while the main queue writes it.
std::optional<std::string> KVTRavelogLogger::shortVersion() const {
  MutexLock lock(versionMutex_);
  return shortVersion_;
}
