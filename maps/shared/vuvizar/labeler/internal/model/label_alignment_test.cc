#include "maps/shared/vuvizar/labeler/internal/model/label_alignment.h"

#include <doctest/doctest.h>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::AbsoluteLabelPosition_AnchorPoint;
using dive_raved_client::LabelRenderOp_TiePointPosition;

LabelRenderOp_TiePointPosition Tie(int t) {
  return static_cast<LabelRenderOp_TiePointPosition>(t);
}

bool Near(Vec2f a, Vec2f b) {
  return a.x == doctest::Approx(b.x) && a.y == doctest::Approx(b.y);
}

TEST_CASE("the secondary group is tied beside the primary group with the padding between") {
  // Right of a 100 x 20 group centred on the anchor, 2 pixels away, vertically centred.
  CHECK(Near(GetSecondaryTopLeftOffsetWithPadding({100, 20}, {-50, -10}, {40, 10}, Tie(9), 2),
             {52, -5}));
  // Above, right edges aligned: the tie point is the primary's top-right corner.
  CHECK(Near(GetSecondaryTopLeftOffsetWithPadding({100, 20}, {-50, -10}, {40, 10}, Tie(1), 2),
             {10, -22}));
  // Below-left corner.
  CHECK(Near(GetSecondaryTopLeftOffsetWithPadding({100, 20}, {-50, -10}, {40, 10}, Tie(11), 2),
             {-92, 12}));
  // Tie points that never come from a parsed op or an alignment still pad to the right.
  CHECK(GetFullAlignmentFromTiePointPosition(Tie(20)) == 10);
  CHECK(Near(GetLabelInterGroupPadding(Tie(20), 3), {3, 0}));
}

TEST_CASE("the anchor point places the primary group around the anchor") {
  const struct {
    int anchor;
    Vec2f offset;
  } cases[] = {{1, {-50, -10}}, {2, {-100, -10}}, {3, {0, -10}}, {5, {-100, -20}},
               {9, {0, 0}},     {0, {0, 0}},      {10, {0, 0}}};
  for (const auto& c : cases) {
    CAPTURE(c.anchor);
    CHECK(Near(GetPrimaryTopLeftOffset(static_cast<AbsoluteLabelPosition_AnchorPoint>(c.anchor),
                                       {100, 20}),
               c.offset));
  }
}

TEST_CASE("alignments and tie points convert both ways") {
  CHECK(GetTiePointPositionFromAlignment(Alignment(21)) == 9);
  CHECK(GetTiePointPositionFromAlignment(Alignment(30)) == 9);
  CHECK(GetTiePointPositionFromAlignment(Alignment(Alignment::kLeft, 9)) == 3);
  CHECK(GetTiePointPositionFromAlignment(Alignment(Alignment::kRight, 13)) == 12);
  CHECK(Alignment(21) == Alignment(Alignment::kCenter, 5));
  CHECK(Alignment(30) == Alignment(Alignment::kLeft, 7));
  // A tie point comes back from its side and the justification that picks it along an edge;
  // beside the primary group only the vertically centred ones exist.
  const int back[16] = {0, 1, 2, 3, 4, 6, 6, 6, 9, 9, 9, 11, 12, 13, 14, 15};
  for (int t = 0; t < 16; ++t) {
    CAPTURE(t);
    const Alignment::HorizontalAlignment h = (t == 1 || t == 12)   ? Alignment::kRight
                                             : (t == 3 || t == 14) ? Alignment::kLeft
                                                                   : Alignment::kCenter;
    CHECK(GetTiePointPositionFromAlignment(
              Alignment(h, GetFullAlignmentFromTiePointPosition(Tie(t)))) == back[t]);
  }
  CHECK(GetJustificationFromHorizontalAlignment(GetHorizontalAlignmentFromJustification(
            static_cast<dive_raved_client::LabelGroup_Justification>(3))) == 3);
  CHECK(GetHorizontalAlignmentFromJustification(
            static_cast<dive_raved_client::LabelGroup_Justification>(0)) == Alignment::kCenter);
}

TEST_CASE("a rectangle is written as its top-left and size") {
  BoundingBox2D box;
  SetBoundingBoxFromRectangle(Rectangle<Vec2f>({-3, 2}, {7, 12}), box);
  CHECK(box.top_left().x() == -3);
  CHECK(box.top_left().y() == 2);
  CHECK(box.size().x() == 10);
  CHECK(box.size().y() == 10);
  CHECK(box.size().has_x());
}

}  // namespace
}  // namespace vuvizar::labeler
