/*
 * Turns a property value into archive bytes and back, with two archive forms: a date is wrapped in
 * an object with its own class record, while a number or string is archived as a plain root value.
 * Reading has no tag to tell the forms apart, so it tries the object form first and then the plain
 * one. Both directions share one kind check, so the plain kinds accepted for writing are the same
 * as those accepted for reading.
 */
#include "tiles/KVTCachePropertyValueTransformer.h"

#include <cmath>

using platform::foundation::Data;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using platform::foundation::Value;

namespace kvt_cache_property_value {

// Encoding and decoding share this key; changing it would leave dates that are already stored
// without their field.
constexpr char kTimeKey[] = "time";

double SecondsSince1970(KVTCachePropertyDate date) {
  return std::chrono::duration<double>(date.time_since_epoch()).count();
}

std::shared_ptr<platform::foundation::Object> DecodeDate(KeyedUnarchiver& coder) {
  // The bound is checked before the conversion because turning NaN or an oversized double into an
  // integer is undefined. Signed 64-bit nanoseconds reach about 9.22e9 seconds, so the limit of
  // 9.0e9, about 285 years either side of 1970, fits with room to spare.
  const double seconds = coder.decodeDouble(kTimeKey);
  // Beyond about ±292 years the clock's nanoseconds overflow: such a date is no date.
  if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return nullptr;
  // Rounded, not truncated: the double is a hair off most decimal times.
  const auto since = std::chrono::round<KVTCachePropertyDate::duration>(
      std::chrono::duration<double>(seconds));
  return std::make_shared<KVTCachePropertyDateObject>(KVTCachePropertyDate(since));
}

bool IsNumberOrString(const Value& value) {
  switch (value.type()) {
    case Value::Type::kBool:
    case Value::Type::kInt:
    case Value::Type::kUInt:
    case Value::Type::kDouble:
    case Value::Type::kString:
      return true;
    default:
      return false;
  }
}

}  // namespace kvt_cache_property_value

constinit const platform::foundation::ObjectClass KVTCachePropertyDateObject::kClass{
    "KVTCachePropertyDateObject", &platform::foundation::Object::kClass, {},
    &kvt_cache_property_value::DecodeDate};

void KVTCachePropertyDateObject::encodeWithCoder(KeyedArchiver& coder) const {
  coder.encodeDouble(kvt_cache_property_value::SecondsSince1970(date_),
                     kvt_cache_property_value::kTimeKey);
}

std::span<const platform::foundation::ObjectClass* const>
KVTCachePropertyValueTransformer::allowedTopLevelClasses() {
  // Static, because the returned span only points at this array.
  static const platform::foundation::ObjectClass* const kClasses[] = {
      &KVTCachePropertyDateObject::kClass};
  return kClasses;
}

bool KVTCachePropertyValueTransformer::isAllowedValue(const KVTCachePropertyValue& value) {
  // The date case must go first: std::get<Value> throws on a variant that holds a date.
  if (std::holds_alternative<KVTCachePropertyDate>(value)) return true;
  return kvt_cache_property_value::IsNumberOrString(std::get<Value>(value));
}

std::shared_ptr<Data> KVTCachePropertyValueTransformer::transformedValue(
    const std::optional<KVTCachePropertyValue>& value) const {
  if (!value.has_value() || !isAllowedValue(*value)) return nullptr;
  if (const auto* date = std::get_if<KVTCachePropertyDate>(&*value)) {
    std::optional<platform::foundation::Error> error;
    return KeyedArchiver::archivedDataWithRootObject(KVTCachePropertyDateObject(*date), &error);
  }
  return KeyedArchiver::archivedDataWithRootValue(std::get<Value>(*value));
}

std::optional<KVTCachePropertyValue>
KVTCachePropertyValueTransformer::reverseTransformedValue(const Data* data) const {
  if (data == nullptr) return std::nullopt;
  std::optional<platform::foundation::Error> error;
  // An archived object that is not a date ends the read here; only a null result goes on to the
  // plain form.
  if (auto object = KeyedUnarchiver::unarchivedObjectOfClasses(allowedTopLevelClasses(), *data,
                                                               &error)) {
    if (const auto* date = dynamic_cast<const KVTCachePropertyDateObject*>(object.get())) {
      return KVTCachePropertyValue(date->date());
    }
    return std::nullopt;
  }
  error.reset();
  std::optional<Value> value = KeyedUnarchiver::unarchivedValue(*data, &error);
  // A sound archive can still hold an array or a dictionary, so the kind is checked again after
  // decoding.
  if (!value.has_value() || !kvt_cache_property_value::IsNumberOrString(*value)) {
    return std::nullopt;
  }
  return KVTCachePropertyValue(std::move(*value));
}
