#include "tools/viewer/pointer_gestures.h"

#include <KVTKit/KVTKit.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace kvt_viewer {
namespace {

using platform::coregraphics::Point;

constexpr int kPanFinger = 1;
constexpr int kFirstFinger = 2;
constexpr int kSecondFinger = 3;
// Half the distance between the two fingers of a right drag: far enough apart that the map
// takes them for two, near enough to stay in a small window.
constexpr double kFingerSpread = 60;
// A sideways drag of this many points turns the map one radian: half a window's width turns
// it by about a quarter.
constexpr double kPointsPerRadian = 200;
// A pointer that moves less than this between press and release clicks.
constexpr double kClickSlop = 3;
// Just past the movement after which the map's pan begins.
constexpr double kPanStart = 11;
// Movement before a two-finger drag decides between turning and tilting.
constexpr double kTurnDecision = 6;

double Now() {
  return platform::quartzcore::CurrentMediaTime();
}

}  // namespace

PointerGestures::PointerGestures(const std::shared_ptr<platform::uikit::Window>& window)
    : arena_(platform::uikit::GestureArena::arenaForWindow(window)) {}

double PointerGestures::mediaTime(uint32_t serverTime) const {
  // Signed: the server's count wraps every 49.7 days.
  const auto since = static_cast<int32_t>(serverTime - downServerTime_);
  return downTime_ + since / 1000.0;
}

void PointerGestures::buttonDown(int button, bool shift, double x, double y, uint32_t serverTime) {
  if (mode_ != Mode::kNone) return;  // a second button during a drag changes nothing
  const double time = Now();
  downTime_ = time;
  downServerTime_ = serverTime;
  button_ = button;
  startX_ = lastX_ = x;
  startY_ = lastY_ = y;
  if (button == 1 && !shift) {
    // The finger lands once the pointer either moves or lets go (see move and buttonUp).
    mode_ = Mode::kPan;
    panning_ = false;
  } else if (button == 3 || (button == 1 && shift)) {
    mode_ = Mode::kTwoFingers;
    turn_ = Turn::kUndecided;
    arena_->fingerDown(kFirstFinger, {x - kFingerSpread, y}, time);
    arena_->fingerDown(kSecondFinger, {x + kFingerSpread, y}, time);
  }
}

void PointerGestures::move(double x, double y, uint32_t serverTime) {
  lastX_ = x;
  lastY_ = y;
  const double time = mediaTime(serverTime);
  if (mode_ == Mode::kPan) {
    if (!panning_) {
      const double dx = x - startX_, dy = y - startY_, moved = std::hypot(dx, dy);
      if (moved < kClickSlop) return;
      // A pan begins only once a finger has moved kPanStart points, and the map then holds
      // the point under where it began. Landing that far behind the press point, on the far
      // side from where the pointer went, makes it begin at the press point: the map under
      // the pointer then follows it exactly, as a mouse user expects.
      arena_->fingerDown(
          kPanFinger, {startX_ - dx / moved * kPanStart, startY_ - dy / moved * kPanStart}, time);
      arena_->fingerMove(kPanFinger, {startX_, startY_}, time);
      panning_ = true;
    }
    arena_->fingerMove(kPanFinger, {x, y}, time);
  } else if (mode_ == Mode::kTwoFingers) {
    placeTwoFingers(x, y, time);
  }
}

void PointerGestures::buttonUp(int button, double x, double y, uint32_t serverTime) {
  if (mode_ == Mode::kNone || button != button_) return;
  const double time = mediaTime(serverTime);
  // The release is a sample of its own: a pointer that came to rest before it lifts without a
  // glide, one still moving flings the map as a finger would.
  if (mode_ == Mode::kPan && !panning_) {
    // A click: one tap where the button went down (two in quick succession double-tap).
    arena_->fingerDown(kPanFinger, {startX_, startY_}, time);
    arena_->fingerUp(kPanFinger, {startX_, startY_}, time);
  } else if (mode_ == Mode::kPan) {
    arena_->fingerMove(kPanFinger, {x, y}, time);
    arena_->fingerUp(kPanFinger, {x, y}, time);
  } else {
    placeTwoFingers(x, y, time);
    const Point first{x - kFingerSpread, y}, second{x + kFingerSpread, y};
    arena_->fingersUp({{kFirstFinger, first}, {kSecondFinger, second}}, time);
  }
  mode_ = Mode::kNone;
}

void PointerGestures::placeTwoFingers(double x, double y, double time) {
  const double dx = x - startX_, dy = y - startY_;
  if (turn_ == Turn::kUndecided) {
    if (std::hypot(dx, dy) < kTurnDecision) return;
    turn_ = std::fabs(dx) >= std::fabs(dy) ? Turn::kRotate : Turn::kTilt;
  }
  std::vector<std::pair<int, Point>> fingers;
  if (turn_ == Turn::kRotate) {
    const double angle = dx / kPointsPerRadian;
    const double cx = kFingerSpread * std::cos(angle), cy = kFingerSpread * std::sin(angle);
    fingers = {{kFirstFinger, {startX_ - cx, startY_ - cy}},
               {kSecondFinger, {startX_ + cx, startY_ + cy}}};
  } else {
    fingers = {{kFirstFinger, {startX_ - kFingerSpread, startY_ + dy}},
               {kSecondFinger, {startX_ + kFingerSpread, startY_ + dy}}};
  }
  arena_->fingersMove(fingers, time);
}

void PointerGestures::advance() {
  arena_->advanceTo(Now());
}

void PointerGestures::wheel(int steps, double x, double y) {
  if (steps == 0 || mode_ != Mode::kNone) return;
  const double time = Now();
  arena_->trackpadPinchBegan({x, y}, time);
  // All in one instant: a notch is a step, and a pinch with no speed leaves no glide behind.
  arena_->trackpadPinchChanged(std::exp2(kWheelZoomStep * steps), time);
  arena_->trackpadPinchEnded(time);
}

}  // namespace kvt_viewer
