#pragma once

// A value gliding to rest after a fling: it starts at `initialValue` with `velocity` and slows
// at a constant rate, so that after `maxTime` seconds it stops at
// initial + damping × velocity × maxTime / 2. `min` and `max` bound it, 0 meaning no bound.
// A plain value; main thread.

class KVTDeceleratedValue {
 public:
  static KVTDeceleratedValue initWithValue(float value, float runTime, float velocity,
                                           float damping, float absoluteMin, float absoluteMax);

  // Moves time on by `dt` seconds (capped at the run time); whether the run continues.
  bool tickWithDelta(float dt);

  float value() const { return value_; }
  // The velocity the run started with.
  float velocity() const { return velocity_; }
  float initialValue() const { return initialValue_; }
  float totalTime() const { return totalTime_; }
  float maxTime() const { return maxTime_; }

 private:
  float initialValue_ = 0;
  float value_ = 0;
  float velocity_ = 0;
  float acceleration_ = 0;
  float damping_ = 1;
  float min_ = 0;
  float max_ = 0;
  float totalTime_ = 0;
  float maxTime_ = 0;
};
