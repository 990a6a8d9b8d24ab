/*
 * Drives the ripple views through touch, highlight, selection, drag and cancel calls and checks
 * the layers, fades and colours that result. Timed cases use the FeedbackClock fixture, where
 * RunFramesFor moves time on, so begin times and durations can be compared as numbers. Several of
 * them take the layer from activeRippleLayer() while the ripple lives and keep that pointer,
 * because the view stops returning it once the ripple is gone. Cases that depend on where a touch
 * lies use Control, which gives the ripple view a host to be inside or outside of.
 */
#include "platform/coregraphics/path.h"
#include "platform/foundation/run_loop.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/color.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/design/ripple_view.h"

#include <doctest/doctest.h>

#include <chrono>
#include <memory>

using platform::coregraphics::Path;
using platform::foundation::RunLoop;
using platform::quartzcore::BasicAnimation;
using platform::quartzcore::CurrentMediaTime;
using platform::quartzcore::ScopedVirtualMediaClock;
using platform::quartzcore::ShapeLayer;
using platform::quartzcore::Transaction;
using platform::quartzcore::VirtualMediaClock;
using platform::quartzcore::Vsync;
using platform::uikit::Color;

namespace {

// The fades added to a ripple layer, newest last (the implicit action of its opacity, under the
// key "opacity", is left out).
std::vector<std::shared_ptr<BasicAnimation>> Fades(const KVTx_VKCRippleLayer& layer) {
  std::vector<std::shared_ptr<BasicAnimation>> fades;
  for (const auto& key : layer.animationKeys()) {
    if (key == "opacity") continue;
    // The touch-down's own opacity animation sits inside an animation group, so this cast gives
    // null for it. What is counted is therefore the fades of drags, touch-ups and cancels.
    auto basic = std::dynamic_pointer_cast<BasicAnimation>(layer.animationForKey(key));
    if (basic != nullptr && basic->keyPath() == "opacity") fades.push_back(basic);
  }
  return fades;
}

// A stateful ripple view over a 100 x 40 control.
struct Control {
  std::shared_ptr<platform::uikit::View> host =
      platform::uikit::View::initWithFrame({{0, 0}, {100, 40}});
  std::shared_ptr<KVTx_VKCStatefulRippleView> ripple =
      KVTx_VKCStatefulRippleView::initWithFrame({{0, 0}, {100, 40}});
  // The host is needed: touchesMoved tests points against the superview and takes a view without
  // one as left by the touch. Both frames start at the origin, so a point has the same coordinates
  // in either view.
  Control() { host->addSubview(ripple); }
};

}  // namespace

TEST_CASE_FIXTURE(FeedbackClock, "a ripple released while it grows fades from 0.15 s to 0.30 s") {
  struct Case {
    double held, begin_after_down;
  };
  // Held a second, the fade would have begun right after the touch-down: it is gone at once.
  for (const Case& c : {Case{0.1, 0.15}, Case{1.0, 0}}) {
    CAPTURE(c.held);
    auto view = KVTx_VKCRippleView::initWithFrame({{0, 0}, {100, 40}});
    view->beginRippleTouchDownAtPoint({10, 10}, true, nullptr);
    auto layer = view->activeRippleLayer();
    REQUIRE(layer != nullptr);
    const double down = layer->rippleTouchDownStartTime;
    // Compared exactly, not with Approx: no frame has run between the touch-down and this reading.
    CHECK(down == CurrentMediaTime());
    RunFramesFor(c.held);
    bool ended = false;
    view->beginRippleTouchUpAnimated(true, [&] { ended = true; });
    auto fades = Fades(*layer);
    REQUIRE(fades.size() == 1);
    CHECK(fades[0]->beginTime() == doctest::Approx(down + c.begin_after_down));
    CHECK(fades[0]->duration() == doctest::Approx(0.15));
    // Held 0.1 s, the fade runs from 0.15 to 0.30 s after the touch-down, so 0.2 s more reaches
    // its end. Held 1 s, it was over at 0.15 s, and a run of zero length is enough for the
    // completion to arrive.
    RunFramesFor(c.held < 0.3 ? 0.3 - c.held : 0);
    CHECK(ended);
    CHECK(layer->superlayer() == nullptr);
    CHECK(view->activeRippleLayer() == nullptr);
  }
}

TEST_CASE("stateful ripple colours fall back from dragged and selected states") {
  auto view = KVTx_VKCStatefulRippleView::initWithFrame({{0, 0}, {10, 10}});
  // Comparing shared pointers compares identity: 7 has no colour of its own, so it must return the
  // very object stored for 4, the dragged state.
  CHECK(view->rippleColorForState(7) == view->rippleColorForState(4));
  CHECK(view->rippleColorForState(7) != view->rippleColorForState(0));
  view->setRippleColor(nullptr, 3);
  CHECK(view->rippleColorForState(3) == view->rippleColorForState(2));
  // State 3 was removed above, so this also covers removing a colour that is not there. With the
  // table empty, even the last fallback, state 0, gives null.
  for (int state = 0; state <= 6; ++state) view->setRippleColor(nullptr, state);
  CHECK(view->rippleColorForState(7) == nullptr);
  CHECK(view->rippleColorForState(0) == nullptr);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "a selectable ripple stays after the highlight until it is selected") {
  struct Case {
    bool select_first, ripple_stays;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    CAPTURE(c.select_first);
    Control control;
    auto& view = *control.ripple;
    view.setAllowsSelection(true);
    view.touchesBegan({{20, 20}});
    view.setRippleHighlighted(true);
    REQUIRE(view.activeRippleLayer() != nullptr);
    if (c.select_first) {
      view.setSelected(true);
      // Selected (2) and highlighted (1) together make 3. Selecting recolours the ripple already
      // showing and starts no second one.
      CHECK(view.state() == 3);
    }
    view.touchesEnded({{20, 20}});
    view.setRippleHighlighted(false);
    // Long enough for a whole touch-up: the ripple was still growing on release, so its fade would
    // end 0.30 s after the touch-down.
    RunFramesFor(0.5);
    CHECK((view.activeRippleLayer() != nullptr) == c.ripple_stays);
  }
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "dragging out fades the ripple once and back in once; ending outside is abrupt") {
  Control control;
  auto& view = *control.ripple;
  // The touch comes before the highlight, since the highlight starts the ripple at the last touch
  // and animates it only while a touch is held.
  view.touchesBegan({{20, 20}});
  view.setRippleHighlighted(true);
  auto layer = view.activeRippleLayer();
  REQUIRE(layer != nullptr);
  // Past the 0.225 s of growth, so the drag meets a finished ripple.
  RunFramesFor(0.3);
  view.touchesMoved({{200, 20}});
  // Still outside, so no second fade may be added; the move to 60 below checks the same for the
  // inside.
  view.touchesMoved({{300, 20}});
  auto fades = Fades(*layer);
  REQUIRE(fades.size() == 1);
  CHECK(fades[0]->toValue()->toNumber() == 0);
  CHECK(fades[0]->duration() == doctest::Approx(0.075));
  view.touchesMoved({{50, 20}});
  view.touchesMoved({{60, 20}});
  fades = Fades(*layer);
  REQUIRE(fades.size() == 2);
  CHECK(fades[1]->toValue()->toNumber() == 1);

  view.touchesMoved({{200, 20}});
  view.touchesEnded({{200, 20}});
  fades = Fades(*layer);
  // The drag has already faded the ripple out, so ending outside takes no further time.
  CHECK(fades.back()->duration() == 0);
  // Even a fade of zero length removes its layer from a completion block, so the transaction is
  // flushed and a frame run before the layer is checked.
  Transaction::flush();
  RunFramesFor(0);
  CHECK(layer->superlayer() == nullptr);
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "ripple radius: the maximum when unbounded, else half the diagonal plus 10") {
  struct Case {
    VKCRippleStyle style;
    double maximum, radius;
  };
  for (const Case& c :
       {Case{VKCRippleStyleUnbounded, 30, 30}, Case{VKCRippleStyleUnbounded, 0, 111.98},
        Case{VKCRippleStyleBounded, 30, 111.98}}) {
    CAPTURE(c.maximum);
    auto view = KVTx_VKCRippleView::initWithFrame({{0, 0}, {200, 40}});
    view->setRippleStyle(c.style);
    view->maximumRadius = c.maximum;
    view->beginRippleTouchDownAtPoint({0, 0}, false, nullptr);
    // The path is a circle, so its box is two radii wide. For 200 x 40 the half diagonal is
    // hypot(100, 20) = 101.98, plus 10 gives 111.98. A maximum of 0 counts as none, and a bounded
    // ripple ignores the 30.
    CHECK(view->activeRippleLayer()->path()->boundingBox().size.width ==
          doctest::Approx(2 * c.radius).epsilon(1e-4));
    CHECK(view->layer()->masksToBounds() == (c.style == VKCRippleStyleBounded));
  }
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "a bounded ripple is clipped to the superview's shadow path when it has one") {
  for (bool with_shadow_path : {true, false}) {
    CAPTURE(with_shadow_path);
    Control control;
    auto outline = Path::create();
    outline->addRoundedRect(nullptr, {{0, 0}, {100, 40}}, 8, 8);
    if (with_shadow_path) control.host->layer()->setShadowPath(outline);
    // The touch-down reads the superview's shadow path, so the path has to be set before this
    // call.
    control.ripple->beginRippleTouchDownAtPoint({5, 5}, false, nullptr);
    auto mask = std::dynamic_pointer_cast<ShapeLayer>(control.ripple->layer()->mask());
    CHECK((mask != nullptr) == with_shadow_path);
    if (mask != nullptr) CHECK(*mask->path() == *outline);
    CHECK(control.ripple->layer()->masksToBounds());
  }
}

TEST_CASE_FIXTURE(FeedbackClock,
                  "an animated cancel ends every ripple and completes on the main queue") {
  auto view = KVTx_VKCRippleView::initWithFrame({{0, 0}, {100, 40}});
  view->beginRippleTouchDownAtPoint({10, 10}, true, nullptr);
  // The first ripple finishes growing but is never released, so it is still a sublayer when the
  // second one starts.
  RunFramesFor(0.5);
  view->beginRippleTouchDownAtPoint({30, 10}, true, nullptr);
  const double second_down = view->activeRippleLayer()->rippleTouchDownStartTime;
  // Sublayers stand in the order they were added, so the front one is the older ripple.
  auto first = std::dynamic_pointer_cast<KVTx_VKCRippleLayer>(view->layer()->sublayers().front());
  bool completed = false;
  view->cancelAllRipplesAnimated(true, [&] { completed = true; });
  // The finished ripple fades with the newest one.
  CHECK(Fades(*first).back()->beginTime() == doctest::Approx(second_down + 0.15));
  RunFramesFor(0.4);
  CHECK(view->layer()->sublayers().empty());
  // The completion comes through the main queue, which running frames does not promise to drain,
  // so the loop gives it up to 20 turns of 5 ms.
  for (int i = 0; i < 20 && !completed; ++i) {
    RunLoop::main()->runOnce(platform::foundation::DeadlineAfter(std::chrono::milliseconds(5)));
  }
  CHECK(completed);
  // Without ripples the completion of the other calls runs at once.
  bool at_once = false;
  view->beginRippleTouchUpAnimated(true, [&] { at_once = true; });
  CHECK(at_once);
}

TEST_CASE("decoded ripple views have the common set-up") {
  auto stateful = KVTx_VKCStatefulRippleView::initWithCoder();
  CHECK(stateful->rippleColorForState(7) == stateful->rippleColorForState(4));
  CHECK(stateful->rippleColorForState(0) != nullptr);
  auto plain = KVTx_VKCRippleView::initWithCoder();
  CHECK(plain->rippleColor != nullptr);
  // Decoding takes no frame, so the view starts with zero size and gets its real one later.
  CHECK(plain->bounds().size == platform::coregraphics::Size{0, 0});
}
