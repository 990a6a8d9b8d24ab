#pragma once

// Facts about the kit itself that its loggers stamp on every record: whether the navigation
// kit is linked in beside it, and the kit's short version.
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

}  // namespace kvt_logging
