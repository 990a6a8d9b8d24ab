/*
 * Checks format-string parsing, the reading of arguments as star widths, the conversions each
 * argument type accepts and the character table. Most parsing cases go through Parse, which hands
 * a Recorder to ParseFormatString and compares the whole sequence of callbacks as one string. The
 * numbers in those strings are raw field and enum values, so renumbering an enum breaks the
 * expectations even if parsing still works. The argument cases go through AsInt, which calls an
 * argument's dispatcher directly, without a format string.
 */
#include "corelib/strings/internal/str_format/arg.h"
#include "corelib/strings/internal/str_format/parser.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace KVTx_corex {
namespace str_format_internal {
namespace {

// Records what the parser hands out, as text: literal runs as they are, conversions as
// "{position:flags,width,precision,length,conversion|directive}".
struct Recorder {
  // Not owned. The record lives in the caller's string, so it outlasts the temporary Recorder
  // passed to the parser.
  std::string* out;
  bool Append(string_view text) {
    out->append(text.data(), text.size());
    // True lets the parse go on; a false from either callback ends it, as the Refuser case below
    // shows.
    return true;
  }
  bool ConvertOne(const UnboundConversion& conv, string_view directive) {
    out->append("{" + std::to_string(conv.arg_position) + ":" +
                std::to_string(static_cast<int>(conv.flags)) + "," +
                std::to_string(conv.width.value()) + "," + std::to_string(conv.precision.value()) +
                "," + std::to_string(static_cast<int>(conv.length_mod)) + "," +
                std::to_string(static_cast<int>(conv.conv)) + "|" + std::string(directive) + "}");
    return true;
  }
};

// The parse result and record, or "FAIL:" and what was received before the failure.
std::string Parse(string_view format) {
  std::string out;
  if (!ParseFormatString(format, Recorder{&out})) return "FAIL:" + out;
  return out;
}

TEST_CASE("literal text, percent escapes and basic conversions") {
  CHECK(Parse("100%%") == "100%");
  CHECK(Parse("100%") == "FAIL:100");
  CHECK(Parse("") == "");
  CHECK(Parse("no conversions") == "no conversions");
  // Read the first record as argument 1, no flags, width and precision absent (-1), no length
  // modifier (9), conversion 2 for d. Sequential conversions take positions 1, 2, 3 in turn.
  CHECK(Parse("%d and %s") == "{1:0,-1,-1,9,2|d} and {2:0,-1,-1,9,1|s}");
  CHECK(Parse("%v%p%n") == "{1:0,-1,-1,9,18|v}{2:0,-1,-1,9,17|p}{3:0,-1,-1,9,16|n}");
  CHECK(Parse("%y") == "FAIL:");
  // Text ahead of the bad directive has already been delivered, so it appears after "FAIL:".
  CHECK(Parse("a%") == "FAIL:a");
}

TEST_CASE("flags, widths and precisions") {
  // Flag value 32 appears here because a width or precision is given; a plain "%d" records 0.
  CHECK(Parse("%5.2f") == "{1:32,5,2,9,8|5.2f}");
  // A "." without digits means precision 0, which differs from an absent precision, -1.
  CHECK(Parse("%.f") == "{1:32,-1,0,9,8|.f}");
  // All five flag characters together give 31, and 32 is not added because there is no width or
  // precision.
  CHECK(Parse("%-+ #0d") == "{1:31,-1,-1,9,2|-+ #0d}");
  // 49 is 32 for the width, plus 16 for "0" and 1 for "-"; the order of the flags does not matter.
  CHECK(Parse("%0-5x") == "{1:49,5,-1,9,6|0-5x}");
  CHECK(Parse("%123456789d") == "{1:32,123456789,-1,9,2|123456789d}");
  // The limit is on digits, not on value: 1234567890 would fit in an int, but a tenth digit is
  // refused. Precision follows the same rule below.
  CHECK(Parse("%1234567890d") == "FAIL:");
  CHECK(Parse("%.123456789e") == "{1:32,-1,123456789,9,10|.123456789e}");
  CHECK(Parse("%.1234567890e") == "FAIL:");
  CHECK(Parse("%5") == "FAIL:");
  CHECK(Parse("%.") == "FAIL:");
  CHECK(Parse("%-") == "FAIL:");
  CHECK(Parse("%-y") == "FAIL:");
}

TEST_CASE("star arguments in sequential and positional formats") {
  // "*" takes the argument before the value: the width is argument 1 (stored as -2).
  CHECK(Parse("%*d") == "{2:32,-2,-1,9,2|*d}");
  // An argument n used as width or precision is stored as -(n + 1), since -1 already means absent.
  // Here the width is argument 1 (-2), the precision argument 2 (-3), and the value becomes
  // argument 3.
  CHECK(Parse("%*.*f") == "{3:32,-2,-3,9,8|*.*f}");
  CHECK(Parse("%1$*2$d") == "{1:32,-3,-1,9,2|1$*2$d}");
  CHECK(Parse("%2$.*1$f") == "{2:32,-1,-2,9,8|2$.*1$f}");
  // Once the value has an explicit position, a star needs its own "n$" too, with n counted from 1.
  // A bare star, a star followed by a plain number and position 0 all fail.
  CHECK(Parse("%1$*d") == "FAIL:");
  CHECK(Parse("%1$*2d") == "FAIL:");
  CHECK(Parse("%1$*0$d") == "FAIL:");
}

TEST_CASE("positional arguments may not mix with sequential ones") {
  CHECK(Parse("%2$s %1$s") == "{2:0,-1,-1,9,1|2$s} {1:0,-1,-1,9,1|1$s}");
  CHECK(Parse("%1$-5d") == "{1:33,5,-1,9,2|1$-5d}");
  // The first conversion settles the style for the whole string. It has been delivered before the
  // clash is found, so its record and the following space stay in the output.
  CHECK(Parse("%d %1$d") == "FAIL:{1:0,-1,-1,9,2|d} ");
  CHECK(Parse("%1$d %d") == "FAIL:{1:0,-1,-1,9,2|1$d} ");
  CHECK(Parse("%1$d %5d") == "FAIL:{1:0,-1,-1,9,2|1$d} ");
  CHECK(Parse("%0$d") == "FAIL:");
  CHECK(Parse("%1$") == "FAIL:");
  // A position must come before the flags. After "-", the 1 can only be a width, which leaves "$"
  // where a conversion character is needed.
  CHECK(Parse("%-1$d") == "FAIL:");
}

TEST_CASE("length modifiers") {
  CHECK(Parse("%lld") == "{1:0,-1,-1,3,2|lld}");
  CHECK(Parse("%hhd") == "{1:0,-1,-1,1,2|hhd}");
  // The fourth number is the length modifier: h is 0, hh 1, l 2, ll 3, L 4, j 5, z 6, t 7 and q 8.
  CHECK(Parse("%hd%ld%Lf%jd%zu%td%qd") ==
        "{1:0,-1,-1,0,2|hd}{2:0,-1,-1,2,2|ld}{3:0,-1,-1,4,8|Lf}{4:0,-1,-1,5,2|jd}"
        "{5:0,-1,-1,6,5|zu}{6:0,-1,-1,7,2|td}{7:0,-1,-1,8,2|qd}");
  // "lc" carries flag value 32 although it has no flag, width or precision, unlike "%ld" above,
  // which records 0.
  CHECK(Parse("%lc") == "{1:32,-1,-1,2,0|lc}");
  // The v conversion takes no length modifier, flag, width or precision, so each of these forms
  // fails while a plain "%v" parses.
  CHECK(Parse("%lv") == "FAIL:");
  CHECK(Parse("%-v") == "FAIL:");
  CHECK(Parse("%5v") == "FAIL:");
  CHECK(Parse("%.1v") == "FAIL:");
  CHECK(Parse("%l") == "FAIL:");
  CHECK(Parse("%ll") == "FAIL:");
  CHECK(Parse("%lly") == "FAIL:");
  CHECK(Parse("%hhh") == "FAIL:");
}

TEST_CASE("a consumer's refusal stops the parse") {
  struct Refuser {
    int* calls;
    // Accepts the first piece of text and refuses the second; the shared counter shows how far the
    // parser went.
    bool Append(string_view) { return ++*calls < 2; }
    bool ConvertOne(const UnboundConversion&, string_view) { return false; }
  };
  int calls = 0;
  CHECK_FALSE(ParseFormatString("a%db", Refuser{&calls}));
  // ConvertOne refused "%d", so the trailing "b" was not offered; otherwise the count would be 2.
  CHECK(calls == 1);
  calls = 0;
  CHECK_FALSE(ParseFormatString("a%%b%%c", Refuser{&calls}));
  CHECK(calls == 2);
}

TEST_CASE("the out-of-line parser agrees with the inlined one") {
  const std::string directive = "-08.3lf rest";
  UnboundConversion a, b;
  int next_a = 0, next_b = 0;
  const char* end = directive.data() + directive.size();
  // Both parsers must stop at the same character. The argument counters are separate, so neither
  // call moves the other's position.
  CHECK(ConsumeUnboundConversionNoInline(directive.data(), end, &a, &next_a) ==
        ConsumeUnboundConversion(directive.data(), end, &b, &next_b));
  CHECK(a.width.value() == 8);
  CHECK(a.precision.value() == 3);
  CHECK(a.length_mod == LengthMod::l);
  CHECK(a.conv == FormatConversionChar::f);
  CHECK(next_a == 1);
}

FormatConversionSpecImpl Spec(FormatConversionChar c) {
  FormatConversionSpecImpl directive;
  directive.set_conversion_char(c);
  return directive;
}

// Asks the argument for its integer value by dispatching with the kNone conversion and an int as
// the output. The result says whether the type can serve as a star width.
template <typename T>
bool AsInt(const T& value, int* out) {
  const FormatArgImpl arg(value);
  return arg.dispatcher()(arg.data(), Spec(FormatConversionCharInternal::kNone), out);
}

TEST_CASE("arguments give their value as a star width, clamped to int") {
  int out = 0;
  CHECK(AsInt(4000000000u, &out));
  CHECK(out == 2147483647);
  CHECK(AsInt(-5000000000LL, &out));
  CHECK(out == -2147483648);
  CHECK(AsInt(5000000000L, &out));
  CHECK(out == 2147483647);
  CHECK(AsInt(-7, &out));
  CHECK(out == -7);
  CHECK(AsInt(static_cast<short>(-3), &out));
  CHECK(out == -3);
  CHECK(AsInt(true, &out));
  CHECK(out == 1);
  CHECK(AsInt('A', &out));
  CHECK(out == 65);
  CHECK(AsInt(~uint64_t{0}, &out));
  CHECK(out == 2147483647);
  CHECK(AsInt(int128(1) << 100, &out));
  CHECK(out == 2147483647);
  CHECK(AsInt(-(int128(1) << 100), &out));
  CHECK(out == -2147483648);
  CHECK(AsInt(~uint128(0), &out));
  CHECK(out == 2147483647);
  CHECK(AsInt(uint128(3), &out));
  CHECK(out == 3);
  // A sentinel: the refused types below must leave the output untouched, which the last check
  // confirms.
  out = 42;
  CHECK_FALSE(AsInt(1.5, &out));
  const char* text = "x";
  CHECK_FALSE(AsInt(text, &out));
  CHECK_FALSE(AsInt(std::string("x"), &out));
  CHECK_FALSE(AsInt(VoidPtr(&out), &out));
  CHECK(out == 42);
}

TEST_CASE("each argument type accepts its own set of conversions") {
  using CC = FormatConversionChar;
  // Bit n + 1 of a mask stands for the conversion recorded as n above. The masks of int and char
  // differ by 0x80000, bit 19, which is v (18); both lack bit 2, which is s (1).
  CHECK(arg_internal::AcceptedConversions<int>() == 0x9FFFA);
  CHECK(arg_internal::AcceptedConversions<char>() == 0x1FFFA);
  CHECK(arg_internal::AcceptedConversions<bool>() == 0x9FFFA);
  CHECK(arg_internal::AcceptedConversions<uint128>() == 0x9FFFA);
  CHECK(arg_internal::AcceptedConversions<double>() == 0x9FE00);
  CHECK(arg_internal::AcceptedConversions<const char*>() == 0x40004);
  CHECK(arg_internal::AcceptedConversions<std::string>() == 0x80004);
  CHECK(arg_internal::AcceptedConversions<string_view>() == 0x80004);
  CHECK(arg_internal::AcceptedConversions<VoidPtr>() == (uint64_t{1} << 18));
  CHECK_FALSE(Contains(ConversionSetFromBits(arg_internal::AcceptedConversions<char>()), CC::v));
  CHECK(Contains(ConversionSetFromBits(arg_internal::AcceptedConversions<int>()), CC::v));
  CHECK_FALSE(Contains(ConversionSetFromBits(arg_internal::AcceptedConversions<int>()), CC::s));
  CHECK_FALSE(Contains(ConversionSetFromBits(arg_internal::AcceptedConversions<int>()), CC::n));
  CHECK_FALSE(Contains(ConversionSetFromBits(arg_internal::AcceptedConversions<double>()), CC::d));
}

TEST_CASE("the character table classifies conversions, flags and length modifiers") {
  for (int ch = 0; ch < 256; ++ch) {
    const ConvTag tag = ConvTagHolder::value.tags[ch];
    // A one-character string, so that byte 0 is searched for as a real character. As a C string it
    // would be empty and match at once.
    const std::string c(1, static_cast<char>(ch));
    if (std::string("csdiouxXfFeEgGaAnpv").find(c) != std::string::npos) {
      CHECK(tag.is_conv());
    } else if (std::string("hlLjztq").find(c) != std::string::npos) {
      CHECK(tag.is_length());
    } else if (std::string("-+ #0").find(c) != std::string::npos) {
      CHECK(tag.is_flags());
    } else {
      // Bytes outside the three groups must share one marker, which keeps stray characters from
      // being taken for directives.
      CHECK(tag.raw() == 0xFF);
    }
  }
  // The low bits repeat the values recorded by the parser cases: 1 for "-", 16 for "0", 8 for q
  // and 18 for v. The high bits tell the groups apart.
  CHECK(GetTagForChar('-').raw() == 0xC1);
  CHECK(GetTagForChar('0').raw() == 0xD0);
  CHECK(GetTagForChar('q').raw() == 0x88);
  CHECK(GetTagForChar('v').raw() == 18);
}

}  // namespace
}  // namespace str_format_internal
}  // namespace KVTx_corex
