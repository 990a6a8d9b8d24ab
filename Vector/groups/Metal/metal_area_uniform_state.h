#pragma once

// kvtcore::vector::MetalAreaUniformState: the per-group uniforms of the area fill shaders. At
// every draw it fills the 112-byte vertex block from the camera, the entity and its tile, and
// sends it with the 16-byte fragment block (which only its area group writes: the fade alpha,
// and the size of the icon atlas that textured areas sample).
//
// Vertex block (little-endian): 0 mvp (16 floats, column-major), 64 zoom, 68 zoom_fraction,
// 72 zoom_fraction_exp2, 76 late_zoom_blend, 80 tile_pixel_scale, 88 tile_x, 92 tile_y
// (int32), 96 floor_zoom, 98 ceil_zoom (int16); the reserved bytes stay 0.
// Fragment block: 0 alpha, 8 inverse_atlas_size (two floats).
//
// With z the camera zoom, i its integral part and f = z - i (both with the sign of z):
// zoom_fraction_exp2 = 2^f, late_zoom_blend = clamp((f - 0.75) * 4, 0, 1), tile_pixel_scale =
// render scale * 256 * 2^(i - tile zoom), ceil_zoom = the smallest integer not below z. A
// camera that is not a map camera draws at zoom 0; a zoom no 16-bit field can hold is clamped.
//
// Thread safety: the vertex block is rewritten on the rendering thread at each draw; the
// fragment block is written by the area group (see there).

#include "renderer/metal/metal_uniform_state.h"

#include <cstdint>
#include <memory>
#include <string>

class KVTTileCoords;

namespace kvtcore::vector {

class MetalAreaUniformState : public renderer::MetalUniformState {
 public:
  struct alignas(16) VertexBlock {
    float mvp[16] = {};
    float zoom = 0;
    float zoom_fraction = 0;
    float zoom_fraction_exp2 = 1;
    float late_zoom_blend = 0;
    float tile_pixel_scale = 0;
    uint8_t reserved0[4] = {};
    int32_t tile_x = 0;
    int32_t tile_y = 0;
    int16_t floor_zoom = 0;
    int16_t ceil_zoom = 0;
    uint8_t reserved1[12] = {};
  };
  struct FragmentBlock {
    float alpha = 1.0f;
    uint8_t reserved[4] = {};
    float inverse_atlas_size[2] = {1.0f / 1024, 1.0f / 1024};
  };
  static_assert(sizeof(VertexBlock) == 112);
  static_assert(sizeof(FragmentBlock) == 16);

  // The area group makes it with indices 2 and 0.
  MetalAreaUniformState(int32_t vertex_uniform_index, int32_t fragment_uniform_index);
  ~MetalAreaUniformState() override;

  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const renderer::MetalEntity& entity,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) override;

  // Fills the vertex block for a camera at `zoom` and `render_scale` (the matrix aside).
  void UpdateVertexBlock(float zoom, float render_scale);

  void set_tile_coords(std::shared_ptr<const KVTTileCoords> tile_coords);
  const std::shared_ptr<const KVTTileCoords>& tile_coords() const { return tile_coords_; }
  const VertexBlock& vertex_block() const { return vertex_block_; }
  FragmentBlock& fragment_block() { return fragment_block_; }
  int32_t vertex_uniform_index() const { return vertex_uniform_index_; }
  int32_t fragment_uniform_index() const { return fragment_uniform_index_; }

 private:
  const int32_t vertex_uniform_index_;
  const int32_t fragment_uniform_index_;
  std::shared_ptr<const KVTTileCoords> tile_coords_;
  VertexBlock vertex_block_;
  FragmentBlock fragment_block_;
};

}  // namespace kvtcore::vector
