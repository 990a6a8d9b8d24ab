/*
 * Measures, places and emits the containers and roots of a label's layout tree. Sizes are gathered
 * upward through GetLayoutSize, positions are handed downward through SetTopLeft, and emission and
 * tap bounds then read the placed nodes without moving them. Groups and lines share the
 * child-walking helpers and differ mainly in how they add up sizes and offsets. A point label's
 * root runs the layout in its constructor, primary group first, because the secondary group's
 * position is derived from the primary's box.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"

#include "corelib/log/check.h"
#include "corelib/strings/str_cat.h"

#include <algorithm>
#include <utility>

namespace vuvizar::labeler {

using dive_raved_client::Animation;
using dive_raved_client::LabelGroup_Justification;

// Indices are dense and follow first use: animation A gets 0, B gets 1, and A again gets 0,
// because try_emplace leaves an existing entry alone. The size must be read before the insertion
// to be the next free index. The key is the pointer, so equal animations at two addresses get two
// indices.
void SetAnimationIndex(const PlacedLabelContext& context, const Animation* animation,
                       PlacedElement& element) {
  if (context.animation_indices == nullptr || animation == nullptr) return;
  AnimationIndexMap& indices = *context.animation_indices;
  const auto next = static_cast<int32_t>(indices.size());
  element.set_animation_index(indices.try_emplace(animation, next).first->second);
}

void EmitDepthAlphaStyle(const dive_raved_client::DepthAlphaStyle* style, PlacedLabel& label) {
  if (style == nullptr) return;
  const int mode = style->mode();
  if (mode != 2 && mode != 4) return;
  // Taking the mutable record already makes it present, even if none of the fields below is set.
  // The has checks keep an unset parameter distinct from one set to zero.
  DepthAlpha* out = label.mutable_depth_alpha();
  // The record carries the style's three depth-alpha parameters as they are: style fields 2, 3
  // and 5 become record fields 1, 2 and 3. Nothing in the kit reads what they mean, so neither
  // message gives them names.
  if (style->has_field_2()) out->set_field_1(style->field_2());
  if (style->has_field_3()) out->set_field_2(style->field_3());
  if (style->has_field_5()) out->set_field_3(style->field_5());
}

// Each ancestor adds one indent to the lines it collects, so a node two levels down carries the
// indent twice.
void AppendIndented(const std::vector<std::string>& lines, std::vector<std::string>& out) {
  for (const std::string& line : lines) out.push_back(KVTx_corex::StrCat(kDebugIndent, line));
}

std::string DebugSizeLine(Vec2f size) {
  return KVTx_corex::StrCat(kDebugIndent, "+- Size: (", size.x, ", ", size.y, ")");
}

std::string DebugTopLeftLine(Vec2f top_left) {
  return KVTx_corex::StrCat(kDebugIndent, "+- Top Left: (", top_left.x, ", ", top_left.y, ")");
}

namespace {

using Children = std::vector<std::unique_ptr<LabelNode>>;

// The search is depth first, since each child looks through its own children before the next
// sibling is asked. The optional is tested for presence, so a class of 0 counts as found.
std::optional<int32_t> FirstAnimationClass(const Children& children) {
  for (const auto& child : children) {
    if (std::optional<int32_t> c = child->GetAnimationClass()) return c;
  }
  return std::nullopt;
}

const Animation* FirstAnimation(const Children& children) {
  for (const auto& child : children) {
    if (const Animation* a = child->GetAnimation()) return a;
  }
  return nullptr;
}

bool AnyHasText(const Children& children) {
  return std::any_of(children.begin(), children.end(),
                     [](const auto& child) { return child->HasText(); });
}

// Starting at 0 gives an empty list, or one without text, the size 0.
int32_t MaxFontSize(const Children& children) {
  int32_t size = 0;
  for (const auto& child : children) size = std::max(size, child->GetMaxFontSize());
  return size;
}

// Containers emit their children last to first.
void EmitReversed(const Children& children, const PlacedLabelContext& context, PlacedLabel& label) {
  // The order is that of storage, not of position on screen, so a line laid out with direction 1
  // emits in the same order as any other.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    (*it)->EmitPlacedElements(context, label);
  }
}

std::vector<std::string> DebugLines(const char* title, const Children& children) {
  std::vector<std::string> lines{title};
  for (const auto& child : children) AppendIndented(child->GetDebugStringLines(), lines);
  return lines;
}

}  // namespace

LabelNodeGroup::LabelNodeGroup(Children children, LabelGroup_Justification justification,
                               std::optional<int32_t> animation_class, const Animation* animation)
    : children_(std::move(children)), justification_(justification),
      animation_class_(animation_class), animation_(animation) {}

// The widest child gives the width and the heights add up: children of 40 by 10 and 60 by 20 make
// 60 by 30. No children give a size of zero, which is cached like any other.
Vec2f LabelNodeGroup::GetLayoutSize() const {
  if (!cached_layout_size_) {
    Vec2f size{0, 0};
    for (const auto& child : children_) {
      const Vec2f s = child->GetLayoutSize();
      size.x = std::max(size.x, s.x);
      size.y += s.y;
    }
    cached_layout_size_ = size;
  }
  return *cached_layout_size_;
}

void LabelNodeGroup::SetTopLeft(Vec2f p) {
  // Kept so that a later change of justification can lay the children out again from the same
  // corner.
  top_left_ = p;
  const float width = GetLayoutSize().x;
  float y = p.y;
  for (const auto& child : children_) {
    const Vec2f s = child->GetLayoutSize();
    float offset = 0;
    // In a group 60 wide, a child 40 wide moves right by 20 for justification 3 and by 10 for 1;
    // any other value leaves it at the left edge.
    if (justification_ == 3) {
      offset = width - s.x;
    } else if (justification_ == 1) {
      offset = (width - s.x) * 0.5f;
    }
    child->SetTopLeft({p.x + offset, y});
    y += s.y;
  }
}

void LabelNodeGroup::EmitPlacedElements(const PlacedLabelContext& context,
                                        PlacedLabel& label) const {
  EmitReversed(children_, context, label);
}

// Bounds come first to last, the opposite of the emission order, so the two lists do not match
// index by index.
void LabelNodeGroup::CollectPerElementBounds(BoundingBoxes& bounds) const {
  for (const auto& child : children_) child->CollectPerElementBounds(bounds);
}

// Only the offsets within the group change, never its size, so the cached size stays valid and the
// parent needs no new layout. The value is not passed on to nested children.
void LabelNodeGroup::UpdateGroupJustification(LabelGroup_Justification j) {
  if (j == justification_) return;
  justification_ = j;
  // One child sits at the group's left edge whatever the justification.
  if (children_.size() >= 2) SetTopLeft(top_left_);
}

std::vector<std::string> LabelNodeGroup::GetDebugStringLines() const {
  return DebugLines("+- Group", children_);
}

// The group's own class wins over its children's.
std::optional<int32_t> LabelNodeGroup::GetAnimationClass() const {
  return animation_class_ ? animation_class_ : FirstAnimationClass(children_);
}

const Animation* LabelNodeGroup::GetAnimation() const {
  return animation_ != nullptr ? animation_ : FirstAnimation(children_);
}

bool LabelNodeGroup::HasText() const {
  return AnyHasText(children_);
}

int32_t LabelNodeGroup::GetMaxFontSize() const {
  return MaxFontSize(children_);
}

LabelNodeLine::LabelNodeLine(Children children, float spacing,
                             dive_raved_client::LabelStyle_LabelElementDirection direction)
    : children_(std::move(children)), spacing_(spacing), direction_(direction) {
  // Layout and the outline width read the first and last child without testing for them, so an
  // empty list has to stop here. The check looks at the member, as the parameter has been moved
  // from.
  CHECK(!children_.empty()) << "a line has at least one child";
}

// Computes the size and, as a side effect, the baseline offset that placement needs. Take an icon
// 20 by 30 and a text 50 by 16 with half outline 1 and alignment offset 12, spacing 4: the width
// is 20 + 52 + 4 + 1 = 77, the height 30 and the baseline 12 + (30 - 16) / 2 = 19.
Vec2f LabelNodeLine::GetLayoutSize() const {
  if (cached_layout_size_) return *cached_layout_size_;
  baseline_offset_ = 0;
  float height = 0, width = 0, tallest_text = 0;
  for (const auto& child : children_) {
    const Vec2f s = child->GetLayoutSize();
    height = std::max(height, s.y);
    // The first of equally tall texts sets the baseline.
    if (child->GetAlignToBaseline() && s.y > tallest_text) {
      baseline_offset_ = child->GetVerticalAlignmentOffset();
      tallest_text = s.y;
    }
    width += s.x + 2 * child->GetHalfOutlineWidth();
  }
  if (children_.size() >= 2) width += static_cast<float>(children_.size() - 1) * spacing_;
  // The outer half outlines are added once more, matching the extra inset with which SetTopLeft
  // starts. A single child 10 wide with half outline 2 makes a line of 18 and sits 4 from either
  // end.
  width += children_.front()->GetHalfOutlineWidth() + children_.back()->GetHalfOutlineWidth();
  // Centres the tallest text's box in the row. Without a baseline-aligned child this comes to half
  // the height.
  baseline_offset_ += (height - tallest_text) * 0.5f;
  cached_layout_size_ = Vec2f{width, height};
  return *cached_layout_size_;
}

// Places one child and returns how far the next one moves along, not its position. For baseline
// 19, a text with alignment offset 12 gets y 7; an icon 30 high in a row of 30, aligned by its
// middle, gets 15 - 15 = 0. The row's top_left_ must already be set.
float LabelNodeLine::SetTopLeftForLabelElement(float x, LabelNode& child) {
  const float height = GetLayoutSize().y;
  float y = child.GetAlignToBaseline() ? baseline_offset_ : height * 0.5f;
  y -= child.GetVerticalAlignmentOffset();
  const float hw = child.GetHalfOutlineWidth();
  child.SetTopLeft({x + hw, top_left_.y + y});
  return child.GetLayoutSize().x + 2 * hw + spacing_;
}

void LabelNodeLine::SetTopLeft(Vec2f p) {
  top_left_ = p;
  GetLayoutSize();  // the baseline comes with the size
  // The row starts with whichever child comes first on screen, so its outline gives the inset: the
  // last child here, the first one otherwise. The spacing added after the final child goes unused.
  if (direction_ == 1) {
    float x = p.x + children_.back()->GetHalfOutlineWidth();
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
      x += SetTopLeftForLabelElement(x, **it);
    }
  } else {
    float x = p.x + children_.front()->GetHalfOutlineWidth();
    for (const auto& child : children_) x += SetTopLeftForLabelElement(x, *child);
  }
}

void LabelNodeLine::EmitPlacedElements(const PlacedLabelContext& context,
                                       PlacedLabel& label) const {
  EmitReversed(children_, context, label);
}

void LabelNodeLine::CollectPerElementBounds(BoundingBoxes& bounds) const {
  for (const auto& child : children_) child->CollectPerElementBounds(bounds);
}

std::vector<std::string> LabelNodeLine::GetDebugStringLines() const {
  return DebugLines("+- Line", children_);
}

// A line has no class or animation of its own and reports the first one found among its children.
std::optional<int32_t> LabelNodeLine::GetAnimationClass() const {
  return FirstAnimationClass(children_);
}

const Animation* LabelNodeLine::GetAnimation() const {
  return FirstAnimation(children_);
}

bool LabelNodeLine::HasText() const {
  return AnyHasText(children_);
}

int32_t LabelNodeLine::GetMaxFontSize() const {
  return MaxFontSize(children_);
}

LabelNodeLabel::LabelNodeLabel(std::unique_ptr<LabelNode> primary,
                               std::unique_ptr<LabelNode> secondary,
                               dive_raved_client::AbsoluteLabelPosition_AnchorPoint anchor_point,
                               Vec2f anchor_offset,
                               dive_raved_client::LabelRenderOp_TiePointPosition tie_point,
                               float inter_group_padding, bool world_aligned,
                               std::optional<int32_t> animation_class, const Animation* animation,
                               const dive_raved_client::DepthAlphaStyle* depth_alpha_style)
    : primary_(std::move(primary)), secondary_(std::move(secondary)), anchor_offset_(anchor_offset),
      anchor_point_(anchor_point), tie_point_position_(tie_point),
      inter_group_padding_(inter_group_padding), world_aligned_(world_aligned),
      animation_class_(animation_class), animation_(animation),
      depth_alpha_style_(depth_alpha_style) {
  // Must come before the layout below, which uses the primary group at once.
  CHECK(primary_ != nullptr) << "a label has a primary group";
  const Vec2f size = primary_->GetLayoutSize();
  const Vec2f offset = GetPrimaryTopLeftOffset(anchor_point_, size);
  // The extra offset is read only here, so a primary group has to know it before the label is
  // built.
  const Vec2f extra = primary_->GetExtraPrimaryAnchorOffset();
  primary_top_left_ = {anchor_offset_.x + offset.x + extra.x,
                       anchor_offset_.y + offset.y + extra.y};
  primary_->SetTopLeft(primary_top_left_);
  PlaceSecondary();
}

// Works from the primary's stored corner and size, so the primary must be placed first. It runs
// again whenever the tie point changes.
void LabelNodeLabel::PlaceSecondary() {
  if (secondary_ == nullptr) return;
  secondary_top_left_ = GetSecondaryTopLeftOffsetWithPadding(
      primary_->GetLayoutSize(), primary_top_left_, secondary_->GetLayoutSize(),
      tie_point_position_, inter_group_padding_);
  secondary_->SetTopLeft(secondary_top_left_);
}

Rectangle<Vec2f> LabelNodeLabel::GetPrimaryGroupBounds() const {
  const Vec2f size = primary_->GetLayoutSize();
  return Rectangle<Vec2f>(primary_top_left_,
                          {primary_top_left_.x + size.x, primary_top_left_.y + size.y});
}

Rectangle<Vec2f> LabelNodeLabel::GetSecondaryGroupBounds() const {
  if (secondary_ == nullptr) return Rectangle<Vec2f>({0, 0}, {0, 0});
  const Vec2f size = secondary_->GetLayoutSize();
  return Rectangle<Vec2f>(secondary_top_left_,
                          {secondary_top_left_.x + size.x, secondary_top_left_.y + size.y});
}

// Moves the secondary group to another side while the primary stays put. The group is placed again
// only if the tie point differs; the justification is passed on either way and comes second, so
// that a group realigns its children from the corner just set.
void LabelNodeLabel::UpdateSecondaryGroupPosition(Alignment alignment) {
  if (secondary_ == nullptr) return;
  const auto t = GetTiePointPositionFromAlignment(alignment);
  if (t != tie_point_position_) {
    tie_point_position_ = t;
    PlaceSecondary();
  }
  secondary_->UpdateGroupJustification(
      GetJustificationFromHorizontalAlignment(alignment.horizontal_alignment()));
}

namespace {

// Adds either one box per tappable element or a single box for the whole group, then tags just the
// new boxes. With 2 boxes already there and 3 elements added, indices 2 to 4 each get a tag, so
// boxes and tags stay paired by index. A group that adds no boxes adds no tags.
void AddGroupBounds(const LabelNode& group, const Rectangle<Vec2f>& whole, bool per_element,
                    PlacedLabel_TapCollisionGroup which, PlacedLabel& label) {
  const int before = label.tap_collision_bounds_size();
  if (per_element) {
    group.CollectPerElementBounds(*label.mutable_tap_collision_bounds());
  } else {
    SetBoundingBoxFromRectangle(whole, *label.add_tap_collision_bounds());
  }
  for (int i = before; i < label.tap_collision_bounds_size(); ++i) {
    label.add_tap_collision_groups(which);
  }
}

}  // namespace

void LabelNodeLabel::SetPrimaryGroupTapCollisionBounds(bool per_element, PlacedLabel& label) const {
  AddGroupBounds(*primary_, GetPrimaryGroupBounds(), per_element,
                 PlacedLabel_TapCollisionGroup_TAP_COLLISION_GROUP_PRIMARY, label);
}

void LabelNodeLabel::SetSecondaryGroupTapCollisionBounds(bool per_element,
                                                         PlacedLabel& label) const {
  // Only the existence of the group matters here; the visibility flag is not consulted, so a
  // hidden secondary group still gets its bounds when this is called.
  if (secondary_ == nullptr) return;
  AddGroupBounds(*secondary_, GetSecondaryGroupBounds(), per_element,
                 PlacedLabel_TapCollisionGroup_TAP_COLLISION_GROUP_SECONDARY, label);
}

void LabelNodeLabel::EmitPlacedElements(const PlacedLabelContext& context,
                                        PlacedLabel& label) const {
  // Hiding the secondary group only skips its elements; its layout and bounds are kept, so it can
  // be shown again without a new placement.
  if (secondary_group_visible_ && secondary_ != nullptr) {
    secondary_->EmitPlacedElements(context, label);
  }
  primary_->EmitPlacedElements(context, label);
  // Set only when true, so a label that is not world aligned leaves the field as it was.
  if (world_aligned_) label.set_is_splatted(true);
  EmitDepthAlphaStyle(depth_alpha_style_, label);
}

std::vector<std::string> LabelNodeLabel::GetDebugStringLines() const {
  std::vector<std::string> lines;
  lines.push_back("+- Primary");
  AppendIndented(primary_->GetDebugStringLines(), lines);
  if (secondary_ != nullptr) {
    lines.push_back("+- Secondary");
    AppendIndented(secondary_->GetDebugStringLines(), lines);
  }
  return lines;
}

std::string LabelNodeLabel::GetDebugString() const {
  std::string joined;
  for (const std::string& line : GetDebugStringLines()) {
    // The first line is never empty, so testing the joined text puts newlines between lines only,
    // with none at either end.
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

// Falls back from the label's own class to the primary group's and then to the secondary's, unlike
// GetAnimation, which never asks the secondary group.
std::optional<int32_t> LabelNodeLabel::GetAnimationClass() const {
  if (animation_class_) return animation_class_;
  if (std::optional<int32_t> c = primary_->GetAnimationClass()) return c;
  return secondary_ != nullptr ? secondary_->GetAnimationClass() : std::nullopt;
}

const Animation* LabelNodeLabel::GetAnimation() const {
  // The primary group always exists, so its animation stands even when null.
  return animation_ != nullptr ? animation_ : primary_->GetAnimation();
}

bool LabelNodeLabel::HasText() const {
  return primary_->HasText() || (secondary_ != nullptr && secondary_->HasText());
}

int32_t LabelNodeLabel::GetMaxFontSize() const {
  // The leading 0 stands in for a missing secondary group and keeps the result from going below
  // zero.
  return std::max(
      {0, primary_->GetMaxFontSize(), secondary_ != nullptr ? secondary_->GetMaxFontSize() : 0});
}

LineLabelNodeLabel::LineLabelNodeLabel(std::unique_ptr<LabelNode> child,
                                       const dive_raved_client::DepthAlphaStyle* depth_alpha_style)
    : child_(std::move(child)), depth_alpha_style_(depth_alpha_style) {
  // The accessors forward to the child without testing it, so null must be ruled out here. Unlike
  // the point label's root, this constructor does no layout; SetTopLeft has to be called before
  // emission.
  CHECK(child_ != nullptr) << "a line label has a child";
}

void LineLabelNodeLabel::EmitPlacedElements(const PlacedLabelContext& context,
                                            PlacedLabel& label) const {
  // The depth-alpha record belongs to the whole placed label, so the root writes it once, after
  // the child has added its elements.
  child_->EmitPlacedElements(context, label);
  EmitDepthAlphaStyle(depth_alpha_style_, label);
}

}  // namespace vuvizar::labeler
