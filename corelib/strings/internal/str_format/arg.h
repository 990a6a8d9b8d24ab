#pragma once

// One argument of a formatting call, type-erased: a data word and the dispatcher of its type.
// The dispatcher hands the argument to its type's converter when the conversion character is
// one the type accepts, or, for a "*" width or precision, gives the argument as an int.

#include "corelib/base/macros.h"
#include "corelib/numeric/int128.h"
#include "corelib/strings/internal/str_format/extension.h"
#include "corelib/strings/string_view.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace KVTx_corex {
namespace str_format_internal {

// A pointer formatted with "%p".
struct VoidPtr {
  VoidPtr() = default;
  template <typename T>
  VoidPtr(T* ptr)  // NOLINT: implicit on purpose
      : value(ptr != nullptr ? reinterpret_cast<uintptr_t>(ptr) : 0) {}
  uintptr_t value = 0;
};

// The converters of each argument type, supplied by the formatting engine. Each formats the
// value by the directive into the sink and returns false when it cannot.
bool FormatConvertImpl(VoidPtr v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(bool v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(float v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(double v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(long double v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(const char* v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(const std::string& v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(string_view v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
bool FormatConvertImpl(const wchar_t* v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
template <typename T>
bool ConvertIntArg(T v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);
template <typename T>
bool ConvertStringArg(T v, FormatConversionSpecImpl conv, FormatSinkImpl* sink);

extern template bool ConvertIntArg<char>(char, FormatConversionSpecImpl, FormatSinkImpl*);
extern template bool ConvertIntArg<signed char>(signed char, FormatConversionSpecImpl,
                                                FormatSinkImpl*);
extern template bool ConvertIntArg<unsigned char>(unsigned char, FormatConversionSpecImpl,
                                                  FormatSinkImpl*);
extern template bool ConvertIntArg<wchar_t>(wchar_t, FormatConversionSpecImpl, FormatSinkImpl*);
extern template bool ConvertIntArg<short>(short, FormatConversionSpecImpl, FormatSinkImpl*);
extern template bool ConvertIntArg<unsigned short>(unsigned short, FormatConversionSpecImpl,
                                                   FormatSinkImpl*);
extern template bool ConvertIntArg<int>(int, FormatConversionSpecImpl, FormatSinkImpl*);
extern template bool ConvertIntArg<unsigned int>(unsigned int, FormatConversionSpecImpl,
                                                 FormatSinkImpl*);
extern template bool ConvertIntArg<long>(long, FormatConversionSpecImpl, FormatSinkImpl*);
extern template bool ConvertIntArg<unsigned long>(unsigned long, FormatConversionSpecImpl,
                                                  FormatSinkImpl*);
extern template bool ConvertIntArg<long long>(long long, FormatConversionSpecImpl, FormatSinkImpl*);
extern template bool ConvertIntArg<unsigned long long>(unsigned long long, FormatConversionSpecImpl,
                                                       FormatSinkImpl*);
extern template bool ConvertIntArg<int128>(int128, FormatConversionSpecImpl, FormatSinkImpl*);
extern template bool ConvertIntArg<uint128>(uint128, FormatConversionSpecImpl, FormatSinkImpl*);
extern template bool ConvertStringArg<std::wstring_view>(std::wstring_view,
                                                         FormatConversionSpecImpl, FormatSinkImpl*);

// The conversions each argument type accepts.
namespace arg_internal {

inline constexpr uint64_t kIntegralConversions = 0x9FFFA;  // c d i o u x X f F e E g G a A v
inline constexpr uint64_t kCharConversions = 0x1FFFA;      // the same without v
inline constexpr uint64_t kFloatingConversions = 0x9FE00;  // f F e E g G a A v
inline constexpr uint64_t kCStringConversions = 0x40004;   // s p
inline constexpr uint64_t kStringConversions = 0x80004;    // s v
inline constexpr uint64_t kPointerConversions = uint64_t{1} << 18;  // p

template <typename T>
constexpr uint64_t AcceptedConversions() {
  if constexpr (std::is_same_v<T, VoidPtr>) {
    return kPointerConversions;
  } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                       std::is_same_v<T, unsigned char>) {
    // Every character type refuses %v: a byte is ambiguous between a letter and a number.
    return kCharConversions;
  } else if constexpr (std::is_integral_v<T> || std::is_same_v<T, int128> ||
                       std::is_same_v<T, uint128>) {
    return kIntegralConversions;
  } else if constexpr (std::is_floating_point_v<T>) {
    return kFloatingConversions;
  } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, const wchar_t*>) {
    return kCStringConversions;
  } else {
    return kStringConversions;
  }
}

// An integral argument as an int, clamped to the int range.
template <typename T>
int ClampToInt(T v) {
  if constexpr (std::is_same_v<T, int128>) {
    return ClampToInt(static_cast<__int128>(v));
  } else if constexpr (std::is_same_v<T, uint128>) {
    return ClampToInt(static_cast<unsigned __int128>(v));
  } else if constexpr (std::is_signed_v<T> && sizeof(T) > sizeof(int)) {
    if (v > static_cast<T>(INT_MAX)) return INT_MAX;
    if (v < static_cast<T>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
  } else if constexpr (std::is_signed_v<T>) {
    return static_cast<int>(v);
  } else {
    if (v > static_cast<unsigned int>(INT_MAX)) return INT_MAX;
    return static_cast<int>(v);
  }
}

}  // namespace arg_internal

class FormatArgImpl {
 public:
  // Small trivially copyable values are held in the data word; anything larger is referred to
  // by a pointer to the caller's object, which outlives the formatting call.
  union Data {
    const void* ptr;
    char buf[sizeof(const void*)];
  };
  using Dispatcher = bool (*)(Data, FormatConversionSpecImpl, void*);

  template <typename T>
  struct Manager {
    static constexpr bool kStoredByValue =
        std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(Data);

    static Data SetValue(const T& value) {
      Data data;
      if constexpr (kStoredByValue) {
        std::memcpy(data.buf, &value, sizeof(T));
      } else {
        data.ptr = std::addressof(value);
      }
      return data;
    }

    // A copy for values held in the word, a reference to the caller's object otherwise.
    static decltype(auto) Value(Data arg) {
      if constexpr (kStoredByValue) {
        T value;
        std::memcpy(&value, arg.buf, sizeof(T));
        return value;
      } else {
        return static_cast<const T&>(*static_cast<const T*>(arg.ptr));
      }
    }
  };

  // `value` must be of one of the argument types (see AcceptedConversions).
  template <typename T>
  explicit FormatArgImpl(const T& value)
      : data_(Manager<T>::SetValue(value)), dispatcher_(&Dispatch<T>) {}

  // For conversion kNone, `out` is an int* that receives the value (integral types only);
  // otherwise it is the FormatSinkImpl* of the call. Returns false when the type does not
  // accept the conversion or the converter fails.
  template <typename T>
  static bool Dispatch(Data arg, FormatConversionSpecImpl conv, void* out) {
    if (KVTX_PREDICT_FALSE(conv.conversion_char() == FormatConversionCharInternal::kNone)) {
      if constexpr (std::is_integral_v<T> || std::is_same_v<T, int128> ||
                    std::is_same_v<T, uint128>) {
        *static_cast<int*>(out) = arg_internal::ClampToInt(Manager<T>::Value(arg));
        return true;
      } else {
        return false;
      }
    }
    if (KVTX_PREDICT_FALSE(!Contains(ConversionSetFromBits(arg_internal::AcceptedConversions<T>()),
                                     conv.conversion_char()))) {
      return false;
    }
    FormatSinkImpl* const sink = static_cast<FormatSinkImpl*>(out);
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
      return ConvertIntArg<T>(Manager<T>::Value(arg), conv, sink);
    } else if constexpr (std::is_same_v<T, int128> || std::is_same_v<T, uint128>) {
      return ConvertIntArg<T>(Manager<T>::Value(arg), conv, sink);
    } else if constexpr (std::is_same_v<T, std::wstring> || std::is_same_v<T, std::wstring_view>) {
      return ConvertStringArg<std::wstring_view>(Manager<T>::Value(arg), conv, sink);
    } else {
      return FormatConvertImpl(Manager<T>::Value(arg), conv, sink);
    }
  }

  Data data() const { return data_; }
  Dispatcher dispatcher() const { return dispatcher_; }

 private:
  Data data_;
  Dispatcher dispatcher_;
};

}  // namespace str_format_internal
}  // namespace KVTx_corex
