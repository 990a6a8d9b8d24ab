#pragma once

// The touch-injection API and the arena that settles gesture recognisers.
//
// There is no touch screen here: a host or a test injects fingers into a window, each at a
// point (window points) and a media time (seconds, never going back). A finger that lands is
// hit-tested in the window; the recognisers of the view it lands on and of that view's
// ancestors (nearest first, each view's in the order added) that are enabled and whose delegate
// lets them have the touch watch it until it lifts. A touchless trackpad pinch goes to the
// recognisers of the view under its location.
//
// The arena then settles who may act (see gesture_recognizer.h for the rules). When no finger
// is down, a recogniser that is still possible and expects no further touch sequence fails, and
// every recogniser that finished (ended, cancelled, failed) is reset to possible.
//
// Defaults and limits, ours:
// - at most 10 fingers at once: an eleventh is ignored, as is every later event of its id;
// - a point or time that is not finite is ignored (the whole event);
// - a time earlier than the last one is taken as the last one;
// - a finger outside every view is tracked but goes to no recogniser.
//
// Thread safety: main thread only. Actions run inside the injecting call.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/gesture_recognizer.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace platform::uikit {

class Window;

class GestureArena : public std::enable_shared_from_this<GestureArena> {
 public:
  using Point = platform::coregraphics::Point;

  static std::shared_ptr<GestureArena> arenaForWindow(const std::shared_ptr<Window>& window);

  // Fingers are named by the caller; an id already down (or unknown, for moves and lifts)
  // makes the event a no-op.
  void fingerDown(int finger, Point location, double time);
  void fingerMove(int finger, Point location, double time);
  // Several fingers moving in one event (as two fingers of a pinch do).
  void fingersMove(const std::vector<std::pair<int, Point>>& moves, double time);
  void fingerUp(int finger, Point location, double time);
  // Lifts one or several fingers in one event.
  void fingersUp(const std::vector<std::pair<int, Point>>& lifts, double time);
  // The system took the touches away: every finger down is cancelled.
  void cancelAllFingers(double time);

  // A trackpad pinch: no touches, a scale relative to its start (1 at began).
  void trackpadPinchBegan(Point location, double time);
  void trackpadPinchChanged(double scale, double time);
  void trackpadPinchEnded(double time);

  // Moves media time on (timed recognisers decide) without any touch.
  void advanceTo(double time);
  double mediaTime() const { return now_; }
  size_t fingersDown() const { return fingers_.size(); }

  // Called by a recogniser's `setState` (also outside touch delivery, from its own timers).
  void requestState(GestureRecognizer& recognizer, GestureRecognizerState state);
  // Called when a recogniser is disabled.
  void forget(GestureRecognizer& recognizer);

 private:
  explicit GestureArena(std::weak_ptr<Window> window) : window_(std::move(window)) {}

  bool acceptTime(double time);
  // Moves the listed fingers to their places in `phase`, collecting each changed touch once,
  // then fires the timers due by now. False when a place or the time is refused.
  bool placeFingers(const std::vector<std::pair<int, Point>>& places, double time,
                    TouchPhase phase, TouchList* changed);
  std::vector<std::shared_ptr<GestureRecognizer>> recognizersFor(const std::shared_ptr<View>& view,
                                                                 const Touch* touch);
  void enroll(const std::shared_ptr<GestureRecognizer>& recognizer);
  void deliver(TouchPhase phase, const TouchList& changed);
  void tick();
  bool mayWorkTogether(GestureRecognizer& a, GestureRecognizer& b);
  bool requiresFailureOf(GestureRecognizer& waiter, GestureRecognizer& other);
  bool isLive(const GestureRecognizer& recognizer) const;
  // Grants, defers or refuses a begin / recognition.
  void tryToBegin(GestureRecognizer& recognizer, GestureRecognizerState wanted);
  void releaseWaiters();
  void settleIdle();
  void makeState(GestureRecognizer& recognizer, GestureRecognizerState state);
  std::shared_ptr<Event> touchEvent(double time) const;

  std::weak_ptr<Window> window_;
  double now_ = 0;
  std::map<int, std::shared_ptr<Touch>> fingers_;
  // Recognisers that took part since they were last reset, in enrolment order.
  std::vector<std::shared_ptr<GestureRecognizer>> active_;
  std::vector<std::shared_ptr<GestureRecognizer>> trackpad_;
  Point trackpad_location_;
  bool trackpad_down_ = false;
  int settling_ = 0;  // nesting depth of arena work; idle settling waits for the outermost
};

}  // namespace platform::uikit
