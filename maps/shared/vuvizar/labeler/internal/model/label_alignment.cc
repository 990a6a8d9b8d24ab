/*
 * Places a label's secondary group against its primary one in three steps: the tie point picks a
 * spot on the primary rectangle, the secondary rectangle is hung from that spot, and padding
 * pushes it outward. The primary's own top-left comes from the anchor point. The conversions below
 * pack a tie point into a side and back, with the justification telling apart ties along the top
 * and bottom. The switches over tie points share one numbering, so their cases must change
 * together.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"

namespace vuvizar::labeler {

using dive_raved_client::LabelRenderOp_TiePointPosition;

// The offset runs from the anchor to the group's top-left corner. Anchor 5 is the bottom-right
// corner, so a 100 x 20 group gives (-100, -20).
Vec2f GetPrimaryTopLeftOffset(dive_raved_client::AbsoluteLabelPosition_AnchorPoint anchor,
                              Vec2f size) {
  const float w = size.x, h = size.y;
  switch (static_cast<int>(anchor)) {
  case 1:
    return {-w / 2, -h / 2};
  case 2:
    return {-w, -h / 2};
  case 3:
    return {0, -h / 2};
  case 4:
    return {-w / 2, -h};
  case 5:
    return {-w, -h};
  case 6:
    return {0, -h};
  case 7:
    return {-w / 2, 0};
  case 8:
    return {-w, 0};
  default:
    return {0, 0};
  }
}

// Ties 0 to 4 lie along the top of the primary rectangle, 5 to 7 on its left, 8 to 10 on its right
// and 11 to 15 along its bottom. Several share a point, as 0, 3 and 5 do at the top-left corner;
// GetSecondaryTopLeftOffset tells them apart.
Vec2f GetSecondaryTiePoint(LabelRenderOp_TiePointPosition t, const Vec2f& primary_size,
                           const Vec2f& primary_top_left) {
  const float x = primary_top_left.x, y = primary_top_left.y;
  const float w = primary_size.x, h = primary_size.y;
  switch (static_cast<int>(t)) {
  case 0:
  case 3:
  case 5:
    return {x, y};
  case 1:
  case 4:
  case 8:
    return {x + w, y};
  case 2:
    return {x + w / 2, y};
  case 6:
    return {x, y + h / 2};
  case 7:
  case 11:
  case 14:
    return {x, y + h};
  case 9:
    return {x + w, y + h / 2};
  case 10:
  case 12:
  case 15:
    return {x + w, y + h};
  case 13:
    return {x + w / 2, y + h};
  default:
    return {x, y};
  }
}

// Here p must be the point GetSecondaryTiePoint gives for the same t. At the shared top-left
// corner, 0 puts the secondary group diagonally outside, 3 above with left edges aligned, and 5 to
// the left with tops aligned.
Vec2f GetSecondaryTopLeftOffset(const Vec2f& p, LabelRenderOp_TiePointPosition t, float w,
                                float h) {
  switch (static_cast<int>(t)) {
  case 0:
  case 1:
  case 7:
    return {p.x - w, p.y - h};
  case 2:
    return {p.x - w / 2, p.y - h};
  case 3:
  case 4:
  case 10:
    return {p.x, p.y - h};
  case 5:
  case 11:
  case 12:
    return {p.x - w, p.y};
  case 6:
    return {p.x - w, p.y - h / 2};
  case 9:
    return {p.x, p.y - h / 2};
  case 13:
    return {p.x - w / 2, p.y};
  default:
    return {p.x, p.y};  // 8, 14, 15
  }
}

// Corner ties 0, 4, 11 and 15 are padded on both axes. The others move straight away from their
// edge, which keeps aligned edges aligned.
Vec2f GetLabelInterGroupPadding(LabelRenderOp_TiePointPosition t, float d) {
  switch (static_cast<int>(t)) {
  case 0:
    return {-d, -d};
  case 1:
  case 2:
  case 3:
    return {0, -d};
  case 4:
    return {d, -d};
  case 5:
  case 6:
  case 7:
    return {-d, 0};
  case 11:
    return {-d, d};
  case 12:
  case 13:
  case 14:
    return {0, d};
  case 15:
    return {d, d};
  default:
    return {d, 0};  // 8, 9, 10 and anything outside 0..15
  }
}

Vec2f GetSecondaryTopLeftOffsetWithPadding(Vec2f primary_size, Vec2f primary_top_left,
                                           Vec2f secondary_size, LabelRenderOp_TiePointPosition t,
                                           float padding) {
  // With a 100 x 20 primary at (-50, -10), a 40 x 10 secondary, tie 11 and padding 2, the tie
  // point is (-50, 10), the unpadded top-left (-90, 10) and the result (-92, 12).
  const Vec2f top_left =
      GetSecondaryTopLeftOffset(GetSecondaryTiePoint(t, primary_size, primary_top_left), t,
                                secondary_size.x, secondary_size.y);
  const Vec2f pad = GetLabelInterGroupPadding(t, padding);
  return {top_left.x + pad.x, top_left.y + pad.y};
}

// Ties 1 to 3 all become 2 * 4 + 1 = 9, so the position along the edge is lost unless the caller
// keeps a justification beside it.
int GetFullAlignmentFromTiePointPosition(LabelRenderOp_TiePointPosition t) {
  switch (static_cast<int>(t)) {
  case 1:
  case 2:
  case 3:
    return 9;
  case 4:
    return 11;
  case 5:
  case 6:
  case 7:
    return 6;
  case 8:
  case 9:
  case 10:
    return 7;
  case 11:
    return 14;
  case 12:
  case 13:
  case 14:
    return 13;
  case 15:
    return 15;
  default:
    return 10;  // 0 and anything outside 0..15
  }
}

LabelRenderOp_TiePointPosition GetTiePointPositionFromAlignment(const Alignment& alignment) {
  const int j = alignment.horizontal_alignment();
  // Stays 9, right of the primary and vertically centred, for sides 5 and 7 and for values without
  // a case.
  int t = 9;
  switch (alignment.full_alignment()) {
  case 6:
    t = 6;
    break;
  case 9:
    // Left justification aligns left edges (3), right aligns right edges (1), and anything else
    // centres (2). Beside the primary the justification is ignored, so ties 5 and 7 come back as
    // 6.
    t = j == 2 ? 3 : j == 3 ? 1 : 2;
    break;
  case 10:
    t = 0;
    break;
  case 11:
    t = 4;
    break;
  case 13:
    t = j == 2 ? 14 : j == 3 ? 12 : 13;
    break;
  case 14:
    t = 11;
    break;
  case 15:
    t = 15;
    break;
  default:
    break;
  }
  return static_cast<LabelRenderOp_TiePointPosition>(t);
}

Alignment::HorizontalAlignment
GetHorizontalAlignmentFromJustification(dive_raved_client::LabelGroup_Justification j) {
  switch (static_cast<int>(j)) {
  case 2:
    return Alignment::kLeft;
  case 3:
    return Alignment::kRight;
  default:
    return Alignment::kCenter;
  }
}

// Centre is written as 1, so a justification of 0 read as centre comes back as 1.
dive_raved_client::LabelGroup_Justification
GetJustificationFromHorizontalAlignment(Alignment::HorizontalAlignment h) {
  switch (h) {
  case Alignment::kLeft:
    return static_cast<dive_raved_client::LabelGroup_Justification>(2);
  case Alignment::kRight:
    return static_cast<dive_raved_client::LabelGroup_Justification>(3);
  default:
    return static_cast<dive_raved_client::LabelGroup_Justification>(1);
  }
}

void SetBoundingBoxFromRectangle(const Rectangle<Vec2f>& r, BoundingBox2D& box) {
  SetBoundingBoxFromTopLeftAndSize(r.min(), {r.max().x - r.min().x, r.max().y - r.min().y}, box);
}

// Zero coordinates are set explicitly too, so the fields read as present.
void SetBoundingBoxFromTopLeftAndSize(const Vec2f& top_left, const Vec2f& size,
                                      BoundingBox2D& box) {
  Vector2D* tl = box.mutable_top_left();
  tl->set_x(top_left.x);
  tl->set_y(top_left.y);
  Vector2D* sz = box.mutable_size();
  sz->set_x(size.x);
  sz->set_y(size.y);
}

}  // namespace vuvizar::labeler
