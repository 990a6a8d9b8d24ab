#include "sdk/logging/maps_sdk_logger.h"

#include "metrics/counterfactual/tile_counterfactual_logger.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/thread.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/time/AZTaskScheduling.h"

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
  auto event = KVTMXLogEvent::initWithEventType(eventType);
  event->setMapID(std::move(mapID));
  event->setCloudStylingVersion(cloudStylingVersion);
  event->setMapInstanceID(std::move(mapInstanceID));
  event->setObjectInstanceID(std::move(objectInstanceID));
  event->setMetadata(std::move(metadata));
  if (platform::foundation::Thread::isMainThread()) {
    aggregateOnMainThread(std::move(event), std::move(dictionaryKey));
    return;
  }
  std::weak_ptr<KVTMapsSDKLogger> weak =
      std::static_pointer_cast<KVTMapsSDKLogger>(shared_from_this());
  platform::foundation::RunLoop::main()->perform(
      [weak, event = std::move(event), key = std::move(dictionaryKey)]() mutable {
        if (auto logger = weak.lock())
          logger->aggregateOnMainThread(std::move(event), std::move(key));
      });
}

void KVTMapsSDKLogger::aggregateOnMainThread(std::shared_ptr<KVTMXLogEvent> event,
                                             std::string key) {
  auto [it, first] = pendingEvents_.try_emplace(key);
  it->second.metadata.push_back(event->metadata());
  if (!first) return;
  event->setMetadata(nullptr);
  it->second.first = std::move(event);
  std::weak_ptr<KVTMapsSDKLogger> weak =
      std::static_pointer_cast<KVTMapsSDKLogger>(shared_from_this());
  auto flushKey = [weak, key = std::move(key)] {
    if (auto logger = weak.lock()) logger->flush(key);
  };
  if (auto scheduler = InjectAZTaskScheduling()) {
    scheduler->dispatchAfter(kAggregationWindowMs, std::move(flushKey));
  } else {
    // Without a scheduler the window closes at the next pass, so reports never pile up.
    platform::foundation::RunLoop::main()->perform(std::move(flushKey));
  }
}

void KVTMapsSDKLogger::flush(const std::string& key) {
  auto it = pendingEvents_.find(key);
  if (it == pendingEvents_.end()) return;
  Pending pending = std::move(it->second);
  pendingEvents_.erase(it);
  // Every report counts once; only the metadata that was given is kept.
  const auto count = static_cast<int32_t>(pending.metadata.size());
  std::vector<ZRCRef<WZRPMapEventMetadata>> metadata;
  for (auto& entry : pending.metadata) {
    if (entry) metadata.push_back(std::move(entry));
  }
  ravelogClient_->addAggregatedEvent(*pending.first, metadata, count);
}

std::string KVTMapsSDKLogger::lastKnownMapInstanceID() const {
  return ravelogClient_->lastKnownMapInstanceID();
}

void KVTMapsSDKLogger::updatePanoramaRenderer(bool metal) {
  ravelogClient_->setPanoramaRenderer(metal ? KVTMapsRavelogClient::kRendererMetal
                                            : KVTMapsRavelogClient::kRendererOpengl);
}
