/*
 * Checks the configurable view's function hooks and the life of deferred updates against the main
 * run loop and the default notification center. Loop passes are driven by hand through RunOnePass,
 * so a scheduled block waits until a pass is asked for. The three updates of the second case share
 * one run counter, so each expected value builds on the one before.
 */
#include "platform/foundation/clock.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/accessibility.h"
#include "ui/kits/viewkit/configurable_view.h"

#include <doctest/doctest.h>

#include <chrono>

namespace kvt_ui_configurable_view_test {

using platform::coregraphics::Size;
using platform::foundation::RunLoop;

void RunOnePass() {
  // The 5 ms deadline bounds the wait when the loop has nothing to do.
  RunLoop::main()->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(5)));
}

TEST_CASE("a configurable view takes its layout, size and screen-reader reaction from outside") {
  auto view = ZJCSConfigurableView::initWithFrame({{0, 0}, {30, 20}});
  CHECK(view->sizeThatFits({100, 100}) == Size{30, 20});  // like a plain view
  view->layoutSubviews();

  // Static because the hook is a plain function pointer, to which a capturing lambda cannot
  // convert.
  static int laid_out = 0;
  view->layoutSubviewsFunction = [](ZJCSConfigurableView&) { ++laid_out; };
  view->sizeThatFitsHandler = [](ZJCSConfigurableView&, Size size) {
    return Size{size.width / 2, 7};
  };
  int voice_over = 0;
  view->voiceOverStatusDidChangeHandler = [&](ZJCSConfigurableView&) { ++voice_over; };
  view->layoutSubviews();
  CHECK(laid_out == 1);
  CHECK(view->sizeThatFits({100, 100}) == Size{50, 7});
  auto center = platform::foundation::NotificationCenter::defaultCenter();
  center->postNotification(platform::uikit::kAccessibilityVoiceOverStatusDidChangeNotification);
  CHECK(voice_over == 1);
  view.reset();  // the registration ends with the view
  center->postNotification(platform::uikit::kAccessibilityVoiceOverStatusDidChangeNotification);
  CHECK(voice_over == 1);
}

TEST_CASE("a deferred update runs once on the next loop turn, and never after cancel") {
  int runs = 0;
  std::weak_ptr<ZJCSDeferredViewUpdate> dropped;
  {
    auto update = ZJCSScheduleDeferredViewUpdateInternal([&] { ++runs; }, "view.cc", 12);
    dropped = update;
    CHECK(update->pending());
    CHECK(update->description().find("pending: YES, callSite: view.cc:12}") != std::string::npos);
  }
  CHECK(runs == 0);
  CHECK(dropped.lock() != nullptr);  // kept alive by its observer
  RunOnePass();
  CHECK(runs == 1);
  RunOnePass();
  CHECK(runs == 1);
  // Having fired, the update cancelled itself and let go of the observer that owned it, so nothing
  // holds it now.
  CHECK(dropped.lock() == nullptr);

  auto cancelled = ZJCSScheduleDeferredViewUpdateInternal([&] { ++runs; }, "", -1);
  cancelled->cancel();
  cancelled->cancel();
  CHECK(!cancelled->pending());
  CHECK(cancelled->description().find("callSite") == std::string::npos);
  RunOnePass();
  CHECK(runs == 1);

  auto early = ZJCSScheduleDeferredViewUpdateInternal([&] { ++runs; }, "view.cc", -1);
  early->execute();
  CHECK(runs == 2);
  CHECK(!early->pending());
  RunOnePass();
  // The first execute() detached the observer and dropped the block, so neither the pass nor this
  // second call adds a run.
  early->execute();
  CHECK(runs == 2);
}

}  // namespace kvt_ui_configurable_view_test
