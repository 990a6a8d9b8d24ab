#include "platform/coregraphics/path.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/application.h"
#include "platform/uikit/device.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/view_utilities.h"

#include <doctest/doctest.h>

namespace kvt_ui_view_utilities_test {

using platform::coregraphics::Path;
using platform::coregraphics::Rect;
using platform::uikit::EdgeInsets;
using platform::uikit::View;

TEST_CASE("minimum tap insets grow small sides to 44 points, the odd point up and left") {
  struct Case {
    double width, height;
    EdgeInsets insets;
  };
  const Case cases[] = {
      {30, 30, {-7, -7, -7, -7}},
      {31, 20, {-12, -7, -12, -6}},
      {0, 30, {-7, 0, -7, 0}},
      {50, 50, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.width);
    CAPTURE(c.height);
    auto view = View::initWithFrame({{0, 0}, {c.width, c.height}});
    CHECK(ZJCSFrameInsetsForMinimumTappability(view.get()) == c.insets);
  }
  CHECK(ZJCSFrameInsetsForMinimumTappability(nullptr) == EdgeInsets{});
  const Rect grown = ZJCSUpdatedFrameSizeAndPositionForMinimumTapSize({{10, 10}, {31, 20}});
  CHECK(grown.origin.x == 3);
  CHECK(grown.origin.y == -2);
  CHECK(grown.size.width == 44);
  CHECK(grown.size.height == 44);
}

TEST_CASE("visibility needs an alpha above epsilon and, with size, a non-empty bounds") {
  auto view = View::initWithFrame({{0, 0}, {10, 10}});
  view->setAlpha(0.0000001);
  CHECK(ZJCSIsViewVisible(view.get()));
  view->setAlpha(0);
  CHECK(!ZJCSIsViewVisible(view.get()));
  ZJCSUpdateHiddenForAlpha(*view);
  CHECK(view->isHidden());
  CHECK(!ZJCSIsViewVisible(nullptr));
  auto flat = View::initWithFrame({{0, 0}, {0, 10}});
  CHECK(ZJCSIsViewVisible(flat.get()));
  CHECK(!ZJCSIsViewVisibleWithSize(flat.get()));
  CHECK(!ZJCSIsViewHittable(flat.get()));
}

TEST_CASE("rounded bounds paths round only the corners asked for") {
  const Rect bounds{{0, 0}, {100, 40}};
  auto plain = Path::create();
  plain->moveToPoint(nullptr, {0, 0});
  plain->addLineToPoint(nullptr, {100, 0});
  plain->addLineToPoint(nullptr, {100, 40});
  plain->addLineToPoint(nullptr, {0, 40});
  plain->closeSubpath();
  CHECK(*ZJCSPathForBounds(0, bounds, 0) == *plain);
  CHECK(*ZJCSPathForBounds(0, bounds, 8) == *ZJCSPathForRoundedBounds(bounds, 8, 8, 8, 8));
  auto two = ZJCSPathForBounds(1 | 8, bounds, 8);
  CHECK(*two == *ZJCSPathForRoundedBounds(bounds, 8, 0, 0, 8));
  CHECK(two->containsPoint({1, 39}, platform::coregraphics::PathFillRule::kWinding));
  CHECK(!two->containsPoint({0.5, 0.5}, platform::coregraphics::PathFillRule::kWinding));
}

TEST_CASE("moving the anchor point keeps the layer where it is") {
  auto layer = platform::quartzcore::Layer::create();
  layer->setBounds({{0, 0}, {100, 50}});
  layer->setPosition({100, 100});
  const Rect before = layer->frame();
  ZJCSSetAnchorPoint(*layer, {0, 0});
  CHECK(layer->position().x == 50);
  CHECK(layer->position().y == 75);
  CHECK(layer->frame().origin.x == before.origin.x);
  CHECK(layer->frame().origin.y == before.origin.y);
}

TEST_CASE("device styles choose the spacing metrics") {
  auto& device = platform::uikit::Device::currentDevice();
  auto app = platform::uikit::Application::sharedApplication();
  const auto idiom = device.userInterfaceIdiom();
  const auto orientation = app->statusBarOrientation();
  struct Case {
    platform::uikit::UserInterfaceIdiom idiom;
    platform::uikit::InterfaceOrientation orientation;
    bool always_small;
    double main, content;
  };
  using platform::uikit::InterfaceOrientation;
  using platform::uikit::UserInterfaceIdiom;
  const Case cases[] = {
      {UserInterfaceIdiom::kPhone, InterfaceOrientation::kPortrait, false, 16, 72},
      {UserInterfaceIdiom::kPad, InterfaceOrientation::kPortrait, false, 80, 136},
      {UserInterfaceIdiom::kPad, InterfaceOrientation::kLandscapeLeft, false, 24, 80},
      {UserInterfaceIdiom::kPad, InterfaceOrientation::kPortrait, true, 16, 72},
  };
  for (const Case& c : cases) {
    device.setUserInterfaceIdiom(c.idiom);
    app->setStatusBarOrientation(c.orientation);
    ZJCSDeviceStyleSetOverrideToAlwaysBeSmall(c.always_small);
    CHECK(ZJCSStyle::pdMain() == c.main);
    CHECK(ZJCSStyle::pdContent() == c.content);
  }
  ZJCSDeviceStyleSetOverrideToAlwaysBeSmall(false);
  device.setUserInterfaceIdiom(idiom);
  app->setStatusBarOrientation(orientation);
}

TEST_CASE("dividers lay their line out by their inset and thickness") {
  auto inset = ZJCSInsetDividerView(320);
  inset->layoutSubviews();
  REQUIRE(inset->subviews().size() == 1);
  CHECK(inset->subviews()[0]->frame().origin.x == 20);
  CHECK(inset->subviews()[0]->frame().size.width == 280);
  auto thick = ZJCSThickDividerView(320);
  CHECK(thick->frame().size.height == 8);
}

TEST_CASE("view snapshots apply frame and alpha but not the hidden flag") {
  auto view = View::initWithFrame({{1, 2}, {3, 4}});
  auto captured = ZJCSCapturePropertiesFromView(*view);
  ZJCSViewProperties immutable(captured->frame(), captured->alpha(), captured->hidden());
  CHECK(immutable.isEqual(*captured));
  CHECK(immutable.hash() == captured->hash());
  captured->setFrame(ZJCSRectMake(5, 6, 7, 8));
  captured->setAlpha(0.5);
  captured->setHidden(true);
  CHECK(!immutable.isEqual(*captured));
  ZJCSApplyAnimatablePropertiesToView(*view, *captured);
  CHECK(view->frame().origin.x == 5);
  CHECK(view->alpha() == 0.5);
  CHECK(!view->isHidden());
}

TEST_CASE("an immutable snapshot is its own copy; a mutable one copies into a new one") {
  auto view = View::initWithFrame({{1, 2}, {3, 4}});
  auto other = View::initWithFrame({{9, 9}, {1, 1}});
  other->setAlpha(0.25);
  const auto captured = ZJCSCapturePropertiesFromViews({view, other});
  REQUIRE(captured.size() == 2);
  CHECK(captured.at(other)->alpha() == 0.25);
  const std::shared_ptr<ZJCSMutableViewProperties>& mutable_snapshot = captured.at(view);

  const std::shared_ptr<const ZJCSViewProperties> frozen = mutable_snapshot->copy();
  CHECK(frozen.get() != mutable_snapshot.get());
  CHECK(frozen->isEqual(*mutable_snapshot));
  CHECK(frozen->copy() == frozen);
  // Copies hold their own frames: changing the mutable one leaves the copy as it was.
  mutable_snapshot->setAlpha(0.5);
  CHECK(frozen->alpha() == 1);
  const auto thawed = frozen->mutableCopy();
  CHECK(thawed.get() != frozen.get());
  CHECK(thawed->isEqual(*frozen));

  const std::string text = frozen->description();
  CHECK(text.rfind("<ZJCSViewProperties: 0x", 0) == 0);
  CHECK(text.find("alpha: 1, hidden: 0}") != std::string::npos);
  CHECK(mutable_snapshot->description().rfind("<ZJCSMutableViewProperties: ", 0) == 0);
}

}  // namespace kvt_ui_view_utilities_test
