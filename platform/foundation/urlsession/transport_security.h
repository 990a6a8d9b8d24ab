#pragma once

// What the application allows its connections, read by URL sessions and their callers.
//
// - Arbitrary loads: plain http is refused unless the main bundle's info dictionary allows
//   it. The info dictionary is flat, so the "NSAllowsArbitraryLoads" setting of the
//   "NSAppTransportSecurity" dictionary is the key
//   "NSAppTransportSecurity.NSAllowsArbitraryLoads"; "YES", "true" or "1" allow.
// - The extra CA file: PEM certificates trusted for TLS besides the system's store, from the
//   build setting KVT_EXTRA_CA_FILE (empty: none) or, when set, the environment variable of
//   the same name, read once at first use. Tests and the demo name the local service's CA
//   there; nothing switches verification off.
//
// Thread safety: every function may be called from any thread.

#include <string>

namespace platform::foundation {

inline constexpr char kAllowsArbitraryLoadsInfoKey[] =
    "NSAppTransportSecurity.NSAllowsArbitraryLoads";

// Read from the main bundle at every call, so that a host that sets the main bundle's path
// late is seen.
bool AppAllowsArbitraryLoads();

// The path of the extra CA file, "" when there is none.
const std::string& ExtraCAFilePath();

}  // namespace platform::foundation
