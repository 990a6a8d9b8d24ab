/*
 * Checks the derived road-label limit, the zone test of LabelingParams and the sums of
 * LabelerTiming. A helper builds the params from the few inputs that matter here, and a simulated
 * clock makes each measured duration exact.
 */
#include "maps/shared/vuvizar/labeler/internal/labeler_timing.h"
#include "maps/shared/vuvizar/labeler/internal/labeling_params.h"
#include "schemas/vuvizar/labeler/labeling_pass_metrics.schema.h"
#include "util/time/simulated_clock.h"

#include <doctest/doctest.h>

namespace vuvizar::labeler {
namespace {

// The result keeps a pointer to `options`, so the caller's object must outlive it. The projection
// and style tracker are null, which is enough for the limit and the zone test.
LabelingParams Params(const LabelerOptions& options, float tilt,
                      std::vector<ScreenRectangle> exclusions = {},
                      std::vector<ScreenPolygon> avoidance = {}) {
  maps_shared::geom::Camera camera;
  camera.mutable_rotation()->set_tilt(tilt);
  return LabelingParams(14, camera, nullptr, ScreenRectangle({0, 0}, {100, 100}),
                        std::move(exclusions), std::move(avoidance), true,
                        ViewportUpdate_LabelScalingBehavior_LABEL_SCALING_BEHAVIOR_DEFAULT,
                        LineLabelFlipStrategy{}, nullptr, 0, std::nullopt, std::nullopt, &options,
                        1.0f, false, false);
}

TEST_CASE("the road-label instance limit: always, or only in tilted views") {
  // Covers the limit with and without the tilted-only option, and a zero limit, which yields no
  // value even in a tilted view.
  const struct {
    uint32_t limit;
    bool only_tilted;
    float tilt;
    std::optional<int> expected;
  } cases[] = {
      {3, false, 0, 3},
      {3, false, 30, 3},
      {3, true, 30, 3},
      {3, true, 0, std::nullopt},
      {0, false, 30, std::nullopt},
      {0, true, 30, std::nullopt},
  };
  for (const auto& c : cases) {
    CAPTURE(c.limit);
    CAPTURE(c.only_tilted);
    CAPTURE(c.tilt);
    LabelerOptions options;
    options.set_max_instances_per_road_label(c.limit);
    options.set_only_limit_duplicates_in_tilted_views(c.only_tilted);
    CHECK(Params(options, c.tilt).max_instances_per_road_label == c.expected);
  }
}

TEST_CASE("a label group touching an exclusion zone is excluded") {
  LabelerOptions options;
  const LabelingParams params = Params(options, 0, {ScreenRectangle({0, 0}, {10, 10})},
                                       {ScreenPolygon({{20, 0}, {30, 0}, {30, 10}, {20, 10}})});
  // The zone ends at x = 10 and the region starts there, so a shared edge is enough.
  CHECK(params.IsLabelGroupExcluded(ScreenRectangle({10, 0}, {15, 5}), false));
  // Starting at 10.5 leaves a gap of half a unit, and the region is free.
  CHECK_FALSE(params.IsLabelGroupExcluded(ScreenRectangle({10.5f, 0}, {15, 5}), false));
  // Spans x 15 to 25: clear of the zone, but over the avoidance region that starts at 20. The flag
  // alone changes the answer between this check and the next.
  CHECK_FALSE(params.IsLabelGroupExcluded(ScreenRectangle({15, 0}, {25, 5}), false));
  CHECK(params.IsLabelGroupExcluded(ScreenRectangle({15, 0}, {25, 5}), true));
}

TEST_CASE("timing members 1 to 7 feed metrics fields 1, 2, 3, 4, 7, 5 and 6") {
  util::SimulatedClock clock(KVTx_corex::UnixEpoch());
  LabelerTiming timing(&clock);
  // The order of this array fixes the expected values below: split_time is fifth and so gets 5
  // microseconds.
  KVTx_corex::Duration* members[] = {
      &timing.pass_time,  &timing.preprocess_time,  &timing.dedupe_time,   &timing.prep_time,
      &timing.split_time, &timing.annotations_time, &timing.placement_time};
  // Member i takes i + 1 microseconds of simulated time.
  for (int i = 0; i < 7; ++i) {
    // Destroyed at the end of each iteration, after the clock has moved, so the advance falls
    // inside its span.
    LabelerTiming::ScopedTimer timer(&clock, members[i]);
    clock.AdvanceTime(KVTx_corex::Microseconds(i + 1));
  }
  LabelerTiming total(&clock);
  // Added twice to show that AddTo accumulates: split_time becomes 5 + 5 = 10 microseconds.
  timing.AddTo(total);
  timing.AddTo(total);
  CHECK(total.split_time == KVTx_corex::Microseconds(10));

  LabelingPassTimingMetrics metrics;
  metrics.set_pass_time_ns(5);  // added to, not replaced
  timing.AddTo(metrics);
  // 5 ns were there before and 1 microsecond adds 1000.
  CHECK(metrics.pass_time_ns() == 1005);
  CHECK(metrics.preprocess_time_ns() == 2000);
  CHECK(metrics.dedupe_time_ns() == 3000);
  CHECK(metrics.prep_time_ns() == 4000);
  CHECK(metrics.split_time_ns() == 5000);
  CHECK(metrics.annotations_time_ns() == 6000);
  CHECK(metrics.placement_time_ns() == 7000);
}

}  // namespace
}  // namespace vuvizar::labeler
