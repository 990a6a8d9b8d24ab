/*
 * Turns a tile's label enumerations into Alignment values through small tables and a little
 * arithmetic. A tie point first becomes a full alignment, which is then split into horizontal and
 * vertical attachments and joined with the mapped justification. An anchor point goes straight to
 * its attachments. No state is kept between calls.
 */
#include "model/style/alignment.h"

namespace kvtcore::model {
namespace {

struct Attachments {
  int32_t horizontal;
  int32_t vertical;
};

Attachments AttachmentsOfFullAlignment(Alignment::FullAlignment full) {
  // The listed values are horizontal + 4 x vertical, as in 7 = 3 + 4 x 1. The gaps 8 and 12 would
  // have a horizontal part of 0, so they get {0, 0} like any other unlisted value.
  switch (full) {
    case 5: return {1, 1};
    case 6: return {2, 1};
    case 7: return {3, 1};
    case 9: return {1, 2};
    case 10: return {2, 2};
    case 11: return {3, 2};
    case 13: return {1, 3};
    case 14: return {2, 3};
    case 15: return {3, 3};
    default: return {0, 0};
  }
}

}  // namespace

Alignment MakeAlignmentWithAbsoluteLabelPositionAnchorPoint(int32_t anchor_point) {
  if (anchor_point < 1 || anchor_point > 9) return Alignment();
  // Anchor points run row by row: centre, left, right; then top, bottom.
  const int32_t index = anchor_point - 1;
  // Anchor point 6 has index 5: horizontal 5 % 3 + 1 = 3, vertical 5 / 3 + 1 = 2.
  return Alignment(1, index % 3 + 1, index / 3 + 1);
}

int32_t GetJustificationForLabelGroupJustification(int32_t justification) {
  if (justification == 3) return 3;
  if (justification == 2) return 2;
  return 1;
}

Alignment::FullAlignment GetFullAttachmentForLabelTiePointPosition(int32_t tie_point) {
  switch (tie_point) {
    case 1:
    case 2:
    case 3: return 9;
    case 4: return 11;
    case 5:
    case 6:
    case 7: return 6;
    case 8:
    case 9:
    case 10: return 7;
    case 11: return 14;
    case 12:
    case 13:
    case 14: return 13;
    case 15: return 15;
    default: return 10;
  }
}

Alignment MakeAlignmentWithLabelTiePointPosition(int32_t tie_point, int32_t justification) {
  return MakeAlignmentWithFullAlignment(GetJustificationForLabelGroupJustification(justification),
                                        GetFullAttachmentForLabelTiePointPosition(tie_point));
}

Alignment MakeAlignmentWithFullAlignment(int32_t justification, Alignment::FullAlignment full) {
  const Attachments a = AttachmentsOfFullAlignment(full);
  return Alignment(justification, a.horizontal, a.vertical);
}

}  // namespace kvtcore::model
