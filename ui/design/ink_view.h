#pragma once

// Ink touch feedback: a translucent circle that spreads from the touch point and evaporates when
// the touch ends.
//
// KVTx_VKCInkView is a transparent, non-interactive view laid over a control. Its backing layer
// is the legacy ink layer, which draws the ink by default; with usesLegacyInkRipple off, each
// touch-down adds one KVTx_VKCInkLayer instead. The newest of those is the active ink layer;
// while its spread runs an animated touch-down is ignored.
//
// A bounded ink view is masked by its superview layer's shadow path (when there is one), as every
// feedback view is (feedback_view.h).
//
// Thread safety: main thread only; the spread flag is also guarded by the view's own lock.

#include "platform/coregraphics/geometry.h"
#include "platform/quartzcore/shape_layer.h"
#include "ui/design/feedback_view.h"
#include "ui/design/legacy_ink_layer.h"

#include <functional>
#include <memory>
#include <mutex>

class KVTx_VKCInkLayer;
class KVTx_VKCInkView;

class KVTx_VKCInkLayerDelegate {
 public:
  virtual ~KVTx_VKCInkLayerDelegate() = default;
  virtual void inkLayerAnimationDidStart(KVTx_VKCInkLayer&) {}
  virtual void inkLayerStartAnimationDidFinish(KVTx_VKCInkLayer&) {}
  virtual void inkLayerAnimationDidEnd(KVTx_VKCInkLayer&) {}
};

// One ink spot of the newer kind; its animated start is its spread.
class KVTx_VKCInkLayer : public KVTx_VKCFeedbackLayer<KVTx_VKCInkLayer> {
 public:
  KVTx_VKCInkLayer();

  std::weak_ptr<KVTx_VKCInkLayerDelegate> animationDelegate;
  // Added to the fade-out's begin when the ink ends while still spreading.
  double endAnimationDelay = 0;
  // Half the bounds' diagonal plus 10 points.
  double finalRadius = 0;
  // Above 0 it replaces finalRadius as the ink radius.
  double maxRippleRadius = 0;
  // White 0 with alpha 0.08 by default.
  std::shared_ptr<const platform::uikit::Color> inkColor;

  // Points in the layer's coordinates.
  void startInkAtPoint(platform::coregraphics::Point point, bool animated);
  void endInkAtPoint(platform::coregraphics::Point point, bool animated);
  void changeAnimationAtPoint(platform::coregraphics::Point point);
  void startAnimationAtPoint(platform::coregraphics::Point point) { startInkAtPoint(point, true); }
  void endAnimationAtPoint(platform::coregraphics::Point point) { endInkAtPoint(point, true); }

  void setRadiiWithRect(const platform::coregraphics::Rect& rect);
  void setNeedsLayout() override;

 protected:
  void initWithLayer(const Layer& model) override;
};

class VKCInkViewDelegate {
 public:
  virtual ~VKCInkViewDelegate() = default;
  virtual void inkAnimationDidStart(KVTx_VKCInkView&) {}
  virtual void inkAnimationDidEnd(KVTx_VKCInkView&) {}
};

enum VKCInkStyle { VKCInkStyleBounded = 0, VKCInkStyleUnbounded = 1 };

// The ink view's mask-path action; the shadow layer's pending animation is the same action.
using KVTx_VKCInkPendingAnimation = KVTx_VKCPendingAnimation;

class KVTx_VKCInkView : public KVTx_VKCFeedbackView<KVTx_VKCInkView, KVTx_VKCInkPendingAnimation>,
                        public KVTx_VKCInkLayerDelegate,
                        public KVTx_VKCLegacyInkLayerDelegate {
 public:
  static std::shared_ptr<KVTx_VKCInkView> initWithFrame(const platform::coregraphics::Rect& frame);
  static std::shared_ptr<KVTx_VKCInkView> initWithCoder();
  explicit KVTx_VKCInkView(const platform::coregraphics::Rect& frame);

  // White 0 with alpha 0.14, one instance per process.
  static std::shared_ptr<const platform::uikit::Color> defaultInkColor();
  // The first ink view among `view`'s subviews, or a new one covering it.
  static std::shared_ptr<KVTx_VKCInkView> injectedInkViewForView(platform::uikit::View& view);

  std::shared_ptr<KVTx_VKCLegacyInkLayer> inkLayer() const;

  bool isActiveInkLayerAnimationRunning() const;
  bool usesLegacyInkRipple = true;
  std::weak_ptr<VKCInkViewDelegate> animationDelegate;
  std::function<void()> startInkRippleCompletionBlock;
  std::function<void()> endInkRippleCompletionBlock;
  const std::shared_ptr<KVTx_VKCInkLayer>& activeInkLayer() const { return active_ink_layer_; }

  VKCInkStyle inkStyle() const { return ink_style_; }
  void setInkStyle(VKCInkStyle style);
  std::shared_ptr<const platform::uikit::Color> inkColor() const;
  // Null means defaultInkColor.
  void setInkColor(std::shared_ptr<const platform::uikit::Color> color);
  bool usesCustomInkCenter() const;
  void setUsesCustomInkCenter(bool uses);
  platform::coregraphics::Point customInkCenter() const;
  void setCustomInkCenter(platform::coregraphics::Point center);
  // 0 while shouldIgnoreMaxRippleRadius.
  double maxRippleRadius() const;
  void setMaxRippleRadius(double radius);
  // New-style bounded ink always spans the view.
  bool shouldIgnoreMaxRippleRadius() const;

  // Points in the view's coordinates; completions may be null.
  void startTouchBeganAnimationAtPoint(platform::coregraphics::Point point,
                                       std::function<void()> completion);
  void startTouchEndedAnimationAtPoint(platform::coregraphics::Point point,
                                       std::function<void()> completion);
  void startTouchBeganAtPoint(platform::coregraphics::Point point, bool animated,
                              std::function<void()> completion);
  void startTouchEndAtPoint(platform::coregraphics::Point point, bool animated,
                            std::function<void()> completion);
  void cancelAllAnimationsAnimated(bool animated);

  void legacyInkLayerAnimationDidStart(KVTx_VKCLegacyInkLayer& layer) override;
  void legacyInkLayerAnimationDidEnd(KVTx_VKCLegacyInkLayer& layer) override;
  void inkLayerAnimationDidStart(KVTx_VKCInkLayer& layer) override;
  void inkLayerStartAnimationDidFinish(KVTx_VKCInkLayer& layer) override;
  void inkLayerAnimationDidEnd(KVTx_VKCInkLayer& layer) override;

  void layoutSubviews() override;

 private:
  void commonVKCInkViewInit();

  mutable std::recursive_mutex lock_;
  bool active_ink_layer_animation_running_ = false;
  VKCInkStyle ink_style_ = VKCInkStyleBounded;
  std::shared_ptr<KVTx_VKCInkLayer> active_ink_layer_;
};
