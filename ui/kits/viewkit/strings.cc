/*
 * Measures text, shrinks fonts to fit a box, and decodes, uppercases, joins and looks up strings.
 * The sizing functions go through one measuring helper and differ in how they limit and round its
 * result; the line-break mode decides whether text wraps at the given width or stays on one line
 * per paragraph. The look-ups first resolve a named bundle inside the kit's base bundle and fall
 * back to the key when there is none. No function here keeps state between calls.
 */
#include "ui/kits/viewkit/strings.h"

#include "platform/coretext/font.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/string_format.h"
#include "platform/uikit/string_drawing.h"
#include "ui/kits/viewkit/localized_quantities.h"
#include "ui/kits/viewkit/resources.h"
#include "util/utf8/internal/unilib.h"

#include <unicode/ucasemap.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using platform::coregraphics::Size;

constexpr double kUnlimitedHeight = std::numeric_limits<double>::max();

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes with the rules of a strict RFC 4648 decoder: only the alphabet, no leading or
// interrupted padding, nothing after complete padding, no dangling bits but the last quad's.
std::optional<std::string> StrictBase64(std::string_view text) {
  if (!text.empty() && text.front() == '=') return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  int quad_pos = 0;
  int pads = 0;
  bool padding_started = false;
  uint32_t bits = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '=') {
      padding_started = true;
      // Padding counts only after two or three characters of a quad: "QUI=" ends at 3 + 1 and
      // "QQ==" at 2 + 2. "QQ=" does not reach 4 and fails the quad check after the loop.
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) {
        if (i + 1 < text.size()) return std::nullopt;
        return out;
      }
      continue;
    }
    const int value = Base64Value(c);
    if (value < 0 || padding_started) return std::nullopt;
    pads = 0;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    quad_pos = (quad_pos + 1) & 3;
    // A byte is emitted as soon as its eight bits are in. For "QUI=" the values 16 and 20 make
    // bits 1044, and 1044 >> 4 is 65, 'A'; the next value, 8, makes 66824, and (66824 >> 2) & 0xFF
    // is 66, 'B'.
    if (quad_pos == 2) out.push_back(static_cast<char>((bits >> 4) & 0xFF));
    if (quad_pos == 3) out.push_back(static_cast<char>((bits >> 2) & 0xFF));
    if (quad_pos == 0) {
      out.push_back(static_cast<char>(bits & 0xFF));
      bits = 0;
    }
  }
  // Unpadded input such as "QQ" stops in mid-quad and is rejected, although a byte was already
  // decoded.
  if (quad_pos != 0) return std::nullopt;
  return out;
}

Size Measure(std::string_view text, const std::shared_ptr<const platform::coretext::Font>& font,
             double wrapWidth) {
  platform::uikit::TextAttributes attributes;
  attributes.font = font;
  attributes.wrapWidth = wrapWidth;
  return platform::uikit::BoundingSizeOfText(text, attributes);
}

}  // namespace

// Every value outside 2 to 5, negatives included, counts as wrapping, so exactly one of the two
// predicates holds for a given mode.
bool ZJCSIsTruncatingLineBreakMode(int64_t mode) {
  return mode >= 2 && mode <= 5;
}
bool ZJCSIsWrappingLineBreakMode(int64_t mode) {
  return mode < 2 || mode > 5;
}

double ZJCSFontLineHeight(const platform::coretext::Font& font) {
  return font.ascent() + font.descent() + font.leading();
}

Size zjcs_sizeWithFont(std::string_view text,
                       const std::shared_ptr<const platform::coretext::Font>& font, Size size,
                       int64_t lineBreakMode, bool ceilResult) {
  if (font == nullptr) return {0, 0};
  // Truncating modes keep every paragraph on one line; the constraint then cuts it.
  const double wrap = ZJCSIsWrappingLineBreakMode(lineBreakMode) ? size.width : 0;
  const Size measured = Measure(text, font, wrap);
  // Text that needs more room is reported at the limit, not at its own size: 130 wide against a
  // constraint of 100 gives 100.
  Size result{std::min(measured.width, size.width), std::min(measured.height, size.height)};
  if (ceilResult) result = {std::ceil(result.width), std::ceil(result.height)};
  return result;
}

// The text is not wrapped, limited or rounded here; the word test in zjcs_fontSizeWithFont relies
// on that to see a word's full width.
Size zjcs_sizeWithFont(std::string_view text,
                       const std::shared_ptr<const platform::coretext::Font>& font) {
  if (font == nullptr) return {0, 0};
  return Measure(text, font, 0);
}

Size ZJCSSizeOfString(const std::optional<std::string>& text,
                      const std::shared_ptr<const platform::coretext::Font>& font, int64_t lines,
                      int64_t lineBreakMode, Size size) {
  if (!text.has_value() || text->empty() || font == nullptr) return {0, 0};
  const double line_height = ZJCSFontLineHeight(*font);
  int64_t mode = lineBreakMode;
  // A truncating mode would measure each paragraph as a single line and miss the further lines
  // allowed here, so it is measured as wrapping unless exactly one line is asked for.
  if (lines != 1 && ZJCSIsTruncatingLineBreakMode(mode)) mode = 0;
  const Size measured = zjcs_sizeWithFont(*text, font, size, mode, false);
  double max_height = lines > 0 ? line_height * static_cast<double>(lines) : kUnlimitedHeight;
  // std::clamp requires that its low bound is not above its high bound.
  max_height = std::max(max_height, line_height);
  // With a line height of 20 and 3 lines, a measured 75 becomes 60 and a measured 12 becomes 20.
  // The one-line floor also wins over a smaller size.height. Rounding up waits until after this
  // step, so it applies to the limited height.
  const double height = std::clamp(measured.height, line_height, max_height);
  return {std::ceil(measured.width), std::ceil(height)};
}

// Shrinks in two passes that share size and current: first until the wrapped text fits the height,
// then until each word fits the width on its own. The size only goes down, so words that already
// passed are not measured again.
double zjcs_fontSizeWithFont(std::string_view text,
                             const std::shared_ptr<const platform::coretext::Font>& font, Size box,
                             double minimumFontSize) {
  if (box.height == 0 || font == nullptr) return 0;
  double size = font->size();
  std::shared_ptr<const platform::coretext::Font> current = font;
  // From 17 with a minimum of 15.5, size 16 is tried; the next step, 15, is not above the minimum,
  // so the caller returns 15.5 without measuring it. A null font copy ends the search the same
  // way.
  auto step_down = [&]() -> bool {
    size -= 1;
    if (size <= minimumFontSize) return false;
    current = font->copyWithSize(size);
    return current != nullptr;
  };
  for (double height = Measure(text, current, box.width).height; height > box.height && height != 0;
       height = Measure(text, current, box.width).height) {
    if (!step_down()) return minimumFontSize;
  }
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of(" \t\n\r\f\v", start);
    const std::string_view word =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Stepping one past the separator makes runs of whitespace yield empty words, which are
    // skipped: "a", two spaces, "b" gives "a", "" and "b".
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (word.empty()) continue;
    // Each word is first tested with the font reached so far.
    for (double width = zjcs_sizeWithFont(word, current).width; width > box.width && width != 0;
         width = zjcs_sizeWithFont(word, current).width) {
      if (!step_down()) return minimumFontSize;
    }
  }
  return size;
}

bool ZJCSAreStringsEqualOrBothEmpty(const std::optional<std::string>& a,
                                    const std::optional<std::string>& b) {
  const bool a_empty = !a.has_value() || a->empty();
  const bool b_empty = !b.has_value() || b->empty();
  if (a_empty && b_empty) return true;
  // At least one side has text by now, so a missing string on the other side compares unequal.
  return a == b;
}

std::string ZJCSUppercaseString(std::string_view text) {
  const std::string locale = platform::foundation::Locale::currentLocale()->localeIdentifier();
  UErrorCode status = U_ZERO_ERROR;
  UCaseMap* map = ucasemap_open(locale.c_str(), 0, &status);
  if (U_FAILURE(status)) return std::string(text);
  // Uppercasing can lengthen UTF-8: U+0390 can grow from two bytes to six. If the result did not
  // fit, ICU would report an overflow error and the input would be returned unchanged.
  std::string out(text.size() * 3 + 4, '\0');
  // ICU functions do nothing when handed a failing status, and opening the map may leave a
  // warning, so the conversion starts from a cleared one.
  status = U_ZERO_ERROR;
  int32_t length = ucasemap_utf8ToUpper(map, out.data(), static_cast<int32_t>(out.size()),
                                        text.data(), static_cast<int32_t>(text.size()), &status);
  ucasemap_close(map);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(length));
  return out;
}

std::optional<std::string>
ZJCSDecodedStringFromBase64String(const std::optional<std::string>& text) {
  if (!text.has_value() || text->empty()) return std::nullopt;
  std::optional<std::string> bytes = StrictBase64(*text);
  // "/w==" is valid Base64 but decodes to the single byte 0xFF, which is not UTF-8, so it gives
  // null.
  if (!bytes.has_value() || !UniLib::IsStructurallyValid(*bytes)) return std::nullopt;
  return bytes;
}

std::optional<std::string>
ZJCSAccessibilityStringByJoiningNonEmptyStrings(const std::optional<std::string>& a,
                                                const std::optional<std::string>& b) {
  const bool has_a = a.has_value() && !a->empty();
  const bool has_b = b.has_value() && !b->empty();
  if (has_a && has_b) return *a + ", " + *b;
  // When neither side has text, b is returned as it is, so the result may be null or an empty
  // string.
  return has_a ? a : b;
}

std::optional<std::string>
ZJCSAccessibilityStringByJoiningMultipleNonEmptyStrings(const std::vector<std::string>& strings) {
  // Stays null until an entry has text: a list of empty strings gives null, while "", "a", "b"
  // gives "a, b".
  std::optional<std::string> joined;
  for (const std::string& s : strings) {
    if (s.empty()) continue;
    joined = joined.has_value() ? *joined + ", " + s : s;
  }
  return joined;
}

void ZJCSAccessibilityAppendNonEmptyString(std::string& target, std::string_view text) {
  if (text.empty()) return;
  // Testing target first keeps a separator off the front, so repeated calls can build a list from
  // an empty string.
  if (!target.empty()) target += ", ";
  target += text;
}

std::shared_ptr<platform::foundation::Bundle> ZJCSStrings::bundleWithName(std::string_view name) {
  auto base = KVTx_TQFResources::baseBundle();
  if (base == nullptr) return nullptr;
  // A bundle is a folder, which resource look-ups (files only) do not find; the name must
  // stay a single component inside the base bundle.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "..") return nullptr;
  return platform::foundation::Bundle::bundleWithPath(base->bundlePath() /
                                                      (std::string(name) + ".bundle"));
}

std::string ZJCSStrings::localizedStringForKey(std::string_view key, std::string_view table,
                                               std::string_view bundleName) {
  auto bundle = bundleWithName(bundleName);
  if (bundle == nullptr) return std::string(key);
  return bundle->localizedStringForKey(key, {}, table);
}

// The quantity is used twice: it goes into the look-up of the format, then fills that format in.
// Without a bundle the key takes the format's place and is formatted too.
std::string ZJCSStrings::localizedStringWithQuantity(uint64_t quantity, std::string_view key,
                                                     std::string_view table,
                                                     std::string_view bundleName) {
  auto bundle = bundleWithName(bundleName);
  const std::string format =
      bundle != nullptr ? KVTx_wvi_localizedQuantityStringForKey(*bundle, key, quantity, table)
                        : std::string(key);
  return platform::foundation::StringWithFormat(format, quantity);
}
