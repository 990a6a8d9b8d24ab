#pragma once

// Taps: a number of taps, each of a number of fingers landing together and lifting together
// without moving. Discrete: recognised (ended) when the last finger of the last tap lifts.
//
// Defaults, ours: 1 tap of 1 finger; a finger may move 10 points from where it landed; a tap
// lasts at most 0.75 s; the next tap must land within 0.5 s of the previous lift. Anything else
// fails the recogniser. The location is the centroid of the fingers (where they lifted, once up).

#include "platform/uikit/gesture_recognizer.h"

#include <map>

namespace platform::uikit {

class TapGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kAllowableMovement = 10;
  static constexpr double kMaximumTapDuration = 0.75;
  static constexpr double kMaximumTapInterval = 0.5;

  using GestureRecognizer::GestureRecognizer;

  int numberOfTapsRequired() const { return taps_required_; }
  void setNumberOfTapsRequired(int taps) { taps_required_ = taps < 1 ? 1 : taps; }
  int numberOfTouchesRequired() const { return touches_required_; }
  void setNumberOfTouchesRequired(int touches) { touches_required_ = touches < 1 ? 1 : touches; }

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;
  void mediaTimeDidAdvance(double now) override;
  bool awaitsFurtherTouches() const override;
  void reset() override;

 private:
  int taps_required_ = 1;
  int touches_required_ = 1;
  int taps_done_ = 0;
  size_t most_touches_ = 0;  // fingers seen at once in the current tap
  double tap_began_ = 0;
  double last_lift_ = 0;
  std::map<const Touch*, platform::coregraphics::Point> starts_;
};

}  // namespace platform::uikit
