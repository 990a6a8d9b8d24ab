/*
 * Checks what annotations do to a label: a source label and a set of annotations go in, and the
 * copy's rank, zoom, text, styles, logging data and fingerprint are compared with expected values.
 * A fake style tracker answers from plain members, so a case fills in the styles and tables it
 * needs and then calls AnnotateLabelRenderOp or a candidate's Annotate. Labels name their style by
 * id, so editing the tracker between two calls changes what the same label yields. The boost cases
 * share one setup: rank 650 at base zoom 1 against thresholds 900, 800, 700 and 600.
 */
#include "maps/shared/vuvizar/labeler/internal/model/annotation_apply.h"
#include "maps/shared/vuvizar/labeler/internal/model/line_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/point_label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"
#include "maps/shared/vuvizar/labeler/internal/model/test_label_candidate.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelElement;
using dive_raved_client::LabelRenderOp;
using dive_raved_client::MultiZoomStyle;
using dive_raved_client::RenderOpAnnotation;

// The fake tracker finds styles under this epoch and kTable only, so a label must carry the same
// identifier for its style 5 to resolve.
const EpochResourcesIdentifier kEpoch{3, std::nullopt};
constexpr int32_t kTable = 1;
constexpr int32_t kBoostCase = 1;
constexpr int32_t kSubtitleCase = 2;

// Styles by id in kTable of kEpoch, the boost tables of kEpoch and its style transforms.
class AnnotationTracker final : public StyleTracker {
 public:
  AnnotationTracker() : StyleTracker(&options_, false) { UpdateEpoch(kEpoch); }
  // A style with one key zoom at 0.
  dive_raved_client::LabelStyle& AddStyle(int64_t id, MultiZoomStyle style = {}) {
    // Extends the style passed in, so sub-styles set by the caller survive. The returned label
    // style is that of key zoom index 0, which is this new one as long as the caller added no key
    // zoom of its own.
    style.add_key_zoom()->set_zoom(0);
    auto resolved = std::make_unique<ResolvedStyle>();
    resolved->style = std::make_unique<MultiZoomStyle>(std::move(style));
    // Adding an id a second time destroys the earlier style, so a reference returned for it before
    // must not be used afterwards. Two cases rely on the replacement to turn a bare style 5 into
    // one with ranking options.
    auto& slot = styles_[id] = std::move(resolved);
    return *slot->style->mutable_key_zoom(0)->mutable_label_style();
  }
  bool HasEpochResource(const EpochResourcesIdentifier& id) const override { return id == kEpoch; }
  const ResolvedStyle* GetResolvedStyle(int32_t table, const EpochResourcesIdentifier& id,
                                        int64_t style_id) const override {
    // Another table, another epoch and an unknown id all give null; the case where style 5 does
    // not exist yet depends on the last of these.
    if (table != kTable || !(id == kEpoch)) return nullptr;
    const auto it = styles_.find(style_id);
    return it == styles_.end() ? nullptr : it->second.get();
  }
  ResolvedNamedStyle GetResolvedNamedStyle(const EpochResourcesIdentifier&,
                                           int32_t named) const override {
    const auto it = named_styles.find(named);
    // An id without an entry yields a separate alternative of the result type, so it cannot be
    // mistaken for a resolved style id.
    if (it == named_styles.end()) return NamedStyleNotMapped{};
    return StyleId(it->second);
  }
  const std::vector<int32_t>& GetRankByZoom(const EpochResourcesIdentifier&) const override {
    return rank_by_zoom;
  }
  const KVTx_corex::flat_hash_map<int32_t, int32_t>&
  GetBoostAmountMap(const EpochResourcesIdentifier&) const override {
    return boost_amounts;
  }
  const std::vector<StyleTransform>&
  GetStyleTransforms(const EpochResourcesIdentifier&) const override {
    return transforms;
  }

  // Public so that a case can edit the tables directly; the getters above read them at call time,
  // so an edit holds from the next call on.
  std::map<int32_t, int64_t> named_styles;
  // The index is a zoom level and the values must not increase, because the boost computation
  // finds a rank's zoom by a partition search over them.
  std::vector<int32_t> rank_by_zoom = {900, 800, 700, 600};
  KVTx_corex::flat_hash_map<int32_t, int32_t> boost_amounts = {{1, 1}};
  std::vector<StyleTransform> transforms;
  LabelerOptions options_;

 private:
  std::map<int64_t, std::unique_ptr<ResolvedStyle>> styles_;
};

// A label of style 5 at rank 650 from a zoom-1 tile, its primary group one text element.
TestLabelCandidate Label(const AnnotationTracker& tracker, LabelRenderOp op) {
  auto shared = std::make_shared<LabelRenderOp>(std::move(op));
  RenderOpInfo::Params p = TestLabelCandidate::Facts(shared);
  // The style is given as an id together with its epoch. CollectAnnotationsForRenderOp asks for
  // the same pairing: it finds nothing for a style index, nor for an id without an epoch.
  p.style_reference = StyleId(5);
  p.epoch_resources_identifier = kEpoch;
  // Zoom 1 is the base zoom of the boost arithmetic, while the rank below corresponds to index 3
  // of the thresholds. Keeping the two apart shows that the zoom offset is counted from the base
  // zoom and not from the rank's own zoom.
  p.tile_coord = TileCoord(1, 0, 0);
  p.rank = 650;
  return TestLabelCandidate(&tracker.options_, LabelCandidateId(1), RenderOpInfo(std::move(p)));
}

LabelRenderOp TextOp() {
  LabelRenderOp op;
  op.mutable_primary()->add_element()->set_text("Harbour");
  return op;
}

RenderOpAnnotation Subtitle(const char* text, int32_t rank_within, uint64_t fprint) {
  RenderOpAnnotation a;
  a.mutable_content()->set_use_case(kSubtitleCase);
  a.mutable_content()->mutable_subtitle()->add_element()->set_text(text);
  // Decides between subtitles of one use case, where the larger value wins. The fingerprint below
  // is what the caller gets back as the key when this subtitle is the last annotation to take
  // effect.
  a.set_rank_within_use_case(rank_within);
  a.set_fprint(fprint);
  a.mutable_subtitle_logging_data()->set_logging_ve_ui_type(77);
  return a;
}

RenderOpAnnotation Boost(bool personal) {
  RenderOpAnnotation a;
  a.mutable_content()->set_use_case(kBoostCase);
  // This is a key into boost_amounts and not itself a zoom offset; the table maps 1 to one zoom
  // level.
  a.mutable_content()->mutable_label_boost()->set_boost_amount(1);
  a.set_personalized_annotation(personal);
  a.set_fprint(900);
  // Filled in for personal and other boosts alike, so a case can tell from the log whether this
  // data was copied or skipped.
  a.mutable_boost_logging_data()->set_logging_ve_ui_type(55);
  return a;
}

// Style 5 ranks boosts, then subtitles, and takes one subtitle after the last element.
void AddRankingStyle(AnnotationTracker& tracker) {
  dive_raved_client::LabelStyle& style = tracker.AddStyle(5);
  // List order is the order of application. With the boost first and the subtitle second, the
  // subtitle's fingerprint is reported when both take effect.
  style.mutable_annotation_ranking_options()->add_ordered_use_cases(kBoostCase);
  style.mutable_annotation_ranking_options()->add_ordered_use_cases(kSubtitleCase);
  style.set_subtitle_annotate(dive_raved_client::LabelStyle_SubtitleAnnotationDirective(1));
  style.set_num_annotation_subtitles(1);
}

TEST_CASE("a boost and the best subtitle of the style's use cases change an explicit copy") {
  AnnotationTracker tracker;
  AddRankingStyle(tracker);
  const RenderOpAnnotation boost = Boost(false);
  const RenderOpAnnotation low = Subtitle("low", 1, 700);
  const RenderOpAnnotation high = Subtitle("high", 2, 800);
  LabelRenderOp op = TextOp();
  // The op starts with a named style and, on the next line, a style index, two other ways to refer
  // to a style. Neither may remain beside the explicit id in the copy, which the checks below
  // confirm.
  op.MutableExtension(dive_raved_client::legend_named_style_for_label)->set_named_style_id(9);
  op.set_multi_zoom_style_index(4);
  const TestLabelCandidate label = Label(tracker, op);
  // The set refers to the annotations by pointer, paired with a tile zoom, so the three locals
  // above must outlive it.
  const AnnotationSet applicable = {{&boost, 1}, {&low, 1}, {&high, 1}};
  uint64_t key = 1;
  const std::shared_ptr<LabelRenderOp> copy =
      AnnotateLabelRenderOp(tracker, tracker.options_, label, applicable, 14, kTable, key);
  REQUIRE(copy != nullptr);
  // Both took effect; the subtitle came last.
  CHECK(key == 800);
  // (900, 800, 700, 600) by zoom, rank 650 at base zoom 1: one zoom earlier is 100 ranks up.
  CHECK(copy->rank() == 750);
  // Rank 650 first reaches a threshold, 600, at index 3. One level earlier is index 2, which lies
  // 1 above base zoom 1, and one zoom level is stored as 8 eighths.
  CHECK(copy->min_additional_zoom_eighths() == 8);
  REQUIRE(copy->primary().element_size() == 2);
  // Both subtitles share a use case, of which only one annotation may be taken: "high" has rank 2
  // within it and "low" has 1.
  CHECK(copy->primary().element(1).text() == "high");
  CHECK(copy->primary().element(1).line_break());
  CHECK(copy->multi_zoom_style_id() == 5);
  CHECK_FALSE(copy->has_multi_zoom_style_index());
  CHECK_FALSE(copy->HasExtension(dive_raved_client::legend_named_style_for_label));
  const auto& logged = copy->GetExtension(dive_raved_client::logging_metadata_for_label).feature();
  REQUIRE(logged.appearance_size() == 1);
  CHECK(logged.appearance(0) == 36);
  REQUIRE(logged.annotation_data_size() == 3);  // impression, boost data, subtitle data
  CHECK(logged.annotation_data(0).annotation_impression_data().relative_boost() == 1);
  CHECK(logged.annotation_data(0).annotation_impression_data().use_case_client_side() ==
        kBoostCase);
  CHECK(logged.annotation_data(1).logging_ve_ui_type() == 55);
  CHECK(logged.annotation_data(2).logging_ve_ui_type() == 77);
  // The source op is never changed.
  CHECK(label.GetRenderOpInfo().label_render_op()->primary().element_size() == 1);
}

TEST_CASE("a personal boost logs its own appearance and copies no logging data") {
  AnnotationTracker tracker;
  AddRankingStyle(tracker);
  const RenderOpAnnotation boost = Boost(true);
  const TestLabelCandidate label = Label(tracker, TextOp());
  uint64_t key = 0;
  const auto copy =
      AnnotateLabelRenderOp(tracker, tracker.options_, label, {{&boost, 1}}, 14, kTable, key);
  REQUIRE(copy != nullptr);
  const auto& logged = copy->GetExtension(dive_raved_client::logging_metadata_for_label).feature();
  CHECK(logged.appearance().empty());
  REQUIRE(logged.personal_appearance_size() == 1);
  CHECK(logged.personal_appearance(0) == 16);
  // The impression entry is the only one. The boost's own logging data, type 55, would have made a
  // second entry, as it does for the boost that is not personal.
  REQUIRE(logged.annotation_data_size() == 1);
  CHECK(logged.annotation_data(0).annotation_impression_data().personal_relative_boost() == 1);
  CHECK(logged.annotation_data(0).annotation_impression_data().personal_use_case() == kBoostCase);
}

TEST_CASE("labels that cannot be annotated: no copy, or a copy that only makes styles explicit") {
  AnnotationTracker tracker;
  const RenderOpAnnotation subtitle = Subtitle("x", 0, 800);
  const TestLabelCandidate label = Label(tracker, TextOp());
  // Starts at a non-zero value so that the reset to 0 is visible, even though no copy is returned.
  uint64_t key = 5;
  // Style 5 is unknown: the label is left alone.
  CHECK(AnnotateLabelRenderOp(tracker, tracker.options_, label, {{&subtitle, 1}}, 14, kTable,
                              key) == nullptr);
  CHECK(key == 0);
  // A style without ranking options takes nothing.
  tracker.AddStyle(5);
  // The same label is used again: it holds only the id 5, so it now meets the style just added.
  CHECK(AnnotateLabelRenderOp(tracker, tracker.options_, label, {{&subtitle, 1}}, 14, kTable,
                              key) == nullptr);

  // Icons only: no element to append a subtitle after; the copy is still restyled.
  AddRankingStyle(tracker);
  LabelRenderOp icons;
  // The element has a style but no text, which leaves the subtitle without a place. The op still
  // gets a copy, because style 5 now has ranking options; only the key stays 0.
  icons.mutable_primary()->add_element()->set_multi_zoom_style_id(8);
  const TestLabelCandidate icon_label = Label(tracker, icons);
  key = 5;
  const auto copy = AnnotateLabelRenderOp(tracker, tracker.options_, icon_label, {{&subtitle, 1}},
                                          14, kTable, key);
  REQUIRE(copy != nullptr);
  CHECK(key == 0);
  CHECK(copy->primary().element_size() == 1);
  CHECK(copy->multi_zoom_style_id() == 5);
}

TEST_CASE("style transforms and sub-styles restyle the copy's groups and elements") {
  AnnotationTracker tracker;
  MultiZoomStyle with_sub_styles;
  // Tag 3 stands for style 40 only within style 5. Style 6 has no sub-styles, so the tag must be
  // resolved against the label's style before the transform turns 5 into 6.
  with_sub_styles.mutable_sub_styles()->add_sub_style_tag(3);
  with_sub_styles.mutable_sub_styles()->add_global_style_id(40);
  dive_raved_client::LabelStyle& style = tracker.AddStyle(5, with_sub_styles);
  style.mutable_annotation_ranking_options()->add_ordered_use_cases(kSubtitleCase);
  tracker.AddStyle(6);
  // Style 41 is deliberately absent from the transform's map, so the named element shows a style
  // that is made explicit but otherwise unchanged.
  tracker.named_styles[12] = 41;
  // Transform 7 maps 5 to 6 and 40 to 50.
  tracker.transforms.push_back({7, {{5, 6}, {40, 50}}});
  RenderOpAnnotation restyle;
  restyle.mutable_content()->set_use_case(kSubtitleCase);
  restyle.mutable_content()->mutable_style_modification()->add_transform_tag(7);
  restyle.mutable_style_modification_logging_data()->set_logging_ve_ui_type(66);

  LabelRenderOp op;
  LabelElement* tagged = op.mutable_primary()->add_element();
  tagged->set_multi_zoom_sub_style_tag(3);
  LabelElement* named = op.mutable_primary()->add_element();
  named->MutableExtension(dive_raved_client::legend_named_style_for_label_element)
      ->set_named_style_id(12);
  named->set_multi_zoom_style_index(2);
  const TestLabelCandidate label = Label(tracker, op);
  uint64_t key = 5;
  const auto copy =
      AnnotateLabelRenderOp(tracker, tracker.options_, label, {{&restyle, 1}}, 14, kTable, key);
  REQUIRE(copy != nullptr);
  CHECK(key == 0);  // a restyle alone does not count as taking effect
  CHECK(copy->multi_zoom_style_id() == 6);
  // Two steps lead here: tag 3 becomes style 40 through the sub-styles of style 5, then transform
  // 7 maps 40 to 50.
  CHECK(copy->primary().element(0).multi_zoom_style_id() == 50);
  CHECK_FALSE(copy->primary().element(0).has_multi_zoom_sub_style_tag());
  CHECK(copy->primary().element(1).multi_zoom_style_id() == 41);
  CHECK_FALSE(copy->primary().element(1).has_multi_zoom_style_index());
  CHECK_FALSE(copy->primary().element(1).HasExtension(
      dive_raved_client::legend_named_style_for_label_element));
  const auto& logged = copy->GetExtension(dive_raved_client::logging_metadata_for_label).feature();
  // A restyle adds its own logging data but no impression entry, unlike a boost.
  REQUIRE(logged.annotation_data_size() == 1);
  CHECK(logged.annotation_data(0).logging_ve_ui_type() == 66);
}

TEST_CASE("an annotated point candidate is a new candidate over the annotated op") {
  AnnotationTracker tracker;
  RenderOpAnnotation boost = Boost(false);
  // One bound value on the annotation and none on the op, so a count of 1 in the copy can only
  // come from the annotation.
  boost.mutable_content()->add_data_bound_value();
  LabelRenderOp op = TextOp();
  op.mutable_point_position();
  RenderOpInfo::Params p = TestLabelCandidate::Facts(std::make_shared<LabelRenderOp>(op));
  p.style_reference = StyleId(5);
  p.epoch_resources_identifier = kEpoch;
  p.tile_coord = TileCoord(1, 0, 0);
  p.rank = 650;
  p.position = LabelCandidate::Vec3d(1, 2, 0);
  const PointLabelCandidate source(&tracker.options_, LabelCandidateId(4), PlacedLabelId(9),
                                   RenderOpInfo(std::move(p)), {});
  IdCounter<LabelCandidateId> ids(LabelCandidateId(20));
  // Without ranking options nothing can be annotated.
  tracker.AddStyle(5);
  // The failed attempt must not use up an id: the next, successful call still receives 20, the
  // counter's first value.
  CHECK(source.Annotate({{&boost, 1}}, tracker, 14, kTable, 1, 2, ids).status().code() ==
        KVTx_corex::StatusCode::kUnknown);

  AddRankingStyle(tracker);
  auto annotated = source.Annotate({{&boost, 1}}, tracker, 14, kTable, 1, 2, ids);
  REQUIRE(annotated.ok());
  const LabelCandidate& copy = **annotated;
  CHECK(copy.GetId() == LabelCandidateId(20));
  CHECK(copy.GetPlacedLabelId() == PlacedLabelId(9));
  CHECK(copy.GetUnannotatedSourceId() == 4);
  CHECK(copy.GetConsideredAnnotationHash() == 1);
  CHECK(copy.GetAppliedAnnotationHash() == 2);
  CHECK(copy.GetRenderOpInfo().Rank() == 750);
  CHECK(copy.GetRenderOpInfo().label_render_op()->data_bound_value_size() == 1);
  // Compares pointers: the source keeps its own op, and the new candidate owns a changed one.
  CHECK(copy.GetRenderOpInfo().label_render_op() != source.GetRenderOpInfo().label_render_op());
}

TEST_CASE("an annotated line candidate set keeps only the candidate's entry, boosted") {
  AnnotationTracker tracker;
  AddRankingStyle(tracker);
  RenderOpAnnotation boost = Boost(false);
  boost.mutable_content()->add_data_bound_value();
  auto set = std::make_shared<dive_raved_client::LineLabelCandidateSet>();
  set->set_multi_zoom_style_id(5);
  // A neighbour ahead of the tested entry, so picking index 0 by mistake would show up as the text
  // "other".
  set->add_candidate()->mutable_element()->set_text("other");
  dive_raved_client::LineLabelCandidate* entry = set->add_candidate();
  entry->mutable_element()->set_text("Main Street");
  entry->set_rank(650);
  RenderOpInfo::SeedPoint seed;
  seed.anchor = 1;
  // The second argument selects the entry at index 1 of the shared set.
  RenderOpInfo info(set, 1, seed, 0, kEpoch, LabelCandidateBundleId(1), 0, LabelCandidateId(4),
                    TileCoord(1, 0, 0), std::nullopt, "", std::nullopt, std::nullopt);
  const LineLabelCandidate source(
      &tracker.options_, LabelCandidateId(4), PlacedLabelId(9), std::move(info),
      {LabelCandidate::Vec3d(0, 0, 0), LabelCandidate::Vec3d(100, 0, 0)},
      UpdateLineLabelCandidateScreenBound, BuildLineLabelNode, {});
  IdCounter<LabelCandidateId> ids(LabelCandidateId(20));
  auto annotated = source.Annotate({{&boost, 1}}, tracker, 14, kTable, 1, 2, ids);
  REQUIRE(annotated.ok());
  const RenderOpInfo& copy = (*annotated)->GetRenderOpInfo();
  REQUIRE(copy.line_label_candidate_set() != nullptr);
  // The new set holds a single entry, so the index 1 of the source does not carry over to the
  // copy.
  REQUIRE(copy.line_label_candidate_set()->candidate_size() == 1);
  const dive_raved_client::LineLabelCandidate& boosted = *copy.line_label_candidate();
  CHECK(boosted.element().text() == "Main Street");
  CHECK(boosted.rank() == 750);
  CHECK(boosted.min_zoom_eighths() == 8);
  CHECK(boosted.data_bound_value_size() == 1);
  CHECK(boosted.maps_metadata_container()
            .GetExtension(dive_raved_client::MetadataExtensions::logging_metadata)
            .feature()
            .appearance_size() == 1);
  CHECK((*annotated)->GetUnannotatedSourceId() == 4);
  // The source set is shared, so its entry must keep rank 650 while the copy moves to 750.
  CHECK(set->candidate(1).rank() == 650);
}

}  // namespace
}  // namespace vuvizar::labeler
