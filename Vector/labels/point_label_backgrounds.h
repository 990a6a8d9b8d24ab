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
// The back ends' forms (declared and made in gl_point_label_backgrounds.* and
// Metal/metal_point_label_backgrounds.*):
//
// - MakeGLBackground: the GL form, a plain rectangle (no corners, shadow or caret): one quad
//   in the fill colour, or an inner quad and an eight-triangle frame in the stroke colour.
// - MakeMetalBackgroundQuad: the Metal form, one quad over the box grown to hold its outline,
//   caret and shadow, whose texture coordinates are each corner's offset from the box centre
//   (the label-box shader draws corners, outline, shadow and caret from the uniforms).
// - CreateGLBackgroundEntity, CreateMetalBackgroundEntity: the box entities on a pass, drawn
//   in the screen plane around the label's anchor; SetBackgroundEntityAlpha fades them.
//
// Thread safety: values only.

#include "Vector/labels/background_element.h"
#include "model/geometry/vector2f.h"
#include "model/style/alignment.h"
#include "model/style/text_box_style.h"
#include "renderer/pass_id.h"
#include "renderer/reffed_ptr.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// False when the entity already had that opacity or is no box entity.
bool SetBackgroundEntityAlpha(renderer::BaseEntity* entity, renderer::KVTPassID pass, float alpha);

}  // namespace kvtcore::vector
