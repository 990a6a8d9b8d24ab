#pragma once

// kvtcore::model::Alignment: how a label is anchored to its point and how its lines are
// justified, and the mapping from the tile's label enumerations (anchor points, group
// justifications, tie-point positions) to alignments.
//
// Justification: 1 centre, 2 left, 3 right. Attachments: 1 centred on the anchor, 2 the label
// lies on the negative side of the anchor, 3 on the positive side, 0 none. `value_` packs the
// three (justification | horizontal << 4 | vertical << 6); styles compare alignments by it.
//
// A plain value, safe on any thread. Enumeration values outside their schema's range map to
// the documented defaults, never fail.

#include <cstdint>

namespace kvtcore::model {

class Alignment {
 public:
  // Horizontal + 4 x vertical attachment: 5 is centre/centre, 15 is 3/3.
  using FullAlignment = int32_t;

  Alignment() : Alignment(1, 1, 1) {}
  Alignment(int32_t justification, int32_t horizontal, int32_t vertical)
      : justification_(justification),
        horizontal_attachment_(horizontal),
        vertical_attachment_(vertical),
        value_(Pack(justification, horizontal, vertical)) {}
  // A copy packs its value anew from the three fields; assignment copies all four as they are.
  Alignment(const Alignment& other)
      : Alignment(other.justification_, other.horizontal_attachment_, other.vertical_attachment_) {}
  Alignment& operator=(const Alignment& other) = default;

  int32_t justification() const { return justification_; }
  int32_t horizontal_attachment() const { return horizontal_attachment_; }
  int32_t vertical_attachment() const { return vertical_attachment_; }
  uint8_t value() const { return value_; }

  static uint8_t Pack(int32_t justification, int32_t horizontal, int32_t vertical) {
    return static_cast<uint8_t>(static_cast<uint32_t>(justification) |
                                (static_cast<uint32_t>(horizontal) << 4) |
                                (static_cast<uint32_t>(vertical) << 6));
  }

 private:
  int32_t justification_;
  int32_t horizontal_attachment_;
  int32_t vertical_attachment_;
  uint8_t value_;
};

// Anchor points 1 (centre) to 9 (bottom right) give justification 1 and their attachments;
// any other value gives the default alignment.
Alignment MakeAlignmentWithAbsoluteLabelPositionAnchorPoint(int32_t anchor_point);
// Right (3) gives 3, left (2) gives 2, anything else 1.
int32_t GetJustificationForLabelGroupJustification(int32_t justification);
Alignment::FullAlignment GetFullAttachmentForLabelTiePointPosition(int32_t tie_point);
Alignment MakeAlignmentWithLabelTiePointPosition(int32_t tie_point, int32_t justification);
// The attachments of a full alignment (0 and 0 for a value outside the table) with the given
// justification, as it stands.
Alignment MakeAlignmentWithFullAlignment(int32_t justification, Alignment::FullAlignment full);

}  // namespace kvtcore::model
