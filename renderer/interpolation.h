#pragma once

// kvtcore::renderer::Interpolation: an easing curve that maps the linear progress t of an
// animation (normally in [0, 1]) to the value the animation shows. Every curve computes in
// single precision. Curves are immutable after construction; const calls may come from any
// thread.

#include <memory>

namespace kvtcore::renderer {

class Interpolation {
 public:
  virtual float operator()(float t) const = 0;
  virtual ~Interpolation() = default;
};

// t.
class LinearInterpolation final : public Interpolation {
 public:
  float operator()(float t) const override { return t; }
};

// t^2.
class QuadraticEaseInInterpolation final : public Interpolation {
 public:
  float operator()(float t) const override { return t * t; }
};

// t (2 - t).
class QuadraticEaseOutInterpolation final : public Interpolation {
 public:
  float operator()(float t) const override { return t * (2 - t); }
};

// Quadratic in on the first half, out on the second.
class QuadraticEaseInOutInterpolation final : public Interpolation {
 public:
  float operator()(float t) const override;
};

// The step response of a damped spring of natural frequency omega and damping ratio zeta
// (below 1): 1 - e^(-omega zeta t) / sqrt(1 - zeta^2) sin(omega sqrt(1 - zeta^2) t + phi), with
// phi = atan(sqrt(1 - zeta^2) / zeta). Starts at 0, overshoots and settles at 1.
class SecondOrderResponseInterpolation final : public Interpolation {
 public:
  SecondOrderResponseInterpolation(float omega, float zeta);
  float operator()(float t) const override;

 private:
  float phase_;
  float root_;
  float decay_;
  float damped_frequency_;
};

// Fast at first, slowing down: 1 - (e^(-kt) - e^(-k)) / (1 - e^(-k)); 0 at 0 and 1 at 1.
class ExponentialDecayInterpolation final : public Interpolation {
 public:
  explicit ExponentialDecayInterpolation(float k);
  float operator()(float t) const override;

 private:
  float k_;
  float exp_minus_k_;
  float inverse_range_;  // 1 / (1 - e^(-k))
};

// Exponential in on the first half, out on the second; 0.5 at t = 0.5 from both sides.
class ExponentialEaseInOutInterpolation final : public Interpolation {
 public:
  explicit ExponentialEaseInOutInterpolation(float k = 6);
  float operator()(float t) const override;

 private:
  float k_;
  float exp_minus_k_;
  float inverse_range_;  // 1 / (1 - e^(-k))
};

// Rises linearly to 1 + overshoot at peak_time, then settles back: (1 + a) - a sqrt((t - b) / a).
class PopInterpolation final : public Interpolation {
 public:
  PopInterpolation(float overshoot, float peak_time)
      : overshoot_(overshoot), peak_time_(peak_time) {}
  float operator()(float t) const override;

  // Overshoot 0.2 at 0.8: 1.2 at t = 0.8, exactly 1 at t = 1.
  static std::unique_ptr<PopInterpolation> MakePopInterpolation();

 private:
  float overshoot_;
  float peak_time_;
};

// The standard bounce B(t), scaled and offset and then squared: (scale B(t) + offset)^2.
class EaseOutBounceInterpolation final : public Interpolation {
 public:
  EaseOutBounceInterpolation(float offset, float scale) : offset_(offset), scale_(scale) {}
  float operator()(float t) const override;

  // Offset 0.8, scale 0.3: from 0.64 at t = 0 to 1.21 at t = 1.
  static std::unique_ptr<EaseOutBounceInterpolation> MakeEaseOutBounceInterpolation();

 private:
  float offset_;
  float scale_;
};

}  // namespace kvtcore::renderer
