/*
 * Builds small label messages, turns them into RenderOpInfo values and checks the facts derived at
 * construction: zoom windows, flags, identity, style, promotion and density buckets. Two helpers
 * fill the long constructor argument lists, one for operations and one for line candidates, and
 * both copy the message they are given. A test can therefore keep editing its message, but has to
 * build a new info to see the edit. Later cases cover what happens beyond plain construction: a
 * line candidate redrawn as a point, a point label moved after construction, and an alternate
 * representation derived from an existing info.
 */
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/dive_raved_client/render_op_metadata.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/tactile_directions/logged_feature.schema.h"

#include <doctest/doctest.h>

#include <memory>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::LineLabelCandidateSet;
using ZoomRange = RenderOpInfo::ZoomRange;

RenderOpInfo OpInfo(const LabelRenderOp& op, zvk::optional_ref<const TileCoord> tile = {}) {
  // The info owns a private copy of op, so its raw group pointers point into that copy and not
  // into the caller's message. Pointer checks must go through label_render_op() or a default
  // instance, not through op.
  return RenderOpInfo(std::make_shared<const LabelRenderOp>(op), /*sort_code=*/0, std::nullopt,
                      LabelCandidateBundleId(1), 0, LabelCandidateId(9), tile, std::nullopt,
                      RenderOpInfo::Position(), "", std::nullopt, std::nullopt, std::nullopt,
                      std::nullopt);
}

RenderOpInfo LineInfo(const LineLabelCandidateSet& set,
                      zvk::optional_ref<const TileCoord> tile = {}) {
  // Candidate 0 is hard-wired, so the set needs at least one candidate before this is called.
  return RenderOpInfo(std::make_shared<const LineLabelCandidateSet>(set), 0,
                      RenderOpInfo::SeedPoint(), 0, std::nullopt, LabelCandidateBundleId(1), 0,
                      LabelCandidateId(0), tile, std::nullopt, "", std::nullopt, std::nullopt);
}

TEST_CASE("zoom windows: model zooms, and the representation entry for tag 0") {
  const TileCoord tile14(14, 0, 0);
  LabelRenderOp op;
  // With no tile there is no zoom to count from and the window starts at 0. At tile zoom 14 an op
  // without a minimum starts at 13, one level before the tile's own zoom.
  CHECK(OpInfo(op).GetZoomRange() == ZoomRange{0, 30});
  CHECK(OpInfo(op, tile14).GetZoomRange() == ZoomRange{13, 30});
  CHECK(OpInfo(op, tile14).RepresentationPreferenceValue() == INT32_MIN);

  auto* entry = op.add_representation_placement_instruction();
  entry->set_representation_tag(0);
  entry->set_min_zoom_eighths(112);  // 14.0: equal to the tile's zoom, so one level earlier
  entry->set_representation_preference_value(5);
  CHECK(OpInfo(op, tile14).GetZoomRange() == ZoomRange{13, 30});
  CHECK(OpInfo(op, tile14).RepresentationPreferenceValue() == 5);
  // 16 eighths are 2 zooms past the tile, so the window ends at 14 + 2 = 16. The maximum comes
  // from the op's own field even though the minimum comes from the entry.
  op.set_max_additional_zoom_eighths(16);
  CHECK(OpInfo(op, tile14).GetZoomRange() == ZoomRange{13, 16});

  // The first entry for the tag decides, even when it has no minimum and a later one does.
  LabelRenderOp first_without_min;
  first_without_min.add_representation_placement_instruction()->set_representation_tag(0);
  *first_without_min.add_representation_placement_instruction() = *entry;
  CHECK(OpInfo(first_without_min, tile14).GetZoomRange() == ZoomRange{13, 30});
  // This check tells the entries apart. The later entry would also give a window starting at 13,
  // but with preference 5, so INT32_MIN shows that it was not used.
  CHECK(OpInfo(first_without_min, tile14).RepresentationPreferenceValue() == INT32_MIN);
}

TEST_CASE("facts of an operation: rank, flags, promotion, counterfactual, buckets") {
  LabelRenderOp op;
  op.set_rank(40000);
  // 0xA9 is 0x80 + 0x20 + 0x08 + 0x01: limit repeats, repeated, no flipping, required. Bit 0x08 is
  // inverted, so setting it makes CanFlip() false.
  op.set_attributes(0xA9);
  const RenderOpInfo info = OpInfo(op);
  // Only the low 16 bits survive, read as signed: 40000 - 65536 = -25536.
  CHECK(info.Rank() == -25536);
  CHECK(info.IsRequired());
  CHECK_FALSE(info.AllowPrimaryOverlaps());
  CHECK_FALSE(info.CanFlip());
  CHECK(info.IsRepeated());
  CHECK(info.LimitRepeats());
  CHECK(info.MultiRepresentationTag() == kModelNonMultiRepresentationalTag);
  // The two groups treat absence differently. An unset primary reads as the default instance and
  // can be dereferenced, while an unset secondary is null and must be tested first.
  CHECK(info.GetPrimaryGroup() == &dive_raved_client::LabelGroup::default_instance());
  CHECK(info.GetSecondaryGroup() == nullptr);
  CHECK(info.GetSecondaryRelativePosition() ==
        dive_raved_client::LabelRenderOp_TiePointPosition_CenterLeftToCenterRight);

  const struct {
    int appearance;
    bool promoted;
  } appearances[] = {{13, false}, {28, false}, {31, true}, {47, true}, {58, false}};
  for (const auto& a : appearances) {
    CAPTURE(a.appearance);
    LabelRenderOp logged;
    auto* feature =
        logged.MutableExtension(dive_raved_client::logging_metadata_for_label)->mutable_feature();
    feature->add_appearance(static_cast<maps_tactile::LoggedFeature_Appearance>(a.appearance));
    // Set for each appearance, promoted or not, to show that the counterfactual mark does not
    // depend on promotion.
    feature->set_is_counterfactual(true);
    CHECK(RenderOpInfo::IsPromotedLabel(logged) == a.promoted);
    CHECK(OpInfo(logged).IsCounterfactual());
  }
  LabelRenderOp empty_ad;
  // MutableExtension makes the ad present without filling it. Presence alone must not promote a
  // label.
  empty_ad.MutableExtension(dive_raved_client::ad_metadata);
  CHECK_FALSE(RenderOpInfo::IsPromotedLabel(empty_ad));

  LabelRenderOp buckets;
  auto* restrictions = buckets.MutableExtension(dive_raved_client::label_density_restrictions);
  // This bucket gets a limit but no id, so its id reads as 0. It is dropped at construction, which
  // keeps the rule that a stored bucket_id is never 0.
  auto* zero = restrictions->add_bucket();
  zero->set_max_label_count(3);
  auto* real = restrictions->add_bucket();
  real->set_bucket_id(7);
  real->set_max_label_count(2);
  const RenderOpInfo with_buckets = OpInfo(buckets);
  REQUIRE(with_buckets.DensityRestrictionBuckets().size() == 1);
  CHECK(with_buckets.DensityRestrictionBuckets()[0] == DensityRestrictionBucket{7, 2});
}

TEST_CASE("identity: a map element id wins, then the container's metadata, then the op's") {
  LabelRenderOp op;
  auto* own = op.MutableExtension(dive_raved_client::interactivity_metadata_for_label);
  own->set_cell_id(1);
  own->set_fprint(2);
  CHECK(OpInfo(op).feature_id() == std::pair<uint64_t, uint64_t>{1, 2});

  // The container's metadata replaces the op's as a whole, with no merging field by field.
  // Fingerprint 2 from the op does not fill the gap here, and cell id 3 is not used without a
  // fingerprint.
  auto* in_container = op.mutable_maps_metadata_container()->MutableExtension(
      dive_raved_client::MetadataExtensions::interactivity_metadata);
  in_container->set_cell_id(3);  // no fingerprint: the id is (all ones, 0)
  in_container->mutable_maps_place_identifier()->mutable_place_identifier()->set_location_mid(
      "/m/x");
  CHECK(OpInfo(op).feature_id() == std::pair<uint64_t, uint64_t>{~uint64_t{0}, 0});
  CHECK(OpInfo(op).place_id() == "/m/x");

  // The element id takes over the whole identity: the first word becomes 0 and the container's
  // place id is no longer reported, although it is still set in the op.
  op.mutable_map_element_id()->set_fprint(44);
  CHECK(OpInfo(op).feature_id() == std::pair<uint64_t, uint64_t>{0, 44});
  CHECK(OpInfo(op).place_id().empty());
  CHECK(OpInfo(op).map_element_id()->fprint() == 44);
}

TEST_CASE("style references: id, then named style, then index") {
  LabelRenderOp op;
  CHECK(std::holds_alternative<std::monostate>(OpInfo(op).style_reference()));
  // The references are added from weakest to strongest and none is cleared, so each check shows
  // the new one beating those already present.
  op.set_multi_zoom_style_index(4);
  CHECK(std::get<StyleIndex>(OpInfo(op).style_reference()) == StyleIndex(4));
  op.MutableExtension(dive_raved_client::legend_named_style_for_label)->set_named_style_id(6);
  CHECK(std::get<NamedStyleId>(OpInfo(op).style_reference()) == NamedStyleId(6));
  op.set_multi_zoom_style_id(8);
  CHECK(std::get<StyleId>(OpInfo(op).style_reference()) == StyleId(8));

  LineLabelCandidateSet set;
  set.set_multi_zoom_style_id(10);
  auto* candidate = set.add_candidate();
  CHECK(std::get<StyleId>(LineInfo(set).style_reference()) == StyleId(10));
  // The message is chosen before the kind of reference. Within one message an id beats an index,
  // yet an index on the candidate beats an id on the set.
  candidate->set_multi_zoom_style_index(2);  // the candidate's own choice wins
  CHECK(std::get<StyleIndex>(LineInfo(set).style_reference()) == StyleIndex(2));
}

TEST_CASE("line candidates: flags, absolute zooms made relative, padding") {
  LineLabelCandidateSet set;
  auto* candidate = set.add_candidate();
  RenderOpInfo plain = LineInfo(set);
  CHECK(plain.label_flags() == 0);
  // allow_flip was never set, so an unset field has to count as permission to flip.
  CHECK(plain.CanFlip());
  CHECK(plain.HasLinePosition());
  CHECK(plain.GetPrimaryElements().size() == 1);
  CHECK_FALSE(plain.WorldPointPosition().has_value());

  candidate->set_allow_flip(false);
  candidate->set_is_repeated_label(true);
  candidate->set_limit_repeats(true);
  // 0x08 for no flipping, 0x20 for repeated and 0x80 for limited repeats add up to 0xA8.
  CHECK(LineInfo(set).label_flags() == 0xA8);

  // Absolute zooms 15 and 18 at tile zoom 14: additional zooms 1 and 4.
  candidate->set_min_zoom_eighths(120);
  candidate->set_max_zoom_eighths(144);
  const TileCoord tile14(14, 0, 0);
  const RenderOpInfo zoomed = LineInfo(set, tile14);
  CHECK(zoomed.GetMinAdditionalZoom() == 1);
  CHECK(zoomed.GetMaxAdditionalZoom() == 4);
  // An additional zoom above 0 is added as it is, 14 + 1 = 15. The step one level earlier applies
  // when the additional zoom is 0.
  CHECK(zoomed.GetZoomRange() == ZoomRange{15, 18});
  // 8 eighths are zoom 1, and 1 - 14 = -13 is clamped to 0, which gives 14 - 1 = 13.
  candidate->set_min_zoom_eighths(8);  // below the tile: clamped to 0, so one level earlier
  CHECK(LineInfo(set, tile14).GetZoomRange().min_zoom == 13);

  // Padding is stored in eighths: 12 is 1.5 and 4 is 0.5. A single value serves both sides, two
  // values are taken in order, and a list of three yields no padding at all.
  candidate->add_close_label_threshold_padding(12);
  CHECK(LineInfo(set).close_label_threshold_padding() == std::pair{1.5f, 1.5f});
  candidate->add_close_label_threshold_padding(4);
  CHECK(LineInfo(set).close_label_threshold_padding() == std::pair{1.5f, 0.5f});
  candidate->add_close_label_threshold_padding(4);
  CHECK_FALSE(LineInfo(set).close_label_threshold_padding().has_value());
}

TEST_CASE("a line candidate drawn as a point: an op around its element, zooms past the tile's") {
  LineLabelCandidateSet set;
  set.set_multi_zoom_style_id(31);
  // An empty candidate sits at index 0, so reading the wrong index would lose the text, rank and
  // zoom checked below.
  set.add_candidate();
  auto* c = set.add_candidate();
  c->mutable_element()->set_text("Ring Road");
  c->set_rank(300);
  c->set_min_zoom_eighths(120);
  c->set_allow_flip(false);
  c->add_data_bound_value();
  set.mutable_geometry()->mutable_geometry_snap_parameters();
  RenderOpInfo::SeedPoint seed;
  seed.distance_along = 4;
  const TileCoord tile14(14, 0, 0);
  const struct {
    bool with_tile;
    // 120 eighths are absolute zoom 15. With the tile, 14 * 8 = 112 is subtracted and 8 remains;
    // without one there is nothing to subtract and 120 stays.
    int32_t min_additional_eighths;
  } cases[] = {{true, 8}, {false, 120}};
  for (const auto& k : cases) {
    CAPTURE(k.with_tile);
    const RenderOpInfo info = RenderOpInfo::CreatePointInfoFromLine(
        set, 1, 77, std::nullopt, LabelCandidateBundleId(1), 2, LabelCandidateId(3),
        k.with_tile ? zvk::optional_ref<const TileCoord>(tile14)
                    : zvk::optional_ref<const TileCoord>(),
        std::nullopt, seed, "", std::nullopt, std::nullopt, std::nullopt);
    const LabelRenderOp& op = *info.label_render_op();
    CHECK(op.min_additional_zoom_eighths() == k.min_additional_eighths);
    // A missing maximum stays missing in the synthesised op and is not written as 0, which would
    // read as a real limit.
    CHECK_FALSE(op.has_max_additional_zoom_eighths());
    CHECK(op.primary().element(0).text() == "Ring Road");
    CHECK(op.has_point_position());
    // The snap parameters come from the set's geometry, not from the candidate.
    CHECK(op.has_geometry_snap_parameters());
    CHECK(op.data_bound_value_size() == 1);
    CHECK(info.Rank() == 300);
    CHECK(info.label_flags() == 0x08);
    CHECK(info.SortCode() == 77);
    CHECK(std::get<StyleId>(info.style_reference()) == StyleId(31));
    CHECK(std::get<RenderOpInfo::SeedPoint>(info.position()).distance_along == 4);
  }
  // The candidate's own style comes before the set's.
  c->set_multi_zoom_style_index(2);
  const RenderOpInfo own = RenderOpInfo::CreatePointInfoFromLine(
      set, 1, 0, std::nullopt, LabelCandidateBundleId(1), 0, LabelCandidateId(3), {}, std::nullopt,
      seed, "", std::nullopt, std::nullopt, std::nullopt);
  CHECK(std::get<StyleIndex>(own.style_reference()) == StyleIndex(2));
}

TEST_CASE("only snapped or projected point labels move to a draped position") {
  LabelRenderOp op;
  const RenderOpInfo::Vec3d start{1, 2, 3}, draped{1, 2, 9};
  auto info_at = [&](const LabelRenderOp& o) {
    return RenderOpInfo(std::make_shared<const LabelRenderOp>(o), 0, std::nullopt,
                        LabelCandidateBundleId(1), 0, LabelCandidateId(0), std::nullopt,
                        std::nullopt, start, "", std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt);
  };
  // Without snap parameters the move is silently ignored, so the label keeps its start position
  // and no error is raised.
  RenderOpInfo plain = info_at(op);
  plain.SetWorldPointPosition(draped);
  CHECK(plain.WorldPointPosition() == start);
  op.mutable_geometry_snap_parameters()->set_strategy(
      dive_raved_client::GeometrySnapParameters_Strategy_STRATEGY_1);
  // A new info is needed because the earlier one holds a copy of the op made before the snap
  // strategy was set.
  RenderOpInfo snapped = info_at(op);
  snapped.SetWorldPointPosition(draped);
  CHECK(snapped.WorldPointPosition() == draped);
}

}  // namespace
}  // namespace vuvizar::labeler

namespace vuvizar::labeler {
namespace {

TEST_CASE("alternate representations: the representation's facts over the same op") {
  const TileCoord tile14(14, 0, 0);
  LabelRenderOp op;
  op.set_rank(10);
  // Gives the op a secondary group, so that the null secondary checked below proves the alternate
  // does not fall back to it.
  op.mutable_secondary();
  op.MutableExtension(dive_raved_client::label_density_restrictions)
      ->add_bucket()
      ->set_bucket_id(1);
  auto* zooms = op.add_representation_placement_instruction();
  zooms->set_representation_tag(2);
  zooms->set_min_zoom_eighths(120);
  zooms->set_representation_preference_value(4);
  op.add_representation_placement_instruction()->set_representation_tag(3);  // no minimum
  auto* r2 = op.add_alternate_representation();
  r2->set_representation_tag(2);
  r2->set_rank(77);
  r2->set_attributes(0x01);
  r2->set_multi_zoom_style_index(5);
  r2->mutable_primary()->add_element();
  auto* holder = r2->mutable_extensions_holder();
  holder->MutableExtension(dive_raved_client::label_density_restrictions)
      ->add_bucket()
      ->set_bucket_id(8);
  holder->MutableExtension(dive_raved_client::interactivity_metadata_for_label)->set_fprint(6);
  op.add_alternate_representation()->set_representation_tag(3);

  const RenderOpInfo base = OpInfo(op, tile14);
  // An op that has alternates carries tag 0 for its own representation; -1 is kept for ops without
  // any.
  CHECK(base.MultiRepresentationTag() == 0);
  auto alternate = base.CreateAlternateRepresentation(2);
  REQUIRE(alternate.ok());
  // This reference points into the StatusOr, so alternate has to outlive it, and ok() must hold
  // before the dereference.
  const RenderOpInfo& a = *alternate;
  CHECK(a.label_render_op() == base.label_render_op());
  CHECK(a.MultiRepresentationTag() == 2);
  CHECK(a.Rank() == 77);
  CHECK(a.IsRequired());
  // The alternate shares the op with base, so its groups are the very objects inside base's op and
  // can be compared by address.
  CHECK(a.GetPrimaryGroup() == &base.label_render_op()->alternate_representation(0).primary());
  CHECK(a.GetPrimaryGroup() != base.GetPrimaryGroup());
  CHECK(a.GetSecondaryGroup() == nullptr);  // the representation has none of its own
  CHECK(a.GetZoomRange() == ZoomRange{15, 30});
  CHECK(a.RepresentationPreferenceValue() == 4);
  // Buckets are combined, not replaced: the op's own come first, then those in the
  // representation's extensions holder.
  REQUIRE(a.DensityRestrictionBuckets().size() == 2);
  CHECK(a.DensityRestrictionBuckets()[0].bucket_id == 1);
  CHECK(a.DensityRestrictionBuckets()[1].bucket_id == 8);
  CHECK(a.feature_id() == std::pair<uint64_t, uint64_t>{0, 6});
  CHECK(a.style_reference() == StyleReference(StyleIndex(5)));
  CHECK(a.representation_op() != nullptr);
  CHECK(a.tile_coord() == base.tile_coord());

  const struct {
    int32_t tag;
    const char* message;
  } failures[] = {
      {7, "Failed to find alternate representation for tag 7"},
      {3, "Failed to find placement instruction for representation 3"},
  };
  for (const auto& f : failures) {
    auto status = base.CreateAlternateRepresentation(f.tag).status();
    CHECK(status.code() == KVTx_corex::StatusCode::kInvalidArgument);
    CHECK(status.message() == f.message);
  }
}

}  // namespace
}  // namespace vuvizar::labeler
