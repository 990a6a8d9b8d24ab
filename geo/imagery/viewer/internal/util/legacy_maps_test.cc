/*
 * Builds legacy map blobs byte by byte and checks what the decoders make of them, for depth maps
 * in both the message and the plain-value form. Small helpers produce the little-endian header and
 * plane records, and each case joins the pieces in wire order: header, bitmap, then planes or
 * photo ids. Good blobs are compared field by field, while damaged ones must fail with the message
 * of the first check that rejects them.
 */
#include "geo/imagery/viewer/internal/util/legacy_maps.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>

namespace api = geo_imagery_viewer::api;
namespace vizeduv = geo_imagery_viewer::vizeduv;
using KVTx_corex::StatusCode;

namespace {

// Splits each 16-bit value low byte first, so 257 items become the bytes 01 01. Nothing is
// validated, which lets the cases below ask for zero sizes, too many items or a wrong offset.
std::string Header(int items, int w, int h, int header_size = 8, int data_offset = 8) {
  return {static_cast<char>(header_size), static_cast<char>(items & 0xff),
          static_cast<char>(items >> 8),  static_cast<char>(w & 0xff),
          static_cast<char>(w >> 8),      static_cast<char>(h & 0xff),
          static_cast<char>(h >> 8),      static_cast<char>(data_offset)};
}

// The floats are copied bit for bit, so a decoded 1.6f can be compared with == and no tolerance.
std::string Plane(float nx, float ny, float nz, float d) {
  std::string out(16, '\0');
  const float values[4] = {nx, ny, nz, d};
  std::memcpy(out.data(), values, 16);  // the test machine is little-endian, as the format
  return out;
}

}  // namespace

TEST_CASE("a depth-map blob decodes into its bitmap and planes") {
  // The explicit lengths matter: built from a plain literal, the string would end at the first
  // zero byte, after 08 02. The header reads as 2 items, width 2, height 1.
  const std::string blob = std::string("\x08\x02\x00\x02\x00\x01\x00\x08", 8) +
                           std::string("\x00\x01", 2) + Plane(0, 0, 0, 0) + Plane(0, 0, 1, 1.6f);
  api::PlanarDepthMap message;
  REQUIRE(api::DeserializeLegacyPlanarDepthMap(blob, &message).ok());
  CHECK(message.map().size().width() == 2);
  CHECK(message.map().size().height() == 1);
  CHECK(message.map().bytes_per_entry() == 1);
  CHECK(message.map().data() == std::string("\x00\x01", 2));
  REQUIRE(message.planes_size() == 2);
  CHECK(message.planes(1).nz() == 1);
  CHECK(message.planes(1).d() == 1.6f);
  // This plane's d is 0, so the check shows that a zero from the blob still counts as set.
  CHECK(message.planes(0).has_d());
  // The message form appends.
  REQUIRE(api::DeserializeLegacyPlanarDepthMap(blob + "trailing", &message).ok());
  // Two planes from each call; the bytes after the last plane are ignored, not rejected.
  CHECK(message.planes_size() == 4);

  vizeduv::PlanarDepthMap values;
  // Seven stale planes make replacing visible: appending would leave 9 where 2 are expected.
  values.planes.resize(7);
  REQUIRE(api::DeserializeLegacyPlanarDepthMap(blob, values).ok());
  CHECK(values.map.data == std::string("\x00\x01", 2));
  CHECK(values.map.size.width() == 2);
  CHECK(values.map.bytes_per_entry == 1);
  REQUIRE(values.planes.size() == 2);
  CHECK(values.planes[1].d == 1.6f);
  CHECK(values.planes[0].nx.has_value());
}

TEST_CASE("broken blobs give the status of the first check they fail") {
  const std::string two_planes = Plane(0, 0, 0, 0) + Plane(0, 0, 1, 1);
  struct Case {
    const char* name;
    std::string blob;
    StatusCode code;
    const char* message;
  };
  // Each row passes the checks before the one it names. The last has both bitmap bytes but 31 of
  // the 32 bytes that two planes take. In the huge map, 65535 x 65535 is 4,294,836,225, more than
  // a signed 32-bit int holds, so the size product needs a wider type.
  for (const Case& c : {
           Case{"seven bytes", Header(2, 2, 1).substr(0, 7), StatusCode::kOutOfRange,
                "header truncated"},
           Case{"header size", Header(2, 2, 1, 9) + "\x00\x01" + two_planes,
                StatusCode::kOutOfRange, "header size is unexpected"},
           Case{"no items", Header(0, 2, 1), StatusCode::kOutOfRange, "invalid item count"},
           Case{"257 items", Header(257, 2, 1), StatusCode::kOutOfRange, "invalid item count"},
           Case{"zero width", Header(2, 0, 1), StatusCode::kOutOfRange, "invalid map size"},
           Case{"zero height", Header(2, 2, 0), StatusCode::kOutOfRange, "invalid map size"},
           Case{"data offset", Header(2, 2, 1, 8, 9), StatusCode::kOutOfRange,
                "invalid data offset"},
           Case{"short bitmap", Header(2, 2, 1) + std::string(1, '\0'), StatusCode::kOutOfRange,
                "bitmap truncated"},
           // A header promising 4 GB of bitmap costs nothing before the bytes are counted.
           Case{"huge map, few bytes", Header(256, 65535, 65535) + std::string(64, '\1'),
                StatusCode::kOutOfRange, "bitmap truncated"},
           Case{"short planes", Header(2, 2, 1) + std::string(2, '\0') + two_planes.substr(0, 31),
                StatusCode::kOutOfRange, "planes truncated"},
       }) {
    CAPTURE(c.name);
    api::PlanarDepthMap message;
    KVTx_corex::Status status = api::DeserializeLegacyPlanarDepthMap(c.blob, &message);
    CHECK(status.code() == c.code);
    CHECK(status.message() == c.message);
    vizeduv::PlanarDepthMap values;
    // The plain-value overload has to fail with the same message as the message form.
    CHECK(api::DeserializeLegacyPlanarDepthMap(c.blob, values).message() == c.message);
  }
  // 256 items is the most there may be.
  api::PlanarDepthMap many;
  // One bitmap byte and 256 x 16 = 4096 plane bytes, exactly what the header promises.
  CHECK(api::DeserializeLegacyPlanarDepthMap(Header(256, 1, 1) + std::string(1 + 256 * 16, '\0'),
                                             &many)
            .ok());
  CHECK(many.planes_size() == 256);

  // The blob stops after its header, so getting "null argument" and not "bitmap truncated" shows
  // that the output pointer is checked before decoding.
  KVTx_corex::Status null_out = api::DeserializeLegacyPlanarDepthMap(Header(2, 2, 1), nullptr);
  CHECK(null_out.code() == StatusCode::kInvalidArgument);
  CHECK(null_out.message() == "null argument");
  CHECK(api::DeserializeLegacyClickToGoPanoMap("", nullptr).message() == "null argument");
  CHECK(api::internal::ConsumeAndValidateCobbletonHeader(nullptr).status().message() ==
        "null argument");
}

TEST_CASE("a pano-map blob decodes into targets behind an empty first one") {
  std::string id_a(22, 'a');
  std::string id_b = std::string("b\0", 2) + std::string(20, 'b');  // zero bytes stay
  const std::string bitmap = std::string("\x00\x01\x02\x01", 4);
  struct Case {
    const char* name;
    std::string trailer;
  };
  for (const Case& c :
       {Case{"with trailer", std::string(16, '\x07')}, Case{"without trailer", ""}}) {
    CAPTURE(c.name);
    api::ClickToGoMap map;
    // Three items need only two ids, 44 bytes, because target 0 has none in the blob. The 16-byte
    // trailer is two records of eight, and both rows must decode alike.
    REQUIRE(api::DeserializeLegacyClickToGoPanoMap(
                Header(3, 2, 2) + bitmap + id_a + id_b + c.trailer, &map)
                .ok());
    CHECK(map.map().data() == bitmap);
    REQUIRE(map.target_size() == 3);
    CHECK(map.target(0).frontend() == 0);
    CHECK(map.target(0).id().empty());
    CHECK(map.target(1).frontend() == 1);
    CHECK(map.target(1).id() == id_a);
    CHECK(map.target(2).id() == id_b);
  }
  api::ClickToGoMap single;
  // With one item there are no ids to read, so the blob may end right after its single bitmap
  // byte.
  REQUIRE(
      api::DeserializeLegacyClickToGoPanoMap(Header(1, 1, 1) + std::string(1, '\0'), &single).ok());
  CHECK(single.target_size() == 1);

  api::ClickToGoMap short_ids;
  // Three items call for 44 id bytes and only 22 are there.
  KVTx_corex::Status status =
      api::DeserializeLegacyClickToGoPanoMap(Header(3, 2, 2) + bitmap + id_a, &short_ids);
  CHECK(status.code() == StatusCode::kOutOfRange);
  CHECK(status.message() == "pano ids truncated");
  // What came before the failing step stays; the caller discards it.
  CHECK(short_ids.has_map());
}
