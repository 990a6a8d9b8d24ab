/*
 * Builds a log event of the given type and adds it to the active services' logger, dropping it
 * silently when that logger is of another class.
 */
#include "sdk/api/values/KVTUsageEvents.h"

#include "sdk/logging/maps_sdk_logger.h"
#include "sdk/logging/mx_log_event.h"
#include "sdk/startup/KVTServices.h"

#include <memory>

void KVTReportUsageEventToActiveServices(int32_t eventType) {
  std::shared_ptr<KVTServices> services = KVTServices::sharedServicesIfActive();
  if (services == nullptr) return;
  if (auto logger = std::dynamic_pointer_cast<KVTMapsSDKLogger>(services->logger())) {
    logger->addEvent(*KVTMXLogEvent::initWithEventType(eventType));
  }
}
