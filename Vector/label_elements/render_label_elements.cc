/*
 * Builds the label elements and fixes their sizes at construction, so that layout only reads
 * stored numbers. Measurements arrive in scaled units and are divided by the content scale to give
 * layout sizes in points; the content getters of text and icons multiply them back. The text
 * element does most of the work: it settles its box and padding from the styles, then typesets its
 * line and measures it. The pending kinds measure nothing and just hold what they were given.
 */
#include "Vector/label_elements/render_label_elements.h"

#include "Vector/base/text_line.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/text_style.h"
#include "platform/coretext/line.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <cmath>
#include <utility>

namespace kvtcore::vector {

namespace {

// Room a filled box without a padding of its own leaves around its text, in scaled units.
constexpr float kFilledBoxPadding = 2;

// The style whose text box is drawn behind the text: the box style's, else the text's own.
const KVTModelStyle* TextBoxStyleSource(const KVTModelStyle* style, const KVTModelStyle* box) {
  // The box style wins even when its box turns out to be an image; the text's own style is then
  // not tried.
  if (box != nullptr && box->hasTextBoxStyle()) return box;
  if (style != nullptr && style->hasTextBoxStyle()) return style;
  return nullptr;
}

}  // namespace

// The initializers read style_ and not the parameter, which has been moved from by then; this
// relies on style_ being declared before animation_class_. The padding begins as the scaled
// outline, and the box adds to it below: scale 2, outline 1 and a box padding of 4 by 3 give 6 by
// 5.
RenderLabelElementText::RenderLabelElementText(float content_scale, const std::string& text,
                                               float font_size, float outline_width,
                                               std::shared_ptr<KVTModelStyle> style,
                                               const KVTModelStyle* box_style,
                                               std::shared_ptr<KVTModelStyle> secondary_style,
                                               ZRCRef<KVTx_LQVCTextAnimation> text_animation,
                                               LabelFontType font_type)
    : text_(text), style_(std::move(style)), secondary_style_(std::move(secondary_style)),
      text_animation_(std::move(text_animation)), font_type_(font_type),
      animation_class_(style_ != nullptr ? style_->animationClass() : 0),
      padding_(content_scale * outline_width, content_scale * outline_width),
      content_scale_(content_scale), outline_width_(outline_width) {
  if (const KVTModelStyle* source = TextBoxStyleSource(style_.get(), box_style);
      source != nullptr && source->textBoxStyle().box_icon_ == nullptr) {
    // A box drawn from the style (an image box is laid out as an icon instead).
    text_box_style_ = source->textBoxStyle();
    const float* box_padding = text_box_style_.padding_;
    // The top eight bits decide whether there is a fill: 0x01000000 counts as filled, 0x00ffffff
    // does not.
    const bool filled = (text_box_style_.fill_color_ >> 24) != 0;
    // NaN marks a padding that is not set. Both must be numbers; if one is NaN, neither is used.
    if (!std::isnan(box_padding[0]) && !std::isnan(box_padding[1])) {
      padding_ = {padding_.x + box_padding[0], padding_.y + box_padding[1]};
      // Without fill, stroke colour and stroke width nothing of the box is visible, and its side
      // padding is also kept apart for horizontal_padding().
      if (!filled && text_box_style_.stroke_.color() == 0 && text_box_style_.stroke_.width() == 0) {
        horizontal_padding_ = box_padding[0];
      }
    } else if (filled) {
      padding_ = {padding_.x + kFilledBoxPadding, padding_.y + kFilledBoxPadding};
    }
  }
  // These hold for a text without a text style: natural line height and no extra spacing.
  float leading = 1;
  float tracking = 0;
  if (style_ != nullptr && style_->hasTextStyle()) {
    leading = style_->textStyle().leading_ratio();
    // The ratio is relative to the scaled font size: scale 2, size 12 and ratio 0.05 give 1.2.
    tracking = content_scale * font_size * style_->textStyle().tracking_ratio();
  }
  line_ = text::CreateCTLine(text_, CreateCTFontForLabelFont(font_type, content_scale * font_size),
                             tracking);
  text::TypographicBounds bounds;
  // Without a line the bounds keep their initial values, and the sizes below are computed from
  // those.
  if (line_ != nullptr) text::GetCTLineTypographicBounds(*line_, &bounds);
  centerline_baseline_offset_ = text::GetCenterlineBaselineOffset(bounds);
  // Leading stretches the height but neither the width nor the baseline offset below. With scale
  // 2, ascent 18, descent 6 and leading 1.25 the height is 1.25 * 24 / 2 = 15 points and the
  // offset 18 / 2 = 9.
  size_ = {bounds.width / content_scale,
           leading * (bounds.ascent + bounds.descent) / content_scale};
  vertical_offset_ = bounds.ascent / content_scale;
}

RenderLabelElementText::~RenderLabelElementText() = default;

math::Vector2f RenderLabelElementText::rendered_size() const {
  // call_once makes concurrent first callers wait for a single measurement, after which the stored
  // size can be read without a lock.
  std::call_once(rendered_size_valid_, [this] {
    const platform::coregraphics::Rect ink =
        line_ != nullptr ? line_->imageBounds() : platform::coregraphics::Rect{};
    // The outline counts on both sides: ink 40 wide with an outline of 1 gives 42. Without a line
    // only the outline remains.
    rendered_size_ = {static_cast<float>(ink.size.width) + 2 * outline_width_,
                      static_cast<float>(ink.size.height) + 2 * outline_width_};
  });
  return rendered_size_;
}

RenderLabelElementIcon::RenderLabelElementIcon(float content_scale, const AtlasElement& composite,
                                               int32_t animation_class)
    : composite_(composite), content_scale_(content_scale), animation_class_(animation_class) {
  // A null image is accepted and leaves size_ at its default.
  if (composite_ != nullptr) {
    size_ = {static_cast<float>(composite_->width()) / content_scale,
             static_cast<float>(composite_->height()) / content_scale};
  }
}

// The size comes from width and height, not from the composite, so the composite may be null for
// an icon drawn by layers. 48 pixels at scale 2 take 24 points.
RenderLabelElementIcon::RenderLabelElementIcon(float content_scale, const AtlasElement& composite,
                                               std::vector<AtlasElement> layers,
                                               std::vector<RGBA> highlight_colors,
                                               std::vector<RGBA> filter_colors,
                                               ZRCRef<KVTx_LQVCIconAnimation> icon_animation,
                                               float width, float height, int32_t animation_class)
    : composite_(composite), layers_(std::move(layers)),
      highlight_colors_(std::move(highlight_colors)), filter_colors_(std::move(filter_colors)),
      icon_animation_(std::move(icon_animation)), content_scale_(content_scale),
      animation_class_(animation_class), size_(width / content_scale, height / content_scale) {}

RenderLabelElementIcon::~RenderLabelElementIcon() = default;

RenderLabelElementTextBox::RenderLabelElementTextBox(
    float content_scale, std::shared_ptr<RenderLabelElementIcon> icon,
    std::shared_ptr<RenderLabelElementText> text, std::vector<NinePatchInfo> nine_patches,
    float content_width, float content_height, float text_x, float text_y, int32_t animation_class)
    : icon_(std::move(icon)), text_(std::move(text)), nine_patches_(std::move(nine_patches)),
      content_width_(content_width), content_height_(content_height), text_x_(text_x),
      text_y_(text_y), animation_class_(animation_class) {
  // Reads the member, as the parameter has been moved from. The first nine-patch sets only the
  // layout size; the content getters still return the sizes passed in. Content 60 by 30 with a
  // patch of 80 by 40 at scale 2 is laid out as 40 by 20 points, yet GetContentWidth() gives 60.
  const math::Vector2f box = nine_patches_.empty() ? math::Vector2f(content_width, content_height)
                                                   : nine_patches_.front().size();
  size_ = {box.x / content_scale, box.y / content_scale};
}

RenderLabelElementTextBox::~RenderLabelElementTextBox() = default;

std::string RenderLabelElementTextBox::StringValue() const {
  // Relies on text_ not being null, as does text_animation().
  return "RenderLabelElementTextBox: " + text_->StringValue();
}

// The scale is kept only for the content size, 25 points times the scale: 50 by 50 at scale 2.
RenderLabelElementPendingIcon::RenderLabelElementPendingIcon(
    float content_scale, std::shared_ptr<KVTModelStyleIcon> icon,
    ZRCRef<KVTx_LQVCIconAnimation> icon_animation, int32_t animation_class)
    : icon_(std::move(icon)), icon_animation_(std::move(icon_animation)),
      content_scale_(content_scale), animation_class_(animation_class) {}

RenderLabelElementPendingIcon::~RenderLabelElementPendingIcon() = default;

// Unlike the text element, this one shares ownership of the box style, so the style is still there
// when the element is replaced. The animation class is 0 without a style.
RenderLabelElementPendingTextBox::RenderLabelElementPendingTextBox(
    float content_scale, const std::string& text, std::shared_ptr<KVTModelStyle> style,
    std::shared_ptr<KVTModelStyle> box_style, std::shared_ptr<KVTModelStyle> secondary_style,
    ZRCRef<KVTx_LQVCIconAnimation> icon_animation, ZRCRef<KVTx_LQVCTextAnimation> text_animation)
    : text_(text), style_(std::move(style)), box_style_(std::move(box_style)),
      secondary_style_(std::move(secondary_style)), icon_animation_(std::move(icon_animation)),
      text_animation_(std::move(text_animation)), content_scale_(content_scale),
      animation_class_(style_ != nullptr ? style_->animationClass() : 0) {}

RenderLabelElementPendingTextBox::~RenderLabelElementPendingTextBox() = default;

}  // namespace kvtcore::vector
