// The route-tile polyline codec: byte forms against hand-encoded cases
// (testdata/make_fixtures.py), malformed input, the statuses of the correction string, tile
// extraction and round trips of random vertex lists.

#include "maps/pathfinder/offline/client/routile_polyline.h"
#include "schemas/pathfinder/routile.schema.h"
#include "schemas/pathfinder/routile_polyline/lat_lng.schema.h"
#include "schemas/tile_wire_for_test.h"
#include "testing/hex_cases.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace rp = pathfinder::routile_polyline;
using KVTx_corex::StatusCode;
using rp::Altitude;
using rp::LatLngCorrection;
using rp::LatLngE5;

// The fixture file is loaded on the first call and kept for the whole run, because the object is a
// function-local static. The test cases below share this one table and look entries up by name.
const kvt_testing::HexCases& Cases() {
  static const kvt_testing::HexCases cases(std::string(KVT_ROUTILE_POLYLINE_TESTDATA) +
                                           "/codec_cases.txt");
  return cases;
}

using kvt_tile_wire_test::Hex;

// Turns a string into the begin and end pointers that `rp::Append` takes. The element type of
// `out` picks the overload, so the same bytes can be read as vertices or as altitudes. Decoded
// values go after whatever `out` already holds.
template <typename T>
bool Decode(std::string_view bytes, std::vector<T>* out) {
  return rp::Append(bytes.data(), bytes.data() + bytes.size(), out);
}

TEST_CASE("polylines and altitudes encode to the hand-encoded bytes and decode back") {
  struct PolylineCase {
    const char* fixture;
    std::vector<LatLngE5> encoded;
    std::vector<LatLngE5> decoded;
  };
  // `encoded` and `decoded` are separate lists because one input does not come back as it went in.
  // In the meridian case the two longitudes are 2 units apart the short way round and 35999998
  // apart the long way, so the pair exercises the step across longitude 180.
  const PolylineCase polylines[] = {
      {"polyline_across_meridian",
       {{0, 17999999}, {0, -17999999}},
       {{0, 17999999}, {0, -17999999}}},
      // -18000000 lies outside the kept range: it goes as +18000000 and comes back so.
      {"polyline_to_minus_half_turn", {{0, -18000000}}, {{0, 18000000}}},
  };
  for (const PolylineCase& c : polylines) {
    CAPTURE(c.fixture);
    // The leading "x" proves that `Encode` appends: an encoder that cleared or overwrote its
    // output would fail the comparison of `substr(1)`.
    std::string out = "x";
    rp::Encode(c.encoded, &out);
    CHECK(Hex(out.substr(1)) == Hex(Cases()[c.fixture]));
    // The vertex already in the list must survive and must not influence the decoding. If the
    // decoder measured its first step from {1, 1}, or replaced the list, the comparison after the
    // erase would fail.
    std::vector<LatLngE5> back = {{1, 1}};
    CHECK(Decode(Cases()[c.fixture], &back));
    back.erase(back.begin());
    CHECK(back == c.decoded);
  }

  struct AltitudeCase {
    const char* fixture;
    std::vector<Altitude> values;
    bool encodes;  // false for a non-shortest form the decoder still takes
  };
  const AltitudeCase altitudes[] = {
      {"altitude_500", {{500}}, true},
      {"altitude_2_pow_30", {{1 << 30}}, true},
      {"altitude_2_pow_30_f0", {{1 << 30}}, false},
      {"altitudes_mixed", {{0}, {-1}, {100000}, {-3000000}, {300000000}, {-7}}, true},
  };
  for (const AltitudeCase& c : altitudes) {
    CAPTURE(c.fixture);
    // Two of the fixtures decode to the same value, 2^30, and the encoder can produce just one
    // form of it. The other form is therefore checked in the decoding direction alone.
    if (c.encodes) {
      std::string out;
      rp::EncodeAltitude(c.values, &out);
      CHECK(Hex(out) == Hex(Cases()[c.fixture]));
    }
    std::vector<Altitude> back;
    CHECK(Decode(Cases()[c.fixture], &back));
    CHECK(back == c.values);
  }

  // A quarter is exact in binary, so ten times it is exactly 2.5, a true tie. It comes back as 0.3
  // and -0.3, so ties go away from zero on both sides; rounding half to even would give 0.2.
  const std::vector<float> meters = {0.25f, -0.25f};
  std::string out;
  rp::EncodeAltitudesInMeters(meters, &out);
  CHECK(Hex(out) == Hex(Cases()["meters_quarter"]));
  std::vector<float> back;
  CHECK(rp::AppendAltitudesInMeters(out.data(), out.data() + out.size(), &back));
  CHECK(back == std::vector<float>{0.3f, -0.3f});
}

TEST_CASE("malformed strings give false, keep what decoded before and read nothing past the end") {
  struct Case {
    const char* name;
    // Inputs holding a zero byte are built with an explicit length, since a plain literal would be
    // cut at the first NUL.
    std::string bytes;
    // Number of complete vertices expected in the output although the call fails. For 00 02 00 80
    // the first two bytes form a vertex; then comes a latitude of 00 and a longitude whose second
    // byte is missing, so 1 vertex stays.
    size_t kept;
  };
  const Case cases[] = {
      {"empty", "", 0},
      {"a lone latitude", std::string("\x00", 1), 0},
      {"a truncated two-byte longitude", std::string("\x00\x02\x00\x80", 4), 1},
      {"a truncated five-byte latitude", std::string("\xFF\x00\x00", 3), 0},
      {"a truncated three-byte longitude", std::string("\x02\xC0\x01", 3), 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A copy on the heap of exactly the input's size, so that the sanitizer sees any over-read.
    const std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
    std::vector<LatLngE5> vertices;
    // Of these inputs the empty one alone succeeds as a polyline: no bytes is a valid list of no
    // vertices, while half a vertex is an error.
    CHECK(rp::Append(bytes.data(), bytes.data() + bytes.size(), &vertices) == c.bytes.empty());
    CHECK(vertices.size() == c.kept);
    std::vector<Altitude> altitudes;
    const bool altitudes_ok = rp::Append(bytes.data(), bytes.data() + bytes.size(), &altitudes);
    // The same bytes read as altitudes have no pairing rule, so the lone 00 is a complete value
    // here. The longer inputs still fail, because each of them ends inside a multi-byte value.
    CHECK(altitudes_ok == (c.bytes.size() <= 1));
  }
}

TEST_CASE("random vertex lists and altitudes round-trip") {
  // The fixed seed repeats the same sequence on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> lat(-9000000, 9000000);
  // The lower bound is -17999999, not -18000000: the codec returns -18000000 as +18000000, which
  // would break the plain equality check below.
  std::uniform_int_distribution<int32_t> lng(-17999999, 18000000);
  // Altitudes span the full int32 range, so two neighbours can differ by as much as 2^32 - 1, more
  // than an int32 difference can hold.
  std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<int> size(0, 40);
  for (int round = 0; round < 200; ++round) {
    std::vector<LatLngE5> vertices(size(rng));
    for (LatLngE5& v : vertices) v = {lat(rng), lng(rng)};
    // Steps near each other as well as across the world.
    for (size_t i = 1; i < vertices.size(); i += 2) {
      // Odd positions become near copies of their predecessor while even ones stay random, so tiny
      // steps and large ones alternate within one list. With 0 or 1 vertices the loop does not
      // run.
      vertices[i] = {vertices[i - 1].lat + 3, vertices[i - 1].lng};
    }
    std::string encoded;
    rp::Encode(vertices, &encoded);
    std::vector<LatLngE5> back;
    REQUIRE(Decode(encoded, &back));
    CHECK(back == vertices);

    std::vector<Altitude> altitudes(size(rng));
    for (Altitude& a : altitudes) a = {any(rng)};
    // The encoders append, so the polyline bytes have to go before the buffer is reused for
    // altitudes.
    encoded.clear();
    rp::EncodeAltitude(altitudes, &encoded);
    std::vector<Altitude> altitudes_back;
    REQUIRE(Decode(encoded, &altitudes_back));
    CHECK(altitudes_back == altitudes);
  }
}

TEST_CASE("corrections quantise into buckets and come back as their centres") {
  std::vector<LatLngCorrection> decoded;
  REQUIRE(LatLngCorrection::Append(2, Cases()["corrections_b2_buckets"], &decoded).ok());
  // Two bits split [-50, 50] into 4 buckets 25 wide, with centres -37.5, -12.5, 12.5 and 37.5. The
  // expected integers are those centres with ties rounded to even: -38, -12, 12, 38.
  CHECK(decoded == std::vector<LatLngCorrection>{{-38, -38}, {-12, -12}, {12, 12}, {38, 38}});

  std::string out;
  // The top of the range is the edge case: with two buckets 50 wide, (50 + 50) / 50 gives 2, one
  // past the last bucket. It has to land in bucket 1, whose centre is 25.
  const LatLngCorrection corner[] = {{50, 50}};
  REQUIRE(LatLngCorrection::Encode(1, corner, &out).ok());
  CHECK(Hex(out) == Hex(Cases()["correction_b1_50_50"]));
  decoded.clear();
  REQUIRE(LatLngCorrection::Append(1, out, &decoded).ok());
  CHECK(decoded == std::vector<LatLngCorrection>{{25, 25}});

  out.clear();
  const LatLngCorrection low[] = {{-50, -50}};
  REQUIRE(LatLngCorrection::Encode(8, low, &out).ok());
  CHECK(Hex(out) == Hex(Cases()["correction_b8_minus_50"]));
  decoded.clear();
  REQUIRE(LatLngCorrection::Append(8, out, &decoded).ok());
  // With 256 buckets of about 0.39 the lowest centre is near -49.8, which rounds to -50, so at 8
  // bits this end of the range survives the trip.
  CHECK(decoded == std::vector<LatLngCorrection>{{-50, -50}});

  // A zero goes to bucket 2 of 4 and comes back as 12; four bits take one byte, five two.
  out.clear();
  const LatLngCorrection zero[] = {{0, 0}};
  REQUIRE(LatLngCorrection::Encode(2, zero, &out).ok());
  // Both deltas fall in bucket 2, binary 10, and the two fields sit side by side in the low four
  // bits: 1010 is 0A.
  CHECK(Hex(out) == "0A");
  out.clear();
  REQUIRE(LatLngCorrection::Encode(4, zero, &out).ok());
  CHECK(out.size() == 1);
  out.clear();
  REQUIRE(LatLngCorrection::Encode(5, zero, &out).ok());
  CHECK(out.size() == 2);
  // The upper limit itself belongs to the last bucket: 10 / 2.5 is 4, but the buckets run from 0
  // to 3.
  CHECK(rp::GetBucketNumber(10, 4, 0, 10) == 3);
  // The first of four buckets over [0, 10] covers 0 to 2.5; its centre, 1.25, rounds to 1.
  CHECK(rp::GetBucketValue(4, 0, 0, 10) == 1);
}

TEST_CASE("every correction status, with its code and text") {
  // At 3 bits a bucket is 12.5 wide. For -128, (-128 + 50) / 12.5 is -6.24, which floors to -7 and
  // shows as 4294967289 when printed unsigned. For 127, 177 / 12.5 is 14.16, hence the 14 in the
  // other message. Just the exact upper limit is pulled into the last bucket; values beyond it are
  // errors.
  const LatLngCorrection far_lat[] = {{-128, 0}};
  const LatLngCorrection far_lng[] = {{0, 127}};
  std::string out;
  // Passed to both failing `Reverse` calls; the check after the loop proves that a rejected call
  // leaves the string untouched.
  std::string three = "abc";
  std::vector<LatLngCorrection> decoded;
  pathfinder::routile_polyline::LatLngCorrectionProto proto;
  // The latitude is valid and the longitude is one past the limit, so this shows that a single bad
  // field is enough to refuse the message.
  proto.set_lat_delta_e7(3);
  proto.set_lng_delta_e7(-51);
  uint32_t value;
  struct Case {
    const char* name;
    KVTx_corex::Status status;
    StatusCode code;
    const char* message;
  };
  // The calls run here, while the array is being built, and the loop merely inspects the stored
  // statuses. In the E7 row the base vertex counts as 1 * 100, so the delta is 151 - 100 = 51, the
  // first value past the limit.
  const Case cases[] = {
      {"bits of 0 before an empty span", LatLngCorrection::Encode(0, {}, &out),
       StatusCode::kInvalidArgument, "bits_per_value must be in the range [1, 8], but was 0."},
      {"bits of 9 on decode", LatLngCorrection::Append(9, "", &decoded),
       StatusCode::kInvalidArgument, "bits_per_value must be in the range [1, 8], but was 9."},
      {"bits of -1 on reverse", LatLngCorrection::Reverse(-1, &three), StatusCode::kInvalidArgument,
       "bits_per_value must be in the range [1, 8], but was -1."},
      {"three bytes of two-byte records", LatLngCorrection::Append(5, "abc", &decoded),
       StatusCode::kInvalidArgument,
       "`from` string must have a number of bytes that is a multiple of 2 to be a valid encoded "
       "LatLngCorrections with bits_per_value = 5, but was 3 bytes."},
      {"reverse of three bytes", LatLngCorrection::Reverse(8, &three), StatusCode::kInvalidArgument,
       "`encoded_extra_polyline_precision` string must have a number of bytes that is a "
       "multiple of 2 to be a valid encoded LatLngCorrections with bits_per_value = 8, but was "
       "3 bytes."},
      {"latitude below the range", LatLngCorrection::Encode(3, far_lat, &out),
       StatusCode::kInternal,
       "Encoded latitude delta must be in the range [0, 7], but was 4294967289."},
      {"longitude above the range", LatLngCorrection::Encode(3, far_lng, &out),
       StatusCode::kInternal, "Encoded longitude delta must be in the range [0, 7], but was 14."},
      // Stray bits above the two buckets of a 2-bit record make the latitude bucket 63.
      {"decoded out of range", LatLngCorrection::Append(2, "\xFF", &decoded), StatusCode::kInternal,
       "Decpded latitude delta (1538) or longitude delta (38) is outside the range [-50, 50]."},
      {"E7 delta out of range", LatLngCorrection::FromE7(151, 0, LatLngE5{1, 0}).status(),
       StatusCode::kInvalidArgument,
       "Latitude delta (51) or longitude delta (0) is outside the range [-50, 50]."},
      {"proto delta out of range", LatLngCorrection::FromProto(proto).status(),
       StatusCode::kInvalidArgument,
       "Latitude delta (3) or longitude delta (-51) is outside the range [-50, 50]."},
      {"record writer size", rp::internal::WriteCorrectionRecord(3, 0, &out),
       StatusCode::kInvalidArgument,
       "The number of bytes used to write a single LatLngCorrection must be either 1 or 2, but "
       "was 3."},
      {"record reader size", rp::internal::ReadCorrectionRecord(0, "", &value),
       StatusCode::kInvalidArgument,
       "The number of bytes used to read a single LatLngCorrection from must be either 1 or 2, "
       "but was 0."},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.status.code() == c.code);
    // The text is compared in full, so changing a single letter of a message breaks this test.
    CHECK(std::string(c.status.message()) == c.message);
  }
  CHECK(three == "abc");
  // The record before the failing one stays written.
  out.clear();
  // Encoding is not all-or-nothing: the zero pair is written as one byte (2 * 3 bits) before the
  // second record fails. A caller that needs the old contents after an error must restore them
  // itself.
  const LatLngCorrection then_bad[] = {{0, 0}, {-128, 0}};
  CHECK_FALSE(LatLngCorrection::Encode(3, then_bad, &out).ok());
  CHECK(out.size() == 1);
}

TEST_CASE("corrections convert from E7 positions and to and from their message") {
  // An E5 coordinate is scaled by 100 before the subtraction: 123456789 - 1234568 * 100 = -11. The
  // base is the nearest E5 value, above the position here, which is why the delta is negative.
  const auto from_e7 = LatLngCorrection::FromE7(123456789, -45, LatLngE5{1234568, 0});
  REQUIRE(from_e7.ok());
  CHECK(*from_e7 == LatLngCorrection{-11, -45});
  pathfinder::routile_polyline::LatLngCorrectionProto proto;
  from_e7->ToProto(&proto);
  // Checks presence as well as value, since an unset field could otherwise pass as its default.
  CHECK(proto.has_lat_delta_e7());
  CHECK(proto.lng_delta_e7() == -45);
  const auto back = LatLngCorrection::FromProto(proto);
  REQUIRE(back.ok());
  CHECK(*back == *from_e7);

  pathfinder::routile_polyline::LatLngProto vertex;
  LatLngE5{-5, 7}.ToProto(&vertex);
  CHECK(vertex.has_lng_e5());
  CHECK(vertex.lat_e5() == -5);
}

TEST_CASE("reversing a correction string swaps whole records") {
  // Four bits per value make one-byte records, so reversing the records equals reversing the
  // bytes.
  std::string one_byte = "\x01\x02\x03";
  REQUIRE(LatLngCorrection::Reverse(4, &one_byte).ok());
  CHECK(Hex(one_byte) == "03 02 01");
  // Five bits per value need 10 bits, so a record is two bytes. The pairs change places but keep
  // their inner order; a plain byte reversal would give 06 05 04 03 02 01 and corrupt the values.
  std::string two_bytes = "\x01\x02\x03\x04\x05\x06";
  REQUIRE(LatLngCorrection::Reverse(5, &two_bytes).ok());
  CHECK(Hex(two_bytes) == "05 06 03 04 01 02");
  std::string empty;
  CHECK(LatLngCorrection::Reverse(8, &empty).ok());
}

TEST_CASE("validity rejects empty polylines and repeated or antipodal neighbours") {
  CHECK_FALSE(rp::PolylineIsValid({}));
  CHECK(rp::PolylineIsValid({{10, 20}}));
  CHECK_FALSE(rp::PolylineIsValid({{10, 20}, {10, 20}}));
  CHECK_FALSE(rp::PolylineIsValid({{0, 0}, {0, 18000000}}));
  // The antipode of (5, 100) has the latitude negated and the longitude moved by 18000000, giving
  // (-5, -17999900). No single shortest path joins such a pair.
  CHECK_FALSE(rp::PolylineIsValid({{5, 100}, {-5, -17999900}}));
  // One unit of longitude away from the antipode is already acceptable: the test is exact, without
  // a tolerance.
  CHECK(rp::PolylineIsValid({{5, 100}, {-5, -17999899}, {6, 6}}));
}

TEST_CASE("one polyline of a tile is found across its multi-polylines and encoded alone") {
  std::ifstream in(std::string(KVT_ROUTILE_POLYLINE_TESTDATA) + "/routile_two_multi_polylines.bin",
                   std::ios::binary);
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  pathfinder::Routile tile;
  REQUIRE(tile.ParseFromString(bytes));
  const char* const expected[] = {"extract_0", "extract_1", "extract_2"};
  // The index counts polylines through the whole tile and does not restart at each multi-polyline.
  for (int index = 0; index < 3; ++index) {
    CAPTURE(index);
    std::string out;
    rp::ExtractSinglePolylineForTest(tile, index, &out);
    CHECK(Hex(out) == Hex(Cases()[expected[index]]));
  }

  // What the tile cannot answer leaves the output as it was.
  struct Bad {
    const char* name;
    // Vertex counts that divide the group's vertices into polylines. When empty, the two vertices
    // form one polyline, so index 1 is already past the end.
    std::vector<int32_t> counts;
    std::string encoded;
    int index;
  };
  std::string two_vertices;
  rp::Encode({{1, 1}, {2, 2}}, &two_vertices);
  // In the row with counts {1, 2} the sum is 3 but there are 2 vertices. Polyline 0 would fit by
  // itself, yet nothing is extracted: the counts have to agree with the vertices as a whole.
  const Bad bad[] = {
      {"an index past the last polyline", {}, two_vertices, 1},
      {"a negative index", {}, two_vertices, -1},
      {"a negative count", {-1}, two_vertices, 1},
      {"counts past the vertices", {1, 2}, two_vertices, 0},
      {"an undecodable polyline", {}, std::string("\x00", 1), 0},
  };
  for (const Bad& b : bad) {
    CAPTURE(b.name);
    pathfinder::Routile made;
    pathfinder::RoutileMultiPolyline* group = made.add_multi_polyline();
    group->set_encoded_polyline(b.encoded);
    for (const int32_t count : b.counts) group->add_polyline_vertex_counts(count);
    // A non-empty start value tells an untouched output from one that was cleared.
    std::string out = "kept";
    rp::ExtractSinglePolylineForTest(made, b.index, &out);
    CHECK(out == "kept");
  }
}

TEST_CASE("debug text of vertices and corrections") {
  // The whole-degree part of -5 is 0, so the minus sign has to be printed separately or it would
  // be lost. The longitude lies far outside the world and is printed as it is, without wrapping.
  CHECK(LatLngE5{-5, 123456789}.DebugString() == "-0.00005,1234.56789");
  // The magnitude of INT32_MIN does not fit in int32, so formatting that negates the value in 32
  // bits would overflow here.
  CHECK(rp::LatLngE7{INT32_MIN, 10000000}.DebugString() == "-214.7483648,1.0000000");
  CHECK(LatLngCorrection{-3, 50}.DebugString() == "[-3, 50]");
  std::ostringstream stream;
  stream << LatLngE5{1, 2} << " " << LatLngCorrection{1, 2};
  CHECK(stream.str() == "0.00001,0.00002 [1, 2]");
}

}  // namespace
