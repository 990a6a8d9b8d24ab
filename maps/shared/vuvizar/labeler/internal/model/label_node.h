#pragma once

// The layout tree of one label: what it shows and where, in label-local float pixels (x to the
// right, y downward; a point label's origin is its anchor). Leaves are texts, icons and icon
// placeholders (label_node_leaves.h), backgrounds wrap one child (label_node_backgrounds.h),
// groups stack their children, lines set them in a row. A point label's root holds a primary
// and an optional secondary group; a line label's root holds the one node repeated along the
// line.
//
// A tree is built once, then laid out; groups and lines cache their size on first request and
// never invalidate it, so a child must not change size once its parent has been measured.
// SetTopLeft may be called again at any time. Emission appends one PlacedElement per drawable
// element to the placed label in place: each container's children last to first, every
// background ahead of what it holds, the secondary group ahead of the primary.
//
// Nodes own their children (never null); animation and style pointers point into style tables
// or the process-wide defaults, which outlive the tree. Labeling thread only.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"
#include "schemas/dive_raved_client/three_dimensional_styles.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"
#include "util/zvk/linked_hash_map.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vuvizar::labeler {

// Animation indices of one update, in order of first use; owned by the emitter.
using AnimationIndexMap = zvk::linked_hash_map<const dive_raved_client::Animation*, int32_t>;

struct PlacedLabelContext {
  AnimationIndexMap* animation_indices = nullptr;
};

using BoundingBoxes = KVTx_proto2::RepeatedPtrField<BoundingBox2D>;

// Element field 6: the index of `animation` in the context's map, added on first use; unset
// without a map or an animation.
void SetAnimationIndex(const PlacedLabelContext& context,
                       const dive_raved_client::Animation* animation, PlacedElement& element);
// Placed label field 20 for depth-alpha modes 2 and 4 (present even when it stays empty).
void EmitDepthAlphaStyle(const dive_raved_client::DepthAlphaStyle* style, PlacedLabel& label);

// Child debug lines are indented by this.
inline constexpr char kDebugIndent[] = "|    ";
void AppendIndented(const std::vector<std::string>& lines, std::vector<std::string>& out);
std::string DebugSizeLine(Vec2f size);
std::string DebugTopLeftLine(Vec2f top_left);

class LabelNode {
 public:
  virtual ~LabelNode() = default;

  virtual Vec2f GetLayoutSize() const = 0;
  // Places the node's box with its top-left at `p`, and its children.
  virtual void SetTopLeft(Vec2f p) = 0;
  // Added to a primary group's top-left (a caret beside a corner moves the label).
  virtual Vec2f GetExtraPrimaryAnchorOffset() const { return {0, 0}; }
  virtual void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const = 0;
  // One rectangle per tappable element.
  virtual void CollectPerElementBounds(BoundingBoxes& bounds) const = 0;
  // Whether a line aligns this node by its baseline, and where its alignment line lies.
  virtual bool GetAlignToBaseline() const { return false; }
  virtual float GetVerticalAlignmentOffset() const { return GetLayoutSize().y * 0.5f; }
  virtual float GetHalfOutlineWidth() const { return 0; }
  virtual void UpdateGroupJustification(dive_raved_client::LabelGroup_Justification) {}
  virtual std::vector<std::string> GetDebugStringLines() const = 0;
  virtual std::optional<int32_t> GetAnimationClass() const = 0;
  virtual const dive_raved_client::Animation* GetAnimation() const = 0;
  virtual bool HasText() const { return false; }
  virtual int32_t GetMaxFontSize() const { return 0; }
};

// A vertical stack, each child justified within the widest.
class LabelNodeGroup final : public LabelNode {
 public:
  LabelNodeGroup(std::vector<std::unique_ptr<LabelNode>> children,
                 dive_raved_client::LabelGroup_Justification justification,
                 std::optional<int32_t> animation_class,
                 const dive_raved_client::Animation* animation);

  Vec2f GetLayoutSize() const override;
  void SetTopLeft(Vec2f p) override;
  void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const override;
  void CollectPerElementBounds(BoundingBoxes& bounds) const override;
  void UpdateGroupJustification(dive_raved_client::LabelGroup_Justification j) override;
  std::vector<std::string> GetDebugStringLines() const override;
  std::optional<int32_t> GetAnimationClass() const override;
  const dive_raved_client::Animation* GetAnimation() const override;
  bool HasText() const override;
  int32_t GetMaxFontSize() const override;

 private:
  std::vector<std::unique_ptr<LabelNode>> children_;
  mutable std::optional<Vec2f> cached_layout_size_;
  Vec2f top_left_;
  dive_raved_client::LabelGroup_Justification justification_;
  std::optional<int32_t> animation_class_;
  const dive_raved_client::Animation* animation_;
};

// A row: children side by side, each with room for its outline, texts sharing the baseline of
// the tallest text. Direction 1 sets the children last to first.
class LabelNodeLine final : public LabelNode {
 public:
  // At least one child.
  explicit LabelNodeLine(std::vector<std::unique_ptr<LabelNode>> children, float spacing = 0,
                         dive_raved_client::LabelStyle_LabelElementDirection direction = {});

  Vec2f GetLayoutSize() const override;
  void SetTopLeft(Vec2f p) override;
  void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const override;
  void CollectPerElementBounds(BoundingBoxes& bounds) const override;
  float GetHalfOutlineWidth() const override { return children_.front()->GetHalfOutlineWidth(); }
  std::vector<std::string> GetDebugStringLines() const override;
  std::optional<int32_t> GetAnimationClass() const override;
  const dive_raved_client::Animation* GetAnimation() const override;
  bool HasText() const override;
  int32_t GetMaxFontSize() const override;

 private:
  float SetTopLeftForLabelElement(float x, LabelNode& child);

  std::vector<std::unique_ptr<LabelNode>> children_;
  float spacing_;
  dive_raved_client::LabelStyle_LabelElementDirection direction_;
  mutable std::optional<Vec2f> cached_layout_size_;
  Vec2f top_left_;
  mutable float baseline_offset_ = 0;
};

// The root of a point label or callout: the primary group placed around the anchor, the
// secondary group tied to it. Lays both out on construction.
class LabelNodeLabel {
 public:
  // `primary` is never null.
  LabelNodeLabel(std::unique_ptr<LabelNode> primary, std::unique_ptr<LabelNode> secondary,
                 dive_raved_client::AbsoluteLabelPosition_AnchorPoint anchor_point,
                 Vec2f anchor_offset, dive_raved_client::LabelRenderOp_TiePointPosition tie_point,
                 float inter_group_padding, bool world_aligned,
                 std::optional<int32_t> animation_class,
                 const dive_raved_client::Animation* animation,
                 const dive_raved_client::DepthAlphaStyle* depth_alpha_style);
  virtual ~LabelNodeLabel() = default;

  virtual Rectangle<Vec2f> GetPrimaryGroupBounds() const;
  // Both corners at (0, 0) without a secondary group.
  virtual Rectangle<Vec2f> GetSecondaryGroupBounds() const;
  virtual void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const;
  virtual std::string GetDebugString() const;
  virtual std::optional<int32_t> GetAnimationClass() const;
  virtual const dive_raved_client::Animation* GetAnimation() const;

  void UpdateSecondaryGroupPosition(Alignment alignment);
  // Append to placed label fields 12 and 21 in step (1 primary, 2 secondary).
  void SetPrimaryGroupTapCollisionBounds(bool per_element, PlacedLabel& label) const;
  void SetSecondaryGroupTapCollisionBounds(bool per_element, PlacedLabel& label) const;
  std::vector<std::string> GetDebugStringLines() const;
  bool HasText() const;
  int32_t GetMaxFontSize() const;

  bool has_secondary() const { return secondary_ != nullptr; }
  bool secondary_group_visible() const { return secondary_group_visible_; }
  void set_secondary_group_visible(bool visible) { secondary_group_visible_ = visible; }
  Vec2f primary_top_left() const { return primary_top_left_; }
  Vec2f secondary_top_left() const { return secondary_top_left_; }
  bool world_aligned() const { return world_aligned_; }

 private:
  void PlaceSecondary();

  Vec2f primary_top_left_;
  std::unique_ptr<LabelNode> primary_;
  Vec2f secondary_top_left_;
  std::unique_ptr<LabelNode> secondary_;
  bool secondary_group_visible_ = true;
  Vec2f anchor_offset_;
  dive_raved_client::AbsoluteLabelPosition_AnchorPoint anchor_point_;
  dive_raved_client::LabelRenderOp_TiePointPosition tie_point_position_;
  float inter_group_padding_;
  bool world_aligned_;
  std::optional<int32_t> animation_class_;
  const dive_raved_client::Animation* animation_;
  const dive_raved_client::DepthAlphaStyle* depth_alpha_style_;
};

// The root of a line label: forwards to its child; placed by its candidate.
class LineLabelNodeLabel final : public LabelNode {
 public:
  LineLabelNodeLabel(std::unique_ptr<LabelNode> child,
                     const dive_raved_client::DepthAlphaStyle* depth_alpha_style);

  Vec2f GetLayoutSize() const override { return child_->GetLayoutSize(); }
  void SetTopLeft(Vec2f p) override { child_->SetTopLeft(p); }
  Vec2f GetExtraPrimaryAnchorOffset() const override {
    return child_->GetExtraPrimaryAnchorOffset();
  }
  void EmitPlacedElements(const PlacedLabelContext& context, PlacedLabel& label) const override;
  // Line labels have no per-element tap rectangles.
  void CollectPerElementBounds(BoundingBoxes&) const override {}
  bool GetAlignToBaseline() const override { return child_->GetAlignToBaseline(); }
  float GetVerticalAlignmentOffset() const override { return child_->GetVerticalAlignmentOffset(); }
  float GetHalfOutlineWidth() const override { return child_->GetHalfOutlineWidth(); }
  void UpdateGroupJustification(dive_raved_client::LabelGroup_Justification j) override {
    child_->UpdateGroupJustification(j);
  }
  std::vector<std::string> GetDebugStringLines() const override {
    return child_->GetDebugStringLines();
  }
  std::optional<int32_t> GetAnimationClass() const override { return child_->GetAnimationClass(); }
  const dive_raved_client::Animation* GetAnimation() const override {
    return child_->GetAnimation();
  }
  bool HasText() const override { return child_->HasText(); }
  int32_t GetMaxFontSize() const override { return child_->GetMaxFontSize(); }

 private:
  std::unique_ptr<LabelNode> child_;
  const dive_raved_client::DepthAlphaStyle* depth_alpha_style_;
};

}  // namespace vuvizar::labeler
