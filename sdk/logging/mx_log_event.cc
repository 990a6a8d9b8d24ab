/*
 * Holds one log event as plain fields and builds the record to be written from them on request. A
 * zero number, an empty string or null metadata means not set, and such a field is left out of the
 * record. The key and the record are computed anew at each call, so they reflect the latest
 * setters.
 */
#include "sdk/logging/mx_log_event.h"

#include "platform_messages/message_fields.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/logging/raw_enum_field.h"

#include <string>

constinit const platform::foundation::ObjectClass KVTMXLogEvent::kClass{
    "KVTMXLogEvent", &platform::foundation::Object::kClass};

KVTMXLogEvent::KVTMXLogEvent(int32_t eventType) : eventType_(eventType) {}
KVTMXLogEvent::~KVTMXLogEvent() = default;

std::shared_ptr<KVTMXLogEvent> KVTMXLogEvent::initWithEventType(int32_t eventType) {
  return std::make_shared<KVTMXLogEvent>(eventType);
}

void KVTMXLogEvent::setMetadata(ZRCRef<WZRPMapEventMetadata> metadata) {
  metadata_ = std::move(metadata);
}

// Fields are carried over one by one, so a new field has to be added here too or copies will lose
// it.
std::shared_ptr<KVTMXLogEvent> KVTMXLogEvent::copy() const {
  auto event = initWithEventType(eventType_);
  event->logType_ = logType_;
  event->cloudStylingVersion_ = cloudStylingVersion_;
  event->latencyMs_ = latencyMs_;
  event->status_ = status_;
  event->mapID_ = mapID_;
  event->mapInstanceID_ = mapInstanceID_;
  event->objectInstanceID_ = objectInstanceID_;
  if (metadata_) event->metadata_ = metadata_->copy();
  event->projectNumber_ = projectNumber_;
  return event;
}

// The parts are joined without a separator, so different events can share a key: type 100 with
// "0abc" and type 1000 with "abc" both begin "1000abc".
std::string KVTMXLogEvent::eventKey() const {
  std::string key = std::to_string(eventType_);
  key += mapInstanceID_;
  key += objectInstanceID_;
  return key;
}

ZRCRef<WZRPMapsApiEvent> KVTMXLogEvent::mapsApiEvent() const {
  auto event = WZRPMapsApiEvent::create();
  // Event types come from every map class, including types newer than the enumeration.
  if (eventType_ != 0) SetRawEnumField(*event, 1, eventType_);
  if (latencyMs_ != 0) event->setLatencyInMs(latencyMs_);
  if (status_ != 0) event->setSliStatus(status_);
  if (cloudStylingVersion_ != 0) {
    // Reached only for a nonzero version, so an event without one has no attributes message.
    event->mapsServiceAttributes()->setCloudStylingVersion(cloudStylingVersion_);
  }
  if (!mapInstanceID_.empty()) event->setMapInstanceId(mapInstanceID_);
  if (!objectInstanceID_.empty()) event->setObjectInstanceId(objectInstanceID_);
  if (metadata_) event->metadataArray()->addObject(metadata_);
  if (projectNumber_ != 0) event->setProjectNumber(projectNumber_);
  return event;
}
