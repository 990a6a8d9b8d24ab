/*
 * Runs annotations through the applier on a single point feature and checks the replacement point,
 * then once through the whole labeler. A stub style table supplies one fixed style and simple
 * boost offsets, so that expected ranks and zooms can be worked out by hand. Make turns a short
 * field list into an annotation message, and Fixture::Run feeds the feature and the annotations to
 * one applier that lives across runs, which the test of kept replacements needs. The annotations
 * must carry the use case that the stub's style ranks, or nothing would be chosen.
 */
#include "Vector/labeling/feature_labeler/feature_labeler.h"
#include "Vector/labeling/feature_labeler/label_annotation_applier.h"
#include "Vector/labeling/feature_labeler/rank_merging_feature_iterator.h"
#include "Vector/labeling/feature_labeler/style_table_test_util.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/style/KVTModelStyleBuilder.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "platform_messages/object_array.h"
#include "platform_messages/scalar_array.h"
#include "schemas/logging_flags/annotation_data.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.platform.h"
#include "schemas/tactile_directions/logged_feature.schema.platform.h"

#include <doctest/doctest.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace label_annotation_applier_test {

using kvtcore::vector::KVTAnnotationAttribute;
using kvtcore::vector::LabelAnnotationApplier;
using kvtcore::vector::POILabelableFeature;
using kvtcore::vector::RankMergingFeatureIterator;
using Annotation = LabelAnnotationApplier::Annotation;

// Shared by the stub's ranking and by Make; an annotation of another use case would not be chosen,
// and the point would stay as it is.
constexpr int32_t kBoostUseCase = 3;

// One label style that ranks annotations of the boost use case; a boost of b raises the rank
// by b and lowers the minimum zoom by one.
class StyleTable final : public kvtcore::vector::testing::StubStyleTable {
 public:
  // One style is built for all lookups. Directive 1 is the value the applier requires for
  // subtitles, and a maximum count of 1 leaves room for one of them.
  StyleTable() {
    auto builder = KVTModelStyleBuilder::init();
    auto ranking = KVTx_LQVCAnnotationRankingOptions::create();
    ranking->orderedUseCasesArray()->addValue(kBoostUseCase);
    builder->setAnnotationRankingOptions(ranking);
    builder->setAnnotationDirective(1);
    builder->setMaxAnnotationCount(1);
    style_ = builder->style();
  }
  uint64_t styleCount() const override { return 1; }
  using KVTStyleTableProtocol::styleForFeatureStyle;
  std::shared_ptr<KVTModelStyle> styleForFeatureStyle(const KVTFeatureStylePtr&, int32_t,
                                                      const KVTStyleTransformTags*, int64_t,
                                                      bool) const override {
    return style_;
  }
  void offsetsForBoostAmount(int32_t boost, int16_t, int32_t, int32_t* rank_offset,
                             int32_t* zoom_offset) const override {
    *rank_offset = boost;
    *zoom_offset = -1;
  }
  // Null without a value, which the applier takes as a style with no attributes; as Point sets
  // none on the point, predicates are then not evaluated.
  const std::vector<KVTAnnotationAttribute>*
  attributesForStyle(const KVTFeatureStylePtr&) const override {
    return style_attributes.has_value() ? &*style_attributes : nullptr;
  }

  std::optional<std::vector<KVTAnnotationAttribute>> style_attributes;

 private:
  std::shared_ptr<KVTModelStyle> style_;
};

// The fingerprint goes into the server ID, where the annotations' fingerprint targets must find
// it. The source tile zoom of 14 matters too: below 1 the applier ignores boosts. Rank 4 and
// minimum zoom 10 are the start values for the numbers the tests expect.
std::shared_ptr<POILabelableFeature> Point(const std::shared_ptr<StyleTable>& table,
                                           uint64_t fprint, int16_t rank = 4,
                                           kvtcore::model::LabelGroup primary = {},
                                           kvtcore::model::LabelGroup secondary = {}) {
  KVTPointOfInterest::Properties p;
  p.primaryLabelGroup = std::move(primary);
  p.secondaryLabelGroup = std::move(secondary);
  p.serverID = {0, fprint};
  p.rank = rank;
  p.minZoomLevel = 10;
  p.sourceTileZoom = 14;
  return std::make_shared<POILabelableFeature>(
      KVTPointOfInterest::initWithProperties(p), nullptr, kvtcore::vector::IndoorLevelIDs(),
      nullptr, table, POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr, 20, 0);
}

// The defaults make a plain boost of 5 with no limits, so a test names only what it varies.
// `target` or `predicate` must be set for the annotation to reach a point.
struct AnnotationFields {
  uint64_t fprint = 0;
  uint64_t target = 0;                                 // 0: by predicate
  std::vector<KVTAnnotationAttribute> predicate = {};  // one "any" set
  int32_t boost = 5;
  std::vector<int32_t> tags = {};
  std::vector<int32_t> for_experiments = {};
  // In eighths of a zoom level: 8 * 13 is zoom 13, above the fixture's 12.
  std::optional<int32_t> min_zoom_eighths = std::nullopt;
  int32_t rank_within_use_case = 0;
  // Optional because a type of 0 differs from no logging data: the message is then present but the
  // applier skips it.
  std::optional<int32_t> boost_logging_type = std::nullopt;
  bool personalized = false;
  const char* subtitle = nullptr;
};

// Fields left at zero or empty are not set on the message at all, so the applier's has-checks see
// them as absent. Target and content are set every time; an annotation without either has no
// effect in the applier.
Annotation Make(const AnnotationFields& s) {
  auto a = KVTx_LQVCRenderOpAnnotation::create();
  if (s.fprint != 0) a->setFprint(s.fprint);
  auto target = KVTx_LQVCRenderOpAnnotationTarget::create();
  if (s.target != 0) target->setFprint(s.target);
  if (!s.predicate.empty()) {
    auto predicate = KVTx_LQVCAnnotationPredicate::create();
    predicate->setOp(static_cast<LQVCAnnotationPredicateOp>(1));
    auto set = KVTx_LQVCAnnotationAttributeSetPredicate::create();
    set->setOp(static_cast<LQVCAnnotationPredicateOp>(1));
    for (const auto& attribute : s.predicate) {
      auto m = KVTx_LQVCAnnotationAttribute::create();
      m->setNamespaceId(attribute.namespace_id);
      m->setAttributeId(attribute.attribute_id);
      set->attributeArray()->addObject(m);
    }
    predicate->attributeSetArray()->addObject(set);
    target->setPredicate(predicate);
  }
  a->setTarget(target);
  auto content = KVTx_LQVCLabelAnnotationContent::create();
  content->setUseCase(kBoostUseCase);
  // With a boost of 0 there is no boost message, so a test can look at tags or a subtitle alone.
  if (s.boost != 0) {
    auto boost = KVTx_LQVCLabelAnnotationBoost::create();
    boost->setBoostAmount(s.boost);
    content->setLabelBoost(boost);
  }
  if (!s.tags.empty()) {
    auto modification = KVTx_LQVCAnnotationStyleModification::create();
    for (int32_t tag : s.tags) modification->transformTagArray()->addValue(tag);
    content->setStyleModification(modification);
  }
  a->setContent(content);
  if (!s.for_experiments.empty()) {
    auto info = KVTx_LQVCRenderOpAnnotationExperimentInfo::create();
    for (int32_t id : s.for_experiments) info->forExperimentIdArray()->addValue(id);
    a->setExperimentInfo(info);
  }
  if (s.min_zoom_eighths) a->setMinAdditionalZoomEighths(*s.min_zoom_eighths);
  if (s.rank_within_use_case != 0) a->setRankWithinUseCase(s.rank_within_use_case);
  if (s.boost_logging_type) {
    auto data = LOGSTAnnotationData::create();
    data->setLoggingVeUiType(*s.boost_logging_type);
    a->setBoostLoggingData(data);
  }
  if (s.personalized) a->setPersonalizedAnnotation(true);
  if (s.subtitle != nullptr) {
    auto subtitle = KVTx_LQVCLabelAnnotationSubtitle::create();
    auto element = KVTx_LQVCLabelElement::create();
    element->setText(s.subtitle);
    subtitle->elementArray()->addObject(element);
    a->content()->setSubtitle(subtitle);
  }
  return a;
}

// `applier` keeps its results from one Run to the next, as in a series of labeling passes. `table`
// must be declared before `feature`, whose initializer uses it.
struct Fixture {
  std::shared_ptr<StyleTable> table = std::make_shared<StyleTable>();
  std::shared_ptr<POILabelableFeature> feature = Point(table, 77);
  LabelAnnotationApplier applier{nullptr};
  LabelAnnotationApplier::Params params{.zoom = 12};

  // The replacement's point, or null when the feature was not replaced.
  const KVTPointOfInterest* Run(const std::vector<Annotation>& annotations) {
    RankMergingFeatureIterator it;
    it.AddFeaturesOnRenderingThread(std::vector<RankMergingFeatureIterator::Feature>{feature});
    it.MoveToLabelingThread();
    applier.ApplyAnnotations(&it, annotations, params);
    auto replacement = applier.FeatureToReplaceFeature(feature);
    if (replacement == feature) return nullptr;
    // The raw pointer belongs to the applier's stored result: it is valid until a later Run
    // replaces or clears that result.
    return static_cast<POILabelableFeature&>(*replacement).point_of_interest().get();
  }
};

// From rank 4 and minimum zoom 10, a boost of 5 gives rank 4 + 5 = 9 and zoom 10 - 1 = 9. The
// original's rank is read again because the applier must leave the shared point alone.
TEST_CASE("a boost by fingerprint raises rank and zoom range of a replacement point") {
  Fixture f;
  const KVTPointOfInterest* point = f.Run({Make({.fprint = 900, .target = 77})});
  REQUIRE(point != nullptr);
  CHECK(point->rank() == 9);
  CHECK(point->minZoomLevel() == 9);
  CHECK(f.feature->point_of_interest()->rank() == 4);
  const auto& replacement =
      static_cast<const POILabelableFeature&>(*f.applier.FeatureToReplaceFeature(f.feature));
  // The annotation's fingerprint follows the label through hysteresis.
  CHECK(replacement.hysteresis_id() == 900);
}

TEST_CASE("which annotations reach a point") {
  struct Case {
    const char* name;
    std::vector<AnnotationFields> annotations;
    std::optional<int16_t> rank;  // the replacement's; none: not replaced
  };
  // Ranks start at 4: 4 + 2 = 6 when the duplicate with boost 7 is ignored despite its higher
  // rank, and 4 + 7 = 11 when both lack a fingerprint and are compared. 4 + 40000 stops at 32767.
  // The last case has the default boost of 5 too, but tag 44 without data-bound values drops it
  // together with the boost.
  const Case cases[] = {
      {"the first of two with one fingerprint wins",
       {{.fprint = 5, .target = 77, .boost = 2},
        {.fprint = 5, .target = 77, .boost = 7, .rank_within_use_case = 9}},
       6},
      {"the higher rank within the use case wins",
       {{.target = 77, .boost = 2}, {.target = 77, .boost = 7, .rank_within_use_case = 9}},
       11},
      {"a boost past the rank's range stops at its top", {{.target = 77, .boost = 40000}}, 32767},
      {"another feature's fingerprint", {{.target = 78}}, std::nullopt},
      {"outside the experiment", {{.target = 77, .for_experiments = {42}}}, std::nullopt},
      {"inside the experiment", {{.target = 77, .boost = 1, .for_experiments = {7}}}, 5},
      {"zoom restricted", {{.target = 77, .min_zoom_eighths = 8 * 13}}, std::nullopt},
      {"matching predicate", {{.predicate = {{1, 2}}, .boost = 3}}, 7},
      {"predicate of other attributes", {{.predicate = {{1, 3}}}}, std::nullopt},
      {"a tag that needs data-bound values", {{.target = 77, .tags = {44}}}, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    // The style matches {1, 2}, and the run is in experiment 7 only; the cases with {1, 3} and
    // experiment 42 must therefore fail to match.
    f.table->style_attributes = std::vector<KVTAnnotationAttribute>{{1, 2}};
    f.params.experiment_ids = {7};
    std::vector<Annotation> annotations;
    for (const auto& fields : c.annotations) annotations.push_back(Make(fields));
    const KVTPointOfInterest* point = f.Run(annotations);
    CHECK((point != nullptr) == c.rank.has_value());
    if (point != nullptr && c.rank) CHECK(point->rank() == *c.rank);
  }
}

kvtcore::model::LabelGroup Group(std::vector<std::pair<uint8_t, const char*>> elements) {
  std::vector<kvtcore::model::LabelElement> out;
  for (auto [type, text] : elements) {
    out.emplace_back(type, std::string(text), nullptr, nullptr, nullptr,
                     kvtcore::model::kLabelElementNoSubStyleTag, nullptr,
                     kvtcore::model::LabelElement::Size{});
  }
  return kvtcore::model::LabelGroup(std::move(out), kvtcore::model::Alignment());
}

std::vector<std::pair<uint8_t, std::string>> Elements(const kvtcore::model::LabelGroup& group) {
  std::vector<std::pair<uint8_t, std::string>> out;
  for (const auto& e : group.label_elements()) out.emplace_back(e.elementType(), e.text());
  return out;
}

// The annotation has no boost, so the subtitle alone decides whether there is a replacement. It
// must land as a line break and a text after the old elements, with the other group unchanged.
TEST_CASE("a subtitle goes under the secondary group, else under a primary text") {
  constexpr uint8_t kIcon = kvtcore::model::kLabelElementTypeIcon;
  constexpr uint8_t kText = kvtcore::model::kLabelElementTypeText;
  constexpr uint8_t kBreak = kvtcore::model::kLabelElementTypeLineBreak;
  using Elements_ = std::vector<std::pair<uint8_t, std::string>>;
  struct Case {
    const char* name;
    kvtcore::model::LabelGroup primary, secondary;
    bool replaced;
    Elements_ primary_after, secondary_after;
  };
  // The third case has neither a secondary group nor a primary text, so the subtitle is dropped
  // and no point is built.
  const Case cases[] = {
      {"under the secondary group",
       Group({{kIcon, ""}}),
       Group({{kText, "Cafe"}}),
       true,
       {{kIcon, ""}},
       {{kText, "Cafe"}, {kBreak, ""}, {kText, "till 9"}}},
      {"under the primary text",
       Group({{kText, "Cafe"}}),
       {},
       true,
       {{kText, "Cafe"}, {kBreak, ""}, {kText, "till 9"}},
       {}},
      {"no place for it", Group({{kIcon, ""}}), {}, false, {}, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    f.feature = Point(f.table, 77, 4, c.primary, c.secondary);
    const KVTPointOfInterest* point =
        f.Run({Make({.target = 77, .boost = 0, .subtitle = "till 9"})});
    REQUIRE((point != nullptr) == c.replaced);
    if (point == nullptr) continue;
    CHECK(Elements(point->primaryLabelGroup()) == c.primary_after);
    CHECK(Elements(point->secondaryLabelGroup()) == c.secondary_after);
  }
}

TEST_CASE("a boosted label logs its boost") {
  struct Case {
    const char* name;
    AnnotationFields fields;
    std::vector<int32_t> appearances, personal_appearances;
    // Per logged annotation datum: its type, relative boost and personal relative boost.
    std::vector<std::array<int32_t, 3>> data;
  };
  // The default boost of 5 appears as the relative boost. With a typed datum two entries are
  // expected, the annotation's own first and then the applier's; type 0 leaves only the applier's;
  // a personalized one logs 5 as the personal boost and drops its typed datum.
  const Case cases[] = {
      {"with boost logging data",
       {.target = 77, .boost_logging_type = 6},
       {36},
       {},
       {{6, 0, 0}, {0, 5, 0}}},
      {"boost logging data without a type",
       {.target = 77, .boost_logging_type = 0},
       {36},
       {},
       {{0, 5, 0}}},
      {"personalized",
       {.target = 77, .boost_logging_type = 6, .personalized = true},
       {},
       {16},
       {{0, 0, 5}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    const KVTPointOfInterest* point = f.Run({Make(c.fields)});
    REQUIRE(point != nullptr);
    REQUIRE(point->extensions() != nullptr);
    REQUIRE(point->extensions()->loggingMetadata() != nullptr);
    const KVTx_ZJTTLoggedFeature* logged = point->extensions()->loggingMetadata()->feature();
    std::vector<int32_t> appearances, personal;
    for (uint64_t i = 0; i < logged->appearanceArray()->count(); ++i) {
      appearances.push_back(logged->appearanceArray()->valueAtIndex(i));
    }
    for (uint64_t i = 0; i < logged->personalAppearanceArray()->count(); ++i) {
      personal.push_back(logged->personalAppearanceArray()->valueAtIndex(i));
    }
    CHECK(appearances == c.appearances);
    CHECK(personal == c.personal_appearances);
    std::vector<std::array<int32_t, 3>> data;
    for (uint64_t i = 0; i < logged->annotationDataArray()->count(); ++i) {
      const auto* d = logged->annotationDataArray()->objectAtIndexAs<LOGSTAnnotationData>(i);
      // The annotation's own datum sets no impression and is expected to read as zeros.
      const auto* impression = d->annotationVizeduvionData();
      data.push_back(
          {d->loggingVeUiType(), impression->relativeBoost(), impression->personalRelativeBoost()});
    }
    CHECK(data == c.data);
  }
}

TEST_CASE("the same annotations keep the replacement; switched off, every result goes") {
  Fixture f;
  // Held in one list so that the second run passes the same objects; the applier keeps a
  // replacement only for those.
  const std::vector<Annotation> annotations = {Make({.target = 77})};
  const KVTPointOfInterest* first = f.Run(annotations);
  REQUIRE(first != nullptr);
  // Holding the replacement keeps its address in use, so the later inequality cannot be upset by a
  // new feature in the same place.
  const auto replacement = f.applier.FeatureToReplaceFeature(f.feature);
  f.Run(annotations);
  CHECK(f.applier.FeatureToReplaceFeature(f.feature) == replacement);
  // New annotation objects, even alike, make a new replacement.
  f.Run({Make({.target = 77})});
  CHECK(f.applier.FeatureToReplaceFeature(f.feature) != replacement);
  f.params.annotations_off = true;
  CHECK(f.Run(annotations) == nullptr);
  CHECK(f.applier.applied().empty());
}

// Goes through a full labeling pass to show that the labeler uses the applier's result, both when
// it prepares labels and when it is asked for the original feature.
TEST_CASE("the labeler places the annotated feature in place of its own") {
  Fixture f;
  kvtcore::vector::testing::FlatCamera camera;
  camera.zoom_level = 12;
  kvtcore::vector::Labeler labeler(0);
  std::vector<const kvtcore::vector::LabelableFeature*> prepared;
  kvtcore::vector::LabelingJob job;
  job.iterator = std::make_shared<RankMergingFeatureIterator>();
  job.iterator->AddFeaturesOnRenderingThread(
      std::vector<RankMergingFeatureIterator::Feature>{f.feature});
  job.camera = &camera;
  job.viewport = kvtcore::model::Rectangle2f(0, 0, 100, 100);
  job.world_viewport_box = kvtcore::model::Rectangle2D(-10, -10, 100, 100);
  job.annotations = {Make({.target = 77})};
  job.prepare = [&](const kvtcore::vector::LabelableFeature& feature,
                    const kvtcore::model::Alignment*, kvtcore::vector::LabelingJob::Label*,
                    bool* changed) {
    prepared.push_back(&feature);
    *changed = false;
  };
  labeler.RunLabelingPass(job);
  // Guards front(), which is undefined on an empty vector.
  REQUIRE(prepared.size() >= 1);
  CHECK(prepared.front() != f.feature.get());
  // Rank 9 is the original 4 plus the boost of 5, so the feature prepared is the annotated one.
  CHECK(prepared.front()->rank == 9);
  // Asked for its own feature, the labeler answers for the replacement (no label: 1000).
  CHECK(labeler.GetLabelingResultForFeature(f.feature) == 1000);
}

}  // namespace label_annotation_applier_test
