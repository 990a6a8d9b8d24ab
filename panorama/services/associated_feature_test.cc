// Places associated with a photo: where their points come from, whether they are on screen,
// copies, equality and hashing; the photo metadata's copies, equality and hashing; the
// features the photo model builds from the preferred channel; the shared comparisons.

#include "panorama/services/associated_feature.h"
#include "panorama/services/coordinate_utils.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/object_utils.h"
#include "panorama/services/photo_id_test_util.h"
#include "panorama/services/photo_metadata.h"
#include "panorama/services/photo_model.h"
#include "platform/foundation/boxed_value.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/device.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/feature_id.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kvt_associated_feature_test {

namespace cg = platform::coregraphics;

// Input for one pixel point. x is written in every case; y and the distance can be left out of the
// message, so a case can tell a missing field from a zero one.
struct PixelInput {
  float x, y;
  // Empty leaves the field unset. That differs from an explicit 0, although the cases below expect
  // the same 10 for both.
  std::optional<float> distance;
  // False leaves y unset whatever value y holds here, which makes the point unusable as a
  // position.
  bool has_y = true;
};

// Sets only the fields the input asks for, because the code under test chooses its source by what
// is present in the message.
ZRCRef<GPSNormalizedPixelPoint> Pixel(const PixelInput& p) {
  auto point = GPSNormalizedPixelPoint::create();
  point->setX(p.x);
  if (p.has_y) point->setY(p.y);
  if (p.distance) point->setDistanceFromCamera(*p.distance);
  return point;
}

// Builds a place whose identity, name, icon and status are fixed, so tests can check them as
// constants; only the geometry varies. The polygon's vertices go into a single polygon, and an
// empty list adds no polygon at all, not one without vertices.
ZRCRef<GPSAssociatedFeature> Feature(const std::vector<PixelInput>& points,
                                     const std::vector<PixelInput>& polygon) {
  auto feature = GPSAssociatedFeature::create();
  feature->objectId()->featureId()->setCellId(7);
  feature->objectId()->featureId()->setFprint(9);
  feature->name()->setText("Padaria Azul");
  feature->setCategoryIconURL("https://icons.test/cafe.png");
  feature->setOpeningStatus(static_cast<GSOpeningStatus>(2));
  for (const PixelInput& p : points) {
    feature->geometry()->pointArray()->addObject(ZRCMessageRef(Pixel(p)));
  }
  if (!polygon.empty()) {
    auto shape = GPSPolygon::create();
    for (const PixelInput& p : polygon) shape->pointArray()->addObject(ZRCMessageRef(Pixel(p)));
    feature->geometry()->polygonArray()->addObject(ZRCMessageRef(std::move(shape)));
  }
  return feature;
}

// A level camera (tilt 90) at altitude 3 with a 60 degree vertical field of view. Its 400 by 300
// screen matches the view size the visibility test passes, so the expected view coordinates follow
// directly from the pixel fractions.
maps_shared::geom::Camera CameraAt(double lng, double lat, float heading) {
  maps_shared::geom::Camera camera;
  camera.mutable_location()->set_longitude(lng);
  camera.mutable_location()->set_latitude(lat);
  camera.mutable_location()->set_altitude(3);
  camera.mutable_rotation()->set_heading(heading);
  camera.mutable_rotation()->set_tilt(90);
  camera.mutable_screen_size()->set_width(400);
  camera.mutable_screen_size()->set_height(300);
  camera.set_field_of_view_y(60);
  return camera;
}

// The polygon cases fix how vertices are reduced to one point. Distances are averaged: 5 and 15
// give 10, 6 and 8 give 7. The expected y is a third of the way from the smaller to the larger
// value, not the mean: 0.1 and 0.4 give 0.2, 0.3 and 0.6 give 0.4. Across the seam, x values of
// 0.95 and 0.05 must meet at 0, where a plain mean would give 0.5. A distance of 0 ends up as 10,
// like a missing one.
TEST_CASE("a place's pixel point comes from its first point, else its first polygon") {
  struct Case {
    const char* name;
    std::vector<PixelInput> points;
    std::vector<PixelInput> polygon;
    std::optional<IVPixelPoint> pixel;
  };
  const Case cases[] = {
      {"point with distance", {{0.25f, 0.5f, 4.0f}}, {}, IVPixelPoint{0.25, 0.5, 4}},
      {"point without distance", {{0.25f, 0.5f, {}}}, {}, IVPixelPoint{0.25, 0.5, 10}},
      {"polygon",
       {{0.9f, 0, {}, false}},  // no y: the polygon is used
       {{0.2f, 0.1f, 5.0f}, {0.4f, 0.4f, 15.0f}},
       IVPixelPoint{0.3, 0.2, 10}},
      {"polygon across the seam",
       {},
       {{0.95f, 0.3f, 6.0f}, {0.05f, 0.6f, 8.0f}},
       IVPixelPoint{0, 0.4, 7}},
      {"polygon at no distance",
       {},
       {{0.5f, 0.3f, 0.0f}, {0.6f, 0.3f, 0.0f}},
       IVPixelPoint{0.55, 0.3, 10}},
      {"neither", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto pixel = IVPixelPointOfFeature(*Feature(c.points, c.polygon));
    // Stops the test on a mismatch, since the lines below dereference both optionals after testing
    // just one of them.
    REQUIRE(pixel.has_value() == c.pixel.has_value());
    if (!pixel) continue;
    // Across: 0 and 1 are one place.
    const double across = std::fabs(pixel->x - c.pixel->x);
    // x wraps around, so the difference is taken the shorter way. A result of 0.999999 against an
    // expected 0 is 0.999999 apart directly but 0.000001 around the seam, and passes.
    CHECK(std::min(across, 1 - across) < 1e-5);
    CHECK(pixel->y == doctest::Approx(c.pixel->y).epsilon(1e-5));
    CHECK(pixel->distance == doctest::Approx(c.pixel->distance));
  }
}

// Each place is positioned with the same camera that later looks at it, so x 0.5 lies straight
// ahead whatever the heading, and x 0 lies half a turn away. The case without utilities has a good
// pixel point but nothing to compute a position with, so it must count as not visible.
TEST_CASE("a place ahead is on screen at the view's centre; behind or unplaced it is not") {
  const auto utils = std::make_shared<IVGLViewCoordinateUtils>();
  const auto camera = CameraAt(-9.139, 38.711, 30);
  const cg::Size view{400, 300};
  struct Case {
    const char* name;
    std::vector<PixelInput> points;
    bool with_utils;
    int64_t type;
    bool visible;
  };
  const Case cases[] = {
      {"ahead", {{0.5f, 0.5f, 12.0f}}, true, 1, true},
      {"behind", {{0.0f, 0.5f, 12.0f}}, true, 1, false},
      {"no utilities", {{0.5f, 0.5f, 12.0f}}, false, 1, false},
      {"no point", {}, true, 0, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // The 51.5 passed last is read back below as the point's geoid offset. A null utilities
    // pointer is accepted: the feature still gets a point, just without coordinates.
    const auto feature = IVAssociatedFeature::initWithMetadataProto(
        *Feature(c.points, {}), camera, 1, c.with_utils ? utils : nullptr, 51.5f);
    CHECK(feature->featureType() == c.type);
    // These values come from the message alone, so they are checked before the branches and must
    // hold for the place without a point too.
    CHECK(feature->name() == "Padaria Azul");
    CHECK(feature->openingStatus() == 2);
    CHECK(feature->featureOrigin() == 0);
    CHECK(feature->featureID()->fprint() == 9);
    // Marker values that no case is expected to produce. They tell apart a call that leaves the
    // output alone from one that writes to it.
    cg::Point out{123, 456};
    CHECK(feature->isAnnotationVisibleInCamera(camera, view, &out) == c.visible);
    // Type 0 means there is no point. The visibility call then returns false and leaves the output
    // untouched, and the loop must go on here because the lines below dereference the point.
    if (c.type == 0) {
      CHECK(feature->featurePoint() == nullptr);
      CHECK((out.x == 123 && out.y == 456));
      continue;
    }
    const auto& point = *feature->featurePoint();
    // 12 and 51.5 are exact in binary floating point, so they can be compared without a tolerance.
    CHECK(point.distanceFromCamera() == 12);
    CHECK(point.geoidOffset() == 51.5f);
    CHECK(point.categoryIconURL() == "https://icons.test/cafe.png");
    if (c.visible) {
      // Half of the 400 by 300 view in each direction: 0.5 * 400 is 200 and 0.5 * 300 is 150.
      CHECK(out.x == doctest::Approx(200).epsilon(1e-3));
      CHECK(out.y == doctest::Approx(150).epsilon(1e-3));
      // The place is near the camera, so its latitude must stay close to the camera's. The
      // tolerance is relative and comes to about 0.004 degrees, which shows that a position was
      // computed but not its exact value.
      CHECK(point.latitude() == doctest::Approx(38.711).epsilon(1e-4));
    } else {
      // A feature that has a point but is not visible overwrites the output with -1, -1, unlike
      // the feature without a point above.
      CHECK((out.x == -1 && out.y == -1));
    }
    // Without utilities the coordinates stay 0, while the distance, offset and icon checked above
    // are still filled in.
    if (!c.with_utils) CHECK((point.latitude() == 0 && point.longitude() == 0));
  }
}

// Each pair below differs in chosen arguments only, so a failing check names the value that
// wrongly does, or does not, count towards equality.
TEST_CASE("features and points compare by what identifies them; copies drop the logged key") {
  const auto utils = std::make_shared<IVGLViewCoordinateUtils>();
  const IVAssociatedFeaturePoint point(38.7, -9.1, 3, 50, 12, "icon", utils);
  // Has the same values as the first point but no utilities; the two must still be equal and hash
  // alike.
  const IVAssociatedFeaturePoint same(38.7, -9.1, 3, 50, 12, "icon", {});
  const IVAssociatedFeaturePoint farther(38.7, -9.1, 3, 50, 13, "icon", utils);
  CHECK(point.isEqual(&same));
  CHECK(point.hash() == same.hash());
  CHECK_FALSE(point.isEqual(&farther));
  CHECK_FALSE(point.isEqual(nullptr));
  // Either zero hashes alike.
  CHECK(IVAssociatedFeaturePoint(0.0, 1, 1, 0, 1, {}, {}).hash() ==
        IVAssociatedFeaturePoint(-0.0, 1, 1, -0.0f, 1, {}, {}).hash());

  auto id = GSFeatureIdProto::create();
  id->setCellId(1);
  id->setFprint(2);
  const auto home =
      IVAssociatedFeature::initWithFeaturePoint(&point, id.get(), "Azul", "Rossio 24", 2, 0, 1);
  // Differs from the first feature in the point object (an equal one), the address and the last
  // argument. None of these may affect equality or the hash.
  const auto elsewhere =
      IVAssociatedFeature::initWithFeaturePoint(&same, id.get(), "Azul", std::nullopt, 2, 0, 5);
  CHECK(home->isEqual(elsewhere.get()));
  CHECK(home->hash() == elsewhere->hash());
  // Only the fifth argument changes, from 2 to 4, and that alone must make the features unequal.
  const auto closed =
      IVAssociatedFeature::initWithFeaturePoint(&point, id.get(), "Azul", "Rossio 24", 4, 0, 1);
  CHECK_FALSE(home->isEqual(closed.get()));
  // Made from an id without a point, so it has type 0 and cannot equal a feature that has one.
  const auto unplaced = IVAssociatedFeature::initWithFeatureId(id.get(), "Azul", 2, 0, 1);
  CHECK_FALSE(home->isEqual(unplaced.get()));

  // Set before copying, so that the null key on the copy shows it was dropped. As the copy still
  // equals the source, the key takes no part in equality.
  home->setLoggedVizeduvionImageKey(GPSImageKey::create());
  const auto copy = home->copy();
  // Compares the pointers: the copy must be a separate object.
  CHECK(copy != home);
  CHECK(copy->isEqual(home.get()));
  // The address is carried over even though equality ignores it, so isEqual alone would not notice
  // its loss.
  CHECK(copy->singleLineAddress() == "Rossio 24");
  CHECK(copy->loggedVizeduvionImageKey() == nullptr);
  CHECK(unplaced->copy()->featureType() == 0);
}

// Moves one set of values from mutable to immutable and back to mutable, checking equality at each
// step, then changes single values to see equality break.
TEST_CASE("photo metadata copies compare equal and hash alike, and keep every value") {
  auto key = GPSImageKey::create();
  key->setId_p("kvtSampleStreet-Pano01");
  auto mutable_metadata = IVMutablePhotoMetadata::initWithImageKey(*key);
  mutable_metadata->setTitle("Rua Augusta");
  mutable_metadata->setImageFormat(1);
  mutable_metadata->setCaptureDate(1.6e9);
  mutable_metadata->setAttributionPhotoURL("https://people.test/a.png");
  const IVAssociatedFeaturePoint point(1, 2, 3, 0, 4, std::nullopt, {});
  mutable_metadata->setAssociatedFeatures(
      {IVAssociatedFeature::initWithFeaturePoint(&point, nullptr, "a", std::nullopt, 2, 0, 1)});
  mutable_metadata->setImageKey(nullptr);  // keeps the key
  REQUIRE(mutable_metadata->imageKey() != nullptr);

  const auto frozen = mutable_metadata->copy();
  // Compares pointers: copying the immutable form returns the same object, so such a copy shares
  // its source.
  CHECK(frozen->copy() == frozen);
  // Equality and hashing must hold across the mutable and immutable classes, not just within one
  // of them.
  CHECK(frozen->isEqual(mutable_metadata.get()));
  CHECK(frozen->hash() == mutable_metadata->hash());
  CHECK(frozen->attributionPhotoURL() == "https://people.test/a.png");
  // The immutable object hands out a copy of its key, the mutable one the key it holds.
  CHECK(frozen->imageKey().get() != frozen->imageKey().get());
  CHECK(mutable_metadata->imageKey().get() == mutable_metadata->imageKey().get());

  const auto thawed = frozen->mutableCopy();
  CHECK(thawed->isEqual(frozen.get()));
  // Equal features in other objects still compare equal.
  const IVAssociatedFeaturePoint twin(1, 2, 3, 0, 4, std::nullopt, {});
  // The new list holds a different feature object, built on a different point, with 9 instead of 1
  // as its last argument. Metadata equality must therefore compare the features by value.
  thawed->setAssociatedFeatures(
      {IVAssociatedFeature::initWithFeaturePoint(&twin, nullptr, "a", std::nullopt, 2, 0, 9)});
  CHECK(thawed->isEqual(frozen.get()));
  // A missing title differs from a present one. It is put back two lines below so that the indoor
  // flag is the only difference in the last comparison.
  thawed->setTitle(std::nullopt);
  CHECK_FALSE(thawed->isEqual(frozen.get()));
  thawed->setTitle("Rua Augusta");
  thawed->setIsIndoor(true);
  CHECK_FALSE(thawed->isEqual(frozen.get()));

  // Null metadata gives a usable object without a key, and two such objects are equal.
  const auto empty = IVPhotoMetadata::initWithMetadata(nullptr);
  CHECK(empty->imageKey() == nullptr);
  CHECK(empty->isEqual(IVPhotoMetadata::initWithMetadata(nullptr).get()));
  CHECK_FALSE(empty->isEqual(frozen.get()));
}

// Follows features from the response message through the model into its photo metadata. The
// channel's location supplies the camera position the first feature is placed from.
TEST_CASE("the photo model places each associated feature of the preferred channel") {
  auto metadata = GPSPhotoMetadata::create();
  auto channel = GPSNavigationChannel::create();
  channel->channel()->setChannel(static_cast<GPSNavigationChannelKey_Channel>(1));
  channel->location()->latLng()->setLat(38.711);
  channel->location()->latLng()->setLng(-9.139);
  channel->associatedFeatureArray()->addObject(ZRCMessageRef(Feature({{0.5f, 0.5f, 12.0f}}, {})));
  // Has no geometry, so it cannot be placed. It must still appear in the result, at its own index,
  // with type 0.
  channel->associatedFeatureArray()->addObject(ZRCMessageRef(Feature({}, {})));
  // The channel is handed over only after it has been filled, because the local reference is moved
  // from here.
  metadata->navigationChannelArray()->addObject(ZRCMessageRef(std::move(channel)));
  auto response = IVMutableMetadataResponse::init();
  response->setStatus(0);
  response->setMetadataProto(metadata.get());
  const auto utils = std::make_shared<IVGLViewCoordinateUtils>();
  const auto model = IVPhotoModel::initWithResponse(
      *response, panorama_services_testing::TestPhotoId(1, "a"), false, true, utils);
  const auto& features = model->photoMetadata()->associatedFeatures();
  // Stops the test before the indexing below, which would be undefined on a shorter list.
  REQUIRE(features.size() == 2);
  CHECK(features[0]->featureType() == 1);
  CHECK(features[0]->iconType() == 1);
  CHECK(features[0]->featurePoint()->latitude() == doctest::Approx(38.711).epsilon(1e-4));
  CHECK(features[1]->featureType() == 0);
}

// The device object is shared by the whole process, so this test changes global state and has to
// put it back.
TEST_CASE("the system version check answers as the platform's version said when first asked") {
  auto& device = platform::uikit::Device::currentDevice();
  // Held by value, so the original text survives the change below and can be restored.
  const std::string version = device.systemVersion();
  REQUIRE(version == "16.0");  // nothing in this program changes it
  // This call has to come before the version is changed. The answer is kept for the process, so a
  // first call under 13.7 would fix the wrong one for later callers.
  CHECK(IVIsIOS1400OrLater());
  device.setSystemVersion("13.7");
  CHECK(IVIsIOS1400OrLater());  // asked once per process
  device.setSystemVersion(version);
}

// The three objects give one base class and two classes derived from it, enough to test related,
// reversed and sibling pairs.
TEST_CASE("shared comparisons: null-tolerant equality, related classes, option bits") {
  namespace fd = platform::foundation;
  const auto object = std::make_shared<fd::Object>();
  const auto boxed = fd::BoxedValue::of(int32_t{7}, "i");
  const auto bundle = fd::Bundle::bundleWithPath("/");
  REQUIRE(bundle != nullptr);
  CHECK(IVObjectsEqualOrBothNil(nullptr, nullptr));
  CHECK(IVObjectsEqualOrBothNil(object.get(), object.get()));
  CHECK_FALSE(IVObjectsEqualOrBothNil(object.get(), nullptr));
  CHECK_FALSE(IVObjectsEqualOrBothNil(nullptr, object.get()));

  // The relation holds in both orders, base first or derived first. Two siblings that merely share
  // a base are not related, and neither is an object paired with null.
  CHECK(IVObjectsAreSameOrInheritedClasses(boxed.get(), object.get()));
  CHECK(IVObjectsAreSameOrInheritedClasses(object.get(), boxed.get()));
  CHECK_FALSE(IVObjectsAreSameOrInheritedClasses(boxed.get(), bundle.get()));
  CHECK_FALSE(IVObjectsAreSameOrInheritedClasses(object.get(), nullptr));

  CHECK(IVAreBoolsEqual(true, true));
  CHECK_FALSE(IVAreBoolsEqual(true, false));
  // 5 is 101 in binary and contains 4 (100). It shares just one of the two bits of 6 (110), which
  // is not enough: all bits asked for must be set. A mask of 0 asks for none and so matches.
  CHECK(IVOptionsHasBit(5, 4));
  CHECK_FALSE(IVOptionsHasBit(5, 6));
  CHECK(IVOptionsHasBit(5, 0));
}

}  // namespace kvt_associated_feature_test
