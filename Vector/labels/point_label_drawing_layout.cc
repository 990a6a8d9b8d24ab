/*
 * Turns a group's rows into a flat list of placed elements. Each row is measured first, since
 * justification needs its full width and vertical placement its tallest element, and then walked
 * again from left to right. A running x, y and index carry the position from element to element
 * and row to row, and also advance for elements that are not drawn.
 */
#include "Vector/labels/point_label_drawing_layout.h"

#include "Vector/labels/render_label_group.h"

#include <algorithm>

namespace kvtcore::vector {

std::vector<DrawnGroupElement> LayOutGroupForDrawing(const RenderLabelGroup& group,
                                                     math::Vector2f origin, float text_scale,
                                                     size_t first_index) {
  std::vector<DrawnGroupElement> out;
  const float unit = text_scale * group.content_scale();
  float y = group.height() - group.top_inset();
  size_t index = first_index;
  for (const RenderLabelGroup::Row& row : group.rows()) {
    // Skipped before front() and back() below, which need at least one element.
    if (row.empty()) continue;
    float row_height = 0;
    float row_width = 0;
    for (const RenderLabelGroup::Element& e : row) {
      row_height = std::max(row_height, unit * e->GetContentHeight());
      // Content is scaled by the unit, padding is added as it is.
      row_width += unit * e->GetContentWidth() + e->GetElementPaddingWidth();
    }
    // The outer ends get a full padding instead of half. Two 10 wide icons with padding 2 make 20
    // + 4 + 1 + 1 = 26.
    row_width +=
        row.front()->GetElementPaddingWidth() / 2 + row.back()->GetElementPaddingWidth() / 2;
    float x = 0;
    // 3 is right, 1 is centred, and other values start at the left edge.
    if (group.justification() == 3) x = group.width() - row_width;
    if (group.justification() == 1) x = (group.width() - row_width) / 2;
    bool first = true;
    for (const RenderLabelGroup::Element& e : row) {
      const math::Vector2f padding = e->GetPadding();
      const float left = x + (first ? padding.x : padding.x / 2);
      const float w = unit * e->GetContentWidth(), h = unit * e->GetContentHeight();
      float top = y;
      // 3 puts the element on the row's bottom, 1 in its middle, and other values at its top.
      if (group.vertical_mode() == 3) top = y - (row_height - h);
      if (group.vertical_mode() == 1) top = y - (row_height - h) / 2;
      DrawnGroupElement placed;
      // Counted before the type is looked at, so indexes keep matching the group's elements when
      // some draw nothing.
      placed.index = index++;
      placed.type = e->type();
      placed.left_top = {origin.x + left, origin.y + top};
      placed.size = {w, h};
      switch (e->type()) {
      case RenderLabelElement::kIcon:
      case RenderLabelElement::kTextBox:
        placed.position = {origin.x + left + w / 2, origin.y + top - h / 2};
        out.push_back(placed);
        break;
      case RenderLabelElement::kText:
        placed.position = {origin.x + left, origin.y + top - h / 2};
        out.push_back(placed);
        break;
      default:
        // Pending elements and placeholders keep their room and draw nothing.
        break;
      }
      x += w + e->GetElementPaddingWidth() + (first ? e->GetElementPaddingWidth() / 2 : 0);
      first = false;
    }
    y -= row_height;
  }
  return out;
}

}  // namespace kvtcore::vector
