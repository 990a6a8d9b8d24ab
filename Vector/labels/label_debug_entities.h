#pragma once

// Outlines drawn over placed labels while debug drawing is on: a label's screen line, or the
// outline of a screen rectangle, as a coloured line strip in the screen plane (pixels scaled
// by `scale`, y growing downward on the way in), for render pass 45.
//
// Thread safety: rendering thread only, like the resources' device.

#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>

class KVTMetalSharedResources;
class KVTPolyline2f;

namespace kvtcore::model {
class Rectangle2f;
}  // namespace kvtcore::model

namespace kvtcore::renderer {
class MetalEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

inline constexpr renderer::KVTPassID kDebugEntityPass = 45;

// Null for a line of fewer than two vertices.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateDebugLineEntity(const KVTPolyline2f& line, float scale,
                      const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& rgba);
// The closed outline of `r`.
KVTx_base::reffed_ptr<renderer::MetalEntity>
CreateDebugBoxEntity(const model::Rectangle2f& r, float scale,
                     const KVTMetalSharedResources& resources, const std::array<uint8_t, 4>& rgba);

}  // namespace kvtcore::vector
