/*
 * Drives StyleTracker as a host would: an epoch is made current, requests are taken from the
 * tracker, answers are fed back, and the getters are then checked. Style table answers are matched
 * to requests by id, while epoch resources are matched by the epoch identifier they carry. State
 * builds up inside a test case, so the order of its steps matters, and the literal request ids
 * rely on a new tracker numbering its table requests from 0.
 */
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "schemas/paint_protocol/paint_parameters.schema.h"
#include "schemas/vuvizar/epoch_resources_identifier.schema.h"

#include <doctest/doctest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

namespace vuvizar::labeler {
namespace {

// These epochs differ in number alone and have no second part. The style table case adds one with
// number 1 and a key, which must not be confused with kA.
const EpochResourcesIdentifier kA{1, std::nullopt};
const EpochResourcesIdentifier kB{2, std::nullopt};
const EpochResourcesIdentifier kC{3, std::nullopt};

// A compact style table with multi-zoom styles 3, 7 and 20 and one animation (version 4).
std::string CompactTable() {
  std::ifstream in(std::string(KVT_LABELER_STYLE_TABLE_TESTDATA) + "/compact_table.bin",
                   std::ios::binary);
  // Stops the test case when the file cannot be opened. Reading on would give an empty string,
  // which the tracker takes as an answer without a table, and later checks would fail for a
  // misleading reason.
  REQUIRE(in.good());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The identifier is the part the tracker compares with the epochs it wants. Everything else stays
// unset until a test adds it.
EpochResources Resources(const EpochResourcesIdentifier& id) {
  EpochResources r;
  *r.mutable_epoch_resources_identifier() = id.ToProto();
  return r;
}

void AddNamed(EpochResources& r, int named, int style) {
  auto* m = r.add_named_style();
  m->set_named_style_id(named);
  m->set_global_style_id(style);
}

TEST_CASE("epoch answers apply from the last entry to the first") {
  LabelerOptions options;
  StyleTracker tracker(&options, false);
  tracker.UpdateEpoch(kA);
  EpochResourcesResponse response;
  // Both entries name the same epoch and so compete for the same data. Their values differ, which
  // lets the checks tell which entry was kept.
  EpochResources first = Resources(kA), last = Resources(kA);
  AddNamed(first, 5, 50);
  AddNamed(last, 5, 51);
  // Named style 6 is in the last entry alone. Its absence afterwards shows that the named styles
  // are replaced as a whole and not merged.
  AddNamed(last, 6, 60);
  first.mutable_label_rank_parameters_data()->add_min_rank(1);
  last.mutable_label_rank_parameters_data()->add_min_rank(2);
  auto* transform = first.mutable_common_style_data()->add_transform();
  transform->set_tag(10);
  // Deltas: 4 -> 100, 4 + 3 -> 100 + 7.
  transform->add_input_style_id(4);
  transform->add_input_style_id(3);
  transform->add_output_style_id(100);
  transform->add_output_style_id(7);
  // One input id and no output id, so the two lists cannot be paired.
  auto* unequal = first.mutable_common_style_data()->add_transform();
  unequal->set_tag(11);
  unequal->add_input_style_id(1);
  *response.add_epoch_resources() = first;
  *response.add_epoch_resources() = last;
  // The request is made to observe the waiting state ending. It is not needed for acceptance: the
  // backup epoch case delivers resources that were not asked for.
  tracker.NextEpochResourcesRequest(kA);
  CHECK(tracker.IsWaitingForEpochResource(kA));
  tracker.CollectReportedEpochResources(response);

  CHECK(tracker.HasEpochResource(kA));
  CHECK_FALSE(tracker.IsWaitingForEpochResource(kA));
  CHECK(tracker.GetRankByZoom(kA) == std::vector<int32_t>{2});  // kept once: the last entry's
  // Replaced each time: the first entry's named styles and transforms.
  CHECK(std::get<StyleId>(tracker.GetResolvedNamedStyle(kA, 5)) == StyleId(50));
  // The epoch is held but lacks this id, which is a different answer from having no data for the
  // epoch, as for kB below.
  CHECK(std::holds_alternative<StyleTracker::NamedStyleNotMapped>(
      tracker.GetResolvedNamedStyle(kA, 6)));
  CHECK(std::holds_alternative<StyleTracker::NoEpochData>(tracker.GetResolvedNamedStyle(kB, 5)));
  const auto& transforms = tracker.GetStyleTransforms(kA);
  REQUIRE(transforms.size() == 2);
  CHECK(transforms[0].style_map.at(4) == 100);
  CHECK(transforms[0].style_map.at(7) == 107);
  CHECK(transforms[1].transform == 11);  // unequal lists map nothing but are listed
  CHECK(transforms[1].style_map.empty());

  // Resources for an epoch nobody wants are dropped at once.
  EpochResourcesResponse unwanted;
  *unwanted.add_epoch_resources() = Resources(kB);
  tracker.CollectReportedEpochResources(unwanted);
  CHECK_FALSE(tracker.HasEpochResource(kB));
}

TEST_CASE("with a backup epoch, moving from A to B keeps A, and on to C drops it") {
  LabelerOptions options;
  options.set_keep_backup_epoch(true);
  StyleTracker tracker(&options, false);
  // Delivers resources for one epoch without a request. The rank gives GetRankByZoom something
  // that must vanish when the epoch is dropped.
  auto report = [&](const EpochResourcesIdentifier& id) {
    EpochResourcesResponse response;
    EpochResources r = Resources(id);
    r.mutable_label_rank_parameters_data()->add_min_rank(id.epoch);
    *response.add_epoch_resources() = r;
    tracker.CollectReportedEpochResources(response);
  };
  tracker.UpdateEpoch(kA);
  report(kA);
  tracker.UpdateEpoch(kB);
  report(kB);
  CHECK(tracker.HasEpochResource(kA));
  // B moves into the backup place and C becomes current, so A holds neither place and its data
  // goes.
  tracker.UpdateEpoch(kC);
  CHECK_FALSE(tracker.HasEpochResource(kA));
  CHECK(tracker.GetRankByZoom(kA).empty());
  CHECK(tracker.HasEpochResource(kB));

  // Doctest runs the enclosing case again from the top for each subcase, so both start with a new
  // tracker that has C current and B as backup.
  SUBCASE("without the option the old epoch goes at once") {
    LabelerOptions plain;
    StyleTracker t(&plain, false);
    t.UpdateEpoch(kA);
    EpochResourcesResponse response;
    *response.add_epoch_resources() = Resources(kA);
    t.CollectReportedEpochResources(response);
    t.UpdateEpoch(kB);
    CHECK_FALSE(t.HasEpochResource(kA));
  }
  SUBCASE("a candidate keeps its epoch until it is removed") {
    // The candidate makes A wanted again while C is current and B is backup. Without it the report
    // that follows would be dropped, so it has to come first.
    tracker.RecordAddedCandidate(LabelCandidateBundleId(1), kA, {});
    report(kA);
    tracker.UpdateEpoch(kA);
    tracker.UpdateEpoch(kB);
    tracker.UpdateEpoch(kC);  // A is neither current nor backup, but still in use
    CHECK(tracker.HasEpochResource(kA));
    // Removing the last candidate that uses A releases the epoch at once, with no further epoch
    // change.
    tracker.RecordRemovedCandidate(LabelCandidateBundleId(1), kA);
    CHECK_FALSE(tracker.HasEpochResource(kA));
  }
}

TEST_CASE("the first transition animation offered for a class pair stays") {
  LabelerOptions options;
  options.set_identity_key_mode(LabelerOptions::IDENTITY_KEY_MODE_1);
  // Versions up to 3 are accepted, so of the animations added below 1 and 2 qualify and 9 does
  // not.
  options.set_supported_animation_version(3);
  StyleTracker tracker(&options, false);
  tracker.UpdateEpoch(kA);
  EpochResources r = Resources(kA);
  auto* data = r.mutable_common_style_data()->mutable_transition_animation_data();
  // Positions 0, 1 and 2 hold versions 1, 2 and 9. The class map entries refer to these positions,
  // not to the versions.
  for (int version : {1, 2, 9}) data->add_transition_animation()->set_version(version);
  auto map = [&](int from, int to, int index) {
    auto* entry = data->add_class_map_data();
    entry->set_first_animation_class(from);
    entry->set_second_animation_class(to);
    entry->set_transition_animation_index(index);
  };
  map(1, 2, 0);
  map(1, 2, 1);  // the pair is taken
  map(2, 3, 2);  // too new a version
  map(0, 3, 1);  // a void class
  map(3, 4, 7);  // no such animation
  map(4, 5, 1);
  EpochResourcesResponse response;
  *response.add_epoch_resources() = r;
  tracker.CollectReportedEpochResources(response);
  const StyleTracker::TransitionAnimationMap* animations = tracker.GetTransitionAnimationMap();
  REQUIRE(animations != nullptr);
  // Two of the six entries survive: classes 1 to 2 with position 0, and classes 4 to 5 with
  // position 1.
  CHECK(animations->size() == 2);
  CHECK(animations->at({1, 2})->version() == 1);
  CHECK(animations->at({4, 5})->version() == 2);
}

TEST_CASE("style tables: requested, answered, resolved once with failures cached") {
  LabelerOptions options;
  StyleTracker tracker(&options, false);
  tracker.UpdateEpoch(kA);
  const StyleTableRequest request = tracker.NextStyleTableRequest(kA, 2);
  CHECK(request.request_id() == 0);
  CHECK(request.map_style() == 2);
  CHECK(tracker.IsWaitingForStyleTable(kA, 2));
  CHECK(tracker.GetPendingRequestIdForStyleTable(kA, 2) == 0u);
  // A null result means there is no table to look in. A style that a table lacks gives a non-null
  // result with status 1 instead.
  CHECK(tracker.GetResolvedStyle(2, kA, 3) == nullptr);  // no table yet

  // Id 99 belongs to no request, so the bytes are ignored and request 0 stays open.
  tracker.CollectReportedStyleTable(/*request_id=*/99, CompactTable());  // not pending
  CHECK(tracker.IsWaitingForStyleTable(kA, 2));
  tracker.CollectReportedStyleTable(0, CompactTable());
  CHECK(tracker.HasStyleTable(kA, 2));
  CHECK_FALSE(tracker.HasPendingStyleTableRequestsForTesting());

  const ResolvedStyle* found = tracker.GetResolvedStyle(2, kA, 3);
  REQUIRE(found != nullptr);
  CHECK(found->status == 0);
  // The table has styles 3, 7 and 20, so 4 cannot be resolved.
  const ResolvedStyle* missing = tracker.GetResolvedStyle(2, kA, 4);
  REQUIRE(missing != nullptr);
  CHECK(missing->status == 1);
  // The same pointer comes back, which shows that the failure itself is cached.
  CHECK(tracker.GetResolvedStyle(2, kA, 4) == missing);
  const ResolvedAnimation* animation = tracker.GetResolvedAnimation(2, kA, 0);
  REQUIRE(animation != nullptr);
  CHECK(animation->status == 0);
  CHECK(tracker.GetResolvedAnimation(2, kA, 5)->status == 1);

  // Asked again: what was resolved from the old table stays cached.
  tracker.NextStyleTableRequest(kA, 2);
  // The new request has id 1. Pointers handed out earlier must survive it, because callers can
  // still draw on them while the new table is on its way.
  CHECK(tracker.GetResolvedStyle(2, kA, 3) == found);
  // An empty answer: neither present nor waiting.
  tracker.CollectReportedStyleTable(1, "");
  // The empty answer settled request 1 but left no table, so a caller has to ask again to get one.
  CHECK_FALSE(tracker.HasStyleTable(kA, 2));
  CHECK_FALSE(tracker.IsWaitingForStyleTable(kA, 2));

  // Cleaning up the epoch takes its tables and resolved styles with it, and only its own.
  const EpochResourcesIdentifier keyed{1, std::string("k")};
  // The epoch number equals that of kA and only the key differs. This is the third table request,
  // hence id 2 in the answer.
  tracker.NextStyleTableRequest(keyed, 2);
  tracker.CollectReportedStyleTable(2, CompactTable());
  tracker.UpdateEpoch(kB);
  // With no backup epoch kept, moving to B cleans up kA. The table of the keyed epoch stays, so
  // cleanup compares the whole identifier and not just the number.
  CHECK(tracker.GetResolvedStyle(2, kA, 3) == nullptr);
  CHECK(tracker.HasStyleTable(keyed, 2));
}

TEST_CASE("host bytes that do not parse change nothing and resolve to failures") {
  LabelerOptions options;
  StyleTracker tracker(&options, false);
  tracker.UpdateEpoch(kA);
  EpochResources r = Resources(kA);
  r.set_common_style_data_bytes("\x0a\xff");  // a common style data cut inside its first field
  r.mutable_common_style_data()->add_transform()->set_tag(3);  // not used: field 8 wins
  EpochResourcesResponse response;
  *response.add_epoch_resources() = r;
  tracker.CollectReportedEpochResources(response);
  // The epoch counts as held although its common style data could not be parsed.
  CHECK(tracker.HasEpochResource(kA));
  // Neither the broken bytes nor the parsed message with tag 3 supplies a transform: once the
  // bytes field is set, there is no falling back to the message.
  CHECK(tracker.GetStyleTransforms(kA).empty());

  tracker.NextStyleTableRequest(kA, 0);
  tracker.CollectReportedStyleTable(0, std::string("\xff\xff\xff\x0f garbage", 13));
  // Any non-empty answer counts as a table. That it is unreadable shows only on lookup, as status
  // 1 and not as null.
  CHECK(tracker.HasStyleTable(kA, 0));
  CHECK(tracker.GetResolvedStyle(0, kA, 3)->status == 1);
  CHECK(tracker.GetResolvedAnimation(0, kA, 0)->status == 1);
}

TEST_CASE("measurements go through the tracker's caches; eviction covers drape points") {
  LabelerOptions options;
  StyleTracker tracker(&options, false);
  const BundleOrCalloutId bundle = LabelCandidateBundleId(4);
  TextMeasurementKey text;
  text.text = "x";
  CHECK(tracker.CollectText(bundle, text).has_value());
  // A key yields a request the first time it is seen and nothing after that, so the host is not
  // asked twice.
  CHECK_FALSE(tracker.CollectText(bundle, text).has_value());
  DrapePointKey drape;
  drape.bundle_id = LabelCandidateBundleId(4);
  const auto first = tracker.NextDrapePointRequest(LabelCandidateBundleId(4), drape, false);
  REQUIRE(first.has_value());
  CHECK_FALSE(tracker.NextDrapePointRequest(LabelCandidateBundleId(4), drape, false).has_value());
  // The last argument set to true forces a new request for a key that is already known.
  CHECK(tracker.NextDrapePointRequest(LabelCandidateBundleId(4), drape, true).has_value());

  // The bundle's use of its keys has to end before eviction can drop them. No epoch is passed, as
  // none was recorded for it.
  tracker.RecordRemovedCandidate(bundle, std::nullopt);
  tracker.EvictUnusedMeasurements();
  // Evicted from all three caches: the keys are new again.
  CHECK(tracker.CollectText(bundle, text).has_value());
  CHECK(tracker.NextDrapePointRequest(LabelCandidateBundleId(4), drape, false).has_value());
}

TEST_CASE("style generation moves only with what a style lookup can see") {
  LabelerOptions options;
  StyleTracker tracker(&options, false);
  EpochResourcesResponse resources;
  *resources.add_epoch_resources() = Resources(kA);
  MeasureTextResponse measured;
  measured.set_request_id(0);
  TextMeasurementKey text;
  text.text = "x";
  // Applied in order; request ids count from 0 for tables.
  struct Step {
    const char* name;
    std::function<void()> apply;
    // Whether the step must change the generation. It should when a lookup could now give a
    // different result, and should not when only waiting state changed.
    bool moves;
  };
  // Each step builds on the state left by those before it, so reordering them changes the expected
  // values. For example, asking for a table moves the generation only once a non-empty table is
  // held.
  const Step steps[] = {
      {"epoch set", [&] { tracker.UpdateEpoch(kA); }, true},
      {"epoch resources asked for, none held", [&] { tracker.NextEpochResourcesRequest(kA); },
       false},
      {"epoch resources answered", [&] { tracker.CollectReportedEpochResources(resources); }, true},
      {"epoch resources asked for again", [&] { tracker.NextEpochResourcesRequest(kA); }, true},
      {"table asked for", [&] { tracker.NextStyleTableRequest(kA, 2); }, false},
      {"table answered empty", [&] { tracker.CollectReportedStyleTable(0, ""); }, false},
      {"empty table asked for again", [&] { tracker.NextStyleTableRequest(kA, 2); }, false},
      {"table answered", [&] { tracker.CollectReportedStyleTable(1, CompactTable()); }, true},
      {"answer to no request", [&] { tracker.CollectReportedStyleTable(9, CompactTable()); },
       false},
      {"answered table asked for again", [&] { tracker.NextStyleTableRequest(kA, 2); }, true},
      {"text asked for and measured",
       [&] {
         tracker.CollectText(LabelCandidateBundleId(1), text);
         tracker.InsertTextMeasurement(measured);
       },
       false},
      {"text measurements cleared", [&] { tracker.ClearTextMeasurements(); }, true},
  };
  for (const Step& step : steps) {
    CAPTURE(step.name);
    // Read anew for each step and compared for inequality only, so a step may advance the
    // generation by more than one.
    const uint64_t before = tracker.style_generation();
    step.apply();
    CHECK((tracker.style_generation() != before) == step.moves);
  }
}

}  // namespace
}  // namespace vuvizar::labeler
