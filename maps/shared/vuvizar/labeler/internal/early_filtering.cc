/*
 * Judges each candidate on its own and erases the failing ones from the vector passed in. The
 * annotations are first sorted into boosts and style modifications and their targets gathered
 * once, so the test of a candidate only looks them up. Zoom is tested before style, and each test
 * has its own kind of annotation that can overrule it. The function keeps no state between calls.
 */
#include "maps/shared/vuvizar/labeler/internal/early_filtering.h"

#include "maps/shared/vuvizar/labeler/internal/annotations_applier.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_style_lookup.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <algorithm>
#include <cmath>

namespace vuvizar::labeler {
namespace {

// A minimum equal to the tile's own integer zoom shows one level earlier, as the tile's labels
// do while its children load.
float LowerAtTileZoom(float min_zoom, float tile_integer_zoom) {
  // With a tile at integer zoom 14, a minimum of 112 eighths is exactly 14 and becomes 13, while
  // 113 eighths is 14.125 and stays.
  return min_zoom == tile_integer_zoom ? min_zoom - 1.0f : min_zoom;
}

bool IsVisibleAtZoom(const RenderOpInfo& info, float zoom) {
  // Without a tile coordinate the base is 0, so the additional zoom alone is the minimum.
  const float tile_zoom = info.tile_coord() ? info.tile_coord()->CameraZoom() : 0.0f;
  const float integer_zoom = std::trunc(tile_zoom);
  if (LowerAtTileZoom(tile_zoom + info.GetMinAdditionalZoom(), integer_zoom) <= zoom) return true;
  const dive_raved_client::LabelRenderOp* op = info.label_render_op().get();
  if (op == nullptr) return false;
  // One representation in range is enough to keep the candidate; an op with no representations
  // gives false here.
  return std::any_of(op->representation_placement_instruction().begin(),
                     op->representation_placement_instruction().end(), [&](const auto& r) {
                       return LowerAtTileZoom(r.min_zoom_eighths() * 0.125f, integer_zoom) <= zoom;
                     });
}

}  // namespace

std::vector<LabelCandidate*>
RunEarlyFiltering(std::vector<LabelCandidate*> candidates,
                  std::span<const AnnotationOpInfo> annotations, float zoom,
                  const StyleTracker& tracker, zvk::optional_ref<const SelectedLabel> selected,
                  std::optional<LabelCandidateBundleId> selected_bundle,
                  const AnnotationsApplier& applier, int32_t config_set_id) {
  std::vector<AnnotationOpInfo> boosts;
  std::vector<AnnotationOpInfo> style_modifications;
  for (const AnnotationOpInfo& entry : annotations) {
    if (entry.annotation->content().has_label_boost()) boosts.push_back(entry);
    if (entry.annotation->content().has_style_modification()) {
      style_modifications.push_back(entry);
    }
  }
  const TargetedAnnotations targeted_boosts = GatherTargetedAnnotations(boosts, zoom);
  const TargetedAnnotations targeted_styles =
      style_modifications.empty() ? TargetedAnnotations{}
                                  : GatherTargetedAnnotations(style_modifications, zoom);

  const auto keep = [&](const LabelCandidate* c) {
    const RenderOpInfo& info = c->GetRenderOpInfo();
    // This comes before the zoom test, so a selected label also stays below its minimum zoom.
    if (IsLabelSelected(selected, selected_bundle, info)) return true;
    // The applier is asked only after the zoom test fails. A boost lifts the zoom test alone: the
    // candidate still has to pass the style test below.
    if (!IsVisibleAtZoom(info, zoom) &&
        (boosts.empty() || !applier.HasBoostingAnnotation(*c, targeted_boosts))) {
      return false;
    }
    if (info.GetPrimaryGroup() == nullptr || c->IsMultiRepresentation()) return true;
    if (IsShownByStyle(info, tracker, config_set_id, zoom)) return true;
    return !style_modifications.empty() &&
           IsTargetedByAnyAnnotation(info, targeted_styles, tracker, zoom);
  };
  std::erase_if(candidates, [&](const LabelCandidate* c) { return !keep(c); });
  return candidates;
}

}  // namespace vuvizar::labeler
