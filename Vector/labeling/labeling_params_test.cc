/*
 * Checks LabelingParams and KVTCompareCameraPositions with real cameras, features and labels
 * instead of mocks. The geometric cases place everything around one world point and compare ground
 * boxes with screen regions seen through a camera set directly in the parameters. The bucket cases
 * keep their own pointer to a restriction that the parameters also hold, so they can act through
 * the parameters and then read the reserved and waiting lists. Moving the camera there means
 * replacing params.camera and then calling UpdateBuckets, since the lists are sorted anew only by
 * that call.
 */
#include "Vector/base/label_provider.h"
#include "Vector/labeling/labeling_params.h"
#include "Vector/labels/render_label_test_util.h"
#include "Vector/labels/render_point_label.h"
#include "Vector/labels/view_label_camera.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "tiles/label_source.h"
#include "model/geometry/rectangle2d.h"
#include "model/geometry/rectangle2f.h"
#include "model/tile/KVTPointOfInterest.h"
#include "renderer/render_target.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <doctest/doctest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace kvtcore::vector::labeling_params_test {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;
using model::Point2D;

// 2^20 = 1,048,576 world units on both axes, so that the offsets used below, down to -100,000,
// still give positive coordinates.
constexpr int32_t kCenter = 1 << 20;

// 800 x 600 pixels at scale 2 (400 x 300 points), looking straight down at `target`.
reffed_ptr<Camera> MakeCamera(Point2D target, double tilt = 0) {
  reffed_ptr<renderer::RenderTarget> render_target(new renderer::RenderTarget(800, 600, 2, 1),
                                                   kAdoptReference);
  const CameraPosition position(target, 15, tilt, 0, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<Camera>(new Camera(render_target, position), kAdoptReference);
}

// A point of interest with the given identifier and, when given, one position.
std::shared_ptr<LabelableFeature> Poi(KVTFeatureID id, std::optional<Point2D> position) {
  KVTPointOfInterest::Properties p;
  p.serverID = id;
  // Without a position the list stays empty, which gives the feature that has a valid identifier
  // but cannot be reserved.
  if (position.has_value()) {
    model::AbsolutePosition absolute;
    absolute.position = *position;
    p.absolutePositions.push_back(absolute);
  }
  return std::make_shared<POILabelableFeature>(KVTPointOfInterest::initWithProperties(std::move(p)),
                                               nullptr, IndoorLevelIDs(), nullptr, nullptr,
                                               POILabelableFeature::PassIDs{}, nullptr, 0, 0);
}

// Each call builds a new object, so two calls with the same fprint give distinct pointers that
// share one identifier.
std::shared_ptr<LabelableFeature> PoiAt(uint64_t fprint, int32_t dx) {
  return Poi(KVTFeatureIDMake(7, fprint), Point2D(kCenter + dx, kCenter));
}

std::shared_ptr<model::Collidable2D> Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return std::make_shared<model::Rectangle2D>(Point2D(x0, y0), Point2D(x1, y1));
}

TEST_CASE("exclusions apply to their own source, else to the null source's entry") {
  const auto mine = std::make_shared<LabelSource>("mine", false);
  const auto other = std::make_shared<LabelSource>("other", false);
  // The first point lies only in the 0 to 20 box and the second only in the 100 to 120 box, so
  // each answer shows which entry was consulted.
  const Point2D inside_a(10, 10);
  const Point2D inside_b(110, 110);

  LabelingParams params;
  // With no entries at all, even the null source has nothing to fall back on, and nothing is
  // excluded.
  CHECK_FALSE(params.IsExcluded(inside_a, nullptr));
  CHECK_FALSE(params.IsExcluded(inside_a, mine));
  CHECK(params.GetExclusionsForSource(nullptr) == nullptr);

  params.PopulateExcludedRegions({{nullptr, Box(0, 0, 20, 20)}, {mine, Box(100, 100, 120, 120)}});
  CHECK(params.IsExcluded(inside_a, other));
  CHECK(params.IsExcluded(inside_a, nullptr));
  CHECK_FALSE(params.IsExcluded(inside_b, other));
  // A source with an entry of its own is tested against that entry only.
  CHECK(params.IsExcluded(inside_b, mine));
  CHECK_FALSE(params.IsExcluded(inside_a, mine));

  // Populating again replaces every earlier region.
  params.PopulateExcludedRegions({{mine, Box(100, 100, 120, 120)}});
  CHECK_FALSE(params.IsExcluded(inside_a, other));
  // The null source's entry went with the others, so a source without its own entry now gets null
  // rather than an empty list.
  CHECK(params.GetExclusionsForSource(other) == nullptr);
}

TEST_CASE("a label group is excluded by the ground footprint of its screen region") {
  LabelingParams params;
  params.camera = MakeCamera(Point2D(kCenter, kCenter));
  // A ground box around the camera's target, which lies at the screen's centre (400, 300 px).
  params.PopulateExcludedRegions(
      {{nullptr, Box(kCenter - 1000, kCenter - 1000, kCenter + 1000, kCenter + 1000)}});
  // At zoom 15 and scale 2 a pixel covers 64 units. This region reaches 10 pixels, or 640 units,
  // from the centre and lies within the box's 1,000; the corner region starts 380 pixels, or
  // 24,320 units, to the side and misses it.
  const auto at_center = std::make_shared<model::Rectangle2f>(390, 290, 410, 310);
  const auto in_corner = std::make_shared<model::Rectangle2f>(0, 0, 20, 20);
  CHECK(params.IsLabelGroupExcluded(at_center, nullptr));
  CHECK_FALSE(params.IsLabelGroupExcluded(in_corner, nullptr));

  // Tilted far enough, the top of the screen shows sky: a region reaching there has no
  // footprint and is never excluded, even where its lower part covers the excluded ground.
  LabelingParams tilted;
  tilted.camera = MakeCamera(Point2D(kCenter, kCenter), 1.4);
  // The box spans the whole range from 0 to 2^30, so a region that has a footprint around the
  // target must meet it. A negative answer can then only come from the missing footprint.
  tilted.PopulateExcludedRegions({{nullptr, Box(0, 0, 1 << 30, 1 << 30)}});
  const auto to_the_sky = std::make_shared<model::Rectangle2f>(390, 0, 410, 310);
  bool ok = true;
  // Confirms the premise first: the top middle pixel must miss the ground at this tilt, or the
  // next check would not be exercising the horizon rule.
  tilted.camera->GetGroundPlaneCoordinatesPx({400, 0}, &ok);
  REQUIRE_FALSE(ok);
  CHECK_FALSE(tilted.IsLabelGroupExcluded(to_the_sky, nullptr));
  CHECK(tilted.IsLabelGroupExcluded(at_center, nullptr));
}

TEST_CASE("a label is excluded when one of its regions' ground meets its source's exclusions") {
  const auto mine = std::make_shared<LabelSource>("mine", false);
  LabelingParams params;
  params.camera = MakeCamera(Point2D(kCenter, kCenter));
  // Built from the same camera that the parameters hold, so the label's screen regions and the
  // ground footprint computed from them refer to one view.
  const ViewLabelCamera view(*params.camera);
  // A label of one 40 x 10 box, of a point of `source` at `at`.
  const auto label_at = [&](Point2D at, std::shared_ptr<LabelSource> source) {
    KVTPointOfInterest::Properties p;
    p.absolutePositions.push_back({.position = at});
    const auto feature = std::make_shared<POILabelableFeature>(
        KVTPointOfInterest::initWithProperties(std::move(p)), std::move(source), IndoorLevelIDs(),
        nullptr, nullptr, POILabelableFeature::PassIDs{}, nullptr, 0, 0);
    std::shared_ptr<RenderPointLabel> label =
        RenderPointLabel::CreateLabel({at}, 1, testing::MakeGroup({{40}}, 10), nullptr, false, {},
                                      model::Alignment(1, 1, 1), {}, false, view);
    REQUIRE(label != nullptr);
    // The exclusion test finds the source through the label's feature, so the feature must be
    // attached before the label is handed over.
    label->set_feature(feature);
    return std::shared_ptr<RenderLabel>(label);
  };
  // Even with the label's width of 40 read as points, it reaches 20 * 128 = 2,560 units to each
  // side. Placed 3,000 units east, its footprint starts 440 units from the centre, clear of the
  // box that ends at 100.
  const Point2D centre(kCenter, kCenter), east(kCenter + 3000, kCenter);
  CHECK_FALSE(params.IsExcluded(label_at(centre, mine)));  // no exclusions at all
  params.PopulateExcludedRegions(
      {{mine, Box(kCenter - 100, kCenter - 100, kCenter + 100, kCenter + 100)}});
  CHECK(params.IsExcluded(label_at(centre, mine)));
  CHECK_FALSE(params.IsExcluded(label_at(east, mine)));
  // Another source has no entry of its own and no null-source entry to fall back on.
  CHECK_FALSE(params.IsExcluded(label_at(centre, std::make_shared<LabelSource>("other", false))));
  // A null label is accepted and counts as not excluded.
  CHECK_FALSE(params.IsExcluded(nullptr));
}

TEST_CASE("a feature selected by any filter is rejected") {
  // Selects by pointer identity, so exactly one object matches. The two message methods return
  // empty values because only the selection matters here.
  class Matching : public LabelableFeatureSelector {
   public:
    explicit Matching(std::shared_ptr<LabelableFeature> f) : feature_(std::move(f)) {}
    bool Select(const std::shared_ptr<LabelableFeature>& f) override { return f == feature_; }
    vuvizar::labeler::Restriction RestrictionProto() const override { return {}; }
    vuvizar::labeler::SelectedLabel SelectedLabelProto() const override { return {}; }

   private:
    std::shared_ptr<LabelableFeature> feature_;
  };
  const auto a = PoiAt(1, 0);
  const auto b = PoiAt(2, 0);
  LabelingParams params;
  CHECK_FALSE(params.IsRejectedByFilters(a));
  params.feature_filters.insert(std::make_shared<Matching>(a));
  CHECK(params.IsRejectedByFilters(a));
  CHECK_FALSE(params.IsRejectedByFilters(b));
}

TEST_CASE("only points of interest with a valid identifier and a position are reservable") {
  struct Case {
    const char* name;
    std::shared_ptr<LabelableFeature> feature;
    bool reservable;
  };
  const Case cases[] = {
      {"valid with position", PoiAt(1, 0), true},
      {"fingerprint 0 still counts", Poi(KVTFeatureIDMake(7, 0), Point2D(kCenter, kCenter)), true},
      {"invalid identifier", Poi(kKVTFeatureIDInvalid, Point2D(kCenter, kCenter)), false},
      {"no position", Poi(KVTFeatureIDMake(7, 1), std::nullopt), false},
      {"not a point of interest", std::make_shared<LabelableFeature>(), false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Fresh parameters for each case keep earlier reservations from using up room, so the result
    // depends on the feature alone.
    LabelingParams params;
    params.bucket_restrictions[3] = std::make_shared<LabelBucketRestriction>(3, 5, 0, 5, 0, 0);
    CHECK(params.IsFeatureReservableInBucket(3, c.feature) == c.reservable);
    // The query and the reservation must agree: a refused feature returns false here and must not
    // show up as reserved afterwards.
    CHECK(params.ReserveFeatureInBucket(3, c.feature) == c.reservable);
    CHECK(params.IsFeatureReservedInBucket(3, c.feature) == c.reservable);
  }
}

TEST_CASE("bucket 0 and unknown buckets never reserve") {
  LabelingParams params;
  // Bucket 0 gets a real restriction with room and both flags set, so the refusals below come from
  // its number, not from a missing entry. Bucket 9 covers the missing entry, and bucket 4 shows
  // that the same settings do take effect elsewhere.
  auto restriction = std::make_shared<LabelBucketRestriction>(0, 5, 0, 5, true, true);
  params.bucket_restrictions[0] = restriction;
  params.bucket_restrictions[4] = std::make_shared<LabelBucketRestriction>(4, 5, 0, 5, true, true);
  const auto feature = PoiAt(1, 0);
  for (uint32_t bucket : {0u, 9u}) {
    CAPTURE(bucket);
    CHECK_FALSE(params.IsFeatureReservableInBucket(bucket, feature));
    CHECK_FALSE(params.ReserveFeatureInBucket(bucket, feature));
    CHECK_FALSE(params.IsFeatureReservedInBucket(bucket, feature));
    CHECK_FALSE(params.BucketReservesOnCollision(bucket));
    CHECK_FALSE(params.InvariableLabelsEnabledOnBucket(bucket));
  }
  // Looks into the restriction itself, since the query through the parameters would answer false
  // for bucket 0 even if the feature had been stored.
  CHECK(restriction->reserved().empty());
  CHECK(params.BucketReservesOnCollision(4));
  CHECK(params.InvariableLabelsEnabledOnBucket(4));
}

TEST_CASE("a bucket parks features that leave the screen and re-admits them past the maximum") {
  // At zoom 15 a point is 128 world units: 20,000 units is about 156 points, inside the
  // 200-point half width; 40,000 units is well outside it.
  const auto a = PoiAt(1, 20000);
  const auto b = PoiAt(2, 0);
  const auto c = PoiAt(3, 0);
  const auto d = PoiAt(4, 0);
  LabelingParams params;
  params.camera = MakeCamera(Point2D(kCenter, kCenter));
  // Room for two reservations, a margin of one for features coming back, and at most ten waiting.
  auto bucket = std::make_shared<LabelBucketRestriction>(5, 2, 1, 10, false, false);
  params.bucket_restrictions[5] = bucket;

  CHECK(params.ReserveFeatureInBucket(5, a));
  CHECK(params.ReserveFeatureInBucket(5, b));
  CHECK_FALSE(params.ReserveFeatureInBucket(5, b));  // already held
  // Both places are taken, and the margin is not offered to a newcomer.
  CHECK_FALSE(params.IsFeatureReservableInBucket(5, c));

  // The camera moves left: a leaves the screen and waits; b stays.
  params.camera = MakeCamera(Point2D(kCenter - 20000, kCenter));
  // Seen from the new target, a is 40,000 units or 312.5 points away, past the 200-point edge,
  // while b is 20,000 units or about 156 points away and stays on screen.
  params.UpdateBuckets();
  CHECK(bucket->reserved() == LabelBucketRestriction::Features{b});
  CHECK(bucket->waiting() == LabelBucketRestriction::Features{a});
  // A waiting feature comes back only through an update.
  CHECK_FALSE(params.ReserveFeatureInBucket(5, PoiAt(1, 20000)));
  // One of the two places is free, so the refusal just above was not for lack of room: the new
  // object was recognised by the identifier it shares with the waiting a.
  CHECK(params.ReserveFeatureInBucket(5, c));

  // Back where it was: the margin lets a in as a third reservation, but reserving anew stays
  // capped at two.
  params.camera = MakeCamera(Point2D(kCenter, kCenter));
  params.UpdateBuckets();
  // The limit for returning features is 2 + 1 = 3, and the returning one goes behind those already
  // held.
  CHECK(bucket->reserved() == LabelBucketRestriction::Features{b, c, a});
  CHECK(bucket->waiting().empty());
  CHECK_FALSE(params.ReserveFeatureInBucket(5, d));

  bucket->Clear();
  CHECK(bucket->reserved().empty());
}

TEST_CASE("the waiting list is ordered nearest the centre first and cut to its maximum") {
  const auto near = PoiAt(1, 30000);
  const auto middle = PoiAt(2, 40000);
  const auto far = PoiAt(3, 60000);
  LabelingParams params;
  params.camera = MakeCamera(Point2D(kCenter + 40000, kCenter));
  // Room for three reservations without a margin, and for two waiting features, one fewer than
  // will leave the screen.
  auto bucket = std::make_shared<LabelBucketRestriction>(1, 3, 0, 2, false, false);
  params.bucket_restrictions[1] = bucket;
  // Reserved in the order far, middle, near, the reverse of the expected waiting order, so keeping
  // the insertion order would fail the check.
  for (const auto& f : {far, middle, near}) REQUIRE(params.ReserveFeatureInBucket(1, f));

  params.camera = MakeCamera(Point2D(kCenter - 100000, kCenter));
  // The distances from the new target are 130,000, 140,000 and 160,000 units, all off screen.
  // Sorting comes before cutting, so the farthest feature is the one dropped.
  params.UpdateBuckets();
  CHECK(bucket->reserved().empty());
  CHECK(bucket->waiting() == LabelBucketRestriction::Features{near, middle});
}

TEST_CASE("camera comparison sets one bit per kind of move") {
  const CameraPosition base(Point2D(100, 100), 10, 0.3, 1.0, 0.1f, 0.2f, 0.5, 0, 0);
  struct Case {
    const char* name;
    CameraPosition current;
    uint64_t bits;
  };
  // Bits add up when several things change: going from zoom 10 to 12 and from bearing 1.0 to 2.0
  // gives 4 | 32 = 36. The direction counts for zoom and tilt, which have a bit for each way, but
  // not for the bearing.
  const Case cases[] = {
      {"equal", base, 0},
      {"target", base.PositionWithTarget(Point2D(101, 100)), 1},
      {"zoom out", base.PositionWithZoom(9), 2},
      {"zoom in", base.PositionWithZoom(11), 4},
      {"tilt down", base.PositionWithViewingAngle(0.2), 8},
      {"tilt up", base.PositionWithViewingAngle(0.4), 16},
      {"bearing", base.PositionWithBearing(1.5), 32},
      {"look-ahead", base.PositionWithLookAhead(0.3f), 64},
      {"centre offset", base.PositionWithCenterOffsetRatioX(0.2f), 128},
      {"field of view, altitude, strength are ignored",
       base.PositionWithVerticalFOV(0.7)
           .PositionWithTargetAltitude(5)
           .PositionWithTargetAltitudeStrength(1),
       0},
      {"zoom in and turn", base.PositionWithZoom(12).PositionWithBearing(2.0), 4 | 32},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(KVTCompareCameraPositions(base, c.current) == c.bits);
  }

  // Bearings a full turn apart point the same way.
  const CameraPosition north = base.PositionWithBearing(0);
  // Bearings are in radians. A full turn either way must give 0, so a plain comparison of the two
  // values would not do; the half turn below still counts as a change.
  CHECK(KVTCompareCameraPositions(north, north.PositionWithBearing(2 * M_PI)) == 0);
  CHECK(KVTCompareCameraPositions(north, north.PositionWithBearing(-2 * M_PI)) == 0);
  CHECK(KVTCompareCameraPositions(north, north.PositionWithBearing(M_PI)) == 32);
}

}  // namespace kvtcore::vector::labeling_params_test
