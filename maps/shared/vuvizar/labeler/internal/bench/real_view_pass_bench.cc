// A dense real view: the sample map's place names over central Europe, as the local map-data
// service serves them (tools/mapserver/fetch_tiles.py fetches every tile of zooms 0-8 into the
// build folder once). A 2560 x 1536 view at zoom 6 holds the zoom-6 tiles under it and the
// zoom-7 tiles under the same view one zoom step in, as a map holds both while it steps: some
// thousands of candidates, their names, points, ranks and first zooms the service's. Each
// label is its place's name in the fixture tiles' inline style (the service's icons and style
// table are the map view's, not the engine's).
//
// Rows: a whole RunTasks pass after a one-pixel pan and after a zoom step, each against
// PlacementRunner::RunLabelingPass alone on the same job (the engine's own placement, the
// method of the synthetic busy view's row), and the time from the camera's arrival over the
// view to settled labels (every text measured, every style resolved, the update handed over)
// against one placement pass.

#include "maps/shared/vuvizar/labeler/internal/labeler_impl.h"
#include "maps/shared/vuvizar/labeler/internal/placement_runner.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "testing/bench_report.h"
#include "testing/labeler/labeler_fixtures.h"
#include "testing/labeler/scripted_labeler_host.h"

#include <catch2/catch.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vuvizar::labeler;

constexpr std::string_view kMagic = "KVTTILES";
// Far above the sample map's largest tile (a few hundred kilobytes): a record claiming more is
// a damaged fixture.
constexpr uint32_t kMaxTileBytes = 64 << 20;
// The labeler's status once a pass has nothing left to ask for or place.
constexpr int kSettled = 3;

struct TileRange {
  int zoom;
  uint32_t x0, y0, x1, y1;  // inclusive

  bool Holds(uint32_t zoom_, uint32_t x, uint32_t y) const {
    return static_cast<int>(zoom_) == zoom && x >= x0 && x <= x1 && y >= y0 && y <= y1;
  }
};

uint32_t LittleEndian32(const char* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

// The label ops of the fixture's tiles within `ranges`, each as a candidate batch on a fixture
// tile's header and inline style. An unreadable or damaged fixture is an error, never a read
// past the file.
std::vector<LabelCandidates> ReadTiles(const char* path, const std::vector<TileRange>& ranges,
                                       std::string* error) {
  std::ifstream in(path, std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<LabelCandidates> batches;
  if (!in.good() && !in.eof()) {
    *error = std::string("cannot read ") + path;
    return batches;
  }
  if (std::string_view(all).substr(0, kMagic.size()) != kMagic) {
    *error = std::string(path) + " is not a tile fixture";
    return batches;
  }
  const LabelCandidates header = kvt_testing::ReadLabelCandidatesFixture("tile_a.pb");
  size_t pos = kMagic.size();
  while (pos < all.size()) {
    if (all.size() - pos < 16) {
      *error = "a record's header is cut short at byte " + std::to_string(pos);
      return batches;
    }
    const uint32_t zoom = LittleEndian32(all.data() + pos);
    const uint32_t x = LittleEndian32(all.data() + pos + 4);
    const uint32_t y = LittleEndian32(all.data() + pos + 8);
    const uint32_t size = LittleEndian32(all.data() + pos + 12);
    pos += 16;
    if (zoom > 30 || size > kMaxTileBytes || size > all.size() - pos) {
      *error = "a record's header is damaged before byte " + std::to_string(pos);
      return batches;
    }
    const size_t start = pos;
    pos += size;
    bool wanted = false;
    for (const TileRange& range : ranges) wanted = wanted || range.Holds(zoom, x, y);
    if (!wanted) continue;
    dive_raved_client::ClientVectorTile tile;
    if (!tile.ParseFromArray(all.data() + start, static_cast<int>(size))) {
      *error = "tile " + std::to_string(zoom) + "/" + std::to_string(x) + "/" +
               std::to_string(y) + " does not parse";
      return batches;
    }
    LabelCandidates batch = header;
    batch.mutable_tile()->set_zoom(static_cast<int>(zoom));
    batch.mutable_tile()->set_x(x);
    batch.mutable_tile()->set_y(y);
    auto* group = batch.mutable_label_group();
    group->clear_label_op();
    for (const auto& op : tile.label_group().label_op()) {
      const auto& texts = op.has_secondary() ? op.secondary() : op.primary();
      if (texts.element_size() == 0 || texts.element(0).text().empty()) continue;
      auto* label = group->add_label_op();
      auto* element = label->mutable_primary()->add_element();
      element->set_text(texts.element(0).text());
      element->set_multi_zoom_style_index(0);
      *label->mutable_point_position() = op.point_position();
      label->set_rank(op.rank());
      if (op.has_min_additional_zoom_eighths()) {
        label->set_min_additional_zoom_eighths(op.min_additional_zoom_eighths());
      }
    }
    batches.push_back(std::move(batch));
  }
  return batches;
}

TEST_CASE("labeling passes over a dense real view") {
  // The view's top-left tile at zoom 6 (western Germany, the Low Countries to its west) and the
  // same view one zoom in, about its centre.
  kvt_testing::PixelCamera camera{
      .zoom = 6, .tile_x = 30, .tile_y = 19, .width = 2560, .height = 1536};
  kvt_testing::PixelCamera stepped{
      .zoom = 7, .tile_x = 65, .tile_y = 41, .width = 2560, .height = 1536};
  const std::vector<TileRange> ranges{{6, 30, 19, 39, 24}, {7, 65, 41, 74, 46}};
  std::string error;
  const std::vector<LabelCandidates> batches = ReadTiles(KVT_SAMPLE_MAP_TILES, ranges, &error);
  INFO(error);
  REQUIRE(error.empty());
  REQUIRE(batches.size() == 120);

  LabelerOptions options;
  options.set_enable_labeling_hysteresis(true);
  LabelerImpl labeler{options};
  kvt_testing::ScriptedLabelerHost host(&labeler,
                                        kvt_testing::ScriptedLabelerHost::Answers::kInline);
  kvt_testing::SetEpochStyleAndViewport(labeler, kvt_testing::PixelCameraViewport(camera));
  size_t candidates = 0;
  for (const LabelCandidates& batch : batches) {
    candidates += static_cast<size_t>(batch.label_group().label_op_size());
    labeler.AddLabelCandidates(batch);
  }
  REQUIRE(candidates > 1500);

  // The camera arrives: passes until the labels settle, cold (nothing measured yet).
  using Clock = std::chrono::steady_clock;
  const auto arrived = Clock::now();
  int passes = 0;
  while (passes < 16 &&
         static_cast<int>(labeler.RunTasks(&host, false).labeler_status()) != kSettled) {
    ++passes;
  }
  const double settle_seconds = std::chrono::duration<double>(Clock::now() - arrived).count();
  REQUIRE(passes < 16);
  const uint32_t placed_at_6 = labeler.placement_runner().emitted_label_count();
  REQUIRE(placed_at_6 > 100);

  // Alternates between `a` and `b` on every call.
  auto toggle = [&](kvt_testing::PixelCamera& current, const kvt_testing::PixelCamera& a,
                    const kvt_testing::PixelCamera& b) {
    current = current.zoom == a.zoom && current.pan_x == a.pan_x ? b : a;
    return kvt_testing::PixelCameraViewport(current);
  };
  kvt_testing::PixelCamera panned = camera;
  panned.pan_x = 1;
  kvt_testing::PixelCamera view = camera;
  auto whole_pass = [&](const kvt_testing::PixelCamera& a, const kvt_testing::PixelCamera& b) {
    labeler.UpdateViewport(toggle(view, a, b));
    host.placed_updates.clear();
    host.callout_updates.clear();
    const RunTasksResponse r = labeler.RunTasks(&host, false);
    kvt::bench::DoNotOptimize(r);
  };
  PlacementRunner runner(options.enable_labeling_hysteresis());
  kvt_testing::PixelCamera runner_view = camera;
  auto placement_alone = [&](const kvt_testing::PixelCamera& a,
                             const kvt_testing::PixelCamera& b) {
    PlacedLabelUpdate update =
        runner.RunLabelingPass(labeler.GenerateLabelingJob(toggle(runner_view, a, b)));
    kvt::bench::DoNotOptimize(update);
  };

  // The zoom step first, so that both zooms' texts are measured before any row is timed.
  for (int i = 0; i < 8; ++i) whole_pass(camera, stepped);
  view = camera;
  whole_pass(camera, stepped);
  REQUIRE(view.zoom == 7);
  const uint32_t placed_at_7 = labeler.placement_runner().emitted_label_count();
  REQUIRE(placed_at_7 > 100);
  whole_pass(camera, stepped);

  const auto pan_pass = [&] { whole_pass(camera, panned); };
  const auto pan_alone = [&] { placement_alone(camera, panned); };
  const auto step_pass = [&] { whole_pass(camera, stepped); };
  const auto step_alone = [&] { placement_alone(camera, stepped); };
  // The runner warmed as the engine's is: one pass over the view it stands at.
  pan_pass();
  runner_view = view;
  runner.RunLabelingPass(labeler.GenerateLabelingJob(kvt_testing::PixelCameraViewport(view)));
  pan_alone();
  const double pan_seconds = kvt::bench::SecondsPerRun(pan_pass);
  kvt::bench::Compare("Labeler RunTasks pass after a one-pixel pan, real places at zoom 6",
                      "PlacementRunner::RunLabelingPass alone on the same job",
                      kvt::bench::Goal::Within(3.0), pan_pass, pan_alone);
  view = camera;
  runner_view = camera;
  const double step_seconds = kvt::bench::SecondsPerRun(step_pass);
  kvt::bench::Compare("Labeler RunTasks pass after a zoom step 6 to 7 and back, real places",
                      "PlacementRunner::RunLabelingPass alone on the same job",
                      kvt::bench::Goal::Within(3.0), step_pass, step_alone);
  const double one_placement = kvt::bench::SecondsPerRun(pan_alone);
  kvt::bench::Record("Camera arrival to settled labels over the real view, cold",
                     "one PlacementRunner::RunLabelingPass of the view",
                     kvt::bench::Goal::Information(), settle_seconds, one_placement);
  std::printf(
      "real view: %d candidates in %zu tiles; placed %u at zoom 6, %u at zoom 7; pass after a "
      "pan %.3f ms, after a zoom step %.3f ms; arrival to settled labels %.3f ms in %d passes\n",
      static_cast<int>(labeler.state_tracker().total_label_candidate_count()), batches.size(),
      placed_at_6, placed_at_7, pan_seconds * 1e3, step_seconds * 1e3,
      settle_seconds * 1e3, passes + 1);
}

}  // namespace
