/*
 * Checks the rectangle's arithmetic against worked numbers, then the view helpers against real
 * views. Tables of cases pair an edit or a frame with the expected values and start from a fresh
 * object for each row, so rows do not affect one another. The view cases build a small tree and
 * follow frames through block edits, mirroring and bounds changes.
 */
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/rect.h"

#include <doctest/doctest.h>

#include <cmath>

namespace kvt_ui_rect_test {

using platform::uikit::View;

// Compares exactly, which holds because the expected values are whole numbers that doubles
// represent precisely. A case with fractions such as 0.1 would need a tolerance.
void CheckRect(const ZJCSRect& r, double x, double y, double width, double height) {
  CHECK(r.x() == x);
  CHECK(r.y() == y);
  CHECK(r.width() == width);
  CHECK(r.height() == height);
}

TEST_CASE("rectangles are made from edges in inset order without clamping") {
  CheckRect(*ZJCSRectMakeWithEdges(10, 20, 50, 120), 20, 10, 100, 40);
  // Right 0 lies before left 20 and bottom 5 above top 10, so the size is 0 - 20 = -20 by 5 - 10 =
  // -5.
  CheckRect(*ZJCSRectMakeWithEdges(10, 20, 5, 0), 20, 10, -20, -5);
}

TEST_CASE("edge setters move or resize, never leaving a negative size when resizing") {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*edit)(ZJCSRect&);
    double x, y, width, height;
  };
  // Expected values start from (0, 0, 100, 50). A right of -10 with resize gives width 0 and then
  // x = -10 - 0; insets of 60 on both sides leave 100 - 120 = -20.
  const Case cases[] = {
      {"left 30 resize", [](ZJCSRect& r) { r.setLeft(30, true); }, 30, 0, 70, 50},
      {"left 150 resize", [](ZJCSRect& r) { r.setLeft(150, true); }, 150, 0, 0, 50},
      {"right 80 resize", [](ZJCSRect& r) { r.setRight(80, true); }, 0, 0, 80, 50},
      {"right -10 resize", [](ZJCSRect& r) { r.setRight(-10, true); }, -10, 0, 0, 50},
      {"right 80 move", [](ZJCSRect& r) { r.setRight(80); }, -20, 0, 100, 50},
      {"bottom 20 move", [](ZJCSRect& r) { r.setBottom(20); }, 0, -30, 100, 50},
      {"top 10 resize", [](ZJCSRect& r) { r.setTop(10, true); }, 0, 10, 100, 40},
      {"expand left 5", [](ZJCSRect& r) { r.expandLeft(5); }, -5, 0, 105, 50},
      {"contract bottom 5", [](ZJCSRect& r) { r.contractBottom(5); }, 0, 0, 100, 45},
      {"inset past the size", [](ZJCSRect& r) { r.inset({30, 60, 30, 60}); }, 60, 30, -20, -10},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    ZJCSRect rect(0, 0, 100, 50);
    c.edit(rect);
    CheckRect(rect, c.x, c.y, c.width, c.height);
  }
}

TEST_CASE("rounding, emptiness and mirroring") {
  // Holds halves of both signs: 0.5 goes to 1 and -0.5 to -1, where rounding halves to even would
  // give 0 for both.
  ZJCSRect r(0.5, -0.5, 1.5, 2.4);
  r.round();
  CheckRect(r, 1, -1, 2, 2);
  CHECK(!ZJCSRect(0, 0, -5, 10).isEmpty());
  CHECK(ZJCSRect(0, 0, 0, 10).isEmpty());
  ZJCSRect item(10, 5, 50, 20);
  // The mirrored x is 320 - (10 + 50) = 260; y and the size stay.
  item.repositionForRTLWithinBounds(ZJCSRect(0, 0, 320, 100));
  CheckRect(item, 260, 5, 50, 20);
  ZJCSRect u(0, 0, 10, 10);
  u.unionWithRect(nullptr);
  CheckRect(u, 0, 0, 10, 10);
  ZJCSRect other(20, 5, -10, 10);  // standardised to (10, 5, 10, 10)
  u.unionWithRect(&other);
  // The far edges are max(10, 20) = 20 and max(10, 15) = 15.
  CheckRect(u, 0, 0, 20, 15);
}

// Adds no state, so the dynamic class is the one thing that can make it differ from a base
// rectangle.
class SubRect : public ZJCSRect {
 public:
  using ZJCSRect::ZJCSRect;
};

TEST_CASE("equality needs the same class; copies are always plain rectangles") {
  ZJCSRect plain(1, 2, 3, 4);
  SubRect sub(1, 2, 3, 4);
  CHECK(plain.isEqual(ZJCSRect(1, 2, 3, 4)));
  CHECK(plain.hash() == ZJCSRect(1, 2, 3, 4).hash());
  CHECK(!plain.isEqual(sub));
  CHECK(!sub.isEqual(plain));
  auto copy = sub.copy();
  CHECK(copy->isEqual(plain));
  // Two separate objects, so the identity shortcut in isEqual does not apply and NaN compares
  // unequal.
  CHECK(!ZJCSRect(NAN, 0, 0, 0).isEqual(ZJCSRect(NAN, 0, 0, 0)));
  CHECK(ZJCSRect(0.0, 0, 0, 0).isEqual(ZJCSRect(-0.0, 0, 0, 0)));
}

TEST_CASE("views: frames by block, right-to-left relayout and nested subviews in visit order") {
  auto root = View::initWithFrame({{0, 0}, {320, 100}});
  auto a = View::initWithFrame({{10, 0}, {50, 20}});
  auto b = View::initWithFrame({{0, 0}, {1, 1}});
  auto a1 = View::initWithFrame({{0, 0}, {1, 1}});
  auto a2 = View::initWithFrame({{0, 0}, {1, 1}});
  auto a1a = View::initWithFrame({{0, 0}, {1, 1}});
  auto b1 = View::initWithFrame({{0, 0}, {1, 1}});
  root->addSubview(a);
  root->addSubview(b);
  a->addSubview(a1);
  a->addSubview(a2);
  a1->addSubview(a1a);
  b->addSubview(b1);
  // a1a sits a level deeper than b1 but comes first, because everything under a is walked before
  // anything under b.
  CHECK(zjcs_nestedSubviews(root) ==
        std::vector<std::shared_ptr<View>>{root, a, b, a1, a2, a1a, b1});

  zjcs_setFrameWithBlock(*a, nullptr);
  CHECK(a->frame().origin.x == 10);
  zjcs_relayoutSubviewsForRTL(*root);  // left to right: nothing moves
  CHECK(a->frame().origin.x == 10);
  // Both views need the attribute: the relayout checks the container first and then the subview it
  // is about to move.
  root->setSemanticContentAttribute(platform::uikit::SemanticContentAttribute::kForceRightToLeft);
  a->setSemanticContentAttribute(platform::uikit::SemanticContentAttribute::kForceRightToLeft);
  zjcs_relayoutSubviewsForRTL(*root);
  CHECK(a->frame().origin.x == 260);
}

TEST_CASE("view edges read the frame with its size made non-negative") {
  // The view itself keeps a frame set with a negative size as the same area, standardised.
  struct Case {
    platform::coregraphics::Rect frame;
    double left, top, right, bottom, width, height, stored_x, stored_width;
  };
  const Case cases[] = {
      {{{10, 20}, {30, 40}}, 10, 20, 40, 60, 30, 40, 10, 30},
      {{{30, 20}, {-10, -5}}, 20, 15, 30, 20, 10, 5, 20, 10},
  };
  for (const Case& c : cases) {
    auto view = View::initWithFrame(c.frame);
    CAPTURE(c.frame.size.width);
    CHECK(zjcs_left(*view) == c.left);
    CHECK(zjcs_top(*view) == c.top);
    CHECK(zjcs_right(*view) == c.right);
    CHECK(zjcs_bottom(*view) == c.bottom);
    CHECK(zjcs_width(*view) == c.width);
    CHECK(zjcs_height(*view) == c.height);
    CHECK(zjcs_size(*view).width == c.stored_width);
    CHECK(zjcs_origin(*view).x == c.stored_x);
    CHECK(zjcs_centerX(*view) == (c.left + c.right) / 2);
    CHECK(zjcs_center(*view).y == (c.top + c.bottom) / 2);
  }
  auto view = View::initWithFrame({{100, 100}, {50, 300}});
  zjcs_setBounds(*view, *ZJCSRectMake(10, 10, 50, 300));
  // Includes the bounds origin: 10 + 50 / 2 = 35, and 10 + 300 / 2 = 160 below.
  CHECK(zjcs_boundsCenter(*view).x == 35);
  CHECK(zjcs_boundsCenter(*view).y == 160);
  // The 50 by 300 view is offered 100 by 100: its width already fits and stays 50, its height is
  // cut to 100.
  const platform::coregraphics::Size fitted =
      zjcs_preferredSizeConstrainedToSize(*view, {100, 100});
  CHECK(fitted.width == 50);
  CHECK(fitted.height == 100);
}

}  // namespace kvt_ui_rect_test
