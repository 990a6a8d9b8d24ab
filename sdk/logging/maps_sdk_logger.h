#pragma once

// The front door through which the public map classes report API usage, correlation events and
// service-level (SLI) measurements. Each report becomes a `KVTMXLogEvent`; SLI events go to the
// maps log client at once, API and correlation events are aggregated: every report with the
// same key that arrives within 2 ms becomes one event carrying the count of reports and the
// metadata of those that had some. Within that window the first report's identifiers win.
// Hosts add thousands of overlays at once, each opening a window of its own: a pending key
// keeps only what its event needs, in one flat record in window order: its key, the count, the
// metadata given, the first report's map ID (shared between keys that carry the same) and its
// instance identifiers as the parts of the key they are.
//
// The logger also holds the buffer of counterfactual experiment references that tile logging
// records into (`exposureBuffer`).
//
// Thread safety: every member may be called from any thread. Aggregation runs on the main
// thread (a report from elsewhere is performed there), so the pending reports are touched only
// there; the flush after the window is scheduled on the main queue through the session's task
// scheduler.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class KVTExperimentReferenceBuffer;
class KVTMapsRavelogClient;
class KVTMXLogEvent;
class KVTTimingClock;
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
  // Instance identifiers that are not the parts of their key (a caller's own key).
  struct Identifiers {
    std::string mapInstanceID, objectInstanceID;
  };
  // The reports of one key within its window (closed by the flush scheduled when it opened):
  // the first report's identifiers, how many reports came and the metadata of those that had
  // some. The logger's keys are the decimal type, the map instance and the object instance
  // run together, so the instances are read back from the key.
  struct Pending {
    std::string key;
    int32_t eventType = 0;
    int32_t cloudStylingVersion = 0;
    int32_t count = 0;
    uint32_t mapInstanceLength = 0;  // after the decimal type
    std::shared_ptr<const std::string> mapID;
    std::unique_ptr<Identifiers> spelled;  // when the key is not made of them
    std::vector<ZRCRef<WZRPMapEventMetadata>> metadata;

    std::string mapInstanceID() const;
    std::string objectInstanceID() const;
  };

  std::string latestMapID() const;
  void aggregateOnMainThread(Report report, std::string key);
  // `text` as the last identifier handed out that equals it, else as a new one.
  std::shared_ptr<const std::string> shared(std::shared_ptr<const std::string>& last,
                                            std::string text);
  // Closes every window up to the one numbered `serial`.
  void flushThrough(uint64_t serial);

  const std::shared_ptr<KVTMapsRavelogClient> ravelogClient_;
  const std::weak_ptr<KVTLatestMapIDSource> latestMapIDSource_;
  const std::shared_ptr<KVTTimingClock> timingClock_;
  const std::shared_ptr<KVTExperimentReferenceBuffer> exposureBuffer_;
  // Main thread only. Open windows, oldest first: every window lasts as long and flushes run
  // in the order they were scheduled, so windows close from the front. The one numbered
  // `firstPendingSerial_` is at the front; the index finds a key's window by its serial and
  // views the key kept in the record (a deque's records stay put as its ends change).
  static constexpr size_t kKeptIndexBuckets = 64;
  std::deque<Pending> pendingEvents_;
  uint64_t firstPendingSerial_ = 1;
  std::unordered_map<std::string_view, uint64_t> pendingByKey_;
  std::shared_ptr<const std::string> lastMapID_;
};
