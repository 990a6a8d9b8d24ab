// A busy view after a one-pixel pan: a whole RunTasks pass over 2,000 point candidates from 12
// tile bundles (the two fixture tiles and ten generated ones; a scripted host answering inline,
// styles and measurements warm) against PlacementRunner::RunLabelingPass alone on the job that
// pass placed. The difference is what a pass adds around placement: applying inputs, preparing
// candidates, asking for what is missing and handing the update over.

#include "maps/shared/vuvizar/labeler/internal/labeler_impl.h"
#include "maps/shared/vuvizar/labeler/internal/placement_runner.h"
#include "testing/bench_report.h"
#include "testing/labeler/labeler_fixtures.h"
#include "testing/labeler/scripted_labeler_host.h"

#include <catch2/catch.hpp>

#include <random>
#include <string>
#include <utility>

namespace {

using namespace vuvizar::labeler;

void AppendVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Tile 14/x/y with `count` labels at random tile pixels, built on a fixture tile's header and
// inline style.
LabelCandidates GeneratedTile(uint32_t x, uint32_t y, int count, std::mt19937& rng) {
  LabelCandidates tile = kvt_testing::ReadLabelCandidatesFixture("tile_a.pb");
  tile.mutable_tile()->set_x(x);
  tile.mutable_tile()->set_y(y);
  auto* group = tile.mutable_label_group();
  group->clear_label_op();
  std::uniform_int_distribution<int> pixel(4, 252), rank(1, 400), letters(3, 12);
  for (int i = 0; i < count; ++i) {
    auto* op = group->add_label_op();
    auto* element = op->mutable_primary()->add_element();
    element->set_text(
        std::string(static_cast<size_t>(letters(rng)), static_cast<char>('a' + i % 26)));
    element->set_multi_zoom_style_index(0);
    // Sequential varints: zigzag-coded 16ths of a pixel.
    std::string point;
    AppendVarint(point, static_cast<uint64_t>(pixel(rng)) * 16 * 2);
    AppendVarint(point, static_cast<uint64_t>(pixel(rng)) * 16 * 2);
    op->mutable_point_position()->mutable_position()->set_point_data(point);
    op->set_rank(rank(rng));
  }
  return tile;
}

TEST_CASE("a labeling pass after a one-pixel pan") {
  constexpr int kCandidates = 2000;
  constexpr int kGeneratedTiles = 10;  // 5 x 2 tiles under a 1280 x 512 view
  // Hysteresis on, as in a moving view; the reference runner below takes the same setting.
  LabelerOptions options;
  options.set_enable_labeling_hysteresis(true);
  LabelerImpl labeler{options};
  kvt_testing::ScriptedLabelerHost host(&labeler,
                                        kvt_testing::ScriptedLabelerHost::Answers::kInline);
  kvt_testing::PixelCamera camera{.width = 1280, .height = 512};
  kvt_testing::SetEpochStyleAndViewport(labeler, kvt_testing::PixelCameraViewport(camera));

  labeler.AddLabelCandidates(kvt_testing::ReadLabelCandidatesFixture("tile_a.pb"));
  labeler.AddLabelCandidates(kvt_testing::ReadLabelCandidatesFixture("tile_b.pb"));
  std::mt19937 rng(11);
  int left = kCandidates - 4;  // the fixture tiles hold four
  for (int i = 0; i < kGeneratedTiles; ++i) {
    const int count = left / (kGeneratedTiles - i);
    labeler.AddLabelCandidates(GeneratedTile(i % 5, i / 5, count, rng));
    left -= count;
  }
  // Warm: every text measured, every style resolved, the hysteresis of a first placement.
  for (int i = 0; i < 4 && static_cast<int>(labeler.RunTasks(&host, false).labeler_status()) != 3;
       ++i) {
  }
  REQUIRE(labeler.state_tracker().total_label_candidate_count() == kCandidates);
  REQUIRE(labeler.state_tracker().GetActiveLabelCandidates().size() > 1500);

  auto pan = [&] {
    camera.pan_x = camera.pan_x == 0 ? 1 : 0;
    labeler.UpdateViewport(kvt_testing::PixelCameraViewport(camera));
  };
  auto whole_pass = [&] {
    pan();
    host.placed_updates.clear();
    host.callout_updates.clear();
    const RunTasksResponse r = labeler.RunTasks(&host, false);
    kvt::bench::DoNotOptimize(r);
  };
  whole_pass();
  REQUIRE(host.placed_updates.size() == 1);
  const uint32_t placed = labeler.placement_runner().emitted_label_count();
  REQUIRE(placed > 150);  // about 230: the view is full

  // The same pan, placed by a runner of its own, warmed as the engine's is.
  PlacementRunner runner(options.enable_labeling_hysteresis());
  runner.RunLabelingPass(labeler.GenerateLabelingJob(kvt_testing::PixelCameraViewport(camera)));
  auto placement_alone = [&] {
    camera.pan_x = camera.pan_x == 0 ? 1 : 0;
    PlacedLabelUpdate update = runner.RunLabelingPass(
        labeler.GenerateLabelingJob(kvt_testing::PixelCameraViewport(camera)));
    kvt::bench::DoNotOptimize(update);
  };
  placement_alone();
  REQUIRE(runner.emitted_label_count() == placed);
  kvt::bench::Compare("Labeler RunTasks pass after a one-pixel pan, 2,000 candidates, 12 tiles",
                      "PlacementRunner::RunLabelingPass alone on the same job",
                      kvt::bench::Goal::Within(3.0), whole_pass, placement_alone);
}

}  // namespace
