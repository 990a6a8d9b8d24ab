/*
 * Lays out small groups of fixed-size boxes and compares the positions with hand-worked ones. Rows
 * feeds the elements to a real RenderLabelGroup, whose dimensions are calculated before the layout
 * reads them. The tests cover rows and justification, vertical modes, and then padding and pending
 * elements.
 */
#include "Vector/labels/point_label_drawing_layout.h"
#include "Vector/labels/render_label_group.h"
#include "Vector/labels/render_label_test_util.h"

#include <doctest/doctest.h>

#include <memory>
#include <vector>

namespace point_label_drawing_layout_test {

using kvtcore::math::Vector2f;
using kvtcore::vector::DrawnGroupElement;
using kvtcore::vector::RenderLabelElement;
using kvtcore::vector::RenderLabelGroup;
using kvtcore::vector::testing::Box;

// An element source that ignores the limits it is asked to respect and hands back the same rows
// each time, so the test alone decides the group's content.
class Rows final : public RenderLabelGroup::ElementSource {
 public:
  explicit Rows(std::vector<RenderLabelGroup::Row> rows) : rows_(std::move(rows)) {}
  std::vector<RenderLabelGroup::Row> ConfigureElements(int32_t,
                                                       const RenderLabelGroup::Fetch&) override {
    return rows_;
  }

 private:
  std::vector<RenderLabelGroup::Row> rows_;
};

RenderLabelGroup::Element Icon(float w, float h, Vector2f padding = {}) {
  return std::make_shared<Box>(w, h, padding);
}
RenderLabelGroup::Element Of(RenderLabelElement::Type type, float w, float h) {
  return std::make_shared<Box>(w, h, Vector2f{}, type);
}

std::unique_ptr<RenderLabelGroup> Group(std::vector<RenderLabelGroup::Row> rows,
                                        int32_t justification, int32_t vertical_mode) {
  auto group = std::make_unique<RenderLabelGroup>(
      std::make_shared<Rows>(std::move(rows)), std::vector<int32_t>{}, 10,
      RenderLabelGroup::kPointLabel, justification, vertical_mode, 1, 1);
  // The layout reads the group's width and height, so they are worked out before a test gets the
  // group.
  group->CalculateDimensions();
  return group;
}

TEST_CASE("a group's rows are drawn from its top down, each justified in the group's width") {
  // Row 1: a 20 x 10 icon and a 40 x 10 text; row 2: a 30 x 20 icon, centred below.
  auto group = Group({{Icon(20, 10), Of(RenderLabelElement::kText, 40, 10)}, {Icon(30, 20)}}, 1, 1);
  REQUIRE(group->width() == 60);
  REQUIRE(group->height() == 30);
  // The origin shifts all positions by (100, 50). The lower icon starts at (60 - 30) / 2 = 15, so
  // its centre is at 30; its top is 30 - 10 = 20, so its middle is at 10, giving (130, 60). The
  // indexes run on from 3 across both rows.
  const auto drawn = kvtcore::vector::LayOutGroupForDrawing(*group, {100, 50}, 1, 3);
  REQUIRE(drawn.size() == 3);
  const struct {
    size_t index;
    RenderLabelElement::Type type;
    Vector2f position;
  } expected[] = {
      {3, RenderLabelElement::kIcon, {110, 75}},
      {4, RenderLabelElement::kText, {120, 75}},
      {5, RenderLabelElement::kIcon, {130, 60}},
  };
  for (size_t i = 0; i < 3; ++i) {
    CAPTURE(i);
    CHECK(drawn[i].index == expected[i].index);
    CHECK(drawn[i].type == expected[i].type);
    CHECK(drawn[i].position == expected[i].position);
  }
}

TEST_CASE("an element sits on its row by the group's vertical mode") {
  // A 10 x 10 icon beside a 10 x 30 one: where the short one's centre lands.
  struct Case {
    int32_t vertical_mode;
    Vector2f short_centre;
  };
  // The row is 30 high, so the short icon's top is at 10, 20 or 30 and its centre 5 lower. The
  // tall icon fills the row and stays put in all three modes.
  const Case cases[] = {{3, {5, 5}}, {1, {5, 15}}, {2, {5, 25}}};
  for (const Case& c : cases) {
    CAPTURE(c.vertical_mode);
    auto group = Group({{Icon(10, 10), Icon(10, 30)}}, 3, c.vertical_mode);
    const auto drawn = kvtcore::vector::LayOutGroupForDrawing(*group, {0, 0}, 1, 0);
    REQUIRE(drawn.size() == 2);
    CHECK(drawn[0].position == c.short_centre);
    CHECK(drawn[1].position == Vector2f{15, 15});
  }
}

TEST_CASE("padding spaces elements; pending elements take room and draw nothing") {
  auto padded = Group({{Icon(10, 10, {2, 0}), Icon(10, 10, {2, 0})}}, 2, 1);
  const auto drawn = kvtcore::vector::LayOutGroupForDrawing(*padded, {0, 0}, 1, 0);
  REQUIRE(drawn.size() == 2);
  // The first icon starts after its full padding: 2 + 5 = 7. It ends at 12, the next starts 2
  // later at 14, and its centre is 19.
  CHECK(drawn[0].position.x == 7);
  // Each icon has its 2 pixels of padding before it, and the row ends with the last one's.
  CHECK(drawn[1].position.x == 19);

  auto pending = Group({{Of(RenderLabelElement::kPendingIcon, 10, 10), Icon(10, 10)}}, 2, 1);
  const auto shown = kvtcore::vector::LayOutGroupForDrawing(*pending, {0, 0}, 1, 0);
  REQUIRE(shown.size() == 1);
  // The pending icon used index 0 and the first 10 pixels, so the drawn one has index 1 and its
  // centre at 10 + 5.
  CHECK(shown[0].index == 1);
  CHECK(shown[0].position.x == 15);
}

}  // namespace point_label_drawing_layout_test
