#pragma once

// One usage or service-level event of the map classes, in memory: what the map kit logger
// aggregates and the maps log client writes. It builds the map-API event record from itself.
//
// Log types: 0 an API or correlation event, aggregated with the reports of the same key that
// arrive within a short window; 1 a service-level (SLI) event, written one by one.
//
// Thread safety: none; an event is filled by one thread and then handed over.

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <string>

class WZRPMapEventMetadata;
class WZRPMapsApiEvent;

class KVTMXLogEvent final : public platform::foundation::Object {
 public:
  static constexpr int32_t kLogTypeAggregated = 0;
  static constexpr int32_t kLogTypeSLI = 1;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Log type 0, empty strings, zero numbers, no metadata.
  static std::shared_ptr<KVTMXLogEvent> initWithEventType(int32_t eventType);
  // Every field; the metadata is copied.
  std::shared_ptr<KVTMXLogEvent> copy() const;

  // The decimal event type, then the map instance and the object instance when not empty,
  // without separators: the reports that share it are aggregated into one event.
  std::string eventKey() const;
  // A new record with what is set here: zero numbers and empty strings are left unset.
  ZRCRef<WZRPMapsApiEvent> mapsApiEvent() const;

  int32_t logType() const { return logType_; }
  void setLogType(int32_t logType) { logType_ = logType; }
  int32_t eventType() const { return eventType_; }
  void setEventType(int32_t eventType) { eventType_ = eventType; }
  int32_t cloudStylingVersion() const { return cloudStylingVersion_; }
  void setCloudStylingVersion(int32_t version) { cloudStylingVersion_ = version; }
  int32_t latencyMs() const { return latencyMs_; }
  void setLatencyMs(int32_t latencyMs) { latencyMs_ = latencyMs; }
  int32_t status() const { return status_; }
  void setStatus(int32_t status) { status_ = status; }
  const std::string& mapID() const { return mapID_; }
  void setMapID(std::string mapID) { mapID_ = std::move(mapID); }
  const std::string& mapInstanceID() const { return mapInstanceID_; }
  void setMapInstanceID(std::string id) { mapInstanceID_ = std::move(id); }
  const std::string& objectInstanceID() const { return objectInstanceID_; }
  void setObjectInstanceID(std::string id) { objectInstanceID_ = std::move(id); }
  const ZRCRef<WZRPMapEventMetadata>& metadata() const { return metadata_; }
  void setMetadata(ZRCRef<WZRPMapEventMetadata> metadata);
  int64_t projectNumber() const { return projectNumber_; }
  void setProjectNumber(int64_t projectNumber) { projectNumber_ = projectNumber; }

  explicit KVTMXLogEvent(int32_t eventType);
  ~KVTMXLogEvent() override;

 private:
  int32_t logType_ = kLogTypeAggregated;
  int32_t eventType_;
  int32_t cloudStylingVersion_ = 0;
  int32_t latencyMs_ = 0;
  int32_t status_ = 0;
  std::string mapID_;
  std::string mapInstanceID_;
  std::string objectInstanceID_;
  ZRCRef<WZRPMapEventMetadata> metadata_;
  int64_t projectNumber_ = 0;
};
