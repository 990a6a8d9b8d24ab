/*
 * Checks the watcher from outside, by posting system keyboard notifications and looking at what it
 * re-posts and which height it then holds. The first test sends a series of end frames through the
 * shared watcher, whose state carries over from case to case. The second builds notifications by
 * hand and needs no watcher, since the readers it calls are static.
 */
#include "platform/foundation/notification_center.h"
#include "platform/uikit/device.h"
#include "platform/uikit/keyboard.h"
#include "platform/uikit/window.h"
#include "ui/design/keyboard_watcher.h"

#include <doctest/doctest.h>

#include <string>

using platform::foundation::Dictionary;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
namespace uikit = platform::uikit;

namespace {

// Posts a system keyboard notification and returns what the watcher re-posted.
Notification PostKeyboard(const char* system_name, const char* watcher_name, Dictionary info) {
  // Stays default-constructed if the watcher posts nothing, so the caller's check of the object
  // would fail.
  Notification heard;
  auto center = NotificationCenter::defaultCenter();
  auto token =
      center->addObserver(watcher_name, nullptr, [&](const Notification& n) { heard = n; });
  center->postNotification(system_name, nullptr, std::move(info));
  // The observer refers to the local variable above, so it has to be gone before this function
  // returns.
  center->removeObserver(token);
  return heard;
}

}  // namespace

TEST_CASE("the watcher keeps the keyboard part at the bottom of the screen") {
  auto watcher = KVTx_VKCKeyboardWatcher::sharedKeyboardWatcher();
  auto window = uikit::Window::init();
  // The watcher compares the keyboard's bottom with that of the key window, so there has to be
  // one.
  window->makeKeyAndVisible();
  const auto screen = uikit::Screen::mainScreen().bounds();
  const double h = screen.height;
  struct Case {
    const char* what;
    std::optional<platform::foundation::Value> frame;
    double height;
  };
  // The first frame ends at h - 300 + 320 = h + 20, so 20 points are cut off and 300 remain. The
  // floating one ends at 300, above the bottom of a taller window, and has to clear the 260 left
  // by the case before it.
  const Case cases[] = {
      {"docked, partly below the screen",
       uikit::KeyboardFrameValue({{0, h - 300}, {screen.width, 320}}), 300},
      {"docked", uikit::KeyboardFrameValue({{0, h - 260}, {screen.width, 260}}), 260},
      {"floating above the bottom", uikit::KeyboardFrameValue({{10, 100}, {200, 200}}), 0},
      {"empty", uikit::KeyboardFrameValue({{0, h}, {screen.width, 0}}), 0},
      {"malformed", platform::foundation::Value("frame"), 0},
      {"missing", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    Dictionary info;
    // The missing case leaves the key out altogether, unlike the malformed one, which stores a
    // string under it.
    if (c.frame) info[uikit::kKeyboardFrameEndUserInfoKey] = *c.frame;
    info[uikit::kKeyboardAnimationDurationUserInfoKey] = 0.25;
    const auto heard = PostKeyboard(uikit::kKeyboardWillShowNotification,
                                    KVTx_VKCKeyboardWatcherKeyboardWillShowNotification, info);
    CHECK(heard.object == watcher);
    CHECK(watcher->visibleKeyboardHeight() == doctest::Approx(c.height));
    CHECK(KVTx_VKCKeyboardWatcher::animationDurationFromKeyboardNotification(heard) == 0.25);
  }
  PostKeyboard(uikit::kKeyboardWillHideNotification,
               KVTx_VKCKeyboardWatcherKeyboardWillHideNotification, {});
  CHECK(watcher->visibleKeyboardHeight() == 0);
}

TEST_CASE("keyboard curves become view-animation options for the watcher's notifications only") {
  struct Case {
    const char* name;
    int64_t curve;
    unsigned options;
  };
  // 131072 is 2 << 16. Curve 7 is out of range, and the last case has a valid curve under the
  // system's name, so only the name makes it 0.
  const Case cases[] = {
      {KVTx_VKCKeyboardWatcherKeyboardWillChangeFrameNotification, 2, 131072},
      {KVTx_VKCKeyboardWatcherKeyboardWillShowNotification, 7, 0},
      {KVTx_VKCKeyboardWatcherKeyboardWillHideNotification, 0, 0},
      {uikit::kKeyboardWillShowNotification, 2, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Notification n{c.name, nullptr, {}};
    n.userInfo[uikit::kKeyboardAnimationCurveUserInfoKey] = c.curve;
    n.userInfo[uikit::kKeyboardAnimationDurationUserInfoKey] = 0.3;
    CHECK(KVTx_VKCKeyboardWatcher::animationCurveOptionFromKeyboardNotification(n) == c.options);
  }
  Notification system{uikit::kKeyboardWillShowNotification, nullptr, {}};
  system.userInfo[uikit::kKeyboardAnimationDurationUserInfoKey] = 0.3;
  CHECK(KVTx_VKCKeyboardWatcher::animationDurationFromKeyboardNotification(system) == 0);
}
