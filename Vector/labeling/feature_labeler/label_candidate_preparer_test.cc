/*
 * Runs point and line features through PreparePointLabelCandidate, ValidateLineLabelForPlacement
 * and PrepareLineLabelCandidate, with style objects that return fixed boxes and lengths. Point and
 * Line build the features, while Styles and LineStyles answer the preparers' questions; Styles
 * also records its calls, so a case can check how often and at what zoom it was asked. The label
 * pointer is filled by the first call and passed back in by later ones, which is how reuse is told
 * from creation. What projects, and at which zoom, is steered through FlatCamera's horizon_x and
 * zoom_level.
 */
#include "Vector/labeling/feature_labeler/label_candidate_preparer.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "Vector/tiles/KVTLine.h"
#include "model/polyline/kvt_polyline2d.h"
#include "model/polyline/kvt_polyline2f.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/label_element.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

namespace label_candidate_preparer_test {

using kvtcore::model::Alignment;
using kvtcore::model::LabelElement;
using kvtcore::model::LabelGroup;
using kvtcore::vector::POILabelableFeature;
using kvtcore::vector::PointLabelStyles;
using kvtcore::vector::PreparePointLabelCandidate;
using kvtcore::vector::RenderLabelGroup;
using kvtcore::vector::RenderPointLabel;
using kvtcore::vector::testing::BoxRows;
using kvtcore::vector::testing::FlatCamera;

// The elements are identical because only their number matters to the cases. Zero gives an empty
// group, which stands for a point without a primary row or without a secondary label.
LabelGroup Group(size_t elements) {
  std::vector<LabelElement> list;
  for (size_t i = 0; i < elements; ++i) list.push_back(LabelElement::MakeTextElement("a", {}, {}));
  return LabelGroup(std::move(list), Alignment());
}

// One 20 x 10 box per element of the tile's group; styles change at zooms 10 and 14.
struct Styles final : PointLabelStyles {
  std::unique_ptr<RenderLabelGroup> MakeGroup(const POILabelableFeature&, const LabelGroup& group,
                                              float zoom, float icon_scale, float text_scale,
                                              int32_t layout_option) override {
    std::vector<std::vector<float>> rows;
    // An empty group yields no rows at all, not one row without boxes. Two elements give the
    // single row {20, 20}.
    if (!group.empty()) rows.push_back(std::vector<float>(group.label_elements().size(), 20));
    auto source = std::make_shared<BoxRows>(rows);
    // One entry is added per group made, so the list's size tells a case whether a later call
    // built a group again.
    sources.push_back(source);
    return std::make_unique<RenderLabelGroup>(source, std::vector<int32_t>{10, 14}, zoom,
                                              RenderLabelGroup::kPointLabel, 1, 1, icon_scale,
                                              text_scale, layout_option);
  }
  std::vector<Alignment> SecondaryGroupAlignments(const POILabelableFeature&,
                                                  int32_t zoom) override {
    // The zoom is appended, not overwritten, so comparing the list with a single value checks both
    // the zoom and that the question was asked once.
    style_zooms.push_back(zoom);
    return {Alignment(2, 2, 1)};
  }
  RenderPointLabel::LayoutStyle LayoutStyle(const POILabelableFeature&, int32_t zoom,
                                            const KVTStyleTransformTags*) override {
    layout_zooms.push_back(zoom);
    return {};
  }
  std::vector<std::shared_ptr<BoxRows>> sources;
  std::vector<int32_t> style_zooms;
  std::vector<int32_t> layout_zooms;
};

// The defaults describe a point that does get a label, so a case names only what it varies.
// Designated initializers must follow the order of these members.
struct PointFields {
  size_t primary = 1;
  size_t secondary = 0;
  bool positioned = true;
  std::vector<Alignment> relative = {};
  int32_t ve_type = KVTx_kZJCSTypeForLoggingNone;
};

std::shared_ptr<POILabelableFeature> Point(const PointFields& s) {
  KVTPointOfInterest::Properties p;
  p.primaryLabelGroup = Group(s.primary);
  p.secondaryLabelGroup = Group(s.secondary);
  // When this is skipped the list of positions stays empty and the point has nowhere to stand.
  if (s.positioned) p.absolutePositions.push_back({.position = {100, 50}});
  p.relativePositions = s.relative;
  p.veType = s.ve_type;
  return std::make_shared<POILabelableFeature>(
      KVTPointOfInterest::initWithProperties(p), nullptr, kvtcore::vector::IndoorLevelIDs(),
      nullptr, nullptr, POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr, 20, 0);
}

// Each row after the first spoils one condition and leaves the others usable. The empty primary
// group comes with a secondary element, which shows that a secondary group alone does not earn a
// label.
TEST_CASE("a point gets no label without a primary row, a position or a projecting anchor") {
  struct Case {
    const char* name;
    PointFields fields;
    int32_t horizon_x;
    bool made;
  };
  const Case cases[] = {
      {"usable point", {}, -1000, true},
      {"empty primary group", {.primary = 0, .secondary = 1}, -1000, false},
      {"no absolute position", {.positioned = false}, -1000, false},
      {"anchor beyond the horizon", {}, 1000, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Styles styles;
    FlatCamera camera;
    // The anchor stands at x 100, so a horizon at -1000 lets it project and one at 1000 does not.
    camera.horizon_x = c.horizon_x;
    std::shared_ptr<RenderPointLabel> label;
    // Starts as true so that the check below proves the flag is written as false on every path,
    // including those that make no label.
    bool changed = true;
    PreparePointLabelCandidate(Point(c.fields), camera, 0, styles, nullptr, &label, &changed);
    CHECK((label != nullptr) == c.made);
    CHECK_FALSE(changed);
  }
}

TEST_CASE("a new label stands at the first position with the preferred alternative first") {
  Styles styles;
  FlatCamera camera;
  // The fraction is dropped when the styles are asked: 12.7 becomes 12 in both zoom lists below.
  camera.zoom_level = 12.7f;
  const Alignment preferred(3, 3, 2);
  std::shared_ptr<RenderPointLabel> label;
  bool changed = false;
  PreparePointLabelCandidate(
      Point({.secondary = 2, .relative = {Alignment(1, 2, 3)}, .ve_type = 5210}), camera, 0, styles,
      &preferred, &label, &changed);
  REQUIRE(label != nullptr);
  CHECK(label->LabelCenter().x == 100);
  CHECK(label->LabelCenter().y == 50);
  // Its impressions are logged as the point's visual element; a clone keeps that.
  CHECK(label->logging_type() == 5210);
  CHECK(label->Clone()->logging_type() == 5210);
  REQUIRE(label->HasSecondaryGroup());
  // The two secondary elements became one row of two boxes.
  CHECK(label->secondary_group()->rows().front().size() == 2);
  CHECK(styles.style_zooms == std::vector<int32_t>{12});
  // The layout style is resolved once, at the zoom the label was made for.
  CHECK(styles.layout_zooms == std::vector<int32_t>{12});
  // The caller's preferred alignment comes first, then the feature's own relative positions, then
  // those the styles add.
  const std::vector<Alignment> order = {preferred, Alignment(1, 2, 3), Alignment(2, 2, 1)};
  for (size_t i = 0; i < order.size(); ++i) {
    CAPTURE(i);
    REQUIRE(label->GetCurrentSecondaryAlignment() != nullptr);
    CHECK(label->GetCurrentSecondaryAlignment()->value() == order[i].value());
    // Steps on only while another alternative is left to compare, so three alignments take two
    // steps.
    if (i + 1 < order.size()) CHECK(label->TryAlternateSecondaryPosition(camera));
  }
}

TEST_CASE("a broken camera's zoom asks the styles for a zoom in range") {
  struct Case {
    float zoom;
    int32_t style_zoom;
  };
  // A zoom that is not finite becomes 0, and a finite one that is too large is held at 1000000.
  // The limit matters because converting a float outside the range of int32_t is undefined in C++.
  for (const Case& c : {Case{NAN, 0}, Case{INFINITY, 0}, Case{1e30f, 1000000}}) {
    CAPTURE(c.zoom);
    Styles styles;
    FlatCamera camera;
    camera.zoom_level = c.zoom;
    std::shared_ptr<RenderPointLabel> label;
    bool changed = false;
    PreparePointLabelCandidate(Point({.secondary = 1}), camera, 0, styles, nullptr, &label,
                               &changed);
    CHECK(label != nullptr);
    CHECK(styles.style_zooms == std::vector<int32_t>{c.style_zoom});
    CHECK(styles.layout_zooms == std::vector<int32_t>{c.style_zoom});
  }
}

TEST_CASE("both groups of a new label keep the params' group setting, and so do its clones") {
  Styles styles;
  FlatCamera camera;
  std::shared_ptr<RenderPointLabel> label;
  bool changed = false;
  // The setting 4 differs from the 0 passed by the other cases, so a group that lost it on
  // creation or in Clone would show up here.
  PreparePointLabelCandidate(Point({.secondary = 1}), camera, 4, styles, nullptr, &label, &changed);
  REQUIRE(label != nullptr);
  REQUIRE(label->secondary_group() != nullptr);
  CHECK(label->primary_group()->layout_option() == 4);
  CHECK(label->secondary_group()->layout_option() == 4);
  const std::unique_ptr<RenderPointLabel> clone = label->Clone();
  CHECK(clone->primary_group()->layout_option() == 4);
  CHECK(clone->secondary_group()->layout_option() == 4);
}

TEST_CASE("an existing label is only reconfigured, and changes when a breakpoint is crossed") {
  Styles styles;
  FlatCamera camera;
  std::shared_ptr<RenderPointLabel> label;
  bool changed = false;
  const auto point = Point({.secondary = 1});
  PreparePointLabelCandidate(point, camera, 0, styles, nullptr, &label, &changed);
  REQUIRE(label != nullptr);
  // Kept only to compare addresses. The label stays owned by the shared pointer, so an equal
  // address means the same object.
  const RenderPointLabel* made = label.get();
  struct Step {
    float zoom;
    bool changed;
  };
  // The steps build on each other, as each zoom is compared with the one before. 13.9 stays
  // between the breakpoints 10 and 14, 14.0 already counts as past 14, 15.5 stays above it, and
  // 8.7 falls below both yet reports a single change.
  for (const Step& step :
       {Step{13.9f, false}, Step{14.0f, true}, Step{15.5f, false}, Step{8.7f, true}}) {
    CAPTURE(step.zoom);
    camera.zoom_level = step.zoom;
    PreparePointLabelCandidate(point, camera, 0, styles, nullptr, &label, &changed);
    CHECK(label.get() == made);
    CHECK(changed == step.changed);
  }
  // One source for the primary and one for the secondary group, both from the first call; the four
  // steps added none.
  CHECK(styles.sources.size() == 2);
}

}  // namespace label_candidate_preparer_test

namespace label_candidate_preparer_test {

using kvtcore::vector::LineLabelableFeature;
using kvtcore::vector::LineLabelStyles;
using kvtcore::vector::PrepareLineLabelCandidate;
using kvtcore::vector::RenderLineLabel;
using kvtcore::vector::ValidateLineLabelForPlacement;

// A text of `content` pixels, or no usable style.
struct LineStyles final : LineLabelStyles {
  std::optional<RenderLineLabel::Settings> LabelSettings(const LineLabelableFeature&,
                                                         int32_t) override {
    // Without settings, validation answers 1000 and the preparer makes no label.
    if (!usable) return std::nullopt;
    return RenderLineLabel::Settings{.anchor = 1, .text_size = 4};
  }
  float ContentLength(const LineLabelableFeature&, const RenderLineLabel::Settings&) override {
    return content;
  }
  std::unique_ptr<RenderLabelGroup> MakeShieldGroup(const LineLabelableFeature&, float zoom,
                                                    float icon_scale, float text_scale) override {
    // Zero means the label has no shield and is fitted by ContentLength. Any other width gives one
    // row with one box and no zoom breakpoints.
    if (shield_width == 0) return nullptr;
    return std::make_unique<RenderLabelGroup>(
        std::make_shared<BoxRows>(std::vector<std::vector<float>>{{shield_width}}),
        std::vector<int32_t>{}, zoom, RenderLabelGroup::kLineLabel, 1, 1, icon_scale, text_scale);
  }
  bool usable = true;
  float content = 40;
  float shield_width = 0;
};

// Makes one feature from one or more polylines. Zero groups leaves nothing to label, and an index
// past the polylines is allowed on purpose, as one case relies on it falling back to the first.
std::shared_ptr<LineLabelableFeature> Line(std::vector<std::vector<kvtcore::model::Point2D>> lines,
                                           size_t groups = 1, int32_t index = 0) {
  KVTPolylines polylines;
  for (auto& vertices : lines) polylines.push_back(KVTPolyline2D::initWithVector(vertices));
  std::vector<LabelGroup> label_groups;
  for (size_t i = 0; i < groups; ++i) label_groups.push_back(Group(1));
  auto label = KVTLineLabel::initWithRenderOpInfo(nullptr, std::move(polylines), label_groups,
                                                  nullptr, 0, 0, 1, 0, 22, 0, {}, {});
  return std::make_shared<LineLabelableFeature>(
      label, 14, nullptr, kvtcore::vector::IndoorLevelIDs(), nullptr, nullptr, index, 20);
}

// The results used here are 0 when the line may be placed, 2 when its box misses the viewport or a
// corner does not project, and 1000 when there is no label group or usable style.
TEST_CASE("a line may be placed only with a usable style and a box that reaches the viewport") {
  const kvtcore::model::Rectangle2f viewport(0, 0, 200, 200);
  const std::vector<kvtcore::model::Point2D> inside = {{0, 100}, {100, 100}};
  struct Case {
    const char* name;
    std::shared_ptr<LineLabelableFeature> feature;
    bool usable;
    int32_t horizon_x;
    int32_t result;
  };
  // Partial overlap is enough: the box from x -50 to 50 straddles the edge at 0 and passes, while
  // the one from 300 to 400 lies wholly past 200. A horizon at 50 falls between the ends at 0 and
  // 100, so not every corner projects.
  const Case cases[] = {
      {"inside", Line({inside}), true, -1000, 0},
      {"crossing the edge", Line({{{-50, 10}, {50, 10}}}), true, -1000, 0},
      {"outside", Line({{{300, 10}, {400, 10}}}), true, -1000, 2},
      {"a corner beyond the horizon", Line({inside}), true, 50, 2},
      {"no label group", Line({inside}, 0), true, -1000, 1000},
      {"no usable style", Line({inside}), false, -1000, 1000},
      {"an index past the lines stands for the first", Line({inside}, 1, 7), true, -1000, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LineStyles styles;
    styles.usable = c.usable;
    FlatCamera camera;
    camera.horizon_x = c.horizon_x;
    CHECK(ValidateLineLabelForPlacement(*c.feature, camera, viewport, styles) == c.result);
  }
}

TEST_CASE("a line label is fitted to its projected line once, or not made") {
  struct Case {
    const char* name;
    std::vector<kvtcore::model::Point2D> line;
    bool usable;
    int32_t horizon_x;
    float first_x;  // of the fitted line; NAN: no label
  };
  // A 40-pixel text on a line of 100 leaves (100 - 40) / 2 = 30 before it, hence the first x of
  // 30. The line of 20 is too short for the text, and lengthening it keeps its start at 0. A line
  // whose two vertices coincide has no direction to follow and gets no label.
  const Case cases[] = {
      {"a 40-pixel text in the middle of 100", {{0, 5}, {100, 5}}, true, -1000, 30},
      {"a short line is lengthened for the text", {{0, 5}, {20, 5}}, true, -1000, 0},
      {"no usable style", {{0, 5}, {100, 5}}, false, -1000, NAN},
      {"a vertex beyond the horizon", {{0, 5}, {100, 5}}, true, 50, NAN},
      {"a single point", {{3, 5}, {3, 5}}, true, -1000, NAN},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LineStyles styles;
    styles.usable = c.usable;
    FlatCamera camera;
    camera.horizon_x = c.horizon_x;
    const auto feature = Line({c.line});
    std::shared_ptr<RenderLineLabel> label;
    bool changed = true;
    PrepareLineLabelCandidate(feature, camera, styles, &label, &changed);
    // Making a label does not count as a change; the caller sees a new label by its pointer having
    // been filled.
    CHECK_FALSE(changed);
    // NaN is unequal to every value, itself included, so the rows without a label have to be
    // picked out with isnan.
    if (std::isnan(c.first_x)) {
      CHECK(label == nullptr);
      continue;
    }
    REQUIRE(label != nullptr);
    REQUIRE(label->fitted_centerline() != nullptr);
    CHECK(label->fitted_centerline()->vertexAtIndex(0).x == doctest::Approx(c.first_x));
    const RenderLineLabel* made = label.get();
    // The same feature and camera with the label already present must leave the object in place.
    PrepareLineLabelCandidate(feature, camera, styles, &label, &changed);
    CHECK(label.get() == made);
  }
}

TEST_CASE("a shield is fitted by its width and is never too curvy") {
  // Two 40-degree turns inside the middle 400 pixels: too curvy for a text, not for a shield.
  const auto feature = Line({{{0, 0}, {300, 0}, {530, 193}, {830, 193}}});
  struct Case {
    float shield_width;
    float content;
    bool made;
  };
  // The line is about 300 + 300 + 300 = 900 long, so its middle 400 runs from about 250 to 650 and
  // holds the turns at 300 and 600. Content is 0 in the shield row, so the fitted length can only
  // come from the shield's width.
  for (const Case& c : {Case{0, 400, false}, Case{400, 0, true}}) {
    CAPTURE(c.shield_width);
    LineStyles styles;
    styles.shield_width = c.shield_width;
    styles.content = c.content;
    FlatCamera camera;
    std::shared_ptr<RenderLineLabel> label;
    bool changed = false;
    PrepareLineLabelCandidate(feature, camera, styles, &label, &changed);
    REQUIRE((label != nullptr) == c.made);
    if (label == nullptr) continue;
    REQUIRE(label->label_group() != nullptr);
    CHECK_FALSE(label->too_curvy());
    const auto fitted = label->fitted_centerline();
    REQUIRE(fitted != nullptr);
    CHECK(fitted->length() == doctest::Approx(400).epsilon(0.01));
    // The two cut ends plus the two turns between them: the bends are kept, not straightened out.
    CHECK(fitted->vertexCount() == 4);
  }
}

}  // namespace label_candidate_preparer_test
