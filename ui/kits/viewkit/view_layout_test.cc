#include "platform/uikit/view.h"
#include "ui/kits/viewkit/view_layout.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvt_ui_view_layout_test {

using platform::coregraphics::Rect;
using platform::uikit::View;

bool Same(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size == b.size;
}

TEST_CASE("centring places a view in its superview or along a sibling, rounding down") {
  auto super = View::initWithFrame({{0, 0}, {301, 200}});
  auto view = View::initWithFrame({{0, 7}, {100, 50}});
  super->addSubview(view);
  KVTx_ZJCSViewLayout::centerViewHorizontally(view.get(), super.get());
  CHECK(Same(view->frame(), Rect{{100, 7}, {100, 50}}));

  auto sibling = View::initWithFrame({{50, 20}, {200, 81}});
  super->addSubview(sibling);
  KVTx_ZJCSViewLayout::centerView(view.get(), sibling.get());
  CHECK(Same(view->frame(), Rect{{100, 35}, {100, 50}}));

  KVTx_ZJCSViewLayout::centerView(view.get(), nullptr, ZJCSViewLayoutOrientationHorizontal);
  KVTx_ZJCSViewLayout::centerView(view.get(), super.get(), 7);
  CHECK(Same(view->frame(), Rect{{100, 35}, {100, 50}}));
}

TEST_CASE("spreading views gives equal gaps, margins at the ends, or a fixed separation") {
  struct Case {
    const char* name;
    double container_x;  // the container is a sibling at this x, or the superview when < 0
    double separation, offset;
    int orientation;
    std::vector<double> positions;
  };
  const Case cases[] = {
      {"equal gaps", -1, 0, 0, ZJCSViewLayoutOrientationHorizontal, {37, 124, 211}},
      {"margins", -1, 0, 10, ZJCSViewLayoutOrientationHorizontal, {10, 125, 240}},
      {"fixed separation", -1, 8, 0, ZJCSViewLayoutOrientationHorizontal, {8, 66, 124}},
      {"negative values count as zero",
       -1,
       -5,
       -3,
       ZJCSViewLayoutOrientationHorizontal,
       {37, 124, 211}},
      // Along a sibling every placement, the margin ones too, starts from its origin.
      {"sibling with margins", 20, 0, 10, ZJCSViewLayoutOrientationHorizontal, {30, 145, 260}},
      {"sibling equal gaps", 20, 0, 0, ZJCSViewLayoutOrientationHorizontal, {57, 144, 231}},
      {"down", -1, 0, 0, ZJCSViewLayoutOrientationVertical, {37, 124, 211}},
      {"unknown axis", -1, 0, 10, 5, {3, 3, 3}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto super = View::initWithFrame({{0, 0}, {300, 300}});
    auto sibling = View::initWithFrame({{c.container_x, c.container_x}, {300, 300}});
    super->addSubview(sibling);
    std::vector<std::shared_ptr<View>> views;
    for (int i = 0; i < 3; ++i) {
      views.push_back(View::initWithFrame({{3, 3}, {50, 50}}));
      super->addSubview(views.back());
    }
    const View* container = c.container_x < 0 ? super.get() : sibling.get();
    KVTx_ZJCSViewLayout::centerAlignViews(views, container, c.separation, c.offset, c.orientation);
    for (size_t i = 0; i < views.size(); ++i) {
      CAPTURE(i);
      const Rect frame = views[i]->frame();
      const double along =
          c.orientation == ZJCSViewLayoutOrientationVertical ? frame.origin.y : frame.origin.x;
      CHECK(along == c.positions[i]);
      CHECK(frame.size == platform::coregraphics::Size{50, 50});
    }
  }
}

TEST_CASE("ordering puts the first view behind the second and leaves other orders alone") {
  auto super = View::initWithFrame({{0, 0}, {10, 10}});
  auto a = View::initWithFrame({});
  auto b = View::initWithFrame({});
  auto c = View::initWithFrame({});
  super->addSubview(a);
  super->addSubview(b);
  super->addSubview(c);
  using List = std::vector<std::shared_ptr<View>>;

  ZJCSOrderSubviews(a.get(), c.get());  // already behind
  CHECK(super->subviews() == List{a, b, c});
  ZJCSOrderSubviews(c.get(), a.get());
  CHECK(super->subviews() == List{c, b, a});

  auto stranger = View::initWithFrame({});
  ZJCSOrderSubviews(a.get(), stranger.get());
  ZJCSOrderSubviews(stranger.get(), a.get());
  CHECK(super->subviews() == List{c, b, a});
}

}  // namespace kvt_ui_view_layout_test
