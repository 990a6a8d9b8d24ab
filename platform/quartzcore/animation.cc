#include "platform/quartzcore/animation.h"

#include "platform/quartzcore/timing_function.h"

#include <algorithm>
#include <cmath>

namespace platform::quartzcore {

void Animation::setDuration(double duration) {
  duration_ = std::isfinite(duration) && duration > 0 ? duration : 0;
}

foundation::Value Animation::valueForKey(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? foundation::Value() : it->second;
}

void Animation::setValueForKey(std::string key, foundation::Value value) {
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
  } else if (local >= duration_) {
    if (fill_mode_ != FillMode::kForwards && fill_mode_ != FillMode::kBoth) return std::nullopt;
    raw = 1;
  } else {
    raw = local / duration_;
  }
  return timing_ != nullptr ? timing_->evaluate(raw) : raw;
}

bool Animation::hasEndedAt(double time) const { return time >= begin_time_ + duration_; }

std::shared_ptr<PropertyAnimation> PropertyAnimation::animationWithKeyPath(std::string key_path) {
  return std::make_shared<PropertyAnimation>(std::move(key_path));
}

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
  const bool usable = times.size() == n && std::is_sorted(times.begin(), times.end()) &&
                      std::all_of(times.begin(), times.end(),
                                  [](double t) { return t >= 0 && t <= 1; });
  if (!usable) {
    times.resize(n);
    for (size_t i = 0; i < n; ++i) times[i] = static_cast<double>(i) / static_cast<double>(n - 1);
  }
  if (!(progress > times[0])) return values_[0];
  if (progress >= times[n - 1]) return values_[n - 1];
  size_t i = 0;
  while (i + 2 < n && progress >= times[i + 1]) ++i;
  if (mode_ == CalculationMode::kDiscrete) return values_[i];
  const double span = times[i + 1] - times[i];
  double t = span > 0 ? (progress - times[i]) / span : 1;
  if (timing_functions_.size() == n - 1 && timing_functions_[i] != nullptr) {
    t = timing_functions_[i]->evaluate(t);
  }
  return Interpolate(values_[i], values_[i + 1], t);
}

std::shared_ptr<AnimationGroup> AnimationGroup::animation() {
  return std::make_shared<AnimationGroup>();
}

std::shared_ptr<Animation> AnimationGroup::copy() const {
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
  return static_cast<const PropertyAnimation&>(animation).keyPath() == key_path;
}

}  // namespace platform::quartzcore
