#pragma once

// kvtcore::vector::TextUniformState: the uniforms of a styled text entity on the Metal back end.
// Glyph images are white; each glyph's vertex picks one of the state's styles, a premultiplied
// RGBA colour (a label's fill and outline colours, faded by label animations).
//
// Binds an 80-byte vertex block (the pass's model-view-projection matrix, a float its creator
// sets to 1, padding) at vertex buffer 2, the styles (4 bytes each) at vertex buffer 1 when
// there are any, and the alpha (1 when new) at fragment buffer 0: the fade of a whole styled
// text group, which scales every style without rewriting the table.
//
// Thread safety: the rendering thread only.

#include "renderer/metal/metal_uniform_state.h"

#include <cstdint>
#include <vector>

namespace kvtcore::vector {

struct ColoredTextStyle {
  uint8_t red = 255;
  uint8_t green = 255;
  uint8_t blue = 255;
  uint8_t alpha = 255;
  bool operator==(const ColoredTextStyle&) const = default;
};

class TextUniformState : public renderer::MetalUniformState {
 public:
  static constexpr ColoredTextStyle kDefaultStyle{};

  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const renderer::MetalEntity& entity,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) override;

  // New entries are the default style.
  void SetStyleCount(size_t count);
  void SetStyle(const ColoredTextStyle& style, size_t index);
  // From 0xAARRGGBB, premultiplied by alpha, each channel rounded.
  void SetStyleColor(uint32_t argb, size_t index);
  void ResizeStylesIfNeededForIndex(size_t index);
  // The default style past the end.
  ColoredTextStyle Style(size_t index) const;
  size_t StyleCount() const { return styles_.size(); }
  // True when the value changed.
  bool SetAlpha(float alpha);
  float alpha() const { return alpha_; }

 private:
  struct VertexUniforms {
    float mvp[16] = {};
    // Set to 1 when made; never changed here.
    float scale = 1.0f;
    float padding[3] = {};
  };
  static_assert(sizeof(VertexUniforms) == 80);

  VertexUniforms vertex_uniforms_;
  std::vector<ColoredTextStyle> styles_;
  float alpha_ = 1.0f;
};

}  // namespace kvtcore::vector
