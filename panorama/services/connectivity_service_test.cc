// The connectivity service: the photo-service request of an area, replies turned into the
// engine's graph, failures as null, and the sample street's graph from the local service.

#include "panorama/services/connectivity_service.h"
#include "panorama/services/photo_service_loopback_test_util.h"
#include "platform/foundation/run_loop.h"
#include "schemas/mobile_protocol/tactile_photo.schema.platform.h"
#include "schemas/photo_places/mobile_photo_metadata.schema.platform.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"
#include "schemas/tactile_directions/shared/geometry.schema.platform.h"

#include <doctest/doctest.h>

#include <chrono>

namespace kvt_connectivity_service_test {

namespace api = geo_imagery_viewer::api;
namespace pio = geo_imagery_viewer::platform_ios;
using nlohmann::json;

// Plays the engine's side of a request: it keeps the last response and counts completions, so that
// a test can tell a null answer (completions 1, response null) from no answer at all (completions
// 0).
class AreaRequest final
    : public api::Request<api::AreaConnectivityRequest, api::AreaConnectivityResponse> {
 public:
  explicit AreaRequest(api::AreaConnectivityRequest area) : area_(std::move(area)) {}
  void OnComplete(std::unique_ptr<api::AreaConnectivityResponse> result) override {
    response = std::move(result);
    ++completions;
  }
  // Returns a copy, so the caller's message does not depend on this object's lifetime.
  api::AreaConnectivityRequest RawRequest() const override { return area_; }

  int completions = 0;
  std::unique_ptr<api::AreaConnectivityResponse> response;

 private:
  api::AreaConnectivityRequest area_;
};

// Keeps the request and hands the test the handler.
class HeldPhotoService final : public KVTMobileMapsPhotoService {
 public:
  // Nothing is answered here: the handler runs when the test calls it. There is one slot, so a
  // second call replaces the request and handler of the first.
  void listEntityPhotosWithRequest(ZRCRef<KVTx_RNVTactilePhotoRequestProto> message,
                                   ListEntityPhotosHandler handler) override {
    request = std::move(message);
    this->handler = std::move(handler);
  }
  ZRCRef<KVTx_RNVTactilePhotoRequestProto> request;
  ListEntityPhotosHandler handler;
};

TEST_CASE("an area request becomes a connectivity request around its point, (0, 0) without one") {
  struct Case {
    const char* name;
    bool point;
    const char* token;  // null: none
  };
  for (const Case& c :
       {Case{"a point and a token", true, "next"}, Case{"neither", false, nullptr}}) {
    CAPTURE(c.name);
    api::AreaConnectivityRequest area;
    if (c.point) {
      area.mutable_point()->set_latitude(38.7);
      area.mutable_point()->set_longitude(-9.1);
    }
    if (c.token != nullptr) area.set_continuation_token(c.token);
    auto message = pio::ConnectivityRequestFromAreaRequest(area);
    CHECK(message->type() == 6);
    CHECK(message->connectivityInput()->firstPoint()->lat() == (c.point ? 38.7 : 0));
    CHECK(message->connectivityInput()->firstPoint()->lng() == (c.point ? -9.1 : 0));
    // Presence is checked apart from the value, since an unset point would also read as 0.
    CHECK(message->connectivityInput()->hasFirstPoint());
    CHECK(message->connectivityInput()->hasContinuationToken() == (c.token != nullptr));
    if (c.token != nullptr) CHECK(message->connectivityInput()->continuationToken() == c.token);
    CHECK(message->photoOptions()
              ->metadataOptions()
              ->connectivityOptions()
              ->navigationChannel()
              ->channel() == 2);
    CHECK(message->imageKeysArray_Count() == 0);
  }
}

TEST_CASE("a reply's graph keeps its vertices, region and tokens; a vertex without elevation is "
          "at altitude 0") {
  auto c = KVTx_RNVPhotoConnectivity::create();
  // Vertex 0 gets position (1, 2), elevation 7.5 and connections {1, 9}; vertex 1 gets (2, 3), no
  // elevation and connections {0, 9}. The values differ so that a swapped field or index shows.
  for (int i = 0; i < 2; ++i) {
    auto vertex = KVTx_RNVPhotoConnectivity_ConnectivityGraph_ConnectedVertex::create();
    vertex->imageInfo()->imageKey()->setFrontend(static_cast<GSPPHImageFrontendType>(2));
    vertex->imageInfo()->imageKey()->setId_p(i == 0 ? "a" : "b");
    vertex->imageInfo()->location()->latLng()->setLat(1 + i);
    vertex->imageInfo()->location()->latLng()->setLng(2 + i);
    // 7.5 is exact in binary, so the float still compares equal to the double 7.5 after the
    // conversion.
    if (i == 0) vertex->imageInfo()->location()->elevation()->setElevationMetersAboveEgm96(7.5f);
    vertex->imageConnectionArray()->addValue(1 - i);
    vertex->imageConnectionArray()->addValue(9);  // as sent, even out of range
    c->graph()->vertexArray()->addObject(ZRCMessageRef(std::move(vertex)));
  }
  // Each corner gets a single coordinate, a latitude in lo and a longitude in hi, so mixing up
  // corners or axes would fail the checks.
  c->region()->lo()->setLat(-1);
  c->region()->hi()->setLng(5);
  auto token = KVTx_RNVPhotoConnectivity_ContinuationToken::create();
  token->setToken("page2");
  token->region()->hi()->setLat(3);
  c->tokenArray()->addObject(ZRCMessageRef(std::move(token)));
  c->setSelfReferenceToken("self");
  c->setIndexOfFirstExternalVertex(1);

  auto response = pio::AreaConnectivityResponseFromConnectivity(*c);
  REQUIRE(response->vertices_size() == 2);
  const api::Vertex& first = response->vertices(0);
  CHECK(first.photo_id().frontend() == api::PhotoId::FRONTEND_STRAYFOX);
  CHECK(first.photo_id().id() == "a");
  CHECK(first.location().latitude() == 1);
  CHECK(first.location().longitude() == 2);
  CHECK(first.location().altitude() == 7.5);
  CHECK(response->vertices(1).location().altitude() == 0);
  REQUIRE(first.connections_size() == 2);
  CHECK(first.connections(0) == 1);
  CHECK(first.connections(1) == 9);
  CHECK(response->region().lo().latitude() == -1);
  CHECK(response->region().hi().longitude() == 5);
  REQUIRE(response->continuation_tokens_size() == 1);
  CHECK(response->continuation_tokens(0).token() == "page2");
  CHECK(response->continuation_tokens(0).region().hi().latitude() == 3);
  CHECK(response->self_reference_token() == "self");
  CHECK(response->index_of_first_external_vertex() == 1);

  // No vertices: the rest still comes through.
  c->graph()->vertexArray()->removeLastObject();
  // Both vertices are now gone. The second conversion reads the same message, which works because
  // the first took nothing out of it.
  c->graph()->vertexArray()->removeLastObject();
  response = pio::AreaConnectivityResponseFromConnectivity(*c);
  CHECK(response->vertices_size() == 0);
  CHECK(response->self_reference_token() == "self");
}

TEST_CASE("errors, replies without a graph, and late replies complete nothing but null") {
  auto photos = std::make_shared<HeldPhotoService>();
  pio::JetloConnectivityService service(photos);
  // Setting only the token is enough to make the connectivity section present, so this reply
  // counts as a graph although it has no vertices.
  auto withGraph = KVTx_RNVTactilePhotoResponseProto::create();
  withGraph->connectivity()->setSelfReferenceToken("t");
  struct Case {
    const char* name;
    ZRCRef<KVTx_RNVTactilePhotoResponseProto> reply;
    bool error;
    bool answered;
  };
  // The first case pairs an error with a usable reply to show that the error wins. The two after
  // it reach null by a missing reply and by a missing section.
  const Case cases[] = {
      {"transport error", withGraph, true, false},
      {"no reply", nullptr, false, false},
      {"no connectivity section", KVTx_RNVTactilePhotoResponseProto::create(), false, false},
      {"a graph", withGraph, false, true},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // Each case has its own request, which ends with the iteration while photos still holds the
    // handler, and with it the container, until the next Request replaces it.
    AreaRequest request({});
    service.Request(&request);
    std::optional<platform::foundation::Error> error;
    if (c.error) error.emplace("test", -1);
    photos->handler(c.reply, error);
    CHECK(request.completions == 1);
    CHECK((request.response != nullptr) == c.answered);
  }
  auto withdrawn = std::make_unique<AreaRequest>(api::AreaConnectivityRequest());
  service.Request(withdrawn.get());
  withdrawn.reset();
  // No CHECK follows, as no request is left to inspect; what is exercised is that the handler can
  // run after its request was destroyed.
  photos->handler(withGraph, std::nullopt);  // nothing left to reach
}

TEST_CASE("the sample's three linked panoramas come back as vertices with their connections") {
  pio::JetloConnectivityService service(
      std::make_shared<panorama_services_testing::LoopbackPhotoService>());
  api::AreaConnectivityRequest area;
  area.mutable_point()->set_latitude(38.711);
  area.mutable_point()->set_longitude(-9.137);
  AreaRequest request(area);
  service.Request(&request);
  // The log is read before the run loop turns, so this relies on the request being logged by the
  // time Request returns.
  const json sent = panorama_services_testing::LastLoggedDASHRequest()["message"];
  CHECK(sent["type"] == 6);
  CHECK(sent["connectivityInput"]["firstPoint"]["lat"] == 38.711);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Replies arrive on the main queue, so the test has to run the main loop itself, in slices of up
  // to 10 ms, for about 30 seconds at most. A null completion also ends the wait, and the REQUIRE
  // below then stops the test before the dereference.
  while (request.completions == 0 && std::chrono::steady_clock::now() < end) {
    platform::foundation::RunLoop::main()->runOnce(std::chrono::steady_clock::now() +
                                                   std::chrono::milliseconds(10));
  }
  REQUIRE(request.response != nullptr);
  const api::AreaConnectivityResponse& graph = *request.response;
  REQUIRE(graph.vertices_size() >= 3);
  struct Expected {
    const char* id;
    std::vector<uint32_t> connections;
  };
  // A chain: the middle panorama links to both ends, each end to the middle. The numbers are
  // positions in graph.vertices, so the loop also depends on the vertices coming back in this
  // order.
  const Expected expected[] = {{"kvtSampleStreet-Pano01", {1}},
                               {"kvtSampleStreet-Pano02", {0, 2}},
                               {"kvtSampleStreet-Pano03", {1}}};
  for (int i = 0; i < 3; ++i) {
    CAPTURE(i);
    const api::Vertex& vertex = graph.vertices(i);
    CHECK(vertex.photo_id().frontend() == api::PhotoId::FRONTEND_STRAYFOX);
    CHECK(vertex.photo_id().id() == expected[i].id);
    CHECK(vertex.location().latitude() == 38.711);
    CHECK(std::vector<uint32_t>(vertex.connections().begin(), vertex.connections().end()) ==
          expected[i].connections);
  }
  CHECK(graph.self_reference_token() == "sample-street");
  // The index equals the vertex count, one past the last valid index, so no vertex in the list
  // lies at or after it.
  CHECK(graph.index_of_first_external_vertex() == graph.vertices_size());
}

}  // namespace kvt_connectivity_service_test
