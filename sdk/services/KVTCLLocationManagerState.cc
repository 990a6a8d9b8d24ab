/*
 * Forwards both questions to the platform's location manager at each call and caches nothing here.
 */
#include "sdk/services/KVTCLLocationManagerState.h"

#include "platform/corelocation/location_manager.h"

namespace {
constexpr std::string_view kCLLocationManagerStateProtocols[] = {"CLLocationManagerState"};
}  // namespace

constinit const platform::foundation::ObjectClass KVTCLLocationManagerState::kClass{
    "KVTCLLocationManagerState", &platform::foundation::Object::kClass, kCLLocationManagerStateProtocols};

// The status is read from an instance, so a manager is created for the call. The platform's value
// is passed on as its number, without any mapping.
int32_t KVTCLLocationManagerState::authorizationStatus() const {
  // The status is the application's, the same for every manager.
  return static_cast<int32_t>(
      platform::corelocation::LocationManager::create()->authorizationStatus());
}

bool KVTCLLocationManagerState::locationServicesEnabled() const {
  return platform::corelocation::LocationManager::locationServicesEnabled();
}
