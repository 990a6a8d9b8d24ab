#pragma once

// JetloMetadataService: the metadata service the panorama feature uses. Each request becomes
// one list-entity-photos request (DASH 158) of the photo service; requests with equal keys
// share one call, and an optional response cache answers before any call. The first photo of
// a reply becomes the response's `GPSPhotoMetadata`.
//
// Outcomes for every waiting caller: a transport error gives status 3, a reply without photos
// status 5 (each counts one failure), a photo status 0. Failures are never cached.
//
// Threads: entry points run on the main thread; replies arrive on the main queue. Completions
// run on the main thread, synchronously when the cache answers.

#include "panorama/services/metadata_service.h"
#include "panorama/services/services_config.h"

#include <memory>

class GSPPHImageKey;
class KVTMobileMapsPhotoService;
class KVTx_RNVTactilePhotoDescriptionProto;
class KVTx_RNVTactilePhotoRequestProto;
class KVTx_ZJTTSHPRenderStrategy;
class GPSImageKey;

// The thumbnail tag that carries a photo's image-serving base URL.
inline constexpr char kIVPhotoModelSecureWIXOBaseURLThumbnailTag[] = "jetlo_base_url";

// The render strategies a client declares it can draw (frontend and format numbers of the
// photo service).
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_strategyWithFrontend(int32_t frontend, int32_t imageFormat,
                                                            bool tiled);
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_strayfoxPanoStrategy();
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_strayfoxPhotoStrategy();
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_WIXOGuessablePanoStrategy();
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_WIXOGuessablePhotoStrategy();
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_WIXOImageContentURLPhotoStrategy();
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_WIXOGuessableVideoStrategy();
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_vistalyPhotoStrategy();
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_internetPhotoStrategy();

class KVTJetloMetadataResponseCaching {
 public:
  virtual ~KVTJetloMetadataResponseCaching() = default;
  virtual std::shared_ptr<IVMetadataResponse> responseForKey(const std::string& key) = 0;
  virtual void setResponse(std::shared_ptr<IVMetadataResponse> response,
                           const std::string& key) = 0;
};

class JetloMetadataService;

class KVTJetloMetadataServiceDelegate {
 public:
  virtual ~KVTJetloMetadataServiceDelegate() = default;
  // After the message is complete, before it is sent.
  virtual void metadataServiceWillSendRequest(
      JetloMetadataService& service, KVTx_RNVTactilePhotoRequestProto& request,
      const GPSImageKey& photo, const std::shared_ptr<platform::foundation::Object>& userInfo) {}
  // Becomes the response's `userMetadata`.
  virtual std::shared_ptr<platform::foundation::Object>
  metadataServiceUserMetadataForResponse(JetloMetadataService& service,
                                         const IVMetadataResponse& response,
                                         const KVTx_RNVTactilePhotoDescriptionProto& photo) {
    return nullptr;
  }
};

class JetloMetadataService final : public IVMetadataService,
                                   public std::enable_shared_from_this<JetloMetadataService> {
 public:
  static std::shared_ptr<JetloMetadataService>
  initWithPhotoService(std::shared_ptr<KVTMobileMapsPhotoService> photoService,
                       const geo_imagery_viewer::platform_ios::ServicesConfig& config);

  const std::shared_ptr<KVTJetloMetadataResponseCaching>& responseCache() const {
    return responseCache_;
  }
  void setResponseCache(std::shared_ptr<KVTJetloMetadataResponseCaching> cache) {
    responseCache_ = std::move(cache);
  }
  void setDelegate(std::weak_ptr<KVTJetloMetadataServiceDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

  void preparePhoto(const geo_imagery_viewer::api::PhotoId& photo,
                    std::shared_ptr<IVMetrics> metrics, IVMetadataCompletion completion) override;
  void searchPhoto(const geo_imagery_viewer::api::PhotoId& photo, double latitude, double longitude,
                   double radius, int32_t source, std::shared_ptr<IVMetrics> metrics,
                   std::shared_ptr<platform::foundation::Object> userInfo,
                   IVMetadataCompletion completion) override;
  void searchPhotoByLatitude(double latitude, double longitude, double radius, int32_t source,
                             std::shared_ptr<IVMetrics> metrics,
                             std::shared_ptr<platform::foundation::Object> userInfo,
                             IVMetadataCompletion completion) override;

  // The request message of one photo (type 4, a key request).
  ZRCRef<KVTx_RNVTactilePhotoRequestProto>
  buildRequest(const geo_imagery_viewer::api::PhotoId& photo, int32_t source,
               const std::shared_ptr<platform::foundation::Object>& userInfo);
  void makeRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> request,
                   const geo_imagery_viewer::api::PhotoId& photo, int32_t source,
                   const std::shared_ptr<IVMetrics>& metrics, IVMetadataCompletion completion);
  ZRCRef<GPSPhotoMetadata>
  GPSPhotoMetadataFromRNV(const KVTx_RNVTactilePhotoDescriptionProto& photo) const;

 private:
  KVTMetadataServiceOutgoingRequests requests_;
  std::shared_ptr<KVTMobileMapsPhotoService> photoService_;
  bool includeFlatImagery_ = false;
  bool requestSecureWIXOBaseURL_ = false;
  std::shared_ptr<KVTJetloMetadataResponseCaching> responseCache_;
  std::weak_ptr<KVTJetloMetadataServiceDelegate> delegate_;
};
