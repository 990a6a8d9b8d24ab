#pragma once

// Coordinates in the platform layer's object forms: boxed as a value object, and written into
// and read back from keyed archives. Apart from the core geometry so that the geometry itself
// stays free of the platform layer.

#include "model/geometry/kvt_coordinate.h"

#include <memory>
#include <string_view>

namespace platform::foundation {
class BoxedValue;
class KeyedArchiver;
class KeyedUnarchiver;
}  // namespace platform::foundation

// The layout name a boxed coordinate carries.
inline constexpr std::string_view kKVTCoordinateTypeEncoding = "{KVTCoordinate=dd}";

std::shared_ptr<platform::foundation::BoxedValue> KVTCoordinateToValue(KVTCoordinate c);
// The boxed coordinate; kKVTCoordinateInvalid for null, and invalid fields where the box holds
// fewer bytes.
KVTCoordinate KVTCoordinateFromValue(const platform::foundation::BoxedValue* value);

// Latitude as a double under key + "Lat", longitude under key + "Long".
void KVTCoordinateEncodeToCoder(KVTCoordinate c, platform::foundation::KeyedArchiver& coder,
                                std::string_view key);
// The two doubles when the coder holds both keys, else kKVTCoordinateInvalid.
KVTCoordinate KVTCoordinateDecodeFromCoder(platform::foundation::KeyedUnarchiver& coder,
                                           std::string_view key);
