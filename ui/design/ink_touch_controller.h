#pragma once

// Ink on any view: a single-touch gesture recogniser on the view turns its touches into the
// touch-down, touch-up and cancel calls of an ink view over it. A delegate may decide whether a
// touch gets ink, supply the ink view per touch, and insert the default ink view itself. With
// delaysInkSpread the spread waits 0.1 s, and a touch that moves in that time gets none.
//
// Thread safety: main thread only; the spread is a block on the main queue.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/gesture_recognizer.h"

#include <memory>

namespace platform::uikit {
class View;
}  // namespace platform::uikit
class KVTx_VKCInkView;
class KVTx_VKCInkTouchController;

// Begins at the first touch; a second touch, or a drag farther than dragCancelDistance out of
// the target rectangle (when cancelOnDragOut), cancels it.
class KVTx_VKCInkGestureRecognizer : public platform::uikit::GestureRecognizer {
 public:
  explicit KVTx_VKCInkGestureRecognizer(Action action);

  // Window coordinates.
  platform::coregraphics::Point touchStartLocation;
  platform::coregraphics::Point touchCurrentLocation;
  bool cancelOnDragOut = true;
  double dragCancelDistance = 20;
  // In the view's coordinates; empty (the default) means the view's bounds.
  std::optional<platform::coregraphics::Rect> targetBounds;

  platform::coregraphics::Point touchStartLocationInView(const platform::uikit::View* view) const;
  bool isTouchWithinTargetBounds() const;
  platform::coregraphics::Rect effectiveTargetBounds() const;

  void touchesBegan(const platform::uikit::TouchList& touches,
                    const platform::uikit::Event& event) override;
  void touchesMoved(const platform::uikit::TouchList& touches,
                    const platform::uikit::Event& event) override;
  void touchesEnded(const platform::uikit::TouchList& touches,
                    const platform::uikit::Event& event) override;
  void touchesCancelled(const platform::uikit::TouchList& touches,
                        const platform::uikit::Event& event) override;
};

class KVTx_VKCInkTouchControllerDelegate {
 public:
  virtual ~KVTx_VKCInkTouchControllerDelegate() = default;
  // Locations in the controller's view. Absent answers (nullopt) mean "not implemented".
  virtual std::optional<bool>
  inkTouchControllerShouldProcessInkTouchesAtTouchLocation(KVTx_VKCInkTouchController&,
                                                           platform::coregraphics::Point) {
    return std::nullopt;
  }
  // Whether the delegate supplies ink views (then inkViewAtTouchLocation is asked).
  virtual bool suppliesInkViews() const { return false; }
  virtual std::shared_ptr<KVTx_VKCInkView>
  inkTouchControllerInkViewAtTouchLocation(KVTx_VKCInkTouchController&,
                                           platform::coregraphics::Point) {
    return nullptr;
  }
  // True when it inserted the ink view itself.
  virtual bool inkTouchControllerInsertInkView(KVTx_VKCInkTouchController&, KVTx_VKCInkView&,
                                               platform::uikit::View&) {
    return false;
  }
  virtual void inkTouchControllerDidProcessInkView(KVTx_VKCInkTouchController&, KVTx_VKCInkView&,
                                                   platform::coregraphics::Point) {}
};

class KVTx_VKCInkTouchController : public platform::uikit::GestureRecognizerDelegate,
                                   public std::enable_shared_from_this<KVTx_VKCInkTouchController> {
 public:
  static std::shared_ptr<KVTx_VKCInkTouchController>
  initWithView(const std::shared_ptr<platform::uikit::View>& view);
  ~KVTx_VKCInkTouchController() override;

  bool delaysInkSpread = false;
  bool requiresFailureOfScrollViewGestures = false;
  bool shouldRespondToTouch() const { return should_respond_to_touch_; }
  std::shared_ptr<platform::uikit::View> view() const { return view_.lock(); }
  std::shared_ptr<KVTx_VKCInkView> defaultInkView;
  std::weak_ptr<KVTx_VKCInkTouchControllerDelegate> delegate;
  const std::shared_ptr<KVTx_VKCInkGestureRecognizer>& gestureRecognizer() const {
    return gesture_recognizer_;
  }
  const std::shared_ptr<KVTx_VKCInkView>& addedInkView() const { return added_ink_view_; }
  // The recogniser's.
  double dragCancelDistance() const { return gesture_recognizer_->dragCancelDistance; }
  void setDragCancelDistance(double distance) {
    gesture_recognizer_->dragCancelDistance = distance;
  }
  bool cancelsOnDragOut() const { return gesture_recognizer_->cancelOnDragOut; }
  void setCancelsOnDragOut(bool cancels) { gesture_recognizer_->cancelOnDragOut = cancels; }
  const std::optional<platform::coregraphics::Rect>& targetBounds() const {
    return gesture_recognizer_->targetBounds;
  }
  void setTargetBounds(std::optional<platform::coregraphics::Rect> bounds) {
    gesture_recognizer_->targetBounds = bounds;
  }

  void addInkView();
  // Makes `view` (already in place, inside the touched part of the view) the default ink view
  // and the one the following touches ink: screens with one ink view per element pick it per
  // touch.
  void setInkView(std::shared_ptr<KVTx_VKCInkView> view) {
    defaultInkView = view;
    added_ink_view_ = std::move(view);
  }
  void cancelInkTouchProcessing();
  std::shared_ptr<KVTx_VKCInkView> inkViewAtTouchLocation(platform::coregraphics::Point location);
  void handleInkGesture(KVTx_VKCInkGestureRecognizer& recognizer);
  // Turns the recogniser off and on again, which cancels its gesture.
  static void cancelInkGestureWithRecognizer(platform::uikit::GestureRecognizer& recognizer);
  void touchBeganAtPoint(platform::coregraphics::Point inInkView,
                         platform::coregraphics::Point touchLocation);

  bool gestureRecognizerShouldBegin(platform::uikit::GestureRecognizer& recognizer) override;
  bool
  shouldRecognizeSimultaneouslyWithGestureRecognizer(platform::uikit::GestureRecognizer&,
                                                     platform::uikit::GestureRecognizer&) override {
    return true;
  }
  bool shouldRequireFailureOfGestureRecognizer(platform::uikit::GestureRecognizer& recognizer,
                                               platform::uikit::GestureRecognizer& other) override;

 private:
  bool should_respond_to_touch_ = false;
  std::weak_ptr<platform::uikit::View> view_;
  std::shared_ptr<KVTx_VKCInkGestureRecognizer> gesture_recognizer_;
  std::shared_ptr<KVTx_VKCInkView> added_ink_view_;
  platform::coregraphics::Point previous_location_;
};
