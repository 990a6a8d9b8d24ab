// The converters of the printf-style formatter for integers, characters, strings, pointers
// and bools; floating-point values go on to float_conversion.cc.

#include "corelib/strings/internal/str_format/arg.h"

#include "corelib/strings/internal/str_format/float_conversion.h"
#include "corelib/strings/internal/str_format/output.h"
#include "corelib/strings/internal/utf8.h"
#include "corelib/strings/numbers.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

namespace KVTx_corex {
namespace str_format_internal {
namespace {

using CC = FormatConversionChar;

bool HasFlag(const FormatConversionSpecImpl& conv, Flags flag) {
  return FlagsContains(conv.flags(), flag);
}

// Any flag, width or precision: the conversion needs padding, signs or prefixes.
bool IsBasic(const FormatConversionSpecImpl& conv) {
  // Compared as a whole, not tested as one bit. Callers that see true skip padding without looking
  // at width or precision, so a spec that carries either must not have plain kBasic flags.
  return conv.flags() == Flags::kBasic;
}

// Gives the 128-bit types an unsigned partner next to the standard ones, so that the digit
// printers can treat every integer type alike.
template <typename T>
struct MakeUnsigned : std::make_unsigned<T> {};
template <>
struct MakeUnsigned<int128> {
  using type = uint128;
};
template <>
struct MakeUnsigned<uint128> {
  using type = uint128;
};

// The 128-bit types are answered by hand, since std::is_signed_v is false for class types. A wrong
// false for int128 would make PrintAsDec print negative values as huge positive ones.
template <typename T>
constexpr bool IsSigned() {
  if constexpr (std::is_same_v<T, int128>) {
    return true;
  } else if constexpr (std::is_same_v<T, uint128>) {
    return false;
  } else {
    return std::is_signed_v<T>;
  }
}

// The digits of an integer in one base, without sign, written from the right into a local
// buffer. A zero value has no digits of its own: precision decides whether a "0" is printed.
class IntDigits {
 public:
  // Decimal. Negative values keep their sign apart.
  template <typename T>
  void PrintAsDec(T v) {
    using U = typename MakeUnsigned<T>::type;
    U magnitude = static_cast<U>(v);
    if constexpr (IsSigned<T>()) {
      if (v < 0) {
        is_negative_ = true;
        // Negating in the unsigned type also works for the minimum, where -v would overflow. For a
        // signed char of -128 the magnitude is 128, and the cast brings the promoted result back
        // to the width of U.
        magnitude = static_cast<U>(U{0} - magnitude);
      }
    }
    if constexpr (std::is_same_v<U, uint128>) {
      PrintWideDec(magnitude.native());
    } else if constexpr (sizeof(U) <= 4) {
      // Here the digits are written from the front of the buffer, and the returned end pointer
      // gives their count.
      start_ = storage_;
      size_ = static_cast<size_t>(
          numbers_internal::FastIntToBuffer(static_cast<uint32_t>(magnitude), storage_) - storage_);
    } else {
      start_ = storage_;
      size_ = static_cast<size_t>(
          numbers_internal::FastIntToBuffer(static_cast<uint64_t>(magnitude), storage_) - storage_);
    }
  }

  // Takes three bits at a time from the low end. The loop body runs before the test, so zero still
  // yields one "0".
  template <typename U>
  void PrintAsOct(U v) {
    char* p = End();
    do {
      *--p = static_cast<char>('0' + static_cast<int>(v & 7));
      v >>= 3;
    } while (v != 0);
    Set(p);
  }

  // Copies two digits per byte from a table, low byte first. The top byte may bring one leading
  // zero, which is dropped at the end: 5 gives "05" and then "5", 0x100 gives "0100" and then
  // "100", and zero gives "00" and then "0".
  template <typename U>
  void PrintAsHexLower(U v) {
    char* p = End();
    do {
      p -= 2;
      std::memcpy(p, &numbers_internal::kHexTable[2 * static_cast<size_t>(v & 0xFF)], 2);
      if constexpr (sizeof(U) > 1) {
        v >>= 8;
      } else {
        v = 0;
      }
    } while (v != 0);
    if (*p == '0') ++p;
    Set(p);
  }

  // Works one digit at a time, so unlike the lower-case form it leaves no leading zero to drop.
  template <typename U>
  void PrintAsHexUpper(U v) {
    char* p = End();
    do {
      *--p = "0123456789ABCDEF"[static_cast<size_t>(v & 15)];
      if constexpr (sizeof(U) > 1) {
        v >>= 4;
      } else {
        v = static_cast<U>(v >> 4);
      }
    } while (v != 0);
    Set(p);
  }

  // The digits as printed with no precision: "0" for zero.
  string_view with_neg_and_zero() const { return string_view(start_, size_); }

  // The digits without a lone "0".
  string_view without_neg_or_zero() const {
    // An empty result lets the precision decide about zero: the default of 1 puts the "0" back, an
    // explicit 0 prints no digit.
    if (size_ == 1 && start_[0] == '0') return string_view(start_, 0);
    return string_view(start_, size_);
  }

  bool is_negative() const { return is_negative_; }

 private:
  char* End() { return storage_ + sizeof(storage_); }
  void Set(char* p) {
    start_ = p;
    size_ = static_cast<size_t>(End() - p);
  }

  // Splits off 19 decimal digits at a time until the rest fits 64 bits, so most of the divisions
  // are 64-bit ones. For 2^64 the chunk is 8446744073709551616 and the rest is 1.
  void PrintWideDec(unsigned __int128 v) {
    constexpr uint64_t k1e19 = 10000000000000000000u;
    char* p = End();
    while (v > std::numeric_limits<uint64_t>::max()) {
      uint64_t chunk = static_cast<uint64_t>(v % k1e19);
      v /= k1e19;
      // All 19 places are written even when the chunk is short, as its leading zeros belong to the
      // number: 2 * 10^19 has a chunk of 0 and a rest of 2.
      for (int i = 0; i < 19; ++i) {
        *--p = static_cast<char>('0' + chunk % 10);
        chunk /= 10;
      }
    }
    uint64_t rest = static_cast<uint64_t>(v);
    do {
      *--p = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest != 0);
    Set(p);
  }

  // 128 bits in octal take 43 digits.
  char storage_[44];
  // Points into storage_ of this same object, so a default copy would still refer to the buffer of
  // the original. Pass these objects by reference.
  char* start_ = storage_;
  size_t size_ = 0;
  bool is_negative_ = false;
};

// A minus sign wins over "+", and "+" wins over the space. Conversions such as %u and %x get no
// sign, whatever the flags.
string_view SignColumn(bool neg, const FormatConversionSpecImpl& conv) {
  if (conv.conversion_char() == CC::d || conv.conversion_char() == CC::i) {
    if (neg) return "-";
    if (HasFlag(conv, Flags::kShowPos)) return "+";
    if (HasFlag(conv, Flags::kSignCol)) return " ";
  }
  return string_view();
}

string_view BaseIndicator(const IntDigits& digits, const FormatConversionSpecImpl& conv) {
  // A pointer always has "0x" (null pointers never come here).
  if (conv.conversion_char() == CC::p) return "0x";
  const bool alt = HasFlag(conv, Flags::kAlt);
  // Zero gets no prefix, so %#x prints a plain "0" for it.
  if (alt && !digits.without_neg_or_zero().empty()) {
    if (conv.conversion_char() == CC::x) return "0x";
    if (conv.conversion_char() == CC::X) return "0X";
  }
  return string_view();
}

// Stops at zero, where a bare unsigned subtraction would wrap round to a huge fill.
size_t Excess(size_t used, size_t capacity) {
  return used < capacity ? capacity - used : 0;
}

// Left spaces, sign, base prefix, zeros, digits, right spaces.
void ConvertIntImplInnerSlow(const IntDigits& as_digits, const FormatConversionSpecImpl& conv,
                             FormatSinkImpl* sink) {
  size_t fill = conv.width() >= 0 ? static_cast<size_t>(conv.width()) : 0;
  const string_view formatted = as_digits.without_neg_or_zero();
  const string_view sign = SignColumn(as_digits.is_negative(), conv);
  const string_view base_indicator = BaseIndicator(as_digits, conv);
  // The width is used up in steps: first by digits, sign and prefix, later by precision zeros. For
  // "%+8.3d" and 7, fill goes from 8 to 6, two zeros take it to 4, and the output is four spaces
  // and "+007".
  fill = Excess(formatted.size() + sign.size() + base_indicator.size(), fill);

  const bool precision_specified = conv.precision() >= 0;
  size_t precision = precision_specified ? static_cast<size_t>(conv.precision()) : 1;
  if (HasFlag(conv, Flags::kAlt) && conv.conversion_char() == CC::o) {
    // The alternate form of octal starts with a 0.
    if (formatted.empty() || formatted[0] != '0') {
      // Raising the precision by one digit adds the 0: %#o of 8 turns "10" into "010". For zero,
      // whose digits are empty here, it gives a single "0" even with precision 0.
      precision = std::max(precision, formatted.size() + 1);
    }
  }
  size_t num_zeroes = Excess(formatted.size(), precision);
  fill = Excess(num_zeroes, fill);

  const bool left = HasFlag(conv, Flags::kLeft);
  size_t num_left_spaces = left ? 0 : fill;
  const size_t num_right_spaces = left ? fill : 0;
  // The fill moves from before the sign to after it: "%05d" of -42 gives "-0042". With left
  // alignment there are no left spaces to move, and an explicit precision turns the zero flag off.
  if (!precision_specified && HasFlag(conv, Flags::kZero)) {
    num_zeroes += num_left_spaces;
    num_left_spaces = 0;
  }
  sink->Append(num_left_spaces, ' ');
  sink->Append(sign);
  sink->Append(base_indicator);
  sink->Append(num_zeroes, '0');
  sink->Append(formatted);
  sink->Append(num_right_spaces, ' ');
}

bool ConvertCharImpl(char v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink) {
  if (IsBasic(conv)) {
    sink->Append(1, v);
    return true;
  }
  // The character itself takes one column. A missing width is negative and must not reach the
  // cast, which would make it enormous. Precision plays no part here.
  const size_t fill = conv.width() > 1 ? static_cast<size_t>(conv.width()) - 1 : 0;
  const bool left = HasFlag(conv, Flags::kLeft);
  if (!left) sink->Append(fill, ' ');
  sink->Append(1, v);
  if (left) sink->Append(fill, ' ');
  return true;
}

// One wide character as UTF-8, padded like a string. Surrogates and values beyond U+10FFFF
// are not characters and fail the call.
bool ConvertWCharTImpl(wchar_t v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink) {
  // A negative wchar_t becomes a value far above 0x10FFFF, so the range check refuses it too.
  const auto code = static_cast<uint32_t>(v);
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  char buf[strings_internal::kMaxEncodedUTF8Size];
  const size_t n = strings_internal::EncodeUTF8Char(buf, static_cast<char32_t>(code));
  // The precision of the spec is replaced by -1, meaning none, so that the bytes of one character
  // are not cut apart.
  sink->PutPaddedString(string_view(buf, n), conv.width(), -1, HasFlag(conv, Flags::kLeft));
  return true;
}

bool ConvertStringImpl(string_view v, const FormatConversionSpecImpl& conv, FormatSinkImpl* sink) {
  if (IsBasic(conv)) {
    sink->Append(v);
    return true;
  }
  sink->PutPaddedString(v, conv.width(), conv.precision(), HasFlag(conv, Flags::kLeft));
  return true;
}

// Encodes the whole text into a buffer before the sink is touched, so a bad character fails the
// call without leaving partial output.
bool ConvertWideString(std::wstring_view v, const FormatConversionSpecImpl& conv,
                       FormatSinkImpl* sink) {
  // Short strings convert on the stack; at most 4 bytes per character.
  constexpr size_t kStackChars = 64;
  char stack_buf[kStackChars * strings_internal::kMaxEncodedUTF8Size];
  std::unique_ptr<char[]> heap_buf;
  char* out = stack_buf;
  if (v.size() > kStackChars) {
    heap_buf.reset(new char[v.size() * strings_internal::kMaxEncodedUTF8Size]);
    out = heap_buf.get();
  }
  // Wide characters here are UTF-32 code points: a surrogate is not a character.
  size_t n = 0;
  for (const wchar_t wc : v) {
    const auto code = static_cast<uint32_t>(wc);
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    n += strings_internal::EncodeUTF8Char(out + n, static_cast<char32_t>(code));
  }
  // Width and precision are applied to the encoded text, not to the wide characters.
  return ConvertStringImpl(string_view(out, n), conv, sink);
}

bool IsFloatingConversion(CC c) {
  switch (c) {
  case CC::f:
  case CC::F:
  case CC::e:
  case CC::E:
  case CC::g:
  case CC::G:
  case CC::a:
  case CC::A:
    return true;
  default:
    return false;
  }
}

template <typename T>
bool ConvertFloatArg(T v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  // %v prints a floating-point value as %g does. The spec was passed by value, so the change stays
  // local.
  if (conv.conversion_char() == CC::v) conv.set_conversion_char(CC::g);
  if (!IsFloatingConversion(conv.conversion_char())) return false;
  return ConvertFloatImpl(v, conv, sink);
}

}  // namespace

// Picks the digit printer by conversion character, then writes the digits directly for a basic
// spec or through the padding path otherwise. Character and floating conversions leave early, and
// a conversion unfit for integers returns false with nothing written.
template <typename T>
bool ConvertIntArg(T v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  using U = typename MakeUnsigned<T>::type;
  IntDigits as_digits;
  switch (conv.conversion_char()) {
  case CC::c:
    if constexpr (std::is_same_v<T, wchar_t>) {
      return ConvertWCharTImpl(v, conv, sink);
    } else {
      // Other integer types count as a wide character only with the l modifier; without it the
      // value is narrowed to a single char.
      if (conv.length_mod() == LengthMod::l) {
        return ConvertWCharTImpl(static_cast<wchar_t>(v), conv, sink);
      }
      return ConvertCharImpl(static_cast<char>(v), conv, sink);
    }
  case CC::o:
    // Going through the unsigned type of the same width prints the bit pattern at that width: a
    // signed char of -1 gives 377 here, and ff with %x.
    as_digits.PrintAsOct(static_cast<U>(v));
    break;
  case CC::x:
    as_digits.PrintAsHexLower(static_cast<U>(v));
    break;
  case CC::X:
    as_digits.PrintAsHexUpper(static_cast<U>(v));
    break;
  case CC::u:
    as_digits.PrintAsDec(static_cast<U>(v));
    break;
  case CC::d:
  case CC::i:
  case CC::v:
    // The signed type is kept, so that PrintAsDec can see a negative value.
    as_digits.PrintAsDec(v);
    break;
  case CC::f:
  case CC::F:
  case CC::e:
  case CC::E:
  case CC::g:
  case CC::G:
  case CC::a:
  case CC::A:
    // The value goes through double, so integers beyond 2^53 may be rounded.
    return ConvertFloatImpl(static_cast<double>(v), conv, sink);
  default:
    return false;
  }
  if (IsBasic(conv)) {
    // The digits hold the magnitude only, so the minus sign has to be written separately, before
    // them.
    if (as_digits.is_negative()) sink->Append(1, '-');
    sink->Append(as_digits.with_neg_and_zero());
    return true;
  }
  ConvertIntImplInnerSlow(as_digits, conv, sink);
  return true;
}

// The template body is in this source file, so these instantiations are what other files link
// against. Supporting another integer type takes another line here.
template bool ConvertIntArg<char>(char, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<signed char>(signed char, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned char>(unsigned char, FormatConversionSpecImpl,
                                           FormatSinkImpl*);
template bool ConvertIntArg<wchar_t>(wchar_t, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<short>(short, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned short>(unsigned short, FormatConversionSpecImpl,
                                            FormatSinkImpl*);
template bool ConvertIntArg<int>(int, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned int>(unsigned int, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<long>(long, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned long>(unsigned long, FormatConversionSpecImpl,
                                           FormatSinkImpl*);
template bool ConvertIntArg<long long>(long long, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<unsigned long long>(unsigned long long, FormatConversionSpecImpl,
                                                FormatSinkImpl*);
template bool ConvertIntArg<int128>(int128, FormatConversionSpecImpl, FormatSinkImpl*);
template bool ConvertIntArg<uint128>(uint128, FormatConversionSpecImpl, FormatSinkImpl*);

template <typename T>
bool ConvertStringArg(T v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  return ConvertWideString(v, conv, sink);
}
template bool ConvertStringArg<std::wstring_view>(std::wstring_view, FormatConversionSpecImpl,
                                                  FormatSinkImpl*);

bool FormatConvertImpl(VoidPtr v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  if (v.value == 0) {
    // Written without fill, whatever the width.
    sink->Append("(nil)");
    return true;
  }
  IntDigits as_digits;
  as_digits.PrintAsHexLower(v.value);
  // Goes to the slow path even for a basic spec, because the "0x" is added there.
  ConvertIntImplInnerSlow(as_digits, conv, sink);
  return true;
}

// %v prints the word without any fill; other conversions treat the value as the int 1 or 0.
bool FormatConvertImpl(bool v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  if (conv.conversion_char() == CC::v) {
    sink->Append(v ? string_view("true") : string_view("false"));
    return true;
  }
  return ConvertIntArg<int>(v ? 1 : 0, conv, sink);
}

bool FormatConvertImpl(float v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  return ConvertFloatArg(v, conv, sink);
}
bool FormatConvertImpl(double v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  return ConvertFloatArg(v, conv, sink);
}
bool FormatConvertImpl(long double v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  return ConvertFloatArg(v, conv, sink);
}

// %p prints the address instead of the text. For the other conversions a null pointer counts as an
// empty string, which still gets its padding.
bool FormatConvertImpl(const char* v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  if (conv.conversion_char() == CC::p) return FormatConvertImpl(VoidPtr(v), conv, sink);
  size_t len = 0;
  if (v != nullptr) {
    // With a precision the text need not be terminated within it.
    len =
        conv.precision() < 0 ? std::strlen(v) : ::strnlen(v, static_cast<size_t>(conv.precision()));
  }
  return ConvertStringImpl(string_view(v, len), conv, sink);
}

// The length comes with the string, so embedded null characters are kept, while the const char*
// form stops at the first one.
bool FormatConvertImpl(const std::string& v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  return ConvertStringImpl(v, conv, sink);
}

bool FormatConvertImpl(string_view v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  return ConvertStringImpl(v, conv, sink);
}

// Follows the const char* form: %p gives the address and null reads as empty.
bool FormatConvertImpl(const wchar_t* v, FormatConversionSpecImpl conv, FormatSinkImpl* sink) {
  if (conv.conversion_char() == CC::p) return FormatConvertImpl(VoidPtr(v), conv, sink);
  size_t len = 0;
  if (v != nullptr) {
    // Precision here limits how many wide characters are read, so an unterminated array is
    // acceptable when it holds at least that many. It is applied again to the encoded text later.
    len =
        conv.precision() < 0 ? std::wcslen(v) : ::wcsnlen(v, static_cast<size_t>(conv.precision()));
  }
  return ConvertWideString(std::wstring_view(v, len), conv, sink);
}

}  // namespace str_format_internal
}  // namespace KVTx_corex
