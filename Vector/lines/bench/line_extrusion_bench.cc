// Extruding 100,000 road points (500 roads of 200 points, a tile at zoom 14) into stroke
// geometry, as a GL stroke layer does when it builds its entities: ExtrudeStroke with round
// caps, bevel joins and distances, against the naive extruder (two float vertices a point,
// mitres only) on the same points, compared in vertices per second: the kit's extruder writes
// more per point (caps, joins, distances, packed attributes).

#include "Vector/base/stroke_vertex_emission.h"
#include "Vector/lines/bench/naive_line_extruder.h"
#include "model/geometry/point2d.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kvtcore::vector::line_extrusion_bench {

constexpr int kRoads = 500;
constexpr int kPointsPerRoad = 200;

struct Roads {
  std::vector<std::vector<model::Point2D>> points;
  std::vector<std::vector<int32_t>> interleaved;
};

// Random walks with gentle turns and the odd sharp one, inside one zoom-14 tile.
Roads MakeRoads() {
  Roads roads;
  std::mt19937 random(14);
  std::uniform_real_distribution<double> turn(-0.6, 0.6);
  std::uniform_int_distribution<int> step(20, 120);
  for (int r = 0; r < kRoads; ++r) {
    std::vector<model::Point2D> road;
    std::vector<int32_t> flat;
    double x = 1000 + (r % 25) * 2500, y = 1000 + (r / 25) * 3000, heading = turn(random) * 5;
    for (int i = 0; i < kPointsPerRoad; ++i) {
      road.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
      flat.push_back(static_cast<int32_t>(x));
      flat.push_back(static_cast<int32_t>(y));
      heading += i % 17 == 0 ? 2.0 : turn(random);
      const int length = step(random);
      x += length * std::cos(heading);
      y += length * std::sin(heading);
    }
    roads.points.push_back(std::move(road));
    roads.interleaved.push_back(std::move(flat));
  }
  return roads;
}

TEST_CASE("extruding 100,000 road points") {
  const Roads roads = MakeRoads();
  const model::Point2D origin(0, 0);
  const float tile_size = 65536.0f, pixel_size = 256.0f;
  uint64_t vertex_budget = 0, index_budget = 0;
  for (const auto& road : roads.points) {
    const StrokeBudget budget =
        StrokeVertexBudget(road.size(), CapRoundedOut, CapRoundedOut, false, false);
    vertex_budget += budget.vertices;
    index_budget += budget.indices;
  }
  SafeAppendBuffer<KVTLineFixedTileAttributes> tile(vertex_budget);
  SafeAppendBuffer<KVTLineDistanceAttributes> distance(vertex_budget);
  StrokeIndexBuffer indices(index_budget, 0xFFFF);
  StrokeGeometryBuffers buffers{.tile = &tile, .distance = &distance, .indices = &indices};
  CapVertexMap caps;
  StrokeOptions options{.start_cap = CapRoundedOut,
                        .end_cap = CapRoundedOut,
                        .non_miter_joins = true,
                        .half_width = 96};
  auto extrude = [&] {
    tile.Reset();
    distance.Reset();
    indices.Reset();
    caps.clear();
    for (const auto& road : roads.points) {
      ExtrudeStroke(road.data(), road.data() + road.size(), origin, tile_size, pixel_size, buffers,
                    options, &caps);
    }
    return tile.count();
  };
  kvt::bench::NaiveLineGeometry naive;
  auto naive_extrude = [&] {
    naive.vertices.clear();
    naive.indices.clear();
    size_t count = 0;
    for (const auto& road : roads.interleaved) {
      count += kvt::bench::NaiveExtrudeLine(road.data(), road.size() / 2, naive);
    }
    return count;
  };
  const double kit_vertices = static_cast<double>(extrude());
  const double naive_vertices = static_cast<double>(naive_extrude());
  // Alternating rounds, the best of each, then compared per vertex written.
  double kit_seconds = 1e300, naive_seconds = 1e300;
  for (int round = 0; round < 7; ++round) {
    kit_seconds = std::min(
        kit_seconds, kvt::bench::SecondsPerRun([&] { kvt::bench::DoNotOptimize(extrude()); }));
    naive_seconds =
        std::min(naive_seconds,
                 kvt::bench::SecondsPerRun([&] { kvt::bench::DoNotOptimize(naive_extrude()); }));
  }
  kvt::bench::Record("Vector: ExtrudeStroke vertices per second, 100,000 road points",
                     "naive two-vertex mitre extruder", kvt::bench::Goal::Faster(0.5),
                     kit_seconds / kit_vertices, naive_seconds / naive_vertices);
}

}  // namespace kvtcore::vector::line_extrusion_bench
