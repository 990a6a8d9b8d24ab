/*
 * Gives markup overlays their common base: it keeps an instance's entities in step with the
 * renderer, makes the keys they carry, and places them in a world that repeats every 2^30 units in
 * x. AddEntity and BehaviorRemoveEntities fill and empty entities_, while ProxyFor builds keys
 * from the run place that SetRunPlace may change later. KVTCameraChooseOffsetBasis picks the edge
 * of the bounds nearer to a point, and both the clip rectangles and the doubled transforms rest on
 * that choice, so they use the same neighbouring copy of the world. Stroke widths and
 * simplification values are derived from the zoom.
 */
#include "Vector/overlays/markup_instance.h"

#include "Vector/overlays/KVTMarkupTapItem.h"
#include "Vector/overlays/markup_behavior.h"
#include "renderer/base_entity.h"
#include "renderer/behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvtcore::vector {
namespace markup_instance_internal {

constexpr int64_t kWorld = kMarkupWorldWidth;
constexpr int64_t kHalfWorld = kWorld / 2;

// The x difference a - b reduced into [-2^29, 2^29).
int64_t WrappedDifference(int64_t a, int64_t b) {
  // The remainder takes the sign of the dividend in C++, so a negative one is lifted by a world. A
  // difference of 2^30 - 1 comes out as -1, and exactly 2^29 as -2^29.
  int64_t d = (a - b + kHalfWorld) % kWorld;
  if (d < 0) d += kWorld;
  return d - kHalfWorld;
}

// Saturates instead of wrapping round, so a rectangle moved past the int32 range keeps its minimum
// at or below its maximum.
int32_t ClampToInt32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

model::Rectangle2D Moved(const model::Rectangle2D& r, int64_t dx, int64_t dy) {
  return model::Rectangle2D(
      ClampToInt32(r.min_point().x() + dx), ClampToInt32(r.min_point().y() + dy),
      ClampToInt32(r.max_point().x() + dx), ClampToInt32(r.max_point().y() + dy));
}

// Area shared by two rectangles, 0 when they do not meet.
double OverlapArea(const model::Rectangle2D& a, const model::Rectangle2D& b) {
  const double w = std::min<double>(a.max_point().x(), b.max_point().x()) -
                   std::max<double>(a.min_point().x(), b.min_point().x());
  const double h = std::min<double>(a.max_point().y(), b.max_point().y()) -
                   std::max<double>(a.min_point().y(), b.min_point().y());
  // Both must be positive: rectangles apart in x and in y give two negative numbers, whose product
  // would pass for an area.
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace markup_instance_internal

using namespace markup_instance_internal;

KVTMarkupInstance::KVTMarkupInstance(uint64_t item_id, std::shared_ptr<KVTMarkupTapItem> tap_item,
                                     uint32_t priority)
    : item_id_(item_id), tap_item_(std::move(tap_item)), priority_(priority) {}

KVTMarkupInstance::~KVTMarkupInstance() = default;

// Without a renderer the list is only forgotten. fill_entities_ counts entities at the front of
// the list, so it has to be reset with it.
void KVTMarkupInstance::BehaviorRemoveEntities(renderer::Behavior* behavior,
                                               renderer::EntityRenderer* renderer) {
  if (renderer != nullptr) {
    for (const EntityPtr& entity : entities_) renderer->RemoveEntity(behavior, entity);
  }
  entities_.clear();
  fill_entities_ = 0;
}

// The scale is world units per point: zoom 10 gives 2^12 = 4096, and a zoom below 0 counts as 0.
KVTMarkupInstance::RunScale KVTMarkupInstance::RunScaleAt(float zoom, bool widening) {
  // A world of 2^30 units is 256 points wide at zoom 0.
  return {std::exp2(22.0 - std::clamp(zoom, 0.0f, 40.0f)), widening};
}

bool KVTMarkupInstance::WidensStrokes(const Camera& camera) {
  const CameraPosition& position = camera.GetCameraPosition();
  // The stroke programs widen lines toward the horizon from a viewing angle of 0.685 radians
  // at zoom 13 and above.
  return position.viewing_angle > 0.68 && position.zoom > 12.9f;
}

// Touching extents count as overlapping. Only x repeats, so it is also tried one world either way:
// 1073741000 to 1073742000 meets 0 to 100 once shifted to -824 to 176.
bool KVTMarkupInstance::RunExtentsOverlap(const RunExtent& a, const RunExtent& b) {
  if (a.max_y < b.min_y || b.max_y < a.min_y) return false;
  for (const int64_t shift : {int64_t{0}, kWorld, -kWorld}) {
    if (a.min_x + shift <= b.max_x && b.min_x <= a.max_x + shift) return true;
  }
  return false;
}

// The third key's fields: a layer of 6 bits, a member of 14 and an entity of 12.
static_assert(2 * KVTMarkupInstance::kMaxRunGroups <= 1 << 6 &&
              KVTMarkupInstance::kMaxRunMembers <= 1 << 14 &&
              KVTMarkupInstance::kMaxRunEntities <= 1 << 12);

// Without a place, the item's id and the entity's number form the key. With one, the batch
// replaces the id and the third field packs layer, member and number, so a group's fills and
// strokes fall into separate layers across its members.
renderer::EntityProxy KVTMarkupInstance::ProxyFor(uint32_t n, const EntityPtr& entity) const {
  if (!run_place_.has_value()) return renderer::EntityProxy(priority_, item_id_, n, entity);
  // A placed instance holds fewer than kMaxRunEntities (its strokes of up to 65,536 vertices
  // each and its fills); one that grew past them while placed is placed anew, without a place,
  // before the frame draws.
  const uint32_t layer = 2 * run_place_->group + (n < fill_entities_ ? 0 : 1);
  // Group 3, member 5 and entity 2 with one fill give layer 7 and the value 7 << 26 | 5 << 12 | 2
  // = 469782530. The mask keeps the entity's number out of the member's bits.
  return renderer::EntityProxy(priority_, run_place_->batch,
                               layer << 26 | run_place_->member << 12 | (n & (kMaxRunEntities - 1)),
                               entity);
}

void KVTMarkupInstance::SetRunPlace(const std::optional<RunPlace>& place,
                                    std::vector<Rekeying>* rekeyings) {
  if (place == run_place_) return;
  // Set before the loop because ProxyFor reads it. The new keys are only appended to rekeyings;
  // applying them is left to the caller.
  run_place_ = place;
  for (size_t n = 0; n < entities_.size(); ++n) {
    rekeyings->emplace_back(entities_[n], ProxyFor(static_cast<uint32_t>(n), entities_[n]));
  }
}

// The bin and the renderer may each be null, and the entity is kept all the same. SetRunPlace
// later numbers entities by list index, so the number used here has to agree with that index.
void KVTMarkupInstance::AddEntity(const EntityPtr& entity, Bin* bin, renderer::Behavior* behavior,
                                  renderer::EntityRenderer* renderer) {
  if (bin != nullptr) {
    bin->AnnotateEntityWithProxy(entity, ProxyFor(GetNextRelativeEntityPriority(), entity));
  }
  entities_.push_back(entity);
  if (renderer != nullptr) renderer->AddEntity(behavior, entity);
}

// While view and bounds together fit in one world, a single copy is enough. A view of 900000000
// units and bounds of 200000000 make 1100000000, more than 1073741824, so a second copy is needed.
bool KVTMarkupInstance::ShouldDouble(const CameraPtr& camera, const model::Rectangle2D& bounds) {
  const int64_t width = int64_t{bounds.max_point().x()} - bounds.min_point().x();
  return int64_t{CalculateCameraDisplayWidth(camera)} + width > kWorld;
}

// The cast gives null for a null behavior or one of another type; such a behavior has no budget
// and rebuilds are not limited.
bool KVTMarkupInstance::ZoomRebuildLeft(renderer::Behavior* behavior) {
  auto* markup = dynamic_cast<KVTMarkupBehavior*>(behavior);
  return markup == nullptr || markup->zoom_rebuild_budget().Left();
}

bool KVTMarkupInstance::ZoomRebuildFits(renderer::Behavior* behavior, size_t bytes) {
  auto* markup = dynamic_cast<KVTMarkupBehavior*>(behavior);
  return markup == nullptr || markup->zoom_rebuild_budget().Fits(bytes);
}

// Charges nothing where there is no budget, in line with the two queries above.
void KVTMarkupInstance::SpendZoomRebuild(renderer::Behavior* behavior, size_t bytes) {
  if (auto* markup = dynamic_cast<KVTMarkupBehavior*>(behavior)) {
    markup->zoom_rebuild_budget().Spend(bytes);
  }
}

void KVTMarkupInstance::UpdateTransformByBounds(const CameraPtr& camera,
                                                const model::Point2D& origin,
                                                const model::Rectangle2D& bounds) {
  std::array<renderer::WorldAnchor, 2> anchors;
  const auto m =
      utils::KVTCameraGetTransformForDoubledEntities(camera, origin, bounds, false, &anchors);
  for (size_t i = 0; i < entities_.size(); ++i) {
    // Doubled entities must be added in pairs, first copy then second: of four, 0 and 2 take the
    // first transform, 1 and 3 the second.
    const size_t copy = doubled_ && i % 2 == 1 ? 1 : 0;
    // Entities that place themselves from the anchor keep what a camera move changes out of
    // their own bytes.
    entities_[i]->SetAnchoredTransform(m[copy], anchors[copy]);
  }
}

std::pair<model::Rectangle2D, model::Rectangle2D>
KVTMarkupInstance::GetClipRectangle(const model::Rectangle2D& view,
                                    const model::Rectangle2D& bounds) {
  // Summed in int64_t, as two large int32 coordinates can overflow before they are halved.
  const model::Point2D c(
      static_cast<int32_t>((int64_t{view.min_point().x()} + view.max_point().x()) / 2),
      static_cast<int32_t>((int64_t{view.min_point().y()} + view.max_point().y()) / 2));
  int offset = 0;
  const model::Point2D basis = utils::KVTCameraChooseOffsetBasis(bounds, c, &offset);
  const int64_t unwrapped_x = basis.x() + WrappedDifference(c.x(), basis.x());
  // The whole worlds between the view and the bounds' copy. For bounds from 0 to 100 and a view
  // centre of 1073741850, unwrapped_x is 26 and the view moves by -1073741824.
  const int64_t delta_x = unwrapped_x - c.x();
  const model::Rectangle2D first = Moved(view, delta_x, 0);
  // Moving the bounds' copy by offset is the same as moving the view by -offset, hence the sign.
  return {first, Moved(first, -int64_t{offset}, 0)};
}

// True when both clips together cover at most a tenth of the bounds: overlaps of 60000 and 30000
// in an area of 1000000 pass, as 90000 is below 100000. Bounds without area pass as well.
bool KVTMarkupInstance::ShouldClip(const model::Rectangle2D& bounds,
                                   const model::Rectangle2D& clipA,
                                   const model::Rectangle2D& clipB) {
  const double area = (static_cast<double>(bounds.max_point().x()) - bounds.min_point().x()) *
                      (static_cast<double>(bounds.max_point().y()) - bounds.min_point().y());
  return OverlapArea(bounds, clipA) + OverlapArea(bounds, clipB) <= 0.1 * area;
}

int32_t KVTMarkupInstance::CalculateCameraDisplayWidth(const CameraPtr& camera) {
  if (camera == nullptr) return 0;
  // Width plus height is at least the diagonal, so the estimate does not depend on how the view is
  // turned.
  const float size = 2.0f * camera->GetModelSize(static_cast<float>(camera->render_width_px() +
                                                                    camera->render_height_px()),
                                                 camera->target_distance());
  // NaN from a degenerate camera counts as the whole world: the overlay is then doubled.
  if (!(size < static_cast<float>(kWorld))) return static_cast<int32_t>(kWorld);
  // Only sizes below 2^30 get here, so the conversion to int32_t cannot overflow.
  return static_cast<int32_t>(size);
}

// Mode 0 keeps the width at all zooms and mode 1 shrinks it when zoomed out: 10 becomes 4.2 at
// zoom 2. Other modes ignore the width and give 1.
float KVTMarkupInstance::CalculateFinalExtrusion(float width, float zoom) const {
  switch (scale_mode_) {
  case 0:
    return width;
  case 1:
    return width * internal::GetLogarithmicExtrusionZoomScale(zoom);
  default:
    return 1.0f;
  }
}

namespace internal {

SimplificationLevel GetSimplificationLevel(float zoom, float model_per_pixel) {
  // A camera set to a whole zoom may land a rounding below it.
  constexpr float kSlack = 1.0f / 1024;
  // Rounds up to the finer level and converts the resolution to it: zoom 12.3 with 100 units per
  // pixel gives level 13 and 100 * 2^-0.7, about 61.6.
  const float level = std::ceil(zoom - kSlack);
  return {level, model_per_pixel * std::exp2(zoom - level)};
}

// Runs from 0 at zoom 2 to 1 at zoom 19.1, rising fastest at low zooms.
float GetLogarithmicZoom(float zoom) {
  return std::log10(1.0f + 10.0f * (zoom - 2.0f) / 19.0f);
}

float GetLogarithmicExtrusionZoomScale(float zoom) {
  // Starts at 0.42 for zoom 2 and reaches the cap of 1 at zoom 19.1, past which strokes grow no
  // wider.
  return std::min(1.0f, 0.42f + 0.58f * GetLogarithmicZoom(zoom));
}

float GetPointSimplificationThreshold(float tolerance, float zoom) {
  // The same at each zoom: a tolerance of 2 gives 1.58 to the power 1.95, about 2.44.
  return std::pow(tolerance * 0.79f, 1.95f);
}

float GetSpanSimplificationThreshold(float tolerance, float zoom) {
  // The factor falls from 0.65 at zoom 2 to 0.05 at zoom 19.1; the minimum holds it at 0.65 below
  // zoom 2, where the logarithm is negative.
  return std::pow(std::min(0.65f, 0.65f - 0.6f * GetLogarithmicZoom(zoom)) * tolerance, 1.9f);
}

}  // namespace internal
}  // namespace kvtcore::vector

namespace kvtcore::utils {

model::Point2D KVTCameraChooseOffsetBasis(const model::Rectangle2D& rect, const model::Point2D& p,
                                          int* offset) {
  using vector::markup_instance_internal::WrappedDifference;
  const int64_t d_west = WrappedDifference(p.x(), rect.min_point().x());
  const int64_t d_east = WrappedDifference(p.x(), rect.max_point().x());
  // Near the west edge the neighbouring copy lies a world to the west, otherwise to the east. A
  // tie goes to the east edge.
  if (std::llabs(d_west) < std::llabs(d_east)) {
    if (offset != nullptr) *offset = -static_cast<int>(vector::kMarkupWorldWidth);
    return model::Point2D(rect.min_point().x(), p.y());
  }
  if (offset != nullptr) *offset = static_cast<int>(vector::kMarkupWorldWidth);
  return model::Point2D(rect.max_point().x(), p.y());
}

std::array<math::Matrix4f, 2>
KVTCameraGetTransformForDoubledEntities(const KVTx_base::reffed_ptr<vector::Camera>& camera,
                                        const model::Point2D& origin,
                                        const model::Rectangle2D& bounds, bool scaleByWidth,
                                        std::array<renderer::WorldAnchor, 2>* anchors) {
  using vector::markup_instance_internal::WrappedDifference;
  std::array<math::Matrix4f, 2> m{math::Matrix4f::Identity(), math::Matrix4f::Identity()};
  // Both transforms stay identity here, and anchors is not written.
  if (camera == nullptr || bounds == model::Rectangle2D::InvalidRectangle()) return m;
  const float k = 1.0f / camera->eye_offset().z;
  const model::Point2D target = camera->look_at_target();
  int offset = 0;
  const model::Point2D basis = KVTCameraChooseOffsetBasis(bounds, target, &offset);
  const int64_t unwrapped_x = basis.x() + WrappedDifference(target.x(), basis.x());
  // Subtracted as integers and narrowed to float only at the end: near 2^30 a float steps by 64
  // units, which would make the entity jitter.
  const double dx = static_cast<double>(unwrapped_x - origin.x());
  const double dy = static_cast<double>(int64_t{target.y()} - origin.y());
  float s = k;
  if (scaleByWidth) {
    // For geometry measured in widths of the bounds; the two transforms are then equal, as no
    // offset is applied.
    s = k * static_cast<float>(int64_t{bounds.max_point().x()} - bounds.min_point().x());
  }
  m[0].columns[0][0] = s;
  m[0].columns[1][1] = s;
  m[0].columns[3][0] = static_cast<float>(-k * dx);
  m[0].columns[3][1] = static_cast<float>(-k * dy);
  m[1] = m[0];
  // Adds k * offset to the first copy's translation, which puts the second exactly one world away.
  if (!scaleByWidth) m[1].columns[3][0] = static_cast<float>(-k * (dx - offset));
  if (anchors != nullptr) {
    // The origin as seen from the target's copy of the world: target - anchor is dx, dy.
    renderer::WorldAnchor& first = (*anchors)[0];
    // With target 1073741850, unwrapped_x 26 and origin 50, dx is -24 and the anchor is
    // 1073741874, the origin one world further east.
    first.x = int64_t{target.x()} - (unwrapped_x - origin.x());
    first.y = origin.y();
    first.target_x = target.x();
    first.target_y = target.y();
    (*anchors)[1] = first;
    // Takes the same offset as the second matrix, so anchor and transform describe the same place.
    if (!scaleByWidth) (*anchors)[1].x += offset;
  }
  return m;
}

math::Matrix4f KVTCameraGetTransformForEntities(const KVTx_base::reffed_ptr<vector::Camera>& camera,
                                                const model::Point2D& origin,
                                                const model::Rectangle2D& bounds,
                                                bool scaleByWidth) {
  return KVTCameraGetTransformForDoubledEntities(camera, origin, bounds, scaleByWidth)[0];
}

}  // namespace kvtcore::utils
