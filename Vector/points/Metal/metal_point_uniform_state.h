#pragma once

// kvtcore::vector::PointUniformState: the uniforms of the point pipeline, shared by every entity
// of one point group. At each draw it fills the 128-byte vertex block from the camera and the
// entity and sends it with the 4-byte fragment block (the group's fade alpha).
//
// Vertex block (little-endian): 0 mvp (16 floats, column-major); 64 camera_rotation, three
// columns of three floats each followed by a reserved word that stays 0; 112 zoom; 116
// tile_zoom_scale = 2^(tile zoom - zoom); 120 zoom_fraction (with the sign of zoom); 124
// floor_zoom and 126 ceil_zoom (int16). The rotation is Rz(bearing) * Rx(viewing angle), which
// turns a point's quad to face the camera. A camera that is not a map camera draws at zoom 0,
// bearing and tilt 0; a zoom no 16-bit field can hold is clamped.
//
// Thread safety: the vertex block is rewritten on the rendering thread at each draw; the fade
// alpha is written there too (SetFadeAlpha of the group).

#include "model/geometry/matrix3f.h"
#include "renderer/metal/metal_uniform_state.h"

#include <cstdint>
#include <memory>

class KVTTileCoords;

namespace kvtcore::vector {

class PointUniformState : public renderer::MetalUniformState {
 public:
  struct alignas(16) VertexBlock {
    float mvp[16] = {};
    math::Matrix3f camera_rotation = {};
    float zoom = 0;
    float tile_zoom_scale = 0;
    float zoom_fraction = 0;
    int16_t floor_zoom = 0;
    int16_t ceil_zoom = 0;
  };
  struct FragmentBlock {
    float alpha = 1.0f;
  };
  static_assert(sizeof(VertexBlock) == 128);
  static_assert(sizeof(FragmentBlock) == 4);

  // The point group makes it with indices 2 and 0.
  PointUniformState(int32_t vertex_uniform_index, int32_t fragment_uniform_index,
                    std::shared_ptr<const KVTTileCoords> tile_coords);
  ~PointUniformState() override;

  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const renderer::MetalEntity& entity,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) override;

  // Fills the vertex block for a camera (the matrix aside); angles in radians.
  void UpdateVertexBlock(float zoom, float bearing, float viewing_angle);

  const VertexBlock& vertex_block() const { return vertex_block_; }
  FragmentBlock& fragment_block() { return fragment_block_; }
  int32_t vertex_uniform_index() const { return vertex_uniform_index_; }
  int32_t fragment_uniform_index() const { return fragment_uniform_index_; }
  const std::shared_ptr<const KVTTileCoords>& tile_coords() const { return tile_coords_; }

 private:
  const int32_t vertex_uniform_index_;
  const int32_t fragment_uniform_index_;
  const std::shared_ptr<const KVTTileCoords> tile_coords_;
  VertexBlock vertex_block_;
  FragmentBlock fragment_block_;
};

}  // namespace kvtcore::vector
