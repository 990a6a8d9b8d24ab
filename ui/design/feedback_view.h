#pragma once

// KVTx_VKCFeedbackView and KVTx_VKCFeedbackLayer: what the ink and ripple views and their layers
// share. A feedback layer draws one touch's feedback and knows whether its animated start still
// runs. A feedback view is a transparent, non-interactive view laid over a control and resized
// with it, found among the control's subviews or added to it; bounded feedback is masked by a
// shape layer that takes the superview layer's shadow path and follows a running size animation
// of the superview (the view's `PendingAnimation`, made by MaskPathPendingAnimation); a trait
// change runs the view's block; its layers' animation events reach the view's delegate. `Self`
// is the concrete view.
//
// Thread safety: main thread only.

#include "platform/quartzcore/shape_layer.h"
#include "platform/uikit/view.h"
#include "ui/design/shadow_layer.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::coregraphics {
class Color;
}  // namespace platform::coregraphics
namespace platform::uikit {
class Color;
class TraitCollection;
}  // namespace platform::uikit

// The colour a feedback layer is filled with: the colour's own, or none.
std::shared_ptr<const platform::coregraphics::Color>
FeedbackFillColor(const std::shared_ptr<const platform::uikit::Color>& color);

// For "path" and "shadowPath" of a mask layer whose delegate is `view`: the action that moves
// the mask with a running size animation of the view's superview (from the presentation
// layer's value to the model value). Other keys: none.
std::optional<KVTx_VKCPendingAnimation> MaskPathPendingAnimation(platform::uikit::View& view,
                                                                 platform::quartzcore::Layer& layer,
                                                                 std::string_view key);

template <typename Self>
class KVTx_VKCFeedbackLayer : public platform::quartzcore::ShapeLayer {
 public:
  static std::shared_ptr<Self> init() { return std::make_shared<Self>(); }

  // From an animated start until it has finished.
  bool isStartAnimationActive() const { return start_animation_active_; }

 protected:
  std::shared_ptr<Layer> makeLayerOfSameClass() const override { return init(); }

  bool start_animation_active_ = false;
};

// `PendingAnimation` is the view's own name for the mask-path action.
template <typename Self, typename PendingAnimation>
class KVTx_VKCFeedbackView : public platform::uikit::View {
 public:
  std::function<void(Self&, const platform::uikit::TraitCollection*)> traitCollectionDidChangeBlock;
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& maskLayer() const { return mask_layer_; }

  // The first view of this class among `view`'s subviews, or a new one covering it.
  static std::shared_ptr<Self> injectedViewForView(platform::uikit::View& view) {
    for (const auto& subview : view.subviews()) {
      if (auto feedback = std::dynamic_pointer_cast<Self>(subview)) return feedback;
    }
    auto feedback = Self::initWithFrame(view.bounds());
    view.addSubview(feedback);
    return feedback;
  }

  std::optional<std::shared_ptr<platform::quartzcore::Animation>>
  actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) override {
    if (std::optional<PendingAnimation> pending = MaskPathPendingAnimation(*this, layer, key)) {
      pending->runActionForKey(key, layer);
      // The pending animation did what there is to do; no further action is looked for.
      return std::shared_ptr<platform::quartzcore::Animation>();
    }
    return View::actionForLayer(layer, key);
  }
  void traitCollectionDidChange(const platform::uikit::TraitCollection* previous) override {
    View::traitCollectionDidChange(previous);
    if (traitCollectionDidChangeBlock) traitCollectionDidChangeBlock(self(), previous);
  }

 protected:
  using View::View;
  ~KVTx_VKCFeedbackView() override {
    if (mask_layer_ != nullptr) mask_layer_->setDelegate(nullptr);
  }

  // No touches, and resized with the control it lies over.
  void prepareOverlay() {
    setUserInteractionEnabled(false);
    setAutoresizingMask(platform::uikit::kAutoresizingFlexibleWidth |
                        platform::uikit::kAutoresizingFlexibleHeight);
  }
  // The mask layer, made (with this view as its delegate) on first use.
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& makeMaskLayer() {
    if (mask_layer_ == nullptr) {
      mask_layer_ = platform::quartzcore::ShapeLayer::create();
      mask_layer_->setDelegate(this);
    }
    return mask_layer_;
  }
  // Tells the delegate, when there is one, that `event` happened to this view.
  template <typename Delegate>
  void tellDelegate(const std::weak_ptr<Delegate>& delegate, void (Delegate::*event)(Self&)) {
    if (auto strong = delegate.lock()) ((*strong).*event)(self());
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }

  std::shared_ptr<platform::quartzcore::ShapeLayer> mask_layer_;
};
