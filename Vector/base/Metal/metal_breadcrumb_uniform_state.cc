/*
 * Sends a breadcrumb line's matrix and distances to the encoder as inline bytes at each draw.
 */
#include "Vector/base/Metal/metal_breadcrumb_uniform_state.h"

#include "platform/metal/render_command_encoder.h"
#include "renderer/metal/metal_entity.h"

namespace kvtcore::vector {

void MetalBreadcrumbUniformState::ApplyToRenderEncoder(
    platform::metal::RenderCommandEncoder* encoder, const renderer::MetalEntity& entity,
    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera, renderer::KVTPassID pass) {
  // Recomputed at each call because the matrix depends on the pass; `camera` is not read.
  mvp = entity.MVPMatrix(pass);
  // Sixteen 4-byte floats.
  static_assert(sizeof(mvp.columns) == 64);
  encoder->setVertexBytes(mvp.columns, sizeof mvp.columns,
                          static_cast<uint64_t>(vertex_uniform_index));
  // Sends the current values, so distances must be updated before this call to show in the draw.
  encoder->setFragmentBytes(&fragment, sizeof fragment,
                            static_cast<uint64_t>(fragment_uniform_index));
}

}  // namespace kvtcore::vector
