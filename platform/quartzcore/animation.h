#pragma once

// Layer animations: a base with timing (begin time, duration, timing function, fill mode), a
// delegate told when it starts and stops, and free keyed values (numbers, flags) that callers
// attach; property animations of one key path; basic animations (from, to, by), keyframe
// animations (values at key times) and groups of animations that share one time line.
//
// A layer keeps a copy of what is added to it (Layer::addAnimation), so changing an animation
// afterwards does not change the running one. Times are media times (media_time.h); a begin
// time of 0 means "when added". Durations of 0 take the current transaction's duration when
// added (0.25 s by default). NaN and negative durations count as 0.
//
// Thread safety: main thread only, like layers.

#include "platform/foundation/value.h"
#include "platform/quartzcore/layer_value.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::quartzcore {

class Animation;
class Layer;
class MediaTimingFunction;

// Told about an animation's life on a layer; both with the layer's copy of the animation.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  // Once, at the first frame (or flush) at or after its begin time.
  virtual void animationDidStart(const Animation& animation) { (void)animation; }
  // Once: `finished` when it ran to its end, false when removed before.
  virtual void animationDidStop(const Animation& animation, bool finished) {
    (void)animation, (void)finished;
  }
};

// What an animation does before its begin time and after its end: with kRemoved nothing, with
// kBackwards it shows its start value before it begins, with kForwards its end value after it
// ended (only while it stays on the layer), kBoth both.
enum class FillMode { kRemoved, kForwards, kBackwards, kBoth };

class Animation : public std::enable_shared_from_this<Animation> {
 public:
  // What an animation is, for callers that must tell the exact class apart from subclasses.
  enum class Kind { kProperty, kBasic, kKeyframe, kGroup };

  virtual ~Animation() = default;
  virtual Kind kind() const = 0;
  virtual std::shared_ptr<Animation> copy() const = 0;

  double beginTime() const { return begin_time_; }
  void setBeginTime(double time) { begin_time_ = time; }
  double duration() const { return duration_; }
  void setDuration(double duration);
  const std::shared_ptr<const MediaTimingFunction>& timingFunction() const { return timing_; }
  void setTimingFunction(std::shared_ptr<const MediaTimingFunction> function) {
    timing_ = std::move(function);
  }
  // How many times it plays (fractions allowed); 0 and 1 both play once, infinity without end.
  // Negative and NaN counts are ignored.
  double repeatCount() const { return repeat_count_; }
  void setRepeatCount(double count) {
    if (count >= 0) repeat_count_ = count;
  }
  // The time it runs: the duration times the repeat count (at least once).
  double activeDuration() const;
  FillMode fillMode() const { return fill_mode_; }
  void setFillMode(FillMode mode) { fill_mode_ = mode; }
  // True by default: the layer drops the animation once it ended.
  bool isRemovedOnCompletion() const { return removed_on_completion_; }
  void setRemovedOnCompletion(bool removed) { removed_on_completion_ = removed; }
  // Held strongly, as the animation's owner expects its delegate to live as long.
  const std::shared_ptr<AnimationDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::shared_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }

  // Free keyed values carried with the animation (copied with it); null for a key not set.
  foundation::Value valueForKey(std::string_view key) const;
  void setValueForKey(std::string key, foundation::Value value);

  // Progress in [0, 1] at media time `time`, after the timing function; none while the
  // animation shows nothing at that time (before its begin without a backwards fill, after its
  // end without a forwards fill).
  std::optional<double> progressAt(double time) const;
  // Whether its end time (begin + duration) has come.
  bool hasEndedAt(double time) const;

 protected:
  Animation() = default;
  Animation(const Animation&) = default;

 private:
  double begin_time_ = 0;
  double duration_ = 0;
  std::shared_ptr<const MediaTimingFunction> timing_;
  FillMode fill_mode_ = FillMode::kRemoved;
  double repeat_count_ = 0;
  bool removed_on_completion_ = true;
  std::shared_ptr<AnimationDelegate> delegate_;
  std::map<std::string, foundation::Value, std::less<>> values_;
};

// An animation of one key path. This class itself animates nothing (it adds no value): a layer
// that needs display for its key still redisplays while it runs.
class PropertyAnimation : public Animation {
 public:
  static std::shared_ptr<PropertyAnimation> animationWithKeyPath(std::string key_path);

  Kind kind() const override { return Kind::kProperty; }
  std::shared_ptr<Animation> copy() const override;

  const std::string& keyPath() const { return key_path_; }
  void setKeyPath(std::string key_path) { key_path_ = std::move(key_path); }
  // An additive animation's value is added to the value below it instead of replacing it.
  bool isAdditive() const { return additive_; }
  void setAdditive(bool additive) { additive_ = additive; }

  // The value at `progress` (Animation::progressAt), given the value below (the model value,
  // or what earlier animations made of it); none when it contributes nothing.
  virtual std::optional<LayerValue> valueAtProgress(double progress,
                                                    const LayerValue& underlying) const;

  explicit PropertyAnimation(std::string key_path) : key_path_(std::move(key_path)) {}

 private:
  std::string key_path_;
  bool additive_ = false;
};

// From one value to another. Missing ends come from the others and the value below: from +
// by, to - by, or the underlying value.
class BasicAnimation : public PropertyAnimation {
 public:
  static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string key_path);

  Kind kind() const override { return Kind::kBasic; }
  std::shared_ptr<Animation> copy() const override;

  const std::optional<LayerValue>& fromValue() const { return from_; }
  void setFromValue(std::optional<LayerValue> value) { from_ = std::move(value); }
  const std::optional<LayerValue>& toValue() const { return to_; }
  void setToValue(std::optional<LayerValue> value) { to_ = std::move(value); }
  const std::optional<LayerValue>& byValue() const { return by_; }
  void setByValue(std::optional<LayerValue> value) { by_ = std::move(value); }

  std::optional<LayerValue> valueAtProgress(double progress,
                                            const LayerValue& underlying) const override;

  using PropertyAnimation::PropertyAnimation;

 private:
  std::optional<LayerValue> from_, to_, by_;
};

// A basic animation that moves as a damped spring from its from-value to its to-value: mass,
// stiffness and damping set the motion, and the initial velocity (in distances per second,
// towards the to-value) its start. It follows time itself: give it no timing function (a
// linear one). It may overshoot. The duration cuts it off: settlingDuration() is when it has come to rest (the
// first time its envelope stays within 0.1 % of the distance). Values that are not positive
// and finite make a spring that is at rest at once.
class SpringAnimation : public BasicAnimation {
 public:
  static std::shared_ptr<SpringAnimation> animationWithKeyPath(std::string key_path);
  std::shared_ptr<Animation> copy() const override;

  double mass() const { return mass_; }
  void setMass(double mass) { mass_ = mass; }
  double stiffness() const { return stiffness_; }
  void setStiffness(double stiffness) { stiffness_ = stiffness; }
  double damping() const { return damping_; }
  void setDamping(double damping) { damping_ = damping; }
  double initialVelocity() const { return initial_velocity_; }
  void setInitialVelocity(double velocity) { initial_velocity_ = velocity; }
  double settlingDuration() const;
  // The part of the distance still to go at `seconds` after the start (1 at the start, 0 at rest).
  double remainingFraction(double seconds) const;

  std::optional<LayerValue> valueAtProgress(double progress,
                                            const LayerValue& underlying) const override;

  using BasicAnimation::BasicAnimation;

 private:
  double mass_ = 1, stiffness_ = 100, damping_ = 10, initial_velocity_ = 0;
};

// Through a list of values. Key times (in [0, 1], ascending, one per value) default to equal
// spacing; a list of key times of another length, or out of order, is ignored. Linear mode
// interpolates between neighbours (with the segment's timing function when one is given per
// segment); discrete mode holds each value until the next key time. Cubic mode runs a smooth
// curve through every value (a Catmull-Rom spline over the key times: the slope at a key is
// that of the line through its two neighbours, at the ends that of the first or last segment),
// so that motion through many keys has no kinks; the segment's timing function shapes its time
// as in linear mode. Values of a kind without components (paths, transforms, colours), or a
// segment whose neighbours are of another kind, interpolate linearly.
class KeyframeAnimation : public PropertyAnimation {
 public:
  enum class CalculationMode { kLinear, kDiscrete, kCubic };

  static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(std::string key_path);

  Kind kind() const override { return Kind::kKeyframe; }
  std::shared_ptr<Animation> copy() const override;

  const std::vector<LayerValue>& values() const { return values_; }
  void setValues(std::vector<LayerValue> values) { values_ = std::move(values); }
  const std::vector<double>& keyTimes() const { return key_times_; }
  void setKeyTimes(std::vector<double> key_times) { key_times_ = std::move(key_times); }
  // One per segment (values - 1); another count is ignored.
  const std::vector<std::shared_ptr<const MediaTimingFunction>>& timingFunctions() const {
    return timing_functions_;
  }
  void setTimingFunctions(std::vector<std::shared_ptr<const MediaTimingFunction>> functions) {
    timing_functions_ = std::move(functions);
  }
  CalculationMode calculationMode() const { return mode_; }
  void setCalculationMode(CalculationMode mode) { mode_ = mode; }

  std::optional<LayerValue> valueAtProgress(double progress,
                                            const LayerValue& underlying) const override;

  using PropertyAnimation::PropertyAnimation;

 private:
  std::vector<LayerValue> values_;
  std::vector<double> key_times_;
  std::vector<std::shared_ptr<const MediaTimingFunction>> timing_functions_;
  CalculationMode mode_ = CalculationMode::kLinear;
};

// Animations that run together: member times are relative to the group's begin, and the
// group's duration cuts them off. Members' delegates are not called; the group's is.
class AnimationGroup : public Animation {
 public:
  static std::shared_ptr<AnimationGroup> animation();

  Kind kind() const override { return Kind::kGroup; }
  std::shared_ptr<Animation> copy() const override;

  const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
  void setAnimations(std::vector<std::shared_ptr<Animation>> animations) {
    animations_ = std::move(animations);
  }

  AnimationGroup() = default;

 private:
  std::vector<std::shared_ptr<Animation>> animations_;
};

// Whether the animation is a property animation (of any property class) of `key_path`, or a
// group with such a member, at any depth.
bool AnimationTouchesKeyPath(const Animation& animation, std::string_view key_path);

}  // namespace platform::quartzcore
