#pragma once

// Where a label's secondary group (the text beside an icon, say) sits against its primary
// group. `Alignment` is one byte: bits 0-1 the secondary group's justification (1 centre, 2
// left, 3 right), bits 2-5 the side of the primary group it sits on, vertical * 4 +
// horizontal (vertical 1 middle, 2 above, 3 below; horizontal 1 centre, 2 left, 3 right).
// The functions turn an alignment into the tie point between the two groups' rectangles and
// place the groups from there. Pixels, y growing downward. Pure; any thread.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/stored_tiles/labeler.schema.h"

#include <cstdint>
#include <utility>

namespace vuvizar::labeler {

class Alignment {
 public:
  enum HorizontalAlignment : uint8_t { kCenter = 1, kLeft = 2, kRight = 3 };

  constexpr Alignment() = default;
  constexpr explicit Alignment(uint8_t value) : value_(value) {}
  constexpr Alignment(HorizontalAlignment horizontal, int full_alignment)
      : value_(static_cast<uint8_t>((horizontal & 0x3) | ((full_alignment & 0xF) << 2))) {}

  constexpr uint8_t value() const { return value_; }
  constexpr HorizontalAlignment horizontal_alignment() const {
    return static_cast<HorizontalAlignment>(value_ & 0x3);
  }
  constexpr int full_alignment() const { return (value_ >> 2) & 0xF; }

  friend constexpr bool operator==(Alignment a, Alignment b) { return a.value_ == b.value_; }
  template <typename H>
  friend H CorexHashValue(H state, Alignment a) {
    return H::combine(std::move(state), a.value_);
  }

 private:
  uint8_t value_ = 0;
};

// A point candidate's first alignment, and the one secondary position when nothing names any.
inline constexpr Alignment kInitialAlignment{21};
inline constexpr Alignment kDefaultSecondaryAlignment{30};

using Vec2f = KVTx_lumen::math::TVec2<float>;

Vec2f GetPrimaryTopLeftOffset(dive_raved_client::AbsoluteLabelPosition_AnchorPoint anchor,
                              Vec2f size);
// Tie points outside 0..15 never reach these two (the field is range-checked when parsed);
// they answer the primary group's top-left and the tie point itself.
Vec2f GetSecondaryTiePoint(dive_raved_client::LabelRenderOp_TiePointPosition t,
                           const Vec2f& primary_size, const Vec2f& primary_top_left);
Vec2f GetSecondaryTopLeftOffset(const Vec2f& tie_point,
                                dive_raved_client::LabelRenderOp_TiePointPosition t, float width,
                                float height);
Vec2f GetLabelInterGroupPadding(dive_raved_client::LabelRenderOp_TiePointPosition t, float padding);
Vec2f GetSecondaryTopLeftOffsetWithPadding(Vec2f primary_size, Vec2f primary_top_left,
                                           Vec2f secondary_size,
                                           dive_raved_client::LabelRenderOp_TiePointPosition t,
                                           float padding);

int GetFullAlignmentFromTiePointPosition(dive_raved_client::LabelRenderOp_TiePointPosition t);
dive_raved_client::LabelRenderOp_TiePointPosition
GetTiePointPositionFromAlignment(const Alignment& alignment);
Alignment::HorizontalAlignment
GetHorizontalAlignmentFromJustification(dive_raved_client::LabelGroup_Justification j);
dive_raved_client::LabelGroup_Justification
GetJustificationFromHorizontalAlignment(Alignment::HorizontalAlignment h);

void SetBoundingBoxFromRectangle(const Rectangle<Vec2f>& r, BoundingBox2D& box);
void SetBoundingBoxFromTopLeftAndSize(const Vec2f& top_left, const Vec2f& size, BoundingBox2D& box);

}  // namespace vuvizar::labeler
