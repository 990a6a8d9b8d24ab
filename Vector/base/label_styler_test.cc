/*
 * Checks the colours, sizes and fonts that LabelStyler derives from a feature style. Style and
 * Text build small in-memory styles, and the colour and size tests run them through tables of
 * inputs and expected results. The tables hold raw pointers into shared styles, so the styles are
 * kept in locals that outlive the loops.
 */
#include "Vector/base/label_styler.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/text_box_style.h"
#include "model/style/text_style.h"

#include <doctest/doctest.h>

#include <memory>

namespace label_styler_test {

using kvtcore::model::TextStyle;
using kvtcore::vector::LabelStyler;

// A style with the text style given (none for nullopt) and, optionally, a text box.
std::shared_ptr<KVTModelStyle> Style(std::optional<TextStyle> text, bool box = false) {
  auto builder = KVTModelStyleBuilder::init();
  // The flags are gathered beside the setters, so they name just the parts that were given;
  // nullopt without a box leaves them 0.
  uint8_t flags = 0;
  if (text.has_value()) {
    builder->setTextStyle(*text);
    flags |= kKVTModelStyleComponentText;
  }
  if (box) {
    kvtcore::model::TextBoxStyle box_style;
    builder->setTextBoxStyle(&box_style);
    flags |= kKVTModelStyleComponentBox;
  }
  builder->setComponentFlags(flags);
  return builder->style();
}

// Only the colours, size and attribute bits vary between cases; the other arguments stay fixed.
TextStyle Text(uint32_t color, uint32_t outline, uint8_t size = 12, int32_t attributes = 0) {
  return TextStyle(color, outline, 2.8f, size, 1, 0, attributes);
}

TEST_CASE("text and outline colours: the style's own, else grey text with a computed outline") {
  const struct {
    std::optional<TextStyle> text;
    uint32_t color, outline;
  } cases[] = {
      {std::nullopt, 0xFF9AA0A6u, 0xA0FFFFFFu},                    // grey is below luminance 192
      {Text(0x00FF0000u, 0x12345678u), 0xFF9AA0A6u, 0x12345678u},  // transparent text: grey
      {Text(0xFF204060u, 0x00FFFFFFu), 0xFF204060u, 0x00FFFFFFu},  // a clear outline stays
  };
  for (const auto& c : cases) {
    const auto style = Style(c.text);
    CHECK(LabelStyler::TextColor(style.get()) == c.color);
    CHECK(LabelStyler::LineLabelTextColor(style.get()) == c.color);
    CHECK(LabelStyler::OutlineColor(style.get()) == c.outline);
  }
  // No style at all counts as a style without text, so callers need not check for null first.
  CHECK(LabelStyler::TextColor(nullptr) == 0xFF9AA0A6u);
}

TEST_CASE("a computed outline takes about 160/255 of the text's alpha, grey behind light text") {
  // Alpha 255 gives 160 (0xA0), and 128 x 160 / 255 is 80.3, cut to 80 (0x50). Equal channels have
  // their own value as luminance, so 0xC0 (192) and 0xBF (191) sit on either side of the limit.
  // Clear text still picks grey or white by its colour, with alpha 0.
  const struct {
    uint32_t text, outline;
  } cases[] = {{0xFFFFFFFFu, 0xA0808080u}, {0x80FFFFFFu, 0x50808080u},  // alpha 128 gives 80
               {0xFF000000u, 0xA0FFFFFFu}, {0xFFC0C0C0u, 0xA0808080u},  // luminance 192: grey
               {0xFFBFBFBFu, 0xA0FFFFFFu}, {0x00FFFFFFu, 0x00808080u}};
  for (const auto& c : cases) {
    CAPTURE(c.text);
    CHECK(LabelStyler::ComputeOutlineColor(c.text) == c.outline);
  }
}

TEST_CASE("pinned labels without a secondary style turn dark red on a light outline") {
  const auto plain = Style(std::nullopt);  // computed outline: white
  const auto dark_outline = Style(Text(0xFF00FF00u, 0xFF202020u));
  // The outline is white, as light as can be, so only the text box can be what keeps the green
  // text.
  const auto boxed = Style(Text(0xFF00FF00u, 0xFFFFFFFFu), true);
  const auto secondary = Style(Text(0xFF0000FFu, 0xFFFFFFFFu));
  const struct {
    const KVTModelStyle* style;
    const KVTModelStyle* secondary;
    bool pinned, ad;
    uint32_t color;
  } cases[] = {
      {plain.get(), nullptr, true, false, 0xFF820101u},
      {plain.get(), nullptr, false, false, 0xFF9AA0A6u},
      {plain.get(), nullptr, true, true, 0xFF9AA0A6u},   // an ad keeps its colour
      {boxed.get(), nullptr, true, false, 0xFF00FF00u},  // so does a label with a text box
      {dark_outline.get(), nullptr, true, false, 0xFF00FF00u},
      {plain.get(), secondary.get(), true, false, 0xFF0000FFu},
  };
  for (const auto& c : cases) {
    CHECK(LabelStyler::POILabelTextColor(c.style, c.secondary, c.pinned, c.ad) == c.color);
  }
}

TEST_CASE("text sizes scale the style's size, kept between a minimum and a maximum") {
  const auto twelve = Style(Text(0xFF000000u, 0, 12));
  const float dynamic = LabelStyler::DynamicTextScale(false);
  const struct {
    const KVTModelStyle* style;
    // The factor comes after the clamp, so a result may exceed max: 12 x 2 = 24 is cut to 20, then
    // x 1.5 gives 30. With min 10 above max 8, 12 becomes 10, then x 2 gives 20. A null style has
    // size 0, which min raises to 10.
    float scale, min, max, factor, size;
  } cases[] = {{twelve.get(), 2, 0, 100, 1, 24},
               {twelve.get(), 2, 0, 20, 1.5f, 30},
               {twelve.get(), 1, 10, 8, 2, 20},  // min wins over max
               {nullptr, 3, 10, 8, 1, 10},
               {twelve.get(), 1, 14, 40, 1, 14}};
  for (const auto& c : cases) {
    CHECK(LabelStyler::TextSizePx(c.style, c.scale, c.min, c.max, c.factor, false) ==
          c.size * dynamic);
  }
  // Line labels have no minimum or maximum: 12 x 2 stays 24.
  CHECK(LabelStyler::LineLabelTextSize(twelve.get(), 2, false) == 24 * dynamic);
}

TEST_CASE("fonts are stylized from a base type; without a text style the base stays") {
  using kvtcore::vector::kLabelFontBold;
  // Bit 0x1 is bold and 0x2 italic; 0x11 below pairs bold with light.
  const auto bold_italic = Style(Text(0xFF000000u, 0, 12, 0x3));
  CHECK(LabelStyler::LineLabelFont(bold_italic.get()) == kvtcore::vector::kLabelFontBoldItalic);
  // Bold comes before light: a bold type has no light form, so bold stays.
  const auto bold_light = Style(Text(0xFF000000u, 0, 12, 0x11));
  CHECK(LabelStyler::LineLabelFont(bold_light.get()) == kLabelFontBold);
  // The base is bold rather than regular, so a fallback to the regular type would show.
  CHECK(LabelStyler::StylizeFont(Style(std::nullopt).get(), kLabelFontBold) == kLabelFontBold);
}

}  // namespace label_styler_test
