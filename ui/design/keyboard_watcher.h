#pragma once

// The keyboard watcher follows the system keyboard for the whole process: it keeps the part of
// the keyboard's frame that covers the bottom of the screen and re-posts each keyboard
// notification under its own name once that frame is up to date, with the system's user info
// unchanged and itself as the object. Observers of its notifications therefore read the new
// frame. Keyboard notifications of any shape are accepted: a missing or malformed end frame
// counts as no keyboard.
//
// Thread safety: the handlers run on the thread that posts the keyboard notifications (the main
// thread); observers hear the watcher's notifications synchronously there.

#include "platform/coregraphics/geometry.h"
#include "platform/foundation/notification_center.h"

#include <memory>

inline constexpr char KVTx_VKCKeyboardWatcherKeyboardWillShowNotification[] =
    "VKCKeyboardWatcherKeyboardWillShowNotification";
inline constexpr char KVTx_VKCKeyboardWatcherKeyboardWillHideNotification[] =
    "VKCKeyboardWatcherKeyboardWillHideNotification";
inline constexpr char KVTx_VKCKeyboardWatcherKeyboardWillChangeFrameNotification[] =
    "VKCKeyboardWatcherKeyboardWillChangeFrameNotification";

class KVTx_VKCKeyboardWatcher : public std::enable_shared_from_this<KVTx_VKCKeyboardWatcher> {
 public:
  // Made on first use and kept for the process.
  static std::shared_ptr<KVTx_VKCKeyboardWatcher> sharedKeyboardWatcher();
  // A watcher registered for the keyboard notifications; it never unregisters.
  static std::shared_ptr<KVTx_VKCKeyboardWatcher> init();

  // Screen points; the zero rectangle while no keyboard covers the bottom of the window.
  platform::coregraphics::Rect keyboardFrame;
  double visibleKeyboardHeight() const { return keyboardFrame.size.height; }

  void updateKeyboardOffsetWithKeyboardUserInfo(const platform::foundation::Dictionary& userInfo);

  // Seconds, for the watcher's own notifications only (0 for any other).
  static double
  animationDurationFromKeyboardNotification(const platform::foundation::Notification& notification);
  // View-animation curve options (curve 1-3 shifted left by 16; else 0), for the watcher's own
  // notifications only.
  static unsigned animationCurveOptionFromKeyboardNotification(
      const platform::foundation::Notification& notification);

 private:
  // The system's keyboard notifications: the frame is brought up to date (cleared on hide),
  // then the watcher's own notification is posted.
  void keyboardWillShow(const platform::foundation::Notification& notification);
  void keyboardWillHide(const platform::foundation::Notification& notification);
  void keyboardWillChangeFrame(const platform::foundation::Notification& notification);
  void repost(const char* name, const platform::foundation::Notification& system);
};
