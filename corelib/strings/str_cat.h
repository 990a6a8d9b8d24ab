#pragma once

// Building strings from pieces. StrCat makes a new string and StrAppend appends to one; a
// piece is text (a string, view or C string), an integer, a float or double (six significant
// digits, as printf's "%g"), or a Hex or Dec value with optional padding. The result is sized
// first and allocated once, and each piece is copied once.
//
//   std::string s = StrCat("tile ", x, "/", y, " at ", Hex(address, kZeroPad16));
//
// A piece passed to StrAppend must not view the destination string itself: the destination
// may be reallocated before the piece is copied. Copy such a part first.
//
// A type can take part by defining, beside it,
//   template <typename Sink> void CorexStringify(Sink& sink, const T& value);
// which writes the value with sink.Append(text) and sink.Append(count, character).

#include "corelib/strings/numbers.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

namespace KVTx_corex {
namespace strings_internal {

// The sink handed to a type's CorexStringify hook: collects the text in a string it owns.
class StringifySink {
 public:
  void Append(size_t count, char ch) { buffer_.append(count, ch); }
  void Append(string_view v) { buffer_.append(v.data(), v.size()); }

  const std::string& text() const { return buffer_; }

 private:
  std::string buffer_;
};

template <typename T>
concept HasCorexStringify = requires(StringifySink& sink, const T& v) { CorexStringify(sink, v); };

}  // namespace strings_internal

// Padding of Hex and Dec values: no padding, or zeros or spaces up to a total width.
enum PadSpec : uint8_t {
  kNoPad = 1,
  kZeroPad2,
  kZeroPad3,
  kZeroPad4,
  kZeroPad5,
  kZeroPad6,
  kZeroPad7,
  kZeroPad8,
  kZeroPad9,
  kZeroPad10,
  kZeroPad11,
  kZeroPad12,
  kZeroPad13,
  kZeroPad14,
  kZeroPad15,
  kZeroPad16,
  kZeroPad17,
  kZeroPad18,
  kZeroPad19,
  kZeroPad20,

  kSpacePad2 = kZeroPad2 + 64,
  kSpacePad3,
  kSpacePad4,
  kSpacePad5,
  kSpacePad6,
  kSpacePad7,
  kSpacePad8,
  kSpacePad9,
  kSpacePad10,
  kSpacePad11,
  kSpacePad12,
  kSpacePad13,
  kSpacePad14,
  kSpacePad15,
  kSpacePad16,
  kSpacePad17,
  kSpacePad18,
  kSpacePad19,
  kSpacePad20,
};

namespace strings_internal {

constexpr uint8_t PadWidth(PadSpec pad) {
  return static_cast<uint8_t>(pad == kNoPad       ? 1
                              : pad >= kSpacePad2 ? pad - kSpacePad2 + 2
                                                  : pad - kZeroPad2 + 2);
}
constexpr char PadFill(PadSpec pad) {
  return pad >= kSpacePad2 ? ' ' : '0';
}

template <typename Int>
constexpr bool IsNegative(Int v) {
  if constexpr (std::is_signed_v<Int>) {
    return v < 0;
  } else {
    return false;
  }
}

}  // namespace strings_internal

// An integer in lower-case hexadecimal without leading zeros. Negative values print their
// two's-complement bits in the width of their own type.
struct Hex {
  uint64_t value;
  uint8_t width;
  char fill;

  template <typename Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>)
  explicit Hex(Int v, PadSpec pad = kNoPad)
      : value(static_cast<uint64_t>(static_cast<std::make_unsigned_t<Int>>(v))),
        width(strings_internal::PadWidth(pad)), fill(strings_internal::PadFill(pad)) {}
};

// An integer in decimal. With zero padding a minus sign stays in front of the zeros; with
// space padding the spaces go before the sign.
struct Dec {
  uint64_t value;
  uint8_t width;
  char fill;
  bool neg;

  template <typename Int>
    requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>)
  explicit Dec(Int v, PadSpec pad = kNoPad)
      : value(strings_internal::IsNegative(v) ? uint64_t{0} - static_cast<uint64_t>(v)
                                              : static_cast<uint64_t>(v)),
        width(strings_internal::PadWidth(pad)), fill(strings_internal::PadFill(pad)),
        neg(strings_internal::IsNegative(v)) {}
};

namespace strings_internal {

// Write the text of a Hex or Dec value into `buffer` (at least kFastToBufferSize bytes) and
// return its length.
size_t FormatHex(const Hex& hex, char* buffer);
size_t FormatDec(const Dec& dec, char* buffer);

}  // namespace strings_internal

// One piece of a concatenation. Text is viewed, not copied, so a piece is valid only while
// its text lives; numbers are formatted into the piece's own buffer.
class AlphaNum {
 public:
  AlphaNum(int x) : piece_(digits_, Len(numbers_internal::FastIntToBuffer(x, digits_))) {}
  AlphaNum(unsigned int x) : piece_(digits_, Len(numbers_internal::FastIntToBuffer(x, digits_))) {}
  AlphaNum(long x) : piece_(digits_, Len(numbers_internal::FastIntToBuffer(x, digits_))) {}
  AlphaNum(unsigned long x) : piece_(digits_, Len(numbers_internal::FastIntToBuffer(x, digits_))) {}
  AlphaNum(long long x) : piece_(digits_, Len(numbers_internal::FastIntToBuffer(x, digits_))) {}
  AlphaNum(unsigned long long x)
      : piece_(digits_, Len(numbers_internal::FastIntToBuffer(x, digits_))) {}
  AlphaNum(float f) : piece_(digits_, numbers_internal::SixDigitsToBuffer(f, digits_)) {}
  AlphaNum(double f) : piece_(digits_, numbers_internal::SixDigitsToBuffer(f, digits_)) {}
  AlphaNum(const Hex& hex) : piece_(digits_, strings_internal::FormatHex(hex, digits_)) {}
  AlphaNum(const Dec& dec) : piece_(digits_, strings_internal::FormatDec(dec, digits_)) {}

  AlphaNum(const char* c_str) : piece_(c_str) {}
  AlphaNum(string_view pc) : piece_(pc) {}
  AlphaNum(std::string_view pc) : piece_(pc) {}
  template <typename Allocator>
  AlphaNum(const std::basic_string<char, std::char_traits<char>, Allocator>& str)
      : piece_(str.data(), str.size()) {}

  template <typename T>
    requires strings_internal::HasCorexStringify<T>
  AlphaNum(const T& v, strings_internal::StringifySink&& sink = {})
      : piece_(StringifyInto(v, sink)) {}

  // A char is more likely a mistake for a one-character string than meant as its code.
  AlphaNum(char c) = delete;

  AlphaNum(const AlphaNum&) = delete;
  AlphaNum& operator=(const AlphaNum&) = delete;

  string_view::size_type size() const { return piece_.size(); }
  const char* data() const { return piece_.data(); }
  string_view Piece() const { return piece_; }

 private:
  size_t Len(const char* end) const { return static_cast<size_t>(end - digits_); }

  template <typename T>
  static string_view StringifyInto(const T& v, strings_internal::StringifySink& sink) {
    CorexStringify(sink, v);
    return sink.text();
  }

  string_view piece_;
  char digits_[numbers_internal::kFastToBufferSize];
};

namespace strings_internal {

// Any number of views, concatenated into a new string / appended to `dest`.
std::string CatPieces(std::initializer_list<string_view> pieces);
void AppendPieces(std::string* dest, std::initializer_list<string_view> pieces);

// The decimal text of an integer.
template <typename Int>
  requires(std::is_integral_v<Int> && !std::is_same_v<Int, bool>)
std::string IntegerToString(Int i) {
  char buffer[numbers_internal::kFastToBufferSize];
  char* end = numbers_internal::FastIntToBuffer(i, buffer);
  return std::string(buffer, static_cast<size_t>(end - buffer));
}

}  // namespace strings_internal

[[nodiscard]] inline std::string StrCat() {
  return std::string();
}
[[nodiscard]] inline std::string StrCat(const AlphaNum& a) {
  return std::string(a.data(), a.size());
}
[[nodiscard]] std::string StrCat(const AlphaNum& a, const AlphaNum& b);
[[nodiscard]] std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c);
[[nodiscard]] std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                                 const AlphaNum& d);

template <typename... AV>
[[nodiscard]] std::string StrCat(const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
                                 const AlphaNum& d, const AlphaNum& e, const AV&... args) {
  return strings_internal::CatPieces({a.Piece(), b.Piece(), c.Piece(), d.Piece(), e.Piece(),
                                      static_cast<const AlphaNum&>(args).Piece()...});
}

inline void StrAppend(std::string*) {}
void StrAppend(std::string* dest, const AlphaNum& a);
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b);
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b, const AlphaNum& c);
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
               const AlphaNum& d);

template <typename... AV>
void StrAppend(std::string* dest, const AlphaNum& a, const AlphaNum& b, const AlphaNum& c,
               const AlphaNum& d, const AlphaNum& e, const AV&... args) {
  strings_internal::AppendPieces(dest, {a.Piece(), b.Piece(), c.Piece(), d.Piece(), e.Piece(),
                                        static_cast<const AlphaNum&>(args).Piece()...});
}

}  // namespace KVTx_corex
