#pragma once

// kvtcore::vector::LabelBoxUniformState: the uniforms of a label's box background, a rounded,
// outlined rectangle with an optional drop shadow and caret, drawn by labelBoxFragmentShader
// over a quad whose texture coordinates are each vertex's offset from the box centre. At each
// draw it stores the entity's matrix and sends it (64 bytes, vertex index 1) and the 72-byte
// fragment block (fragment index 0). Its creator fills the block and animates `opacity`.
//
// Colours reach the GPU from 32-bit ARGB as premultiplied bytes R, G, B, A (PremultipliedRGBA).
//
// Thread safety: values; a uniform state is applied on the rendering thread.

#include "model/geometry/vector2f.h"
#include "renderer/math/matrix4f.h"
#include "renderer/metal/metal_uniform_state.h"

#include <array>
#include <cstdint>
#include <optional>

namespace kvtcore::vector {

// Bytes R, G, B, A of an ARGB colour, R, G and B times alpha / 255 rounded to the nearest;
// opaque white for no colour.
std::array<uint8_t, 4> PremultipliedRGBA(std::optional<uint32_t> argb);

class LabelBoxUniformState : public renderer::MetalUniformState {
 public:
  struct FragmentBlock {
    math::Vector2f half_size;
    float opacity = 1.0f;
    float corner_radius = 0;
    float half_outline_width = 0;
    float shadow_blur_radius = 0;
    math::Vector2f shadow_offset;
    std::array<uint8_t, 4> fill_color = {};
    std::array<uint8_t, 4> outline_color = {};
    std::array<uint8_t, 4> shadow_color = {};
    uint8_t has_caret = 0;
    uint8_t padding[3] = {};
    math::Vector2f caret_points[3];
  };
  static_assert(sizeof(FragmentBlock) == 72);

  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const renderer::MetalEntity& entity,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) override;

  math::Matrix4f mvp = math::Matrix4f::Identity();
  FragmentBlock block;
};

}  // namespace kvtcore::vector
