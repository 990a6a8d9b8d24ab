/*
 * Builds render labels from point and line features, with the style objects supplying groups,
 * settings and text. Both prepare functions fill the caller's label slot and leave it null when a
 * step fails, so a later call with the same slot tries again from the start. Lines also have a
 * separate placement check that builds nothing; it shares the style and line lookups with the line
 * preparer, which repeats them and does not rely on the check having run.
 */
#include "Vector/labeling/feature_labeler/label_candidate_preparer.h"

#include "Vector/labels/label_camera.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/tile/KVTPointOfInterest.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvtcore::vector {

namespace {

// The feature's line; an index outside the label's lines stands for the first.
std::shared_ptr<const KVTPolyline2D> FeatureLine(const LineLabelableFeature& feature) {
  if (feature.line_label == nullptr) return nullptr;
  const KVTPolylines& lines = feature.line_label->lines();
  if (lines.empty()) return nullptr;
  // With three lines, index 2 picks the third, while -1 and 3 both pick the first. The sign is
  // tested before the cast to an unsigned type.
  const size_t i = feature.line_index >= 0 && static_cast<size_t>(feature.line_index) < lines.size()
                       ? static_cast<size_t>(feature.line_index)
                       : 0;
  return lines[i];
}

// When the feature has no line label or no groups, settings is left untouched; otherwise it
// receives the lookup's result, even an empty one.
bool HasUsableStyle(const LineLabelableFeature& feature, const LabelCamera& camera,
                    LineLabelStyles& styles,
                    std::optional<RenderLineLabel::Settings>* settings = nullptr) {
  if (feature.line_label == nullptr || feature.line_label->labelGroups().empty()) return false;
  std::optional<RenderLineLabel::Settings> s =
      styles.LabelSettings(feature, StyleZoom(camera.zoom()));
  // Read before the move, so the answer never depends on a moved-from object.
  const bool usable = s.has_value();
  if (settings != nullptr) *settings = std::move(s);
  return usable;
}

}  // namespace

void PreparePointLabelCandidate(const std::shared_ptr<const POILabelableFeature>& shared_feature,
                                const LabelCamera& camera, int group_setting,
                                PointLabelStyles& styles, const model::Alignment* preferred,
                                std::shared_ptr<RenderPointLabel>* label, bool* changed,
                                bool perspective_scaling) {
  *changed = false;
  // An existing label needs only the camera, so this comes before the null check on the feature,
  // and the other arguments are ignored.
  if (*label != nullptr) {
    *changed = (*label)->ReconfigureGroupsForNearestKeyZoom(camera.zoom());
    return;
  }
  if (shared_feature == nullptr) return;
  const POILabelableFeature& feature = *shared_feature;
  const KVTPointOfInterest* poi = feature.point_of_interest().get();
  if (poi == nullptr || poi->absolutePositions().empty()) return;
  const float zoom = camera.zoom();
  const float text_scale = camera.pixel_scale();
  const float icon_scale = camera.render_scale();
  // Icon scale goes before text scale. Both are floats, so swapping them would still compile.
  std::unique_ptr<RenderLabelGroup> primary = styles.MakeGroup(
      feature, poi->primaryLabelGroup(), zoom, icon_scale, text_scale, group_setting);
  if (primary == nullptr || primary->rows().empty()) return;
  std::unique_ptr<RenderLabelGroup> secondary;
  if (!poi->secondaryLabelGroup().empty()) {
    secondary = styles.MakeGroup(feature, poi->secondaryLabelGroup(), zoom, icon_scale, text_scale,
                                 group_setting);
    // A secondary group without rows is treated as absent, and the label is made from the primary
    // group alone.
    if (secondary != nullptr && secondary->rows().empty()) secondary.reset();
  }
  const int32_t style_zoom = StyleZoom(zoom);
  // Stays empty without a secondary group, as there is nothing to place at another side.
  std::vector<model::Alignment> alternatives;
  if (secondary != nullptr) {
    alternatives = RenderPointLabel::MakeSecondaryAlignments(
        preferred, poi->relativePositions(), styles.SecondaryGroupAlignments(feature, style_zoom));
  }
  const model::AbsolutePosition& first = poi->absolutePositions().front();
  *label = RenderPointLabel::CreateLabel(
      {first.position, first.rotation}, text_scale, std::move(primary), std::move(secondary),
      poi->isSecondaryLabelOptional(), std::move(alternatives), poi->primaryRelativePosition(),
      // Resolved by the label's first camera update, within this call.
      [&styles, &feature](int32_t zoom, const KVTStyleTransformTags* tags) {
        // Uses the zoom passed in by the label, which hides the outer float of the same name.
        return styles.LayoutStyle(feature, zoom, tags);
      },
      poi->isPlaceholder(), camera, perspective_scaling);
  // Creation can fail, and the setters below need a label.
  if (*label == nullptr) return;
  (*label)->set_feature(shared_feature);
  (*label)->set_entity_resources(styles.entity_resources());
  (*label)->set_logging_type(static_cast<uint32_t>(poi->veType()));
}

int32_t ValidateLineLabelForPlacement(const LineLabelableFeature& feature,
                                      const LabelCamera& camera, const model::Rectangle2f& viewport,
                                      LineLabelStyles& styles) {
  // A missing line gives 1000 as well, just like a missing style; 2 is kept for lines that have
  // both but fail the viewport test.
  if (!HasUsableStyle(feature, camera, styles)) return 1000;
  const std::shared_ptr<const KVTPolyline2D> line = FeatureLine(feature);
  if (line == nullptr) return 1000;
  const model::Rectangle2D& box = line->bound2D();
  const std::optional<math::Vector2f> low = camera.ScreenPointPx(box.min_point());
  const std::optional<math::Vector2f> high = camera.ScreenPointPx(box.max_point());
  // One corner that does not project is enough to reject the line, since the screen rectangle
  // needs both.
  if (!low.has_value() || !high.has_value()) return 2;
  return model::Rectangle2f(std::vector<math::Vector2f>{*low, *high}).IntersectsRectangle(viewport)
             ? 0
             : 2;
}

void PrepareLineLabelCandidate(const std::shared_ptr<const LineLabelableFeature>& shared_feature,
                               const LabelCamera& camera, LineLabelStyles& styles,
                               std::shared_ptr<RenderLineLabel>* label, bool* changed) {
  *changed = false;
  // A label that already exists is left exactly as it is, whatever the camera's zoom.
  if (*label != nullptr || shared_feature == nullptr) return;
  const LineLabelableFeature& feature = *shared_feature;
  std::optional<RenderLineLabel::Settings> settings;
  if (!HasUsableStyle(feature, camera, styles, &settings)) return;
  std::shared_ptr<const KVTPolyline2D> line = FeatureLine(feature);
  if (line == nullptr) return;
  // Built in a local first and stored in the caller's slot only at the end, so a failed fit never
  // leaves a half-made label there.
  auto made = std::make_shared<RenderLineLabel>(*settings);
  made->set_line(std::move(line), styles.ContentLength(feature, *settings));
  if (std::optional<RenderLineLabel::TextLook> look =
          styles.TextLook(feature, StyleZoom(camera.zoom()))) {
    made->set_text(std::move(*look));
  }
  std::unique_ptr<RenderLabelGroup> shield =
      styles.MakeShieldGroup(feature, camera.zoom(), camera.render_scale(), camera.pixel_scale());
  // The shield is optional: a null group or one without rows leaves the label with its line and
  // any text.
  if (shield != nullptr && !shield->rows().empty()) made->set_label_group(std::move(shield));
  // Runs after the line, text and shield are set, so the label has its content when it meets the
  // camera. On failure the new label is discarded.
  if (!made->UpdateCamera(camera)) return;
  made->set_feature(shared_feature);
  made->set_entity_resources(styles.entity_resources());
  *label = std::move(made);
}

}  // namespace kvtcore::vector
