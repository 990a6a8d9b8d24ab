#pragma once

// Errors handed to platform callers: their domain is the kit's prefix followed by the name of
// the class that reports them, so callers can tell which class failed. And the test whether
// a URL-loading error means the device is offline.
//
// Thread safety: pure functions.

#include "platform/foundation/error.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <string>

inline constexpr char kKVTErrorDomainPrefix[] = "com.orbano.Maps.";

std::string KVTCreateDomainForClass(const platform::foundation::ObjectClass& cls);
platform::foundation::Error KVTMakeClassError(const platform::foundation::ObjectClass& cls,
                                              int64_t code,
                                              platform::foundation::Dictionary userInfo = {});
// The exact class: an error of a subclass is not from `cls`.
bool KVTIsErrorFromClass(const platform::foundation::Error& error,
                         const platform::foundation::ObjectClass& cls);

// YES for URL-loading errors that mean no network: data not allowed (-1020), a call is active
// (-1019), roaming off (-1018), not connected (-1009), DNS lookup failed (-1006), connection
// lost (-1005), cannot connect (-1004), host not found (-1003).
bool KVTIsOfflineError(const platform::foundation::Error& error);
