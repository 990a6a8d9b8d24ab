#pragma once

// Parsing printf-style format strings into literal runs and conversion directives.
//
// A directive is "%", an optional argument position ("N$"), flags ("-+ #0"), a width
// (digits or "*", or "*N$" with positions), a precision ("." followed by digits, "*" or
// nothing), an optional length modifier (h hh l ll L j z t q) and a conversion character.
// Within one format, arguments are either all sequential or all positional.

#include "corelib/base/macros.h"
#include "corelib/strings/internal/str_format/extension.h"
#include "corelib/strings/string_view.h"

#include <cstring>

namespace KVTx_corex {
namespace str_format_internal {

// One parsed directive, not yet bound to its argument.
struct UnboundConversion {
  // A width or precision: a number, absent, or taken from an argument.
  class InputValue {
   public:
    constexpr void set_value(int value) { value_ = value; }
    // >= 0: the number written; -1: not given. Meaningless when is_from_arg().
    constexpr int value() const { return value_; }

    // Taken from argument `position` (counting from 1), stored as -position - 1.
    constexpr void set_from_arg(int position) { value_ = -position - 1; }
    constexpr bool is_from_arg() const { return value_ < -1; }
    constexpr int get_from_arg() const { return -value_ - 1; }

   private:
    int value_ = -1;
  };

  int arg_position = 0;  // counting from 1
  InputValue width;
  InputValue precision;
  Flags flags = Flags::kBasic;
  LengthMod length_mod = LengthMod::none;
  FormatConversionChar conv = FormatConversionCharInternal::kNone;
};

namespace parser_internal {

// Reads the digits that start with `c` (already taken from the text): at most nine, so that
// the value fits an int without checks. On return `c` holds the character after the digits,
// or the tenth digit (which then fails as whatever is expected next), or the last digit when
// the text ended.
constexpr int ParseDigits(char& c, const char*& pos, const char* const end) {
  int digits = c - '0';
  int num_digits = 9;
  for (;;) {
    if (KVTX_PREDICT_FALSE(pos == end)) break;
    c = *pos++;
    if (c < '0' || c > '9') break;
    --num_digits;
    if (KVTX_PREDICT_FALSE(num_digits == 0)) break;
    digits = 10 * digits + (c - '0');
  }
  return digits;
}

// Parses one directive from the character after "%". The positional form starts with
// "N$"; the sequential one numbers arguments with *next_arg and switches to the positional
// form (when no argument was taken yet) on meeting "N$". Returns the position after the
// conversion character, or null on a syntax error.
template <bool is_positional>
constexpr const char* ConsumeConversion(const char* pos, const char* const end,
                                        UnboundConversion* conv, int* next_arg) {
  const char* const original_pos = pos;
  char c = 0;
#define KVTX_FORMAT_GET_CHAR()                                                                     \
  do {                                                                                             \
    if (KVTX_PREDICT_FALSE(pos == end)) return nullptr;                                            \
    c = *pos++;                                                                                    \
  } while (0)

  if constexpr (is_positional) {
    KVTX_FORMAT_GET_CHAR();
    if (c < '1' || c > '9') return nullptr;
    conv->arg_position = ParseDigits(c, pos, end);
    if (c != '$') return nullptr;
  }
  KVTX_FORMAT_GET_CHAR();

  if (c < 'A') {
    // Flags.
    while (c <= '0') {
      const ConvTag tag = GetTagForChar(c);
      if (!tag.is_flags()) break;
      conv->flags = conv->flags | tag.as_flags();
      KVTX_FORMAT_GET_CHAR();
    }
    // Width.
    if (c <= '9') {
      if (c >= '0') {
        const int maybe_width = ParseDigits(c, pos, end);
        if (!is_positional && c == '$') {
          // The digits were an argument position: the whole format is positional, which is
          // allowed only before any sequential argument was taken.
          if (*next_arg != 0) return nullptr;
          *next_arg = -1;
          return ConsumeConversion<true>(original_pos, end, conv, next_arg);
        }
        conv->flags = conv->flags | Flags::kNonBasic;
        conv->width.set_value(maybe_width);
      } else if (c == '*') {
        conv->flags = conv->flags | Flags::kNonBasic;
        KVTX_FORMAT_GET_CHAR();
        if constexpr (is_positional) {
          if (c < '1' || c > '9') return nullptr;
          conv->width.set_from_arg(ParseDigits(c, pos, end));
          if (c != '$') return nullptr;
          KVTX_FORMAT_GET_CHAR();
        } else {
          conv->width.set_from_arg(++*next_arg);
        }
      }
    }
    // Precision.
    if (c == '.') {
      conv->flags = conv->flags | Flags::kNonBasic;
      KVTX_FORMAT_GET_CHAR();
      if (c >= '0' && c <= '9') {
        conv->precision.set_value(ParseDigits(c, pos, end));
      } else if (c == '*') {
        KVTX_FORMAT_GET_CHAR();
        if constexpr (is_positional) {
          if (c < '1' || c > '9') return nullptr;
          conv->precision.set_from_arg(ParseDigits(c, pos, end));
          if (c != '$') return nullptr;
          KVTX_FORMAT_GET_CHAR();
        } else {
          conv->precision.set_from_arg(++*next_arg);
        }
      } else {
        conv->precision.set_value(0);
      }
    }
  }

  ConvTag tag = GetTagForChar(c);
  if (c == 'v' && conv->flags != Flags::kBasic) return nullptr;
  if (KVTX_PREDICT_FALSE(!tag.is_conv())) {
    if (KVTX_PREDICT_FALSE(!tag.is_length())) return nullptr;
    // A length modifier; "hh" and "ll" are told by the doubled letter.
    const LengthMod length_mod = tag.as_length();
    KVTX_FORMAT_GET_CHAR();
    if (c == 'h' && length_mod == LengthMod::h) {
      conv->length_mod = LengthMod::hh;
      KVTX_FORMAT_GET_CHAR();
    } else if (c == 'l' && length_mod == LengthMod::l) {
      conv->length_mod = LengthMod::ll;
      KVTX_FORMAT_GET_CHAR();
    } else {
      conv->length_mod = length_mod;
    }
    tag = GetTagForChar(c);
    if (KVTX_PREDICT_FALSE(c == 'v')) return nullptr;
    if (KVTX_PREDICT_FALSE(!tag.is_conv())) return nullptr;
    // "lc" converts a wide character, which the basic path cannot.
    if (conv->length_mod == LengthMod::l && c == 'c') conv->flags = conv->flags | Flags::kNonBasic;
  }
#undef KVTX_FORMAT_GET_CHAR

  conv->conv = tag.as_conv();
  if constexpr (!is_positional) conv->arg_position = ++*next_arg;
  return pos;
}

}  // namespace parser_internal

// Parses one directive from the character after "%"; positional when *next_arg is
// negative. Returns the position after it, or null on a syntax error.
constexpr const char* ConsumeUnboundConversion(const char* p, const char* end,
                                               UnboundConversion* conv, int* next_arg) {
  if (*next_arg < 0) return parser_internal::ConsumeConversion<true>(p, end, conv, next_arg);
  return parser_internal::ConsumeConversion<false>(p, end, conv, next_arg);
}

// The same, out of line, for callers that prefer a call to the inlined parser.
const char* ConsumeUnboundConversionNoInline(const char* p, const char* end,
                                             UnboundConversion* conv, int* next_arg);

// Splits `src` into literal text, passed to consumer.Append(string_view), and conversions,
// passed to consumer.ConvertOne(const UnboundConversion&, string_view directive) with the
// text from after "%" through the conversion character. Either returning false stops the
// parse with false; a syntax error returns false too. "%%" is literal text "%".
template <typename Consumer>
bool ParseFormatString(string_view src, Consumer consumer) {
  int next_arg = 0;
  const char* p = src.data();
  const char* const end = p + src.size();
  while (p != end) {
    const char* const percent =
        static_cast<const char*>(std::memchr(p, '%', static_cast<size_t>(end - p)));
    if (percent == nullptr) return consumer.Append(string_view(p, static_cast<size_t>(end - p)));
    if (KVTX_PREDICT_FALSE(!consumer.Append(string_view(p, static_cast<size_t>(percent - p))))) {
      return false;
    }
    if (KVTX_PREDICT_FALSE(percent + 1 >= end)) return false;

    const ConvTag tag = GetTagForChar(percent[1]);
    if (tag.is_conv()) {
      // A conversion with no settings: one table lookup, no directive parsing.
      if (KVTX_PREDICT_FALSE(next_arg < 0)) return false;
      p = percent + 2;
      UnboundConversion conv;
      conv.conv = tag.as_conv();
      conv.arg_position = ++next_arg;
      if (KVTX_PREDICT_FALSE(!consumer.ConvertOne(conv, string_view(percent + 1, 1)))) {
        return false;
      }
    } else if (percent[1] != '%') {
      UnboundConversion conv;
      p = ConsumeUnboundConversion(percent + 1, end, &conv, &next_arg);
      if (KVTX_PREDICT_FALSE(p == nullptr)) return false;
      if (KVTX_PREDICT_FALSE(!consumer.ConvertOne(
              conv, string_view(percent + 1, static_cast<size_t>(p - (percent + 1))))))
        return false;
    } else {
      if (KVTX_PREDICT_FALSE(!consumer.Append("%"))) return false;
      p = percent + 2;
    }
  }
  return true;
}

}  // namespace str_format_internal
}  // namespace KVTx_corex
