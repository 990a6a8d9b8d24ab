// The local map-data service writes its messages with a coder of its own over the schema IR;
// here the kit's generated classes read every kind it serves, and a log upload built with them
// comes back decoded from the service's request list.

#include "platform_messages/object_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/maps_api_event.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_properties.schema.platform.h"
#include "schemas/mobile_protocol/resource.schema.platform.h"
#include "schemas/mobile_protocol/tile.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_protocol/layer_description.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_request.schema.platform.h"
#include "schemas/paint_protocol/painted_region.schema.platform.h"
#include "schemas/paint_protocol/tile_coordinate.schema.platform.h"
#include "testing/mapserver.h"
#include "testing/mapserver_dash.h"

#include <doctest/doctest.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kvt_mapserver_messages_test {

using kvt_testing::DashBody;
using kvt_testing::DashParts;
using kvt_testing::Inflate;

// The paint signature's constants this test starts the service with.
constexpr uint64_t kMultiplier = 69069;
// This is 2^32 - 5, so each reduced accumulator fits in 32 bits. The largest product, about
// 4294967290 * 69069, is near 3 * 10^14 and stays far inside uint64_t.
constexpr uint64_t kModulus = 4294967291u;
constexpr uint64_t kSeed = 7;

// Compresses in a single deflate call, which works because the output buffer is sized for the
// worst case beforehand. A zlib failure ends the calling test through REQUIRE.
std::string Gzip(const std::string& data) {
  z_stream stream{};
  // The 31 is the largest window, 15, plus 16, which makes zlib write a gzip header and trailer
  // instead of its own.
  REQUIRE(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) ==
          Z_OK);
  // deflateBound has to follow deflateInit2, since the bound depends on the stream's settings.
  // With that much room Z_FINISH can reach Z_STREAM_END at once.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  REQUIRE(deflate(&stream, Z_FINISH) == Z_STREAM_END);
  // The buffer was sized for the worst case, so the unused tail is cut off. Otherwise the body
  // would end in stray zero bytes.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A null message fails the REQUIRE and ends the test, so callers dereference the result without
// checking it again.
template <typename T>
ZRCRef<T> Parse(const std::string& bytes) {
  std::optional<platform::foundation::Error> error;
  auto message = T::parseFromData(bytes, &error);
  REQUIRE_MESSAGE(message, "the kit's class does not parse the served bytes");
  return message;
}

// Emits six bits at a time and adds no "=" padding. The single byte 0xFF gives 63, "_", and then
// its last two bits shifted up to 48, "w", so the result is "_w".
std::string WebSafeBase64(const std::string& data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : data) {
    // Old bits simply shift out of the top of the unsigned word. Fewer than six are ever pending
    // here, so at most 13 bits matter after a byte is added.
    bits = bits << 8 | c;
    count += 8;
    while (count >= 6) out.push_back(kAlphabet[(bits >> (count -= 6)) & 63]);
  }
  // Two or four bits remain when the length is not a multiple of three. They are moved to the top
  // of a last sextet, with zeros below.
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
  return out;
}

// Folds the key in first and then each byte of the text, reducing at every step. With key 1 and
// text "A", 7 * 69069 + 1 = 483484, and (483484 * 69069 + 65) % 4294967291 = 3328985424.
uint32_t Signature(const std::string& text, uint32_t key) {
  uint64_t accumulator = kSeed;
  accumulator = (accumulator * kMultiplier + key) % kModulus;
  // Reading the text as unsigned char makes bytes above 127 count as 128 to 255. A signed char
  // would be sign-extended and change the sum.
  for (unsigned char c : text) accumulator = (accumulator * kMultiplier + c) % kModulus;
  return static_cast<uint32_t>(accumulator);
}

// Sends four requests in one body and then uses values from the reply for later steps: the signing
// key from the parameter groups signs the paint request further down.
TEST_CASE("the kit's generated classes parse every message the service serves") {
  kvt_testing::MapServer::Options options;
  // The service gets the same three numbers that Signature uses. If the two sides differed, the
  // signature computed below would not be the one the service expects.
  options.extraArgs = {"--paint-signature-multiplier", std::to_string(kMultiplier),
                       "--paint-signature-modulus",    std::to_string(kModulus),
                       "--paint-signature-seed",       std::to_string(kSeed)};
  std::string error;
  auto server = kvt_testing::MapServer::Start(options, &error);
  REQUIRE_MESSAGE(server, error);

  auto properties = KVTx_RNVClientPropertiesRequestProto::create();
  properties->setGzipEnabled(true);
  auto parameters = KVTx_RNVClientParametersRequestProto::create();
  // Five types are asked for, and the reply is expected to hold five groups. A type added here
  // means changing that count and the loop bound below.
  for (int type : {5, 8, 28, 37, 147}) {
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(type));
    parameters->parameterGroupArray()->addObject(group);
  }
  auto tiles = KVTx_RNVMapTileRequestProto::create();
  // The order is type, zoom, x, y. The reply is read by position: the first entry should come back
  // as a vector tile, the second as a missing one and the third as a PNG.
  for (auto [type, z, x, y] : {std::tuple{10, 3, 4, 3}, {10, 9, 0, 0}, {3, 2, 1, 1}}) {
    auto tile = KVTx_RNVMapTileProto::create();
    tile->setTileType(static_cast<RNVMapTileProto_TileTypeEnum>(type));
    tile->setZoomLevel(z);
    tile->setTileIndexX(x);
    tile->setTileIndexY(y);
    tiles->mapTileArray()->addObject(tile);
  }
  auto resource = KVTx_RNVResourceRequestProto::create();
  // The resource address points back at the running service, so the lookup needs no outside host.
  resource->setURL(server->url() + "/icons/marker.png");

  // The ids given to DashParts must stay in the order of the requests here, because the parts are
  // picked by index: parts[0] answers 62 and parts[3] answers 39.
  const auto reply = server->request("POST", "/glm/mmap", {},
                                     DashBody({{62, std::string(properties->data()->view())},
                                               {75, std::string(parameters->data()->view())},
                                               {108, std::string(tiles->data()->view())},
                                               {39, std::string(resource->data()->view())}}));
  REQUIRE(reply.status == 200);
  const auto parts = DashParts(reply.body, {62, 75, 108, 39});

  auto status = Parse<KVTx_RNVClientPropertiesResponseProto>(parts[0]);
  // Four requests went out, the client properties among them, and the same number of statuses is
  // expected.
  CHECK(status->datarequestStatusArray_Count() == 4);

  auto groups = Parse<KVTx_RNVClientParametersResponseProto>(parts[1]);
  // REQUIRE rather than CHECK, because the loop below indexes five groups.
  REQUIRE(groups->parameterGroupArray_Count() == 5);
  // The colon is kept, so a URL ending in ":8443" yields ":8443". Searching for that alone leaves
  // the scheme and host of the served URLs open.
  const std::string port = server->url().substr(server->url().rfind(':'));
  uint32_t signing_key = 0;
  for (uint64_t i = 0; i < 5; ++i) {
    auto* group = groups->parameterGroupArray()->objectAtIndexAs<KVTx_RNVParameterGroupProto>(i);
    CAPTURE(group->type());
    CHECK(group->hasHash_p());
    // A case of 0 means that no member of the oneof is set, so this catches a group that arrives
    // without content.
    CHECK(group->groupOneOfCase() != 0);
    if (group->type() == 8) {
      CHECK(std::string(group->vectorMaps()->iconBaseURL()).find(port) != std::string::npos);
      CHECK(std::string(group->vectorMaps()->paintRequestBaseURL()).find(port) !=
            std::string::npos);
    }
    if (group->type() == 37) {
      KVTx_LQVPaintParameterResponse* paint = group->paintParameters();
      CHECK(std::string(paint->paintServerBaseURL()) == server->url() + "/paint");
      CHECK(paint->epochResources()->styleTableFormat() == 1);
      CHECK(std::string(paint->epochResources()->commonStyleDataURL()).find(port) !=
            std::string::npos);
      // Kept for the paint request at the end of the test. It stays 0 if no group of type 37
      // arrives.
      signing_key = paint->requestSigningKey();
    }
  }

  auto tile_reply = Parse<KVTx_RNVMapTileResponseProto>(parts[2]);
  REQUIRE(tile_reply->mapTileArray_Count() == 3);
  auto* vector = tile_reply->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(0);
  auto* missing = tile_reply->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(1);
  auto* raster = tile_reply->mapTileArray()->objectAtIndexAs<KVTx_RNVMapTileDataProto>(2);
  CHECK(vector->mapTile()->versionId()->hasVersionId());
  CHECK(missing->mapTile()->alternatePaintfeLabel() == "?");
  // The hex escape ends at 89 because "P" is not a hex digit, so the literal is the four bytes
  // that open every PNG file.
  CHECK(raster->tileData().substr(0, 4) == "\x89PNG");
  // The vector tile, its key byte and raw deflate removed, parses as the kit's tile message.
  // The key byte is the stored key's first byte XORed with the constant's, when the build has one.
  const auto argument = [](const std::string& flag) {
    const auto arguments = kvt_testing::MapServer::BuildArguments();
    // Stopping one short of the end keeps i + 1 in range. A flag without a value after it counts
    // as absent and gives an empty string.
    for (size_t i = 0; i + 1 < arguments.size(); ++i) {
      if (arguments[i] == flag) return arguments[i + 1];
    }
    return std::string();
  };
  const std::string key_hex = argument("--tile-key");
  const std::string constant_hex = argument("--tile-key-constant");
  // Sixteen bytes in hex. Checking first also keeps std::stoi from throwing on an empty string
  // when the flag is absent.
  REQUIRE(key_hex.size() == 32);
  auto key_byte = static_cast<char>(std::stoi(key_hex.substr(0, 2), nullptr, 16));
  if (!constant_hex.empty()) {
    // For example, a key starting "a0" and a constant starting "0f" give the byte 0xaf.
    key_byte ^= static_cast<char>(std::stoi(constant_hex.substr(0, 2), nullptr, 16));
  }
  std::string sent(vector->tileData());
  // The XOR must be undone before inflating, since it was applied to the compressed bytes. It
  // works on a copy, so the parsed message keeps its data.
  for (char& c : sent) c ^= key_byte;
  auto paint_tile = Parse<KVTx_LQVCClientVectorTile>(Inflate(sent, -15));
  // Zoom 3 and x 4 are those of the first tile requested, which shows that the right tile came
  // back.
  CHECK(paint_tile->coords()->zoom() == 3);
  CHECK(paint_tile->coords()->x() == 4);
  CHECK(paint_tile->tileOptions()->vertexResolution() == 1);
  // Water, land and, over central Africa, its lakes.
  CHECK(paint_tile->areaGroup()->areaOpArray_Count() == 3);

  auto icon = Parse<KVTx_RNVResourceResponseProto>(parts[3]);
  REQUIRE(icon->responseArray_Count() == 1);
  auto* answer = icon->responseArray()->objectAtIndexAs<KVTx_RNVResourceResponseProto_Response>(0);
  CHECK(answer->responseCode() == 200);
  CHECK(answer->contentType() == "image/png");

  // The paint endpoint, signed as the kit signs.
  auto paint_request = KVTx_LQVPaintRequest::create();
  // The order here is zoom, x, y, without a type. The first region should be painted with status 0
  // and the second answered with status 1.
  for (auto [z, x, y] : {std::tuple{3, 4, 3}, {12, 0, 0}}) {
    auto region = KVTx_LQVRegionDescription::create();
    region->tile()->setZoom(z);
    region->tile()->setX(x);
    region->tile()->setY(y);
    paint_request->regionArray()->addObject(region);
  }
  // The encoded request goes into the query unescaped, which is why the alphabet has "-" and "_"
  // in place of "+" and "/".
  const std::string path =
      "/paint/proto?bpb=" + WebSafeBase64(std::string(paint_request->data()->view()));
  // The signature covers the path with its query, exactly as sent. Changing the path after signing
  // would invalidate the header.
  const auto painted = server->request(
      "GET", path, {"X-Client-Signature: " + std::to_string(Signature(path, signing_key))});
  REQUIRE(painted.status == 200);
  auto regions = Parse<KVTx_LQVPaintedRegionList>(painted.body);
  REQUIRE(regions->regionArray_Count() == 2);
  CHECK(regions->regionArray()->objectAtIndexAs<KVTx_LQVPaintedRegion>(0)->status() == 0);
  CHECK(regions->regionArray()->objectAtIndexAs<KVTx_LQVPaintedRegion>(1)->status() == 1);

  const auto table = server->request("GET", "/styles/roadmap");
  REQUIRE(table.status == 200);
  auto styles = Parse<KVTx_LQVCCompactMultiZoomStyleTable>(table.body);
  // The country map's thirteen styles (three areas: water, land and lakes; two lines; the
  // country label, the city labels with the name tried first above, right, left or below its
  // icon, and the capital, city and town icons) and the street map's 60: roads, areas,
  // buildings, road names and points of interest.
  CHECK(styles->multiZoomStyleArray_Count() == 73);
  CHECK(styles->areaStyleTableArray_Count() == 18);
  CHECK(styles->volumeStyleTableArray_Count() == 2);
}

// The event is wrapped four times: as a record's source extension, in a length-prefixed file, in
// the request's array, and in gzip. Finding its fields in the listing shows that the service undid
// every layer.
TEST_CASE("a gzipped log request with a map-API event is listed decoded") {
  auto server = kvt_testing::MapServer::Start();
  REQUIRE(server);
  auto event = WZRPMapsApiEvent::create();
  event->setEventType(KVTMapsApiEventType_EventName_MapCreated);
  event->setApiKey("test-key");
  auto record = KVTx_WZRPLogEvent::create();
  record->setEventTimeMs(1234);
  record->setSourceExtension(event->data()->view());
  // An event file: each record behind its varint length.
  const std::string bytes(record->data()->view());
  // One byte is a complete varint only below 128, which the next line enforces. A 100-byte record
  // gets the prefix 0x64, while 128 would need the two bytes 0x80 0x01.
  std::string file(1, static_cast<char>(bytes.size()));
  REQUIRE(bytes.size() < 128);
  file += bytes;
  auto request = KVTx_WZRPLogRequest::create();
  request->setLogSource(LSELogSource_MapsApi);
  request->serializedLogEventsArray()->addObject(ZRCRef<ZRCObject>(ZRCBytes::create(file)));

  const auto reply = server->request("POST", "/log", {"Content-Encoding: gzip"},
                                     Gzip(std::string(request->data()->view())));
  CHECK(reply.status == 200);
  const auto listed = server->control("GET", "requests");
  // These searches include the quotes and the space after the colon, so they depend on the
  // listing's JSON layout as well as its values. The event type is listed as a number, not a name.
  CHECK(listed.body.find("\"mapsApiEvent\"") != std::string::npos);
  CHECK(listed.body.find("\"apiKey\": \"test-key\"") != std::string::npos);
  CHECK(listed.body.find("\"eventType\": 100") != std::string::npos);
}

}  // namespace kvt_mapserver_messages_test
