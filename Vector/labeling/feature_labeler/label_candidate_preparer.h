#pragma once

// kvtcore::vector::PreparePointLabelCandidate: the render point label of a point feature, made
// on the feature's first placement and afterwards only brought to the style breakpoint of the
// camera's zoom. Turning a tile's label group into render elements needs the style table and
// the resource and text machinery of the host, which a PointLabelStyles supplies (the tile
// model's styles, or a test's fixture).
//
// Failure: a point without a primary group that has rows, without an absolute position, or
// whose anchor does not project gets no label; nothing is reported.
//
// Thread safety: runs on the labeling thread, which owns the label.

#include "Vector/labels/render_point_label.h"
#include "model/style/alignment.h"
#include "model/tile/label_group.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {

class LabelCamera;
class POILabelableFeature;

class PointLabelStyles {
 public:
  virtual ~PointLabelStyles() = default;
  // The render group of one of the point's label groups, or null when it cannot be built.
  virtual std::unique_ptr<RenderLabelGroup> MakeGroup(const POILabelableFeature& feature,
                                                      const model::LabelGroup& group, float zoom,
                                                      float icon_scale, float text_scale) = 0;
  // The alternatives the feature's style offers its secondary group at `zoom`.
  virtual std::vector<model::Alignment> SecondaryGroupAlignments(const POILabelableFeature& feature,
                                                                 int32_t zoom) = 0;
  virtual RenderPointLabel::LayoutStyle LayoutStyle(const POILabelableFeature& feature,
                                                    int32_t zoom) = 0;
};

// Makes `*label` when it is null, else reconfigures it for the camera's zoom; `*changed` says
// whether an existing label's content changed.
void PreparePointLabelCandidate(const POILabelableFeature& feature, const LabelCamera& camera,
                                PointLabelStyles& styles, const model::Alignment* preferred,
                                std::shared_ptr<RenderPointLabel>* label, bool* changed);

}  // namespace kvtcore::vector
