#pragma once

// The interfaces of the kit's analytics logger, reached through the registry
// (`InjectKVTAnalyticsLogging(session)`): counters aggregated in memory and written as counter
// events, realtime process counters written at once, event-code events, anonymous logging and
// the upload of what was written. The kit's implementation is `KVTRavelogLogger`
// (analytics_logger.h).
//
// Dimensions: every counter carries the logger's own dimensions (network, application state,
// logging metadata, kit version); dimensions given by a caller are merged over them, field by
// field. Null means none given.
//
// Thread safety: every member may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class KVTx_RnvRavelogCountersDimensions;
class KVTx_RVQRavelogCounters;
class KVTx_RVQRavelogLogger;
class KVTx_RVQRavelogUploaderListener;

class KVTAnalyticsLogging {
 public:
  using CompletionHandler = std::function<void()>;

  virtual ~KVTAnalyticsLogging() = default;

  // Adds `amount` in `bucket` to the counter `counterName`. The process-start counter
  // ("ApplicationProcessStarted") counts at most 1 per call.
  virtual void logCounterIncrement(std::string_view counterName, int64_t bucket, int64_t amount,
                                   const KVTx_RnvRavelogCountersDimensions* dimensions) = 0;
  // Counts one elapsed time: the milliseconds are the bucket. The frequency is accepted for
  // callers that sample and not used.
  virtual void logElapsedTime(int64_t elapsedMs, std::string_view counterName, uint32_t frequency,
                              const KVTx_RnvRavelogCountersDimensions* dimensions) = 0;
  // The counter by number (counter_names.h); numbers without a name are dropped.
  virtual void incrementBucket(int64_t bucket, int64_t amount,
                               const KVTx_RnvRavelogCountersDimensions* dimensions,
                               int64_t counter) = 0;
  // Amount 1, no dimensions.
  virtual void incrementBucket(int64_t bucket, int64_t counter) = 0;
  // Writes another counters object's records with the counters log writer (without resetting
  // them).
  virtual void logCounters(KVTx_RVQRavelogCounters& counters) = 0;
  // Takes every aggregated counter out and writes it.
  virtual void flushCountersToLog() = 0;

  // A realtime counter (KVTRealtimeRavelogCounter), written at once; only the process
  // crashed, started, exited, memory-warning and recovery counters are logged.
  virtual void logRealtimeEventCounter(int32_t counter, int64_t bucket,
                                       const KVTx_RnvRavelogCountersDimensions* dimensions) = 0;
  virtual void logRealtimeAppStartEventCold(bool cold) = 0;

  // An event-code event, carrying the account identifier unless logging anonymously.
  virtual void logEventWithEventCode(int32_t eventCode, std::string_view obfuscatedTovuID) = 0;

  // Uploads now; the handler (may be empty) runs on the main queue when the upload ends,
  // whatever its outcome.
  virtual void flushWithCompletionHandler(CompletionHandler handler) = 0;
  // Deletes nothing; the handler runs on the main queue.
  virtual void deleteLogsWithCompletionHandler(CompletionHandler handler) = 0;

  // Both first write the counters gathered so far, so that they keep the mode they were
  // counted under.
  virtual void startLoggingAnonymously() = 0;
  virtual void stopLoggingAnonymously() = 0;
  virtual bool isLoggingAnonymously() const = 0;

  virtual bool isAppInBackground() const = 0;
  virtual void setAppInBackground(bool inBackground) = 0;
};

// What tests reach into: the log writers (replaceable) and the dimensions counters start from.
class KVTAnalyticsLoggingTesting {
 public:
  virtual ~KVTAnalyticsLoggingTesting() = default;
  virtual std::shared_ptr<KVTx_RVQRavelogLogger> countersLogger() const = 0;
  virtual void setCountersLogger(std::shared_ptr<KVTx_RVQRavelogLogger> logger) = 0;
  virtual std::shared_ptr<KVTx_RVQRavelogLogger> realtimeLogger() const = 0;
  virtual void setRealtimeLogger(std::shared_ptr<KVTx_RVQRavelogLogger> logger) = 0;
};

// A source of an uploader listener that the analytics logger's uploader tells before each
// upload; sources whose binding is not included are left out.
class KVTRavelogUploaderListenerSource {
 public:
  virtual ~KVTRavelogUploaderListenerSource() = default;
  virtual std::shared_ptr<KVTx_RVQRavelogUploaderListener> ravelogUploaderListener() const = 0;
  virtual bool isIncluded() const { return true; }
};
