#include "sdk/logging/maps_sdk_logger.h"

#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/time/AZTaskScheduling.h"
#include "sdk/time/KVTClock.h"

#include <string>
#include <utility>

constinit const platform::foundation::ObjectClass KVTMapsSDKLogger::kClass{
    "KVTMapsSDKLogger", &platform::foundation::Object::kClass};

KVTMapsSDKLogger::KVTMapsSDKLogger(Private, std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                                   std::weak_ptr<KVTLatestMapIDSource> latestMapIDSource,
                                   std::shared_ptr<KVTTimingClock> timingClock)
    : ravelogClient_(std::move(ravelogClient)), latestMapIDSource_(std::move(latestMapIDSource)),
      timingClock_(std::move(timingClock)),
      exposureBuffer_(std::make_shared<KVTExperimentReferenceBuffer>(kExposureBufferCapacity)) {}

KVTMapsSDKLogger::~KVTMapsSDKLogger() = default;

std::shared_ptr<KVTMapsSDKLogger>
KVTMapsSDKLogger::initWithRavelogClient(std::shared_ptr<KVTMapsRavelogClient> ravelogClient,
                                        std::weak_ptr<KVTLatestMapIDSource> latestMapIDSource,
                                        std::shared_ptr<KVTTimingClock> timingClock) {
  return std::make_shared<KVTMapsSDKLogger>(Private{}, std::move(ravelogClient),
                                            std::move(latestMapIDSource), std::move(timingClock));
}

std::string KVTMapsSDKLogger::latestMapID() const {
  auto source = latestMapIDSource_.lock();
  if (!source) return std::string();
  return source->latestMapID().value_or("");
}

void KVTMapsSDKLogger::addAPIEvent(int32_t eventType, ZRCRef<WZRPMapEventMetadata> metadata) {
  aggregateAPIEvent(eventType, std::to_string(eventType), latestMapID(), 0, std::string(),
                    std::string(), std::move(metadata));
}

void KVTMapsSDKLogger::addSLIEvent(int32_t eventType, int32_t latencyMs, int32_t status) {
  addSLIEvent(eventType, 0, std::string_view(), latencyMs, status);
}

void KVTMapsSDKLogger::addSLIEvent(int32_t eventType, int32_t cloudStylingVersion,
                                   std::string_view mapInstanceID, int32_t latencyMs,
                                   int32_t status) {
  auto event = KVTMXLogEvent::initWithEventType(eventType);
  event->setMapID(latestMapID());
  event->setCloudStylingVersion(cloudStylingVersion);
  event->setMapInstanceID(std::string(mapInstanceID));
  event->setLatencyMs(latencyMs);
  event->setStatus(status);
  event->setLogType(KVTMXLogEvent::kLogTypeSLI);
  addEvent(*event);
}

void KVTMapsSDKLogger::addCorrelationEvent(int32_t eventType, std::string_view mapID,
                                           int32_t cloudStylingVersion,
                                           std::string_view mapInstanceID,
                                           std::string_view objectInstanceID,
                                           ZRCRef<WZRPMapEventMetadata> metadata) {
  std::string key = std::to_string(eventType);
  key += mapInstanceID;
  key += objectInstanceID;
  aggregateAPIEvent(eventType, std::move(key), std::string(mapID), cloudStylingVersion,
                    std::string(mapInstanceID), std::string(objectInstanceID), std::move(metadata));
}

void KVTMapsSDKLogger::addEvent(const KVTMXLogEvent& event) {
  if (!event.mapInstanceID().empty()) {
    ravelogClient_->setLastKnownMapInstanceID(event.mapInstanceID());
  }
  if (event.logType() == KVTMXLogEvent::kLogTypeSLI) {
    ravelogClient_->addEvent(event);
    return;
  }
  aggregateAPIEvent(event.eventType(), event.eventKey(), event.mapID(), event.cloudStylingVersion(),
                    event.mapInstanceID(), event.objectInstanceID(), event.metadata());
}

void KVTMapsSDKLogger::aggregateAPIEvent(int32_t eventType, std::string dictionaryKey,
                                         std::string mapID, int32_t cloudStylingVersion,
                                         std::string mapInstanceID, std::string objectInstanceID,
                                         ZRCRef<WZRPMapEventMetadata> metadata) {
  Report report{eventType,
                cloudStylingVersion,
                std::move(mapID),
                std::move(mapInstanceID),
                std::move(objectInstanceID),
                std::move(metadata)};
  if (platform::foundation::Thread::isMainThread()) {
    aggregateOnMainThread(std::move(report), std::move(dictionaryKey));
    return;
  }
  std::weak_ptr<KVTMapsSDKLogger> weak =
      std::static_pointer_cast<KVTMapsSDKLogger>(shared_from_this());
  platform::foundation::RunLoop::main()->perform(
      [weak, report = std::move(report), key = std::move(dictionaryKey)]() mutable {
        if (auto logger = weak.lock())
          logger->aggregateOnMainThread(std::move(report), std::move(key));
      });
}

std::shared_ptr<const std::string>
KVTMapsSDKLogger::shared(std::shared_ptr<const std::string>& last, std::string text) {
  if (last == nullptr || *last != text) last = std::make_shared<const std::string>(std::move(text));
  return last;
}

std::string KVTMapsSDKLogger::Pending::mapInstanceID() const {
  if (spelled != nullptr) return spelled->mapInstanceID;
  return key.substr(std::to_string(eventType).size(), mapInstanceLength);
}

std::string KVTMapsSDKLogger::Pending::objectInstanceID() const {
  if (spelled != nullptr) return spelled->objectInstanceID;
  return key.substr(std::to_string(eventType).size() + mapInstanceLength);
}

void KVTMapsSDKLogger::aggregateOnMainThread(Report report, std::string key) {
  if (auto found = pendingByKey_.find(key); found != pendingByKey_.end()) {
    Pending& pending = pendingEvents_[found->second - firstPendingSerial_];
    ++pending.count;
    if (report.metadata) pending.metadata.push_back(std::move(report.metadata));
    return;
  }
  Pending& pending = pendingEvents_.emplace_back();
  const uint64_t serial = firstPendingSerial_ + pendingEvents_.size() - 1;
  pending.key = std::move(key);
  // Keys are built by appending, and thousands may wait at once: only their text is kept.
  pending.key.shrink_to_fit();
  pending.eventType = report.eventType;
  pending.cloudStylingVersion = report.cloudStylingVersion;
  pending.count = 1;
  if (report.metadata) pending.metadata.push_back(std::move(report.metadata));
  pending.mapID = shared(lastMapID_, std::move(report.mapID));
  const std::string type = std::to_string(report.eventType);
  const std::string_view k = pending.key;
  if (k.size() == type.size() + report.mapInstanceID.size() + report.objectInstanceID.size() &&
      k.starts_with(type) && k.substr(type.size()).starts_with(report.mapInstanceID) &&
      k.ends_with(report.objectInstanceID)) {
    pending.mapInstanceLength = static_cast<uint32_t>(report.mapInstanceID.size());
  } else {
    pending.spelled = std::make_unique<Identifiers>(
        Identifiers{std::move(report.mapInstanceID), std::move(report.objectInstanceID)});
  }
  pendingByKey_.emplace(pending.key, serial);

  // Each key's window is its own 2 ms from its first report, as a host counting on it expects.
  std::weak_ptr<KVTMapsSDKLogger> weak =
      std::static_pointer_cast<KVTMapsSDKLogger>(shared_from_this());
  auto flush = [weak, serial] {
    if (auto logger = weak.lock()) logger->flushThrough(serial);
  };
  if (auto scheduler = InjectAZTaskScheduling()) {
    scheduler->dispatchAfter(kAggregationWindowMs, std::move(flush));
  } else {
    // Without a scheduler the window closes at the next pass, so reports never pile up.
    platform::foundation::RunLoop::main()->perform(std::move(flush));
  }
}

void KVTMapsSDKLogger::flushThrough(uint64_t serial) {
  // Flushes run in the order they were scheduled; one that comes early closes the windows
  // before its own too, and theirs then find nothing.
  while (!pendingEvents_.empty() && firstPendingSerial_ <= serial) {
    // The index views the record's key: it goes first.
    pendingByKey_.erase(pendingEvents_.front().key);
    Pending pending = std::move(pendingEvents_.front());
    pendingEvents_.pop_front();
    ++firstPendingSerial_;
    auto event = KVTMXLogEvent::initWithEventType(pending.eventType);
    event->setMapID(*pending.mapID);
    event->setCloudStylingVersion(pending.cloudStylingVersion);
    event->setMapInstanceID(pending.mapInstanceID());
    event->setObjectInstanceID(pending.objectInstanceID());
    // Every report counts once; only the metadata that was given is kept.
    ravelogClient_->addAggregatedEvent(*event, pending.metadata, pending.count);
  }
  // A host's burst of thousands of keys leaves no room behind once its windows closed.
  if (pendingEvents_.empty() && pendingByKey_.bucket_count() > kKeptIndexBuckets) {
    pendingByKey_ = decltype(pendingByKey_)();
    pendingEvents_.shrink_to_fit();
  }
}

std::string KVTMapsSDKLogger::lastKnownMapInstanceID() const {
  return ravelogClient_->lastKnownMapInstanceID();
}

void KVTMapsSDKLogger::updatePanoramaRenderer(bool metal) {
  ravelogClient_->setPanoramaRenderer(metal ? KVTMapsRavelogClient::kRendererMetal
                                            : KVTMapsRavelogClient::kRendererOpengl);
}
