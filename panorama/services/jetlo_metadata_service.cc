#include "panorama/services/jetlo_metadata_service.h"

#include "panorama/services/photo_metadata_conversion.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/interfaces/panorama.h"

using geo_imagery_viewer::api::PhotoId;
using geo_imagery_viewer::platform_ios::GPSImageKeyFromPhotoID;
using geo_imagery_viewer::platform_ios::IsWIXOServedFrontend;
using platform::foundation::Object;

namespace {

// Photo-service frontend and format numbers.
constexpr int32_t kFrontendInternet = 1;
constexpr int32_t kFrontendStrayfox = 2;
constexpr int32_t kFrontendVistaly = 4;
constexpr int32_t kFrontendWIXOImageContent = 8;
constexpr int32_t kFrontendWIXOGuessable = 10;
constexpr int32_t kFormatPano = 2;
constexpr int32_t kFormatPhoto = 3;
constexpr int32_t kFormatVideo = 4;

constexpr int32_t kRequestTypePoint = 3;
constexpr int32_t kRequestTypeKey = 4;
constexpr int32_t kImageCategoryExterior = 19;
// Render info, description, attribution, geolocation, associated features, navigation links
// and route annotations.
constexpr int32_t kComponents[] = {1, 2, 3, 4, 5, 6, 8};
// Legacy 8-bit-per-pixel targets and planes.
constexpr int32_t kLegacyOverlayEncoding = 2;

constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusFailed = 3;
constexpr int32_t kStatusNoPhoto = 5;

}  // namespace

ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_strategyWithFrontend(int32_t frontend, int32_t imageFormat,
                                                            bool tiled) {
  auto strategy = KVTx_ZJTTSHPRenderStrategy::create();
  strategy->setFrontend(static_cast<GSPPHImageFrontendType>(frontend));
  strategy->setImageFormat(static_cast<GSPPHImageFormat>(imageFormat));
  strategy->setTiled(tiled);
  return strategy;
}
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_strayfoxPanoStrategy() {
  return kvt_strategyWithFrontend(kFrontendStrayfox, kFormatPano, true);
}
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_strayfoxPhotoStrategy() {
  return kvt_strategyWithFrontend(kFrontendStrayfox, kFormatPhoto, false);
}
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_WIXOGuessablePanoStrategy() {
  return kvt_strategyWithFrontend(kFrontendWIXOGuessable, kFormatPano, true);
}
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_WIXOGuessablePhotoStrategy() {
  return kvt_strategyWithFrontend(kFrontendWIXOGuessable, kFormatPhoto, false);
}
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_WIXOImageContentURLPhotoStrategy() {
  return kvt_strategyWithFrontend(kFrontendWIXOImageContent, kFormatPhoto, false);
}
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_WIXOGuessableVideoStrategy() {
  return kvt_strategyWithFrontend(kFrontendWIXOGuessable, kFormatVideo, false);
}
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_vistalyPhotoStrategy() {
  return kvt_strategyWithFrontend(kFrontendVistaly, kFormatPhoto, false);
}
ZRCRef<KVTx_ZJTTSHPRenderStrategy> kvt_internetPhotoStrategy() {
  return kvt_strategyWithFrontend(kFrontendInternet, kFormatPhoto, false);
}

std::shared_ptr<JetloMetadataService> JetloMetadataService::initWithPhotoService(
    std::shared_ptr<KVTMobileMapsPhotoService> photoService,
    const geo_imagery_viewer::platform_ios::ServicesConfig& config) {
  auto service = std::make_shared<JetloMetadataService>();
  service->photoService_ = std::move(photoService);
  service->includeFlatImagery_ = config.request_flat_imagery;
  service->requestSecureWIXOBaseURL_ = config.request_secure_wixo_base_url;
  return service;
}

ZRCRef<KVTx_RNVTactilePhotoRequestProto>
JetloMetadataService::buildRequest(const PhotoId& photo, int32_t source,
                                   const std::shared_ptr<Object>& userInfo) {
  auto request = KVTx_RNVTactilePhotoRequestProto::create();
  request->setType(static_cast<RNVTactilePhotoRequestType>(kRequestTypeKey));
  ZRCRef<GPSImageKey> imageKey = GPSImageKeyFromPhotoID(photo);
  request->imageKeysArray()->addObject(ZRCMessageRef(GSPPHImageKeyFromGPS(*imageKey)));

  auto capabilities = KVTx_RNVPhotoClientCapabilities::create();
  ZRCObjectArray* strategies = capabilities->supportedRenderStrategyArray();
  strategies->addObject(ZRCMessageRef(kvt_strayfoxPanoStrategy()));
  strategies->addObject(ZRCMessageRef(kvt_WIXOGuessablePanoStrategy()));
  if (includeFlatImagery_) {
    strategies->addObject(ZRCMessageRef(kvt_strayfoxPhotoStrategy()));
    strategies->addObject(ZRCMessageRef(kvt_WIXOGuessablePhotoStrategy()));
  }

  auto metadataOptions = KVTx_RNVTactilePhotoMetadataOptionsProto::create();
  for (int32_t component : kComponents) metadataOptions->componentArray()->addValue(component);
  auto target = KVTx_RNVTargetOverlayFormat::create();
  target->setEncoding(static_cast<RNVTargetOverlayFormat_Encoding>(kLegacyOverlayEncoding));
  metadataOptions->targetOverlayFormatArray()->addObject(ZRCMessageRef(std::move(target)));
  auto cursor = KVTx_RNVCursorOverlayFormat::create();
  cursor->setEncoding(static_cast<RNVCursorOverlayFormat_Encoding>(kLegacyOverlayEncoding));
  metadataOptions->cursorFormatArray()->addObject(ZRCMessageRef(std::move(cursor)));

  auto options = KVTx_RNVTactilePhotoOptions::create();
  options->setMetadataOptions(std::move(metadataOptions));
  options->setClientCapabilities(std::move(capabilities));
  if (source == 1) {
    auto category = KVTx_RNVImageCategoryMessage::create();
    category->setImageCategory(static_cast<RNVImageCategory>(kImageCategoryExterior));
    options->photoFilterOptions()->semanticRestrictions()->imageCategoryArray()->addObject(
        ZRCMessageRef(std::move(category)));
  }
  if (requestSecureWIXOBaseURL_ && (photo.id().empty() || IsWIXOServedFrontend(photo.frontend()))) {
    options->setFetchBaseURL(true);
  }
  request->setPhotoOptions(std::move(options));

  if (auto delegate = delegate_.lock()) {
    delegate->metadataServiceWillSendRequest(*this, *request, *imageKey, userInfo);
  }
  return request;
}

void JetloMetadataService::preparePhoto(const PhotoId& photo, std::shared_ptr<IVMetrics> metrics,
                                        IVMetadataCompletion completion) {
  auto request = buildRequest(photo, 0, nullptr);
  request->setCenter(KVTx_ZJGEOMLocation::create());
  makeRequest(std::move(request), photo, 0, metrics, std::move(completion));
}

void JetloMetadataService::searchPhoto(const PhotoId& photo, double latitude, double longitude,
                                       double radius, int32_t source,
                                       std::shared_ptr<IVMetrics> metrics,
                                       std::shared_ptr<Object> userInfo,
                                       IVMetadataCompletion completion) {
  auto request = buildRequest(photo, source, userInfo);
  request->center()->setLatitude(latitude);
  request->center()->setLongitude(longitude);
  request->setRadiusMeters(radius);
  makeRequest(std::move(request), photo, source, metrics, std::move(completion));
}

void JetloMetadataService::searchPhotoByLatitude(double latitude, double longitude, double radius,
                                                 int32_t source, std::shared_ptr<IVMetrics> metrics,
                                                 std::shared_ptr<Object> userInfo,
                                                 IVMetadataCompletion completion) {
  const PhotoId none;
  auto request = buildRequest(none, source, userInfo);
  request->setType(static_cast<RNVTactilePhotoRequestType>(kRequestTypePoint));
  request->center()->setLatitude(latitude);
  request->center()->setLongitude(longitude);
  request->setRadiusMeters(radius);
  makeRequest(std::move(request), none, source, metrics, std::move(completion));
}

void JetloMetadataService::makeRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> request,
                                       const PhotoId& photo, int32_t source,
                                       const std::shared_ptr<IVMetrics>& metrics,
                                       IVMetadataCompletion completion) {
  auto prepare = IVMetadataPrepareRequest::initWithPhotoID(photo, std::move(completion), metrics);
  std::shared_ptr<IVCounterMetric> failures =
      metrics != nullptr ? metrics->pavoraPrepareFailureCount() : nullptr;
  const std::string key = request->type() == kRequestTypePoint
                              ? KVTJetloMetadataServiceRequestKeyWithLocation(
                                    source, request->center()->latitude(),
                                    request->center()->longitude(), request->radiusMeters())
                              : KVTJetloMetadataServiceRequestKeyWithPhotoID(photo);
  if (responseCache_ != nullptr) {
    if (auto cached = responseCache_->responseForKey(key)) {
      prepare->completeWithResponse(cached);
      return;
    }
  }
  if (requests_.hasRequestForKey(key)) {
    requests_.addRequest(prepare, key);
    return;
  }
  requests_.addRequest(prepare, key);
  if (photoService_ == nullptr) {
    if (failures != nullptr) failures->increment();
    requests_.resolveRequestsWithKey(key, kStatusFailed, nullptr);
    return;
  }
  std::weak_ptr<JetloMetadataService> weakSelf = weak_from_this();
  std::shared_ptr<KVTJetloMetadataResponseCaching> cache = responseCache_;
  photoService_->listEntityPhotosWithRequest(
      std::move(request), [weakSelf, key, cache, failures,
                           prepare](ZRCRef<KVTx_RNVTactilePhotoResponseProto> reply,
                                    const std::optional<platform::foundation::Error>& error) {
        auto self = weakSelf.lock();
        if (self == nullptr) {
          // Nobody holds the table any more; the caller still gets its answer.
          prepare->completeWithError(kStatusFailed);
          return;
        }
        if (error.has_value() || reply == nullptr) {
          if (failures != nullptr) failures->increment();
          self->requests_.resolveRequestsWithKey(key, kStatusFailed, nullptr);
          return;
        }
        if (reply->photoArray()->count() == 0) {
          if (failures != nullptr) failures->increment();
          self->requests_.resolveRequestsWithKey(key, kStatusNoPhoto, nullptr);
          return;
        }
        const auto& photo =
            *reply->photoArray()->objectAtIndexAs<KVTx_RNVTactilePhotoDescriptionProto>(0);
        auto response = prepare->responseWithStatus(kStatusSuccess);
        ZRCRef<GPSPhotoMetadata> metadata = self->GPSPhotoMetadataFromRNV(photo);
        response->setMetadataProto(metadata.get());
        if (cache != nullptr) cache->setResponse(response, key);
        if (auto delegate = self->delegate_.lock()) {
          response->setUserMetadata(
              delegate->metadataServiceUserMetadataForResponse(*self, *response, photo));
        }
        self->requests_.resolveRequestsWithKey(key, kStatusSuccess, response);
      });
}

ZRCRef<GPSPhotoMetadata> JetloMetadataService::GPSPhotoMetadataFromRNV(
    const KVTx_RNVTactilePhotoDescriptionProto& photo) const {
  ZRCRef<GPSPhotoMetadata> metadata = GPSPhotoMetadataFromTactile(photo);
  if (!photo.imageURL().empty()) {
    const bool baseURL = requestSecureWIXOBaseURL_ && photo.imageURLType() == 2;
    auto thumbnails = GPSThumbnailInfoArrayFromTactile(
        photo, baseURL ? kIVPhotoModelSecureWIXOBaseURLThumbnailTag : nullptr);
    for (uint64_t i = 0; i < thumbnails->count(); ++i) {
      metadata->thumbnailArray()->addObject(
          ZRCRef<ZRCObject>::retain(thumbnails->objectAtIndex(i)));
    }
  }
  return metadata;
}
