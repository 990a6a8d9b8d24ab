#include "Vector/label_elements/render_label_elements.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/text_box_style.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace render_label_elements_test {

using kvtcore::math::Vector2f;
using kvtcore::vector::RenderLabelElementIcon;
using kvtcore::vector::RenderLabelElementPendingIcon;
using kvtcore::vector::RenderLabelElementPendingTextBox;
using kvtcore::vector::RenderLabelElementText;
using kvtcore::vector::RenderLabelElementTextBox;

// NaN stands for a padding that was not given, as opposed to an explicit 0. In the padding table
// such a box still adds 2 on each axis: 3 for the outline plus 2 makes 5.
constexpr float kUnset = std::numeric_limits<float>::quiet_NaN();

// A text style, with a box behind its text when `box` is given.
std::shared_ptr<KVTModelStyle> Style(std::optional<kvtcore::model::TextBoxStyle> box,
                                     int32_t animation_class = 0) {
  // The text component is always flagged. The box flag and the box style are set together, so a
  // style made without a box has neither.
  auto builder = KVTModelStyleBuilder::init();
  uint8_t flags = kKVTModelStyleComponentText;
  if (box.has_value()) {
    flags |= kKVTModelStyleComponentBox;
    builder->setTextBoxStyle(&*box);
  }
  builder->setComponentFlags(flags);
  builder->setAnimationClass(animation_class);
  return builder->style();
}

kvtcore::model::TextBoxStyle Box(uint32_t fill, float pad_x, float pad_y) {
  kvtcore::model::TextBoxStyle box;
  box.fill_color_ = fill;
  box.padding_[0] = pad_x;
  box.padding_[1] = pad_y;
  return box;
}

// The 1.5 is the outline width that the expected sizes in these tests build on: 2 x 1.5 = 3 per
// axis. Changing it shifts nearly all of them. A null `box_style` leaves the text with the box of
// its own style, if that has one.
std::shared_ptr<RenderLabelElementText> Text(float scale, std::shared_ptr<KVTModelStyle> style,
                                             const KVTModelStyle* box_style = nullptr) {
  return std::make_shared<RenderLabelElementText>(scale, "Harbour", 14, 1.5f, std::move(style),
                                                  box_style, nullptr, nullptr,
                                                  kvtcore::vector::LabelFontType{});
}

TEST_CASE("a text's padding grows for a box drawn from its style, not for a box image") {
  // The padding of 6 and 3 is set on purpose: the row expects {3, 3}, the outline alone, which
  // shows that a box drawn as an image adds none of it.
  auto image_box = Box(0xFF000000u, 6, 3);
  image_box.box_icon_ = KVTModelStyleIcon::initWithURLString("box.png", 1);
  // Kept in a variable because the last row passes it as a raw pointer; it must live until the
  // loop is done.
  const auto filled = Style(Box(0xFF000000u, kUnset, kUnset));
  auto stroked = Box(0xFF000000u, 6, 3);
  stroked.stroke_ = kvtcore::model::Stroke(0xFFFFFFFFu, 0xFFFFFFFFu, 20, {}, 0,
                                           kvtcore::model::Stroke::kNoTextureURL, "", "", 0);
  // Every row is built at scale 2, yet the outline counts as 3 and not 6, so paddings are in
  // points. With box padding 6 and 3 the sum is {3 + 6, 3 + 3} = {9, 6}. The stroke leaves that
  // sum alone and shows up only in the last column, as 9 + 2.5 = 11.5.
  struct Case {
    const char* what;
    std::shared_ptr<KVTModelStyle> style;
    const KVTModelStyle* box_style;
    Vector2f padding;
    // Not zero only for the box with fill 0: there the 6 is reported here as well as inside the 9
    // of `padding`. A half-transparent fill already counts as visible and gives 0.
    float horizontal_padding;
    // The room beside the text in a row: the horizontal padding once, plus the box's stroke.
    float padding_width;
  } cases[] = {
      // The outline alone: 2 x 1.5 on each side.
      {"no box", Style(std::nullopt), nullptr, {3, 3}, 0, 3},
      {"a box image", Style(image_box), nullptr, {3, 3}, 0, 3},
      {"a filled box without padding", filled, nullptr, {5, 5}, 0, 5},
      {"an invisible box with padding", Style(Box(0, 6, 3)), nullptr, {9, 6}, 6, 9},
      {"a visible box with padding", Style(Box(0x80FFFFFFu, 6, 3)), nullptr, {9, 6}, 0, 9},
      {"a stroked box with padding", Style(stroked), nullptr, {9, 6}, 0, 11.5f},
      {"the box of a separate box style", Style(std::nullopt), filled.get(), {5, 5}, 0, 5},
  };
  for (const Case& c : cases) {
    // All rows share the same checks, so a failure needs the row's name to be traced.
    CAPTURE(c.what);
    const auto text = Text(2, c.style, c.box_style);
    CHECK(text->GetPadding() == c.padding);
    CHECK(text->horizontal_padding() == c.horizontal_padding);
    CHECK(text->GetElementPaddingWidth() == c.padding_width);
  }
}

TEST_CASE("a text is typeset at the content scale and laid out in points") {
  const auto single = Text(1, Style(std::nullopt));
  const auto doubled = Text(2, Style(std::nullopt));
  // Stops the case here if nothing was measured, since widths of zero would satisfy the
  // comparisons below.
  REQUIRE(single->GetContentWidth() > 0);
  // Twice the font size measures about twice as wide; the layout stays the same.
  CHECK(doubled->GetContentWidth() == doctest::Approx(2 * single->GetContentWidth()).epsilon(0.05));
  // Both sides come from one typesetting, so the default tolerance is enough. The next check
  // compares two separate typesettings, at sizes 14 and 28, and allows about 5 percent.
  CHECK(doubled->layout_size().x == doctest::Approx(doubled->GetContentWidth() / 2));
  CHECK(doubled->layout_size().x == doctest::Approx(single->layout_size().x).epsilon(0.05));
  CHECK(doubled->align_to_baseline());
  CHECK(doubled->vertical_alignment_offset() > 0);
  CHECK(doubled->StringValue() == "Harbour");
}

TEST_CASE("a text's rendered size is its ink and outline, an icon's its layout size") {
  const auto text = Text(2, Style(std::nullopt));
  const Vector2f rendered = text->rendered_size();
  // Typeset at twice the size: the ink of "Harbour" is narrower than its advances, no taller
  // than its line, and the 1.5-point outline adds 3 on each axis.
  CHECK(rendered.x > 3);
  CHECK(rendered.x < text->GetContentWidth() + 3);
  CHECK(rendered.y > 3);
  CHECK(rendered.y < text->GetContentHeight() + 3);
  // Asking a second time must give exactly the same size.
  CHECK(text->rendered_size() == rendered);
  // With no characters there is no ink, and what remains is the outline: 2 x 1.5 = 3 on each axis.
  const auto empty =
      std::make_shared<RenderLabelElementText>(1, "", 14, 1.5f, Style(std::nullopt), nullptr,
                                               nullptr, nullptr, kvtcore::vector::LabelFontType{});
  CHECK(empty->rendered_size() == Vector2f(3, 3));
  const RenderLabelElementPendingIcon pending(3, nullptr, nullptr, 0);
  CHECK(pending.rendered_size() == pending.layout_size());
}

TEST_CASE("icons, boxes and pending elements measure content at the content scale") {
  const auto icon = std::make_shared<RenderLabelElementIcon>(
      2, nullptr, std::vector<RenderLabelElementIcon::AtlasElement>{},
      std::vector<RenderLabelElementIcon::RGBA>{}, std::vector<RenderLabelElementIcon::RGBA>{},
      nullptr, 40, 30, 7);
  // 40 x 30 of content at scale 2 lays out as 20 x 15, while the content width stays 40.
  CHECK(icon->layout_size() == Vector2f(20, 15));
  CHECK(icon->GetContentWidth() == 40);
  CHECK(icon->GetElementPaddingWidth() == 0);
  CHECK(icon->animation_class() == 7);

  // The box is measured by its own 60 x 24, not by the icon or text inside it: 60 / 2 = 30 and 24
  // / 2 = 12. Its string value does come from the text.
  const RenderLabelElementTextBox box(2, icon, Text(2, Style(std::nullopt)), {}, 60, 24, 3, 4, 1);
  CHECK(box.layout_size() == Vector2f(30, 12));
  CHECK(box.GetContentWidth() == 60);
  CHECK(box.StringValue() == "RenderLabelElementTextBox: Harbour");

  // With no image to measure, the pending icon takes up 25 x 25 points, which is 3 x 25 = 75 of
  // content at scale 3.
  const RenderLabelElementPendingIcon pending(3, nullptr, nullptr, 0);
  CHECK(pending.layout_size() == Vector2f(25, 25));
  CHECK(pending.GetContentWidth() == 75);
  CHECK(pending.GetContentHeight() == 75);
  // The pending box is given a text but reports the same 75 as the pending icon, so the text is
  // not measured yet. The animation class comes from its style.
  const RenderLabelElementPendingTextBox pending_box(3, "Harbour", Style(std::nullopt, 5), nullptr,
                                                     nullptr, nullptr, nullptr);
  CHECK(pending_box.GetContentWidth() == 75);
  CHECK(pending_box.animation_class() == 5);
}

}  // namespace render_label_elements_test
