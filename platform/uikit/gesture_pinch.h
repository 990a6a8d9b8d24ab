#pragma once

// Pinches: two fingers moving apart or together. `scale` is their distance relative to the
// distance when the pinch started (1 then); `velocity` is scale per second. Continuous: it
// begins once the distance changed by more than 3 points (ours), and then changes with every
// move. Lifting one finger keeps the pinch going with the scale held; a finger coming back
// continues from there. It ends when every finger lifted.
//
// A trackpad pinch arrives as touchless transform events: began (scale 1), changed (the
// event's scale) and ended; the location is the event's.

#include "platform/uikit/gesture_recognizer.h"

#include <cmath>

namespace platform::uikit {

class PinchGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kHysteresis = 3;

  using GestureRecognizer::GestureRecognizer;

  double scale() const { return scale_; }
  void setScale(double scale) {
    if (std::isfinite(scale) && scale > 0) { scale_ = scale; rebase_ = true; }
  }
  double velocity() const { return velocity_; }
  platform::coregraphics::Point locationInView(const View* view) const override;

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;
  void transformEvent(const Event& event) override;
  void reset() override;

 private:
  double spread() const;  // distance of the first two tracked fingers; 0 with fewer
  void update(double scale, double time);

  double scale_ = 1;
  double velocity_ = 0;
  double base_spread_ = 0;  // spread at which the current scale segment started
  double base_scale_ = 1;   // scale at that moment
  double last_time_ = 0;
  bool rebase_ = false;
  bool trackpad_ = false;
  platform::coregraphics::Point trackpad_location_;
};

}  // namespace platform::uikit
