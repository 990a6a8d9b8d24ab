/*
 * Drives LabelResolver with hand-built point features and checks which ones it rejects, for what
 * reason, and which new features it adds. Point() makes a feature from a few fields, and Resolve()
 * puts features into a fresh iterator and runs one resolution, so the resolver is the one thing
 * that can carry state between calls. Tests of caching and identifiers therefore share one
 * resolver, while table tests build a new one per case. Features are compared by address, because
 * object identity from pass to pass is part of what is tested. The last test runs a whole Labeler
 * and checks the results it reports for rejected features.
 */
#include "Vector/labeling/feature_labeler/feature_labeler.h"
#include "Vector/labeling/feature_labeler/label_resolver.h"
#include "Vector/labeling/feature_labeler/rank_merging_feature_iterator.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "model/tile/KVTAlternateLabelRepresentation.h"
#include "model/tile/KVTPointOfInterest.h"
#include "platform_messages/object_array.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"
#include "schemas/paint_protocol/incident_metadata.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace label_resolver_test {

using kvtcore::vector::CandidateRejectionReason;
using kvtcore::vector::LabelingCandidateClassifier;
using kvtcore::vector::LabelResolver;
using kvtcore::vector::POILabelableFeature;
using kvtcore::vector::RankMergingFeatureIterator;

using Reason = CandidateRejectionReason;
using Feature = std::shared_ptr<POILabelableFeature>;

// The defaults describe a plain tile point, which the classifier puts in class 1. Points left at
// the default fprint fall into one duplicate group, so a test that needs an independent point must
// give it another fprint.
struct PointFields {
  uint64_t fprint = 1;  // the deduping key
  int16_t rank = 0;
  int32_t attributes = 0;
  // Must not be negative for a tile point that should survive: -1 means no minimum zoom, and the
  // representation stage rejects such a point.
  float min_zoom = 5;
  // -1 stands for a point without a source tile; it is then classified 10 and is exempt from the
  // minimum zoom check.
  int32_t source_tile_zoom = 14;
  std::shared_ptr<const KVTRenderOpInfo> info = nullptr;
  std::string name = {};
  KVTPointOfInterest::Representations representations = {};
};

// With classification 0 the resolver classifies the point itself from its attributes and info.
// Another value is kept as given, so a test can put a bare point in class 8 without setting the
// landmark attribute.
Feature Point(const PointFields& s, int32_t classification = 0, uint64_t hysteresis_id = 0) {
  KVTPointOfInterest::Properties p;
  p.serverID = {0, s.fprint};
  p.rank = s.rank;
  p.attributes = s.attributes;
  p.minZoomLevel = s.min_zoom;
  p.sourceTileZoom = s.source_tile_zoom;
  p.renderOpInfo = s.info;
  p.name = s.name;
  p.alternateRepresentations = s.representations;
  // The pass IDs are fixed here; a test that needs another second pass has to derive a feature
  // from this one.
  auto f = std::make_shared<POILabelableFeature>(
      KVTPointOfInterest::initWithProperties(p), nullptr, kvtcore::vector::IndoorLevelIDs(),
      nullptr, nullptr, POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr, 20, hysteresis_id);
  f->set_classification(static_cast<POILabelableFeature::CandidateClassification>(classification));
  return f;
}

// Each call creates a new object, so a test can tell by pointer whether a merged point carries
// this very info.
std::shared_ptr<const KVTRenderOpInfo> Info(bool incident, int32_t z_grade = 0) {
  auto metadata = LQVRoutevoFeatureMetadata::create();
  if (incident) metadata->setIncidentMetadata(ZJRTCIncidentMetadata::create());
  return KVTRenderOpInfo::initWithFeatureMetadata(metadata, nullptr, std::nullopt, z_grade, 0, 0, 0,
                                                  nullptr);
}

// One resolution over the features, as the labeler hands them over.
struct Resolution {
  LabelResolver::ToAdd added;
  LabelResolver::Rejected rejected;

  // Turns the result into an ordered map that compares directly with an expected one. The raw keys
  // own nothing, so the caller's features must outlive the map. The downcast holds because these
  // tests resolve point features only.
  std::map<const POILabelableFeature*, Reason> Reasons() const {
    std::map<const POILabelableFeature*, Reason> out;
    for (const auto& [f, r] : rejected) out[static_cast<const POILabelableFeature*>(f.get())] = r;
    return out;
  }
  Feature OnlyAdded() const {
    // REQUIRE ends the test here if the count is wrong, so begin() is never dereferenced on an
    // empty set.
    REQUIRE(added.size() == 1);
    return std::static_pointer_cast<POILabelableFeature>(*added.begin());
  }
};

// The iterator is filled on the rendering side and handed to the labeling thread before the
// resolver walks it; keep that order.
Resolution Resolve(LabelResolver& resolver, const std::vector<Feature>& features) {
  RankMergingFeatureIterator it;
  it.AddFeaturesOnRenderingThread(
      std::vector<RankMergingFeatureIterator::Feature>(features.begin(), features.end()));
  it.MoveToLabelingThread();
  Resolution r;
  resolver.ResolveLabelingCandidates(&it, &r.added, &r.rejected);
  return r;
}

// Row order follows precedence where it matters: the first point has both the search result
// attribute and incident metadata, and must come out as 2, not 4. The expected numbers are
// CandidateClassification values.
TEST_CASE("the classifier takes the first class a point answers to") {
  struct Case {
    const char* name;
    PointFields fields;
    int32_t expected;
  };
  const Case cases[] = {
      {"incident, even when a search result", {.attributes = 0x400, .info = Info(true)}, 2},
      {"search result", {.attributes = 0x400}, 4},
      {"landmark", {.attributes = 0x80000}, 8},
      {"no source tile", {.source_tile_zoom = -1}, 10},
      {"tile point", {}, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Feature f = Point(c.fields);
    CHECK(LabelingCandidateClassifier().ClassifyCandidate(*f, *f->point_of_interest()) ==
          c.expected);
  }
}

TEST_CASE("incident beats search result") {
  LabelResolver resolver(true);
  Feature incident = Point({.info = Info(true)});
  Feature result = Point({.attributes = 0x400});
  // Same class as the losing result but another fprint, so it forms its own group and must not be
  // rejected.
  Feature elsewhere = Point({.fprint = 2, .attributes = 0x400});
  const Resolution r = Resolve(resolver, {incident, result, elsewhere});
  // The classes were not preset, so these checks show that resolving also stores the class on each
  // feature.
  CHECK(incident->classification() == 2);
  CHECK(result->classification() == 4);
  CHECK(r.Reasons() ==
        std::map<const POILabelableFeature*, Reason>{{result.get(), Reason::kDuplicate}});
  CHECK(r.added.empty());
}

TEST_CASE("one class wins each duplicate group") {
  // Members by class and rank; -1: not rejected.
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int16_t>> members;
    // Expected outcome by member position, where 0 is kDuplicate. For landmarks of rank 2 and 7
    // the list is {0, -1}: the first is dropped and the second stays.
    std::vector<int> reasons;
  };
  // Rank decides inside a class, not between classes: a recently viewed point of rank 9 still
  // loses to a landmark of rank 1.
  const Case cases[] = {
      {"tile points are never thinned", {{1, 0}, {1, 5}}, {-1, -1}},
      {"the higher-ranked landmark stays", {{8, 2}, {8, 7}}, {0, -1}},
      {"landmark over recently viewed", {{9, 9}, {8, 1}}, {0, -1}},
      {"search result over personal place and tile point", {{3, 0}, {4, 0}, {1, 0}}, {0, -1, 0}},
      {"sourceless members always stay", {{10, 0}, {2, 0}, {1, 0}}, {-1, -1, 0}},
      {"a major event drops the placemark", {{7, 0}, {6, 0}}, {0, -1}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    LabelResolver resolver(true);
    std::vector<Feature> group;
    for (auto [cls, rank] : c.members) group.push_back(Point({.rank = rank}, cls));
    const Resolution r = Resolve(resolver, group);
    const auto reasons = r.Reasons();
    for (size_t i = 0; i < group.size(); ++i) {
      CAPTURE(i);
      auto it = reasons.find(group[i].get());
      CHECK((it == reasons.end() ? -1 : static_cast<int>(it->second)) == c.reasons[i]);
    }
    // None of these groups yields a merged feature, so the winners are the input objects
    // themselves.
    CHECK(r.added.empty());
  }
}

TEST_CASE("one search result and one personal place survive") {
  struct Member {
    int32_t classification;
    float min_zoom = 5;
    uint64_t second_pass = 22;
    const char* name = "";
  };
  struct Case {
    const char* name;
    std::vector<Member> members;
    size_t survivor;
  };
  // The preferred pass is compared before the zoom: the result with second pass 35 wins at zoom 5
  // against zooms 9 and 12. Among personal places "Work" beats "Home", and the empty name loses to
  // both.
  const Case cases[] = {
      {"the search result of higher minimum zoom", {{4, 5}, {4, 8}, {4, 6}}, 1},
      {"the search result of the preferred pass, whatever its zoom",
       {{4, 9}, {4, 5, 35}, {4, 12}},
       1},
      {"the personal place of the greater name",
       {{3, 5, 22, "Home"}, {3, 5, 22, "Work"}, {3, 5, 22, ""}},
       1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::vector<Feature> group;
    for (const Member& m : c.members) {
      Feature f = Point({.min_zoom = m.min_zoom, .name = m.name}, m.classification);
      // Deriving is what replaces the second pass, since Point() gives every feature 22.
      group.push_back(
          POILabelableFeature::MakeDerived(f->point_of_interest(), *f, 0, m.second_pass));
    }
    // Members are visited by address: whatever the order, the same one must win.
    LabelResolver resolver(true);
    // The Resolution is a temporary, but `group` still holds the features, so the raw pointers in
    // the map stay valid.
    const auto reasons = Resolve(resolver, group).Reasons();
    // Together with the next check this pins the survivor: all but one are rejected, and the
    // expected one is not among them.
    CHECK(reasons.size() == group.size() - 1);
    CHECK_FALSE(reasons.contains(group[c.survivor].get()));
  }
}

// The merged feature replaces the base point and takes the placemark's info and rank, 9 instead of
// 2. Name, hysteresis ID and class still come from the base, so the label keeps its identity. The
// reasons differ accordingly: the base was replaced, while the placemark merely lost its group.
TEST_CASE("placemark and base point merge") {
  LabelResolver resolver(true);
  auto placemark_info = Info(false, 7);
  Feature placemark = Point({.rank = 9, .info = placemark_info}, 7);
  Feature base = Point({.rank = 2, .name = "Cafe"}, 1, 77);
  const Resolution r = Resolve(resolver, {placemark, base});
  CHECK(r.Reasons() == std::map<const POILabelableFeature*, Reason>{
                           {base.get(), Reason::kMerged}, {placemark.get(), Reason::kDuplicate}});
  const Feature merged = r.OnlyAdded();
  CHECK(merged->point_of_interest()->renderOpInfo() == placemark_info);
  CHECK(merged->rank == 9);
  CHECK(merged->point_of_interest()->name() == "Cafe");
  CHECK(merged->hysteresis_id() == 77);
  CHECK(merged->classification() == 1);
}

// The best tile rank, 8, replaces the promoted point's 3. Only the promoted point is replaced;
// both tile points stay in and are not rejected.
TEST_CASE("a promoted point takes the rank of a higher-ranked tile point") {
  LabelResolver resolver(true);
  Feature promoted = Point({.rank = 3}, 5);
  Feature low = Point({.rank = 1}, 1);
  Feature high = Point({.rank = 8}, 1);
  const Resolution r = Resolve(resolver, {promoted, low, high});
  CHECK(r.Reasons() ==
        std::map<const POILabelableFeature*, Reason>{{promoted.get(), Reason::kMerged}});
  CHECK(r.OnlyAdded()->rank == 8);
}

// The merge cache is keyed by the feature objects, so the same placemark and base must be passed
// again; equal but newly built points would miss it.
TEST_CASE("the same job twice returns the same objects") {
  LabelResolver resolver(true);
  Feature placemark = Point({.rank = 9}, 7);
  Feature base = Point({}, 1);
  Feature other = Point({.fprint = 3}, 1);
  const Feature first = Resolve(resolver, {placemark, base}).OnlyAdded();
  const Feature second = Resolve(resolver, {placemark, base}).OnlyAdded();
  CHECK(second == first);
  // A pass without the group ends its cached merge.
  Resolve(resolver, {other});
  // `first` is still held here, so a new feature cannot reuse its address and the inequality is
  // meaningful.
  CHECK(Resolve(resolver, {placemark, base}).OnlyAdded() != first);
}

TEST_CASE("a tile point without a minimum zoom is rejected") {
  struct Case {
    float min_zoom;
    int32_t source_tile_zoom;
    bool rejected;
  };
  // Zero counts as a valid minimum zoom, and -1 is tolerated when the point has no source tile.
  for (const Case& c : {Case{-1, 14, true}, Case{-1, -1, false}, Case{0, 14, false}}) {
    CAPTURE(c.min_zoom);
    CAPTURE(c.source_tile_zoom);
    LabelResolver resolver(true);
    Feature f = Point({.min_zoom = c.min_zoom, .source_tile_zoom = c.source_tile_zoom});
    const auto reasons = Resolve(resolver, {f}).Reasons();
    CHECK(reasons.contains(f.get()) == c.rejected);
    if (c.rejected) CHECK(reasons.at(f.get()) == Reason::kInvalidMinZoom);
  }
  // Without the representation stage nothing is checked.
  LabelResolver off(false);
  CHECK(Resolve(off, {Point({.min_zoom = -1})}).rejected.empty());
}

// The tag is what the split test reads back to tell the resulting features apart; a min_zoom of -1
// means that none is set.
std::shared_ptr<KVTAlternateLabelRepresentation> Representation(int32_t tag, float min_zoom) {
  return KVTAlternateLabelRepresentation::initWithRepresentationTag(
      tag, {}, {}, nullptr, 4, "alt", tag, min_zoom, -1, nullptr, true, 0, -1, -1);
}

TEST_CASE("alternate representations split into features sharing one new identifier") {
  LabelResolver resolver(true);
  Feature f = Point(
      {.representations = {Representation(1, 6), Representation(2, -1), Representation(3, 7)}});
  const Resolution r = Resolve(resolver, {f});
  // The representation without a minimum zoom is skipped for a tile point.
  REQUIRE(r.added.size() == 2);
  // The identifier is also written to the source feature, which is how a later pass can reuse it.
  CHECK(f->multi_representation_id() == 2);
  std::set<int32_t> tags;
  for (const auto& added : r.added) {
    const auto& split = static_cast<const POILabelableFeature&>(*added);
    CHECK(split.multi_representation_id() == 2);
    tags.insert(split.point_of_interest()->representationTag());
  }
  CHECK(tags == std::set<int32_t>{1, 3});
  // Again: the same objects, and no new identifier.
  const Resolution again = Resolve(resolver, {f});
  // The sets hold shared pointers, so equality means the same objects and not merely equal ones.
  CHECK(again.added == r.added);
  CHECK(f->multi_representation_id() == 2);
  // This call issues an identifier itself, so it must come last. Getting 3 proves that two passes
  // used up only 2.
  CHECK(resolver.GetNextMultiRepresentationalID() == 3);
}

// Three groups go in: an incident over a search result, a placemark merged into a base point, and
// a lone point without a minimum zoom. Duplicates must report 7, the merged-away base 8 and the
// invalid point 11. The second pass checks that the results hold when the labeler has state from
// the first.
TEST_CASE("the labeler gives features the resolver rejected their results") {
  kvtcore::vector::testing::FlatCamera camera;
  Feature incident = Point({.info = Info(true)});
  Feature result = Point({.attributes = 0x400});
  Feature placemark = Point({.fprint = 2, .rank = 9}, 7);
  Feature base = Point({.fprint = 2}, 1);
  Feature no_min_zoom = Point({.fprint = 3, .min_zoom = -1});
  std::vector<const kvtcore::vector::LabelableFeature*> prepared;
  kvtcore::vector::Labeler labeler(0);
  for (int pass = 0; pass < 2; ++pass) {
    CAPTURE(pass);
    kvtcore::vector::LabelingJob job;
    job.iterator = std::make_shared<RankMergingFeatureIterator>();
    job.iterator->AddFeaturesOnRenderingThread(std::vector<RankMergingFeatureIterator::Feature>{
        incident, result, placemark, base, no_min_zoom});
    job.camera = &camera;
    job.viewport = kvtcore::model::Rectangle2f(0, 0, 100, 100);
    job.world_viewport_box = kvtcore::model::Rectangle2D(-10, -10, 100, 100);
    prepared.clear();
    // No labels: only which features were tried matters here.
    job.prepare = [&](const kvtcore::vector::LabelableFeature& f, const kvtcore::model::Alignment*,
                      kvtcore::vector::LabelingJob::Label*, bool* changed) {
      prepared.push_back(&f);
      *changed = false;
    };
    labeler.RunLabelingPass(job);
    CHECK(labeler.GetLabelingResultForFeature(result) == 7);
    CHECK(labeler.GetLabelingResultForFeature(placemark) == 7);
    CHECK(labeler.GetLabelingResultForFeature(base) == 8);
    CHECK(labeler.GetLabelingResultForFeature(no_min_zoom) == 11);
    // The incident and the merged point are tried; nothing rejected is.
    CHECK(std::count(prepared.begin(), prepared.end(), incident.get()) > 0);
    for (const Feature& rejected : {result, placemark, base, no_min_zoom}) {
      CHECK(std::count(prepared.begin(), prepared.end(), rejected.get()) == 0);
    }
    // Only the placemark and the feature merged from it have rank 9, so excluding the placemark
    // identifies the merged one.
    CHECK(std::count_if(prepared.begin(), prepared.end(),
                        [&](const auto* f) { return f->rank == 9 && f != placemark.get(); }) > 0);
  }
}

}  // namespace label_resolver_test
