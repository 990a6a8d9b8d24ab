/*
 * Drives a marker view container through its public calls and reads back subview order, marker
 * lists, frames, transforms and hit-test results. The cases share one pattern: build a fresh
 * Fixture, add markers or an info window together with a camera, then compare what the container
 * holds with values worked out by hand or projected through that same camera. Adding a marker a
 * second time is how a changed z-index or icon view reaches the container, so cases that alter a
 * marker call addMarker again before checking.
 */
#include "Vector/map_entities/KVTBubbleEntityProvider.h"
#include "model/geometry/kvt_point2d.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"
#include "sdk/api/overlays/KVTAdvancedMarker.h"
#include "sdk/api/overlays/KVTNativeViewContainer.h"
#include "sdk/api/values/KVTProjection.h"

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kvt_native_view_container_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::CameraPosition;
using platform::coregraphics::AffineTransform;
using platform::uikit::View;

// Radians in one degree, pi / 180. MakeCamera takes degrees and multiplies by this before filling
// the camera position.
constexpr double kDegrees = 0.017453292519943295;

// A 400 x 300 point view at two pixels per point.
KVTNativeViewContainer::EngineCameraRef MakeCamera(double tiltDegrees = 0,
                                                   double bearingDegrees = 0) {
  // The pixel size has to stay twice the container's frame in Fixture: 800 / 2 = 400 and 600 / 2 =
  // 300. The touch case relies on this when it expects the marker at coordinate (0, 0) to sit at
  // the view's middle, (200, 150).
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(800, 600, 2, 1), kAdoptReference);
  // A default CameraPosition is built just to borrow its vertical field of view, so the projection
  // keeps the engine's usual angle.
  const CameraPosition position(KVTPoint2DMakeWithLatLong(0, 0), 10, tiltDegrees * kDegrees,
                                bearingDegrees * kDegrees, 0, 0, CameraPosition().vertical_fov, 0,
                                0);
  return KVTNativeViewContainer::EngineCameraRef(new kvtcore::vector::Camera(target, position),
                                                 kAdoptReference);
}

// Container and camera for one case. The camera can be replaced, but this must happen before
// markers are added, as add passes the current one on.
struct Fixture {
  std::shared_ptr<KVTNativeViewContainer> container =
      KVTNativeViewContainer::initWithFrame({{0, 0}, {400, 300}});
  KVTNativeViewContainer::EngineCameraRef camera = MakeCamera();

  // Every marker gets a view of its own, because subviewZIndices tells markers apart by view
  // pointer. All share one coordinate, which leaves z-index and order of adding as the only
  // differences.
  std::shared_ptr<KVTAdvancedMarker> add(int32_t zIndex) {
    auto marker = KVTAdvancedMarker::markerWithPosition({0, 0});
    marker->setIconView(View::initWithFrame({{0, 0}, {20, 20}}));
    marker->setZIndex(zIndex);
    container->addMarker(marker, camera);
    return marker;
  }

  // The z-indices of the markers whose views are the container's subviews, back to front.
  std::vector<int32_t> subviewZIndices(const std::vector<std::shared_ptr<KVTAdvancedMarker>>& all) {
    // The outer loop walks the subviews, so the result follows their order and not the order of
    // the argument. A view that belongs to none of the given markers adds nothing.
    std::vector<int32_t> order;
    for (const auto& view : container->subviews()) {
      for (const auto& marker : all) {
        if (marker->iconView() == view) order.push_back(marker->zIndex());
      }
    }
    return order;
  }
};

TEST_CASE("marker views stand in z-index order, the latest of equal ones in front") {
  Fixture f;
  // Added as 1, 3, 2 on purpose: a container that simply appended would give {1, 3, 2} and fail
  // the next check.
  auto one = f.add(1), three = f.add(3), two = f.add(2);
  CHECK(f.subviewZIndices({one, two, three}) == std::vector<int32_t>{1, 2, 3});
  auto another_two = f.add(2);
  // Z-indices can't tell the two markers at 2 apart, so the view pointer is compared. Index 2 is
  // the later one in {one, two, another_two, three}.
  CHECK(f.container->subviews()[2] == another_two->iconView());
  CHECK(f.container->markers() ==
        std::vector<std::shared_ptr<KVTAdvancedMarker>>{one, two, another_two, three});

  // Raising a z-index moves the view when the marker is added again.
  one->setZIndex(5);
  f.container->addMarker(one, f.camera);
  CHECK(f.subviewZIndices({one, two, three, another_two}) == std::vector<int32_t>{2, 2, 3, 5});
  CHECK(f.container->subviews().back() == one->iconView());
}

TEST_CASE("the selected marker stands above the others and below the info window") {
  Fixture f;
  auto low = f.add(1), high = f.add(9);
  auto info = View::initWithFrame({{0, 0}, {50, 30}});
  // The map view selects a marker, then shows its info window.
  f.container->selectMarker(low);
  f.container->setInfoWindow(info, f.camera);
  CHECK(f.container->selectedMarker() == low);
  // The selected marker is kept out of markers(), so a caller that wants them all must also ask
  // selectedMarker().
  CHECK(f.container->markers() == std::vector<std::shared_ptr<KVTAdvancedMarker>>{high});
  // Stops the case here if a view is lacking, since the lines below index the subviews unchecked.
  REQUIRE(f.container->subviews().size() == 3);
  CHECK(f.container->subviews()[0] == high->iconView());
  CHECK(f.container->subviews()[1] == low->iconView());
  CHECK(f.container->subviews()[2] == info);

  // A new view of the selected marker goes just below the info window.
  low->setIconView(View::initWithFrame({{0, 0}, {10, 10}}));
  // Adding the selected marker again swaps its view without ending the selection.
  f.container->addMarker(low, f.camera);
  CHECK(f.container->subviews()[1] == low->iconView());
  CHECK(f.container->subviews()[2] == info);

  // Deselecting puts it back at its z-index place.
  f.container->selectMarker(nullptr);
  CHECK(f.container->markers() == std::vector<std::shared_ptr<KVTAdvancedMarker>>{low, high});
  CHECK(f.container->subviews()[0] == low->iconView());
  CHECK(f.container->hasMarkers());
}

TEST_CASE("a marker whose view went away is removed on its next addition") {
  Fixture f;
  auto marker = f.add(0);
  // Holds on to the old view, which the marker no longer returns once its icon view is null.
  auto view = marker->iconView();
  marker->setIconView(nullptr);
  f.container->addMarker(marker, f.camera);
  CHECK(f.container->markers().empty());
  CHECK(view->superview() == nullptr);
  CHECK_FALSE(f.container->hasMarkers());
}

TEST_CASE("views sit on their marker's point with the marker's anchor") {
  Fixture f;
  auto marker = KVTAdvancedMarker::markerWithPosition({0.01, 0.02});
  marker->setIconView(View::initWithFrame({{0, 0}, {20, 20}}));
  marker->setGroundAnchor({0.25, 0.75});
  f.container->addMarker(marker, f.camera);
  // Expected values come from projecting the same coordinate through the same camera.
  const platform::coregraphics::Point p = KVTPointForCoordinate({0.01, 0.02}, f.camera);
  // The center equals the point even with an off-middle anchor, because a view's center is where
  // its layer's anchor point lies.
  CHECK(marker->iconView()->center().x == doctest::Approx(p.x));
  CHECK(marker->iconView()->center().y == doctest::Approx(p.y));
  CHECK(marker->iconView()->layer()->anchorPoint().x == 0.25);
  CHECK(marker->iconView()->layer()->anchorPoint().y == 0.75);
  // The view's frame is what the map reads as the marker's frame.
  const platform::coregraphics::Rect frame = marker->frameForCamera(*f.camera);
  // The anchor times the 20 point size gives the offsets: 0.25 * 20 = 5 to the left and 0.75 * 20
  // = 15 up.
  CHECK(frame.origin.x == doctest::Approx(p.x - 5));
  CHECK(frame.origin.y == doctest::Approx(p.y - 15));
}

TEST_CASE("rotation transforms come after the host's own transform") {
  struct Case {
    const char* name;
    double rotation;
    bool flat;
    double tilt, bearing;
    AffineTransform expected;  // after the host's initial scale by 2
  };
  const AffineTransform host = AffineTransform::scale(2, 2);
  // Expected matrices are the host's scale joined with the net turn. In the flat case the bearing
  // is subtracted from the rotation: 40 - 30 = 10 degrees.
  const Case cases[] = {
      // No rotation on an upright marker: the host's transform is left alone.
      {"upright, unturned", 0, false, 0, 0, host},
      {"upright, 90", 90, false, 0, 0, host.concat(AffineTransform::rotation(M_PI / 2))},
      // A flat marker turns against the camera's bearing.
      {"flat, bearing 30", 40, true, 0, 30, host.concat(AffineTransform::rotation(10 * kDegrees))},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.camera = MakeCamera(c.tilt, c.bearing);
    auto view = View::initWithFrame({{0, 0}, {20, 20}});
    // Set before the container first sees the view, so it counts as the host's own transform.
    view->setTransform(host);
    auto marker = KVTAdvancedMarker::markerWithPosition({0, 0});
    marker->setIconView(view);
    marker->setRotation(c.rotation);
    marker->setFlat(c.flat);
    f.container->addMarker(marker, f.camera);
    const AffineTransform t = view->transform();
    CHECK(t.a == doctest::Approx(c.expected.a));
    CHECK(t.b == doctest::Approx(c.expected.b));
    CHECK(t.c == doctest::Approx(c.expected.c));
    CHECK(t.d == doctest::Approx(c.expected.d));
  }
}

TEST_CASE("the flat transform flattens a tilt and scales") {
  // Scale 0.5 takes x from 10 to 5. The tilt of 60 degrees also shrinks y by cos 60 = 0.5, so 10
  // becomes 2.5.
  const AffineTransform t = KVTMarkerViewTransformFlat(0.5f, 0, 0, M_PI / 3);
  const platform::coregraphics::Point p = t.apply({10, 10});
  CHECK(p.x == doctest::Approx(5));
  CHECK(p.y == doctest::Approx(2.5));
  const platform::coregraphics::Point q = KVTMarkerViewTransformBillboard(M_PI / 2).apply({1, 0});
  // The cosine of a rounded pi / 2 is tiny but not zero, hence a tolerance instead of an exact
  // comparison.
  CHECK(q.x == doctest::Approx(0).epsilon(1e-12));
  CHECK(q.y == doctest::Approx(1));
}

TEST_CASE("touches pass through empty container space and reach the info window") {
  Fixture f;
  f.add(0);
  auto info = View::initWithFrame({{300, 200}, {50, 30}});
  // No bubble provider is set here, so the window keeps the frame it was made with: x from 300 to
  // 350, y from 200 to 230. The point (310, 210) below falls inside it.
  f.container->setInfoWindow(info, f.camera);
  CHECK(f.container->hitTest({20, 20}) == nullptr);
  // Marker views take no touches: the map hit-tests markers itself.
  CHECK(f.container->hitTest({200, 150}) == nullptr);
  CHECK(f.container->hitTest({310, 210}) == info);
}

TEST_CASE("the info window takes the bubble's frame and leaves with all markers") {
  Fixture f;
  auto provider = KVTBubbleEntityProvider::initWithOffscreenHost(nullptr);
  f.container->setBubbleEntityProvider(provider);
  auto marker = f.add(0);
  auto info = View::initWithFrame({{0, 0}, {50, 30}});
  // The provider must know the bubble view and its marker before setInfoWindow, which places the
  // window by the provider's frame.
  provider->setBubbleView(info, marker->style(), marker->position(), "", "");
  f.container->setInfoWindow(info, f.camera);
  const platform::coregraphics::Rect expected = provider->frameForCamera(*f.camera);
  CHECK(info->frame().origin.x == doctest::Approx(expected.origin.x));
  CHECK(info->frame().origin.y == doctest::Approx(expected.origin.y));
  CHECK(info->frame().size.width == doctest::Approx(expected.size.width));

  // Clearing the markers takes the info window down too, so no bubble is left without its marker.
  f.container->removeAllMarkers();
  CHECK(f.container->subviews().empty());
  CHECK(f.container->infoWindow() == nullptr);
  CHECK_FALSE(f.container->hasMarkers());
}

}  // namespace kvt_native_view_container_test
