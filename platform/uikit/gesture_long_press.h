#pragma once

// Long presses: optional quick taps first, then the required fingers held down, still, for the
// minimum press duration; continuous from there (moves are changes, the lift ends it).
//
// Defaults, ours: no taps first, 1 finger, 0.5 s, 10 points of movement allowed before it
// begins (unlimited after); the taps before follow the tap recogniser's limits.

#include "platform/uikit/gesture_recognizer.h"

#include <cmath>
#include <map>

namespace platform::uikit {

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;

  int numberOfTapsRequired() const { return taps_required_; }
  void setNumberOfTapsRequired(int taps) { taps_required_ = taps < 0 ? 0 : taps; }
  int numberOfTouchesRequired() const { return touches_required_; }
  void setNumberOfTouchesRequired(int touches) { touches_required_ = touches < 1 ? 1 : touches; }
  double minimumPressDuration() const { return minimum_duration_; }
  void setMinimumPressDuration(double seconds) {
    minimum_duration_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
  }
  double allowableMovement() const { return allowable_movement_; }
  void setAllowableMovement(double points) {
    allowable_movement_ = points >= 0 ? points : 0;  // NaN compares false: 0
  }

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;
  void mediaTimeDidAdvance(double now) override;
  bool awaitsFurtherTouches() const override;
  void reset() override;

 private:
  bool running() const;

  int taps_required_ = 0;
  int touches_required_ = 1;
  double minimum_duration_ = 0.5;
  double allowable_movement_ = 10;
  int taps_done_ = 0;
  size_t most_touches_ = 0;
  double down_since_ = 0;
  double last_lift_ = 0;
  std::map<const Touch*, platform::coregraphics::Point> starts_;
};

}  // namespace platform::uikit
