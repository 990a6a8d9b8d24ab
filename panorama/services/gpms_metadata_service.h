#pragma once

// GPMSMetadataService: a metadata service without the map-data connection. Each request is one
// GET of a metadata URL whose query carries the request message in web-safe Base64; the reply
// body is parsed as photo metadata. A locally stored photo (engine frontend 4) is read from the
// file its template names.
//
// Statuses: 1 when a request for the same URL is in flight (the waiting one is unaffected); 3
// for no URL, a failed download, unreadable bytes or a reply without a photo. Only status 3
// counts a failure. A photo ID that could leave the local template's folder (one holding "/",
// "\" or "..") gets no URL.
//
// Threads: requests start on the main thread; downloads answer there too (the network callback
// is forwarded to the main queue), so the table of requests is only touched on it.

#include "panorama/services/metadata_service.h"
#include "panorama/services/services_config.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class GPSClientCapabilities;
class GPSImageKey;
class GPSPhotoMetadata;
class GPSMetadataResponseSpecification;
class IVIOSNetworkService;

class GPMSMetadataService final : public IVMetadataService,
                                  public std::enable_shared_from_this<GPMSMetadataService> {
 public:
  static std::shared_ptr<GPMSMetadataService>
  initWithNetworkService(std::shared_ptr<IVIOSNetworkService> network,
                         const geo_imagery_viewer::platform_ios::ServicesConfig& config);

  void preparePhoto(const geo_imagery_viewer::api::PhotoId& photo,
                    std::shared_ptr<IVMetrics> metrics, IVMetadataCompletion completion) override;
  // The source and the user info are not sent.
  void searchPhoto(const geo_imagery_viewer::api::PhotoId& photo, double latitude, double longitude,
                   double radius, int32_t source, std::shared_ptr<IVMetrics> metrics,
                   std::shared_ptr<platform::foundation::Object> userInfo,
                   IVMetadataCompletion completion) override;
  void searchPhotoByLatitude(double latitude, double longitude, double radius, int32_t source,
                             std::shared_ptr<IVMetrics> metrics,
                             std::shared_ptr<platform::foundation::Object> userInfo,
                             IVMetadataCompletion completion) override;

  // The photo's id, or "?" for none.
  static std::string panoIDFromPhotoID(const geo_imagery_viewer::api::PhotoId& photo);
  std::optional<std::string>
  buildGPMSURLForPreparingPhotoID(const geo_imagery_viewer::api::PhotoId& photo) const;
  std::optional<std::string>
  buildGPMSURLForSearchWithPhotoID(const geo_imagery_viewer::api::PhotoId& photo, double latitude,
                                   double longitude, double radius) const;
  std::optional<std::string>
  localTiledMetadataUrlFromPhotoID(const geo_imagery_viewer::api::PhotoId& photo) const;
  ZRCRef<GPSMetadataResponseSpecification> constructMetadataResponseSpecification() const;
  ZRCRef<GPSClientCapabilities> constructClientCapabilities() const;
  // The image key a request names the photo by.
  static ZRCRef<GPSImageKey> imageKeyFromPhotoID(const geo_imagery_viewer::api::PhotoId& photo);
  // What the service answers for the photo given the metadata the server returned: that
  // metadata as it stands.
  ZRCRef<GPSPhotoMetadata> metadataForPhotoID(const geo_imagery_viewer::api::PhotoId& photo,
                                              ZRCRef<GPSPhotoMetadata> originalMetadata) const;

 private:
  enum class Reply { kMetadata, kSearch };
  void send(const geo_imagery_viewer::api::PhotoId& photo, std::optional<std::string> url,
            Reply kind, const std::shared_ptr<IVMetrics>& metrics, IVMetadataCompletion completion);
  void answer(const std::string& url, Reply kind, std::shared_ptr<IVCounterMetric> failures,
              const std::string* bytes);

  geo_imagery_viewer::platform_ios::ServicesConfig config_;
  std::shared_ptr<IVIOSNetworkService> network_;
  std::map<std::string, std::shared_ptr<IVMetadataPrepareRequest>> requests_;
};
