#pragma once

// The leaves of the label layout tree: a run of measured text, a stack of icon layers drawn on
// top of each other, and the fixed 25 x 25 placeholder of an icon not measured yet. Each emits
// exactly one PlacedElement. Immutable after construction except for their top-left.

#include "corelib/strings/cord.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "schemas/vuvizar/labeler/placed_icon.schema.h"
#include "schemas/vuvizar/labeler/text_description.schema.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vuvizar::labeler {

inline constexpr Vec2f kPendingIconSize{25, 25};

// The font's leading percentage times 0.01, in single precision (so 120 gives 1.1999999); 1
// without one.
float GetLineHeightMultiplier(const dive_raved_client::FontStyle& font);

class LabelNodeText final : public LabelNode {
 public:
  // `text_flags` is the font's flag word (1 bold, 2 italic, 8 medium); the layout height is the
  // measured height times `line_height_multiplier`.
  LabelNodeText(std::string text, int32_t font_size, int32_t tracking_permille, int32_t text_flags,
                int32_t outline_width, uint32_t text_color, float line_height_multiplier,
                uint32_t outline_color, Vec2f measured_size, float baseline_offset,
                float top_overhang, float bottom_overhang, std::optional<int32_t> animation_class,
                const dive_raved_client::Animation* animation);

  Vec2f GetLayoutSize() const override { return layout_size_; }
  void SetTopLeft(Vec2f p) override { top_left_ = p; }
  void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const override;
  // The text's ink with its outline, not just its layout box.
  void CollectPerElementBounds(BoundingBoxes& bounds) const override;
  bool GetAlignToBaseline() const override { return true; }
  float GetVerticalAlignmentOffset() const override { return baseline_offset_; }
  float GetHalfOutlineWidth() const override { return static_cast<float>(outline_width_) / 16; }
  std::vector<std::string> GetDebugStringLines() const override;
  std::optional<int32_t> GetAnimationClass() const override { return animation_class_; }
  const dive_raved_client::Animation* GetAnimation() const override { return animation_; }
  bool HasText() const override { return true; }
  int32_t GetMaxFontSize() const override { return font_size_; }

  void PopulatePlacedText(PlacedText& placed) const;
  TextDescription_FontWeight font_weight() const { return font_weight_; }
  bool italic() const { return italic_; }

 private:
  std::string text_;
  int32_t font_size_;
  int32_t tracking_permille_;
  TextDescription_FontWeight font_weight_;
  bool italic_;
  int32_t outline_width_;  // eighths of a pixel
  uint32_t text_color_;
  uint32_t outline_color_;
  float baseline_offset_;
  std::optional<int32_t> animation_class_;
  const dive_raved_client::Animation* animation_;
  Vec2f layout_size_;
  Vec2f measured_size_;
  Vec2f top_left_;
  float top_overhang_;
  float bottom_overhang_;
};

// One layer of an icon: an address, or bytes bound from label data (or neither: an empty
// layer that keeps the layer indices aligned).
struct IconLayer {
  std::string icon_url;
  KVTx_corex::Cord icon_data;
  Vec2f size;
  std::optional<uint32_t> highlight_color;
  std::optional<uint32_t> color_filter;
  float scale = 1;
  std::optional<int32_t> width_override;
  std::optional<int32_t> height_override;
  std::optional<int32_t> padding_top;
  std::optional<int32_t> padding_bottom;
  std::optional<int32_t> padding_left;
  std::optional<int32_t> padding_right;
};

// Fills an emitted layer from `layer` (empty when it has neither address nor bytes); with
// `full`, the size overrides and paddings too.
void PopulateIconLayer(const IconLayer& layer, bool full, PlacedIcon_IconLayer& out);

class LabelNodeIcon final : public LabelNode {
 public:
  // Its size is the component-wise largest layer.
  LabelNodeIcon(std::vector<IconLayer> layers, std::optional<int32_t> animation_class,
                const dive_raved_client::Animation* animation);

  Vec2f GetLayoutSize() const override { return size_; }
  void SetTopLeft(Vec2f p) override { top_left_ = p; }
  void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const override;
  void CollectPerElementBounds(BoundingBoxes& bounds) const override;
  std::vector<std::string> GetDebugStringLines() const override;
  std::optional<int32_t> GetAnimationClass() const override { return animation_class_; }
  const dive_raved_client::Animation* GetAnimation() const override { return animation_; }

  void PopulatePlacedIcon(PlacedIcon& placed) const;
  const std::vector<IconLayer>& layers() const { return layers_; }

 private:
  std::vector<IconLayer> layers_;
  std::optional<int32_t> animation_class_;
  const dive_raved_client::Animation* animation_;
  Vec2f size_;
  Vec2f top_left_;
};

// Stands in for an icon whose measurement has not arrived; emits its box only.
class LabelNodePendingIcon final : public LabelNode {
 public:
  Vec2f GetLayoutSize() const override { return kPendingIconSize; }
  void SetTopLeft(Vec2f p) override { top_left_ = p; }
  void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const override;
  void CollectPerElementBounds(BoundingBoxes& bounds) const override;
  std::vector<std::string> GetDebugStringLines() const override;
  std::optional<int32_t> GetAnimationClass() const override { return std::nullopt; }
  const dive_raved_client::Animation* GetAnimation() const override { return nullptr; }

 private:
  Vec2f top_left_;
};

}  // namespace vuvizar::labeler
