#pragma once

// Formatting with the conversions of printf plus "%@", which prints an object's description
// ("(null)" for a null object). Arguments are typed values rather than C varargs, so a
// conversion that does not match its argument prints the argument in the closest way the
// conversion allows instead of reading garbage: a string under "%d" prints the string, a number
// under "%@" or "%s" prints its decimal form, a missing argument prints nothing.
//
// Supported: flags (-+ #0), width and precision as digits (not '*'), the length modifiers hh h
// l ll j z t L q (ignored: each argument knows its own size), and the conversions d i u o x X c
// s f F e E g G a A p @ %. An unknown conversion is copied out as written.
//
// Thread safety: pure functions.

#include "platform/foundation/object.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform::foundation {

class FormatArg {
 public:
  enum class Kind { kInt, kUInt, kDouble, kString, kObject, kPointer };

  template <std::signed_integral T>
  FormatArg(T v) : kind_(Kind::kInt), int_(v) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>)
  FormatArg(T v) : kind_(Kind::kUInt), uint_(v) {}
  FormatArg(bool v) : kind_(Kind::kInt), int_(v ? 1 : 0) {}
  FormatArg(double v) : kind_(Kind::kDouble), double_(v) {}
  // A null C string prints as "(null)".
  FormatArg(const char* v) : kind_(Kind::kString), string_(v != nullptr ? v : "(null)") {}
  FormatArg(std::string_view v) : kind_(Kind::kString), string_(v) {}
  FormatArg(const std::string& v) : kind_(Kind::kString), string_(v) {}
  FormatArg(const Object* v) : kind_(Kind::kObject), object_(v) {}
  template <typename T>
    requires std::derived_from<T, Object>
  FormatArg(const std::shared_ptr<T>& v) : kind_(Kind::kObject), object_(v.get()) {}
  FormatArg(const void* v) : kind_(Kind::kPointer), pointer_(v) {}

  Kind kind() const { return kind_; }
  int64_t intValue() const { return int_; }
  uint64_t uintValue() const { return uint_; }
  double doubleValue() const { return double_; }
  std::string_view stringValue() const { return string_; }
  const Object* objectValue() const { return object_; }
  const void* pointerValue() const { return pointer_; }

 private:
  Kind kind_;
  union {
    int64_t int_;
    uint64_t uint_;
    double double_;
    const Object* object_;
    const void* pointer_;
  };
  std::string_view string_;
};

std::string StringWithFormatArgs(std::string_view format, std::span<const FormatArg> args);

template <typename... Args>
std::string StringWithFormat(std::string_view format, const Args&... args) {
  const std::array<FormatArg, sizeof...(Args)> list{FormatArg(args)...};
  return StringWithFormatArgs(format, list);
}

}  // namespace platform::foundation
