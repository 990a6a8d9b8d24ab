/*
 * Turns the photo service's description of a place into a feature with a geographic position, and
 * later projects that position back into a view. On the way in, a pixel point is taken from the
 * place's geometry, made a direction and distance from the camera, and converted to longitude,
 * latitude and altitude by the coordinate utilities. On the way out, the same utilities take the
 * point to clip space, where it is tested and scaled to the view. Features own copies of their id
 * and point, but points hold the utilities only weakly, so someone else must keep them alive for
 * anything to be on screen.
 */
#include "panorama/services/associated_feature.h"

#include "panorama/services/coordinate_utils.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/feature_id.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

namespace {

namespace cg = platform::coregraphics;

// Where a place without a distance is put, in metres from the camera.
constexpr double kDefaultDistance = 10;

// Absent text hashes to 0. std::hash need only be consistent within one run of the program, so
// hashes built on it must not be stored.
uint64_t HashOf(const std::optional<std::string>& text) {
  return text ? std::hash<std::string>()(*text) : 0;
}

// The bits of a value, 0 for either zero so that +0 and -0 hash alike.
uint64_t BitsOf(double value) {
  // isEqual compares with ==, which takes 0.0 and -0.0 as equal although their sign bits differ;
  // hashing the raw bits would give equal points different hashes.
  return value == 0 ? 0 : std::bit_cast<uint64_t>(value);
}

uint64_t BitsOf(float value) {
  return value == 0 ? 0 : std::bit_cast<uint32_t>(value);
}

// The identity test comes first so that two nulls are equal; after the second test both pointers
// can be dereferenced.
bool MessagesEqual(const ZRCObject* a, const ZRCObject* b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  return a->isEqual(*b);
}

// Keeps a missing text apart from an empty one: null gives nullopt, and the two do not compare
// equal as names.
std::optional<std::string> TextOf(const KVTx_LocalizedTextProto* text) {
  if (text == nullptr) return std::nullopt;
  return std::string(text->text());
}

// Wraps a value into one turn, also from below: 1.25 gives 0.25 and -0.25 gives 0.75.
double Fraction(double value) {
  return value - std::floor(value);
}

}  // namespace

std::optional<IVPixelPoint> IVPixelPointOfFeature(const GPSAssociatedFeature& proto) {
  const GPSGeometry& geometry = *proto.geometry();
  if (geometry.pointArray()->count() > 0) {
    const auto& point = *geometry.pointArray()->objectAtIndexAs<GPSNormalizedPixelPoint>(0);
    // A point lacking x or y is passed over in favour of the polygon. A distance that is present
    // is taken as it stands, even 0.
    if (point.hasX() && point.hasY()) {
      return IVPixelPoint{point.x(), point.y(),
                          point.hasDistanceFromCamera() ? point.distanceFromCamera()
                                                        : kDefaultDistance};
    }
  }
  if (geometry.polygonArray()->count() == 0) return std::nullopt;
  ZRCObjectArray* points = geometry.polygonArray()->objectAtIndexAs<GPSPolygon>(0)->pointArray();
  if (points->count() == 0) return std::nullopt;
  // The ranges start inverted, so the first point sets both ends. This relies on x and y lying
  // within 0 to 1.
  double u_min = 1, u_max = 0, w_min = 1, w_max = 0, y_min = 1, y_max = 0;
  double d_min = std::numeric_limits<double>::max(), d_max = 0;
  for (uint64_t i = 0; i < points->count(); ++i) {
    const auto& point = *points->objectAtIndexAs<GPSNormalizedPixelPoint>(i);
    const double u = point.x();
    // The same x half a turn on: a polygon across the seam is whole in this range.
    const double w = Fraction(u + 0.5);
    u_min = std::min(u_min, u), u_max = std::max(u_max, u);
    w_min = std::min(w_min, w), w_max = std::max(w_max, w);
    y_min = std::min<double>(y_min, point.y()), y_max = std::max<double>(y_max, point.y());
    d_min = std::min<double>(d_min, point.distanceFromCamera());
    d_max = std::max<double>(d_max, point.distanceFromCamera());
  }
  IVPixelPoint pixel;
  // The narrower of the two ranges is the unbroken one. For x of 0.95 and 0.05, u spans 0.9 but w
  // runs from 0.45 to 0.55, so the middle is w = 0.5, turned back by half a turn to x = 0, on the
  // seam. A plain average of u would give 0.5, the opposite side of the panorama. On a tie u is
  // used.
  pixel.x =
      u_max - u_min > w_max - w_min ? Fraction((w_min + w_max) / 2 + 0.5) : (u_min + u_max) / 2;
  // Weighted towards the top edge, as y grows downwards: edges at 0.3 and 0.6 give (0.6 + 0.6) / 3
  // = 0.4.
  pixel.y = (2 * y_min + y_max) / 3;
  // Halfway between nearest and farthest, so 6 and 10 give 8. If no point has a distance above 0,
  // the default applies.
  pixel.distance = d_max > 0 ? (d_min + d_max) / 2 : kDefaultDistance;
  return pixel;
}

IVAssociatedFeaturePoint::IVAssociatedFeaturePoint(double latitude, double longitude,
                                                   double altitude, float geoidOffset,
                                                   double distanceFromCamera,
                                                   std::optional<std::string> categoryIconURL,
                                                   std::weak_ptr<IVCoordinateUtils> coordinateUtils)
    : latitude_(latitude), longitude_(longitude), altitude_(altitude), geoidOffset_(geoidOffset),
      distanceFromCamera_(distanceFromCamera), categoryIconURL_(std::move(categoryIconURL)),
      coordinateUtils_(std::move(coordinateUtils)) {}

std::shared_ptr<IVAssociatedFeaturePoint> IVAssociatedFeaturePoint::featurePointWithPixelPoint(
    const IVPixelPoint& pixel, const maps_shared::geom::Camera& camera,
    std::optional<std::string> iconURL, const std::shared_ptr<IVCoordinateUtils>& coordinateUtils,
    float geoidOffset) {
  // Maps x to a heading from -pi to pi and y to an elevation from pi/2 at the top to -pi/2 at the
  // bottom. With x = 0.75, y = 0.5 and distance 10, lambda is pi/2 and phi is 0, so the eye vector
  // is (10, 0, 0), directly to the right.
  const double lambda = 2 * std::numbers::pi * pixel.x - std::numbers::pi;
  const double phi = std::numbers::pi / 2 - std::numbers::pi * pixel.y;
  const double r = pixel.distance;
  // The panorama's middle is straight ahead, along -z.
  const IVVector3d eye{r * std::cos(phi) * std::sin(lambda), r * std::sin(phi),
                       -r * std::cos(phi) * std::cos(lambda)};
  IVVector3d lng_lat_alt{0, 0, 0};
  if (coordinateUtils != nullptr) {
    lng_lat_alt = coordinateUtils->lngLatAltFromCartesianForCamera(&camera, &eye, 0);
  }
  // The utilities return longitude first while the constructor takes latitude first, hence index 1
  // before index 0.
  return std::make_shared<IVAssociatedFeaturePoint>(lng_lat_alt[1], lng_lat_alt[0], lng_lat_alt[2],
                                                    geoidOffset, r, std::move(iconURL),
                                                    coordinateUtils);
}

std::shared_ptr<IVAssociatedFeaturePoint> IVAssociatedFeaturePoint::copy() const {
  return std::make_shared<IVAssociatedFeaturePoint>(*this);
}

// Compares coordinates exactly, without a tolerance. The fields compared here and those mixed into
// hash() must stay the same.
bool IVAssociatedFeaturePoint::isEqual(const IVAssociatedFeaturePoint* other) const {
  if (other == this) return true;
  return other != nullptr && latitude_ == other->latitude_ && longitude_ == other->longitude_ &&
         altitude_ == other->altitude_ && geoidOffset_ == other->geoidOffset_ &&
         distanceFromCamera_ == other->distanceFromCamera_ &&
         categoryIconURL_ == other->categoryIconURL_;
}

// Multiplying by 32 before each addition makes the order of the fields count; unsigned overflow
// simply wraps. setGeoidOffset changes the result, so it must not be called on a point used as a
// key in a hashed container.
uint64_t IVAssociatedFeaturePoint::hash() const {
  uint64_t h = BitsOf(latitude_);
  for (uint64_t v : {BitsOf(longitude_), BitsOf(altitude_), BitsOf(distanceFromCamera_),
                     BitsOf(geoidOffset_), HashOf(categoryIconURL_)}) {
    h = 32 * h + v;
  }
  return h;
}

bool IVAssociatedFeaturePoint::isPointVisibleWithCamera(const maps_shared::geom::Camera& camera,
                                                        cg::Size viewSize,
                                                        cg::Point* pointOut) const {
  cg::Point result = kInvalidScreenCoordinate;
  // The lock keeps the utilities alive for the whole projection; if they are already gone, the
  // invalid coordinate stands.
  if (const std::shared_ptr<IVCoordinateUtils> utils = coordinateUtils_.lock()) {
    const IVVector3d lng_lat_alt{longitude_, latitude_, altitude_};
    const IVVector3d world = utils->cartesianFromLngLatAlt(&lng_lat_alt, 0);
    const IVVector4d clip = utils->clipCoordinateFromCartesian(&world, &camera, 0);
    const double x = clip[0] / clip[3], y = clip[1] / clip[3];
    // A positive w means the point is in front of the camera. Without that test a point behind it
    // could still divide to x and y within -1 to 1. The test also rejects the infinities or NaN
    // that a w of 0 gives above.
    if (clip[3] > 0 && std::fabs(x) <= 1 && std::fabs(y) <= 1) {
      // Clip y points up and view y down, hence 1 - y. In a view of 400 by 800, x = 0.5 and y =
      // 0.5 land at (300, 200).
      result = {viewSize.width * (x + 1) * 0.5, viewSize.height * (1 - y) * 0.5};
    }
  }
  if (pointOut != nullptr) *pointOut = result;
  // Positions on screen are never negative, so the sign alone tells them from the invalid (-1,
  // -1). A point exactly on the left or top edge has a 0 and counts as visible.
  return result.x >= 0 && result.y >= 0;
}

std::shared_ptr<IVAssociatedFeature>
IVAssociatedFeature::initWithFeatureId(const GSFeatureIdProto* featureId,
                                       std::optional<std::string> name, int32_t openingStatus,
                                       int64_t origin, int64_t iconType) {
  // The other initialiser starts from this one too. The id is copied, so later changes to the
  // caller's message do not reach the feature; a null id stays null.
  auto feature = std::make_shared<IVAssociatedFeature>();
  feature->featureType_ = 0;
  feature->featureID_ = featureId != nullptr ? featureId->copy() : nullptr;
  feature->name_ = std::move(name);
  feature->openingStatus_ = openingStatus;
  feature->featureOrigin_ = origin;
  feature->iconType_ = iconType;
  return feature;
}

std::shared_ptr<IVAssociatedFeature> IVAssociatedFeature::initWithFeaturePoint(
    const IVAssociatedFeaturePoint* point, const GSFeatureIdProto* featureId,
    std::optional<std::string> name, std::optional<std::string> singleLineAddress,
    int32_t openingStatus, int64_t origin, int64_t iconType) {
  auto feature = initWithFeatureId(featureId, std::move(name), openingStatus, origin, iconType);
  // Overrides the type 0 set by the shared initialiser, even when `point` is null. Type 1 alone
  // therefore does not prove that there is a point.
  feature->featureType_ = 1;
  feature->featurePoint_ = point != nullptr ? point->copy() : nullptr;
  feature->singleLineAddress_ = std::move(singleLineAddress);
  return feature;
}

std::shared_ptr<IVAssociatedFeature> IVAssociatedFeature::initWithMetadataProto(
    const GPSAssociatedFeature& proto, const maps_shared::geom::Camera& camera, int64_t iconType,
    const std::shared_ptr<IVCoordinateUtils>& coordinateUtils, float geoidOffset) {
  const GSFeatureIdProto* id = proto.objectId()->featureId();
  std::optional<std::string> name = TextOf(proto.name());
  const int32_t status = proto.openingStatus();
  const std::optional<IVPixelPoint> pixel = IVPixelPointOfFeature(proto);
  // Without a pixel point the place keeps its id, name and status but can never be on screen.
  // Features made here have origin 0 on either path.
  if (!pixel) return initWithFeatureId(id, std::move(name), status, 0, iconType);
  const auto point = IVAssociatedFeaturePoint::featurePointWithPixelPoint(
      *pixel, camera, std::string(proto.categoryIconURL()), coordinateUtils, geoidOffset);
  return initWithFeaturePoint(point.get(), id, std::move(name), std::nullopt, status, 0, iconType);
}

std::shared_ptr<IVAssociatedFeature> IVAssociatedFeature::copy() const {
  // Going through the initialisers gives the copy its own id and point, so changing the geoid
  // offset of one leaves the other alone.
  if (featureType_ == 1) {
    return initWithFeaturePoint(featurePoint_.get(), featureID_.get(), name_, singleLineAddress_,
                                openingStatus_, featureOrigin_, iconType_);
  }
  // The initialisers make types 0 and 1 only.
  return initWithFeatureId(featureID_.get(), name_, openingStatus_, featureOrigin_, iconType_);
}

bool IVAssociatedFeature::isEqual(const IVAssociatedFeature* other) const {
  if (other == this) return true;
  if (other == nullptr || featureType_ != other->featureType_ ||
      featureOrigin_ != other->featureOrigin_ || openingStatus_ != other->openingStatus_ ||
      name_ != other->name_ || !MessagesEqual(featureID_.get(), other->featureID_.get())) {
    return false;
  }
  // With at least one pointer null, comparing the pointers is true only when both are.
  if (featurePoint_ == nullptr || other->featurePoint_ == nullptr) {
    return featurePoint_ == other->featurePoint_;
  }
  return featurePoint_->isEqual(other->featurePoint_.get());
}

// Uses the same fields as isEqual, shifted by different powers of two and wrapping on overflow.
// Leaving aside name, id and point, status 3, origin 2 and type 1 add 3 + 2097152 + 33554432 =
// 35651587. The point's hash is included, so changing its geoid offset changes this one too.
uint64_t IVAssociatedFeature::hash() const {
  const uint64_t id_hash = featureID_ != nullptr ? featureID_->hash() : 0;
  const uint64_t point_hash = featurePoint_ != nullptr ? featurePoint_->hash() : 0;
  return HashOf(name_) * 1024 + static_cast<uint64_t>(static_cast<int64_t>(openingStatus_)) +
         static_cast<uint64_t>(featureOrigin_) * 1048576 +
         static_cast<uint64_t>(featureType_) * 33554432 + id_hash * 32768 + point_hash * 32;
}

bool IVAssociatedFeature::isAnnotationVisibleInCamera(const maps_shared::geom::Camera& camera,
                                                      cg::Size viewSize,
                                                      cg::Point* pointOut) const {
  // Both conditions are needed, since a type 1 feature may have been built with a null point.
  if (featureType_ != 1 || featurePoint_ == nullptr) return false;
  return featurePoint_->isPointVisibleWithCamera(camera, viewSize, pointOut);
}
