#pragma once

// Places associated with a photo (shops, sights) and where they are: IVAssociatedFeature, with
// an IVAssociatedFeaturePoint when the place has a position in the scene. A feature of type 1
// has a point, one of type 0 none. Both are values: equality and hashing cover what identifies
// them (a feature's address, icon type and logged image key do not count; a point's coordinate
// utilities do not).
//
// A point is on screen when the camera sees it inside the view; kInvalidScreenCoordinate
// stands for "not on screen", also for a point without coordinate utilities.
//
// Threads: immutable apart from the read-write properties; one thread at a time.

#include "platform/coregraphics/geometry.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class GPSAssociatedFeature;
class GPSImageKey;
class GSFeatureIdProto;
class IVCoordinateUtils;

namespace maps_shared::geom {
class Camera;
}  // namespace maps_shared::geom

inline constexpr platform::coregraphics::Point kInvalidScreenCoordinate = {-1, -1};

// A position in the panorama: x and y in [0, 1) across and down, and the distance in metres.
struct IVPixelPoint {
  double x = 0;
  double y = 0;
  double distance = 0;
};

class IVAssociatedFeaturePoint {
 public:
  IVAssociatedFeaturePoint(double latitude, double longitude, double altitude, float geoidOffset,
                           double distanceFromCamera, std::optional<std::string> categoryIconURL,
                           std::weak_ptr<IVCoordinateUtils> coordinateUtils);

  // The point seen from the camera at `pixel` of its panorama, placed through the utilities
  // (at (0, 0, 0) without them).
  static std::shared_ptr<IVAssociatedFeaturePoint>
  featurePointWithPixelPoint(const IVPixelPoint& pixel, const maps_shared::geom::Camera& camera,
                             std::optional<std::string> iconURL,
                             const std::shared_ptr<IVCoordinateUtils>& coordinateUtils,
                             float geoidOffset);

  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }
  double altitude() const { return altitude_; }
  float geoidOffset() const { return geoidOffset_; }
  void setGeoidOffset(float offset) { geoidOffset_ = offset; }
  double distanceFromCamera() const { return distanceFromCamera_; }
  const std::optional<std::string>& categoryIconURL() const { return categoryIconURL_; }
  const std::weak_ptr<IVCoordinateUtils>& coordinateUtils() const { return coordinateUtils_; }
  void setCoordinateUtils(std::weak_ptr<IVCoordinateUtils> utils) {
    coordinateUtils_ = std::move(utils);
  }

  std::shared_ptr<IVAssociatedFeaturePoint> copy() const;
  bool isEqual(const IVAssociatedFeaturePoint* other) const;
  uint64_t hash() const;

  // Whether the point is on screen in a view of `viewSize` points, writing its view position
  // (kInvalidScreenCoordinate when off screen) to `pointOut` when given.
  bool isPointVisibleWithCamera(const maps_shared::geom::Camera& camera,
                                platform::coregraphics::Size viewSize,
                                platform::coregraphics::Point* pointOut) const;

 private:
  double latitude_;
  double longitude_;
  double altitude_;
  float geoidOffset_;
  double distanceFromCamera_;
  std::optional<std::string> categoryIconURL_;
  std::weak_ptr<IVCoordinateUtils> coordinateUtils_;
};

class IVAssociatedFeature {
 public:
  // 0 unspecified, 1 future opening, 2 open, 3 temporarily closed, 4 permanently closed.
  int32_t openingStatus() const { return openingStatus_; }
  int64_t featureType() const { return featureType_; }
  int64_t featureOrigin() const { return featureOrigin_; }
  const ZRCRef<GSFeatureIdProto>& featureID() const { return featureID_; }
  const std::optional<std::string>& name() const { return name_; }
  const std::shared_ptr<IVAssociatedFeaturePoint>& featurePoint() const { return featurePoint_; }
  const std::optional<std::string>& singleLineAddress() const { return singleLineAddress_; }
  int64_t iconType() const { return iconType_; }
  // The photo an impression of this feature was last logged for; the user of the object sets it.
  const ZRCRef<GPSImageKey>& loggedVizeduvionImageKey() const { return loggedImageKey_; }
  void setLoggedVizeduvionImageKey(ZRCRef<GPSImageKey> key) { loggedImageKey_ = std::move(key); }

  // Type 0, without a point.
  static std::shared_ptr<IVAssociatedFeature> initWithFeatureId(const GSFeatureIdProto* featureId,
                                                                std::optional<std::string> name,
                                                                int32_t openingStatus,
                                                                int64_t origin, int64_t iconType);
  // Type 1.
  static std::shared_ptr<IVAssociatedFeature>
  initWithFeaturePoint(const IVAssociatedFeaturePoint* point, const GSFeatureIdProto* featureId,
                       std::optional<std::string> name,
                       std::optional<std::string> singleLineAddress, int32_t openingStatus,
                       int64_t origin, int64_t iconType);
  // From the photo service's description of the place: its point from the first pixel point,
  // else from the first polygon; without either, a feature of type 0.
  static std::shared_ptr<IVAssociatedFeature>
  initWithMetadataProto(const GPSAssociatedFeature& proto, const maps_shared::geom::Camera& camera,
                        int64_t iconType, const std::shared_ptr<IVCoordinateUtils>& coordinateUtils,
                        float geoidOffset);

  // A new feature of the same values, without the logged image key.
  std::shared_ptr<IVAssociatedFeature> copy() const;
  bool isEqual(const IVAssociatedFeature* other) const;
  uint64_t hash() const;

  // For a feature with a point: whether it is on screen (see the point). Otherwise false, and
  // `pointOut` untouched.
  bool isAnnotationVisibleInCamera(const maps_shared::geom::Camera& camera,
                                   platform::coregraphics::Size viewSize,
                                   platform::coregraphics::Point* pointOut) const;

 private:
  int32_t openingStatus_ = 0;
  int64_t featureType_ = 0;
  int64_t featureOrigin_ = 0;
  ZRCRef<GSFeatureIdProto> featureID_;
  std::optional<std::string> name_;
  std::shared_ptr<IVAssociatedFeaturePoint> featurePoint_;
  std::optional<std::string> singleLineAddress_;
  int64_t iconType_ = 0;
  ZRCRef<GPSImageKey> loggedImageKey_;
};

// The pixel point of a place from its first point, else from its first polygon (middle across,
// a third of the way down, mending a polygon that straddles the panorama's seam); none without
// either.
std::optional<IVPixelPoint> IVPixelPointOfFeature(const GPSAssociatedFeature& proto);
