/*
 * Boxes, compares and prints extension values. Numbers of every kind share one 64-bit field and
 * objects have their own reference, so the kind decides which of the two is read and how.
 */
#include "platform_messages/extension_value.h"

#include "platform_messages/format.h"

#include <bit>

ZRCExtensionValue ZRCExtensionValue::ofFloat(float v) {
  return ZRCExtensionValue(Kind::kFloat, std::bit_cast<uint32_t>(v));
}

ZRCExtensionValue ZRCExtensionValue::ofDouble(double v) {
  return ZRCExtensionValue(Kind::kDouble, std::bit_cast<uint64_t>(v));
}

ZRCExtensionValue ZRCExtensionValue::ofObject(ZRCRef<ZRCObject> object) {
  ZRCExtensionValue value;
  // A null object leaves the kind at none, so a value of kind object always starts out with
  // something to dereference.
  if (object) {
    value.kind_ = Kind::kObject;
    value.object_ = std::move(object);
  }
  return value;
}

float ZRCExtensionValue::floatValue() const {
  return std::bit_cast<float>(static_cast<uint32_t>(bits_));
}

double ZRCExtensionValue::doubleValue() const {
  return std::bit_cast<double>(bits_);
}

bool ZRCExtensionValue::isEqual(const ZRCExtensionValue& other) const {
  if (kind_ != other.kind_) return false;
  if (kind_ == Kind::kObject) return ZRCObjectsEqual(object_.get(), other.object_.get());
  // Comparing bits makes a NaN equal to itself, while 0.0 and -0.0 differ.
  return bits_ == other.bits_;
}

std::string ZRCExtensionValue::description() const {
  switch (kind_) {
  case Kind::kNone:
    return "(none)";
  case Kind::kBool:
    return bits_ ? "1" : "0";
  case Kind::kInt32:
  case Kind::kInt64:
    // One cast serves both widths because ofInt32 sign-extends: -1 is stored as 64 one bits and
    // prints as -1.
    return ZRCFormat("%lld", static_cast<long long>(bits_));
  case Kind::kUInt32:
  case Kind::kUInt64:
    return ZRCFormat("%llu", static_cast<unsigned long long>(bits_));
  case Kind::kFloat:
    return ZRCFormat("%g", static_cast<double>(floatValue()));
  case Kind::kDouble:
    return ZRCFormat("%g", doubleValue());
  case Kind::kObject:
    return object_->description();
  }
  return {};
}
