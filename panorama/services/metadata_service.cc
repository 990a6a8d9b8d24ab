/*
 * Joins metadata requests with equal keys into one call and gives its answer to everyone who
 * asked. Two mechanisms do this independently: the front keeps lists of plain completions around
 * an inner service, while the outgoing table keeps request objects that own a timer and a lock. In
 * the front a call tries the cache, then joins the list for its key, and only the first entry
 * starts the inner call. Both mechanisms take the key out before they run completions, so a
 * completion may ask for the same key again without disturbing the round being answered.
 */
#include "panorama/services/metadata_service.h"

#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <cstdio>

using geo_imagery_viewer::api::PhotoId;
using platform::foundation::Object;

std::shared_ptr<IVMutableMetadataResponse> IVMutableMetadataResponse::init() {
  return std::shared_ptr<IVMutableMetadataResponse>(new IVMutableMetadataResponse());
}

void IVMutableMetadataResponse::setMetadataProto(const GPSPhotoMetadata* metadata) {
  // Null clears metadata set earlier. The copy keeps later changes to the caller's message out of
  // a response that several waiters may share.
  metadataProto_ = metadata == nullptr ? ZRCRef<GPSPhotoMetadata>() : metadata->copy();
}

std::shared_ptr<IVMetadataPrepareRequest>
IVMetadataPrepareRequest::initWithPhotoID(const PhotoId& photo, IVMetadataCompletion completion,
                                          const std::shared_ptr<IVMetrics>& metrics) {
  auto request = std::make_shared<IVMetadataPrepareRequest>();
  request->photoID_ = photo;
  {
    // No other thread can know the new object yet; the lock satisfies the GUARDED_BY annotation on
    // completion_.
    platform::foundation::MutexLock lock(request->mutex_);
    request->completion_ = std::move(completion);
  }
  // Both the metrics object and the timer it returns may be null, so each is tested on its own.
  if (metrics != nullptr) request->timer_ = metrics->pavoraPrepareTime();
  if (request->timer_ != nullptr) request->timer_->start();
  return request;
}

std::shared_ptr<IVMutableMetadataResponse>
IVMetadataPrepareRequest::responseWithStatus(int32_t status) const {
  auto response = IVMutableMetadataResponse::init();
  response->setStatus(status);
  response->setPhotoID(photoID_);
  return response;
}

void IVMetadataPrepareRequest::completeWithResponse(
    const std::shared_ptr<IVMetadataResponse>& response) {
  IVMetadataCompletion completion;
  {
    platform::foundation::MutexLock lock(mutex_);
    completion = std::move(completion_);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly; a second
    // completion then finds nothing to call.
    completion_ = nullptr;
  }
  // Outside the lock: the caller's block may start another request.
  if (completion) completion(response);
  // Stopped after the caller's block, so the measured time includes that block.
  if (timer_ != nullptr) timer_->stop();
}

void IVMetadataPrepareRequest::completeWithError(int32_t status) {
  completeWithResponse(responseWithStatus(status));
}

bool KVTMetadataServiceOutgoingRequests::hasRequestForKey(const std::string& key) {
  platform::foundation::RecursiveMutexLock lock(mutex_);
  return requests_.count(key) != 0;
}

void KVTMetadataServiceOutgoingRequests::addRequest(
    std::shared_ptr<IVMetadataPrepareRequest> request, const std::string& key) {
  platform::foundation::RecursiveMutexLock lock(mutex_);
  // Creates the list on the first request for a key, so hasRequestForKey has to be asked before
  // this to learn whether a call is already out.
  requests_[key].push_back(std::move(request));
}

void KVTMetadataServiceOutgoingRequests::resolveRequestsWithKey(
    const std::string& key, int32_t status, const std::shared_ptr<IVMetadataResponse>& response) {
  platform::foundation::RecursiveMutexLock lock(mutex_);
  auto found = requests_.find(key);
  // An unknown or already resolved key is ignored, so resolving twice does not complete anyone
  // twice.
  if (found == requests_.end()) return;
  std::vector<std::shared_ptr<IVMetadataPrepareRequest>> waiting = std::move(found->second);
  // Erased before the loop: a completion that adds a request for the same key opens a new entry
  // instead of growing the vector being walked.
  requests_.erase(found);
  for (const auto& request : waiting) {
    if (response != nullptr) {
      request->completeWithResponse(response);
    } else {
      request->completeWithError(status);
    }
  }
}

std::string KVTJetloMetadataServiceRequestKeyWithLocation(int32_t source, double latitude,
                                                          double longitude, double radius) {
  char key[256];
  // Six decimals decide equality: latitudes 1.0000001 and 1.0000002 both print as 1.000000 and
  // share a key. snprintf never writes past the buffer; longer text is cut.
  std::snprintf(key, sizeof key, "lat:%lf,lon:%lf,r:%lf,s:%d", latitude, longitude, radius, source);
  return key;
}

std::string KVTJetloMetadataServiceRequestKeyWithPhotoID(const PhotoId& photo) {
  // Frontend 1 with id abc gives fe:1,id:abc. The prefix keeps photo keys apart from place keys,
  // which start with lat: and live in the same maps.
  return "fe:" + std::to_string(static_cast<int32_t>(photo.frontend())) + ",id:" + photo.id();
}

std::shared_ptr<KVTJetloMetadataService>
KVTJetloMetadataService::initWithMetadataService(std::shared_ptr<IVMetadataService> inner) {
  // The front has to be owned by a shared_ptr, because wrapRequestForKey calls weak_from_this.
  auto front = std::make_shared<KVTJetloMetadataService>();
  front->metadataService_ = std::move(inner);
  return front;
}

std::string KVTJetloMetadataService::keyFromPhotoId(const PhotoId& photo) const {
  return KVTJetloMetadataServiceRequestKeyWithPhotoID(photo);
}

std::string KVTJetloMetadataService::keyFromLatitude(double latitude, double longitude,
                                                     double radius, int32_t source) const {
  return KVTJetloMetadataServiceRequestKeyWithLocation(source, latitude, longitude, radius);
}

void KVTJetloMetadataService::clearCache() {
  // Pending calls are untouched, so one that succeeds later still stores its answer.
  panoCache_.clear();
}

std::shared_ptr<IVMetadataResponse>
KVTJetloMetadataService::cachedResponseForKey(const std::string& key) const {
  // A linear scan is enough for so few entries. A hit does not move its entry, so eviction goes by
  // time of storing and not by last use.
  for (const auto& [cachedKey, response] : panoCache_) {
    if (cachedKey == key) return response;
  }
  return nullptr;
}

void KVTJetloMetadataService::cacheResponse(const std::string& key,
                                            std::shared_ptr<IVMetadataResponse> response) {
  // Removes an older answer for the key first, so that a key occurs once and the new answer counts
  // as the newest.
  for (auto it = panoCache_.begin(); it != panoCache_.end(); ++it) {
    if (it->first == key) {
      panoCache_.erase(it);
      break;
    }
  }
  panoCache_.emplace_back(key, std::move(response));
  // Each call adds at most one entry, so one pop restores the limit: storing a sixth key drops the
  // oldest.
  if (panoCache_.size() > kCacheCountLimit) panoCache_.pop_front();
}

void KVTJetloMetadataService::wrapRequestForKey(
    const std::string& key, IVMetadataCompletion completion,
    const std::function<void(IVMetadataCompletion)>& action) {
  // A hit completes before this method returns, so callers must be ready for their completion to
  // run inside the call.
  if (auto cached = cachedResponseForKey(key)) {
    completion(cached);
    return;
  }
  auto& waiting = requests_[key];
  if (waiting == nullptr) waiting = std::make_shared<std::vector<IVMetadataCompletion>>();
  waiting->push_back(std::move(completion));
  if (waiting->size() != 1) return;  // the first request for the key is already in flight
  // A weak reference, so that a pending call does not keep the front alive. The list is captured
  // by shared_ptr, and its waiters are answered even if the front is gone.
  std::weak_ptr<KVTJetloMetadataService> weakSelf = weak_from_this();
  action([weakSelf, key, list = waiting](std::shared_ptr<IVMetadataResponse> response) {
    auto self = weakSelf.lock();
    if (self != nullptr) {
      if (response != nullptr && response->status() == 0) self->cacheResponse(key, response);
      auto found = self->requests_.find(key);
      // Comparing the list and not just the key leaves a newer round for the same key in place.
      if (found != self->requests_.end() && found->second == list) self->requests_.erase(found);
    }
    // Runs after the cache and map are updated: a waiter that asks again gets the cached answer or
    // starts a new list, and never appends to this one.
    for (const auto& waiter : *list) waiter(response);
  });
}

void KVTJetloMetadataService::preparePhoto(const PhotoId& photo, std::shared_ptr<IVMetrics> metrics,
                                           IVMetadataCompletion completion) {
  // Capturing by reference is sound because the action runs, if at all, before wrapRequestForKey
  // returns. Only the first caller's metrics reach the inner service.
  wrapRequestForKey(keyFromPhotoId(photo), std::move(completion), [&](IVMetadataCompletion done) {
    metadataService_->preparePhoto(photo, metrics, std::move(done));
  });
}

void KVTJetloMetadataService::searchPhoto(const PhotoId& photo, double latitude, double longitude,
                                          double radius, int32_t source,
                                          std::shared_ptr<IVMetrics> metrics,
                                          std::shared_ptr<Object> userInfo,
                                          IVMetadataCompletion completion) {
  // Keyed by the photo alone: every search for one photo shares one answer.
  wrapRequestForKey(keyFromPhotoId(photo), std::move(completion), [&](IVMetadataCompletion done) {
    // The first caller's place, radius, source and userInfo are the ones sent. The key is also
    // shared with preparePhoto, so a prepared photo's cached answer serves a search.
    metadataService_->searchPhoto(photo, latitude, longitude, radius, source, metrics, userInfo,
                                  std::move(done));
  });
}

void KVTJetloMetadataService::searchPhotoByLatitude(double latitude, double longitude,
                                                    double radius, int32_t source,
                                                    std::shared_ptr<IVMetrics> metrics,
                                                    std::shared_ptr<Object> userInfo,
                                                    IVMetadataCompletion completion) {
  // The source is part of the key, so an outdoor-only search is never answered with a result for
  // any imagery.
  wrapRequestForKey(keyFromLatitude(latitude, longitude, radius, source), std::move(completion),
                    [&](IVMetadataCompletion done) {
                      metadataService_->searchPhotoByLatitude(latitude, longitude, radius, source,
                                                              metrics, userInfo, std::move(done));
                    });
}
