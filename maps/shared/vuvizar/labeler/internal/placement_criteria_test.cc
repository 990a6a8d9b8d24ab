/*
 * Exercises the bookkeeping that decides whether a label may be placed: density bucket
 * reservations, results remembered from one pass to the next, and the placement mode chosen from
 * those results and the camera movement. KeyedCandidate and PointInfo supply candidates with
 * hand-set keys, secondary groups and world points. The tracker cases play out a pass by recording
 * results and calling PrepareForNextPass, after which the same results are read back as previous
 * ones. Trackers are local to a case, so no case depends on another having run.
 */
#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_fakes.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/placement_criteria.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <doctest/doctest.h>

#include <memory>
#include <vector>

namespace vuvizar::labeler {
namespace {

// A candidate whose keys and secondary-group state the test sets.
class KeyedCandidate final : public TestLabelCandidate {
 public:
  // `options` is handed on as a pointer, so the tests declare it ahead of the candidates and it is
  // destroyed after them.
  KeyedCandidate(const LabelerOptions* options, int id, RenderOpInfo info)
      : TestLabelCandidate(options, LabelCandidateId(id), std::move(info)) {}

  // The key is valid exactly when `primary` is set. The hysteresis criteria case leaves it unset
  // and reads results back through the same candidate objects.
  bool HasValidHysteresisKey() const override { return primary.has_value(); }
  PrimaryHysteresisCacheKey HysteresisCachePrimaryKey() const override {
    // An unset key reads as a default one, so a caller has to ask HasValidHysteresisKey to tell
    // the two apart.
    return primary.value_or(PrimaryHysteresisCacheKey{});
  }
  SecondaryHysteresisCacheKey HysteresisCacheSecondaryKey() const override { return secondary; }
  bool HasSecondaryGroup() const override { return has_secondary; }
  bool IsSecondaryGroupVisible() const override { return secondary_visible; }
  std::optional<Alignment> GetCurrentSecondaryAlignment() const override { return alignment; }

  // Written directly by the tests after construction; as built, a candidate has no key and no
  // secondary group.
  std::optional<PrimaryHysteresisCacheKey> primary;
  SecondaryHysteresisCacheKey secondary;
  bool has_secondary = false;
  bool secondary_visible = false;
  std::optional<Alignment> alignment;
};

// Without arguments this gives a label with no density buckets at world point (5, 5, 0). Passing
// nullopt for `world` leaves the position as Facts set it, which the "no world point" row below
// uses.
RenderOpInfo PointInfo(std::vector<DensityRestrictionBucket> buckets = {},
                       std::optional<LabelCandidate::Vec3d> world = LabelCandidate::Vec3d(5, 5,
                                                                                          0)) {
  auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
  RenderOpInfo::Params p = TestLabelCandidate::Facts(op);
  p.density_restriction_buckets = std::move(buckets);
  if (world) p.position = *world;
  return RenderOpInfo(std::move(p));
}

// Bucket 7 has a limit of 2. With c[0] and c[1] reserved it is full, so c[2] is refused until c[0]
// is released; c[1] still passes, since a label must not be refused because of the place it holds
// itself. doctest runs the case again from the top for each subcase, so both start with c[1]
// holding one place and the other free.
TEST_CASE("a density bucket of 2 takes two labels, keeps them, and refuses a third") {
  LabelerOptions options;
  BucketRestrictionsTracker buckets;
  std::vector<std::unique_ptr<KeyedCandidate>> c;
  for (int i = 0; i < 3; ++i) {
    c.push_back(std::make_unique<KeyedCandidate>(&options, i + 1, PointInfo({{7, 2}})));
  }
  for (int i = 0; i < 2; ++i) {
    CHECK(buckets.DoesLabelPassBucketRestrictions(*c[i]));
    buckets.ReserveLabel(*c[i]);
  }
  CHECK(buckets.IsLabelReserved(*c[0]));
  CHECK(buckets.DoesLabelPassBucketRestrictions(*c[1]));  // already holds a place
  CHECK_FALSE(buckets.DoesLabelPassBucketRestrictions(*c[2]));
  buckets.ReleaseLabel(*c[0]);
  CHECK(buckets.DoesLabelPassBucketRestrictions(*c[2]));

  // Both world points are (5, 5) and the viewport ends at (4, 4), so being listed in the span does
  // not keep their places.
  SUBCASE("a label leaving the viewport, or no longer projecting, loses its place") {
    const std::vector<LabelCandidate*> span = {c[1].get(), c[2].get()};
    buckets.ReserveLabel(*c[2]);
    buckets.ClearReservedLabelsOutsideOfViewport(
        span,
        [] {
          FakeProjection p;
          p.min_x = 0;
          return p;
        }(),
        Rectangle<Vec2f>(Vec2f(0, 0), Vec2f(4, 4)));
    CHECK_FALSE(buckets.IsLabelReserved(*c[1]));
    CHECK_FALSE(buckets.IsLabelReserved(*c[2]));
  }
  // The viewport now reaches (10, 10). c[2] has the same world point as c[1] yet loses its place,
  // because only c[1] is in the span.
  SUBCASE("one still on screen keeps it; one missing from the pass does not") {
    const std::vector<LabelCandidate*> span = {c[1].get()};
    buckets.ReserveLabel(*c[2]);
    buckets.ClearReservedLabelsOutsideOfViewport(
        span,
        [] {
          FakeProjection p;
          p.min_x = 0;
          return p;
        }(),
        Rectangle<Vec2f>(Vec2f(0, 0), Vec2f(10, 10)));
    CHECK(buckets.IsLabelReserved(*c[1]));
    CHECK_FALSE(buckets.IsLabelReserved(*c[2]));
  }
}

// `holder` takes one of the five places in bucket 7, which makes it the held bucket of the table.
// The rows are only asked and never reserved, so one row cannot use up room needed by the next.
TEST_CASE("bucket entries that never reserve") {
  LabelerOptions options;
  BucketRestrictionsTracker buckets;
  KeyedCandidate holder(&options, 1, PointInfo({{7, 5}}));
  buckets.ReserveLabel(holder);
  // In the last row bucket 7 has 1 of 5 places taken and bucket 8 none of 1, so there is room in
  // both. A limit of 0 leaves no room even for a first label, and bucket id 0 is refused although
  // its limit is 5.
  const struct {
    const char* name;
    std::vector<DensityRestrictionBucket> list;
    // False builds the candidate without a world position; that row fails even though bucket 8
    // would have room.
    bool world;
    bool passes;
  } cases[] = {
      {"a new bucket of 0", {{8, 0}}, true, false},
      {"a negative limit on a held bucket", {{7, -1}}, true, false},
      {"a negative limit on a new bucket", {{9, -3}}, true, false},
      {"bucket id 0", {{0, 5}}, true, false},
      {"no world point", {{8, 5}}, false, false},
      {"room left", {{7, 5}, {8, 1}}, true, true},
  };
  for (const auto& t : cases) {
    CAPTURE(t.name);
    KeyedCandidate c(
        &options, 2,
        PointInfo(t.list, t.world ? std::optional(LabelCandidate::Vec3d(1, 1, 0)) : std::nullopt));
    CHECK(buckets.DoesLabelPassBucketRestrictions(c) == t.passes);
  }
}

// Starts from one key and changes a single member in each copy, so equality has to take in both
// `is_required` and `source`; a set that ignored either would hold fewer than 3 keys.
TEST_CASE("hysteresis keys differ by every member; results survive a rebuilt candidate") {
  const PrimaryHysteresisCacheKey key{42, kBaseTile, PrimaryHysteresisCacheKey::kFingerprint,
                                      false};
  PrimaryHysteresisCacheKey required = key;
  required.is_required = true;
  PrimaryHysteresisCacheKey by_id = key;
  by_id.source = PrimaryHysteresisCacheKey::kPlacedLabelId;
  CHECK_FALSE(key == required);
  CHECK_FALSE(key == by_id);
  const KVTx_corex::flat_hash_set<PrimaryHysteresisCacheKey> keys = {key, required, by_id};
  CHECK(keys.size() == 3);

  LabelerOptions options;
  // With hysteresis off a result belongs to its own candidate and the rebuilt one finds kNoResult;
  // with it on, the shared primary key leads to the earlier result.
  for (bool hysteresis : {false, true}) {
    CAPTURE(hysteresis);
    PlacementResultTracker tracker(hysteresis);
    KeyedCandidate first(&options, 1, PointInfo());
    first.primary = key;
    tracker.SetResultForCandidate(first, kPlaced);
    tracker.SetResultForCandidate(first, kOverlapsLabel);  // the cache keeps the placement
    tracker.PrepareForNextPass();
    // A new object with a new id but the same key, as when a label's candidate is made again
    // between passes.
    KeyedCandidate rebuilt(&options, 2, PointInfo());
    rebuilt.primary = key;
    // The candidate itself reports its last result while the key reports the placement, so the two
    // lookups may disagree about the same pass.
    CHECK(tracker.GetPrevResultForCandidate(first) == kOverlapsLabel);
    CHECK(tracker.GetPrevResultForCandidate(rebuilt) == (hysteresis ? kPlaced : kNoResult));
  }
}

// `a` sits out pass 2, so when pass 3 asks, its result is two passes old and must be gone both for
// the candidate itself and through its key. `b` was placed again and is still found.
TEST_CASE("results reach back one pass only, also through tables refilled between passes") {
  LabelerOptions options;
  PlacementResultTracker tracker(true);
  KeyedCandidate a(&options, 1, PointInfo());
  a.primary =
      PrimaryHysteresisCacheKey{1, kBaseTile, PrimaryHysteresisCacheKey::kFingerprint, false};
  KeyedCandidate b(&options, 2, PointInfo());
  b.primary =
      PrimaryHysteresisCacheKey{2, kBaseTile, PrimaryHysteresisCacheKey::kFingerprint, false};
  // Gets no result of its own, so whatever it reports must have come through the key it shares
  // with `a`.
  KeyedCandidate rebuilt_a(&options, 3, PointInfo());
  rebuilt_a.primary = a.primary;
  // Pass 1 places a and b, pass 2 only b, pass 3 asks.
  tracker.SetResultForCandidate(a, kPlaced);
  tracker.SetResultForCandidate(b, kPlaced);
  tracker.PrepareForNextPass();
  CHECK(tracker.GetPrevResultForCandidate(rebuilt_a) == kPlaced);
  tracker.SetResultForCandidate(b, kPlaced);
  tracker.PrepareForNextPass();
  CHECK(tracker.GetPrevResultForCandidate(a) == kNoResult);
  CHECK(tracker.GetPrevResultForCandidate(rebuilt_a) == kNoResult);
  CHECK_FALSE(tracker.GetCharacteristicsForSimilarLabelPlacedInPrevPass(rebuilt_a));
  CHECK(tracker.GetPrevResultForCandidate(b) == kPlaced);
  // PrepareForNextPass leaves the current results empty, so `b` counts as untried in the new pass.
  // PlacementRunner::TryToAddLabel relies on this to recognise a first attempt.
  CHECK(tracker.GetCurrResultForExactCandidate(b) == kNoResult);
  // Back after a pass away: found again once placed again.
  tracker.SetResultForCandidate(a, kOverlapsLabel);
  tracker.PrepareForNextPass();
  CHECK(tracker.GetPrevResultForCandidate(rebuilt_a) == kOverlapsLabel);
}

// The number 5 and the text "5" sit in different fields and must stay two ids. The second insert
// of `number` adds nothing, so three inserts leave 2 entries.
TEST_CASE("map element ids key by the kind of their id as well as its value") {
  KVTx_corex::flat_hash_set<
      dive_raved_client::MapElementId,
      KVTx_proto2::static_reflection::HasherIgnoringExtensions<dive_raved_client::MapElementId>,
      KVTx_proto2::static_reflection::EqIgnoringExtensions<dive_raved_client::MapElementId>>
      ids;
  dive_raved_client::MapElementId number;
  number.set_fprint(5);
  dive_raved_client::MapElementId text;
  text.set_id_bytes("5");
  ids.insert(number);
  ids.insert(text);
  ids.insert(number);
  CHECK(ids.size() == 2);
}

// Plays one pass, then asks the provider what either label may do in the next. Both labels have no
// primary key, so their history is found through the candidates themselves.
TEST_CASE("hysteresis criteria: retain what was shown, hold back what collided") {
  LabelerOptions options;
  PlacementResultTracker tracker(true);
  KeyedCandidate shown(&options, 1, PointInfo());
  shown.has_secondary = true;
  shown.secondary_visible = true;
  shown.alignment = Alignment(29);
  KeyedCandidate collided(&options, 2, PointInfo());
  tracker.SetResultForCandidate(shown, kPlaced);
  tracker.SetResultForCandidate(collided, kOverlapsLabel);
  tracker.PrepareForNextPass();

  PlacementInstructionProvider provider(&tracker);
  const CameraPositionDifferenceAttribute still;
  // The last two arguments are the required and dedupe flags, in the order
  // ProcessLabelingCandidate passes them.
  const auto retain = [&](const LabelCandidate& c) {
    return provider.GetCandidatePlacementCriteria(c, LabelingSubPass::kHysteresisRetain,
                                                  HysteresisCoverageMode::kNoCoverage, still, false,
                                                  false);
  };
  const CandidatePlacementCriteria kept = retain(shown);
  CHECK(kept.mode == CandidatePlacementMode::kKeepSecondaryAlignment);
  CHECK(kept.alignment == Alignment(29));
  // It collided in the last pass, so there is no shown label to retain.
  CHECK(retain(collided).mode == CandidatePlacementMode::kNone);
  // With a still camera the collided label stays hidden and is marked held.
  CHECK(provider
            .GetCandidatePlacementCriteria(collided, LabelingSubPass::kHysteresisFill,
                                           HysteresisCoverageMode::kNoCoverage, still, false, false)
            .mode == CandidatePlacementMode::kNone);
  // The provider wrote this result while answering the fill request above, so this check must
  // follow it. The runner records nothing more when the mode is kNone, which lets the mark stand.
  CHECK(tracker.GetCurrResultForExactCandidate(collided) == kHeldByHysteresis);
  // Required labels go first, primary groups only, and never through hysteresis.
  CHECK(provider
            .GetCandidatePlacementCriteria(collided, LabelingSubPass::kRequiredPrimary,
                                           HysteresisCoverageMode::kNoCoverage, still, true, false)
            .mode == CandidatePlacementMode::kPrimaryOnly);
  CHECK(provider
            .GetCandidatePlacementCriteria(collided, LabelingSubPass::kHysteresisRetain,
                                           HysteresisCoverageMode::kNoCoverage, still, true, false)
            .mode == CandidatePlacementMode::kNone);
}

// The rows vary one kind of movement at a time. A pan of the flat camera gives no coverage while
// the same pan at a tilt of 30 gives full coverage, and `force` gives full coverage even when
// nothing moved.
TEST_CASE("camera movement decides how far hidden labels may come back") {
  maps_shared::geom::Camera flat;
  maps_shared::geom::Camera tilted;
  tilted.mutable_rotation()->set_tilt(30);
  const struct {
    const char* name;
    CameraPositionDifferenceAttribute d;
    const maps_shared::geom::Camera* camera;
    bool force;
    HysteresisCoverageMode coverage;
  } cases[] = {
      {"still", {}, &flat, false, HysteresisCoverageMode::kNoCoverage},
      {"pan", {.location_changed = true}, &flat, false, HysteresisCoverageMode::kNoCoverage},
      {"tilted pan",
       {.location_changed = true},
       &tilted,
       false,
       HysteresisCoverageMode::kFullCoverage},
      {"zoom in", {.zoomed_in = true}, &flat, false, HysteresisCoverageMode::kZoomInCoverage},
      {"zoom out", {.zoomed_out = true}, &flat, false, HysteresisCoverageMode::kZoomOutCoverage},
      {"rotation", {.rotation_changed = true}, &flat, false, HysteresisCoverageMode::kFullCoverage},
      {"major input", {}, &flat, true, HysteresisCoverageMode::kFullCoverage},
  };
  for (const auto& c : cases) {
    CAPTURE(c.name);
    CHECK(PlacementInstructionProvider::DetermineHysteresisCoverage(c.force, c.d, *c.camera) ==
          c.coverage);
  }
  // Copied from the tilted camera, so against `flat` at zoom 14 it differs in latitude, in tilt
  // and in zoom, now 15. Tilt is stored in the rotation message, yet a change of tilt alone must
  // not count as a rotation.
  maps_shared::geom::Camera moved = tilted;
  moved.mutable_location()->set_latitude(1);
  const CameraPositionDifferenceAttribute d = CompareCameraPositions(flat, 14, moved, 15);
  CHECK(d.location_changed);
  CHECK(d.zoomed_in);
  CHECK(d.tilt_increased);
  CHECK_FALSE(d.rotation_changed);
}

}  // namespace
}  // namespace vuvizar::labeler
