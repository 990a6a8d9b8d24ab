/*
 * Checks the editing controller's arithmetic for swipes, releases, handle touches and edge
 * scrolling by calling its methods directly, with no finger or gesture involved. Each case that
 * needs a controller builds a fresh Screen, so nothing carries over from one to the next. The
 * swipe and scroll cases first hand the controller a snapshot, because the transform and alpha
 * they read back belong to that view. The scroll case alone steps frames, under a virtual clock.
 */
#include "platform/quartzcore/media_time.h"
#include "platform/quartzcore/transaction.h"
#include "platform/quartzcore/vsync.h"
#include "platform/uikit/view.h"
#include "ui/kits/collections/collection_view.h"
#include "ui/kits/collections/collection_view_model.h"
#include "ui/kits/collections/editing_controller.h"

#include <doctest/doctest.h>

#include <cmath>
#include <numbers>

namespace kvt_ui_editing_controller_test {

using platform::coregraphics::Point;
using platform::uikit::View;

struct Screen {
  Screen() {
    view = WDZCollectionView::initWithFrame({{0, 0}, {320, 480}});
    // The model's member initialiser has run before this body starts, so only the view has to be
    // made ahead of the controller here.
    editing = KVTx_WDZCollectionViewEditingController::initWithCollectionView(view, model);
  }
  std::shared_ptr<KVTx_WDZCollectionViewModel> model =
      std::make_shared<KVTx_WDZCollectionViewModel>();
  std::shared_ptr<WDZCollectionView> view;
  std::shared_ptr<KVTx_WDZCollectionViewEditingController> editing;
};

TEST_CASE("a swipe shifts, tilts about a pivot below the item and fades past the dead zone") {
  Screen s;
  s.editing->setCellSnapshot(View::initWithFrame({{0, 0}, {320, 44}}));
  const auto& snapshot = s.editing->cellSnapshot();

  s.editing->applySwipeTranslationX(40);
  CHECK(snapshot->transform() == platform::coregraphics::AffineTransform{1, 0, 0, 1, 40, 0});
  CHECK(snapshot->alpha() == 1);

  s.editing->applySwipeTranslationX(100);
  const auto t = snapshot->transform();
  // Of the 100 points swiped, 50 lie past the dead zone; over a width of 320 that gives 30 degrees
  // * 50 / 320, about 4.7 degrees.
  const double angle = std::numbers::pi / 6 * 50 / 320;
  CHECK(std::atan2(t.b, t.a) == doctest::Approx(angle).epsilon(1e-12));
  // The pivot 400 points below the centre only moves sideways, by 0.567 of the swipe.
  const Point pivot = t.apply({0, 400});
  CHECK(pivot.x == doctest::Approx(56.69872981077806).epsilon(1e-12));
  CHECK(pivot.y == doctest::Approx(400).epsilon(1e-12));
  CHECK(snapshot->alpha() == doctest::Approx(0.5 + 0.5 * (1 - 50.0 / 110)).epsilon(1e-6));
  CHECK(snapshot->alpha() == doctest::Approx(0.7727).epsilon(1e-4));

  // Leftwards mirrors it; far past the threshold the fade stops at a half.
  CHECK(std::atan2(s.editing->transformItemDismissalToTranslationX(-100).b,
                   s.editing->transformItemDismissalToTranslationX(-100).a) ==
        doctest::Approx(-angle).epsilon(1e-12));
  CHECK(s.editing->dismissalAlphaForTranslationX(400) == 0.5);
}

TEST_CASE("a release dismisses when the swipe and its momentum pass half the width") {
  Screen s;
  struct Case {
    double translation, velocity;
    std::optional<double> out;
  };
  // Momentum counts as a twentieth of the velocity: -2000 adds -100 to the -100 swiped, and -200
  // is past -160, so the item leaves to the left. 400 is already beyond the width and stays as it
  // is.
  const Case cases[] = {
      {150, 400, 320},  // 150 + 20 > 160: out to the view's width
      {120, 0, std::nullopt},
      {-100, -2000, -320},
      {400, 0, 400},
  };
  for (const Case& c : cases) {
    CAPTURE(c.translation);
    CAPTURE(c.velocity);
    CHECK(s.editing->finalTranslationForRelease(c.translation, c.velocity) == c.out);
  }
}

TEST_CASE("a touch grabs the reorder handle within 16 points around it") {
  auto handle = View::initWithFrame({{280, 10}, {24, 24}});
  struct Case {
    Point point;
    bool grabs;
  };
  // The points are in the handle's own coordinates, so its origin plays no part: -10 and 34 lie 10
  // points outside the 24 point square, -20 and 44 lie 20 outside.
  const Case cases[] = {
      {{12, 12}, true}, {{-10, 12}, true}, {{34, 12}, true}, {{-20, 12}, false}, {{12, 44}, false}};
  for (const Case& c : cases) {
    CAPTURE(c.point.x);
    CAPTURE(c.point.y);
    CHECK(KVTx_WDZCollectionViewEditingController::touchGrabsHandle(*handle, c.point) == c.grabs);
  }
}

TEST_CASE("holding a grabbed item near an edge scrolls 10 points a frame until the end") {
  platform::quartzcore::Transaction::flush();
  platform::quartzcore::ScopedVirtualMediaClock clock;
  Screen s;
  s.view->setContentSize({320, 2000});
  s.view->setContentOffset({0, 25});
  s.editing->setCellSnapshot(View::initWithFrame({{0, 0}, {320, 44}}));
  s.view->addSubview(s.editing->cellSnapshot());

  // The location is in content coordinates, which is why the offset of 25 is added.
  s.editing->updateAutoscrollForLocationY(25 + 59);  // 59 points below the visible top
  CHECK(s.editing->autoscrollPanningDirection() == kWDZAutoscrollUp);
  platform::quartzcore::Vsync::step();
  CHECK(s.view->contentOffset().y == 15);
  // The content slid 10 points under a finger that stayed still, so the picture shifts by as much
  // to remain under it.
  CHECK(s.editing->cellSnapshot()->transform().ty == -10);
  // Five more steps of 10 from 15 would end at -35.
  platform::quartzcore::Vsync::step(5);
  CHECK(s.view->contentOffset().y == 0);  // never above the top

  s.editing->updateAutoscrollForLocationY(61);
  CHECK(s.editing->autoscrollPanningDirection() == kWDZAutoscrollNone);
  s.editing->updateAutoscrollForLocationY(480 - 59);
  CHECK(s.editing->autoscrollPanningDirection() == kWDZAutoscrollDown);
  platform::quartzcore::Vsync::step(2);
  CHECK(s.view->contentOffset().y == 20);
  s.editing->stopAutoscroll();
}

}  // namespace kvt_ui_editing_controller_test
