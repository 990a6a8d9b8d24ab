/*
 * Drives the vertex unpackers with small operations built in memory and compares the resulting
 * world points, status codes and messages exactly. Helpers write the byte forms the decoders read:
 * zigzag varints for tile points and 12-byte records for poly-polylines. One case pins the
 * pixel-to-world mapping with plain numbers; the encoded cases are then compared with the float
 * point of the same pixel, so they test decoding and scaling alone.
 */
#include "maps/shared/vuvizar/labeler/internal/model/vertex_utils.h"
#include "schemas/dive_raved_client/geometry_description.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <doctest/doctest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vuvizar::labeler {
namespace {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::PolyPolyline;
using KVTx_corex::StatusCode;

constexpr auto kZUp = LabelerOptions_UnpackerCoordinateFrame_UNPACKER_COORDINATE_FRAME_1;
// The frames differ by a quarter turn about x: Z-up (x, y, z) is Y-up (x, z, -y).
constexpr auto kYUp = LabelerOptions_UnpackerCoordinateFrame_UNPACKER_COORDINATE_FRAME_2;
constexpr auto kVarint = dive_raved_client::EncodingSequentialVarint;
constexpr auto kRes16 = dive_raved_client::Resolution16ThPixel;

// Base-128 varint, low seven bits first; the top bit of a byte says that another follows. The cast
// keeps only the low eight bits of v, so 2000 (0x7D0) gives 0xD0, then 0x0F. Zero skips the loop
// and still writes one byte.
void PutVarint(std::string& out, uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// Tile-based sequential varints: each coordinate zigzag-coded.
std::string Varints(const std::vector<int32_t>& coords) {
  std::string out;
  // Zigzag keeps small negatives short: c >> 31 is all ones below zero, so 1 becomes 2 and -1
  // becomes 1. The left shift is done unsigned because it may push out the top bit. Coordinates go
  // in as absolute values, not as steps from the previous point.
  for (int32_t c : coords)
    PutVarint(out, (static_cast<uint32_t>(c) << 1) ^ static_cast<uint32_t>(c >> 31));
  return out;
}

// No encoded bytes are set, so the unpacker takes its float branch, where encoding and resolution
// play no part.
LabelRenderOp FloatPointOp(float x, float y) {
  LabelRenderOp op;
  auto* point = op.mutable_point_position()->mutable_position()->mutable_point();
  point->set_x(x);
  point->set_y(y);
  return op;
}

LabelRenderOp EncodedPointOp(const std::string& bytes) {
  LabelRenderOp op;
  op.mutable_point_position()->mutable_position()->set_point_data(bytes);
  return op;
}

// REQUIRE ends the test case on an error status, so the dereference after it runs only when there
// is a value.
Vec3d Point(const LabelRenderOp& op, const TileCoord& tile,
            dive_raved_client::VertexResolution resolution = kRes16,
            LabelerOptions_UnpackerCoordinateFrame frame = kZUp) {
  auto p = UnpackPointLabelVertex(op, resolution, kVarint, tile, frame);
  REQUIRE(p.ok());
  return *p;
}

TEST_CASE("tile pixels map onto the world square") {
  // At zoom 0 the 256 pixels of the single tile span 2^30 units, so a pixel is 2^22 units and
  // pixel 128 is the origin.
  CHECK(Point(FloatPointOp(128, 128), TileCoord(0, 0, 0)) == Vec3d{0, 0, 0});
  // Pixel y grows southward while world y grows northward, so pixel (0, 0) is the corner (-2^29,
  // +2^29).
  CHECK(Point(FloatPointOp(0, 0), TileCoord(0, 0, 0)) == Vec3d{-536870912, 536870912, 0});
  // TileCoord takes zoom, x, y. At zoom 1 the world is 512 pixels wide; tile x 1 with pixel 0 and
  // tile y 0 with pixel 256 both give 256, the middle.
  CHECK(Point(FloatPointOp(0, 256), TileCoord(1, 1, 0)) == Vec3d{0, 0, 0});
  // At zoom 22 a pixel is one world unit: the half units round away from zero.
  const TileCoord centre(22, 1 << 21, 1 << 21);
  CHECK(Point(FloatPointOp(0.5f, 0.5f), centre) == Vec3d{1, -1, 0});
  // Pixels outside the tile are accepted. Rounding is symmetric about zero: floor(v + 0.5) would
  // turn -0.5 into 0, not -1.
  CHECK(Point(FloatPointOp(-0.5f, -0.5f), centre) == Vec3d{-1, 1, 0});
  // The Y-up frame turns every point, the float forms included.
  CHECK(Point(FloatPointOp(0, 0), TileCoord(0, 0, 0), kRes16, kYUp) ==
        Vec3d{-536870912, 0, -536870912});
}

TEST_CASE("encoded tile points are scaled by their resolution; only the first point counts") {
  const TileCoord tile(0, 0, 0);
  // (32, 48) sixteenths of a pixel are pixel (2, 3), and the second point is ignored.
  CHECK(Point(EncodedPointOp(Varints({32, 48, 1000, 1000})), tile) ==
        Point(FloatPointOp(2, 3), tile));
  // The same bytes at four units a pixel: 32 / 4 = 8 and 48 / 4 = 12.
  CHECK(Point(EncodedPointOp(Varints({32, 48})), tile, dive_raved_client::Resolution4ThPixel) ==
        Point(FloatPointOp(8, 12), tile));
  // Units per pixel for each resolution value: one unit in x is 1 / factor pixel, so
  // `factor` units land on pixel 1.
  const struct {
    // The rows 22 and -3 expect 16 units a pixel, as value 1 does: such values are scaled rather
    // than refused, unlike ResolutionUnknown.
    int value;
    int32_t factor;
  } scales[] = {{1, 16},    {2, 4},        {3, 8},   {4, 32}, {5, 64},
                {12, 8192}, {21, 4194304}, {22, 16}, {-3, 16}};
  for (const auto& s : scales) {
    CAPTURE(s.value);
    CHECK(Point(EncodedPointOp(Varints({s.factor, 0})), tile,
                static_cast<dive_raved_client::VertexResolution>(s.value)) ==
          Point(FloatPointOp(1, 0), tile));
  }
}

TEST_CASE("vertex unpacking refuses what it cannot read with the fixed messages") {
  const TileCoord tile(0, 0, 0);
  const std::string encoding = "Failed to unpack label vertex data. Unknown encoding specified.";
  const std::string resolution =
      "Failed to unpack label vertex data. Unknown resolution specified.";
  const std::string missing = "Failed to unpack label vertex data. Vertex data is missing.";
  // Compares the whole text, so rewording a message in the unpackers means changing it here too.
  auto expect = [](const KVTx_corex::Status& s, StatusCode code, const std::string& message) {
    CHECK(s.code() == code);
    CHECK(s.message() == message);
  };
  // Two one-byte varints make a whole point, so the errors that follow come from the encoding or
  // resolution argument and not from the bytes.
  const LabelRenderOp encoded = EncodedPointOp(Varints({1, 2}));
  expect(UnpackPointLabelVertex(encoded, kRes16, dive_raved_client::EncodingUnknown, tile, kZUp)
             .status(),
         StatusCode::kInvalidArgument, encoding);
  expect(UnpackPointLabelVertex(encoded, dive_raved_client::ResolutionUnknown, kVarint, tile, kZUp)
             .status(),
         StatusCode::kInvalidArgument, resolution);
  // An encoded point with no whole point in it, and an op with no point at all.
  expect(UnpackPointLabelVertex(EncodedPointOp("\x80"), kRes16, kVarint, tile, kZUp).status(),
         StatusCode::kInvalidArgument, missing);
  expect(UnpackPointLabelVertex(LabelRenderOp(), kRes16, kVarint, tile, kZUp).status(),
         StatusCode::kInvalidArgument, missing);
  // The float point needs no resolution; the line form checks it whatever it holds.
  CHECK(UnpackPointLabelVertex(FloatPointOp(1, 1), dive_raved_client::ResolutionUnknown,
                               dive_raved_client::EncodingUnknown, tile, kZUp)
            .ok());
  LabelRenderOp float_line;
  auto* c = float_line.mutable_line_position()->mutable_vertex()->add_points();
  c->set_x(1);
  c->set_y(2);
  expect(
      UnpackLineLabelVertices(float_line, dive_raved_client::ResolutionUnknown, kVarint, tile, kZUp)
          .status(),
      StatusCode::kInvalidArgument, resolution);
  expect(UnpackWorldBasedPointLabelVertex(encoded, dive_raved_client::WORLD_ENCODING_UNKNOWN, kZUp)
             .status(),
         StatusCode::kInvalidArgument, encoding);
  // The operation does hold float points; the encoding value alone decides the refusal.
  expect(UnpackWorldBasedLineLabelVertices(float_line, dive_raved_client::SCREEN_SPACE_FLOAT, kZUp)
             .status(),
         StatusCode::kUnimplemented,
         "Failed to unpack label vertex data. WorldBasedVertexEncoding::SCREEN_SPACE_FLOAT is not "
         "supported by this method.");
  expect(UnpackLineLabelVertices(dive_raved_client::LineLabelCandidateSet(), std::nullopt).status(),
         StatusCode::kUnimplemented,
         "dive_raved_client.LineLabelCandidateSets are not implemented in this build; see flag "
         "EnableLineLabelCandidateSets");
}

TEST_CASE("lines unpack every point; bytes that stop early give the points read so far") {
  const TileCoord tile(0, 0, 0);
  LabelRenderOp op;
  op.mutable_line_position()->set_vertex_data(std::string_view(Varints({32, 48, 16, 16})));
  auto line = UnpackLineLabelVertices(op, kRes16, kVarint, tile, kZUp);
  REQUIRE(line.ok());
  // (16, 16) after (32, 48) is pixel (1, 1); read as a step from the first point it would be (3,
  // 4).
  CHECK(*line ==
        std::vector<Vec3d>{Point(FloatPointOp(2, 3), tile), Point(FloatPointOp(1, 1), tile)});
  // Half a point at the end: the decoder refuses a blob that is not whole, and the line is
  // empty rather than an error.
  op.mutable_line_position()->set_vertex_data(std::string_view(Varints({32, 48, 16})));
  line = UnpackLineLabelVertices(op, kRes16, kVarint, tile, kZUp);
  REQUIRE(line.ok());
  CHECK(line->empty());

  // World-based float pairs are world units already.
  LabelRenderOp world;
  auto* c = world.mutable_line_position()->mutable_vertex()->add_points();
  c->set_x(5);
  c->set_y(-7);
  auto w =
      UnpackWorldBasedLineLabelVertices(world, dive_raved_client::WORLD_ENCODING_LAT_LNG_E7, kYUp);
  REQUIRE(w.ok());
  // The E7 encoding passed in does not touch floats: (5, -7) stays in world units, and the Y-up
  // turn alone makes z = 7 out of y = -7.
  CHECK(*w == std::vector<Vec3d>{{5, 0, 7}});
}

TEST_CASE("local points: exactly three values, optionally transformed") {
  LabelRenderOp op;
  // The same operation grows through two, three and four values, so the order of the adds and
  // checks matters.
  auto* g = op.mutable_geometry_description();
  g->add_local_point_xyz(1);
  g->add_local_point_xyz(2);
  CHECK_FALSE(UnpackLocalPointXyzLabelVertex(op, std::nullopt).ok());
  g->add_local_point_xyz(3);
  CHECK(*UnpackLocalPointXyzLabelVertex(op, std::nullopt) == Vec3d{1, 2, 3});
  const KVTx_lumen::math::TMat44<double> identity;
  CHECK(*UnpackLocalPointXyzLabelVertex(op, identity) == Vec3d{1, 2, 3});
  // The point is multiplied with w = 1, so the translation applies in full: 1 + 1, 2 + 2, 3 + 3.
  const auto moved = KVTx_lumen::math::Translation(Vec3d{1, 2, 3});
  CHECK(*UnpackLocalPointXyzLabelVertex(op, moved) == Vec3d{2, 4, 6});
  g->add_local_point_xyz(4);
  CHECK_FALSE(UnpackLocalPointXyzLabelVertex(op, std::nullopt).ok());
}

// Records of (E7 latitude, E7 longitude, float altitude), little-endian.
PolyPolyline Records(const std::vector<std::array<double, 3>>& points, std::vector<int> breaks) {
  std::string bytes;
  for (const auto& p : points) {
    // A double holds every int32 exactly, so E7 values pass through the array unchanged.
    const int32_t lat = static_cast<int32_t>(p[0]), lng = static_cast<int32_t>(p[1]);
    const float alt = static_cast<float>(p[2]);
    char record[12];
    // memcpy copies the host's byte order, so the layout relies on a little-endian host.
    std::memcpy(record, &lat, 4);
    std::memcpy(record + 4, &lng, 4);
    std::memcpy(record + 8, &alt, 4);
    // The explicit length is needed: records contain zero bytes, at which a C-string append would
    // stop.
    bytes.append(record, 12);
  }
  PolyPolyline pp;
  pp.set_vertex_data(std::string_view(bytes));
  // Breaks are passed on unchecked and in the given order, so that a test can hand over bad ones.
  for (int b : breaks) pp.add_vertex_break(b);
  return pp;
}

TEST_CASE("poly-polylines split at their breaks into latitude and longitude in radians") {
  const std::vector<std::array<double, 3>> five = {
      {450000000, -20000000, 12.5}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {4, 4, 0}};
  // A break is the index of the first point of the next polyline: break 2 of five points gives
  // points 0-1 and 2-4.
  auto split = DecodeAndSplitPolyPolylineIntoLatLngAltPolylines(Records(five, {2}));
  REQUIRE(split.ok());
  REQUIRE(split->size() == 2);
  CHECK((*split)[0].size() == 2);
  CHECK((*split)[1].size() == 3);
  // Expected radians from python3: 450000000 * 1e-7 * 0.017453292519943295.
  CHECK((*split)[0][0].latitude == 0.7853981633974483);
  CHECK((*split)[0][0].longitude == -0.03490658503988659);
  CHECK((*split)[0][0].altitude == 12.5);

  const struct {
    // The check starts from a previous index of 0, so a break at 0 is refused; it would leave the
    // first polyline empty. Break 5 equals the point count, and the highest break five points
    // allow is 4.
    std::vector<int> breaks;
    const char* message;
  } bad[] = {
      {{0}, "The current break index (0) must not be less than the previous break index (0)."},
      {{5}, "Vertex break (5) exceeds the total number of points: (5)."},
      {{3, 2}, "The current break index (2) must not be less than the previous break index (3)."},
      {{-1}, "The current break index (-1) must not be less than the previous break index (0)."},
  };
  for (const auto& b : bad) {
    CAPTURE(b.message);
    const auto result = DecodeAndSplitPolyPolylineIntoLatLngAltPolylines(Records(five, b.breaks));
    CHECK(result.status().code() == StatusCode::kInvalidArgument);
    CHECK(result.status().message() == b.message);
  }
  // Having no points is an error of its own, not an empty list of polylines.
  CHECK(DecodeAndSplitPolyPolylineIntoLatLngAltPolylines(PolyPolyline()).status().message() ==
        "There is no vertex data to decode.");
}

}  // namespace
}  // namespace vuvizar::labeler
