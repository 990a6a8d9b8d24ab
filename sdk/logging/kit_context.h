#pragma once

// Facts about the kit and the device that its loggers stamp on every record: whether the
// navigation kit is linked in beside it, the kit's short version and the device model.
//
// Thread safety: constant answers; callable from any thread.

#include <string>

namespace kvt_logging {

// This kit is never linked together with the navigation kit, so the navigation-kit variants
// of the records (surface, version, kit type) are never chosen.
bool IsNavSDK();
// The navigation kit's version; empty without it.
std::string NavSDKVersion();
// The kit's short version ("10.4.0").
std::string ShortVersion();
// The device's model string (the machine name), "Unknown" when it cannot be read.
std::string DeviceModel();

}  // namespace kvt_logging
