/*
 * Builds a box as coloured triangles, wraps them in an entity and later fades that entity. The
 * colours go into the vertices while the fade changes only the shader's alpha, so fading needs no
 * new geometry. The outline lies inside the box's bounds. Creation and fade must use the same
 * pass, since the shader is looked up by it.
 */
#include "Vector/labels/gl_point_label_backgrounds.h"

#include "Vector/labels/point_label_backgrounds.h"
#include "renderer/gl/builtin_shaders.h"
#include "renderer/gl/fixed_function_states.h"
#include "renderer/gl/gl_entity.h"
#include "renderer/gl/interleaved_vertex_data.h"

#include <GLES2/gl2.h>

// The GL half of a point label's boxes: a plain rectangle (no corners, shadow or caret) in
// not-premultiplied vertex colours, faded through its shader's alpha.

namespace kvtcore::vector {

GLBackgroundGeometry MakeGLBackground(const BackgroundElement& box, float stroke_width_px) {
  // Splits 0xAARRGGBB into r, g, b, a bytes without scaling by alpha: 0x80FF0000 becomes 255, 0,
  // 0, 128.
  auto rgba = [](uint32_t argb, GLBackgroundVertex& v) {
    v.rgba[0] = static_cast<uint8_t>(argb >> 16);
    v.rgba[1] = static_cast<uint8_t>(argb >> 8);
    v.rgba[2] = static_cast<uint8_t>(argb);
    v.rgba[3] = static_cast<uint8_t>(argb >> 24);
  };
  auto corners = [&](math::Vector2f lo, math::Vector2f hi, uint32_t argb,
                     std::vector<GLBackgroundVertex>& out) {
    // Left-top, left-bottom, right-top, right-bottom; the index lists below rely on this order.
    const math::Vector2f at[4] = {{lo.x, hi.y}, {lo.x, lo.y}, {hi.x, hi.y}, {hi.x, lo.y}};
    for (const math::Vector2f& p : at) {
      GLBackgroundVertex v{p.x, p.y, {}};
      rgba(argb, v);
      out.push_back(v);
    }
  };
  GLBackgroundGeometry g;
  const uint32_t stroke = box.outline.color();
  // Without width, or in the fill's own colour, the outline needs no geometry of its own and one
  // quad spans the whole box.
  if (stroke_width_px == 0 || stroke == box.fill_color) {
    corners(box.min, box.max, box.fill_color, g.vertices);
    g.indices = {0, 1, 2, 3, 2, 1};
    return g;
  }
  const float sw = stroke_width_px;
  const math::Vector2f inner_lo{box.min.x + sw, box.min.y + sw};
  const math::Vector2f inner_hi{box.max.x - sw, box.max.y - sw};
  // The inner corners go in twice, as 0 to 3 in the fill colour and 4 to 7 in the stroke colour;
  // shared vertices would blend the two colours into each other. The outer corners are 8 to 11. A
  // box from 0, 0 to 10, 5 with stroke 1 has its inner corners at 1, 1 and 9, 4.
  corners(inner_lo, inner_hi, box.fill_color, g.vertices);
  corners(inner_lo, inner_hi, stroke, g.vertices);
  corners(box.min, box.max, stroke, g.vertices);
  // The first six indices fill the inside; the other 24 make eight triangles, two per side, in the
  // order left, bottom, right, top.
  g.indices = {0, 1,  2, 3,  2,  1, 4, 8,  5, 8, 9,  5, 9, 7,  5,
               9, 11, 7, 11, 10, 7, 7, 10, 6, 6, 10, 4, 4, 10, 8};
  return g;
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

bool SetGLBackgroundAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha,
                          bool* changed) {
  auto* gl = dynamic_cast<renderer::GLEntity*>(entity);
  if (gl == nullptr) return false;
  auto* shader = dynamic_cast<renderer::AlphaShaderState*>(
      gl->State(renderer::EntityState::kShaderState, pass).get());
  // An equal alpha leaves `*changed` as the caller passed it, so the caller must initialise it.
  if (shader == nullptr || shader->alpha() == alpha) return true;
  shader->set_alpha(alpha);
  *changed = true;
  return true;
}

}  // namespace kvtcore::vector
