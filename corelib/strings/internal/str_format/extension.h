#pragma once

// The vocabulary shared by the printf-style format parser and the formatting engine:
// conversion characters, flags, length modifiers, sets of conversions and the directive a
// converter receives.

#include <cstdint>

namespace KVTx_corex {
namespace str_format_internal {

// The conversion characters, by their code. The code is the conversion's identity everywhere.
enum class FormatConversionChar : uint8_t {
  c,
  s,  // text
  d,
  i,
  o,
  u,
  x,
  X,  // integers
  f,
  F,
  e,
  E,
  g,
  G,
  a,
  A,  // floating point
  n,
  p,
  v  // written count, pointer, natural form
};

struct FormatConversionCharInternal {
  FormatConversionCharInternal() = delete;
  // No conversion: the engine asks an argument for its value as an int (a "*" width or
  // precision).
  static constexpr FormatConversionChar kNone = static_cast<FormatConversionChar>(19);
};

enum class Flags : uint8_t {
  kBasic = 0,
  kLeft = 1 << 0,     // "-"
  kShowPos = 1 << 1,  // "+"
  kSignCol = 1 << 2,  // " "
  kAlt = 1 << 3,      // "#"
  kZero = 1 << 4,     // "0"
  // Any flag, width or precision, "*", or "lc": the conversion needs the full treatment.
  kNonBasic = 1 << 5,
};

constexpr Flags operator|(Flags a, Flags b) {
  return static_cast<Flags>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr bool FlagsContains(Flags haystack, Flags needle) {
  return (static_cast<uint8_t>(haystack) & static_cast<uint8_t>(needle)) ==
         static_cast<uint8_t>(needle);
}

enum class LengthMod : uint8_t { h, hh, l, ll, L, j, z, t, q, none };

// A set of conversion characters: bit code + 1 for each (bit 0 stands for "*").
enum class FormatConversionCharSet : uint64_t {};

constexpr uint64_t FormatConversionCharToConvInt(FormatConversionChar c) {
  return uint64_t{1} << (1 + static_cast<uint8_t>(c));
}

constexpr FormatConversionCharSet ConversionSetFromBits(uint64_t bits) {
  return static_cast<FormatConversionCharSet>(bits);
}

constexpr bool Contains(FormatConversionCharSet set, FormatConversionChar c) {
  return (static_cast<uint64_t>(set) & FormatConversionCharToConvInt(c)) != 0;
}

// What a character means inside a conversion directive, in one byte: a conversion code
// (top bit clear), 0x80 | a length modifier, 0xC0 | flag bits, or 0xFF for nothing.
class ConvTag {
 public:
  constexpr ConvTag(FormatConversionChar conversion_char)  // NOLINT: implicit on purpose
      : tag_(static_cast<uint8_t>(conversion_char)) {}
  constexpr ConvTag(LengthMod length_mod)  // NOLINT
      : tag_(static_cast<uint8_t>(0x80 | static_cast<uint8_t>(length_mod))) {}
  constexpr ConvTag(Flags flags)  // NOLINT
      : tag_(static_cast<uint8_t>(0xC0 | static_cast<uint8_t>(flags))) {}
  constexpr ConvTag() : tag_(0xFF) {}

  constexpr bool is_conv() const { return (tag_ & 0x80) == 0; }
  constexpr bool is_length() const { return (tag_ & 0xC0) == 0x80; }
  constexpr bool is_flags() const { return (tag_ & 0xE0) == 0xC0; }

  constexpr FormatConversionChar as_conv() const { return static_cast<FormatConversionChar>(tag_); }
  constexpr LengthMod as_length() const { return static_cast<LengthMod>(tag_ & 0x3F); }
  constexpr Flags as_flags() const { return static_cast<Flags>(tag_ & 0x1F); }

  constexpr uint8_t raw() const { return tag_; }

 private:
  uint8_t tag_;
};

namespace conv_tag_internal {

constexpr ConvTag MakeTag(unsigned char ch) {
  using CC = FormatConversionChar;
  using LM = LengthMod;
  using FL = Flags;
  switch (ch) {
  case 'c':
    return CC::c;
  case 's':
    return CC::s;
  case 'd':
    return CC::d;
  case 'i':
    return CC::i;
  case 'o':
    return CC::o;
  case 'u':
    return CC::u;
  case 'x':
    return CC::x;
  case 'X':
    return CC::X;
  case 'f':
    return CC::f;
  case 'F':
    return CC::F;
  case 'e':
    return CC::e;
  case 'E':
    return CC::E;
  case 'g':
    return CC::g;
  case 'G':
    return CC::G;
  case 'a':
    return CC::a;
  case 'A':
    return CC::A;
  case 'n':
    return CC::n;
  case 'p':
    return CC::p;
  case 'v':
    return CC::v;
  case 'h':
    return LM::h;
  case 'l':
    return LM::l;
  case 'L':
    return LM::L;
  case 'j':
    return LM::j;
  case 'z':
    return LM::z;
  case 't':
    return LM::t;
  case 'q':
    return LM::q;
  case '-':
    return FL::kLeft;
  case '+':
    return FL::kShowPos;
  case ' ':
    return FL::kSignCol;
  case '#':
    return FL::kAlt;
  case '0':
    return FL::kZero;
  default:
    return ConvTag();
  }
}

struct ConvTagTable {
  ConvTag tags[256];
  constexpr ConvTag operator[](unsigned char c) const { return tags[c]; }
};

constexpr ConvTagTable MakeTable() {
  ConvTagTable t{};
  for (int ch = 0; ch < 256; ++ch) t.tags[ch] = MakeTag(static_cast<unsigned char>(ch));
  return t;
}

}  // namespace conv_tag_internal

struct ConvTagHolder {
  // Indexed by the character.
  static constexpr conv_tag_internal::ConvTagTable value = conv_tag_internal::MakeTable();
};

constexpr ConvTag GetTagForChar(char c) {
  return ConvTagHolder::value[static_cast<unsigned char>(c)];
}

// The directive a converter receives: the conversion and its settings once "*" arguments
// are resolved.
class FormatConversionSpecImpl {
 public:
  constexpr FormatConversionChar conversion_char() const { return conv_; }
  constexpr Flags flags() const { return flags_; }
  constexpr LengthMod length_mod() const { return length_mod_; }
  // -1 when not given.
  constexpr int width() const { return width_; }
  // Negative when not given.
  constexpr int precision() const { return precision_; }

  constexpr void set_conversion_char(FormatConversionChar c) { conv_ = c; }
  constexpr void set_flags(Flags f) { flags_ = f; }
  constexpr void set_length_mod(LengthMod l) { length_mod_ = l; }
  constexpr void set_width(int w) { width_ = w; }
  constexpr void set_precision(int p) { precision_ = p; }

 private:
  FormatConversionChar conv_ = FormatConversionCharInternal::kNone;
  Flags flags_ = Flags::kBasic;
  LengthMod length_mod_ = LengthMod::none;
  int width_ = -1;
  int precision_ = -1;
};

// The output buffer of one formatting call (defined by the formatting engine).
class FormatSinkImpl;

}  // namespace str_format_internal
}  // namespace KVTx_corex
