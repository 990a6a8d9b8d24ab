/*
 * Writes the uniforms of one draw into the encoder as inline bytes. Both subclasses first send the
 * entity's matrix for the pass through the shared static helper, then their own 4-byte value to
 * the fragment stage. The camera goes unused, since the matrix comes from the entity.
 */
#include "renderer/metal/metal_uniform_state.h"

#include "base/class_name.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/math/matrix4f.h"
#include "renderer/metal/metal_entity.h"

namespace kvtcore::renderer {

std::string MetalUniformState::StringValue() const {
  // The macro names this base method, so a subclass that does not override it still prints the
  // base name.
  return "<" + KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__) + " (subclass)>";
}

void MetalUniformState::ApplyMVPMatrixToVertexShader(platform::metal::RenderCommandEncoder* encoder,
                                                     const MetalEntity& entity, KVTPassID pass,
                                                     uint64_t index) {
  const math::Matrix4f mvp = entity.MVPMatrix(pass);
  // 16 floats of 4 bytes; a change of element type or added padding stops the build instead of
  // shifting what the shader reads.
  static_assert(sizeof mvp.columns == 64);
  encoder->setVertexBytes(&mvp.columns[0][0], sizeof mvp.columns, index);
}

void MetalFadeUniformState::ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                                                 const MetalEntity& entity,
                                                 const KVTx_base::reffed_ptr<Camera3D>& camera,
                                                 KVTPassID pass) {
  // The indices are signed and must not be negative: -1 would widen to 18446744073709551615.
  ApplyMVPMatrixToVertexShader(encoder, entity, pass, static_cast<uint64_t>(vertex_uniform_index));
  encoder->setFragmentBytes(&fade, sizeof fade, static_cast<uint64_t>(fragment_uniform_index));
}

void MetalColorUniformState::ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                                                  const MetalEntity& entity,
                                                  const KVTx_base::reffed_ptr<Camera3D>& camera,
                                                  KVTPassID pass) {
  ApplyMVPMatrixToVertexShader(encoder, entity, pass, static_cast<uint64_t>(vertex_uniform_index));
  // The packed value goes out as it lies in memory, with no conversion to floats.
  encoder->setFragmentBytes(&color, sizeof color, static_cast<uint64_t>(fragment_uniform_index));
}

}  // namespace kvtcore::renderer
