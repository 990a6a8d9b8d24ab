/*
 * Checks the mappings from label enumerations, and the packed byte, against literal expected
 * values. The table cases send each input through a factory function, and one helper then compares
 * the three fields and the byte, so an alignment with the right parts but the wrong packing still
 * fails.
 */
#include "model/style/alignment.h"

#include <doctest/doctest.h>

namespace kvt_alignment_test {

using kvtcore::model::Alignment;

// `value` is a literal in each case, not a call to Pack, so a change of the bit layout fails the
// tests.
struct Expected {
  int32_t justification, horizontal, vertical;
  uint8_t value;
};

void CheckAlignment(const Alignment& a, const Expected& e) {
  CHECK(a.justification() == e.justification);
  CHECK(a.horizontal_attachment() == e.horizontal);
  CHECK(a.vertical_attachment() == e.vertical);
  CHECK(a.value() == e.value);
}

TEST_CASE("anchor points map to attachments; unknown ones to the default alignment") {
  struct Case {
    int32_t anchor;
    Expected expected;
  };
  const Case cases[] = {
      {1, {1, 1, 1, 0x51}}, {5, {1, 2, 2, 0xA1}}, {9, {1, 3, 3, 0xF1}},
      {6, {1, 3, 2, 0xB1}}, {0, {1, 1, 1, 0x51}}, {10, {1, 1, 1, 0x51}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.anchor);
    CheckAlignment(kvtcore::model::MakeAlignmentWithAbsoluteLabelPositionAnchorPoint(c.anchor),
                   c.expected);
  }
}

TEST_CASE("tie points and justifications map through the full alignment") {
  struct Case {
    int32_t tie_point, justification;
    Expected expected;
  };
  // For {4, 3}, tie point 4 gives full alignment 11, hence attachments 3 and 2, and the byte is 3
  // | 3 << 4 | 2 << 6 = 0xB3. {99, 7} takes both defaults.
  const Case cases[] = {
      {15, 2, {2, 3, 3, 0xF2}},  // TopLeftToBottomRight, LeftJustify
      {0, 0, {1, 2, 2, 0xA1}},   // BottomRightToTopLeft, no justification
      {4, 3, {3, 3, 2, 0xB3}},   {11, 1, {1, 2, 3, 0xE1}}, {99, 7, {1, 2, 2, 0xA1}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.tie_point);
    CheckAlignment(kvtcore::model::MakeAlignmentWithLabelTiePointPosition(c.tie_point, c.justification),
                   c.expected);
  }
}

TEST_CASE("alignment packs justification, horizontal and vertical attachment") {
  CheckAlignment(Alignment(2, 1, 3), {2, 1, 3, 0xD2});
  CheckAlignment(Alignment(), {1, 1, 1, 0x51});
}

}  // namespace kvt_alignment_test
