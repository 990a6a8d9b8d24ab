#pragma once

// A mouse as the fingers the kit's gesture layer expects: the viewer's pointer becomes touches
// injected into the window's gesture arena, so the map's own recognisers decide what happens,
// exactly as they do for a touch screen.
//
//   left drag              one finger: pans, the map under the pointer following it exactly
//   left click             a tap where the button went down; two in quick succession double-tap
//                          (zoom in)
//   right or shift+drag    two fingers about the press point: a sideways drag turns them about
//                          it (rotates), an up or down drag moves both together (tilts); the
//                          first few pixels choose which, and the drag keeps it
//   wheel                  a touchless trackpad pinch about the pointer, kWheelZoomStep zoom
//                          levels a notch
//
// Times are the media clock's, which the map's animations and glides also read. A drag's
// events keep the spacing the display server gave them, counted from the moment the viewer read
// the press: a pointer that rested before letting go lifts without a glide even when the viewer
// read the last move and the release in one batch.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>

namespace platform::uikit {
class GestureArena;
class Window;
}  // namespace platform::uikit

namespace kvt_viewer {

// Zoom levels one wheel notch adds (up) or takes away (down).
inline constexpr double kWheelZoomStep = 0.5;

class PointerGestures {
 public:
  explicit PointerGestures(const std::shared_ptr<platform::uikit::Window>& window);

  // `x`, `y` in window points; buttons as X numbers them (1 left, 3 right); `serverTime` the
  // display server's time of the event in milliseconds.
  void buttonDown(int button, bool shift, double x, double y, uint32_t serverTime);
  void buttonUp(int button, double x, double y, uint32_t serverTime);
  void move(double x, double y, uint32_t serverTime);
  // Notches up (positive) or down at the pointer.
  void wheel(int steps, double x, double y);
  // Moves the arena's clock to now, so that recognisers waiting on time decide without a
  // further touch: a click becomes a tap once the time for a second click has passed. Called
  // on every turn of the viewer's loop.
  void advance();

 private:
  enum class Mode { kNone, kPan, kTwoFingers };
  enum class Turn { kUndecided, kRotate, kTilt };

  void placeTwoFingers(double x, double y, double time);
  // The media clock's time of a server time during a drag.
  double mediaTime(uint32_t serverTime) const;

  std::shared_ptr<platform::uikit::GestureArena> arena_;
  Mode mode_ = Mode::kNone;
  Turn turn_ = Turn::kUndecided;
  bool panning_ = false;  // a left press whose finger has landed
  int button_ = 0;
  double startX_ = 0;
  double startY_ = 0;
  double lastX_ = 0;
  double lastY_ = 0;
  // The press that began the drag: when the viewer read it, and the server's time of it.
  double downTime_ = 0;
  uint32_t downServerTime_ = 0;
};

}  // namespace kvt_viewer
