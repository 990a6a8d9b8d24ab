/*
 * Edits and measures attributed text. The two line-break helpers change the caller's string in
 * place, while both measuring functions work on copies. ZJCSSizeOfString applies the requested
 * line-break mode, works out a line height, has zjcs_sizeConstrainedToSize do the layout, and then
 * clamps the height to the line limit. Empty text must be turned away before the first paragraph
 * style is read, because that read takes the attributes at index 0.
 */
#include "ui/kits/viewkit/attributed_strings.h"

#include "platform/coretext/font.h"
#include "platform/uikit/attributed_text.h"
#include "platform/uikit/image.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/strings.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using platform::coregraphics::Size;
using platform::uikit::AttributedText;
using platform::uikit::ParagraphStyle;

constexpr double kUnlimitedHeight = std::numeric_limits<double>::max();

const std::optional<ParagraphStyle>& FirstParagraphStyle(const AttributedText& text) {
  return text.attributesAtIndex(0).paragraphStyle;
}

}  // namespace

AttributedText& ZJCSAttributedStringUpdateWithLineBreakMode(AttributedText& text, int64_t mode) {
  if (text.empty()) return text;
  ParagraphStyle style =
      FirstParagraphStyle(text).value_or(ParagraphStyle::defaultParagraphStyle());
  style.lineBreakMode = mode;
  text.setParagraphStyle(style);
  return text;
}

AttributedText& ZJCSAttributedStringDefaultToLineBreakByTruncatingTail(AttributedText& text) {
  if (text.empty() || FirstParagraphStyle(text).has_value()) return text;
  return ZJCSAttributedStringUpdateWithLineBreakMode(text, 4);
}

bool ZJCSIsAttributedStringContainsLink(const AttributedText& text) {
  return std::any_of(text.runs().begin(), text.runs().end(), [](const AttributedText::Run& run) {
    return run.attributes.link.has_value();
  });
}

Size zjcs_sizeConstrainedToSize(const AttributedText& text, Size size, int64_t numberOfLines,
                                const std::shared_ptr<const platform::coretext::Font>& defaultFont,
                                bool ceilResult) {
  AttributedText copy = text;
  if (!text.empty()) {
    const std::optional<ParagraphStyle>& style = FirstParagraphStyle(text);
    if (numberOfLines == 1) {
      ZJCSAttributedStringDefaultToLineBreakByTruncatingTail(copy);
    } else if (style && ZJCSIsTruncatingLineBreakMode(style->lineBreakMode)) {
      // With a limit of 2, for example, a truncating mode 4 becomes 0 here, so that the text can
      // wrap instead of being cut on one line.
      ParagraphStyle wrapping = *style;
      wrapping.lineBreakMode = 0;
      copy.setParagraphStyle(wrapping);
    }
    // Walks the original's runs while changing the copy, so setFont cannot disturb the iteration;
    // the positions still fit because only attributes differ.
    for (const AttributedText::Run& run : text.runs()) {
      if (run.attributes.font == nullptr) copy.setFont(run.start, run.length, defaultFont);
    }
  }
  const platform::coregraphics::Rect rect = platform::uikit::BoundingRectOfAttributedText(
      copy, size,
      platform::uikit::kStringDrawingUsesLineFragmentOrigin |
          platform::uikit::kStringDrawingUsesFontLeading);
  if (!ceilResult) return rect.size;
  // Rounds the edges outward, not the size: x 0.6 with width 10.6 ends at 11.2, giving 12 - 0 =
  // 12, where rounding the width alone would give 11.
  const double x = std::floor(rect.origin.x);
  const double y = std::floor(rect.origin.y);
  return {std::ceil(rect.origin.x + rect.size.width) - x,
          std::ceil(rect.origin.y + rect.size.height) - y};
}

Size ZJCSSizeOfString(const AttributedText* text,
                      const std::shared_ptr<const platform::coretext::Font>& font, int64_t lines,
                      int64_t lineBreakMode, Size size) {
  if (text == nullptr || text->empty()) return {0, 0};
  double line_height = font != nullptr ? ZJCSFontLineHeight(*font) : 0;
  AttributedText copy = *text;
  // The copy now has a paragraph style, so the measuring call below doesn't apply its
  // truncating-tail default and the given mode stands for one line.
  ZJCSAttributedStringUpdateWithLineBreakMode(copy, lineBreakMode);
  if (lines >= 1) {
    double minimum = 0;
    double tallest_font = 0;
    for (const AttributedText::Run& run : copy.runs()) {
      if (run.attributes.paragraphStyle) {
        minimum = std::max(minimum, run.attributes.paragraphStyle->minimumLineHeight);
      }
      if (run.attributes.font) {
        tallest_font = std::max(tallest_font, ZJCSFontLineHeight(*run.attributes.font));
      }
    }
    // A positive minimum line height stands in for the run fonts: with a font line of 20 and a
    // minimum of 40, the line is 40. Without one, the tallest run font counts.
    line_height = std::max(line_height, minimum > 0 ? minimum : tallest_font);
  }
  const Size measured = zjcs_sizeConstrainedToSize(copy, size, lines, font, true);
  double max_height = lines > 0 ? line_height * static_cast<double>(lines) : kUnlimitedHeight;
  if (lines >= 1) {
    if (const std::optional<ParagraphStyle>& style = FirstParagraphStyle(copy)) {
      max_height = static_cast<double>(lines) * (line_height + style->lineSpacing);
    }
  }
  // std::clamp needs its lower bound not to exceed the upper one. A line of 20 with spacing -4
  // gives 16 for one line, which is raised to 20 here.
  max_height = std::max(max_height, line_height);
  const double height = std::clamp(measured.height, line_height, max_height);
  return {std::ceil(measured.width), std::ceil(height)};
}

AttributedText ZJCSCenteredImageAttributedStringWithParameters(
    const std::shared_ptr<platform::uikit::Image>& image, const platform::coretext::Font& font,
    const std::shared_ptr<platform::uikit::Color>& tint) {
  auto attachment = std::make_shared<platform::uikit::TextAttachment>();
  attachment->image = image;
  if (tint != nullptr && image != nullptr) {
    std::shared_ptr<platform::uikit::Image> tinted = KVTx_WDZIcon::tintImage(image, tint);
    if (tinted != nullptr) {
      attachment->image =
          tinted->imageWithRenderingMode(platform::uikit::ImageRenderingMode::kAlwaysOriginal);
    }
  }
  const double line_height = ZJCSFontLineHeight(font);
  // The font's descender is below the baseline, so negative as a y.
  const double descender = -font.descent();
  const Size image_size = image != nullptr ? image->size() : Size{0, 0};
  const double width = image_size.height > 0 && std::isfinite(image_size.width)
                           ? line_height * image_size.width / image_size.height
                           : 0;
  // With ascent 19, descent 5 and line height 26, y is (19 - 5 - 26) / 2 = -6, so the box runs
  // from -6 to 20, one point beyond the descent and the ascent alike.
  attachment->bounds = {{0, (font.ascent() + descender - line_height) * 0.5}, {width, line_height}};
  return AttributedText::attributedTextWithAttachment(std::move(attachment));
}
