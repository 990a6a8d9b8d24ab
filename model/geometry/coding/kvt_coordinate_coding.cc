/*
 * Converts a coordinate to and from a boxed value and a keyed archive, with kKVTCoordinateInvalid
 * as the answer when there is nothing to read. The archive holds two doubles under the caller's
 * key plus a suffix, so encoding and decoding must keep the same suffixes.
 */
#include "model/geometry/coding/kvt_coordinate_coding.h"

#include "platform/foundation/boxed_value.h"
#include "platform/foundation/keyed_archive.h"

#include <string>

std::shared_ptr<platform::foundation::BoxedValue> KVTCoordinateToValue(KVTCoordinate c) {
  return platform::foundation::BoxedValue::of(c, kKVTCoordinateTypeEncoding);
}

KVTCoordinate KVTCoordinateFromValue(const platform::foundation::BoxedValue* value) {
  // Set first so that a null value yields the invalid coordinate.
  KVTCoordinate c = kKVTCoordinateInvalid;
  if (value != nullptr) value->getValue(&c, sizeof c);
  return c;
}

void KVTCoordinateEncodeToCoder(KVTCoordinate c, platform::foundation::KeyedArchiver& coder,
                                std::string_view key) {
  const std::string k(key);
  coder.encodeDouble(c.latitude, k + "Lat");
  coder.encodeDouble(c.longitude, k + "Long");
}

KVTCoordinate KVTCoordinateDecodeFromCoder(platform::foundation::KeyedUnarchiver& coder,
                                           std::string_view key) {
  const std::string lat = std::string(key) + "Lat", lng = std::string(key) + "Long";
  // One missing half makes the whole coordinate invalid.
  if (!coder.containsValueForKey(lat) || !coder.containsValueForKey(lng)) {
    return kKVTCoordinateInvalid;
  }
  return {coder.decodeDouble(lat), coder.decodeDouble(lng)};
}
