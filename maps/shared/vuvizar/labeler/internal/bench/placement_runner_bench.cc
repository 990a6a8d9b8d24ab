// Placing the labels of a busy view: PlacementRunner::RunLabelingPass over a sorted job of
// 2,000 point candidates in a 1920 x 1080 view, the previous pass's hysteresis warm, against a
// greedy placer that tests each candidate's box against every placed box and copies a prepared
// PlacedLabel into an update for each one it places.

#include "maps/shared/vuvizar/core/projection_callbacks.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_fakes.h"
#include "maps/shared/vuvizar/labeler/internal/placement_runner.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <memory>
#include <random>
#include <vector>

namespace {

using namespace vuvizar::labeler;
using Vec3d = LabelCandidate::Vec3d;

TEST_CASE("placing the labels of a busy view") {
  constexpr int kCandidates = 2000;
  std::mt19937 rng(5);
  // These are box centres, so a box near an edge may hang partly outside the view.
  std::uniform_real_distribution<double> x(0, 1920), y(0, 1080);
  std::uniform_real_distribution<float> width(40, 110), height(14, 22);
  LabelerOptions options;
  StyleTracker tracker(&options, false);
  std::vector<std::unique_ptr<PointLabelCandidate>> owned;
  // Entry i is the box of candidate i; the greedy placer relies on this shared index.
  std::vector<vuvizar::Rectangle<Vec2f>> boxes;
  for (int i = 0; i < kCandidates; ++i) {
    auto op = std::make_shared<dive_raved_client::LabelRenderOp>();
    // Called for its side effect: the op now carries a point position, though an empty one. The
    // coordinates themselves go into the params below.
    op->mutable_point_position();
    RenderOpInfo::Params p;
    // This raw pointer reaches into the op, so the shared pointer stored on the next line has to
    // keep the op alive alongside it.
    p.primary_group = &op->primary();
    p.label_render_op = op;
    p.position = Vec3d(x(rng), y(rng), 0);
    // Starting at 1 gives each candidate a distinct, nonzero feature id.
    p.feature_id = {0, static_cast<uint64_t>(i + 1)};
    const Vec2f size(width(rng), height(rng));
    const Vec3d at = std::get<Vec3d>(p.position);
    // The box is centred on the point, like the Center anchor with zero offset in the builder
    // below. A 60 x 20 label at (100, 50) covers (70, 40) to (130, 60).
    boxes.emplace_back(
        Vec2f(static_cast<float>(at.x) - size.x / 2, static_cast<float>(at.y) - size.y / 2),
        Vec2f(static_cast<float>(at.x) + size.x / 2, static_cast<float>(at.y) + size.y / 2));
    PointLabelCandidate::Options o;
    // The size is captured by value because it is a local of this loop iteration, while the
    // builder is kept in the candidate's options and outlives it.
    o.label_node_builder = [size](const RenderOpInfo&, const LabelingParams&,
                                  const vuvizar::EpochResourcesIdentifier&, bool,
                                  const Alignment&) {
      return std::make_unique<LabelNodeLabel>(
          std::make_unique<FixedSizeNode>(size), nullptr,
          dive_raved_client::AbsoluteLabelPosition_AnchorPoint_Center, Vec2f(0, 0),
          dive_raved_client::LabelRenderOp_TiePointPosition_CenterLeftToCenterRight, 0, false,
          std::nullopt, nullptr, nullptr);
    };
    owned.push_back(std::make_unique<PointLabelCandidate>(
        &options, LabelCandidateId(i), PlacedLabelId(i), RenderOpInfo(std::move(p)), std::move(o)));
  }
  std::vector<LabelCandidate*> candidates;
  for (const auto& c : owned) candidates.push_back(c.get());

  // Each call copies the pointer list and makes a new projection, and that cost is part of the
  // runner's timed run. The candidates themselves are shared between jobs, so whatever they cache
  // carries over.
  const auto job = [&] {
    return LabelingJob{
        candidates,
        LabelingParams(14, {}, std::make_unique<FakeProjection>(),
                       ScreenRectangle({0, 0}, {1920, 1080}), {}, {}, true,
                       ViewportUpdate_LabelScalingBehavior_LABEL_SCALING_BEHAVIOR_DEFAULT,
                       vuvizar::LineLabelFlipStrategy{}, &tracker, 0, std::nullopt, std::nullopt,
                       &options, 1.0f, false, false),
        nullptr,
        {}};
  };
  PlacementRunner runner(true);
  runner.RunLabelingPass(job());  // warms the hysteresis caches and every layout tree
  const uint32_t placed = runner.emitted_label_count();
  // The boxes average about 75 x 18 pixels, so 2,000 of them cover roughly 1.3 times the view's
  // area and cannot all fit. The two limits catch a setup in which nearly nothing or nearly
  // everything is placed.
  REQUIRE(placed > 450);
  REQUIRE(placed < 750);

  std::vector<PlacedLabel> prepared(kCandidates);
  // Filled before timing, so the greedy side pays only for copying a label.
  for (int i = 0; i < kCandidates; ++i) prepared[i].set_id(static_cast<uint64_t>(i));
  auto by_runner = [&] {
    PlacedLabelUpdate update = runner.RunLabelingPass(job());
    kvt::bench::DoNotOptimize(update);
  };
  auto greedy = [&] {
    // Pointers into `boxes` stay valid because that vector no longer grows.
    std::vector<const vuvizar::Rectangle<Vec2f>*> kept;
    PlacedLabelUpdate update;
    for (int i = 0; i < kCandidates; ++i) {
      const vuvizar::Bounds<Vec2f> b = boxes[i].BoundingBox();
      bool free = true;
      for (const vuvizar::Rectangle<Vec2f>* other : kept) {
        // The first overlap settles it, so rejected candidates are often cheap while each accepted
        // one is tested against every box kept so far. Earlier candidates win over later ones.
        if (other->BoundingBox().Overlaps(b)) {
          free = false;
          break;
        }
      }
      if (!free) continue;
      kept.push_back(&boxes[i]);
      *update.add_placed_labels() = prepared[i];
    }
    kvt::bench::DoNotOptimize(update);
  };
  by_runner();
  // A warm pass has to place as many labels as the first one, or the timed runs would measure a
  // different layout.
  REQUIRE(runner.emitted_label_count() == placed);
  kvt::bench::Compare("PlacementRunner::RunLabelingPass, 2,000 point candidates, warm",
                      "greedy placement against every placed box", kvt::bench::Goal::Within(2.0),
                      by_runner, greedy);
}

}  // namespace
