#pragma once

// The one road every panorama metadata request takes: `IVMetadataService`, its response and
// pending-request objects, the textual request keys, the table that coalesces requests with
// equal keys, and `KVTJetloMetadataService`, the caching front over an inner service.
//
// Statuses: 0 success (`metadataProto` holds the photo); 1 the same URL is already in flight;
// 3 the request failed (also a fresh mutable response); 5 the reply held no photo. Callers
// treat every non-zero status as failure.
//
// Threads: the front and the services under it run on the main thread and are not locked.
// `KVTMetadataServiceOutgoingRequests` and each `IVMetadataPrepareRequest` lock themselves; a
// request's completion runs outside its own lock, but inside the table's recursive lock, so a
// completion may add a request on the same thread.

#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"
#include "platform/foundation/recursive_mutex.h"
#include "platform_messages/zrc_object.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GPSPhotoMetadata;

class IVTimerMetric {
 public:
  virtual ~IVTimerMetric() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
};

class IVCounterMetric {
 public:
  virtual ~IVCounterMetric() = default;
  virtual void increment() = 0;
};

// The engine view's metrics delegate, as far as metadata and downloads use it; every metric
// may be absent.
class IVMetrics {
 public:
  virtual ~IVMetrics() = default;
  virtual std::shared_ptr<IVTimerMetric> pavoraPrepareTime() { return nullptr; }
  virtual std::shared_ptr<IVCounterMetric> pavoraPrepareFailureCount() { return nullptr; }
  virtual std::shared_ptr<IVTimerMetric> pavoraProtoLoadTime() { return nullptr; }
  virtual std::shared_ptr<IVCounterMetric> pavoraProtoLoadFailureCount() { return nullptr; }
  virtual std::shared_ptr<IVTimerMetric> pavoraTileLoadTime() { return nullptr; }
  virtual std::shared_ptr<IVCounterMetric> pavoraTileLoadFailureCount() { return nullptr; }
  // Around the engine view's renderer set-up and around each frame it draws.
  virtual std::shared_ptr<IVTimerMetric> pavoraInitTime() { return nullptr; }
  virtual std::shared_ptr<IVTimerMetric> pavoraFrameTime() { return nullptr; }
};

class IVMetadataResponse {
 public:
  virtual ~IVMetadataResponse() = default;
  int32_t status() const { return status_; }
  geo_imagery_viewer::api::PhotoId photoID() const { return photoID_; }
  // Null unless the status is 0.
  const ZRCRef<GPSPhotoMetadata>& metadataProto() const { return metadataProto_; }
  // What the metadata service's delegate attached, or null.
  const std::shared_ptr<platform::foundation::Object>& userMetadata() const {
    return userMetadata_;
  }

 protected:
  IVMetadataResponse() = default;
  int32_t status_ = 3;
  geo_imagery_viewer::api::PhotoId photoID_;
  ZRCRef<GPSPhotoMetadata> metadataProto_;
  std::shared_ptr<platform::foundation::Object> userMetadata_;
};

class IVMutableMetadataResponse final : public IVMetadataResponse {
 public:
  // Status 3, an empty photo ID, no metadata.
  static std::shared_ptr<IVMutableMetadataResponse> init();
  void setStatus(int32_t status) { status_ = status; }
  void setPhotoID(const geo_imagery_viewer::api::PhotoId& photo) { photoID_ = photo; }
  // Keeps a copy.
  void setMetadataProto(const GPSPhotoMetadata* metadata);
  void setUserMetadata(std::shared_ptr<platform::foundation::Object> data) {
    userMetadata_ = std::move(data);
  }
};

using IVMetadataCompletion = std::function<void(std::shared_ptr<IVMetadataResponse>)>;

class IVMetadataService {
 public:
  virtual ~IVMetadataService() = default;
  virtual void preparePhoto(const geo_imagery_viewer::api::PhotoId& photo,
                            std::shared_ptr<IVMetrics> metrics,
                            IVMetadataCompletion completion) = 0;
  // Source 0: any imagery; 1: outdoor imagery only.
  virtual void searchPhoto(const geo_imagery_viewer::api::PhotoId& photo, double latitude,
                           double longitude, double radius, int32_t source,
                           std::shared_ptr<IVMetrics> metrics,
                           std::shared_ptr<platform::foundation::Object> userInfo,
                           IVMetadataCompletion completion) = 0;
  virtual void searchPhotoByLatitude(double latitude, double longitude, double radius,
                                     int32_t source, std::shared_ptr<IVMetrics> metrics,
                                     std::shared_ptr<platform::foundation::Object> userInfo,
                                     IVMetadataCompletion completion) = 0;
};

// One caller's pending request. Completing it calls the caller's block at most once; the
// prepare timer, started at creation, is stopped on every completion call.
class IVMetadataPrepareRequest {
 public:
  static std::shared_ptr<IVMetadataPrepareRequest>
  initWithPhotoID(const geo_imagery_viewer::api::PhotoId& photo, IVMetadataCompletion completion,
                  const std::shared_ptr<IVMetrics>& metrics);

  const geo_imagery_viewer::api::PhotoId& photoID() const { return photoID_; }
  // A new response with that status and this request's photo ID.
  std::shared_ptr<IVMutableMetadataResponse> responseWithStatus(int32_t status) const;
  void completeWithResponse(const std::shared_ptr<IVMetadataResponse>& response);
  void completeWithError(int32_t status);

 private:
  geo_imagery_viewer::api::PhotoId photoID_;
  std::shared_ptr<IVTimerMetric> timer_;
  platform::foundation::Mutex mutex_;
  IVMetadataCompletion completion_ GUARDED_BY(mutex_);
};

// Requests waiting for one answer per key, in arrival order.
class KVTMetadataServiceOutgoingRequests {
 public:
  bool hasRequestForKey(const std::string& key);
  void addRequest(std::shared_ptr<IVMetadataPrepareRequest> request, const std::string& key);
  // Removes the key and completes its requests in order: all with `response` when given (one
  // shared object), else each with its own response of `status`.
  void resolveRequestsWithKey(const std::string& key, int32_t status,
                              const std::shared_ptr<IVMetadataResponse>& response);

 private:
  platform::foundation::RecursiveMutex mutex_;
  std::map<std::string, std::vector<std::shared_ptr<IVMetadataPrepareRequest>>>
      requests_ GUARDED_BY(mutex_);
};

// "lat:%lf,lon:%lf,r:%lf,s:%d" and "fe:%d,id:%s".
std::string KVTJetloMetadataServiceRequestKeyWithLocation(int32_t source, double latitude,
                                                          double longitude, double radius);
std::string
KVTJetloMetadataServiceRequestKeyWithPhotoID(const geo_imagery_viewer::api::PhotoId& photo);

// The caching front: one inner request per key in flight, the last five successful answers
// kept. Failures are never cached.
class KVTJetloMetadataService final : public IVMetadataService,
                                      public std::enable_shared_from_this<KVTJetloMetadataService> {
 public:
  static constexpr size_t kCacheCountLimit = 5;

  static std::shared_ptr<KVTJetloMetadataService>
  initWithMetadataService(std::shared_ptr<IVMetadataService> inner);

  void clearCache();
  // The cached successful response of a key, or null.
  std::shared_ptr<IVMetadataResponse> cachedResponseForKey(const std::string& key) const;
  // The keys the front coalesces and caches a photo's and a place's requests under.
  std::string keyFromPhotoId(const geo_imagery_viewer::api::PhotoId& photo) const;
  std::string keyFromLatitude(double latitude, double longitude, double radius,
                              int32_t source) const;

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

 private:
  // `action` issues the inner call with the completion it is given.
  void wrapRequestForKey(const std::string& key, IVMetadataCompletion completion,
                         const std::function<void(IVMetadataCompletion)>& action);
  void cacheResponse(const std::string& key, std::shared_ptr<IVMetadataResponse> response);

  std::shared_ptr<IVMetadataService> metadataService_;
  // Oldest first; evicted from the front once over the limit.
  std::deque<std::pair<std::string, std::shared_ptr<IVMetadataResponse>>> panoCache_;
  std::map<std::string, std::shared_ptr<std::vector<IVMetadataCompletion>>> requests_;
};
