/*
 * Fetches photo metadata by photo ID or by place, and hands the caller a response or an error
 * status. Preparing and searching each build a URL, either a local file URL or a service URL
 * carrying the encoded request, and both pass it to send. That method records the request in
 * requests_ under its URL and starts the network call; the reply returns on the main queue to
 * answer, which removes the entry, parses the bytes by kind and completes the request. The URL
 * therefore serves as both address and identity, so the same one cannot be waiting twice.
 */
#include "panorama/services/gpms_metadata_service.h"

#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/network_service.h"
#include "panorama/services/photo_metadata_conversion.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "schemas/photo_places/metadataservice.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

using geo_imagery_viewer::api::PhotoId;
using geo_imagery_viewer::platform_ios::GPSImageKeyFromPhotoID;
using geo_imagery_viewer::platform_ios::WebSafeBase64Encode;

namespace {

// Photos with this frontend are read from a file URL made from the configured template; no request
// message is built for them.
constexpr int32_t kFrontendLocal = 4;
constexpr int32_t kStatusSuccess = 0;
// Given to a second request for a URL that is still waiting for its reply.
constexpr int32_t kStatusInFlight = 1;
constexpr int32_t kStatusFailed = 3;
// Asked for in each service request, whatever the configuration; the thumbnail component below is
// added only with the secure base URL setting.
constexpr int32_t kComponents[] = {1, 2, 3, 4, 5, 6, 8};
constexpr int32_t kComponentThumbnail = 17;
constexpr int32_t kSourceExternal = 1;
constexpr int32_t kFormatBinary = 1;
constexpr int32_t kFormatPano = 2;
constexpr int32_t kRankingClosest = 2;

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again and the loop ends. `from` must not be empty, as an empty string matches at each
// position.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Percent-encodes what a file URL's path cannot hold as it is.
std::string FileURL(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Taken as unsigned because isalnum is undefined for negative values, and so that both halves of
  // the byte index kHex within 0 to 15.
  for (unsigned char c : path) {
    if (std::isalnum(c) || std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr) {
      url.push_back(static_cast<char>(c));
    } else {
      // The high half comes first: a space, 0x20, becomes %20, and a question mark, 0x3F, becomes
      // %3F. A percent sign is escaped too, as %25, so an escape already in the path is taken
      // literally.
      url += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return url;
}

}  // namespace

// The service must be held by a shared_ptr, since send calls weak_from_this. A null network is
// accepted here, and each request then ends with the failed status.
std::shared_ptr<GPMSMetadataService> GPMSMetadataService::initWithNetworkService(
    std::shared_ptr<IVIOSNetworkService> network,
    const geo_imagery_viewer::platform_ios::ServicesConfig& config) {
  auto service = std::make_shared<GPMSMetadataService>();
  service->network_ = std::move(network);
  service->config_ = config;
  return service;
}

// An empty ID turns into a question mark, so the local template still gets a file name, which
// FileURL writes as %3F.
std::string GPMSMetadataService::panoIDFromPhotoID(const PhotoId& photo) {
  return photo.id().empty() ? "?" : photo.id();
}

ZRCRef<GPSClientCapabilities> GPMSMetadataService::constructClientCapabilities() const {
  auto capabilities = GPSClientCapabilities::create();
  for (int32_t frontend : {2, 10}) {
    auto strategy = GPSRenderStrategy::create();
    strategy->setFrontend(static_cast<GPSImageFrontendType>(frontend));
    capabilities->supportedRenderStrategyArray()->addObject(ZRCMessageRef(std::move(strategy)));
  }
  return capabilities;
}

// Lists what a reply should contain. Preparing and searching share it, so a photo found by place
// asks for the same parts as one fetched by ID.
ZRCRef<GPSMetadataResponseSpecification>
GPMSMetadataService::constructMetadataResponseSpecification() const {
  auto wanted = GPSMetadataResponseSpecification::create();
  for (int32_t component : kComponents) wanted->componentArray()->addValue(component);
  // The same setting is tested again further down. Here it requests the thumbnail component, and
  // there the options that describe the thumbnail; the two belong together and should change
  // together.
  if (config_.request_secure_wixo_base_url) {
    wanted->componentArray()->addValue(kComponentThumbnail);
  }
  for (int32_t channel : {1, 2}) {
    auto key = GPSNavigationChannelKey::create();
    key->setChannel(static_cast<GPSNavigationChannelKey_Channel>(channel));
    wanted->navigationChannelArray()->addObject(ZRCMessageRef(std::move(key)));
  }
  auto cursor = GPSCursorOverlayFormat::create();
  cursor->setEncoding(GPSCursorOverlayFormat_Encoding_LegacyPavora8BppPlanes);
  wanted->cursorFormatArray()->addObject(ZRCMessageRef(std::move(cursor)));
  auto target = GPSTargetOverlayFormat::create();
  target->setEncoding(GPSTargetOverlayFormat_Encoding_LegacyPavora8BppTargets);
  wanted->targetOverlayFormatArray()->addObject(ZRCMessageRef(std::move(target)));
  if (config_.request_secure_wixo_base_url) {
    auto thumbnail = GPSPhotoThumbnailOptions::create();
    thumbnail->setTag(kIVPhotoModelSecureWIXOBaseURLThumbnailTag);
    thumbnail->setFetchBaseURL(true);
    wanted->thumbnailOptions()->photoThumbnailOptionsArray()->addObject(
        ZRCMessageRef(std::move(thumbnail)));
  }
  wanted->setClientCapabilities(constructClientCapabilities());
  return wanted;
}

// Gives no URL for an ID with a slash, a backslash or two dots in a row, which send then reports
// as a failure. The test is on the text alone, so an ID such as a..b is refused as well.
std::optional<std::string>
GPMSMetadataService::localTiledMetadataUrlFromPhotoID(const PhotoId& photo) const {
  const std::string id = panoIDFromPhotoID(photo);
  // The id names a file in the template's folder: nothing may lead out of it.
  if (id.find('/') != std::string::npos || id.find('\\') != std::string::npos ||
      id.find("..") != std::string::npos) {
    return std::nullopt;
  }
  return FileURL(ReplaceAll(config_.geo_photo_local_tiled_single_image_url, "{id}", id));
}

std::optional<std::string>
GPMSMetadataService::buildGPMSURLForPreparingPhotoID(const PhotoId& photo) const {
  if (photo.frontend() == kFrontendLocal) return localTiledMetadataUrlFromPhotoID(photo);
  auto request = GPSMetadataRequest::create();
  request->context()->setProductId(config_.product_id);
  request->context()->setSource(static_cast<GPSRequestContext_RequestSource>(kSourceExternal));
  request->context()->setHTTPResponseFormat(
      static_cast<GPSRequestContext_ProtoFormat>(kFormatBinary));
  request->setResponseSpecification(constructMetadataResponseSpecification());
  auto query = GPSMetadataQuery::create();
  query->setImageKey(imageKeyFromPhotoID(photo));
  request->queryArray()->addObject(ZRCMessageRef(std::move(query)));
  // The whole request message travels in the query. The web-safe alphabet replaces the plus and
  // slash of ordinary Base64, which have meanings of their own in a URL.
  return config_.geo_photo_metadata_url + "?hl=" + config_.language + "&gl=" + config_.country +
         "&bpb=" + WebSafeBase64Encode(request->data()->view());
}

std::optional<std::string>
GPMSMetadataService::buildGPMSURLForSearchWithPhotoID(const PhotoId& photo, double latitude,
                                                      double longitude, double radius) const {
  // For a local photo the place and radius are ignored. The result is the same URL as for
  // preparing it, so a search and a prepare of one local photo cannot be waiting together.
  if (photo.frontend() == kFrontendLocal) return localTiledMetadataUrlFromPhotoID(photo);
  auto request = GPSSingleImageSearchRequest::create();
  request->context()->setProductId(config_.product_id);
  request->context()->setSource(static_cast<GPSRequestContext_RequestSource>(kSourceExternal));
  request->context()->setHTTPResponseFormat(
      static_cast<GPSRequestContext_ProtoFormat>(kFormatBinary));
  request->setResponseSpecification(constructMetadataResponseSpecification());
  // Without an ID the key is left out, and the search goes by place alone, as
  // searchPhotoByLatitude needs.
  if (!photo.id().empty()) request->setImageKey(imageKeyFromPhotoID(photo));
  request->location()->center()->setLat(latitude);
  request->location()->center()->setLng(longitude);
  request->location()->setRadius(radius);
  GPSPhotoQueryOptions* options = request->queryOptions();
  options->filterOptions()->formatRestrictions()->imageFormatArray()->addValue(kFormatPano);
  options->setClientCapabilities(constructClientCapabilities());
  options->rankingOptions()->setRankingStrategy(static_cast<ZIDRankingStrategy>(kRankingClosest));
  return config_.geo_photo_single_image_url + "?hl=" + config_.language +
         "&bpb=" + WebSafeBase64Encode(request->data()->view());
}

void GPMSMetadataService::preparePhoto(const PhotoId& photo, std::shared_ptr<IVMetrics> metrics,
                                       IVMetadataCompletion completion) {
  send(photo, buildGPMSURLForPreparingPhotoID(photo), Reply::kMetadata, metrics,
       std::move(completion));
}

// The source number and the user info have no effect on the request; the parameters are left
// unnamed.
void GPMSMetadataService::searchPhoto(const PhotoId& photo, double latitude, double longitude,
                                      double radius, int32_t, std::shared_ptr<IVMetrics> metrics,
                                      std::shared_ptr<platform::foundation::Object>,
                                      IVMetadataCompletion completion) {
  send(photo, buildGPMSURLForSearchWithPhotoID(photo, latitude, longitude, radius), Reply::kSearch,
       metrics, std::move(completion));
}

void GPMSMetadataService::searchPhotoByLatitude(
    double latitude, double longitude, double radius, int32_t source,
    std::shared_ptr<IVMetrics> metrics, std::shared_ptr<platform::foundation::Object> userInfo,
    IVMetadataCompletion completion) {
  // A default PhotoId has an empty ID, which makes the URL builder leave out the image key.
  searchPhoto(PhotoId(), latitude, longitude, radius, source, std::move(metrics),
              std::move(userInfo), std::move(completion));
}

// Ends a request at once when it has no URL, no network or a twin still waiting; otherwise the
// completion waits for answer. The caller may thus be called back before this method returns.
void GPMSMetadataService::send(const PhotoId& photo, std::optional<std::string> url, Reply kind,
                               const std::shared_ptr<IVMetrics>& metrics,
                               IVMetadataCompletion completion) {
  auto prepare = IVMetadataPrepareRequest::initWithPhotoID(photo, std::move(completion), metrics);
  // Fetched now and carried along, so a failure found later counts against the metrics of this
  // request. It is null when the caller gave no metrics.
  std::shared_ptr<IVCounterMetric> failures =
      metrics != nullptr ? metrics->pavoraPrepareFailureCount() : nullptr;
  if (!url.has_value() || network_ == nullptr) {
    if (failures != nullptr) failures->increment();
    prepare->completeWithError(kStatusFailed);
    return;
  }
  // The earlier request keeps its entry and its reply; only the newcomer is turned away, and this
  // is not counted as a failure.
  if (requests_.count(*url) != 0) {
    prepare->completeWithError(kStatusInFlight);
    return;
  }
  // Recorded before the network call starts, so that the reply finds its entry however soon it
  // comes.
  requests_[*url] = prepare;
  // A weak reference, so a slow request does not keep the service alive. If the service is gone
  // when the reply arrives, the reply is dropped.
  std::weak_ptr<GPMSMetadataService> weakSelf = weak_from_this();
  network_->requestForURLString(*url, [weakSelf, url = *url, kind,
                                       failures](std::shared_ptr<platform::foundation::Data> data) {
    // The network may call back on another thread. requests_ is changed here without a lock, so
    // the reply moves to the main queue first, and send has to be called there too.
    platform::dispatch::Queue::main()->async([weakSelf, url, kind, failures, data] {
      if (auto self = weakSelf.lock()) {
        // Missing data is passed on as a null pointer, which keeps it apart from a reply of zero
        // bytes: the first skips parsing, the second is still parsed.
        const std::string bytes = data != nullptr ? std::string(data->view()) : std::string();
        self->answer(url, kind, failures, data != nullptr ? &bytes : nullptr);
      }
    });
  });
}

ZRCRef<GPSImageKey> GPMSMetadataService::imageKeyFromPhotoID(const PhotoId& photo) {
  return GPSImageKeyFromPhotoID(photo);
}

// Passes the metadata through unchanged. A null result from this step would be treated by answer
// as a failed request.
ZRCRef<GPSPhotoMetadata>
GPMSMetadataService::metadataForPhotoID(const PhotoId& /*photo*/,
                                        ZRCRef<GPSPhotoMetadata> originalMetadata) const {
  return originalMetadata;
}

void GPMSMetadataService::answer(const std::string& url, Reply kind,
                                 std::shared_ptr<IVCounterMetric> failures,
                                 const std::string* bytes) {
  auto found = requests_.find(url);
  if (found == requests_.end()) return;
  // Taken out of the map before completion runs, so a completion that asks for the same URL again
  // starts a new request instead of being told that one is in flight.
  std::shared_ptr<IVMetadataPrepareRequest> prepare = std::move(found->second);
  requests_.erase(found);
  ZRCRef<GPSPhotoMetadata> metadata;
  if (bytes != nullptr) {
    std::optional<platform::foundation::Error> error;
    if (kind == Reply::kMetadata) {
      auto reply = GPSMetadataResponse::parseFromData(*bytes, &error);
      if (reply != nullptr && !error && reply->photoArray()->count() > 0) {
        // Retained because the reply that holds the photo is released at the end of this branch,
        // while the metadata is still needed below.
        metadata = ZRCRef<GPSPhotoMetadata>::retain(
            reply->photoArray()->objectAtIndexAs<GPSPhotoMetadata>(0));
      }
    } else {
      auto reply = GPSSingleImageSearchResponse::parseFromData(*bytes, &error);
      // A search that parsed well but found no photo leaves metadata null and so ends as a
      // failure.
      if (reply != nullptr && !error && reply->hasMetadata()) {
        metadata = ZRCRef<GPSPhotoMetadata>::retain(reply->metadata());
      }
    }
  }
  if (metadata != nullptr) metadata = metadataForPhotoID(prepare->photoID(), std::move(metadata));
  // The common exit for missing data, unreadable bytes and a reply without a photo: each counts
  // one failure and gives the caller the same status.
  if (metadata == nullptr) {
    if (failures != nullptr) failures->increment();
    prepare->completeWithError(kStatusFailed);
    return;
  }
  auto response = prepare->responseWithStatus(kStatusSuccess);
  response->setMetadataProto(metadata.get());
  prepare->completeWithResponse(response);
}
