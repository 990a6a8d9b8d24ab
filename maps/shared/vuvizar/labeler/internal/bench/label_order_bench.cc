// The per-pass sort of a busy view: 2,000 label candidates (mixed ranks, some required, several
// bundles) put into the engine's total order, against std::sort of their (rank, id) pairs. Both
// sort a fresh copy of the same shuffled input on every run.

#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using vuvizar::labeler::LabelCandidate;
using vuvizar::labeler::LabelCandidateBundleId;
using vuvizar::labeler::LabelCandidateId;
using vuvizar::labeler::LabelerOptions;
using vuvizar::labeler::LabelPtrComparator;
using vuvizar::labeler::RenderOpInfo;
using vuvizar::labeler::TestLabelCandidate;

TEST_CASE("sorting a pass's candidates") {
  constexpr int kCandidates = 2000;
  // The fixed seed repeats the same candidates from run to run on a given standard library, so
  // timings stay comparable.
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> rank(-200, 1000), bundle(0, 24), percent(0, 99);
  LabelerOptions options;
  std::vector<std::unique_ptr<TestLabelCandidate>> owned;
  std::vector<std::pair<int32_t, int64_t>> pairs;
  for (int i = 0; i < kCandidates; ++i) {
    auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
    // The remainder yields grades 0, 1 and 2 in nearly equal shares, so candidates differ in more
    // than rank.
    op->set_z_grade(percent(rng) % 3);
    RenderOpInfo::Params p = TestLabelCandidate::Facts(op);
    p.rank = rank(rng);
    p.label_flags = percent(rng) < 5 ? 1 : 0;
    p.is_promoted = percent(rng) < 2;
    p.label_candidate_bundle_id = LabelCandidateBundleId(bundle(rng));
    p.label_candidate_bundle_index = i;
    // The index stands in for the candidate's id, so no two pairs are equal even when their ranks
    // are.
    pairs.emplace_back(p.rank, i);
    owned.push_back(std::make_unique<TestLabelCandidate>(&options, LabelCandidateId(i),
                                                         RenderOpInfo(std::move(p))));
  }
  std::vector<LabelCandidate*> candidates;
  for (const auto& c : owned) candidates.push_back(c.get());
  // Both shuffles draw from the same generator in turn, so the two arrays end up in different
  // permutations. Each then stays fixed as the input of all later runs.
  std::shuffle(candidates.begin(), candidates.end(), rng);
  std::shuffle(pairs.begin(), pairs.end(), rng);

  std::vector<LabelCandidate*> sorted_candidates;
  std::vector<std::pair<int32_t, int64_t>> sorted_pairs;
  auto by_comparator = [&] {
    // Sorting `candidates` in place would hand every later run sorted input. The copy reuses the
    // buffer of the previous run, so only the first run allocates.
    sorted_candidates = candidates;
    std::sort(sorted_candidates.begin(), sorted_candidates.end(), LabelPtrComparator());
    kvt::bench::DoNotOptimize(sorted_candidates.data());
  };
  auto by_pairs = [&] {
    sorted_pairs = pairs;
    // Highest rank first, and the larger id first among equals: (7, 3), (5, 1), (7, 9) becomes (7,
    // 9), (7, 3), (5, 1).
    std::sort(sorted_pairs.begin(), sorted_pairs.end(), std::greater<>());
    kvt::bench::DoNotOptimize(sorted_pairs.data());
  };
  // The check below needs one finished run to look at. It tests the result with the comparator
  // that sorted it, so it shows consistency and not a particular expected order.
  by_comparator();
  REQUIRE(std::is_sorted(sorted_candidates.begin(), sorted_candidates.end(), LabelPtrComparator()));

  kvt::bench::Compare("std::sort of 2,000 candidates with LabelPtrComparator",
                      "std::sort of their (rank, id) pairs", kvt::bench::Goal::Within(3.0),
                      by_comparator, by_pairs);
}

}  // namespace
