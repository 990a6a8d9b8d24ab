#include "Vector/markup/sprite_run.h"

#include "Vector/markup/sprite_entity.h"
#include "Vector/markup/sprite_placement.h"
#include "renderer/render_bin.h"
#include "renderer/vector/camera.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace kvtcore::vector::sprite_run {

PlacedUniforms MakePlacedUniforms(const Camera& camera) {
  const PlacementFrame frame(camera);
  PlacedUniforms u{};
  std::memcpy(u.view_projection, camera.view_projection().columns, sizeof u.view_projection);
  const std::array<int16_t, 2> x = SplitWorld(frame.target.x());
  const std::array<int16_t, 2> y = SplitWorld(frame.target.y());
  u.target[0] = x[0];
  u.target[1] = y[0];
  u.target[2] = x[1];
  u.target[3] = y[1];
  u.viewport[0] = static_cast<float>(camera.render_width_px());
  u.viewport[1] = static_cast<float>(camera.render_height_px());
  u.viewport[2] = frame.straight_down ? 1 : 0;
  u.viewport[3] = static_cast<float>(QuarterTurnResidue(frame.bearing));
  u.units[0] = 1 / frame.eye_height;
  u.units[1] = frame.model_px / frame.eye_height;
  math::Matrix4f facing = math::Matrix4f::Identity();
  TurnColumns(facing, 0, 1, frame.bearing_turn);
  TurnColumns(facing, 1, 2, frame.tilt_turn);
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) u.facing[c * 4 + r] = facing.columns[c][r];
  }
  return u;
}

void DrawOneByOne(renderer::EntityRenderer* renderer, renderer::RenderBin* bin,
                  renderer::KVTPassID pass, Members sprites, size_t count) {
  for (size_t i = 0; i < count; ++i) sprites[i]->Draw(renderer, bin, pass);
}

RunKind KindOf(renderer::RenderBin* bin, Members sprites, const Camera** map_camera) {
  *map_camera = nullptr;
  if (bin->camera() == nullptr) return RunKind::kOneByOne;
  if (sprites[0]->placement() == nullptr) return RunKind::kTransformed;
  if (const auto* camera = dynamic_cast<const Camera*>(bin->camera().get())) {
    *map_camera = camera;
    return RunKind::kPlaced;
  }
  return RunKind::kOneByOne;
}

}  // namespace kvtcore::vector::sprite_run
