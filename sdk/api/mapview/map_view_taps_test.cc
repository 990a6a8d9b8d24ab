// What a user's taps and presses on a shown map view tell the host, and the capability flags
// the view announces. Taps go in where the gesture handler hands them to the vector map view;
// each scenario runs in a fresh run of the test binary.

#include "Vector/map_entities/KVTBubbleEntityProvider.h"
#include "Vector/styling/KVTMapClientStyler.h"
#include "Vector/tiles/KVTModelFeature.h"
#include "Vector/tiles_provider/KVTModelFeatureEntityUIItem.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform/uikit/color.h"
#include "renderer/vector/camera.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/incident_metadata.schema.platform.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTFeature.h"
#include "sdk/api/overlays/KVTFeatureLayer.h"
#include "sdk/api/overlays/KVTMarker.h"
#include "sdk/api/overlays/KVTPolygon.h"
#include "sdk/api/values/KVTCameraPositionImpl.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTPath.h"
#include "sdk/api/values/KVTProjection.h"
#include "sdk/features/feature_id.h"
#include "sdk/interfaces/tiles.h"
#include "tiles/KVTRenderOpInfo.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace kvt_map_view_taps_test {

using kvt_map_view_testing::InFreshProcess;
using kvt_map_view_testing::MapViewServices;
using Method = KVTMapViewDelegate::Method;
using Point = platform::coregraphics::Point;

// A host delegate implementing the methods it is given, logging each call as a line.
class Recorder : public KVTMapViewDelegate, public KVTMapViewOrbanoDelegate {
 public:
  // The set is taken by value and moved into the const member, so what a recorder claims to
  // implement is fixed for its lifetime. A test that needs a different set builds a second
  // recorder.
  explicit Recorder(std::set<KVTMapViewDelegate::Method> methods, bool handlesMarkerTaps = false)
      : methods_(std::move(methods)), handlesMarkerTaps_(handlesMarkerTaps) {}
  bool implements(KVTMapViewDelegate::Method method) const override {
    return methods_.contains(method);
  }
  // This overload ignores methods_, so a recorder claims the whole of this second interface
  // whatever set it was given. The point-of-interest test expects a "feature" line from a host
  // whose set names just the place ID method.
  bool implements(KVTMapViewOrbanoDelegate::Method) const override { return true; }

  // The return value tells the view whether the tap was dealt with. With true the tap ends here;
  // with false the view goes on to change the selection, as the table of kMarkerTapTest spells
  // out.
  bool mapViewDidTapMarker(KVTMapView&, const OverlayRef&) override {
    log.push_back("marker");
    return handlesMarkerTaps_;
  }
  void mapViewDidTapAtCoordinate(KVTMapView&, Coordinate) override { log.push_back("map"); }
  void mapViewDidLongPressAtCoordinate(KVTMapView&, Coordinate) override {
    log.push_back("long press");
  }
  void mapViewDidCloseInfoWindowOfMarker(KVTMapView&, const OverlayRef&) override {
    log.push_back("close");
  }
  void mapViewDidTapInfoWindowOfMarker(KVTMapView&, const OverlayRef&) override {
    log.push_back("window");
  }
  void mapViewDidLongPressInfoWindowOfMarker(KVTMapView&, const OverlayRef&) override {
    log.push_back("window long press");
  }
  // Supplies a plain view of 80 by 40 points as the info window's content. It logs nothing, so
  // tests can compare the log exactly without counting how often the window is asked for.
  std::shared_ptr<platform::uikit::View> mapViewMarkerInfoWindow(KVTMapView&,
                                                                 const OverlayRef&) override {
    return std::make_shared<platform::uikit::View>(platform::coregraphics::Rect{{0, 0}, {80, 40}});
  }
  void mapViewDidTapOverlay(KVTMapView&, const OverlayRef& overlay) override {
    log.push_back("overlay");
    // The log line doesn't tell which overlay was hit, so the pointer is kept for tests to compare
    // by identity.
    overlays.push_back(overlay);
  }
  void mapViewDidTapPOIWithPlaceID(KVTMapView&, const std::string& placeID, const std::string& name,
                                   Coordinate location) override {
    log.push_back("place " + placeID + " " + name);
    // Just this callback stores the coordinate; the feature ID one below drops it. A check on
    // poiLocation therefore covers the place ID call.
    poiLocation = location;
  }
  void mapViewDidTapPOIWithID(KVTMapView&, const std::string& featureID, const std::string& name,
                              Coordinate) override {
    log.push_back("feature " + featureID + " " + name);
  }
  // Builds one line per call from the layer's type and the ID of each feature, such as "features
  // of KVTFeatureTypeDataset: trees". A feature that is neither a place nor a dataset adds nothing
  // to the line, so it can't be seen in the log. The layer must not be null, since its type is
  // read without a check.
  void mapViewDidTapFeatures(KVTMapView&, const std::vector<std::shared_ptr<KVTFeature>>& features,
                             const std::shared_ptr<KVTFeatureLayer>& layer, Coordinate) override {
    layers.push_back(layer);
    std::string line = "features of " + layer->featureType() + ":";
    for (const auto& feature : features) {
      if (auto place = std::dynamic_pointer_cast<KVTPlaceFeature>(feature)) {
        line += " " + place->placeIDInternal();
      } else if (auto dataset = std::dynamic_pointer_cast<KVTDatasetFeature>(feature)) {
        line += " " + dataset->datasetID();
      }
    }
    log.push_back(line);
  }
  void mapViewDidTapMyLocation(KVTMapView&, Coordinate) override { log.push_back("my location"); }
  // The flags are written as one decimal number, so the set 1 + 2 + 4 is logged as "capabilities
  // 7".
  void mapViewDidChangeMapCapabilities(KVTMapView&, uint64_t capabilities) override {
    log.push_back("capabilities " + std::to_string(capabilities));
  }

  // Calls stand in the order they arrived. Most tests compare the whole vector, so an extra,
  // missing or misplaced call fails them.
  std::vector<std::string> log;
  std::vector<OverlayRef> overlays;
  std::vector<std::shared_ptr<KVTFeatureLayer>> layers;
  Coordinate poiLocation{};

 private:
  const std::set<KVTMapViewDelegate::Method> methods_;
  const bool handlesMarkerTaps_;
};

// A user's tap at a point of the view.
void TapAt(KVTMapView& view, Point point) {
  // Enters at the callback the gesture handler would use, with the vector map view as both
  // receiver and sender. Tests read the log straight after this returns, with no frame in between,
  // so they rely on the tap being delivered within the call.
  VectorMapOf(view)->gestureHandlerViewDidTapAt(*VectorMapOf(view), point);
}

// Inside the marker's icon, which stands above its position.
Point OnMarker(KVTMapView& view, KVTMarker::Coordinate position) {
  // The projection is asked anew at each call, so the point fits the camera of that moment. Use it
  // after the frames that settle the camera.
  const auto p = view.projection()->pointForCoordinate(position);
  // View coordinates grow downwards, so subtracting 10 from y moves the point up from the marker's
  // position into its icon.
  return {p.x, p.y - 10};
}

// Converts the signed difference type of std::count to int, so that results compare with plain int
// literals in the checks.
int Count(const std::vector<int32_t>& types, int32_t type) {
  return static_cast<int>(std::count(types.begin(), types.end(), type));
}

// Who answers a marker tap, and what the tap leaves behind.
struct MarkerTapCase {
  const char* name;
  // What the companion's marker callback returns. The companion is asked in each row, and true
  // keeps the tap from the host.
  bool companionHandles;
  // What the host's marker callback returns; it matters only in rows where the companion returned
  // false.
  bool hostHandles;
  // The marker is selected already.
  bool selectedBefore;
  // The host's complete log after the tap, in order; empty means that the host must not hear of
  // the tap at all.
  std::vector<std::string> hostLog;
  bool selectedAfter;
  // True when the camera must end on the marker, false when it must stay where it was before the
  // tap.
  bool cameraMoves;
};

// The same string names the test case and is passed to InFreshProcess. One constant keeps the two
// identical; the other tests here do the same.
constexpr char kMarkerTapTest[] =
    "a marker tap goes to tap listeners, then the host, then toggles the selection";
TEST_CASE(kMarkerTapTest) {
  // The last two rows are the two halves of the toggle. A tap nobody handles selects an unselected
  // marker and brings the camera to it, while on a selected marker it logs "close", clears the
  // selection and leaves the camera alone.
  const MarkerTapCase cases[] = {
      {"a companion handles it", true, false, false, {}, false, false},
      {"the host handles it", false, true, false, {"marker"}, false, false},
      {"nobody handles it", false, false, false, {"marker"}, true, true},
      {"the selected marker again", false, false, true, {"marker", "close"}, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const MarkerTapCase& c = cases[i];
    INFO(c.name);
    // Scenario numbers start at 1 and differ from row to row, so four rows use 1 to 4. The body
    // refers to c in the cases array, which lives until the loop is done.
    InFreshProcess(kMarkerTapTest, static_cast<int>(i + 1), [&c] {
      MapViewServices f;
      auto view = f.shownView();
      auto host = std::make_shared<Recorder>(std::set<Method>{Method::kMapViewDidTapMarker,
                                                              Method::kMapViewDidCloseInfoWindowOfMarker,
                                                              Method::kMapViewMarkerInfoWindow},
                                             c.hostHandles);
      view->setDelegate(host);
      auto companion =
          std::make_shared<Recorder>(std::set<Method>{Method::kMapViewDidTapMarker}, c.companionHandles);
      view->addMarkerTapDelegate(companion);

      // The marker must not stand at the camera's starting target. If it did, a camera that moved
      // to it and one that stayed would pass the same checks.
      const KVTMarker::Coordinate at{51.6, -1.2};
      auto marker = KVTMarker::markerWithPosition(at);
      marker->setMap(view);
      if (c.selectedBefore) view->setSelectedMarker(marker);
      f.frames(4);
      // Read after the optional selection and the four frames, so that a shift during set-up isn't
      // taken for an effect of the tap.
      const auto before = view->camera()->target();

      TapAt(*view, OnMarker(*view, at));
      // Holds in all four rows: the companion is told of the tap once, whoever handles it in the
      // end.
      CHECK(companion->log == std::vector<std::string>{"marker"});
      CHECK(host->log == c.hostLog);
      CHECK((view->selectedMarker() == marker) == c.selectedAfter);
      // Gives a camera animation time to finish, so that the check reads its end and not a point
      // on the way.
      f.frames(60);
      const auto after = view->camera()->target();
      if (c.cameraMoves) {
        // Approx scales its tolerance by 1 plus the larger magnitude. For latitude 51.6 that is
        // 1e-4 * 52.6, about 0.005 degrees, and for longitude -1.2 about 0.0002. This leaves room
        // for an animation that ends very near the marker and not exactly on it.
        CHECK(after.latitude == doctest::Approx(at.latitude).epsilon(1e-4));
        CHECK(after.longitude == doctest::Approx(at.longitude).epsilon(1e-4));
      } else {
        CHECK(after.latitude == doctest::Approx(before.latitude));
        CHECK(after.longitude == doctest::Approx(before.longitude));
      }
    });
  }
}

constexpr char kEmptyMapTest[] =
    "a tap on empty map closes the open info window before reporting the tap";
TEST_CASE(kEmptyMapTest) {
  InFreshProcess(kEmptyMapTest, 1, [] {
    MapViewServices f;
    auto view = f.shownView();
    // The host doesn't list the marker tap callback, so the log can hold just the close and the
    // map tap, the two calls whose order is checked.
    auto host = std::make_shared<Recorder>(std::set<Method>{Method::kMapViewDidTapAtCoordinate,
                                                            Method::kMapViewDidCloseInfoWindowOfMarker,
                                                            Method::kMapViewMarkerInfoWindow});
    view->setDelegate(host);
    auto marker = KVTMarker::markerWithPosition({51.6, -1.2});
    marker->setMap(view);
    view->setSelectedMarker(marker);
    f.frames(4);

    // The point has to miss both the marker and its info window, or the tap would belong to one of
    // them and not to the empty map.
    TapAt(*view, {20, 380});
    // Comparing the whole vector fixes the order too: a host told of the map tap first would give
    // "map", "close" and fail.
    CHECK(host->log == std::vector<std::string>{"close", "map"});
    CHECK(view->selectedMarker() == nullptr);
  });
}

// A companion's handler of the overlays it manages.
class ManagerRecorder : public KVTOverlayManager {
 public:
  // Keeps the overlay itself, so the test can check that the manager is handed the very shape it
  // manages.
  void overlayTapped(const std::shared_ptr<KVTOverlay>& overlay) override {
    tapped.push_back(overlay);
  }
  std::vector<std::shared_ptr<KVTOverlay>> tapped;
};

constexpr char kCircleTapTest[] =
    "a tap on a circle reports the circle, not its polygon; a managed shape goes to its manager";
TEST_CASE(kCircleTapTest) {
  InFreshProcess(kCircleTapTest, 1, [] {
    MapViewServices f;
    auto view = f.shownView();
    // The host also listens for map taps, so a tap that fell through the circle would show up as
    // an extra "map" line.
    auto host = std::make_shared<Recorder>(
        std::set<Method>{Method::kMapViewDidTapOverlay, Method::kMapViewDidTapAtCoordinate});
    view->setDelegate(host);
    const KVTMarker::Coordinate center{51.1789, -1.8264};
    auto circle = KVTCircle::circleWithPosition(center, 200'000);
    circle->setFillColor(platform::uikit::Color::colorWithRed(1, 0, 0, 1));
    circle->setTappable(true);
    circle->setMap(view);
    f.frames(4);

    TapAt(*view, view->projection()->pointForCoordinate(center));
    CHECK(host->log == std::vector<std::string>{"overlay"});
    // Stops the scenario here if the list is empty, since the next line reads its first element.
    REQUIRE(host->overlays.size() == 1);
    // The cast gives both sides the same pointer type; the comparison is of identity, not of
    // position or radius.
    CHECK(host->overlays[0] == std::static_pointer_cast<KVTOverlay>(circle));

    // A shape a companion manages is tapped for the companion alone.
    const KVTMarker::Coordinate north{53.0, -1.8};
    // At latitude 53.0, halfway up this triangle, the sides stand at longitudes -2.15 and -1.45,
    // so the tap at -1.8 falls well inside.
    auto polygon = KVTPolygon::polygonWithPath(
        KVTPath::pathWithVector({{52.5, -2.5}, {53.5, -1.8}, {52.5, -1.1}}));
    polygon->setFillColor(platform::uikit::Color::colorWithRed(0, 0, 1, 1));
    polygon->setTappable(true);
    auto manager = std::make_shared<ManagerRecorder>();
    polygon->setManager(manager);
    polygon->setMap(view);
    f.frames(4);
    TapAt(*view, view->projection()->pointForCoordinate(north));
    // The one entry is the circle's from the earlier tap. The host gets neither an overlay nor a
    // map tap for the managed polygon.
    CHECK(host->log.size() == 1);
    REQUIRE(manager->tapped.size() == 1);
    CHECK(manager->tapped[0] == std::static_pointer_cast<KVTOverlay>(polygon));
  });
}

// A point of interest whose place ID needs both of the characters web-safe Base64 replaces.
constexpr KVTFeatureID kPOIID = {0x89c259af1f3ec3fbULL, 0xfbfe7ebf3ffffeffULL};
// python3: base64.urlsafe_b64encode(b"\x0a\x12\x09" + cellID (8 bytes, little end first) +
// b"\x11" + fprint (likewise)), "=" padding dropped.
constexpr char kPOIPlaceID[] = "ChIJ-8M-H69ZwokR__7_P79-_vs";

constexpr char kPOITest[] =
    "a point-of-interest tap sends the feature ID and the web-safe place ID";
TEST_CASE(kPOITest) {
  InFreshProcess(kPOITest, 1, [] {
    MapViewServices f;
    auto view = f.shownView();
    // The starting state is checked first; otherwise the check after attaching the delegate would
    // also pass on a view that had points of interest tappable from the outset.
    CHECK_FALSE(VectorMapOf(*view)->shouldMakePOIsTappable());
    auto host = std::make_shared<Recorder>(std::set<Method>{Method::kMapViewDidTapPOIWithPlaceID});
    view->setDelegate(host);
    // A delegate that listens makes points of interest tappable.
    CHECK(VectorMapOf(*view)->shouldMakePOIsTappable());

    KVTPointOfInterest::Properties p;
    p.attributes = kKVTPOIAttributeClickable;
    p.serverID = kPOIID;
    p.name = "Stonehenge";
    // The location is stored as a map point, not in degrees. The view has to convert it back for
    // the host, which is why the checks below compare approximately.
    p.location = KVTPoint2DMakeWithCLCoordinate({51.1789, -1.8262});
    auto item = KVTModelFeatureEntityUIItem::itemWithFeature(
        KVTPointOfInterest::initWithProperties(std::move(p)));
    REQUIRE(item != nullptr);
    // Hands the item straight to the view's callback, with no sender. No tile needs to be drawn
    // and no hit test takes part.
    view->mapDidTapFeatureItem(nullptr, item);

    // One tap makes two calls, the feature ID first and the place ID second, and the comparison
    // holds them to that order.
    CHECK(host->log ==
          std::vector<std::string>{"feature " + KVTFeatureIDToString(kPOIID) + " Stonehenge",
                                   std::string("place ") + kPOIPlaceID + " Stonehenge"});
    CHECK(host->poiLocation.latitude == doctest::Approx(51.1789));
    CHECK(host->poiLocation.longitude == doctest::Approx(-1.8262));

    // An empty weak pointer detaches the host. The answer follows the present delegate and is not
    // left on once it has been turned on.
    view->setDelegate(std::weak_ptr<KVTMapViewDelegate>());
    CHECK_FALSE(VectorMapOf(*view)->shouldMakePOIsTappable());
    // With no delegate attached, this switch alone is enough to make points of interest tappable.
    view->setIncidentPOIsTappable(true);
    CHECK(VectorMapOf(*view)->shouldMakePOIsTappable());
  });
}

constexpr char kListenerEventsTest[] =
    "attaching a delegate logs the callbacks it listens to; a tap on the dot reaches it";
TEST_CASE(kListenerEventsTest) {
  InFreshProcess(kListenerEventsTest, 1, [] {
    MapViewServices f;
    auto view = f.shownView();
    auto all = std::make_shared<Recorder>(
        std::set<Method>{Method::kMapViewDidTapInfoWindowOfMarker, Method::kMapViewDidLongPressInfoWindowOfMarker,
                         Method::kMapViewDidCloseInfoWindowOfMarker, Method::kMapViewDidChangeMapCapabilities,
                         Method::kMapViewDidTapFeatures, Method::kMapViewDidTapMyLocation});
    view->setDelegate(all);
    // Taken right after the delegate is attached and before the tap, so the counts reflect what
    // set-up and attaching logged.
    const auto types = f.eventTypes();
    // Each of these numbers must occur exactly once, so an event that is missing and one that is
    // logged twice both fail. CAPTURE names the number at fault.
    for (int32_t event : {1300, 1311, 1312, 3602, 3705}) {
      CAPTURE(event);
      CHECK(Count(types, event) == 1);
    }
    const auto& dot = VectorMapOf(*view)->myLocationEntityProvider();
    REQUIRE(dot != nullptr);
    // Calls the handler directly with the view's own provider, so the test doesn't depend on where
    // the dot is drawn or whether it is visible.
    VectorMapOf(*view)->myLocationEntityProviderWasTapped(*dot);
    CHECK(all->log == std::vector<std::string>{"my location"});
  });
}

// Which capabilities a view announces for its renderer and map ID.
struct CapabilityCase {
  const char* name;
  bool metal;
  // Empty: no map ID.
  const char* mapID;
  // Whether the registry lists a styling type for the map ID; it has no effect in rows with an
  // empty mapID.
  bool stylingLayers;
  // The flags as a sum: 5 is 1 + 4, and 7 adds 2. The change test below goes from 5 to 7 and shows
  // that the added flag is data-driven styling.
  uint64_t expected;
};

constexpr char kCapabilitiesTest[] =
    "capabilities are 1 with GL, 5 with Metal, 7 with Metal and a styling map ID";
TEST_CASE(kCapabilitiesTest) {
  // The second row shows that a styling map ID adds nothing under GL, and the fourth that Metal
  // with a map ID isn't enough when the ID has no styling layers.
  const CapabilityCase cases[] = {
      {"GL", false, "", false, 1},
      {"GL with a styling map ID", false, "styled", true, 1},
      {"Metal", true, "", false, 5},
      {"Metal, a map ID without styling layers", true, "plain", false, 5},
      {"Metal, a styling map ID", true, "styled", true, 7},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const CapabilityCase& c = cases[i];
    INFO(c.name);
    InFreshProcess(kCapabilitiesTest, static_cast<int>(i + 1), [&c] {
      MapViewServices f(c.metal);
      // Facts can be set only through the test registry, so the scenario stops at the next line if
      // the services hand out another kind.
      auto registry = std::dynamic_pointer_cast<KVTTestMapIDRegistry>(f.services->mapIDRegistry());
      REQUIRE(registry != nullptr);
      auto options = f.options();
      // The ID's facts are registered before the view is made, so the view can find them when it
      // works out its first flags.
      if (*c.mapID != '\0') {
        // 1: postal codes.
        registry->setStylingMapFactsTypes(c.mapID, c.stylingLayers ? std::set<int32_t>{1}
                                                                   : std::set<int32_t>{});
        options->setMapID(KVTMapID::mapIDWithIdentifier(c.mapID));
      }
      auto view = f.viewInWindow(options);
      CHECK(view->mapCapabilities() == c.expected);
      const auto types = f.eventTypes();
      // Set-up logs event 3601 once. Event 3600, which the next test reads as the record of a
      // change, must not occur yet.
      CHECK(Count(types, 3601) == 1);
      // The first flags of set-up are no change.
      CHECK(Count(types, 3600) == 0);
    });
  }
}

constexpr char kCapabilityChangeTest[] =
    "a map ID's styling update announces the new capabilities and logs both sets";
TEST_CASE(kCapabilityChangeTest) {
  InFreshProcess(kCapabilityChangeTest, 1, [] {
    MapViewServices f(true);
    auto registry = std::dynamic_pointer_cast<KVTTestMapIDRegistry>(f.services->mapIDRegistry());
    REQUIRE(registry != nullptr);
    // Starts the map ID with no styling types, so the view begins with 5 and has a flag left to
    // gain.
    registry->setStylingMapFactsTypes("map-9", {});
    auto options = f.options();
    options->setMapID(KVTMapID::mapIDWithIdentifier("map-9"));
    auto view = f.viewInWindow(options);
    auto host = std::make_shared<Recorder>(std::set<Method>{Method::kMapViewDidChangeMapCapabilities});
    view->setDelegate(host);

    // Posts a style update in the form the view listens for: no sender, and a dictionary holding
    // an array of map ID strings under the map IDs key.
    const auto post = [](const char* identifier) {
      platform::foundation::NotificationCenter::defaultCenter()->postNotification(
          kKVTMapStyleUpdatedNotification, nullptr,
          platform::foundation::Dictionary{{kKVTMapStyleUpdatedMapIDsKey,
                                            platform::foundation::Array{std::string(identifier)}}});
    };
    // The registry changes before either post. As the log is still empty after the update for
    // "map-8", new facts alone are not announced; it takes an update that names this view's map
    // ID.
    registry->setStylingMapFactsTypes("map-9", {1});
    // An update naming only other map IDs changes nothing here.
    post("map-8");
    CHECK(host->log.empty());
    post("map-9");
    CHECK(host->log == std::vector<std::string>{"capabilities 7"});
    // Unchanged flags are not news.
    post("map-9");
    CHECK(host->log.size() == 1);

    // Three updates were posted, but just one may leave a 3600 event: neither the one for another
    // map nor the repeat with unchanged flags counts as a change.
    std::vector<ZRCRef<WZRPMapsApiEvent>> changes;
    for (const auto& event : f.events()) {
      if (event->eventType() == 3600) changes.push_back(event);
    }
    REQUIRE(changes.size() == 1);
    REQUIRE(changes[0]->metadataArray()->count() == 1);
    // The array's elements are cast without a run-time check, so the type rests on the event being
    // a 3600 one. The count checked above makes index 0 valid.
    auto* metadata =
        static_cast<WZRPMapEventMetadata*>(changes[0]->metadataArray()->objectAtIndex(0));
    auto* changed = metadata->mapCapabilitiesChanged();
    const auto* previous = changed->previousMapCapabilities();
    const auto* now = changed->newMapCapabilities();
    // The event carries both full sets, not the difference. The old one is 5, without data-driven
    // styling, and the new one is 7, with all three flags.
    CHECK(previous->advancedMarkers());
    CHECK_FALSE(previous->dataDrivenStyling());
    CHECK(previous->spritePolylines());
    CHECK(now->advancedMarkers());
    CHECK(now->dataDrivenStyling());
    CHECK(now->spritePolylines());
  });
}

// Where the open info window's bubble takes a press: scanning up from the marker.
std::optional<Point> PointOnBubble(KVTMapView& view, KVTMarker::Coordinate position) {
  const auto camera = view.map()->gestureHandlerView()->viewCameraCopy();
  // Without a camera there is nothing to test a hit against, so the search reports no point, just
  // as when it misses the bubble.
  if (camera == nullptr) return std::nullopt;
  const auto at = view.projection()->pointForCoordinate(position);
  // Tries 100 points, from the marker's position up to 198 above it. The step of 2 is small
  // against a window 40 high, and the first hit is the bubble's lowest point found on that line.
  for (double dy = 0; dy < 200; dy += 2) {
    const Point p{at.x, at.y - dy};
    if (view.bubbleProvider()->isHitByTapAt(p, *camera)) return p;
  }
  return std::nullopt;
}

constexpr char kLongPressTest[] =
    "taps and long presses on the info window go to its listener only; elsewhere to the map";
TEST_CASE(kLongPressTest) {
  const bool listens[] = {false, true};
  for (int i = 0; i < 2; ++i) {
    CAPTURE(listens[i]);
    // The capture copies a single bool under the array's name, so inside the body listens is the
    // flag of this run and not the array.
    InFreshProcess(kLongPressTest, i + 1, [listens = listens[i]] {
      MapViewServices f;
      auto view = f.shownView();
      // Both runs supply a window and listen for presses on the map. A press on the bubble that
      // slipped through to the map would thus be logged even when nobody listens to the window.
      std::set<Method> methods{Method::kMapViewDidLongPressAtCoordinate, Method::kMapViewMarkerInfoWindow};
      if (listens) {
        methods.insert(Method::kMapViewDidLongPressInfoWindowOfMarker);
        methods.insert(Method::kMapViewDidTapInfoWindowOfMarker);
      }
      auto host = std::make_shared<Recorder>(methods);
      view->setDelegate(host);
      const KVTMarker::Coordinate at{51.3, -1.8};
      auto marker = KVTMarker::markerWithPosition(at);
      marker->setMap(view);
      view->setSelectedMarker(marker);
      // The bubble has to be laid out before PointOnBubble can find it, so the frames come before
      // the scan.
      f.frames(8);
      const auto onBubble = PointOnBubble(*view, at);
      REQUIRE(onBubble.has_value());

      TapAt(*view, *onBubble);
      VectorMapOf(*view)->gestureHandlerViewDidStartLongPressAt(*VectorMapOf(*view), *onBubble);
      // Without a listener the log stays empty: the window still takes the tap and the press, and
      // neither is passed on as a map event.
      CHECK(host->log == (listens ? std::vector<std::string>{"window", "window long press"}
                                  : std::vector<std::string>{}));
      // The window stays open.
      CHECK(view->selectedMarker() == marker);
      VectorMapOf(*view)->gestureHandlerViewDidStartLongPressAt(*VectorMapOf(*view), {20, 380});
      CHECK(host->log.back() == "long press");

      const auto types = f.eventTypes();
      // The events come in pairs that split on listening: 217 and 223 occur once with a listener,
      // 218 and 224 once without. Touches on the window are thus logged even when no host callback
      // runs.
      CHECK(Count(types, 217) == (listens ? 1 : 0));
      CHECK(Count(types, 218) == (listens ? 0 : 1));
      CHECK(Count(types, 223) == (listens ? 1 : 0));
      CHECK(Count(types, 224) == (listens ? 0 : 1));
    });
  }
}

// A navigation companion that may take compass taps.
class CompassCompanion : public KVTMapViewInternalNavSDKDelegate {
 public:
  explicit CompassCompanion(bool handles) : handles_(handles) {}
  // Counts the question as well as answering it, so the test can tell a companion that declined
  // from one that was not asked. Returning true keeps the view from turning the map.
  bool handleCompassButtonTap() override {
    ++taps;
    return handles_;
  }
  int taps = 0;

 private:
  const bool handles_;
};

constexpr char kCompassTest[] = "a compass tap turns the map north unless the companion takes it";
TEST_CASE(kCompassTest) {
  const bool handles[] = {false, true};
  for (int i = 0; i < 2; ++i) {
    CAPTURE(handles[i]);
    InFreshProcess(kCompassTest, i + 1, [handles = handles[i]] {
      MapViewServices f;
      auto view = f.shownView();
      view->setCamera(KVTCameraPosition::cameraWithLatitude(51.2, -1.8, 6, 90, 0));
      auto companion = std::make_shared<CompassCompanion>(handles);
      view->setInternalNavSDKDelegate(companion);
      f.frames(4);
      // The map has to be turned before the tap. At a bearing of 0 from the start, the run where
      // the companion declines would pass without any movement.
      REQUIRE(view->camera()->bearing() == doctest::Approx(90));

      view->didTapCompassButton();
      f.frames(60);
      CHECK(companion->taps == 1);
      // The companion is asked once in both runs, and its answer decides the outcome: the bearing
      // stays at 90 if it took the tap and ends at 0 if it didn't.
      CHECK(view->camera()->bearing() == doctest::Approx(handles ? 90 : 0));
    });
  }
}

// A base-map feature whose style metadata names a styling feature.
class StyledFeature : public platform::foundation::Object, public KVTModelFeature {
 public:
  // The metadata goes into the render info, and the other arguments are left null or zero. The
  // metadata and the clickability flags are thus all that sets one StyledFeature apart from
  // another.
  StyledFeature(KVTMapsAPIMetadata metadata, uint64_t clickability)
      : info_(KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::move(metadata), 0, 0,
                                                       0, 0, nullptr)),
        clickability_(clickability) {}
  uint32_t type() const override { return KVTFeatureTypeArea; }
  const std::shared_ptr<const KVTRenderOpInfo>& renderOpInfo() const override { return info_; }
  int16_t rank() const override { return 0; }
  KVTModelFeatureStylePtr style() const override { return nullptr; }
  uint64_t clickability() const override { return clickability_; }
  int32_t clientStylerRevisionNum() const override { return 0; }
  // Drops the number, so the getter above goes on returning 0 whatever a styler records here.
  void setClientStylerRevisionNum(int32_t) override {}

 private:
  const std::shared_ptr<const KVTRenderOpInfo> info_;
  const uint64_t clickability_;
};

// The feature's tap item, lying under every point of the map.
class EverywhereItem : public KVTModelFeatureEntityUIItem {
 public:
  explicit EverywhereItem(std::shared_ptr<StyledFeature> feature)
      : KVTModelFeatureEntityUIItem(Private{}, KVTModelFeatureItemKind::kFeature,
                                    std::move(feature)) {}
  // Ignores the frustum, the rectangle, the point and the camera. A tap anywhere hits each
  // registered item, which leaves the metadata and clickability to decide what is reported.
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D&, const platform::coregraphics::Rect&,
                  Point, const kvtcore::vector::Camera&) override {
    return true;
  }
};

// Gives a feature the type "a1" and a place ID. The styling test expects such features in the
// layer for administrative areas of level 1.
KVTMapsAPIMetadata PlaceMetadata(const char* placeID) {
  return {{std::string(KVTMapsAPIMetadataKeyForFeatureType), "a1"},
          {std::string(KVTMapsAPIMetadataKeyForPlaceID), placeID}};
}

constexpr char kStylingTapTest[] =
    "a tap reports the restyled features under it once per feature layer";
TEST_CASE(kStylingTapTest) {
  InFreshProcess(kStylingTapTest, 1, [] {
    // Metal is needed here: under GL a styling map ID adds no styling capability, as the
    // capability table shows.
    MapViewServices f(true);
    auto registry = std::dynamic_pointer_cast<KVTTestMapIDRegistry>(f.services->mapIDRegistry());
    REQUIRE(registry != nullptr);
    // 2: administrative areas of level 1; 19: datasets.
    registry->setStylingMapFactsTypes("styled", {2, 19});
    auto options = f.options();
    options->setMapID(KVTMapID::mapIDWithIdentifier("styled"));
    auto view = f.shownView(options);
    // The host listens for plain map taps as well, so a log without "map" also shows that features
    // under the tap keep it from being reported as one.
    auto host = std::make_shared<Recorder>(
        std::set<KVTMapViewDelegate::Method>{Method::kMapViewDidTapFeatures, Method::kMapViewDidTapAtCoordinate});
    view->setDelegate(host);

    // Registers each feature as an item of its own, so adding the same place twice really puts two
    // items under the tap.
    const auto add = [&](KVTMapsAPIMetadata metadata, uint64_t clickability) {
      VectorMapOf(*view)->addTappableUIItem(std::make_shared<EverywhereItem>(
          std::make_shared<StyledFeature>(std::move(metadata), clickability)));
    };
    add(PlaceMetadata("place-1"), kKVTFeatureClickableByOverride);
    // The same place twice is one feature of its layer.
    add(PlaceMetadata("place-1"), kKVTFeatureClickableByOverride | kKVTFeatureClickableByData);
    // Clickable by the tile's own data only: no styling feature.
    add(PlaceMetadata("place-2"), kKVTFeatureClickableByData);
    add({{std::string(KVTMapsAPIMetadataKeyForDatasetID), "trees"}},
        kKVTFeatureClickableByOverride);

    TapAt(*view, {200, 200});
    auto log = host->log;
    // The order in which layers are reported is not part of what is checked, so a copy of the log
    // is sorted before comparing.
    std::sort(log.begin(), log.end());
    CHECK(log == std::vector<std::string>{"features of KVTFeatureTypeAdministrativeAreaLevel1: "
                                          "place-1",
                                          "features of KVTFeatureTypeDataset: trees"});
    // The layers are the ones the view hands out.
    const auto places =
        view->featureLayerOfFeatureType(std::string(KVTFeatureTypeAdministrativeAreaLevel1));
    // Compares pointers, so an equal but separate layer object would fail. The list is searched
    // because the layers may come in either order.
    CHECK(std::find(host->layers.begin(), host->layers.end(), places) != host->layers.end());
  });
}

// A navigation companion that notes the callouts and incidents it is told of.
class TapCompanion final : public KVTMapViewInternalNavSDKDelegate {
 public:
  void userDidTapCallout(const std::shared_ptr<platform::foundation::Object>& feature) override {
    callouts.push_back(feature);
  }
  void
  userDidTapIncidentPOI(const std::shared_ptr<platform::foundation::Object>& feature) override {
    incidents.push_back(feature);
  }
  // Two separate lists, so a test can tell a tap reported through the wrong callback from one that
  // wasn't reported.
  std::vector<std::shared_ptr<platform::foundation::Object>> callouts, incidents;
};

// A tappable point of interest, an incident when `incident`.
std::shared_ptr<KVTModelFeatureEntityUIItem> POIItem(bool incident) {
  KVTPointOfInterest::Properties p;
  p.attributes = kKVTPOIAttributeClickable;
  p.serverID = kPOIID;
  p.name = incident ? "Closed lane" : "Stonehenge";
  p.location = KVTPoint2DMakeWithCLCoordinate({51.1789, -1.8262});
  if (incident) {
    auto metadata = LQVRoutevoFeatureMetadata::create();
    auto details = ZJRTCIncidentMetadata::create();
    details->setIncidentId(77);
    metadata->setIncidentMetadata(std::move(details));
    // The incident metadata travels in the render info, while server ID, location and attributes
    // are the same for both kinds. Apart from the name, this is all that makes an incident of the
    // point.
    p.renderOpInfo = KVTRenderOpInfo::initWithFeatureMetadata(std::move(metadata), nullptr,
                                                              std::nullopt, 0, 0, 0, 0, nullptr);
  }
  return KVTModelFeatureEntityUIItem::itemWithFeature(
      KVTPointOfInterest::initWithProperties(std::move(p)));
}

// Whether an incident tap reaches the companion; the host hears every point of interest.
struct IncidentCase {
  const char* name;
  bool incident;
  bool incidentsTappable;
  bool companion;
  bool companionHears;
};

constexpr char kCompanionTapsTest[] =
    "callouts go to the companion; an incident goes to it too while incident taps are on";
TEST_CASE(kCompanionTapsTest) {
  // All rows share one process, one view and one host, unlike the marker tap cases. Each row
  // therefore sets the companion and the switch again and clears the log, or it would inherit them
  // from the row before.
  InFreshProcess(kCompanionTapsTest, 1, [] {
    MapViewServices f;
    auto view = f.shownView();
    auto host = std::make_shared<Recorder>(std::set<Method>{Method::kMapViewDidTapPOIWithPlaceID});
    view->setDelegate(host);

    // The first row meets all three conditions, and each later row drops one: the switch, the
    // companion, or the incident itself. The companion must hear the tap in the first row alone.
    const IncidentCase cases[] = {
        {"an incident, taps on", true, true, true, true},
        {"an incident, taps off", true, false, true, false},
        {"an incident, no companion", true, true, false, false},
        {"a plain point, taps on", false, true, true, false},
    };
    for (const IncidentCase& c : cases) {
      INFO(c.name);
      auto companion = std::make_shared<TapCompanion>();
      // The companion object exists in each row, so its list can be checked even when it isn't
      // attached. The empty pointer detaches the one from the previous row.
      view->setInternalNavSDKDelegate(c.companion ? companion : std::shared_ptr<TapCompanion>());
      view->setIncidentPOIsTappable(c.incidentsTappable);
      host->log.clear();
      const auto item = POIItem(c.incident);
      REQUIRE(item != nullptr);
      view->mapDidTapFeatureItem(nullptr, item);
      REQUIRE(companion->incidents.size() == (c.companionHears ? 1u : 0u));
      if (c.companionHears) CHECK(companion->incidents[0] == item->feature());
      // The two lines are the feature ID and place ID calls. The host gets them in each row, so a
      // companion that hears of an incident doesn't take it away from the host.
      CHECK(host->log.size() == 2);
    }

    // A callout reaches the companion alone; without one it goes nowhere.
    auto companion = std::make_shared<TapCompanion>();
    view->setInternalNavSDKDelegate(companion);
    // The last row left two lines in the log, which would break the check for an empty log at the
    // end.
    host->log.clear();
    const auto callout = POIItem(false);
    view->mapDidTapCallout(nullptr, callout);
    REQUIRE(companion->callouts.size() == 1);
    CHECK(companion->callouts[0] == callout->feature());
    CHECK(companion->incidents.empty());
    view->setInternalNavSDKDelegate({});
    view->mapDidTapCallout(nullptr, callout);
    // The detached companion is still alive through the local pointer, so an unchanged count shows
    // that the second callout didn't reach it.
    CHECK(companion->callouts.size() == 1);
    CHECK(host->log.empty());
  });
}

}  // namespace kvt_map_view_taps_test
