/*
 * Fills the uniform block that building draws read and hands it to the encoder. Lights and weights
 * are written once by the constructor or SetFillLights and then left alone, while
 * ApplyToRenderEncoder refreshes the matrix, alpha and fades before each send. UpdateBlock does
 * that refresh when the camera is the map's and needs only plain numbers. Both passes write the
 * same block, so no per-draw value may be left over from the previous pass.
 */
#include "Vector/buildings/Metal/metal_building_uniform_state.h"

#include "Vector/buildings/building_group_subset.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/camera3d.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/vector/camera.h"

#include <algorithm>
#include <cstring>

namespace kvtcore::vector {
namespace metal_building_uniform_state_internal {

// Zoom 17 and below draws footprints flat; heights reach their full value at 18.
constexpr float kFlatZoom = 17.0f;
// Indoor buildings fade over three zoom levels above 17, down to a tenth of their alpha.
constexpr float kIndoorFadeZooms = 3.0f;
constexpr float kIndoorFadeDepth = 0.9f;

}  // namespace metal_building_uniform_state_internal
using namespace metal_building_uniform_state_internal;

MetalBuildingUniformState::MetalBuildingUniformState(bool disable_grow_on_zoom,
                                                     bool indoor_buildings)
    : block_{}, disable_grow_on_zoom_(disable_grow_on_zoom), indoor_buildings_(indoor_buildings) {
  block_.lit_weight = 0.0f;
  block_.unlit_weight = 1.0f;
  block_.alpha_factor = 1.0f;
  block_.fade_start = 1.0f;
  block_.fade_end = 1.0f;
}

MetalBuildingUniformState::~MetalBuildingUniformState() = default;

void MetalBuildingUniformState::SetFillLights() {
  // The copies below take their size from these tables, so each table must keep the shape of its
  // Block field; a larger one would spill into the next field.
  static constexpr float kLightDirections[3][4] = {
      {0, 0, 1, 0}, {0.70710677f, -0.70710677f, 0, 0}, {-0.70710677f, -0.70710677f, 0, 0}};
  static constexpr float kLightIntensitiesFront[3] = {1.08f, 0.9f, 0.0f};
  static constexpr float kLightIntensitiesBack[3] = {0.0f, 0.9f, 0.0f};
  std::memcpy(block_.light_directions, kLightDirections, sizeof kLightDirections);
  std::memcpy(block_.light_front, kLightIntensitiesFront, sizeof kLightIntensitiesFront);
  std::memcpy(block_.light_back, kLightIntensitiesBack, sizeof kLightIntensitiesBack);
  block_.lit_weight = 1.0f;
  block_.unlit_weight = 0.0f;
}

void MetalBuildingUniformState::UpdateBlock(const float (&mvp)[16], float zoom,
                                            renderer::KVTPassID pass, float fade_start,
                                            float fade_end) {
  // The scaling below multiplies in place, so it needs this fresh copy; on the old matrix, heights
  // would shrink further with every draw.
  std::memcpy(block_.mvp, mvp, sizeof block_.mvp);
  if (!disable_grow_on_zoom_ && zoom < kFlatZoom + 1) {
    const float grow = std::clamp(zoom - kFlatZoom, 0.0f, 1.0f);
    // Elements 8 to 11 are the z column, so scaling them equals scaling each vertex's height
    // before projection: at zoom 17.25 a height of 0.002 draws as 0.0005.
    for (int row = 0; row < 4; ++row) block_.mvp[8 + row] *= grow;
  }
  // Reset first, or the depth pass would inherit the alpha that the colour pass faded.
  block_.alpha_factor = 1.0f;
  if (pass == kBuildingColorPass && indoor_buildings_) {
    // Zoom 18.5 gives t = 0.5; from zoom 20 up t stays 1 and alpha 0.1.
    const float t = std::clamp((zoom - kFlatZoom) / kIndoorFadeZooms, 0.0f, 1.0f);
    block_.alpha_factor = 1.0f - kIndoorFadeDepth * ease_out_(t);
  }
  if (use_fading_shaders_) {
    block_.fade_start = fade_start;
    block_.fade_end = fade_end;
  } else {
    block_.fade_start = 1.0f;
    block_.fade_end = 1.0f;
  }
}

void MetalBuildingUniformState::ApplyToRenderEncoder(
    platform::metal::RenderCommandEncoder* encoder, const renderer::MetalEntity& entity,
    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera, renderer::KVTPassID pass) {
  const math::Matrix4f matrix = entity.MVPMatrix(pass);
  float mvp[16];
  static_assert(sizeof matrix.columns == sizeof mvp);
  std::memcpy(mvp, &matrix.columns[0][0], sizeof mvp);
  // The cast also yields null for a null camera, which then takes the else branch.
  if (const auto* map_camera = dynamic_cast<const vector::Camera*>(camera.get())) {
    UpdateBlock(mvp, map_camera->GetCameraPosition().zoom, pass,
                map_camera->GetBuildingsFadeStartZ(), map_camera->GetBuildingsFadeEndZ());
  } else {
    // A camera that is not the map's knows no zoom: full height, no fading.
    std::memcpy(block_.mvp, mvp, sizeof block_.mvp);
    block_.alpha_factor = 1.0f;
    block_.fade_start = 1.0f;
    block_.fade_end = 1.0f;
  }
  encoder->setVertexBytes(&block_, sizeof block_, kUniformIndex);
}

}  // namespace kvtcore::vector
