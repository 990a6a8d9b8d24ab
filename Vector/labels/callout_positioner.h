#pragma once

// kvtcore::vector::CalloutPositioner: runs a callout's strategy once per labeling pass against
// the map's shared state and applies the outcome to the callout's render label through a
// RenderCallout: shown at the chosen place with the chosen picture, or hidden. Placed frames go
// into the shared state, so later callouts of the same pass keep clear of them.
//
// RenderImageLabelRenderCallout is the RenderCallout over an image label; it lives for one call
// and remembers whether anything visible changed.
//
// Threads: the "Map Labeler" thread. The shared state is held weakly: once the map is gone,
// positioning does nothing.

#include "Vector/labels/callout_strategy.h"

#include <cstdint>
#include <memory>

namespace kvtcore::vector {

class CalloutSharedState;
class RenderImageLabel;

class RenderCallout {
 public:
  virtual ~RenderCallout() = default;
  virtual CalloutImageLabelState label_state() const = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void SetPosition(const model::Point2D& ground_point, CalloutArrowPosition arrow,
                           const model::Rectangle2f& frame, bool small_size, bool variant) = 0;
};

class RenderImageLabelRenderCallout : public RenderCallout {
 public:
  RenderImageLabelRenderCallout(std::shared_ptr<RenderImageLabel> label,
                                std::shared_ptr<KVTCallout> callout,
                                const RenderCalloutParams* params, bool ignore_ground_position)
      : label_(std::move(label)), callout_(std::move(callout)), params_(params),
        ignore_ground_position_(ignore_ground_position) {}

  CalloutImageLabelState label_state() const override;
  void SetVisible(bool visible) override;
  void SetPosition(const model::Point2D& ground_point, CalloutArrowPosition arrow,
                   const model::Rectangle2f& frame, bool small_size, bool variant) override;
  bool changed() const { return changed_; }

 private:
  bool changed_ = false;
  const std::shared_ptr<RenderImageLabel> label_;
  const std::shared_ptr<KVTCallout> callout_;
  const RenderCalloutParams* const params_;
  const bool ignore_ground_position_;
};

class CalloutPositioner {
 public:
  explicit CalloutPositioner(std::weak_ptr<CalloutSharedState> shared_state)
      : shared_state_(std::move(shared_state)) {}
  virtual ~CalloutPositioner() = default;

  virtual void UpdateForCallout(RenderCallout* render_callout,
                                const std::shared_ptr<KVTCallout>& callout, uint32_t pass,
                                const RenderCalloutParams& params);

 private:
  std::weak_ptr<CalloutSharedState> shared_state_;
};

}  // namespace kvtcore::vector
