/*
 * Builds the settings record of a labeling pass and answers whether a screen region is blocked.
 * The constructor moves the large arguments into members and derives two values, the transition
 * animation map and the road-label instance limit. IsLabelGroupExcluded then reads just the two
 * zone lists and changes nothing.
 */
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"

#include "corelib/log/check.h"

#include <utility>

namespace vuvizar::labeler {

// A null style tracker is accepted and gives a null animation map.
LabelingParams::LabelingParams(
    float zoom, maps_shared::geom::Camera camera,
    std::unique_ptr<const camera::ProjectionCallbacks> projection,
    ScreenRectangle viewport_rectangle, std::vector<ScreenRectangle> exclusion_zones,
    std::vector<ScreenPolygon> avoidance_regions, bool prepare_missing_bounds,
    ViewportUpdate_LabelScalingBehavior label_scaling_behavior,
    LineLabelFlipStrategy line_label_flip_strategy, const StyleTracker* style_tracker,
    int32_t config_set_id, std::optional<HoveredLabel> hovered_label,
    std::optional<SelectedStateBundle> selected_state, const LabelerOptions* options,
    float projection_scale, bool text_measurements_cleared, bool major_input_change)
    : zoom(zoom), camera(std::move(camera)), projection(std::move(projection)),
      viewport_rectangle(viewport_rectangle), exclusion_zones(std::move(exclusion_zones)),
      avoidance_regions(std::move(avoidance_regions)),
      prepare_missing_bounds(prepare_missing_bounds),
      label_scaling_behavior(label_scaling_behavior),
      line_label_flip_strategy(line_label_flip_strategy), style_tracker(style_tracker),
      transition_animation_map(style_tracker != nullptr ? style_tracker->GetTransitionAnimationMap()
                                                        : nullptr),
      config_set_id(config_set_id), hovered_label(std::move(hovered_label)),
      selected_state(std::move(selected_state)), options(options),
      projection_scale(projection_scale), text_measurements_cleared(text_measurements_cleared),
      major_input_change(major_input_change) {
  // In this body the parameter names hide the members, and the `camera` parameter has already been
  // moved from; the tilt below must therefore be read through this->camera.
  const LabelerOptions* labeler_options = options;
  CHECK(labeler_options != nullptr);
  // The limit applies in every view, or (field 23) only in tilted ones.
  if (options->has_max_instances_per_road_label() && options->max_instances_per_road_label() != 0 &&
      (!options->only_limit_duplicates_in_tilted_views() || this->camera.rotation().tilt() > 0)) {
    // A limit of 3 for tilted views is stored at tilt 30 and left empty at tilt 0. A configured 0
    // also leaves it empty, so it means no limit rather than no labels.
    max_instances_per_road_label = static_cast<int>(options->max_instances_per_road_label());
  }
}

// Exclusion zones count for every caller; empty lists exclude nothing.
bool LabelingParams::IsLabelGroupExcluded(const Region<ScreenPoint>& region,
                                          bool also_avoidance) const {
  for (const ScreenRectangle& zone : exclusion_zones) {
    if (region.IntersectsRegion(zone)) return true;
  }
  // Past this point no exclusion zone was hit, so the avoidance regions alone decide.
  if (!also_avoidance) return false;
  for (const ScreenPolygon& avoid : avoidance_regions) {
    if (region.IntersectsRegion(avoid)) return true;
  }
  return false;
}

}  // namespace vuvizar::labeler
