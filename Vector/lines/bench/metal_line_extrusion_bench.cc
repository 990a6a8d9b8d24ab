// Metal line extrusion: ExtrudeLine over 100,000 road points (1,000 polylines of 100 points,
// a winding walk with repeated points) into the 56-byte vertices and 16-bit indices of stroke
// layers of at most 65,536 vertices, against the naive extruder (two float vertices per point,
// mitres only) on the same points. Compared in vertices per second: the kit writes caps,
// joints and distances the naive one does not.

#include "Vector/lines/Metal/metal_line_vertices.h"
#include "Vector/lines/bench/naive_line_extruder.h"
#include "platform/metal/recording_device.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace kvtcore::vector::metal_line_extrusion_bench {

TEST_CASE("ExtrudeLine on 100,000 road points") {
  constexpr int kPolylines = 1000;
  constexpr int kPoints = 100;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> turn(-0.6, 0.6);
  std::vector<std::vector<model::Point2D>> roads;
  std::vector<std::vector<int32_t>> flat;
  for (int p = 0; p < kPolylines; ++p) {
    std::vector<model::Point2D> road;
    std::vector<int32_t> xy;
    double x = 1000.0 * p, y = 0, heading = turn(random);
    for (int i = 0; i < kPoints; ++i) {
      // About one point in twenty repeats its predecessor, as tiles' quantised points do.
      if (i == 0 || random() % 20 != 0) {
        heading += turn(random);
        x += 40 * std::cos(heading);
        y += 40 * std::sin(heading);
      }
      road.emplace_back(static_cast<int32_t>(x), static_cast<int32_t>(y));
      xy.push_back(static_cast<int32_t>(x));
      xy.push_back(static_cast<int32_t>(y));
    }
    roads.push_back(std::move(road));
    flat.push_back(std::move(xy));
  }

  auto device = platform::metal::RecordingDevice::create();
  // A layer's buffers: at most 65,536 vertices, its indices sized the same way.
  MetalLineVertexBuffer vertices(device, 65536, false, 1.0f, 1.0f, "Line Vertices");
  auto indices = std::make_shared<LineIndexBuffer>(device, 65536 * 6, "Line Indices");
  ExtrudeLineArgs args;
  args.joint_shape = kJointMiter;
  args.style_indices[0] = 1;
  uint64_t kit_vertices = 0;
  auto kit = [&] {
    kit_vertices = 0;
    vertices.TruncateToCount(0);
    indices->TruncateToCount(0);
    for (const auto& road : roads) {
      // A polyline of 100 points writes at most 8 + 98 x 5 vertices: a new layer's buffers
      // when it might not fit.
      if (vertices.count() + 8 + 5 * kPoints > vertices.capacity()) {
        kit_vertices += vertices.count();
        vertices.TruncateToCount(0);
        indices->TruncateToCount(0);
      }
      ExtrudeLine(vertices, indices, std::span<const model::Point2D>(road), args);
    }
    kit_vertices += vertices.count();
    kvt::bench::DoNotOptimize(kit_vertices);
  };
  kvt::bench::NaiveLineGeometry naive_geometry;
  uint64_t naive_vertices = 0;
  auto naive = [&] {
    naive_geometry.vertices.clear();
    naive_geometry.indices.clear();
    naive_vertices = 0;
    for (const auto& xy : flat) {
      naive_vertices += kvt::bench::NaiveExtrudeLine(xy.data(), xy.size() / 2, naive_geometry);
    }
    kvt::bench::DoNotOptimize(naive_geometry.vertices.data());
  };
  kit();
  naive();

  // Seconds per vertex, in alternating rounds, the best of each.
  double best_kit = 1e300, best_naive = 1e300;
  for (int round = 0; round < 7; ++round) {
    best_kit = std::min(best_kit, kvt::bench::SecondsPerRun(kit) / double(kit_vertices));
    best_naive = std::min(best_naive, kvt::bench::SecondsPerRun(naive) / double(naive_vertices));
  }
  kvt::bench::Record("Vector_metal_lines: ExtrudeLine vertices per second, 100,000 road points",
                     "naive mitre-only extruder", kvt::bench::Goal::Faster(0.5), best_kit,
                     best_naive);
}

}  // namespace kvtcore::vector::metal_line_extrusion_bench
