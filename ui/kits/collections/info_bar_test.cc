/*
 * Drives one notice bar and one button bar through their lifecycles, with a delegate that logs its
 * calls as strings. Bars are shown without animation, so flushing the transaction is enough to run
 * the show's completion. The notice test then spins the main run loop until the timed dismissal
 * has happened, while the button test checks taps, the shadow and the string lookup.
 */
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/gesture_tap.h"
#include "platform/uikit/label.h"
#include "ui/kits/collections/flow_layout.h"
#include "ui/kits/collections/info_bar.h"
#include "ui/kits/viewkit/resources.h"

#include <doctest/doctest.h>

#include <chrono>
#include <string>
#include <vector>

namespace kvt_ui_info_bar_test {

// Logs calls in order, so a test can compare the whole sequence. Only the show entries note the
// auto-dismiss flag.
class Recorder : public KVTx_WDZCollectionViewInfoBarDelegate {
 public:
  // Pure virtual in the delegate class, so it needs a body even though the bar tests expect
  // nothing from it.
  void updateControllerWithInfoBar(KVTx_WDZCollectionViewInfoBar&) override {}
  void didPerformTapWithInfoBar(KVTx_WDZCollectionViewInfoBar&) override { log.push_back("tap"); }
  void infoBarWillShowAnimatedWillAutoDismiss(KVTx_WDZCollectionViewInfoBar&, bool,
                                              bool auto_dismiss) override {
    log.push_back(auto_dismiss ? "will show, auto" : "will show");
  }
  void infoBarDidShowAnimatedWillAutoDismiss(KVTx_WDZCollectionViewInfoBar&, bool,
                                             bool auto_dismiss) override {
    log.push_back(auto_dismiss ? "did show, auto" : "did show");
  }
  void infoBarWillDismissAnimatedWillAutoDismiss(KVTx_WDZCollectionViewInfoBar&, bool,
                                                 bool) override {
    log.push_back("will dismiss");
  }
  void infoBarDidDismissAnimatedDidAutoDismiss(KVTx_WDZCollectionViewInfoBar&, bool,
                                               bool) override {
    log.push_back("did dismiss");
  }
  std::vector<std::string> log;
};

TEST_CASE("a notice bar shows at once and dismisses itself a second later") {
  platform::quartzcore::Transaction::flush();
  auto bar = KVTx_WDZCollectionViewInfoBar::initWithFrame({{0, 0}, {320, 48}});
  // The bar keeps only a weak reference, so this local pointer is what keeps the recorder alive.
  auto recorder = std::make_shared<Recorder>();
  bar->setDelegate(recorder);
  bar->setKind(kWDZCollectionInfoBarKindHeader);
  CHECK(bar->backgroundView()->transform().ty == -48);
  bar->setStyle(WDZCollectionViewInfoBarStyleNotice);
  // The alpha is set from the float 0.9f, which widens to a double slightly different from 0.9.
  // The exact comparison needs the same cast.
  CHECK(bar->backgroundView()->alpha() == static_cast<double>(0.9f));
  // Compares pointers: the stored colour and the view's colour must be one object.
  CHECK(bar->backgroundViewColor() == bar->backgroundView()->backgroundColor());
  double red = 0, green = 0, blue = 0, alpha = 0;
  REQUIRE(bar->backgroundViewColor()->getRed(&red, &green, &blue, &alpha));
  // 0x8A is 138, so red is about 0.541, and 0xF8 is 248, so blue is about 0.973.
  CHECK(red == doctest::Approx(0x8A / 255.0));
  CHECK(blue == doctest::Approx(0xF8 / 255.0));
  CHECK(bar->titleLabel()->textAlignment() == platform::uikit::TextAlignment::kLeft);
  CHECK_FALSE(bar->isVisible());

  // Taken before the show, so the measured time covers the whole one-second wait.
  const auto start = std::chrono::steady_clock::now();
  bar->showAnimated(false);
  CHECK(bar->isVisible());
  platform::quartzcore::Transaction::flush();  // the show's completion, with no animation
  CHECK(recorder->log == std::vector<std::string>{"will show, auto", "did show, auto"});
  CHECK_FALSE(bar->isUserInteractionEnabled());  // a notice takes no taps
  // The 20 seconds are only an upper limit, as the wait ends once the bar is hidden.
  const bool dismissed = platform::foundation::RunLoop::main()->runUntil(
      [&] { return !bar->isVisible(); },
      platform::foundation::DeadlineAfter(std::chrono::seconds(20)));
  REQUIRE(dismissed);
  // The bound sits 10 ms under the one-second delay to leave room for timer rounding.
  CHECK(std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(990));
  // Hiding and the did-dismiss call happen in the same completion, so the entry is present once
  // the wait ends.
  CHECK(recorder->log.back() == "did dismiss");
  CHECK(bar->backgroundView()->transform().ty == -48);
}

TEST_CASE("a button bar below the list takes taps, casts a shadow and stays") {
  auto bar = KVTx_WDZCollectionViewInfoBar::initWithFrame({{0, 0}, {320, 48}});
  auto recorder = std::make_shared<Recorder>();
  bar->setDelegate(recorder);
  bar->setKind(kWDZCollectionInfoBarKindFooter);
  CHECK(bar->backgroundView()->transform().ty == 48);
  bar->setStyle(WDZCollectionViewInfoBarStyleButton);
  CHECK_FALSE(bar->shouldAutoDismiss());
  CHECK(bar->backgroundView()->layer()->shadowOpacity() == doctest::Approx(0.4));
  CHECK(bar->accessibilityLabel() == "Delete");
  bar->showAnimated(false);
  // Runs the show's completion, which is where touches are switched on.
  platform::quartzcore::Transaction::flush();
  CHECK(bar->isUserInteractionEnabled());
  // Calls the handler directly. It does not look at allows_tap_, so the interaction flag is
  // checked separately above.
  bar->handleTapGesture(*bar->tapGesture());
  CHECK(recorder->log.back() == "tap");
  bar->setShouldApplyBackgroundViewShadow(false);
  CHECK(bar->backgroundView()->layer()->shadowOpacity() == doctest::Approx(0.4));
  const auto& resources = *KVTx_TQFResources::sharedInstance();
  CHECK(vorantCollectionViewsStringForId(resources, 0) == "Swipe to remove items");
  CHECK(vorantCollectionsInfoBarGestureHintString(resources) == "Swipe to remove items");
  CHECK(vorantCollectionsDeleteButtonString(resources) == "Delete");
  // The table holds two strings, so 2 is the first id past its end.
  CHECK(vorantCollectionViewsStringForId(resources, 2) == std::nullopt);
}

}  // namespace kvt_ui_info_bar_test
