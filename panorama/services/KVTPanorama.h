#pragma once

// KVTPanorama: the host's immutable description of one panorama (its ID, position, links to
// neighbouring panoramas and copyright text), built from the photo metadata the panorama
// service receives; KVTPanoramaLink: one link. The class also converts between the public
// panorama ID, a plain string, and the photo service's image key.
//
// Two forms of ID: a Strayfox ID (22 characters, 21 of letters, digits, "-" and "_", then one
// of "A", "Q", "g", "w") is the key's `id` itself, frontend 2; any other key is its serialised
// bytes in URL-safe Base64 with "." as padding. Any host string converts to some key: text that
// does not decode is taken as a Strayfox ID, so decoding never fails on outside input.
//
// Threads: plain values with no threads of their own; any thread.

#include "platform_messages/zrc_object.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class GPSImageKey;
class GPSPhotoMetadata;

// Degrees.
struct KVTPanoramaCoordinate {
  double latitude = 0;
  double longitude = 0;
};

class KVTPanoramaLink {
  struct Private {};

 public:
  static std::shared_ptr<KVTPanoramaLink> initWithPanoramaID(std::string panoramaID,
                                                             double heading);
  KVTPanoramaLink(Private, std::string panoramaID, double heading)
      : panoramaID_(std::move(panoramaID)), heading_(heading) {}

  const std::string& panoramaID() const { return panoramaID_; }
  void setPanoramaID(std::string panoramaID) { panoramaID_ = std::move(panoramaID); }
  // Degrees, as the photo service gives it.
  double heading() const { return heading_; }
  void setHeading(double heading) { heading_ = heading; }

 private:
  std::string panoramaID_;
  double heading_;
};

class KVTPanorama {
  struct Private {};

 public:
  // The ID comes from the metadata's image key; without a navigation channel the coordinate is
  // (0, 0) and there are no links (nullopt, as opposed to an empty list).
  static std::shared_ptr<KVTPanorama> initWithPhotoMetadata(ZRCRef<GPSPhotoMetadata> metadata);
  // As above, keeping the host's own string as the ID.
  static std::shared_ptr<KVTPanorama> initWithPhotoMetadata(ZRCRef<GPSPhotoMetadata> metadata,
                                                            std::string panoramaID);
  explicit KVTPanorama(Private, ZRCRef<GPSPhotoMetadata> metadata);

  // Missing for a metadata key that converts to no ID.
  const std::optional<std::string>& panoramaID() const { return panoramaID_; }
  KVTPanoramaCoordinate coordinate() const { return coordinate_; }
  const std::optional<std::vector<std::shared_ptr<KVTPanoramaLink>>>& links() const {
    return links_;
  }
  const ZRCRef<GPSPhotoMetadata>& photoMetadata() const { return photoMetadata_; }
  GPSImageKey* imageKey() const;
  // The names of the copyright entries joined with ". "; nullopt when none is named.
  std::optional<std::string> copyrightText() const;
  // Equal panorama IDs make equal panoramas, whatever their metadata.
  bool isEqual(const KVTPanorama* other) const;

  // Null for an empty string once the dots are removed.
  static ZRCRef<GPSImageKey> imageKeyFromPanoramaID(std::string_view panoramaID);
  // Nullopt for no key, or a key of frontend 2 without an id.
  static std::optional<std::string> panoramaIDFromImageKey(const GPSImageKey* key);

 private:
  std::optional<std::string> panoramaID_;
  KVTPanoramaCoordinate coordinate_;
  std::optional<std::vector<std::shared_ptr<KVTPanoramaLink>>> links_;
  ZRCRef<GPSPhotoMetadata> photoMetadata_;
};

// A new key of frontend 2 whose `id` is the text.
ZRCRef<GPSImageKey> GPSImageKeyForStrayfoxID(std::string_view text);
// Whether the whole text has the form of a Strayfox ID.
bool KVTIsStrayfoxID(std::string_view text);
// Unpadded URL-safe Base64 padded with "." to a multiple of four characters.
std::string KVTPadPanoramaID(std::string encoded);
