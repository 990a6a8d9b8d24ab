// What a map view shows and how: map types and the vector map view's modes, the tile services
// it draws with, traffic and 2.5D buildings across types, data-driven styling layers and the
// my-location dot. Each scenario runs in a fresh process over stand-in services whose tile
// services hand out inert tile services, so overlays can be made and attached without a server.

#include "Vector/styling/KVTMapClientStyler.h"
#include "mapview/KVTFloorPicker.h"
#include "mapview/KVTUISettingsView.h"
#include "mapview/KVTVectorMapView.h"
#include "mapview/indoor/KVTCoreIndoorBuilding.h"
#include "model/tile/KVTPointOfInterestFunctions.h"
#include "platform/uikit/color.h"
#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "platform_messages/scalar_array.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/mapview/KVTIndoorDisplay.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTFeatureLayer.h"
#include "sdk/api/overlays/KVTFeatureStyle.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTMapStyle.h"
#include "sdk/api/values/KVTMyLocationProviderImpl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/parameters/KVTFlagSets.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/testing/startup_stand_ins.h"
#include "tiles/KVTTestPaintTileService.h"
#include "tiles/KVTTileServices.h"
#include "tiles/KVTTileType.h"
#include "tiles/overlays/KVTTileOverlay.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvt_map_view_appearance_test {

using kvt_map_view_testing::InFreshProcess;

// A set of tile services whose every type is served by a stand-in that never answers: tiles stay
// requested, which is all an overlay needs to exist on the map.
class InertTileServices final : public KVTTileServices {
 public:
  InertTileServices() : KVTTileServices(Configuration{}) {}
  // Asks with the same type pointer get the same service each time, made on the first ask. A null
  // type gets null and leaves the map untouched.
  std::shared_ptr<KVTTileService> tileServiceForTileType(const KVTTileType* tileType) override {
    if (tileType == nullptr) return nullptr;
    // The subscript inserts an empty slot for a type not seen before, and the reference writes
    // into that slot. The assignment below therefore both fills the cache and sets the value
    // returned.
    auto& service = services_[tileType];
    if (service == nullptr) {
      auto standIn = std::make_shared<KVTTestPaintTileService>();
      standIn->type = tileType;
      service = std::move(standIn);
    }
    return service;
  }

 private:
  // Keyed by the address of the type object, not its content. The map shares ownership, so a
  // service lives at least as long as this set.
  std::map<const KVTTileType*, std::shared_ptr<KVTTileService>> services_;
};

struct Fixture : kvt_map_view_testing::MapViewServices {
  // `metalActive`: as MapViewServices's.
  explicit Fixture(bool metalActive = false) : MapViewServices(metalActive) {
    // Members with initialisers are built before this body runs, so defaultSet is already a real
    // object here. The views are made later, once the registrar has something to hand out.
    registrar().defaultServices = defaultSet;
  }
  // Gives scenarios the test registry behind the service interface, so they can plant map ID data.
  // The reference relies on the services keeping the registry alive, since the local pointer is
  // gone on return.
  KVTTestMapIDRegistry& mapIDRegistry() {
    auto registry = std::dynamic_pointer_cast<KVTTestMapIDRegistry>(services->mapIDRegistry());
    REQUIRE(registry != nullptr);
    return *registry;
  }
  KVTTestTileServiceRegistrar& registrar() {
    // The services know the registrar only by its interface. The downcast fails with null if
    // another kind was installed, and REQUIRE then ends the scenario before the dereference.
    auto registrar =
        std::dynamic_pointer_cast<KVTTestTileServiceRegistrar>(services->tileServiceRegistrar());
    REQUIRE(registrar != nullptr);
    return *registrar;
  }
  // Counts exact matches, so a scenario that expects 1 fails both when an event is missing and
  // when it is logged twice.
  static int count(const std::vector<int32_t>& types, int32_t type) {
    return static_cast<int>(std::count(types.begin(), types.end(), type));
  }

  // Kept as a member so that scenarios can also check by identity that a map draws with this very
  // set.
  std::shared_ptr<InertTileServices> defaultSet = std::make_shared<InertTileServices>();
};

constexpr char kSeamTest[] =
    "a view on stand-in services draws with their tile services and the normal map's modes";
TEST_CASE(kSeamTest) {
  // The name is a constant because it is needed twice and must agree: doctest registers the case
  // under it, and InFreshProcess receives it together with the body.
  InFreshProcess(kSeamTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    // The cast brings both sides to the same base pointer type, so this compares object identity:
    // the map must use the fixture's own set, not merely one like it.
    CHECK(VectorMapOf(*view)->tileServiceRegistry() ==
          std::static_pointer_cast<KVTTileServiceRegistry>(f.defaultSet));
    CHECK(VectorMapOf(*view)->mapImageMode() == 0);
    CHECK(VectorMapOf(*view)->mapVectorMode() == 1);
    CHECK_FALSE(view->isUsingCustomStyle());
  });
}

constexpr char kMapTypesTest[] =
    "each map type sets its modes and event; an unknown type keeps the modes it had";
TEST_CASE(kMapTypesTest) {
  InFreshProcess(kMapTypesTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    struct Case {
      uint32_t type;
      int imageMode, vectorMode;
      int32_t event;
    };
    // The order matters. The view starts as type 1, and each entry differs from the one before it,
    // so each step is a real change. The unknown type 9 comes right after type 1, which is why
    // image mode 0 and vector mode 1 are expected to remain.
    const Case cases[] = {
        {2, 1, 0, 1122},
        {3, 2, 1, 1123},
        {4, 1, 1, 1124},
        {5, 0, 0, 1120},
        {1, 0, 1, 1121},
        // Unknown: the modes of type 1 stay, and only 1101 is logged.
        {9, 0, 1, 0},
    };
    for (const Case& c : cases) {
      CAPTURE(c.type);
      view->setMapType(c.type);
      // The view reports the type it was given even when it is unknown: after setMapType(9) this
      // reads 9 although the modes are still those of type 1.
      CHECK(view->mapType() == c.type);
      CHECK(VectorMapOf(*view)->mapImageMode() == c.imageMode);
      CHECK(VectorMapOf(*view)->mapVectorMode() == c.vectorMode);
    }
    const auto types = f.eventTypes();
    for (int32_t event : {1120, 1122, 1123, 1124}) CHECK(Fixture::count(types, event) == 1);
    // Set-up's normal type and the one above.
    CHECK(Fixture::count(types, 1121) == 2);
    // Six types set in the loop and one at set-up make seven. The unknown type counts here
    // although it has no event of its own.
    CHECK(Fixture::count(types, 1101) == 7);
  });
}

constexpr char kTrafficTest[] =
    "traffic leaves the map under type 5 while it stays enabled, and type 1 brings it back";
TEST_CASE(kTrafficTest) {
  InFreshProcess(kTrafficTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    CHECK(view->trafficOverlay() == nullptr);
    view->setTrafficEnabled(true);
    // Kept so that the repeated enable below can be told from one that replaces the overlay.
    const auto first = view->trafficOverlay();
    CHECK(first != nullptr);
    // No change, no second overlay.
    view->setTrafficEnabled(true);
    CHECK(view->trafficOverlay() == first);
    view->setMapType(kKVTTypeNone);
    // The switch and the overlay are separate state: the switch holds what the host asked for, the
    // overlay what the map draws now. Clearing the switch along with the overlay would leave type
    // 1 nothing to restore from.
    CHECK(view->isTrafficEnabled());
    CHECK(view->trafficOverlay() == nullptr);
    view->setMapType(kKVTTypeNormal);
    CHECK(view->trafficOverlay() != nullptr);
    // Done on the normal map, where the overlay is present, so the null check that follows shows
    // the switch itself removing it and not the map type.
    view->setTrafficEnabled(false);
    CHECK(view->trafficOverlay() == nullptr);
    const auto types = f.eventTypes();
    CHECK(Fixture::count(types, 1103) == 2);
    CHECK(Fixture::count(types, 1102) == 2);
  });
}

constexpr char kBuildingsTest[] =
    "2.5D buildings show on the normal map only, while enabled, each time made anew";
TEST_CASE(kBuildingsTest) {
  InFreshProcess(kBuildingsTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    view->setBuildingsEnabled(true);
    REQUIRE(view->isBuildingsEnabled());
    // Taken before the map type changes, for comparison with the overlay found after the loop.
    auto shown = view->shownBuildings25DOverlay();
    CHECK(shown != nullptr);
    struct Case {
      uint32_t type;
      bool shown;
    };
    // Type 1 has to come last: the checks after the loop need an overlay on the map, first to
    // compare with the initial one and then to see it removed by the switch.
    for (const Case c :
         {Case{2, false}, Case{3, false}, Case{4, false}, Case{5, false}, Case{1, true}}) {
      CAPTURE(c.type);
      view->setMapType(c.type);
      CHECK((view->shownBuildings25DOverlay() != nullptr) == c.shown);
    }
    // The overlay follows the tile services chosen last, so it is not the first one again.
    CHECK(view->shownBuildings25DOverlay() != shown);
    view->setBuildingsEnabled(false);
    CHECK(view->shownBuildings25DOverlay() == nullptr);
    const auto types = f.eventTypes();
    // One enable and one disable account for one event each. The map type changes in between hide
    // and remake the overlay without adding to either count.
    CHECK(Fixture::count(types, 1109) == 1);
    CHECK(Fixture::count(types, 1108) == 1);
  });
}

// Reaches the parameters' group update, which only a server reply calls, to hand them a
// maps-API group.
struct ParameterFeeder : KVTAPIClientParameters {
  static bool feed(KVTAPIClientParameters& parameters, KVTx_RNVParameterGroupProto* group) {
    // C++ lets a derived class name a protected member only through itself, yet the resulting
    // member pointer belongs to the base class. It can therefore be applied to a plain
    // KVTAPIClientParameters object, and no ParameterFeeder is ever created. The result tells the
    // caller whether the group was accepted.
    return (parameters.*&ParameterFeeder::updateTypedParamGroup)(group);
  }
};

constexpr char kFlattenTest[] =
    "a map ID whose roadmap configuration flattens buildings never shows them";
TEST_CASE(kFlattenTest) {
  InFreshProcess(kFlattenTest, 1, [] {
    Fixture f;
    struct Case {
      const char* identifier;
      int32_t variant;
      std::vector<int32_t> features;
      bool flattened;
    };
    // Flattening needs both a roadmap variant (1 or 2) and feature 2. \"round\" has the variant
    // without the feature, \"terrain\" the feature without the variant, and \"flatdark\" shows
    // that feature 2 may stand beside others and need not come first.
    const Case cases[] = {
        {"flat", 1, {2}, true},         // roadmap
        {"flatdark", 2, {3, 2}, true},  // roadmap dark
        {"round", 1, {3}, false},       // another feature
        {"terrain", 5, {2}, false},     // not a roadmap variant
        {"unknown", 0, {}, false},      // no configuration for the identifier
    };
    // One group carries the configurations of several map IDs, each filed under its identifier, so
    // it is fed once and the views then differ only in the map ID they ask for.
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(147));
    for (const Case& c : cases) {
      // Variant 0 is this table's mark for an identifier that gets no entry in the group. Its view
      // then looks up a map ID the parameters do not know, and must not flatten.
      if (c.variant == 0) continue;
      auto style = KVTx_RNVCPMapsApiParameters_MapStyleConfig::create();
      style->setSdkMapVariant(
          static_cast<RNVCPMapsApiParameters_MapStyleConfig_SdkMapVariant>(c.variant));
      for (int32_t feature : c.features) {
        style->paintingHint()->featureOptions()->enabledFeaturesArray()->addRawValue(feature);
      }
      auto config = KVTx_RNVCPMapsApiParameters_MapIdConfig::create();
      // The configuration nests in three steps: the style holds the variant and features, the map
      // ID's configuration holds the style in its default list, and the group holds that
      // configuration under the identifier.
      config->defaultMapStyleConfigArray()->addObject(std::move(style));
      group->mapsApiParameters()->mapIdConfig()->setObject(std::move(config), c.identifier);
    }
    // Must happen before the views below are made with these map IDs. A refused group would make
    // the unflattened cases pass for the wrong reason, hence REQUIRE.
    REQUIRE(ParameterFeeder::feed(*f.services->clientParameters(), group.get()));
    for (const Case& c : cases) {
      CAPTURE(c.identifier);
      auto options = f.options();
      options->setMapID(KVTMapID::mapIDWithIdentifier(c.identifier));
      auto view = f.viewInWindow(options);
      // Buildings are switched on in each case, so a missing overlay can only be put down to the
      // map ID and not to the switch.
      view->setBuildingsEnabled(true);
      CHECK(view->isBuildingFlattenedOnMapID() == c.flattened);
      CHECK((view->shownBuildings25DOverlay() != nullptr) == !c.flattened);
      view->removeFromSuperview();
    }
  });
}

// A navigation companion that only has to exist.
class Companion final : public KVTMapViewInternalNavSDKDelegate {};

constexpr char kStyleTest[] =
    "a style picks the styled services unless a companion is attached; a map ID ignores it";
TEST_CASE(kStyleTest) {
  InFreshProcess(kStyleTest, 1, [] {
    Fixture f;
    auto styled = std::make_shared<InertTileServices>();
    // Only the styled slot is filled here; the default slot keeps the set from the fixture. The
    // two are separate objects, so comparing pointers tells which one a map draws with.
    f.registrar().styledServices = styled;
    const auto registry = [](KVTMapView& view) { return view.map()->tileServiceRegistry(); };
    const std::shared_ptr<KVTTileServiceRegistry> plain = f.defaultSet;
    auto view = f.viewInWindow();
    auto style = KVTMapStyle::styleWithJSONString(
        R"([{"featureType":"water","stylers":[{"color":"#0000ff"}]}])", nullptr);
    // A style that failed to parse would be null, and setting null is how a style is dropped.
    // Without this check the scenario would go on testing the unstyled map.
    REQUIRE(style != nullptr);
    view->setMapStyle(style);
    CHECK(registry(*view) == std::static_pointer_cast<KVTTileServiceRegistry>(styled));
    auto companion = std::make_shared<Companion>();
    // The style stays set while the companion is attached; only the choice of services changes.
    // Detaching below brings the styled set back without another setMapStyle call, which shows
    // that the style was kept.
    view->setInternalNavSDKDelegate(companion);
    CHECK(registry(*view) == plain);
    view->setInternalNavSDKDelegate({});
    CHECK(registry(*view) == std::static_pointer_cast<KVTTileServiceRegistry>(styled));
    view->setMapStyle(nullptr);
    CHECK(registry(*view) == plain);

    auto options = f.options();
    options->setMapID(KVTMapID::mapIDWithIdentifier("styled"));
    auto withID = f.viewInWindow(options);
    // This view takes the same style that worked above, so its refusal comes from the map ID and
    // not from the style.
    withID->setMapStyle(style);
    CHECK(withID->mapStyle() == nullptr);
    // Events of both views are gathered here. Each count of one thus covers the whole scenario,
    // including the companion's coming and going, which changed the tile services without a new
    // style being set.
    const auto types = f.eventTypes();
    CHECK(Fixture::count(types, 2600) == 1);
    CHECK(Fixture::count(types, 2603) == 1);
    CHECK(Fixture::count(types, 2604) == 1);
  });
}

constexpr char kLocationFixTest[] =
    "the first location fix appears without animation and later fixes glide";
TEST_CASE(kLocationFixTest) {
  InFreshProcess(kLocationFixTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto provider = view->locationProvider();
    REQUIRE(provider != nullptr);
    // Off: the provider is off too and its fixes are ignored.
    CHECK_FALSE(provider->isEnabled());
    view->setMyLocationEnabled(true);
    REQUIRE(provider->isEnabled());
    auto& layer = *VectorMapOf(*view)->layer();
    // A glide is seen as an animation stored on the map's layer under the coordinate's key; a jump
    // sets the value and leaves no animation there.
    const auto animating = [&layer] { return layer.animationForKey("userLatitude") != nullptr; };
    platform::corelocation::Location fix;
    fix.coordinate = {48.85, 2.35};
    fix.horizontalAccuracy = 10;
    // Calls the view's delegate method directly, as the provider would when it has a fix. The last
    // argument is the heading, and -1 stands for none, so the dot's direction is still unset when
    // 90 arrives further down.
    view->locationProvider(*provider, fix, -1);
    CHECK(VectorMapOf(*view)->isMyLocationAvailable());
    CHECK(layer.valueForKey("userLatitude").toNumber() == doctest::Approx(48.85));
    CHECK_FALSE(animating());
    // Lets time pass between fixes so that animations run out. Otherwise one still running from an
    // earlier step could be mistaken for the effect of the next fix.
    f.frames(30);
    fix.coordinate = {48.86, 2.36};
    view->locationProvider(*provider, fix, -1);
    CHECK(animating());
    // The same fix again changes nothing.
    f.frames(30);
    view->locationProvider(*provider, fix, -1);
    CHECK_FALSE(animating());
    // The first heading turns the dot at once.
    view->locationProvider(*provider, fix, 90);
    CHECK(layer.animationForKey("userBearing") == nullptr);
    CHECK(view->deviceHeading() == 90);

    f.frames(30);
    view->setMyLocationEnabled(false);
    CHECK_FALSE(provider->isEnabled());
    CHECK_FALSE(VectorMapOf(*view)->isMyLocationAvailable());
    CHECK_FALSE(view->lastMyLocation().has_value());
    // With the dot off again, the next fix is a first fix once more.
    // Going dark does not glide the dot away either.
    CHECK_FALSE(animating());
    view->setMyLocationEnabled(true);
    // This is the very fix shown before the switch went off. It is accepted again, and without a
    // glide, because switching off made the view forget its last location; otherwise it would
    // count as a repeat.
    view->locationProvider(*provider, fix, -1);
    CHECK(VectorMapOf(*view)->isMyLocationAvailable());
    CHECK_FALSE(animating());
  });
}

constexpr char kExternalProviderTest[] =
    "an external location provider takes over from the built-in one and hands back";
TEST_CASE(kExternalProviderTest) {
  InFreshProcess(kExternalProviderTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto builtIn = view->locationProvider();
    REQUIRE(builtIn != nullptr);
    view->setMyLocationEnabled(true);
    auto first = KVTMyLocationProviderImpl::init();
    auto second = KVTMyLocationProviderImpl::init();
    // The cast yields the address of the delegate base inside the view, which can differ from the
    // address of the view itself. Comparing it with the providers' delegate pointers thus compares
    // like with like.
    const auto* asDelegate = static_cast<KVTMyLocationProviderDelegate*>(view.get());

    view->setExternalMyLocationProvider(first);
    CHECK(view->currentMyLocationProvider() == first);
    CHECK(first->delegate().get() == asDelegate);
    CHECK(first->isEnabled());
    CHECK_FALSE(builtIn->isEnabled());
    // A fix from the switched-off built-in provider is ignored; the external one's is shown.
    platform::corelocation::Location fix;
    fix.coordinate = {48.85, 2.35};
    fix.horizontalAccuracy = 10;
    // The provider passed in decides what happens: this same fix is dropped when it comes from the
    // built-in provider and taken two lines later when it comes from the external one.
    view->locationProvider(*builtIn, fix, -1);
    CHECK_FALSE(view->lastMyLocation().has_value());
    view->locationProvider(*first, fix, -1);
    CHECK(view->lastMyLocation().has_value());

    // The next provider takes the delegate; the one before no longer reports here.
    view->setExternalMyLocationProvider(second);
    CHECK(first->delegate() == nullptr);
    CHECK(second->delegate().get() == asDelegate);
    CHECK(second->isEnabled());

    // Null means no external provider, so the built-in one becomes current again. It is also
    // switched back on without the host asking, because the my-location switch has been on
    // throughout.
    view->setExternalMyLocationProvider(nullptr);
    CHECK(view->currentMyLocationProvider() == builtIn);
    CHECK(builtIn->isEnabled());
    // The dot off turns every provider off.
    view->setMyLocationEnabled(false);
    CHECK_FALSE(builtIn->isEnabled());
  });
}

constexpr char kFeatureLayersTest[] =
    "the first feature-layer request makes the styling overlay; a key's layer is made once";
TEST_CASE(kFeatureLayersTest) {
  InFreshProcess(kFeatureLayersTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    // Neither object exists until a layer is asked for, so a map without feature layers carries no
    // styling overlay.
    CHECK(view->mapClientStyler() == nullptr);
    CHECK(view->dataDrivenStylingOverlay() == nullptr);
    auto localities = view->featureLayerOfFeatureType("LOCALITY");
    REQUIRE(localities != nullptr);
    const auto overlay = view->dataDrivenStylingOverlay();
    REQUIRE(overlay != nullptr);
    REQUIRE(view->mapClientStyler() != nullptr);
    // The styler reports its changes to the overlay through this delegate link, so the first
    // request has to make both objects and join them.
    CHECK(view->mapClientStyler()->delegate() ==
          std::static_pointer_cast<KVTMapClientStylerDelegate>(overlay));
    CHECK(view->featureLayerOfFeatureType("LOCALITY") == localities);
    CHECK(view->featureLayerOfFeatureType("COUNTRY") != localities);
    auto dataset = view->datasetFeatureLayerOfDatasetID("a-dataset");
    REQUIRE(dataset != nullptr);
    CHECK(view->datasetFeatureLayerOfDatasetID("a-dataset") == dataset);
    // One overlay for all of them.
    CHECK(view->dataDrivenStylingOverlay() == overlay);
    // Five requests were made but only three keys are distinct: two feature types and one dataset.
    // The event comes with the making of a layer, not with a request for one that exists.
    CHECK(Fixture::count(f.eventTypes(), 3700) == 3);
  });
}

constexpr char kInterfaceStyleTest[] =
    "an interface style is logged with the style and map type under the log's own numbers";
TEST_CASE(kInterfaceStyleTest) {
  InFreshProcess(kInterfaceStyleTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    using Style = platform::uikit::UserInterfaceStyle;
    struct Case {
      uint32_t mapType;
      Style style;
      int32_t selection, loggedType;
    };
    // The log's numbers are not the API's. Map types 2 and 3 change places, 1, 4 and 5 stay the
    // same, and the unknown 7 becomes 0. Unspecified, light and dark are logged as 3, 1 and 2, and
    // a style value outside the enumeration as 0.
    const std::vector<Case> cases = {
        {1, Style::kUnspecified, 3, 1}, {2, Style::kLight, 1, 3}, {3, Style::kDark, 2, 2},
        {4, Style::kUnspecified, 3, 4}, {5, Style::kLight, 1, 5}, {7, static_cast<Style>(9), 0, 0},
    };
    for (const Case& c : cases) {
      // The type has to be set before the style: the report is made when the style is set and
      // carries the map type of that moment.
      view->setMapType(c.mapType);
      view->setOverrideUserInterfaceStyle(c.style);
      CHECK(view->overrideUserInterfaceStyle() == c.style);
    }
    std::vector<const WZRPDarkModeChangedMetadata*> logged;
    // Held in a local for the rest of the scenario because the list above stores raw pointers into
    // these events' metadata.
    const auto events = f.events();
    for (const auto& event : events) {
      if (static_cast<int32_t>(event->eventType()) != 118) continue;
      // Reports of one type are gathered into one event, each report's metadata kept in order.
      for (uint64_t i = 0; i < event->metadataArray_Count(); ++i) {
        auto* metadata =
            static_cast<WZRPMapEventMetadata*>(event->metadataArray()->objectAtIndex(i));
        REQUIRE(metadata->hasDarkModeChangedMetadata());
        logged.push_back(metadata->darkModeChangedMetadata());
      }
    }
    // Makes the indexing below valid, and also shows that setting a map type alone makes no such
    // report: there is one per style set.
    REQUIRE(logged.size() == cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      CAPTURE(i);
      CHECK(static_cast<int32_t>(logged[i]->darkModeSelection()) == cases[i].selection);
      CHECK(static_cast<int32_t>(logged[i]->mapType()) == cases[i].loggedType);
    }
  });
}

constexpr char kAccessibilityTest[] =
    "the accessibility label follows the map's elements between the map view and its host view";
TEST_CASE(kAccessibilityTest) {
  InFreshProcess(kAccessibilityTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    // Reads the label through the UI view base class, not through KVTMapView. This tells where the
    // label is kept: on the host view while the map's elements are hidden, on the map once they
    // are shown.
    const auto own = [&view] {
      return static_cast<platform::uikit::View&>(*view).accessibilityLabel();
    };
    // Set-up hides the map's elements.
    CHECK(view->accessibilityElementsHidden());
    CHECK_FALSE(VectorMapOf(*view)->areAccessibilityElementsEnabled());
    view->setAccessibilityLabel("Harbour map");
    CHECK(own() == "Harbour map");
    CHECK(VectorMapOf(*view)->accessibilityLabel().empty());
    // Showing the elements hands the label already set over to the map, so the host need not set
    // it again. The host view's getter goes on answering with the same text.
    view->setAccessibilityElementsHidden(false);
    CHECK(VectorMapOf(*view)->areAccessibilityElementsEnabled());
    CHECK(VectorMapOf(*view)->accessibilityLabel() == "Harbour map");
    CHECK(view->accessibilityLabel() == "Harbour map");
    view->setAccessibilityLabel("Old town");
    CHECK(VectorMapOf(*view)->accessibilityLabel() == "Old town");
    // On hiding, the newest label goes back to the host view. \"Old town\" was set while the map
    // held the label, so finding \"Harbour map\" here would mean that an old copy had been kept.
    view->setAccessibilityElementsHidden(true);
    CHECK(own() == "Old town");
    CHECK(view->accessibilityLabel() == "Old town");
  });
}

constexpr char kBackgroundTest[] =
    "the options' background colour is the map's when the map ID gives none; the clear colour "
    "is also the view's";
TEST_CASE(kBackgroundTest) {
  InFreshProcess(kBackgroundTest, 1, [] {
    Fixture f;
    const auto sand = platform::uikit::Color::colorWithRed(0.9, 0.8, 0.6, 1);
    auto options = f.options();
    options->setBackgroundColor(sand);
    auto view = f.viewInWindow(options);
    // Compares pointers, so the map must hold the very colour object given in the options and not
    // an equal one.
    CHECK(VectorMapOf(*view)->currentBackgroundColor() == sand);
    // Without one the map keeps its own colour, and only the coloured view logs 105 (at set-up
    // and again at each style change of its map).
    auto plain = f.viewInWindow();
    CHECK(VectorMapOf(*plain)->currentBackgroundColor() != sand);
    int logged = 0;
    for (const auto& event : f.events()) {
      if (static_cast<int32_t>(event->eventType()) != 105) continue;
      ++logged;
      // Both views log into the same stream; the instance ID tells them apart. A single event 105
      // from the plain view would fail here.
      CHECK(event->mapInstanceId() == view->mapInstanceID());
    }
    // Only a lower bound, because the number of events depends on how often the map changes its
    // style while it is set up.
    CHECK(logged >= 1);

    const auto night = platform::uikit::Color::colorWithWhite(0.1, 1);
    view->setVectorMapClearColor(night);
    CHECK(view->backgroundColor() == night);
  });
}

constexpr char kMapIDBackgroundTest[] =
    "a map ID's colour for the map's current style replaces the options' colour, and style "
    "changes choose again";
TEST_CASE(kMapIDBackgroundTest) {
  InFreshProcess(kMapIDBackgroundTest, 1, [] {
    Fixture f;
    // The engine styles the map draws with by day and by night.
    auto probe = f.viewInWindow();
    // Registry colours are filed per engine style, so the style numbers are read from a live map
    // and not written down here. Those for day and night must differ, or the two entries below
    // could not be told apart.
    const int day = VectorMapOf(*probe)->mapStyleForCurrentMode();
    VectorMapOf(*probe)->setDarkMode(true);
    const int night = VectorMapOf(*probe)->mapStyleForCurrentMode();
    REQUIRE(night != day);
    probe->removeFromSuperview();

    const auto sand = platform::uikit::Color::colorWithRed(0.9, 0.8, 0.6, 1);
    const auto teal = platform::uikit::Color::colorWithRed(0, 0.5, 0.5, 1);
    const auto dusk = platform::uikit::Color::colorWithRed(0.2, 0.1, 0.3, 1);
    f.mapIDRegistry().setBackgroundColor("teal-by-day", day, teal);
    f.mapIDRegistry().setBackgroundColor("dusk-by-night", night, dusk);
    // Makes this map ID known to the registry without a colour, which is different from having no
    // map ID at all; both must fall back to the options' colour.
    f.mapIDRegistry().setTier("plain", 0);

    using ColorPtr = std::shared_ptr<platform::uikit::Color>;
    struct Case {
      const char* mapID;  // empty: none
      ColorPtr options;
      // Null: the map's own colour, none of the above.
      ColorPtr byDay, byNight;
    };
    // The map ID's colour for the current style comes first, then the options' colour, then the
    // map's own. \"teal-by-day\" with sand shows teal by day and, having no night entry, sand by
    // night; with no options' colour its night falls through to the map's own.
    const Case cases[] = {
        {"", sand, sand, sand},
        {"plain", sand, sand, sand},
        {"teal-by-day", sand, teal, sand},
        {"teal-by-day", nullptr, teal, nullptr},
        {"dusk-by-night", sand, sand, dusk},
    };
    for (const Case& c : cases) {
      CAPTURE(c.mapID);
      CAPTURE(c.options != nullptr);
      auto options = f.options();
      if (*c.mapID != '\0') options->setMapID(KVTMapID::mapIDWithIdentifier(c.mapID));
      options->setBackgroundColor(c.options);
      auto view = f.viewInWindow(options);
      // An expected colour is matched by identity. The map's own colour is not known here, so null
      // is checked by ruling out the three colours this scenario uses.
      const auto shows = [&](const ColorPtr& expected) {
        const auto shown = VectorMapOf(*view)->currentBackgroundColor();
        if (expected != nullptr) return shown == expected;
        return shown != sand && shown != teal && shown != dusk;
      };
      CHECK(shows(c.byDay));
      VectorMapOf(*view)->setDarkMode(true);
      CHECK(shows(c.byNight));
      // Going back to day shows that the colour is chosen afresh at each change and that the night
      // colour does not stick.
      VectorMapOf(*view)->setDarkMode(false);
      CHECK(shows(c.byDay));
      view->removeFromSuperview();
    }
  });
}

// Counts the client styler's handler updates; stands where the styling overlay listens.
class StylerListener final : public KVTMapClientStylerDelegate {
 public:
  void stylerDidUpdateHandler(KVTMapClientStyler&) override { ++updates; }
  int updates = 0;
};

constexpr char kStylerFlagTest[] =
    "feature layers style through the map view under the map core's flag, else through the "
    "client styler; both reach the client styler";
TEST_CASE(kStylerFlagTest) {
  InFreshProcess(kStylerFlagTest, 1, [] {
    Fixture f(true);
    // 2: administrative areas of level 1; 5: localities.
    f.mapIDRegistry().setStylingMapFactsTypes("styled", {2, 5});
    auto options = f.options();
    options->setMapID(KVTMapID::mapIDWithIdentifier("styled"));
    auto view = f.viewInWindow(options);
    // The parameter group and the flag are injected separately, yet updating the group must move
    // the flag. The REQUIRE in the loop confirms that link before anything is concluded from it.
    auto group = InjectKVTVuvIzarParameters(KVTMapSessionIDMake());
    REQUIRE(group != nullptr);
    const auto flag = InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableRavudVuvIzarFlag();
    auto listener = std::make_shared<StylerListener>();

    struct Case {
      bool mapCore;
      std::string_view featureType;
    };
    // Each case needs a feature type of its own. A layer is made once per type and then reused, so
    // asking for the same type twice would return the layer made under the earlier flag setting.
    // Both types are among those planted for the map ID above.
    for (const Case c : {Case{true, KVTFeatureTypeAdministrativeAreaLevel1},
                         Case{false, KVTFeatureTypeLocality}}) {
      CAPTURE(c.mapCore);
      auto proto = KVTx_RNVParameterGroupProto::create();
      proto->setType(RNVParameterGroupProto_Type_VuvIzar);
      proto->vuvIzarParameters()->setEnableRavudVuvIzar(c.mapCore);
      group->updateParameterGroupWithProto(proto.get());
      REQUIRE(flag->isEnabled() == c.mapCore);

      auto layer = view->featureLayerOfFeatureType(std::string(c.featureType));
      REQUIRE(layer != nullptr);
      const auto styler = view->mapClientStyler();
      REQUIRE(styler != nullptr);
      // The view implements the styler protocol too, so a layer can hold either object. Both are
      // cast to the protocol to give the two branches and the comparison one type.
      const std::shared_ptr<KVTMapClientStylerProtocol> expected =
          c.mapCore ? std::static_pointer_cast<KVTMapClientStylerProtocol>(view)
                    : std::static_pointer_cast<KVTMapClientStylerProtocol>(styler);
      CHECK(layer->styler() == expected);

      // Can only be done after the layer request, as the first one creates the styler. It takes
      // the place of the overlay as delegate, so updates are counted here and no longer reach the
      // overlay.
      styler->setDelegate(listener);
      // The listener is shared by both cases and its count is never reset, so the check is on the
      // increase: one update for one setStyle call, whichever styler the layer holds.
      const int before = listener->updates;
      layer->setStyle([](const std::shared_ptr<KVTFeature>&) { return KVTFeatureStyle::init(); });
      CHECK(listener->updates == before + 1);
    }
  });
}

// A navigation companion with a fix of its own, or none.
class LocatedCompanion final : public KVTMapViewInternalNavSDKDelegate {
 public:
  // The fix is set for the companion's lifetime. An empty optional makes a companion that is
  // attached but has no location to give.
  explicit LocatedCompanion(std::optional<platform::corelocation::Location> fix)
      : fix_(std::move(fix)) {}
  std::optional<platform::corelocation::Location> lastLocation() const override { return fix_; }

 private:
  const std::optional<platform::corelocation::Location> fix_;
};

platform::corelocation::Location FixAt(double latitude, double longitude) {
  platform::corelocation::Location fix;
  fix.coordinate = {latitude, longitude};
  fix.horizontalAccuracy = 10;
  return fix;
}

constexpr char kCompanionLocationTest[] =
    "the companion's fix is the map's location while it has one; attached, it keeps the dot on "
    "with the map's providers off";
TEST_CASE(kCompanionLocationTest) {
  InFreshProcess(kCompanionLocationTest, 1, [] {
    Fixture f;
    auto view = f.shownView();
    auto provider = view->locationProvider();
    REQUIRE(provider != nullptr);
    view->setMyLocationEnabled(true);
    // Gives the map a fix of its own before a companion appears, so the cases have a latitude,
    // 48.85, to fall back on that differs from the companion's 40.42.
    view->locationProvider(*provider, FixAt(48.85, 2.35), -1);

    struct Case {
      const char* name;
      std::shared_ptr<LocatedCompanion> companion;
      double latitude;
    };
    // The companion without a fix comes after the one with a fix on purpose: getting 48.85 again
    // shows that the earlier companion's 40.42 was not kept.
    const Case cases[] = {
        {"no companion", nullptr, 48.85},
        {"a companion with a fix", std::make_shared<LocatedCompanion>(FixAt(40.42, -3.70)), 40.42},
        {"a companion without one", std::make_shared<LocatedCompanion>(std::nullopt), 48.85},
    };
    for (const Case& c : cases) {
      INFO(c.name);
      view->setInternalNavSDKDelegate(c.companion);
      const auto location = view->myLocation();
      REQUIRE(location.has_value());
      CHECK(location->coordinate.latitude == doctest::Approx(c.latitude));
    }

    // The host's switch off: the companion keeps the dot and its fix shown, and its own fix is
    // the map's.
    auto companion = std::make_shared<LocatedCompanion>(FixAt(40.42, -3.70));
    // Attached before the switch goes off, so the dot passes from the host's switch to the
    // companion without a moment when neither keeps it on.
    view->setInternalNavSDKDelegate(companion);
    view->setMyLocationEnabled(false);
    CHECK(VectorMapOf(*view)->isMyLocationAvailable());
    // The dot is still shown at this point, so its visibility and the provider's state are
    // separate: the map's provider can rest while the companion supplies the location.
    CHECK_FALSE(provider->isEnabled());
    REQUIRE(view->myLocation().has_value());
    // Detached, the dot goes and nothing is known.
    view->setInternalNavSDKDelegate({});
    CHECK_FALSE(VectorMapOf(*view)->isMyLocationAvailable());
    CHECK_FALSE(view->myLocation().has_value());
    CHECK(Fixture::count(f.eventTypes(), 1201) == 5);
  });
}

// A building of three levels ("L0" to "L2") whose fingerprints are 0x100 * b + i.
std::shared_ptr<KVTCoreIndoorBuilding> CoreBuilding(uint64_t b) {
  std::vector<std::shared_ptr<KVTCoreIndoorLevel>> levels;
  for (uint64_t i = 0; i < 3; ++i) {
    // Each level names the building that encloses it and the building lists its levels, so the
    // link can be followed both ways.
    KVTFprintSet enclosing;
    KVTFprintSetAdd(enclosing, KVTFeatureIDMake(1, b));
    // For building 3 the levels have the fingerprints 0x300, 0x301 and 0x302 and the names \"L0\",
    // \"L1\" and \"L2\". Small building numbers thus never clash with the fingerprints of levels.
    levels.push_back(KVTCoreIndoorLevel::initWithIndoorID(KVTFeatureIDMake(1, 0x100 * b + i),
                                                          enclosing, "L" + std::to_string(i), "", 0,
                                                          static_cast<int32_t>(i) * 1000, 14));
  }
  return KVTCoreIndoorBuilding::initWithIndoorID(KVTFeatureIDMake(1, b), levels,
                                                 KVTPoint2DMake(0, 0), 14, false, 1);
}

// Hears the indoor display as "building <fingerprint or none>" and "level <name or none>".
class IndoorListener final : public KVTIndoorDisplayDelegate {
 public:
  // Answers yes for each method, so the indoor display sees a delegate that wants both kinds of
  // call.
  bool implements(Method) const override { return true; }
  void didChangeActiveBuilding(const std::shared_ptr<KVTIndoorBuilding>& building) override {
    heard.push_back(building == nullptr
                        ? "building none"
                        : "building " + std::to_string(building->indoorID().fprint));
  }
  void didChangeActiveLevel(const std::shared_ptr<KVTIndoorLevel>& level) override {
    heard.push_back(level == nullptr ? "level none" : "level " + level->name());
  }
  // Both kinds of call go into one list, so a scenario can check their order as well as their
  // content.
  std::vector<std::string> heard;
};

// The building and level name the floor picker shows; empty without a picker.
std::string FloorPicker(KVTMapView& view) {
  const auto& panel = view.settings()->settingsView();
  if (panel->floorPickerBuilding() == nullptr) return "";
  // Gives for example \"3 L0\", or \"3 -\" when the picker has a building but no level. Neither
  // can be mistaken for the empty string that means no picker.
  return std::to_string(panel->floorPickerBuilding()->indoorID().fprint) + " " +
         (panel->floorPickerLevel() != nullptr ? panel->floorPickerLevel()->name() : "-");
}

constexpr char kFocusedBuildingTest[] =
    "the map's indoor focus reaches the indoor display and the floor picker; the map's "
    "copyrights reach the attribution";
TEST_CASE(kFocusedBuildingTest) {
  InFreshProcess(kFocusedBuildingTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    auto listener = std::make_shared<IndoorListener>();
    view->indoorDisplay()->setDelegate(listener);
    const auto tower = CoreBuilding(1);

    // Reports the focus as the map would: the building now in focus, the one it left, and the
    // active level. The call for lost focus below passes the tower second and null for the rest.
    VectorMapOf(*view)->didUpdateFocusedBuilding(tower, nullptr, tower->levels()[2]);
    // The building is announced before its level, so a host has the building at hand when the
    // level arrives.
    CHECK(listener->heard == std::vector<std::string>{"building 1", "level L2"});
    const auto building = view->indoorDisplay()->activeBuilding();
    REQUIRE(building != nullptr);
    CHECK(building->indoorID().fprint == 1);
    REQUIRE(view->indoorDisplay()->activeLevel() != nullptr);
    CHECK(view->indoorDisplay()->activeLevel()->name() == "L2");
    CHECK(FloorPicker(*view) == "1 L2");

    // Focus lost: both let go.
    listener->heard.clear();
    VectorMapOf(*view)->didUpdateFocusedBuilding(nullptr, tower, nullptr);
    CHECK(listener->heard == std::vector<std::string>{"building none", "level none"});
    CHECK(view->indoorDisplay()->activeBuilding() == nullptr);
    CHECK(FloorPicker(*view).empty());

    const auto& panel = view->settings()->settingsView();
    VectorMapOf(*view)->didUpdateVisibleCopyrights({"Survey B", "Atlas A"}, {"Imagery C"}, 2026);
    // The names were reported as \"Survey B\", \"Atlas A\" and come out in alphabetical order, so
    // the attribution does not depend on the order in which the map reports them.
    CHECK(panel->visibleCopyrights() == std::vector<std::string>{"Atlas A", "Survey B"});
    CHECK(panel->imageryCopyrights() == std::vector<std::string>{"Imagery C"});
    CHECK(panel->copyrightYear() == 2026);
    // An empty map credits nobody, whatever the map reports meanwhile.
    view->setMapType(kKVTTypeNone);
    VectorMapOf(*view)->didUpdateVisibleCopyrights({"Survey B"}, {}, 2027);
    // No value at all, which is not the same as an empty list; the year likewise falls to -1 and
    // does not take the reported 2027.
    CHECK_FALSE(panel->visibleCopyrights().has_value());
    CHECK(panel->copyrightYear() == -1);
  });
}

constexpr char kFloorPickerLevelTest[] =
    "the floor picker follows a level the host activates through the indoor display";
TEST_CASE(kFloorPickerLevelTest) {
  InFreshProcess(kFloorPickerLevelTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    const auto tower = CoreBuilding(4);
    // The map's indoor state has to know the building here because the host goes on to activate a
    // level. The scenarios that only report a focus do without this step.
    VectorMapOf(*view)->indoorState()->addBuilding(tower);
    VectorMapOf(*view)->didUpdateFocusedBuilding(tower, nullptr, tower->levels()[0]);
    // Runs the work waiting on the main loop before the picker is read; the same is done after the
    // level change below.
    KVTPumpMainRunLoop();
    const auto& picker = view->settings()->settingsView()->floorPicker();
    REQUIRE(picker != nullptr);
    CHECK(picker->tableView()->selectedRow() == 0);
    // The level comes from the display's own building object, the one a host would hold, and not
    // from the core building made above.
    view->indoorDisplay()->setActiveLevel(view->indoorDisplay()->activeBuilding()->levels()[2]);
    KVTPumpMainRunLoop();
    // Rows follow the order of the building's levels here: level index 0 was row 0 and level index
    // 2 is row 2.
    CHECK(picker->tableView()->selectedRow() == 2);
  });
}

constexpr char kFloorPickerMapTypeTest[] =
    "a change to any map type but the normal one clears the floor picker";
TEST_CASE(kFloorPickerMapTypeTest) {
  InFreshProcess(kFloorPickerMapTypeTest, 1, [] {
    Fixture f;
    auto view = f.viewInWindow();
    const auto tower = CoreBuilding(3);
    struct Case {
      uint32_t type;
      bool kept;
    };
    for (const Case c : {Case{1, true}, Case{2, false}, Case{3, false}, Case{4, false},
                         Case{5, false}, Case{9, false}}) {
      CAPTURE(c.type);
      // The round before may have cleared the picker, so each round starts again from the normal
      // map with a new focus report. The REQUIRE proves the picker is filled before the type under
      // test is set.
      view->setMapType(kKVTTypeNormal);
      VectorMapOf(*view)->didUpdateFocusedBuilding(tower, nullptr, tower->levels()[0]);
      REQUIRE(FloorPicker(*view) == "3 L0");
      view->setMapType(c.type);
      // Type 1 leaves \"3 L0\" in place. The unknown type 9 clears the picker as the other types
      // do, even though it leaves the map's drawing modes alone.
      CHECK(FloorPicker(*view) == std::string(c.kept ? "3 L0" : ""));
    }
  });
}

}  // namespace kvt_map_view_appearance_test
