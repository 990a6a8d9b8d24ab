/*
 * Exercises the cell id operations with doctest, mixing hand-computed ids with randomly drawn
 * cells. Two helpers feed the random cases: one draws a cell of a given level by taking a leaf's
 * ancestor, the other turns the edge neighbour array into a set for membership checks. The
 * expected values lean on relations between methods, such as encode then decode, step forward then
 * back, or neighbour of a neighbour, so a fault in one method can surface in the test of another.
 * Generators are local to their test case and have fixed seeds, so a failing draw comes back on
 * the next run.
 */
#include "geometry/s2/s2cell_id.h"
#include "geometry/s2/s2latlng.h"
#include "util/coding/coder.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <vector>

namespace {

constexpr int kMaxSize = KVTx_S2CellId::kMaxSize;

// Level must lie in 0 to 30, since a leaf is drawn first and parent() can only go up from it.
// Face, i and j are drawn in separate statements, which fixes the order in which the generator is
// consumed and so keeps the cells reproducible.
KVTx_S2CellId RandomCell(std::mt19937_64& rng, int level) {
  const int face = static_cast<int>(rng() % 6);
  const int i = static_cast<int>(rng() % kMaxSize);
  const int j = static_cast<int>(rng() % kMaxSize);
  return KVTx_S2CellId::FromFaceIJ(face, i, j).parent(level);
}

// Returning a set drops the below, right, above, left order and merges duplicates, so a size of 4
// proves that the neighbours are distinct.
std::set<uint64_t> EdgeNeighbors(KVTx_S2CellId id) {
  KVTx_S2CellId n[4];
  id.GetEdgeNeighbors(n);
  return {n[0].id(), n[1].id(), n[2].id(), n[3].id()};
}

TEST_CASE("face cells, tokens and debug strings") {
  // A face id is (2 * face + 1) << 60, the marker bit sitting just under the three face bits, so
  // one hex digit is left once trailing zeros go: face 5 gives 11, which is b.
  const char* const tokens[6] = {"1", "3", "5", "7", "9", "b"};
  for (int face = 0; face < 6; ++face) {
    const KVTx_S2CellId id = KVTx_S2CellId::FromFace(face);
    CHECK(id.ToToken() == tokens[face]);
    CHECK(KVTx_S2CellId::FromToken(tokens[face]) == id);
    CHECK(id.ToString() == std::to_string(face) + "/");
    CHECK(KVTx_S2CellId::FromDebugString(id.ToString()) == id);
    CHECK(id.level() == 0);
    CHECK(id.is_valid());
  }
  CHECK(KVTx_S2CellId::None().ToToken() == "X");
  // The leaf at the centre of face 0: position 2 at level 1, then 0 down to the leaf.
  const KVTx_S2CellId center = KVTx_S2CellId::FromFaceIJ(0, 1 << 29, 1 << 29);
  CHECK(center.id() == 0x1000000000000001ull);
  CHECK(center.ToToken() == "1000000000000001");
  CHECK(center.ToString() == "0/2" + std::string(29, '0'));
  CHECK(KVTx_S2CellId(S2Point(1, 0, 0)) == center);
  CHECK(KVTx_S2CellId(KVTx_S2LatLng::FromDegrees(0, 0)) == center);
  // Position 0 at each level leaves only the leaf's marker bit, hence id 1.
  CHECK(KVTx_S2CellId::FromFaceIJ(0, 0, 0).id() == 1);
  std::ostringstream os;
  os << KVTx_S2CellId::FromDebugString("3/012");
  CHECK(os.str() == "3/012");
}

TEST_CASE("malformed tokens, debug strings and flag values give the none cell") {
  // X is the none cell's own token but not a hex digit, so here it reaches the none cell through
  // the same failure path as the malformed ones.
  for (const char* token : {"", "X", "x1", "1g", "12345678901234567", " 1"}) {
    CAPTURE(token);
    CHECK(KVTx_S2CellId::FromToken(token) == KVTx_S2CellId::None());
  }
  // Digits are the leading ones of the id: five of them are shifted left by 4 * (16 - 5) = 44
  // bits, and upper case is accepted.
  CHECK(KVTx_S2CellId::FromToken("89C25") == KVTx_S2CellId(0x89c2500000000000ull));
  for (const char* text : {"", "0", "6/", "0-", "0/4", "1/0000000000000000000000000000000"}) {
    CAPTURE(text);
    CHECK(KVTx_S2CellId::FromDebugString(text) == KVTx_S2CellId::None());
  }
  CHECK(KVTx_S2CellId::FromDebugString("1/" + std::string(30, '3')).is_leaf());
  // A lowest set bit at an odd position is no cell.
  CHECK(KVTx_S2CellId(2).ToString() == "Invalid: 0000000000000002");
  CHECK(!KVTx_S2CellId(0xc000000000000000ull | 1).is_valid());  // face 6

  KVTx_S2CellId id;
  std::string error;
  // Stricter than FromToken: the none cell has no marker bit, so is_valid() rejects it and the
  // flag fails with a message.
  CHECK(!CorexParseFlag("X", &id, &error));
  CHECK(error == "Error. Expected valid S2 token got: 'X'");
  CHECK(CorexParseFlag("3", &id, &error));
  CHECK(id == KVTx_S2CellId::FromFace(1));
  CHECK(CorexUnparseFlag(id) == "3");
}

TEST_CASE("leaf coordinates round-trip through cells") {
  std::mt19937_64 rng(7);
  for (int n = 0; n < 2000; ++n) {
    const int face = static_cast<int>(rng() % 6);
    // The first four rounds use the corners of the face, (0, 0), (max, 0), (0, max) and (max,
    // max), where an off-by-one in the coordinates would show; later rounds draw at random.
    const int i = n < 4 ? (n & 1) * (kMaxSize - 1) : static_cast<int>(rng() % kMaxSize);
    const int j = n < 4 ? (n >> 1) * (kMaxSize - 1) : static_cast<int>(rng() % kMaxSize);
    const KVTx_S2CellId id = KVTx_S2CellId::FromFaceIJ(face, i, j);
    REQUIRE(id.is_leaf());
    REQUIRE(id.is_valid());
    int ri, rj;
    CHECK(id.ToFaceIJOrientation(&ri, &rj, nullptr) == face);
    CHECK(ri == i);
    CHECK(rj == j);
    // The leaf's centre maps back to the leaf, and is the exact centre of a level-30 cell.
    CHECK(KVTx_S2CellId(id.ToPoint()) == id);
    int f;
    uint32_t si, ti;
    CHECK(KVTx_S2::XYZtoFaceSiTi(id.ToPoint(), &f, &si, &ti) == 30);
    const KVTx_S2CellId cell = id.parent(static_cast<int>(rng() % 31));
    CHECK(KVTx_S2::XYZtoFaceSiTi(cell.ToPoint(), &f, &si, &ti) == cell.level());
    CHECK(cell.range_min() <= id);
    CHECK(id <= cell.range_max());
  }
  int f;
  uint32_t si, ti;
  // A point that is no cell's centre yields -1 instead of a level.
  CHECK(KVTx_S2::XYZtoFaceSiTi(S2Point(1, 0.3, 0.2).Normalize(), &f, &si, &ti) == -1);
}

TEST_CASE("consecutive cells along the curve share an edge, across faces too") {
  for (int level : {1, 3}) {
    CAPTURE(level);
    // The first leaf of face 0 lifted to the wanted level gives the first cell of that level on
    // the whole curve.
    const KVTx_S2CellId begin = KVTx_S2CellId::FromFace(0).parent(0).range_min().parent(level);
    KVTx_S2CellId id = begin;
    int count = 0;
    for (;; ++count) {
      const KVTx_S2CellId next = id.advance_wrap(1);
      CHECK_MESSAGE(EdgeNeighbors(id).count(next.id()) == 1, id << " then " << next);
      id = next;
      if (id == begin) break;
    }
    // The last step breaks out before count is incremented, hence the + 1. The loop must visit 6 *
    // 4^level cells: 24 at level 1 and 384 at level 3.
    CHECK(count + 1 == 6 << (2 * level));
  }
}

TEST_CASE("edge neighbours cross faces and are mutual") {
  KVTx_S2CellId n[4];
  KVTx_S2CellId::FromFace(0).GetEdgeNeighbors(n);
  CHECK(n[0] == KVTx_S2CellId::FromFace(5));  // below
  CHECK(n[1] == KVTx_S2CellId::FromFace(1));  // right
  CHECK(n[2] == KVTx_S2CellId::FromFace(2));  // above
  CHECK(n[3] == KVTx_S2CellId::FromFace(4));  // left
  std::mt19937_64 rng(3);
  for (int k = 0; k < 500; ++k) {
    const KVTx_S2CellId id = RandomCell(rng, static_cast<int>(rng() % 31));
    const std::set<uint64_t> neighbors = EdgeNeighbors(id);
    CHECK(neighbors.size() == 4);
    for (uint64_t nb : neighbors) {
      CHECK(KVTx_S2CellId(nb).level() == id.level());
      CHECK_MESSAGE(EdgeNeighbors(KVTx_S2CellId(nb)).count(id.id()) == 1,
                    id << " and " << KVTx_S2CellId(nb));
    }
  }
}

TEST_CASE("vertex and all neighbours") {
  // A face corner leaf: the face's own corner is a cube vertex where three faces meet.
  std::vector<KVTx_S2CellId> corner;
  // Leaf (0, 0) makes both offsets point off the face, so the diagonal fourth cell is not
  // appended.
  KVTx_S2CellId::FromFaceIJ(0, 0, 0).AppendVertexNeighbors(0, &corner);
  CHECK(corner.size() == 3);
  CHECK(std::set<KVTx_S2CellId>(corner.begin(), corner.end()).size() == 3);

  std::mt19937_64 rng(5);
  for (int k = 0; k < 200; ++k) {
    // Levels 2 to 21 leave room for the level - 1 and level + 1 calls below.
    const int level = 2 + static_cast<int>(rng() % 20);
    const KVTx_S2CellId id = RandomCell(rng, level);
    std::vector<KVTx_S2CellId> vertex;
    id.AppendVertexNeighbors(level - 1, &vertex);
    CHECK(vertex[0] == id.parent(level - 1));
    CHECK(std::set<KVTx_S2CellId>(vertex.begin(), vertex.end()).size() == vertex.size());

    std::vector<KVTx_S2CellId> all;
    id.AppendAllNeighbors(level, &all);
    const std::set<KVTx_S2CellId> all_set(all.begin(), all.end());
    for (uint64_t nb : EdgeNeighbors(id)) CHECK(all_set.count(KVTx_S2CellId(nb)) == 1);
    CHECK(all_set.count(id) == 0);
    // Eight around an interior cell; a cube corner leaves seven distinct ones.
    CHECK(all_set.size() >= 7);
    // At equal level the loop runs k = -size, 0, size and appends 2 + 4 + 2 cells. At a cube
    // corner two of these coincide, so the list still has eight entries while the set has seven.
    CHECK(all.size() == 8);

    // One level finer: every neighbour touches the cell, so it lies in one of the coarse
    // neighbours.
    std::vector<KVTx_S2CellId> finer;
    id.AppendAllNeighbors(level + 1, &finer);
    // With half-size neighbours k takes four values, two of them along the side: 2 + 4 + 4 + 2 =
    // 12.
    CHECK(finer.size() == 12);
    for (KVTx_S2CellId f : finer) CHECK(all_set.count(f.parent(level)) == 1);
  }
}

TEST_CASE("walking the curve") {
  const KVTx_S2CellId f0 = KVTx_S2CellId::FromFace(0), f5 = KVTx_S2CellId::FromFace(5);
  CHECK(f0.advance(1) == KVTx_S2CellId::FromFace(1));
  CHECK(f0.advance(-1) == f0);                                    // clamped at the first cell
  // Only one step is left from face 5 to the end position, so 3 is clamped to 1, and one step adds
  // twice the marker bit.
  CHECK(f5.advance(3) == KVTx_S2CellId(f5.id() + 2 * f5.lsb()));  // just past the last one
  CHECK(f5.advance_wrap(1) == f0);
  CHECK(f0.advance_wrap(-1) == f5);
  // -13 % 6 is -1 in C++; that is still before the first cell, so 6 is added and the walk goes 5
  // steps forward to face 5.
  CHECK(f0.advance_wrap(-13) == f5);
  CHECK(KVTx_S2CellId::FromFace(3).distance_from_begin() == 3);
  const KVTx_S2CellId leaf = KVTx_S2CellId::FromFaceIJ(2, 5, 7);
  CHECK(leaf.advance(1000).distance_from_begin() == leaf.distance_from_begin() + 1000);
  CHECK(leaf.advance(-1000).advance(1000) == leaf);

  // The largest tile from a first leaf up to a limit.
  const KVTx_S2CellId first_leaf = f0.range_min();
  CHECK(first_leaf.maximum_tile(KVTx_S2CellId::FromFace(1).range_min()) == f0);
  // Siblings lie two marker bits apart, so this is the child at position 1.
  const KVTx_S2CellId second_child =
      KVTx_S2CellId(f0.child_begin().id() + 2 * f0.child_begin().lsb());
  // Growing stops at the first child, because the range of f0 would reach past the limit; the next
  // check arrives at the same tile by shrinking from f0.
  CHECK(first_leaf.maximum_tile(second_child.range_min()) == f0.child_begin());
  CHECK(f0.maximum_tile(second_child.range_min()) == f0.child_begin());
  CHECK(second_child.maximum_tile(f0.range_min()) == f0.range_min());

  CHECK(leaf.GetCommonAncestorLevel(leaf) == 30);
  // The coarser cell's marker, bit 36, decides: 27 leading zeros less 3 face bits, halved, is 12.
  CHECK(leaf.GetCommonAncestorLevel(leaf.parent(12)) == 12);
  CHECK(leaf.parent(12).GetCommonAncestorLevel(leaf) == 12);
  CHECK(leaf.GetCommonAncestorLevel(KVTx_S2CellId::FromFace(2)) == 0);
  CHECK(leaf.GetCommonAncestorLevel(KVTx_S2CellId::FromFace(3)) == -1);
}

TEST_CASE("centres and bounds") {
  const KVTx_S2CellId f0 = KVTx_S2CellId::FromFace(0);
  CHECK(f0.GetCenterST() == R2Point(0.5, 0.5));
  CHECK(f0.GetCenterUV() == R2Point(0, 0));
  CHECK(f0.ToPointRaw() == S2Point(1, 0, 0));
  CHECK(f0.GetBoundST() == KVTx_R2Rect(R2Point(0, 0), R2Point(1, 1)));
  CHECK(f0.GetBoundUV() == KVTx_R2Rect(R2Point(-1, -1), R2Point(1, 1)));
  std::mt19937_64 rng(9);
  for (int k = 0; k < 300; ++k) {
    const KVTx_S2CellId id = RandomCell(rng, static_cast<int>(rng() % 31));
    const KVTx_R2Rect uv = id.GetBoundUV();
    CHECK(uv.Contains(id.GetCenterUV()));
    const KVTx_R2Rect st = id.GetBoundST();
    // Exact comparison works because the centre and size are multiples of 2^-31 within [0, 1],
    // which doubles hold without rounding.
    CHECK(st.GetSize().x() == KVTx_S2CellId::GetSizeST(id.level()));
    CHECK(st.Contains(id.GetCenterST()));
    // Children tile the parent.
    if (!id.is_leaf()) CHECK(uv.Contains(id.child_begin().GetBoundUV()));
  }
  const KVTx_S2LatLng ll = KVTx_S2CellId::FromFace(2).ToLatLng();
  // Face 2 is centred on the north pole, where longitude carries no meaning, so only latitude is
  // checked.
  CHECK(ll.lat().degrees() == doctest::Approx(90));
}

TEST_CASE("a rectangle widened by a distance holds the points that close to it") {
  const KVTx_R2Rect rect(R2Point(-0.5, -0.2), R2Point(0.4, 0.3));
  const double d = 0.01;
  const KVTx_R2Rect wide = KVTx_S2CellId::ExpandedByDistanceUV(rect, KVTx_S1Angle::Radians(d));
  CHECK(wide.Contains(rect));
  // Turning an edge point about the v axis (or the u axis) by just under d stays inside.
  const double u_out = std::tan(std::atan(0.4) + 0.999 * d);
  const double u_in = std::tan(std::atan(-0.5) - 0.999 * d);
  CHECK(wide.Contains(R2Point(u_out, 0.3)));
  CHECK(wide.Contains(R2Point(u_in, -0.2)));
  // And it is not much wider than needed.
  CHECK(wide.x().hi() < std::tan(std::atan(0.4) + 2 * d));
  const KVTx_R2Rect same = KVTx_S2CellId::ExpandedByDistanceUV(rect, KVTx_S1Angle::Radians(0));
  CHECK(same.x().hi() == doctest::Approx(0.4));
}

TEST_CASE("binary encodings") {
  const KVTx_S2CellId id = KVTx_S2CellId::FromFaceIJ(4, 12345, 678);
  KVTx_Encoder e;
  id.Encode(&e);
  CHECK(e.length() == 8);
  Decoder d(e.base(), e.length());
  KVTx_S2CellId back;
  CHECK(back.Decode(&d));
  CHECK(back == id);
  Decoder short_input(e.base(), 7);
  CHECK(!back.Decode(&short_input));
  // A failed read must leave the position alone, so a caller can still see the seven bytes.
  CHECK(short_input.pos() == 0);

  const KVTx_S2CellId::Coder coder;
  KVTx_Encoder tokens;
  coder.Encode(tokens, id);
  coder.Encode(tokens, KVTx_S2CellId::None());
  // Built from std::string and an explicit length, since a C string comparison would stop at the
  // first NUL.
  CHECK(std::string(tokens.base(), tokens.length()) == id.ToToken() + '\0' + "X" + '\0');
  Decoder td(tokens.base(), tokens.length());
  S2Error error;
  CHECK(coder.Decode(td, back, error));
  CHECK(back == id);
  CHECK(coder.Decode(td, back, error));
  CHECK(back == KVTx_S2CellId::None());
  CHECK(td.avail() == 0);

  // Unlike the fixed-width decoder, the token decoder does consume input when it fails, so each
  // case records how many bytes must be gone.
  struct Bad {
    std::string bytes;
    size_t consumed;
  };
  // In order: no NUL at all, non-hex digits, a NUL only at byte 18, outside the 17-byte window and
  // therefore left unread, and an empty token. The explicit lengths keep the embedded NULs in the
  // strings.
  for (const Bad& bad : {Bad{"89c", 3}, Bad{std::string("zz\0", 3), 3},
                         Bad{std::string(17, '1') + '\0', 17}, Bad{std::string("\0", 1), 1}}) {
    Decoder bd(bad.bytes.data(), bad.bytes.size());
    S2Error err;
    CHECK(!coder.Decode(bd, back, err));
    CHECK(err.code() == S2Error::DATA_LOSS);
    CHECK(err.text() == "Unknown decoding error");
    CHECK(bd.pos() == bad.consumed);
  }
}

}  // namespace
