/*
 * Runs the splitter against a real repository holding one bundle and follows alternates by address
 * and id over repeated splits. Equal pointers show that an object was reused; ids counted up from
 * 100 show how many were newly made. The tests own the primary candidates, the bundle owns the
 * alternates, and each split takes back what the previous one left there.
 */
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_bounds.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/multiple_representations_splitter.h"

#include <doctest/doctest.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;

const LabelCandidateBundleId kSplitBundle(4);

struct SplitFixture {
  SplitFixture() {
    // The bundle starts without candidates, since the splitter only looks it up by id and stores
    // alternates in it.
    repository.AddBundle(std::make_unique<LabelCandidateBundle>(LabelCandidates(), kSplitBundle));
  }

  // A point label offering the representations `offered`; only those in `placeable` have the
  // zoom window an alternate needs.
  std::unique_ptr<PointLabelCandidate> Point(int64_t id, std::initializer_list<int> offered,
                                             std::initializer_list<int> placeable) {
    auto op = std::make_shared<LabelRenderOp>();
    op->mutable_point_position();
    for (int tag : offered) op->add_alternate_representation()->set_representation_tag(tag);
    for (int tag : placeable) {
      auto* zooms = op->add_representation_placement_instruction();
      zooms->set_representation_tag(tag);
      zooms->set_min_zoom_eighths(8);
    }
    RenderOpInfo::Params p;
    // Points into the operation and is taken before the shared pointer is moved below. The move
    // does not relocate the operation, so the pointer holds while the operation lives.
    p.primary_group = &op->primary();
    p.label_candidate_bundle_id = kSplitBundle;
    p.position = Vec3d(1, 2, 0);
    p.label_render_op = std::move(op);
    return std::make_unique<PointLabelCandidate>(&options, LabelCandidateId(id), PlacedLabelId(id),
                                                 RenderOpInfo(std::move(p)),
                                                 PointLabelCandidate::Options{});
  }
  std::vector<LabelCandidate*> Split(std::vector<LabelCandidate*> input) {
    return splitter.SplitMultipleRepresentations(std::move(input), repository);
  }
  // Counting has to empty the bundle, so the alternates are put back afterwards; without that the
  // next split would find none to reuse.
  size_t AlternatesInBundle() {
    auto released =
        repository.GetBundle(kSplitBundle)->ReleaseAlternateRepresentationLabelCandidates();
    const size_t n = released.size();
    for (auto& c : released) {
      repository.GetBundle(kSplitBundle)->AddAlternateRepresentationLabelCandidate(std::move(c));
    }
    return n;
  }

  LabelerOptions options;
  // Starts above the ids the tests choose by hand (1, 2, 8, 9), so a drawn id cannot be mistaken
  // for a primary's. It is declared before the splitter because members are initialised in
  // declaration order.
  std::shared_ptr<IdCounter<LabelCandidateId>> ids =
      std::make_shared<IdCounter<LabelCandidateId>>(LabelCandidateId(100));
  MultipleRepresentationsSplitter splitter{ids};
  LabelCandidateBundleRepository repository;
};

TEST_CASE("splitting twice gives the same alternates and ids; other candidates pass unchanged") {
  SplitFixture f;
  // Tag 3 is offered but has no zoom window: its alternate fails and is skipped.
  auto multi = f.Point(1, {2, 3, 5}, {2, 5});
  auto plain = f.Point(2, {}, {});
  auto op = std::make_shared<LabelRenderOp>();
  op->add_alternate_representation()->set_representation_tag(2);
  // Its operation offers tag 2 as well, so only its not being a point candidate keeps it from
  // being split.
  TestLabelCandidate not_a_point(&f.options, LabelCandidateId(9),
                                 RenderOpInfo(TestLabelCandidate::Facts(op)));

  const std::vector<LabelCandidate*> input = {plain.get(), multi.get(), &not_a_point};
  const std::vector<LabelCandidate*> first = f.Split(input);
  REQUIRE(first.size() == 5);
  CHECK(std::vector<LabelCandidate*>(first.begin(), first.begin() + 3) == input);
  CHECK(first[3]->GetId() == LabelCandidateId(100));
  CHECK(first[3]->GetRenderOpInfo().MultiRepresentationTag() == 2);
  // Tags 2, 3 and 5 give ids 100 and 101: the failed tag 3 draws no id.
  CHECK(first[4]->GetId() == LabelCandidateId(101));
  CHECK(first[4]->GetRenderOpInfo().MultiRepresentationTag() == 5);
  CHECK(first[4]->GetPrimaryRepresentationId() == LabelCandidateId(1));

  const std::vector<LabelCandidate*> second = f.Split(input);
  // Compares addresses, so the alternates must be the same objects and not equal copies.
  CHECK(second == first);
  CHECK(f.ids->Next() == LabelCandidateId(102));  // nothing drawn by the second split
  CHECK(f.AlternatesInBundle() == 2);
}

TEST_CASE("an alternate lives while its primary keeps its id and its tag is still offered") {
  SplitFixture f;
  // Tag 7 has a zoom window but is not offered, so it gives no alternate yet: the list is the
  // primary plus tags 2 and 5.
  auto before = f.Point(1, {2, 5}, {2, 5, 7});
  const std::vector<LabelCandidate*> first = f.Split({before.get()});
  REQUIRE(first.size() == 3);
  const LabelCandidate* kept = first[1];

  // The same label rebuilt: tag 5 gone, tag 7 new.
  auto after = f.Point(1, {2, 7}, {2, 5, 7});
  const std::vector<LabelCandidate*> second = f.Split({after.get()});
  REQUIRE(second.size() == 3);
  CHECK(second[1] == kept);
  CHECK(second[2]->GetRenderOpInfo().MultiRepresentationTag() == 7);
  // 100 and 101 went to tags 2 and 5 in the first split; the id of the dropped tag 5 is not used
  // again.
  CHECK(second[2]->GetId() == LabelCandidateId(102));
  CHECK(f.AlternatesInBundle() == 2);

  // A new primary id takes none of the pooled alternates.
  auto renumbered = f.Point(8, {2}, {2});
  const std::vector<LabelCandidate*> third = f.Split({renumbered.get()});
  REQUIRE(third.size() == 2);
  // The old alternate stays in the pool until the split returns, so the new one cannot have taken
  // over its address.
  CHECK(third[1] != kept);
  CHECK(third[1]->GetId() == LabelCandidateId(103));
  // The alternates for tags 2 and 7 of primary 1 were left unclaimed and destroyed.
  CHECK(f.AlternatesInBundle() == 1);
}

TEST_CASE("a repeated candidate gets an alternate per occurrence") {
  SplitFixture f;
  auto multi = f.Point(1, {2}, {2});
  // Only leaves alternate 100 in the bundle for the next split to find.
  f.Split({multi.get()});
  const std::vector<LabelCandidate*> twice = f.Split({multi.get(), multi.get()});
  REQUIRE(twice.size() == 4);
  CHECK(twice[2]->GetId() == LabelCandidateId(100));  // the pooled one, to the first occurrence
  CHECK(twice[3]->GetId() == LabelCandidateId(101));
}

}  // namespace
}  // namespace vuvizar::labeler
