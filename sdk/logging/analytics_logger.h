#pragma once

// The kit's analytics logger. Counters are aggregated in memory and written as counter events
// (log source 77) whenever the uploader is about to send, when anonymity changes and on
// request; realtime process counters are written at once to their own high-priority log
// (source 1482, QoS tier 2); event codes go to source 2001. Every counter carries the kit's
// dimensions (network type, radio, application state, the server's logging metadata, kit
// surface and version) with the caller's merged over them, and every non-anonymous event the
// server's experiment identifiers. The logger owns the uploader of what the log writers write
// and keeps it uploading automatically while it lives.
//
// `KVTRavelogLogger` is what the registry binds to `KVTAnalyticsLogging` for a map session;
// `KVTBaseAnalyticsLogger` is the general logger it refines (compliance data, its own
// dimensions, the application state).
//
// The session's network monitor and server-version tracker are optional: without them a counter
// carries no network type or server versions.
//
// Thread safety: every member may be called from any thread; the counters and log writers
// are thread-safe, the anonymous flag and the replaceable writers are guarded by the object's
// lock.

#include "corelib/base/thread_annotations.h"
#include "metrics/ravelog/ravelog_uploader.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"
#include "sdk/logging/analytics_logging.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTTimingClock;
class KVTx_RNVLoggingParametersProto;
class KVTx_RVQRavelogEvent;
class KVTx_RVQRavelogLoggerConfiguration;
class KVTx_RXKCCounters;

// The log sources of the analytics logger.
inline constexpr int32_t kKVTCountersLogSource = 77;
inline constexpr int32_t kKVTRealtimeCountersLogSource = 1482;
inline constexpr int32_t kKVTEventCodesLogSource = 2001;
// The tier of the realtime log: sent quickly while the radio is awake.
inline constexpr int kKVTRealtimeQosTier = 2;

// Adds the logging parameters' experiment identifiers to the event when there are any.
void KVTAttachExperimentIDsToEvent(KVTx_RVQRavelogEvent& event,
                                   const KVTx_RNVLoggingParametersProto* loggingParameters);

class KVTBaseAnalyticsLogger : public platform::foundation::Object,
                               public KVTAnalyticsLogging,
                               public KVTAnalyticsLoggingTesting,
                               public KVTx_RVQRavelogUploaderListener {
 protected:
  struct Private {};

 public:
  // The current message of the logging parameters group (null before the server sent one).
  using LoggingParametersInjector = std::function<ZRCRef<KVTx_RNVLoggingParametersProto>()>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTBaseAnalyticsLogger>
  initWithTimingClock(std::shared_ptr<KVTTimingClock> clock,
                      LoggingParametersInjector loggingParametersInjector,
                      std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer);

  KVTBaseAnalyticsLogger(Private, std::shared_ptr<KVTTimingClock> clock,
                         LoggingParametersInjector loggingParametersInjector,
                         std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer);
  ~KVTBaseAnalyticsLogger() override;

  // A configuration for a log source.
  virtual std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration>
  createConfigurationWithLogSource(int32_t logSource);
  virtual std::shared_ptr<KVTx_RVQRavelogLogger> newRavelogLoggerWithConfiguration(
      std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration);
  // The dimensions every counter starts from: a new message on each call.
  virtual ZRCRef<KVTx_RnvRavelogCountersDimensions> customDimensionsProto();

  // KVTAnalyticsLogging.
  void logCounterIncrement(std::string_view counterName, int64_t bucket, int64_t amount,
                           const KVTx_RnvRavelogCountersDimensions* dimensions) override;
  void logElapsedTime(int64_t elapsedMs, std::string_view counterName, uint32_t frequency,
                      const KVTx_RnvRavelogCountersDimensions* dimensions) override;
  void incrementBucket(int64_t bucket, int64_t amount,
                       const KVTx_RnvRavelogCountersDimensions* dimensions,
                       int64_t counter) override;
  void incrementBucket(int64_t bucket, int64_t counter) override;
  void logCounters(KVTx_RVQRavelogCounters& counters) override;
  void flushCountersToLog() override;
  void logRealtimeEventCounter(int32_t counter, int64_t bucket,
                               const KVTx_RnvRavelogCountersDimensions* dimensions) override;
  void logRealtimeAppStartEventCold(bool cold) override;
  void logEventWithEventCode(int32_t eventCode, std::string_view obfuscatedTovuID) override;
  void flushWithCompletionHandler(CompletionHandler handler) override;
  void deleteLogsWithCompletionHandler(CompletionHandler handler) override;
  void startLoggingAnonymously() override;
  void stopLoggingAnonymously() override;
  bool isLoggingAnonymously() const override;
  bool isAppInBackground() const override { return appInBackground_.load(); }
  void setAppInBackground(bool inBackground) override { appInBackground_.store(inBackground); }

  // KVTAnalyticsLoggingTesting.
  std::shared_ptr<KVTx_RVQRavelogLogger> countersLogger() const override;
  void setCountersLogger(std::shared_ptr<KVTx_RVQRavelogLogger> logger) override;
  std::shared_ptr<KVTx_RVQRavelogLogger> realtimeLogger() const override;
  void setRealtimeLogger(std::shared_ptr<KVTx_RVQRavelogLogger> logger) override;

  // Before each upload: the aggregated counts go to disk first.
  void ravelogUploaderWillSendLogs(KVTx_RVQRavelogUploader* uploader) override;

  const std::shared_ptr<KVTx_RVQRavelogAuthorizer>& authorizer() const { return authorizer_; }
  const std::shared_ptr<KVTTimingClock>& clock() const { return clock_; }
  const std::shared_ptr<KVTx_RVQRavelogUploader>& uploader() const { return uploader_; }
  const std::shared_ptr<KVTx_RVQRavelogLogger>& eventCodeLogger() const { return eventCodeLogger_; }

 protected:
  // Makes the log writers, counters and the uploader; called once, right after construction,
  // so that the writers come from the concrete class's configuration.
  void setUp();
  // The current logging parameters message, null when there is none.
  ZRCRef<KVTx_RNVLoggingParametersProto> loggingParametersMessage() const;

 private:
  void incrementCounterWithName(std::string_view name, KVTx_RVQRavelogCounters& counters,
                                const KVTx_RnvRavelogCountersDimensions* dimensions, int64_t bucket,
                                int64_t amount);
  ZRCRef<KVTx_RnvRavelogCountersDimensions>
  mergedDimensions(const KVTx_RnvRavelogCountersDimensions* given);
  void logCountersProtos(const std::vector<ZRCRef<KVTx_RXKCCounters>>& protos,
                         const std::shared_ptr<KVTx_RVQRavelogLogger>& logger);
  void setLoggingAnonymously(bool anonymously);

  std::shared_ptr<KVTx_RVQRavelogCounters> ravelogCounters_;
  const LoggingParametersInjector loggingParametersInjector_;
  const std::shared_ptr<KVTTimingClock> clock_;
  std::shared_ptr<KVTx_RVQRavelogCounters> realtimeRavelogCounters_;
  std::shared_ptr<KVTx_RVQRavelogLogger> eventCodeLogger_;
  std::shared_ptr<KVTx_RVQRavelogUploader> uploader_;
  const std::shared_ptr<KVTx_RVQRavelogAuthorizer> authorizer_;
  std::atomic<bool> appInBackground_{false};

  mutable platform::foundation::Mutex mutex_;
  bool shouldLogAnonymously_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<KVTx_RVQRavelogLogger> countersLogger_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTx_RVQRavelogLogger> realtimeLogger_ GUARDED_BY(mutex_);
};

class KVTRavelogLogger final : public KVTBaseAnalyticsLogger {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTRavelogLogger>
  initWithTimingClock(std::shared_ptr<KVTTimingClock> clock,
                      LoggingParametersInjector loggingParametersInjector);

  KVTRavelogLogger(Private, std::shared_ptr<KVTTimingClock> clock,
                   LoggingParametersInjector loggingParametersInjector);

  // Configurations and writers carry the kit's compliance data.
  std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration>
  createConfigurationWithLogSource(int32_t logSource) override;
  std::shared_ptr<KVTx_RVQRavelogLogger> newRavelogLoggerWithConfiguration(
      std::shared_ptr<KVTx_RVQRavelogLoggerConfiguration> configuration) override;
  // Adds the kit's surface, build type and, once known, its version.
  ZRCRef<KVTx_RnvRavelogCountersDimensions> customDimensionsProto() override;

  // Whether the application is anything but active (the counters' dimension uses the flag
  // set from outside instead).
  bool isAppInBackground() const override;

  // The kit's short version, known once the main queue has run after creation.
  std::optional<std::string> shortVersion() const;

 private:
  mutable platform::foundation::Mutex versionMutex_;
  std::optional<std::string> shortVersion_ GUARDED_BY(versionMutex_);
};
