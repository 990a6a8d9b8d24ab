#include "Vector/labeling/feature_labeler/label_candidate_preparer.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/label_element.h"

#include <doctest/doctest.h>

#include <memory>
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

LabelGroup Group(size_t elements) {
  std::vector<LabelElement> list;
  for (size_t i = 0; i < elements; ++i) list.push_back(LabelElement::MakeTextElement("a", {}, {}));
  return LabelGroup(std::move(list), Alignment());
}

// One 20 x 10 box per element of the tile's group; styles change at zooms 10 and 14.
struct Styles final : PointLabelStyles {
  std::unique_ptr<RenderLabelGroup> MakeGroup(const POILabelableFeature&, const LabelGroup& group,
                                              float zoom, float icon_scale,
                                              float text_scale) override {
    std::vector<std::vector<float>> rows;
    if (!group.empty()) rows.push_back(std::vector<float>(group.label_elements().size(), 20));
    auto source = std::make_shared<BoxRows>(rows);
    sources.push_back(source);
    return std::make_unique<RenderLabelGroup>(source, std::vector<int32_t>{10, 14}, zoom,
                                              RenderLabelGroup::kPointLabel, 1, 1, icon_scale,
                                              text_scale);
  }
  std::vector<Alignment> SecondaryGroupAlignments(const POILabelableFeature&,
                                                  int32_t zoom) override {
    style_zooms.push_back(zoom);
    return {Alignment(2, 2, 1)};
  }
  RenderPointLabel::LayoutStyle LayoutStyle(const POILabelableFeature&, int32_t) override {
    return {};
  }
  std::vector<std::shared_ptr<BoxRows>> sources;
  std::vector<int32_t> style_zooms;
};

struct PointSpec {
  size_t primary = 1;
  size_t secondary = 0;
  bool positioned = true;
  std::vector<Alignment> relative = {};
};

std::shared_ptr<POILabelableFeature> Point(const PointSpec& s) {
  KVTPointOfInterest::Properties p;
  p.primaryLabelGroup = Group(s.primary);
  p.secondaryLabelGroup = Group(s.secondary);
  if (s.positioned) p.absolutePositions.push_back({.position = {100, 50}});
  p.relativePositions = s.relative;
  return std::make_shared<POILabelableFeature>(
      KVTPointOfInterest::initWithProperties(p), nullptr, kvtcore::vector::IndoorLevelIDs(),
      nullptr, nullptr, POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr, 20, 0);
}

TEST_CASE("a point gets no label without a primary row, a position or a projecting anchor") {
  struct Case {
    const char* name;
    PointSpec spec;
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
    camera.horizon_x = c.horizon_x;
    std::shared_ptr<RenderPointLabel> label;
    bool changed = true;
    PreparePointLabelCandidate(*Point(c.spec), camera, styles, nullptr, &label, &changed);
    CHECK((label != nullptr) == c.made);
    CHECK_FALSE(changed);
  }
}

TEST_CASE("a new label stands at the first position with the preferred alternative first") {
  Styles styles;
  FlatCamera camera;
  camera.zoom_level = 12.7f;
  const Alignment preferred(3, 3, 2);
  std::shared_ptr<RenderPointLabel> label;
  bool changed = false;
  PreparePointLabelCandidate(*Point({.secondary = 2, .relative = {Alignment(1, 2, 3)}}), camera,
                             styles, &preferred, &label, &changed);
  REQUIRE(label != nullptr);
  CHECK(label->LabelCenter().x == 100);
  CHECK(label->LabelCenter().y == 50);
  REQUIRE(label->HasSecondaryGroup());
  CHECK(label->secondary_group()->rows().front().size() == 2);
  CHECK(styles.style_zooms == std::vector<int32_t>{12});
  const std::vector<Alignment> order = {preferred, Alignment(1, 2, 3), Alignment(2, 2, 1)};
  for (size_t i = 0; i < order.size(); ++i) {
    CAPTURE(i);
    REQUIRE(label->GetCurrentSecondaryAlignment() != nullptr);
    CHECK(label->GetCurrentSecondaryAlignment()->value() == order[i].value());
    if (i + 1 < order.size()) CHECK(label->TryAlternateSecondaryPosition(camera));
  }
}

TEST_CASE("an existing label is only reconfigured, and changes when a breakpoint is crossed") {
  Styles styles;
  FlatCamera camera;
  std::shared_ptr<RenderPointLabel> label;
  bool changed = false;
  const auto point = Point({.secondary = 1});
  PreparePointLabelCandidate(*point, camera, styles, nullptr, &label, &changed);
  REQUIRE(label != nullptr);
  const RenderPointLabel* made = label.get();
  struct Step {
    float zoom;
    bool changed;
  };
  for (const Step& step :
       {Step{13.9f, false}, Step{14.0f, true}, Step{15.5f, false}, Step{8.7f, true}}) {
    CAPTURE(step.zoom);
    camera.zoom_level = step.zoom;
    PreparePointLabelCandidate(*point, camera, styles, nullptr, &label, &changed);
    CHECK(label.get() == made);
    CHECK(changed == step.changed);
  }
  CHECK(styles.sources.size() == 2);
}

}  // namespace label_candidate_preparer_test
