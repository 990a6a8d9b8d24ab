#pragma once

// A circular progress view. Indeterminate: an arc chases itself around the circle in cycles of
// 4/3 s, growing and shrinking while two rotations turn it, with a new colour each cycle.
// Determinate: the arc grows from the top to the progress. Switching mode morphs one display
// into the other; start and stop can be custom transitions that drive the arc's two ends. The
// timings are the motion description below, run through a motion animator; cycles pause while
// the application is in the background or the view has no window.
//
// Rotations are the layers' "transform.rotation.z" keyed values (the renderer here draws no
// rotation); the arc is the stroke layer's stroke start and end.
//
// Thread safety: main thread only.

#include "platform/foundation/notification_center.h"
#include "platform/uikit/view.h"
#include "ui/design/motion_animator.h"
#include "ui/design/motion_timing.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::quartzcore {
class Layer;
class ShapeLayer;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

class KVTx_VKCActivityIndicator;

class VKCActivityIndicatorDelegate {
 public:
  virtual ~VKCActivityIndicatorDelegate() = default;
  virtual void activityIndicatorAnimationDidFinish(KVTx_VKCActivityIndicator&) {}
  virtual void activityIndicatorModeTransitionDidFinish(KVTx_VKCActivityIndicator&) {}
};

// Drives the arc's two ends (fractions of the circle) during a start or stop.
struct KVTx_VKCActivityIndicatorTransition {
  static std::shared_ptr<KVTx_VKCActivityIndicatorTransition>
  initWithAnimation(std::function<void(double start, double end)> animation);

  std::function<void(double start, double end)> animation;
  std::function<void()> completion;
  double duration = 0;
};

struct VKCActivityIndicatorMotionSpecIndeterminate {
  VKMMotionTiming outerRotation, innerRotation, strokeStart, strokeEnd;
};
struct VKCActivityIndicatorMotionSpecTransitionToDeterminate {
  VKMMotionTiming innerRotation, strokeEnd;
};
struct VKCActivityIndicatorMotionSpecTransitionToIndeterminate {
  VKMMotionTiming strokeStart, strokeEnd;
};
struct VKCActivityIndicatorMotionSpecProgress {
  VKMMotionTiming strokeEnd;
};

struct KVTx_VKCActivityIndicatorMotionSpec {
  static constexpr double pointCycleDuration = 4.0 / 3.0;
  static constexpr double pointCycleMinimumVariableDuration = pointCycleDuration * 0.125;
  static VKCActivityIndicatorMotionSpecIndeterminate loopIndeterminate();
  static VKCActivityIndicatorMotionSpecTransitionToDeterminate willChangeToDeterminate();
  static VKCActivityIndicatorMotionSpecTransitionToIndeterminate willChangeToIndeterminate();
  static VKCActivityIndicatorMotionSpecProgress willChangeProgress();
};

enum VKCActivityIndicatorMode : int64_t {
  VKCActivityIndicatorModeIndeterminate = 0,
  VKCActivityIndicatorModeDeterminate = 1,
};

inline constexpr char kVektoActivityIndicatorBundleName[] = "VektoActivityIndicator";

class KVTx_VKCActivityIndicator : public platform::uikit::View {
 public:
  static std::shared_ptr<KVTx_VKCActivityIndicator>
  initWithFrame(const platform::coregraphics::Rect& frame);
  // What decoding makes: the same set-up at a zero frame.
  static std::shared_ptr<KVTx_VKCActivityIndicator> initWithCoder();
  explicit KVTx_VKCActivityIndicator(const platform::coregraphics::Rect& frame);
  ~KVTx_VKCActivityIndicator() override;

  // Blue, red, yellow and green (tint 500 of the named palettes).
  static const std::vector<std::shared_ptr<const platform::uikit::Color>>& defaultCycleColors();
  static constexpr double defaultHeight = 24;

  std::weak_ptr<VKCActivityIndicatorDelegate> delegate;
  bool isAnimating() const { return animating_; }
  double radius() const { return radius_; }
  // Never below 5.
  void setRadius(double radius);
  double strokeWidth() const { return stroke_width_; }
  void setStrokeWidth(double width);
  bool trackEnabled() const { return track_enabled_; }
  void setTrackEnabled(bool enabled);
  VKCActivityIndicatorMode indicatorMode() const { return mode_; }
  void setIndicatorMode(VKCActivityIndicatorMode mode);
  void setIndicatorMode(VKCActivityIndicatorMode mode, bool animated);
  float progress() const { return progress_; }
  void setProgress(float progress);
  // Clamped to 0-1.
  void setProgress(float progress, bool animated);
  const std::vector<std::shared_ptr<const platform::uikit::Color>>& cycleColors() const {
    return cycle_colors_;
  }
  // Empty means the default colours.
  void setCycleColors(std::vector<std::shared_ptr<const platform::uikit::Color>> colors);
  std::function<void(KVTx_VKCActivityIndicator&, const platform::uikit::TraitCollection*)>
      traitCollectionDidChangeBlock;

  // The smallest arc, as a fraction of the circle: stroke width / (2 pi radius), from the
  // first layout on (0 before).
  double minStrokeDifference() const { return min_stroke_difference_; }
  size_t cycleColorsIndex = 0;
  int64_t cycleCount() const { return cycle_count_; }
  int64_t cycleStartIndex = 0;
  const std::shared_ptr<platform::quartzcore::Layer>& outerRotationLayer() const {
    return outer_rotation_layer_;
  }
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& strokeLayer() const {
    return stroke_layer_;
  }
  const std::shared_ptr<platform::quartzcore::ShapeLayer>& trackLayer() const {
    return track_layer_;
  }

  void startAnimating();
  void startAnimatingWithTransition(
      const std::shared_ptr<KVTx_VKCActivityIndicatorTransition>& transition,
      int64_t cycleStartIndex);
  void stopAnimating();
  // Runs when the cycle in flight ends.
  void stopAnimatingWithTransition(
      const std::shared_ptr<KVTx_VKCActivityIndicatorTransition>& transition);
  void stopAnimatingImmediately();
  void setStrokeColor(const std::shared_ptr<const platform::uikit::Color>& color);
  void resetStrokeColor();
  // The fraction of a turn at which cycle `cycle` starts.
  static double normalizedRotationForCycle(int64_t cycle);

  void setHidden(bool hidden) override;
  platform::coregraphics::Size intrinsicContentSize() const;
  platform::coregraphics::Size sizeThatFits(platform::coregraphics::Size size) override;
  void layoutSubviews() override;
  void willMoveToWindow(platform::uikit::Window* newWindow) override;
  void traitCollectionDidChange(const platform::uikit::TraitCollection* previous) override;
  bool isAccessibilityElement() const { return animating_; }
  std::string accessibilityValue() const;

 protected:
  // The set-up every maker runs once the object exists (subclasses' makers too).
  void commonInit();

 private:
  void applicationStateChanged(bool background);
  void updatePath();
  void updateStrokeColor();
  void addStrokeRotationCycle();
  void addProgressAnimation();
  void setProgressWithoutAnimation();
  void addTransitionToDeterminateCycle();
  void addTransitionToIndeterminateCycle();
  void strokeRotationCycleFinishedFromState(int kind);
  void startStopTransition();
  void animateOut();
  void addAnimations();
  void removeAnimations();
  void removeAllAnimations();
  void setStrokeEnds(double start, double end);
  void tellAnimationDidFinish();
  void tellModeTransitionDidFinish();
  std::weak_ptr<KVTx_VKCActivityIndicator> weakSelf();

  bool animating_ = false;
  bool animating_out_ = false;
  bool animations_added_ = false;
  bool animation_in_progress_ = false;
  bool backgrounded_ = false;
  double current_progress_ = 0;
  double last_progress_ = 0;
  double radius_ = 12;
  double stroke_width_ = 2.5;
  bool track_enabled_ = false;
  VKCActivityIndicatorMode mode_ = VKCActivityIndicatorModeIndeterminate;
  float progress_ = 0;
  std::vector<std::shared_ptr<const platform::uikit::Color>> cycle_colors_;
  KVTx_VKMMotionAnimator animator_;
  double min_stroke_difference_ = 0;
  int64_t cycle_count_ = 0;
  std::shared_ptr<platform::quartzcore::Layer> outer_rotation_layer_;
  std::shared_ptr<platform::quartzcore::ShapeLayer> stroke_layer_;
  std::shared_ptr<platform::quartzcore::ShapeLayer> track_layer_;
  std::shared_ptr<KVTx_VKCActivityIndicatorTransition> stop_transition_;
  std::vector<platform::foundation::NotificationCenter::Token> observers_;
};
