#pragma once

// Backgrounds of the label layout tree, each drawn behind one child and emitted ahead of it:
// raster images stretched by their nine-patch regions until the child fits their content box,
// and vector text boxes with padding, border, rounded corners, a drop shadow and an optional
// caret (the pointer of a callout bubble). Immutable after construction except for the layout
// cache, the stretch results written with it, and the top-left.

#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_leaves.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vuvizar::labeler {

// Image pixels at the layer's scale.
struct NinePatch {
  int32_t image_width = 0;
  int32_t image_height = 0;
  std::vector<std::pair<int32_t, int32_t>> stretch_regions_x;
  std::vector<std::pair<int32_t, int32_t>> stretch_regions_y;
  int32_t stretchable_width = 0;
  int32_t stretchable_height = 0;
  int32_t content_width = 0;
  int32_t content_height = 0;
  int32_t content_x = 0;
  int32_t content_y = 0;
};

struct StretchedNinepatchMetadata {
  int32_t stretched_width = 0;
  int32_t stretched_height = 0;
  std::vector<int32_t> stretched_lengths_x;
  std::vector<int32_t> stretched_lengths_y;
  int32_t content_x = 0;
  int32_t content_y = 0;
};

struct NinepatchIconLayer : IconLayer {
  std::optional<NinePatch> nine_patch;  // absent: a plain layer
  std::optional<StretchedNinepatchMetadata> stretched;
};

// Reads measured regions into a layer's nine-patch record at scale `s`. Range lists are read
// as consecutive (start, end) pairs; an unpaired last value is ignored.
NinePatch MakeNinePatch(Vec2f measured_size, const NinePatchRegions& regions, float s);

class LabelNodeNinepatchIcon final : public LabelNode {
 public:
  LabelNodeNinepatchIcon(std::unique_ptr<LabelNode> child, std::vector<NinepatchIconLayer> layers);

  // Stretches every nine-patch layer around the child once, then caches.
  Vec2f GetLayoutSize() const override;
  void SetTopLeft(Vec2f p) override;
  void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const override;
  // The node's own box only.
  void CollectPerElementBounds(BoundingBoxes& bounds) const override;
  std::vector<std::string> GetDebugStringLines() const override;
  std::optional<int32_t> GetAnimationClass() const override { return child_->GetAnimationClass(); }
  const dive_raved_client::Animation* GetAnimation() const override {
    return child_->GetAnimation();
  }
  bool HasText() const override { return child_->HasText(); }

  void PopulatePlacedIcon(PlacedIcon& placed) const;

 private:
  std::unique_ptr<LabelNode> child_;
  mutable std::vector<NinepatchIconLayer> layers_;
  mutable std::optional<Vec2f> cached_layout_size_;
  mutable Vec2f content_offset_;
  Vec2f top_left_;
};

struct CaretParams {
  // Where the box sits relative to its anchor (an AbsoluteLabelPosition anchor point).
  int32_t anchor_point = 1;
  int32_t caret_height = 0;
  int32_t caret_height_corner = 0;
  int32_t caret_corner_offset = 0;
  bool center_corner_carets = false;
};

class LabelNodeTextBox final : public LabelNode {
 public:
  LabelNodeTextBox(std::unique_ptr<LabelNode> child, const dive_raved_client::TextBoxStyle& style,
                   std::optional<CaretParams> caret_params, bool is_group);

  Vec2f GetLayoutSize() const override;
  void SetTopLeft(Vec2f p) override;
  Vec2f GetExtraPrimaryAnchorOffset() const override { return extra_primary_anchor_offset_; }
  void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const override;
  void CollectPerElementBounds(BoundingBoxes& bounds) const override;
  float GetHalfOutlineWidth() const override { return border_width_ * 0.0625f; }
  std::vector<std::string> GetDebugStringLines() const override;
  std::optional<int32_t> GetAnimationClass() const override { return child_->GetAnimationClass(); }
  const dive_raved_client::Animation* GetAnimation() const override {
    return child_->GetAnimation();
  }
  bool HasText() const override { return child_->HasText(); }
  int32_t GetMaxFontSize() const override { return child_->GetMaxFontSize(); }

  // Eighths of a pixel.
  float GetCornerRadius(const dive_raved_client::TextBoxStyle& style) const;
  // The box without the caret.
  Vec2f GetTextBoxSize() const;
  void PopulatePlacedTextBox(PlacedTextBox& placed) const;
  int32_t caret_position() const { return caret_position_; }

 private:
  struct Padding {
    float top = 0, right = 0, bottom = 0, left = 0;
  };
  Rectangle<Vec2f> BoxRectangle() const;

  std::unique_ptr<LabelNode> child_;
  uint32_t fill_color_;
  uint32_t border_color_;
  float border_width_;  // eighths of a pixel
  Padding padding_;
  Vec2f drop_shadow_offset_;
  uint32_t drop_shadow_color_;
  int32_t drop_shadow_blur_radius_;  // eighths of a pixel
  int32_t corner_radius_ = 0;        // eighths of a pixel
  mutable std::optional<Vec2f> cached_layout_size_;
  Vec2f top_left_;
  int32_t caret_position_ = 0;
  Vec2f extra_primary_anchor_offset_;
  Vec2f caret_extent_;
  Vec2f content_shift_;
  std::optional<CaretParams> caret_params_;
  bool is_group_;
};

}  // namespace vuvizar::labeler
