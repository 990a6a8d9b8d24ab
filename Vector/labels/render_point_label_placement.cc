/*
 * Turns a camera and a resolved style into screen regions for a label's one or two groups.
 * UpdateCamera drives it: it projects the anchor, applies scale, style and zoom to the groups,
 * lays their extents out in pixels around the anchor, then turns each extent into a region. The
 * regions land in a list that keeps hidden groups, from which a second list of visible ones is
 * derived; a mutex guards both, and the bounds and tap queries read them. Candidate selection
 * switches the secondary group's alignment and runs UpdateCamera again, so regions match the
 * alternative being tried.
 */
#include "Vector/labels/render_point_label.h"

#include "Vector/label_elements/render_label_elements.h"
#include "model/geometry/polygon2f.h"
#include "model/geometry/world_arithmetic.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

// Where a point label's groups go and what they cover: the primary group's place for a style,
// both groups' extents, their regions for the camera, tap targets and the secondary group's
// candidate positions.

namespace kvtcore::vector {

using model::Alignment;
using model::Rectangle2f;
using model::Region2f;

namespace {

// Keeps two groups' bounds from touching, so that they never count as overlapping each other.
constexpr float kGroupGap = 1;
// Tap targets are at least 44 points square.
constexpr float kMinimumTapHalfSide = 22;

}  // namespace

// Returns the anchor alignment in force and fills dx, dy and padding in pixels. With unit 2, a
// style offset of 12 gives 12 / 8 * 2 = 3.
Alignment RenderPointLabel::PrimaryGroupPositioningForStyle(const LayoutStyle& style, float* dx,
                                                            float* dy, float* padding,
                                                            float unit) const {
  Alignment anchor = primary_anchor_;
  // Styles keep offsets and padding in eighths.
  *dx = style.anchor_offset_x / 8 * unit;
  *dy = style.anchor_offset_y / 8 * unit;
  *padding = style.inter_group_padding / 8 * unit;
  if (style.primary_group_anchor_alignment.has_value()) {
    anchor = *style.primary_group_anchor_alignment;
  }
  // The style's own box wins over one found on the group's texts. The caret test uses the anchor
  // after any style override, so the override has to come first.
  const model::TextBoxStyle* box =
      style.text_box_style.has_value() ? &*style.text_box_style : FirstVisibleTextBoxStyle();
  if (box != nullptr && box->supports_caret_for_anchor_point(anchor)) {
    const int32_t h = anchor.horizontal_attachment(), v = anchor.vertical_attachment();
    // A caret on an edge is as long as its height; one at a corner reaches out diagonally.
    const float c =
        (h == 1 || v == 1 ? box->caret_height_ : box->caret_corner_offset_distance_) * unit;
    // Attachment 2 puts the group on the negative side of the anchor, 3 on the positive side, and
    // anything else centres it. With v = 2, h = 1 and c = 12, dy drops by 12 and dx stays, leaving
    // room for the caret between box and anchor.
    const auto away = [](int32_t attachment) {
      return attachment == 2 ? -1.0f : attachment == 3 ? 1.0f : 0.0f;
    };
    *dy += c * away(v);
    *dx += c * away(h);
  }
  // Applied last, so that style offsets, caret room and padding all shrink or grow together with
  // the group's content.
  const float k = primary_group_ != nullptr ? primary_group_->content_scale() : 1;
  *dx *= k;
  *dy *= k;
  *padding *= k;
  return anchor;
}

// Walks the rows in order and takes the first text whose box has a fill or a stroke width;
// elements that are not texts are passed over. The pointer refers into that element, so it must
// not outlive it.
const model::TextBoxStyle* RenderPointLabel::FirstVisibleTextBoxStyle() const {
  if (primary_group_ == nullptr) return nullptr;
  for (const RenderLabelGroup::Row& row : primary_group_->rows()) {
    for (const RenderLabelGroup::Element& element : row) {
      const auto* text = dynamic_cast<const RenderLabelElementText*>(element.get());
      if (text == nullptr) continue;
      const model::TextBoxStyle& box = text->text_box_style();
      if (box.fill_color_ != 0 || box.stroke_.width() != 0) return &box;
    }
  }
  return nullptr;
}

// Extents are relative to the anchor, with y growing downward. The primary group must exist, since
// it is read unchecked; without a secondary group, that output is left untouched.
void RenderPointLabel::CalculateOffsetGroupsUsingCameraAndStyle(const LabelCamera& camera,
                                                                const LayoutStyle& style,
                                                                OffsetGroup* primary,
                                                                OffsetGroup* secondary) const {
  float dx, dy, p;
  const Alignment anchor =
      PrimaryGroupPositioningForStyle(style, &dx, &dy, &p, text_scale_ * camera.render_scale());
  // Places one axis. For d = 4 and size 100, attachment 3 gives 4 to 104, attachment 2 gives -96
  // to 4, and centring gives -46 to 54.
  auto span = [](int32_t attachment, float d, float size, float* lo, float* hi) {
    if (attachment == 3) {
      *lo = d, *hi = d + size;
    } else if (attachment == 2) {
      *lo = d - size, *hi = d;
    } else {
      *lo = d - size / 2, *hi = d + size / 2;
    }
  };
  const float w1 = primary_group_->width(), h1 = primary_group_->height();
  OffsetGroup& P = *primary;
  span(anchor.horizontal_attachment(), dx, w1, &P.left, &P.right);
  span(anchor.vertical_attachment(), dy, h1, &P.top, &P.bottom);
  if (secondary_group_ == nullptr) return;

  const float w2 = secondary_group_->width(), h2 = secondary_group_->height();
  const Alignment& a = current_alignment_;
  OffsetGroup& S = *secondary;
  const int32_t h = a.horizontal_attachment(), v = a.vertical_attachment();
  // The gap comes off the secondary group's near edge while its far edge stays put. With P.right =
  // 50, p = 2 and w2 = 30 it spans 53 to 82, one less than its width.
  if (h == 3) {
    S.left = P.right + kGroupGap + p, S.right = P.right + w2 + p;
  } else if (h == 2) {
    S.left = P.left - w2 - p, S.right = P.left - kGroupGap - p;
  } else {
    const float c = P.left + w1 / 2;
    S.left = c - w2 / 2, S.right = c + w2 / 2;
  }
  if (v == 3) {
    S.top = P.bottom + kGroupGap + p, S.bottom = P.bottom + h2 + p;
  } else if (v == 2) {
    S.top = P.top - h2 - p, S.bottom = P.top - kGroupGap - p;
  } else {
    const float c = P.top + h1 / 2;
    S.top = c - h2 / 2, S.bottom = c + h2 / 2;
  }
  // Directly above or below the primary group, justification can replace the centring: 3 lines up
  // the right edges and 2 the left ones, each pushed outward by the overhang. The width stays w2.
  if (h == 1 && (v == 2 || v == 3)) {
    if (a.justification() == 3) {
      S.right = P.right + kEdgeAlignedOverhang, S.left = S.right - w2;
    } else if (a.justification() == 2) {
      S.left = P.left - kEdgeAlignedOverhang, S.right = S.left + w2;
    }
  }
}

namespace {

// Bearings clockwise from north: the label's x axis runs a quarter turn after its rotation.
float QuarterTurn(float r) {
  // Keeps a bearing from 0 up to 360 in that range: 300 becomes 30, and 270 becomes 0.
  return r < 270 ? r + 90 : r - 270;
}

}  // namespace

// Three cases: a label lying in the map plane is projected corner by corner, an upright one
// without rotation is a plain rectangle, and a rotated one facing the screen is a turned polygon.
// The plane test comes first because such a label may also have a rotation.
std::shared_ptr<Region2f>
RenderPointLabel::CreateRegionUsingOffsetGroup(const OffsetGroup& g,
                                               const LabelCamera& camera) const {
  const float rotation = center_.has_rotation() ? center_.rotation : 0;
  if (in_map_plane_) return CalculateBoundsForRotatedLabel(g, rotation, camera);
  if (!center_.has_rotation()) return ApplyProjectionToOffsetGroup(g);
  return CalculateBoundsForRotatedBillboardedLabel(g, rotation);
}

std::shared_ptr<Region2f>
RenderPointLabel::ApplyProjectionToOffsetGroup(const OffsetGroup& g) const {
  const math::Vector2f c = label_center_;
  return std::make_shared<Rectangle2f>(c.x + g.left, c.y + g.top, c.x + g.right, c.y + g.bottom);
}

std::shared_ptr<Region2f>
RenderPointLabel::CalculateBoundsForRotatedLabel(const OffsetGroup& g, float rotation,
                                                 const LabelCamera& camera) const {
  // For rotation 0, a is 90 (east, the label's x axis) and b is 180 (south, its y axis). Extents
  // keep their sign, so a negative top relies on a negative length pointing the opposite way, here
  // north.
  const float a = QuarterTurn(rotation);
  const float b = QuarterTurn(a);
  // The extents become world lengths at the anchor's depth; the corners lie on the ground
  // around the anchor and are projected one by one.
  const auto offset = [&](float bearing, float pixels) {
    return model::Point2D::MakeWithBearingAndLength(bearing,
                                                    camera.ModelLengthAt(pixels, center_.point));
  };
  const model::Point2D L = offset(a, g.left), R = offset(a, g.right), T = offset(b, g.top),
                       B = offset(b, g.bottom);
  std::vector<math::Vector2f> corners;
  corners.reserve(4);
  for (const auto& [u, v] : {std::pair{L, B}, std::pair{R, B}, std::pair{R, T}, std::pair{L, T}}) {
    using model::world_arithmetic::WrapAdd;
    const model::Point2D corner(WrapAdd(WrapAdd(center_.point.x(), u.x()), v.x()),
                                WrapAdd(WrapAdd(center_.point.y(), u.y()), v.y()));
    const std::optional<math::Vector2f> screen = camera.ScreenPointPx(corner);
    // One corner that does not project voids the whole region, as a polygon of the remaining
    // corners would cover the wrong area. Callers must accept null.
    if (!screen.has_value()) return nullptr;
    corners.push_back(*screen);
  }
  return std::make_shared<model::Polygon2f>(std::move(corners));
}

std::shared_ptr<Region2f>
RenderPointLabel::CalculateBoundsForRotatedBillboardedLabel(const OffsetGroup& g,
                                                            float rotation) const {
  const float a = QuarterTurn(rotation);
  const float b = QuarterTurn(a);
  // The extents stay in pixels, screen y growing downward.
  auto offset = [](float bearing, float length) {
    const model::Point2D o = model::Point2D::MakeWithBearingAndLength(bearing, length);
    return math::Vector2f{static_cast<float>(o.x()), static_cast<float>(o.y())};
  };
  const math::Vector2f c = label_center_;
  const math::Vector2f L = offset(a, g.left), R = offset(a, g.right), T = offset(b, g.top),
                       B = offset(b, g.bottom);
  // Bearing offsets have y growing north, hence the subtraction. For rotation 0, c = (100, 100),
  // right = 20 and bottom = 5, R is (20, 0) and B is (0, -5), so that corner is (120, 105).
  std::vector<math::Vector2f> corners = {
      {c.x + L.x + B.x, c.y - L.y - B.y},
      {c.x + L.x + T.x, c.y - L.y - T.y},
      {c.x + R.x + T.x, c.y - R.y - T.y},
      {c.x + R.x + B.x, c.y - R.y - B.y},
  };
  return std::make_shared<model::Polygon2f>(std::move(corners));
}

// The secondary group is asked in a statement of its own, so a change in the primary group never
// keeps it from being reconfigured.
bool RenderPointLabel::ReconfigureGroupsForNearestKeyZoom(float zoom) {
  bool changed = primary_group_ != nullptr && primary_group_->ReconfigureForZoom(zoom);
  if (secondary_group_ != nullptr && secondary_group_->ReconfigureForZoom(zoom)) changed = true;
  return changed;
}

void RenderPointLabel::UpdatePerspectiveScale(const LabelCamera& camera) {
  // Deeper points draw smaller; a point behind the eye has no size.
  const float p = std::max(camera.PerspectiveScaleAt(center_.point), 0.0f);
  // Comparing with the last value avoids a rebuild on frames where nothing moved; scale_changed_
  // forces the pass when the pop scale alone differs.
  if (!scale_changed_ && p == perspective_scale_) return;
  perspective_scale_ = p;
  // The pop scale joins the content scale: the groups' sizes, their bounds, the boxes behind
  // their texts and every element's place grow and shrink with it.
  for (RenderLabelGroup* group : {primary_group_.get(), secondary_group_.get()}) {
    if (group != nullptr) group->set_content_scale(p * scale_);
  }
  scale_changed_ = false;
  needs_rebuild_ = true;
}

// Runs its body once per label: the stored result is the guard, and the style function is dropped
// after its single call. Without a function, a default style is stored.
void RenderPointLabel::InitLayoutStyleFromCamera(const LabelCamera& camera) {
  if (resolved_layout_style_.has_value()) return;
  LayoutStyle style = layout_style_
                          ? layout_style_(StyleZoom(camera.zoom()), style_transform_tags())
                          : LayoutStyle{};
  layout_style_ = nullptr;
  // A rotated centre puts the label in the map plane unless it is a placeholder; otherwise the
  // style's projection decides. SetCenter applies the same rule.
  in_map_plane_ = center_.has_rotation() && !is_placeholder_ ? true : style.projection == 2;
  if (ReconfigureGroupsForNearestKeyZoom(camera.zoom())) {
    DetermineStandardAnimations(true);
    needs_rebuild_ = true;
  }
  resolved_layout_style_ = std::move(style);
}

// Falls back to a shared default, so it can be called before the first camera update has resolved
// a style.
const RenderPointLabel::LayoutStyle& RenderPointLabel::resolved_layout_style() const {
  static const LayoutStyle kDefault;
  return resolved_layout_style_.has_value() ? *resolved_layout_style_ : kDefault;
}

const KVTStyleTransformTags* RenderPointLabel::style_transform_tags() const {
  return primary_group_ != nullptr ? primary_group_->transform_tags() : nullptr;
}

// Returns false when the anchor has no finite screen position, and then leaves the earlier centre
// and bounds as they were. Scale, style and zoom are applied before the layout because the layout
// reads the group sizes they affect.
bool RenderPointLabel::UpdateCamera(const LabelCamera& camera) {
  const std::optional<math::Vector2f> projected = camera.ScreenPointPx(center_.point);
  if (!projected.has_value() || !std::isfinite(projected->x) || !std::isfinite(projected->y)) {
    return false;
  }
  label_center_ = *projected;
  if (perspective_scaling_) UpdatePerspectiveScale(camera);
  InitLayoutStyleFromCamera(camera);
  if (ReconfigureGroupsForNearestKeyZoom(camera.zoom())) {
    DetermineStandardAnimations(true);
    needs_rebuild_ = true;
  }

  std::vector<std::shared_ptr<Region2f>> bounds;
  if (primary_group_ != nullptr) {
    OffsetGroup primary, secondary;
    CalculateOffsetGroupsUsingCameraAndStyle(camera, resolved_layout_style(), &primary, &secondary);
    // Index 0 is the primary group and index 1 the secondary one. Without a primary group the list
    // stays empty, even if a secondary group exists.
    bounds.push_back(CreateRegionUsingOffsetGroup(primary, camera));
    if (secondary_group_ != nullptr) {
      bounds.push_back(CreateRegionUsingOffsetGroup(secondary, camera));
    }
    // A group whose corners do not all project has no region; the list keeps its place.
    for (const auto& r : bounds) {
      // Rounding alters the region in place, so it has to happen before the list is published and
      // shared with readers.
      if (r != nullptr) r->RoundToPrecision(1);
    }
  }
  {
    // The regions are computed outside the lock, which covers just the swap. The block ends before
    // UpdateVisibleBounds, which takes the same mutex itself.
    KVTx_corex::MutexLock lock(&bounds_mutex_);
    group_bounds_ = std::move(bounds);
  }
  UpdateVisibleBounds();
  return true;
}

// Null regions are left out here, which lets the readers of the visible list dereference without a
// check. A position in that list does not identify a group: if the primary group has no region,
// the secondary one comes first.
void RenderPointLabel::UpdateVisibleBounds() {
  KVTx_corex::MutexLock lock(&bounds_mutex_);
  visible_bounds_.clear();
  if (group_bounds_.empty()) return;
  // Regions are never changed once made: the visible list shares them. A group without a
  // region (corners off the screen's projection) covers nothing.
  if (group_bounds_[0] != nullptr) visible_bounds_.push_back(group_bounds_[0]);
  if (group_bounds_.size() > 1 && group_bounds_[1] != nullptr && secondary_group_visible_) {
    visible_bounds_.push_back(group_bounds_[1]);
  }
}

std::vector<std::shared_ptr<Region2f>> RenderPointLabel::Bounds() const {
  KVTx_corex::MutexLock lock(&bounds_mutex_);
  return visible_bounds_;
}

Rectangle2f RenderPointLabel::BoundingBox() const {
  KVTx_corex::MutexLock lock(&bounds_mutex_);
  std::optional<Rectangle2f> box;
  for (const auto& region : visible_bounds_) {
    const Rectangle2f b = region->BoundingBox();
    box = box.has_value() ? box->UnionWithRectangle(b) : b;
  }
  // With nothing visible the result is the invalid rectangle, which callers must tell apart from a
  // real box.
  return box.value_or(Rectangle2f::InvalidRectangle());
}

std::vector<std::shared_ptr<Region2f>> RenderPointLabel::PrimaryGroupBounds() const {
  KVTx_corex::MutexLock lock(&bounds_mutex_);
  if (group_bounds_.empty() || group_bounds_[0] == nullptr) return {};
  return {group_bounds_[0]};
}

// Reads the full list, so a hidden secondary group still reports its region. Null means there is
// no such group or its corners did not project.
std::shared_ptr<Region2f> RenderPointLabel::SecondaryGroupBounds() const {
  KVTx_corex::MutexLock lock(&bounds_mutex_);
  return group_bounds_.size() == 2 ? group_bounds_[1] : nullptr;
}

std::vector<Rectangle2f> RenderPointLabel::GetTappableBounds() const {
  // A label hidden by zoom, by its owner or by its removal takes no taps: a tap goes through
  // to whatever is drawn beneath it.
  if (!visible()) return {};
  KVTx_corex::MutexLock lock(&bounds_mutex_);
  std::vector<Rectangle2f> out;
  const float half = kMinimumTapHalfSide * text_scale_;
  for (const auto& region : visible_bounds_) {
    const Rectangle2f b = region->BoundingBox();
    const math::Vector2f c{(b.min_point().x + b.max_point().x) / 2,
                           (b.min_point().y + b.max_point().y) / 2};
    const Rectangle2f square(c.x - half, c.y - half, c.x + half, c.y + half);
    // The square is centred on the region's box and widens just the short sides. At text scale 1,
    // a box 100 wide and 20 high becomes 100 by 44.
    out.push_back(region->ContainsRegion(square) ? b : b.UnionWithRectangle(square));
  }
  return out;
}

// Tests the centre of the tapped rectangle alone; its size plays no part. A hidden label yields no
// targets and so is never hit.
bool RenderPointLabel::IsHitByTap(const Rectangle2f& rect) const {
  const math::Vector2f c{(rect.min_point().x + rect.max_point().x) / 2,
                         (rect.min_point().y + rect.max_point().y) / 2};
  for (const Rectangle2f& r : GetTappableBounds()) {
    if (r.ContainsPoint(c)) return true;
  }
  return false;
}

void RenderPointLabel::LabelGroupHasLoadedIcons() {
  needs_rebuild_ = true;
  // The release store comes after the write to needs_rebuild_, so a thread that sees this flag
  // through an acquire load also sees that write.
  dirty_for_labeling_.store(true, std::memory_order_release);
}

void RenderPointLabel::SetSecondaryGroupVisible(bool visible) {
  if (visible == secondary_group_visible_) return;
  needs_rebuild_ = true;
  // Must be set before UpdateVisibleBounds, which reads it. No camera is needed, because the full
  // list already holds the hidden group's region.
  secondary_group_visible_ = visible;
  UpdateVisibleBounds();
}

// Null when the secondary group is hidden or the index lies past the list, as with an empty one.
// The pointer refers into the vector and is invalid once that vector reallocates.
const Alignment* RenderPointLabel::GetCurrentSecondaryAlignment() const {
  if (!secondary_group_visible_ || current_alignment_index_ >= secondary_alignments_.size()) {
    return nullptr;
  }
  return &secondary_alignments_[current_alignment_index_];
}

// Starts a round of candidates. A visible secondary group starts from its present position, which
// favours staying put, and a hidden one from the first alternative. With keep_current the round is
// not restarted and just the bounds are refreshed.
bool RenderPointLabel::SelectFirstCandidate(const LabelCamera& camera, bool keep_current) {
  if (!keep_current) {
    initial_alignment_index_ = secondary_group_visible_ ? current_alignment_index_ : 0;
    next_alignment_index_ = 0;
    if (secondary_group_ != nullptr && initial_alignment_index_ < secondary_alignments_.size()) {
      TakeAlternative(initial_alignment_index_);
    }
  }
  return UpdateCamera(camera);
}

bool RenderPointLabel::HasAnotherAlternateSecondaryPosition() const {
  if (secondary_group_ == nullptr || !secondary_group_visible_) return false;
  size_t n = next_alignment_index_;
  // The initial alternative was tried first, so the walk steps over it before the range check.
  // With four alternatives and initial index 2, the order is 2, 0, 1, 3; with three, nothing
  // remains after 1.
  if (n == initial_alignment_index_) ++n;
  return n < secondary_alignments_.size();
}

// False means either that no alternative is left or that the anchor did not project. In the second
// case the indices have already moved on, so the next call tries a later alternative.
bool RenderPointLabel::TryAlternateSecondaryPosition(const LabelCamera& camera) {
  size_t n = next_alignment_index_;
  if (n == initial_alignment_index_) ++n;
  // Callers ask HasAnotherAlternateSecondaryPosition first; a stray call must still not read
  // past the alternatives.
  if (secondary_group_ == nullptr || n >= secondary_alignments_.size()) return false;
  current_alignment_index_ = n;
  next_alignment_index_ = n + 1;
  TakeAlternative(n);
  return UpdateCamera(camera);
}

void RenderPointLabel::ResetToInitialSecondaryAlignment(const LabelCamera& camera) {
  // Nothing was switched, so the camera update is skipped too; callers cannot count on fresh
  // bounds from this call.
  if (current_alignment_index_ == initial_alignment_index_) return;
  if (secondary_group_ != nullptr && initial_alignment_index_ < secondary_alignments_.size()) {
    TakeAlternative(initial_alignment_index_);
    current_alignment_index_ = initial_alignment_index_;
  }
  UpdateCamera(camera);
}

void RenderPointLabel::SetCenter(const AbsolutePosition& position) {
  if (position == center_) return;
  // Only gaining or losing a rotation can change the plane; a new angle or point leaves it alone.
  // The regions keep the old place until the next UpdateCamera.
  if (position.has_rotation() != center_.has_rotation()) {
    in_map_plane_ = !is_placeholder_ && position.has_rotation()
                        ? true
                        : resolved_layout_style().projection == 2;
  }
  center_ = position;
  needs_rebuild_ = true;
}

void RenderPointLabel::SetPinned(bool pinned, float width, float height) {
  // Width and height are taken over only when the pinned state flips; a repeated call with the
  // same state ignores them.
  if (pinned == pinned_) return;
  pinned_ = pinned;
  pin_width_ = width;
  pin_height_ = height;
  needs_rebuild_ = true;
}

}  // namespace kvtcore::vector
