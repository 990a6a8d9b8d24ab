/*
 * Checks data-driven styling from the style object to the tile styler. Real styles, features and
 * layers run against a logger and a styler that record their calls and a registry with fixed
 * answers. A layer asks the registry whether its type or dataset is enabled, wraps the host's
 * style block in a handler and files it with the styler under a key; the cases then call that
 * handler with tile metadata. The handler turns metadata into a feature, asks the block for a
 * style and returns it packed. Usage events raised on another thread arrive through the main run
 * loop, so cases with threads run that loop before they count.
 */
#include "Vector/styling/KVTMapClientStyler.h"
#include "platform/foundation/run_loop.h"
#include "platform/uikit/color.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "sdk/api/overlays/KVTFeature.h"
#include "sdk/api/overlays/KVTFeatureLayer.h"
#include "sdk/api/overlays/KVTFeatureStyle.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/identity/KVTSDKIdentity.h"
#include "sdk/interfaces/mapview.h"
#include "sdk/logging/map_instance_event_logger.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace feature_styling_test {

using platform::uikit::Color;

// Developer messages while alive.
class MessageCapture {
 public:
  MessageCapture() {
    KVTLogDeveloperMessageSetTestingHandler([this](std::string_view message) {
      messages.emplace_back(message);
      return true;
    });
  }
  // Clears the handler instead of restoring an earlier one, so captures must follow one another
  // and not nest.
  ~MessageCapture() { KVTLogDeveloperMessageSetTestingHandler({}); }
  std::vector<std::string> messages;
};

struct LoggedEvent {
  int32_t type = 0;
  std::string objectInstanceID;
  std::vector<int32_t> styleOptions;
  int32_t mapFactsType = -1;  // -1: no feature-layer metadata
};

// Keeps both kinds of report in one list, in order of arrival, so a case can check order and
// counts across them. The list has no lock: it relies on events being delivered on the main
// thread, even when the read or styling that caused them ran elsewhere.
class RecordingLogger final : public KVTMapInstanceEventLogger {
 public:
  void reportMapInstanceEvent(int32_t eventType) override {
    events.push_back({eventType, {}, {}, -1});
  }
  void reportMapInstanceEvent(int32_t eventType, std::string_view objectInstanceID,
                              ZRCRef<WZRPMapEventMetadata> metadata) override {
    // Starts with no options and -1, so an event without style or layer metadata can be told from
    // one that carries them.
    LoggedEvent event{eventType, std::string(objectInstanceID), {}, -1};
    if (metadata != nullptr && metadata->hasFeatureStyle()) {
      const KVTx_ZRCInt32Array* options = metadata->featureStyle()->styleOptionsArray();
      for (uint64_t i = 0; i < options->count(); ++i)
        event.styleOptions.push_back(options->valueAtIndex(i));
    }
    if (metadata != nullptr && metadata->hasFeatureLayer()) {
      event.mapFactsType = metadata->featureLayer()->mapFactsType();
    }
    events.push_back(event);
  }
  std::vector<int32_t> types() const {
    std::vector<int32_t> result;
    for (const auto& event : events) result.push_back(event.type);
    return result;
  }
  std::vector<LoggedEvent> events;
};

// Keeps the latest handler instead of styling tiles with it. A case calls the stored handler
// itself, with metadata of its choice and on a thread of its choice, and an empty handler is
// stored like any other, which shows that a layer withdrew its styling.
class RecordingStyler final : public KVTMapClientStylerProtocol {
 public:
  void restyleWithClientStyleHandler(KVTMapClientStyleHandler handler,
                                     const std::string& styleHandlerKey) override {
    ++restyles;
    key = styleHandlerKey;
    // The parameter hides the member of the same name; without this-> it would be moved onto
    // itself and the member would stay empty.
    this->handler = std::move(handler);
  }
  int restyles = 0;
  std::string key;
  KVTMapClientStyleHandler handler;
};

// A map ID's configuration enabling the given map-facts types and datasets.
class FixedParameters final : public KVTMapIDParameters {
 public:
  FixedParameters(std::set<int32_t> types, std::set<std::string> datasets)
      : types_(std::move(types)), datasets_(std::move(datasets)) {}
  std::shared_ptr<Color> backgroundColorForMapVariant(int32_t) const override { return nullptr; }
  bool includesMapVariant(int32_t) const override { return false; }
  // This and hasDatasetID() are the two answers that vary between cases; the other overrides
  // return a fixed null, false or empty result.
  bool hasMapFactsType(int32_t type) const override { return types_.contains(type); }
  bool hasDatasetID(const std::string& id) const override { return datasets_.contains(id); }
  ZRCRef<KVTx_RNVCPMapParamSet_LoggingHint> loggingHint() const override { return {}; }
  ZRCRef<WZRPCloudStylingMetadata>
  cloudStylingMetadataForActiveVersatileMapStyle(int32_t) const override {
    return {};
  }

 private:
  const std::set<int32_t> types_;
  const std::set<std::string> datasets_;
};

// Gives the same parameters whatever map ID is asked for, null included, so a layer's availability
// depends on the sets passed in and not on its map ID. The update and change queries report that
// nothing changed.
class FixedRegistry final : public KVTMapIDRegistry {
 public:
  explicit FixedRegistry(std::shared_ptr<const KVTMapIDParameters> parameters)
      : parameters_(std::move(parameters)) {}
  using KVTMapIDRegistry::parametersForMapID;
  // An override hides the base class's other overloads of the same name; the using-declaration
  // above keeps them callable on this type.
  std::shared_ptr<const KVTMapIDParameters> parametersForMapID(const KVTMapID*) const override {
    return parameters_;
  }
  bool updateMapIdConfig(const KVTx_RNVCPMapsApiParameters_MapIdConfig*,
                         const std::shared_ptr<const KVTMapID>&) override {
    return false;
  }
  std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapIdConfig(const ZRCObjectDictionary*, bool) override {
    return {};
  }
  std::vector<std::shared_ptr<const KVTMapID>>
  changedMapIDsForMapsAPIParameters(const KVTx_RNVCPMapsApiParameters*) override {
    return {};
  }
  std::shared_ptr<Color> backgroundColorForMapID(const KVTMapID*, int32_t) const override {
    return nullptr;
  }
  bool hasCloudStyleForMapID(const KVTMapID*, int32_t) const override { return false; }

 private:
  const std::shared_ptr<const KVTMapIDParameters> parameters_;
};

// The map-facts number that KVTFeatureTypeCountry converts to, as the conversion table further
// down checks.
constexpr int32_t kCountryFacts = 4;

// An empty set enables nothing of its kind, so passing two empty sets gives a map style without
// any feature layer.
std::shared_ptr<KVTMapIDRegistry> RegistryEnabling(std::set<int32_t> types,
                                                   std::set<std::string> datasets = {}) {
  return std::make_shared<FixedRegistry>(
      std::make_shared<FixedParameters>(std::move(types), std::move(datasets)));
}

TEST_CASE("a feature style packs the values it holds into colours, eighths and flags") {
  const auto red = Color::colorWithRed(1, 0, 0, 1);
  const auto blue = Color::colorWithRed(0, 0, 1, 0.5);
  struct Case {
    const char* name;
    std::shared_ptr<KVTFeatureStyle> style;
    // Order of the packed fields in the rows below: fill colour, stroke colour, width in eighths,
    // radius in eighths, flags. The flags add up 1 for a fill, 2 for a stroke colour, 4 for a
    // width and 8 for a radius.
    KVTInternalFeatureStyle packed;
  };
  // Width 2.5 packs as 2.5 * 8 = 20, with flags 1 + 4 = 5. Width 0 still sets its flag, so the
  // flag and not the number tells a zero width from none; -1 is the value for none. Colours are
  // packed as alpha, red, green, blue, and alpha 0.5 gives 127.5, cut to 0x7F, whereas widths
  // round.
  const Case cases[] = {
      {"nothing set", KVTFeatureStyle::init(), {0, 0, 0, 0, 0}},
      {"fill only",
       KVTFeatureStyle::initWithFillColor(red, nullptr, -1),
       {0xFFFF0000u, 0, 0, 0, 1}},
      {"fill and width 2.5",
       KVTFeatureStyle::styleWithFillColor(red, nullptr, 2.5),
       {0xFFFF0000u, 0, 20, 0, 5}},
      {"stroke colour and zero width",
       KVTFeatureStyle::initWithFillColor(nullptr, blue, 0),
       {0, 0x7F0000FFu, 0, 0, 6}},
      // 0.0625 x 8 = 0.5 rounds away from zero.
      {"a tie rounds up",
       KVTFeatureStyle::initWithFillColor(nullptr, nullptr, 0.0625),
       {0, 0, 1, 0, 4}},
      // A width past the 16-bit field stays the widest line instead of wrapping to a thin one.
      {"huge width saturates",
       KVTFeatureStyle::initWithFillColor(nullptr, nullptr, 1e30),
       {0, 0, 65535, 0, 4}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const KVTInternalFeatureStyle packed = c.style->internalStyle();
    CHECK(packed.fillColor == c.packed.fillColor);
    CHECK(packed.strokeColor == c.packed.strokeColor);
    CHECK(packed.strokeWidthEighths == c.packed.strokeWidthEighths);
    CHECK(packed.pointRadiusEighths == c.packed.pointRadiusEighths);
    CHECK(packed.componentFlags == c.packed.componentFlags);
  }

  auto withRadius = KVTMutableFeatureStyle::style();
  withRadius->setFillColor(red);
  // The initialisers used above take two colours and a width but no radius, so the radius is set
  // on a mutable style. 12.5 * 8 = 100, and fill plus radius gives flags 1 + 8 = 9.
  withRadius->setPointRadius(12.5);
  CHECK(withRadius->internalStyle().pointRadiusEighths == 100);
  CHECK(withRadius->internalStyle().componentFlags == 9);
  // Through the immutable initialiser the radius survives too.
  const auto frozen = KVTFeatureStyle::initWithStyle(*withRadius);
  CHECK(frozen->pointRadius() == 12.5);
  CHECK(frozen->internalStyle().componentFlags == 9);
}

TEST_CASE("widths and radii out of range are told to the developer and count as not set") {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    bool radius;
    double value;
    double kept;
    const char* message;  // null: none
  };
  // Exactly -1 means not set and passes without a message, while other negative values, even -0.5,
  // are refused with one and stored as -1. The radius limit of 128 is itself accepted. Widths have
  // no such upper limit here: the huge one in the packing test is stored and saturates later.
  const Case cases[] = {
      {false, -1, -1, nullptr},
      {false, 0, 0, nullptr},
      {false, 2.5, 2.5, nullptr},
      {false, -2, -1, "-2 is a negative number value and cannot be used for stroke width"},
      {false, nan, -1, "nan is not an accepted value for stroke width"},
      {false, inf, -1, "inf is not an accepted value for stroke width"},
      {true, 128, 128, nullptr},
      {true, -1, -1, nullptr},
      {true, 129, -1, "The max allowed pointRadius value is 128px"},
      {true, -0.5, -1, "-0.5 is a negative number value and cannot be used for point radius"},
      {true, -inf, -1, "-inf is not an accepted value for point radius"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.radius);
    CAPTURE(c.value);
    MessageCapture capture;
    auto style = KVTMutableFeatureStyle::style();
    if (c.radius) {
      style->setPointRadius(c.value);
      CHECK(style->pointRadius() == c.kept);
      // A refused value must leave the flag clear as well, or the packed style would carry a
      // radius that was never accepted.
      CHECK(((style->internalStyle().componentFlags & 8) != 0) == (c.kept >= 0));
    } else {
      style->setStrokeWidth(c.value);
      CHECK(style->strokeWidth() == c.kept);
      CHECK(((style->internalStyle().componentFlags & 4) != 0) == (c.kept >= 0));
    }
    if (c.message == nullptr) {
      CHECK(capture.messages.empty());
    } else {
      CHECK(capture.messages == std::vector<std::string>{c.message});
    }
  }
  // The immutable initialiser validates the same way.
  MessageCapture capture;
  // The captures of the loop ended with their iterations, so this one is the sole handler and sees
  // the single message for -3.
  CHECK(KVTFeatureStyle::initWithFillColor(nullptr, nullptr, -3)->strokeWidth() == -1);
  CHECK(capture.messages ==
        std::vector<std::string>{
            "-3 is a negative number value and cannot be used for stroke width"});
}

TEST_CASE("a mutable style's snapshot stays as returned and reports its use once") {
  const auto red = Color::colorWithRed(1, 0, 0, 1);
  const auto immutable = KVTFeatureStyle::initWithFillColor(red, nullptr, 1);
  // A style that can't change needs no second object: copy() returns the same pointer.
  CHECK(immutable->copy() == immutable);

  auto style = immutable->mutableCopy();
  REQUIRE(style);
  CHECK(style->fillColor() == red);
  const auto first = style->copy();
  CHECK(first != std::static_pointer_cast<KVTFeatureStyle>(style));
  // The cache matters beyond speed: use is reported once per snapshot, so a new snapshot for an
  // unchanged style would repeat the event.
  CHECK(style->copy() == first);  // cached while unchanged

  style->setStrokeWidth(3);
  const auto second = style->copy();
  CHECK(second != first);
  // The setter must leave snapshots already handed out alone: the first keeps width 1, while the
  // new one packs 3 * 8 = 24.
  CHECK(first->strokeWidth() == 1);
  CHECK(second->internalStyle().strokeWidthEighths == 24);

  RecordingLogger logger;
  style->sendEventsWithLogger(&logger, "layer-1");
  // The second call finds the snapshot already reported and must add no event.
  style->sendEventsWithLogger(&logger, "layer-1");
  REQUIRE(logger.events.size() == 1);
  CHECK(logger.events[0].type == 3704);
  CHECK(logger.events[0].objectInstanceID == "layer-1");
  CHECK(logger.events[0].styleOptions == std::vector<int32_t>{1, 3});
  // A changed style is a new snapshot, whose use is reported again.
  style->setPointRadius(4);
  style->setStrokeColor(red);
  style->sendEventsWithLogger(&logger, "layer-1");
  REQUIRE(logger.events.size() == 2);
  // Options are numbered 1 fill, 2 stroke colour, 3 width, 4 radius, unlike the flags 1, 2, 4, 8.
  // They come in that order and not in the order of the setters, since the radius was set before
  // the stroke colour.
  CHECK(logger.events[1].styleOptions == std::vector<int32_t>{1, 2, 3, 4});
}

TEST_CASE("feature types, metadata type codes and map-facts numbers convert into each other") {
  struct Case {
    std::string_view type;
    const char* code;  // null: none
    int32_t mapFacts;
  };
  // A dataset has a map-facts number but no metadata code, since metadata marks it by a key of its
  // own. A name that isn't a known type gives no code and the number 0.
  const Case cases[] = {
      {KVTFeatureTypeAdministrativeAreaLevel1, "a1", 2},
      {KVTFeatureTypeAdministrativeAreaLevel2, "a2", 3},
      {KVTFeatureTypeCountry, "c", 4},
      {KVTFeatureTypeLocality, "l", 5},
      {KVTFeatureTypePostalCode, "p", 1},
      {KVTFeatureTypeSchoolDistrict, "sd", 17},
      {KVTFeatureTypeDataset, nullptr, 19},
      {"KVTFeatureTypeMoon", nullptr, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.type);
    CHECK(KVTMapFactsTypeFromFeatureType(c.type) == c.mapFacts);
    const auto code = KVTAPIMetadataTypeParamFromFeatureType(c.type);
    CHECK(code.has_value() == (c.code != nullptr));
    if (c.code != nullptr) {
      CHECK(*code == c.code);
      // The way back is checked just for rows with a code, so each of the six codes must lead to
      // the type it came from.
      CHECK(KVTFeatureTypeFromAPIMetadataTypeParam(c.code) == std::string(c.type));
    }
  }
  CHECK(KVTFeatureTypeCountry == "KVTFeatureTypeCountry");
  CHECK_FALSE(KVTFeatureTypeFromAPIMetadataTypeParam("x").has_value());
  CHECK_FALSE(KVTFeatureTypeFromAPIMetadataTypeParam("").has_value());
}

TEST_CASE("a tapped feature's metadata gives a dataset feature, a place feature or nothing") {
  auto logger = std::make_shared<RecordingLogger>();
  // The "?_" key decides for a dataset even though a country code is present too. It becomes the
  // dataset ID and is taken out of the attributes; the rest, "_?f" included, is kept for the host.
  const auto dataset =
      KVTFeatureWithAPIMetadata({{"?_", "ds-7"}, {"name", "Pond"}, {"_?f", "c"}}, logger);
  const auto datasetFeature = std::dynamic_pointer_cast<KVTDatasetFeature>(dataset);
  REQUIRE(datasetFeature);
  CHECK(datasetFeature->featureType() == KVTFeatureTypeDataset);
  CHECK(datasetFeature->datasetID() == "ds-7");
  CHECK(datasetFeature->datasetAttributes() == KVTMapsAPIMetadata{{"_?f", "c"}, {"name", "Pond"}});

  const auto place = std::dynamic_pointer_cast<KVTPlaceFeature>(
      KVTFeatureWithAPIMetadata({{"_?f", "l"}, {"_?p", "P1"}}, logger));
  REQUIRE(place);
  CHECK(place->featureType() == KVTFeatureTypeLocality);
  CHECK_FALSE(place->userCreated());
  // Making features from metadata reports nothing; the events start with the first read of the
  // place ID.
  CHECK(logger->events.empty());
  CHECK(place->placeID() == "P1");
  CHECK(place->placeID() == "P1");
  // Unlike a style's use, a place ID read is reported each time: two reads, two events.
  CHECK(logger->types() == std::vector<int32_t>{3702, 3702});
  // Read where tiles are styled, the read still reaches the map, on its thread.
  std::string readElsewhere;
  std::thread reader([&] { readElsewhere = place->placeID(); });
  // The reader has finished before the main loop runs, so its event can't need the reading thread
  // to stay alive. The loop below then delivers the third event, or gives up after five seconds.
  reader.join();
  CHECK(platform::foundation::RunLoop::main()->runUntil([&] { return logger->events.size() == 3; },
                                                        platform::foundation::Clock::now() +
                                                            std::chrono::seconds(5)));

  CHECK_FALSE(KVTFeatureWithAPIMetadata({{"_?f", "l"}}, logger));                  // no place ID
  CHECK_FALSE(KVTFeatureWithAPIMetadata({{"_?f", "zz"}, {"_?p", "P1"}}, logger));  // unknown code
  CHECK_FALSE(KVTFeatureWithAPIMetadata({{"_?p", "P1"}}, logger));                 // no type code
  CHECK_FALSE(KVTFeatureWithAPIMetadata({}, logger));
}

TEST_CASE("place features are equal by place ID and feature type") {
  const auto country =
      KVTPlaceFeature::initWithFeatureType(std::string(KVTFeatureTypeCountry), "P1");
  // Built with a trailing false, unlike the first, yet it must be equal and hash alike: the two
  // values named in the test's title are what count.
  const auto sameCountry =
      KVTPlaceFeature::initWithFeatureType(std::string(KVTFeatureTypeCountry), "P1", {}, false);
  const auto locality =
      KVTPlaceFeature::initWithFeatureType(std::string(KVTFeatureTypeLocality), "P1");
  CHECK(country->userCreated());
  CHECK(country->isEqual(sameCountry.get()));
  CHECK(country->hash() == sameCountry->hash());
  CHECK_FALSE(country->isEqual(locality.get()));
  // A dataset feature with the same text as its ID is still not equal to a place feature.
  CHECK_FALSE(country->isEqual(KVTDatasetFeature::initWithDatasetID("P1", {}).get()));
}

TEST_CASE("a feature layer is available only on Metal with its type or dataset enabled") {
  const auto mapID = KVTMapID::mapIDWithIdentifier("map-1");
  struct Case {
    const char* name;
    bool metal;
    std::set<int32_t> types;
    std::set<std::string> datasets;
    bool dataset;  // a layer of dataset "ds-1"; else of countries
    bool available;
    const char* message;
  };
  // Both rows without Metal have their type or dataset enabled, so the missing Metal alone makes
  // them unavailable. The message for a map style with nothing enabled differs from the one for a
  // style that enables something else: type 5 is locality, so a country layer is named as missing.
  // In the "dataset missing" row, enabling countries doesn't help a dataset layer.
  const Case cases[] = {
      {"no Metal",
       false,
       {kCountryFacts},
       {},
       false,
       false,
       "Metal rendering framework is not enabled for this application, which will prevent use of "
       "data-driven styling."},
      {"nothing enabled",
       true,
       {},
       {},
       false,
       false,
       "The Map Style does not have any FeatureLayers configured for data-driven styling."},
      {"another type enabled",
       true,
       {5},
       {},
       false,
       false,
       "The Map Style does not have the following FeatureLayer configured for data-driven "
       "styling: KVTFeatureTypeCountry"},
      {"countries enabled", true, {kCountryFacts}, {}, false, true, nullptr},
      {"dataset configured", true, {}, {"ds-1"}, true, true, nullptr},
      {"dataset missing",
       true,
       {kCountryFacts},
       {"ds-2"},
       true,
       false,
       "The Map Style does not have the following Dataset ID associated with it: ds-1"},
      {"dataset without Metal",
       false,
       {},
       {"ds-1"},
       true,
       false,
       "Metal rendering framework is not enabled for this application, which will prevent use of "
       "data-driven styling."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Must exist before the layer does, so that a message is caught whether making the layer or
    // asking isAvailable() sends it.
    MessageCapture capture;
    const auto registry = RegistryEnabling(c.types, c.datasets);
    const std::shared_ptr<KVTFeatureLayer> layer =
        c.dataset ? std::shared_ptr<KVTFeatureLayer>(KVTDatasetFeatureLayer::initWithDatasetID(
                        "ds-1", {}, mapID, registry, {}, c.metal))
                  : KVTFeatureLayer::initWithFeatureType(std::string(KVTFeatureTypeCountry), {},
                                                         mapID, registry, {}, c.metal);
    CHECK(layer->isAvailable() == c.available);
    if (c.message == nullptr) {
      CHECK(capture.messages.empty());
    } else {
      // Comparing the whole list also proves that the reason is given once.
      CHECK(capture.messages == std::vector<std::string>{c.message});
    }
  }
}

TEST_CASE("a style block on an available layer styles each feature through the tile styler") {
  MessageCapture capture;
  auto styler = std::make_shared<RecordingStyler>();
  auto logger = std::make_shared<RecordingLogger>();
  const auto layer = KVTFeatureLayer::initWithFeatureType(
      std::string(KVTFeatureTypeCountry), styler, KVTMapID::mapIDWithIdentifier("map-1"),
      RegistryEnabling({kCountryFacts}), logger, true);
  // The key is the metadata key, a colon and the value to match, here the country code. A dataset
  // layer uses "?_" and its dataset ID in the same form.
  CHECK(layer->styleHandlerKey() == "_?f:c");

  layer->reportGetFeatureLayerEvent();
  REQUIRE(logger->events.size() == 1);
  CHECK(logger->events[0].type == 3700);
  CHECK(logger->events[0].objectInstanceID == layer->objectInstanceID());
  CHECK(logger->events[0].mapFactsType == kCountryFacts);

  const auto fill = KVTMutableFeatureStyle::style();
  fill->setFillColor(Color::colorWithRed(0, 1, 0, 1));
  std::vector<std::string> seenPlaces;
  // The block refers to locals of this test, and the styler keeps the handler that wraps it, so
  // the handler may be called just while they live. It reads placeIDInternal() because placeID()
  // would log a 3702 event on each call.
  layer->setStyle(
      [&](const std::shared_ptr<KVTFeature>& feature) -> std::shared_ptr<KVTFeatureStyle> {
        const auto place = std::dynamic_pointer_cast<KVTPlaceFeature>(feature);
        REQUIRE(place);
        seenPlaces.push_back(place->placeIDInternal());
        return place->placeIDInternal() == "none" ? nullptr : fill;
      });
  CHECK(styler->restyles == 1);
  CHECK(styler->key == "_?f:c");
  REQUIRE(logger->events.size() == 2);
  CHECK(logger->events[1].type == 3701);
  CHECK(logger->events[1].mapFactsType == kCountryFacts);
  REQUIRE(styler->handler);

  // Opaque green packs to 0xFF00FF00, and a fill alone gives flag 1.
  const KVTInternalFeatureStyle styled = styler->handler({{"_?f", "c"}, {"_?p", "FR"}});
  CHECK(styled.fillColor == 0xFF00FF00u);
  CHECK(styled.componentFlags == 1);
  // Changing the returned mutable style later does not reach what was handed over, and the
  // same unchanged style is reported once.
  fill->setStrokeWidth(2);
  CHECK(styled.componentFlags == 1);
  // Back to the values it had for "FR", but the two changes still drop the cached snapshot. The
  // next call therefore takes a new one and reports its use again, and the call after that reports
  // nothing.
  fill->setStrokeWidth(-1);
  styler->handler({{"_?f", "c"}, {"_?p", "DE"}});
  styler->handler({{"_?f", "c"}, {"_?p", "DE"}});

  CHECK(styler->handler({{"_?f", "c"}}).componentFlags ==
        0);  // no place ID: the block is not asked
  // Here the block is asked and answers null, which gives the same empty result as not being
  // asked.
  CHECK(styler->handler({{"_?f", "c"}, {"_?p", "none"}}).componentFlags == 0);
  // "DE" is listed twice: the block runs on each handler call, with no result remembered per
  // place. The call without a place ID left no entry.
  CHECK(seenPlaces == std::vector<std::string>{"FR", "DE", "DE", "none"});
  std::vector<int32_t> usage;
  for (const auto& event : logger->events) {
    if (event.type == 3704) usage.push_back(event.type);
  }
  // The first snapshot, then the snapshot after the width changes.
  CHECK(usage.size() == 2);

  // Tiles are styled off the main thread; the usage event still reaches the map there.
  const auto other = KVTMutableFeatureStyle::style();
  other->setPointRadius(3);
  layer->setStyle([&](const std::shared_ptr<KVTFeature>&) { return other; });
  // Taken after setStyle(), whose own 3701 event is thereby already counted; the usage event is
  // then the single one still to come.
  const size_t before = logger->events.size();
  KVTInternalFeatureStyle offMain;
  std::thread styling([&] { offMain = styler->handler({{"_?f", "c"}, {"_?p", "IT"}}); });
  // offMain is a plain variable written by the other thread, so it may be read just after this
  // join. The radius gives 3 * 8 = 24.
  styling.join();
  CHECK(offMain.pointRadiusEighths == 24);
  CHECK(platform::foundation::RunLoop::main()->runUntil(
      [&] { return logger->events.size() == before + 1; },
      platform::foundation::Clock::now() + std::chrono::seconds(5)));
  CHECK(logger->events.back().type == 3704);
  CHECK(logger->events.back().styleOptions == std::vector<int32_t>{4});

  layer->setStyle(nullptr);
  // Two blocks and then null make three restyles. Removing the block has to reach the styler as an
  // empty handler, or tiles would keep the last style.
  CHECK(styler->restyles == 3);
  CHECK_FALSE(styler->handler);
  CHECK(capture.messages.empty());
}

TEST_CASE("a style block on a layer the map style lacks is kept but applies nothing") {
  MessageCapture capture;
  auto styler = std::make_shared<RecordingStyler>();
  auto logger = std::make_shared<RecordingLogger>();
  const auto layer = KVTFeatureLayer::initWithFeatureType(
      std::string(KVTFeatureTypeLocality), styler, KVTMapID::mapIDWithIdentifier("map-1"),
      RegistryEnabling({kCountryFacts}), logger, true);
  // The registry enables countries and this layer is for localities, so the block is stored, but
  // no handler is filed and no 3701 event is sent. The developer message is the one sign that
  // nothing will be drawn.
  layer->setStyle([](const std::shared_ptr<KVTFeature>&) { return KVTFeatureStyle::init(); });
  CHECK(layer->style());
  CHECK(styler->restyles == 0);
  CHECK(logger->events.empty());
  CHECK(capture.messages ==
        std::vector<std::string>{"The Map Style does not have the following FeatureLayer "
                                 "configured for data-driven styling: KVTFeatureTypeLocality"});
}

TEST_CASE("a dataset layer files its handler under its dataset and styles dataset features") {
  auto styler = std::make_shared<RecordingStyler>();
  // No map-facts type is enabled, just the dataset: a dataset layer's availability doesn't need
  // number 19 in the set of types. The empty logger must be accepted too.
  const auto layer = KVTDatasetFeatureLayer::initWithDatasetID(
      "ds-1", styler, KVTMapID::mapIDWithIdentifier("map-1"), RegistryEnabling({}, {"ds-1"}), {},
      true);
  CHECK(layer->featureType() == KVTFeatureTypeDataset);
  CHECK(layer->eventMetadata()->featureLayer()->mapFactsType() == 19);
  std::string seenHeight;
  layer->setStyle([&](const std::shared_ptr<KVTFeature>& feature) {
    const auto dataset = std::dynamic_pointer_cast<KVTDatasetFeature>(feature);
    REQUIRE(dataset);
    // The key that selected the layer isn't passed on as an attribute, so the host sees the
    // dataset's own values.
    CHECK_FALSE(dataset->datasetAttributes().contains("?_"));
    seenHeight = dataset->datasetAttributes().at("height");
    return KVTFeatureStyle::initWithFillColor(nullptr, nullptr, 1);
  });
  CHECK(styler->key == "?_:ds-1");
  REQUIRE(styler->handler);
  // Width 1 packs as 8 eighths.
  CHECK(styler->handler({{"?_", "ds-1"}, {"height", "12"}}).strokeWidthEighths == 8);
  CHECK(seenHeight == "12");
  // Metadata without the dataset key is no feature of this layer.
  CHECK(styler->handler({{"height", "12"}}).componentFlags == 0);
}

}  // namespace feature_styling_test
