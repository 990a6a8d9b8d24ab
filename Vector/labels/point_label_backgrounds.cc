#include "Vector/labels/point_label_backgrounds.h"

#include "Vector/labels/placed_text_box_quad.h"
#include "Vector/text_entities/Metal/kvt_metal_shared_vector_resources.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/metal/metal_entity.h"
#include "renderer/metal/metal_render_state.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

namespace kvtcore::vector {

TextBoxBackgroundStyle TextBoxBackgroundStyle::FromTextBoxStyle(const model::TextBoxStyle& style) {
  TextBoxBackgroundStyle out;
  out.fill_color = style.fill_color_;
  out.stroke = style.stroke_;
  out.shape_type = style.shape_;
  out.corner_radius = style.corner_radius_;
  out.caret_height = style.caret_height_;
  out.caret_corner_offset_distance = style.caret_corner_offset_distance_;
  out.caret_height_at_corners = style.caret_height_corner_;
  out.shadow_offset = {style.drop_shadow_offset_[0], style.drop_shadow_offset_[1]};
  out.shadow_blur_radius = style.drop_shadow_blur_radius_;
  out.shadow_color = style.drop_shadow_color_;
  return out;
}
namespace {

// Where a caret's base meets a rounded corner: 1 - 1/sqrt(2) and sqrt(2) - 2.
constexpr float kOneMinusInvRootTwo = 0.29289323f;
constexpr float kRootTwoMinusTwo = -0.58578646f;

bool Overlaps(const BackgroundElement& a, const BackgroundElement& b) {
  return a.max.x >= b.min.x && b.max.x >= a.min.x && a.max.y >= b.min.y && b.max.y >= a.min.y;
}

bool SameLook(const BackgroundElement& a, const BackgroundElement& b) {
  return a.fill_color == b.fill_color && a.outline == b.outline;
}

// The point of the line through `p` and `q` at the given y (or x when `at_x`).
math::Vector2f PointOnLine(math::Vector2f p, math::Vector2f q, float value, bool at_x) {
  const math::Vector2f d{q.x - p.x, q.y - p.y};
  if (at_x) {
    if (d.x == 0) return {value, p.y};
    const float t = (value - p.x) / d.x;
    return {value, p.y + t * d.y};
  }
  if (d.y == 0) return {p.x, value};
  const float t = (value - p.y) / d.y;
  return {p.x + t * d.x, value};
}

}  // namespace

BackgroundElement TextBackgroundRectangle(math::Vector2f left_top, math::Vector2f padding,
                                          math::Vector2f size, const TextBoxBackgroundStyle& style,
                                          float render_scale) {
  const float s = style.stroke.width() * render_scale;
  BackgroundElement box;
  box.min = {left_top.x - s, left_top.y + padding.y - (2 * padding.y + size.y) - s};
  box.max = {left_top.x + 2 * (padding.x / 2) + size.x + s, left_top.y + padding.y + s};
  box.fill_color = style.fill_color;
  box.outline = style.stroke;
  box.shadow_offset = {style.shadow_offset.x * render_scale, style.shadow_offset.y * render_scale};
  box.shadow_blur_radius = style.shadow_blur_radius * render_scale;
  box.shadow_color = style.shadow_color;
  return box;
}

float MergeBackground(std::vector<BackgroundElement>& earlier, BackgroundElement& incoming) {
  float shift = 0;
  for (auto it = earlier.begin(); it != earlier.end();) {
    if (!Overlaps(incoming, *it)) {
      ++it;
      continue;
    }
    if (SameLook(incoming, *it)) {
      incoming.min = {std::min(incoming.min.x, it->min.x), std::min(incoming.min.y, it->min.y)};
      incoming.max = {std::max(incoming.max.x, it->max.x), std::max(incoming.max.y, it->max.y)};
      it = earlier.erase(it);
      continue;
    }
    const float middle = (incoming.min.y + incoming.max.y) / 2;
    if (middle <= it->min.y) {
      const float d = incoming.max.y - it->min.y;
      incoming.min.y -= d;
      incoming.max.y -= d;
      shift += d;
    }
    ++it;
  }
  return shift;
}

void FinishBackground(BackgroundElement& box, const TextBoxBackgroundStyle& style,
                      const model::Alignment& alignment, float render_scale) {
  const float hx = (box.max.x - box.min.x) / 2, hy = (box.max.y - box.min.y) / 2;
  float cr = 0;
  if (style.shape_type == 3) cr = hy;
  if (style.shape_type == 2) cr = std::min(hy, style.corner_radius * render_scale);
  box.corner_radius = cr;
  const int32_t h = alignment.horizontal_attachment(), v = alignment.vertical_attachment();
  box.has_caret = h != 0;
  if (!box.has_caret) return;
  const float e = 1 + cr * kOneMinusInvRootTwo;
  const float sx = h == 2 ? 1.0f : h == 3 ? -1.0f : 0.0f;
  const float sy = v == 2 ? -1.0f : v == 3 ? 1.0f : 0.0f;
  math::Vector2f* p = box.caret_points;
  if (v == 1) {
    // Beside the anchor; centred on it, the caret points left.
    const float side = h == 1 ? -1.0f : sx;
    const float c = std::min(style.caret_height * render_scale, hy + cr * kRootTwoMinusTwo);
    p[0] = {side * (hx + c), 0};
    p[1] = {side * (hx - e), side * (c + e)};
    p[2] = {side * (hx - e), -side * (c + e)};
  } else if (h == 1) {
    // Above or below the anchor.
    const float c = std::min(style.caret_height * render_scale, hx + cr * kRootTwoMinusTwo);
    p[0] = {0, sy * (hy + c)};
    p[1] = {sy * (c + e), sy * (hy - e)};
    p[2] = {-sy * (c + e), sy * (hy - e)};
  } else {
    // At a corner: the tip sits diagonally off the corner, the base runs along both edges.
    const float dc = style.caret_corner_offset_distance * render_scale;
    const float kc = style.caret_height_at_corners * render_scale;
    const math::Vector2f tip{sx * (hx + dc), sy * (hy + dc)};
    const math::Vector2f q{sx * hx, sy * (hy + dc - kc)};
    const math::Vector2f r{sx * (hx + dc - kc), sy * hy};
    p[0] = tip;
    p[1] = PointOnLine(tip, q, sy * std::max(hy + dc - kc - e, 0.0f), false);
    p[2] = PointOnLine(tip, r, sx * std::max(hx + dc - kc - e, 0.0f), true);
  }
}

GLBackgroundGeometry MakeGLBackground(const BackgroundElement& box, float stroke_width_px) {
  auto rgba = [](uint32_t argb, GLBackgroundVertex& v) {
    v.rgba[0] = static_cast<uint8_t>(argb >> 16);
    v.rgba[1] = static_cast<uint8_t>(argb >> 8);
    v.rgba[2] = static_cast<uint8_t>(argb);
    v.rgba[3] = static_cast<uint8_t>(argb >> 24);
  };
  auto corners = [&](math::Vector2f lo, math::Vector2f hi, uint32_t argb,
                     std::vector<GLBackgroundVertex>& out) {
    const math::Vector2f at[4] = {{lo.x, hi.y}, {lo.x, lo.y}, {hi.x, hi.y}, {hi.x, lo.y}};
    for (const math::Vector2f& p : at) {
      GLBackgroundVertex v{p.x, p.y, {}};
      rgba(argb, v);
      out.push_back(v);
    }
  };
  GLBackgroundGeometry g;
  const uint32_t stroke = box.outline.color();
  if (stroke_width_px == 0 || stroke == box.fill_color) {
    corners(box.min, box.max, box.fill_color, g.vertices);
    g.indices = {0, 1, 2, 3, 2, 1};
    return g;
  }
  const float sw = stroke_width_px;
  const math::Vector2f inner_lo{box.min.x + sw, box.min.y + sw};
  const math::Vector2f inner_hi{box.max.x - sw, box.max.y - sw};
  corners(inner_lo, inner_hi, box.fill_color, g.vertices);
  corners(inner_lo, inner_hi, stroke, g.vertices);
  corners(box.min, box.max, stroke, g.vertices);
  g.indices = {0, 1,  2, 3,  2,  1, 4, 8,  5, 8, 9,  5, 9, 7,  5,
               9, 11, 7, 11, 10, 7, 7, 10, 6, 6, 10, 4, 4, 10, 8};
  return g;
}

MetalBackgroundQuad MakeMetalBackgroundQuad(const BackgroundElement& box, float outline_width_px,
                                            bool pixel_aligned) {
  const math::Vector2f half{(box.max.x - box.min.x) / 2, (box.max.y - box.min.y) / 2};
  const math::Vector2f centre{box.min.x + half.x, box.min.y + half.y};
  // The quad must hold everything the shader draws outside the box: half the outline, the
  // caret's tip, the shadow's offset and blur, and a pixel for the antialiased edge.
  math::Vector2f overshoot{0, 0};
  if (box.has_caret) {
    for (const math::Vector2f& p : box.caret_points) {
      overshoot.x = std::max(overshoot.x, std::abs(p.x) - half.x);
      overshoot.y = std::max(overshoot.y, std::abs(p.y) - half.y);
    }
  }
  const float shadow = std::max(std::abs(box.shadow_offset.x), std::abs(box.shadow_offset.y));
  const math::Vector2f grow{
      (outline_width_px + 2 * (overshoot.x + shadow + box.shadow_blur_radius + 1)) / 2,
      (outline_width_px + 2 * (overshoot.y + shadow + box.shadow_blur_radius + 1)) / 2};
  const math::Vector2f reach{half.x + grow.x, half.y + grow.y};
  const math::Vector2f corners[4] = {
      {-reach.x, -reach.y}, {-reach.x, reach.y}, {reach.x, -reach.y}, {reach.x, reach.y}};
  MetalBackgroundQuad quad;
  for (int i = 0; i < 4; ++i) {
    float x = centre.x + corners[i].x, y = centre.y + corners[i].y;
    if (pixel_aligned) {
      x = std::round(x);
      y = std::round(y);
    }
    quad.vertices[i] = {x, y, corners[i].x, corners[i].y};
  }
  LabelBoxUniformState::FragmentBlock& b = quad.block;
  b.half_size = half;
  b.corner_radius = box.corner_radius;
  b.half_outline_width = outline_width_px / 2;
  b.shadow_blur_radius = box.shadow_blur_radius;
  b.shadow_offset = box.shadow_offset;
  b.fill_color = PremultipliedRGBA(box.fill_color);
  b.outline_color = PremultipliedRGBA(box.outline.color());
  b.shadow_color = PremultipliedRGBA(box.shadow_color);
  b.has_caret = box.has_caret ? 1 : 0;
  for (int i = 0; i < 3; ++i) b.caret_points[i] = box.caret_points[i];
  return quad;
}

KVTx_base::reffed_ptr<renderer::BaseEntity> CreateGLBackgroundEntity(const BackgroundElement& box,
                                                                     float stroke_width_px,
                                                                     renderer::KVTPassID pass,
                                                                     const std::string& name) {
  using KVTx_base::kAdoptReference;
  using KVTx_base::reffed_ptr;
  const GLBackgroundGeometry geometry = MakeGLBackground(box, stroke_width_px);
  if (geometry.vertices.empty()) return nullptr;
  reffed_ptr<renderer::GLEntity> entity(new renderer::GLEntity, kAdoptReference);
  entity->set_name(name);
  entity->SetDrawsInScreenPlane(true);
  entity->SetVertexData(
      reffed_ptr<renderer::VertexData>(
          new renderer::InterleavedVertexData(
              geometry.vertices.data(),
              static_cast<int>(geometry.vertices.size() * sizeof(GLBackgroundVertex)),
              geometry.indices.data(), static_cast<int>(geometry.indices.size() * sizeof(uint16_t)),
              renderer::InterleavedVertexData::kPosition2D |
                  renderer::InterleavedVertexData::kColor,
              GL_TRIANGLES, name),
          kAdoptReference),
      pass);
  entity->SetState(
      reffed_ptr<renderer::EntityState>(new renderer::DefaultAlphaShaderState, kAdoptReference),
      pass);
  // The vertex colours are not premultiplied.
  entity->SetState(
      reffed_ptr<renderer::EntityState>(
          new renderer::BlendState(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), kAdoptReference),
      pass);
  return entity;
}

KVTx_base::reffed_ptr<renderer::BaseEntity>
CreateMetalBackgroundEntity(const KVTMetalSharedVectorResources& resources,
                            const BackgroundElement& box, float outline_width_px,
                            bool pixel_aligned, renderer::KVTPassID pass, const std::string& name) {
  const MetalBackgroundQuad quad = MakeMetalBackgroundQuad(box, outline_width_px, pixel_aligned);
  KVTx_base::reffed_ptr<renderer::MetalEntity> entity =
      CreateLabelBoxEntity(resources, quad.vertices, quad.block, pixel_aligned, pass, name);
  if (entity != nullptr) entity->set_name(name);
  return entity;
}

bool SetBackgroundEntityAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha) {
  if (auto* metal = dynamic_cast<renderer::MetalEntity*>(entity)) {
    auto box = std::dynamic_pointer_cast<LabelBoxUniformState>(metal->UniformState(pass));
    if (box == nullptr || box->block.opacity == alpha) return false;
    box->block.opacity = alpha;
    return true;
  }
  if (auto* gl = dynamic_cast<renderer::GLEntity*>(entity)) {
    auto* shader = dynamic_cast<renderer::AlphaShaderState*>(
        gl->State(renderer::EntityState::kShaderState, pass).get());
    if (shader == nullptr || shader->alpha() == alpha) return false;
    shader->set_alpha(alpha);
    return true;
  }
  return false;
}

}  // namespace kvtcore::vector
