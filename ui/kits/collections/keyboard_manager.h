#pragma once

// Keeps the focused part of a scroll view visible while the on-screen keyboard covers the
// bottom of the window: grows the bottom content and indicator insets by the part of the scroll
// view the keyboard covers, scrolls the target view (the first responder inside the scroll view,
// or one the delegate names) just above the keyboard, and undoes exactly what it changed when
// the keyboard goes away or the manager is released. An offset the user changed in between is
// left where the user put it.
//
// The manager hears the design system's keyboard watcher. Notifications arriving in one turn of
// the main run loop give one update, with the last user info. A scroll view outside a window, a
// keyboard of height 0, or a scroll view that starts below the keyboard's top is left alone.
//
// The scroll view is not owned; a scroll view owns at most one manager (attached with
// KVTx_tqf_startHandlingKeyboardEvents).
//
// Thread safety: main thread only.

#include "platform/coregraphics/geometry.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/value.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::uikit {
class ScrollView;
class View;
class Window;
}  // namespace platform::uikit
class KVTx_VKCKeyboardWatcher;

class KVTx_TQFScrollViewKeyboardManagerDelegate {
 public:
  virtual ~KVTx_TQFScrollViewKeyboardManagerDelegate() = default;
  // The view to keep visible; not answered (nullopt): the first responder inside the scroll
  // view.
  virtual std::optional<std::shared_ptr<platform::uikit::View>>
  keyboardManagerTargetViewForScrollView(platform::uikit::ScrollView& scroll_view) {
    (void)scroll_view;
    return std::nullopt;
  }
  // The gap in points between the target and the keyboard; not answered: 10.
  virtual std::optional<double>
  keyboardManagerTargetViewPaddingForScrollView(platform::uikit::ScrollView& scroll_view) {
    (void)scroll_view;
    return std::nullopt;
  }
};

class KVTx_TQFScrollViewKeyboardManager final
    : public std::enable_shared_from_this<KVTx_TQFScrollViewKeyboardManager> {
 public:
  static std::shared_ptr<KVTx_TQFScrollViewKeyboardManager>
  initWithScrollView(const std::shared_ptr<platform::uikit::ScrollView>& scroll_view);
  // Undoes its deltas (nothing when the scroll view is gone).
  ~KVTx_TQFScrollViewKeyboardManager();
  KVTx_TQFScrollViewKeyboardManager(const KVTx_TQFScrollViewKeyboardManager&) = delete;
  KVTx_TQFScrollViewKeyboardManager& operator=(const KVTx_TQFScrollViewKeyboardManager&) = delete;

  std::shared_ptr<platform::uikit::View> viewToScroll();
  double targetOffset();
  void restoreFromDeltas();
  // The watcher's three notifications: each asks for one update with its user info.
  void keyboardWillShow(const platform::foundation::Notification& notification);
  void keyboardWillBeHidden(const platform::foundation::Notification& notification);
  void keyboardWillChangeFrame(const platform::foundation::Notification& notification);
  void updateScrollViewPositionWithKeyboardUserInfo(const platform::foundation::Dictionary& info);
  void
  delayedUpdateScrollViewPositionWithKeyboardUserInfo(const platform::foundation::Dictionary& info);
  void delayedUpdateScrollViewPosition();
  // A strip of the keyboard's height along the window's bottom edge.
  static platform::coregraphics::Rect keyboardFrameForWindow(const platform::uikit::Window& window,
                                                             double keyboard_height);

  const std::weak_ptr<KVTx_TQFScrollViewKeyboardManagerDelegate>& delegate() const {
    return delegate_;
  }
  void setDelegate(std::weak_ptr<KVTx_TQFScrollViewKeyboardManagerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  std::shared_ptr<platform::uikit::ScrollView> scrollView() const { return scroll_view_.lock(); }
  // The shared watcher, the source of the visible keyboard height.
  const std::shared_ptr<KVTx_VKCKeyboardWatcher>& keyboardWatcher() const { return watcher_; }
  double insetBottomDelta() const { return inset_bottom_delta_; }
  double modifiedContentOffsetY() const { return modified_offset_y_; }
  double contentOffsetYDelta() const { return offset_y_delta_; }

  // Use initWithScrollView.
  KVTx_TQFScrollViewKeyboardManager() = default;

 private:
  std::weak_ptr<KVTx_TQFScrollViewKeyboardManagerDelegate> delegate_;
  std::weak_ptr<platform::uikit::ScrollView> scroll_view_;
  std::shared_ptr<KVTx_VKCKeyboardWatcher> watcher_;
  std::vector<platform::foundation::NotificationCenter::Token> tokens_;
  // Bumped by every scheduled update: only the latest pending one runs.
  uint64_t update_generation_ = 0;
  double inset_bottom_delta_ = 0;
  double modified_offset_y_ = 0;
  double offset_y_delta_ = 0;
};

// Attaches a new manager with the delegate to the scroll view, releasing one attached before.
void KVTx_tqf_startHandlingKeyboardEventsWithDelegate(
    const std::shared_ptr<platform::uikit::ScrollView>& scroll_view,
    std::weak_ptr<KVTx_TQFScrollViewKeyboardManagerDelegate> delegate);
// Releases the attached manager, which undoes its changes.
void KVTx_tqf_stopHandlingKeyboardEvents(platform::uikit::ScrollView& scroll_view);
std::shared_ptr<KVTx_TQFScrollViewKeyboardManager>
KVTx_tqf_keyboardManager(const platform::uikit::ScrollView& scroll_view);
void KVTx_tqf_setKeyboardManager(const platform::uikit::ScrollView& scroll_view,
                                 std::shared_ptr<KVTx_TQFScrollViewKeyboardManager> manager);

// The process's first responder; null when none.
std::shared_ptr<platform::uikit::View> KVTx_tqf_firstResponder();
// The view itself when it is the first responder, else the first responder when it lies inside
// the view, else null.
std::shared_ptr<platform::uikit::View>
KVTx_tqf_findFirstResponder(const std::shared_ptr<platform::uikit::View>& view);
