#pragma once

// How the feature labeler turns labelable features into render labels. A point feature's render
// point label is made on its first placement and afterwards only brought to the style
// breakpoint of the camera's zoom. A line feature is first checked for a usable style and a
// line that reaches the viewport, and gets a render line label fitted to its projected line.
// Turning a tile's label groups into render elements and settings needs the style table and
// the resource and text machinery of the host, which PointLabelStyles and LineLabelStyles
// supply (the tile model's styles of tile_label_styles.h, or a test's fixture).
//
// Failure: a point without a primary group that has rows, without an absolute position, or
// whose anchor does not project gets no label, and so does a line without a usable style or a
// line that cannot be projected or fitted; nothing is reported.
//
// Thread safety: runs on the labeling thread, which owns the label.

#include "Vector/labels/render_line_label.h"
#include "Vector/labels/render_point_label.h"
#include "model/geometry/rectangle2f.h"
#include "model/style/alignment.h"
#include "model/tile/label_group.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVTEntityResources;

namespace kvtcore::vector {

class LabelCamera;
class LineLabelableFeature;
class POILabelableFeature;

class PointLabelStyles {
 public:
  virtual ~PointLabelStyles() = default;
  // The render group of one of the point's label groups, or null when it cannot be built;
  // `layout_option` is the labeling params' group setting, which the group keeps.
  virtual std::unique_ptr<RenderLabelGroup> MakeGroup(const POILabelableFeature& feature,
                                                      const model::LabelGroup& group, float zoom,
                                                      float icon_scale, float text_scale,
                                                      int32_t layout_option) = 0;
  // The alternatives the feature's style offers its secondary group at `zoom`.
  virtual std::vector<model::Alignment> SecondaryGroupAlignments(const POILabelableFeature& feature,
                                                                 int32_t zoom) = 0;
  // The style that positions the point's groups at `zoom`, resolved with `tags` (may be null):
  // the point's style, or its own layout style when it has a valid one apart from its style.
  virtual RenderPointLabel::LayoutStyle LayoutStyle(const POILabelableFeature& feature,
                                                    int32_t zoom,
                                                    const KVTStyleTransformTags* tags) = 0;
  // What the labels make their own entities with; none, and they make none, by default.
  virtual std::shared_ptr<KVTEntityResources> entity_resources() { return nullptr; }
};

// Makes `*label` (showing `feature`) when it is null, else reconfigures it for the camera's
// zoom; `*changed` says whether an existing label's content changed. A new label's groups take
// `group_setting` (the labeling params') as their layout option, and the label scales with the
// perspective when `perspective_scaling` (while navigating).
void PreparePointLabelCandidate(const std::shared_ptr<const POILabelableFeature>& feature,
                                const LabelCamera& camera, int group_setting,
                                PointLabelStyles& styles, const model::Alignment* preferred,
                                std::shared_ptr<RenderPointLabel>* label, bool* changed,
                                bool perspective_scaling = false);

class LineLabelStyles {
 public:
  virtual ~LineLabelStyles() = default;
  // The label's settings from the style of its first group at `zoom`; nothing when that style
  // has neither a text style nor an icon.
  virtual std::optional<RenderLineLabel::Settings>
  LabelSettings(const LineLabelableFeature& feature, int32_t zoom) = 0;
  // Pixels along the line that the text takes.
  virtual float ContentLength(const LineLabelableFeature& feature,
                              const RenderLineLabel::Settings& settings) = 0;
  // The text drawn along the line, when the style has a text style; none by default.
  virtual std::optional<RenderLineLabel::TextLook> TextLook(const LineLabelableFeature& feature,
                                                            int32_t zoom) {
    return std::nullopt;
  }
  // The shield drawn on the line when the style has an icon; null otherwise.
  virtual std::unique_ptr<RenderLabelGroup> MakeShieldGroup(const LineLabelableFeature& feature,
                                                            float zoom, float icon_scale,
                                                            float text_scale) {
    return nullptr;
  }
  // What the labels make their own entities with; none, and they make none, by default.
  virtual std::shared_ptr<KVTEntityResources> entity_resources() { return nullptr; }
};

// 0 when the line may be placed; 1000 without a group or a usable style, 2 when the line's
// bounding box does not project or misses `viewport`.
int32_t ValidateLineLabelForPlacement(const LineLabelableFeature& feature,
                                      const LabelCamera& camera, const model::Rectangle2f& viewport,
                                      LineLabelStyles& styles);

// Makes `*label` when it is null; a made label keeps its fitted line until the next camera
// update. `*changed` is always false: a line label's content does not follow the zoom.
void PrepareLineLabelCandidate(const std::shared_ptr<const LineLabelableFeature>& feature,
                               const LabelCamera& camera, LineLabelStyles& styles,
                               std::shared_ptr<RenderLineLabel>* label, bool* changed);

}  // namespace kvtcore::vector
