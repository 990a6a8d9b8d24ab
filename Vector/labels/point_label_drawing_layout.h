#pragma once

// Where a render point label draws the elements of one of its groups, in label pixels around
// the anchor (y growing upward): the group's rows from its top down, each row justified within
// the group's width, each element placed on its row by the group's vertical mode. Icons (and
// text boxes' icons) are placed by their centre, texts by their left edge and vertical middle;
// pending elements and placeholders take room but draw nothing.
//
// Element indexes count across the rows, on from `first_index` (the secondary group's follow
// the primary group's).
//
// Thread safety: reads the group only; call on the label's thread.

#include "Vector/label_elements/render_label_element.h"
#include "model/geometry/vector2f.h"

#include <cstddef>
#include <vector>

namespace kvtcore::vector {

class RenderLabelGroup;

struct DrawnGroupElement {
  size_t index = 0;
  RenderLabelElement::Type type = RenderLabelElement::kIcon;
  // Icons: the centre; texts: the left edge at the vertical middle.
  math::Vector2f position;
  // The element's left edge and top, and its size, in label pixels.
  math::Vector2f left_top;
  math::Vector2f size;
};

// `origin` is the group's low corner in label pixels; the unit is `text_scale` times the
// group's content scale.
std::vector<DrawnGroupElement> LayOutGroupForDrawing(const RenderLabelGroup& group,
                                                     math::Vector2f origin, float text_scale,
                                                     size_t first_index);

}  // namespace kvtcore::vector
