#pragma once

// The kit's identity: SDK names and version strings, which of the maker's SDKs the process
// holds, and the developer log through which the kit tells the host developer about misuse.
//
// Thread safety: every function may be called from any thread; answers computed once are
// once-guarded.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char KVTSDKIdentifierMaps[] = "MapsSDK";
inline constexpr char KVTSDKIdentifierNav[] = "NavSDK";

std::string KVTSDKVersion();      // "10.4.0"
std::string KVTCoreSDKVersion();  // "25.38.0"
std::string KVTMapsSDKName();
std::string KVTPlacesSDKName();
std::string KVTNavSDKName();
// The navigation kit's version; empty, since no navigation kit links into this one.
std::string KVTNavSDKVersion();

// Whether the map, places or navigation kit is part of the process. This kit is the map kit;
// the other two are separate products that never link into it here.
bool KVTIsMapsSDK();
bool KVTIsPlacesSDK();
bool KVTIsNavSDK();

// "A", "A and B", "A, B and C"; none for no names.
std::optional<std::string> KVTNameForSDKs(const std::vector<std::string>& names);
// The names of the kits present, joined as above; empty when none is.
std::string KVTAllSDKName();

// The resource bundle's short version, bundle version and "short (bundle)"; a missing value is
// reported and reads as empty.
std::string KVTMapsShortVersion();
std::string KVTMapsBundleVersion();
std::string KVTMapsLongVersion();

// Writes the message to the system log, unless a testing handler is installed and answers
// true for it.
void KVTLogDeveloperMessageImpl(std::string_view message);
// Installs (or, with an empty function, removes) the testing handler.
void KVTLogDeveloperMessageSetTestingHandler(std::function<bool(std::string_view)> handler);
