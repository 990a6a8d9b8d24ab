#include "Vector/labeling/feature_labeler/label_candidate_preparer.h"

#include "Vector/labels/label_camera.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/tile/KVTPointOfInterest.h"

#include <cmath>
#include <utility>

namespace kvtcore::vector {

void PreparePointLabelCandidate(const POILabelableFeature& feature, const LabelCamera& camera,
                                PointLabelStyles& styles, const model::Alignment* preferred,
                                std::shared_ptr<RenderPointLabel>* label, bool* changed) {
  *changed = false;
  if (*label != nullptr) {
    *changed = (*label)->ReconfigureGroupsForNearestKeyZoom(camera.zoom());
    return;
  }
  const KVTPointOfInterest* poi = feature.poi.get();
  if (poi == nullptr || poi->absolutePositions().empty()) return;
  const float zoom = camera.zoom();
  const float text_scale = camera.pixel_scale();
  const float icon_scale = camera.render_scale();
  std::unique_ptr<RenderLabelGroup> primary =
      styles.MakeGroup(feature, poi->primaryLabelGroup(), zoom, icon_scale, text_scale);
  if (primary == nullptr || primary->rows().empty()) return;
  std::unique_ptr<RenderLabelGroup> secondary;
  if (!poi->secondaryLabelGroup().empty()) {
    secondary = styles.MakeGroup(feature, poi->secondaryLabelGroup(), zoom, icon_scale, text_scale);
    if (secondary != nullptr && secondary->rows().empty()) secondary.reset();
  }
  // A zoom that is not a number would make the integer style zoom undefined.
  const int32_t style_zoom = std::isfinite(zoom) ? static_cast<int32_t>(zoom) : 0;
  std::vector<model::Alignment> alternatives;
  if (secondary != nullptr) {
    alternatives = RenderPointLabel::MakeSecondaryAlignments(
        preferred, poi->relativePositions(), styles.SecondaryGroupAlignments(feature, style_zoom));
  }
  const model::AbsolutePosition& first = poi->absolutePositions().front();
  *label = RenderPointLabel::CreateLabel(
      {first.position, first.rotation}, text_scale, std::move(primary), std::move(secondary),
      poi->isSecondaryLabelOptional(), std::move(alternatives), poi->primaryRelativePosition(),
      styles.LayoutStyle(feature, style_zoom), poi->isPlaceholder(), camera);
}

}  // namespace kvtcore::vector
