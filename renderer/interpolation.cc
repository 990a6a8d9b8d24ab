/*
 * Evaluates the easing curves. Constructors work out the constants that do not depend on t, and
 * the call operators use these without changing them. No curve clamps t.
 */
#include "renderer/interpolation.h"

#include <cmath>

namespace kvtcore::renderer {

// The halves meet at u = 1, where both give 0.5; at u = 2 the second gives -0.5 x (1 x -1 - 1) =
// 1.
float QuadraticEaseInOutInterpolation::operator()(float t) const {
  const float u = 2 * t;
  if (u < 1) return u * u / 2;
  return -0.5f * ((u - 1) * (u - 3) - 1);
}

SecondOrderResponseInterpolation::SecondOrderResponseInterpolation(float omega, float zeta)
    : root_(std::sqrt(1 - zeta * zeta)) {
  // Set in the body because phase_ is declared before root_: in the initializer list it would be
  // computed from a root_ that has no value yet.
  phase_ = std::atan(root_ / zeta);
  decay_ = omega * zeta;
  damped_frequency_ = omega * root_;
}

float SecondOrderResponseInterpolation::operator()(float t) const {
  return 1 - std::exp(-decay_ * t) / root_ * std::sin(damped_frequency_ * t + phase_);
}

// k must not be 0: the range 1 - e^0 would be 0 and its inverse infinite.
ExponentialDecayInterpolation::ExponentialDecayInterpolation(float k)
    : k_(k), exp_minus_k_(std::exp(-k)), inverse_range_(1 / (1 - std::exp(-k))) {}

float ExponentialDecayInterpolation::operator()(float t) const {
  return 1 - (std::exp(-k_ * t) - exp_minus_k_) * inverse_range_;
}

ExponentialEaseInOutInterpolation::ExponentialEaseInOutInterpolation(float k)
    : k_(k), exp_minus_k_(std::exp(-k)), inverse_range_(1 / (1 - std::exp(-k))) {}

float ExponentialEaseInOutInterpolation::operator()(float t) const {
  const float u = 2 * t;
  if (u < 1) return 0.5f * (std::exp(k_ * (u - 1)) - exp_minus_k_) * inverse_range_;
  return 0.5f + 0.5f * (1 - (std::exp(-k_ * (u - 1)) - exp_minus_k_) * inverse_range_);
}

// The overshoot must not be 0, as it is a divisor. The curve ends at exactly 1 when the overshoot
// equals 1 - peak_time, as with 0.2 and 0.8: the root is then 1 and 1.2 - 0.2 = 1.
float PopInterpolation::operator()(float t) const {
  if (t < peak_time_) return (1 + overshoot_) * t / peak_time_;
  return (1 + overshoot_) - overshoot_ * std::sqrt((t - peak_time_) / overshoot_);
}

std::unique_ptr<PopInterpolation> PopInterpolation::MakePopInterpolation() {
  return std::make_unique<PopInterpolation>(0.2f, 0.8f);
}

namespace {

// The bounce with its constant 7.5625 and the elevenths of its four arcs.
float Bounce(float t) {
  constexpr float k = 7.5625f;
  // 7.5625 is 121/16, so this arc reaches 1 at t = 4/11. Each later arc is the same parabola moved
  // to its own low point and raised so that it starts and ends at 1.
  if (t < 4.0f / 11) return k * t * t;
  if (t < 8.0f / 11) {
    const float u = t - 6.0f / 11;
    return k * u * u + 0.75f;
  }
  if (t < 10.0f / 11) {
    const float u = t - 9.0f / 11;
    return k * u * u + 0.9375f;
  }
  const float u = t - 21.0f / 22;
  return k * u * u + 0.984375f;
}

}  // namespace

float EaseOutBounceInterpolation::operator()(float t) const {
  const float v = scale_ * Bounce(t) + offset_;
  return v * v;
}

std::unique_ptr<EaseOutBounceInterpolation>
EaseOutBounceInterpolation::MakeEaseOutBounceInterpolation() {
  return std::make_unique<EaseOutBounceInterpolation>(0.8f, 0.3f);
}

}  // namespace kvtcore::renderer
