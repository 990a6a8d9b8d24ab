/*
 * Exercises the attributed-string helpers with system fonts and text layout, so sizes that depend
 * on a font are mostly expected in terms of ZJCSFontLineHeight instead of fixed numbers.
 * SystemFont and Text build the inputs; the cases then edit, measure or inspect the resulting
 * strings through their runs and attributes. The last case measures a Label through
 * zjcs_preferredSizeConstrainedToSize.
 */
#include "platform/coretext/font.h"
#include "platform/uikit/attributed_text.h"
#include "platform/uikit/color.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "ui/kits/viewkit/attributed_strings.h"
#include "ui/kits/viewkit/rect.h"
#include "ui/kits/viewkit/strings.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>

namespace kvt_ui_attributed_strings_test {

using platform::coregraphics::Size;
using platform::coretext::Font;
using platform::uikit::AttributedText;
using platform::uikit::ParagraphStyle;
using platform::uikit::TextRunAttributes;

std::shared_ptr<const Font> SystemFont(double size) {
  auto font = Font::createWithDescriptor(platform::coretext::FontDescriptor::systemFont(), size);
  REQUIRE(font != nullptr);
  return font;
}

// Leaving out the style gives a run with no paragraph style at all, which the helpers treat
// differently from a default-constructed ParagraphStyle.
AttributedText Text(const std::string& text, std::shared_ptr<const Font> font,
                    std::optional<ParagraphStyle> style = std::nullopt) {
  TextRunAttributes attributes;
  attributes.font = std::move(font);
  attributes.paragraphStyle = style;
  return AttributedText(text, attributes);
}

// Long enough to take more than three lines at a width of 80 in the 17-point font, so line limits
// have something to cut.
constexpr char kLong[] = "one two three four five six seven eight nine ten eleven twelve";

TEST_CASE("a line-break mode goes over the whole string with the first paragraph's style") {
  const auto font = SystemFont(12);
  ParagraphStyle spaced;
  spaced.lineSpacing = 2;
  AttributedText text = Text("Terminal ", font, spaced);
  // The second style differs in line spacing, which keeps the runs apart. One shared style later
  // merges them, so the run count shows that the mode reached the whole string.
  text.append(Text("A", font, ParagraphStyle{}));
  REQUIRE(text.runs().size() == 2);
  ZJCSAttributedStringUpdateWithLineBreakMode(text, 5);
  REQUIRE(text.runs().size() == 1);
  CHECK(text.runs()[0].attributes.paragraphStyle->lineSpacing == 2);
  CHECK(text.runs()[0].attributes.paragraphStyle->lineBreakMode == 5);

  // Truncating tail only where no style is set.
  AttributedText bare = Text("Gate 4", font);
  CHECK(ZJCSAttributedStringDefaultToLineBreakByTruncatingTail(bare)
            .attributesAtIndex(0)
            .paragraphStyle->lineBreakMode == 4);
  // A default style still counts as present, so its mode stays 0 instead of becoming 4.
  AttributedText styled = Text("Gate 4", font, ParagraphStyle{});
  CHECK(ZJCSAttributedStringDefaultToLineBreakByTruncatingTail(styled)
            .attributesAtIndex(0)
            .paragraphStyle->lineBreakMode == 0);
  AttributedText empty;
  CHECK(ZJCSAttributedStringUpdateWithLineBreakMode(empty, 4).runs().empty());
}

TEST_CASE("the link test finds a link on any run") {
  AttributedText text("Open hours and website");
  CHECK(!ZJCSIsAttributedStringContainsLink(text));
  // Characters 15 to 21 are the word "website", so the link sits at the end and the text before it
  // has none.
  text.setLink(15, 7, "https://example.test");
  CHECK(ZJCSIsAttributedStringContainsLink(text));
  CHECK(!ZJCSIsAttributedStringContainsLink(AttributedText()));
}

TEST_CASE("attributed label sizes: line limits, minimum line heights and line spacing") {
  const auto font = SystemFont(17);
  const double line = ZJCSFontLineHeight(*font);
  const Size narrow{80, 10000};
  const AttributedText text = Text(kLong, font);

  const Size all = ZJCSSizeOfString(&text, font, 0, 0, narrow);
  CHECK(all.height > 3 * line);
  CHECK(all.width <= 80);
  // A truncating mode wraps unless there is exactly one line.
  CHECK(ZJCSSizeOfString(&text, font, 0, 4, narrow).height == all.height);
  CHECK(ZJCSSizeOfString(&text, font, 1, 4, narrow).height == std::ceil(line));
  // The text needs more than three lines, so the two line heights expected here come from the
  // upper bound of the clamp, not from the measured height.
  CHECK(ZJCSSizeOfString(&text, font, 2, 0, narrow).height == std::ceil(2 * line));
  // A constraint lower than one line still reports at least one line.
  CHECK(ZJCSSizeOfString(&text, font, 1, 0, {80, 5}).height == std::ceil(line));

  ParagraphStyle tall;
  tall.minimumLineHeight = 40;
  const AttributedText tall_text = Text("Level 2", font, tall);
  // The minimum of 40 exceeds the 17-point font's line, so it decides the height.
  CHECK(ZJCSSizeOfString(&tall_text, font, 1, 0, narrow).height == 40);

  // Two lines of a spaced style may take the spacing after each line.
  ParagraphStyle spaced;
  spaced.lineSpacing = 6;
  const AttributedText spaced_text = Text(kLong, font, spaced);
  CHECK(ZJCSSizeOfString(&spaced_text, font, 2, 0, narrow).height == std::ceil(2 * (line + 6)));

  // A larger font in the text raises the line of a one-line label.
  AttributedText mixed = Text("Gate ", font);
  // The font passed to the call stays at 17 points; the height must come from the 40-point run.
  mixed.append(Text("B", SystemFont(40)));
  CHECK(ZJCSSizeOfString(&mixed, font, 1, 0, narrow).height ==
        std::ceil(ZJCSFontLineHeight(*SystemFont(40))));

  const AttributedText empty;
  CHECK(ZJCSSizeOfString(&empty, font, 0, 0, narrow) == Size{0, 0});
  CHECK(ZJCSSizeOfString(nullptr, font, 0, 0, narrow) == Size{0, 0});
}

TEST_CASE("runs without a font measure with the default font; rounding takes whole points") {
  const auto font = SystemFont(15);
  const AttributedText bare(kLong);
  const AttributedText set = Text(kLong, font);
  // A bool as the third argument picks the four-parameter overload, which measures with a line
  // count of 0; the five-parameter one takes the count there.
  const Size unrounded = zjcs_sizeConstrainedToSize(bare, {120, 1000}, false, font);
  CHECK(unrounded == zjcs_sizeConstrainedToSize(set, {120, 1000}, false, font));
  const Size rounded = zjcs_sizeConstrainedToSize(bare, {120, 1000}, true, font);
  // Rounding up the plain size matches as long as the measured rectangle starts on whole points,
  // since the function rounds the edges.
  CHECK(rounded.width == std::ceil(unrounded.width));
  CHECK(rounded.height == std::ceil(unrounded.height));
  // One line truncates: the text stays one line high, cut at the width.
  const Size one = zjcs_sizeConstrainedToSize(set, {120, 1000}, 1, font, false);
  CHECK(one.width == 120);
  CHECK(one.height == doctest::Approx(ZJCSFontLineHeight(*font)));
}

TEST_CASE("an image attachment is one line high, keeps the image's aspect and is centred") {
  const auto font = SystemFont(20);
  const double line = ZJCSFontLineHeight(*font);
  // Twice as wide as high, so the attachment's expected width is two line heights.
  auto context = platform::uikit::GraphicsImageContext::begin({20, 10}, false, 1);
  REQUIRE(context != nullptr);
  const auto image = context->imageFromCurrentImageContext();
  const AttributedText text =
      ZJCSCenteredImageAttributedStringWithParameters(image, *font, nullptr);
  CHECK(text.string() == platform::uikit::kAttachmentCharacter);
  const auto& attachment = text.attributesAtIndex(0).attachment;
  REQUIRE(attachment != nullptr);
  CHECK(attachment->image == image);
  CHECK(attachment->bounds.origin.x == 0);
  CHECK(attachment->bounds.origin.y ==
        doctest::Approx((font->ascent() - font->descent() - line) * 0.5));
  CHECK(attachment->bounds.size.width == doctest::Approx(2 * line));
  CHECK(attachment->bounds.size.height == doctest::Approx(line));

  const auto tinted = ZJCSCenteredImageAttributedStringWithParameters(
      image, *font, platform::uikit::Color::colorWithRed(1, 0, 0, 1));
  const auto& tinted_image = tinted.attributesAtIndex(0).attachment->image;
  REQUIRE(tinted_image != nullptr);
  // A different pointer shows that the tint was applied and didn't fall back to the original
  // image.
  CHECK(tinted_image != image);
  CHECK(tinted_image->size() == image->size());
  CHECK(tinted_image->renderingMode() == platform::uikit::ImageRenderingMode::kAlwaysOriginal);

  const auto none = ZJCSCenteredImageAttributedStringWithParameters(nullptr, *font, nullptr);
  // Without an image the attachment is still created, only with no width.
  CHECK(none.attributesAtIndex(0).attachment->bounds.size.width == 0);
}

TEST_CASE("a label's preferred size is its measured text, clamped to the constraint") {
  // The 10 by 10 frame doesn't limit the result; the size passed to the call does, as the width
  // above 200 shows.
  auto label = platform::uikit::Label::initWithFrame({{0, 0}, {10, 10}});
  label->setFont(SystemFont(17));
  label->setText(kLong);
  const Size unbounded = zjcs_preferredSizeConstrainedToSize(*label, {10000, 100});
  CHECK(unbounded.width > 200);
  const Size clamped = zjcs_preferredSizeConstrainedToSize(*label, {200, 100});
  CHECK(clamped.width == 200);
  // The label still has its default line count here, so the long text stays on one line despite
  // the narrower constraint.
  CHECK(clamped.height == std::ceil(ZJCSFontLineHeight(*label->font())));
  // 0 lifts the line limit, so the text wraps at 200 and grows taller.
  label->setNumberOfLines(0);
  CHECK(zjcs_preferredSizeConstrainedToSize(*label, {200, 100}).height > clamped.height);
}

}  // namespace kvt_ui_attributed_strings_test
