#pragma once

// Positional substitution: "$0" to "$9" in the format are replaced by the arguments, "$$" by
// one "$". Arguments are text, integers, floats and doubles (six significant digits), bools
// ("true"/"false"), characters, pointers ("NULL" or "0x" and lower-case hexadecimal), and Hex
// and Dec values.
//
//   Substitute("tile $0 of $1", index, count)
//
// A malformed format (a "$" at the end, "$" followed by neither a digit nor "$", or a digit
// without a matching argument) is not an error: the output is left exactly as it was, and
// Substitute returns the empty string.

#include "corelib/strings/numbers.h"
#include "corelib/strings/str_cat.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace KVTx_corex {
namespace substitute_internal {

// One argument of a substitution: a view of its text, with a scratch buffer for numbers.
class Arg {
 public:
  Arg(const char* value) : piece_(value) {}
  Arg(string_view value) : piece_(value) {}
  Arg(std::string_view value) : piece_(value) {}
  template <typename Allocator>
  Arg(const std::basic_string<char, std::char_traits<char>, Allocator>& value)
      : piece_(value.data(), value.size()) {}

  Arg(char value) : piece_(scratch_, 1) { scratch_[0] = value; }
  Arg(short value) : Arg(static_cast<int>(value)) {}
  Arg(unsigned short value) : Arg(static_cast<unsigned int>(value)) {}
  Arg(int value) : piece_(scratch_, Len(numbers_internal::FastIntToBuffer(value, scratch_))) {}
  Arg(unsigned int value)
      : piece_(scratch_, Len(numbers_internal::FastIntToBuffer(value, scratch_))) {}
  Arg(long value) : piece_(scratch_, Len(numbers_internal::FastIntToBuffer(value, scratch_))) {}
  Arg(unsigned long value)
      : piece_(scratch_, Len(numbers_internal::FastIntToBuffer(value, scratch_))) {}
  Arg(long long value)
      : piece_(scratch_, Len(numbers_internal::FastIntToBuffer(value, scratch_))) {}
  Arg(unsigned long long value)
      : piece_(scratch_, Len(numbers_internal::FastIntToBuffer(value, scratch_))) {}
  Arg(float value) : piece_(scratch_, numbers_internal::SixDigitsToBuffer(value, scratch_)) {}
  Arg(double value) : piece_(scratch_, numbers_internal::SixDigitsToBuffer(value, scratch_)) {}
  Arg(bool value) : piece_(value ? "true" : "false") {}
  Arg(const Hex& hex) : piece_(scratch_, strings_internal::FormatHex(hex, scratch_)) {}
  Arg(const Dec& dec) : piece_(scratch_, strings_internal::FormatDec(dec, scratch_)) {}

  // Pointers print their address; a null pointer prints "NULL".
  Arg(const void* value);
  template <typename T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  Arg(T* value) : Arg(static_cast<const void*>(value)) {}
  Arg(std::nullptr_t) : piece_("NULL") {}

  template <typename T>
    requires strings_internal::HasCorexStringify<T>
  Arg(const T& v, strings_internal::StringifySink&& sink = {}) : piece_(StringifyInto(v, sink)) {}

  Arg(const Arg&) = delete;
  Arg& operator=(const Arg&) = delete;

  string_view piece() const { return piece_; }

 private:
  size_t Len(const char* end) const { return static_cast<size_t>(end - scratch_); }

  template <typename T>
  static string_view StringifyInto(const T& v, strings_internal::StringifySink& sink) {
    CorexStringify(sink, v);
    return sink.text();
  }

  string_view piece_;
  char scratch_[numbers_internal::kFastToBufferSize];
};

// Appends `format` with "$0".."$9" replaced by args_array[0..num_args-1] and "$$" by "$".
// Leaves the output untouched when the format is malformed.
void SubstituteAndAppendArray(std::string* output, string_view format,
                              const string_view* args_array, size_t num_args);

template <typename... Args>
void SubstituteAndAppendArgs(std::string* output, string_view format, const Args&... args) {
  const string_view pieces[sizeof...(Args) + 1] = {args.piece()..., string_view()};
  SubstituteAndAppendArray(output, format, pieces, sizeof...(Args));
}

}  // namespace substitute_internal

// The arguments are converted where the call is made, so the views they hold stay valid for
// the whole call.
template <typename... Ts>
  requires(sizeof...(Ts) <= 10)
void SubstituteAndAppend(std::string* output, string_view format, const Ts&... args) {
  substitute_internal::SubstituteAndAppendArgs(output, format, substitute_internal::Arg(args)...);
}

template <typename... Ts>
  requires(sizeof...(Ts) <= 10)
[[nodiscard]] std::string Substitute(string_view format, const Ts&... args) {
  std::string result;
  substitute_internal::SubstituteAndAppendArgs(&result, format, substitute_internal::Arg(args)...);
  return result;
}

}  // namespace KVTx_corex
