/*
 * Measures UTF-8 text with the platform's drawing code and cuts it at code point boundaries.
 * Trimming and truncation both decode the text into code points plus a table of byte offsets,
 * choose a count of code points to keep, and turn that count back into a byte range through the
 * table. No state is kept between calls.
 */
#include "Vector/tiles_provider/KVTTextFitting.h"

#include "platform/uikit/string_drawing.h"

#include <vector>

namespace {

constexpr std::string_view kEllipsis = "\u2026";

// The code points and the byte offsets of their starts, followed by the text's length; false
// when the text is not valid UTF-8.
bool CodePointOffsets(std::string_view text, std::u32string* codePoints,
                      std::vector<size_t>* offsets) {
  if (!platform::coretext::DecodeUTF8(text, codePoints)) return false;
  offsets->clear();
  offsets->reserve(codePoints->size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes have the form 10xxxxxx, so any other byte starts a code point. "Café"
    // yields 0, 1, 2, 3 and then the length 5. The decoding above must succeed first, or offsets
    // and code points could disagree in number.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets->push_back(i);
  }
  offsets->push_back(text.size());
  return true;
}

double WidthOf(std::string_view text, const std::shared_ptr<const platform::coretext::Font>& font) {
  platform::uikit::TextAttributes attributes;
  attributes.font = font;
  return platform::uikit::BoundingSizeOfText(text, attributes).width;
}

}  // namespace

bool KVTIsWhitespaceCharacter(char32_t c) {
  return c == U'\t' || c == U' ' || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

platform::coretext::AttributedString
KVTStringByTrimmingTrailingCharactersInSet(const platform::coretext::AttributedString& string,
                                           const KVTCharacterSet& characterSet) {
  const std::string& text = string.string();
  std::u32string codePoints;
  std::vector<size_t> offsets;
  if (!characterSet || !CodePointOffsets(text, &codePoints, &offsets)) return string;
  size_t keep = codePoints.size();
  while (keep > 0 && characterSet(codePoints[keep - 1])) --keep;
  if (keep == codePoints.size()) return string;
  // The closing length entry keeps offsets[keep] valid for every count, and keep == 0 gives an
  // empty text.
  return platform::coretext::AttributedString(std::string_view(text).substr(0, offsets[keep]),
                                              string.font(), string.kern());
}

void KVTSetFont(platform::coretext::AttributedString* string,
                std::shared_ptr<const platform::coretext::Font> font) {
  if (string == nullptr) return;
  *string = platform::coretext::AttributedString(string->string(), std::move(font), string->kern());
}

std::string KVTTruncateStringToWidth(std::string_view string,
                                     const std::shared_ptr<const platform::coretext::Font>& font,
                                     double width) {
  // Written as a negation because NaN fails every comparison; it catches negative widths too.
  if (!(width >= 0)) width = 0;
  if (WidthOf(string, font) <= width) return std::string(string);

  std::u32string codePoints;
  std::vector<size_t> offsets;
  const double room = width - WidthOf(kEllipsis, font);
  // The order matters: offsets[1] exists only once the text has decoded to at least one code
  // point. Passing this test also establishes that a prefix of one fits.
  if (room <= 0 || !CodePointOffsets(string, &codePoints, &offsets) || codePoints.empty() ||
      WidthOf(string.substr(0, offsets[1]), font) > room) {
    return std::string(kEllipsis);
  }
  // The prefix of `fits` code points fits; the whole string does not.
  size_t fits = 1;
  size_t tooLong = codePoints.size();
  // Bisection, relying on longer prefixes not being narrower. With 11 code points of which 7 fit,
  // the middles are 6, 8 and 7, ending at fits 7 and tooLong 8.
  while (tooLong - fits > 1) {
    const size_t middle = fits + (tooLong - fits) / 2;
    if (WidthOf(string.substr(0, offsets[middle]), font) <= room) {
      fits = middle;
    } else {
      tooLong = middle;
    }
  }
  size_t begin = 0;
  size_t end = fits;
  while (begin < end && KVTIsWhitespaceCharacter(codePoints[begin])) ++begin;
  while (end > begin && KVTIsWhitespaceCharacter(codePoints[end - 1])) --end;
  std::string result(string.substr(offsets[begin], offsets[end] - offsets[begin]));
  result += kEllipsis;
  return result;
}
