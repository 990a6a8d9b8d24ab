#pragma once

// The value of an extension field: a boxed number or boolean, or an object (a string, a byte
// buffer or a message), tagged with its kind. Repeated extensions hold a vector of them. Enum
// values are boxed as signed 32-bit numbers (the raw value).

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <string>

class ZRCExtensionValue {
 public:
  enum class Kind : uint8_t {
    kNone,
    kBool,
    kInt32,
    kUInt32,
    kInt64,
    kUInt64,
    kFloat,
    kDouble,
    kObject
  };

  ZRCExtensionValue() = default;
  static ZRCExtensionValue ofBool(bool v) { return ZRCExtensionValue(Kind::kBool, v ? 1 : 0); }
  static ZRCExtensionValue ofInt32(int32_t v) {
    return ZRCExtensionValue(Kind::kInt32, static_cast<uint64_t>(static_cast<int64_t>(v)));
  }
  static ZRCExtensionValue ofUInt32(uint32_t v) { return ZRCExtensionValue(Kind::kUInt32, v); }
  static ZRCExtensionValue ofInt64(int64_t v) {
    return ZRCExtensionValue(Kind::kInt64, static_cast<uint64_t>(v));
  }
  static ZRCExtensionValue ofUInt64(uint64_t v) { return ZRCExtensionValue(Kind::kUInt64, v); }
  static ZRCExtensionValue ofFloat(float v);
  static ZRCExtensionValue ofDouble(double v);
  // A null object makes no value.
  static ZRCExtensionValue ofObject(ZRCRef<ZRCObject> object);

  Kind kind() const { return kind_; }
  bool isNone() const { return kind_ == Kind::kNone; }
  bool boolValue() const { return bits_ != 0; }
  int32_t int32Value() const { return static_cast<int32_t>(bits_); }
  uint32_t uint32Value() const { return static_cast<uint32_t>(bits_); }
  int64_t int64Value() const { return static_cast<int64_t>(bits_); }
  uint64_t uint64Value() const { return bits_; }
  float floatValue() const;
  double doubleValue() const;
  ZRCObject* object() const { return object_.get(); }
  template <typename T>
  T* objectAs() const {
    return static_cast<T*>(object_.get());
  }
  // The raw 64 bits of a number (floats as their bit patterns).
  uint64_t bits() const { return bits_; }

  // Same kind and value: numbers by their bits, objects by their own equality.
  bool isEqual(const ZRCExtensionValue& other) const;
  std::string description() const;

 private:
  ZRCExtensionValue(Kind kind, uint64_t bits) : kind_(kind), bits_(bits) {}

  Kind kind_ = Kind::kNone;
  uint64_t bits_ = 0;
  ZRCRef<ZRCObject> object_;
};
