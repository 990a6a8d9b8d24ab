// The paint path without a server: the request signature, the paint URL, the conversion of
// painted regions into a map-tile response, DASH tile batches and the paint service's early
// errors.

#include "network/dash/KVTNetworkProviderImpl.h"
#include "network/dash/paint/KVTDASHBatchedTileRequestImpl.h"
#include "network/dash/paint/KVTPaintRPCService.h"
#include "network/dash/paint/KVTPaintServiceImpl.h"
#include "network/dash/paint/linear_congruential_hasher.h"
#include "network/dash/paint/paint_response_conversion.h"
#include "network/dash/paint/paint_test_support.h"
#include "network/dash/utils/java_data_output.h"
#include "platform/additions/string_encoding.h"
#include "platform/foundation/data.h"
#include "platform/oslog/system_log.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/client_parameters/navigation_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_protocol/map_copyrights.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/painted_region.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/logging/recording_analytics_logger.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTMapTileInfo.h"

#include <doctest/doctest.h>

#include <set>
#include <string>
#include <vector>

namespace kvt_paint_service_test {

using kvt_paint_test::Answer;
using kvt_paint_test::MapTileResponse;
using kvt_paint_test::RecordingTileService;
using kvt_paint_test::TileRequests;
using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::URL;
using platform::foundation::URLComponents;
using rnv::maps_api::LinearCongruentialHasher;

// The constructor takes multiplier, modulus and starting value, here 3, 7 and 1. Folding order
// matters: 5 before 2 would give (1*3 + 5) mod 7 = 1, then (1*3 + 2) mod 7 = 5 instead of 6.
TEST_CASE("the signature folds the key, then every byte, with the hasher's constants") {
  // (1*3 + 2) mod 7 = 5, (5*3 + 5) mod 7 = 6: the key comes first, then the text's bytes.
  const LinearCongruentialHasher small(3, 7, 1);
  CHECK(small.HashSequence({2, 5}) == 6);
  // The key 2 and the byte 5 form the same sequence as the line above, so the result must match.
  CHECK(small.Obfuscate("\x05", 2) == 6);
  // With nothing to fold, the starting value comes back unchanged.
  CHECK(small.HashSequence({}) == 1);
  // Bytes count as 0-255, not as signed characters.
  CHECK(LinearCongruentialHasher(1, 0, 0).Obfuscate("\xff", 0) == 255);
  // Without a modulus the fold wraps at 64 bits and the low 32 bits are sent:
  // 0xFFFFFFFF * 0xFFFFFFFF = 0xFFFFFFFE00000001.
  CHECK(LinearCongruentialHasher(0xFFFFFFFFu, 0, 0xFFFFFFFFu).HashSequence({0}) == 1);
}

// Signing needs neither a fetcher nor a base URL, so the service is made without both. Each check
// changes one part of the URL or the key against the same base signature.
TEST_CASE("the signature covers the decoded path and query and the signing key") {
  const auto service = KVTPaintRPCService::initWithFetcherService(nullptr, std::nullopt);
  // The parsed URL is dereferenced without a check, so the URLs passed in must be valid.
  const auto signature = [&](const char* url, uint32_t key) {
    return service->signatureWithURLComponents(*URLComponents::create(url), key);
  };
  const uint32_t base = signature("https://h/paint/proto?bpb=AbC", 7);
  CHECK(signature("https://h/paint/proto?bpb=AbC", 7) == base);
  CHECK(signature("https://other/paint/proto?bpb=AbC", 7) == base);  // the host is not signed
  // One changed letter in the path, then one in the query, then a key one higher must each change
  // the result.
  CHECK(signature("https://h/paint/prota?bpb=AbC", 7) != base);
  CHECK(signature("https://h/paint/proto?bpb=AbD", 7) != base);
  CHECK(signature("https://h/paint/proto?bpb=AbC", 8) != base);
  // Escapes are signed as the characters they stand for.
  CHECK(signature("https://h/paint/pr%6Fto?bpb=%41bC", 7) == base);
}

TEST_CASE("the paint URL appends the request type's path and the request as web-safe bpb") {
  auto request = KVTx_LQVPaintRequest::create();
  // Bytes that plain base64 writes with "+", "/" and padding.
  request->setOriginalSender(std::string("\xfb\xff\xbf\xfe", 4));
  // The expected value is the whole serialised request, not just the sender bytes, because bpb
  // carries the entire message.
  const std::string bytes(request->data()->view());
  struct Case {
    // No value stands for a service that has no paint server URL yet.
    std::optional<std::string> base;
    int32_t type;
    // No value means that no URL components are expected at all.
    std::optional<std::string> path;
  };
  // The rows cover a base with and without a trailing slash, which must not double the slash, and
  // a base without any path. Type 5 gives a question mark, which has to be escaped as %3F or it
  // would begin the query. The last row has no base and so no URL.
  const Case cases[] = {
      {"https://h:8443/paint", 0, "/paint/proto"},
      {"https://h:8443/paint/", 0, "/paint/proto"},
      {"https://h:8443/paint", 1, "/paint/params"},
      {"https://h:8443/paint", 5, "/paint/%3F"},
      {"https://h:8443", 0, "/proto"},
      {std::nullopt, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.base.value_or("(none)"));
    CAPTURE(c.type);
    const auto service = KVTPaintRPCService::initWithFetcherService(
        nullptr, c.base.has_value() ? URL::create(*c.base) : std::nullopt);
    const auto components = service->fetchURLComponentsForRequest(request, c.type);
    // Comparing presence first lets the lines below dereference both optionals after the early
    // continue.
    REQUIRE(components.has_value() == c.path.has_value());
    if (!components.has_value()) continue;
    CHECK(components->percentEncodedPath() == *c.path);
    CHECK(*components->percentEncodedHost() == "h");
    const auto items = components->queryItems();
    REQUIRE(items.has_value());
    REQUIRE(items->size() == 1);
    CHECK(items->front().name == "bpb");
    const std::string bpb = items->front().value.value_or("");
    // The allowed set leaves out "+", "/" and "=", so plain base64 or padded output fails here.
    CHECK(
        bpb.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
        std::string::npos);
    // Decoding and comparing with the serialised request shows that no byte was lost or altered by
    // the encoding.
    const auto decoded =
        KVTx_HBXStringEncoding::rfc4648Base64WebsafeStringEncoding()->decode(bpb, nullptr);
    REQUIRE(decoded != nullptr);
    CHECK(decoded->view() == bytes);
  }
  const auto service =
      KVTPaintRPCService::initWithFetcherService(nullptr, URL::create("https://h"));
  // The base URL is valid here, so the missing request is what leaves the result empty.
  CHECK_FALSE(service->fetchURLComponentsForRequest(nullptr, 0).has_value());
}

// ----- Conversion

ZRCRef<KVTx_RNVMapTileRequestProto> MapTileRequest(size_t tiles, int32_t tileType) {
  // Makes a request whose tiles differ only in x, which equals their position. Describe prints
  // that x, so a dropped or misplaced tile shows in the expected strings.
  auto request = KVTx_RNVMapTileRequestProto::create();
  for (size_t i = 0; i < tiles; ++i) {
    auto tile = KVTx_RNVMapTileProto::create();
    // The cast lets tests pass the tile type as a plain number, such as 33 for the road graph.
    tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(tileType));
    tile->setZoomLevel(5);
    tile->setTileIndexX(static_cast<int32_t>(i));
    tile->setTileIndexY(1);
    request->mapTileArray()->addObject(std::move(tile));
  }
  return request;
}

// A painted region in short form. The constructor is implicit and defaults all but the status, so
// a table can write {0, "a"} for a good region with bytes.
struct Region {
  Region(int32_t status, std::optional<std::string> data = std::nullopt,
         std::optional<std::string> versionId = std::nullopt, int32_t majorEpoch = 0)
      : status(status), data(std::move(data)), versionId(std::move(versionId)),
        majorEpoch(majorEpoch) {}
  // The numeric wire status. In the tables 0 carries bytes, 1 and 5 give the placeholder, 3 drops
  // the tile and 6 means unchanged.
  int32_t status;
  // Absent and empty differ: no value leaves the field unset, while "" sets it to zero bytes.
  std::optional<std::string> data;
  std::optional<std::string> versionId;
  int32_t majorEpoch;
};

// Builds a successful answer by serialising a real region list, so the conversion has to parse it
// as it would a server's body.
std::shared_ptr<KVTPaintRPCServiceResponse> Body(const std::vector<Region>& regions) {
  auto list = KVTx_LQVPaintedRegionList::create();
  for (const Region& r : regions) {
    auto region = KVTx_LQVPaintedRegion::create();
    region->setStatus(static_cast<LQVPaintedRegion_Status>(r.status));
    // Setting the field only when given keeps hasData_p() false for regions without bytes.
    if (r.data.has_value()) region->setData_p(*r.data);
    if (r.versionId.has_value()) region->setVersionId(*r.versionId);
    region->setMajorEpoch(r.majorEpoch);
    list->regionArray()->addObject(std::move(region));
  }
  // The bytes are copied into a string of their own, so the answer does not depend on the list,
  // which ends with this function.
  return std::make_shared<KVTPaintRPCServiceResponse>(
      Data::create(std::string(list->data()->view())), std::nullopt);
}

// An answer with an error and no body. The conversion looks at the error's code and not at its
// domain.
std::shared_ptr<KVTPaintRPCServiceResponse> Failure(int64_t status) {
  return std::make_shared<KVTPaintRPCServiceResponse>(nullptr,
                                                      Error("com.orbano.HTTPStatus", status));
}

// Each 0xFF byte says that another varint byte follows, so the first field tag never ends and the
// parse fails. The explicit length fixes the body at three bytes.
std::shared_ptr<KVTPaintRPCServiceResponse> Garbage() {
  return std::make_shared<KVTPaintRPCServiceResponse>(Data::create(std::string("\xff\xff\xff", 3)),
                                                      std::nullopt);
}

// One tile of a response as "<x>:<data or -><label>", e.g. "0:abc" or "2:-?".
std::string Describe(const KVTx_RNVMapTileDataProto& entry) {
  // Testing hasTileData() keeps unset bytes apart from empty ones: "2:-?" has no bytes and a
  // label, "2:?" has empty bytes and a label.
  std::string text = std::to_string(entry.mapTile()->tileIndexX()) + ":";
  text += entry.hasTileData() ? std::string(entry.tileData()) : "-";
  if (entry.mapTile()->hasAlternatePaintfeLabel()) text += entry.mapTile()->alternatePaintfeLabel();
  return text;
}

std::vector<std::string> Tiles(const KVTx_RNVMapTileResponseProto& response) {
  std::vector<std::string> tiles;
  for (uint64_t i = 0; i < response.mapTileArray_Count(); ++i) {
    tiles.push_back(
        Describe(*response.mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(i)));
  }
  return tiles;
}

// Tile type 0 keeps the road-graph branches out of these cases; they have a test of their own.
TEST_CASE("paint answers become a map-tile response: one tile per region, in request order") {
  struct Case {
    const char* name;
    size_t tiles;
    std::vector<std::shared_ptr<KVTPaintRPCServiceResponse>> answers;
    int32_t responseCode;
    // The surviving tiles in Describe's form. The number before the colon is the position in the
    // request, so {"0:a", "2:c"} shows that tile 1 was left out.
    std::vector<std::string> expected;
  };
  // The 404 rows show both ways of counting: alone it fills 3 tiles, but beside a second answer it
  // fills one, so 1 + 1 regions match 2 tiles. In the row with an unparsable second answer, the
  // good first region is given up too, as tiles are added only once every answer has been read.
  const Case cases[] = {
      {"three regions", 3, {Body({{0, "a"}, {0, "b"}, {0, "c"}})}, 0, {"0:a", "1:b", "2:c"}},
      {"one 404 for three tiles", 3, {Failure(404)}, 0, {"0:-?", "1:-?", "2:-?"}},
      {"a 404 among two answers counts once",
       2,
       {Failure(404), Body({{0, "b"}})},
       0,
       {"0:-?", "1:b"}},
      {"another failure", 3, {Failure(500)}, 100, {}},
      {"an unparsable second answer", 2, {Body({{0, "a"}}), Garbage()}, 100, {}},
      {"fewer regions than tiles", 3, {Body({{0, "a"}, {0, "b"}})}, 100, {}},
      {"a failing region leaves its tile out",
       3,
       {Body({{0, "a"}, {3, "x"}, {0, "c"}})},
       0,
       {"0:a", "2:c"}},
      {"empty, not found and bytes-less regions show \"?\"",
       3,
       {Body({{5, std::nullopt}, {1, std::nullopt}, {0, ""}})},
       0,
       {"0:-?", "1:-?", "2:?"}},
      {"unchanged keeps the tile without bytes or label", 1, {Body({{6, "ignored"}})}, 0, {"0:-"}},
      {"an empty batch with an empty answer", 0, {Body({})}, 0, {}},
  };
  // The capture spans the whole table, so the check after the loop sees the messages of all cases
  // together.
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.name);
    const auto response =
        KVTMapTileResponseFromPaintResponses(MapTileRequest(c.tiles, 0), c.answers);
    REQUIRE(response != nullptr);
    CHECK(static_cast<int32_t>(response->header()->responseCode()) == c.responseCode);
    // The edition is the same for successes and failures, because it is set before any answer is
    // read.
    CHECK(response->header()->tileEdition() == 4294967295u);
    CHECK(Tiles(*response) == c.expected);
  }
  // Of all the answers, only the unparsable one is logged.
  CHECK(log.messages() == std::vector<std::string>{"Failed to decode tile with status 3"});
}

TEST_CASE("a converted tile carries the region's version and epoch on a copy of the request tile") {
  const auto request = MapTileRequest(2, 0);
  // The second region has no version but a different epoch, so the two fields are seen to be
  // handled independently.
  const auto response = KVTMapTileResponseFromPaintResponse(
      request, Body({{0, "a", "v7", 12}, {0, "b", std::nullopt, 13}}));
  // Stops the test before the indexing below if an entry is missing.
  REQUIRE(response->mapTileArray_Count() == 2);
  const auto* first = response->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(0);
  const auto* second = response->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(1);
  CHECK(first->mapTile()->versionId()->versionId() == "v7");
  CHECK(first->mapTile()->paintEpoch() == 12);
  // A region without a version must leave the tile with no version field, not with an empty one.
  CHECK_FALSE(second->mapTile()->hasVersionId());
  CHECK(second->mapTile()->paintEpoch() == 13);
  // The request keeps its own tiles.
  CHECK(request->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileProto>(0)->paintEpoch() == 0);
}

struct Registry {
  // Paint parameters' stores reach the session's connection through the registry when they are
  // made, and the real one would need the session's user agent and fetcher service.
  Registry() {
    registry.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                          std::make_shared<KVTTestDASHConnection>());
  }
  SRLScopedTestRegistry registry;
  KVTScopedNetworkProvider network;
  // Tile responses look up their expiration and zoom tables through the tiles provider.
  KVTScopedTilesProvider tiles;
  // Shared with the batches and services a test makes, so advancing it here moves time for them as
  // well.
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
};

// The batches have 2 tiles of type 33, which switches the counting on. Every case expects two
// entries in order: the status of the answer, then what became of it.
TEST_CASE("road-graph batches count their answers, and a 404 may mean an unavailable epoch") {
  using Entry = RecordingAnalyticsLogger::Entry;
  struct Case {
    const char* name;
    // The navigation parameter that turns a 404 into code 4; it matters only in the first two
    // cases, which differ in nothing else they are given.
    bool notFoundMeansEpochUnavailable;
    std::shared_ptr<KVTPaintRPCServiceResponse> answer;
    int32_t responseCode;
    size_t tiles;
    std::vector<Entry> counted;
  };
  // An answer with a body is counted under status 200 before it is parsed, so even the unparsable
  // one has that entry. In the third case one region meets two tiles, hence the mismatch.
  const Case cases[] = {
      {"a 404",
       false,
       Failure(404),
       0,
       2,
       {{"RoadGraphV2ServerResponseStatus", 404, 1, 0, false},
        {"RoadGraphV2ServerResponseStatus404", 0, 1, 0, false}}},
      {"a 404 standing for the epoch",
       true,
       Failure(404),
       4,
       0,
       {{"RoadGraphV2ServerResponseStatus", 404, 1, 0, false},
        {"RoadGraphV2ServerResponseStatus404", 0, 1, 0, false}}},
      {"too few regions",
       false,
       Body({{0, "a"}}),
       100,
       0,
       {{"RoadGraphV2ServerResponseStatus", 200, 1, 0, false},
        {"RoadGraphV2TileRequestResponseCountMismatch", 0, 1, 0, false}}},
      {"an unparsable body",
       false,
       Garbage(),
       100,
       0,
       {{"RoadGraphV2ServerResponseStatus", 200, 1, 0, false},
        {"RoadGraphV2TileResponseDeserializationError", 0, 1, 0, false}}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A fresh registry and logger for each case keep counts and parameters from carrying over to
    // the next.
    Registry r;
    auto logger = std::make_shared<RecordingAnalyticsLogger>();
    r.registry.bindInstance(&SRLGenerated_KVTAnalyticsLogging_API, logger);
    auto navigation = KVTNavigation2Parameters::init();
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(RNVParameterGroupProto_Type_Navigation2);
    group->setNavigation2Parameters(KVTx_RNVCPNavigation2Parameters::create());
    // The flag is set before the group is handed to the parameters object, which is then bound for
    // the conversion to find.
    group->navigation2Parameters()->setIrnvRgv2NotFoundResponseMarkedAsEpochUnavailable(
        c.notFoundMeansEpochUnavailable);
    REQUIRE(navigation->updateParameterGroupWithProto(group.get()));
    r.registry.bindInstance(&SRLGenerated_KVTNavigation2Parameters_API, navigation);
    const auto response = KVTMapTileResponseFromPaintResponse(MapTileRequest(2, 33), c.answer);
    CHECK(static_cast<int32_t>(response->header()->responseCode()) == c.responseCode);
    // The plain 404 yields 2 tiles although there was one answer, since it stands for the whole
    // batch.
    CHECK(response->mapTileArray_Count() == c.tiles);
    // Comparing the full list catches extra or reordered entries as well as missing ones.
    CHECK(logger->entries() == c.counted);
  }
}

ZRCRef<KVTx_LQVPaintedRegion> ImageRegion(const std::string& contentType,
                                          const std::vector<std::vector<std::string>>& layers) {
  auto region = KVTx_LQVPaintedRegion::create();
  region->setStatus(LQVPaintedRegion_Status_StatusOk);
  region->setData_p("PNG!");
  region->setContentType(contentType);
  if (!layers.empty()) {
    auto copyrights = KVTx_LQVMapCopyrights::create();
    for (const auto& layer : layers) {
      auto entry = KVTx_LQVLayerCopyrights::create();
      for (const auto& text : layer) entry->copyrightArray()->addObject(ZRCString::create(text));
      copyrights->layerCopyrightArray()->addObject(std::move(entry));
    }
    region->structuredData()->setExtension(KVTx_LQVMapCopyrights::messageSetExtension(),
                                           ZRCExtensionValue::ofObject(copyrights));
  }
  // As it arrives: serialised and read back without the copyright extension known.
  std::optional<Error> error;
  auto read = KVTx_LQVPaintedRegion::parseFromData(region->data()->view(), &error);
  REQUIRE(read != nullptr);
  return read;
}

TEST_CASE("image regions with copyrights get the copyright block before their bytes") {
  struct Case {
    int32_t tileType;
    const char* contentType;
    std::vector<std::vector<std::string>> layers;
    std::vector<std::string> mapData;
    std::vector<std::string> imagery;
  };
  const Case cases[] = {
      {3, "image/png", {{"B", "A"}, {"A"}}, {}, {"A", "B"}},
      {0, "image/jpeg", {{"Map data"}}, {"Map data"}, {}},
      {3, "application/x-protobuf", {{"A"}}, {}, {}},
      {3, "image/png", {}, {}, {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.contentType);
    CAPTURE(c.tileType);
    auto tile = KVTx_RNVMapTileProto::create();
    tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(c.tileType));
    // Calls the single-tile conversion directly, so no answer list or count check is involved.
    const auto entry =
        KVTMapTileDataProtoFromPaintedRegion(tile, ImageRegion(c.contentType, c.layers));
    REQUIRE(entry != nullptr);
    const std::string data(entry->tileData());
    // Both lists empty means that no block is expected and the region's bytes must come through
    // unchanged.
    if (c.mapData.empty() && c.imagery.empty()) {
      CHECK(data == "PNG!");
      continue;
    }
    CHECK(data.starts_with("LTIP\n"));
    KVTMapTileInfo info;
    CHECK(info.extractMapTileInfoAndImageData(data) == "PNG!");
    CHECK(info.extractMapDataCopyrights() == c.mapData);
    CHECK(info.extractImageryCopyrights() == c.imagery);
    // The year comes from the running machine's date, so the check can only set a lower bound.
    CHECK(info.extractCopyrightYear() >= 2025);
  }
}

// ----- DASH batches

TEST_CASE("a DASH batch is closed and built from the batch as it is when its body is written") {
  Registry r;
  auto service = std::make_shared<RecordingTileService>();
  // The batch starts with two tiles; the third, added below, must still reach the message.
  const auto batch = KVTDASHBatchedTileRequestImpl::initWithTileRequests(
      TileRequests({{5, 1, 1}, {5, 2, 1}}), r.clock, service);
  REQUIRE(batch != nullptr);
  CHECK(batch->requestID() == 108);
  CHECK_FALSE(batch->allowsCellularAccess());
  batch->addTileRequest(TileRequests({{5, 3, 1}}).front());
  // Neither creating the batch nor adding a tile builds the message or closes the batch.
  CHECK(batch->protobuffer() == nullptr);
  CHECK(service->stops() == 0);

  // Moving the clock between creation and writing makes the start-time check below tell the two
  // moments apart.
  r.clock->advance(250);
  kvtcore::utils::JavaDataOutput output;
  // Writing the body is what closes the batch: the service is told to stop it and the message is
  // built from the tiles it holds by then.
  batch->asyncSerializeRequestData(output, nullptr);
  CHECK(service->stops() == 1);
  // The service recorded a pointer to the base type, so the batch is cast to that type before
  // comparing.
  CHECK(service->lastStopped() == static_cast<const KVTDASHBatchedTileRequest*>(batch.get()));
  // 2 initial tiles and 1 added later.
  CHECK(service->builder->builtTileCount == 3);
  REQUIRE(batch->protobuffer() != nullptr);
  CHECK(batch->requestStartTime() == r.clock->currentTimeMillis());
  CHECK(batch->tileRequests().size() == 3);

  // A body written again (a retry) keeps the message it has.
  batch->asyncSerializeRequestData(output, nullptr);
  // The count stays at 1, so the second write neither closed the batch again nor took another
  // stop.
  CHECK(service->stops() == 1);
}

TEST_CASE("a failed DASH batch is closed and answered once on the tile service's work queue") {
  Registry r;
  auto service = std::make_shared<RecordingTileService>();
  const auto batch = KVTDASHBatchedTileRequestImpl::initWithTileRequests(
      TileRequests({{5, 1, 1}, {5, 2, 1}}), r.clock, service);
  REQUIRE(batch != nullptr);
  // Installed before the failure so that the telemetry message about the start time is caught.
  platform::oslog::ScopedCapture log;
  // The batch fails without its body ever having been written, so closing it is left to the
  // failure path.
  batch->asyncRequestFailed(Error("com.orbano.KVTDASHConnection", 100), nullptr);
  // The answer arrives through the work queue, so the test has to wait for it instead of reading
  // it straight away.
  const std::vector<Answer> answers = service->WaitForAnswers(1);
  REQUIRE(answers.size() == 1);
  CHECK(service->stops() == 1);
  // A failure carries the error and no response, while the tile requests come back so that their
  // owner can deal with them.
  CHECK(answers[0].response == nullptr);
  REQUIRE(answers[0].error.has_value());
  CHECK(answers[0].error->code() == 100);
  CHECK(answers[0].tileRequests.size() == 2);
  CHECK(answers[0].onWorkQueue);
  // Without a start time there is nothing to measure from, and the elapsed time is 0.
  CHECK(answers[0].elapsedTime == 0);
  // A batch that was never sent has no start time for its latency, which the telemetry reports.
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("is missing a startTime.") != std::string::npos,
                log.messages());
}

// ----- The paint service's early errors

TEST_CASE("a batch the paint service cannot send is answered at once with the reason") {
  struct Case {
    const char* name;
    bool hasBaseURL;
    bool buildsPaintRequest;
    int64_t code;
    const char* reason;
  };
  // Each row lacks exactly one thing: the first has a server but no paint request, the second a
  // paint request but no server. The code and reason therefore show which check answered.
  const Case cases[] = {
      {"no paint request", true, false, 1, "Request is empty"},
      {"no paint server yet", false, true, 2, "Failed to create batch request"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    Registry r;
    const auto parameters = kvt_paint_test::PaintParameters::make(
        c.hasBaseURL ? std::optional<std::string>("https://127.0.0.1:9/paint") : std::nullopt, 1);
    // As a tile service makes them: through the network folder's provider.
    KVTInstallNetworkProvider();
    const auto paint = KVTPaintService::initWithFetcherService(
        KVTx_HBXSessionFetcherService::init(), r.clock, parameters);
    auto service = std::make_shared<RecordingTileService>();
    service->builder->buildsPaintRequest = c.buildsPaintRequest;
    // Kept by the test as well as the batch, so the requests' mode can be checked after the
    // answer.
    const auto tileRequests = TileRequests({{5, 1, 1}, {5, 2, 1}});
    const auto batch =
        KVTDASHBatchedTileRequest::initWithTileRequests(tileRequests, r.clock, service);
    REQUIRE(paint != nullptr);
    REQUIRE(batch != nullptr);
    paint->sendRequest(batch, 0, service);
    // On the calling thread, before sendRequest returns.
    const std::vector<Answer> answers = service->answers();
    REQUIRE(answers.size() == 1);
    // An early error must close the batch too, and only once, so that no more tiles are added to
    // it.
    CHECK(service->stops() == 1);
    REQUIRE(answers[0].error.has_value());
    CHECK(answers[0].error->domain() == "com.orbano.Maps.KVTPaintService");
    CHECK(answers[0].error->code() == c.code);
    CHECK(answers[0].error->userInfo().at("Error") == platform::foundation::Value(c.reason));
    CHECK(answers[0].tileRequests.size() == 2);
    // The mode is set on the request objects themselves, so it is visible here even though nothing
    // was sent.
    for (const auto& request : tileRequests) CHECK(request->mode() == 3);
  }
}

}  // namespace kvt_paint_service_test
