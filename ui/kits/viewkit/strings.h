#pragma once

// The UI kits' text helpers: line-break-mode rules, measuring plain strings for labels (line
// limit, line-break mode, constraint size) and fitting a font size to a box, string tests,
// strict Base64 decoding, joining spoken accessibility labels, and localized strings from
// named resource bundles.
//
// Line-break modes are the platform's: 0 word wrapping, 1 character wrapping, 2 clipping,
// 3 truncating head, 4 truncating tail, 5 truncating middle. Truncating modes (2-5, clipping
// included) keep each paragraph on one line; every other value wraps.
//
// Strings are UTF-8; absent strings are nullopt. Nothing here reports errors: failures give
// zero sizes, absent strings or the key itself (a missing localized entry).
//
// Thread safety: pure functions (the bundle look-ups are safe from any thread).

#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext
namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

bool ZJCSIsTruncatingLineBreakMode(int64_t mode);
bool ZJCSIsWrappingLineBreakMode(int64_t mode);

// The font's line height: ascent + descent + leading.
double ZJCSFontLineHeight(const platform::coretext::Font& font);

// Plain text measured with one font, at most `size`; rounded up to whole points with `ceil`.
platform::coregraphics::Size
zjcs_sizeWithFont(std::string_view text,
                  const std::shared_ptr<const platform::coretext::Font>& font,
                  platform::coregraphics::Size size, int64_t lineBreakMode, bool ceilResult);
// One line, not rounded.
platform::coregraphics::Size
zjcs_sizeWithFont(std::string_view text,
                  const std::shared_ptr<const platform::coretext::Font>& font);
// The label size of a plain text: at least one line high, at most `lines` lines (0 or less:
// unlimited), rounded up. Truncating modes keep a single line only when lines is 1.
platform::coregraphics::Size
ZJCSSizeOfString(const std::optional<std::string>& text,
                 const std::shared_ptr<const platform::coretext::Font>& font, int64_t lines,
                 int64_t lineBreakMode, platform::coregraphics::Size size);
// The point size that fits the text in the box, stepping down one point at a time from the
// font's size, never below `minimumFontSize`; 0 for a box of height 0.
double zjcs_fontSizeWithFont(std::string_view text,
                             const std::shared_ptr<const platform::coretext::Font>& font,
                             platform::coregraphics::Size box, double minimumFontSize);

// Both of length 0 (absent counts as 0), or equal.
bool ZJCSAreStringsEqualOrBothEmpty(const std::optional<std::string>& a,
                                    const std::optional<std::string>& b);
// Upper case by the current locale's rules.
std::string ZJCSUppercaseString(std::string_view text);
// Strict Base64 (RFC 4648 alphabet, no white space, no stray padding) of UTF-8 text; absent
// for absent or empty input, for anything that does not decode, and for bytes that are not
// UTF-8.
std::optional<std::string>
ZJCSDecodedStringFromBase64String(const std::optional<std::string>& text);

std::optional<std::string>
ZJCSAccessibilityStringByJoiningNonEmptyStrings(const std::optional<std::string>& a,
                                                const std::optional<std::string>& b);
// Absent when nothing but empty strings remains.
std::optional<std::string>
ZJCSAccessibilityStringByJoiningMultipleNonEmptyStrings(const std::vector<std::string>& strings);
void ZJCSAccessibilityAppendNonEmptyString(std::string& target, std::string_view text);

// Localized strings from "<name>.bundle" beside the kit's code (the resources' base bundle).
class ZJCSStrings {
 public:
  static std::shared_ptr<platform::foundation::Bundle> bundleWithName(std::string_view name);
  // The key itself when the entry (or the bundle) is missing.
  static std::string localizedStringForKey(std::string_view key, std::string_view table,
                                           std::string_view bundleName);
  static std::string localizedStringForKey(std::string_view key, std::string_view name) {
    return localizedStringForKey(key, name, name);
  }
  // The plural form's format filled with the quantity, its only argument ("%lu items").
  static std::string localizedStringWithQuantity(uint64_t quantity, std::string_view key,
                                                 std::string_view table,
                                                 std::string_view bundleName);
  static std::string localizedStringWithQuantity(uint64_t quantity, std::string_view key,
                                                 std::string_view name) {
    return localizedStringWithQuantity(quantity, key, name, name);
  }
};
