#pragma once

// kvtcore::vector::LabelingParams: what label building on the labeling thread needs besides
// the candidates: a camera of its own, the map's state flags, the resources, the regions where
// labels of a source must not go, the feature filters and the density buckets. The labeler
// facade makes a fresh one for every callout preparation and fills only the camera, the flags
// and the resources.
//
// Thread safety: built on one thread, then only read, except the bucket restrictions, which the
// one labeling thread that owns the parameters updates; nothing here locks.
//
// KVTCompareCameraPositions tells how the camera moved between two positions as a bit mask.

#include "Vector/labeling/label_bucket_restriction.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "renderer/reffed_ptr.h"
#include "renderer/vector/camera.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class KVTServerResourceSource;
class KVTEntityResources;
class KVTStyleTable;

namespace kvtcore::model {
class Collidable2D;
class Region2f;
}  // namespace kvtcore::model

namespace kvtcore::vector {

class LabelSource;
class RenderLabel;
class LabelableFeature;
class LabelableFeatureSelector;

struct LabelingParams {
  using Exclusions = std::vector<std::shared_ptr<model::Collidable2D>>;

  // A clone of the labeling camera (a placeholder render target of its own); null without one.
  KVTx_base::reffed_ptr<Camera> camera;
  // The viewport as a screen region; none unless a labeler bounds its search by it.
  std::unique_ptr<model::Region2f> viewport_region;
  // Ground regions closed to labels of a source, by source identity; the entry under the null
  // source closes them to every source without an entry of its own.
  KVTx_corex::flat_hash_map<std::shared_ptr<LabelSource>, Exclusions> exclusions;
  // Handed to point-label creation as its group layout setting.
  int group_setting = 0;
  std::shared_ptr<KVTServerResourceSource> resource_manager;
  std::shared_ptr<KVTEntityResources> entity_resources;
  // Whether the feature labeler may create labels for features that have none.
  bool labels_may_be_created = false;
  bool camera_moving = false;
  bool following_user = false;
  // A feature that any filter selects is rejected.
  KVTx_corex::flat_hash_set<std::shared_ptr<LabelableFeatureSelector>> feature_filters;
  KVTx_corex::flat_hash_set<int> annotation_experiment_ids;
  bool annotations_off = false;
  KVTx_corex::flat_hash_map<uint32_t, std::shared_ptr<LabelBucketRestriction>> bucket_restrictions;
  std::shared_ptr<KVTStyleTable> global_style_table;
  // New labels fade in and removed ones fade out.
  bool fade = true;
  bool navigating = false;

  // The list for `source`, else the one for the null source; null when neither exists.
  const Exclusions* GetExclusionsForSource(const std::shared_ptr<LabelSource>& source) const;
  // Whether an exclusion region of `source` contains the ground point.
  bool IsExcluded(const model::Point2D& point, const std::shared_ptr<LabelSource>& source) const;
  // Whether the ground footprint of one of the label's screen regions, taken in order, meets
  // an exclusion region of its feature's source; a region reaching above the horizon ends the
  // test: such a label is not excluded.
  bool IsExcluded(const std::shared_ptr<RenderLabel>& label) const;
  // Whether the ground footprint of a screen region (pixels) meets an exclusion region of
  // `source`. A region with a vertex that misses the ground (above the horizon) is never
  // excluded, since it has no footprint to test.
  bool IsLabelGroupExcluded(const std::shared_ptr<model::Region2f>& screen_region,
                            const std::shared_ptr<LabelSource>& source) const;
  // Replaces every exclusion with the pairs, in order.
  void PopulateExcludedRegions(
      const std::vector<
          std::pair<std::shared_ptr<LabelSource>, std::shared_ptr<model::Collidable2D>>>& pairs);
  bool IsRejectedByFilters(const std::shared_ptr<LabelableFeature>& feature) const;

  // Bucket 0 and buckets without a restriction never reserve.
  bool IsFeatureReservableInBucket(uint32_t bucket,
                                   const std::shared_ptr<LabelableFeature>& feature) const;
  bool IsFeatureReservedInBucket(uint32_t bucket,
                                 const std::shared_ptr<LabelableFeature>& feature) const;
  bool ReserveFeatureInBucket(uint32_t bucket, const std::shared_ptr<LabelableFeature>& feature);
  // Moves every bucket's features between reserved and waiting for the current camera.
  void UpdateBuckets();
  bool BucketReservesOnCollision(uint32_t bucket) const;
  bool InvariableLabelsEnabledOnBucket(uint32_t bucket) const;

 private:
  LabelBucketRestriction* RestrictionFor(uint32_t bucket) const;
};

// How the camera moved, as the OR of these bits: 1 the targets differ, 2 zoomed out, 4 zoomed
// in, 8 the viewing angle fell, 16 it rose, 32 the bearings differ modulo a full turn, 64 the
// look-ahead differs, 128 the centre offset differs. Equal positions give 0.
uint64_t KVTCompareCameraPositions(const CameraPosition& previous, const CameraPosition& current);

}  // namespace kvtcore::vector
