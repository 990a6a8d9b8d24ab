#pragma once

// The element kinds a render label group builds, each knowing its size for layout (points,
// before the label's content scale), its content size (after it) and the animations it carries:
//
// - RenderLabelElementText: one line of label text, typeset once at construction with the
//   label's font at the content scale; its padding grows for a box drawn behind it from its
//   style (a box image adds none).
// - RenderLabelElementIcon: an icon, one composed image or a stack of layers of a given size.
// - RenderLabelElementTextBox: an icon with a text inside it, the icon stretched to the box's
//   content size through its nine-patches.
// - RenderLabelElementPendingIcon, RenderLabelElementPendingTextBox: stand-ins of 25 x 25
//   points while an icon's image is being fetched; the group replaces them once it arrives.
//
// Thread safety: as RenderLabelElement: built on the label's thread and never changed after
// construction except for the position in the group.

#include "Vector/base/label_font.h"
#include "Vector/base/nine_patch_info.h"
#include "Vector/label_elements/render_label_element.h"
#include "model/style/text_box_style.h"
#include "platform_messages/zrc_object.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class KVTModelStyle;
class KVTModelStyleIcon;

namespace platform::coretext {
class Line;
}  // namespace platform::coretext

namespace kvtcore::vector {

// The layout size of both pending kinds, in points.
inline constexpr math::Vector2f kPendingIconSizePoints{25, 25};

class RenderLabelElementText final : public RenderLabelElement {
 public:
  // `box_style` is only searched for a text box drawn from a style; it is not kept.
  RenderLabelElementText(float content_scale, const std::string& text, float font_size,
                         float outline_width, std::shared_ptr<KVTModelStyle> style,
                         const KVTModelStyle* box_style,
                         std::shared_ptr<KVTModelStyle> secondary_style,
                         ZRCRef<KVTx_LQVCTextAnimation> text_animation, LabelFontType font_type);
  ~RenderLabelElementText() override;

  Type type() const override { return kText; }
  float GetContentWidth() const override { return size_.x * content_scale_; }
  float GetContentHeight() const override { return size_.y * content_scale_; }
  math::Vector2f layout_size() const override { return size_; }
  // The ink of the typeset line and the outline around it, measured on the first call.
  math::Vector2f rendered_size() const override;
  math::Vector2f GetPadding() const override { return padding_; }
  float GetBorderWidth() const override { return text_box_style_.stroke_.width(); }
  bool align_to_baseline() const override { return true; }
  float vertical_alignment_offset() const override { return vertical_offset_; }
  int32_t animation_class() const override { return animation_class_; }
  KVTx_LQVCTextAnimation* text_animation() const override { return text_animation_.get(); }
  std::string StringValue() const override { return text_; }

  // Padding of an invisible box: room on each side without anything drawn there.
  float horizontal_padding() const { return horizontal_padding_; }
  const std::string& text() const { return text_; }
  const std::shared_ptr<KVTModelStyle>& style() const { return style_; }
  const std::shared_ptr<KVTModelStyle>& secondary_style() const { return secondary_style_; }
  LabelFontType font_type() const { return font_type_; }
  const model::TextBoxStyle& text_box_style() const { return text_box_style_; }
  const std::shared_ptr<const platform::coretext::Line>& line() const { return line_; }
  float centerline_baseline_offset() const { return centerline_baseline_offset_; }
  float outline_width() const { return outline_width_; }

 private:
  const std::string text_;
  const std::shared_ptr<KVTModelStyle> style_;
  const std::shared_ptr<KVTModelStyle> secondary_style_;
  const ZRCRef<KVTx_LQVCTextAnimation> text_animation_;
  const LabelFontType font_type_;
  const int32_t animation_class_;
  math::Vector2f size_;
  math::Vector2f padding_;
  model::TextBoxStyle text_box_style_;
  std::shared_ptr<const platform::coretext::Line> line_;
  float centerline_baseline_offset_ = 0;
  float vertical_offset_ = 0;
  const float content_scale_;
  const float outline_width_;
  float horizontal_padding_ = 0;
  // Measured once: the element is shared between a group and its clones on other threads.
  mutable std::once_flag rendered_size_valid_;
  mutable math::Vector2f rendered_size_;
};

class RenderLabelElementIcon final : public RenderLabelElement {
 public:
  using AtlasElement = KVTx_base::reffed_ptr<TextureAtlasElement>;
  using RGBA = std::array<uint8_t, 4>;

  // A single image, without layers or animation, of the image's pixel size.
  RenderLabelElementIcon(float content_scale, const AtlasElement& composite,
                         int32_t animation_class);
  // Layers bottom first; the content is width x height pixels.
  RenderLabelElementIcon(float content_scale, const AtlasElement& composite,
                         std::vector<AtlasElement> layers, std::vector<RGBA> highlight_colors,
                         std::vector<RGBA> filter_colors,
                         ZRCRef<KVTx_LQVCIconAnimation> icon_animation, float width, float height,
                         int32_t animation_class);
  ~RenderLabelElementIcon() override;

  Type type() const override { return kIcon; }
  float GetContentWidth() const override { return size_.x * content_scale_; }
  float GetContentHeight() const override { return size_.y * content_scale_; }
  math::Vector2f layout_size() const override { return size_; }
  int32_t animation_class() const override { return animation_class_; }
  AtlasElement composite_element() const override { return composite_; }
  KVTx_LQVCIconAnimation* icon_animation() const override { return icon_animation_.get(); }
  std::string StringValue() const override { return "RenderLabelElementIcon"; }

  const std::vector<AtlasElement>& layer_elements() const { return layers_; }
  const std::vector<RGBA>& layer_highlight_colors() const { return highlight_colors_; }
  const std::vector<RGBA>& layer_filter_colors() const { return filter_colors_; }
  float content_scale() const { return content_scale_; }

 private:
  const AtlasElement composite_;
  const std::vector<AtlasElement> layers_;
  const std::vector<RGBA> highlight_colors_;
  const std::vector<RGBA> filter_colors_;
  const ZRCRef<KVTx_LQVCIconAnimation> icon_animation_;
  const float content_scale_;
  const int32_t animation_class_;
  math::Vector2f size_;
};

class RenderLabelElementTextBox final : public RenderLabelElement {
 public:
  // `icon` and `text` must not be null. Content sizes are scaled units; text_x and text_y place
  // the text inside the box, in points.
  RenderLabelElementTextBox(float content_scale, std::shared_ptr<RenderLabelElementIcon> icon,
                            std::shared_ptr<RenderLabelElementText> text,
                            std::vector<NinePatchInfo> nine_patches, float content_width,
                            float content_height, float text_x, float text_y,
                            int32_t animation_class);
  ~RenderLabelElementTextBox() override;

  Type type() const override { return kTextBox; }
  float GetContentWidth() const override { return content_width_; }
  float GetContentHeight() const override { return content_height_; }
  math::Vector2f layout_size() const override { return size_; }
  int32_t animation_class() const override { return animation_class_; }
  KVTx_LQVCIconAnimation* icon_animation() const override { return icon_->icon_animation(); }
  KVTx_LQVCTextAnimation* text_animation() const override { return text_->text_animation(); }
  std::string StringValue() const override;

  const std::shared_ptr<RenderLabelElementIcon>& icon() const { return icon_; }
  const std::shared_ptr<RenderLabelElementText>& text() const { return text_; }
  const std::vector<NinePatchInfo>& nine_patches() const { return nine_patches_; }
  float GetTextX() const { return text_x_; }
  float GetTextY() const { return text_y_; }

 private:
  const std::shared_ptr<RenderLabelElementIcon> icon_;
  const std::shared_ptr<RenderLabelElementText> text_;
  const std::vector<NinePatchInfo> nine_patches_;
  const float content_width_;
  const float content_height_;
  const float text_x_;
  const float text_y_;
  const int32_t animation_class_;
  math::Vector2f size_;
};

class RenderLabelElementPendingIcon final : public RenderLabelElement {
 public:
  RenderLabelElementPendingIcon(float content_scale, std::shared_ptr<KVTModelStyleIcon> icon,
                                ZRCRef<KVTx_LQVCIconAnimation> icon_animation,
                                int32_t animation_class);
  ~RenderLabelElementPendingIcon() override;

  Type type() const override { return kPendingIcon; }
  float GetContentWidth() const override { return kPendingIconSizePoints.x * content_scale_; }
  float GetContentHeight() const override { return kPendingIconSizePoints.y * content_scale_; }
  math::Vector2f layout_size() const override { return kPendingIconSizePoints; }
  int32_t animation_class() const override { return animation_class_; }
  KVTx_LQVCIconAnimation* icon_animation() const override { return icon_animation_.get(); }
  std::string StringValue() const override { return "RenderLabelElementPendingIcon"; }

  // The icon whose image is being fetched.
  const std::shared_ptr<KVTModelStyleIcon>& icon() const { return icon_; }

 private:
  const std::shared_ptr<KVTModelStyleIcon> icon_;
  const ZRCRef<KVTx_LQVCIconAnimation> icon_animation_;
  const float content_scale_;
  const int32_t animation_class_;
};

class RenderLabelElementPendingTextBox final : public RenderLabelElement {
 public:
  // The first style's animation class is the element's.
  RenderLabelElementPendingTextBox(float content_scale, const std::string& text,
                                   std::shared_ptr<KVTModelStyle> style,
                                   std::shared_ptr<KVTModelStyle> box_style,
                                   std::shared_ptr<KVTModelStyle> secondary_style,
                                   ZRCRef<KVTx_LQVCIconAnimation> icon_animation,
                                   ZRCRef<KVTx_LQVCTextAnimation> text_animation);
  ~RenderLabelElementPendingTextBox() override;

  Type type() const override { return kPendingTextBox; }
  float GetContentWidth() const override { return kPendingIconSizePoints.x * content_scale_; }
  float GetContentHeight() const override { return kPendingIconSizePoints.y * content_scale_; }
  math::Vector2f layout_size() const override { return kPendingIconSizePoints; }
  int32_t animation_class() const override { return animation_class_; }
  KVTx_LQVCIconAnimation* icon_animation() const override { return icon_animation_.get(); }
  KVTx_LQVCTextAnimation* text_animation() const override { return text_animation_.get(); }
  std::string StringValue() const override { return "RenderLabelElementPendingTextBox"; }

  const std::string& text() const { return text_; }
  const std::shared_ptr<KVTModelStyle>& style() const { return style_; }
  const std::shared_ptr<KVTModelStyle>& box_style() const { return box_style_; }
  const std::shared_ptr<KVTModelStyle>& secondary_style() const { return secondary_style_; }

 private:
  const std::string text_;
  const std::shared_ptr<KVTModelStyle> style_;
  const std::shared_ptr<KVTModelStyle> box_style_;
  const std::shared_ptr<KVTModelStyle> secondary_style_;
  const ZRCRef<KVTx_LQVCIconAnimation> icon_animation_;
  const ZRCRef<KVTx_LQVCTextAnimation> text_animation_;
  const float content_scale_;
  const int32_t animation_class_;
};

}  // namespace kvtcore::vector
