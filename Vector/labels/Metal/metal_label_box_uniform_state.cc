/*
 * Converts box colours to shader bytes and feeds each draw its uniforms; the matrix is recomputed
 * for each pass, so `mvp` holds just the last applied pass's value.
 */
#include "Vector/labels/Metal/metal_label_box_uniform_state.h"

#include "Vector/base/kvt_color_conversions.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/metal/metal_entity.h"

namespace kvtcore::vector {

std::array<uint8_t, 4> PremultipliedRGBA(std::optional<uint32_t> argb) {
  // White stands for a missing colour alone: a present value of 0 is still converted.
  std::array<uint8_t, 4> bytes = {255, 255, 255, 255};
  if (argb.has_value()) KVTPremultipliedColorBytes(*argb, bytes.data());
  return bytes;
}

void LabelBoxUniformState::ApplyToRenderEncoder(
    platform::metal::RenderCommandEncoder* encoder, const renderer::MetalEntity& entity,
    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera, renderer::KVTPassID pass) {
  mvp = entity.MVPMatrix(pass);
  encoder->setVertexBytes(&mvp.columns[0][0], sizeof mvp.columns, 1);
  encoder->setFragmentBytes(&block, sizeof block, 0);
}

}  // namespace kvtcore::vector
