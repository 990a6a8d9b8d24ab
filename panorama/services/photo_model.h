#pragma once

// IVPhotoModel: what the panorama feature knows of one photo once its metadata arrived. Built
// from a successful metadata response and the photo ID that was asked for, it holds the camera
// pose, the engine's photo description (`api::Photo`, which the engine renders) and the display
// metadata the view shows (`IVPhotoMetadata`).
//
// Missing parts of the metadata never fail the build: each falls back to an absent field, an
// empty message, 0 or null. A corrupt depth or click-to-go map leaves that map empty and the
// rest of the description unaffected. Threads: immutable after creation except for the photo
// handle; one thread at a time.

#include "geo/imagery/viewer/internal/api/platform.h"
#include "panorama/services/metadata_service.h"
#include "platform_messages/zrc_object.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GPSImageKey;
class GPSNavigationChannel;
class GPSPhotoMetadata;

// One floor of an indoor panorama.
class IVPavoraIndoorFloor {
 public:
  IVPavoraIndoorFloor(const GPSImageKey& imageKey, uint64_t levelId,
                      std::optional<std::string> name, float ordinal, std::string abbreviation);
  const ZRCRef<GPSImageKey>& imageKey() const { return imageKey_; }
  uint64_t levelId() const { return levelId_; }
  const std::optional<std::string>& name() const { return name_; }
  float ordinal() const { return ordinal_; }
  const std::string& abbreviation() const { return abbreviation_; }

 private:
  ZRCRef<GPSImageKey> imageKey_;
  uint64_t levelId_;
  std::optional<std::string> name_;
  float ordinal_;
  std::string abbreviation_;
};

// The texts, links, date and floors the view shows of a photo. URLs are their text; a date is
// seconds since 1970-01-01 UTC.
class IVPhotoMetadata {
 public:
  virtual ~IVPhotoMetadata() = default;
  const ZRCRef<GPSImageKey>& imageKey() const { return imageKey_; }
  const std::optional<std::string>& WIXOBaseURLString() const { return WIXOBaseURLString_; }
  int32_t imageFormat() const { return imageFormat_; }
  const std::optional<std::string>& title() const { return title_; }
  const std::optional<std::string>& attribution() const { return attribution_; }
  const std::optional<std::string>& attributionURL() const { return attributionURL_; }
  const std::optional<std::string>& attributionPhotoURL() const { return attributionPhotoURL_; }
  const std::optional<std::string>& copyrightMessage() const { return copyrightMessage_; }
  const std::optional<std::string>& reportAProblemURL() const { return reportAProblemURL_; }
  const std::optional<double>& captureDate() const { return captureDate_; }
  bool isIndoor() const { return isIndoor_; }
  const std::vector<std::shared_ptr<IVPavoraIndoorFloor>>& floors() const { return floors_; }
  const std::shared_ptr<platform::foundation::Object>& userData() const { return userData_; }

 protected:
  ZRCRef<GPSImageKey> imageKey_;
  std::optional<std::string> WIXOBaseURLString_;
  int32_t imageFormat_ = 0;
  std::optional<std::string> title_;
  std::optional<std::string> attribution_;
  std::optional<std::string> attributionURL_;
  std::optional<std::string> attributionPhotoURL_;
  std::optional<std::string> copyrightMessage_;
  std::optional<std::string> reportAProblemURL_;
  std::optional<double> captureDate_;
  bool isIndoor_ = false;
  std::vector<std::shared_ptr<IVPavoraIndoorFloor>> floors_;
  std::shared_ptr<platform::foundation::Object> userData_;

  friend class IVPhotoModel;
};

class IVMutablePhotoMetadata final : public IVPhotoMetadata {
 public:
  // A copy of the key; every other property empty.
  static std::shared_ptr<IVMutablePhotoMetadata> initWithImageKey(const GPSImageKey& key);
};

class IVPhotoModel {
 public:
  // The default camera altitude when the channel has no height above the EGM96 geoid.
  static constexpr double kDefaultAltitudeMeters = 2.8;

  // `response` must have status 0; its own photo ID is not used.
  static std::shared_ptr<IVPhotoModel>
  initWithResponse(const IVMetadataResponse& response,
                   const geo_imagery_viewer::api::PhotoId& photoID, bool useSnappedPose,
                   bool useGeoIDOffset);

  const geo_imagery_viewer::api::PhotoId& photoID() const { return photoID_; }
  const maps_shared::geom::Camera& camera() const { return camera_; }
  const geo_imagery_viewer::api::Photo& photoData() const { return photoData_; }
  const geo_imagery_viewer::api::PhotoHandle& photoHandle() const { return photoHandle_; }
  void setPhotoHandle(const geo_imagery_viewer::api::PhotoHandle& handle);
  const std::shared_ptr<IVPhotoMetadata>& photoMetadata() const { return photoMetadata_; }

 private:
  geo_imagery_viewer::api::PhotoId photoID_;
  maps_shared::geom::Camera camera_;
  geo_imagery_viewer::api::Photo photoData_;
  geo_imagery_viewer::api::PhotoHandle photoHandle_;
  std::shared_ptr<IVPhotoMetadata> photoMetadata_;
};

// The first channel of that number, or null.
GPSNavigationChannel* IVNavChannelWithKey(const GPSPhotoMetadata& metadata, int32_t channel);
// The global channel, else the Pavora map channel, else the local-cluster channel, else null.
GPSNavigationChannel* IVPreferredNavChannel(const GPSPhotoMetadata& metadata);
// The Pavora map channel when preferred and present, else the preferred channel.
GPSNavigationChannel* IVNavigationChannel(const GPSPhotoMetadata& metadata, bool preferMapChannel);
maps_shared::geom::Camera IVCameraLocationFromMetadata(const GPSPhotoMetadata& metadata,
                                                       bool useSnappedPose);
