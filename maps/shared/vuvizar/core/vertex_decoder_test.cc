/*
 * Feeds hand-packed blobs to the vertex decoder and compares the points with exact values, for the
 * encodings and point types it serves and for those it refuses. Most checks go through Decode,
 * which wraps the bytes in a cord and reads them with FillVector; the last test calls ReadPoint
 * directly. A refused blob shows as an empty result, not as an error.
 */
#include "maps/shared/vuvizar/core/mercator.h"
#include "maps/shared/vuvizar/core/vertex_decoder.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vuvizar::overlay {
namespace {

using KVTx_lumen::math::TVec2;
using KVTx_lumen::math::TVec3;
using Bytes = std::vector<uint8_t>;

// 2^29, half the world's width: the north-west corner is (-kHalf, kHalf).
constexpr int kHalf = 536870912;

// The bytes as one flat cord, or with every byte in a chunk of its own.
KVTx_corex::Cord MakeCord(const Bytes& bytes, bool one_byte_chunks) {
  KVTx_corex::Cord cord;
  if (!one_byte_chunks) {
    cord.Append(KVTx_corex::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return cord;
  }
  for (uint8_t b : bytes) {
    // The string must outlive this loop, as the cord refers to its memory; the callback passed
    // below deletes it.
    auto* copy = new std::string(1, static_cast<char>(b));
    cord.AppendExternalMemory(*copy, copy,
                              [](void* arg) { delete static_cast<std::string*>(arg); });
  }
  return cord;
}

// Copies the values as they lie in memory, so the result is little-endian only on a little-endian
// machine, which the decoder's memcpy path presumes too.
template <typename V>
Bytes LittleEndian(std::initializer_list<V> values) {
  Bytes out;
  for (V v : values) {
    uint8_t raw[sizeof(V)];
    std::memcpy(raw, &v, sizeof(V));
    out.insert(out.end(), raw, raw + sizeof(V));
  }
  return out;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Leaves the world-based encodings unset: the decoder looks at those first, and one that is set
// keeps vertex_encoding from being used.
WireContext TileLocal(dive_raved_client::VertexEncoding encoding) {
  WireContext c;
  c.vertex_encoding = encoding;
  return c;
}

WireContext WorldBased(dive_raved_client::WorldBasedVertexEncoding encoding) {
  WireContext c;
  c.world_based_vertex_encoding = encoding;
  return c;
}

// T appears in no parameter, so callers must name it. The cord is a temporary; the decoder holds
// its own reference while it reads.
template <typename T>
std::vector<T> Decode(const Bytes& bytes, const WireContext& context, bool one_byte_chunks) {
  std::vector<T> points;
  const int n = VertexDecoder<T>::FillVector(MakeCord(bytes, one_byte_chunks), context, points);
  CHECK(n == static_cast<int>(points.size()));
  return points;
}

TEST_CASE("two-component points from every encoding, across chunk boundaries") {
  using P = TVec2<int>;
  // Computed by the same function the decoder calls, so the E7 case checks how records are read,
  // not the projection itself.
  const P e7 = mercator::FromLatLngE7(515000000, -1200000, false);
  struct Case {
    const char* name;
    WireContext context;
    Bytes bytes;
    std::vector<P> expected;
  };
  // Zigzag turns 2, 2, 3, 1 into 1, 1, -2, -1, whose running sums are (1, 1) and (-1, 0). FF FF 01
  // is 127 + (127 << 7) + (1 << 14) = 32767, which decodes to -16384. In the overlong case the
  // fifth byte, 81, adds 1 << 28, giving 134217728; the bytes 80 and 01 after it are skipped, and
  // 02 gives y = 1. The blob cut short has three complete varints, an odd count, so it is refused
  // whole and its first point is not returned.
  const Case cases[] = {
      {"delta varints 2, 2, 3, 1",
       TileLocal(dive_raved_client::EncodingDeltaVarint),
       {2, 2, 3, 1},
       {{1, 1}, {-1, 0}}},
      {"world deltas from the north-west corner",
       WorldBased(dive_raved_client::WORLD_ENCODING_MAX_PRECISION_DELTA_VARINT),
       {0, 0, 4, 2},
       {{-kHalf, kHalf}, {-kHalf + 2, kHalf - 1}}},
      {"sequential zigzag varints",
       TileLocal(dive_raved_client::EncodingSequentialVarint),
       {0xFF, 0xFF, 0x01, 0x03},
       {{-16384, -2}}},
      {"a fifth varint byte with its top bit swallows the continuation",
       TileLocal(dive_raved_client::EncodingSequentialVarint),
       {0x80, 0x80, 0x80, 0x80, 0x81, 0x80, 0x01, 0x02},
       {{134217728, 1}}},
      {"fixed16",
       TileLocal(dive_raved_client::EncodingSequentialFixed16),
       {0xFF, 0xFF, 0x02, 0x01},
       {{65535, 258}}},
      {"E7 latitude and longitude",
       WorldBased(dive_raved_client::WORLD_ENCODING_LAT_LNG_E7),
       Concat(LittleEndian<int32_t>({515000000, -1200000}), LittleEndian<int32_t>({0, 0})),
       {e7, {0, 0}}},
      {"degrees, the longitude not normalised",
       WorldBased(dive_raved_client::WORLD_ENCODING_LAT_LNG_DOUBLE),
       LittleEndian<double>({0.0, 180.0}),
       {{kHalf, 0}}},
      // Refused blobs.
      {"12 bytes of E7",
       WorldBased(dive_raved_client::WORLD_ENCODING_LAT_LNG_E7),
       Bytes(12, 1),
       {}},
      {"three varints",
       TileLocal(dive_raved_client::EncodingSequentialVarint),
       {0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x01},
       {}},
      {"a varint cut short by the end",
       TileLocal(dive_raved_client::EncodingDeltaVarint),
       {0x02, 0x02, 0x04, 0x80},
       {}},
      {"a partial fixed16 point",
       TileLocal(dive_raved_client::EncodingSequentialFixed16),
       {1, 2, 3, 4, 5},
       {}},
      {"floats are no world points",
       WorldBased(dive_raved_client::SCREEN_SPACE_FLOAT),
       LittleEndian<float>({1.5f, 2.5f}),
       {}},
      {"an unknown world encoding",
       WorldBased(static_cast<dive_raved_client::WorldBasedVertexEncoding>(9)),
       {2, 2},
       {}},
      {"an unknown tile encoding", TileLocal(dive_raved_client::EncodingUnknown), {2, 2}, {}},
      {"no encoding", WireContext{}, {2, 2}, {}},
      {"empty", TileLocal(dive_raved_client::EncodingDeltaVarint), {}, {}},
  };
  for (const Case& c : cases) {
    // Both layouts must agree though they take different paths: with one-byte chunks each varint
    // is read byte by byte, while a flat blob uses the shared reader as long as five bytes remain.
    for (const bool chunked : {false, true}) {
      const std::string name = c.name;
      CAPTURE(name);
      CAPTURE(chunked);
      CHECK(Decode<P>(c.bytes, c.context, chunked) == c.expected);
    }
  }
}

TEST_CASE("three-component and float points") {
  // Tile-local encodings take a third value per point.
  CHECK(Decode<TVec3<int>>({2, 4, 6, 1, 1, 1}, TileLocal(dive_raved_client::EncodingDeltaVarint),
                           true) == std::vector<TVec3<int>>{{1, 2, 3}, {0, 1, 2}});
  // These nine bytes hold three varints: one whole point here, but refused for two components in
  // the test above.
  CHECK(Decode<TVec3<int>>({0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0x01},
                           TileLocal(dive_raved_client::EncodingSequentialVarint),
                           false) == std::vector<TVec3<int>>{{-16384, -16384, -16384}});
  CHECK(Decode<TVec3<int>>({1, 0, 2, 0, 3, 0},
                           TileLocal(dive_raved_client::EncodingSequentialFixed16),
                           true) == std::vector<TVec3<int>>{{1, 2, 3}});
  // A world-based encoding serves no three-component points, except the E7 records with an
  // altitude, which come out raw and only as doubles.
  const Bytes record =
      Concat(LittleEndian<int32_t>({-335000000, 1512000000}), LittleEndian<float>({12.5f}));
  WireContext with_altitude;
  with_altitude.world_based_vertex_encoding_3d = kWorldEncoding3dLatLngE7AltFloat;
  CHECK(Decode<TVec3<double>>(record, with_altitude, true) ==
        std::vector<TVec3<double>>{{-335000000.0, 1512000000.0, 12.5}});
  // The record has the right length; it is refused because its decoder serves only TVec3<double>.
  CHECK(Decode<TVec3<int>>(record, with_altitude, false).empty());
  CHECK(
      Decode<TVec3<int>>({2, 4, 6}, WorldBased(dive_raved_client::WORLD_ENCODING_LAT_LNG_E7), false)
          .empty());
  // Three varints would make a whole point, so it is the point type that is refused.
  CHECK(Decode<TVec3<double>>({2, 4, 6}, TileLocal(dive_raved_client::EncodingDeltaVarint), false)
            .empty());
  // Screen-space floats are the only float points.
  CHECK(Decode<TVec2<float>>(LittleEndian<float>({1.5f, -2.25f}),
                             WorldBased(dive_raved_client::SCREEN_SPACE_FLOAT),
                             true) == std::vector<TVec2<float>>{{1.5f, -2.25f}});
  CHECK(Decode<TVec2<float>>({1, 2, 3, 4}, TileLocal(dive_raved_client::EncodingSequentialFixed16),
                             false)
            .empty());
}

TEST_CASE("reading point by point stops at the count and appends after existing points") {
  const KVTx_corex::Cord blob = MakeCord({2, 2, 3, 1}, true);
  const WireContext context = TileLocal(dive_raved_client::EncodingDeltaVarint);
  VertexDecoder<TVec2<int>> decoder(blob, context);
  // Stops the test here on failure, since the reads below assume two points.
  REQUIRE(decoder.size() == 2);
  CHECK(decoder.ReadPoint() == TVec2<int>{1, 1});
  CHECK(decoder.HasNext());
  // Depends on the read before it: the differences -2 and -1 are added to (1, 1).
  CHECK(decoder.ReadPoint() == TVec2<int>{-1, 0});
  CHECK_FALSE(decoder.HasNext());
  // Past the count, the zero point comes back without touching the blob.
  CHECK(decoder.ReadPoint() == TVec2<int>{0, 0});

  std::vector<TVec2<int>> points = {{7, 7}};
  // FillVector makes a decoder of its own, so its sums start from zero again although `decoder`
  // has read the same blob to its end.
  CHECK(VertexDecoder<TVec2<int>>::FillVector(blob, context, points) == 2);
  CHECK(points == std::vector<TVec2<int>>{{7, 7}, {1, 1}, {-1, 0}});
  VertexDecoder<TVec2<int>> refused(blob, WireContext{});
  CHECK(refused.size() == 0);
  CHECK_FALSE(refused.HasNext());
  // A refused blob leaves no inner decoder; the HasNext check inside ReadPoint keeps this call
  // from using a null pointer.
  CHECK(refused.ReadPoint() == TVec2<int>{0, 0});
}

}  // namespace
}  // namespace vuvizar::overlay
