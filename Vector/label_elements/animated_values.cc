/*
 * Runs two kinds of animation on renderer::Animation3D. AnimatedValues moves a set of numbers
 * along keyframe curves on one shared clock: curves are set first, then Start applies the first
 * keyframes and each Update the current ones. TranslationAnimation moves a point along a polyline
 * and starts its clock when first asked for a point.
 */
#include "Vector/label_elements/animated_values.h"

#include "model/polyline/kvt_polyline2d.h"
#include "renderer/animation3d.h"
#include "renderer/interpolation.h"
#include "renderer/time.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <cmath>

namespace kvtcore::vector {
namespace {

// Shorter animations than one float step of a millisecond are not worth a frame.
constexpr float kShortestDurationMs = 1.1920929e-07f;

}  // namespace

float InterpolatedAnimationValue(const float* keyframes, size_t count, float t) {
  if (count == 0) return 0;
  const float last = static_cast<float>(count - 1);
  // Clamped onto the curve; fmax turns a NaN progress into the first keyframe.
  const float x = std::fmin(std::fmax(last * t, 0.0f), last);
  // Keyframes are evenly spaced: {0, 10, 30} at t = 0.75 gives x = 1.5, halfway from 10 to 30, so
  // 20. At t = 1 floor and ceil both give the last index, so nothing past the end is read.
  const float floor = std::floor(x);
  const float ki = keyframes[static_cast<size_t>(floor)];
  return ki + (keyframes[static_cast<size_t>(std::ceil(x))] - ki) * (x - floor);
}

AnimatedValues::AnimatedValues(const std::vector<float>& initial_values) {
  values_.reserve(initial_values.size());
  for (float value : initial_values) values_.push_back({value, value, nullptr});
}

AnimatedValues::AnimatedValues(AnimatedValues&&) noexcept = default;
AnimatedValues& AnimatedValues::operator=(AnimatedValues&&) noexcept = default;
AnimatedValues::~AnimatedValues() = default;

// Without keyframes the value returns to its start, and a single keyframe applies at once. A
// longer curve takes effect at the next UpdateValues; only its pointer is kept, so it must outlive
// its use here.
void AnimatedValues::SetCurve(size_t i, const dive_raved_client::AnimationCurve* curve) {
  if (i >= values_.size()) return;
  AnimatedValue& value = values_[i];
  value.curve = nullptr;
  const int keyframes = curve != nullptr ? curve->values_size() : 0;
  if (keyframes == 0) {
    value.current = value.start;
  } else if (keyframes == 1) {
    value.current = curve->values(0);
  } else {
    value.curve = curve;
  }
}

void AnimatedValues::Start(float milliseconds, const renderer::Time* time) {
  Stop();
  // Zero, negative and NaN durations fail this test and go straight to the last keyframes.
  if (milliseconds > kShortestDurationMs) {
    animation_ = std::make_unique<renderer::Animation3D>();
    // Durations travel as float seconds.
    animation_->duration = renderer::PlatformCalculateAnimationDuration(
        static_cast<float>(static_cast<double>(milliseconds) / 1000.0));
    animation_->repeat_count = 1;
    animation_->start_time = time != nullptr ? time->CurrentUpTime() : 0.0;
    UpdateValues(0);
  } else {
    UpdateValues(1);
  }
}

// Finishes rather than freezes: a running animation jumps to its last keyframes. Start relies on
// this too.
void AnimatedValues::Stop() {
  if (animation_ == nullptr) return;
  animation_.reset();
  UpdateValues(1);
}

void AnimatedValues::Update(const renderer::Time* time) {
  if (animation_ == nullptr) return;
  // Applies the final progress before the animation is dropped, so the values rest at their end.
  UpdateValues(animation_->Update(time));
  if (animation_->finished) animation_.reset();
}

void AnimatedValues::UpdateValues(float t) {
  for (AnimatedValue& value : values_) {
    // Values without a curve keep what SetCurve or the constructor gave them.
    if (value.curve == nullptr) continue;
    value.current = InterpolatedAnimationValue(value.curve->values().data(),
                                               static_cast<size_t>(value.curve->values_size()), t);
  }
}

TranslationAnimation::TranslationAnimation(std::vector<model::Point2D> path, double seconds)
    : animation_(std::make_unique<renderer::Animation3D>()),
      path_(KVTPolyline2D::initWithVector(std::move(path))) {
  animation_->duration = renderer::PlatformCalculateAnimationDuration(seconds);
  animation_->interpolation = std::make_unique<renderer::QuadraticEaseInOutInterpolation>();
  animation_->repeat_count = 1.0f;
}

TranslationAnimation::TranslationAnimation(const model::Point2D& from, const model::Point2D& to,
                                           double seconds)
    : TranslationAnimation(std::vector<model::Point2D>{from, to}, seconds) {}

TranslationAnimation::~TranslationAnimation() = default;

bool TranslationAnimation::HasEnded() const {
  return animation_->finished;
}

model::Point2D TranslationAnimation::GetInterpolatedPoint(const renderer::Time* time) {
  if (animation_->finished) return path_->lastPoint();
  // A negative start time means not started yet. The first call sets it and returns the first
  // point, so time spent before that call does not shorten the movement.
  if (animation_->start_time < 0) {
    animation_->start_time = time != nullptr ? time->CurrentUpTime() : 0.0;
    return path_->pointAtIndex(0);
  }
  const float progress = animation_->Update(time);
  // Update can finish the animation in this very call; the exact end point is then returned
  // instead of an interpolated one.
  if (animation_->finished) return path_->lastPoint();
  return path_->interpolatedPointAtFractionAlongPolyline(progress);
}

}  // namespace kvtcore::vector
