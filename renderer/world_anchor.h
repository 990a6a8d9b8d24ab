#pragma once

// kvtcore::renderer::WorldAnchor: where the model an entity's transform places lies in the
// world, for entities that can leave the camera's part of the transform to the device
// (BaseEntity::SetAnchoredTransform).
//
// A world-anchored transform is the difference of the model's origin from the camera's target,
// divided by the camera's altitude. An entity told both can keep per entity only what a camera
// move leaves alone (the origin), and take the target with what the camera changes for every
// entity alike: a pan, a zoom or a turn then writes nothing of its own.
//
// Thread safety: as the entity's transform (rendering thread).

#include <cstdint>

namespace kvtcore::renderer {

// The model's origin, on the copy of the world that puts it beside the camera's target (so x
// may lie a world width or two outside the world), and the target the transform was made for,
// in integer world units: the transform's translation is (target - origin) over the altitude.
struct WorldAnchor {
  int64_t x = 0;
  int64_t y = 0;
  int32_t target_x = 0;
  int32_t target_y = 0;
};

}  // namespace kvtcore::renderer
