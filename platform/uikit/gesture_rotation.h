#pragma once

// Rotations: two fingers turning about each other. `rotation` is the angle turned since the
// rotation started (radians, clockwise on screen positive); `velocity` is radians per second.
// Continuous: it begins once the fingers turned by more than 1° (ours) and changes with every
// move; lifting one finger holds the angle; it ends when every finger lifted.

#include "platform/uikit/gesture_recognizer.h"

namespace platform::uikit {

class RotationGestureRecognizer : public GestureRecognizer {
 public:
  static constexpr double kHysteresis = 0.017453292519943295;  // 1°

  using GestureRecognizer::GestureRecognizer;

  double rotation() const { return rotation_; }
  void setRotation(double radians) {
    if (radians == radians) rotation_ = radians;  // NaN ignored
  }
  double velocity() const { return velocity_; }

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesMoved(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;
  void reset() override;

 private:
  bool angle(double* out) const;  // of the first two tracked fingers

  double rotation_ = 0;
  double velocity_ = 0;
  double last_angle_ = 0;
  double last_time_ = 0;
  bool have_angle_ = false;
};

}  // namespace platform::uikit
