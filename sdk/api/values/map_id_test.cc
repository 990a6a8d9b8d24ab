/*
 * Tests for map ID values, for the registry that turns a per-map-ID configuration message into
 * styling parameters, and for what those parameters answer. Small builders turn a plain style
 * description into messages; a test feeds these to the registry, then reads the result back
 * through the parameters or through the registry's own shortcuts. The registry remembers what it
 * was last given, so in the step tables each expected change is relative to the step before and
 * the order of steps matters. The shared fixture binds test services, and the tests that create a
 * registry construct it first.
 */
#include "Vector/base/kvt_color_conversions.h"
#include "platform/uikit/color.h"
#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "platform_messages/scalar_array.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/values/KVTMapID.h"
#include "sdk/api/values/KVTMapIDParameters.h"
#include "sdk/api/values/KVTMapIDRegistryImpl.h"
#include "sdk/apiparams/KVTAPIClientParameters.h"
#include "sdk/parameters/KVTMergedParameterGroups.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Styles name only the fields a case sets; the others keep their defaults.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-designated-field-initializers"

namespace kvt_map_id_test {

using MapIdConfig = KVTx_RNVCPMapsApiParameters_MapIdConfig;
using MapStyleConfig = KVTx_RNVCPMapsApiParameters_MapStyleConfig;

// These number the variants inside a configuration. The engine's map styles and the logged
// variants use other numbers: the dark roadmap is 2 here and 27 as an engine style, so the scales
// must not be mixed.
constexpr int32_t kRoadmap = 1, kRoadmapDark = 2, kTransit = 12;

// One configured variant's style; absent fields are left unset.
struct Style {
  // Defaults to the roadmap, so a style written as just {.url = "..."} configures variant 1.
  int32_t variant = kRoadmap;
  std::optional<std::string> url;
  // Unset differs from 0: unset leaves the background hint without a colour, while 0 stores
  // transparent black.
  std::optional<uint32_t> argb;
  std::vector<int32_t> mapFacts;
  std::vector<std::string> datasets;
  std::vector<int32_t> features;
  bool customTiles = false;
};

// Builds the message field by field. The URL and the colour are set only when given, because
// dropping one of them is itself a change that the tests look for; an empty list simply adds no
// entries.
ZRCRef<MapStyleConfig> MakeStyle(const Style& s) {
  auto style = MapStyleConfig::create();
  style->setSdkMapVariant(
      static_cast<RNVCPMapsApiParameters_MapStyleConfig_SdkMapVariant>(s.variant));
  if (s.url.has_value()) style->setStyleTableURL(*s.url);
  if (s.argb.has_value()) style->backgroundHint()->setBackgroundColorArgb(*s.argb);
  for (int32_t type : s.mapFacts) {
    auto hint = KVTx_RNVCPMapParamSet_CanopyHint::create();
    // The number is cast unchecked, so a case can pass 0, which the parameters are expected to
    // discard.
    hint->setMapFactsType(static_cast<RNVCPMapParamSet_CanopyHint_MapFactsType>(type));
    style->canopyHintArray()->addObject(std::move(hint));
  }
  for (const std::string& id : s.datasets) {
    auto hint = KVTx_RNVCPMapParamSet_DatasetHint::create();
    hint->setDatasetId(id);
    style->datasetHintArray()->addObject(std::move(hint));
  }
  for (int32_t feature : s.features) {
    // Features go in as raw numbers, so a case needs no enum names.
    style->paintingHint()->featureOptions()->enabledFeaturesArray()->addRawValue(feature);
  }
  style->loggingHint()->setUsesCustomTiles(s.customTiles);
  return style;
}

// Fills two arrays in the same order, the configured variants and their styles, with one entry in
// each per style. An empty list gives a configuration with both arrays empty, which a test uses to
// drop everything.
ZRCRef<MapIdConfig> MakeConfig(const std::vector<Style>& styles) {
  auto config = MapIdConfig::create();
  for (const Style& s : styles) {
    config->configuredSdkMapVariantArray()->addRawValue(s.variant);
    config->defaultMapStyleConfigArray()->addObject(MakeStyle(s));
  }
  return config;
}

// A missing colour reads as 0, the same as transparent black. Where that difference matters, the
// tests compare the pointer with nullptr instead of relying on this value.
uint32_t ARGB(const std::shared_ptr<platform::uikit::Color>& color) {
  return color == nullptr ? 0 : KVTColorToARGB(color.get());
}

// The maps-API experiments as a first server message without permissions leaves them: every
// variant with a map style may be restyled (transit, with none, may not).
struct Fixture {
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  Fixture() {
    // Client parameters take the map-data connection when made: a stand-in, so the process's
    // shared services (no network here) are not built for it.
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
    auto experiments = KVTMapsApiExperimentParameters::init();
    // The experiment message is created empty, so no permission in it is set. The update has to be
    // accepted before the object is bound, otherwise the tests would run against parameters that
    // never received a message.
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(266));
    group->setMapsApiExperimentParameters(KVTx_RNVCPMapsApiExperimentParameters::create());
    REQUIRE(experiments->updateParameterGroupWithProto(group.get()));
    registry.bindInstance(&SRLGenerated_KVTMapsApiExperimentParameters_API, experiments);
  }
};

// Client parameters holding the maps-API group the test hands them.
class GroupParameters final : public KVTAPIClientParameters {
 public:
  explicit GroupParameters(Private key) : KVTAPIClientParameters(key) {}
  // Passes no storage path, so the only maps-API group a test relies on is the one given to
  // take().
  static std::shared_ptr<GroupParameters> make() {
    return makeWithStoragePath<GroupParameters>(std::nullopt);
  }
  bool useDirectToPaint() override { return false; }
  // Copies the entries into a fresh parameter group and applies it as an update; a refused update
  // ends the test. Call it before creating the registry that should start out with these entries.
  void take(const ZRCRef<ZRCObjectDictionary>& mapIdConfig) {
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(147));
    group->mapsApiParameters()->mapIdConfig()->addEntriesFromDictionary(mapIdConfig.get());
    REQUIRE(updateTypedParamGroup(group.get()));
  }
};

// Returns a set so that the order of the reported map IDs does not matter. A set would also hide
// repeats, hence the size check: "a" reported twice gives one identifier against two map IDs and
// fails.
std::set<std::string> Identifiers(const std::vector<std::shared_ptr<const KVTMapID>>& mapIDs) {
  std::set<std::string> identifiers;
  for (const auto& mapID : mapIDs) identifiers.insert(mapID->identifier());
  CHECK(identifiers.size() == mapIDs.size());  // each map ID once
  return identifiers;
}

TEST_CASE("map IDs are values named by their identifier") {
  auto a = KVTMapID::mapIDWithIdentifier("8e0a97af9386fef");
  auto b = KVTMapID::initWithIdentifier("8e0a97af9386fef");
  // Compares the two pointers: these are separate objects, and only isEqual and hash treat them as
  // the same value.
  CHECK(a != b);
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  // Fixes the exact formula, the string hash plus 37, so a change to how the hash is computed
  // fails here even if equal IDs still hash alike.
  CHECK(a->hash() == std::hash<std::string>()("8e0a97af9386fef") + 37);
  // One character shorter, so comparing only a common prefix would not pass.
  CHECK_FALSE(a->isEqual(KVTMapID::mapIDWithIdentifier("8e0a97af9386fe").get()));
  // An object of another type must compare unequal rather than be read as a map ID.
  const auto other = std::make_shared<platform::foundation::Object>();
  CHECK_FALSE(a->isEqual(other.get()));
  // Only the two ends of the text are checked; what stands between "0x" and the colon is left
  // open.
  CHECK(a->description().starts_with("KVTMapID 0x"));
  CHECK(a->description().ends_with(": 8e0a97af9386fef"));

  // Pointer comparison: both calls have to return the same shared object, unlike
  // mapIDWithIdentifier and initWithIdentifier above.
  CHECK(KVTMapID::demoMapID() == KVTMapID::demoMapID());
  CHECK(KVTMapID::demoMapID()->identifier() == "DEMO_MAP_ID");
}

TEST_CASE("parameters of a map ID answer from its roadmap style; unknown ones allow everything") {
  Fixture f;
  auto registry = KVTMapIDRegistryImpl::initWithClientParameters(nullptr);
  auto known = KVTMapID::mapIDWithIdentifier("known");
  // The first configuration for a map ID counts as a change, so the update returns true. The
  // roadmap and the dark style list different datasets, which shows below which of the two is
  // consulted.
  REQUIRE(registry->updateMapIdConfig(
      MakeConfig({{.variant = kRoadmap,
                   .url = "https://s/road",
                   .mapFacts = {0, 5, 8},
                   .datasets = {"ds1"},
                   .customTiles = true},
                  {.variant = kRoadmapDark, .argb = 0xFF102030u, .datasets = {"ds2"}}})
          .get(),
      known));
  auto unknown = KVTMapID::mapIDWithIdentifier("unknown");

  struct Case {
    const KVTMapID* mapID;
    int32_t mapFacts;
    const char* dataset;
    bool hasMapFacts, hasDataset;
  };
  // Three kinds of answer: no map ID denies everything, an ID without configuration allows
  // everything, and a configured ID allows only what its roadmap style lists. For "known", type 5
  // is in {0, 5, 8} and passes; 0 is listed as well but is still refused.
  const Case cases[] = {
      {nullptr, 5, "ds1", false, false},
      {unknown.get(), 5, "any", true, true},
      {known.get(), 5, "ds1", true, true},
      {known.get(), 8, "ds2", true, false},  // the dark style's datasets do not count
      {known.get(), 0, "", false, false},    // "unknown" map-facts types are not kept
  };
  for (const Case& c : cases) {
    CAPTURE(c.mapID == nullptr ? "(nil)" : c.mapID->identifier());
    CAPTURE(c.mapFacts);
    auto parameters = registry->parametersForMapID(c.mapID);
    // Parameters come back even for a null or unconfigured map ID, so callers get an object to ask
    // in each of these cases.
    REQUIRE(parameters != nullptr);
    CHECK(parameters->hasMapFactsType(c.mapFacts) == c.hasMapFacts);
    CHECK(parameters->hasDatasetID(c.dataset) == c.hasDataset);
  }
  auto parameters = registry->parametersForMapID(*known);
  CHECK(parameters->includesMapVariant(kRoadmap));
  CHECK(parameters->includesMapVariant(kRoadmapDark));  // a colour alone is a custom style
  // Variant 5 was never configured, so it is not included.
  CHECK_FALSE(parameters->includesMapVariant(5));
  CHECK(ARGB(parameters->backgroundColorForMapVariant(kRoadmapDark)) == 0xFF102030u);
  // Checked against nullptr because ARGB() would give 0 for a transparent colour too.
  CHECK(parameters->backgroundColorForMapVariant(kRoadmap) == nullptr);
  REQUIRE(parameters->loggingHint() != nullptr);
  // Comes from the roadmap style, the only one of the two that sets customTiles.
  CHECK(parameters->loggingHint()->usesCustomTiles());
  // Allowing every dataset and map-facts type does not make an unknown ID styled: it has no
  // logging hint and includes no variant.
  CHECK(registry->parametersForMapID(unknown.get())->loggingHint() == nullptr);
  CHECK_FALSE(registry->parametersForMapID(unknown.get())->includesMapVariant(kRoadmap));

  // The map view's questions by engine map style: 8 is the roadmap, 27 the dark roadmap.
  CHECK(registry->hasCloudStyleForMapID(known.get(), 8));
  CHECK(ARGB(registry->backgroundColorForMapID(known.get(), 27)) == 0xFF102030u);
  // 12 is an engine map style here, not kTransit, and nothing was configured for it.
  CHECK_FALSE(registry->hasCloudStyleForMapID(known.get(), 12));
  CHECK_FALSE(registry->hasCloudStyleForMapID(unknown.get(), 8));
  CHECK_FALSE(registry->hasCloudStyleForMapID(nullptr, 8));
  // Without a map ID there is nothing to file the configuration under, so the update reports no
  // change.
  CHECK_FALSE(registry->updateMapIdConfig(MakeConfig({}).get(), nullptr));
}

TEST_CASE("a repeated configuration reports no change; a dropped variant reports one") {
  Fixture f;
  // One registry serves all the steps below; creating it per step would turn every non-empty step
  // into a first configuration.
  auto registry = KVTMapIDRegistryImpl::initWithClientParameters(nullptr);
  auto mapID = KVTMapID::mapIDWithIdentifier("m");
  const Style road{.variant = kRoadmap, .url = "https://s/a", .datasets = {"d"}};
  const Style dark{.variant = kRoadmapDark, .argb = 0xFF000000u};
  // Takes the style by value and returns the altered copy, so road and dark stay as declared and
  // each step spells out its full difference from them.
  auto with = [](Style s, const std::function<void(Style&)>& change) {
    change(s);
    return s;
  };
  struct Step {
    const char* what;
    std::vector<Style> styles;
    bool changed;
    std::set<int32_t> variants;  // kept styles afterwards
  };
  // Read top to bottom, each row against the one above. Removing the URL in row four is a change,
  // and sending the same again in row five is not. Turning on custom tiles alone reports nothing,
  // since the logging hint does not count, whereas feature option 2 in the row after it does.
  // Inserting, removing or moving a row can alter the expected result of the next.
  const Step steps[] = {
      {"first configuration", {road, dark}, true, {kRoadmap, kRoadmapDark}},
      {"the same again", {road, dark}, false, {kRoadmap, kRoadmapDark}},
      {"another style URL",
       {with(road, [](Style& s) { s.url = "https://s/b"; }), dark},
       true,
       {kRoadmap, kRoadmapDark}},
      {"URL and no URL",
       {with(road, [](Style& s) { s.url.reset(); }), dark},
       true,
       {kRoadmap, kRoadmapDark}},
      {"no URL again",
       {with(road, [](Style& s) { s.url.reset(); }), dark},
       false,
       {kRoadmap, kRoadmapDark}},
      {"the datasets in another order",
       {with(road,
             [](Style& s) {
               // A repeated entry adds nothing: {"d", "d"} after {"d"} reports no change. The URL
               // is reset again only to match the previous row.
               s.url.reset(), s.datasets = {"d", "d"};
             }),
        dark},
       false,
       {kRoadmap, kRoadmapDark}},
      {"another background colour",
       {with(road, [](Style& s) { s.url.reset(); }), with(dark, [](Style& s) { s.argb = 1; })},
       true,
       {kRoadmap, kRoadmapDark}},
      {"only the logging hint",
       {with(road, [](Style& s) { s.url.reset(), s.customTiles = true; }),
        with(dark, [](Style& s) { s.argb = 1; })},
       false,
       {kRoadmap, kRoadmapDark}},
      {"new roadmap feature options",
       {with(road, [](Style& s) { s.url.reset(), s.features = {2}; }),
        with(dark, [](Style& s) { s.argb = 1; })},
       true,
       {kRoadmap, kRoadmapDark}},
      {"the dark variant dropped",
       {with(road, [](Style& s) { s.url.reset(), s.features = {2}; })},
       true,
       {kRoadmap}},
      // Transit has no map style a map ID may restyle: ignored as if absent.
      {"a transit style added",
       {with(road, [](Style& s) { s.url.reset(), s.features = {2}; }),
        {.variant = kTransit, .url = "https://s/t"}},
       false,
       {kRoadmap}},
      {"everything dropped", {}, true, {}},
  };
  for (const Step& step : steps) {
    CAPTURE(step.what);
    // The update has to run before the parameters are fetched, because the kept variants are
    // checked as they stand after this step.
    CHECK(registry->updateMapIdConfig(MakeConfig(step.styles).get(), mapID) == step.changed);
    // styleParametersForMapVariant is asked of the concrete class, hence the cast; it gives null
    // if the registry returned another type. The object is still there after the last step, only
    // with no styles left.
    auto parameters = std::dynamic_pointer_cast<const KVTMapIDParametersImpl>(
        registry->parametersForMapID(*mapID));
    REQUIRE(parameters != nullptr);
    std::set<int32_t> kept;
    // Probes 0 to 15 instead of just the expected variants, so a style kept by mistake, such as
    // transit at 12, shows up as an extra member.
    for (int32_t variant = 0; variant < 16; ++variant) {
      if (parameters->styleParametersForMapVariant(variant) != nullptr) kept.insert(variant);
    }
    CHECK(kept == step.variants);
  }
}

TEST_CASE("a background hint replaces the colour; two missing colours are no change") {
  struct Case {
    std::optional<uint32_t> stored, hint;
    bool changed;
    std::optional<uint32_t> after;
  };
  // Each row stores a colour, applies a hint and gives the result. With 0xFF00FF00 stored, the
  // same hint is no change, 0xFF0000FF replaces it, and a hint without a colour clears it.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, std::nullopt},
      {std::nullopt, 0xFF00FF00u, true, 0xFF00FF00u},
      {0xFF00FF00u, 0xFF00FF00u, false, 0xFF00FF00u},
      {0xFF00FF00u, 0xFF0000FFu, true, 0xFF0000FFu},
      {0xFF00FF00u, std::nullopt, true, std::nullopt},
      // A missing colour compares as transparent black.
      {0x00000000u, std::nullopt, false, 0x00000000u},
  };
  for (const Case& c : cases) {
    // 0xDEAD only marks a missing colour in the failure output; it is never passed on.
    CAPTURE(c.stored.value_or(0xDEAD));
    CAPTURE(c.hint.value_or(0xDEAD));
    auto parameters = KVTMapStyleParameters::initWithMapStyleConfig(*MakeStyle({.argb = c.stored}));
    auto hint = KVTx_RNVCPMapParamSet_BackgroundHint::create();
    if (c.hint.has_value()) hint->setBackgroundColorArgb(*c.hint);
    CHECK(parameters->updateBackgroundHint(hint.get()) == c.changed);
    // Presence is checked apart from the value, because ARGB() gives 0 both for no colour and for
    // the stored 0 of the last row.
    CHECK((parameters->backgroundColor() != nullptr) == c.after.has_value());
    if (c.after.has_value()) CHECK(ARGB(parameters->backgroundColor()) == *c.after);
  }
}

TEST_CASE("server responses report the map IDs whose configuration changed, all of them first") {
  Fixture f;
  // These styles set no variant, so each configures the roadmap; this is why variant 1 is expected
  // for "a" below.
  auto stored = ZRCObjectDictionary::dictionary();
  stored->setObject(MakeConfig({{.url = "https://s/a"}}), "a");
  stored->setObject(MakeConfig({{.url = "https://s/b"}}), "b");
  auto clientParameters = GroupParameters::make();
  // The stored group has to be in place before the registry is created from these parameters,
  // since the first check reads "a" without any update to the registry.
  clientParameters->take(stored);
  auto registry = KVTMapIDRegistryImpl::initWithClientParameters(clientParameters);
  CHECK(registry->parametersForMapID(*KVTMapID::mapIDWithIdentifier("a"))->includesMapVariant(1));
  // Stored configuration alone does not count as confirmed, although it is already in use.
  CHECK_FALSE(registry->confirmedByServer());

  // Builds a response that maps each identifier to a roadmap style with the given URL; an empty
  // list gives a response describing no map IDs.
  auto response = [](std::vector<std::pair<const char*, const char*>> urls) {
    auto parameters = KVTx_RNVCPMapsApiParameters::create();
    for (const auto& [identifier, url] : urls) {
      parameters->mapIdConfig()->setObject(MakeConfig({{.url = url}}), identifier);
    }
    return parameters;
  };
  struct Step {
    std::vector<std::pair<const char*, const char*>> urls;
    std::set<std::string> changed;
  };
  // Later rows are compared with what the registry already holds: in the third only b's URL
  // differs, in the fourth only c is new. An ID that is merely absent is not reported, neither b
  // in the fourth row nor a and c in the last.
  const Step steps[] = {
      // What was held came from disk: the first response names every map ID it describes.
      {{{"a", "https://s/a"}, {"b", "https://s/b"}}, {"a", "b"}},
      {{{"a", "https://s/a"}, {"b", "https://s/b"}}, {}},
      {{{"a", "https://s/a"}, {"b", "https://s/b2"}}, {"b"}},
      {{{"a", "https://s/a"}, {"c", "https://s/c"}}, {"c"}},
      {{}, {}},
  };
  for (const Step& step : steps) {
    CAPTURE(step.urls.size());
    const auto parameters = response(step.urls);
    CHECK(Identifiers(registry->changedMapIDsForMapsAPIParameters(parameters.get())) ==
          step.changed);
    // Holds after every step, including the ones that report no changed IDs.
    CHECK(registry->confirmedByServer());
  }
  CHECK(registry->changedMapIDsForMapsAPIParameters(nullptr).empty());
}

TEST_CASE("cloud styling metadata names the shown and the configured variants in log terms") {
  Fixture f;
  auto registry = KVTMapIDRegistryImpl::initWithClientParameters(nullptr);
  auto mapID = KVTMapID::mapIDWithIdentifier("m");
  auto config = MakeConfig({{.variant = kRoadmap, .url = "u", .customTiles = true}});
  // These variants are only listed as configured and get no style of their own. The list becomes
  // 1, 2, 8, 9, 10, 11, 13.
  for (int32_t variant : {2, 8, 9, 10, 11, 13})
    config->configuredSdkMapVariantArray()->addRawValue(variant);
  registry->updateMapIdConfig(config.get(), mapID);
  auto parameters = registry->parametersForMapID(*mapID);

  struct Case {
    int32_t mapStyle, logVariant;
  };
  // Several engine styles can share one logged variant: 12 and 44 both give 5, 29 and 45 both give
  // 6. Styles without a counterpart, such as 1 and 99, give 0 instead of failing.
  const Case cases[] = {{4, 3},  {5, 4},  {8, 1},  {11, 7}, {12, 5}, {44, 5},
                        {27, 2}, {29, 6}, {45, 6}, {1, 0},  {99, 0}};
  for (const Case& c : cases) {
    CAPTURE(c.mapStyle);
    auto metadata = parameters->cloudStylingMetadataForActiveVersatileMapStyle(c.mapStyle);
    REQUIRE(metadata != nullptr);
    CHECK(static_cast<int32_t>(metadata->sdkMapVariant()) == c.logVariant);
    // Set by the roadmap style and expected whichever map style is shown.
    CHECK(metadata->hasCustomTiles());
    std::vector<int32_t> configured;
    for (uint64_t i = 0; i < metadata->configuredSdkMapVariantsArray()->count(); ++i) {
      configured.push_back(metadata->configuredSdkMapVariantsArray()->rawValueAtIndex(i));
    }
    // The list does not depend on the shown style. Each configured variant is translated in place:
    // 1 and 2 stay, 10 becomes 5, 11 becomes 6, and 8, 9 and 13 become 0. Unmatched entries are
    // kept as 0, so the count stays seven.
    CHECK(configured == std::vector<int32_t>{1, 2, 0, 0, 5, 6, 0});
  }
  // A null map ID still yields parameters, but they have no metadata to give.
  CHECK(registry->parametersForMapID(nullptr)->cloudStylingMetadataForActiveVersatileMapStyle(8) ==
        nullptr);
}

}  // namespace kvt_map_id_test

#pragma clang diagnostic pop
