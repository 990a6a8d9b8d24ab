/*
 * Exercises feature handles through their public interface: the values a point hands to its
 * feature, the cached hysteresis keys, pending label properties with their delegate, and the
 * labeling order. Point and Ranked build the features, so each case sets just the inputs it is
 * about. Label properties follow one path throughout: an edit lands in a pending copy, and the
 * current copy shows it once ApplyPendingPropertyChangesOnLabelingThread has run. The cases do
 * this on a single thread, so they check the order of these steps, not the locking.
 */
#include "Vector/render_tiles/labelable_feature.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/tile/KVTPointOfInterest.h"
#include "model/tile/KVTPointOfInterestExtensions.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/feature_metadata.schema.h"
#include "schemas/paint_protocol/feature_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <set>
#include <string>
#include <vector>

namespace labelable_feature_test {

using kvtcore::model::Point2D;
using kvtcore::vector::CompareByLabelingOrder;
using kvtcore::vector::LabelableFeature;
using kvtcore::vector::LabelableFeatureValues;
using kvtcore::vector::LabelProperties;
using kvtcore::vector::POILabelableFeature;

// Wraps the properties in a point feature with no label source, tile type, style table or
// ready-made label properties, so its required flags come from the point alone. The four pass ids
// differ from one another, which lets a test see exactly which one a derived feature replaces. The
// tile's maximum zoom is 16.
std::shared_ptr<POILabelableFeature> Point(KVTPointOfInterest::Properties p,
                                           uint64_t hysteresis_id = 0) {
  return std::make_shared<POILabelableFeature>(
      KVTPointOfInterest::initWithProperties(std::move(p)), nullptr,
      kvtcore::vector::IndoorLevelIDs{}, nullptr, nullptr,
      POILabelableFeature::PassIDs{21, 22, 24, 23}, nullptr, 16, hysteresis_id);
}

TEST_CASE("the sort code orders by row, then column, and is 0 for the unset point") {
  struct Case {
    Point2D p;
    int64_t code;
  };
  // Only the point with both coordinates at the maximum counts as unset; the row with just x there
  // takes the normal formula, and its sum exceeds 32 bits, so the arithmetic has to be 64-bit. For
  // (1, 1) the code is 2017 + 1 + 4070306 = 4072324. Negative coordinates are valid too: (-5, -1)
  // gives 4068284.
  const Case cases[] = {
      {Point2D(0x7FFFFFFF, 0x7FFFFFFF), 0},
      {Point2D(0, 0), 4070306},
      {Point2D(1, 1), 4072324},
      {Point2D(0x7FFFFFFF, 0), int64_t{0x7FFFFFFF} + 4070306},
      {Point2D(-5, -1), -2017 - 5 + 4070306},
  };
  for (const Case& c : cases) {
    CAPTURE(c.p.x());
    CAPTURE(c.p.y());
    CHECK(LabelableFeature::SortCodeForPoint2D(c.p) == c.code);
  }
  KVTPointOfInterest::Properties p;
  p.location = {1, 1};
  // The field is unsigned 64-bit while the function returns a signed value, hence the unsigned
  // literal.
  CHECK(Point(p)->sort_code == 4072324u);
}

TEST_CASE("a point feature takes its values and required flags from its point") {
  KVTPointOfInterest::Properties p;
  p.rank = 7;
  p.sourceTileZoom = 12;
  p.attributes = kKVTPOIAttributeRequired;
  p.location = {30, 40};
  const auto feature = Point(p);
  CHECK(feature->rank == 7);
  CHECK(feature->source_tile_zoom == 12);
  CHECK(feature->tile_max_zoom == 16);
  CHECK(feature->center == Point2D(30, 40));
  CHECK(feature->GetLabelPropertiesIsRequired());
  // No absolute positions: never placeable.
  CHECK(feature->ValidateForPlacement(false) == 1000);
  CHECK(feature->ValidateForPlacement(true) == 1000);
}

TEST_CASE("a feature keeps its point's styles and tags; one without styles has the invalid") {
  KVTPointOfInterest::Properties p;
  p.style = KVTModelFeatureStyle::styleWithNamedStyle(3);
  p.layoutStyle = KVTModelFeatureStyle::styleWithNamedStyle(4);
  p.styleTransformTags = {2, 9};
  const auto point = Point(p);
  // Compares pointers, so the feature must share the point's style objects rather than hold equal
  // copies. Point takes its argument by value, which is why p still has its styles here.
  CHECK(point->style == p.style);
  CHECK(point->layout_style == p.layoutStyle);
  REQUIRE(point->style_transform_tags() != nullptr);
  CHECK(*point->style_transform_tags() == std::set<int32_t>{2, 9});

  // A callout-like feature resolves no style.
  const LabelableFeature bare;
  CHECK(bare.style == KVTModelFeatureStyle::invalidStyle());
  CHECK(bare.layout_style == KVTModelFeatureStyle::invalidStyle());
  CHECK(bare.style_transform_tags() == nullptr);
}

TEST_CASE("primary hysteresis keys name fingerprint or representation, class and requirement") {
  struct Case {
    const char* name;
    uint64_t fprint;
    uint32_t representation;
    POILabelableFeature::CandidateClassification classification;
    bool required;
    const char* key;
  };
  // Keys print the fingerprint in decimal, so 0xABCDEF becomes 11259375. The first row also has
  // representation 9, which must not show up because a nonzero fingerprint wins. With both at zero
  // the key is still well formed, "m0,...".
  const Case cases[] = {
      {"fingerprint", 0xABCDEF, 9, POILabelableFeature::kBaseTile, false, "f11259375,1,0"},
      {"required", 42, 0, POILabelableFeature::kNoSourceTile, true, "f42,10,1"},
      {"no fingerprint", 0, 3, POILabelableFeature::kUnclassified, false, "m3,0,0"},
      {"no fingerprint, no representation", 0, 0, POILabelableFeature::kSearchResult, false,
       "m0,4,0"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    KVTPointOfInterest::Properties p;
    p.serverID = KVTFeatureIDMake(1, c.fprint);
    if (c.required) p.attributes = kKVTPOIAttributeRequired;
    auto feature = Point(p);
    feature->set_multi_representation_id(c.representation);
    feature->set_classification(c.classification);
    CHECK(feature->hysteresis_cache_primary_key() == c.key);
  }
}

TEST_CASE("a property change through the point rebuilds its primary key") {
  KVTPointOfInterest::Properties p;
  p.serverID = KVTFeatureIDMake(1, 5);
  auto feature = Point(p);
  // This first request fills the cache, so the last check of the case fails if the edit does not
  // invalidate the key.
  CHECK(feature->hysteresis_cache_primary_key() == "f5,0,0");
  feature->UpdateLabelProperties([](LabelProperties* props) {
    props->is_required = true;
    return true;
  });
  // The edit reported a change, yet the current properties stay as they were until the pending
  // copy is adopted.
  CHECK_FALSE(feature->GetLabelPropertiesForLabelingThread().is_required);
  feature->ApplyPendingPropertyChangesOnLabelingThread();
  CHECK(feature->GetLabelPropertiesForLabelingThread().is_required);
  // The edit marked the key dirty, so the next request reads the taken-over properties.
  CHECK(feature->hysteresis_cache_primary_key() == "f5,0,1");
}

TEST_CASE("the secondary key joins hysteresis id and representation tag; a copy keeps origin") {
  KVTPointOfInterest::Properties p;
  p.representationTag = 2;
  p.attributes = kKVTPOIAttributeRequired;
  auto origin = Point(p, 77);
  origin->set_multi_representation_id(4);
  origin->set_classification(POILabelableFeature::kLandmark);
  CHECK(origin->hysteresis_cache_secondary_key() == "77,2");

  KVTPointOfInterest::Properties q;
  q.representationTag = 5;
  // A hysteresis id of 0 means keep the origin's, here 77; the nonzero 8 below replaces it. Both
  // copies swap the second pass, 22, for 30 and leave the other three alone.
  const POILabelableFeature keeps(KVTPointOfInterest::initWithProperties(q), *origin, 30, 0);
  const POILabelableFeature replaces(KVTPointOfInterest::initWithProperties(q), *origin, 30, 8);
  CHECK(keeps.hysteresis_id() == 77);
  CHECK(replaces.hysteresis_id() == 8);
  CHECK(keeps.pass_ids == POILabelableFeature::PassIDs{21, 30, 24, 23});
  CHECK(keeps.multi_representation_id() == 4);
  CHECK(keeps.classification() == POILabelableFeature::kLandmark);
  // The properties are the origin's clone, then overwritten from the new point (not required).
  CHECK_FALSE(keeps.GetLabelPropertiesIsRequired());
}

TEST_CASE("a point's spoken description and render operation reach its feature") {
  auto spoken = KVTx_LQVAccessibilityMetadata::create();
  spoken->setLabelAccessibilityDescription("Lisboa");
  KVTPointOfInterest::Properties p;
  p.extensions = KVTPointOfInterestExtensions::initWithLoggingMetadata(
      nullptr, nullptr, nullptr, nullptr, nullptr, spoken, nullptr);
  p.renderOp = KVTx_LQVCLabelRenderOp::create();
  auto described = Point(std::move(p));
  REQUIRE(described->accessibility_metadata() != nullptr);
  CHECK(described->accessibility_metadata()->label_accessibility_description() == "Lisboa");
  // With a render operation the metadata container is made once and kept.
  KVTx_LQVCMapsMetadataContainer* container = described->GetMapsMetadataContainer();
  CHECK(container != nullptr);
  // The same pointer on the second call shows the container was kept, not made anew.
  CHECK(described->GetMapsMetadataContainer() == container);

  // Without either: no description, and no container however often it is asked.
  auto plain = Point({});
  CHECK(plain->accessibility_metadata() == nullptr);
  CHECK(plain->GetMapsMetadataContainer() == nullptr);
  CHECK(plain->GetMapsMetadataContainer() == nullptr);
}

// Records the features it is told about, in order, so a test can check both how often and for
// which feature it was called. The vector is filled during UpdateLabelProperties itself, so it can
// be read right after the call.
class CountingDelegate final : public LabelableFeature::Delegate {
 public:
  void LabelableFeatureHasChanged(const LabelableFeature* feature) override {
    changed.push_back(feature);
  }
  std::vector<const LabelableFeature*> changed;
};

TEST_CASE("unreported edits stay pending without telling the delegate") {
  LabelableFeature feature;
  CountingDelegate delegate;
  feature.SetDelegate(&delegate);
  // Returning false only suppresses the notification; the bucket value written here remains in the
  // pending copy.
  CHECK_FALSE(feature.UpdateLabelProperties([](LabelProperties* props) {
    props->restriction_bucket = 3;
    return false;
  }));
  CHECK(delegate.changed.empty());
  CHECK(feature.GetLabelPropertiesForLabelingThread().restriction_bucket == 0);
  CHECK(feature.UpdateLabelProperties([](LabelProperties* props) {
    // The pending copy still holds the first edit.
    CHECK(props->restriction_bucket == 3);
    props->is_required = true;
    return true;
  }));
  // Exactly one entry: the first edit reported nothing and the second reported once.
  CHECK(delegate.changed == std::vector<const LabelableFeature*>{&feature});
  // One call adopts both edits together, including the bucket from the edit that reported no
  // change.
  feature.ApplyPendingPropertyChangesOnLabelingThread();
  CHECK(feature.GetLabelPropertiesForLabelingThread().restriction_bucket == 3);
  CHECK(feature.GetLabelPropertiesClone()->is_required);
  // The delegate is declared after the feature and so is destroyed first; clearing it keeps the
  // feature from holding a dangling pointer.
  feature.SetDelegate(nullptr);
}

// Builds a plain feature, not a point, so the preference step of the order does not apply. The
// default center is (0, 0) instead of the unset point, giving equal sort codes of 4070306 unless a
// case passes another center.
std::shared_ptr<LabelableFeature> Ranked(int16_t rank, bool required = false, bool promoted = false,
                                         Point2D center = Point2D(0, 0)) {
  LabelableFeatureValues v;
  v.rank = rank;
  v.is_promoted = promoted;
  v.center = center;
  v.label_properties = std::make_unique<LabelProperties>();
  v.label_properties->is_required = required;
  return std::make_shared<LabelableFeature>(std::move(v));
}

TEST_CASE("the labeling order puts required, then rank, promotion and sort code first") {
  struct Case {
    const char* name;
    std::shared_ptr<LabelableFeature> first, second;
  };
  // Each pair ties on the steps before the one it names, so that step alone decides. In the last
  // row, y = 9 gives 9 * 2017 + 4070306 = 4088459 against 4070306.
  const Case cases[] = {
      {"required over rank", Ranked(0, true), Ranked(100)},
      {"higher rank", Ranked(5), Ranked(-5)},
      {"promoted", Ranked(1, false, true), Ranked(1)},
      {"higher sort code", Ranked(1, false, false, Point2D(0, 9)), Ranked(1, false, false)},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Checking both directions catches a comparison that answers true either way.
    CHECK(CompareByLabelingOrder(*c.first, *c.second));
    CHECK_FALSE(CompareByLabelingOrder(*c.second, *c.first));
  }
  // Equal in every step: the address decides, so exactly one comes first.
  auto a = Ranked(1), b = Ranked(1);
  CHECK(CompareByLabelingOrder(*a, *b) != CompareByLabelingOrder(*b, *a));
  // A feature never precedes itself, which sorting algorithms require of a comparison.
  CHECK_FALSE(CompareByLabelingOrder(*a, *a));
}

}  // namespace labelable_feature_test
