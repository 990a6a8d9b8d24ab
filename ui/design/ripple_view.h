#pragma once

// Ripple touch feedback: a filled circle that grows out of the touch point towards the centre of
// the touched view, stays while the finger is down, fades out when it lifts, and fades away and
// back when the finger leaves and re-enters the view.
//
// KVTx_VKCRippleView is a transparent, non-interactive view laid over a control; each touch-down
// adds one KVTx_VKCRippleLayer, the newest being the active one. Bounded ripples are clipped to
// the view (and, with usesSuperviewShadowLayerAsMask, to the superview layer's shadow path, as
// every feedback view is: feedback_view.h); unbounded ones are circles of maximumRadius.
// KVTx_VKCStatefulRippleView follows control states (highlighted, selected, dragged), picks the
// colour per state and reads the touches its owner forwards.
//
// Thread safety: main thread only; an animated cancel completes on the main queue.

#include "platform/coregraphics/geometry.h"
#include "platform/quartzcore/shape_layer.h"
#include "ui/design/feedback_view.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

class KVTx_VKCRippleLayer;
class KVTx_VKCRippleView;

class KVTx_VKCRippleLayerDelegate {
 public:
  virtual ~KVTx_VKCRippleLayerDelegate() = default;
  virtual void rippleLayerTouchDownAnimationDidBegin(KVTx_VKCRippleLayer& layer) = 0;
  virtual void rippleLayerTouchDownAnimationDidEnd(KVTx_VKCRippleLayer& layer) = 0;
  virtual void rippleLayerTouchUpAnimationDidBegin(KVTx_VKCRippleLayer& layer) = 0;
  virtual void rippleLayerTouchUpAnimationDidEnd(KVTx_VKCRippleLayer& layer) = 0;
};

// One ripple; its animated start is the touch-down, until that transaction completed.
class KVTx_VKCRippleLayer : public KVTx_VKCFeedbackLayer<KVTx_VKCRippleLayer> {
 public:
  std::weak_ptr<KVTx_VKCRippleLayerDelegate> rippleLayerDelegate;
  // Media time at which the animated touch-down was added; 0 when never animated.
  double rippleTouchDownStartTime = 0;
  // Above 0 it fixes the radius; otherwise the bounds give it.
  double maximumRadius = 0;

  // Point in the layer's coordinates; the completion may be null.
  void startRippleAtPoint(platform::coregraphics::Point point, bool animated,
                          std::function<void()> completion);
  void fadeInRippleAnimated(bool animated, std::function<void()> completion);
  void fadeOutRippleAnimated(bool animated, std::function<void()> completion);
  // Touch-up; the layer leaves its superlayer afterwards.
  void endRippleAnimated(bool animated, std::function<void()> completion);

  double calculateRadius() const;
  void setPathFromRadii(double radius);
  void calculateRadiusAndSetPath();
  void setNeedsLayout() override;

 private:
  void fade(double from, double to, bool animated, std::function<void()> completion);
};

class VKCRippleViewDelegate {
 public:
  virtual ~VKCRippleViewDelegate() = default;
  virtual void rippleTouchDownAnimationDidBegin(KVTx_VKCRippleView& view) { (void)view; }
  virtual void rippleTouchDownAnimationDidEnd(KVTx_VKCRippleView& view) { (void)view; }
  virtual void rippleTouchUpAnimationDidBegin(KVTx_VKCRippleView& view) { (void)view; }
  virtual void rippleTouchUpAnimationDidEnd(KVTx_VKCRippleView& view) { (void)view; }
};

enum VKCRippleStyle { VKCRippleStyleBounded = 0, VKCRippleStyleUnbounded = 1 };

// The ripple view's mask-path action; the shadow layer's pending animation is the same action.
using KVTx_VKCRipplePendingAnimation = KVTx_VKCPendingAnimation;

class KVTx_VKCRippleView
    : public KVTx_VKCFeedbackView<KVTx_VKCRippleView, KVTx_VKCRipplePendingAnimation>,
      public KVTx_VKCRippleLayerDelegate {
 public:
  static std::shared_ptr<KVTx_VKCRippleView>
  initWithFrame(const platform::coregraphics::Rect& frame);
  // What decoding makes: the same set-up at a zero frame.
  static std::shared_ptr<KVTx_VKCRippleView> initWithCoder();
  explicit KVTx_VKCRippleView(const platform::coregraphics::Rect& frame);

  // White 0 with alpha 0.12, one instance shared by all ripple views.
  static std::shared_ptr<const platform::uikit::Color> defaultRippleColor();
  // The first ripple view among `view`'s subviews, or a new one covering it.
  static std::shared_ptr<KVTx_VKCRippleView> injectedRippleViewForView(platform::uikit::View& view);

  bool usesSuperviewShadowLayerAsMask() const { return uses_superview_shadow_layer_as_mask_; }
  void setUsesSuperviewShadowLayerAsMask(bool uses);
  // Null whenever the view's layer has no sublayers.
  std::shared_ptr<KVTx_VKCRippleLayer> activeRippleLayer() const;
  void setActiveRippleLayer(std::shared_ptr<KVTx_VKCRippleLayer> layer);
  std::weak_ptr<VKCRippleViewDelegate> rippleViewDelegate;
  VKCRippleStyle rippleStyle() const { return ripple_style_; }
  void setRippleStyle(VKCRippleStyle style);
  // For ripples started from now on.
  std::shared_ptr<const platform::uikit::Color> rippleColor;
  // Copied into new ripple layers in the unbounded style only.
  double maximumRadius = 0;
  const std::shared_ptr<const platform::uikit::Color>& activeRippleColor() const {
    return active_ripple_color_;
  }
  void setActiveRippleColor(std::shared_ptr<const platform::uikit::Color> color);

  // Point in the view's coordinates.
  void beginRippleTouchDownAtPoint(platform::coregraphics::Point point, bool animated,
                                   std::function<void()> completion);
  // Without an active ripple the completion runs at once.
  void beginRippleTouchUpAnimated(bool animated, std::function<void()> completion);
  void fadeInRippleAnimated(bool animated, std::function<void()> completion);
  void fadeOutRippleAnimated(bool animated, std::function<void()> completion);
  void cancelAllRipplesAnimated(bool animated, std::function<void()> completion);
  void setColorForRippleLayer(KVTx_VKCRippleLayer& layer);
  void updateRippleStyle();

  void rippleLayerTouchDownAnimationDidBegin(KVTx_VKCRippleLayer& layer) override;
  void rippleLayerTouchDownAnimationDidEnd(KVTx_VKCRippleLayer& layer) override;
  void rippleLayerTouchUpAnimationDidBegin(KVTx_VKCRippleLayer& layer) override;
  void rippleLayerTouchUpAnimationDidEnd(KVTx_VKCRippleLayer& layer) override;

  void layoutSubviews() override;
  void layoutSublayersOfLayer(platform::quartzcore::Layer& layer) override;

 protected:
  void commonVKCRippleViewInit();

 private:
  bool uses_superview_shadow_layer_as_mask_ = true;
  std::shared_ptr<KVTx_VKCRippleLayer> active_ripple_layer_;
  VKCRippleStyle ripple_style_ = VKCRippleStyleBounded;
  std::shared_ptr<const platform::uikit::Color> active_ripple_color_;
};

enum VKCRippleState {
  VKCRippleStateNormal = 0,
  VKCRippleStateHighlighted = 1,
  VKCRippleStateSelected = 2,
  VKCRippleStateDragged = 4,
};

class KVTx_VKCStatefulRippleView : public KVTx_VKCRippleView {
 public:
  static std::shared_ptr<KVTx_VKCStatefulRippleView>
  initWithFrame(const platform::coregraphics::Rect& frame);
  static std::shared_ptr<KVTx_VKCStatefulRippleView> initWithCoder();
  using KVTx_VKCRippleView::KVTx_VKCRippleView;

  // (2 if selected) | (1 if ripple-highlighted) | (4 if dragged).
  int state() const;
  // A null colour removes the entry.
  void setRippleColor(std::shared_ptr<const platform::uikit::Color> color, int state);
  // Falls back from dragged to 4 then 0, from selected to 2 then 0; null for an empty table.
  std::shared_ptr<const platform::uikit::Color> rippleColorForState(int state) const;
  void updateRippleColor();
  void updateActiveRippleColor();

  bool isSelected() const { return selected_; }
  void setSelected(bool selected);
  bool isRippleHighlighted() const { return ripple_highlighted_; }
  void setRippleHighlighted(bool highlighted);
  bool isDragged() const { return dragged_; }
  void setDragged(bool dragged);
  bool allowsSelection() const { return allows_selection_; }
  void setAllowsSelection(bool allows);

  // The owning control forwards its touches, as locations in this view's coordinates; the first
  // one is used. An empty list is ignored.
  void touchesBegan(const std::vector<platform::coregraphics::Point>& locations);
  void touchesMoved(const std::vector<platform::coregraphics::Point>& locations);
  void touchesEnded(const std::vector<platform::coregraphics::Point>& locations);
  void touchesCancelled(const std::vector<platform::coregraphics::Point>& locations);
  // Whether the superview contains `point` (in this view's coordinates).
  bool pointInsideSuperview(platform::coregraphics::Point point) const;

  bool tapWentOutsideOfBounds = false;
  bool tapWentInsideOfBounds = false;
  bool didReceiveTouch = false;
  platform::coregraphics::Point lastTouch;

 private:
  void commonVKCStatefulRippleViewInit();
  // Selection and dragging hold a ripple: on, a still ripple at the last touch (or the running
  // one recoloured); off, every ripple fades.
  void followHeldState(bool on);

  std::map<int, std::shared_ptr<const platform::uikit::Color>> ripple_colors_;
  bool has_ripple_colors_ = false;
  bool selected_ = false;
  bool ripple_highlighted_ = false;
  bool dragged_ = false;
  bool allows_selection_ = false;
};
