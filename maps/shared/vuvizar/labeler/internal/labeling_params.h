#pragma once

// The records that carry one labeling pass's settings to every part that lays out, tests or
// emits a label: LabelingParams (built once per pass), LabelingJob (the whole input of one
// placement pass), the selected-label records and the settings of callout measurement. Plain
// records on the labeling thread; the pointers they hold are not owned and must outlive them.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/polygon.h"
#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vuvizar {

// How line labels flip to stay readable; any value the host sends is kept.
enum class LineLabelFlipStrategy : int32_t {};

}  // namespace vuvizar

namespace vuvizar::labeler {

class LabelCandidate;
class BucketRestrictionsTracker;

using ScreenPoint = KVTx_lumen::math::TVec2<float>;
using ScreenRectangle = Rectangle<ScreenPoint>;
using ScreenPolygon = Polygon<ScreenPoint>;

// Style ids of the selected state, from named styles 145, 146, 147 and 338.
struct SelectedStateStyle {
  int32_t non_text_element = 0;
  int32_t title_text = 0;
  int32_t other_text = 0;
  int32_t overall = 0;
  EpochResourcesIdentifier epoch;
};

// The selected label's own styles, in the order of SelectedStateStyle.
struct SelectedLabelStyle {
  dive_raved_client::LabelStyle non_text_element;
  dive_raved_client::LabelStyle title_text;
  dive_raved_client::LabelStyle other_text;
  dive_raved_client::LabelStyle overall;
};

struct SelectedStateBundle {
  SelectedLabel selected_label;
  std::optional<SelectedStateStyle> selected_state_style;
  std::optional<SelectedLabelStyle> selected_label_style;
  // The bundle injected for the selected label's fallback label.
  std::optional<LabelCandidateBundleId> selected_bundle_id;
};

struct LabelingParams {
  // Copies every argument into its member; the transition animation map comes from the style
  // tracker, the road-label instance limit from options fields 22 and 23 and the camera's tilt.
  // A null `options` is a fatal error.
  LabelingParams(float zoom, maps_shared::geom::Camera camera,
                 std::unique_ptr<const camera::ProjectionCallbacks> projection,
                 ScreenRectangle viewport_rectangle, std::vector<ScreenRectangle> exclusion_zones,
                 std::vector<ScreenPolygon> avoidance_regions, bool prepare_missing_bounds,
                 ViewportUpdate_LabelScalingBehavior label_scaling_behavior,
                 LineLabelFlipStrategy line_label_flip_strategy, const StyleTracker* style_tracker,
                 int32_t config_set_id, std::optional<HoveredLabel> hovered_label,
                 std::optional<SelectedStateBundle> selected_state, const LabelerOptions* options,
                 float projection_scale, bool text_measurements_cleared, bool major_input_change);

  // Touches an exclusion zone, or (when asked) an avoidance region; touching counts.
  bool IsLabelGroupExcluded(const Region<ScreenPoint>& region, bool also_avoidance) const;

  float zoom;
  maps_shared::geom::Camera camera;
  std::unique_ptr<const camera::ProjectionCallbacks> projection;
  ScreenRectangle viewport_rectangle;
  std::vector<ScreenRectangle> exclusion_zones;
  std::vector<ScreenPolygon> avoidance_regions;
  // False: the placement runner refuses a candidate without labeling bounds instead of
  // preparing them.
  bool prepare_missing_bounds;
  ViewportUpdate_LabelScalingBehavior label_scaling_behavior;
  LineLabelFlipStrategy line_label_flip_strategy;
  const StyleTracker* style_tracker;
  const StyleTracker::TransitionAnimationMap* transition_animation_map;
  int32_t config_set_id;
  std::optional<HoveredLabel> hovered_label;
  std::optional<SelectedStateBundle> selected_state;
  const LabelerOptions* options;
  float projection_scale;
  bool text_measurements_cleared;
  bool major_input_change;
  std::optional<int> max_instances_per_road_label;
};

// The input of one placement pass.
struct LabelingJob {
  // Sorted into the engine's total order.
  std::vector<LabelCandidate*> candidates;
  LabelingParams params;
  BucketRestrictionsTracker* bucket_restrictions_tracker = nullptr;
  std::vector<int32_t> annotation_experiments_to_log;
};

// The settings of callout measurement and callout layout.
struct CalloutParams {
  float zoom = 0;
  const StyleTracker* style_tracker = nullptr;  // never null in use
  int32_t config_set_id = 0;
  const LabelerOptions* options = nullptr;
};

}  // namespace vuvizar::labeler
