/*
 * Extrudes short, hand-checkable polylines into small buffers and reads back the counts, indices
 * and vertex fields that ExtrudeLine wrote. Strip holds the buffers, Args gives the arguments a
 * case then alters, and Turn builds a two-segment line with a chosen angle. Nothing resets a
 * Strip, so a second extrusion appends to the first; some cases rely on that, while the
 * table-driven ones build a new Strip per row. Expected vertex numbers follow the order of
 * emission: start cap, start pair, joint vertices, end pair, end cap. The last case leaves
 * geometry aside and applies a MetalLineUniformState to an encoder to read the zoom scales.
 */
#include "Vector/lines/Metal/metal_line_vertices.h"
#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/command_queue.h"
#include "platform/metal/recording_device.h"
#include "platform/metal/render_command_encoder.h"
#include "platform/metal/render_pass_descriptor.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace kvt_metal_line_vertices_test {
using namespace kvtcore::vector;
using kvtcore::model::Point2D;

// A vertex buffer and its index buffer, filled together by Extrude. Counts run on over repeated
// calls, so an expected count covers what the Strip has received since it was built.
struct Strip {
  std::shared_ptr<MetalLineVertexBuffer> vertices;
  std::shared_ptr<LineIndexBuffer> indices;

  explicit Strip(bool markup = false, uint64_t capacity = 4096) {
    auto device = platform::metal::RecordingDevice::create();
    // Both scales are 1, so stored positions and distances equal the layer units a test passes in
    // and can be compared directly.
    vertices = std::make_shared<MetalLineVertexBuffer>(device, capacity, markup, 1.0f, 1.0f,
                                                       "Line Vertices");
    // Four index slots per vertex leave room to spare: a further pair of a plain strip costs two
    // vertices and six indices, which is three per vertex.
    indices = std::make_shared<LineIndexBuffer>(device, capacity * 4, "Line Indices");
  }
  void Extrude(const std::vector<Point2D>& points, const ExtrudeLineArgs& args) {
    ExtrudeLine(*vertices, indices, std::span<const Point2D>(points), args);
  }
  // An index at or past the count quietly yields element 0, so a test should establish the vertex
  // count before it trusts a high index.
  const LineVertex& V(uint64_t i) const { return *vertices->ElementAtIndex(i); }
  // Reads the buffer's raw contents without a bounds check; i must be below the index count.
  uint16_t I(uint64_t i) const {
    return static_cast<const uint16_t*>(indices->buffer()->contents())[i];
  }
  // Every index names a written vertex and no vertex field is NaN.
  void CheckSound() const {
    for (uint64_t i = 0; i < indices->count(); ++i) REQUIRE(I(i) < vertices->count());
    for (uint64_t i = 0; i < vertices->count(); ++i) {
      const LineVertex& v = V(i);
      for (float f : {v.position[0], v.position[1], v.extrusion[0], v.extrusion[1], v.direction[0],
                      v.direction[1], v.distance}) {
        // isfinite rejects infinities as well as NaN, so a division by a near-zero length or angle
        // shows up here in either form.
        REQUIRE(std::isfinite(f));
      }
    }
  }
  // Triangles whose three corners are distinct vertex indices.
  int Triangles() const { return static_cast<int>(indices->count() / 3); }
};

// Slots 0 and 1 get different non-zero style indices so that a swapped or cleared slot is visible;
// slots 2 and 3 stay 0, which the custom cap case uses.
ExtrudeLineArgs Args(int32_t joint = kJointMiter, bool textured = false) {
  ExtrudeLineArgs args;
  args.joint_shape = joint;
  args.textured = textured;
  args.style_indices[0] = 3;
  args.style_indices[1] = 7;
  return args;
}

// A turn by `degrees` to the left at (1000, 0): in along +x, out at the turned direction.
std::vector<Point2D> Turn(double degrees) {
  // The end point is rounded to whole units. With segments 1000 long this moves the angle by less
  // than 0.05 degrees, far less than the gaps between the angles the joint cases compare.
  const double r = degrees * std::numbers::pi / 180;
  return {Point2D(0, 0), Point2D(1000, 0),
          Point2D(1000 + static_cast<int32_t>(std::lround(1000 * std::cos(r))),
                  static_cast<int32_t>(std::lround(1000 * std::sin(r))))};
}

TEST_CASE("a capless two-point line is one quad of two pairs") {
  Strip strip;
  strip.Extrude({Point2D(10, 20), Point2D(110, 20)}, Args());
  REQUIRE(strip.vertices->count() == 4);
  REQUIRE(strip.indices->count() == 6);
  // Two triangles, (0, 1, 2) and (2, 1, 3), share the edge from 1 to 2. Listing 2 before 1 in the
  // second keeps both wound the same way.
  const uint16_t expected[] = {0, 1, 2, 2, 1, 3};
  for (int i = 0; i < 6; ++i) CHECK(strip.I(i) == expected[i]);
  // The right-hand normal of +x is (0, -1): the first vertex of each pair lies on it.
  CHECK(strip.V(0).extrusion[1] == -1.0f);
  CHECK(strip.V(0).tombstone_coord[0] == 1.0f);
  CHECK(strip.V(1).extrusion[1] == 1.0f);
  CHECK(strip.V(1).tombstone_coord[0] == 0.0f);
  // The distance accumulates from starting_distance 0 along the line: 110 - 10 = 100 at the end
  // pair.
  CHECK(strip.V(3).distance == 100.0f);
  CHECK(strip.V(2).style_indices[1] == 7);
  // Without a cap, y stays 1 even at the ends of the line; 0 is kept for a cap's far edge.
  CHECK(strip.V(2).tombstone_coord[1] == 1.0f);
}

TEST_CASE("repeated points are skipped and all-equal points emit nothing") {
  Strip strip;
  strip.Extrude({Point2D(5, 5), Point2D(5, 5), Point2D(5, 5)}, Args());
  CHECK(strip.vertices->count() == 0);
  // Both repeats collapse, leaving one segment from (0, 0) to (50, 0). The four vertices counted
  // next are this call's alone, because the call before added none.
  strip.Extrude({Point2D(0, 0), Point2D(0, 0), Point2D(50, 0), Point2D(50, 0)}, Args());
  CHECK(strip.vertices->count() == 4);
  CHECK(strip.indices->count() == 6);
  // A single point has no segment and so no direction to extrude from; the counts stay as the
  // previous call left them.
  strip.Extrude({Point2D(7, 7)}, Args());
  CHECK(strip.vertices->count() == 4);
}

TEST_CASE("joints choose mitre, bevel or fallback by angle") {
  // Vertices a joint adds (untextured, equal styles) beyond a plain two-point line's four.
  struct Case {
    int32_t joint;
    double degrees;
    uint64_t joint_vertices;
    int triangles;  // beyond the quads of the two segments
  };
  // The angles bracket the point where each shape gives way: a mitre holds at 130 degrees and
  // falls back by 150, a bevel holds at 110 and falls back by 125. A change to either limit that
  // crosses one of these angles changes the vertex count.
  const Case cases[] = {
      {kJointMiter, 0, 2, 0},     // straight: one pair whose mitre is the normal
      {kJointMiter, 130, 2, 0},   // still mitred
      {kJointMiter, 150, 5, 1},   // falls back: centre vertex and one triangle
      {kJointBevel, 110, 3, 1},   // bevel
      {kJointBevel, 125, 5, 1},   // falls back
      {kJointRound, -110, 3, 1},  // bevel turning right
  };
  for (const Case& c : cases) {
    CAPTURE(c.joint);
    CAPTURE(c.degrees);
    Strip strip;
    strip.Extrude(Turn(c.degrees), Args(c.joint));
    strip.CheckSound();
    CHECK(strip.vertices->count() == 4 + c.joint_vertices);
    // Two segments make two quads, or four triangles, before the joint adds its own. The mitre at
    // 150 degrees therefore expects 9 vertices and 5 triangles.
    CHECK(strip.Triangles() == 4 + c.triangles);
    if (c.degrees == 0) {
      CHECK(strip.V(2).extrusion[0] == doctest::Approx(0));
      CHECK(strip.V(2).extrusion[1] == doctest::Approx(-1));
    }
    // Five joint vertices occur only in the fallback rows. The start pair takes 0 and 1 and the
    // joint begins at 2, so vertex 4 is the joint's third, the centre one.
    const bool fallback = c.joint_vertices == 5;
    if (fallback) CHECK(strip.V(4).tombstone_coord[0] == 0.5f);
  }
}

TEST_CASE("textured joints split the pair so each segment keeps its direction") {
  Strip strip;
  strip.Extrude(Turn(90), Args(kJointBevel, /*textured=*/true));
  strip.CheckSound();
  // Seven joint vertices, against three for the untextured bevels above: a vertex holds a single
  // direction, so the two segments cannot share one where the texture must follow each of them.
  CHECK(strip.vertices->count() == 4 + 7);
  Strip mitred;
  mitred.Extrude(Turn(45), Args(kJointMiter, /*textured=*/true));
  // The mitre doubles from two vertices to four for the same reason: an incoming pair 2, 3 and an
  // outgoing pair 4, 5 at the same point.
  CHECK(mitred.vertices->count() == 4 + 4);
  CHECK(mitred.V(4).direction[0] == doctest::Approx(std::cos(std::numbers::pi / 4)));
}

TEST_CASE("an exact U-turn joins no triangle between its pairs") {
  Strip strip;
  strip.Extrude({Point2D(0, 0), Point2D(100, 0), Point2D(0, 0)}, Args(kJointMiter));
  strip.CheckSound();
  // Start pair, four vertices at the turn, end pair.
  REQUIRE(strip.vertices->count() == 8);
  // The incoming and outgoing pairs both sit on the turning point; they differ in the segment they
  // belong to, not in position.
  for (uint64_t i = 2; i < 6; ++i) CHECK(strip.V(i).position[0] == 100.0f);
  // No triangle uses both an incoming (2, 3) and an outgoing (4, 5) turn vertex.
  for (uint64_t t = 0; t < strip.indices->count(); t += 3) {
    // Indices form a plain triangle list, so the flags start afresh for every three indices.
    bool incoming = false, outgoing = false;
    for (uint64_t k = t; k < t + 3; ++k) {
      incoming |= strip.I(k) == 2 || strip.I(k) == 3;
      outgoing |= strip.I(k) == 4 || strip.I(k) == 5;
    }
    CHECK_FALSE((incoming && outgoing));
  }
}

TEST_CASE("caps add their vertices and custom end caps carry negated style indices") {
  struct Case {
    uint32_t start_cap, end_cap;
    uint64_t vertices, indices;
  };
  // The body alone is 4 vertices and 6 indices. A rounded cap adds one pair and one quad, giving 8
  // and 18 for two caps. A custom cap also repeats the body pair, so two give 12 vertices but
  // still 18 indices, as no quad joins a pair to its copy. The arrow adds 5 vertices and 2
  // triangles.
  const Case cases[] = {
      {kCapRoundedOut, kCapRoundedIn, 8, 18},
      {kCapArrow, kCapNone, 4, 6},  // arrowheads only end a line
      {kCapNone, kCapArrow, 9, 12},
      {kCapCustom, kCapCustom, 12, 18},
  };
  for (const Case& c : cases) {
    CAPTURE(c.start_cap);
    CAPTURE(c.end_cap);
    Strip strip;
    ExtrudeLineArgs args = Args();
    args.start_cap = c.start_cap;
    args.end_cap = c.end_cap;
    strip.Extrude({Point2D(0, 0), Point2D(100, 0)}, args);
    strip.CheckSound();
    CHECK(strip.vertices->count() == c.vertices);
    CHECK(strip.indices->count() == c.indices);
  }
  Strip strip;
  ExtrudeLineArgs args = Args();
  args.start_cap = kCapCustom;
  args.end_cap = kCapCustom;
  strip.Extrude({Point2D(0, 0), Point2D(100, 0)}, args);
  // Start: cap pair and first body pair carry the indices, the second body pair none.
  CHECK(strip.V(0).cap_style_indices[0] == 3);
  // The cap's outer pair comes first in the buffer, so y is 0 at vertex 0.
  CHECK(strip.V(0).tombstone_coord[1] == 0.0f);
  CHECK(strip.V(2).cap_style_indices[1] == 7);
  CHECK(strip.V(4).cap_style_indices[0] == 0);
  // End: the body pair (6, 7) carries none; its copy and the outer pair carry 65536 - v, and
  // 0 stays 0.
  CHECK(strip.V(7).cap_style_indices[0] == 0);
  for (uint64_t i = 8; i < 12; ++i) {
    // The slot is 16 bits wide: style 3 is stored as 65536 - 3 = 65533 and style 7 as 65529.
    CHECK(strip.V(i).cap_style_indices[0] == 65533);
    CHECK(strip.V(i).cap_style_indices[1] == 65529);
    CHECK(strip.V(i).cap_style_indices[2] == 0);
  }
  CHECK(strip.V(9).tombstone_coord[1] == 1.0f);
  CHECK(strip.V(10).tombstone_coord[1] == 0.0f);
}

TEST_CASE("a cap that skips stroke 0 clears slot 0 on its far edge") {
  Strip strip;
  ExtrudeLineArgs args = Args();
  args.start_cap = kCapRoundedOutSkipStroke0;
  args.end_cap = kCapRoundedOutSkipStroke0;
  strip.Extrude({Point2D(0, 0), Point2D(100, 0)}, args);
  REQUIRE(strip.vertices->count() == 8);
  // Vertices 0, 1 and 6, 7 are the outer edges of the start and end caps; 2 to 5 are the body
  // pairs, which keep style 3 in the slot.
  for (uint64_t i : {0, 1, 6, 7}) CHECK(strip.V(i).style_indices[0] == 0);
  for (uint64_t i : {2, 3, 4, 5}) CHECK(strip.V(i).style_indices[0] == 3);
}

TEST_CASE("a loop closes: its first pair takes the closing joint's shape") {
  Strip strip;
  ExtrudeLineArgs args = Args(kJointMiter);
  // The point list must also repeat its first point at the end, as below, so that the closing
  // segment exists and there is a joint to shape the first pair with.
  args.closes_on_itself = true;
  strip.Extrude({Point2D(0, 0), Point2D(100, 0), Point2D(100, 100), Point2D(0, 100), Point2D(0, 0)},
                args);
  strip.CheckSound();
  // At the square's corner (0, 0) the mitre points out of the counter-clockwise loop, to its
  // right: (-1, -1).
  CHECK(strip.V(0).extrusion[0] == doctest::Approx(-1));
  CHECK(strip.V(0).extrusion[1] == doctest::Approx(-1));
  // Only the shape comes from the closing joint: the first pair keeps the line's starting
  // distance, not the loop's length of 400, and the first segment's direction.
  CHECK(strip.V(0).distance == 0.0f);
  CHECK(strip.V(0).direction[0] == 1.0f);
  // The closing pair sits at (0, 0) with the same mitre.
  const LineVertex& last = strip.V(strip.vertices->count() - 2);
  CHECK(last.position[0] == 0.0f);
  CHECK(last.position[1] == 0.0f);
  CHECK(last.extrusion[0] == doctest::Approx(-1));
  CHECK(last.extrusion[1] == doctest::Approx(-1));
}

TEST_CASE("a markup continuation starts at the previous span end") {
  Strip strip(/*markup=*/true);
  ExtrudeLineArgs first = Args(kJointMiter, true);
  first.starting_distance = 0;
  first.unclipped_total_distance = 100;
  strip.Extrude({Point2D(0, 0), Point2D(100, 0)}, first);
  REQUIRE(strip.vertices->count() == 4);
  ExtrudeLineArgs second = Args(kJointMiter, true);
  second.style_indices[0] = 9;
  // Continuing needs an earlier extrusion in the same vertex buffer, since the joint replaces that
  // line's end pair and the distance resumes from its span end.
  second.connect_to_previous = true;
  second.starting_distance = 0;
  // The previous 100 plus this segment's 150. The starting_distance of 0 above does not restart
  // the count, as the last vertex's distance shows.
  second.unclipped_total_distance = 250;
  // Span end of the first line is 100, so the continuation's span starts there.
  strip.Extrude({Point2D(100, 0), Point2D(100, 150)}, second);
  strip.CheckSound();
  const MarkupLineVertex* end = strip.vertices->MarkupVertexAtIndex(strip.vertices->count() - 1);
  CHECK(end->span_start == 100.0f);
  CHECK(end->span_end == 250.0f);
  CHECK(end->vertex.distance == 250.0f);
  // The previous end pair was replaced by the joint: its incoming pair keeps the first line's
  // styles and span.
  const MarkupLineVertex* joint = strip.vertices->MarkupVertexAtIndex(2);
  CHECK(joint->vertex.position[0] == 100.0f);
  CHECK(joint->vertex.style_indices[0] == 3);
  CHECK(joint->span_start == 0.0f);
  CHECK(joint->span_end == 100.0f);
  const MarkupLineVertex* outgoing = strip.vertices->MarkupVertexAtIndex(4);
  CHECK(outgoing->vertex.style_indices[0] == 9);
}

TEST_CASE("a markup layer keeps extrusions and directions on 16-bit grids, a tile layer as they "
          "are worked out") {
  // A turn of 37 degrees: its mitre and outgoing direction lie on no grid.
  Strip tile;
  tile.Extrude(Turn(37), Args());
  Strip markup(/*markup=*/true);
  markup.Extrude(Turn(37), Args());
  REQUIRE(markup.vertices->count() == tile.vertices->count());
  // Guards against an empty proof: if the exact values already lay on the grid, the comparisons
  // below would pass without any rounding.
  bool off_grid = false;
  for (uint64_t i = 0; i < tile.vertices->count(); ++i) {
    CAPTURE(i);
    const LineVertex& exact = tile.V(i);
    const LineVertex& held = markup.V(i);
    for (int k = 0; k < 2; ++k) {
      // The grids are powers of two, so scaling a float by them is exact and the checks can use ==
      // instead of a tolerance. The outgoing direction's y, 602 / 1000.402, scales to about 9859.2
      // and must be held as 9859.
      const float extrusion = exact.extrusion[k] * MetalLineVertexBuffer::kMarkupExtrusionGrid;
      const float direction = exact.direction[k] * MetalLineVertexBuffer::kMarkupDirectionGrid;
      off_grid = off_grid || extrusion != std::nearbyint(extrusion) ||
                 direction != std::nearbyint(direction);
      CHECK(held.extrusion[k] * MetalLineVertexBuffer::kMarkupExtrusionGrid ==
            std::nearbyint(extrusion));
      CHECK(held.direction[k] * MetalLineVertexBuffer::kMarkupDirectionGrid ==
            std::nearbyint(direction));
      CHECK(held.position[k] == exact.position[k]);
    }
  }
  CHECK(off_grid);
}

TEST_CASE("a full buffer drops appends instead of overrunning") {
  Strip strip(false, 5);
  // This turn takes the fallback joint and needs 2 + 5 + 2 = 9 vertices, so the last four appends
  // meet a full buffer.
  strip.Extrude(Turn(150), Args(kJointMiter));
  CHECK(strip.vertices->count() == 5);
  CHECK(strip.vertices->capacity() == 5);
}

TEST_CASE("dash and stamp scales step with the zoom and not with the render scale") {
  struct Case {
    float camera_zoom, base_zoom;
    bool snap;
    float texture_scale, stamp_scale;
  };
  // 14.3 above 12: 2.3 zooms, 4.6 half steps rounded to 5; 0.25 rounds away from zero.
  const Case cases[] = {
      {14.3f, 12, true, std::exp2(2.5f), std::exp2(2.5f)},
      {14.3f, 12, false, std::exp2(2.5f), std::exp2(2.3f)},
      {16, 16, true, 1, 1},
      {16.25f, 16, true, std::exp2(0.5f), std::exp2(0.5f)},
      {15, 16, true, 0.5f, 0.5f},
  };
  auto queue = platform::metal::RecordingDevice::create()->newCommandQueue();
  auto buffer = queue->commandBuffer();
  auto encoder =
      buffer->renderCommandEncoderWithDescriptor(platform::metal::RenderPassDescriptor{});
  REQUIRE(encoder != nullptr);
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::MetalEntity> entity(
      new kvtcore::renderer::MetalEntity(), kvtcore::KVTx_base::kAdoptReference);
  for (const Case& c : cases) {
    // Both render scales expect the same numbers, so a scale that let the target's density in
    // would fail at 3.
    for (const float render_scale : {1.0f, 3.0f}) {
      CAPTURE(c.camera_zoom);
      CAPTURE(c.snap);
      CAPTURE(render_scale);
      auto target = kvtcore::renderer::testing::Make<kvtcore::renderer::testing::FakeRenderTarget>(
          "t", 400, 300, nullptr, render_scale);
      auto camera = kvtcore::renderer::testing::Make<Camera>(
          target, CameraPosition({0, 0}, c.camera_zoom, 0, 0, 0, 0, 0.5235987901687622, 0, 0));
      // A fresh state per run keeps an earlier run's scales from satisfying the checks. Its base
      // zoom and snap flag must be set before it is applied, because the scales are worked out
      // then.
      auto state = std::make_shared<MetalLineUniformState>(false);
      state->base_zoom = c.base_zoom;
      state->snap_stamp_scale = c.snap;
      entity->SetUniformState(state, 1);
      state->ApplyToRenderEncoder(encoder.get(), *entity, camera, 1);
      CHECK(state->vertex_block.texture_zoom_scale == doctest::Approx(c.texture_scale));
      CHECK(state->vertex_block.stamp_zoom_scale == doctest::Approx(c.stamp_scale));
    }
  }
}

}  // namespace kvt_metal_line_vertices_test
