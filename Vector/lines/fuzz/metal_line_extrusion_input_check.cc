/*
 * Turns a byte string into extrusion arguments and up to 64 runs of points, feeds the runs one by
 * one to the Metal extruder and aborts on the first broken rule. All runs append to one vertex
 * buffer and one index buffer, so each is judged by what it added to the counts taken before it.
 * Once the last run is written, the floats of every vertex are tested together.
 */
#include "Vector/lines/fuzz/metal_line_extrusion_input_check.h"

#include "Vector/lines/Metal/metal_line_vertices.h"
#include "Vector/lines/Metal/metal_stroke_layer.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "platform/metal/buffer.h"
#include "platform/metal/recording_device.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kvt_metal_line_extrusion_fuzz {
namespace {

using kvtcore::model::Point2D;
using namespace kvtcore::vector;

void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "metal line extrusion check failed: %s\n", what);
  std::abort();
}

}  // namespace

uint64_t CheckMetalLineExtrusionInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  ExtrudeLineArgs args;
  // One byte sets both values, so they are not independent: 5 means joint 2 with texture, since 5
  // % 3 is 2 and bit 2 is set.
  args.joint_shape = data[0] % 3;
  args.textured = (data[0] & 4) != 0;
  args.start_cap = (data[1] & 0x0F) % 8;
  args.end_cap = (data[1] >> 4) % 8;
  // Read as signed: 200 becomes -56, an offset of -7.
  args.orthogonal_offset = static_cast<int8_t>(data[2]) * 0.125f;
  const bool closes = (data[3] & 1) != 0;
  const bool continues = (data[3] & 2) != 0;
  args.style_indices[0] = 1;
  args.style_indices[1] = 2;

  std::vector<std::vector<Point2D>> runs;
  size_t at = 4;
  while (at < size && runs.size() < 64) {
    // Each pass consumes at least this count byte, so the loop ends even on zero counts. A count
    // larger than the bytes left yields a shorter run, and a remainder of one to three bytes is
    // read as further counts.
    const size_t count = data[at++];
    std::vector<Point2D> run;
    for (size_t i = 0; i < count && at + 4 <= size; ++i, at += 4) {
      const auto x = static_cast<int16_t>(data[at] | data[at + 1] << 8);
      const auto y = static_cast<int16_t>(data[at + 2] | data[at + 3] << 8);
      run.emplace_back(x, y);
    }
    runs.push_back(std::move(run));
  }

  // Room for everything the budget allows, and more, so that nothing is dropped.
  uint64_t budget_vertices = 64, budget_indices = 64;
  for (const auto& run : runs) {
    budget_vertices += 16 + 7 * (run.size() + 2);
    budget_indices += 24 + 9 * (run.size() + 2);
  }
  auto device = platform::metal::RecordingDevice::create();
  MetalLineVertexBuffer vertices(device, budget_vertices, /*markup=*/continues, 1.0f, 1.0f, "v");
  auto indices = std::make_shared<LineIndexBuffer>(device, budget_indices, "i");

  for (size_t r = 0; r < runs.size(); ++r) {
    const uint64_t first_vertex = vertices.count();
    const uint64_t first_index = indices->count();
    ExtrudeLineArgs run_args = args;
    // Only a run with another before it can connect, and only the last can close, whatever the
    // flags say.
    run_args.connect_to_previous = continues && r > 0;
    run_args.closes_on_itself = closes && r + 1 == runs.size();
    ExtrudeLine(vertices, indices, std::span<const Point2D>(runs[r]), run_args);

    // A lone point is doubled by a polyline object; the budget reads the run as the layer does.
    KVTPolylines polylines = {KVTPolyline2D::initWithVector(runs[r])};
    if (runs[r].size() < 2 && !run_args.connect_to_previous) {
      Require(vertices.count() == first_vertex, "a lone point wrote vertices");
    } else if (!run_args.connect_to_previous && !run_args.closes_on_itself) {
      auto line =
          KVTLine::initWithRenderOpInfo(nullptr, std::move(polylines), args.start_cap, args.end_cap,
                                        args.joint_shape, nullptr, 0, 0, nullptr, 0, {}, {});
      const MetalLines lines = {line};
      // Only open runs that stand alone are held to the layer's budget. A connecting or closing
      // run is still bound by the index tests below and the capacity test at the end.
      const auto budget = MetalStrokeLayer::LineBudget(lines, 0, args.textured);
      Require(vertices.count() - first_vertex <= budget.vertices, "vertices over budget");
      Require(indices->count() - first_index <= budget.indices, "indices over budget");
    }
    const auto* index_data = static_cast<const uint16_t*>(indices->buffer()->contents());
    // A connecting run may refer back to vertices of earlier runs; any other must stay at or above
    // its own first vertex.
    const uint64_t lowest = run_args.connect_to_previous ? 0 : first_vertex;
    for (uint64_t i = first_index; i < indices->count(); ++i) {
      Require(index_data[i] < vertices.count(), "an index past the written vertices");
      Require(index_data[i] >= lowest, "an index into another polyline");
    }
  }
  for (uint64_t i = 0; i < vertices.count(); ++i) {
    const LineVertex& v = *vertices.ElementAtIndex(i);
    for (float f :
         {v.position[0], v.position[1], v.extrusion[0], v.extrusion[1], v.tombstone_coord[0],
          v.tombstone_coord[1], v.direction[0], v.direction[1], v.distance}) {
      Require(std::isfinite(f), "a vertex holds a NaN or an infinity");
    }
  }
  Require(vertices.count() <= vertices.capacity(), "more vertices than room");
  return vertices.count();
}

}  // namespace kvt_metal_line_extrusion_fuzz
