// Photo-service metadata requests: the request 158 message, keys and sharing of one call,
// statuses, the base-URL thumbnail, and the photo service over the DASH transport.

#include "network/dash/KVTDASHProtobufferRequestImpl.h"
#include "network/dash/rpc/KVTHybridFetcherImpl.h"
#include "panorama/services/KVTPanoramaProviderImpl.h"
#include "panorama/services/jetlo_metadata_service.h"
#include "panorama/services/photo_id_test_util.h"
#include "platform/foundation/user_defaults.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "sdk/services/KVTUserDefaultsServices.h"
#include "sdk/testing/network_stand_ins.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <vector>

namespace kvt_jetlo_metadata_service_test {

using geo_imagery_viewer::api::PhotoId;
using geo_imagery_viewer::platform_ios::ServicesConfig;

using panorama_services_testing::TestPhotoId;
// A compile-time pointer to the shared helper, called as Photo(frontend, id). The number is the
// PhotoId frontend, not the one sent: frontend 1 here goes out as image key frontend 2.
constexpr auto Photo = TestPhotoId;

// Keeps every request and its handler until the test answers.
class HeldPhotoService final : public KVTMobileMapsPhotoService {
 public:
  void listEntityPhotosWithRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> request,
                                   ListEntityPhotosHandler handler) override {
    // Requests and handlers grow in step, so handlers[i] answers requests[i]. No handler runs
    // here, which leaves a call in flight until the test invokes it.
    requests.push_back(std::move(request));
    handlers.push_back(std::move(handler));
  }
  std::vector<ZRCRef<KVTx_RNVTactilePhotoRequestProto>> requests;
  std::vector<ListEntityPhotosHandler> handlers;
};

class CountingFailures final : public IVCounterMetric {
 public:
  // A plain int is enough because the tests call the handlers on their own thread.
  void increment() override { ++count; }
  int count = 0;
};

// Overrides the prepare failure counter alone; the timers and other counters inherited from
// IVMetrics stay null.
class FailureMetrics final : public IVMetrics {
 public:
  std::shared_ptr<IVCounterMetric> pavoraPrepareFailureCount() override { return failures; }
  // One counter for the object's whole life, so increments made through separate calls of the
  // getter add up in the same place.
  std::shared_ptr<CountingFailures> failures = std::make_shared<CountingFailures>();
};

// Sets the one option these tests vary and leaves the other fields at their defaults.
ServicesConfig Config(bool secureBaseURL) {
  ServicesConfig config;
  config.request_secure_wixo_base_url = secureBaseURL;
  return config;
}

// Copies the raw enum numbers in order, so one vector comparison checks the length, the values and
// their sequence.
std::vector<int32_t> Values(const KVTx_ZRCEnumArray& array) {
  std::vector<int32_t> values;
  for (uint64_t i = 0; i < array.count(); ++i) values.push_back(array.valueAtIndex(i));
  return values;
}

TEST_CASE("each render strategy declares its frontend, image format and tiling") {
  struct Case {
    const char* name;
    ZRCRef<KVTx_ZJTTSHPRenderStrategy> strategy;
    int32_t frontend, format;
    bool tiled;
  };
  // The first row feeds 7, 4 and true to the general builder and expects them back unchanged; the
  // other rows pin the fixed triple of a named strategy. The two rows named as pano that have a
  // fixed triple are tiled, and the photo and video rows are not.
  const Case cases[] = {
      {"any", kvt_strategyWithFrontend(7, 4, true), 7, 4, true},
      {"strayfox pano", kvt_strayfoxPanoStrategy(), 2, 2, true},
      {"strayfox photo", kvt_strayfoxPhotoStrategy(), 2, 3, false},
      {"guessable pano", kvt_WIXOGuessablePanoStrategy(), 10, 2, true},
      {"guessable photo", kvt_WIXOGuessablePhotoStrategy(), 10, 3, false},
      {"image content photo", kvt_WIXOImageContentURLPhotoStrategy(), 8, 3, false},
      {"guessable video", kvt_WIXOGuessableVideoStrategy(), 10, 4, false},
      {"vistaly photo", kvt_vistalyPhotoStrategy(), 4, 3, false},
      {"internet photo", kvt_internetPhotoStrategy(), 1, 3, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Stops the case on a null strategy, since the checks below dereference it.
    REQUIRE(c.strategy != nullptr);
    CHECK(static_cast<int32_t>(c.strategy->frontend()) == c.frontend);
    CHECK(static_cast<int32_t>(c.strategy->imageFormat()) == c.format);
    CHECK(c.strategy->tiled() == c.tiled);
  }
}

// The held service never answers here, so this case looks only at the outgoing message and at
// nothing a reply would change.
TEST_CASE("a photo request asks for one key with the pano strategies, seven components and legacy "
          "overlays") {
  auto photos = std::make_shared<HeldPhotoService>();
  auto service = JetloMetadataService::initWithPhotoService(photos, Config(true));
  service->preparePhoto(Photo(1, "abc"), nullptr, [](auto) {});
  REQUIRE(photos->requests.size() == 1);
  const KVTx_RNVTactilePhotoRequestProto& request = *photos->requests[0];
  // Type 4 names a photo by its key; the point search in the next case has type 3 instead.
  CHECK(request.type() == 4);
  REQUIRE(request.imageKeysArray()->count() == 1);
  const auto& key = *request.imageKeysArray()->objectAtIndexAs<GSPPHImageKey>(0);
  // The PhotoId was built with frontend 1, so this checks the translation to the key's own
  // numbering as well as the copy of the id.
  CHECK(key.frontend() == 2);
  CHECK(key.id_p() == "abc");
  // A center is present even though preparePhoto takes no place.
  CHECK(request.hasCenter());
  // The metadata options sit inside the photo options, checked below, and not at the top level of
  // the request.
  CHECK_FALSE(request.hasMetadataOptions());

  const KVTx_RNVTactilePhotoOptions& options = *request.photoOptions();
  ZRCObjectArray* strategies = options.clientCapabilities()->supportedRenderStrategyArray();
  // The loop below runs to a fixed 2, so the count has to be settled first; it also rules out an
  // extra strategy.
  REQUIRE(strategies->count() == 2);
  struct Strategy {
    int32_t frontend, format;
    bool tiled;
  };
  // These triples equal the Strayfox pano and guessable pano rows of the first case, and their
  // order in the message is checked too.
  const Strategy expected[] = {{2, 2, true}, {10, 2, true}};
  for (uint64_t i = 0; i < 2; ++i) {
    const auto& s = *strategies->objectAtIndexAs<KVTx_ZJTTSHPRenderStrategy>(i);
    CHECK(s.frontend() == expected[i].frontend);
    CHECK(s.imageFormat() == expected[i].format);
    CHECK(s.tiled() == expected[i].tiled);
  }
  const auto& metadataOptions = *options.metadataOptions();
  // The list has seven entries and skips 7; the comparison fails on a reordered list as well as on
  // a missing or added component.
  CHECK(Values(*metadataOptions.componentArray()) == std::vector<int32_t>{1, 2, 3, 4, 5, 6, 8});
  REQUIRE(metadataOptions.targetOverlayFormatArray()->count() == 1);
  CHECK(metadataOptions.targetOverlayFormatArray()
            ->objectAtIndexAs<KVTx_RNVTargetOverlayFormat>(0)
            ->encoding() == 2);
  REQUIRE(metadataOptions.cursorFormatArray()->count() == 1);
  CHECK(metadataOptions.cursorFormatArray()
            ->objectAtIndexAs<KVTx_RNVCursorOverlayFormat>(0)
            ->encoding() == 2);
  // A prepare carries no imagery restriction, so the filter must be unset and not merely empty.
  // The searches in the next case do read one.
  CHECK_FALSE(options.hasPhotoFilterOptions());
  // A Strayfox photo with an id needs no base URL.
  CHECK_FALSE(options.fetchBaseURL());
}

TEST_CASE("searches: the point search, the outdoor restriction and the base URL") {
  struct Case {
    const char* name;
    bool point;
    int frontend;
    const char* id;
    int32_t source;
    bool secure;
    int32_t type;
    bool exterior;
    bool fetchBaseURL;
  };
  // Source 1 alone turns on the outdoor restriction. The base URL needs the secure option, so row
  // two expects none, but the option is not sufficient: row four has it set and still expects
  // none, because a Strayfox photo with an id is asked for.
  const Case cases[] = {
      {"point search, outdoor", true, 0, "", 1, true, 3, true, true},
      {"point search, any", true, 0, "", 0, false, 3, false, false},
      {"photo search of a guessable photo", false, 6, "g", 0, true, 4, false, true},
      {"photo search of a Strayfox photo", false, 1, "s", 1, true, 4, true, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A fresh service for each row keeps requests[0] the row's own request and stops one row from
    // joining another's pending call.
    auto photos = std::make_shared<HeldPhotoService>();
    auto service = JetloMetadataService::initWithPhotoService(photos, Config(c.secure));
    if (c.point) {
      service->searchPhotoByLatitude(47.5, 8.25, 30, c.source, nullptr, nullptr, [](auto) {});
    } else {
      service->searchPhoto(Photo(c.frontend, c.id), 47.5, 8.25, 30, c.source, nullptr, nullptr,
                           [](auto) {});
    }
    REQUIRE(photos->requests.size() == 1);
    const auto& request = *photos->requests[0];
    CHECK(request.type() == c.type);
    // 47.5 and 8.25 are exact in binary floating point, so comparing with == is reliable; a value
    // such as 47.1 might not survive a change of precision.
    CHECK(request.center()->latitude() == 47.5);
    CHECK(request.center()->longitude() == 8.25);
    CHECK(request.radiusMeters() == 30);
    ZRCObjectArray* categories =
        request.photoOptions()->photoFilterOptions()->semanticRestrictions()->imageCategoryArray();
    // Any imagery is expressed by an empty category list, not by a catch-all category. With source
    // 1 the list holds exactly one entry, category 19.
    CHECK(categories->count() == (c.exterior ? 1u : 0u));
    if (c.exterior) {
      CHECK(categories->objectAtIndexAs<KVTx_RNVImageCategoryMessage>(0)->imageCategory() == 19);
    }
    CHECK(request.photoOptions()->fetchBaseURL() == c.fetchBaseURL);
  }
}

// Builds a reply with a single photo whose key is "abc" with frontend 2, the same key a request
// for Photo(1, "abc") sends. Only the image URL and its type vary.
ZRCRef<KVTx_RNVTactilePhotoResponseProto> ReplyWithPhoto(const char* imageURL, int32_t urlType) {
  auto reply = KVTx_RNVTactilePhotoResponseProto::create();
  auto photo = KVTx_RNVTactilePhotoDescriptionProto::create();
  photo->photoMetadata()->imageKey()->setId_p("abc");
  photo->photoMetadata()->imageKey()->setFrontend(static_cast<GSPPHImageFrontendType>(2));
  photo->setImageURL(imageURL);
  photo->setImageURLType(static_cast<RNVTactilePhotoDescriptionProto_ImageUrlType>(urlType));
  // The move gives up the local reference, so every field has to be set before this line.
  reply->photoArray()->addObject(ZRCMessageRef(std::move(photo)));
  return reply;
}

TEST_CASE(
    "waiters of one key share one call and one response; a reply's first photo is converted") {
  auto photos = std::make_shared<HeldPhotoService>();
  auto service = JetloMetadataService::initWithPhotoService(photos, Config(true));
  // Keeps the response pointers themselves, so that identity can be compared and not just content.
  std::vector<std::shared_ptr<IVMetadataResponse>> got;
  service->preparePhoto(Photo(1, "abc"), nullptr, [&](auto r) { got.push_back(r); });
  service->preparePhoto(Photo(1, "abc"), nullptr, [&](auto r) { got.push_back(r); });
  // Another place is another key.
  service->searchPhotoByLatitude(1, 2, 3, 0, nullptr, nullptr, [](auto) {});
  // Three calls make two requests: the two for "abc" share the first, and the point search has a
  // key of its own.
  REQUIRE(photos->requests.size() == 2);
  // Handler 0 belongs to the shared "abc" call. The point search stays unanswered, which must not
  // hold back these two waiters.
  photos->handlers[0](ReplyWithPhoto("https://img.invalid/base", 2), std::nullopt);
  REQUIRE(got.size() == 2);
  // Compares pointers: both waiters receive the same object, so a change made through one would be
  // seen by the other.
  CHECK(got[0] == got[1]);
  CHECK(got[0]->status() == 0);
  // The reply carries the id in its image key, and the response has to expose it as a PhotoId too.
  CHECK(got[0]->photoID().id() == "abc");
  const GPSPhotoMetadata& metadata = *got[0]->metadataProto();
  CHECK(metadata.imageKey()->id_p() == "abc");
  REQUIRE(metadata.thumbnailArray()->count() == 1);
  const auto& thumbnail = *metadata.thumbnailArray()->objectAtIndexAs<GPSThumbnailInfo>(0);
  CHECK(thumbnail.tag() == "jetlo_base_url");
  CHECK(thumbnail.URL() == "https://img.invalid/base");

  // Without the base-URL option the thumbnail carries no tag; without an image URL there is none.
  auto plain = JetloMetadataService::initWithPhotoService(photos, Config(false));
  // The temporary reply owns the photo passed by reference and lives until the end of the full
  // expression, so the conversion can read it without a named variable.
  CHECK_FALSE(
      plain
          ->GPSPhotoMetadataFromRNV(*ReplyWithPhoto("https://img.invalid/x", 2)
                                         ->photoArray()
                                         ->objectAtIndexAs<KVTx_RNVTactilePhotoDescriptionProto>(0))
          ->thumbnailArray()
          ->objectAtIndexAs<GPSThumbnailInfo>(0)
          ->hasTag());
  CHECK(
      service
          ->GPSPhotoMetadataFromRNV(*ReplyWithPhoto("", 2)
                                         ->photoArray()
                                         ->objectAtIndexAs<KVTx_RNVTactilePhotoDescriptionProto>(0))
          ->thumbnailArray()
          ->count() == 0);
}

TEST_CASE("a transport error and a reply without photos fail every waiter once, uncached") {
  struct Case {
    const char* name;
    bool error;
    int32_t status;
  };
  // Both rows must end without metadata, but with different statuses: 3 when the transport reports
  // an error, 5 when a valid reply holds no photo.
  for (const Case& c : {Case{"transport error", true, 3}, Case{"no photo", false, 5}}) {
    CAPTURE(c.name);
    auto photos = std::make_shared<HeldPhotoService>();
    auto service = JetloMetadataService::initWithPhotoService(photos, Config(true));
    auto metrics = std::make_shared<FailureMetrics>();
    std::vector<std::pair<int32_t, bool>> got;
    // Two waiters on one key, so one failing call has to reach both of them.
    for (int i = 0; i < 2; ++i) {
      service->preparePhoto(Photo(2, "w"), metrics, [&](auto r) {
        got.push_back({r->status(), r->metadataProto() != nullptr});
      });
    }
    // Confirms that the waiters were joined; otherwise answering handler 0 alone would leave one
    // of them waiting.
    REQUIRE(photos->handlers.size() == 1);
    if (c.error) {
      photos->handlers[0](nullptr, platform::foundation::Error("KVTTestError", 1));
    } else {
      photos->handlers[0](KVTx_RNVTactilePhotoResponseProto::create(), std::nullopt);
    }
    CHECK(got == std::vector<std::pair<int32_t, bool>>{{c.status, false}, {c.status, false}});
    // The counter follows the call and not its waiters: two waiters fail, yet the count is 1.
    CHECK(metrics->failures->count == 1);
    // The same key again after the failure. A second request shows both that the failure was not
    // stored and that the key is no longer marked as in flight.
    service->preparePhoto(Photo(2, "w"), metrics, [](auto) {});
    CHECK(photos->requests.size() == 2);
  }
}

// A map without a size limit, left public so that a test can look up the exact key a response was
// stored under.
class MapCache final : public KVTJetloMetadataResponseCaching {
 public:
  std::shared_ptr<IVMetadataResponse> responseForKey(const std::string& key) override {
    auto found = stored.find(key);
    // Null means a miss; find is used because operator[] would insert an empty entry for every key
    // looked up.
    return found == stored.end() ? nullptr : found->second;
  }
  void setResponse(std::shared_ptr<IVMetadataResponse> response, const std::string& key) override {
    stored[key] = std::move(response);
  }
  std::map<std::string, std::shared_ptr<IVMetadataResponse>> stored;
};

TEST_CASE("a response cache keeps successes and answers inside the call") {
  auto photos = std::make_shared<HeldPhotoService>();
  auto service = JetloMetadataService::initWithPhotoService(photos, Config(true));
  auto cache = std::make_shared<MapCache>();
  service->setResponseCache(cache);
  service->searchPhotoByLatitude(1.5, 2, 50, 1, nullptr, nullptr, [](auto) {});
  photos->handlers[0](ReplyWithPhoto("", 1), std::nullopt);
  // Pins the key text: each number is printed with six decimals, so 1.5 becomes 1.500000, and the
  // source comes last.
  REQUIRE(cache->stored.count("lat:1.500000,lon:2.000000,r:50.000000,s:1") == 1);
  bool answered = false;
  // Same place, radius and source, hence the same key as the stored response.
  service->searchPhotoByLatitude(1.5, 2, 50, 1, nullptr, nullptr,
                                 [&](auto r) { answered = r->status() == 0; });
  // No handler was invoked since the second search, so this holds only if the completion ran
  // before that search returned.
  CHECK(answered);
  CHECK(photos->requests.size() == 1);
}

TEST_CASE("the photo service sends list-entity-photos as DASH request 158") {
  auto connection = std::make_shared<KVTTestDASHConnection>();
  auto fetcher = KVTHybridFetcherImpl::initWithDASHConnection(connection, nullptr, nullptr, nullptr,
                                                              std::nullopt);
  KVTMobileMapsPhotoServiceImpl photos(fetcher, nullptr);
  auto message = KVTx_RNVTactilePhotoRequestProto::create();
  auto request = photos.RPCToListEntityPhotosWithRequest(message, nullptr);
  auto wrapper = std::dynamic_pointer_cast<KVTDASHRequestWrapper>(request);
  REQUIRE(wrapper != nullptr);
  CHECK(wrapper->dashRequest()->requestID() == 158);
  // Compares addresses, because a message class is identified by its one static class object.
  CHECK(wrapper->dashRequest()->responseProtoClass() ==
        &KVTx_RNVTactilePhotoResponseProto::kZRCClass);
  // Pointer equality shows that the wrapper carries the caller's message itself and not a copy.
  CHECK(wrapper->dashRequest()->protobuffer().get() == message.get());
  // The checks above only inspect a request that was built; this call goes through the sending
  // path, and the connection must then have one to take.
  photos.listEntityPhotosWithRequest(message, nullptr);
  CHECK(connection->takeRequest() != nullptr);
}

TEST_CASE("the photo service's other operations return without sending or answering") {
  auto connection = std::make_shared<KVTTestDASHConnection>();
  auto fetcher = KVTHybridFetcherImpl::initWithDASHConnection(connection, nullptr, nullptr, nullptr,
                                                              std::nullopt);
  KVTMobileMapsPhotoServiceImpl photos(fetcher, nullptr);
  using Operation = void (KVTMobileMapsPhotoService::*)(
      ZRCRef<KVTx_ZRCMessage>, KVTMobileMapsPhotoService::PhotoOperationHandler);
  // Pointers to members of the interface still dispatch virtually, so calling them on the object
  // below reaches its own overrides.
  const Operation operations[] = {&KVTMobileMapsPhotoService::deletePhotoWithRequest,
                                  &KVTMobileMapsPhotoService::dismissPrivatePhotoWithRequest,
                                  &KVTMobileMapsPhotoService::listPrivatePhotosWithRequest,
                                  &KVTMobileMapsPhotoService::listUserPhotosWithRequest,
                                  &KVTMobileMapsPhotoService::takeDownPhotoWithRequest,
                                  &KVTMobileMapsPhotoService::updatePhotoWithRequest,
                                  &KVTMobileMapsPhotoService::votePhotoWithRequest};
  int answers = 0;
  // The operations take the base message type, so one photo request serves as the argument for all
  // of them.
  for (const Operation operation : operations) {
    (photos.*
     operation)(KVTx_RNVTactilePhotoRequestProto::create(),
                [&answers](ZRCRef<KVTx_ZRCMessage>,
                           const std::optional<platform::foundation::Error>&) { ++answers; });
  }
  CHECK(connection->takeRequest() == nullptr);
  // The handler is not called even with an error, so a caller must not wait for an answer from
  // these operations.
  CHECK(answers == 0);
}

TEST_CASE("the stored panorama renderer choice reads 0 absent, 1 off and 2 on") {
  kvt_testing::TempDirectory directory;
  // Set before the shared defaults are obtained, so that the values written here go to the
  // temporary directory.
  platform::foundation::UserDefaults::setDirectory(directory.path());
  auto defaults = kvt_StandardFallbackSharedUserDefaults();
  KVTPanoramaProviderImpl provider;
  // Starts from a known absent value, whatever the defaults held before.
  defaults->removeObjectForKey(kKVTPanoramaMetalDefaultsKey);
  CHECK(provider.lastStoredPanoramaMetalFlagValue() == 0);
  // A stored false must read as 1 and not as 0, since a plain Boolean read could not tell it from
  // a value never stored.
  defaults->setBool(false, kKVTPanoramaMetalDefaultsKey);
  CHECK(provider.lastStoredPanoramaMetalFlagValue() == 1);
  defaults->setBool(true, kKVTPanoramaMetalDefaultsKey);
  CHECK(provider.lastStoredPanoramaMetalFlagValue() == 2);
  // Undo the stored value and then the directory setting, so that later cases see neither this
  // choice nor a path whose directory object is gone.
  defaults->removeObjectForKey(kKVTPanoramaMetalDefaultsKey);
  platform::foundation::UserDefaults::setDirectory({});
}

}  // namespace kvt_jetlo_metadata_service_test
