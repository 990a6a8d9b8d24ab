/*
 * Pins the rules of the annotation helpers with hand-built messages and small tables of cases,
 * each checked in a loop. The helpers that take a tracker read their epoch tables through a
 * subclass whose public fields a test fills in before the call. Annotation infos hold bare
 * pointers, so each test keeps its messages as locals that outlive the infos, sets and maps
 * pointing at them.
 */
#include "maps/shared/vuvizar/labeler/internal/model/annotation_util.h"
#include "maps/shared/vuvizar/labeler/internal/model/style_tracker.h"

#include <doctest/doctest.h>

#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::AnnotationAttribute;
using dive_raved_client::AnnotationPredicate;
using dive_raved_client::RenderOpAnnotation;

// A tracker whose epoch tables are set by the test.
class TableTracker final : public StyleTracker {
 public:
  TableTracker() : StyleTracker(&options_, false) {}
  // The epoch argument is ignored here and in the two overrides below, so a default-constructed
  // identifier is enough in the tests.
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

  // The getters return references to these fields, so a change made between two calls is seen by
  // the next one.
  std::vector<int32_t> rank_by_zoom;
  KVTx_corex::flat_hash_map<int32_t, int32_t> boost_amounts;
  std::vector<StyleTransform> transforms;

 private:
  LabelerOptions options_;
};

TEST_CASE("an annotation's zoom window is relative to its tile zoom, absolute without one") {
  RenderOpAnnotation plain;
  RenderOpAnnotation ends_at_2;
  // 16 eighths are 2 zooms: at tile zoom 14 the window ends at 14 + 2 = 16, exclusive, so 15.9 is
  // inside and 16 is not.
  ends_at_2.set_max_additional_zoom_eighths(16);
  RenderOpAnnotation starts_at_12;
  // 96 eighths are 12 zooms. Tile zoom 0 is below 1, so 12 is taken as the zoom itself, and the
  // lower end is inclusive.
  starts_at_12.set_min_additional_zoom_eighths(96);
  const struct {
    const RenderOpAnnotation* annotation;
    int32_t tile_zoom;
    float zoom;
    bool restricted;
  } cases[] = {
      {&plain, 14, 12.99f, true},      {&plain, 14, 13, false},        {&plain, 14, 29.99f, false},
      {&plain, 14, 30, true},          {&ends_at_2, 14, 15.9f, false}, {&ends_at_2, 14, 16, true},
      {&starts_at_12, 0, 11.9f, true}, {&starts_at_12, 0, 12, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.tile_zoom);
    CAPTURE(c.zoom);
    CHECK(RestrictAnnotation({c.annotation, c.tile_zoom}, c.zoom) == c.restricted);
  }
  // Without bounds of its own an annotation does not count as zoom sensitive, although the cases
  // above still cut it off below 13 and from 30 at tile zoom 14.
  CHECK_FALSE(annotation::IsZoomSensitive(plain));
  CHECK(annotation::IsZoomSensitive(ends_at_2));
}

TEST_CASE("experiments: an active exclusion removes the annotation; empty lists tie nothing") {
  const KVTx_corex::flat_hash_set<int32_t> active = {5, 6};
  const struct {
    std::vector<int32_t> for_ids, exclude, counterfactual;
    bool has_info;
    std::pair<int32_t, int32_t> expected;
  } cases[] = {
      {{}, {}, {}, false, {0, 0}}, {{}, {}, {}, true, {0, 0}},   {{5}, {6}, {5}, true, {2, 2}},
      {{5}, {}, {}, true, {1, 2}}, {{7}, {}, {6}, true, {2, 1}}, {{}, {}, {7}, true, {2, 2}},
  };
  for (const auto& c : cases) {
    RenderOpAnnotation a;
    // The mutable accessor creates the submessage even when no id follows. This is the sole
    // difference between the first two cases, which must give the same result.
    if (c.has_info) a.mutable_experiment_info();
    for (int32_t id : c.for_ids) a.mutable_experiment_info()->add_for_experiment_id(id);
    for (int32_t id : c.exclude) a.mutable_experiment_info()->add_exclude_from_experiment_id(id);
    for (int32_t id : c.counterfactual) {
      a.mutable_experiment_info()->add_counterfactual_experiment_id(id);
    }
    // With 5 and 6 active, excluding 6 beats both lists that name 5. A lone inactive
    // counterfactual id 7 still ties the annotation, so its applicability is 2 and not 0.
    CHECK(annotation::AnnotationMatchesExperiment(a, active) == c.expected);
  }

  RenderOpAnnotation logged;
  auto* e = logged.mutable_experiment_info();
  e->add_for_experiment_id(5);
  e->add_for_experiment_id(9);
  auto* directive = e->add_logging_directive();
  directive->set_annotation_id(5);
  directive->set_logged_id(500);
  std::vector<int32_t> out = {1};
  // Experiment 9 is not active and adds nothing; 5 is active and its directive replaces it with
  // 500. The 1 already in the vector must survive, since results are appended.
  annotation::AnnotationExperimentsToLog({{&logged, 0}}, {}, active, out);
  CHECK(out == std::vector<int32_t>{1, 500});
}

TEST_CASE("annotations order by targeting, rank in use case, window start, then fingerprint") {
  RenderOpAnnotation by_fprint;
  by_fprint.mutable_target()->set_fprint(1);
  RenderOpAnnotation by_predicate;
  by_predicate.mutable_target()->mutable_predicate();
  // The high rank shows that targeting is compared first: this annotation still loses to one
  // targeted by fingerprint with no rank set.
  by_predicate.set_rank_within_use_case(100);
  RenderOpAnnotation ranked = by_fprint;
  ranked.set_rank_within_use_case(2);
  RenderOpAnnotation later = by_fprint;
  later.set_min_additional_zoom_eighths(8);
  RenderOpAnnotation bigger = by_fprint;
  // This is the annotation's own fingerprint, the last tie-breaker, and not the target fingerprint
  // set above.
  bigger.set_fprint(9);
  const struct {
    AnnotationOpInfo x, y;
    int expected;
  } cases[] = {
      {{&by_fprint, 0}, {&by_predicate, 0}, 1}, {{&ranked, 0}, {&by_fprint, 0}, 1},
      {{&later, 0}, {&by_fprint, 0}, 1},        {{&by_fprint, 2}, {&later, 0}, 1},
      {{&by_fprint, 0}, {&bigger, 0}, -1},      {{&by_fprint, 0}, {&by_fprint, 0}, 0},
  };
  for (const auto& c : cases) {
    CHECK(annotation::CompareAnnotations(c.x, c.y) == c.expected);
    // Swapping the arguments must flip the sign, and a tie must stay 0; an ordering built on this
    // comparison depends on that.
    CHECK(annotation::CompareAnnotations(c.y, c.x) == -c.expected);
  }
}

TEST_CASE("a boost moves the rank to the boosted zoom's threshold") {
  TableTracker tracker;
  const EpochResourcesIdentifier epoch;
  // Starting from -1 shows that the function writes both outputs even when it has no offset to
  // give.
  int32_t rank_offset = -1;
  int32_t zoom_offset = -1;
  ComputeZoomAndRankOffsets(tracker, epoch, 1, 650, 1, rank_offset, zoom_offset);
  CHECK(rank_offset == 0);  // no zoom offset for the amount
  CHECK(zoom_offset == 0);
  tracker.boost_amounts[1] = 1;
  ComputeZoomAndRankOffsets(tracker, epoch, 1, 650, 1, rank_offset, zoom_offset);
  CHECK(rank_offset == 0);  // an empty rank-by-zoom table places nothing
  // Index is zoom, value is threshold. Rank 650 first reaches a threshold at zoom 3 (600). An
  // amount offset of 1 moves it to zoom 2 (700), so the rank offset is 700 - 600 = 100 and the
  // zoom offset is 2 - 1 = 1, counted from the base zoom.
  tracker.rank_by_zoom = {900, 800, 700, 600};
  const struct {
    int32_t amount_offset, rank, base_zoom, rank_offset, zoom_offset;
  } cases[] = {
      {1, 650, 1, 100, 1},   // reaches the threshold at zoom 3; boosted to zoom 2
      {1, 950, 2, 100, -1},  // above every threshold: from the base zoom
      {3, 650, 1, 300, -1}, {4, 650, 1, 0, 0},  // boosted below zoom 0
      {-1, 650, 1, 0, 0},                       // past the table's end
  };
  for (const auto& c : cases) {
    CAPTURE(c.amount_offset);
    CAPTURE(c.rank);
    // The boost amount stays 1 as the map key; each case changes just the zoom offset stored under
    // it.
    tracker.boost_amounts[1] = c.amount_offset;
    ComputeZoomAndRankOffsets(tracker, epoch, 1, c.rank, c.base_zoom, rank_offset, zoom_offset);
    CHECK(rank_offset == c.rank_offset);
    CHECK(zoom_offset == c.zoom_offset);
  }
}

TEST_CASE("style transforms: tags 44 and 49 need bound data; transforms chain in list order") {
  RenderOpAnnotation plain;
  for (int32_t tag : {3, 44, 49})
    plain.mutable_content()->mutable_style_modification()->add_transform_tag(tag);
  RenderOpAnnotation binding = plain;
  // An empty entry is enough: what counts is that a bound value is present, not what it holds.
  binding.mutable_content()->add_data_bound_value();
  const std::vector<AnnotationOpInfo> without = {{&plain, 0}};
  const std::vector<AnnotationOpInfo> with = {{&binding, 0}};
  CHECK(CollectStyleTransformTags(without) == KVTx_corex::flat_hash_set<int32_t>{3});
  CHECK(CollectStyleTransformTags(with) == KVTx_corex::flat_hash_set<int32_t>{3, 44, 49});

  TableTracker tracker;
  // With tag 3 alone, 10 becomes 20, the second entry is skipped and the third gives 40. With 3
  // and 7, 20 becomes 30 first, and the third entry no longer finds its 20.
  tracker.transforms.push_back({3, {{10, 20}}});
  tracker.transforms.push_back({7, {{20, 30}}});
  tracker.transforms.push_back({3, {{20, 40}}});
  const EpochResourcesIdentifier epoch;
  CHECK(GetTransformedStyleId(tracker, epoch, {3}, StyleId(10)) == StyleId(40));
  CHECK(GetTransformedStyleId(tracker, epoch, {3, 7}, StyleId(10)) == StyleId(30));
  CHECK(GetTransformedStyleId(tracker, epoch, {}, StyleId(10)) == StyleId(10));
  // An id that no selected transform maps, here a negative one, comes back unchanged.
  CHECK(GetTransformedStyleId(tracker, epoch, {3}, StyleId(-5)) == StyleId(-5));
}

TEST_CASE("annotation hashes are order-free sums; a repeat counts twice") {
  RenderOpAnnotation a;
  a.set_fprint(11);
  RenderOpAnnotation b;
  RenderOpAnnotation a_again = a;  // another message, same fingerprint and zoom
  const AnnotationOpInfo ia{&a, 14};
  const AnnotationOpInfo ib{&b, 14};
  const AnnotationOpInfo ia2{&a_again, 14};
  const uint64_t h = annotation::HashAnnotations(AnnotationSet{ia, ib});
  CHECK(h == annotation::AddAnnotationToHash(ib, annotation::AddAnnotationToHash(ia, 0)));
  CHECK(annotation::RemoveAnnotationFromHash(ia, h) == annotation::HashAnnotations({ib}));
  // The set keeps both entries because equality compares message pointers, while the hash must not
  // depend on the address: the sum equals adding the first one twice.
  CHECK(annotation::HashAnnotations(AnnotationSet{ia, ia2}) ==
        annotation::AddAnnotationToHash(ia, annotation::AddAnnotationToHash(ia, 0)));
  CHECK(annotation::HashAnnotations(AnnotationSet{}) == 0);
  AnnotationsByFeature by_feature;
  by_feature[11] = {ia};
  AnnotationsByPlace by_place;
  by_place["m"] = {ib};
  // The keys 11 and "m" add nothing to the sum, so the grouped overload agrees with the hash of
  // the flat set.
  CHECK(annotation::HashAnnotations(by_feature, by_place, {}) == h);
}

AnnotationAttribute Attr(int32_t ns, int32_t id) {
  AnnotationAttribute a;
  a.set_namespace_id(ns);
  a.set_attribute_id(id);
  return a;
}

TEST_CASE("attribute predicates over ordered lists") {
  // The list must be sorted by namespace and then id, as matching requires; the attribute sets in
  // the cases keep the same order.
  const std::vector<AnnotationAttribute> attributes = {Attr(1, 1), Attr(1, 5), Attr(2, 3)};
  const auto predicate = [](int op,
                            std::vector<std::pair<int, std::vector<AnnotationAttribute>>> sets) {
    AnnotationPredicate p;
    p.set_op(static_cast<dive_raved_client::AnnotationPredicateOp>(op));
    for (auto& [set_op, list] : sets) {
      auto* set = p.add_attribute_set();
      set->set_op(static_cast<dive_raved_client::AnnotationPredicateOp>(set_op));
      for (const auto& a : list) *set->add_attribute() = a;
    }
    return p;
  };
  const struct {
    AnnotationPredicate p;
    bool matches;
  } cases[] = {
      {predicate(2, {}), false},        // all of no sets
      {predicate(2, {{2, {}}}), true},  // a set without attributes
      {predicate(2, {{2, {Attr(1, 5), Attr(2, 3)}}}), true},
      {predicate(2, {{2, {Attr(1, 5)}}, {1, {Attr(9, 9)}}}), false},
      {predicate(1, {{1, {Attr(9, 9)}}, {1, {Attr(2, 3)}}}), true},
      {predicate(0, {{2, {}}}), false},
  };
  // Under op 2 one failing set fails the predicate, while under op 1 one matching set is enough.
  // Op 0 fails even with a set that matches under op 2.
  for (const auto& c : cases)
    CHECK(AttributesMatchAnnotationPredicate(attributes, c.p) == c.matches);
  // The same predicate matched above, so it is the empty attribute list that makes it fail here.
  CHECK_FALSE(AttributesMatchAnnotationPredicate({}, predicate(2, {{2, {}}})));
  // The op's and the style's attributes are matched as one list.
  const std::vector<AnnotationAttribute> op = {Attr(1, 5)};
  // Neither list holds both wanted attributes, so the match can come only from the merged list.
  const std::vector<AnnotationAttribute> style = {Attr(2, 3)};
  CHECK(
      AttributesMatchAnnotationPredicate(op, style, predicate(2, {{2, {Attr(1, 5), Attr(2, 3)}}})));
}

}  // namespace
}  // namespace vuvizar::labeler
