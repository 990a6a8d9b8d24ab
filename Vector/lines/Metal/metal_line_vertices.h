#pragma once

// What a Metal stroke layer puts on the GPU besides its style buffer:
// - LineVertex, 56 bytes (64 in markup layers, with the span of the markup line): a point, a
//   unit extrusion the vertex function scales by the style's half width, tombstone
//   coordinates (x 1 right, 0 left, 0.5 at joint centres; y 0 on the far edge of a cap), the
//   segment direction, per stroke slot a base index into the style buffer (and on custom caps
//   the cap's: the indices at a start cap, 65536 − v at an end cap), the render operation's
//   zoom range in quarter zooms and the distance along the line;
// - MetalLineVertexBuffer: the vertices of a layer, positions divided by the position scale and
//   distances by the distance scale as they are written; a markup layer's extrusions lie on a
//   grid of 1/8192 and its directions on one of 1/16384 (16 bits each, as GL's markup vertices
//   hold them), so that a run vertex holds them in 16 bits and draws what the layer's draws;
// - ExtrudeLine: one polyline as a strip of vertex pairs with caps and joints, its triangles
//   appended to a 16-bit index buffer;
// - MetalLineUniformState: the per-entity uniforms, sent inline at every draw (vertex bytes 4,
//   fragment bytes 0, markup fragment bytes 1).
//
// Bad input (points from tiles): repeated points are skipped, a polyline whose points all
// coincide emits nothing, a reversal with unchanged styles emits no joint, and no vertex gets a
// NaN. Appends past a buffer's capacity are dropped; the layer sizes its buffers from the same
// rules, so that only happens for a caller that did not.
//
// Thread safety: buffers are filled once on the tile-building thread. The uniform state is
// written to the encoder on the rendering thread; its layer writes fade alpha and animation
// phase under its entity mutex.

#include "model/geometry/point2d.h"
#include "renderer/math/matrix4f.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_uniform_state.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

class KVTPolyline2D;

namespace kvtcore::vector {

struct LineVertex {
  float position[2] = {};
  float extrusion[2] = {};
  float tombstone_coord[2] = {};
  float direction[2] = {};
  uint16_t style_indices[4] = {};
  uint16_t cap_style_indices[4] = {};
  uint8_t zoom_range[2] = {};
  uint8_t padding[2] = {};
  float distance = 0;
};
static_assert(sizeof(LineVertex) == 56);

struct MarkupLineVertex {
  LineVertex vertex;
  float span_start = 0;
  float span_end = 0;
};
static_assert(sizeof(MarkupLineVertex) == 64);

class MetalLineVertexBuffer : public renderer::MetalBufferObject {
 public:
  // Steps a unit of a markup vertex's extrusion and direction.
  static constexpr float kMarkupExtrusionGrid = 8192.0f;
  static constexpr float kMarkupDirectionGrid = 16384.0f;

  MetalLineVertexBuffer(const std::shared_ptr<platform::metal::Device>& device, uint64_t capacity,
                        bool markup, float position_scale, float distance_scale,
                        const std::string& label);

  // Appends (position and distance in layer units) with the current span; nothing when full.
  void AddElement(const LineVertex& vertex);
  // Rewrites element i (layer units); nothing for i not below the count.
  void ReplaceElementAtIndex(uint64_t i, const LineVertex& vertex);
  // Element i as stored (scaled), or element 0 when i is not below the count.
  const LineVertex* ElementAtIndex(uint64_t i) const;
  const MarkupLineVertex* MarkupVertexAtIndex(uint64_t i) const;
  void UpdateSpanDistancesForElement(uint64_t i, float start, float end);
  // Drops the last n elements (joins and loop closures rewrite the end of the strip).
  void RemoveLastElements(uint64_t n);

  bool markup() const { return markup_; }
  float position_scale() const { return position_scale_; }
  float distance_scale() const { return distance_scale_; }
  float span_start() const { return span_start_; }
  float span_end() const { return span_end_; }
  void set_span(float start, float end) {
    span_start_ = start;
    span_end_ = end;
  }

 private:
  uint8_t* element_bytes(uint64_t i) const;
  // `vertex` as the buffer stores it.
  LineVertex Stored(const LineVertex& vertex) const;

  const bool markup_;
  const float position_scale_;
  const float distance_scale_;
  const float inverse_position_scale_;
  const float inverse_distance_scale_;
  float span_start_ = 0;
  float span_end_ = 0;
};

using LineIndexBuffer = renderer::MetalTypedBufferObject<uint16_t>;

// LQVCJointShape.
enum LineJointShape : int32_t { kJointBevel = 0, kJointMiter = 1, kJointRound = 2 };
// Cap shapes: 5 and 6 (arrowheads) only at line ends.
enum LineCapShape : uint32_t {
  kCapNone = 0,
  kCapRoundedOut = 1,
  kCapRoundedIn = 2,
  kCapRoundedOutSkipStroke0 = 3,
  kCapCustom = 4,
  kCapArrow = 5,
  kCapArrowAlt = 6,
};

struct ExtrudeLineArgs {
  int32_t joint_shape = kJointBevel;
  uint32_t start_cap = kCapNone;
  uint32_t end_cap = kCapNone;
  bool textured = false;
  uint16_t style_indices[4] = {};
  uint8_t zoom_range[2] = {0, 255};
  float starting_distance = 0;
  float clip_offset = 0;
  float unclipped_total_distance = 0;
  bool connect_to_previous = false;
  bool closes_on_itself = false;
  bool closes_with_first = false;
  float orthogonal_offset = 0;
  model::Point2D origin{0, 0};
};

void ExtrudeLine(MetalLineVertexBuffer& vertices, const std::shared_ptr<LineIndexBuffer>& indices,
                 const KVTPolyline2D& polyline, const ExtrudeLineArgs& args);
// The same over a polyline's vertices.
void ExtrudeLine(MetalLineVertexBuffer& vertices, const std::shared_ptr<LineIndexBuffer>& indices,
                 std::span<const model::Point2D> points, const ExtrudeLineArgs& args);

class MetalLineUniformState : public renderer::MetalUniformState {
 public:
  struct MetalLineUniforms {
    float mvp_matrix[16] = {};
    float pixel_size = 0;
    float position_to_distance = 0;
    float texture_zoom_scale = 0;
    float stamp_zoom_scale = 0;
    float animation_phase = 0;
    float widen_intensity = 0;
    float reserved0 = 0;
    float widen_constant_width = 0;
    float camera_viewing_angle = 0;
    uint8_t reserved1[4] = {};
    float camera_axis[2] = {};
    float zoom = 0;
    int16_t zoom_floor = 0;
    int16_t zoom_ceil = 0;
    int16_t zoom_round = 0;
    uint16_t stroke_slot = 0;
    uint8_t reserved2[4] = {};
  };
  struct MetalLineFragmentUniforms {
    float alpha_lod_bias = 0;
    float fade_alpha = 1;
    uint8_t clip_to_tile = 0;
    uint8_t padding[3] = {};
  };
  struct MetalLineMarkupUniforms {
    uint8_t tint_texture_with_color = 0;
    uint8_t reserved[7] = {};
    float revealed_distance = 0;
    float consumed_distance = 0;
    float end_distance = 0;
    uint8_t has_consumed_style = 0;
    uint8_t padding[3] = {};
  };
  static_assert(sizeof(MetalLineUniforms) == 128);
  static_assert(sizeof(MetalLineFragmentUniforms) == 12);
  static_assert(sizeof(MetalLineMarkupUniforms) == 24);

  static constexpr int32_t kVertexUniformIndex = 4;
  static constexpr int32_t kFragmentUniformIndex = 0;
  static constexpr int32_t kMarkupUniformIndex = 1;

  explicit MetalLineUniformState(bool markup);
  ~MetalLineUniformState() override;

  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const renderer::MetalEntity& entity,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) override;
  // The zoom-dependent fields for a camera at `zoom` (the matrix and pixel size aside). The
  // texture zoom scale leaves the render scale out, so that dashes keep GL's lengths in points.
  void UpdateZoomFields(float zoom);
  // The vertex block a draw with `mvp` by `camera` sends: the block as set, with the zoom
  // fields, the matrix, the pixel size, the widening and the view's angle and axis taken from
  // the camera (what ApplyToRenderEncoder writes into vertex_block before sending it).
  MetalLineUniforms VertexBlockFor(const math::Matrix4f& mvp,
                                   const renderer::Camera3D* camera) const;

  bool markup() const { return markup_; }
  float base_zoom = 0;
  float max_zoom = 22;
  float inverse_position_scale = 1;
  float inverse_distance_scale = 1;
  bool snap_stamp_scale = true;
  MetalLineUniforms vertex_block;
  MetalLineFragmentUniforms fragment_block;
  MetalLineMarkupUniforms markup_block;

 private:
  void SetZoomFields(MetalLineUniforms& block, float zoom) const;
  void SetCameraFields(MetalLineUniforms& block, const math::Matrix4f& mvp,
                       const renderer::Camera3D* camera) const;

  const bool markup_;
};

}  // namespace kvtcore::vector
