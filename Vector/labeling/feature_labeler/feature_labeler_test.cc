/*
 * Runs whole labeling passes over small synthetic scenes and checks the result each feature ends
 * with, the labels left on screen and what is carried from one pass to the next. World holds the
 * scene and turns it into jobs; each case adds features, hands a job to a Labeler and then asks
 * that Labeler for results and labels. Rank decides who is placed first, so the higher rank of two
 * colliding features is normally the one that shows. Cases that run several passes keep one
 * Labeler, because its cache and placement history are what they examine. The last case drives
 * SinglePassCache alone, without a World.
 */
#include "Vector/indoor/label_placement_candidate.h"
#include "Vector/labeling/feature_labeler/feature_labeler.h"
#include "Vector/labeling/feature_labeler/synthetic_feature_test_util.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_point_label.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <vector>

namespace feature_labeler_test {

using kvtcore::model::Alignment;
using kvtcore::model::Rectangle2D;
using kvtcore::model::Rectangle2f;
using kvtcore::vector::LabelableFeature;
using kvtcore::vector::Labeler;
using kvtcore::vector::LabelingJob;
using kvtcore::vector::RankMergingFeatureIterator;
using kvtcore::vector::RenderPointLabel;
using kvtcore::vector::testing::FlatCamera;
using kvtcore::vector::testing::MakeGroup;
using kvtcore::vector::testing::SyntheticFeature;

using FeaturePtr = std::shared_ptr<SyntheticFeature>;

// A 1000 x 1000 pixel view of world units 0..1000 at zoom 10. Features get a primary group of
// `size` (no label at all for width 0) and, with `secondary`, a secondary group of 30 x 10
// that may go right or left.
struct World {
  FeaturePtr Add(int32_t x, int32_t y, int16_t rank = 0, bool required = false,
                 Rectangle2f size = {0, 0, 40, 20}, bool counterfactual = false) {
    // The feature's address keys the sizes map and the excluded set, so the features vector must
    // keep it alive as long as the World.
    auto f = SyntheticFeature::Make(rank, required, counterfactual);
    f->center_ = {{x, y}};
    // Taken before the feature is appended, so it equals the feature's index: the first gets 0,
    // the second 1, and no two share a value.
    f->sort_code = features.size();
    sizes[f.get()] = size;
    features.push_back(f);
    return f;
  }

  // Builds a job over the given features, or over the whole scene when the list is empty, so a job
  // without features cannot be asked for this way. The job points at this World's camera and its
  // callbacks capture this World, so the World must stay in place and outlive each pass run with
  // the job. Camera changes stay at their default of 0, which makes each pass look like one with a
  // still camera.
  LabelingJob Job(std::vector<FeaturePtr> pass_features = {}) {
    if (pass_features.empty()) pass_features = features;
    LabelingJob job;
    job.iterator = std::make_shared<RankMergingFeatureIterator>();
    job.iterator->AddFeaturesOnRenderingThread(std::vector<RankMergingFeatureIterator::Feature>(
        pass_features.begin(), pass_features.end()));
    job.camera = &camera;
    job.viewport = Rectangle2f(0, 0, 1000, 1000);
    job.world_viewport_box = Rectangle2D(0, 0, 1000, 1000);
    job.prepare = [this](const LabelableFeature& feature, const Alignment*,
                         LabelingJob::Label* label, bool* changed) {
      *changed = false;
      // A label handed in from an earlier pass is left as it is, so labels_made counts real
      // constructions and shows whether the cache was used.
      if (*label != nullptr) return;
      const Rectangle2f size = sizes.at(&feature);
      // Leaving the label null is how a feature ends with result 1000. Only the width is looked
      // at.
      if (size.max_point().x == 0) return;
      ++labels_made;
      const auto& f = static_cast<const SyntheticFeature&>(feature);
      std::unique_ptr<kvtcore::vector::RenderLabelGroup> secondary;
      std::vector<Alignment> alternatives;
      if (f.has_secondary_group_) {
        secondary = MakeGroup({{30}}, 10);
        // The order matters: attachment 3, the right side, comes first and attachment 2, the left,
        // is the fallback. The cases on secondary groups check these two numbers.
        alternatives = {Alignment(1, 3, 1), Alignment(1, 2, 1)};
      }
      *label = RenderPointLabel::CreateLabel(
          {*f.center_}, 1, MakeGroup({{size.max_point().x}}, size.max_point().y),
          std::move(secondary), f.GetLabelPropertiesForLabelingThread().is_secondary_label_optional,
          std::move(alternatives), Alignment(1, 1, 1), {}, false, camera);
    };
    job.validate = [this](const LabelableFeature& feature) {
      // A nonzero value becomes the feature's result unchanged, so 6 here stands for whatever
      // reason a caller may have.
      return excluded.contains(&feature) ? 6 : 0;
    };
    return job;
  }

  FlatCamera camera;
  std::vector<FeaturePtr> features;
  std::map<const LabelableFeature*, Rectangle2f> sizes;
  std::set<const LabelableFeature*> excluded;
  int labels_made = 0;
};

TEST_CASE("a pass gives every feature its result: placed, overlapped, outside, culled, invalid") {
  World world;
  const auto placed = world.Add(100, 100, 5);
  const auto overlapped = world.Add(110, 100, 1);
  // At x 1030 with a width of 10, the box lies wholly beyond the viewport's right edge at 1000,
  // though its point is near enough to be a close call. The next feature is far outside instead,
  // and both end with 2.
  const auto off_screen = world.Add(1030, 500, 3, false, {0, 0, 10, 10});
  const auto far = world.Add(5000000, 0, 9);
  const auto zoomed_out = world.Add(300, 300, 8);
  // The camera is at zoom 10, below this minimum, which gives result 4.
  zoomed_out->min_zoom = 12;
  const auto unlabelable = world.Add(600, 600, 0, false, {0, 0, 0, 0});
  const auto excluded = world.Add(800, 800);
  world.excluded.insert(excluded.get());
  // Required labels are placed even over each other.
  const auto required_a = world.Add(500, 500, 0, true);
  const auto required_b = world.Add(505, 500, 0, true);

  Labeler labeler(0);
  const auto job = world.Job();
  const kvtcore::vector::LabelerTiming timing = labeler.RunLabelingPass(job);
  CHECK(timing.pass_count == 1);
  CHECK(timing.pass_time_ns >= timing.placement_time_ns);

  const std::pair<FeaturePtr, int32_t> expected[] = {
      {placed, 1},         {overlapped, 5}, {off_screen, 2}, {far, 2},        {zoomed_out, 4},
      {unlabelable, 1000}, {excluded, 6},   {required_a, 1}, {required_b, 1},
  };
  for (const auto& [feature, result] : expected) {
    CAPTURE(feature->rank);
    CHECK(labeler.GetLabelingResultForFeature(feature) == result);
    // A label can be looked up exactly when the result is 1; a label that was built but then
    // rejected is not handed out.
    CHECK((labeler.GetLabelForFeature(feature.get()) != nullptr) == (result == 1));
  }
  // One ordinary label and the two required ones that cover each other.
  CHECK(labeler.GetLabels().size() == 3);

  // A new Labeler starts with an empty cache. The first one already holds a label for this
  // feature, so it could not show what happens when there is none and none may be made.
  Labeler no_creation(0);
  auto strict = world.Job({placed});
  strict.labels_may_be_created = false;
  no_creation.RunLabelingPass(strict);
  CHECK(no_creation.GetLabelingResultForFeature(placed) == 17);
}

// A label of another kind than a point label: one fixed screen box, no secondary group.
class BoxLabel final : public kvtcore::vector::LabelPlacementCandidate {
 public:
  // The box is held by shared pointer so that Bounds can hand out the same region on each call,
  // and a caller's copy stays valid even after the label is gone.
  explicit BoxLabel(Rectangle2f box) : box_(std::make_shared<Rectangle2f>(box)) {}
  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override { return {box_}; }
  // Null is allowed here: the Labeler finds the feature of a label through its own maps, not by
  // asking the label.
  const LabelableFeature* labelable_feature() const override { return nullptr; }

 private:
  std::shared_ptr<Rectangle2f> box_;
};

TEST_CASE("labels of any kind are placed by their regions alone") {
  World world;
  const auto placed = world.Add(100, 100, 5);
  // Its box is 120..160 by 110..130 and the first one is 100..140 by 100..120, so they share
  // 120..140 by 110..120 and the lower rank loses.
  const auto overlapped = world.Add(120, 110, 1);
  const auto off_screen = world.Add(1100, 100, 3);
  auto job = world.Job();
  job.prepare = [](const LabelableFeature& feature, const Alignment*, LabelingJob::Label* label,
                   bool* changed) {
    *changed = false;
    if (*label != nullptr) return;
    const auto& f = static_cast<const SyntheticFeature&>(feature);
    const float x = f.center_->x(), y = f.center_->y();
    *label = std::make_shared<BoxLabel>(Rectangle2f(x, y, x + 40, y + 20));
  };
  Labeler labeler(0);
  labeler.RunLabelingPass(job);
  CHECK(labeler.GetLabelingResultForFeature(placed) == 1);
  CHECK(labeler.GetLabelingResultForFeature(overlapped) == 5);
  CHECK(labeler.GetLabelingResultForFeature(off_screen) == 2);
  REQUIRE(labeler.GetLabelForFeature(placed.get()) != nullptr);
  CHECK(labeler.GetLabelForFeature(placed.get())->BoundingBox() == Rectangle2f(100, 100, 140, 120));
  // The same job again keeps the label it placed.
  const auto shown = labeler.GetLabelForFeature(placed.get());
  // The job still holds the iterator the first pass went through, so a second pass must be able to
  // start over from it.
  labeler.RunLabelingPass(job);
  CHECK(labeler.GetLabelForFeature(placed.get()) == shown);
}

TEST_CASE("a label shown only to be logged never hides a real one, but a real one hides it") {
  World world;
  const Rectangle2f size(0, 0, 40, 20);
  // Rank 9 puts this label in the tree before the real one of rank 5 is tested, so the real one
  // passes only because counterfactual labels are ignored. The second pair turns the order round.
  const auto logged_first = world.Add(100, 100, 9, false, size, /*counterfactual=*/true);
  const auto real_over_it = world.Add(110, 100, 5);
  const auto real_first = world.Add(500, 500, 9);
  const auto logged_over_it = world.Add(510, 500, 5, false, size, /*counterfactual=*/true);
  Labeler labeler(0);
  labeler.RunLabelingPass(world.Job());
  CHECK(labeler.GetLabelingResultForFeature(logged_first) == 1);
  CHECK(labeler.GetLabelingResultForFeature(real_over_it) == 1);
  CHECK(labeler.GetLabelingResultForFeature(real_first) == 1);
  CHECK(labeler.GetLabelingResultForFeature(logged_over_it) == 5);

  // Asked afterwards, of the labels placed: the same rule, over all of a label's regions.
  const auto logged = labeler.GetLabelForFeature(logged_first.get());
  const auto real = labeler.GetLabelForFeature(real_over_it.get());
  REQUIRE(logged != nullptr);
  REQUIRE(real != nullptr);
  // This label was placed first and met nothing then; the question is now asked against the
  // finished pass, where the real label lies over it.
  CHECK(labeler.IsLabelOverlappingOtherLabels(logged));
  CHECK_FALSE(labeler.IsLabelOverlappingOtherLabels(real));
  // The label that would have met this one got result 5 and was never placed. A label's own box
  // does not count against it either.
  CHECK_FALSE(labeler.IsLabelOverlappingOtherLabels(labeler.GetLabelForFeature(real_first.get())));
}

TEST_CASE("a still camera keeps hidden labels hidden; the same job keeps the same labels") {
  World world;
  const auto shown = world.Add(100, 100, 5);
  const auto hidden = world.Add(110, 100, 1);
  Labeler labeler(0);
  labeler.RunLabelingPass(world.Job());
  const auto label = labeler.GetLabelForFeature(shown.get());
  REQUIRE(label != nullptr);
  CHECK(world.labels_made == 2);

  labeler.RunLabelingPass(world.Job());
  CHECK(labeler.GetLabelForFeature(shown.get()) == label);
  CHECK(world.labels_made == 2);  // the overlapped one's label came from the cache
  // The shown label left: with the camera still, the other is not tried again.
  labeler.RunLabelingPass(world.Job({hidden}));
  CHECK(labeler.GetLabelingResultForFeature(hidden) == 14);
  CHECK(labeler.GetLabels().empty());

  // Doctest runs the whole case again for each subcase, so both start from a fresh World that has
  // gone through the three passes above.
  SUBCASE("forced full coverage tries it, once") {
    labeler.set_force_full_coverage(true);
    labeler.RunLabelingPass(world.Job({hidden}));
    CHECK(labeler.GetLabelingResultForFeature(hidden) == 1);
  }
  SUBCASE("without hysteresis every feature is tried each pass") {
    // Needs its own two passes: the first hides the feature behind the other, the second drops
    // that other one.
    Labeler plain(Labeler::kHysteresisOff);
    plain.RunLabelingPass(world.Job());
    plain.RunLabelingPass(world.Job({hidden}));
    CHECK(plain.GetLabelingResultForFeature(hidden) == 1);
  }
}

TEST_CASE("secondary groups move to a free side, or hide when optional") {
  World world;
  // Rank 9 places the blockers before the rank 5 features, so their boxes are already in the tree
  // when a side is searched.
  const auto blocker = world.Add(160, 100, 9, false, {0, 0, 60, 40});
  const auto movable = world.Add(100, 100, 5);
  movable->has_secondary_group_ = true;
  const auto optional = world.Add(500, 100, 5);
  optional->has_secondary_group_ = true;
  // Must be set before the pass, since the label reads this property when it is created.
  optional->UpdateLabelProperties([](kvtcore::vector::LabelProperties* p) {
    p->is_secondary_label_optional = true;
    return true;
  });
  // With boxes centred on their points, the optional feature spans 480..520 and its neighbours
  // 410..470 and 530..590. That leaves 10 pixels on each side for a group 30 wide, so neither side
  // fits, while the primary group still does.
  const auto boxed_in_right = world.Add(560, 100, 9, false, {0, 0, 60, 40});
  const auto boxed_in_left = world.Add(440, 100, 9, false, {0, 0, 60, 40});

  Labeler labeler(0);
  labeler.RunLabelingPass(world.Job());
  const auto label = labeler.GetLabelForFeature(movable.get());
  REQUIRE(label != nullptr);
  CHECK(label->IsSecondaryGroupVisible());
  REQUIRE(label->GetCurrentSecondaryAlignment() != nullptr);
  // The right side was taken.
  CHECK(label->GetCurrentSecondaryAlignment()->horizontal_attachment() == 2);
  const auto hidden_secondary = labeler.GetLabelForFeature(optional.get());
  REQUIRE(hidden_secondary != nullptr);
  CHECK_FALSE(hidden_secondary->IsSecondaryGroupVisible());
  CHECK(labeler.GetLabelingResultForFeature(blocker) == 1);
  CHECK(labeler.GetLabelingResultForFeature(boxed_in_right) == 1);
  CHECK(labeler.GetLabelingResultForFeature(boxed_in_left) == 1);
}

TEST_CASE("a label with no free side is left at the side its search began with, pass after pass") {
  // Left at the last side tried, each failed search would begin the next one elsewhere, so that
  // where a label lands would follow how many passes ran before.
  World world;
  const auto boxed = world.Add(500, 100, 5);
  // The secondary group is not optional here, so when both sides are blocked the whole label fails
  // with 5 instead of hiding the group.
  boxed->has_secondary_group_ = true;
  world.Add(560, 100, 9, false, {0, 0, 60, 40});
  world.Add(440, 100, 9, false, {0, 0, 60, 40});
  // With hysteresis on, a still camera could leave the feature untried (14) in the second pass,
  // and no second search would happen.
  Labeler labeler(Labeler::kHysteresisOff);
  LabelingJob::Label boxed_label;
  for (int pass = 0; pass < 2; ++pass) {
    CAPTURE(pass);
    LabelingJob job = world.Job();
    // The original callback is copied into the lambda before job.prepare is replaced; calling
    // job.prepare from inside would recurse without end. The wrapper is needed because a rejected
    // label cannot be fetched from the Labeler, and the shared pointer kept here shows the side it
    // was left at after the pass.
    job.prepare = [&, prepare = job.prepare](const kvtcore::vector::LabelableFeature& feature,
                                             const Alignment* alignment, LabelingJob::Label* label,
                                             bool* changed) {
      prepare(feature, alignment, label, changed);
      if (&feature == boxed.get()) boxed_label = *label;
    };
    labeler.RunLabelingPass(job);
    CHECK(labeler.GetLabelingResultForFeature(boxed) == 5);
    REQUIRE(boxed_label != nullptr);
    REQUIRE(boxed_label->GetCurrentSecondaryAlignment() != nullptr);
    // The first of the two sides, where every search began.
    CHECK(boxed_label->GetCurrentSecondaryAlignment()->horizontal_attachment() == 3);
  }
}

TEST_CASE("one representation of a place shows: the preferred one, the other gets result 10") {
  World world;
  const auto plain = world.Add(100, 100);
  plain->multi_representation_id_ = 7;
  plain->preference_ = 1;
  plain->secondary_key_ = "0,1";
  // The two are 300 units apart and equal in rank, so neither overlap nor rank decides: only the
  // shared id 7 links them, and preference 5 beats 1 although the other was added first.
  const auto preferred = world.Add(400, 400);
  preferred->multi_representation_id_ = 7;
  preferred->preference_ = 5;
  preferred->secondary_key_ = "0,2";
  Labeler labeler(0);
  labeler.RunLabelingPass(world.Job());
  CHECK(labeler.GetLabelingResultForFeature(preferred) == 1);
  CHECK(labeler.GetLabelingResultForFeature(plain) == 10);
  CHECK(labeler.GetLabels().size() == 1);
}

TEST_CASE("the label cache keeps an entry for one pass without use, within its limit") {
  kvtcore::vector::SinglePassCache<int, int> cache(2);
  CHECK(cache.SetValue(1, 10));
  CHECK(cache.SetValue(2, 20));
  CHECK_FALSE(cache.SetValue(3, 30));  // full, and 3 was not there before
  CHECK_FALSE(cache.HasKey(3));
  cache.NextPass();
  // Reading moves entry 1 into the current map, while 2 stays behind in the previous one and is
  // lost at the next NextPass.
  CHECK(cache.GetValue(1) == 10);  // used: carried into this pass
  cache.NextPass();
  CHECK(cache.GetValue(1) == 10);
  // A missing key yields a default value, so 0 here cannot be told from a stored 0; HasKey makes
  // that difference.
  CHECK(cache.GetValue(2) == 0);  // a pass without use dropped it
  CHECK(cache.SetValue(3, 30));
  CHECK_FALSE(cache.SetValue(4, 40));
  cache.NextPass();
  CHECK(cache.GetValue(1) == 10);
  // The current map now holds 1 and 5, which is the limit of 2, while 3 remains only in the
  // previous map.
  CHECK(cache.SetValue(5, 50));
  // Full: an entry of the previous pass is still updated in place, but not carried over.
  CHECK_FALSE(cache.SetValue(3, 33));
  // Read from the previous map without being carried over, as there is no room, so the next
  // NextPass drops it.
  CHECK(cache.GetValue(3) == 33);
  cache.NextPass();
  CHECK_FALSE(cache.HasKey(3));
  kvtcore::vector::SinglePassCache<int, int> unlimited(-1);
  for (int i = 0; i < 100; ++i) CHECK(unlimited.SetValue(i, i));
}

}  // namespace feature_labeler_test
