#pragma once

// KVTPanoramaService: the host's lookup of panoramas near a coordinate or by panorama ID. It
// asks the metadata front and answers with a KVTPanorama or an error in the domain
// "com.orbano.maps.KVTPanoramaService" (code 0, no user information), exactly one of the two.
//
// Callbacks always run later, asynchronously on the main queue, even when the front answers at
// once from its cache. A near-coordinate lookup holds the service weakly: releasing the
// service before the answer means no callback. A by-ID lookup always calls back.
//
// Caching: a successful near-coordinate lookup remembers its image key in the services'
// `coordToImageKeyCache` under the exact coordinate, radius and source; a repeat then asks by
// that key. Every service of the process shares one metadata front while any holder keeps it.
//
// Threads: requests from any thread (the panorama view makes them on the main thread).

#include "panorama/services/KVTPanorama.h"
#include "platform/foundation/error.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class GPSImageKey;
class IVMetadataService;
class KVTJetloMetadataService;
class KVTServices;
namespace platform::foundation {
class Object;
}  // namespace platform::foundation
template <typename K, typename V>
class KVTLRUCache;

inline constexpr char kKVTPanoramaServiceErrorDomain[] = "com.orbano.maps.KVTPanoramaService";

// Which imagery a near-coordinate lookup may return. Any other value searches as the default
// but is a cache key of its own.
enum KVTPanoramaSource : uint64_t {
  kKVTPanoramaSourceDefault = 0,
  kKVTPanoramaSourceOutside = 1,
};

class KVTPanoramaService : public std::enable_shared_from_this<KVTPanoramaService> {
  struct Private {};

 public:
  using ImageKeyCache = KVTLRUCache<std::string, std::shared_ptr<platform::foundation::Object>>;
  using Callback =
      std::function<void(std::shared_ptr<KVTPanorama>, std::optional<platform::foundation::Error>)>;

  static constexpr uint64_t kDefaultRadius = 50;

  // With the shared services, started synchronously when needed.
  static std::shared_ptr<KVTPanoramaService> init();
  // With the shared metadata front (made over the services' photo service when none is alive)
  // and the services' image-key cache; without services, a front that finds nothing and no
  // cache.
  static std::shared_ptr<KVTPanoramaService>
  initWithServices(std::shared_ptr<KVTServices> services);
  static std::shared_ptr<KVTPanoramaService>
  initWithServices(std::shared_ptr<KVTServices> services,
                   std::shared_ptr<IVMetadataService> metadataService,
                   std::shared_ptr<ImageKeyCache> imageKeyCache);
  KVTPanoramaService(Private, std::shared_ptr<KVTServices> services,
                     std::shared_ptr<IVMetadataService> metadataService,
                     std::shared_ptr<ImageKeyCache> imageKeyCache);

  const std::shared_ptr<IVMetadataService>& metadataService() const { return metadataService_; }

  void requestPanoramaNearCoordinate(KVTPanoramaCoordinate coordinate, Callback callback);
  void requestPanoramaNearCoordinate(KVTPanoramaCoordinate coordinate, uint64_t radius,
                                     Callback callback);
  void requestPanoramaNearCoordinate(KVTPanoramaCoordinate coordinate, KVTPanoramaSource source,
                                     Callback callback);
  void requestPanoramaNearCoordinate(KVTPanoramaCoordinate coordinate, uint64_t radius,
                                     KVTPanoramaSource source, Callback callback);
  void requestPanoramaWithID(const std::string& panoramaID, Callback callback);
  // The panorama that answers carries `panoramaID`.
  void requestPanoramaWithID(const std::string& panoramaID, ZRCRef<GPSImageKey> imageKey,
                             Callback callback);
  // Empties the metadata front's response cache (only a caching front has one); the image-key
  // cache stays.
  void clearCache();

  // Replaces the process-wide front that new services share.
  static void injectJetloMetadataServiceForTesting(std::shared_ptr<KVTJetloMetadataService> front);

 private:
  std::shared_ptr<KVTServices> services_;
  std::shared_ptr<IVMetadataService> metadataService_;
  std::shared_ptr<ImageKeyCache> imageKeyCache_;
};

// The image-key cache's key: equal only for exactly equal coordinate, radius and source.
std::string KVTPanoramaServiceLocationKey(KVTPanoramaCoordinate coordinate, uint64_t radius,
                                          uint64_t source);
