// A busy phone view (1080 x 1920 pixels) of 2,000 synthetic point features, their labels
// already prepared, after a one-pixel pan: one feature-labeler pass with its default options
// (labels shown before are placed again, overlaps found through the pass's BSP tree, features
// hidden before stay hidden) against a greedy placement of the same labels in the same order
// that tests each label's box against every box placed before it (exact regions only where
// boxes meet). Both end with the same labels on screen. A second row, for information, times
// the labeler with hysteresis off, trying every feature again.

#include "Vector/labeling/feature_labeler/feature_labeler.h"
#include "Vector/labeling/feature_labeler/synthetic_feature_test_util.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_point_label.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

using kvtcore::model::Alignment;
using kvtcore::model::Rectangle2D;
using kvtcore::model::Rectangle2f;
using kvtcore::model::Region2f;
using kvtcore::vector::LabelableFeature;
using kvtcore::vector::Labeler;
using kvtcore::vector::LabelingJob;
using kvtcore::vector::RankMergingFeatureIterator;
using kvtcore::vector::RenderPointLabel;
using kvtcore::vector::testing::FlatCamera;
using kvtcore::vector::testing::MakeGroup;
using kvtcore::vector::testing::SyntheticFeature;

constexpr int kFeatures = 2000;
constexpr float kWidth = 1080, kHeight = 1920;

struct BusyView {
  BusyView() {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, int(kWidth)), y(0, int(kHeight)), rank(0, 400),
        w(30, 120), h(16, 36);
    for (int i = 0; i < kFeatures; ++i) {
      auto f = SyntheticFeature::Make(int16_t(rank(rng)));
      f->center_ = {{x(rng), y(rng)}};
      f->sort_code = uint64_t(i);
      features.push_back(f);
      labels.push_back(RenderPointLabel::CreateLabel(
          {*f->center_}, 1, MakeGroup({{float(w(rng))}}, float(h(rng))), nullptr, false, {},
          Alignment(1, 1, 1), {}, false, camera));
      index[f.get()] = i;
    }
  }

  LabelingJob Job() {
    LabelingJob job;
    job.iterator = std::make_shared<RankMergingFeatureIterator>();
    job.iterator->AddFeaturesOnRenderingThread(
        std::vector<RankMergingFeatureIterator::Feature>(features.begin(), features.end()));
    job.camera = &camera;
    job.viewport = Rectangle2f(0, 0, kWidth, kHeight);
    job.world_viewport_box = Rectangle2D(0, 0, int32_t(kWidth), int32_t(kHeight));
    job.prepare = [this](const LabelableFeature& f, const Alignment*, LabelingJob::Label* label,
                         bool* changed) {
      *changed = false;
      if (*label == nullptr) *label = labels[size_t(index.at(&f))];
    };
    return job;
  }

  FlatCamera camera;
  std::vector<std::shared_ptr<SyntheticFeature>> features;
  std::vector<std::shared_ptr<RenderPointLabel>> labels;
  std::map<const LabelableFeature*, int> index;
};

// The same order and the same per-label work (laying the label out for the camera), with every
// region tested against every placed one.
size_t GreedyPlacement(BusyView& view) {
  // Sorted as the labeler sorts a job.
  std::vector<int> order(kFeatures);
  for (int i = 0; i < kFeatures; ++i) order[size_t(i)] = i;
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    return kvtcore::vector::CompareByLabelingOrder(*view.features[size_t(a)],
                                                   *view.features[size_t(b)]);
  });
  std::vector<std::pair<Rectangle2f, std::shared_ptr<Region2f>>> placed;
  const Rectangle2f viewport(0, 0, kWidth, kHeight);
  for (const int i : order) {
    RenderPointLabel& label = *view.labels[size_t(i)];
    if (!label.SelectFirstCandidate(view.camera, true)) continue;
    const auto bounds = label.Bounds();
    bool free = true, inside = false;
    for (const auto& region : bounds) {
      inside = inside || region->IntersectsRegion(viewport);
      // The exact test only for boxes that meet, as the labeler's tree does.
      const Rectangle2f box = region->BoundingBox();
      for (const auto& [other_box, other] : placed) {
        if (other_box.IntersectsRectangle(box) && region->IntersectsRegion(*other)) {
          free = false;
          break;
        }
      }
      if (!free) break;
    }
    if (free && inside) {
      for (const auto& region : bounds) placed.emplace_back(region->BoundingBox(), region);
    }
  }
  return placed.size();
}

}  // namespace

TEST_CASE("feature labeler pass vs greedy placement") {
  BusyView view;
  Labeler labeler(0);
  Labeler every_feature(Labeler::kHysteresisOff);
  labeler.RunLabelingPass(view.Job());
  every_feature.RunLabelingPass(view.Job());
  const size_t placed_greedily = GreedyPlacement(view);
  // The same labels on screen whichever way overlaps are found.
  CHECK(labeler.GetLabels().size() == placed_greedily);
  CHECK(every_feature.GetLabels().size() == placed_greedily);
  auto pan = [&] {
    LabelingJob job = view.Job();
    job.camera_changes = kvtcore::vector::kCameraTargetMoved;
    return job;
  };
  REQUIRE(labeler.RunLabelingPass(pan()).pass_count == 1);
  CHECK(labeler.GetLabels().size() == placed_greedily);

  kvt::bench::Compare(
      "feature-labeler pass after a pan, 2,000 point features in a busy view",
      "greedy placement testing each label against every placed label",
      kvt::bench::Goal::Faster(2.0),
      [&] {
        const LabelingJob job = pan();
        labeler.RunLabelingPass(job);
        kvt::bench::DoNotOptimize(labeler.GetLabels().size());
      },
      [&] { kvt::bench::DoNotOptimize(GreedyPlacement(view)); });
  kvt::bench::Compare(
      "feature-labeler pass without hysteresis, every feature tried",
      "greedy placement testing each label against every placed label",
      kvt::bench::Goal::Information(),
      [&] {
        const LabelingJob job = pan();
        every_feature.RunLabelingPass(job);
        kvt::bench::DoNotOptimize(every_feature.GetLabels().size());
      },
      [&] { kvt::bench::DoNotOptimize(GreedyPlacement(view)); });
}
