#pragma once

// The maps log client writes the kit's usage and service-level events: each API event,
// aggregated API event and service-level (SLI) event becomes one map-API event record,
// completed with the application, device, renderer and network context, and written
// anonymously to the kit's own log (source 79). It also keeps the kit's realtime process
// counters (process started, crashed, recovery attempts) with the time each was last logged
// across launches, reports cold and warm starts, tracks network outages to mark the SLI
// events that overlapped one, and writes only every 30th tile-load, label-load and
// frame-rate SLI event.
//
// One client per process, made by the services object at start-up; `setEnabled(false)` stops
// event writing (realtime counters go on).
//
// The session's network monitor and server-version tracker are optional: without them no
// outage is seen, SLI events carry network type 0 and counters no server versions.
//
// Thread safety: every member may be called from any thread (events normally arrive on the
// main thread, realtime counters from anywhere); the client's state is guarded by its lock,
// the counters and log writers are thread-safe.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTMXLogEvent;
class KVTTimingClock;
class KVTx_RNVLoggingParametersProto;
class KVTx_RnvRavelogCountersDimensions;
class KVTx_RVQRavelogCounters;
class KVTx_RVQRavelogLogger;
class KVTx_RVQRavelogUploader;
class WZRPMapEventMetadata;
class WZRPMapsApiEvent;
namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

inline constexpr int32_t kKVTMapsApiLogSource = 79;
// Event types of the frequent SLI events, of which only every kKVTThrottledSLIEventPeriod-th
// is written.
inline constexpr int32_t kKVTMapTileLoadEventType = 106;
inline constexpr int32_t kKVTMapLabelLoadEventType = 107;
inline constexpr int32_t kKVTMapFramerateSnapshotEventType = 108;
inline constexpr int32_t kKVTMapRealtimeCountersEventType = 116;
inline constexpr int32_t kKVTThrottledSLIEventPeriod = 30;

// User-defaults keys: the map instance last reported (read back at the next process start),
// and realtime counter name to the time (ms) it was last logged.
inline constexpr char kMapsSDKLastKnownMapInstanceIDKey[] = "kMapsSDKLastKnownMapInstanceIDKey";
inline constexpr char kMapsSDKRealtimeLoggingCounterToPreviousLoggedTimeMsMapKey[] =
    "kMapsSDKRealtimeLoggingCounterToPreviousLoggedTimeMsMapKey";

class KVTMapsRavelogClient final : public platform::foundation::Object {
  struct Private {};

 public:
  // Renderer types of the records.
  enum RendererType : int32_t { kRendererUnspecified = 0, kRendererOpengl = 1, kRendererMetal = 2 };
  // Device types of the records.
  enum DeviceType : int32_t {
    kDeviceUnknown = 0,
    kDevicePhone = 1,
    kDeviceTablet = 2,
    kDeviceMediaPlayer = 4
  };

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTMapsRavelogClient>
  initWithAPIKey(std::string apiKey, ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams,
                 int32_t rendererUsed, int32_t developerRendererChoice, std::string sdkVersion,
                 std::shared_ptr<KVTx_RVQRavelogUploader> ravelogUploader);

  KVTMapsRavelogClient(Private, std::string apiKey,
                       ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams, int32_t rendererUsed,
                       int32_t developerRendererChoice, std::string sdkVersion,
                       std::shared_ptr<KVTx_RVQRavelogUploader> ravelogUploader);
  ~KVTMapsRavelogClient() override;

  // Logs and writes the process-started counter with whether the start is cold; the first
  // report of the process also reads the map instance the previous run saved. Once a start
  // was reported, coming back to the foreground reports a warm one.
  void logStartupIsColdStart(bool cold);
  void appWillEnterForeground();

  // Writes the event (nothing while disabled); SLI events of the throttled types only every
  // 30th time.
  void addEvent(const KVTMXLogEvent& event);
  // An aggregated event carries the metadata of the reports it stands for and their count.
  void addAggregatedEvent(const KVTMXLogEvent& event,
                          const std::vector<ZRCRef<WZRPMapEventMetadata>>& metadataArray,
                          int32_t aggregatedCount);
  void logMapsApiEvent(ZRCRef<WZRPMapsApiEvent> event);

  // Realtime counters: only process crashed (0), started (1) and recovery attempt (5) are
  // kept; others are ignored. The given dimensions are copied, never changed.
  void incrementRealtimeCounter(int32_t counter, int64_t bucket, int64_t amount,
                                const KVTx_RnvRavelogCountersDimensions* customDimensions);
  // Amount 1, not written yet.
  void logRealtimeEventCounter(int32_t counter, int64_t bucket,
                               const KVTx_RnvRavelogCountersDimensions* dimensions);
  // Bucket 0, amount 1, then written.
  void logIncrementForCounter(int32_t counter,
                              const KVTx_RnvRavelogCountersDimensions* customDimensions);
  void logIncrementForCounter(int32_t counter) { logIncrementForCounter(counter, nullptr); }
  // Writes every kept realtime counter with the realtime writer and starts them afresh.
  void flushAndResetRealtimeCounters();

  // Network outage tracking (notifications of the session's network monitor).
  void networkWasLost();
  void networkWasFound();

  // Saves the identifier for the next process start; `lastKnownMapInstanceID` keeps the one
  // the previous run saved.
  void setLastKnownMapInstanceID(std::string_view mapInstanceID);
  std::string lastKnownMapInstanceID() const;

  int32_t logsSource() const { return kKVTMapsApiLogSource; }
  std::string bundleIdentifier() const;
  int32_t deviceType() const;
  // By the model's prefix: "iPhone" 1, "iPod" 4, "iPad" 2, anything else 0.
  static int32_t deviceTypeForDeviceModel(std::string_view deviceModel);

  std::shared_ptr<KVTx_RVQRavelogLogger> ravelogLogger() const { return ravelogLogger_; }
  std::shared_ptr<KVTx_RVQRavelogLogger> realtimeLogger() const;
  void setRealtimeLogger(std::shared_ptr<KVTx_RVQRavelogLogger> logger);
  ZRCRef<KVTx_RnvRavelogCountersDimensions> latestLoggedDimensions() const;
  // Milliseconds of the clock; nullopt until the network was lost (found) once.
  std::optional<int64_t> lastNetworkLostTimestamp() const;
  std::optional<int64_t> lastNetworkFoundTimestamp() const;
  int32_t lastNetworkType() const;
  std::shared_ptr<KVTTimingClock> clock() const;
  void setTimingClock(std::shared_ptr<KVTTimingClock> clock);
  bool enabled() const;
  void setEnabled(bool enabled);
  ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams() const;
  void setLoggingParams(ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams);
  int32_t panoramaRenderer() const;
  void setPanoramaRenderer(int32_t renderer);
  bool reportedColdStart() const;
  void setReportedColdStart(bool reported);
  void setCrumbetCookie(std::optional<std::string> cookie);

 private:
  void observeNotifications();
  ZRCRef<WZRPMapsApiEvent> mapsApiEventUpdatedForLogEvent(const KVTMXLogEvent& event);
  void writeEvent(const KVTMXLogEvent& event,
                  const std::vector<ZRCRef<WZRPMapEventMetadata>>* metadataArray,
                  int32_t aggregatedCount);
  // True when the SLI event is to be written: always, except for the throttled types.
  bool passesThrottle(int32_t eventType);
  int64_t nowMillis() const;

  const std::string sdkVersion_;
  const std::string apiKey_;
  const std::shared_ptr<KVTx_RVQRavelogLogger> ravelogLogger_;
  const std::shared_ptr<KVTx_RVQRavelogCounters> realtimeRavelogCounters_;
  const std::shared_ptr<KVTx_RVQRavelogUploader> ravelogUploader_;
  const bool isTestRig_;
  const int32_t rendererUsed_;
  const int32_t developerRendererChoice_;
  const std::shared_ptr<platform::foundation::UserDefaults> userDefaults_;

  mutable platform::foundation::Mutex mutex_;
  std::optional<std::string> crumbetCookie_ GUARDED_BY(mutex_);
  ZRCRef<KVTx_RNVLoggingParametersProto> loggingParams_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTx_RVQRavelogLogger> realtimeLogger_ GUARDED_BY(mutex_);
  int32_t lastNetworkType_ GUARDED_BY(mutex_) = 0;
  std::optional<int64_t> lastNetworkLostTimestamp_ GUARDED_BY(mutex_);
  std::optional<int64_t> lastNetworkFoundTimestamp_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTTimingClock> clock_ GUARDED_BY(mutex_);
  ZRCRef<KVTx_RnvRavelogCountersDimensions> latestLoggedDimensions_ GUARDED_BY(mutex_);
  bool reportedColdStart_ GUARDED_BY(mutex_) = false;
  // Event type -> how many of its SLI events came since the last one written.
  std::map<int32_t, int32_t> throttledSLIEventCounters_ GUARDED_BY(mutex_);
  bool enabled_ GUARDED_BY(mutex_) = true;
  int32_t panoramaRenderer_ GUARDED_BY(mutex_) = kRendererUnspecified;
  std::string lastKnownMapInstanceID_ GUARDED_BY(mutex_);
  // Serialises the read-change-write of the previous-times dictionary in the defaults.
  platform::foundation::Mutex previousTimesMutex_;

  std::vector<platform::foundation::NotificationCenter::Token> observers_;
};
