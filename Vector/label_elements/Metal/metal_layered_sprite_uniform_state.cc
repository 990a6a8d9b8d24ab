/*
 * Turns the per-layer settings of an icon into the matrices, inverses and bounds that a draw sends
 * to the shaders. ApplyToRenderEncoder calls PrepareVertexBlock first, which runs
 * UpdateLayerTransforms and then writes the matrix; only after that are the blocks sent. The
 * transforms are rebuilt only when `dirty` is set, while the matrix is rebuilt at each draw.
 */
#include "Vector/label_elements/Metal/metal_layered_sprite_uniform_state.h"

#include "Vector/label_elements/label_transforms.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/math/matrix4f_rotations.h"
#include "renderer/math/vector3f.h"
#include "renderer/metal/metal_entity.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace kvtcore::vector {
namespace {

// Scales of 0 would make a layer's transform singular; the smallest float step keeps it
// invertible while drawing it as good as flat.
constexpr float kMinimumScale = 1.1920929e-07f;

math::Matrix4f Scaling(float x, float y) {
  math::Matrix4f m = math::Matrix4f::Identity();
  m.columns[0][0] = x;
  m.columns[1][1] = y;
  return m;
}

// Drops w without dividing, which holds for the affine layer transforms, where w stays 1.
math::Vector2f Apply(const math::Matrix4f& m, float x, float y) {
  const math::Vector4f p = m * math::Vector4f{x, y, 0, 1};
  return {p.x, p.y};
}

}  // namespace

LayeredSpriteUniformState::LayeredSpriteUniformState(int count) {
  // Every per-layer vector gets this same length, which the indexing below relies on: a count of
  // 40 gives 32 and -1 gives 0.
  const size_t n = static_cast<size_t>(std::clamp(count, 0, kMaxSpriteLayers));
  layer_sizes.assign(n, {0, 0});
  anchors.assign(n, {0.5f, 0.5f});
  rotations.assign(n, 0.0f);
  offsets.assign(n, {0, 0});
  scales.assign(n, {1, 1});
  layer_transforms.assign(n, math::Matrix4f::Identity());
  layer_uniforms.assign(n, LayeredSpritePerLayerFragmentUniforms{});
  fragment_block.layer_count = static_cast<int32_t>(n);
}

void LayeredSpriteUniformState::SetLayerSize(math::Vector2f size, size_t i) {
  // An index out of range changes nothing, not even the largest size.
  if (i >= layer_sizes.size()) return;
  layer_sizes[i] = size;
  SetAdditionalLayerSize(size);
}

// The largest size only grows: 40 x 20 followed by 30 x 30 gives 40 x 30, and shrinking a layer
// later does not reduce it. It must set `dirty` because the bounds and the stored inverse
// translations are divided by it.
void LayeredSpriteUniformState::SetAdditionalLayerSize(math::Vector2f size) {
  // fmax keeps the number when the other side is NaN.
  max_layer_size = {std::fmax(max_layer_size.x, size.x), std::fmax(max_layer_size.y, size.y)};
  dirty = true;
}

// Reads the transform of layer i - 1, so layers must be updated in ascending order.
void LayeredSpriteUniformState::UpdateLayerTransform(size_t i) {
  const math::Vector2f size = layer_sizes[i];
  const math::Vector2f anchor = {anchors[i].x - 0.5f, anchors[i].y - 0.5f};
  // The anchor in points from the layer's centre: a 20 x 10 layer with anchor (1, 0.5) gives c =
  // (10, 0).
  const math::Vector2f c = {anchor.x * size.x, anchor.y * size.y};
  // The rightmost factor applies first: move the anchor to the origin, turn, move back. The anchor
  // itself therefore stays put.
  const math::Matrix4f rotation =
      rotations[i] == 0.0f
          ? math::Matrix4f::Identity()
          : Translation2D(c.x, c.y) * math::RotatedZ(math::Matrix4f::Identity(), rotations[i]) *
                Translation2D(-c.x, -c.y);
  math::Vector2f a = offsets[i];
  if (i > 0) {
    // q is this layer's anchor fraction taken on the previous layer's size. If that layer only
    // shifts by (5, 0), moved - q is (5, 0), and an own offset of (2, 0) becomes (7, 0).
    const math::Vector2f q = {anchor.x * layer_sizes[i - 1].x, anchor.y * layer_sizes[i - 1].y};
    const math::Vector2f moved = Apply(layer_transforms[i - 1], q.x, q.y);
    a = {a.x + moved.x - q.x, a.y + moved.y - q.y};
  }
  math::Matrix4f m = Translation2D(a.x, a.y) * rotation;
  const math::Vector2f s = {scales[i].x == 0.0f ? kMinimumScale : scales[i].x,
                            scales[i].y == 0.0f ? kMinimumScale : scales[i].y};
  if (s.x != 1.0f || s.y != 1.0f) {
    // Scale and turn about the anchor, so that the anchor stays where the offset puts it.
    const math::Vector2f turned = Apply(rotation, c.x * s.x, c.y * s.y);
    // With c = (10, 0), a scale of 2 and no rotation, `turned` is (20, 0), and the leading shift
    // of (-10, 0) brings the anchor back to (10, 0) before the offset is added.
    m = Translation2D(c.x - turned.x, c.y - turned.y) * Translation2D(a.x, a.y) * rotation *
        Scaling(s.x, s.y);
  }
  layer_transforms[i] = m;

  LayeredSpritePerLayerFragmentUniforms& layer = layer_uniforms[i];
  bool invertible = false;
  const math::Matrix4f inverse = m.Inverted(&invertible);
  if (invertible) {
    layer.inverse_linear[0] = inverse.columns[0][0];
    layer.inverse_linear[1] = inverse.columns[0][1];
    layer.inverse_linear[2] = inverse.columns[1][0];
    layer.inverse_linear[3] = inverse.columns[1][1];
    // Stored as a fraction of the largest layer size, unlike the linear part: with a width of 40,
    // a shift of -10 becomes -0.25.
    layer.inverse_translation = {inverse.columns[3][0] / max_layer_size.x,
                                 inverse.columns[3][1] / max_layer_size.y};
  } else {
    // Written out in full, since the block may still hold the inverse of an earlier update.
    layer.inverse_linear[0] = 1;
    layer.inverse_linear[1] = 0;
    layer.inverse_linear[2] = 0;
    layer.inverse_linear[3] = 1;
    layer.inverse_translation = {0, 0};
  }
}

bool LayeredSpriteUniformState::UpdateLayerTransforms(bool pixel_align) {
  if (!dirty) return false;
  const math::Vector2f h = {max_layer_size.x / 2, max_layer_size.y / 2};
  // Each layer is measured with the quad of the largest size, not its own: 40 x 30 gives corners
  // at ±20 and ±15.
  const math::Vector2f corners[4] = {{-h.x, -h.y}, {h.x, -h.y}, {-h.x, h.y}, {h.x, h.y}};
  math::Vector2f origin = {FLT_MAX, FLT_MAX};
  math::Vector2f extent = {0, 0};
  for (size_t i = 0; i < layer_transforms.size(); ++i) {
    UpdateLayerTransform(i);
    math::Vector2f layer_max = {-FLT_MAX, -FLT_MAX};
    for (const math::Vector2f& corner : corners) {
      const math::Vector2f p = Apply(layer_transforms[i], corner.x, corner.y);
      origin = {std::min(origin.x, p.x), std::min(origin.y, p.y)};
      layer_max = {std::max(layer_max.x, p.x), std::max(layer_max.y, p.y)};
    }
    extent = {std::max(extent.x, layer_max.x - origin.x),
              std::max(extent.y, layer_max.y - origin.y)};
  }
  float* bounds = vertex_block.quad_bounds;
  bounds[0] = origin.x;
  bounds[1] = origin.y;
  bounds[2] = extent.x;
  bounds[3] = extent.y;
  if (pixel_align) {
    for (int k = 0; k < 4; ++k) bounds[k] = std::round(bounds[k]);
  }
  float* normalized = vertex_block.normalized_quad_bounds;
  normalized[0] = origin.x / max_layer_size.x;
  normalized[1] = origin.y / max_layer_size.y;
  normalized[2] = extent.x / max_layer_size.x;
  normalized[3] = extent.y / max_layer_size.y;
  dirty = false;
  return true;
}

void LayeredSpriteUniformState::ApplyToRenderEncoder(
    platform::metal::RenderCommandEncoder* encoder, const renderer::MetalEntity& entity,
    const KVTx_base::reffed_ptr<renderer::Camera3D>& camera, renderer::KVTPassID pass) {
  // Fills vertex_block, so it must come before the bytes are sent. Rounding to whole points needs
  // both conditions: the entity asks for it and draws in the screen plane.
  PrepareVertexBlock(entity.MVPMatrix(pass),
                     entity.PixelAlignsInScreenPlane() && entity.DrawsInScreenPlane());
  encoder->setVertexBytes(&vertex_block, sizeof vertex_block, 1);
  encoder->setFragmentBytes(&fragment_block, sizeof fragment_block, 0);
  ApplyLayerUniformsToRenderEncoder(encoder);
}

void LayeredSpriteUniformState::PrepareVertexBlock(const math::Matrix4f& entity_mvp,
                                                   bool pixel_align) {
  UpdateLayerTransforms(pixel_align);
  math::Vector2f t = translation;
  // Rounds a copy, so `translation` keeps its fraction: 10.4 draws at 10, and a further 0.2 makes
  // 10.6, drawn at 11.
  if (pixel_align) t = {std::round(t.x), std::round(t.y)};
  // The translation is the right-hand factor, so it acts in the entity's own coordinates, before
  // its matrix.
  const math::Matrix4f mvp = entity_mvp * Translation2D(t.x, t.y);
  std::copy(&mvp.columns[0][0], &mvp.columns[0][0] + 16, vertex_block.mvp);
}

void LayeredSpriteUniformState::ApplyLayerUniformsToRenderEncoder(
    platform::metal::RenderCommandEncoder* encoder) {
  if (layer_uniforms.empty()) return;
  encoder->setFragmentBytes(layer_uniforms.data(),
                            layer_uniforms.size() * sizeof(LayeredSpritePerLayerFragmentUniforms),
                            1);
}

}  // namespace kvtcore::vector
