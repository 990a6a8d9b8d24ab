#pragma once

// Type-safe printf-style formatting.
//
//   std::string s = KVTx_corex::StrFormat("%-10s %5d %.3f", name, count, ratio);
//
// The format follows POSIX printf, positional arguments ("%2$s") included. The argument's own
// type decides how it is read, so length modifiers are accepted and ignored ("%d" prints a
// long long whole) and "%v" prints any value in its natural form. A malformed format, or a
// conversion the argument's type does not accept ("%s" of an int, "%d" of a string), makes
// the call fail: StrFormat gives "", the append forms leave the string as it was, and the C
// forms return -1 with errno EINVAL.
//
// Accepted argument types: integers of every width (128-bit included), bool, characters,
// float, double, long double, C strings (a null one prints nothing), std::string, string
// views, wide strings (printed as UTF-8), pointers ("%p"; null prints "(nil)", unpadded) and
// nullptr (as a null C string).
//
// Floating-point values print their exact decimal expansion rounded to the precision, ties to
// even, as the C library does.

#include "corelib/strings/internal/str_format/arg.h"
#include "corelib/strings/internal/str_format/bind.h"
#include "corelib/strings/string_view.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace KVTx_corex {

// A format: a string literal or any string, or a ParsedFormat.
using UntypedFormatSpec = str_format_internal::UntypedFormatSpecImpl;

namespace str_format_internal {

template <typename T>
inline constexpr bool kIsCharLike = std::is_same_v<T, char> || std::is_same_v<T, wchar_t>;

// The argument types the formatter knows, after the conversions of ToArg.
template <typename T>
inline constexpr bool kIsFormattable =
    (std::is_integral_v<T> && !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
     !std::is_same_v<T, char32_t>) ||
    std::is_floating_point_v<T> || std::is_same_v<T, int128> || std::is_same_v<T, uint128> ||
    std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view> ||
    std::is_same_v<T, string_view> || std::is_same_v<T, std::wstring> ||
    std::is_same_v<T, std::wstring_view> || std::is_same_v<T, VoidPtr>;

// Brings an argument to one of the types the converters take: character arrays and pointers
// to C strings, other pointers to VoidPtr, nullptr to a null C string. Anything else is passed
// by reference, so that it is not copied.
template <typename T>
decltype(auto) ToArg(const T& v) {
  if constexpr (std::is_same_v<T, std::nullptr_t>) {
    return static_cast<const char*>(nullptr);
  } else if constexpr (std::is_array_v<T>) {
    using E = std::remove_cv_t<std::remove_extent_t<T>>;
    if constexpr (kIsCharLike<E>) {
      return static_cast<const E*>(v);
    } else {
      return VoidPtr(v);
    }
  } else if constexpr (std::is_pointer_v<T>) {
    using E = std::remove_cv_t<std::remove_pointer_t<T>>;
    if constexpr (kIsCharLike<E>) {
      return static_cast<const E*>(v);
    } else {
      return VoidPtr(v);
    }
  } else {
    static_assert(kIsFormattable<T>, "this type cannot be formatted with a printf-style format");
    return (v);
  }
}

// The arguments of one call, in an array that lives for the call.
template <typename... Args>
std::array<FormatArgImpl, sizeof...(Args)> MakeArgs(const Args&... args) {
  return {FormatArgImpl(ToArg(args))...};
}

}  // namespace str_format_internal

// Returns the formatted text, or "" when the format is malformed or does not suit the
// arguments.
template <typename... Args>
[[nodiscard]] std::string StrFormat(const UntypedFormatSpec& format, const Args&... args) {
  const auto pack = str_format_internal::MakeArgs(args...);
  return str_format_internal::FormatPack(format, pack);
}

// Appends the formatted text to *dst; on failure *dst is left as it was.
template <typename... Args>
std::string& StrAppendFormat(std::string* dst, const UntypedFormatSpec& format,
                             const Args&... args) {
  const auto pack = str_format_internal::MakeArgs(args...);
  return str_format_internal::AppendPack(dst, format, pack);
}

// An object that prints the formatted text when streamed: `os << StreamFormat("%d", n)`. A
// failure sets the stream's fail bit. It refers to the arguments: stream it in the same
// statement.
template <typename... Args>
[[nodiscard]] str_format_internal::Streamable StreamFormat(const UntypedFormatSpec& format,
                                                           const Args&... args) {
  const auto pack = str_format_internal::MakeArgs(args...);
  return str_format_internal::Streamable(format, pack);
}

// To standard output or a C FILE. Returns the number of bytes written, or -1 with errno set
// (EINVAL for a bad format, the write's own error, or EFBIG beyond INT_MAX bytes).
template <typename... Args>
int PrintF(const UntypedFormatSpec& format, const Args&... args) {
  const auto pack = str_format_internal::MakeArgs(args...);
  return str_format_internal::FprintF(stdout, format, pack);
}

template <typename... Args>
int FPrintF(std::FILE* output, const UntypedFormatSpec& format, const Args&... args) {
  const auto pack = str_format_internal::MakeArgs(args...);
  return str_format_internal::FprintF(output, format, pack);
}

// Into a buffer of `size` bytes: at most size - 1 bytes and a terminating NUL. Returns the
// length the whole text has (more than size - 1 when it was cut), or -1 with errno EINVAL for
// a bad format.
template <typename... Args>
int SNPrintF(char* output, std::size_t size, const UntypedFormatSpec& format, const Args&... args) {
  const auto pack = str_format_internal::MakeArgs(args...);
  return str_format_internal::SnprintF(output, size, format, pack);
}

// A format parsed once and checked against the conversions its arguments will take: one
// character per argument position, the conversion it may be printed with ('d', 's', '*' for
// a width or precision...).
//
//   auto format = ParsedFormat<'s', 'd'>::New("%s has %d items");
//   if (format != nullptr) text = StrFormat(*format, name, n);
template <char... Conv>
class ParsedFormat : public str_format_internal::ParsedFormatBase {
 public:
  // Null when the text does not parse or its conversions differ from Conv.
  static std::unique_ptr<ParsedFormat> New(string_view format) { return Make(format, false); }
  // The same, but arguments that no conversion uses are accepted.
  static std::unique_ptr<ParsedFormat> NewAllowIgnored(string_view format) {
    return Make(format, true);
  }

 private:
  ParsedFormat(string_view format, bool allow_ignored)
      : ParsedFormatBase(format, allow_ignored, {SetOf(Conv)...}) {}

  static std::unique_ptr<ParsedFormat> Make(string_view format, bool allow_ignored) {
    std::unique_ptr<ParsedFormat> parsed(new ParsedFormat(format, allow_ignored));
    if (parsed->has_error()) return nullptr;
    return parsed;
  }

  static constexpr str_format_internal::FormatConversionCharSet SetOf(char c) {
    if (c == '*') return str_format_internal::ConversionSetFromBits(1);
    const str_format_internal::ConvTag tag = str_format_internal::GetTagForChar(c);
    return str_format_internal::ConversionSetFromBits(
        tag.is_conv() ? str_format_internal::FormatConversionCharToConvInt(tag.as_conv()) : 0);
  }
};

}  // namespace KVTx_corex
