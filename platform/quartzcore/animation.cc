/*
 * Works out what an animated property shows at a given time. progressAt turns the time into
 * progress through the current run, or into nothing outside the active span unless the fill mode
 * holds an end; valueAtProgress then turns progress into a value. Basic animations interpolate
 * between two ends, springs reuse those ends with a fraction taken from the spring's motion, and
 * keyframes first find their segment. Copies keep the concrete type, and a group's copy has copies
 * of its members.
 */
#include "platform/quartzcore/animation.h"

#include "platform/quartzcore/timing_function.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace platform::quartzcore {

void Animation::setDuration(double duration) {
  // NaN, infinite and negative durations all become 0.
  duration_ = std::isfinite(duration) && duration > 0 ? duration : 0;
}

foundation::Value Animation::valueForKey(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? foundation::Value() : it->second;
}

void Animation::setValueForKey(std::string key, foundation::Value value) {
  // Setting null removes the key, so valueForKey answers null for a cleared key just as for one
  // never set.
  if (value.isNull()) {
    values_.erase(key);
  } else {
    values_[std::move(key)] = std::move(value);
  }
}

std::optional<double> Animation::progressAt(double time) const {
  const double local = time - begin_time_;
  double raw;
  if (local < 0) {
    if (fill_mode_ != FillMode::kBackwards && fill_mode_ != FillMode::kBoth) return std::nullopt;
    raw = 0;
  } else if (local >= activeDuration()) {
    if (fill_mode_ != FillMode::kForwards && fill_mode_ != FillMode::kBoth) return std::nullopt;
    // The end of the last (possibly partial) run.
    const double runs = activeDuration() / duration_;
    // With 2.5 repeats the end lies halfway through the third run, so raw is 0.5; a whole count
    // gives 1, not the 0 that the fraction alone would give. The duration test comes first because
    // a zero duration makes runs 0/0.
    raw = duration_ > 0 && runs != std::floor(runs) ? runs - std::floor(runs) : 1;
  } else {
    // For a duration of 2, a local time of 3 is 1 into the second run, so raw is 0.5.
    const double in_run = std::fmod(local, duration_);
    raw = in_run / duration_;
  }
  return timing_ != nullptr ? timing_->evaluate(raw) : raw;
}

double Animation::activeDuration() const {
  // A repeat count of 1 or less, 0 and fractions included, still plays one full run.
  return repeat_count_ > 1 ? duration_ * repeat_count_ : duration_;
}

bool Animation::hasEndedAt(double time) const { return time >= begin_time_ + activeDuration(); }

std::shared_ptr<PropertyAnimation> PropertyAnimation::animationWithKeyPath(std::string key_path) {
  return std::make_shared<PropertyAnimation>(std::move(key_path));
}

// Each concrete class overrides copy; an inherited one would slice the object down to its base.
std::shared_ptr<Animation> PropertyAnimation::copy() const {
  return std::make_shared<PropertyAnimation>(*this);
}

std::optional<LayerValue> PropertyAnimation::valueAtProgress(double, const LayerValue&) const {
  return std::nullopt;
}

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string key_path) {
  return std::make_shared<BasicAnimation>(std::move(key_path));
}

std::shared_ptr<Animation> BasicAnimation::copy() const {
  return std::make_shared<BasicAnimation>(*this);
}

std::optional<LayerValue> BasicAnimation::valueAtProgress(double progress,
                                                          const LayerValue& underlying) const {
  // An additive animation's missing ends are relative to nothing (zero), not to the value
  // below, which the layer adds afterwards.
  const LayerValue base = isAdditive() ? Subtract(underlying, underlying) : underlying;
  LayerValue from, to;
  // The order of the tests settles which ends win: with all three set, `by_` is ignored. From 2 by
  // 3 runs 2 to 5; by 3 to 10 runs 7 to 10. With a single end set, base supplies the other.
  if (from_ && to_) {
    from = *from_, to = *to_;
  } else if (from_ && by_) {
    from = *from_, to = Add(*from_, *by_);
  } else if (by_ && to_) {
    from = Subtract(*to_, *by_), to = *to_;
  } else if (from_) {
    from = *from_, to = base;
  } else if (to_) {
    from = base, to = *to_;
  } else if (by_) {
    from = base, to = Add(base, *by_);
  } else {
    return std::nullopt;
  }
  return Interpolate(from, to, progress);
}

std::shared_ptr<SpringAnimation> SpringAnimation::animationWithKeyPath(std::string key_path) {
  return std::make_shared<SpringAnimation>(std::move(key_path));
}

std::shared_ptr<Animation> SpringAnimation::copy() const {
  return std::make_shared<SpringAnimation>(*this);
}

namespace {

struct SpringShape {
  bool valid = false;
  double omega = 0;  // undamped angular frequency
  double zeta = 0;   // damping ratio
};

SpringShape ShapeOf(double mass, double stiffness, double damping) {
  SpringShape shape;
  // The negated comparisons also reject NaN. Mass 1, stiffness 100 and damping 10 give omega 10
  // and zeta 0.5, an underdamped spring.
  if (!(mass > 0) || !(stiffness > 0) || !(damping >= 0) || !std::isfinite(mass) ||
      !std::isfinite(stiffness) || !std::isfinite(damping)) {
    return shape;
  }
  shape.valid = true;
  shape.omega = std::sqrt(stiffness / mass);
  shape.zeta = damping / (2 * std::sqrt(stiffness * mass));
  return shape;
}

}  // namespace

// The distance still to go as a share of the whole: 1 at the start, and below 0 while the spring
// overshoots. A positive initial velocity moves towards the target.
double SpringAnimation::remainingFraction(double t) const {
  const SpringShape s = ShapeOf(mass_, stiffness_, damping_);
  // An invalid spring has nothing left to go, so it shows its end value at once.
  if (!s.valid || !(t > 0)) return s.valid ? 1 : 0;
  const double v0 = std::isfinite(initial_velocity_) ? initial_velocity_ : 0;
  if (s.zeta < 1) {
    const double wd = s.omega * std::sqrt(1 - s.zeta * s.zeta);
    // Chosen so that the motion starts at 1 with slope -v0: the slope at 0 is -zeta * omega + b *
    // wd.
    const double b = (s.zeta * s.omega - v0) / wd;
    return std::exp(-s.zeta * s.omega * t) * (std::cos(wd * t) + b * std::sin(wd * t));
  }
  if (s.zeta == 1) return std::exp(-s.omega * t) * (1 + (s.omega - v0) * t);
  // Overdamped: the sum of two decaying exponentials.
  const double root = s.omega * std::sqrt(s.zeta * s.zeta - 1);
  const double r1 = -s.zeta * s.omega + root, r2 = -s.zeta * s.omega - root;
  // x(0) = 1, x'(0) = -v0.
  const double c2 = (-v0 - r1) / (r2 - r1);
  const double c1 = 1 - c2;
  return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
}

// The time at which the decay envelope falls to a thousandth. With omega 10 and zeta 0.5 the rate
// is 5, giving ln(1000) / 5, about 1.38. An undamped spring never decays and answers 0, as an
// invalid one does.
double SpringAnimation::settlingDuration() const {
  const SpringShape s = ShapeOf(mass_, stiffness_, damping_);
  if (!s.valid || s.omega == 0) return 0;
  // The envelope's decay rate; the slower exponential rules an overdamped spring.
  const double rate = s.zeta < 1 ? s.zeta * s.omega
                                 : s.omega * (s.zeta - std::sqrt(s.zeta * s.zeta - 1));
  if (!(rate > 0)) return 0;
  const double v0 = std::isfinite(initial_velocity_) ? initial_velocity_ : 0;
  // A critically damped envelope carries a linear factor: step until it has settled.
  const double linear = s.zeta == 1 ? std::fabs(s.omega - v0) : 0;
  const double base = std::log(1000.0) / rate;
  if (linear == 0) return base;
  double t = base;
  const double step = 1.0 / 1000;
  // Starts from the plain exponential's time, which the linear factor can only lengthen. The step
  // limit bounds the search to 600 time units past it when the rate is tiny.
  for (int i = 0; i < 600000 && std::exp(-rate * t) * (1 + linear * t) > 0.001; ++i) t += step;
  return t;
}

std::optional<LayerValue> SpringAnimation::valueAtProgress(double progress,
                                                           const LayerValue& underlying) const {
  // Progress is the plain share of the duration here (no timing function is applied to a
  // spring; see progressAt).
  const double fraction = 1 - remainingFraction(progress * duration());
  // The fraction passes 1 when the spring overshoots, so Interpolate must be expected to receive
  // values outside 0..1.
  return BasicAnimation::valueAtProgress(fraction, underlying);
}

namespace {

bool HasComponents(LayerValue::Kind kind) {
  return kind == LayerValue::Kind::kNumber || kind == LayerValue::Kind::kPoint ||
         kind == LayerValue::Kind::kSize || kind == LayerValue::Kind::kRect;
}

// CubicValue admits only the kinds HasComponents accepts, so the default case is a number. A new
// kind with components needs changes in both functions.
LayerValue WithComponents(LayerValue::Kind kind, const std::array<double, 4>& c) {
  switch (kind) {
  case LayerValue::Kind::kPoint:
    return LayerValue::point({c[0], c[1]});
  case LayerValue::Kind::kSize:
    return LayerValue::size({c[0], c[1]});
  case LayerValue::Kind::kRect:
    return LayerValue::rect({{c[0], c[1]}, {c[2], c[3]}});
  default:
    return LayerValue::number(c[0]);
  }
}

// The value at `t` (0..1) of segment i of a Catmull-Rom spline through `values` at `times`
// (cubic Hermite pieces whose slope at a key is the chord of its neighbours); none when the
// segment's values, or those its slopes read, have no components or differ in kind.
std::optional<LayerValue> CubicValue(const std::vector<LayerValue>& values,
                                     const std::vector<double>& times, size_t i, double t) {
  const size_t n = values.size();
  // The first and last segments lack an outer neighbour, so the slope there is the segment's own
  // chord. The caller must pass an i with i + 1 < n.
  const size_t before = i > 0 ? i - 1 : i;
  const size_t after = i + 2 < n ? i + 2 : i + 1;
  const LayerValue::Kind kind = values[i].kind();
  if (!HasComponents(kind)) return std::nullopt;
  for (size_t k : {before, i + 1, after}) {
    if (values[k].kind() != kind) return std::nullopt;
  }
  const double span = times[i + 1] - times[i];
  if (!(span > 0)) return std::nullopt;
  // Slopes per unit of key time; a zero-length chord has no slope.
  const auto slope = [&](size_t a, size_t b, int c) {
    const double dt = times[b] - times[a];
    return dt > 0 ? (values[b].component(c) - values[a].component(c)) / dt : 0.0;
  };
  const double t2 = t * t, t3 = t2 * t;
  const double h00 = 2 * t3 - 3 * t2 + 1, h10 = t3 - 2 * t2 + t, h01 = -2 * t3 + 3 * t2,
               h11 = t3 - t2;
  std::array<double, 4> out{};
  // Multiplying by span turns slopes per key time into slopes per segment. Numbers 0, 10, 10 at
  // times 0, 0.5, 1 have slopes 20 and 10 in the first segment, so its middle is 5.625 where a
  // straight line gives 5.
  for (int c = 0; c < values[i].count(); ++c) {
    const double m0 = slope(before, i + 1, c);
    const double m1 = slope(i, after, c);
    out[c] = h00 * values[i].component(c) + h10 * span * m0 + h01 * values[i + 1].component(c) +
             h11 * span * m1;
  }
  return WithComponents(kind, out);
}

}  // namespace

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string key_path) {
  return std::make_shared<KeyframeAnimation>(std::move(key_path));
}

std::shared_ptr<Animation> KeyframeAnimation::copy() const {
  return std::make_shared<KeyframeAnimation>(*this);
}

std::optional<LayerValue> KeyframeAnimation::valueAtProgress(double progress,
                                                             const LayerValue&) const {
  const size_t n = values_.size();
  if (n == 0) return std::nullopt;
  if (n == 1) return values_[0];
  std::vector<double> times = key_times_;
  // Key times count only when there is one per value, in ascending order and within 0..1.
  // Otherwise all are replaced by even spacing: five values fall at 0, 0.25, 0.5, 0.75 and 1.
  const bool usable = times.size() == n && std::is_sorted(times.begin(), times.end()) &&
                      std::all_of(times.begin(), times.end(),
                                  [](double t) { return t >= 0 && t <= 1; });
  if (!usable) {
    times.resize(n);
    for (size_t i = 0; i < n; ++i) times[i] = static_cast<double>(i) / static_cast<double>(n - 1);
  }
  // Key times need not start at 0 or end at 1; the first and last values hold outside them. The
  // negated test also sends NaN to the first value.
  if (!(progress > times[0])) return values_[0];
  if (progress >= times[n - 1]) return values_[n - 1];
  // Stops at n - 2 at the latest, so that i + 1 is a valid key. With times 0, 0.25, 1, progress
  // 0.5 selects segment 1 and t becomes 1/3.
  size_t i = 0;
  while (i + 2 < n && progress >= times[i + 1]) ++i;
  if (mode_ == CalculationMode::kDiscrete) return values_[i];
  const double span = times[i + 1] - times[i];
  double t = span > 0 ? (progress - times[i]) / span : 1;
  // Per-segment timing applies only with exactly one function for each segment; any other count
  // ignores them all. A null entry leaves its segment linear.
  if (timing_functions_.size() == n - 1 && timing_functions_[i] != nullptr) {
    t = timing_functions_[i]->evaluate(t);
  }
  if (mode_ == CalculationMode::kCubic) {
    // Values that cannot form a cubic fall through to plain interpolation.
    if (std::optional<LayerValue> value = CubicValue(values_, times, i, t)) return value;
  }
  return Interpolate(values_[i], values_[i + 1], t);
}

std::shared_ptr<AnimationGroup> AnimationGroup::animation() {
  return std::make_shared<AnimationGroup>();
}

std::shared_ptr<Animation> AnimationGroup::copy() const {
  // The copy constructor shares the member pointers, which the loop then replaces; a nested group
  // copies its own members in turn.
  auto group = std::make_shared<AnimationGroup>(*this);
  // Members are copied too, so that the layer's copy is independent of the caller's.
  for (auto& member : group->animations_) {
    if (member != nullptr) member = member->copy();
  }
  return group;
}

bool AnimationTouchesKeyPath(const Animation& animation, std::string_view key_path) {
  if (animation.kind() == Animation::Kind::kGroup) {
    for (const auto& member : static_cast<const AnimationGroup&>(animation).animations()) {
      if (member != nullptr && AnimationTouchesKeyPath(*member, key_path)) return true;
    }
    return false;
  }
  // Whatever is not a group is cast to PropertyAnimation unchecked, so a new kind outside that
  // class needs its own branch before this line.
  return static_cast<const PropertyAnimation&>(animation).keyPath() == key_path;
}

}  // namespace platform::quartzcore
