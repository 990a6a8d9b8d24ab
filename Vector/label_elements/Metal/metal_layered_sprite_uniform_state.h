#pragma once

// kvtcore::vector::LayeredSpriteUniformState: the uniforms of an icon made of up to 32 stacked
// layers (a background shape, a glyph, a badge ...) drawn by one quad in one draw call. For each
// layer it keeps size, anchor, rotation, offset and scale, turns them into the layer's transform
// and its inverse, and finds the quad that covers every transformed layer.
//
// Blocks sent at each draw (little-endian, see renderer/metal/shaders/ABI.md):
// - vertex bytes 1, 96 bytes: the entity's matrix times a translation by `translation`, then
//   `quad_bounds` (origin x, y, extent x, y, points around the icon's centre) and the same
//   bounds divided by the largest layer size;
// - fragment bytes 0, 8 bytes: the layer count and the icon's opacity;
// - fragment bytes 1, 80 bytes per layer (LayeredSpritePerLayerFragmentUniforms below).
//
// A layer's frame is the quad of the largest layer, centred on the icon; `layer_min` and
// `layer_max` place the layer's own image inside it as fractions. Each layer after the first
// follows the displacement that the previous layer's transform gives to its anchor.
//
// Writers change the per-layer vectors and `translation` directly and set `dirty`; transforms
// are recomputed once, at the next draw. Counts above 32 are cut to 32; with no layer nothing
// is drawn (the bounds keep their initial extremes). A singular layer transform samples through
// the identity.
//
// Thread safety: rendering thread only.

#include "model/geometry/vector2f.h"
#include "renderer/math/matrix4f.h"
#include "renderer/metal/metal_uniform_state.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvtcore::vector {

inline constexpr int kMaxSpriteLayers = 32;

class LayeredSpriteUniformState : public renderer::MetalUniformState {
 public:
  struct VertexBlock {
    float mvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float quad_bounds[4] = {0, 0, 1, 1};
    float normalized_quad_bounds[4] = {0, 0, 1, 1};
  };
  struct FragmentBlock {
    int32_t layer_count = 0;
    float opacity = 1.0f;
  };
  struct LayeredSpritePerLayerFragmentUniforms {
    math::Vector2f layer_min;
    math::Vector2f layer_max;
    float aspect_ratio = 0;
    uint16_t x_band_first = 0;
    uint16_t x_band_count = 0;
    uint16_t y_band_first = 0;
    uint16_t y_band_count = 0;
    uint32_t atlas_page = 0;
    float texture_rect[4] = {};  // u, v of the bottom-left corner, width, height
    float inverse_linear[4] = {1, 0, 0, 1};
    math::Vector2f inverse_translation;
    uint32_t color = 0;  // bytes R, G, B, A, premultiplied
    float alpha = 1.0f;
  };
  static_assert(sizeof(VertexBlock) == 96);
  static_assert(sizeof(FragmentBlock) == 8);
  static_assert(sizeof(LayeredSpritePerLayerFragmentUniforms) == 80);

  explicit LayeredSpriteUniformState(int count);

  void ApplyToRenderEncoder(platform::metal::RenderCommandEncoder* encoder,
                            const renderer::MetalEntity& entity,
                            const KVTx_base::reffed_ptr<renderer::Camera3D>& camera,
                            renderer::KVTPassID pass) override;
  // Brings the transforms up to date and puts into `vertex_block` the matrix of an entity whose
  // own model-view-projection matrix is `entity_mvp`, as a draw does.
  void PrepareVertexBlock(const math::Matrix4f& entity_mvp, bool pixel_align);
  // The per-layer blocks, n x 80 bytes at fragment index 1.
  virtual void ApplyLayerUniformsToRenderEncoder(platform::metal::RenderCommandEncoder* encoder);
  virtual const math::Matrix4f& LayerTransform(size_t i) const { return layer_transforms[i]; }
  // Recomputes the transforms and bounds when dirty (rounding the bounds to whole points with
  // `pixel_align`); answers whether it did.
  virtual bool UpdateLayerTransforms(bool pixel_align);

  void SetLayerSize(math::Vector2f size, size_t i);
  // Widens the largest layer size without a layer.
  void SetAdditionalLayerSize(math::Vector2f size);

  int layer_count() const { return fragment_block.layer_count; }

  bool dirty = false;
  std::vector<math::Vector2f> layer_sizes;
  math::Vector2f max_layer_size;
  math::Vector2f translation;
  std::vector<math::Vector2f> anchors;
  std::vector<float> rotations;
  std::vector<math::Vector2f> offsets;
  std::vector<math::Vector2f> scales;
  std::vector<math::Matrix4f> layer_transforms;
  VertexBlock vertex_block;
  FragmentBlock fragment_block;
  std::vector<LayeredSpritePerLayerFragmentUniforms> layer_uniforms;

 private:
  void UpdateLayerTransform(size_t i);
};

}  // namespace kvtcore::vector
