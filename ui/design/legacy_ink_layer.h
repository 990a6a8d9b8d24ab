#pragma once

// The legacy ink layer: the first-generation ink of the design-system controls. While a touch is
// down a background tint fades in (and, for unbounded ink, a foreground circle rushes from the
// touch point to the centre); when the touch ends the foreground circle spreads and fades while
// the tint fades away (evaporation).
//
// Every spread makes one background and one foreground ripple, both sublayers of the composite
// ripple, a square centred on the layer and masked to a circle of the ink radius R. A ripple
// reports back when its last animation stopped (or its non-animated exit completed); the layer
// then drops it and, once no ripple is left, tells its delegate that the ink ended.
//
// Thread safety: main thread only; completions arrive through transaction completions.

#include "platform/coregraphics/geometry.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/shape_layer.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::quartzcore {
class MediaTimingFunction;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

class KVTx_VKCLegacyInkLayer;
class KVTx_VKCLegacyInkLayerRipple;

class KVTx_VKCLegacyInkLayerDelegate {
 public:
  virtual ~KVTx_VKCLegacyInkLayerDelegate() = default;
  virtual void legacyInkLayerAnimationDidStart(KVTx_VKCLegacyInkLayer& layer) { (void)layer; }
  virtual void legacyInkLayerAnimationDidEnd(KVTx_VKCLegacyInkLayer& layer) { (void)layer; }
};

// What a ripple tells the layer it belongs to.
class KVTx_VKCLegacyInkLayerRippleDelegate : public KVTx_VKCLegacyInkLayerDelegate {
 public:
  virtual void animationDidStart(KVTx_VKCLegacyInkLayerRipple& ripple) = 0;
  // `animation` is null for a non-animated exit.
  virtual void animationDidStop(const platform::quartzcore::Animation* animation,
                                KVTx_VKCLegacyInkLayerRipple& ripple, bool finished) = 0;
};

enum VKCLegacyInkRippleState {
  VKCLegacyInkRippleStateNone = 0,
  VKCLegacyInkRippleStateSpreading = 1,
  VKCLegacyInkRippleStateEvaporating = 2,
  // After a reset; a later exit does not leave it, and it suppresses pending completions.
  VKCLegacyInkRippleStateCancelled = 3,
};

class KVTx_VKCLegacyInkLayerRipple : public platform::quartzcore::ShapeLayer {
 public:
  KVTx_VKCLegacyInkLayerRipple();
  ~KVTx_VKCLegacyInkLayerRipple() override;

  // While true (at creation and after the animations were removed) stops are not reported.
  bool isAnimationCleared() const { return animationCleared; }

  bool animationCleared = true;
  bool bounded = false;
  std::weak_ptr<KVTx_VKCLegacyInkLayerRippleDelegate> animationDelegate;
  // The composite ripple the ripple is added to.
  std::weak_ptr<platform::quartzcore::Layer> inkLayer;
  double radius = 0;
  VKCLegacyInkRippleState rippleState = VKCLegacyInkRippleStateNone;
  std::shared_ptr<const platform::uikit::Color> color;
  // In the legacy ink layer's coordinates.
  platform::coregraphics::Point point;
  // The legacy ink layer's bounds at spread time.
  platform::coregraphics::Rect targetFrame;

  // Fill colour, a square of twice the radius at the origin and the circle inside it.
  virtual void setupRipple();
  void enter();
  void exit();

  // Linear keyframe animations, filling forwards and kept on completion; duration left to the
  // caller.
  static std::shared_ptr<platform::quartzcore::KeyframeAnimation>
  opacityAnimWithValues(const std::vector<double>& values, const std::vector<double>& times);
  static std::shared_ptr<platform::quartzcore::KeyframeAnimation>
  scaleAnimWithValues(const std::vector<double>& values, const std::vector<double>& times);
  // Along the line from `from` to `to`.
  static std::shared_ptr<platform::quartzcore::KeyframeAnimation>
  positionAnimWithPath(platform::coregraphics::Point from, platform::coregraphics::Point to,
                       double duration,
                       std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timing);
  static std::shared_ptr<const platform::quartzcore::MediaTimingFunction> logDecelerateEasing();

  void animationDidStop(const platform::quartzcore::Animation& animation, bool finished);

 protected:
  // An animation delegate that reaches the ripple weakly, so an animation kept on the ripple
  // does not keep the ripple alive.
  std::shared_ptr<platform::quartzcore::AnimationDelegate> stopReporter();
  // Opacity 0 without implicit animation; when the transaction completes the ripple leaves its
  // superlayer and reports a finished stop.
  void exitWithoutAnimation();
  // The translation from the ink layer's coordinates into the composite ripple's.
  platform::coregraphics::Point inkOffset() const;
  double presentedNumber(const char* key);
};

class KVTx_VKCLegacyInkLayerForegroundRipple : public KVTx_VKCLegacyInkLayerRipple {
 public:
  static std::shared_ptr<KVTx_VKCLegacyInkLayerForegroundRipple> init();

  bool useCustomInkCenter = false;
  platform::coregraphics::Point customInkCenter;
  std::shared_ptr<platform::quartzcore::KeyframeAnimation> foregroundOpacityAnim;
  std::shared_ptr<platform::quartzcore::KeyframeAnimation> foregroundPositionAnim;
  std::shared_ptr<platform::quartzcore::KeyframeAnimation> foregroundScaleAnim;

  // Draws its own radius, 315 to 350 points.
  void setupRipple() override;
  void enterWithCompletion(std::function<void()> completion);
  // Cancels: the state becomes cancelled first.
  void exit(bool animated);
  void exit(bool animated, std::function<void()> completion);
  void removeAllAnimations() override;

 private:
  platform::coregraphics::Point inkCenter() const;
  // Adds the opacity, (optionally) position and scale animations in one transaction whose
  // completion runs `completion` unless the ripple was cancelled by then.
  void commitAnimations(std::function<void()> completion, bool withPosition);
};

class KVTx_VKCLegacyInkLayerBackgroundRipple : public KVTx_VKCLegacyInkLayerRipple {
 public:
  static std::shared_ptr<KVTx_VKCLegacyInkLayerBackgroundRipple> init();

  std::shared_ptr<platform::quartzcore::KeyframeAnimation> backgroundOpacityAnim;

  void enter();
  void exit(bool animated);
  void removeAllAnimations() override;
};

class KVTx_VKCLegacyInkLayer : public platform::quartzcore::Layer,
                               public KVTx_VKCLegacyInkLayerRippleDelegate {
 public:
  // Clips to its bounds.
  static std::shared_ptr<KVTx_VKCLegacyInkLayer> init();
  // What decoding makes: decoded sublayers are dropped.
  static std::shared_ptr<KVTx_VKCLegacyInkLayer> initWithCoder();
  KVTx_VKCLegacyInkLayer();

  // White 0 with alpha 0.08, one instance per process.
  static std::shared_ptr<const platform::uikit::Color> defaultInkColor();

  bool isBounded() const { return bounded_; }
  void setBounded(bool bounded) { bounded_ = bounded; }
  bool useCustomInkCenter() const { return use_custom_ink_center_; }
  void setUseCustomInkCenter(bool use) { use_custom_ink_center_ = use; }
  platform::coregraphics::Point customInkCenter() const { return custom_ink_center_; }
  void setCustomInkCenter(platform::coregraphics::Point center) { custom_ink_center_ = center; }
  // From the first ripple's start until the last ripple is gone.
  bool isAnimating() const { return animating_; }
  std::weak_ptr<KVTx_VKCLegacyInkLayerDelegate> animationDelegate;
  // Above 0 it fixes the ink radius; otherwise the radius is half the bounds' diagonal.
  double maxRippleRadius() const { return max_ripple_radius_; }
  void setMaxRippleRadius(double radius) { max_ripple_radius_ = radius; }
  const std::shared_ptr<const platform::uikit::Color>& inkColor() const { return ink_color_; }
  void setInkColor(std::shared_ptr<const platform::uikit::Color> color);
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& compositeRipple() const {
    return composite_ripple_;
  }
  const std::vector<std::shared_ptr<KVTx_VKCLegacyInkLayerForegroundRipple>>&
  foregroundRipples() const {
    return foreground_ripples_;
  }
  const std::vector<std::shared_ptr<KVTx_VKCLegacyInkLayerBackgroundRipple>>&
  backgroundRipples() const {
    return background_ripples_;
  }

  // Touch-down at a point in the layer.
  void spreadFromPoint(platform::coregraphics::Point point, std::function<void()> completion);
  void evaporateWithCompletion(std::function<void()> completion);
  void evaporateToPoint(platform::coregraphics::Point point, std::function<void()> completion);
  // The newest ripple of each kind exits; either may be missing.
  void resetBottomInk(bool animated, std::function<void()> completion);
  void resetBottomInk(bool animated, platform::coregraphics::Point point,
                      std::function<void()> completion);
  // Every ripple exits.
  void resetAllInk(bool animated);
  void enterAllInks();

  void layoutSublayers() override;

  void animationDidStart(KVTx_VKCLegacyInkLayerRipple& ripple) override;
  void animationDidStop(const platform::quartzcore::Animation* animation,
                        KVTx_VKCLegacyInkLayerRipple& ripple, bool finished) override;

 private:
  void commonVKCLegacyInkLayerInit();
  double inkRadius() const;
  template <typename Ripple>
  void setUpRipple(Ripple& ripple, platform::coregraphics::Point point);

  bool bounded_ = true;
  bool use_custom_ink_center_ = false;
  platform::coregraphics::Point custom_ink_center_;
  bool animating_ = false;
  double max_ripple_radius_ = 0;
  std::shared_ptr<const platform::uikit::Color> ink_color_;
  std::shared_ptr<platform::quartzcore::ShapeLayer> composite_ripple_;
  std::vector<std::shared_ptr<KVTx_VKCLegacyInkLayerForegroundRipple>> foreground_ripples_;
  std::vector<std::shared_ptr<KVTx_VKCLegacyInkLayerBackgroundRipple>> background_ripples_;
};
