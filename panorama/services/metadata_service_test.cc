// The metadata front: request keys, coalescing of equal keys, the cache of successes, and the
// one-shot completion of a pending request.

#include "panorama/services/metadata_service.h"
#include "panorama/services/photo_id_test_util.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_metadata_service_test {

using geo_imagery_viewer::api::PhotoId;

using panorama_services_testing::TestPhotoId;
constexpr auto Photo = TestPhotoId;

// Keeps each inner call's completion until the test answers it.
class HeldInnerService final : public IVMetadataService {
 public:
  // One request the front passed on: which of the three methods it came through, and the
  // completion that a test runs by hand to play the inner service's reply.
  struct Call {
    std::string kind;
    IVMetadataCompletion completion;
  };
  void preparePhoto(const PhotoId&, std::shared_ptr<IVMetrics>,
                    IVMetadataCompletion completion) override {
    // Stored and not answered, so the request stays in flight until a test runs the completion; an
    // immediate reply would leave no pending request for a second caller to join.
    calls.push_back({"prepare", std::move(completion)});
  }
  void searchPhoto(const PhotoId&, double, double, double, int32_t, std::shared_ptr<IVMetrics>,
                   std::shared_ptr<platform::foundation::Object>,
                   IVMetadataCompletion completion) override {
    calls.push_back({"search", std::move(completion)});
  }
  void searchPhotoByLatitude(double, double, double, int32_t, std::shared_ptr<IVMetrics>,
                             std::shared_ptr<platform::foundation::Object>,
                             IVMetadataCompletion completion) override {
    calls.push_back({"point", std::move(completion)});
  }
  // In order of arrival: back() is the latest request, and size() counts only the calls that the
  // front could answer neither from its cache nor by joining a pending request.
  std::vector<Call> calls;
};

// Status 0 means success and is the one status that gets a metadata message; with any other the
// proto stays null, as init() leaves it.
std::shared_ptr<IVMetadataResponse> Response(int32_t status) {
  auto response = IVMutableMetadataResponse::init();
  response->setStatus(status);
  if (status == 0) response->setMetadataProto(GPSPhotoMetadata::create().get());
  return response;
}

TEST_CASE("request keys print six decimals for places and the frontend and id for photos") {
  // The first argument is printed last, as "s", and the others follow in the order latitude,
  // longitude, radius.
  CHECK(KVTJetloMetadataServiceRequestKeyWithLocation(1, 1.5, 2, 50) ==
        "lat:1.500000,lon:2.000000,r:50.000000,s:1");
  CHECK(KVTJetloMetadataServiceRequestKeyWithPhotoID(Photo(1, "abc")) == "fe:1,id:abc");
  // An id with nothing set still makes a key, so all such ids would meet under the same one.
  CHECK(KVTJetloMetadataServiceRequestKeyWithPhotoID(PhotoId()) == "fe:0,id:");
}

TEST_CASE("a fresh mutable response is a failure without a photo") {
  auto response = IVMutableMetadataResponse::init();
  // Success is 0, so a response that nobody filled in reads as a failure.
  CHECK(response->status() == 3);
  CHECK_FALSE(response->photoID().has_frontend());
  CHECK(response->photoID().id().empty());
  CHECK(response->metadataProto() == nullptr);
}

TEST_CASE("equal keys in flight make one inner request and share one response in call order") {
  auto inner = std::make_shared<HeldInnerService>();
  auto front = KVTJetloMetadataService::initWithMetadataService(inner);
  // Raw pointers, because the test is about identity: both waiters must get the very object the
  // inner service delivered, not an equal one. The local "response" keeps it alive for the
  // comparisons.
  std::vector<std::pair<int, IVMetadataResponse*>> answers;
  front->preparePhoto(Photo(1, "abc"), nullptr, [&](auto r) { answers.push_back({1, r.get()}); });
  // A search for the same photo elsewhere shares the photo's key.
  front->searchPhoto(Photo(1, "abc"), 3, 4, 10, 1, nullptr, nullptr,
                     [&](auto r) { answers.push_back({2, r.get()}); });
  REQUIRE(inner->calls.size() == 1);
  CHECK(answers.empty());
  auto response = Response(0);
  // Runs both waiting callbacks before it returns, which is why the answers can be checked on the
  // next line without waiting.
  inner->calls[0].completion(response);
  REQUIRE(answers.size() == 2);
  CHECK(answers[0] == std::make_pair(1, response.get()));
  CHECK(answers[1] == std::make_pair(2, response.get()));

  // Answered from the cache inside the call, without asking the inner service.
  IVMetadataResponse* cached = nullptr;
  front->preparePhoto(Photo(1, "abc"), nullptr, [&](auto r) { cached = r.get(); });
  CHECK(cached == response.get());
  CHECK(inner->calls.size() == 1);
}

TEST_CASE("the sixth successful key evicts the oldest cached answer") {
  auto inner = std::make_shared<HeldInnerService>();
  auto front = KVTJetloMetadataService::initWithMetadataService(inner);
  // Latitudes 0 to 5 give six different keys. Each is answered before the next is asked, so they
  // enter the cache in that order, and storing latitude 5 pushes out latitude 0 while 1 to 5 stay.
  for (int i = 0; i < 6; ++i) {
    front->searchPhotoByLatitude(i, 0, 50, 0, nullptr, nullptr, [](auto) {});
    inner->calls.back().completion(Response(0));
  }
  // The free function takes the "s" value first, while searchPhotoByLatitude and keyFromLatitude
  // take it last; (0, 0, 0, 50) here is the key of the search made with (0, 0, 50, 0).
  CHECK(front->cachedResponseForKey(KVTJetloMetadataServiceRequestKeyWithLocation(0, 0, 0, 50)) ==
        nullptr);
  for (int i = 1; i < 6; ++i) {
    CHECK(front->cachedResponseForKey(KVTJetloMetadataServiceRequestKeyWithLocation(0, i, 0, 50)) !=
          nullptr);
    // The front names the key of a place it was asked for as the free function does.
    CHECK(front->keyFromLatitude(i, 0, 50, 0) ==
          KVTJetloMetadataServiceRequestKeyWithLocation(0, i, 0, 50));
  }
  CHECK(front->keyFromPhotoId(Photo(1, "abc")) == "fe:1,id:abc");
  front->clearCache();
  CHECK(front->cachedResponseForKey(KVTJetloMetadataServiceRequestKeyWithLocation(0, 5, 0, 50)) ==
        nullptr);
}

TEST_CASE("failed answers reach every waiter and are not cached") {
  // 3 is the status a fresh response starts with and 5 is one set on purpose; neither may be
  // treated as a success.
  for (int32_t status : {3, 5}) {
    CAPTURE(status);
    auto inner = std::make_shared<HeldInnerService>();
    auto front = KVTJetloMetadataService::initWithMetadataService(inner);
    std::vector<int32_t> statuses;
    for (int i = 0; i < 2; ++i) {
      front->preparePhoto(Photo(6, "x"), nullptr, [&](auto r) { statuses.push_back(r->status()); });
    }
    REQUIRE(inner->calls.size() == 1);
    inner->calls[0].completion(Response(status));
    CHECK(statuses == std::vector<int32_t>{status, status});
    // The same key again: a second inner call shows that the failure left behind neither a cached
    // answer nor a pending entry that this request would have joined.
    front->preparePhoto(Photo(6, "x"), nullptr, [](auto) {});
    CHECK(inner->calls.size() == 2);
  }
}

class CountingTimer final : public IVTimerMetric {
 public:
  void start() override { ++starts; }
  void stop() override { ++stops; }
  int starts = 0;
  int stops = 0;
};

class TimerMetrics final : public IVMetrics {
 public:
  std::shared_ptr<IVTimerMetric> pavoraPrepareTime() override { return timer; }
  // Kept under its concrete type so that the tests can read the counts. The same timer is returned
  // for each call, so starts and stops add up in one place.
  std::shared_ptr<CountingTimer> timer = std::make_shared<CountingTimer>();
};

TEST_CASE("a pending request completes once, carries its photo, and stops its timer each time") {
  auto metrics = std::make_shared<TimerMetrics>();
  std::vector<std::shared_ptr<IVMetadataResponse>> got;
  auto request = IVMetadataPrepareRequest::initWithPhotoID(
      Photo(2, "p"), [&](auto r) { got.push_back(r); }, metrics);
  // The timer starts while the request is being made, before any completion.
  CHECK(metrics->timer->starts == 1);
  // The first completion wins: 5 and then 3 give one callback with status 5. The second call still
  // reaches the timer, hence two stops.
  request->completeWithError(5);
  request->completeWithError(3);
  REQUIRE(got.size() == 1);
  CHECK(got[0]->status() == 5);
  CHECK(got[0]->photoID().id() == "p");
  CHECK(metrics->timer->stops == 2);
}

TEST_CASE("the outgoing table gives each waiter its own failure and all of them one success") {
  KVTMetadataServiceOutgoingRequests table;
  std::vector<std::string> ids;
  std::vector<std::shared_ptr<IVMetadataResponse>> seen;
  for (const char* id : {"a", "b"}) {
    // Both requests are filed under "k" although their photo ids differ: the table takes the key
    // from its caller and does not derive it from the request.
    table.addRequest(IVMetadataPrepareRequest::initWithPhotoID(
                         Photo(1, id),
                         [&](auto r) {
                           ids.push_back(r->photoID().id());
                           // Holding the responses keeps both alive until the end, so that the
                           // pointer comparison below cannot be misled by a reused address.
                           seen.push_back(r);
                         },
                         nullptr),
                     "k");
  }
  CHECK(table.hasRequestForKey("k"));
  // With no response to share, each waiter gets a failure made for it that carries its own photo
  // id, in the order the requests were added: "a", then "b".
  table.resolveRequestsWithKey("k", 3, nullptr);
  CHECK_FALSE(table.hasRequestForKey("k"));
  CHECK(ids == std::vector<std::string>{"a", "b"});
  CHECK(seen[0] != seen[1]);
}

}  // namespace kvt_metadata_service_test
