/*
 * Checks ApplyRestrictions one candidate at a time through a table of cases. Small builders make
 * the restrictions and describe how a label differs from a plain base label; a helper builds the
 * candidate, runs the filter and reports whether the result came back empty. Each case runs twice,
 * first unselected against its expected outcome, then selected, when the label must stay. A new
 * case needs only a row in the table, plus a builder if its label or restriction is new.
 */
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/restrictions.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;

// What a case changes on the op and on the op's facts before the candidate is built.
struct Label {
  // Both hooks default to doing nothing, so a case written as {} tests the base label unchanged.
  std::function<void(LabelRenderOp&)> op = [](LabelRenderOp&) {};
  std::function<void(RenderOpInfo::Params&)> facts = [](RenderOpInfo::Params&) {};
};

// A point label at a world point with feature fingerprint 77, rank 5, from no tile.
bool Restricted(const Label& label, const std::vector<Restriction>& restrictions,
                bool selected = false) {
  // The candidate keeps a pointer to the options, so they are declared before it and outlive it.
  LabelerOptions options;
  auto op = std::make_shared<LabelRenderOp>();
  // The transit rule keeps labels without a point position, so the transit cases depend on this.
  op->mutable_point_position();
  // The op hook must run before the facts are taken, because the secondary group below is read
  // from what the hook added.
  label.op(*op);
  RenderOpInfo::Params p = TestLabelCandidate::Facts(op);
  p.secondary_group = op->has_secondary() ? &op->secondary() : nullptr;
  p.position = RenderOpInfo::Vec3d(1, 2, 3);
  // 77 is the half that the hidden label lists are matched against; the 1 only has to differ from
  // all ones, which would exempt the label.
  p.feature_id = {1, 77};
  // Any rank other than 1792 and 2792 makes this a label that live view did not create.
  p.rank = 5;
  // Runs last so that a case can override any of the defaults above, such as the rank or the
  // feature id.
  label.facts(p);
  TestLabelCandidate candidate(&options, LabelCandidateId(1), RenderOpInfo(std::move(p)));
  std::optional<SelectedLabel> s;
  // The optional lives until the end of the function because the filter receives only a reference
  // to it.
  if (selected) s.emplace().mutable_fallback_label();
  // With a single candidate going in, an empty result means that it was restricted.
  return ApplyRestrictions({&candidate}, zvk::AnySpan<const Restriction>(restrictions),
                           s ? zvk::optional_ref<const SelectedLabel>(*s) : std::nullopt,
                           selected ? std::optional(LabelCandidateBundleId(0)) : std::nullopt)
      .empty();
}

Restriction ArDefault(std::vector<uint64_t> ids) {
  Restriction r;
  for (uint64_t id : ids) r.mutable_ar_minimap_default_restriction()->add_hidden_label_ids(id);
  // Touching the submessage selects the restriction kind even when no ids were given; otherwise
  // the case would stay unset and fall to the default branch.
  r.mutable_ar_minimap_default_restriction();
  return r;
}
Restriction ArLiveView(std::optional<uint64_t> id) {
  Restriction r;
  r.mutable_ar_minimap_live_view_restriction();
  // Without an id the field stays absent, which has_hidden_label_id() tells apart from an id of 0.
  if (id) r.mutable_ar_minimap_live_view_restriction()->set_hidden_label_id(*id);
  return r;
}
Restriction Indoor(std::vector<std::string> building, std::optional<std::string> viewed,
                   std::vector<std::string> visible_default, bool visible_only = false,
                   std::vector<std::string> visible_building = {}) {
  Restriction r;
  auto* i = r.mutable_indoor_restriction();
  for (auto& l : building) i->add_building_levels(l);
  // Left unset for nullopt, so that has_viewed_level() is false and levels of the building are not
  // hidden.
  if (viewed) i->set_viewed_level(*viewed);
  for (auto& l : visible_default) i->add_visible_default_levels(l);
  for (auto& l : visible_building) i->add_visible_building_levels(l);
  i->set_restrict_to_visible_building_levels(visible_only);
  return r;
}
Restriction Timeline() {
  Restriction r;
  r.mutable_timeline_restriction();
  return r;
}
Restriction Incidents(std::vector<uint64_t> ids) {
  Restriction r;
  r.mutable_incident_restriction();
  for (uint64_t id : ids) r.mutable_incident_restriction()->add_hidden_incident_ids(id);
  return r;
}
Restriction PlacemarkOnly() {
  Restriction r;
  // The filter's switch has no case for this kind, so it shows that such a restriction is ignored.
  r.mutable_legacy_arnv_placemark_only_restriction();
  return r;
}
Restriction Transit() {
  Restriction r;
  r.mutable_transit_restriction();
  return r;
}

Label OnLevels(std::vector<std::string> levels) {
  // The levels are captured by copy because the hook runs after this builder has returned.
  return {[levels](LabelRenderOp& op) {
    auto* relation = op.MutableExtension(dive_raved_client::indoor_relation_label_metadata);
    for (const auto& l : levels) relation->add_on_level()->set_feature_id(l);
  }};
}
Label Rank(int rank) {
  // Replaces the base rank of 5; the op stays untouched.
  return {[](LabelRenderOp&) {}, [rank](RenderOpInfo::Params& p) { p.rank = rank; }};
}
Label FromTile() {
  // The timeline rule asks only whether a tile coordinate is present, so a default one will do.
  return {[](LabelRenderOp&) {}, [](RenderOpInfo::Params& p) { p.tile_coord = TileCoord{}; }};
}
Label Incident(uint64_t id) {
  return {[id](LabelRenderOp& op) {
    // The extension is written even for id 0, so that case reaches the filter's zero test instead
    // of stopping at missing metadata.
    op.MutableExtension(dive_raved_client::incident_metadata)->set_incident_id(id);
  }};
}
// An icon, then a secondary group starting with `text` when given.
Label IconWithSecondary(bool secondary_text, std::function<void(LabelRenderOp&)> more = {}) {
  return {[secondary_text, more](LabelRenderOp& op) {
    // The element has no text, which the transit rule requires of the first primary element.
    op.mutable_primary()->add_element()->set_multi_zoom_style_index(0);
    // The secondary element is added either way, so the two transit icon cases differ only in
    // whether it has text, not in whether the group exists.
    auto* s = op.mutable_secondary()->add_element();
    if (secondary_text) s->set_text("Platform 2");
    // Calling an empty std::function would throw, and most callers pass none.
    if (more) more(op);
  }};
}

TEST_CASE("Restrictions by kind") {
  struct Case {
    const char* name;
    Label label;
    std::vector<Restriction> restrictions;
    // The outcome expected while the label is not selected.
    bool restricted;
  };
  // Neighbouring rows often differ in one input to pin down one condition. A label on L2 with L1
  // viewed is restricted, while the same label and building levels with no viewed level are not.
  const Case cases[] = {
      {"minimap default, listed", {}, {ArDefault({77})}, true},
      {"minimap default, not listed", {}, {ArDefault({78})}, false},
      {"minimap default, live view label", Rank(1792), {ArDefault({77})}, false},
      {"minimap default, no feature id",
       {[](LabelRenderOp&) {}, [](RenderOpInfo::Params& p) { p.feature_id.first = ~0ull; }},
       {ArDefault({77})},
       false},
      {"live view hides other labels", {}, {ArLiveView(std::nullopt)}, true},
      {"live view keeps its own", Rank(1792), {ArLiveView(std::nullopt)}, false},
      {"live view hides the listed one", Rank(1792), {ArLiveView(77)}, true},
      {"live view keeps rank 2792", Rank(2792), {ArLiveView(77)}, false},
      {"indoor, not indoor", {}, {Indoor({"L1"}, "L1", {"D"})}, false},
      {"indoor, on the viewed level", OnLevels({"L1"}), {Indoor({"L1", "L2"}, "L1", {})}, false},
      {"indoor, on another level", OnLevels({"L2"}), {Indoor({"L1", "L2"}, "L1", {})}, true},
      {"indoor, no viewed level",
       OnLevels({"L2"}),
       {Indoor({"L1", "L2"}, std::nullopt, {})},
       false},
      {"indoor, other building, default level",
       OnLevels({"D"}),
       {Indoor({"L1"}, "L1", {"D"})},
       false},
      {"indoor, other building, hidden level",
       OnLevels({"E"}),
       {Indoor({"L1"}, "L1", {"D"})},
       true},
      {"indoor, levels shared between restrictions",
       OnLevels({"D"}),
       {Indoor({"L1"}, "L1", {}), Indoor({}, std::nullopt, {"D"})},
       false},
      {"indoor, visible building levels only",
       OnLevels({"L3"}),
       {Indoor({}, std::nullopt, {}, true, {"L1"})},
       true},
      {"indoor, visible building level",
       OnLevels({"L1"}),
       {Indoor({}, std::nullopt, {}, true, {"L1"})},
       false},
      {"timeline, host label", {}, {Timeline()}, false},
      {"timeline, tile label", FromTile(), {Timeline()}, true},
      {"incident, listed", Incident(9), {Incidents({9})}, true},
      {"incident 0", Incident(0), {Incidents({0})}, false},
      {"placemark only: no effect", {}, {PlacemarkOnly()}, false},
      {"transit, icon with secondary text", IconWithSecondary(true), {Transit()}, true},
      {"transit, icon with secondary icon", IconWithSecondary(false), {Transit()}, false},
      {"transit, departure board",
       IconWithSecondary(true,
                         [](LabelRenderOp& op) {
                           // Apart from this flag the label equals the restricted icon with
                           // secondary text, so the flag alone must save it.
                           op.MutableExtension(dive_raved_client::interactivity_metadata_for_label)
                               ->set_suitable_for_departure_board(true);
                         }),
       {Transit()},
       false},
      {"transit, placemark",
       IconWithSecondary(
           true,
           [](LabelRenderOp& op) {
             // Creating the empty submessage is enough, as the filter looks only at which feature
             // case is set.
             op.MutableExtension(interactivity_metadata)->mutable_placemark_metadata();
           }),
       {Transit()},
       false},
  };
  for (const Case& c : cases) {
    // Names the failing row in the output, since all rows share the same two checks.
    CAPTURE(c.name);
    CHECK(Restricted(c.label, c.restrictions) == c.restricted);
    // The selected label stays whatever hides it.
    CHECK_FALSE(Restricted(c.label, c.restrictions, /*selected=*/true));
  }
}

}  // namespace
}  // namespace vuvizar::labeler
