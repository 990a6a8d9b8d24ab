// The paint path against the local map-data service, which checks "X-Client-Signature" with
// the signature constants the build gave it and answers painted regions per requested tile.

#include "network/dash/paint/KVTDASHBatchedTileRequestImpl.h"
#include "network/dash/paint/KVTPaintServiceImpl.h"
#include "network/dash/paint/paint_test_support.h"
#include "network/fetcher/KVTx_HBXSessionFetcherService.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/foundation/data.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "testing/mapserver.h"
#include "tiles/KVTMapTileInfo.h"

#include <doctest/doctest.h>

#include <regex>
#include <string>
#include <vector>

namespace kvt_paint_loopback_test {

using kvt_paint_test::Answer;
using kvt_paint_test::MapTileResponse;
using kvt_paint_test::RecordingTileService;
using kvt_paint_test::TileRequests;

// Stops the test case here if there is no server, before anything dereferences the pointer.
kvt_testing::MapServer& Server() {
  kvt_testing::MapServer* server = kvt_testing::MapServer::Shared();
  REQUIRE(server != nullptr);
  return *server;
}

// Members are built in the order they are declared, and later ones use earlier ones: the
// connection needs the registry, and the paint service needs the clock and the parameters. The
// constructor body resets the server after that, before the test sends anything.
struct Fixture {
  Fixture() { Server().control("POST", "reset"); }

  // Sends one batch of these tiles through the paint service and waits for its answer.
  Answer Send(const std::vector<std::vector<int32_t>>& tiles) {
    const auto batch =
        KVTDASHBatchedTileRequestImpl::initWithTileRequests(TileRequests(tiles), clock, service);
    // Counted first so that a second Send on one fixture waits for its own answer: with 1 already
    // there it waits for 2 and takes the last.
    const size_t before = service->answers().size();
    paint->sendRequest(batch, 0, service);
    return service->WaitForAnswers(before + 1).back();
  }

  // The result refers into the answer's response, so the answer has to be kept while the tile is
  // in use.
  const KVTx_RNVMapTileDataProto& Tile(const Answer& answer, uint64_t index) {
    const KVTx_RNVMapTileResponseProto& response = MapTileResponse(answer);
    REQUIRE(index < response.mapTileArray_Count());
    return *response.mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(index);
  }

  // The requests the service saw at its paint endpoint, as its log reports them.
  std::vector<std::string> PaintRequestsLogged() {
    const auto reply = Server().control("GET", "requests");
    REQUIRE(reply.status == 200);
    std::vector<std::string> found;
    // Every match yields the same text, so only the number of entries returned tells anything.
    const std::regex entry("\"path\": \"/paint/proto\"");
    for (auto it = std::sregex_iterator(reply.body.begin(), reply.body.end(), entry);
         it != std::sregex_iterator(); ++it) {
      found.push_back(it->str());
    }
    return found;
  }

  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  // Bound before the parameters are made.
  std::shared_ptr<KVTTestDASHConnection> connection = KVTBindTestDASHConnection(registry);
  // Tile responses look up their expiration and zoom tables through the tiles provider.
  KVTScopedTilesProvider tiles;
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  // The RPC service adds the last path part itself: requests sent to this base show up in the
  // server's log under /paint/proto.
  const std::string baseURL = Server().url() + "/paint";
  std::shared_ptr<kvt_paint_test::PaintParameters> parameters =
      kvt_paint_test::PaintParameters::make(baseURL, kvt_paint_test::ServiceSigningKey());
  std::shared_ptr<KVTPaintServiceImpl> paint = KVTPaintServiceImpl::initWithFetcherService(
      KVTx_HBXSessionFetcherService::init(), clock, parameters);
  std::shared_ptr<RecordingTileService> service = std::make_shared<RecordingTileService>();
};

TEST_CASE("a signed paint batch comes back as one tile per request, on the work queue") {
  Fixture f;
  const Answer answer = f.Send({{2, 1, 1}, {2, 2, 1}, {2, 3, 2}});
  CHECK_FALSE(answer.error.has_value());
  CHECK(answer.onWorkQueue);
  CHECK(answer.tileRequests.size() == 3);
  const KVTx_RNVMapTileResponseProto& response = MapTileResponse(answer);
  CHECK(static_cast<int32_t>(response.header()->responseCode()) == 0);
  CHECK(response.header()->tileEdition() == 4294967295u);
  REQUIRE(response.mapTileArray_Count() == 3);
  for (uint64_t i = 0; i < 3; ++i) {
    const KVTx_RNVMapTileDataProto& tile = f.Tile(answer, i);
    // The middle number of each triple is x. The batch asks for x 1, 2 and 3, so this also checks
    // that the tiles come back in request order.
    CHECK(tile.mapTile()->tileIndexX() == static_cast<int32_t>(i + 1));
    CHECK(tile.tileData().size() > 0);
    CHECK(tile.mapTile()->versionId()->hasVersionId());
    CHECK_FALSE(tile.mapTile()->hasAlternatePaintfeLabel());
  }
  // One GET; its bpb is web-safe base64 without padding.
  const auto reply = Server().control("GET", "requests");
  REQUIRE(reply.status == 200);
  std::smatch query;
  REQUIRE(std::regex_search(reply.body, query, std::regex("\"query\": \"bpb=([^\"]*)\"")));
  // Rejects the "+", "/" and "=" of ordinary base64, and an empty value too.
  CHECK(std::regex_match(query[1].str(), std::regex("[A-Za-z0-9_-]+")));
  CHECK(f.PaintRequestsLogged().size() == 1);
}

// Calls the RPC service directly, because requestTile takes the key from the parameters and this
// test has to vary it.
TEST_CASE("the paint server takes only requests signed with its key") {
  struct Case {
    const char* name;
    // Added to the server's key: 0 keeps it and 1 makes a wrong one.
    uint32_t keyOffset;
    KVTPaintRPCService::Headers headers;
    int64_t expectedError;  // 0: none
  };
  // In the last case the key is right, so the 403 comes from the caller's header, which counts in
  // place of the computed signature.
  const Case cases[] = {
      {"signed with the server's key", 0, {}, 0},
      {"signed with another key", 1, {}, 403},
      {"a signature of the caller's own", 0, {{"X-Client-Signature", "1"}}, 403},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Fixture f;
    auto request = KVTx_LQVPaintRequest::create();
    request->regionArray()->addObject(KVTx_LQVRegionDescription::create());
    std::shared_ptr<KVTPaintRPCServiceResponse> response;
    // The callback writes to a local by reference, so the wait below has to stay in the same
    // scope.
    f.paint->paintRPCService()->sendRequest(
        request, 0, kvt_paint_test::ServiceSigningKey() + c.keyOffset, c.headers,
        [&response](std::shared_ptr<KVTPaintRPCServiceResponse> r) { response = std::move(r); });
    // The answer is delivered through the main queue, which this thread must run itself while it
    // waits.
    REQUIRE(kvt_fetcher_test::PumpMainUntil([&] { return response != nullptr; }, 60));
    if (c.expectedError == 0) {
      CHECK_FALSE(response->error().has_value());
      CHECK(response->data() != nullptr);
    } else {
      // REQUIRE rather than CHECK, since the next line dereferences the error.
      REQUIRE(response->error().has_value());
      CHECK(response->error()->code() == c.expectedError);
    }
  }
}

// The three tiles travel in one request, so a fault set for a single use covers the whole batch.
TEST_CASE("one 404 for a three-tile batch gives three tiles labelled \"?\"") {
  Fixture f;
  // Checked, because without the fault in place the batch would be answered normally.
  REQUIRE(Server()
              .control("POST", "faults", R"([{"path": "/paint/proto", "status": 404, "times": 1}])")
              .status == 200);
  const Answer answer = f.Send({{2, 1, 1}, {2, 2, 1}, {2, 3, 1}});
  // A 404 means that the tiles are missing, not that the batch failed: there is no error and the
  // code stays 0.
  CHECK_FALSE(answer.error.has_value());
  CHECK(static_cast<int32_t>(MapTileResponse(answer).header()->responseCode()) == 0);
  REQUIRE(MapTileResponse(answer).mapTileArray_Count() == 3);
  for (uint64_t i = 0; i < 3; ++i) {
    CHECK_FALSE(f.Tile(answer, i).hasTileData());
    CHECK(f.Tile(answer, i).mapTile()->alternatePaintfeLabel() == "?");
  }
}

TEST_CASE("a tile the client already holds comes back unchanged, without bytes or \"?\"") {
  Fixture f;
  const Answer first = f.Send({{3, 4, 3}});
  REQUIRE(f.Tile(first, 0).mapTile()->versionId()->hasVersionId());
  // Takes the version from a real answer instead of a fixed one; from here on the builder presents
  // it as the version the client holds.
  f.service->builder->clientTileVersionId =
      std::string(f.Tile(first, 0).mapTile()->versionId()->versionId());
  const Answer second = f.Send({{3, 4, 3}});
  const KVTx_RNVMapTileDataProto& tile = f.Tile(second, 0);
  // An unchanged tile and a missing one both come without bytes. The absent label is what tells
  // them apart.
  CHECK_FALSE(tile.hasTileData());
  CHECK_FALSE(tile.mapTile()->hasAlternatePaintfeLabel());
  CHECK(tile.mapTile()->versionId()->versionId() == *f.service->builder->clientTileVersionId);
}

TEST_CASE("a new paint server while a batch is under way answers it as cancelled (code 4)") {
  Fixture f;
  const auto batch = KVTDASHBatchedTileRequestImpl::initWithTileRequests(TileRequests({{2, 1, 1}}),
                                                                         f.clock, f.service);
  // Not through Send, which would wait for the answer before the server could be changed.
  f.paint->sendRequest(batch, 0, f.service);
  // The fetch completes on the main queue, which runs only once the server has changed.
  const std::string otherURL = f.baseURL + "/";
  // New parameters alone do not reach the paint service; it reads them again when the notification
  // is posted.
  f.parameters->setPaint(otherURL, kvt_paint_test::ServiceSigningKey());
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTClientParametersUpdated);
  // The added slash makes the URL unequal to the old one while it still leads to the same server,
  // so the later batch can be answered. The check right after the post also shows that the change
  // takes effect before postNotification returns.
  CHECK(f.paint->baseURL()->absoluteString() == otherURL);
  const std::vector<Answer> answers = f.service->WaitForAnswers(1);
  REQUIRE(answers.size() == 1);
  CHECK(answers[0].response == nullptr);
  // A cancelled batch still gets its one answer, with an error in place of the response.
  REQUIRE(answers[0].error.has_value());
  CHECK(answers[0].error->code() == 4);
  CHECK(answers[0].onWorkQueue);

  // The next batch goes to the new server and is answered.
  const Answer next = f.Send({{2, 1, 1}});
  CHECK_FALSE(next.error.has_value());
  CHECK(MapTileResponse(next).mapTileArray_Count() == 1);
}

TEST_CASE("a satellite tile with copyrights carries the copyright block before its image") {
  Fixture f;
  f.service->builder->tileType = kvt_paint_test::kSatelliteTileType;
  f.service->builder->layer = "satellite";
  const Answer answer = f.Send({{2, 1, 1}});
  // Copied out of the response, so the parsing below works on bytes of its own.
  const std::string data(f.Tile(answer, 0).tileData());
  CHECK(data.starts_with("LTIP\n"));
  KVTMapTileInfo info;
  CHECK(info.extractMapTileInfoAndImageData(data).starts_with("\x89PNG"));
  CHECK(info.extractImageryCopyrights() ==
        std::vector<std::string>{"Map data: Natural Earth", "Places: GeoNames (CC BY 4.0)"});
  CHECK(info.extractMapDataCopyrights().empty());
}

}  // namespace kvt_paint_loopback_test
