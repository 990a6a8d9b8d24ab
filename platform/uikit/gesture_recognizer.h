#pragma once

// Gesture recognisers: objects attached to a view that watch the touches landing on it (and on
// its subviews) and turn them into gestures. A recogniser moves through states: possible while
// it watches, then either failed, or began → changed … → ended / cancelled for a continuous
// gesture, or straight to ended (recognised) for a discrete one. Every move to began, changed,
// ended or cancelled calls its target-actions, in the order they were added.
//
// Which recogniser may act is settled by the gesture arena of the window (gesture_arena.h):
// - a recogniser that asks to begin (or to be recognised) is refused, and fails, when its
//   delegate's `shouldBegin` says no, or when another recogniser of the same touches already
//   began and the two may not work simultaneously;
// - a recogniser that requires another to fail waits, still possible, until that one fails
//   (then it begins) or is recognised (then it fails);
// - once one begins, every other possible recogniser of the same touches that may not work
//   simultaneously with it fails.
// Two recognisers work simultaneously when either's delegate says so.
//
// Subclasses watch touches by overriding the `touches…` hooks (the base class keeps the touch
// list, `numberOfTouches` and the location, and does nothing else with them) and report what
// they see through `setState`. Timed decisions (a press held long enough, the wait for a
// second tap) are made in `mediaTimeDidAdvance`, called with the media time of every touch
// event and of every clock step of the arena: nothing here reads a wall clock.
//
// Thread safety: main thread only, like the views they belong to.

#include "platform/coregraphics/geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::uikit {

class GestureArena;
class GestureRecognizer;
class View;

enum class GestureRecognizerState {
  kPossible = 0,
  kBegan = 1,
  kChanged = 2,
  kEnded = 3,  // also "recognised", for discrete gestures
  kCancelled = 4,
  kFailed = 5,
};

enum class TouchPhase { kBegan, kMoved, kStationary, kEnded, kCancelled };

// One finger on the screen, from touch down to touch up. Locations are in window points.
class Touch {
 public:
  TouchPhase phase() const { return phase_; }
  // Media time (seconds) of the touch's latest change.
  double timestamp() const { return timestamp_; }
  platform::coregraphics::Point locationInWindow() const { return location_; }
  platform::coregraphics::Point previousLocationInWindow() const { return previous_; }
  // The location in `view`'s coordinates; window coordinates for a null view.
  platform::coregraphics::Point locationInView(const View* view) const;
  // The view the touch landed on when it began (null when it landed outside every view).
  std::shared_ptr<View> view() const { return view_.lock(); }

 private:
  friend class GestureArena;
  TouchPhase phase_ = TouchPhase::kBegan;
  double timestamp_ = 0;
  platform::coregraphics::Point location_;
  platform::coregraphics::Point previous_;
  std::weak_ptr<View> view_;
  std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;  // fixed when it began
};

using TouchList = std::vector<std::shared_ptr<Touch>>;

enum class EventType {
  kTouches = 0,
  kTransform = 14,  // trackpad pinch and rotation: no touches, a scale and a location
};

// What one delivery carries: the touches that changed, or a touchless trackpad transform.
struct Event {
  EventType type = EventType::kTouches;
  double timestamp = 0;
  TouchList allTouches;  // every touch currently down (touch events)
  // Transform events: phase (began, changed, ended), accumulated scale, location in the window.
  TouchPhase transformPhase = TouchPhase::kBegan;
  double transformScale = 1;
  platform::coregraphics::Point transformLocation;
  // Size of the window the event happened in (points); zero when the window is gone.
  platform::coregraphics::Size windowSize;
};

// Optional answers of a recogniser's delegate; the defaults are those of no delegate.
class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
  virtual bool gestureRecognizerShouldReceiveTouch(GestureRecognizer&, const Touch&) {
    return true;
  }
  virtual bool shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                                  GestureRecognizer&) {
    return false;
  }
  virtual bool shouldRequireFailureOfGestureRecognizer(GestureRecognizer&, GestureRecognizer&) {
    return false;
  }
  virtual bool shouldBeRequiredToFailByGestureRecognizer(GestureRecognizer&, GestureRecognizer&) {
    return false;
  }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer&)>;
  using ActionToken = uint64_t;

  // At most this many touches are down at once; more are ignored when they land.
  static constexpr size_t kMaximumTouches = 10;

  GestureRecognizer() = default;
  explicit GestureRecognizer(Action action) { addTarget(std::move(action)); }
  virtual ~GestureRecognizer();
  GestureRecognizer(const GestureRecognizer&) = delete;
  GestureRecognizer& operator=(const GestureRecognizer&) = delete;

  GestureRecognizerState state() const { return state_; }
  // Subclasses (and a recogniser's owner, for "fail") report what they see. A change the
  // arena refuses (a begin that must wait or may not happen) leaves the state possible or
  // failed; a change that makes no sense from the current state is ignored.
  void setState(GestureRecognizerState state);

  ActionToken addTarget(Action action);
  void removeTarget(ActionToken token);

  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  // A disabled recogniser gets no touches; disabling one in progress cancels it (began or
  // changed) or fails it (possible), and resets it at once.
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  // Stored for the owner; views here take no touches of their own, so nothing else reads them.
  bool cancelsTouchesInView() const { return cancels_touches_in_view_; }
  void setCancelsTouchesInView(bool value) { cancels_touches_in_view_ = value; }
  bool delaysTouchesEnded() const { return delays_touches_ended_; }
  void setDelaysTouchesEnded(bool value) { delays_touches_ended_ = value; }

  // The view it is attached to (View::addGestureRecognizer; a recogniser belongs to one view).
  std::shared_ptr<View> view() const { return view_.lock(); }

  // This recogniser begins only once `other` failed.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  size_t numberOfTouches() const { return touches_.size(); }
  const TouchList& trackedTouches() const { return touches_; }
  // The centroid of the tracked touches in `view`'s coordinates (window coordinates for null);
  // with no touch down, where the last ones were.
  virtual platform::coregraphics::Point locationInView(const View* view) const;
  platform::coregraphics::Point locationOfTouch(size_t index, const View* view) const;

  // Subclass hooks. The touches are those of this recogniser that changed.
  virtual void touchesBegan(const TouchList&, const Event&) {}
  virtual void touchesMoved(const TouchList&, const Event&) {}
  virtual void touchesEnded(const TouchList&, const Event&) {}
  virtual void touchesCancelled(const TouchList&, const Event&) {}
  // A touchless event (trackpad transform) offered to this recogniser.
  virtual void transformEvent(const Event&) {}
  // Whether to take part in an event at all; default yes.
  virtual bool shouldReceiveEvent(const Event&) { return true; }
  // Called with the media time whenever it moves; for timed decisions.
  virtual void mediaTimeDidAdvance(double /*now*/) {}
  // Whether, with no finger down and still possible, the recogniser expects another touch
  // sequence (a tap waiting for its second tap); otherwise it fails when the fingers lift.
  virtual bool awaitsFurtherTouches() const { return false; }
  // Back to possible, with every touch forgotten. Subclasses clear their own state too.
  virtual void reset() {}
  virtual bool shouldRequireFailureOfGestureRecognizer(GestureRecognizer&) { return false; }
  virtual bool shouldBeRequiredToFailByGestureRecognizer(GestureRecognizer&) { return false; }

  // Media time of the latest event or clock step this recogniser saw.
  double mediaTime() const { return media_time_; }

 private:
  friend class GestureArena;
  friend class View;
  platform::coregraphics::Point centroidInWindow() const;
  void attachToView(std::weak_ptr<View> view) { view_ = std::move(view); }
  void fireActions();

  GestureRecognizerState state_ = GestureRecognizerState::kPossible;
  // A begin or recognition granted in principle but waiting for required failures.
  GestureRecognizerState pending_ = GestureRecognizerState::kPossible;
  bool enabled_ = true;
  bool cancels_touches_in_view_ = true;
  bool delays_touches_ended_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::weak_ptr<View> view_;
  std::weak_ptr<GestureArena> arena_;
  std::vector<std::weak_ptr<GestureRecognizer>> required_to_fail_;
  std::vector<std::pair<ActionToken, Action>> actions_;
  ActionToken next_token_ = 1;
  TouchList touches_;
  platform::coregraphics::Point last_location_;  // window points
  double media_time_ = 0;
};

}  // namespace platform::uikit
