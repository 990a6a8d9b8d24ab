#pragma once

// The map's own gesture recognisers, used by the gesture handler view:
// - KVTMultiTouchGestureRecognizer: keeps at most `maximumTouches` touches (extra fingers are
//   ignored) and calls `touchDown` / `touchUp` for each touch it starts or stops keeping;
// - KVTTouchMonitor: reports finger counts to its delegate: 1 first finger down, 2 second finger
//   down, 3 back to one finger, 4 all fingers up (a third finger changes nothing);
// - KVTTiltGestureRecognizer: two fingers dragged vertically together; `tiltAmount` is their
//   mean vertical travel in points (down positive);
// - KVTPinchGestureRecognizer: a pinch that notes trackpad (touchless) pinches;
// - KVTDoubleTapGestureRecognizer: a double tap that gives up after a short, configurable wait
//   (0.35 s unless its delegate answers otherwise), timed by the task-scheduling service, so a
//   single tap waiting on it is released early;
// - KVTPanGestureRecognizer and KVTScreenLeftEdgePanGestureRecognizer (one finger, left edge;
//   every other recogniser waits for it to fail).
//
// Main thread only.

#include "platform/uikit/gesture_pan.h"
#include "platform/uikit/gesture_pinch.h"
#include "platform/uikit/gesture_tap.h"

#include <memory>

class KVTScheduledTask;
class KVTTimingClock;

class KVTMultiTouchGestureRecognizer : public platform::uikit::GestureRecognizer {
 public:
  using TouchList = platform::uikit::TouchList;
  using Event = platform::uikit::Event;

  static std::shared_ptr<KVTMultiTouchGestureRecognizer> initWithTarget(Action action,
                                                                        int maximumTouches);
  static std::shared_ptr<KVTMultiTouchGestureRecognizer> initWithTarget(Action action) {
    return initWithTarget(std::move(action), 2);
  }

  KVTMultiTouchGestureRecognizer(Action action, int maximumTouches);

  int maximumTouches() const { return maximumTouches_; }
  const TouchList& touches() const { return touches_; }

  void touchesBegan(const TouchList& touches, const Event& event) override;
  void touchesEnded(const TouchList& touches, const Event& event) override;
  void touchesCancelled(const TouchList& touches, const Event& event) override;
  void reset() override;

 protected:
  virtual void touchDown(const platform::uikit::Touch&) {}
  virtual void touchUp(const platform::uikit::Touch&) {}

 private:
  void removeTouches(const TouchList& touches);

  int maximumTouches_;
  TouchList touches_;
};

class KVTTouchMonitor;

class KVTTouchMonitorDelegate {
 public:
  virtual ~KVTTouchMonitorDelegate() = default;
  virtual void touchMonitor(KVTTouchMonitor& monitor, int event) = 0;
};

class KVTTouchMonitor : public KVTMultiTouchGestureRecognizer {
 public:
  // The events reported (`lastEvent`); 0 when the last touch change reported nothing.
  enum TouchMonitorEvent : int { kNone = 0, kFirstDown = 1, kSecondDown = 2, kBackToOne = 3, kAllUp = 4 };

  static std::shared_ptr<KVTTouchMonitor> initWithTarget(Action action) {
    return std::make_shared<KVTTouchMonitor>(std::move(action));
  }
  explicit KVTTouchMonitor(Action action) : KVTMultiTouchGestureRecognizer(std::move(action), 2) {}

  int lastEvent() const { return lastEvent_; }
  std::shared_ptr<KVTTouchMonitorDelegate> touchMonitorDelegate() const {
    return delegate_.lock();
  }
  void setTouchMonitorDelegate(std::weak_ptr<KVTTouchMonitorDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // The centroid of the tracked touches.
  platform::coregraphics::Point locationInView(const platform::uikit::View* view) const override;

 protected:
  void touchDown(const platform::uikit::Touch&) override;
  void touchUp(const platform::uikit::Touch&) override;

 private:
  void report(int event);

  int lastEvent_ = kNone;
  std::weak_ptr<KVTTouchMonitorDelegate> delegate_;
};

class KVTTiltGestureRecognizer : public KVTMultiTouchGestureRecognizer {
 public:
  using Point = platform::coregraphics::Point;
  // Fingers further apart vertically than this are one above the other, not a tilt.
  static constexpr double kMaximumVerticalSpread = 100;
  // Each finger must travel this far, both the same way, before the tilt begins.
  static constexpr double kStartTravel = 5;

  static std::shared_ptr<KVTTiltGestureRecognizer> initWithTarget(Action action) {
    return std::make_shared<KVTTiltGestureRecognizer>(std::move(action));
  }
  explicit KVTTiltGestureRecognizer(Action action)
      : KVTMultiTouchGestureRecognizer(std::move(action), 2) {}

  double tiltAmount() const { return tiltAmount_; }

  void touchesMoved(const TouchList& touches, const platform::uikit::Event& event) override;
  void reset() override;

 protected:
  void touchDown(const platform::uikit::Touch&) override;
  void touchUp(const platform::uikit::Touch&) override;

 private:
  void moveStep();

  Point startPoints_[2];
  Point currentPoints_[2];
  double tiltAmount_ = 0;
};

class KVTPinchGestureRecognizer : public platform::uikit::PinchGestureRecognizer {
 public:
  using PinchGestureRecognizer::PinchGestureRecognizer;
  static std::shared_ptr<KVTPinchGestureRecognizer> initWithTarget(Action action) {
    return std::make_shared<KVTPinchGestureRecognizer>(std::move(action));
  }

  // Set by a touchless trackpad event until the recogniser resets.
  bool trackpadPinchEventReceived() const { return trackpadPinchEventReceived_; }

  bool shouldReceiveEvent(const platform::uikit::Event& event) override;
  void reset() override;

 private:
  bool trackpadPinchEventReceived_ = false;
};

class KVTDoubleTapGestureRecognizer;

// Optional: a delegate of a double-tap recogniser that also derives from this chooses its wait.
class KVTDoubleTapGestureRecognizerDelegate {
 public:
  virtual ~KVTDoubleTapGestureRecognizerDelegate() = default;
  // Seconds to wait for the second tap; answers below the machine epsilon give the default.
  virtual double doubleTapTimeoutForTouch(const platform::uikit::Touch& touch) = 0;
};

class KVTDoubleTapGestureRecognizer : public platform::uikit::TapGestureRecognizer {
 public:
  static constexpr double kDefaultTimeout = 0.35;

  // Without a timing clock the recogniser gives up as soon as a first tap ends.
  static std::shared_ptr<KVTDoubleTapGestureRecognizer>
  initWithTarget(Action action, std::shared_ptr<KVTTimingClock> timingClock);
  KVTDoubleTapGestureRecognizer(Action action, std::shared_ptr<KVTTimingClock> timingClock);
  ~KVTDoubleTapGestureRecognizer() override;

  void startTimeoutWithTimeInterval(double seconds);
  void cancelTimeout();
  void timeout();
  void fail();
  double doubleTapTimeoutIntervalForTouch(const platform::uikit::Touch& touch);

  void touchesBegan(const platform::uikit::TouchList& touches,
                    const platform::uikit::Event& event) override;
  void touchesEnded(const platform::uikit::TouchList& touches,
                    const platform::uikit::Event& event) override;
  void reset() override;

 private:
  std::shared_ptr<KVTTimingClock> timingClock_;
  std::shared_ptr<KVTScheduledTask> timerTask_;
};

class KVTPanGestureRecognizer : public platform::uikit::PanGestureRecognizer {
 public:
  using PanGestureRecognizer::PanGestureRecognizer;
  static std::shared_ptr<KVTPanGestureRecognizer> initWithTarget(Action action) {
    return std::make_shared<KVTPanGestureRecognizer>(std::move(action));
  }
  // In the recogniser's own view.
  Point velocity() const { return velocityInView(view().get()); }
  Point translation() const { return translationInView(view().get()); }
  void setTranslation(Point translation) {
    PanGestureRecognizer::setTranslation(translation, view().get());
  }
};

class KVTScreenLeftEdgePanGestureRecognizer : public platform::uikit::ScreenEdgePanGestureRecognizer {
 public:
  // One finger, the left edge.
  static std::shared_ptr<KVTScreenLeftEdgePanGestureRecognizer> initWithTarget(Action action);
  explicit KVTScreenLeftEdgePanGestureRecognizer(Action action);

  Point velocity() const { return velocityInView(view().get()); }
  Point translation() const { return translationInView(view().get()); }
  void setTranslation(Point translation) {
    PanGestureRecognizer::setTranslation(translation, view().get());
  }
  bool shouldBeRequiredToFailByGestureRecognizer(platform::uikit::GestureRecognizer&) override {
    return true;
  }
};
