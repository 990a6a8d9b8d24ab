#pragma once

// kvtcore::vector::CalloutLabelableFeature: a callout as the labeling road sees it. The legacy
// callout manager wraps each callout in one and files it with the labels provider as a callout
// feature; on the labeling thread the facade asks it to prepare its label candidate: an image
// label that its positioner places with the callout's strategy. Callouts never pass through
// the placement engine.
//
// Threads: made on the main thread; PrepareLabelCandidate runs on the "Map Labeler" thread
// under the facade's callout mutex.

#include "Vector/labels/callout_positioner.h"
#include "Vector/render_tiles/labelable_feature.h"

#include <cstdint>
#include <memory>

class KVTCallout;

namespace kvtcore::vector {

class CalloutSharedState;
class LabelSource;
class LabelPlacementCandidate;
class RenderImageLabel;
struct LabelingParams;

class CalloutLabelableFeature : public LabelableFeature {
 public:
  CalloutLabelableFeature(std::shared_ptr<KVTCallout> callout,
                          std::weak_ptr<CalloutSharedState> shared_state,
                          std::shared_ptr<LabelSource> label_source);

  // The callout, which a tap on its label reports.
  std::shared_ptr<platform::foundation::Object> feature() const override;
  const std::shared_ptr<KVTCallout>& callout() const { return callout_; }
  // The callout model's labeling identifier; 0 without one.
  uint64_t fprint() const override;
  // The model's vehicle token, when it has one.
  std::optional<std::string> vehicle_token() const;

  // Updates `candidate` when it is this callout's image label, or else makes a new image label
  // into it, for this pass; `changed` tells whether an existing label changed in a way the
  // renderer must hear of.
  void PrepareLabelCandidate(const std::shared_ptr<CalloutLabelableFeature>& self,
                             const LabelingParams& params, uint32_t pass,
                             std::shared_ptr<LabelPlacementCandidate>& candidate, bool& changed);

 private:
  bool UpdateLabelForCallout(const std::shared_ptr<RenderImageLabel>& label, uint32_t pass,
                             const LabelingParams& params);

  const std::shared_ptr<KVTCallout> callout_;
  CalloutPositioner positioner_;
  const bool ignore_strategy_ground_position_;
};

}  // namespace kvtcore::vector
