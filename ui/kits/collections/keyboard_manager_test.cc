/*
 * Drives the keyboard manager through real notifications: a case posts a keyboard frame to the
 * default center, runs the main run loop once so the pending update is carried out, then reads the
 * scroll view's insets and offset. The Screen fixture builds a fresh window, scroll view and
 * manager, and hides the keyboard on the way out because the watcher behind the manager is shared
 * between cases. First-responder lookup is checked on plain views, without a window or
 * notifications.
 */
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/device.h"
#include "platform/uikit/keyboard.h"
#include "platform/uikit/scroll_view.h"
#include "platform/uikit/window.h"
#include "ui/design/keyboard_watcher.h"
#include "ui/kits/collections/keyboard_manager.h"

#include <doctest/doctest.h>

#include <chrono>

namespace kvt_ui_keyboard_manager_test {

using platform::foundation::Dictionary;
using platform::foundation::NotificationCenter;
using platform::foundation::RunLoop;
using platform::uikit::ScrollView;
using platform::uikit::View;
using platform::uikit::Window;

// Posts the system's notification for a keyboard of `height` docked at the screen's bottom.
void PostKeyboard(double height,
                  const char* name = platform::uikit::kKeyboardWillShowNotification) {
  const auto screen = platform::uikit::Screen::mainScreen().bounds();
  Dictionary info;
  // The frame's top is the screen height less the keyboard's, so a height of 0 gives an empty
  // strip on the bottom edge, which is what the hide posts send.
  info[platform::uikit::kKeyboardFrameEndUserInfoKey] =
      platform::uikit::KeyboardFrameValue({{0, screen.height - height}, {screen.width, height}});
  info[platform::uikit::kKeyboardAnimationDurationUserInfoKey] = 0.0;
  NotificationCenter::defaultCenter()->postNotification(name, nullptr, std::move(info));
}

void RunMainLoopPass() {
  // The deadline bounds the wait to 5 ms, which matters for passes where the manager has nothing
  // to change.
  RunLoop::main()->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(5)));
}

class Target : public KVTx_TQFScrollViewKeyboardManagerDelegate {
 public:
  std::shared_ptr<View> view;
  std::optional<std::shared_ptr<View>>
  keyboardManagerTargetViewForScrollView(ScrollView&) override {
    // The result is always an engaged optional: a null view is returned as an answer of null, not
    // as nullopt. The member is read at call time, so a case may fill it in after the manager is
    // attached.
    return view;
  }
};

// An 800-point scroll view filling an 800-point window, managed with `delegate`.
struct Screen {
  explicit Screen(std::weak_ptr<KVTx_TQFScrollViewKeyboardManagerDelegate> delegate = {}) {
    // Commits what an earlier case left pending before this case's views exist.
    platform::quartzcore::Transaction::flush();
    window = Window::initWithFrame({{0, 0}, {390, 800}});
    window->makeKeyAndVisible();
    scroll = ScrollView::initWithFrame({{0, 0}, {390, 800}});
    // Content of 3000 points in an 800-point view leaves 2200 to scroll, so the largest offset
    // expected here, 560, is well within range.
    scroll->setContentSize({390, 3000});
    window->addSubview(scroll);
    KVTx_tqf_startHandlingKeyboardEventsWithDelegate(scroll, std::move(delegate));
  }
  ~Screen() {
    // The destructor's body runs before the members are destroyed, so the manager is still
    // attached and handles this hide in the pass below.
    PostKeyboard(0, platform::uikit::kKeyboardWillHideNotification);
    RunMainLoopPass();
  }
  double bottomInset() const { return scroll->contentInset().bottom; }
  double offsetY() const { return scroll->contentOffset().y; }

  // Declared first, so the virtual clock is in place before the window and scroll view are made
  // and is destroyed after these two members.
  platform::quartzcore::ScopedVirtualMediaClock clock;
  std::shared_ptr<Window> window;
  std::shared_ptr<ScrollView> scroll;
};

TEST_CASE("the keyboard grows the bottom insets by what it covers and scrolls by the change") {
  Screen s;
  CHECK(KVTx_tqf_keyboardManager(*s.scroll)->keyboardWatcher() ==
        KVTx_VKCKeyboardWatcher::sharedKeyboardWatcher());
  // Three notifications in one turn of the run loop give one update, with the last height.
  PostKeyboard(100);
  PostKeyboard(200);
  PostKeyboard(300);
  // No run loop turn has passed since the posts, so nothing may have changed yet.
  CHECK(s.bottomInset() == 0);
  RunMainLoopPass();
  CHECK(s.bottomInset() == 300);
  CHECK(s.scroll->verticalScrollIndicatorInsets().bottom == 300);
  // With no target view the offset moves by the change in the inset: 0 + 300 here, then 300 - 50 =
  // 250 when the keyboard shrinks, and back to 0 on hide.
  CHECK(s.offsetY() == 300);

  PostKeyboard(250, platform::uikit::kKeyboardWillChangeFrameNotification);
  RunMainLoopPass();
  CHECK(s.bottomInset() == 250);
  CHECK(s.offsetY() == 250);

  PostKeyboard(0, platform::uikit::kKeyboardWillHideNotification);
  RunMainLoopPass();
  CHECK(s.bottomInset() == 0);
  CHECK(s.scroll->verticalScrollIndicatorInsets().bottom == 0);
  CHECK(s.offsetY() == 0);
}

TEST_CASE("a target is kept just above the keyboard, or at the visible top when too tall") {
  struct Case {
    const char* what;
    double target_y, target_height, move;
  };
  // The first target ends at 560 + 40 = 600, which is 110 past the 490 free points. The second
  // ends at 140 and needs no move. The third is 600 tall and cannot fit, so its top at 560 goes to
  // the visible top.
  const Case cases[] = {
      // 800 − 300 − 10 = 490 points are free; the target's bottom ends 10 above the keyboard.
      {"below the keyboard's top", 560, 40, 110},
      {"already visible", 100, 40, 0},
      {"taller than the free space", 560, 600, 560},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // The manager holds its delegate weakly, so this local keeps it alive; being declared before
    // the screen, it also outlives the screen's teardown.
    auto delegate = std::make_shared<Target>();
    Screen s(delegate);
    delegate->view = View::initWithFrame({{0, c.target_y}, {390, c.target_height}});
    s.scroll->addSubview(delegate->view);
    PostKeyboard(300);
    RunMainLoopPass();
    CHECK(s.bottomInset() == 300);
    CHECK(s.offsetY() == c.move);
  }
}

TEST_CASE("hiding the keyboard leaves an offset the user changed; releasing undoes the insets") {
  Screen s;
  PostKeyboard(300);
  RunMainLoopPass();
  // 40 differs from the 300 the manager scrolled to, so the hide must take back the inset but not
  // the offset.
  s.scroll->setContentOffset({0, 40});  // the user scrolls
  PostKeyboard(0, platform::uikit::kKeyboardWillHideNotification);
  RunMainLoopPass();
  CHECK(s.bottomInset() == 0);
  CHECK(s.offsetY() == 40);

  // Starting again from 0 means that both the 300 points of inset and the 300 of offset are the
  // manager's own to undo.
  s.scroll->setContentOffset({0, 0});
  PostKeyboard(300);
  RunMainLoopPass();
  REQUIRE(KVTx_tqf_keyboardManager(*s.scroll) != nullptr);
  // The checks follow without a run loop pass, since the undo happens in the manager's destructor.
  // Keeping a copy of the pointer from the lookup above would delay that destructor.
  KVTx_tqf_stopHandlingKeyboardEvents(*s.scroll);
  CHECK(KVTx_tqf_keyboardManager(*s.scroll) == nullptr);
  CHECK(s.bottomInset() == 0);
  CHECK(s.offsetY() == 0);
}

TEST_CASE("a scroll view outside a window or below the keyboard's top is left alone") {
  Screen s;
  // A 300-point keyboard in the 800-point window starts at 500, above this view's top at 600.
  s.scroll->setFrame({{0, 600}, {390, 200}});
  PostKeyboard(300);
  RunMainLoopPass();
  CHECK(s.bottomInset() == 0);
  s.scroll->removeFromSuperview();
  // At full size the keyboard would cover 300 points again, which leaves the missing window as the
  // only reason for no change.
  s.scroll->setFrame({{0, 0}, {390, 800}});
  PostKeyboard(300);
  RunMainLoopPass();
  CHECK(s.bottomInset() == 0);
}

TEST_CASE("the first responder is found inside a view and nowhere else") {
  auto outer = View::initWithFrame({});
  auto field = View::initWithFrame({});
  auto stranger = View::initWithFrame({});
  outer->addSubview(View::initWithFrame({}));
  // The field sits two levels down, so the lookup has to accept any descendant and not just direct
  // subviews.
  outer->subviews().front()->addSubview(field);
  CHECK(KVTx_tqf_firstResponder() == nullptr);
  platform::uikit::SetFirstResponder(field);
  CHECK(KVTx_tqf_firstResponder() == field);
  CHECK(KVTx_tqf_findFirstResponder(outer) == field);
  CHECK(KVTx_tqf_findFirstResponder(field) == field);
  CHECK(KVTx_tqf_findFirstResponder(stranger) == nullptr);
  // The first responder is process-wide state; left set, it would carry over into later cases.
  platform::uikit::SetFirstResponder(nullptr);
}

}  // namespace kvt_ui_keyboard_manager_test
