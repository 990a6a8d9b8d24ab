/*
 * Checks ground overlays through their public setters: bearing normalisation, the tie between
 * bounds, anchor and position, sizing from a zoom level, the draw style and copying. The bounds
 * and the anchor together determine the position, so the cases change one of them and read the
 * others back. Map updates are counted by a recording map, and solid test images stand in where
 * the size or identity of an icon matters.
 */
#include "Vector/markup/KVTIconDrawStyle.h"
#include "model/geometry/point2d.h"
#include "platform/foundation/kvt_exception.h"
#include "sdk/api/overlays/KVTGroundOverlay.h"
#include "sdk/api/overlays/recording_map_for_test.h"
#include "sdk/api/values/KVTCoordinateBounds.h"

#include <doctest/doctest.h>

#include <cmath>
#include <string>

namespace ground_overlay_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;

std::shared_ptr<KVTCoordinateBounds> Bounds(Coordinate sw, Coordinate ne) {
  return KVTCoordinateBounds::initWithSouthWest(sw, ne);
}

TEST_CASE("bearings are kept in [0, 360)") {
  struct Case {
    double in, out;
  };
  // Whole turns are added or removed until the value fits: -720.25 plus three turns is 359.75. NaN
  // and infinity have no such remainder and read back as 0.
  const Case cases[] = {{-30, 330},        {720, 0}, {359.5, 359.5},
                        {-720.25, 359.75}, {NAN, 0}, {INFINITY, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.in);
    auto overlay = KVTGroundOverlay::init();
    overlay->setBearing(c.in);
    CHECK(overlay->bearing() == doctest::Approx(c.out));
  }
  // For so large an input the remainder is not worth predicting, so just the range is checked; 360
  // itself must not come back.
  auto huge = KVTGroundOverlay::init();
  huge->setBearing(1e300);
  CHECK(huge->bearing() >= 0);
  CHECK(huge->bearing() < 360);
}

TEST_CASE("the position is the point under the anchor") {
  auto overlay = KVTGroundOverlay::groundOverlayWithBounds(Bounds({0, 0}, {10, 20}),
                                                           kvt_api_testing::SolidImage(4, 4));
  // Before an anchor is set, the position lies midway between the west and east edges: 20 / 2 =
  // 10.
  CHECK(overlay->position().longitude == doctest::Approx(10).epsilon(1e-6));

  overlay->setAnchor({0, 0});  // the north-west corner; the bounds stay
  CHECK(overlay->position().latitude == doctest::Approx(10).epsilon(1e-6));
  CHECK(overlay->position().longitude == doctest::Approx(0).epsilon(1e-6));
  CHECK(overlay->bounds()->northEast().longitude == 20);

  auto unbounded = KVTGroundOverlay::init();
  // A latitude of -180 marks an overlay that has no position. Setting an anchor recomputes the
  // position even without bounds, which gives 0, 0.
  CHECK(unbounded->position().latitude == -180);
  unbounded->setAnchor({0.2, 0.7});
  CHECK(unbounded->position().latitude == 0);
  CHECK(unbounded->position().longitude == 0);
}

TEST_CASE("moving the position moves the bounds, corners wrapping past 180") {
  auto overlay = KVTGroundOverlay::groundOverlayWithBounds(Bounds({0, 170}, {10, 179.5}), nullptr);
  const Coordinate p = overlay->position();
  // Both corners shift by the same number of degrees. East goes from 179.5 to 180.5 and reads back
  // as -179.5, while west stays below 180 at 171.
  overlay->setPosition({p.latitude + 1, p.longitude + 1});
  CHECK(overlay->bounds()->southWest().longitude == doctest::Approx(171));
  CHECK(overlay->bounds()->southWest().latitude == doctest::Approx(1));
  CHECK(overlay->bounds()->northEast().longitude == doctest::Approx(-179.5));
  CHECK(overlay->bounds()->northEast().latitude == doctest::Approx(11));
}

TEST_CASE("made from a position and a zoom: the span halves with each zoom step") {
  const auto icon = kvt_api_testing::SolidImage(100, 50);
  double widths[2] = {};
  for (int i = 0; i < 2; ++i) {
    // Zoom 10 gives 100 points a width of 409600 units and zoom 11 gives 204800. The 100 x 50 icon
    // makes the width twice the height.
    auto overlay = KVTGroundOverlay::groundOverlayWithPosition({20, 30}, icon, 10 + i);
    const auto rect = overlay->bounds()->rectangle().unwrapped();
    widths[i] = rect.max_point().x() - rect.min_point().x();
    const double height = rect.max_point().y() - rect.min_point().y();
    CHECK(widths[i] == doctest::Approx(2 * height).epsilon(1e-4));
    CHECK(overlay->position().latitude == doctest::Approx(20).epsilon(1e-5));
    CHECK(overlay->position().longitude == doctest::Approx(30).epsilon(1e-5));
  }
  CHECK(widths[0] == doctest::Approx(2 * widths[1]).epsilon(1e-4));
  // At zoom z a world of 256 * 2^z pixels is 2^30 units: 100 points span 100 / 256 / 2^10 of it.
  CHECK(widths[0] == doctest::Approx(100.0 / 256 / 1024 * 1073741824).epsilon(1e-4));
}

TEST_CASE("the draw style carries the image, anchor, bearing in radians and raw opacity") {
  auto map = std::make_shared<kvt_api_testing::RecordingMap>();
  auto overlay = KVTGroundOverlay::groundOverlayWithBounds(Bounds({0, 0}, {1, 1}),
                                                           kvt_api_testing::SolidImage(2, 2));
  overlay->setMap(map);
  // Attaching to the map may itself record updates, so the count starts from here.
  const size_t updates = map->updates.size();
  overlay->setOpacity(1.5f);
  overlay->setBearing(90);
  overlay->setAnchor({0.25, 1});
  overlay->setAnchor({0.25, 1});  // unchanged: no update
  CHECK(map->updates.size() == updates + 3);
  const auto style = overlay->style();
  CHECK(style->icon() == overlay->icon());
  CHECK(style->opacity() == 1.5f);
  CHECK(style->bearing() == doctest::Approx(M_PI / 2));
  CHECK(style->anchor().x == 0.25);
  CHECK(overlay->type() == 3);
  CHECK(overlay->accessibilityTraits() == kKVTAccessibilityTraitButton);
  // The traits of a ground overlay are fixed: the getter reports a button and the setter throws.
  CHECK_THROWS_AS(overlay->setAccessibilityTraits(0), KVTException);
}

TEST_CASE("a copy recomputes its position from its bounds and anchor") {
  auto overlay = KVTGroundOverlay::groundOverlayWithBounds(Bounds({0, 0}, {10, 10}), nullptr);
  overlay->setAnchor({1, 1});
  overlay->setBearing(45);
  auto copy = std::static_pointer_cast<KVTGroundOverlay>(overlay->copy());
  // The copy must own a separate bounds object with equal corners, so the pointers differ while
  // isEqual holds.
  CHECK(copy->bounds() != overlay->bounds());
  CHECK(copy->bounds()->isEqual(overlay->bounds().get()));
  CHECK(copy->position().latitude == doctest::Approx(overlay->position().latitude));
  CHECK(copy->position().longitude == doctest::Approx(overlay->position().longitude));
  CHECK(copy->bearing() == 45);
}

}  // namespace ground_overlay_test
