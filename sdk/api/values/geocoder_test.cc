#include "platform/foundation/file_manager.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform_messages/object_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/mobile_protocol/geometry.schema.platform.h"
#include "schemas/mobile_protocol/reverse_geocode.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/values/KVTAddress.h"
#include "sdk/api/values/KVTGeocoder.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/startup_stand_ins.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "testing/fresh_process.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <vector>

namespace kvt_geocoder_test {

using Coordinate = platform::corelocation::LocationCoordinate2D;
using platform::foundation::Error;

// What one call of the completion handler delivered. Both members may be empty at once: that is
// how the geocoder reports that nothing was found, so a test has to check the two separately.
struct Outcome {
  std::shared_ptr<KVTReverseGeocodeResponse> response;
  std::optional<Error> error;
};

// Members are built in this order and destroyed in reverse: the network provider is in place
// before the connection and the geocoder exist, and the geocoder's initializer reads the
// connection declared above it.
struct Fixture {
  KVTScopedNetworkProvider network;
  std::shared_ptr<KVTTestDASHConnection> connection = std::make_shared<KVTTestDASHConnection>();
  std::shared_ptr<KVTGeocoder> geocoder = KVTGeocoder::initWithConnection(connection);
  std::vector<Outcome> outcomes;

  // The handler captures this fixture by pointer, so the fixture must stay where it is until the
  // handler has run. It appends instead of overwriting, so that a second call shows up as a second
  // outcome.
  KVTGeocoder::CompletionHandler handler() {
    return [this](std::shared_ptr<KVTReverseGeocodeResponse> response,
                  const std::optional<Error>& error) {
      outcomes.push_back({std::move(response), error});
    };
  }
  // Runs the main queue until the handler has been called (bounded, for a loaded machine).
  void waitForOutcome() {
    // The wait ends as soon as one outcome exists, so it serves only the first request of a
    // fixture; with an outcome already recorded it would not wait for another.
    platform::foundation::RunLoop::main()->runUntil([this] { return !outcomes.empty(); },
                                                    std::chrono::steady_clock::now() +
                                                        std::chrono::seconds(10));
    // Fails on a timeout (no outcome) as well as on a handler called twice, and lets the tests
    // read the first outcome without checking the size again.
    REQUIRE(outcomes.size() == 1);
  }
  // Hands over a request that the geocoder has sent, and stops the test if there is none. A test
  // that sends two requests one after the other takes each before sending the next.
  std::shared_ptr<KVTTestDASHProtobufferRequest> take() {
    auto request = connection->takeProtobufferRequest();
    REQUIRE(request != nullptr);
    return request;
  }
};

// Builds one result with the given address lines. Without the structured part the message has
// lines only, which lets a test see that named fields stay absent instead of being derived from
// the lines. The postal code is left unset in both forms.
ZRCRef<KVTx_RNVReverseGeocodeResultProto> Result(std::vector<std::string_view> lines,
                                                 bool structured) {
  auto result = KVTx_RNVReverseGeocodeResultProto::create();
  for (std::string_view line : lines)
    result->addressLineArray()->addObject(ZRCString::create(line));
  if (structured) {
    auto address = KVTx_RNVStructuredAddressProto::create();
    address->setThoroughfare("1 Main Street");
    address->setLocality("Springfield");
    address->setCountryName("Utopia");
    result->setStructuredAddress(std::move(address));
  }
  return result;
}

// Takes a plain number so that tables can list statuses as integers; the cast does not check the
// range. A reply with no status at all is made with create() instead.
ZRCRef<KVTx_RNVReverseGeocodeResponseProto> Reply(int32_t status) {
  auto reply = KVTx_RNVReverseGeocodeResponseProto::create();
  reply->setStatus(static_cast<RNVReverseGeocodeResponseProto_ResponseStatusEnum>(status));
  return reply;
}

TEST_CASE("a reverse-geocode request carries the point in microdegrees, halves away from zero") {
  Fixture f;
  // The longitude scales to 2000000.5, exactly between two integers: rounding away from zero gives
  // 2000001, truncation would give 2000000. The negative latitude shows that the sign is handled
  // as well.
  f.geocoder->reverseGeocodeCoordinate({-1.5, 2.0000005}, f.handler());
  auto request = f.take();
  CHECK(request->requestID() == 50);
  CHECK(request->responseProtoClass() == &KVTx_RNVReverseGeocodeResponseProto::kZRCClass);
  // The cast gives null if the request carries another kind of message, which the next check turns
  // into a clean test failure instead of a bad read.
  const auto* message =
      dynamic_cast<const KVTx_RNVReverseGeocodeRequestProto*>(request->protobuffer().get());
  REQUIRE(message != nullptr);
  // No count was passed to this call, so 7 is the default; the second request below passes 3 and
  // must carry that instead.
  CHECK(message->maxNumResults() == 7);
  REQUIRE(message->point() != nullptr);
  CHECK(message->point()->type() == RNVGeometryProto_GeometryType_EfficientMapPoint);
  // Adding one half and truncating would send -1499999.
  CHECK(message->point()->efficientMapPoint()->latitude() == -1500000);
  CHECK(message->point()->efficientMapPoint()->longitude() == 2000001);

  f.geocoder->reverseGeocodeCoordinate({10, 20}, f.handler(), 3);
  auto secondRequest = f.take();
  const auto* second =
      dynamic_cast<const KVTx_RNVReverseGeocodeRequestProto*>(secondRequest->protobuffer().get());
  REQUIRE(second != nullptr);
  CHECK(second->maxNumResults() == 3);
}

TEST_CASE("an invalid coordinate fails later on the main queue and sends nothing") {
  Fixture f;
  // A latitude of 91 lies one degree past the pole while the longitude is valid, so the latitude
  // alone must cause the refusal.
  f.geocoder->reverseGeocodeCoordinate({91, 0}, f.handler());
  // Even a refusal known at once is not reported from inside the call, so a caller never sees its
  // handler run before the request method returns.
  CHECK(f.outcomes.empty());
  f.waitForOutcome();
  CHECK(f.connection->pendingRequestCount() == 0);
  CHECK(f.outcomes[0].response == nullptr);
  REQUIRE(f.outcomes[0].error.has_value());
  CHECK(f.outcomes[0].error->domain() == "com.orbano.Maps.KVTGeocoder");
  CHECK(f.outcomes[0].error->code() == 1);
}

TEST_CASE("reply statuses become addresses, errors or nothing") {
  // One reply status with what the handler must receive. A row with no response and error code 0
  // expects the handler to be called with neither.
  struct Case {
    int32_t status;
    bool response;
    int64_t errorCode;  // 0: no error
  };
  const Case cases[] = {
      {0, true, 0},   // success
      {1, false, 2},  // the result count was refused
      {2, false, 0},  // nothing found
      {3, false, 2},  // the service failed
  };
  for (const Case& c : cases) {
    CAPTURE(c.status);
    Fixture f;
    f.geocoder->reverseGeocodeCoordinate({51.5, -0.25}, f.handler());
    // Every status travels with the same two results. For statuses 1 to 3 they must be dropped,
    // which shows that the status decides and not the presence of results.
    auto reply = Reply(c.status);
    reply->reverseGeocodeResultArray()->addObject(
        ZRCMessageRef(Result({"1 Main Street", "Springfield"}, true)));
    reply->reverseGeocodeResultArray()->addObject(ZRCMessageRef(Result({"Elsewhere"}, false)));
    f.take()->answer(std::move(reply));
    CHECK(f.outcomes.empty());
    f.waitForOutcome();
    const Outcome& outcome = f.outcomes[0];
    // The inner comparison has its own parentheses so that doctest compares two truth values;
    // without them the macro would split the expression at the first operator.
    CHECK((outcome.response != nullptr) == c.response);
    CHECK(outcome.error.has_value() == (c.errorCode != 0));
    if (outcome.error.has_value()) {
      CHECK(outcome.error->domain() == "com.orbano.Maps.KVTGeocoder");
      CHECK(outcome.error->code() == c.errorCode);
    }
    if (outcome.response != nullptr) {
      REQUIRE(outcome.response->results().size() == 2);
      const auto& first = *outcome.response->firstResult();
      // The results built here hold no coordinate, so the address must have taken it from the
      // request. 51.5 and -0.25 have exact binary forms, which makes a plain equality check sound.
      CHECK(first.coordinate().latitude == 51.5);
      CHECK(first.coordinate().longitude == -0.25);
      CHECK(first.thoroughfare() == "1 Main Street");
      CHECK(first.locality() == "Springfield");
      CHECK(first.country() == "Utopia");
      // A field missing from the message must be absent, not an empty string.
      CHECK_FALSE(first.postalCode().has_value());
      CHECK(first.addressLine2() == "Springfield");
      // The second result has one line and no structured part, so its second line and its street
      // must both be absent, and it must not borrow them from the first result.
      const auto& second = *outcome.response->results()[1];
      CHECK(second.addressLine1() == "Elsewhere");
      CHECK_FALSE(second.addressLine2().has_value());
      CHECK_FALSE(second.thoroughfare().has_value());
    }
  }
}

// doctest runs the test case again for each subcase, and each one builds its own fixture, so no
// request or outcome carries over between them.
TEST_CASE("empty replies, undecodable replies and transport errors do not crash") {
  SUBCASE("a reply without a status says nothing") {
    Fixture f;
    f.geocoder->reverseGeocodeCoordinate({1, 1}, f.handler());
    f.take()->answer(KVTx_RNVReverseGeocodeResponseProto::create());
    f.waitForOutcome();
    CHECK(f.outcomes[0].response == nullptr);
    CHECK_FALSE(f.outcomes[0].error.has_value());
  }
  SUBCASE("a success without results is an empty response") {
    Fixture f;
    f.geocoder->reverseGeocodeCoordinate({1, 1}, f.handler());
    f.take()->answer(Reply(0));
    f.waitForOutcome();
    // Success with no results is told apart from nothing found: here there is a response object,
    // only with an empty list, and asking it for its first result gives null.
    REQUIRE(f.outcomes[0].response != nullptr);
    CHECK(f.outcomes[0].response->results().empty());
    CHECK(f.outcomes[0].response->firstResult() == nullptr);
  }
  SUBCASE("a reply that could not be decoded says nothing") {
    Fixture f;
    f.geocoder->reverseGeocodeCoordinate({1, 1}, f.handler());
    f.take()->answer(ZRCRef<KVTx_ZRCMessage>());
    f.waitForOutcome();
    CHECK(f.outcomes[0].response == nullptr);
    CHECK_FALSE(f.outcomes[0].error.has_value());
  }
  SUBCASE("garbage bytes fail with the connection's parse error") {
    Fixture f;
    f.geocoder->reverseGeocodeCoordinate({1, 1}, f.handler());
    f.take()->answerWithData("\xff\xff\xff\xff\x0f");
    f.waitForOutcome();
    CHECK(f.outcomes[0].response == nullptr);
    // Only the presence of an error is checked, because its domain and code belong to the
    // connection and not to the geocoder.
    CHECK(f.outcomes[0].error.has_value());
  }
  SUBCASE("a status this client does not know gives neither response nor error") {
    Fixture f;
    f.geocoder->reverseGeocodeCoordinate({1, 1}, f.handler());
    // Raw bytes send the status through real decoding. The length is given explicitly, and the
    // value lies outside the 0 to 3 that the table above covers.
    f.take()->answerWithData(std::string_view("\x08\x09", 2));  // status 9
    f.waitForOutcome();
    CHECK(f.outcomes[0].response == nullptr);
    CHECK_FALSE(f.outcomes[0].error.has_value());
  }
  SUBCASE("a transport error passes on unchanged") {
    Fixture f;
    f.geocoder->reverseGeocodeCoordinate({1, 1}, f.handler());
    // Domain and code both differ from the geocoder's own, so wrapping or replacing the error
    // would fail the checks below.
    f.take()->fail(Error("TestNetworkDomain", 7));
    f.waitForOutcome();
    REQUIRE(f.outcomes[0].error.has_value());
    CHECK(f.outcomes[0].error->domain() == "TestNetworkDomain");
    CHECK(f.outcomes[0].error->code() == 7);
  }
}

TEST_CASE("addresses compare, hash and describe by their fields") {
  KVTAddress::Fields fields;
  fields.coordinate = {1.5, 2.5};
  fields.lines = std::vector<std::string>{"1 Main Street", "Springfield"};
  fields.locality = "Springfield";
  fields.postalCode = "12345";
  auto a = KVTAddress::initWithFields(fields);
  auto b = KVTAddress::initWithFields(fields);
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());
  // Compares pointers: copying must hand back the same object, not an equal one.
  CHECK(a->copy() == a);
  // Changes only the local fields. The description checked below still shows the postal code, so
  // the address made earlier does not share them.
  fields.postalCode.reset();
  CHECK_FALSE(a->isEqual(KVTAddress::initWithFields(fields).get()));
  CHECK(a->description() ==
        "KVTAddress {\ncoordinate: (1.500000, 2.500000)\nlines: 1 Main Street, Springfield\n"
        "locality: Springfield\npostalCode: 12345\n}\n");
  auto empty = KVTAddress::init();
  CHECK(empty->description() == "KVTAddress {\n}\n");
  // An address with nothing set reports a latitude of -180, outside the valid -90 to 90, so it
  // cannot be mistaken for a place; the description leaves such a coordinate out.
  CHECK(empty->coordinate().latitude == -180);
  CHECK_FALSE(empty->addressLine1().has_value());
}

TEST_CASE("an address survives archiving with its coordinate, strings and lines") {
  KVTAddress::Fields fields;
  fields.coordinate = {-33.8568, 151.2153};
  fields.lines = std::vector<std::string>{"Bennelong Point", "Sydney NSW 2000"};
  fields.thoroughfare = "Bennelong Point";
  fields.locality = "Sydney";
  fields.subLocality = "The Rocks";
  fields.administrativeArea = "NSW";
  fields.postalCode = "2000";
  fields.country = "Australia";
  // The empty address goes through the same round trip, so absent fields and the invalid
  // coordinate have to come back as they were.
  for (const auto& address : {KVTAddress::initWithFields(fields), KVTAddress::init()}) {
    CAPTURE(address->description());
    std::optional<Error> error;
    auto data = platform::foundation::KeyedArchiver::archivedDataWithRootObject(*address, &error);
    REQUIRE(data != nullptr);
    auto back =
        platform::foundation::KeyedUnarchiver::unarchivedObjectOfClass<KVTAddress>(*data, &error);
    REQUIRE(back != nullptr);
    CHECK(back->isEqual(address.get()));
  }
}

// The shared geocoder needs the services, which start once per process: the check runs in a
// fresh run of this binary, on the start-up stand-ins, in a home directory the parent owns.
constexpr char kSharedGeocoderTest[] = "the shared geocoder is one object while someone holds it";
// The body runs in the parent and again in the child, which finds the directory in the environment
// variable. One constant names the test and tells the runner what to start, so the two cannot
// drift apart.
TEST_CASE(kSharedGeocoderTest) {
  std::optional<kvt_testing::TempDirectory> home;
  const char* given = std::getenv("KVT_FRESH_HOME");
  // Only the parent creates a directory; in the child this stays empty, so the child's exit does
  // not touch the parent's directory.
  if (given == nullptr) home.emplace();
  const std::filesystem::path path = given != nullptr ? std::filesystem::path(given) : home->path();
  CHECK(kvt_testing::KVTRunInFreshProcess(
      kSharedGeocoderTest, 1, {"KVT_FRESH_HOME=" + path.native()}, [&] {
        // Both directories are set before the registry and the providers exist, so whatever starts
        // below begins with the test's own home.
        platform::foundation::FileManager::setHomeDirectory(path);
        platform::foundation::UserDefaults::setDirectory(path / "defaults");
        SRLScopedTestRegistry registry;
        KVTScopedNetworkProvider network;
        KVTScopedTilesProvider tiles;
        KVTScopedStartupProviders providers;
        auto clock = std::make_shared<KVTTestTimingClock>();
        KVTBindVirtualTime(registry, std::make_shared<KVTTestTaskScheduling>(clock));
        registry.bindInstance(&SRLGenerated_KVTSessionFetcherService_API,
                              std::make_shared<KVTTestSessionFetcherService>());

        std::shared_ptr<KVTGeocoder> first = KVTGeocoder::geocoder();
        REQUIRE(first != nullptr);
        CHECK(KVTGeocoder::geocoder() == first);
        // A geocoder made on purpose is the caller's own.
        CHECK(KVTGeocoder::init() != first);
        // Watches the object without keeping it alive. After the reset below it can only have
        // expired if the sharing code holds no strong reference either.
        std::weak_ptr<KVTGeocoder> weak = first;
        first.reset();
        // Nobody holds the shared one any more: it is gone, and the next request makes another.
        CHECK(weak.expired());
        // Holding the new object matters for the comparison below: a temporary would be gone
        // before the second call, which would then make another one.
        std::shared_ptr<KVTGeocoder> next = KVTGeocoder::geocoder();
        CHECK(next != nullptr);
        CHECK(KVTGeocoder::geocoder() == next);
        return true;
      }));
}

}  // namespace kvt_geocoder_test
