#pragma once

// Location authorisation and the current location, read through the location state service
// of the registry off the main thread.

#include "platform/corelocation/location_manager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// Status 3 (always) or 4 (when in use).
bool IsLocationServiceStatusAvailable(int32_t status);
// Reads the status on a utility-priority background queue (2, denied, while location services
// are off) and calls `handler` with it on the main queue. The handler is required.
void GetCLAuthorizationStatusWithHandler(std::function<void(int32_t status)> handler);
// On a user-initiated background queue: the manager's current location when location
// services are on and the status allows it, else none; `handler` (optional) is called there.
void KVTGetCLLocationWithHandler(
    std::shared_ptr<platform::corelocation::LocationManager> locationManager,
    std::function<void(std::optional<platform::corelocation::Location>)> handler);
