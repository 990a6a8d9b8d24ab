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

#include "geo/imagery/viewer/render/api/platform.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/photo_metadata.h"
#include "platform_messages/zrc_object.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GPSImageKey;
class GPSNavigationChannel;
class GPSTarget;
class GPSPhotoMetadata;
class IVCoordinateUtils;

class IVPhotoModel {
 public:
  // The default camera altitude when the channel has no height above the EGM96 geoid.
  static constexpr double kDefaultAltitudeMeters = 2.8;

  // `response` must have status 0; its own photo ID is not used.
  // The coordinate utilities only place the associated features; the model does not keep them.
  static std::shared_ptr<IVPhotoModel>
  initWithResponse(const IVMetadataResponse& response,
                   const geo_imagery_viewer::api::PhotoId& photoID, bool useSnappedPose,
                   bool useGeoIDOffset,
                   const std::shared_ptr<IVCoordinateUtils>& coordinateUtils = nullptr);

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

// The targets a channel reaches through its neighbours or its verticals, bounded where the
// reply's metadata becomes what the panorama keeps: each entry names a target by index, and a
// reply may name one target (with an id of any length) from thousands of entries, or name
// thousands of targets.
//
// Entries of `entries` (the channel's `neighborArray`, or `verticalArray` when `verticals`)
// whose index reaches a target with a frontend and a non-empty id of at most
// `api::kMaxPhotoIdBytes`, and that `usable` accepts: each target once, first come first kept,
// at most `max` of them. A refused id, and what the bound leaves out, are logged once a call
// with what they are (`what`) and the bound.
struct IVReachedTarget {
  uint64_t entry;  // in `entries`
  const GPSTarget* target;
};
std::vector<IVReachedTarget>
IVDistinctReachedTargets(const GPSNavigationChannel& channel, bool verticals, size_t max,
                         const char* what, const std::function<bool(const GPSTarget&)>& usable);

// The first channel of that number, or null.
GPSNavigationChannel* navChannelWithKey(const GPSPhotoMetadata& metadata, int32_t channel);
// The global channel, else the Pavora map channel, else the local-cluster channel, else null.
GPSNavigationChannel* preferredNavChannel(const GPSPhotoMetadata& metadata);
// The Pavora map channel when preferred and present, else the preferred channel.
GPSNavigationChannel* IVNavigationChannel(const GPSPhotoMetadata& metadata, bool preferMapChannel);
maps_shared::geom::Camera IVCameraLocationFromMetadata(const GPSPhotoMetadata& metadata,
                                                       bool useSnappedPose);
