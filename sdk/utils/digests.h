#pragma once

// Message digests as lower-case hexadecimal text, as requests and caches carry them.
//
// Thread safety: stateless.

#include "platform/foundation/data.h"

#include <optional>
#include <string>

// 64 hexadecimal digits; none for no data (empty data has a digest like any other).
std::optional<std::string> KVTSHA256HashStringFromData(const platform::foundation::Data* data);
// 32 hexadecimal digits; none for no data.
std::optional<std::string> KVTMD5HashStringFromData(const platform::foundation::Data* data);
