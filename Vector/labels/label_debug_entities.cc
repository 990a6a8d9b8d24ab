#include "Vector/labels/label_debug_entities.h"

#include "Vector/base/Metal/metal_screen_space_shapes.h"
#include "model/geometry/rectangle2f.h"
#include "model/polyline/kvt_polyline2f.h"
#include "renderer/metal/metal_entity.h"

#include <vector>

namespace kvtcore::vector {

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateDebugLineEntity(const KVTPolyline2f& line, float scale,
                      const KVTMetalSharedResources& resources,
                      const std::array<uint8_t, 4>& rgba) {
  std::vector<math::Vector2f> points = line.vertices();
  for (math::Vector2f& p : points) p = {p.x * scale, p.y * scale};
  return CreateScreenPlaneLineMetalEntity(resources, points, true, rgba, "DebugLineEntity",
                                          kDebugEntityPass);
}

KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateDebugBoxEntity(const model::Rectangle2f& r, float scale,
                     const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& rgba) {
  const auto outline = KVTPolyline2f::polylineWithRectangle(r);
  if (outline == nullptr) return nullptr;
  return CreateDebugLineEntity(*outline, scale, resources, rgba);
}

}  // namespace kvtcore::vector
