#pragma once

// A ripple on any view: a long-press recogniser without minimum duration on the view turns its
// gesture into the touch-down, fade and touch-up calls of a ripple view over it. The ripple view
// goes in at once, or (deferred) at the first touch. A delegate may decide whether a touch gets
// a ripple, supply the ripple view per touch, and insert the controller's ripple view itself.
//
// Thread safety: main thread only.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/gesture_recognizer.h"

#include <memory>

namespace platform::uikit {
class LongPressGestureRecognizer;
class View;
}  // namespace platform::uikit
class KVTx_VKCRippleView;
class KVTx_VKCRippleTouchController;

class VKCRippleTouchControllerDelegate {
 public:
  virtual ~VKCRippleTouchControllerDelegate() = default;
  // Which of the answers below the delegate gives; sampled when the delegate is set.
  virtual bool answersShouldProcess() const { return false; }
  virtual bool answersDidProcess() const { return false; }
  virtual bool answersInsertRippleView() const { return false; }
  virtual bool suppliesRippleViews() const { return false; }
  // Locations in the controller's view.
  virtual bool
  rippleTouchControllerShouldProcessRippleTouchesAtTouchLocation(KVTx_VKCRippleTouchController&,
                                                                 platform::coregraphics::Point) {
    return true;
  }
  virtual std::shared_ptr<KVTx_VKCRippleView>
  rippleTouchControllerRippleViewAtTouchLocation(KVTx_VKCRippleTouchController&,
                                                 platform::coregraphics::Point) {
    return nullptr;
  }
  virtual void rippleTouchControllerInsertRippleView(KVTx_VKCRippleTouchController&,
                                                     KVTx_VKCRippleView&, platform::uikit::View&) {}
  virtual void rippleTouchControllerDidProcessRippleView(KVTx_VKCRippleTouchController&,
                                                         KVTx_VKCRippleView&,
                                                         platform::coregraphics::Point) {}
};

class KVTx_VKCRippleTouchController
    : public platform::uikit::GestureRecognizerDelegate,
      public std::enable_shared_from_this<KVTx_VKCRippleTouchController> {
 public:
  static std::shared_ptr<KVTx_VKCRippleTouchController> init();
  static std::shared_ptr<KVTx_VKCRippleTouchController>
  initWithView(const std::shared_ptr<platform::uikit::View>& view, bool deferred = false);
  ~KVTx_VKCRippleTouchController() override;

  bool tapWentOutsideOfBounds = false;
  bool deferred() const { return deferred_; }
  bool shouldProcessRippleWithScrollViewGestures = true;
  // Made on first use when none is set.
  std::shared_ptr<KVTx_VKCRippleView> rippleView();
  std::shared_ptr<platform::uikit::View> view() const { return view_.lock(); }
  std::shared_ptr<VKCRippleTouchControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<VKCRippleTouchControllerDelegate> delegate);
  const std::shared_ptr<platform::uikit::LongPressGestureRecognizer>& gestureRecognizer() const {
    return gesture_recognizer_;
  }

  // Both attach the recogniser to `view` and insert the ripple view.
  void addRippleToView(const std::shared_ptr<platform::uikit::View>& view);
  void configureRippleWithView(const std::shared_ptr<platform::uikit::View>& view) {
    addRippleToView(view);
  }
  void attachGestureRecognizerToView(const std::shared_ptr<platform::uikit::View>& view);
  void insertRippleViewIntoView(platform::uikit::View& view);
  void handleRippleGesture(platform::uikit::GestureRecognizer& recognizer);

  bool gestureRecognizerShouldBegin(platform::uikit::GestureRecognizer& recognizer) override;
  bool
  shouldRecognizeSimultaneouslyWithGestureRecognizer(platform::uikit::GestureRecognizer&,
                                                     platform::uikit::GestureRecognizer&) override {
    return true;
  }
  bool shouldRequireFailureOfGestureRecognizer(platform::uikit::GestureRecognizer& recognizer,
                                               platform::uikit::GestureRecognizer& other) override;

 private:
  struct DelegateFlags {
    bool shouldProcess = false, didProcess = false, insert = false, supplies = false;
  };

  bool deferred_ = false;
  DelegateFlags flags_;
  std::shared_ptr<KVTx_VKCRippleView> ripple_view_;
  // The ripple view of the current gesture (a delegate's may differ from ripple_view_).
  std::shared_ptr<KVTx_VKCRippleView> gesture_ripple_view_;
  std::weak_ptr<platform::uikit::View> view_;
  std::weak_ptr<VKCRippleTouchControllerDelegate> delegate_;
  std::shared_ptr<platform::uikit::LongPressGestureRecognizer> gesture_recognizer_;
};
