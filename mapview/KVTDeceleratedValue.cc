#include "mapview/KVTDeceleratedValue.h"

#include <algorithm>
#include <cmath>

KVTDeceleratedValue KVTDeceleratedValue::initWithValue(float value, float runTime, float velocity,
                                                       float damping, float absoluteMin,
                                                       float absoluteMax) {
  KVTDeceleratedValue v;
  v.initialValue_ = v.value_ = value;
  v.maxTime_ = runTime;
  v.velocity_ = velocity;
  // A run time of 0 stops at once rather than dividing by it.
  v.acceleration_ = runTime > 0 ? -velocity / runTime : 0;
  v.damping_ = damping;
  v.min_ = absoluteMin;
  v.max_ = absoluteMax;
  return v;
}

bool KVTDeceleratedValue::tickWithDelta(float dt) {
  // A clock that stepped back or a NaN step moves nothing.
  if (!(dt > 0)) dt = 0;
  totalTime_ = std::min(totalTime_ + dt, maxTime_);
  const float t = totalTime_;
  value_ = initialValue_ + damping_ * (velocity_ * t + acceleration_ * t * t / 2);
  if (min_ != 0 && value_ < min_) value_ = min_;
  if (max_ != 0 && value_ > max_) value_ = max_;
  return totalTime_ < maxTime_;
}
