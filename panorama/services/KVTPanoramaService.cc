/*
 * Looks up panoramas through a metadata front shared across the process and hands the outcome to
 * the caller on the main queue. A near-coordinate request first tries the image-key cache; a hit
 * continues as a by-ID request, a miss searches by location and stores the key it finds. Both
 * routes end in Answer, which turns the front's response into a panorama or an error. The shared
 * front sits behind a mutex and a weak pointer, so its lifetime belongs to the services that hold
 * it.
 */
#include "panorama/services/KVTPanoramaService.h"

#include "panorama/services/KVTPanorama.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/metadata_service.h"
#include "panorama/services/photo_metadata_conversion.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/string_format.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/resources/KVTLRUCache.h"
#include "sdk/startup/KVTServices.h"

namespace {

// The cached image key as the cache's object type holds it.
class ImageKeyObject final : public platform::foundation::Object {
 public:
  // Wraps the key because the cache stores pointers to Object; readers get it back with a
  // dynamic_cast.
  explicit ImageKeyObject(ZRCRef<GPSImageKey> key) : key_(std::move(key)) {}
  const ZRCRef<GPSImageKey>& key() const { return key_; }

 private:
  const ZRCRef<GPSImageKey> key_;
};

// Held weakly, so the front lives while any service (or other holder) keeps it. Locked, since
// services may be made on several threads at once; the last front stored wins.
platform::foundation::Mutex gFrontMutex;
std::weak_ptr<KVTJetloMetadataService> gSharedFront GUARDED_BY(gFrontMutex);

std::shared_ptr<KVTJetloMetadataService> SharedFront(const KVTServices* services) {
  {
    platform::foundation::MutexLock lock(gFrontMutex);
    // lock() yields a strong reference or null in one step, so the front cannot die between the
    // check and the return.
    if (auto front = gSharedFront.lock()) return front;
  }
  // Built with the mutex released, so other threads are not held up by it. Two threads that both
  // find no front each build one and return their own; later callers share whichever was stored
  // last.
  auto inner = JetloMetadataService::initWithPhotoService(
      services != nullptr ? services->mobileMapsPhotoService() : nullptr,
      geo_imagery_viewer::platform_ios::ServicesConfig{});
  auto front = KVTJetloMetadataService::initWithMetadataService(std::move(inner));
  platform::foundation::MutexLock lock(gFrontMutex);
  gSharedFront = front;
  return front;
}

// Exactly one of panorama and error goes to the callback, later on the main queue.
void Answer(const std::shared_ptr<IVMetadataResponse>& response,
            const std::optional<std::string>& panoramaID,
            const KVTPanoramaService::Callback& callback) {
  std::shared_ptr<KVTPanorama> panorama;
  // Status 0 is the success value; any other status, or no response at all, leaves the panorama
  // null and so becomes an error.
  if (response != nullptr && response->status() == 0) {
    // With an ID the panorama keeps the caller's string; without one it takes the ID from the
    // metadata's own key.
    panorama = panoramaID.has_value()
                   ? KVTPanorama::initWithPhotoMetadata(response->metadataProto(), *panoramaID)
                   : KVTPanorama::initWithPhotoMetadata(response->metadataProto());
  }
  std::optional<platform::foundation::Error> error;
  // A success without metadata is a failure too: the host must get one of the two.
  if (panorama == nullptr) error.emplace(kKVTPanoramaServiceErrorDomain, 0);
  // The closure copies the callback and owns the result, as the arguments are references that may
  // be gone when the queue runs it.
  platform::dispatch::Queue::main()->async(
      [callback, panorama = std::move(panorama), error = std::move(error)] {
        if (callback) callback(panorama, error);
      });
}

}  // namespace

std::string KVTPanoramaServiceLocationKey(KVTPanoramaCoordinate coordinate, uint64_t radius,
                                          uint64_t source) {
  // Hexadecimal floats keep every bit, so only exactly equal coordinates share a key.
  return platform::foundation::StringWithFormat(
      "{Location=%a,%a,%llu,%llu}", coordinate.latitude, coordinate.longitude,
      static_cast<unsigned long long>(radius), static_cast<unsigned long long>(source));
}

std::shared_ptr<KVTPanoramaService> KVTPanoramaService::init() {
  return initWithServices(KVTServices::sharedServicesSync());
}

std::shared_ptr<KVTPanoramaService>
KVTPanoramaService::initWithServices(std::shared_ptr<KVTServices> services) {
  // The front and the cache are both taken from `services` before it is moved in the last
  // statement.
  auto front = SharedFront(services.get());
  auto cache = services != nullptr ? services->coordToImageKeyCache() : nullptr;
  return initWithServices(std::move(services), std::move(front), std::move(cache));
}

std::shared_ptr<KVTPanoramaService>
KVTPanoramaService::initWithServices(std::shared_ptr<KVTServices> services,
                                     std::shared_ptr<IVMetadataService> metadataService,
                                     std::shared_ptr<ImageKeyCache> imageKeyCache) {
  return std::make_shared<KVTPanoramaService>(Private{}, std::move(services),
                                              std::move(metadataService), std::move(imageKeyCache));
}

KVTPanoramaService::KVTPanoramaService(Private, std::shared_ptr<KVTServices> services,
                                       std::shared_ptr<IVMetadataService> metadataService,
                                       std::shared_ptr<ImageKeyCache> imageKeyCache)
    : services_(std::move(services)), metadataService_(std::move(metadataService)),
      imageKeyCache_(std::move(imageKeyCache)) {}

// The three shorter overloads only fill in the default radius or source; the work is in the one
// that takes both.
void KVTPanoramaService::requestPanoramaNearCoordinate(KVTPanoramaCoordinate coordinate,
                                                       Callback callback) {
  requestPanoramaNearCoordinate(coordinate, kDefaultRadius, kKVTPanoramaSourceDefault,
                                std::move(callback));
}

void KVTPanoramaService::requestPanoramaNearCoordinate(KVTPanoramaCoordinate coordinate,
                                                       uint64_t radius, Callback callback) {
  requestPanoramaNearCoordinate(coordinate, radius, kKVTPanoramaSourceDefault, std::move(callback));
}

void KVTPanoramaService::requestPanoramaNearCoordinate(KVTPanoramaCoordinate coordinate,
                                                       KVTPanoramaSource source,
                                                       Callback callback) {
  requestPanoramaNearCoordinate(coordinate, kDefaultRadius, source, std::move(callback));
}

void KVTPanoramaService::requestPanoramaNearCoordinate(KVTPanoramaCoordinate coordinate,
                                                       uint64_t radius, KVTPanoramaSource source,
                                                       Callback callback) {
  // Uses the source as given, before it is reduced to 0 or 1 for the search, so source 7 never
  // shares an entry with source 0.
  std::string key = KVTPanoramaServiceLocationKey(coordinate, radius, source);
  if (imageKeyCache_ != nullptr) {
    // A miss and an entry of another type both come out as null and fall through to the location
    // search.
    auto* cached = dynamic_cast<ImageKeyObject*>(imageKeyCache_->objectForKey(key).get());
    if (cached != nullptr) {
      // A hit saves the location search, not the request: the front is still asked, now by key,
      // and the panorama takes the cached key's id as its ID.
      requestPanoramaWithID(std::string(cached->key()->id_p()), cached->key(), std::move(callback));
      return;
    }
  }
  if (metadataService_ == nullptr) return;
  std::weak_ptr<KVTPanoramaService> weakSelf = weak_from_this();
  metadataService_->searchPhotoByLatitude(
      coordinate.latitude, coordinate.longitude, static_cast<double>(radius),
      source == kKVTPanoramaSourceOutside ? 1 : 0, nullptr, nullptr,
      [weakSelf, key = std::move(key),
       callback = std::move(callback)](std::shared_ptr<IVMetadataResponse> response) {
        // The strong reference lasts for the rest of the callback, so the service and its cache
        // stay alive while the key is stored.
        auto self = weakSelf.lock();
        if (self == nullptr) return;
        if (response != nullptr && response->status() == 0 &&
            response->metadataProto() != nullptr && self->imageKeyCache_ != nullptr) {
          const GPSImageKey* imageKey = response->metadataProto()->imageKey();
          // A key with an empty id is not remembered, since a later hit would ask for a photo
          // without an id.
          if (!imageKey->id_p().empty()) {
            // The cache gets its own copy, so its key is separate from the response's metadata.
            ZRCRef<GPSImageKey> copy = imageKey->copy();
            self->imageKeyCache_->setObject(std::make_shared<ImageKeyObject>(std::move(copy)), key);
          }
        }
        // Runs whether or not a key was cached. No ID is passed, as the caller gave a place and
        // the ID must come from what was found.
        Answer(response, std::nullopt, callback);
      });
}

void KVTPanoramaService::requestPanoramaWithID(const std::string& panoramaID, Callback callback) {
  // The original string travels beside the converted key, so the panorama reports the caller's
  // spelling, padding dots included.
  requestPanoramaWithID(panoramaID, KVTPanorama::imageKeyFromPanoramaID(panoramaID),
                        std::move(callback));
}

void KVTPanoramaService::requestPanoramaWithID(const std::string& panoramaID,
                                               ZRCRef<GPSImageKey> imageKey, Callback callback) {
  // An ID that converts to no key (empty or dots only) asks for an empty photo ID, which the
  // front answers with a failure.
  const geo_imagery_viewer::api::PhotoId photo =
      imageKey != nullptr ? geo_imagery_viewer::platform_ios::PhotoIDFromGPSImageKey(*imageKey)
                          : geo_imagery_viewer::api::PhotoId();
  // Without a front the failure still goes through Answer, so the caller gets its error later on
  // the main queue and not inside this call.
  if (metadataService_ == nullptr) {
    Answer(nullptr, panoramaID, callback);
    return;
  }
  // Held strongly: a by-ID lookup always calls back.
  metadataService_->searchPhoto(
      photo, 0, 0, 0, 0, nullptr, nullptr,
      [self = shared_from_this(), panoramaID,
       callback = std::move(callback)](std::shared_ptr<IVMetadataResponse> response) {
        Answer(response, panoramaID, callback);
      });
}

void KVTPanoramaService::clearCache() {
  // A front of another type is left untouched. The shared front serves other services too, so
  // emptying it here empties it for them as well.
  if (auto* front = dynamic_cast<KVTJetloMetadataService*>(metadataService_.get())) {
    front->clearCache();
  }
}

void KVTPanoramaService::injectJetloMetadataServiceForTesting(
    std::shared_ptr<KVTJetloMetadataService> front) {
  platform::foundation::MutexLock lock(gFrontMutex);
  // Stored weakly: the caller must keep the front alive, or the next service builds a fresh one.
  // Null has that effect at once. Services already made keep the front they hold.
  gSharedFront = std::move(front);
}
