// The URL-based metadata service: its URLs, the request carried in them, one request per URL in
// flight, replies and failures, and photo ids that would leave the local folder.

#include "corelib/strings/escaping.h"
#include "panorama/services/gpms_metadata_service.h"
#include "panorama/services/network_service.h"
#include "panorama/services/photo_id_test_util.h"
#include "platform/foundation/data.h"
#include "platform/foundation/run_loop.h"
#include "schemas/photo_places/metadataservice.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <chrono>

namespace kvt_gpms_metadata_service_test {

using geo_imagery_viewer::api::PhotoId;
using geo_imagery_viewer::platform_ios::ServicesConfig;

using panorama_services_testing::TestPhotoId;
// Arguments are the engine frontend and the id. Frontend 4 makes the photo a local one, and the
// tests use frontend 1 for photos asked of the server.
constexpr auto Photo = TestPhotoId;

// Keeps each URL's callback until the test answers it.
class HeldNetwork final : public IVIOSNetworkService {
 public:
  // Nothing is answered here, so a request stays in flight until the test calls its callback. Both
  // vectors grow together: callbacks[i] belongs to urls[i].
  void requestForURLString(const std::string& url, Callback callback) override {
    urls.push_back(url);
    callbacks.push_back(std::move(callback));
  }
  std::vector<std::string> urls;
  std::vector<Callback> callbacks;
};

// One counter serves all requests given this object, so the counts checked in a test add up over
// its steps.
class Failures final : public IVMetrics {
 public:
  class Counter final : public IVCounterMetric {
   public:
    void increment() override { ++count; }
    int count = 0;
  };
  std::shared_ptr<IVCounterMetric> pavoraPrepareFailureCount() override { return counter; }
  std::shared_ptr<Counter> counter = std::make_shared<Counter>();
};

// The flag decides what the response specification asks for: the tests expect 8 components and
// thumbnail options with it, 7 components and no thumbnail options without it.
ServicesConfig Config(bool secure) {
  ServicesConfig config;
  config.product_id = "kvt.test";
  config.language = "pt";
  config.country = "PT";
  config.geo_photo_metadata_url = "https://meta.invalid/v1";
  config.geo_photo_single_image_url = "https://meta.invalid/si";
  config.geo_photo_local_tiled_single_image_url = "/data/{id}.pb";
  config.request_secure_wixo_base_url = secure;
  return config;
}

// The request message a URL carries in "bpb".
std::string CarriedBytes(const std::string& url) {
  // The marker "&bpb=" is 5 characters long, so adding 5 lands on the first encoded character.
  // Reading on to the end of the string relies on "bpb" being the last parameter.
  const std::string encoded = url.substr(url.find("&bpb=") + 5);
  std::string bytes;
  REQUIRE(KVTx_corex::WebSafeBase64Unescape(encoded, &bytes));
  return bytes;
}

TEST_CASE("URLs: the metadata query, the search and local files") {
  // This case builds URLs and messages and sends nothing, so it can do without a network.
  auto service = GPMSMetadataService::initWithNetworkService(nullptr, Config(true));
  const auto prepared = service->buildGPMSURLForPreparingPhotoID(Photo(1, "abc"));
  REQUIRE(prepared.has_value());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // encoded message that follows is checked by decoding it.
  CHECK(prepared->rfind("https://meta.invalid/v1?hl=pt&gl=PT&bpb=", 0) == 0);
  std::optional<platform::foundation::Error> error;
  auto request = GPSMetadataRequest::parseFromData(CarriedBytes(*prepared), &error);
  REQUIRE(request != nullptr);
  CHECK(request->context()->productId() == "kvt.test");
  CHECK(request->context()->source() == 1);
  CHECK(request->context()->HTTPResponseFormat() == 1);
  REQUIRE(request->queryArray()->count() == 1);
  CHECK(request->queryArray()->objectAtIndexAs<GPSMetadataQuery>(0)->imageKey()->id_p() == "abc");
  // The image key numbers frontends differently from the photo id: frontend 1 went in and 2 is
  // sent.
  CHECK(request->queryArray()->objectAtIndexAs<GPSMetadataQuery>(0)->imageKey()->frontend() == 2);
  CHECK(request->responseSpecification()->componentArray()->count() == 8);
  CHECK(
      request->responseSpecification()->thumbnailOptions()->photoThumbnailOptionsArray()->count() ==
      1);

  // A default photo id stands for a search by place alone, so the request must carry no image key.
  const auto searched = service->buildGPMSURLForSearchWithPhotoID(PhotoId(), 38.7, -9.1, 40);
  REQUIRE(searched.has_value());
  CHECK(searched->rfind("https://meta.invalid/si?hl=pt&bpb=", 0) == 0);
  auto search = GPSSingleImageSearchRequest::parseFromData(CarriedBytes(*searched), &error);
  REQUIRE(search != nullptr);
  CHECK_FALSE(search->hasImageKey());
  CHECK(search->location()->center()->lat() == 38.7);
  CHECK(search->location()->radius() == 40);
  CHECK(search->queryOptions()->rankingOptions()->rankingStrategy() == 2);

  struct Local {
    const char* id;
    std::optional<std::string> url;
  };
  // An empty id becomes "?", which has to be escaped as %3F because a bare "?" would begin the
  // URL's query. "x..y" is refused although it has no separator, since the rule looks for ".."
  // anywhere in the id.
  const Local locals[] = {{"abc", "file:///data/abc.pb"},  {"", "file:///data/%3F.pb"},
                          {"../etc/passwd", std::nullopt}, {"a/b", std::nullopt},
                          {"a\\b", std::nullopt},          {"x..y", std::nullopt}};
  for (const Local& l : locals) {
    CAPTURE(l.id);
    CHECK(service->buildGPMSURLForPreparingPhotoID(Photo(4, l.id)) == l.url);
    // For a local photo the position and radius play no part: a search gives the same file URL as
    // a prepare.
    CHECK(service->buildGPMSURLForSearchWithPhotoID(Photo(4, l.id), 0, 0, 1) == l.url);
  }

  auto plain = GPMSMetadataService::initWithNetworkService(nullptr, Config(false));
  CHECK(plain->constructMetadataResponseSpecification()->componentArray()->count() == 7);
  CHECK_FALSE(plain->constructMetadataResponseSpecification()->hasThumbnailOptions());
}

std::shared_ptr<platform::foundation::Data> MetadataReply(const char* id) {
  auto reply = GPSMetadataResponse::create();
  auto photo = GPSPhotoMetadata::create();
  photo->imageKey()->setId_p(id);
  reply->photoArray()->addObject(ZRCMessageRef(std::move(photo)));
  // The serialized bytes are copied into a string of their own, so the reply message can go away
  // when this returns.
  return platform::foundation::Data::create(std::string(reply->data()->view()));
}

// Download answers are forwarded to the main queue. Until its run loop has turned, a called
// callback has produced no entry in the test's results, so each one is followed by this call.
void PumpMain() {
  platform::foundation::RunLoop::main()->runUntil(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(50));
}

TEST_CASE("one request per URL in flight; replies, failures and ids that leave the folder") {
  auto network = std::make_shared<HeldNetwork>();
  auto service = GPMSMetadataService::initWithNetworkService(network, Config(false));
  auto metrics = std::make_shared<Failures>();
  std::vector<std::pair<std::string, int32_t>> got;
  // The results are captured by reference and the label as a pointer, which holds because the
  // labels are string literals.
  auto record = [&](const char* who) {
    return
        [&got, who](std::shared_ptr<IVMetadataResponse> r) { got.push_back({who, r->status()}); };
  };
  service->preparePhoto(Photo(1, "abc"), metrics, record("first"));
  service->preparePhoto(Photo(1, "abc"), metrics, record("second"));
  REQUIRE(network->urls.size() == 1);
  // The duplicate is answered inside the call, without pumping the run loop, while "first" is
  // still waiting.
  CHECK(got == std::vector<std::pair<std::string, int32_t>>{{"second", 1}});
  network->callbacks[0](MetadataReply("abc"));
  PumpMain();
  CHECK(got.back() == std::make_pair(std::string("first"), 0));
  CHECK(metrics->counter->count == 0);

  // A failed download frees the URL: the next request is sent again.
  service->preparePhoto(Photo(1, "abc"), metrics, record("third"));
  REQUIRE(network->urls.size() == 2);
  network->callbacks[1](nullptr);
  PumpMain();
  CHECK(got.back() == std::make_pair(std::string("third"), 3));
  service->preparePhoto(Photo(1, "abc"), metrics, record("fourth"));
  REQUIRE(network->urls.size() == 3);
  // In the wire format a set high bit means that the number continues in the next byte. Three 0xff
  // bytes therefore end in the middle of the first field tag and cannot be parsed.
  network->callbacks[2](platform::foundation::Data::create(std::string("\xff\xff\xff")));
  PumpMain();
  CHECK(got.back() == std::make_pair(std::string("fourth"), 3));
  // The null download and the unreadable bytes count one each. The duplicate with status 1 added
  // nothing.
  CHECK(metrics->counter->count == 2);

  // With no URL there is nothing to download: the answer comes within the call, the network still
  // has its 3 requests, and the failure count goes from 2 to 3.
  service->preparePhoto(Photo(4, "../../secrets"), metrics, record("escape"));
  CHECK(got.back() == std::make_pair(std::string("escape"), 3));
  CHECK(network->urls.size() == 3);
  CHECK(metrics->counter->count == 3);
}

}  // namespace kvt_gpms_metadata_service_test
