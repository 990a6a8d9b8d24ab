// The panorama service over a recording metadata front: cached image keys by exact location,
// errors, and callbacks that always come later on the main queue.

#include "panorama/services/KVTPanorama.h"
#include "panorama/services/KVTPanoramaService.h"
#include "panorama/services/metadata_service.h"
#include "platform/foundation/run_loop.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/resources/KVTLRUCache.h"

#include <doctest/doctest.h>

#include <chrono>
#include <vector>

namespace kvt_panorama_service_test {

using geo_imagery_viewer::api::PhotoId;

// Answers every search at once (synchronously) with the status and photo id it is set to.
class AnsweringFront final : public IVMetadataService {
 public:
  // What one search was asked for. `photo` stays empty for a location search.
  struct Call {
    bool byLocation;
    PhotoId photo;
    double radius;
    int32_t source;
  };
  void preparePhoto(const PhotoId&, std::shared_ptr<IVMetrics>, IVMetadataCompletion) override {}
  void searchPhoto(const PhotoId& photo, double, double, double radius, int32_t source,
                   std::shared_ptr<IVMetrics>, std::shared_ptr<platform::foundation::Object>,
                   IVMetadataCompletion completion) override {
    // Recorded before answering, because the completion runs inside this call.
    calls.push_back({false, photo, radius, source});
    answer(completion);
  }
  void searchPhotoByLatitude(double, double, double radius, int32_t source,
                             std::shared_ptr<IVMetrics>,
                             std::shared_ptr<platform::foundation::Object>,
                             IVMetadataCompletion completion) override {
    calls.push_back({true, PhotoId(), radius, source});
    // Keeps the completion so that a test can answer later, after it has changed something such as
    // the service's lifetime.
    if (hold) {
      held = std::move(completion);
    } else {
      answer(completion);
    }
  }
  void answer(const IVMetadataCompletion& completion) const {
    auto response = IVMutableMetadataResponse::init();
    response->setStatus(status);
    // Metadata is attached only on success, so a failing status reaches the service with none. The
    // key has frontend 2, which makes `id` itself the panorama ID.
    if (status == 0) {
      auto metadata = GPSPhotoMetadata::create();
      metadata->imageKey()->setFrontend(static_cast<GPSImageFrontendType>(2));
      metadata->imageKey()->setId_p(id);
      response->setMetadataProto(metadata.get());
    }
    completion(response);
  }

  int32_t status = 0;
  // Read when an answer is built, so changing it between two requests shows whether an ID came
  // from the cache or from the new answer.
  std::string id = "found";
  bool hold = false;
  IVMetadataCompletion held;
  std::vector<Call> calls;
};

struct Result {
  int calls = 0;
  std::shared_ptr<KVTPanorama> panorama;
  std::optional<platform::foundation::Error> error;
};

// Writes into `result` by reference, so the Result must outlive the Drain that delivers the
// callback. The count shows a callback that is missing or comes twice.
KVTPanoramaService::Callback Recorder(Result& result) {
  return [&result](std::shared_ptr<KVTPanorama> panorama,
                   std::optional<platform::foundation::Error> error) {
    CHECK(platform::foundation::RunLoop::current() == platform::foundation::RunLoop::main());
    ++result.calls;
    result.panorama = std::move(panorama);
    result.error = std::move(error);
  };
}

// Runs the main loop for 20 ms, which lets queued callbacks through. Results are read only after
// it, since nothing is delivered during the request itself.
void Drain() {
  platform::foundation::RunLoop::main()->runUntil(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(20));
}

// Members are initialised in order of declaration, so `front` and `cache` must stand before the
// `service` built from them. The services are null: the front and cache are handed over directly.
struct Fixture {
  std::shared_ptr<AnsweringFront> front = std::make_shared<AnsweringFront>();
  std::shared_ptr<KVTPanoramaService::ImageKeyCache> cache =
      KVTPanoramaService::ImageKeyCache::initWithMaxEntries(64, "coordToImageKeyCache");
  std::shared_ptr<KVTPanoramaService> service =
      KVTPanoramaService::initWithServices(nullptr, front, cache);
};

// The first request fills the cache under radius 50 and source 0, the defaults of the short
// overload. Each case then changes at most one part of that key.
TEST_CASE("a repeated near lookup asks by the cached key; radius 51 or another source misses") {
  Fixture f;
  const KVTPanoramaCoordinate here{51.5, -0.12};
  Result first;
  f.service->requestPanoramaNearCoordinate(here, Recorder(first));
  Drain();
  REQUIRE(first.panorama != nullptr);
  f.front->id = "other";  // what a by-key search answers from now on

  struct Case {
    const char* name;
    uint64_t radius;
    uint64_t source;
    bool byLocation;
    double radiusSent;
    int32_t sourceSent;
  };
  // The first case is the hit: by-ID searches send zero for radius and source, hence its two
  // zeros. The others miss and store entries under their own keys, which leaves the later cases
  // unaffected.
  const Case cases[] = {
      {"same coordinate, radius and source", 50, 0, false, 0, 0},
      {"radius 51", 51, 0, true, 51, 0},
      {"outdoor source", 50, 1, true, 50, 1},
      {"source 7 searches as the default", 50, 7, true, 50, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Emptied so that calls[0] belongs to this case and not to an earlier one.
    f.front->calls.clear();
    Result result;
    f.service->requestPanoramaNearCoordinate(
        here, c.radius, static_cast<KVTPanoramaSource>(c.source), Recorder(result));
    Drain();
    // Exactly one search either way: a hit still asks the front, and a miss does not follow its
    // location search with a by-ID one.
    REQUIRE(f.front->calls.size() == 1);
    const AnsweringFront::Call& call = f.front->calls[0];
    CHECK(call.byLocation == c.byLocation);
    CHECK(call.radius == c.radiusSent);
    CHECK(call.source == c.sourceSent);
    REQUIRE(result.panorama != nullptr);
    if (!c.byLocation) {
      CHECK(call.photo.frontend() == PhotoId::FRONTEND_STRAYFOX);
      CHECK(call.photo.id() == "found");
      // The cached key's id names the panorama, whatever the answer's key.
      CHECK(result.panorama->panoramaID() == "found");
    }
  }
}

// Status 5 serves as any non-zero status would. The near lookup must report it without leaving a
// key behind, or a repeat would ask by a key that was never found.
TEST_CASE("a failed lookup gives the service's error and caches nothing") {
  Fixture f;
  f.front->status = 5;
  Result result;
  f.service->requestPanoramaNearCoordinate({1, 2}, Recorder(result));
  Drain();
  CHECK(result.calls == 1);
  CHECK(result.panorama == nullptr);
  REQUIRE(result.error.has_value());
  CHECK(result.error->domain() == "com.orbano.maps.KVTPanoramaService");
  CHECK(result.error->code() == 0);
  CHECK(f.cache->count() == 0);

  Result byID;
  // "abc" is too short for a Strayfox ID but still converts to a key, so the request reaches the
  // front and fails there by status.
  f.service->requestPanoramaWithID("abc", Recorder(byID));
  Drain();
  CHECK(byID.calls == 1);
  CHECK(byID.error.has_value());
}

TEST_CASE("callbacks come later on the main queue; a released service's near lookup never does") {
  Fixture f;
  Result result;
  // This text has 22 characters but ends in "1", so it lacks the Strayfox form. The front answers
  // with the id "found", yet the panorama must carry the requested string.
  f.service->requestPanoramaWithID("kvtSampleStreet-Pano01", Recorder(result));
  CHECK(result.calls == 0);  // the front answered at once, the callback waits for the queue
  Drain();
  CHECK(result.calls == 1);
  REQUIRE(result.panorama != nullptr);
  CHECK(result.panorama->panoramaID() == "kvtSampleStreet-Pano01");

  f.front->hold = true;
  Result dropped;
  // Nothing is cached here, so this becomes a location search, whose completion the front now
  // holds.
  f.service->requestPanoramaNearCoordinate({1, 2}, Recorder(dropped));
  // Drops the last strong reference, as the held completion has only a weak one. The answer that
  // follows finds no service and returns before anything is queued.
  f.service.reset();
  f.front->answer(f.front->held);
  Drain();
  CHECK(dropped.calls == 0);
}

}  // namespace kvt_panorama_service_test
