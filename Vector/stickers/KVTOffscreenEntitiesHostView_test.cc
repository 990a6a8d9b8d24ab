#include "Vector/stickers/KVTOffscreenEntitiesHostView.h"
#include "platform/coregraphics/image.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace kvt_offscreen_host_test {

using platform::coregraphics::Point;
using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::uikit::View;
using Host = KVTOffscreenEntitiesHostView;

std::shared_ptr<View> ColoredView(double width, double height) {
  auto view = View::initWithFrame(Rect{Point{0, 0}, Size{width, height}});
  view->setBackgroundColor(platform::uikit::Color::colorWithRed(1, 0, 0, 1));
  return view;
}

// One frame as the map runs it: the layout pass, then the host's snapshot.
void Frame(Host& host) {
  host.layoutSubviews();
  host.newFrame();
}

bool Logged(const platform::oslog::ScopedCapture& log, const std::string& text) {
  const auto messages = log.messages();
  return std::any_of(messages.begin(), messages.end(),
                     [&](const std::string& m) { return m.find(text) != std::string::npos; });
}

TEST_CASE("a host without views has no size and takes no snapshot") {
  platform::oslog::ScopedCapture log;
  auto host = Host::init();
  Frame(*host);
  CHECK(host->bounds().size.width == 0);
  CHECK(host->bounds().size.height == 0);
  CHECK(host->frameSnapshot() == nullptr);
  CHECK(host->snapshotForEntityView(ColoredView(4, 4)) == nullptr);
}

TEST_CASE("a view is ready one snapshot after it was added, cut from the frame snapshot") {
  auto host = Host::init();
  // Views of one size: the host keeps them in no particular order, and the packing below
  // comes out the same in any.
  const auto a = ColoredView(20, 10);
  const auto b = ColoredView(20, 10);
  const auto c = ColoredView(20, 10);
  for (const auto& view : {a, b, c}) host->addEntityView(view, Host::kTypeMarker);
  CHECK_FALSE(host->isSnapshotReadyForEntityView(a));
  Frame(*host);
  REQUIRE(host->frameSnapshot() != nullptr);
  for (const auto& view : {a, b, c}) CHECK(host->isSnapshotReadyForEntityView(view));
  const double scale = host->snapshotScale();
  const auto picture = host->snapshotForEntityView(a);
  REQUIRE(picture != nullptr);
  CHECK(picture->width() == std::lround(20 * scale));
  CHECK(picture->height() == std::lround(10 * scale));
  // Rows end once their length squared passes the total area (66 x 10 points): two views
  // fill the first row and the third starts one of its own, so the snapshot stays roughly
  // square instead of one long strip.
  CHECK(host->bounds().size.width == 44);
  CHECK(host->bounds().size.height == 24);

  // A view nobody asks for in a frame drops out of the next snapshot.
  host->snapshotForEntityView(a);
  Frame(*host);
  CHECK(host->isSnapshotReadyForEntityView(a));
  CHECK_FALSE(host->isSnapshotReadyForEntityView(b));
  CHECK_FALSE(host->isSnapshotReadyForEntityView(c));
}

TEST_CASE("a transformed view is snapshotted whole, as its transform shows it") {
  struct Case {
    const char* name;
    platform::coregraphics::AffineTransform transform;
    double width, height;  // of the picture, in points
  };
  const Case cases[] = {
      {"a quarter turn stands it up", platform::coregraphics::AffineTransform::rotation(M_PI / 2),
       10, 30},
      {"doubled", platform::coregraphics::AffineTransform::scale(2, 2), 60, 20},
  };
  for (const Case& k : cases) {
    CAPTURE(k.name);
    auto host = Host::init();
    const auto view = ColoredView(30, 10);
    view->setTransform(k.transform);
    host->addEntityView(view, Host::kTypeMarker);
    Frame(*host);
    const double scale = host->snapshotScale();
    const auto picture = host->snapshotForEntityView(view);
    REQUIRE(picture != nullptr);
    REQUIRE(picture->width() == std::lround(k.width * scale));
    REQUIRE(picture->height() == std::lround(k.height * scale));
    // Red to every edge: nothing of the view was cut off, nothing else came in.
    int not_red = 0;
    const uint8_t* bytes = picture->data()->bytes();
    for (int y = 0; y < picture->height(); ++y) {
      for (int x = 0; x < picture->width(); ++x) {
        const uint8_t* p = bytes + static_cast<size_t>(y) * picture->bytesPerRow() + x * 4;
        not_red += !(p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255);
      }
    }
    CHECK(not_red == 0);
  }
}

TEST_CASE("a view used by a marker and an info window stays until both let go") {
  platform::oslog::ScopedCapture log;
  auto host = Host::init();
  const auto view = ColoredView(8, 8);
  host->addEntityView(view, Host::kTypeMarker);
  host->addEntityView(view, Host::kTypeBubble);
  host->removeEntityView(view, Host::kTypeMarker);
  CHECK(host->hostedViewCount() == 1);
  CHECK(view->superview() != nullptr);
  host->removeUnusedEntityViews(Host::kTypeBubble, {});
  CHECK(host->hostedViewCount() == 0);
  CHECK(view->superview() == nullptr);
  CHECK_MESSAGE(log.messages().empty(), log.messages());

  // The freed container is reused for the next view.
  const auto next = ColoredView(5, 5);
  host->addEntityView(next, Host::kTypeMarker);
  CHECK(host->subviews().size() == 1);
}

TEST_CASE("a hosted view taken out by hand is reported and forgotten") {
  platform::oslog::ScopedCapture log;
  auto host = Host::init();
  const auto view = ColoredView(8, 8);
  host->addEntityView(view, Host::kTypeMarker);
  view->removeFromSuperview();
  CHECK(Logged(log, "The UIView for a marker or info window should not be removed from its "
                    "superview while in use."));
  CHECK(host->hostedViewCount() == 0);
  CHECK(host->snapshotForEntityView(view) == nullptr);
  CHECK(Logged(log, "Could not render the UIView for a marker or info window since it was "
                    "removed from its superview while in use."));
}

TEST_CASE("the shift of a layer transform moves the view's centre") {
  struct Case {
    double a, b, c, d, tx, ty;
    Point anchor;
    double x, y;
  };
  const Case cases[] = {
      {1, 0, 0, 1, 0, 0, {0.5, 0.5}, 0, 0},    // identity
      {1, 0, 0, 1, 7, -3, {0.5, 0.5}, 7, -3},  // translation only
      {1, 0, 0, 1, 0, 0, {0, 1}, 0, 0},        // identity about any anchor
      {2, 0, 0, 2, 0, 0, {0, 0}, 10, -5},      // doubled about the top left moves the centre
      {0, 1, -1, 0, 0, 0, {0.5, 0.5}, 0, 0},   // a quarter turn about the centre
  };
  for (const Case& k : cases) {
    CAPTURE(k.a);
    CAPTURE(k.anchor.x);
    const Point p = Host::shiftTransform(k.a, k.b, k.c, k.d, k.tx, k.ty, Size{10, 5}, k.anchor, 2);
    CHECK(p.x == doctest::Approx(k.x));
    CHECK(p.y == doctest::Approx(k.y));
  }
  const auto view = ColoredView(10, 5);
  const Point none = Host::shiftTransformForView(*view, 2);
  CHECK(none.x == 0);
  CHECK(none.y == 0);
  // The view's own transform is read from its layer: doubled about the top left.
  view->layer()->setAnchorPoint({0, 0});
  view->setTransform({2, 0, 0, 2, 0, 0});
  const Point doubled = Host::shiftTransformForView(*view, 2);
  CHECK(doubled.x == doctest::Approx(10));
  CHECK(doubled.y == doctest::Approx(-5));
}

TEST_CASE("the blank snapshot is one transparent point") {
  const auto blank = Host::blankSnapshot();
  REQUIRE(blank != nullptr);
  CHECK(blank == Host::blankSnapshot());
  CHECK(blank->width() >= 1);
}

}  // namespace kvt_offscreen_host_test
