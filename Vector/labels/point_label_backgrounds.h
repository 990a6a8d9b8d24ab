#pragma once

// The boxes a render point label draws behind its texts, in label pixels around the anchor
// (y growing upward):
//
// - TextBackgroundRectangle: the box around one text (its padding and the stroke outside it).
// - MergeBackground: a new box against the group's earlier ones. Overlapping boxes (touching
//   counts) of the same fill and stroke become one; a box that overlaps one of another look
//   and whose middle is not above that box's bottom edge moves down until its top touches
//   that edge. The distance moved is returned so that the text (and its row) follows.
// - FinishBackground: the corner radius of the box's shape and the caret that points from the
//   box to the anchor (for a box beside, above, below or at a corner of the anchor).
// - MakeGLBackground: the GL form, a plain rectangle (no corners, shadow or caret): one quad
//   in the fill colour, or an inner quad and an eight-triangle frame in the stroke colour.
// - MakeMetalBackgroundQuad: the Metal form, one quad over the box grown to hold its outline,
//   caret and shadow, whose texture coordinates are each corner's offset from the box centre
//   (the label-box shader draws corners, outline, shadow and caret from the uniforms).
// - CreateGLBackgroundEntity, CreateMetalBackgroundEntity: the box entities on a pass, drawn
//   in the screen plane around the label's anchor; SetBackgroundEntityAlpha fades them.
//
// The GL forms are made in gl_point_label_backgrounds.cc, the Metal ones in
// Metal/metal_point_label_backgrounds.cc.
//
// Thread safety: values only.

#include "Vector/labels/label_box_uniform_state.h"
#include "model/geometry/vector2f.h"
#include "model/style/alignment.h"
#include "model/style/text_box_style.h"
#include "renderer/metal/kvt_metal_shared_resources.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class KVTMetalSharedVectorResources;

namespace kvtcore::renderer {
class BaseEntity;
}  // namespace kvtcore::renderer

namespace kvtcore::vector {

// What a text box style says of its box, sizes in points.
struct TextBoxBackgroundStyle {
  uint32_t fill_color = 0;
  model::Stroke stroke;
  int32_t shape_type = 1;  // 1 square, 2 rounded, 3 pill
  float corner_radius = 0;
  float caret_height = 0;
  float caret_corner_offset_distance = 0;
  float caret_height_at_corners = 0;
  math::Vector2f shadow_offset;
  float shadow_blur_radius = 0;
  uint32_t shadow_color = 0;

  // The box of a text's style (a box image is no box drawn from the style: a style with one
  // carries no box here).
  static TextBoxBackgroundStyle FromTextBoxStyle(const model::TextBoxStyle& style);

  // A box is drawn only when it is filled or outlined.
  bool visible() const { return (fill_color >> 24) != 0 || stroke.width() > 0; }
};

// `left_top` is the text's left edge and top (y up), `padding` its padding on each side,
// `size` its size, all in pixels.
BackgroundElement TextBackgroundRectangle(math::Vector2f left_top, math::Vector2f padding,
                                          math::Vector2f size, const TextBoxBackgroundStyle& style,
                                          float render_scale);

// Merges `incoming` into `earlier` (dropping the boxes it absorbs; the caller appends it once
// finished) and returns how far it was moved down.
float MergeBackground(std::vector<BackgroundElement>& earlier, BackgroundElement& incoming);

// Sets the corner radius and, when the alignment has a horizontal attachment, the caret.
void FinishBackground(BackgroundElement& box, const TextBoxBackgroundStyle& style,
                      const model::Alignment& alignment, float render_scale);

struct GLBackgroundVertex {
  float x, y;
  uint8_t rgba[4];  // not premultiplied
};
static_assert(sizeof(GLBackgroundVertex) == 12);

struct GLBackgroundGeometry {
  std::vector<GLBackgroundVertex> vertices;
  std::vector<uint16_t> indices;
};

// `stroke_width_px` is the stroke width times the render scale.
GLBackgroundGeometry MakeGLBackground(const BackgroundElement& box, float stroke_width_px);

struct MetalBackgroundQuad {
  std::array<renderer::TexturedVertex, 4> vertices;  // strip order
  LabelBoxUniformState::FragmentBlock block;
};

// `outline_width_px` is the stroke width times the render scale; with `pixel_aligned` the
// corners are rounded to whole pixels.
MetalBackgroundQuad MakeMetalBackgroundQuad(const BackgroundElement& box, float outline_width_px,
                                            bool pixel_aligned);

// Null without geometry (an empty GL box) or without Metal resources.
KVTx_base::reffed_ptr<renderer::BaseEntity> CreateGLBackgroundEntity(const BackgroundElement& box,
                                                                     float stroke_width_px,
                                                                     renderer::KVTPassID pass,
                                                                     const std::string& name);
KVTx_base::reffed_ptr<renderer::BaseEntity>
CreateMetalBackgroundEntity(const KVTMetalSharedVectorResources& resources,
                            const BackgroundElement& box, float outline_width_px,
                            bool pixel_aligned, renderer::KVTPassID pass, const std::string& name);

// False when the entity already had that opacity or is no box entity.
bool SetBackgroundEntityAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha);

}  // namespace kvtcore::vector
