/*
 * Turns the camera and an entity's matrix into the uniform bytes of a point draw and hands them to
 * the encoder. ApplyToRenderEncoder picks the camera values, lets UpdateVertexBlock rewrite all
 * but the matrix, copies the matrix in and then sends both blocks. The fragment block is only
 * passed on here; its alpha is set from outside.
 */
#include "Vector/points/Metal/metal_point_uniform_state.h"

#include "Vector/groups/Metal/saturating_int16.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/vector/camera.h"
#include "tiles/KVTTileCoords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace kvtcore::vector {

PointUniformState::PointUniformState(int32_t vertex_uniform_index, int32_t fragment_uniform_index,
                                     std::shared_ptr<const KVTTileCoords> tile_coords)
    : vertex_uniform_index_(vertex_uniform_index), fragment_uniform_index_(fragment_uniform_index),
      tile_coords_(std::move(tile_coords)) {}

PointUniformState::~PointUniformState() = default;

// For zoom 14.25 on a tile of zoom 14 this gives a scale of 2^-0.25, about 0.84, a fraction of
// 0.25, floor 14 and ceil 15. At a whole zoom, floor and ceil are equal.
void PointUniformState::UpdateVertexBlock(float zoom, float bearing, float viewing_angle) {
  const float cos_b = std::cos(bearing);
  const float sin_b = std::sin(bearing);
  math::Matrix3f rz = vertex_block_.camera_rotation;  // keeps the reserved words
  const float rz_columns[3][3] = {{cos_b, -sin_b, 0}, {sin_b, cos_b, 0}, {0, 0, 1}};
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) rz.columns[column][row] = rz_columns[column][row];
  }
  vertex_block_.camera_rotation = rz.RotatedX(viewing_angle);
  const int32_t tile_zoom = tile_coords_ != nullptr ? tile_coords_->zoom() : 0;
  // Truncation rounds towards zero, so zoom -0.5 gives integral 0 and fraction -0.5.
  const float integral = std::trunc(zoom);
  vertex_block_.zoom = zoom;
  vertex_block_.tile_zoom_scale = 1.0f / std::exp2(zoom - static_cast<float>(tile_zoom));
  vertex_block_.zoom_fraction = zoom - integral;
  vertex_block_.floor_zoom = SaturatingInt16(integral);
  vertex_block_.ceil_zoom = SaturatingInt16(std::ceil(zoom));
}

void PointUniformState::ApplyToRenderEncoder(
    platform::metal::RenderCommandEncoder* encoder, const renderer::MetalEntity& entity,
    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera, renderer::KVTPassID pass) {
  // The cast also yields null for a null camera, which then takes the zoom 0 branch.
  const auto* map_camera = dynamic_cast<const vector::Camera*>(camera.get());
  if (map_camera != nullptr) {
    const CameraPosition& position = map_camera->GetCameraPosition();
    UpdateVertexBlock(position.zoom, static_cast<float>(position.bearing),
                      static_cast<float>(position.viewing_angle));
  } else {
    UpdateVertexBlock(0, 0, 0);
  }
  // The matrix depends on the entity and the pass, while the block is shared by the whole group,
  // so it must be refreshed before each send.
  const math::Matrix4f mvp = entity.MVPMatrix(pass);
  static_assert(sizeof mvp.columns == sizeof vertex_block_.mvp);
  std::memcpy(vertex_block_.mvp, &mvp.columns[0][0], sizeof vertex_block_.mvp);
  encoder->setVertexBytes(&vertex_block_, sizeof vertex_block_,
                          static_cast<uint64_t>(vertex_uniform_index_));
  encoder->setFragmentBytes(&fragment_block_, sizeof fragment_block_,
                            static_cast<uint64_t>(fragment_uniform_index_));
}

}  // namespace kvtcore::vector
