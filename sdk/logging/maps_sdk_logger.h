#pragma once

// The front door through which the public map classes report API usage, correlation events and
// service-level (SLI) measurements. Each report becomes a `KVTMXLogEvent`; SLI events go to the
// maps log client at once, API and correlation events are aggregated: every report with the
// same key that arrives within 2 ms becomes one event carrying the count of reports and the
// metadata of those that had some. Within that window the first report's identifiers win.
// Hosts add thousands of overlays at once, each opening a window of its own: a pending key
// keeps only what its event needs, in one flat record in window order: the count, the metadata
// given, the first report's map ID and map instance (shared between keys that carry the same)
// and the object instance, as the 16 bytes of an identifier when it is one; the key is not kept
// as text, but read from those parts. The flush a window schedules carries nothing but the
// logger: flushes scheduled one way run in the order scheduled, so the n-th to run is that of
// the n-th window that scheduled its flush that way. Windows opened in the same millisecond of
// the timing clock end at the same moment: they share one scheduled flush.
//
// A closed window waits in its record until the log writer has room for it: the records go to
// the maps log client a batch at a time, the first at once and each next one on the writer's
// thread once it has written the one before, so a burst of thousands of closing windows never
// waits for the writer as thousands of built events. The events keep their order: an SLI event
// reported while closed windows wait goes after them.
//
// The logger also holds the buffer of counterfactual experiment references that tile logging
// records into (`exposureBuffer`).
//
// Thread safety: every member may be called from any thread. Aggregation runs on the main
// thread (a report from elsewhere is performed there), so the open windows are touched only
// there; the flush after the window is scheduled on the main queue through the session's task
// scheduler. Closed windows waiting for the writer are guarded by the logger's lock.

#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_set.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform/foundation/uuid.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class KVTExperimentReferenceBuffer;
class KVTMapsRavelogClient;
class KVTMXLogEvent;
class KVTTimingClock;
class KVTx_AZTaskScheduling;
class WZRPMapEventMetadata;

// Answers the map ID of the most recently created map (none before any); the map classes
// provide it.
class KVTLatestMapIDSource {
 public:
  virtual ~KVTLatestMapIDSource() = default;
  virtual std::optional<std::string> latestMapID() const = 0;
};

class KVTMapsSDKLogger final : public platform::foundation::Object {
  struct Private {};

 public:
  // How long reports of one key are gathered into one event.
  static constexpr int64_t kAggregationWindowMs = 2;
  // Experiment references kept until the logger drains them; the oldest go first.
  static constexpr size_t kExposureBufferCapacity = 1000;
  // Closed windows handed to the maps log client at a time.
  static constexpr uint32_t kWriteBatch = 128;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The client must not be null; the latest-map-ID source is held weakly (gone: no map ID).
  static std::shared_ptr<KVTMapsSDKLogger>
  initWithRavelogClient(std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                        std::weak_ptr<KVTLatestMapIDSource> latestMapIDSource,
                        std::shared_ptr<KVTTimingClock> timingClock);
  KVTMapsSDKLogger(Private, std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                   std::weak_ptr<KVTLatestMapIDSource> latestMapIDSource,
                   std::shared_ptr<KVTTimingClock> timingClock);
  ~KVTMapsSDKLogger() override;

  // Aggregated under the decimal type alone, with the latest map ID.
  void addAPIEvent(int32_t eventType, ZRCRef<WZRPMapEventMetadata> metadata);
  void addSLIEvent(int32_t eventType, int32_t latencyMs, int32_t status);
  void addSLIEvent(int32_t eventType, int32_t cloudStylingVersion, std::string_view mapInstanceID,
                   int32_t latencyMs, int32_t status);
  // Aggregated under the decimal type, the map instance and the object instance.
  void addCorrelationEvent(int32_t eventType, std::string_view mapID, int32_t cloudStylingVersion,
                           std::string_view mapInstanceID, std::string_view objectInstanceID,
                           ZRCRef<WZRPMapEventMetadata> metadata);
  // Remembers the event's map instance for the next process start; SLI events are written at
  // once, the others aggregated under their key.
  void addEvent(const KVTMXLogEvent& event);
  void aggregateAPIEvent(int32_t eventType, std::string dictionaryKey, std::string mapID,
                         int32_t cloudStylingVersion, std::string mapInstanceID,
                         std::string objectInstanceID, ZRCRef<WZRPMapEventMetadata> metadata);

  std::string lastKnownMapInstanceID() const;
  // The panorama renderer the records name: Metal or OpenGL.
  void updatePanoramaRenderer(bool metal);

  const std::shared_ptr<KVTMapsRavelogClient>& ravelogClient() const { return ravelogClient_; }
  const std::shared_ptr<KVTTimingClock>& timingClock() const { return timingClock_; }
  const std::shared_ptr<KVTExperimentReferenceBuffer>& exposureBuffer() const {
    return exposureBuffer_;
  }

 private:
  // One report, as aggregation takes it.
  struct Report {
    int32_t eventType = 0;
    int32_t cloudStylingVersion = 0;
    std::string mapID, mapInstanceID, objectInstanceID;
    ZRCRef<WZRPMapEventMetadata> metadata;
  };
  // The map a key's first report came from; keys of one map's reports share one.
  struct Origin {
    std::string mapID, mapInstanceID;
  };
  // What few keys need, in one block: a caller's own key (empty for the logger's keys), an
  // object instance that is not an identifier, and the metadata of the reports that had some.
  struct Extras {
    std::string key, objectInstanceID;
    std::vector<ZRCRef<WZRPMapEventMetadata>> metadata;
  };
  // The reports of one key within its window: the first report's identifiers, how many reports
  // came and the metadata of those that had some. The logger's keys are the decimal type, the
  // map instance and the object instance run together, so such a key is kept as those parts.
  struct Pending {
    enum class Form : uint8_t {
      kNoObject,    // the decimal type and the map instance
      kObjectUUID,  // ... and the object instance in objectUUID
      kObjectText,  // ... and the object instance in extras
      kOwnKey,      // the caller's key and object instance in extras
    };
    int32_t eventType = 0;
    int32_t cloudStylingVersion = 0;
    int32_t count = 0;
    Form form = Form::kNoObject;
    uint8_t flushWay = 0;  // a FlushWay
    std::shared_ptr<const Origin> origin;
    platform::foundation::UUID objectUUID{platform::foundation::UUID::Bytes{}};
    std::unique_ptr<Extras> extras;

    std::string key() const;
    bool hasKey(std::string_view text) const;
    std::string objectInstanceID() const;
    Extras& extrasMade();
  };
  // The index of open windows holds their serials and reads their keys from the records.
  struct SerialHash {
    using is_transparent = void;
    const KVTMapsSDKLogger* logger;
    size_t operator()(uint64_t serial) const;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
  };
  struct SerialEq {
    using is_transparent = void;
    const KVTMapsSDKLogger* logger;
    bool operator()(uint64_t a, uint64_t b) const { return a == b; }
    bool operator()(uint64_t serial, std::string_view key) const;
    bool operator()(std::string_view key, uint64_t serial) const { return (*this)(serial, key); }
  };
  using PendingIndex = KVTx_corex::flat_hash_set<uint64_t, SerialHash, SerialEq>;

  std::string latestMapID() const;
  void aggregateOnMainThread(Report report, std::string key);
  // The last origin handed out when it equals this one, else a new one.
  std::shared_ptr<const Origin> shared(std::string mapID, std::string mapInstanceID);
  const Pending& pendingWithSerial(uint64_t serial) const {
    return pendingEvents_[serial - firstPendingSerial_];
  }
  // How a window's flush was scheduled: through the task scheduler, or at the next pass of the
  // main run loop when there is none.
  enum FlushWay : uint8_t { kScheduledFlush, kNextPassFlush, kFlushWays };
  // A flush of that way ran: closes the windows that scheduled it and every older one.
  void flush(FlushWay way);
  // Hands a batch of the closed windows (and the SLI events held behind them) to the client,
  // and the next batch to the writer's thread for when it has written this one; `all` hands
  // every one at once.
  void writeWaiting(bool all);
  void writeClosed(const Pending& pending);
  // The window's flush through the scheduler: one it shares with the windows opened before in
  // the same millisecond, else a new one.
  void scheduleFlush(const std::shared_ptr<KVTx_AZTaskScheduling>& scheduler);

  const std::shared_ptr<KVTMapsRavelogClient> ravelogClient_;
  const std::weak_ptr<KVTLatestMapIDSource> latestMapIDSource_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<KVTExperimentReferenceBuffer> exposureBuffer_;
  // Main thread only. Open windows, oldest first: every window lasts as long and the flushes
  // of one way run in the order they were scheduled, so windows close from the front. The one
  // numbered `firstPendingSerial_` is at the front. Of each way, how many flushes ran and how
  // many windows closed (a window may close before its own flush runs: a younger window's
  // flush closes it).
  std::deque<Pending> pendingEvents_;
  uint64_t firstPendingSerial_ = 1;
  uint64_t flushesRun_[kFlushWays] = {};
  uint64_t windowsClosed_[kFlushWays] = {};
  PendingIndex pendingByKey_;
  std::shared_ptr<const Origin> lastOrigin_;
  // Main thread only. Of each scheduled flush not run yet, oldest first: how many windows share
  // it; the millisecond and the scheduler of the newest.
  std::deque<uint32_t> scheduledFlushWindows_;
  int64_t newestFlushMs_ = 0;
  const void* newestFlushScheduler_ = nullptr;
  // Closed windows alike but for their object identifier (a host's burst of one map's
  // additions) wait as one run: its first window whole and the others' identifiers, 16 bytes
  // a window rather than a record each. A run holds at most kClosedRunLength windows, so that
  // growing one never copies much.
  struct ClosedRun {
    Pending first;
    std::vector<platform::foundation::UUID> more;
    uint32_t taken = 0;  // of the run's windows, how many were handed over

    bool takes(const Pending& closed) const;
  };
  static constexpr size_t kClosedRunLength = 1024;
  // The run's next window to hand over: the first itself, or one made alike with its identifier.
  static Pending takeFrom(ClosedRun& run);

  // Closed windows not yet handed to the client, oldest first, how many there are and how many
  // were ever taken from there; the SLI events waiting behind closed windows, each with the
  // count of closed windows taken before it goes; whether a batch is under way.
  platform::foundation::Mutex waitingMutex_;
  std::deque<ClosedRun> closed_ GUARDED_BY(waitingMutex_);
  uint64_t closedWaiting_ GUARDED_BY(waitingMutex_) = 0;
  uint64_t closedTaken_ GUARDED_BY(waitingMutex_) = 0;
  std::deque<std::pair<uint64_t, std::shared_ptr<KVTMXLogEvent>>>
      heldEvents_ GUARDED_BY(waitingMutex_);
  bool writing_ GUARDED_BY(waitingMutex_) = false;
  bool shrinkOnceWritten_ GUARDED_BY(waitingMutex_) = false;
};
