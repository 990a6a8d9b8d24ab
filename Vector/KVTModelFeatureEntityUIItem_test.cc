/*
 * Checks which features get tap items, how their priorities are packed, where taps are delivered
 * and when two items count as one. Small builders make points of interest and lines that differ
 * only in the property under test. Expected priorities appear either as the packed number or as a
 * pair of class and preference.
 */
#include "Vector/KVTLine.h"
#include "Vector/KVTModelFeatureEntityUIItem.h"
#include "Vector/KVTPointFeature.h"
#include "model/tile/KVTPointOfInterest.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <set>

namespace kvt_feature_tap_items_test {

std::shared_ptr<KVTPointOfInterest> Poi(bool clickable, bool injected) {
  KVTPointOfInterest::Properties p;
  p.attributes = clickable ? kKVTPOIAttributeClickable : 0;
  p.clientInjected = injected;
  return KVTPointOfInterest::initWithProperties(std::move(p));
}

// With no preference the metadata stays null, but the imagery coverage attribute is set either
// way, so the cases differ only in the metadata.
std::shared_ptr<KVTLine> ImageryLine(std::optional<int32_t> preference) {
  ZRCRef<ZIDImageryCoverageMetadata> imagery;
  if (preference) {
    imagery = ZIDImageryCoverageMetadata::create();
    imagery->setPreference(*preference);
  }
  return KVTLine::initWithRenderOpInfo(nullptr, {}, 0, 0, 0, nullptr, 0, 0, nullptr,
                                       kKVTLineAttributeImageryCoverage, imagery, {});
}

TEST_CASE("only clickable features that the kit did not inject get tap items") {
  CHECK(KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, true)) == nullptr);
  CHECK(KVTModelFeatureEntityUIItem::itemWithFeature(Poi(false, false)) == nullptr);
  auto poi = KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, false));
  REQUIRE(poi != nullptr);
  CHECK(poi->kind() == KVTModelFeatureItemKind::kPointOfInterest);
  // 139072 is 8000 + 2 x 65536, the base-map class with preference 2.
  CHECK(poi->tapOrdering().tapPriority.value() == 139072);
  CHECK(poi->shouldMoveToEndOnTap());

  auto unclickablePoint =
      KVTPointFeature::initWithRenderOpInfo(nullptr, kvtcore::model::Point2D(1, 2), nullptr);
  CHECK(KVTModelFeatureEntityUIItem::itemWithFeature(unclickablePoint) == nullptr);
  // The same feature object is asked twice, so only the style override can explain the change from
  // no item to an item.
  unclickablePoint->setOverriddenStyleIsClickable(true);
  auto point = KVTModelFeatureEntityUIItem::itemWithFeature(unclickablePoint);
  REQUIRE(point != nullptr);
  CHECK(point->tapOrdering().tapPriority == KVTEntityTapPriority{8000, 1});
}

TEST_CASE("a line's imagery preference sets its tap preference, clamped to 16 bits") {
  struct Case {
    std::optional<int32_t> preference;
    KVTEntityTapPriority priority;
  };
  // Covers a value above the range, one below it, one inside it, and no preference at all, which
  // falls back to the ordinary line priority.
  const Case cases[] = {
      {70000, {7000, 65535}}, {-5, {7000, 0}}, {12, {7000, 12}}, {std::nullopt, {8000, 2}}};
  for (const Case& c : cases) {
    // The -1 only labels the missing preference in a failure message.
    CAPTURE(c.preference.value_or(-1));
    auto item = KVTModelFeatureEntityUIItem::itemWithFeature(ImageryLine(c.preference));
    REQUIRE(item != nullptr);
    CHECK(item->tapOrdering().tapPriority == c.priority);
  }
}

// Overrides the line callback alone; the other callbacks keep their empty defaults, so a misrouted
// tap leaves the count unchanged.
class Delegate : public KVTModelFeatureEntityUIItemDelegate {
 public:
  int lines = 0;
  void lineWasTapped(KVTModelFeatureEntityUIItem&,
                     const std::shared_ptr<platform::foundation::Object>&) override {
    ++lines;
  }
};

TEST_CASE("a tap reaches the delegate's callback of the item's kind, and no other") {
  auto line = KVTModelFeatureEntityUIItem::itemWithFeature(ImageryLine(1));
  auto poi = KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, false));
  auto delegate = std::make_shared<Delegate>();
  line->wasTapped();  // no delegate: nothing
  line->setDelegate(delegate);
  poi->setDelegate(delegate);
  line->wasTapped();
  poi->wasTapped();  // the delegate does not take points of interest
  // Of the three taps only the second counts: the first had no delegate and the third belongs to a
  // point of interest.
  CHECK(delegate->lines == 1);
}

TEST_CASE("items of one feature match and are held once in a tap item set") {
  auto feature = Poi(true, false);
  auto a = KVTModelFeatureEntityUIItem::itemWithFeature(feature);
  auto b = KVTModelFeatureEntityUIItem::itemWithFeature(feature);
  // Built from the same properties but as a separate feature, so it must stay distinct.
  auto other = KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, false));
  CHECK(a->matchesTappableUIItem(*b));
  CHECK(a->hash() == b->hash());
  std::set<std::shared_ptr<KVTModelFeatureEntityUIItem>, TappableItemSetOrdering> set{a, b, other};
  // The two items of the shared feature collapse into one entry, and the separate feature adds the
  // second.
  CHECK(set.size() == 2);
}

}  // namespace kvt_feature_tap_items_test
