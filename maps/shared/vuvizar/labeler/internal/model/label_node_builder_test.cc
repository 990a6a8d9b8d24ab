/*
 * Checks which elements the label builders keep, replace or drop, and which secondary positions
 * they offer. The fixture registers four styles with a real StyleTracker and answers its
 * measurement requests by hand, so a test decides which pieces count as measured. A test fills a
 * LabelRenderOp, wraps it in a RenderOpInfo, calls a builder and then looks at the emitted
 * PlacedLabel or the debug string. Styles must be recorded for a candidate before a label is built
 * for it.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_node_builder.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_text_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelElement;
using dive_raved_client::LabelRenderOp;
using dive_raved_client::LabelStyle;
using dive_raved_client::MultiZoomStyle;

const LabelCandidateBundleId kBundle(1);

// Inline styles of the bundle: 0 a text, 1 one icon "a", 2 icons "a" and "b", 3 switched off.
struct BuilderFixture {
  // After construction "a" is measured at 20 x 20 and "Cafe" at 30 x 10, while "b" is left without
  // a measurement. Style 2 therefore has an unmeasured layer in every test that uses it.
  BuilderFixture() {
    LabelStyle text;
    text.mutable_font()->set_text_size(14);
    LabelStyle one_icon;
    one_icon.add_icon()->set_icon_url("a");
    LabelStyle two_icons = one_icon;
    two_icons.add_icon()->set_icon_url("b");
    LabelStyle off;
    off.set_off(true);
    for (const LabelStyle& s : {text, one_icon, two_icons, off}) {
      *styles.emplace_back().add_key_zoom()->mutable_label_style() = s;
    }
    tracker.RecordAddedCandidate(kBundle, std::nullopt, zvk::AnySpan<const MultiZoomStyle>(styles));
    MeasureIcon("a", {20, 20});
    MeasureText("Cafe", text.font(), {30, 10});
  }

  // Asks the tracker for the request of this key, as labeling would, and answers under the same
  // request id, which ties the size to the key. The font must equal the one in the style, or the
  // builder looks up a different key.
  void MeasureText(const std::string& s, const dive_raved_client::FontStyle& font, Vec2f size) {
    const auto request = tracker.CollectText(kBundle, CreateTextMeasurementKey(s, font));
    REQUIRE(request.has_value());
    MeasureTextResponse response;
    response.set_request_id(request->request_id());
    response.mutable_size()->set_x(size.x);
    response.mutable_size()->set_y(size.y);
    tracker.InsertTextMeasurement(response);
  }
  void MeasureIcon(const std::string& url, Vec2f size) {
    IconMeasurementKey key;
    key.icon_url = url;
    // The styles here set just a URL, so the default style's scale gives the same key the builder
    // computes for them.
    key.scale = GetIconScale(dive_raved_client::IconStyle());
    const auto request = tracker.CollectIcon(kBundle, key);
    REQUIRE(request.has_value());
    MeasureIconLayerResponse response;
    response.set_request_id(request->request_id());
    response.mutable_size()->set_x(size.x);
    response.mutable_size()->set_y(size.y);
    tracker.InsertIconMeasurement(response);
  }
  // The result is built with pointers to this fixture's tracker and options, so the fixture must
  // outlive it.
  LabelingParams Params(std::optional<SelectedStateBundle> selected = std::nullopt) {
    return LabelingParams(14, {}, nullptr, ScreenRectangle({0, 0}, {100, 100}), {}, {}, true,
                          ViewportUpdate_LabelScalingBehavior_LABEL_SCALING_BEHAVIOR_DEFAULT,
                          LineLabelFlipStrategy{}, &tracker, 0, std::nullopt, std::move(selected),
                          &options, 1.0f, false, false);
  }
  // The group pointers are raw and point into the op, which the shared_ptr moved in below keeps
  // alive. Whether there is a secondary group is read at the time of the call, so a test that adds
  // one later must call this again.
  RenderOpInfo Info(std::shared_ptr<LabelRenderOp> op) {
    op->mutable_point_position();
    RenderOpInfo::Params p;
    p.primary_group = &op->primary();
    // An unset secondary group would still yield a reference to an empty default message, so the
    // presence check is what keeps the pointer unset.
    if (op->has_secondary()) p.secondary_group = &op->secondary();
    p.label_candidate_bundle_id = kBundle;
    p.label_render_op = std::move(op);
    return RenderOpInfo(std::move(p));
  }

  // Declared before the tracker, which is given its address, so that it is constructed first and
  // destroyed last.
  LabelerOptions options;
  StyleTracker tracker{&options, false};
  std::vector<MultiZoomStyle> styles;
};

// Without a text the element carries nothing but its style index, which is how the tests make icon
// elements.
void AddElement(dive_raved_client::LabelGroup& group, int style, const char* text = nullptr) {
  LabelElement* e = group.add_element();
  e->set_multi_zoom_style_index(style);
  if (text != nullptr) e->set_text(text);
}

PlacedLabel Emit(const LabelNodeLabel& label) {
  PlacedLabel placed;
  label.EmitPlacedElements({}, placed);
  return placed;
}

const EpochResourcesIdentifier kEpoch{0, std::nullopt};

TEST_CASE("a selected label keeps the first icon and the text of its primary group") {
  BuilderFixture f;
  // The replacement icon needs its own measurement, since the fixture covers just "a".
  f.MeasureIcon("sel", {8, 8});
  auto op = std::make_shared<LabelRenderOp>();
  AddElement(*op->mutable_primary(), 1);
  AddElement(*op->mutable_primary(), 0, "Cafe");
  AddElement(*op->mutable_primary(), 2);
  SelectedStateBundle selected;
  selected.selected_bundle_id = kBundle;
  selected.selected_label_style.emplace();
  selected.selected_label_style->non_text_element.add_icon()->set_icon_url("sel");
  // Same font as style 0, so the fixture's measurement of "Cafe" also serves the selected title.
  selected.selected_label_style->title_text.mutable_font()->set_text_size(14);
  const RenderOpInfo info = f.Info(op);

  auto label = BuildPointLabelNodeFromLabelRenderOpInfo(info, f.Params(selected), kEpoch, false,
                                                        kInitialAlignment);
  REQUIRE(label != nullptr);
  const PlacedLabel placed = Emit(*label);
  // Three elements go in and two come out: the second icon element is dropped. The text is emitted
  // first although the icon was added before it, and the icon shows "sel" in place of "a".
  REQUIRE(placed.elements_size() == 2);
  CHECK(placed.elements(0).text().text_description().text() == "Cafe");
  CHECK(placed.elements(1).icon().layers(0).description().icon_layer_url() == "sel");

  // Not selected: all three elements, the second icon waiting for "b".
  auto plain =
      BuildPointLabelNodeFromLabelRenderOpInfo(info, f.Params(), kEpoch, false, kInitialAlignment);
  REQUIRE(plain != nullptr);
  CHECK(Emit(*plain).elements_size() == 3);
}

TEST_CASE("an icon with an unmeasured layer becomes one placeholder") {
  BuilderFixture f;
  auto op = std::make_shared<LabelRenderOp>();
  AddElement(*op->mutable_primary(), 2);
  auto label = BuildPointLabelNodeFromLabelRenderOpInfo(f.Info(op), f.Params(), kEpoch, false,
                                                        kInitialAlignment);
  REQUIRE(label != nullptr);
  const PlacedLabel placed = Emit(*label);
  REQUIRE(placed.elements_size() == 1);
  // The measured layer "a" is not shown on its own: the whole element carries bounds and no icon
  // until "b" has a size too.
  CHECK_FALSE(placed.elements(0).has_icon());
  CHECK(placed.elements(0).bounds().size().x() == 25);
  CHECK(placed.elements(0).bounds().size().y() == 25);

  // A callout refuses the group instead.
  f.tracker.RecordAddedCandidate(CalloutCandidateId(1), std::nullopt,
                                 zvk::AnySpan<const MultiZoomStyle>(f.styles));
  const CalloutParams callout{14, &f.tracker, 0, &f.options};
  const auto anchor = static_cast<dive_raved_client::AbsoluteLabelPosition_AnchorPoint>(1);
  CHECK(BuildCalloutLabelNode(CalloutCandidateId(1), *op, anchor, {0, 0}, callout, kEpoch) ==
        nullptr);
  // Style 1 needs just "a". Its measurement was requested for kBundle, yet the callout can be
  // built with it, so measurements are shared between candidates.
  op->mutable_primary()->mutable_element(0)->set_multi_zoom_style_index(1);
  CHECK(BuildCalloutLabelNode(CalloutCandidateId(1), *op, anchor, {0, 0}, callout, kEpoch) !=
        nullptr);
}

TEST_CASE("a group whose style is off is left out; without a primary group, no label") {
  BuilderFixture f;
  auto op = std::make_shared<LabelRenderOp>();
  AddElement(*op->mutable_primary(), 1);
  AddElement(*op->mutable_secondary(), 0, "Cafe");
  // The style index is set on the group, not on its element. The element's own text is measured,
  // so the group's style is what removes it, even though the call passes true for
  // has_secondary_group.
  op->mutable_secondary()->set_multi_zoom_style_index(3);
  auto label = BuildPointLabelNodeFromLabelRenderOpInfo(f.Info(op), f.Params(), kEpoch, true,
                                                        kInitialAlignment);
  REQUIRE(label != nullptr);
  CHECK_FALSE(label->has_secondary());

  op->mutable_primary()->set_multi_zoom_style_index(3);
  CHECK(BuildPointLabelNodeFromLabelRenderOpInfo(f.Info(op), f.Params(), kEpoch, true,
                                                 kInitialAlignment) == nullptr);
}

TEST_CASE("a text without a measurement or with no size is left out") {
  BuilderFixture f;
  auto op = std::make_shared<LabelRenderOp>();
  AddElement(*op->mutable_primary(), 0, "Unmeasured");
  AddElement(*op->mutable_primary(), 1);
  AddElement(*op->mutable_primary(), 0, "Ca\nfe");  // shown and measured without the line feed
  auto label = BuildPointLabelNodeFromLabelRenderOpInfo(f.Info(op), f.Params(), kEpoch, false,
                                                        kInitialAlignment);
  REQUIRE(label != nullptr);
  // Of three elements "Unmeasured" is missing, which leaves the icon and the second text. A
  // missing text does not stop the rest of the group from being built.
  CHECK(Emit(*label).elements_size() == 2);
  CHECK(label->GetDebugString().find("String: \"Cafe\"") != std::string::npos);
}

TEST_CASE("secondary positions: preferred, the op's own, the style's; 30 when none") {
  BuilderFixture f;
  auto op = std::make_shared<LabelRenderOp>();
  AddElement(*op->mutable_primary(), 1);
  const LabelingParams params = f.Params();
  // The op has no secondary group yet and style 0 lists no positions, so the fallback is the whole
  // answer.
  CHECK(GetSecondaryGroupAlignments(f.Info(op), f.tracker, params, std::nullopt, 0, kEpoch, 14) ==
        std::vector<Alignment>{Alignment(30)});
  op->mutable_secondary()->set_justification(
      static_cast<dive_raved_client::LabelGroup_Justification>(1));
  op->set_secondary_relative_position(
      static_cast<dive_raved_client::LabelRenderOp_TiePointPosition>(9));
  // The op's justification 1 and position 9 give Alignment(29), which follows the preferred 21.
  // The fallback 30 is not appended once another position exists.
  CHECK(GetSecondaryGroupAlignments(f.Info(op), f.tracker, params, Alignment(21), 0, kEpoch, 14) ==
        std::vector<Alignment>{Alignment(21), Alignment(29)});
  // The preferred position equals the op's own, so it is listed once.
  CHECK(GetSecondaryGroupAlignments(f.Info(op), f.tracker, params, Alignment(29), 0, kEpoch, 14) ==
        std::vector<Alignment>{Alignment(29)});
}

}  // namespace
}  // namespace vuvizar::labeler
