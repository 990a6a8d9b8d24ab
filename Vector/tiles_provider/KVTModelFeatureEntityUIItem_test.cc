/*
 * Checks how taps on map features are resolved, by building features, labels and snapshot
 * information in memory and asking for their tap items. The factories first settle whether a
 * feature gets an item and with what priority. The item is then hit-tested against a camera and,
 * once it has a delegate, tapped so that a recording delegate shows which callback ran. Hit tests
 * take the same tap in three forms, a ground square, a pixel rectangle and a screen point, and
 * different kinds of item decide by different ones, so the helpers convert between points and
 * pixels. The last part covers placed labels from a snapshot, descriptions and accessibility
 * focus.
 */
#include "Vector/indoor/render_label.h"
#include "Vector/tiles/KVTArea.h"
#include "Vector/tiles/KVTLine.h"
#include "Vector/tiles/KVTPointFeature.h"
#include "Vector/tiles_provider/KVTLabelSnapshotPOI.h"
#include "Vector/tiles_provider/KVTModelFeatureEntityUIItem.h"
#include "Vector/tiles_provider/feature_tap_items_test_util.h"
#include "model/tile/KVTPointOfInterest.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/vector/camera.h"
#include "schemas/paint_client/client_vector_metadata.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/photo_places/imagery_coverage_metadata.schema.platform.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.platform.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "tiles/KVTRenderOpInfo.h"

#include <doctest/doctest.h>

#include <set>
#include <string>
#include <vector>

namespace kvt_feature_tap_items_test {

std::shared_ptr<KVTPointOfInterest> Poi(bool clickable, bool injected) {
  // Everything not set here keeps its default, so two results differ only in clickability and
  // injection. Each call makes a new object, which is what lets tests treat two calls as two
  // different features.
  KVTPointOfInterest::Properties p;
  p.attributes = clickable ? kKVTPOIAttributeClickable : 0;
  p.clientInjected = injected;
  return KVTPointOfInterest::initWithProperties(std::move(p));
}

std::shared_ptr<KVTLine> ImageryLine(std::optional<int32_t> preference) {
  // Without a preference the reference stays null while the line still carries the imagery
  // coverage attribute. That is the case where an item is made but falls back to the ordinary
  // priority of lines.
  ZRCRef<ZIDImageryCoverageMetadata> imagery;
  if (preference) {
    imagery = ZIDImageryCoverageMetadata::create();
    imagery->setPreference(*preference);
  }
  return KVTLine::initWithRenderOpInfo(nullptr, {}, 0, 0, 0, nullptr, 0, 0, nullptr,
                                       kKVTLineAttributeImageryCoverage, imagery, {});
}

TEST_CASE("only clickable features that the kit did not inject get tap items") {
  // This point of interest is clickable, so only the injected flag can be what denies it an item.
  // The next check turns both flags off, which leaves clickability as the only reason.
  CHECK(KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, true)) == nullptr);
  CHECK(KVTModelFeatureEntityUIItem::itemWithFeature(Poi(false, false)) == nullptr);
  auto poi = KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, false));
  REQUIRE(poi != nullptr);
  CHECK(poi->kind() == KVTModelFeatureItemKind::kPointOfInterest);
  // 139072 is 8000 + 2 x 65536, so a point of interest ranks with lines and areas and above a
  // point feature, whose preference is 1.
  CHECK(poi->tapOrdering().tapPriority.value() == 139072);
  CHECK(poi->shouldMoveToEndOnTap());

  auto unclickablePoint =
      KVTPointFeature::initWithRenderOpInfo(nullptr, kvtcore::model::Point2D(1, 2), nullptr);
  CHECK(KVTModelFeatureEntityUIItem::itemWithFeature(unclickablePoint) == nullptr);
  // The same object is asked again after the override, so the changed answer comes from the
  // feature's current clickability and from nothing else about it.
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
  // 70000 is above the 16-bit range and becomes 65535, -5 becomes 0, and 12 passes unchanged.
  // Without the clamp, 70000 would spill into the class half of the priority or wrap round. A line
  // without a preference leaves class 7000 altogether and gets class 8000 with preference 2.
  const Case cases[] = {
      {70000, {7000, 65535}}, {-5, {7000, 0}}, {12, {7000, 12}}, {std::nullopt, {8000, 2}}};
  for (const Case& c : cases) {
    // The -1 only labels a failure message for the case without a preference; it is never passed
    // to the line.
    CAPTURE(c.preference.value_or(-1));
    auto item = KVTModelFeatureEntityUIItem::itemWithFeature(ImageryLine(c.preference));
    REQUIRE(item != nullptr);
    CHECK(item->tapOrdering().tapPriority == c.priority);
  }
}

class Delegate : public KVTModelFeatureEntityUIItemDelegate {
 public:
  int lines = 0;
  // Only the line callback is overridden. Taps of other kinds land in the empty bodies of the base
  // class, so they must leave the count alone.
  void entityUIItemLineWasTapped(KVTModelFeatureEntityUIItem&,
                                 const std::shared_ptr<platform::foundation::Object>&) override {
    ++lines;
  }
};

TEST_CASE("a tap reaches the delegate's callback of the item's kind, and no other") {
  auto line = KVTModelFeatureEntityUIItem::itemWithFeature(ImageryLine(1));
  auto poi = KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, false));
  // The items keep only a weak reference to their delegate, so this local pointer is what keeps it
  // alive through the taps below.
  auto delegate = std::make_shared<Delegate>();
  line->wasTapped();  // no delegate: nothing
  line->setDelegate(delegate);
  poi->setDelegate(delegate);
  line->wasTapped();
  poi->wasTapped();  // the delegate does not take points of interest
  // Three taps are sent but one counts: the first came before a delegate was set, and the last
  // went to the point of interest callback.
  CHECK(delegate->lines == 1);
}

TEST_CASE("items of one feature match and are held once in a tap item set") {
  auto feature = Poi(true, false);
  auto a = KVTModelFeatureEntityUIItem::itemWithFeature(feature);
  auto b = KVTModelFeatureEntityUIItem::itemWithFeature(feature);
  auto other = KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, false));
  CHECK(a->matchesTappableUIItem(*b));
  // Items that match must also hash alike, or a hashed container would hold one feature twice.
  CHECK(a->hash() == b->hash());
  // The items a and b are separate objects at different addresses, so plain pointer ordering would
  // keep three entries. The ordering asks for a match before it compares addresses, so b counts as
  // a duplicate of a and two entries remain.
  std::set<std::shared_ptr<KVTModelFeatureEntityUIItem>, TappableItemSetOrdering> set{a, b, other};
  CHECK(set.size() == 2);
}

// ----- Fixtures for hit tests, labels and snapshots

using kvtcore::model::Point2D;
using kvtcore::model::Rectangle2f;
using kvtcore::model::WrappedFrustum2D;
using Info = kvtcore::vector::LabelSnapshot::LabelSnapshotInfo;

// A camera looking straight down at the origin of an 800 x 600-point screen.
struct View {
  // The render target is sized in pixels while the screen is described in points: at a screen
  // scale of 3 the 800 x 600 points become 2400 x 1800 pixels. Tests in points therefore keep
  // their numbers at any scale.
  explicit View(float screenScale = 1, double tilt = 0)
      : target(kvtcore::renderer::testing::Make<kvtcore::renderer::RenderTarget>(
            static_cast<int32_t>(800 * screenScale), static_cast<int32_t>(600 * screenScale),
            screenScale, 1.0f)),
        camera(kvtcore::renderer::testing::Make<kvtcore::vector::Camera>(
            target, kvtcore::vector::CameraPosition(Point2D(0, 0), 15, tilt, 0, 0, 0,
                                                    0.5235987901687622, 0, 0))) {}
  // The tap's point on screen (points) for a ground point.
  platform::coregraphics::Point PointOf(const Point2D& ground) const {
    const auto pt = camera->GetScreenCoordinatesPt(ground);
    return {pt.x, pt.y};
  }
  // A tap rectangle of `side` pixels centred on the screen point (points).
  platform::coregraphics::Rect RectAt(platform::coregraphics::Point pt, double side = 2) const {
    // The centre comes in points and the side in pixels, so only the centre is multiplied. With a
    // render scale of 3, the point (400, 300) and side 2 give a rectangle from (1199, 899) to
    // (1201, 901).
    const double s = camera->render_scale();
    return {{pt.x * s - side / 2, pt.y * s - side / 2}, {side, side}};
  }

  // The target must stay declared before the camera: members are initialised in declaration order,
  // and the camera is built from the target.
  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> target;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera;
};

WrappedFrustum2D SquareAround(const Point2D& p, int32_t r) {
  // The corners go row by row, lower y first and lower x first within a row, and not round the
  // perimeter. The half side r is in map units, not in pixels.
  return WrappedFrustum2D(Point2D(p.x() - r, p.y() - r), Point2D(p.x() + r, p.y() - r),
                          Point2D(p.x() - r, p.y() + r), Point2D(p.x() + r, p.y() + r));
}

// A render label that is hit inside one screen rectangle and shows a point of interest.
class StandInLabel : public kvtcore::vector::RenderLabel {
 public:
  StandInLabel(Rectangle2f hitArea, std::shared_ptr<kvtcore::vector::LabelableFeature> feature)
      : hitArea_(hitArea), feature_(std::move(feature)) {}
  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override { return {}; }
  // Gives out a pointer that the label still owns, and null when it was built without a feature.
  // An item made with this label takes its z ordering and rank from here.
  const kvtcore::vector::LabelableFeature* labelable_feature() const override {
    return feature_.get();
  }
  bool IsHitByTap(const Rectangle2f& rectangle) const override {
    return hitArea_.IntersectsRectangle(rectangle);
  }
  void set_ghosted(bool) override {}

 private:
  Rectangle2f hitArea_;
  std::shared_ptr<kvtcore::vector::LabelableFeature> feature_;
};

std::shared_ptr<kvtcore::vector::POILabelableFeature>
LabelableOf(std::shared_ptr<KVTPointOfInterest> poi) {
  return std::make_shared<kvtcore::vector::POILabelableFeature>(
      std::move(poi), nullptr, kvtcore::vector::IndoorLevelIDs{}, nullptr, nullptr,
      kvtcore::vector::POILabelableFeature::PassIDs{}, nullptr, 0, 0);
}

// A clickable point of interest with a z ordering of its own.
std::shared_ptr<KVTPointOfInterest> OrderedPoi(int32_t zGrade, uint32_t zWithinGrade,
                                               int16_t rank) {
  KVTPointOfInterest::Properties p;
  p.attributes = kKVTPOIAttributeClickable;
  p.rank = rank;
  // The z grade and the order within it travel in the render op info, whereas the rank is a
  // property of the point of interest itself. Tests use different numbers for each so that a
  // mixed-up source shows.
  p.renderOpInfo = KVTRenderOpInfo::initWithFeatureMetadata(nullptr, nullptr, std::nullopt, zGrade,
                                                            zWithinGrade, 0, 0, nullptr);
  return KVTPointOfInterest::initWithProperties(std::move(p));
}

using kvt_feature_tap_items_testing::CalloutFeature;

// Snapshot information of a placed label named by a feature (so clickable) unless told not to.
Info LabelInfo(bool named = true, bool searchResult = false) {
  Info info;
  // Each call builds a metadata object of its own, so the results of two calls never compare equal
  // even with identical values. A test that needs equal information has to copy one result.
  info.metadata =
      named ? kvt_feature_tap_items_testing::NamedFeatureMetadata(7, 11, "Cafe", searchResult)
            : KVTx_LQVCMapsMetadataContainer::create();
  // The identifier does not fit in 32 bits, so a key built from a narrowed copy of it would come
  // out with different digits.
  info.label_id = 12345678901234ull;
  // One box of 10 x 10 label units, small enough that the minimum tappable square, and not the
  // label's own box, decides where a tap lands.
  info.element_boxes = {Rectangle2f(-5, -5, 5, 5)};
  info.z_grade = 3;
  info.z_within_grade = 4;
  info.rank = 5;
  return info;
}

TEST_CASE("a callout gets a tap item that stays in place and reports the callout") {
  auto feature = std::make_shared<CalloutFeature>();
  auto item = KVTModelFeatureEntityUIItem::itemWithFeature(feature);
  REQUIRE(item != nullptr);
  CHECK(item->kind() == KVTModelFeatureItemKind::kCallout);
  CHECK(item->tapOrdering().tapPriority.value() == 56000);
  // Staying in place keeps a callout ahead on repeated taps, whereas the other kinds move to the
  // end of the queue so that the next tap can reach what lies beneath.
  CHECK_FALSE(item->shouldMoveToEndOnTap());
  CHECK(std::string(item->objectClass().name) == "KVTCalloutEntityUIItem");
}

class Recorder : public KVTModelFeatureEntityUIItemDelegate {
 public:
  std::vector<std::string> calls;
  void entityUIItemPointOfInterestWasTapped(
      KVTModelFeatureEntityUIItem&, const std::shared_ptr<platform::foundation::Object>&) override {
    calls.push_back("poi");
  }
  void
  entityUIItemCalloutWasTapped(KVTModelFeatureEntityUIItem&,
                               const std::shared_ptr<platform::foundation::Object>& f) override {
    // The text also tells whether the feature came along, so a callback run with a null feature
    // fails the comparison instead of passing unnoticed.
    calls.push_back(f ? "callout" : "callout without feature");
  }
  void entityUIItemLineWasTapped(KVTModelFeatureEntityUIItem&,
                                 const std::shared_ptr<platform::foundation::Object>&) override {
    calls.push_back("line");
  }
  void entityUIItemAreaWasTapped(KVTModelFeatureEntityUIItem&,
                                 const std::shared_ptr<platform::foundation::Object>&) override {
    calls.push_back("area");
  }
};

std::shared_ptr<KVTArea> Area(std::vector<Point2D> vertices, std::vector<int32_t> indices,
                              bool clickable = true) {
  kvtcore::model::IndexedTriangleList2D mesh(std::move(vertices), std::move(indices));
  std::vector<uint16_t> edges;
  return KVTArea::initWithRenderOpInfo(nullptr, kKVTFeatureIDInvalid, nullptr, mesh, edges, nullptr,
                                       clickable ? kKVTAreaAttributeClickable : 0, nullptr);
}

// A square ring from -1000 to 1000 around a hole from -300 to 300, in eight triangles.
std::shared_ptr<KVTArea> Ring() {
  // Vertices 0 to 3 are the outer corners and 4 to 7 the hole's corners in the same order. Each
  // pair of triangles fills the band between one outer side and the hole side facing it; 0, 1, 5
  // and 0, 5, 4 fill the lowest one. No triangle covers the centre.
  return Area({{-1000, -1000},
               {1000, -1000},
               {1000, 1000},
               {-1000, 1000},
               {-300, -300},
               {300, -300},
               {300, 300},
               {-300, 300}},
              {0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7});
}

TEST_CASE("each kind reports its tap through its own callback; a bare delegate takes none") {
  struct Case {
    const char* name;
    std::shared_ptr<KVTModelFeatureEntityUIItem> item;
    std::vector<std::string> calls;
  };
  // A placed label is a point of interest as far as the delegate can tell: it has a kind of its
  // own but reports through the same callback.
  const Case cases[] = {
      {"point of interest",
       KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, false)),
       {"poi"}},
      {"callout",
       KVTModelFeatureEntityUIItem::itemWithFeature(std::make_shared<CalloutFeature>()),
       {"callout"}},
      {"line", KVTModelFeatureEntityUIItem::itemWithFeature(ImageryLine(1)), {"line"}},
      {"area", KVTModelFeatureEntityUIItem::itemWithFeature(Ring()), {"area"}},
      {"placed label", KVTModelFeatureEntityUIItem::itemWithSnapshot(LabelInfo(), 0), {"poi"}},
  };
  auto bare = std::make_shared<KVTModelFeatureEntityUIItemDelegate>();
  for (const Case& c : cases) {
    CAPTURE(c.name);
    REQUIRE(c.item != nullptr);
    c.item->setDelegate(bare);
    c.item->wasTapped();  // no optional method: nothing to call
    // A new recorder for each case starts with an empty list, so the comparison below sees this
    // item's calls alone. It lives only until the end of the pass, as the item does not own it.
    auto recorder = std::make_shared<Recorder>();
    c.item->setDelegate(recorder);
    c.item->wasTapped();
    CHECK(recorder->calls == c.calls);
  }
}

TEST_CASE("an area is hit inside its triangles, not in a hole, beside it or above the horizon") {
  View view;
  auto item = KVTModelFeatureEntityUIItem::itemWithFeature(Ring());
  REQUIRE(item != nullptr);
  struct Case {
    Point2D ground;
    bool hit;
  };
  // The first two points lie in the band between 300 and 1000 from the centre. The next two are in
  // the hole, inside the area's bounds but in no triangle, and the last is outside the bounds, so
  // a test of the bounds alone would wrongly accept the third and fourth.
  const Case cases[] = {{{600, 0}, true},
                        {{-700, 800}, true},
                        {{0, 0}, false},
                        {{100, -100}, false},
                        {{1500, 0}, false}};
  for (const Case& c : cases) {
    CAPTURE(c.ground.x());
    CAPTURE(c.ground.y());
    const auto pt = view.PointOf(c.ground);
    CHECK(item->isHitByTap(SquareAround(c.ground, 20), view.RectAt(pt), pt, *view.camera) == c.hit);
  }
  const kvtcore::model::Rectangle2D& bounds = item->getAreaIndexedTriangleListBounds();
  // The bounds span the outer ring and ignore the hole, which is why they can only rule a tap out
  // and never confirm one.
  CHECK(bounds == kvtcore::model::Rectangle2D(-1000, -1000, 1000, 1000));

  SUBCASE("a tap above the horizon misses even with the area under the tap square") {
    View tilted(1, 1.4);
    // Starts as true so that the check below proves the camera itself cleared it. If the point
    // (400, 0) did meet the ground, the miss that follows would say nothing about the horizon.
    bool onGround = true;
    tilted.camera->GetGroundPlaneCoordinatesPt({400, 0}, &onGround);
    REQUIRE_FALSE(onGround);
    // The square reaches 2000 either way and covers the whole ring, so only the missing ground
    // point can turn this tap down.
    CHECK_FALSE(item->isHitByTap(SquareAround({0, 0}, 2000), tilted.RectAt({400, 0}), {400, 0},
                                 *tilted.camera));
  }
}

TEST_CASE("a point feature is hit within its click radius, and never with radius 0") {
  View view;
  auto feature = KVTPointFeature::initWithRenderOpInfo(nullptr, Point2D(0, 0), nullptr);
  feature->setOverriddenStyleIsClickable(true);
  auto item = KVTModelFeatureEntityUIItem::itemWithFeature(feature);
  REQUIRE(item != nullptr);
  const auto centre = view.PointOf({0, 0});
  const platform::coregraphics::Point near{centre.x + 5, centre.y};
  // The tap is exactly on the feature, so the miss comes from the radius, which is 0 until it is
  // set.
  CHECK_FALSE(
      item->isHitByTap(SquareAround({0, 0}, 10), view.RectAt(centre), centre, *view.camera));
  // The radius is set on the feature after its item was made, and the item must follow it. With
  // radius 10, the tap 5 points away hits and the one 15 points away misses.
  feature->setClickRadius(10);
  CHECK(item->isHitByTap(SquareAround({0, 0}, 10), view.RectAt(near), near, *view.camera));
  const platform::coregraphics::Point far{centre.x + 15, centre.y};
  CHECK_FALSE(item->isHitByTap(SquareAround({0, 0}, 10), view.RectAt(far), far, *view.camera));
}

TEST_CASE("a point of interest with a render label is hit where its label is, ordered by it") {
  View view;
  auto poi = OrderedPoi(1, 2, 3);
  // The label shows a different point of interest from the item's feature, ordered 7, 8, 9 against
  // 1, 2, 3, so the checks can tell which of the two supplied the ordering.
  auto label = std::make_shared<StandInLabel>(Rectangle2f(100, 100, 120, 120),
                                              LabelableOf(OrderedPoi(7, 8, 9)));
  auto item = KVTModelFeatureEntityUIItem::itemWithFeature(poi, label);
  REQUIRE(item != nullptr);
  CHECK(item->tapOrdering().zOrder == std::pair<int32_t, uint32_t>{7, 8});
  CHECK(item->tapOrdering().rank == 9);
  // The ground square and the screen point are the same in both taps; only the pixel rectangle
  // moves, from inside the label's 100 to 120 square to outside it. This shows that the label
  // alone decides.
  CHECK(item->isHitByTap(SquareAround({0, 0}, 10), {{105, 105}, {4, 4}}, {0, 0}, *view.camera));
  CHECK_FALSE(item->isHitByTap(SquareAround({0, 0}, 10), {{10, 10}, {4, 4}}, {0, 0}, *view.camera));

  SUBCASE("a tap ordering given with the feature is the item's, label or not") {
    KVTEntityTapOrdering given;
    given.zOrder = {40, 41};
    given.rank = 42;
    // Runs with and without the label because the two would otherwise lead to different orderings.
    // The given 40, 41 and 42 must win over both sources.
    for (const auto& with : {std::shared_ptr<kvtcore::vector::RenderLabel>(label),
                             std::shared_ptr<kvtcore::vector::RenderLabel>()}) {
      auto ordered = KVTModelFeatureEntityUIItem::initWithFeature(
          KVTModelFeatureItemKind::kPointOfInterest, poi, with, given);
      CHECK(ordered->tapOrdering().zOrder == std::pair<int32_t, uint32_t>{40, 41});
      CHECK(ordered->tapOrdering().rank == 42);
      CHECK(ordered->label() == with);
    }
  }
  SUBCASE("without a label the feature orders it, and nothing hits it") {
    auto plain = KVTModelFeatureEntityUIItem::itemWithFeature(poi);
    CHECK(plain->tapOrdering().zOrder == std::pair<int32_t, uint32_t>{1, 2});
    CHECK(plain->tapOrdering().rank == 3);
    // This is the rectangle that hit the labelled item above, so the missing label is what makes
    // it miss.
    CHECK_FALSE(
        plain->isHitByTap(SquareAround({0, 0}, 10), {{105, 105}, {4, 4}}, {0, 0}, *view.camera));
  }
}

TEST_CASE("items are equal only with the same label, feature and snapshot information") {
  auto poi = Poi(true, false);
  auto label = std::make_shared<StandInLabel>(Rectangle2f(0, 0, 1, 1), nullptr);
  auto a = KVTModelFeatureEntityUIItem::itemWithFeature(poi, label);
  auto b = KVTModelFeatureEntityUIItem::itemWithFeature(poi, label);
  // This label has the same hit area as the first but is another object, so labels are compared by
  // identity and not by content.
  auto otherLabel = KVTModelFeatureEntityUIItem::itemWithFeature(
      poi, std::make_shared<StandInLabel>(Rectangle2f(0, 0, 1, 1), nullptr));
  auto base =
      KVTModelFeatureEntityUIItem::initWithFeature(KVTModelFeatureItemKind::kFeature, poi, label);
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  CHECK_FALSE(a->isEqual(otherLabel.get()));
  // The base class is an ancestor of every item class.
  CHECK(a->isEqual(base.get()));
  // Equality has to hold in both directions even though the two items have different kinds, or the
  // result would depend on which one is asked.
  CHECK(base->isEqual(a.get()));

  const Info info = LabelInfo();
  auto placed = KVTModelFeatureEntityUIItem::itemWithSnapshot(info, 0);
  REQUIRE(placed != nullptr);
  // The item points to the copy held by its own point of interest and not to the caller's
  // information, so the caller's may go away before the item does.
  CHECK(placed->snapshotInfo() != &info);
  CHECK(*placed->snapshotInfo() == info);
  CHECK_FALSE(placed->isEqual(a.get()));
  CHECK(placed->isEqual(placed.get()));
}

TEST_CASE("a placed label's priority and order come from its snapshot") {
  struct Case {
    const char* name;
    Info info;
    std::optional<uint32_t> priority;  // none: no item
  };
  // A search result gets 24000, which is class 24000 with preference 0. As one number that is
  // below 139072, because the preference weighs more there, so priorities must be compared by
  // class first and not by this value.
  const Case cases[] = {
      {"named feature", LabelInfo(), 139072},
      {"search result", LabelInfo(true, true), 24000},
      {"no feature", LabelInfo(false), std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto item = KVTModelFeatureEntityUIItem::itemWithSnapshot(c.info, 1);
    REQUIRE((item != nullptr) == c.priority.has_value());
    // A null item has already been confirmed as expected here, so the case is done and there is
    // nothing to dereference.
    if (!item) continue;
    CHECK(item->tapOrdering().tapPriority.value() == *c.priority);
    CHECK(item->tapOrdering().zOrder == std::pair<int32_t, uint32_t>{3, 4});
    CHECK(item->tapOrdering().rank == 5);
    CHECK(item->pointLabelScalingBehavior() == 1);
    CHECK(item->label() == nullptr);
  }
}

TEST_CASE("the snapshot's point of interest carries the label's name, key and feature") {
  const Info info = LabelInfo();
  auto poi = KVTLabelSnapshotPOI::initWithLabelSnapshotInfo(info);
  CHECK(poi->name() == "Cafe");
  // The key is the label's identifier written in decimal.
  CHECK(poi->dedupingKey() == "12345678901234");
  CHECK(poi->serverID().fprint == 11);
  CHECK(poi->fullFeatureID().cellID == 7);
  CHECK(poi->clickability());
  CHECK(poi->snapshotInfoRef() == info);
  // -1 stands for no representation tag: this metadata has no label interactivity part to take one
  // from.
  CHECK(poi->representationTag() == -1);
  CHECK(poi->type() == 7);
}

TEST_CASE("a snapshot point of interest is clickable when its metadata names something to show") {
  using Ext = KVTx_LQVCMetadataExtensions;
  auto labeler = [](auto&& configure) {
    auto metadata = KVTx_ZJRLLabelInteractivityMetadata::create();
    configure(*metadata);
    return metadata;
  };
  struct Case {
    const char* name;
    const KVTx_ZRCExtensionDescriptor* extension;
    ZRCRef<KVTx_ZRCMessage> value;
    bool clickable;
  };
  auto imagery = ZIDImageryCoverageMetadata::create();
  auto withPlacemark = labeler([](KVTx_ZJRLLabelInteractivityMetadata& m) {
    m.setPlacemarkMetadata(KVTx_ZJRLPlacemarkMetadata::create());
  });
  // Being a placeholder names nothing to show, so these values must not make the label clickable
  // by themselves. They are set to distinct numbers so that they can be read back after the loop.
  auto withoutPlacemark = labeler([](KVTx_ZJRLLabelInteractivityMetadata& m) {
    m.setIsPlaceholder(true);
    m.setPlaceholderId(99);
    m.setRepresentationTag(4);
  });
  const Case cases[] = {
      {"nothing", nullptr, nullptr, false},
      {"imagery", Ext::imageryMetadata(), imagery, true},
      {"placemark", Ext::labelInteractivityMetadata(), withPlacemark, true},
      {"placeholder only", Ext::labelInteractivityMetadata(), withoutPlacemark, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Info info = LabelInfo(false);
    // The metadata belongs to this pass alone, so an extension set for one case cannot carry over
    // into the next. The first case sets none and tests an empty container.
    if (c.extension) info.metadata->setExtension(c.extension, ZRCExtensionValue::ofObject(c.value));
    auto poi = KVTLabelSnapshotPOI::initWithLabelSnapshotInfo(info);
    CHECK(poi->clickability() == c.clickable);
    // The factory must agree with the point of interest's own clickability; otherwise a label
    // could be tappable without anything to show, or the reverse.
    CHECK((KVTModelFeatureEntityUIItem::itemWithSnapshot(info, 0) != nullptr) == c.clickable);
  }
  Info info = LabelInfo(false);
  info.metadata->setExtension(Ext::labelInteractivityMetadata(),
                              ZRCExtensionValue::ofObject(withoutPlacemark));
  auto poi = KVTLabelSnapshotPOI::initWithLabelSnapshotInfo(info);
  // Placeholder details are read even though the label is not clickable. The server identifier
  // stays invalid because the metadata names no feature.
  CHECK(poi->isPlaceholder());
  CHECK(poi->placeholderId() == 99);
  CHECK(poi->representationTag() == 4);
  CHECK_FALSE(KVTFeatureIDIsValid(poi->serverID()));
}

TEST_CASE(
    "copies of snapshot information are equal and hash alike; separately built ones are not") {
  const Info info = LabelInfo();
  Info copy = info;
  // The copy shares the metadata object of the original, and that sharing is what makes them
  // equal. Changing a single plain value of the copy is then enough to end it.
  CHECK(copy == info);
  CHECK(copy.Hash() == info.Hash());
  copy.splatted = true;
  CHECK_FALSE(copy == info);
  // Same values, but a metadata object of its own: another label as far as taps go.
  CHECK_FALSE(LabelInfo() == info);
}

TEST_CASE("a placed point label is tappable within a 44-point square on a 3x screen") {
  View view(3);
  auto item = KVTModelFeatureEntityUIItem::itemWithSnapshot(LabelInfo(), 0);
  REQUIRE(item != nullptr);
  const auto centre = view.PointOf({0, 0});
  // The hit test takes its rectangle in pixels, so the centre is scaled from points by 3 here. 44
  // points are 132 pixels on this screen.
  const double cx = centre.x * 3, cy = centre.y * 3;
  struct Case {
    double dx, dy;
    bool hit;
  };
  // Half of 132 pixels is 66: the square's edge is inside, a pixel past it is not.
  const Case cases[] = {{0, 0, true},   {65.5, 0, true}, {0, -65.5, true}, {65.5, 65.5, true},
                        {67, 0, false}, {0, 67, false},  {-67, -67, false}};
  for (const Case& c : cases) {
    CAPTURE(c.dx);
    CAPTURE(c.dy);
    // The tap covers one pixel either way from its centre. At 65.5 it spans 64.5 to 66.5 and
    // overlaps the edge at 66; at 67 it spans 66 to 68 and shares no area with the square. The hit
    // at (65.5, 65.5) shows that the tappable shape is a square, as that corner is about 93 pixels
    // from the centre.
    const platform::coregraphics::Rect tap{{cx + c.dx - 1, cy + c.dy - 1}, {2, 2}};
    CHECK(item->isHitByTap(SquareAround({0, 0}, 10), tap, centre, *view.camera) == c.hit);
  }
  SUBCASE("a label of scale 0 has no tappable bounds") {
    CHECK(item->getTappableBoundsForCamera(*view.camera, {0, 0}, 0, std::nullopt).empty());
    CHECK(item->getTappableBoundsForCamera(*view.camera, {0, 0}, 1, std::nullopt).size() == 1);
  }
}

TEST_CASE("a large placed label keeps its own bounds, turned and moved to its anchor") {
  View view;
  Info info = LabelInfo();
  info.element_boxes = {Rectangle2f(-100, -10, 100, 10)};
  auto item = KVTModelFeatureEntityUIItem::itemWithSnapshot(info, 0);
  REQUIRE(item != nullptr);
  kvtcore::math::Matrix4f quarterTurn = kvtcore::math::Matrix4f::Identity();
  // Clearing the diagonal and setting these two terms maps (x, y) to (-y, x), so the corner (100,
  // 10) goes to (-10, 100).
  quarterTurn(0, 0) = 0;
  quarterTurn(1, 1) = 0;
  quarterTurn(0, 1) = -1;
  quarterTurn(1, 0) = 1;
  const auto straight = item->getTappableBoundsForCamera(*view.camera, {400, 300}, 1, std::nullopt);
  REQUIRE(straight.size() == 1);
  // 20 high grows to the 44 square's height; 200 wide holds it.
  CHECK(straight[0] == Rectangle2f(300, 278, 500, 322));
  const auto turned = item->getTappableBoundsForCamera(*view.camera, {400, 300}, 1, quarterTurn);
  REQUIRE(turned.size() == 1);
  // The turn swaps the sides: the 200 now runs vertically, from 200 to 400, and the 20 grown to 44
  // runs from 378 to 422 across. The anchor is added after the turn, or the rectangle would swing
  // round the screen's origin.
  CHECK(turned[0] == Rectangle2f(378, 200, 422, 400));
}

TEST_CASE("a point of interest item describes its place, title and feature") {
  KVTPointOfInterest::Properties p;
  p.attributes = kKVTPOIAttributeClickable;
  p.name = "Two\nlines";
  p.location = KVTPoint2DMakeWithLatLong(10, 20);
  auto item = KVTModelFeatureEntityUIItem::itemWithFeature(
      KVTPointOfInterest::initWithProperties(std::move(p)));
  REQUIRE(item != nullptr);
  const std::string text = item->description();
  CHECK(text.starts_with("<KVTPointOfInterestUIItem[0x"));
  CAPTURE(text);
  // Latitude 10 comes back slightly below 10 after its conversion to map coordinates, so only the
  // leading digits are compared.
  CHECK(text.find("]: @(9.99999") != std::string::npos);
  // The line break in the name appears as a backslash and an n, which keeps the description on one
  // line.
  CHECK(text.find(")Two\\nlines <KVTPointOfInterest") != std::string::npos);
  CHECK(text.ends_with(">>"));

  auto line = KVTModelFeatureEntityUIItem::itemWithFeature(ImageryLine(1));
  CHECK(line->description().starts_with("<KVTLineEntityUIItem[0x"));
  // With no coordinate or title for a line, the feature's own description follows the header
  // directly.
  CHECK(line->description().find("]: <") != std::string::npos);
}

}  // namespace kvt_feature_tap_items_test

namespace kvt_feature_tap_items_test {

// Remembers which element it was last told has the focus.
class FocusContainer : public KVTAccessibilityContainer {
 public:
  void accessibilityElementDidBecomeFocused(
      const std::shared_ptr<KVTEntityAccessibleUIItem>& element) override {
    // Keeps the element itself and not just a flag, so a test can check that the item passed on is
    // the one that got the focus.
    focused = element;
  }
  void
  accessibilityElementDidLoseFocus(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {
    focused = nullptr;
  }
  platform::coregraphics::Rect accessibilityFrameForRect(const kvtcore::model::Point2D&,
                                                         const kvtcore::model::Point2D&) override {
    return {};
  }
  platform::coregraphics::Rect accessibilityFrameForPoint(const kvtcore::model::Point2D&) override {
    return {};
  }
  platform::coregraphics::Rect
  accessibilityFrameForPoints(const std::vector<kvtcore::model::Point2D>&) override {
    return {};
  }
  std::shared_ptr<KVTEntityAccessibleUIItem> focused;
};

TEST_CASE("a feature item says nothing to accessibility until shown, and reports its focus") {
  auto item = KVTModelFeatureEntityUIItem::itemWithFeature(Poi(true, false));
  REQUIRE(item != nullptr);
  CHECK_FALSE(item->isAccessibilityElement());
  CHECK_FALSE(item->accessibilityIdentifier().has_value());
  CHECK_FALSE(item->accessibilityLabel().has_value());
  CHECK_FALSE(item->accessibilityValue().has_value());
  CHECK(item->accessibilityTraits() == 0);
  // An empty frame: a map never offers the item before its label places it.
  CHECK(item->accessibilityFrame().size.width == 0);

  auto container = std::make_shared<FocusContainer>();
  // Without a container the call must do nothing, as focus can be reported before the item belongs
  // to one.
  item->accessibilityElementDidBecomeFocused();  // no container yet: nobody to tell
  item->setAccessibilityContainer(container);
  item->accessibilityElementDidBecomeFocused();
  // The item has several base classes, so both sides are compared as the accessible base that the
  // container stores.
  CHECK(container->focused == std::static_pointer_cast<KVTEntityAccessibleUIItem>(item));
  item->accessibilityElementDidLoseFocus();
  CHECK(container->focused == nullptr);
}

}  // namespace kvt_feature_tap_items_test
