#pragma once

// Values of user-info maps and property lists: null, booleans, signed and unsigned integers,
// doubles, UTF-8 strings, byte buffers, arrays and string-keyed dictionaries. Signed and
// unsigned integers stay distinct, as the numbers that errors carry do.

#include "platform/foundation/data.h"

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::foundation {

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Type { kNull, kBool, kInt, kUInt, kDouble, kString, kData, kArray, kDictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  template <std::signed_integral T>
  Value(T v) : v_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  Value(T v) : v_(static_cast<uint64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(std::string v) : v_(std::move(v)) {}
  // A null buffer makes a null value.
  Value(std::shared_ptr<Data> v) {
    if (v) v_ = std::move(v);
  }
  Value(Array v) : v_(std::move(v)) {}
  Value(Dictionary v) : v_(std::move(v)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::kNull; }

  // The value when it holds exactly that type (bool, int64_t, uint64_t, double, std::string,
  // std::shared_ptr<Data>, Array, Dictionary), else null.
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&v_);
  }

  // Buffers compare by their bytes, everything else by value; an int never equals a uint.
  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, std::shared_ptr<Data>,
               Array, Dictionary>
      v_;
};

}  // namespace platform::foundation
