/*
 * Keeps a text entity's style table and alpha on the CPU and copies them into the encoder's
 * argument buffers at draw time. The setters only change members; nothing reaches the GPU until
 * ApplyToRenderEncoder runs, so changes must be made before it.
 */
#include "Vector/base/Metal/text_uniform_state.h"

#include "platform/metal/render_command_encoder.h"
#include "renderer/math/matrix4f.h"
#include "renderer/metal/metal_entity.h"

#include <cstring>

namespace kvtcore::vector {

void TextUniformState::ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                                            const renderer::MetalEntity& entity,
                                            const KVTx_base::reffed_ptr<renderer::Camera3D>&,
                                            renderer::KVTPassID pass) {
  const math::Matrix4f mvp = entity.MVPMatrix(pass);
  // The memcpy below fills the whole mvp array, so a matrix of another size must fail to compile.
  static_assert(sizeof mvp.columns == sizeof vertex_uniforms_.mvp);
  std::memcpy(vertex_uniforms_.mvp, &mvp.columns[0][0], sizeof vertex_uniforms_.mvp);
  encoder->setVertexBytes(&vertex_uniforms_, sizeof vertex_uniforms_, 2);
  if (!styles_.empty()) {
    encoder->setVertexBytes(styles_.data(), styles_.size() * sizeof(ColoredTextStyle), 1);
  }
  encoder->setFragmentBytes(&alpha_, sizeof alpha_, 0);
}

bool TextUniformState::SetAlpha(float alpha) {
  // An exact comparison, so even the smallest step of a fade counts as a change.
  if (alpha == alpha_) return false;
  alpha_ = alpha;
  return true;
}

// Also shrinks: entries past count are dropped, and growing again brings them back as the default,
// not their old colours.
void TextUniformState::SetStyleCount(size_t count) { styles_.resize(count, kDefaultStyle); }

void TextUniformState::ResizeStylesIfNeededForIndex(size_t index) {
  if (index >= styles_.size()) styles_.resize(index + 1, kDefaultStyle);
}

void TextUniformState::SetStyle(const ColoredTextStyle& style, size_t index) {
  ResizeStylesIfNeededForIndex(index);
  styles_[index] = style;
}

void TextUniformState::SetStyleColor(uint32_t argb, size_t index) {
  const float a = static_cast<float>((argb >> 24) & 0xFF) / 255.0f;
  auto channel = [a](uint32_t value) {
    return static_cast<uint8_t>(static_cast<int>(static_cast<float>(value & 0xFF) * a + 0.5f));
  };
  // For 0x80FF0000, a is 128/255, so red is 255 * a + 0.5 = 128.5, cut to 128; channel(255) gives
  // back the alpha byte, 128.
  SetStyle({channel(argb >> 16), channel(argb >> 8), channel(argb), channel(255)}, index);
}

ColoredTextStyle TextUniformState::Style(size_t index) const {
  return index < styles_.size() ? styles_[index] : kDefaultStyle;
}

}  // namespace kvtcore::vector
