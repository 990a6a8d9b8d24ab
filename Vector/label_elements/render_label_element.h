#pragma once

// kvtcore::vector::RenderLabelElement: what a label group needs of one of its elements (a text,
// an icon, a text box, a pending icon or box, a placeholder) to measure and lay it out: its
// content size at scale 1, its padding and border, the size it takes in a row and how it sits
// on the row's baseline. The drawing halves of the elements build on this.
//
// kvtcore::vector::RenderLabelElementPlaceholder: reserves room for a placeholder element.
//
// Thread safety: owned by the label's thread; elements are shared between a group and its
// clones but never changed after construction except for their position in the group.

#include "Vector/base/texture_atlas_element.h"
#include "model/geometry/vector2f.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <string>

class KVTx_LQVCIconAnimation;
class KVTx_LQVCTextAnimation;

namespace kvtcore::vector {

struct TextBoxBackgroundStyle;

class RenderLabelElement {
 public:
  // The kinds a group builds; a pending kind waits for its icon resources.
  enum Type : int32_t {
    kText = 0,
    kIcon = 1,
    kTextBox = 2,
    kPendingIcon = 3,
    kPendingTextBox = 4,
    kPlaceholder = 5,
  };

  virtual ~RenderLabelElement() = default;

  virtual Type type() const = 0;
  bool IsPending() const { return type() == kPendingIcon || type() == kPendingTextBox; }

  // Content size before the group's content and text scales.
  virtual float GetContentWidth() const = 0;
  virtual float GetContentHeight() const = 0;
  // Horizontal and vertical padding on each side.
  virtual math::Vector2f GetPadding() const { return {}; }
  // The room the element's padding and border take beside it in a row.
  float GetElementPaddingWidth() const { return GetPadding().x + GetBorderWidth(); }
  virtual float GetBorderWidth() const { return 0; }

  // The size the element takes in its row when laid out, and how it meets the row's baseline.
  virtual math::Vector2f layout_size() const { return {GetContentWidth(), GetContentHeight()}; }
  // The size of what the element draws; its layout size unless it measures its ink.
  virtual math::Vector2f rendered_size() const { return layout_size(); }
  virtual bool align_to_baseline() const { return false; }
  virtual float vertical_alignment_offset() const { return 0; }

  void set_position_in_group(math::Vector2f p) { position_in_group_ = p; }
  math::Vector2f position_in_group() const { return position_in_group_; }

  // An icon's image composed from its layers, in the atlas; null when the icon is drawn layer
  // by layer or is not an icon.
  virtual KVTx_base::reffed_ptr<TextureAtlasElement> composite_element() const { return {}; }
  // The animation class of the element's style.
  virtual int32_t animation_class() const { return 0; }
  // The animations the element carries, by kind (a text box: its icon's and its text's); null
  // for none.
  virtual KVTx_LQVCIconAnimation* icon_animation() const { return nullptr; }
  virtual KVTx_LQVCTextAnimation* text_animation() const { return nullptr; }
  // A text's box style when its text-box style draws a box behind it; null otherwise.
  virtual const TextBoxBackgroundStyle* text_box_background() const { return nullptr; }
  virtual std::string StringValue() const = 0;

 private:
  math::Vector2f position_in_group_;
};

class RenderLabelElementPlaceholder final : public RenderLabelElement {
 public:
  RenderLabelElementPlaceholder(int32_t animation_class, float scale, math::Vector2f size)
      : animation_class_(animation_class), scale_(scale), layout_size_(size) {}

  Type type() const override { return kPlaceholder; }
  float GetContentWidth() const override { return scale_ * layout_size_.x; }
  float GetContentHeight() const override { return scale_ * layout_size_.y; }
  math::Vector2f layout_size() const override { return layout_size_; }
  int32_t animation_class() const override { return animation_class_; }
  std::string StringValue() const override { return "RenderLabelElementPlaceholder"; }

 private:
  int32_t animation_class_;
  float scale_;
  math::Vector2f layout_size_;
};

}  // namespace kvtcore::vector
