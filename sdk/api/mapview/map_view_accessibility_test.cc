// The host's overlays as accessibility elements of a shown map view: each overlay the map draws
// is an item of the vector map view, named and framed where it is drawn; only those on screen
// are offered, and removal unregisters them. Each scenario runs in a fresh run of the binary.

#include "mapview/KVTVectorMapView.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/accessibility.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTGroundOverlay.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/overlays/KVTPolyline.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTProjection.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kvt_map_view_accessibility_test {

using kvt_map_view_testing::InFreshProcess;
using Coordinate = KVTMarker::Coordinate;
using Item = std::shared_ptr<KVTEntityAccessibleUIItem>;

bool Contains(const platform::coregraphics::Rect& r, platform::coregraphics::Point p,
              double slack) {
  return p.x >= r.origin.x - slack && p.x <= r.origin.x + r.size.width + slack &&
         p.y >= r.origin.y - slack && p.y <= r.origin.y + r.size.height + slack;
}

Item AsItem(const std::shared_ptr<KVTOverlay>& overlay) {
  return overlay;
}

bool Offered(const std::vector<Item>& elements, const std::shared_ptr<KVTOverlay>& overlay) {
  return std::find(elements.begin(), elements.end(), AsItem(overlay)) != elements.end();
}

constexpr char kOverlaysTest[] =
    "overlays drawn on a map are its accessible items, named and framed where they are drawn";
TEST_CASE(kOverlaysTest) {
  InFreshProcess(kOverlaysTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    view->setCamera(KVTCameraPosition::cameraWithLatitude(51.5, -0.1, 8));
    f.frames(4);
    auto map = VectorMapOf(*view);
    map->setAccessibilityElementsEnabled(true);
    auto projection = view->projection();

    auto marker = KVTMarker::markerWithPosition({51.5, -0.1});
    marker->setTitle("Bridge");
    const std::vector<Coordinate> line = {{51.3, -0.5}, {51.7, 0.3}};
    auto polyline = KVTPolyline::polylineWithPath(KVTPath::pathWithVector(line));
    polyline->setAccessibilityLabel("Route");
    const std::vector<Coordinate> ring = {{51.2, -0.4}, {51.2, 0.2}, {51.6, 0.0}};
    auto polygon = KVTPolygon::polygonWithPath(KVTPath::pathWithVector(ring));
    auto ground = KVTGroundOverlay::groundOverlayWithBounds(
        KVTCoordinateBounds::initWithSouthWest({51.4, -0.3}, {51.6, 0.1}), nullptr);
    // The far side of the world: registered, never on screen.
    auto far = KVTMarker::markerWithPosition({-51.5, 179.0});

    struct Case {
      std::shared_ptr<KVTOverlay> overlay;
      const char* identifierPrefix;
      std::optional<std::string> label;
      // Places that lie in the frame (slack in points: a marker stands on its position).
      std::vector<Coordinate> inside;
      double slack;
    };
    const std::vector<Case> cases = {
        {marker, "KVTMarker_0x", "Bridge", {{51.5, -0.1}}, 2},
        {polyline, "KVTPolyline_0x", "Route", line, 0},
        {polygon, "KVTPolygon_0x", std::nullopt, ring, 0},
        {ground, "KVTGroundOverlay_0x", std::nullopt, {{51.4, -0.3}, {51.6, 0.1}}, 0},
    };
    for (const Case& c : cases) c.overlay->setMap(view);
    far->setMap(view);
    f.frames(2);

    const auto elements = map->accessibilityElements();
    // In the order they were added, the map's own element last; the far marker is not offered.
    REQUIRE(elements.size() == cases.size() + 1);
    CHECK(elements.back() == map->mapAccessibilityElement());
    CHECK_FALSE(Offered(elements, far));
    CHECK(far->accessibilityContainer() != nullptr);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Case& c = cases[i];
      CAPTURE(c.identifierPrefix);
      CHECK(elements[i] == AsItem(c.overlay));
      CHECK(c.overlay->accessibilityIdentifier().value().starts_with(c.identifierPrefix));
      CHECK(c.overlay->accessibilityLabel() == c.label);
      const auto frame = c.overlay->accessibilityFrame();
      CHECK(frame.size.width > 0);
      CHECK(frame.size.height > 0);
      for (const Coordinate& at : c.inside) {
        CHECK(Contains(frame, projection->pointForCoordinate(at), c.slack));
      }
    }
    // Traits: a tappable marker is a button, a ground overlay always is.
    CHECK(marker->accessibilityTraits() == kKVTAccessibilityTraitButton);
    CHECK(ground->accessibilityTraits() == kKVTAccessibilityTraitButton);

    // Moving the camera over the far marker offers it.
    view->setCamera(KVTCameraPosition::cameraWithLatitude(-51.5, 179.0, 8));
    f.frames(4);
    CHECK(Offered(map->accessibilityElements(), far));
    CHECK_FALSE(Offered(map->accessibilityElements(), marker));

    // Removal unregisters: not offered wherever the camera is, and no container left.
    far->setMap(nullptr);
    CHECK_FALSE(Offered(map->accessibilityElements(), far));
    CHECK(far->accessibilityContainer() == nullptr);
    CHECK(far->accessibilityFrame().size.width == 0);
    view->clear();
    view->setCamera(KVTCameraPosition::cameraWithLatitude(51.5, -0.1, 8));
    f.frames(4);
    const auto left = map->accessibilityElements();
    REQUIRE(left.size() == 1);
    CHECK(left[0] == map->mapAccessibilityElement());
  });
}

constexpr char kFocusTest[] =
    "a focused overlay keeps the focus when the items change, also after it moved to another map";
TEST_CASE(kFocusTest) {
  InFreshProcess(kFocusTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto other = f.viewInWindow();
    view->setCamera(KVTCameraPosition::cameraWithLatitude(51.5, -0.1, 8));
    f.frames(4);
    auto map = VectorMapOf(*view);
    map->setAccessibilityElementsEnabled(true);

    std::vector<std::shared_ptr<void>> layoutChanges;
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    auto token = center->addObserver(
        platform::uikit::kAccessibilityLayoutChangedNotification, nullptr,
        [&](const platform::foundation::Notification& n) { layoutChanges.push_back(n.object); });

    auto marker = KVTMarker::markerWithPosition({51.5, -0.1});
    marker->setMap(view);
    marker->accessibilityElementDidBecomeFocused();
    CHECK(map->accessibilityItemSelected() == AsItem(marker));
    const auto focused = std::static_pointer_cast<void>(AsItem(marker));
    // A second marker changes the items: the focused one is named so that focus stays on it.
    auto second = KVTMarker::markerWithPosition({51.6, -0.1});
    second->setMap(view);
    REQUIRE_FALSE(layoutChanges.empty());
    CHECK(layoutChanges.back() == focused);

    // Moved to another map, the marker is unregistered here and registered there; this map keeps
    // the focus it last heard of, and still names it when the items change again.
    marker->setMap(other);
    CHECK_FALSE(Offered(map->accessibilityElements(), marker));
    CHECK(marker->accessibilityContainer() ==
          std::static_pointer_cast<KVTAccessibilityContainer>(VectorMapOf(*other)));
    CHECK(map->accessibilityItemSelected() == AsItem(marker));
    layoutChanges.clear();
    second->setMap(nullptr);
    REQUIRE_FALSE(layoutChanges.empty());
    CHECK(layoutChanges.back() == focused);

    // Focus on the map element is not announced: the map element is always offered.
    map->mapAccessibilityElement()->accessibilityElementDidBecomeFocused();
    CHECK(map->accessibilityItemSelected() == map->mapAccessibilityElement());
    layoutChanges.clear();
    second->setMap(view);
    CHECK(layoutChanges.empty());
    center->removeObserver(token);
  });
}

}  // namespace kvt_map_view_accessibility_test
