/*
 * Checks, through doctest cases on synthetic features, how PlacementInstructionProvider picks a
 * placement mode for a feature in each sub-pass, how PlacementResultTracker remembers results, and
 * how the labeler's timers add up. Most provider cases follow one path: results are written to a
 * tracker, PrepareForNextPass turns them into the previous pass where history matters, a coverage
 * is chosen, and the returned mode is compared. Provider and tracker both keep state between
 * calls, so the order of the checks within a case is part of what is tested. The timer case runs
 * on a fake clock, so its sums are exact.
 */
#include "Vector/labeling/feature_labeler/accumulating_labeler_timing.h"
#include "Vector/labeling/feature_labeler/placement_instructions.h"
#include "Vector/labeling/feature_labeler/placement_result_tracker.h"
#include "Vector/labeling/feature_labeler/synthetic_feature_test_util.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_point_label.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>

namespace placement_instructions_test {

using kvtcore::vector::AccumulatingLabelerTiming;
using kvtcore::vector::CandidatePlacementMode;
using kvtcore::vector::HysteresisCoverageMode;
using kvtcore::vector::LabelForFeature;
using kvtcore::vector::LabelingSubPass;
using kvtcore::vector::PlacementInstructionProvider;
using kvtcore::vector::PlacementResultTracker;
using kvtcore::vector::testing::SyntheticFeature;

using Coverage = HysteresisCoverageMode;
using Mode = CandidatePlacementMode;
using SubPass = LabelingSubPass;

// These features have no fingerprint or multi-representation ID, so the tracker knows them by
// object only and the three required ones cannot answer for each other.
TEST_CASE("required features get their primary group first and secondary only once placed") {
  PlacementInstructionProvider provider;
  PlacementResultTracker tracker(true);
  const LabelForFeature labels;
  auto plain = SyntheticFeature::Make(0, true);
  auto with_secondary = SyntheticFeature::Make(0, true);
  with_secondary->has_secondary_group_ = true;
  auto unplaced = SyntheticFeature::Make(0, true);
  unplaced->has_secondary_group_ = true;
  auto other = SyntheticFeature::Make(3);

  // Takes the required flag from the feature's own properties, so the one helper serves the
  // required features and the optional `other` alike.
  auto mode = [&](const std::shared_ptr<SyntheticFeature>& f, SubPass sub_pass) {
    const bool required = f->GetLabelPropertiesForLabelingThread().is_required;
    return provider
        .GetCandidatePlacementCriteria(f, sub_pass, Coverage::kNoCoverage, &tracker, labels, 0,
                                       required)
        .mode;
  };
  CHECK(mode(plain, SubPass::kRequiredPrimary) == Mode::kPrimaryOnly);
  CHECK(mode(other, SubPass::kRequiredPrimary) == Mode::kNone);
  // Stands in for the labeler's work between the two required sub-passes: the secondary sub-pass
  // decides by these results of the current pass, so they must be set before it is queried.
  tracker.SetResultForCandidate(plain, 1);
  tracker.SetResultForCandidate(with_secondary, 1);
  tracker.SetResultForCandidate(unplaced, 5);
  // Placed without a secondary group: nothing more to add.
  CHECK(mode(plain, SubPass::kRequiredSecondary) == Mode::kNone);
  CHECK(mode(with_secondary, SubPass::kRequiredSecondary) == Mode::kAddSecondary);
  // Has a secondary group like the feature above, but its result is 5 (overlapped) and not 1, so
  // there is no placed primary group to add to.
  CHECK(mode(unplaced, SubPass::kRequiredSecondary) == Mode::kNone);
  // Settled: the later sub-passes leave it alone.
  CHECK(mode(with_secondary, SubPass::kRemaining) == Mode::kNone);
  CHECK(mode(plain, SubPass::kRemaining) == Mode::kNone);
  CHECK(mode(other, SubPass::kRemaining) == Mode::kFull);
  // The same query as the line before gives a different answer: handing out kFull settles the
  // feature in the provider. Asking is therefore not a read-only step, and a second call in a pass
  // must expect kNone.
  CHECK(mode(other, SubPass::kRemaining) == Mode::kNone);
  // Forgets the settled features, so `other` is offered in full again although the tracker has not
  // changed.
  provider.ClearSettled();
  CHECK(mode(other, SubPass::kRemaining) == Mode::kFull);
}

TEST_CASE("with a still camera a label not shown before stays hidden with result 14") {
  PlacementInstructionProvider provider;
  PlacementResultTracker tracker(true);
  const LabelForFeature labels;
  auto shown = SyntheticFeature::Make();
  // Distinct fingerprints give the three features separate hysteresis keys, so that 11, 12 and 13
  // each have a history of their own: placed, overlapped and none.
  shown->fprint_ = 11;
  auto hidden = SyntheticFeature::Make();
  hidden->fprint_ = 12;
  auto brand_new = SyntheticFeature::Make();
  brand_new->fprint_ = 13;
  tracker.SetResultForCandidate(shown, 1);
  tracker.SetResultForCandidate(hidden, 5);
  // Without this step the results 1 and 5 would still belong to the current pass, and there would
  // be no earlier pass for hysteresis to go by.
  tracker.PrepareForNextPass();

  const Coverage coverage = PlacementInstructionProvider::DetermineHysteresisCoverage(false, 0, 0);
  CHECK(coverage == Coverage::kNoCoverage);
  auto mode = [&](const std::shared_ptr<SyntheticFeature>& f, SubPass sub_pass) {
    return provider.GetCandidatePlacementCriteria(f, sub_pass, coverage, &tracker, labels, 0, false)
        .mode;
  };
  CHECK(mode(shown, SubPass::kHysteresisRetain) == Mode::kFull);
  CHECK(mode(hidden, SubPass::kHysteresisRetain) == Mode::kNone);
  // With no earlier result at all a feature is tried at once; only one known to have failed is
  // held back.
  CHECK(mode(brand_new, SubPass::kHysteresisRetain) == Mode::kFull);
  CHECK(mode(hidden, SubPass::kHysteresisFill) == Mode::kNone);
  // Nothing in the test sets 14: the provider writes it through the tracker pointer while
  // answering the kHysteresisFill query, replacing no other result of this pass.
  CHECK(tracker.GetCurrResultForExactCandidate(hidden) == 14);

  SUBCASE("a rebuilt feature with the same keys inherits the hidden one's fate") {
    // A new object misses the tracker's lookup by feature, so only the shared fingerprint 12 can
    // link it to `hidden`.
    auto rebuilt = SyntheticFeature::Make();
    rebuilt->fprint_ = 12;
    CHECK(mode(rebuilt, SubPass::kHysteresisRetain) == Mode::kNone);
  }
}

TEST_CASE("results by keys: unkeyed features stay out, later results replace only 1 and 10") {
  PlacementResultTracker tracker(true);
  auto unkeyed = SyntheticFeature::Make();
  tracker.SetResultForCandidate(unkeyed, 1);
  auto twin = SyntheticFeature::Make();
  // `twin` is another object without keys, so neither lookup finds the 1 stored for `unkeyed`, and
  // 0 means no result.
  CHECK(tracker.GetCurrResultForCandidate(twin).result == 0);

  struct Case {
    int32_t first, second, kept;
  };
  // Each row is the first result, the second, and the one kept under the shared keys. In {1, 5, 1}
  // the later 5 is dropped; in {1, 10, 10} the later 10 replaces even a placed result.
  const Case cases[] = {{5, 1, 1}, {5, 10, 10}, {1, 5, 1}, {5, 14, 5}, {1, 10, 10}};
  for (const Case& c : cases) {
    CAPTURE(c.first);
    CAPTURE(c.second);
    // All rows use fingerprint 42, so a result left from one row would count as the first result
    // of the next.
    tracker.Clear();
    auto a = SyntheticFeature::Make();
    auto b = SyntheticFeature::Make();
    a->fprint_ = b->fprint_ = 42;
    tracker.SetResultForCandidate(a, c.first);
    tracker.SetResultForCandidate(b, c.second);
    // Must be a third object: asking for `a` or `b` would return that feature's own result and
    // never reach the keys.
    auto probe = SyntheticFeature::Make();
    probe->fprint_ = 42;
    CHECK(tracker.GetCurrResultForCandidate(probe).result == c.kept);
  }
  // With hysteresis off nothing is stored by keys, so the same fingerprint finds nothing.
  PlacementResultTracker off(false);
  auto a = SyntheticFeature::Make();
  a->fprint_ = 42;
  off.SetResultForCandidate(a, 1);
  auto probe = SyntheticFeature::Make();
  probe->fprint_ = 42;
  CHECK(off.GetCurrResultForCandidate(probe).result == 0);
}

TEST_CASE("on a zoom, a representation replaces the one shown before only if it suits better") {
  PlacementResultTracker tracker(true);
  auto shown = SyntheticFeature::Make();
  shown->multi_representation_id_ = 7;
  // Differs from the secondary keys built below, so each candidate counts as another
  // representation of the same place and not as this one.
  shown->secondary_key_ = "0,1";
  shown->preference_ = 5;
  tracker.SetResultForCandidate(shown, 1);
  tracker.PrepareForNextPass();

  struct Case {
    int32_t preference;
    uint64_t changes;
    bool tried;
  };
  using kvtcore::vector::kCameraZoomedIn;
  using kvtcore::vector::kCameraZoomedOut;
  // The shown label has preference 5. Zooming in needs a higher one (9 is tried, 3 is not),
  // zooming out a lower one (3 is tried, 9 is not), and an equal 5 does not replace it.
  const Case cases[] = {{9, kCameraZoomedIn, true},
                        {3, kCameraZoomedIn, false},
                        {3, kCameraZoomedOut, true},
                        {9, kCameraZoomedOut, false},
                        {5, kCameraZoomedIn, false}};
  for (const Case& c : cases) {
    CAPTURE(c.preference);
    CAPTURE(c.changes);
    auto other = SyntheticFeature::Make();
    other->multi_representation_id_ = 7;
    // Keys of its own: a result of an earlier case must not answer for it.
    other->secondary_key_ = "0," + std::to_string(c.preference) + "," + std::to_string(c.changes);
    other->preference_ = c.preference;
    const Coverage coverage =
        PlacementInstructionProvider::DetermineHysteresisCoverage(false, c.changes, 0);
    // A fresh provider for each row keeps settled features from carrying over, while the tracker
    // with the previous pass is shared by all rows.
    PlacementInstructionProvider provider;
    const Mode mode = provider
                          .GetCandidatePlacementCriteria(other, SubPass::kHysteresisFill, coverage,
                                                         &tracker, {}, c.changes, false)
                          .mode;
    CHECK(mode == (c.tried ? Mode::kFull : Mode::kNone));
  }
}

TEST_CASE("coverage follows the kind of camera change") {
  struct Case {
    bool force;
    uint64_t changes;
    double viewing_angle;
    Coverage coverage;
  };
  // The force flag gives full coverage even with no change. Bit 0x01 does so only with a nonzero
  // viewing angle: 0.5 gives full coverage, 0 gives none. An angle alone is not enough, as 0x40
  // with 0.5 shows. Bit 0x02 alone means zoom-out coverage, and 0x04 beside it makes that zoom-in.
  const Case cases[] = {
      {true, 0, 0, Coverage::kFullCoverage},
      {false, 0, 0, Coverage::kNoCoverage},
      {false, 0x08, 0, Coverage::kFullCoverage},
      {false, 0x20, 0, Coverage::kFullCoverage},
      {false, 0x01, 0.5, Coverage::kFullCoverage},
      {false, 0x04 | 0x02, 0, Coverage::kZoomInCoverage},
      {false, 0x02, 0, Coverage::kZoomOutCoverage},
      {false, 0x01 | 0x80, 0, Coverage::kNoCoverage},
      {false, 0x40, 0.5, Coverage::kNoCoverage},
  };
  for (const Case& c : cases) {
    CAPTURE(c.changes);
    CHECK(PlacementInstructionProvider::DetermineHysteresisCoverage(c.force, c.changes,
                                                                    c.viewing_angle) == c.coverage);
  }
}

TEST_CASE("a carried-over label keeps its secondary position, or shows its primary group only") {
  using kvtcore::model::Alignment;
  kvtcore::vector::testing::FlatCamera camera;
  auto make_label = [&] {
    return std::shared_ptr<kvtcore::vector::RenderPointLabel>(
        kvtcore::vector::RenderPointLabel::CreateLabel(
            {{100, 100}}, 1, kvtcore::vector::testing::MakeGroup({{20}}, 10),
            kvtcore::vector::testing::MakeGroup({{30}}, 10), false,
            {Alignment(1, 3, 1), Alignment(1, 2, 1)}, Alignment(1, 1, 1), {}, false, camera));
  };
  PlacementResultTracker tracker(true);
  auto shown = SyntheticFeature::Make();
  shown->fprint_ = 5;
  shown->has_secondary_group_ = true;
  tracker.SetResultForCandidate(shown, 1);
  tracker.PrepareForNextPass();
  auto label = make_label();
  // Moves the label off its first secondary alignment; the check on the preferred alignment below
  // means nothing unless this succeeds, hence REQUIRE.
  REQUIRE(label->TryAlternateSecondaryPosition(camera));
  LabelForFeature labels = {{shown.get(), label}};

  PlacementInstructionProvider provider;
  auto criteria = provider.GetCandidatePlacementCriteria(
      shown, SubPass::kHysteresisRetain, Coverage::kNoCoverage, &tracker, labels, 0, false);
  CHECK(criteria.mode == Mode::kKeepSecondaryAlignment);
  REQUIRE(criteria.preferred_alignment != nullptr);
  // Of the alignments given to the label only the second alternate, Alignment(1, 2, 1), contains a
  // 2, so the provider has handed back the position in use and not the first choice.
  CHECK(criteria.preferred_alignment->horizontal_attachment() == 2);

  // Only the label changes here, not the tracker, so the switch to kPrimaryOnly comes from the
  // label's own visible state.
  label->SetSecondaryGroupVisible(false);
  criteria = provider.GetCandidatePlacementCriteria(
      shown, SubPass::kHysteresisRetain, Coverage::kNoCoverage, &tracker, labels, 0, false);
  CHECK(criteria.mode == Mode::kPrimaryOnly);
  CHECK(criteria.preferred_alignment == nullptr);
  // Placed with its primary group only: the last sub-pass adds the secondary group.
  tracker.SetResultForCandidate(shown, 1);
  criteria = provider.GetCandidatePlacementCriteria(
      shown, SubPass::kHysteresisFill, Coverage::kNoCoverage, &tracker, labels, 0, false);
  CHECK(criteria.mode == Mode::kAddSecondary);
}

// The timers are given a function without arguments, so the time it reports has to live outside
// it. Tests set this variable to move time forward.
uint64_t fake_now = 0;
uint64_t FakeClock() {
  return fake_now;
}

TEST_CASE("a scoped timer adds the time of its scope to its sum, stages the time since the last") {
  uint64_t sum = 5;
  fake_now = 1000;
  {
    // Reads 1000 here and 1750 when the block ends, so 750 is added to the 5 already in the sum;
    // the check must come after the closing brace.
    AccumulatingLabelerTiming::ScopedTimer timer(&sum, &FakeClock);
    fake_now = 1750;
  }
  CHECK(sum == 755);

  // Stages in a row share the readings between them.
  uint64_t first = 0, second = 0;
  fake_now = 2000;
  AccumulatingLabelerTiming::StageTimer stages(&FakeClock);
  fake_now = 2030;
  stages.EndStage(&first);
  fake_now = 2100;
  // Counts from the previous EndStage at 2030, not from the start at 2000: 70, where the whole
  // span would be 100.
  stages.EndStage(&second);
  CHECK(first == 30);
  CHECK(second == 70);

  const uint64_t a = AccumulatingLabelerTiming::RawUptimeNs();
  // Two readings of the real clock may be equal, so the check allows that and only rules out going
  // backwards.
  CHECK(AccumulatingLabelerTiming::RawUptimeNs() >= a);
}

}  // namespace placement_instructions_test
