/*
 * Fills the area shaders' vertex uniforms afresh for each draw and hands them to the encoder
 * together with the fragment uniforms. Zoom and scale come from the camera, position from the tile
 * set beforehand, and the matrix from the entity for the current pass.
 */
#include "Vector/groups/Metal/metal_area_uniform_state.h"

#include "Vector/groups/Metal/saturating_int16.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/vector/camera.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kvtcore::vector {

MetalAreaUniformState::MetalAreaUniformState(int32_t vertex_uniform_index,
                                             int32_t fragment_uniform_index)
    : vertex_uniform_index_(vertex_uniform_index),
      fragment_uniform_index_(fragment_uniform_index) {}

MetalAreaUniformState::~MetalAreaUniformState() = default;

// Only stores the tile; the vertex block shows it after the next `UpdateVertexBlock`. Null is
// allowed and counts as zoom 0 at x 0, y 0.
void MetalAreaUniformState::set_tile_coords(std::shared_ptr<const KVTTileCoords> tile_coords) {
  tile_coords_ = std::move(tile_coords);
}

// For zoom 14.9, render scale 2 and a tile at zoom 14: the fraction is 0.9, the late blend (0.9 -
// 0.75) * 4 = 0.6, the pixel scale 2 * 256 * 2^0 = 512, and the floor and ceiling are 14 and 15.
void MetalAreaUniformState::UpdateVertexBlock(float zoom, float render_scale) {
  const float integral = std::trunc(zoom);
  const float fraction = zoom - integral;
  const int32_t tile_zoom = tile_coords_ != nullptr ? tile_coords_->zoom() : 0;
  vertex_block_.zoom = zoom;
  vertex_block_.zoom_fraction = fraction;
  vertex_block_.zoom_fraction_exp2 = std::exp2(fraction);
  vertex_block_.late_zoom_blend = std::min(1.0f, std::max(0.0f, (fraction - 0.75f) * 4.0f));
  vertex_block_.tile_pixel_scale =
      render_scale * 256.0f * std::exp2(integral - static_cast<float>(tile_zoom));
  vertex_block_.tile_x = tile_coords_ != nullptr ? tile_coords_->x() : 0;
  vertex_block_.tile_y = tile_coords_ != nullptr ? tile_coords_->y() : 0;
  vertex_block_.floor_zoom = SaturatingInt16(integral);
  vertex_block_.ceil_zoom = SaturatingInt16(std::ceil(zoom));
}

void MetalAreaUniformState::ApplyToRenderEncoder(
    platform::metal::RenderCommandEncoder* encoder, const renderer::MetalEntity& entity,
    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera, renderer::KVTPassID pass) {
  // A `dynamic_cast` of null yields null, so a missing camera draws at zoom 0 and scale 1, while a
  // camera of another kind keeps its own render scale.
  const auto* map_camera = dynamic_cast<const vector::Camera*>(camera.get());
  UpdateVertexBlock(map_camera != nullptr ? map_camera->GetCameraPosition().zoom : 0.0f,
                    camera != nullptr ? camera->render_scale() : 1.0f);
  const math::Matrix4f mvp = entity.MVPMatrix(pass);
  static_assert(sizeof mvp.columns == sizeof vertex_block_.mvp);
  // The matrix goes in before the block is sent, since `UpdateVertexBlock` leaves it untouched.
  std::memcpy(vertex_block_.mvp, &mvp.columns[0][0], sizeof vertex_block_.mvp);
  encoder->setVertexBytes(&vertex_block_, sizeof vertex_block_,
                          static_cast<uint64_t>(vertex_uniform_index_));
  encoder->setFragmentBytes(&fragment_block_, sizeof fragment_block_,
                            static_cast<uint64_t>(fragment_uniform_index_));
}

}  // namespace kvtcore::vector
