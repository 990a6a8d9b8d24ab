#pragma once

// Hierarchical cell identifiers on the six faces of a cube projected onto the unit sphere.
//
// An id is one 64-bit word: the face (0-5) in bits 63-61, then two bits per level from 1 to 30
// giving the child's position along a Hilbert curve over the face, then a 1 marker bit, then
// zeros. The level is 30 minus half the count of trailing zeros; leaf cells (level 30) are
// odd. Id 0 is the none cell. Sorting ids sorts cells along the curve, and the ids of a cell's
// descendants lie in [range_min(), range_max()].
//
// Values are plain copies, safe to share. Text and binary decoders take outside input and
// report bad input as the none cell or a false result, never by ending the process.

#include "corelib/strings/string_view.h"
#include "geometry/s2/r2rect.h"
#include "geometry/s2/s1angle.h"
#include "geometry/s2/s2coder.h"
#include "geometry/s2/s2coords.h"
#include "geometry/s2/s2point.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

class Decoder;
class KVTx_Encoder;
class KVTx_S2LatLng;

class KVTx_S2CellId {
 public:
  class Coder;

  static constexpr int kFaceBits = 3;
  static constexpr int kNumFaces = 6;
  static constexpr int kMaxLevel = KVTx_S2::kMaxCellLevel;
  static constexpr int kPosBits = 2 * kMaxLevel + 1;
  static constexpr int kMaxSize = 1 << kMaxLevel;

  constexpr KVTx_S2CellId() : id_(0) {}
  explicit constexpr KVTx_S2CellId(uint64_t id) : id_(id) {}
  // The leaf cell containing the point or lat-lng.
  explicit KVTx_S2CellId(const S2Point& p);
  explicit KVTx_S2CellId(const KVTx_S2LatLng& ll);

  static constexpr KVTx_S2CellId None() { return KVTx_S2CellId(); }
  // The face cell.
  static KVTx_S2CellId FromFace(int face) {
    return KVTx_S2CellId((uint64_t{static_cast<unsigned>(face)} << kPosBits) + lsb_for_level(0));
  }
  // The leaf cell at leaf coordinates (i, j) of a face, each in [0, 2^30).
  static KVTx_S2CellId FromFaceIJ(int face, int i, int j);
  // The same for (i, j) up to one leaf outside the face: the leaf on the adjacent face that
  // the point just beyond the edge projects into.
  static KVTx_S2CellId FromFaceIJWrap(int face, int i, int j);

  constexpr uint64_t id() const { return id_; }
  int face() const { return static_cast<int>(id_ >> kPosBits); }
  // The position along the curve within the face.
  uint64_t pos() const { return id_ & (~uint64_t{0} >> kFaceBits); }
  int level() const;
  bool is_valid() const;
  bool is_leaf() const { return (id_ & 1) != 0; }
  bool is_face() const { return (id_ & (lsb_for_level(0) - 1)) == 0; }
  uint64_t lsb() const { return id_ & (~id_ + 1); }
  static constexpr uint64_t lsb_for_level(int level) {
    return uint64_t{1} << (2 * (kMaxLevel - level));
  }
  // Leaf coordinates along one side of a cell of `level`.
  static int GetSizeIJ(int level) { return 1 << (kMaxLevel - level); }
  static double GetSizeST(int level) { return KVTx_S2::SiTitoST(2u << (kMaxLevel - level)); }

  // The ancestor at `level` (at most this cell's level), and the first child.
  KVTx_S2CellId parent(int level) const;
  KVTx_S2CellId parent() const;
  KVTx_S2CellId child_begin() const;
  // The first and last leaf descendants.
  KVTx_S2CellId range_min() const { return KVTx_S2CellId(id_ - (lsb() - 1)); }
  KVTx_S2CellId range_max() const { return KVTx_S2CellId(id_ + (lsb() - 1)); }

  // The face, and the leaf coordinates and curve orientation of a leaf at (or, for a larger
  // cell, next to) its centre; `orientation` may be null.
  int ToFaceIJOrientation(int* pi, int* pj, int* orientation) const;
  // The centre as a point (not unit length) and as a lat-lng.
  S2Point ToPointRaw() const;
  S2Point ToPoint() const { return ToPointRaw().Normalize(); }
  KVTx_S2LatLng ToLatLng() const;
  // The centre and bounds in (s, t) and (u, v) coordinates of its face.
  R2Point GetCenterST() const;
  R2Point GetCenterUV() const;
  KVTx_R2Rect GetBoundST() const;
  KVTx_R2Rect GetBoundUV() const;
  // The (u, v) bound of the cell of `level` containing leaf (ij[0], ij[1]).
  static KVTx_R2Rect IJLevelToBoundUV(const int ij[2], int level);
  // `uv` widened so that it contains every point of the sphere within `distance` of it.
  static KVTx_R2Rect ExpandedByDistanceUV(const KVTx_R2Rect& uv, KVTx_S1Angle distance);

  // Moves `steps` cells of the same level along the curve, clamped to the cells of that level
  // (the far end being the position just past the last one).
  KVTx_S2CellId advance(int64_t steps) const;
  // The same modulo the cells of the level, wrapping from face 5 to face 0 and back.
  KVTx_S2CellId advance_wrap(int64_t steps) const;
  // Cells of this level from the first one of face 0 to this one.
  uint64_t distance_from_begin() const;
  // The largest cell with the same first leaf whose leaves all lie below `limit`, or `limit`
  // when this cell's first leaf is not below limit's.
  KVTx_S2CellId maximum_tile(KVTx_S2CellId limit) const;
  // The level of the smallest cell containing both, or -1 when they lie on different faces.
  int GetCommonAncestorLevel(KVTx_S2CellId other) const;

  // The four cells of this level across the edges: below, right, above, left.
  void GetEdgeNeighbors(KVTx_S2CellId neighbors[4]) const;
  // For a level coarser than this cell's: the cells of that level meeting at the vertex of the
  // ancestor nearest this cell (three at a cube corner, else four).
  void AppendVertexNeighbors(int level, std::vector<KVTx_S2CellId>* output) const;
  // The cells of `nbr_level` (not coarser than this cell's) that touch it along an edge or at a
  // corner.
  void AppendAllNeighbors(int nbr_level, std::vector<KVTx_S2CellId>* output) const;

  // Lower-case hexadecimal without trailing zeros ("X" for the none cell), and back: 1 to 16
  // hex digits in either case; anything else gives the none cell.
  std::string ToToken() const;
  static KVTx_S2CellId FromToken(KVTx_corex::string_view token);
  // "f/ddd..." (face, then one child position 0-3 per level), or "Invalid: " and 16 hex
  // digits; and back from the first form (anything else gives the none cell).
  std::string ToString() const;
  static KVTx_S2CellId FromDebugString(KVTx_corex::string_view str);

  // The id as 8 little-endian bytes; Decode returns false and consumes nothing when fewer
  // remain.
  void Encode(KVTx_Encoder* encoder) const;
  bool Decode(Decoder* decoder);

  friend constexpr bool operator==(KVTx_S2CellId a, KVTx_S2CellId b) = default;
  friend constexpr auto operator<=>(KVTx_S2CellId a, KVTx_S2CellId b) { return a.id_ <=> b.id_; }

 private:
  uint64_t id_;
};

std::ostream& operator<<(std::ostream& os, KVTx_S2CellId id);

// Flag values: a token that must name a valid cell.
bool CorexParseFlag(KVTx_corex::string_view text, KVTx_S2CellId* id, std::string* error);
std::string CorexUnparseFlag(KVTx_S2CellId id);

// The token followed by a NUL byte.
class KVTx_S2CellId::Coder : public s2coding::KVTx_S2Coder<KVTx_S2CellId> {
 public:
  void Encode(KVTx_Encoder& encoder, const KVTx_S2CellId& value) const override;
  // Reads at most 17 bytes up to and including the first NUL; fails with DataLoss when there
  // is none or the token is not hexadecimal or "X".
  bool Decode(Decoder& decoder, KVTx_S2CellId& value, S2Error& error) const override;
};

namespace KVTx_S2 {
namespace internal {

// lookup_pos[(i << 6) + (j << 2) + orientation]: the 8-bit curve position of the 4-level
// sub-square at 4-bit coordinates (i, j), shifted left 2, plus the orientation after it.
// lookup_ij[(position << 2) + orientation]: the reverse. Built once, on first use.
const uint16_t* LookupPos();
const uint16_t* LookupIJ();

}  // namespace internal
}  // namespace KVTx_S2
