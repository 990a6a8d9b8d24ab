/*
 * Answers whether a label or feature may be used: it tests points and screen regions against
 * exclusion regions listed per label source, runs features through filters, and keeps reserved and
 * waiting points of interest per bucket. Bucket calls go through RestrictionFor to a
 * LabelBucketRestriction, where ReserveFeature takes features in and Update moves them between the
 * two lists as the camera changes. Update reads each held feature's position without checking, so
 * ReserveFeature must go on refusing features that have none. A last function reports as bits how
 * two camera positions differ.
 */
#include "Vector/labeling/labeling_params.h"

#include "Vector/base/label_provider.h"
#include "Vector/indoor/render_label.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/geometry/collidable2d.h"
#include "model/geometry/polygon2d.h"
#include "model/geometry/rectangle2f.h"
#include "model/geometry/region2f.h"
#include "model/tile/KVTPointOfInterest.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kvtcore::vector {

namespace {

// The cast gives null for a null feature as well as for one of another kind, so callers need a
// single check. The pointer returned does not keep the point of interest alive.
const KVTPointOfInterest* PointOfInterestOf(const LabelableFeature* feature) {
  const auto* poi_feature = dynamic_cast<const POILabelableFeature*>(feature);
  return poi_feature != nullptr ? poi_feature->point_of_interest().get() : nullptr;
}

// The fingerprint that tells bucket members apart; none for anything but a point of interest
// with a valid full identifier.
std::optional<uint64_t> Fingerprint(const std::shared_ptr<LabelableFeature>& feature) {
  const KVTPointOfInterest* poi = PointOfInterestOf(feature.get());
  if (poi == nullptr) return std::nullopt;
  const KVTFeatureID id = poi->fullFeatureID();
  // Without this, all features with an invalid identifier could pass for one another.
  if (!KVTFeatureIDIsValid(id)) return std::nullopt;
  return id.fprint;
}

std::optional<model::Point2D> Position(const std::shared_ptr<LabelableFeature>& feature) {
  const KVTPointOfInterest* poi = PointOfInterestOf(feature.get());
  if (poi == nullptr || poi->absolutePositions().empty()) return std::nullopt;
  // A point of interest may have several positions; the first one stands for it throughout the
  // bucket code.
  return poi->absolutePositions().front().position;
}

// A linear search over the list. Held features without a fingerprint yield an empty optional,
// which never equals the one searched for.
bool HasFingerprint(const LabelBucketRestriction::Features& features, uint64_t fingerprint) {
  return std::any_of(features.begin(), features.end(), [&](const auto& held) {
    return Fingerprint(held) == std::optional<uint64_t>(fingerprint);
  });
}

// Left and top edges inside, right and bottom edges outside.
bool ViewportContains(const Camera& camera, const math::Vector2f& p) {
  return p.x >= 0 && p.y >= 0 && p.x < camera.render_width_pt() && p.y < camera.render_height_pt();
}

// fmod keeps the sign of its first argument, hence the added turn: -π/2 becomes 3π/2, and 5π/2
// becomes π/2.
double ReduceBearing(double bearing) {
  constexpr double kTwoPi = 2 * M_PI;
  double reduced = std::fmod(bearing, kTwoPi);
  if (reduced < 0) reduced += kTwoPi;
  return reduced;
}

}  // namespace

// Matches by fingerprint, not by pointer, so a different feature object for the same place also
// counts as reserved. Waiting features do not count.
bool LabelBucketRestriction::IsFeatureReserved(
    const std::shared_ptr<LabelableFeature>& feature) const {
  const std::optional<uint64_t> fingerprint = Fingerprint(feature);
  return fingerprint.has_value() && HasFingerprint(reserved_, *fingerprint);
}

bool LabelBucketRestriction::IsFeatureReservable(
    const std::shared_ptr<LabelableFeature>& feature) const {
  // The position is required because Update projects it later. The size is compared as a signed
  // number, so a negative maximum refuses everything instead of turning into a huge limit.
  // Duplicates are not looked for here, only in ReserveFeature.
  return Fingerprint(feature).has_value() && Position(feature).has_value() &&
         static_cast<int64_t>(reserved_.size()) < max_reserved_;
}

bool LabelBucketRestriction::ReserveFeature(const std::shared_ptr<LabelableFeature>& feature) {
  if (!IsFeatureReservable(feature)) return false;
  const uint64_t fingerprint = *Fingerprint(feature);
  // A feature already held is refused, even while it waits: it can return to the reserved list
  // through Update alone.
  if (HasFingerprint(waiting_, fingerprint) || HasFingerprint(reserved_, fingerprint)) {
    return false;
  }
  reserved_.push_back(feature);
  return true;
}

// Works in two passes. Reserved features that left the viewport join the waiting ones; then all
// waiting features, nearest to the screen centre first, compete for the free places. Features that
// stay visible keep their place and their order.
void LabelBucketRestriction::Update(const Camera& camera) {
  auto screen_position = [&](const std::shared_ptr<LabelableFeature>& feature) {
    // Unchecked dereference: it holds because only features with a position get into either list.
    return camera.GetScreenCoordinatesPt(*Position(feature));
  };
  Features still_reserved;
  still_reserved.reserve(reserved_.size());
  for (auto& feature : reserved_) {
    if (ViewportContains(camera, screen_position(feature))) {
      still_reserved.push_back(std::move(feature));
    } else {
      waiting_.push_back(std::move(feature));
    }
  }
  reserved_ = std::move(still_reserved);

  const float center_x = camera.render_width_pt() / 2;
  const float center_y = camera.render_height_pt() / 2;
  std::vector<std::pair<float, std::shared_ptr<LabelableFeature>>> by_distance;
  by_distance.reserve(waiting_.size());
  for (auto& feature : waiting_) {
    const math::Vector2f p = screen_position(feature);
    const float dx = p.x - center_x;
    const float dy = p.y - center_y;
    // The squared distance gives the same order as the distance and spares the root. The screen
    // position has to be read before this move empties `feature`.
    by_distance.emplace_back(dx * dx + dy * dy, std::move(feature));
  }
  std::sort(by_distance.begin(), by_distance.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  // The moves above left only null pointers here; they must go before the list is filled again.
  waiting_.clear();
  // The margin shifts the limit for readmission only. With a maximum of 5 and a margin of -2,
  // waiting features return while fewer than 3 are reserved, yet ReserveFeature still fills up to
  // 5. Widening before the addition keeps the sum from overflowing.
  const int64_t admit_below = int64_t{max_reserved_} + readmission_margin_;
  bool admitting = true;
  for (auto& [distance, feature] : by_distance) {
    if (admitting && static_cast<int64_t>(reserved_.size()) >= admit_below) admitting = false;
    // An off-screen feature goes back to waiting without ending the admission, so a visible one
    // farther from the centre can still get in.
    if (admitting && ViewportContains(camera, screen_position(feature))) {
      reserved_.push_back(std::move(feature));
    } else {
      waiting_.push_back(std::move(feature));
    }
  }
  // A negative maximum means no limit. The list is sorted by distance, so cutting its end drops
  // the farthest features; with a maximum of 2, the nearest two stay. Dropped features are
  // forgotten and may be reserved anew.
  if (max_waiting_ >= 0 && waiting_.size() > static_cast<size_t>(max_waiting_)) {
    waiting_.resize(static_cast<size_t>(max_waiting_));
  }
}

const LabelingParams::Exclusions*
LabelingParams::GetExclusionsForSource(const std::shared_ptr<LabelSource>& source) const {
  if (exclusions.empty()) return nullptr;
  auto it = exclusions.find(source);
  // The list under the null source is a fallback, not an addition: a source with a list of its own
  // is tested against that one alone. The pointer returned leads into the map and is void once the
  // regions are populated again.
  if (it == exclusions.end()) it = exclusions.find(std::shared_ptr<LabelSource>());
  return it != exclusions.end() ? &it->second : nullptr;
}

bool LabelingParams::IsExcluded(const model::Point2D& point,
                                const std::shared_ptr<LabelSource>& source) const {
  const Exclusions* list = GetExclusionsForSource(source);
  if (list == nullptr) return false;
  return std::any_of(list->begin(), list->end(), [&](const auto& region) {
    // PopulateExcludedRegions stores regions unchecked, so null ones are skipped here.
    return region != nullptr && region->ContainsPoint(point);
  });
}

namespace {

enum class Footprint { kClear, kExcluded, kOffTheGround };

// Whether the ground under a screen region meets one of `list`; a region with a vertex that
// misses the ground (above the horizon) has no footprint to test.
Footprint TestFootprint(const Camera& camera, const model::Region2f& screen_region,
                        const LabelingParams::Exclusions& list) {
  const size_t count = screen_region.NumberOfVertices();
  std::vector<model::Point2D> ground;
  ground.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    bool reaches_ground = false;
    ground.push_back(
        camera.GetGroundPlaneCoordinatesPx(screen_region.VertexAtIndex(i), &reaches_ground));
    // One vertex without ground is enough to give up, since the remaining ones would not outline
    // the region.
    if (!reaches_ground) return Footprint::kOffTheGround;
  }
  const model::Polygon2D footprint(std::move(ground));
  return std::any_of(list.begin(), list.end(),
                     [&](const auto& region) {
                       return region != nullptr && region->IntersectsRegion2D(footprint);
                     })
             ? Footprint::kExcluded
             : Footprint::kClear;
}

}  // namespace

// Regions are tested in the order of Bounds(), and the first that is excluded or off the ground
// decides. Clear then excluded gives true; off the ground then excluded gives false. Null regions
// are passed over.
bool LabelingParams::IsExcluded(const std::shared_ptr<RenderLabel>& label) const {
  if (label == nullptr || camera == nullptr) return false;
  const LabelableFeature* feature = label->labelable_feature();
  // A label without a feature is tested against the fallback list.
  const Exclusions* list =
      GetExclusionsForSource(feature != nullptr ? feature->label_source : nullptr);
  if (list == nullptr || list->empty()) return false;
  for (const auto& region : label->Bounds()) {
    if (region == nullptr) continue;
    switch (TestFootprint(*camera, *region, *list)) {
    case Footprint::kExcluded:
      return true;
    // A label reaching above the horizon is never excluded, whatever its other regions cover.
    case Footprint::kOffTheGround:
      return false;
    case Footprint::kClear:
      break;
    }
  }
  return false;
}

bool LabelingParams::IsLabelGroupExcluded(const std::shared_ptr<model::Region2f>& screen_region,
                                          const std::shared_ptr<LabelSource>& source) const {
  const Exclusions* list = GetExclusionsForSource(source);
  if (list == nullptr || list->empty() || screen_region == nullptr || camera == nullptr) {
    return false;
  }
  // Off the ground counts as not excluded here, just like clear.
  return TestFootprint(*camera, *screen_region, *list) == Footprint::kExcluded;
}

void LabelingParams::PopulateExcludedRegions(
    const std::vector<
        std::pair<std::shared_ptr<LabelSource>, std::shared_ptr<model::Collidable2D>>>& pairs) {
  // Replaces the earlier regions instead of adding to them. Pairs with the same source gather in
  // one list, and those with a null source form the fallback.
  exclusions.clear();
  for (const auto& [source, region] : pairs) exclusions[source].push_back(region);
}

// A filter that selects a feature rejects it. With no filters, or only null ones, nothing is
// rejected.
bool LabelingParams::IsRejectedByFilters(const std::shared_ptr<LabelableFeature>& feature) const {
  return std::any_of(feature_filters.begin(), feature_filters.end(), [&](const auto& filter) {
    return filter != nullptr && filter->Select(feature);
  });
}

// Bucket 0 means no bucket, even if the map had an entry for it. An unknown bucket and an entry
// holding null both give null, so callers check once.
LabelBucketRestriction* LabelingParams::RestrictionFor(uint32_t bucket) const {
  if (bucket == 0) return nullptr;
  const auto it = bucket_restrictions.find(bucket);
  return it != bucket_restrictions.end() ? it->second.get() : nullptr;
}

bool LabelingParams::IsFeatureReservableInBucket(
    uint32_t bucket, const std::shared_ptr<LabelableFeature>& feature) const {
  const LabelBucketRestriction* restriction = RestrictionFor(bucket);
  return restriction != nullptr && restriction->IsFeatureReservable(feature);
}

bool LabelingParams::IsFeatureReservedInBucket(
    uint32_t bucket, const std::shared_ptr<LabelableFeature>& feature) const {
  const LabelBucketRestriction* restriction = RestrictionFor(bucket);
  return restriction != nullptr && restriction->IsFeatureReserved(feature);
}

// False has several causes: no restriction for the bucket, no room, no usable identifier or
// position, or a feature already held.
bool LabelingParams::ReserveFeatureInBucket(uint32_t bucket,
                                            const std::shared_ptr<LabelableFeature>& feature) {
  LabelBucketRestriction* restriction = RestrictionFor(bucket);
  return restriction != nullptr && restriction->ReserveFeature(feature);
}

void LabelingParams::UpdateBuckets() {
  // Without a camera nothing can be told on or off screen, so the buckets keep their state.
  if (camera == nullptr) return;
  for (auto& [bucket, restriction] : bucket_restrictions) {
    if (restriction != nullptr) restriction->Update(*camera);
  }
}

bool LabelingParams::BucketReservesOnCollision(uint32_t bucket) const {
  const LabelBucketRestriction* restriction = RestrictionFor(bucket);
  return restriction != nullptr && restriction->reserves_on_collision();
}

bool LabelingParams::InvariableLabelsEnabledOnBucket(uint32_t bucket) const {
  const LabelBucketRestriction* restriction = RestrictionFor(bucket);
  return restriction != nullptr && restriction->invariable_labels_enabled();
}

// Each bit stands for one kind of change, and zero means none of the fields compared here differs.
// Zoom and viewing angle have a bit per direction, of which at most one is set; the others only
// tell that something changed. A moved target with zoom going from 15 to 16 gives 1 | 4 = 5.
// Bearings are reduced to one turn first, and all comparisons are exact, without tolerance.
uint64_t KVTCompareCameraPositions(const CameraPosition& previous, const CameraPosition& current) {
  uint64_t bits = 0;
  if (previous.target != current.target) bits |= 1;
  if (previous.zoom > current.zoom) bits |= 2;
  if (previous.zoom < current.zoom) bits |= 4;
  if (previous.viewing_angle > current.viewing_angle) bits |= 8;
  if (previous.viewing_angle < current.viewing_angle) bits |= 16;
  if (ReduceBearing(previous.bearing) != ReduceBearing(current.bearing)) bits |= 32;
  if (previous.look_ahead != current.look_ahead) bits |= 64;
  if (previous.center_offset_ratio_x != current.center_offset_ratio_x) bits |= 128;
  return bits;
}

}  // namespace kvtcore::vector
