/*
 * Checks the path of candidate features up to placement: the two culls, the comparison that orders
 * features, and the iterator that merges batches and walks them in that order. The cull and
 * comparison tests vary one property at a time on otherwise equal synthetic features, and a
 * randomized test then holds the iterator to the comparison. The iterator has a fixed phase order,
 * which the last tests follow and then break on purpose: add and cull for the rendering thread,
 * move, add and cull for the labeling thread, walk, and reset before changing the contents or
 * walking again.
 */
#include "Vector/labeling/feature_labeler/candidate_outcome.h"
#include "Vector/labeling/feature_labeler/placement_result_tracker.h"
#include "Vector/labeling/feature_labeler/rank_merging_feature_iterator.h"
#include "Vector/labeling/feature_labeler/synthetic_feature_test_util.h"
#include "renderer/report_recorder_test_util.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace feature_iterator_test {

using kvtcore::model::Rectangle2D;
using kvtcore::renderer::ReportRecorder;
using kvtcore::vector::CandidateCullParams;
using kvtcore::vector::KVTGetCandidateOutcomeForFinalCull;
using kvtcore::vector::KVTGetCandidateOutcomeForInitialCull;
using kvtcore::vector::LabelableFeature;
using kvtcore::vector::PlacementResultTracker;
using kvtcore::vector::RankMergingFeatureIterator;
using kvtcore::vector::testing::SyntheticFeature;

using Features = std::vector<RankMergingFeatureIterator::Feature>;

// Leaves the iterator at its end, so a second walk needs Reset() first. The returned pointers own
// nothing: the caller has to keep the features alive.
std::vector<LabelableFeature*> Walk(RankMergingFeatureIterator& it) {
  std::vector<LabelableFeature*> out;
  while (it.HasNext()) out.push_back(it.Next().get());
  return out;
}

TEST_CASE("culling outcomes: near the viewport, tilt, zoom range, style and filters") {
  const Rectangle2D viewport(0, 0, 1000, 1000);
  CandidateCullParams params;
  // The filter looks only at rank, so a case opts in to being filtered by setting rank 99 and the
  // others pass.
  params.rejected_by_feature_filters = [](const LabelableFeature& f) { return f.rank == 99; };

  struct Case {
    const char* name;
    // A plain function pointer is enough because the setups capture nothing.
    void (*setup)(SyntheticFeature&);
    float zoom;
    double viewing_angle;
    // Expected results of the two culls, which run independently here: "far" gets 2 from the first
    // and still 0 from the second, which does not look at the position.
    int32_t initial, final;
  };
  // At zoom 10 a tile is 2^20 units: the initial square reaches 2^19 around the center.
  const Case cases[] = {
      {"near", [](SyntheticFeature& f) { f.center_ = {{500, 500}}; }, 10, 0, 0, 0},
      {"no center", [](SyntheticFeature&) {}, 10, 0, 0, 0},
      {"far", [](SyntheticFeature& f) { f.center_ = {{1600000, 0}}; }, 10, 0, 2, 0},
      {"tilted", [](SyntheticFeature& f) { f.hide_when_tilted_ = true; }, 10, 0.35, 0, 3},
      {"20 degrees is not past", [](SyntheticFeature& f) { f.hide_when_tilted_ = true; }, 10,
       0.3490658503988659, 0, 0},
      {"below min zoom", [](SyntheticFeature& f) { f.min_zoom = 11; }, 10.9f, 0, 0, 4},
      {"at max zoom", [](SyntheticFeature& f) { f.max_zoom = 10; }, 10, 0, 0, 4},
      {"min at tile max", [](SyntheticFeature& f) { f.min_zoom = 8, f.tile_max_zoom = 8; }, 10, 0,
       0, 4},
      {"styled off",
       [](SyntheticFeature& f) {
         // Without a valid style the final cull returns 0 before it asks about styling, as the "no
         // style to check" case shows. At 10.7 only zoom 10 is asked, since 0.7 is below three
         // quarters.
         f.valid_style_ = true;
         f.styled_off_at_ = {10};
       },
       10.7f, 0, 0, 15},
      {"styled on three quarters into the level",
       [](SyntheticFeature& f) {
         // Same style as the case before, but the fraction 0.75 reaches the threshold, so zoom 11
         // is asked too; it is not in the list and the feature is kept.
         f.valid_style_ = true;
         f.styled_off_at_ = {10};
       },
       10.75f, 0, 0, 0},
      {"no style to check", [](SyntheticFeature& f) { f.styled_off_at_ = {10}; }, 10, 0, 0, 0},
      {"filtered",
       [](SyntheticFeature& f) {
         // The filters come after the valid-style check, so rank 99 alone would give 0.
         f.valid_style_ = true;
         f.rank = 99;
       },
       10, 0, 0, 12},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A fresh feature per case, so that no setup leaks into the next one.
    auto f = SyntheticFeature::Make();
    c.setup(*f);
    params.viewing_angle = c.viewing_angle;
    // A margin factor of 0 counts as 1. In the "far" case the square's left edge is 1600000 -
    // 524288 = 1075712, well past the viewport's right edge at 1000.
    CHECK(KVTGetCandidateOutcomeForInitialCull(f.get(), viewport, params, c.zoom, 0) == c.initial);
    CHECK(KVTGetCandidateOutcomeForFinalCull(f.get(), viewport, params, c.zoom, 0) == c.final);
  }
  SUBCASE("a wider margin keeps a far feature") {
    auto f = SyntheticFeature::Make();
    f->center_ = {{1600000, 0}};
    // With factor 4 the square reaches 4 * 524288 = 2097152 units each way, so its left edge is at
    // -497152 and it covers the viewport.
    CHECK(KVTGetCandidateOutcomeForInitialCull(f.get(), viewport, params, 10, 4) == 0);
  }
  CHECK(KVTGetCandidateOutcomeForInitialCull(nullptr, viewport, params, 10, 1) == 0);
  CHECK(KVTGetCandidateOutcomeForFinalCull(nullptr, viewport, params, 10, 1) == 0);
}

// The update only queues the change; the second call makes it visible to the labeling thread's
// properties, which is where the comparison has to find it.
void MakeRequired(SyntheticFeature& f, bool without_clobbering, bool optional) {
  f.UpdateLabelProperties([&](kvtcore::vector::LabelProperties* p) {
    p->is_required = true;
    p->is_required_without_clobbering = without_clobbering;
    p->is_secondary_label_optional = optional;
    return true;
  });
  f.ApplyPendingPropertyChangesOnLabelingThread();
}

TEST_CASE("the labeling order: required, clobbering, rank, promotion, z, sort code, preference") {
  struct Case {
    const char* name;
    void (*first)(SyntheticFeature&);  // makes a feature that goes first
  };
  const Case cases[] = {
      {"required", [](SyntheticFeature& f) { MakeRequired(f, false, false); }},
      {"rank", [](SyntheticFeature& f) { f.rank = 1; }},
      {"promoted", [](SyntheticFeature& f) { f.is_promoted = true; }},
      {"z grade", [](SyntheticFeature& f) { f.z_order.first = 1; }},
      {"z within grade", [](SyntheticFeature& f) { f.z_order.second = 1; }},
      {"sort code", [](SyntheticFeature& f) { f.sort_code = 1; }},
      {"preference", [](SyntheticFeature& f) { f.preference_ = 1; }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // The two start out equal in the fields compared, so the one field the case sets is what must
    // decide.
    auto a = SyntheticFeature::Make(), b = SyntheticFeature::Make();
    c.first(*a);
    // Both directions are checked, as a comparison that answered true both ways would be no order
    // at all.
    CHECK(kvtcore::vector::CompareByLabelingOrder(*a, *b));
    CHECK_FALSE(kvtcore::vector::CompareByLabelingOrder(*b, *a));
  }
  SUBCASE("among required features, clobbering and a needed secondary group go first") {
    auto a = SyntheticFeature::Make(), b = SyntheticFeature::Make(), c = SyntheticFeature::Make();
    // The arguments are without_clobbering and optional. The first feature may clobber but has an
    // optional secondary group, the second is the reverse, and the third both clobbers and needs
    // its secondary group.
    MakeRequired(*a, false, true);
    MakeRequired(*b, true, false);
    MakeRequired(*c, false, false);
    // Clobbering is weighed before the secondary group, so the first wins although its group is
    // optional. In the next check both clobber, and the needed group decides.
    CHECK(kvtcore::vector::CompareByLabelingOrder(*a, *b));
    CHECK(kvtcore::vector::CompareByLabelingOrder(*c, *a));
  }
  SUBCASE("a point goes before another feature, whatever their preferences and addresses") {
    for (const int preference : {-5, 0, 5}) {
      CAPTURE(preference);
      auto a = SyntheticFeature::Make(), b = SyntheticFeature::Make();
      a->preference_ = preference;
      b->point_ = false;
      // Higher than each preference tried for the point: preference ranks points among themselves
      // and never lifts another feature above a point.
      b->preference_ = 9;
      CHECK(kvtcore::vector::CompareByLabelingOrder(*a, *b));
      CHECK_FALSE(kvtcore::vector::CompareByLabelingOrder(*b, *a));
    }
  }
  SUBCASE("two points and another feature, equal in every other step, order without a cycle") {
    // Were a point and another feature settled by address, each of these would go before the
    // next: a cycle.
    Features f;
    for (int i = 0; i < 3; ++i) f.push_back(SyntheticFeature::Make());
    // Sorts the pointers themselves, so f[0] has the lowest address and f[2] the highest.
    std::sort(f.begin(), f.end());
    auto* const low = static_cast<SyntheticFeature*>(f[0].get());
    auto* const middle = static_cast<SyntheticFeature*>(f[1].get());
    auto* const high = static_cast<SyntheticFeature*>(f[2].get());
    // Full ties go to the higher address. By preference low precedes high; were the kinds settled
    // by address, high would precede middle and middle would precede low, closing the loop.
    // Placing points first gives low, high, middle.
    low->preference_ = 5;
    middle->point_ = false;
    high->preference_ = 1;
    const auto before = [](const auto& x, const auto& y) {
      return kvtcore::vector::CompareByLabelingOrder(*x, *y);
    };
    for (const auto& x : f) {
      // std::sort needs a strict order. Nothing may precede itself, and with the transitivity
      // check below this also rules out two features each preceding the other.
      CHECK_FALSE(before(x, x));
      for (const auto& y : f) {
        for (const auto& z : f) {
          if (before(x, y) && before(y, z)) CHECK(before(x, z));
        }
      }
    }
    CHECK(before(f[0], f[2]));
    CHECK(before(f[2], f[1]));
  }
}

TEST_CASE("the iterator walks features in the order the feature comparison gives") {
  // Few distinct values per field, negative ones among them, so that ties reach every later
  // rule and signed fields cross zero; a second batch merged in on the labeling thread, one
  // feature in both; points and other features mixed, so that ties reach the preference among
  // points and the points' place before the others.
  std::mt19937 rng(3);
  // Gives 0 to n - 1. The fixed seed does not fix the addresses, which settle the last ties, but
  // both sides of the final comparison see the same ones.
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  Features first, second;
  for (int i = 0; i < 300; ++i) {
    // Ranks are -1, 0 or 1, so 300 features are sure to share ranks.
    auto f = SyntheticFeature::Make(int16_t(pick(3) - 1));
    if (pick(4) == 0) MakeRequired(*f, pick(2) == 1, pick(2) == 1);
    f->is_promoted = pick(2) == 1;
    f->z_order = {pick(2) - 1, uint32_t(pick(2))};
    f->sort_code = uint64_t(pick(2));
    f->preference_ = pick(2);
    f->point_ = pick(3) != 0;
    (i % 3 == 0 ? second : first).push_back(f);
  }
  // Present in both batches, this feature must still be walked once.
  second.push_back(first.front());
  // The first batch is handed over with the move, the second is added after it, so the walk has to
  // interleave two separately added batches.
  RankMergingFeatureIterator it;
  it.AddFeaturesOnRenderingThread(first);
  it.MoveToLabelingThread();
  it.AddFeaturesOnLabelingThread(second);

  std::vector<LabelableFeature*> expected;
  for (const Features* batch : {&first, &second}) {
    for (const auto& f : *batch) expected.push_back(f.get());
  }
  // The address settles full ties, so only a feature and itself compare as equal. The duplicate
  // therefore ends up next to its twin, which is what std::unique needs to drop it.
  std::sort(expected.begin(), expected.end(), [](LabelableFeature* a, LabelableFeature* b) {
    return kvtcore::vector::CompareByLabelingOrder(*a, *b);
  });
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  CHECK(Walk(it) == expected);
}

TEST_CASE("features are walked in labeling order, culled ones recorded and dropped") {
  auto low = SyntheticFeature::Make(1);
  auto high = SyntheticFeature::Make(5);
  auto required = SyntheticFeature::Make(0, true);
  auto promoted = SyntheticFeature::Make(1);
  promoted->is_promoted = true;
  // Ranks 9 and 8 would put this feature and the next ahead of the other optional ones, so a cull
  // that failed to drop them would show in the walk.
  auto far = SyntheticFeature::Make(9);
  far->center_ = {{100000000, 0}};
  auto off = SyntheticFeature::Make(8);
  // Above the zoom of 10 used below, so only the final cull, which checks zoom ranges, drops it.
  off->min_zoom = 12;
  // Required by a change that arrives before the move: it takes effect then.
  auto late = SyntheticFeature::Make(0);
  late->UpdateLabelProperties([](kvtcore::vector::LabelProperties* p) {
    p->is_required = true;
    return true;
  });

  RankMergingFeatureIterator it;
  PlacementResultTracker tracker(true);
  // The null entry must vanish as well: the expected walk holds no null.
  it.AddFeaturesOnRenderingThread(Features{low, high, required, far, promoted, off, late, nullptr});
  // Has to come before the move. Features without a center are kept, so only the far one is
  // dropped here.
  it.PerformInitialFeatureCulling(Rectangle2D(0, 0, 1000, 1000), {}, 10, 1, &tracker);
  CHECK(tracker.GetCurrResultForExactCandidate(far) == 2);
  it.MoveToLabelingThread();
  it.PerformFinalFeatureCulling(Rectangle2D(0, 0, 1000, 1000), {}, 10, 1, &tracker);
  CHECK(tracker.GetCurrResultForExactCandidate(off) == 4);

  // Required first (the two by address, higher first), then rank, then promoted.
  std::vector<LabelableFeature*> expected = {required.get(), late.get()};
  if (late.get() > required.get()) std::swap(expected[0], expected[1]);
  // Rank 5 comes first; the other two share rank 1, and promotion decides between them.
  expected.insert(expected.end(), {high.get(), promoted.get(), low.get()});
  CHECK(Walk(it) == expected);
  CHECK_FALSE(it.HasNext());
  it.Reset();
  // Resetting rewinds to the first feature that survived; it does not bring culled ones back.
  CHECK(it.HasNext());
  CHECK(it.Peek().get() == expected[0]);
}

TEST_CASE("misuse of the phase order is reported with its text and changes nothing") {
  ReportRecorder recorder;
  RankMergingFeatureIterator it;
  auto a = SyntheticFeature::Make(2);
  auto b = SyntheticFeature::Make(1);
  // Reported and dropped, not queued: the same feature is added properly two lines below.
  it.AddFeaturesOnLabelingThread(Features{a});  // before the move
  it.PerformFinalFeatureCulling(Rectangle2D(0, 0, 1, 1), {}, 10, 1, nullptr);
  it.AddFeaturesOnRenderingThread(Features{a});
  it.MoveToLabelingThread();
  it.MoveToLabelingThread();
  it.PerformInitialFeatureCulling(Rectangle2D(0, 0, 1, 1), {}, 10, 1, nullptr);
  it.AddFeaturesOnRenderingThread(Features{b});  // after the move: reported, still taken as pending
  // This starts the walk, and from here until Reset() the contents are locked, so the three
  // changes that follow are each reported and refused.
  CHECK(it.Next() == a);
  it.AddFeaturesOnLabelingThread(Features{b});
  it.UpdateFeature(a, b);
  it.RemoveFeature(a);
  // The whole list is compared, so a missing, extra or reordered report fails, not just a wrong
  // text.
  CHECK(recorder.messages() == std::vector<std::string>{
                                   "Cannot call until MoveToLabelingThread() has been called.",
                                   "Call after MoveToLabelingThread()",
                                   "Do not call MoveToLabelingThread() multiple times.",
                                   "Call prior to MoveToLabelingThread()",
                                   "Cannot call after MoveToLabelingThread() has been called.",
                                   "Cannot add more features after Next() has been called",
                                   "Cannot update features after Next() has been called",
                                   "Cannot remove features after Next() has been called.",
                               });
  it.Reset();
  // Only the first feature is left: the late one stayed pending, as no successful move followed,
  // and its second addition was refused.
  CHECK(Walk(it) == std::vector<LabelableFeature*>{a.get()});

  SUBCASE("once reset, the contents may change again") {
    // The walk above reached the end, which still counts as having started; without this reset the
    // update would be refused again.
    it.Reset();
    it.UpdateFeature(a, b);
    it.Reset();
    CHECK(Walk(it) == std::vector<LabelableFeature*>{b.get()});
    it.Reset();
    it.RemoveFeature(b);
    CHECK_FALSE(it.HasNext());
  }
}

}  // namespace feature_iterator_test
