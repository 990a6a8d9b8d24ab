/*
 * Tests the candidate order, the selection predicates, the fallback styles and the rule for
 * rebuilding layout nodes. The ordering tests build candidates through Make, which lets each case
 * change just the params or op fields it cares about, and then compare them with
 * LabelPtrComparator in both directions. The other tests fill protos or options by hand and change
 * one input at a time, so later checks in a test depend on the values left by earlier ones.
 */
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate_utils.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"

#include <doctest/doctest.h>

#include <functional>
#include <memory>
#include <string>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
// The tweak has to run before Facts so that the derived facts are taken from the edited op. The op
// pointer and primary group are overwritten afterwards, so a tweak cannot set those two through
// the params. Candidates share id 0, which leaves the order to the tweaked keys and the address.
std::unique_ptr<TestLabelCandidate>
Make(const LabelerOptions& options,
     const std::function<void(RenderOpInfo::Params&, LabelRenderOp&)>& tweak = {}) {
  auto op = std::make_shared<LabelRenderOp>();
  RenderOpInfo::Params p;
  if (tweak) tweak(p, *op);
  RenderOpInfo::Params facts = TestLabelCandidate::Facts(op);
  p.label_render_op = facts.label_render_op;
  p.primary_group = facts.primary_group;
  return std::make_unique<TestLabelCandidate>(&options, LabelCandidateId(0),
                                              RenderOpInfo(std::move(p)));
}

TEST_CASE("candidates are ordered key by key, the first differing key deciding") {
  LabelerOptions options;
  using P = RenderOpInfo::Params;
  // Each case: the candidate that must go first, then the one after it.
  const struct {
    // In most cases the loser is given a better value for a later key, which proves precedence and
    // not just direction. Here rank -5 with flag 1 still goes before rank 5 without it.
    const char* name;
    std::function<void(P&, LabelRenderOp&)> first, second;
  } cases[] = {
      {"required",
       [](P& p, LabelRenderOp&) {
         p.label_flags = 1;
         p.rank = -5;
       },
       [](P& p, LabelRenderOp&) { p.rank = 5; }},
      {"required without overlaps", [](P& p, LabelRenderOp&) { p.label_flags = 1; },
       [](P& p, LabelRenderOp&) {
         // Flag 2 on top of flag 1 moves a candidate back, and rank 9 does not make up for it.
         p.label_flags = 1 | 2;
         p.rank = 9;
       }},
      {"overlaps ignored when not required",
       [](P& p, LabelRenderOp&) {
         // Without flag 1, flag 2 costs nothing, so rank 1 still beats an untouched candidate.
         p.label_flags = 2;
         p.rank = 1;
       },
       [](P& p, LabelRenderOp&) {}},
      {"required secondary", [](P& p, LabelRenderOp&) { p.label_flags = 1; },
       [](P& p, LabelRenderOp&) {
         // Flag 16 also demotes a required candidate ahead of any look at rank.
         p.label_flags = 1 | 16;
         p.rank = 9;
       }},
      {"rank", [](P& p, LabelRenderOp&) { p.rank = 2; },
       [](P& p, LabelRenderOp&) {
         // The negative rank checks that the key keeps signed order: the raw bits of -2 compared
         // as unsigned would beat 2. Promotion must not rescue the lower rank.
         p.rank = -2;
         p.is_promoted = true;
       }},
      {"promoted", [](P& p, LabelRenderOp&) { p.is_promoted = true; },
       [](P&, LabelRenderOp& op) { op.set_z_grade(4); }},
      {"z grade", [](P&, LabelRenderOp& op) { op.set_z_grade(1); },
       [](P&, LabelRenderOp& op) {
         // Again a negative value, with a high z within grade that must not outweigh the lower
         // grade.
         op.set_z_grade(-1);
         op.set_z_within_grade(9);
       }},
      {"z within grade", [](P&, LabelRenderOp& op) { op.set_z_within_grade(0x80000000u); },
       [](P& p, LabelRenderOp& op) {
         // The winner's 0x80000000 would be negative as a signed 32-bit number, so it beats 1 only
         // if the key treats this field as unsigned.
         op.set_z_within_grade(1);
         p.sort_code = 9;
       }},
      {"sort code", [](P& p, LabelRenderOp&) { p.sort_code = ~0ull; },
       [](P& p, LabelRenderOp&) {
         // The winner has all 64 bits set, so a key that narrowed the sort code or read it as
         // signed would fail here.
         p.sort_code = 1;
         p.representation_preference_value = 9;
       }},
      {"preference", [](P& p, LabelRenderOp&) { p.representation_preference_value = 0; },
       [](P& p, LabelRenderOp&) { p.label_candidate_bundle_id = LabelCandidateBundleId(9); }},
      {"bundle",
       [](P& p, LabelRenderOp&) { p.label_candidate_bundle_id = LabelCandidateBundleId(2); },
       [](P& p, LabelRenderOp&) { p.label_candidate_bundle_id = LabelCandidateBundleId(1); }},
      {"bundle index ascending", [](P& p, LabelRenderOp&) { p.label_candidate_bundle_index = 1; },
       [](P& p, LabelRenderOp&) { p.label_candidate_bundle_index = 2; }},
  };
  const LabelPtrComparator before;
  for (const auto& c : cases) {
    CAPTURE(std::string(c.name));
    auto a = Make(options, c.first);
    auto b = Make(options, c.second);
    // Both directions are checked because a comparator that returned true both ways would pass the
    // first check and still break a sort.
    CHECK(before(a.get(), b.get()));
    CHECK_FALSE(before(b.get(), a.get()));
  }
}

TEST_CASE("a rank override sorts in place of the op rank; the family code comes before sort code") {
  LabelerOptions options;
  auto overridden = Make(options, [](auto& p, auto&) { p.rank = 7; });
  auto plain = Make(options);
  // The op's own rank of 7 would put this candidate first; the override of -1 replaces it and puts
  // it behind the plain one.
  overridden->set_rank_for_sorting_override(-1);
  CHECK(overridden->RankForSorting() == -1);
  const LabelPtrComparator before;
  CHECK(before(plain.get(), overridden.get()));

  auto family = Make(options);
  auto coded = Make(options, [](auto& p, auto&) { p.sort_code = 100; });
  family->set_label_family_sort_code(1);
  // A family code of 1 beats a sort code of 100, so the two are compared as separate keys and not
  // added up.
  CHECK(before(family.get(), coded.get()));
}

TEST_CASE("equal keys still give a strict order") {
  LabelerOptions options;
  auto a = Make(options);
  auto b = Make(options);
  const LabelPtrComparator before;
  // Which of the two goes first depends on their addresses, so the test only asks that exactly one
  // direction holds.
  CHECK(before(a.get(), b.get()) != before(b.get(), a.get()));
  CHECK_FALSE(before(a.get(), a.get()));
}

TEST_CASE("a selected label matches by bundle or by identifier, never a flat op for a 3D one") {
  LabelRenderOp op;
  op.MutableExtension(dive_raved_client::interactivity_metadata_for_label)->set_fprint(77);
  SelectedLabel by_fprint;
  by_fprint.set_fprint(77);
  CHECK(IsRenderOpSelected(by_fprint, std::nullopt, op, LabelCandidateBundleId(1)));
  by_fprint.set_fprint(78);
  CHECK_FALSE(IsRenderOpSelected(by_fprint, std::nullopt, op, LabelCandidateBundleId(1)));

  SelectedLabel by_mid;
  // A mid is a kind IdentifierMatchesLabel has no case for, so the true result two checks further
  // on can come only from the bundle.
  by_mid.mutable_label_identifier()->set_mid("/m/x");
  CHECK_FALSE(IsRenderOpSelected(by_mid, std::nullopt, op, LabelCandidateBundleId(1)));
  CHECK(IsRenderOpSelected(by_mid, LabelCandidateBundleId(1), op, LabelCandidateBundleId(1)));
  CHECK_FALSE(
      IsRenderOpSelected(std::nullopt, LabelCandidateBundleId(1), op, LabelCandidateBundleId(1)));

  // One coordinate is enough to make the selected label 3D. The op has no geometry, so the same
  // bundle that matched above is now refused.
  by_mid.mutable_fallback_label()->mutable_geometry_description()->add_local_point_xyz(1);
  CHECK_FALSE(IsRenderOpSelected(by_mid, LabelCandidateBundleId(1), op, LabelCandidateBundleId(1)));
}

TEST_CASE("fallback selected styles need exactly four") {
  SelectedLabel selected;
  for (int i = 0; i < 3; ++i) {
    // Colours 1, 2 and 3 mark the position of each entry, so the checks below can tell which slot
    // it landed in.
    selected.add_fallback_selected_styles()->add_key_zoom()->mutable_label_style()->set_text_color(
        i + 1);
  }
  CHECK_FALSE(GetFallbackSelectedLabelStyleFromSelectedLabelProto(selected).has_value());
  selected.add_fallback_selected_styles();  // no key zoom: a default style
  const auto styles = GetFallbackSelectedLabelStyleFromSelectedLabelProto(selected);
  REQUIRE(styles.has_value());
  CHECK(styles->non_text_element.text_color() == 1);
  CHECK(styles->other_text.text_color() == 3);
  CHECK_FALSE(styles->overall.has_text_color());
}

TEST_CASE("a layout tree is rebuilt for a new integer zoom, epoch, style set or selection") {
  LabelNodeRecreationOptions o;
  // Both zooms have integer part 14, so no rebuild is expected; later 14.9 to 15.0 is a much
  // smaller step but crosses an integer.
  o.previous_zoom = 14.2f;
  o.current_zoom = 14.9f;
  CHECK_FALSE(ShouldRecreateLabelNode(o));
  o.force = true;
  CHECK(ShouldRecreateLabelNode(o));
  o.force = false;
  o.previous_zoom = 14.9f;
  o.current_zoom = 15.0f;
  CHECK(ShouldRecreateLabelNode(o));
  // Evens out the zooms so that the new epoch identifier is the only difference left.
  o.previous_zoom = 15;
  o.current_epoch_resources_identifier = EpochResourcesIdentifier{1, std::nullopt};
  CHECK(ShouldRecreateLabelNode(o));
  // Evens out the epochs in turn, leaving the change of selection as the only trigger.
  o.previous_epoch_resources_identifier = o.current_epoch_resources_identifier;
  o.current_selected = true;
  CHECK(ShouldRecreateLabelNode(o));
}

}  // namespace
}  // namespace vuvizar::labeler
