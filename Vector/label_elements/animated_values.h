#pragma once

// kvtcore::vector::AnimatedValues: a fixed set of floats animated together over one duration,
// each following its own curve of keyframes spread evenly over it (a fade's opacity, an icon
// layer's offset, scale and rotation). A value without a curve, or with a curve of fewer than
// two keyframes, never moves: one keyframe sets it at once, none leaves its start.
//
// kvtcore::vector::TranslationAnimation: a point moved along a world polyline with quadratic
// ease-in-out timing; its clock starts at the first question.
//
// An animation "runs" exactly while `animation()` is present. Cutting one short (Stop, or Start
// while running) puts every curve value at its last keyframe. Curves belong to the animation
// messages that the caller keeps alive. Out-of-range indexes are ignored by SetCurve.
//
// Thread safety: rendering thread only.

#include "model/geometry/point2d.h"

#include <cstddef>
#include <memory>
#include <vector>

class KVTPolyline2D;

namespace dive_raved_client {
class AnimationCurve;
}  // namespace dive_raved_client

namespace kvtcore::renderer {
class Animation3D;
class Time;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// The value at progress t of keyframes spread evenly over an animation (the first at 0, the
// last at 1); 0 without keyframes. A progress outside 0...1, NaN among them, stays on the curve.
float InterpolatedAnimationValue(const float* keyframes, size_t count, float t);

class AnimatedValues {
 public:
  struct AnimatedValue {
    float start = 0;
    float current = 0;
    const dive_raved_client::AnimationCurve* curve = nullptr;  // not owned
  };

  explicit AnimatedValues(const std::vector<float>& initial_values);
  AnimatedValues(AnimatedValues&&) noexcept;
  AnimatedValues& operator=(AnimatedValues&&) noexcept;
  ~AnimatedValues();

  void SetCurve(size_t i, const dive_raved_client::AnimationCurve* curve);
  // Runs for `milliseconds` from the clock's now; at most 2^-23 ms applies the ends at once.
  void Start(float milliseconds, const renderer::Time* time);
  void Stop();
  void Update(const renderer::Time* time);
  // Every curve value at fraction t of its curve.
  void UpdateValues(float t);
  float Value(size_t i) const { return values_[i].current; }
  size_t size() const { return values_.size(); }
  const renderer::Animation3D* animation() const { return animation_.get(); }

 private:
  std::unique_ptr<renderer::Animation3D> animation_;
  std::vector<AnimatedValue> values_;
};

class TranslationAnimation {
 public:
  TranslationAnimation(std::vector<model::Point2D> path, double seconds);
  TranslationAnimation(const model::Point2D& from, const model::Point2D& to, double seconds);
  ~TranslationAnimation();

  bool HasEnded() const;
  // The first point (starting the clock) before the start, the last once ended.
  model::Point2D GetInterpolatedPoint(const renderer::Time* time);
  const renderer::Animation3D& animation() const { return *animation_; }

 private:
  std::unique_ptr<renderer::Animation3D> animation_;
  std::shared_ptr<KVTPolyline2D> path_;
};

}  // namespace kvtcore::vector
