// The maps API experiment and enable-feature groups fold every later message into the first one.

#include "sdk/parameters/KVTMergedParameterGroups.h"

#include <doctest/doctest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Experiment = KVTx_RNVCPMapsApiExperimentParameters;

// Each call gives a new group, so changing one message in a test cannot alter one sent earlier.
ZRCRef<KVTx_RNVParameterGroupProto> ExperimentGroup() {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(RNVParameterGroupProto_Type_MapsApiExperiment);
  // Attach the member even when the test sets no field.
  group->setMapsApiExperimentParameters(Experiment::create());
  return group;
}

// The attached message is empty, so fields a test does not set read their declared defaults.
ZRCRef<KVTx_RNVParameterGroupProto> FeatureGroup() {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(RNVParameterGroupProto_Type_EnableFeatures);
  group->setEnableFeatures(KVTx_RNVCPEnableFeatureParametersProto::create());
  return group;
}

TEST_CASE("a first experiment message without styling permissions grants all four") {
  auto parameters = KVTMapsApiExperimentParameters::init();
  CHECK(parameters->mapsApiExperimentParameters() == nullptr);
  auto group = ExperimentGroup();
  CHECK(parameters->updateParameterGroupWithProto(group.get()));
  const auto stored = parameters->mapsApiExperimentParameters();
  // REQUIRE ends the test on null, before the dereferences below.
  REQUIRE(stored != nullptr);
  CHECK(stored->allowCloudStylingForRoadmapDarkVariant());
  CHECK(stored->allowCloudStylingForNavigationVariants());
  CHECK(stored->allowCloudStylingForTerrainVariant());
  CHECK(stored->allowCloudStylingForSatelliteVariant());
  // Vector equality checks order too: 8 first, then roadmap dark, navigation, terrain and
  // satellite.
  CHECK(parameters->overwritableStyleURLTypes() ==
        std::vector<int32_t>{8, 27, 4, 5, 12, 29, 44, 45, 11});
  // The reply's group is never written to.
  CHECK_FALSE(group->mapsApiExperimentParameters()->hasAllowCloudStylingForTerrainVariant());
}

TEST_CASE("a styling permission switched off stays off, one on follows the latest message") {
  // Each row: the terrain permission of successive messages (nullopt: absent) and what the
  // merged state reads after each.
  struct Case {
    // Both vectors in a row have the same length, as one index walks them together.
    std::vector<std::optional<bool>> sent;
    std::vector<bool> merged;
  };
  // The third row covers every transition: absent is granted at cold start, true keeps it on,
  // false latches it off, and the last true is ignored.
  const Case cases[] = {
      {{false, true}, {false, false}},                     // present NO at cold start is kept
      {{true, std::nullopt, true}, {true, false, false}},  // absent later: the default NO
      {{std::nullopt, true, false, true}, {true, true, false, false}},
  };
  for (const Case& c : cases) {
    // A new object per row, because a permission latched off in one row would spoil the next.
    auto parameters = KVTMapsApiExperimentParameters::init();
    for (size_t i = 0; i < c.sent.size(); ++i) {
      CAPTURE(i);
      auto group = ExperimentGroup();
      // Skipping the setter leaves the field absent, which at cold start means granted, whereas
      // false means refused.
      if (c.sent[i])
        group->mapsApiExperimentParameters()->setAllowCloudStylingForTerrainVariant(*c.sent[i]);
      parameters->updateParameterGroupWithProto(group.get());
      // Fetched again after each update, since a reference taken earlier would still show the
      // older state.
      CHECK(parameters->mapsApiExperimentParameters()->allowCloudStylingForTerrainVariant() ==
            c.merged[i]);
    }
  }
}

TEST_CASE("later experiment messages overwrite the plain fields only where they carry them") {
  auto parameters = KVTMapsApiExperimentParameters::init();
  auto first = ExperimentGroup();
  first->mapsApiExperimentParameters()->setEnableUncaughtExceptionHandler(true);
  first->mapsApiExperimentParameters()->setEnableCrashAdditionalMetadata(true);
  parameters->updateParameterGroupWithProto(first.get());
  // Kept across the second update to show that merging replaces the stored message instead of
  // editing it.
  const auto before = parameters->mapsApiExperimentParameters();

  // Leaves out enableUncaughtExceptionHandler, which must stay true, and carries an explicit false
  // for the other field, which must be copied.
  auto second = ExperimentGroup();
  second->mapsApiExperimentParameters()->setEnableCrashAdditionalMetadata(false);
  parameters->updateParameterGroupWithProto(second.get());
  const auto after = parameters->mapsApiExperimentParameters();
  CHECK(after->enableUncaughtExceptionHandler());
  CHECK_FALSE(after->enableCrashAdditionalMetadata());
  // A reader that kept the earlier state sees it unchanged.
  CHECK(before->enableCrashAdditionalMetadata());
}

TEST_CASE("the overridable map styles are fixed at the first ask") {
  SUBCASE("asked before any update: roadmap only, for good") {
    auto parameters = KVTMapsApiExperimentParameters::init();
    CHECK(parameters->overwritableStyleURLTypes() == std::vector<int32_t>{8});
    auto group = ExperimentGroup();
    // Grants all four permissions, yet the list below stays {8} because it was built by the
    // earlier call.
    parameters->updateParameterGroupWithProto(group.get());
    CHECK(parameters->overwritableStyleURLTypes() == std::vector<int32_t>{8});
  }
  SUBCASE("asked after a first message that refuses satellite and navigation") {
    auto parameters = KVTMapsApiExperimentParameters::init();
    auto group = ExperimentGroup();
    // Explicit refusals survive the cold-start grant. The two permissions left absent are granted,
    // which adds 27 and the four terrain numbers to 8.
    group->mapsApiExperimentParameters()->setAllowCloudStylingForSatelliteVariant(false);
    group->mapsApiExperimentParameters()->setAllowCloudStylingForNavigationVariants(false);
    parameters->updateParameterGroupWithProto(group.get());
    CHECK(parameters->overwritableStyleURLTypes() == std::vector<int32_t>{8, 27, 12, 29, 44, 45});
  }
}

// The common answer depends on timing: an ask that beats the first update freezes {8}, while a
// later one may see granted permissions. The test therefore compares answers with each other and
// not with a fixed list.
TEST_CASE("threads that ask for the overridable map styles first, during updates, agree") {
  auto parameters = KVTMapsApiExperimentParameters::init();
  // A starting gate: the threads spin until it opens, which makes asks and updates more likely to
  // overlap.
  std::atomic<bool> go{false};
  // Sized up front and not resized, so the references held by the threads stay valid and each
  // thread writes its own element.
  std::vector<std::vector<int32_t>> answers(4);
  std::vector<std::thread> threads;
  for (auto& answer : answers) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      answer = parameters->overwritableStyleURLTypes();
    });
  }
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    // Repeated empty messages change the permissions under the readers: the first grants terrain,
    // and the second, lacking the field, switches it off again.
    for (int i = 0; i < 20; ++i) {
      auto group = ExperimentGroup();
      parameters->updateParameterGroupWithProto(group.get());
    }
  });
  go = true;
  // Joining first makes the threads' writes to answers visible here and rules out a race with the
  // checks below.
  for (auto& thread : threads) thread.join();
  for (const auto& answer : answers) CHECK(answer == answers.front());
  CHECK(parameters->overwritableStyleURLTypes() == answers.front());
}

// Three messages are needed: one to set the state, one to try to reverse it, and an empty one to
// show what absence does to each kind of field.
TEST_CASE("enable-feature fields: latched ones only switch off, the others copy the latest "
          "message") {
  auto parameters = KVTEnableFeatureParameters::init();
  CHECK(parameters->enableFeatureParameters() == nullptr);
  auto first = FeatureGroup();
  first->enableFeatures()->setBicycling(false);
  first->enableFeatures()->setEnableDarkMode(true);
  parameters->updateParameterGroupWithProto(first.get());
  const auto cold = parameters->enableFeatureParameters();
  REQUIRE(cold != nullptr);
  CHECK_FALSE(cold->bicycling());
  CHECK(cold->enableDarkMode());
  CHECK(cold->tilePrefetching());  // declared default YES

  // Tries to switch bicycling back on, which latching ignores, and switches tilePrefetching off.
  // It also omits enableDarkMode, which already falls back to its default here.
  auto second = FeatureGroup();
  second->enableFeatures()->setBicycling(true);
  second->enableFeatures()->setTilePrefetching(false);
  parameters->updateParameterGroupWithProto(second.get());
  // The default for tilePrefetching is true, but the stored false wins, so an empty message cannot
  // revive it.
  auto third = FeatureGroup();  // carries no field at all
  parameters->updateParameterGroupWithProto(third.get());

  const auto merged = parameters->enableFeatureParameters();
  CHECK_FALSE(merged->bicycling());        // latched off at the first message
  CHECK_FALSE(merged->tilePrefetching());  // switched off by the second, stays off
  CHECK(merged->reviews());                // latched, on, follows the default YES
  CHECK_FALSE(merged->enableDarkMode());   // copied: the third message's default NO
  CHECK(merged->iAmHere());                // copied: the declared default YES
}

}  // namespace
