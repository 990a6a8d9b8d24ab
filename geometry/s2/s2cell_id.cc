#include "geometry/s2/s2cell_id.h"

#include "corelib/base/call_once.h"
#include "geometry/s2/s2latlng.h"
#include "util/coding/coder.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

using KVTx_S2::internal::kInvertMask;
using KVTx_S2::internal::kSwapMask;

namespace KVTx_S2 {
namespace internal {

namespace {

constexpr int kLookupBits = 4;

uint16_t lookup_pos[1 << (2 * kLookupBits + 2)];
uint16_t lookup_ij[1 << (2 * kLookupBits + 2)];
KVTx_corex::once_flag lookup_once;

// Visits the 4^level sub-squares of a square in curve order, recording both mappings.
void InitLookupCell(int level, int i, int j, int orig_orientation, int pos, int orientation) {
  if (level == kLookupBits) {
    const int ij = (i << kLookupBits) + j;
    lookup_pos[(ij << 2) + orig_orientation] = static_cast<uint16_t>((pos << 2) + orientation);
    lookup_ij[(pos << 2) + orig_orientation] = static_cast<uint16_t>((ij << 2) + orientation);
    return;
  }
  ++level;
  i <<= 1;
  j <<= 1;
  pos <<= 2;
  const int* const r = kPosToIJ[orientation];
  for (int index = 0; index < 4; ++index) {
    InitLookupCell(level, i + (r[index] >> 1), j + (r[index] & 1), orig_orientation, pos + index,
                   orientation ^ kPosToOrientation[index]);
  }
}

void InitLookup() {
  for (int orientation = 0; orientation < 4; ++orientation) {
    InitLookupCell(0, 0, 0, orientation, 0, orientation);
  }
}

}  // namespace

const uint16_t* LookupPos() {
  KVTx_corex::call_once(lookup_once, InitLookup);
  return lookup_pos;
}

const uint16_t* LookupIJ() {
  KVTx_corex::call_once(lookup_once, InitLookup);
  return lookup_ij;
}

}  // namespace internal
}  // namespace KVTx_S2

namespace {

constexpr uint64_t kWrapOffset = uint64_t{KVTx_S2CellId::kNumFaces} << KVTx_S2CellId::kPosBits;
constexpr char kHexDigits[] = "0123456789abcdef";

KVTx_S2CellId FromFaceIJSame(int face, int i, int j, bool same_face) {
  return same_face ? KVTx_S2CellId::FromFaceIJ(face, i, j)
                   : KVTx_S2CellId::FromFaceIJWrap(face, i, j);
}

// The value of 1 to 16 hex digits taken as the leading digits of an id; false for anything
// else.
bool ParseTokenDigits(KVTx_corex::string_view token, uint64_t* id) {
  if (token.empty() || token.size() > 16) return false;
  uint64_t value = 0;
  for (const char c : token) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  *id = value << (4 * (16 - token.size()));
  return true;
}

}  // namespace

KVTx_S2CellId::KVTx_S2CellId(const S2Point& p) {
  double u, v;
  const int face = KVTx_S2::XYZtoFaceUV(p, &u, &v);
  *this =
      FromFaceIJ(face, KVTx_S2::STtoIJ(KVTx_S2::UVtoST(u)), KVTx_S2::STtoIJ(KVTx_S2::UVtoST(v)));
}

KVTx_S2CellId::KVTx_S2CellId(const KVTx_S2LatLng& ll) : KVTx_S2CellId(ll.ToPoint()) {}

int KVTx_S2CellId::level() const {
  return kMaxLevel - (std::countr_zero(id_) >> 1);
}

bool KVTx_S2CellId::is_valid() const {
  return face() < kNumFaces && (lsb() & uint64_t{0x1555555555555555}) != 0;
}

KVTx_S2CellId KVTx_S2CellId::parent(int level) const {
  const uint64_t new_lsb = lsb_for_level(level);
  return KVTx_S2CellId((id_ & (~new_lsb + 1)) | new_lsb);
}

KVTx_S2CellId KVTx_S2CellId::parent() const {
  const uint64_t new_lsb = lsb() << 2;
  return KVTx_S2CellId((id_ & (~new_lsb + 1)) | new_lsb);
}

KVTx_S2CellId KVTx_S2CellId::child_begin() const {
  const uint64_t old_lsb = lsb();
  return KVTx_S2CellId(id_ - old_lsb + (old_lsb >> 2));
}

KVTx_S2CellId KVTx_S2CellId::FromFaceIJ(int face, int i, int j) {
  const uint16_t* const lookup = KVTx_S2::internal::LookupPos();
  // The face's low bit starts the curve swapped on odd faces.
  uint64_t n = uint64_t{static_cast<unsigned>(face)} << (kPosBits - 1);
  uint64_t bits = static_cast<uint64_t>(face & kSwapMask);
  constexpr int kMask = (1 << 4) - 1;
  for (int k = 7; k >= 0; --k) {
    bits += static_cast<uint64_t>((i >> (k * 4)) & kMask) << (4 + 2);
    bits += static_cast<uint64_t>((j >> (k * 4)) & kMask) << 2;
    bits = lookup[bits];
    n |= (bits >> 2) << (k * 2 * 4);
    bits &= (kSwapMask | kInvertMask);
  }
  return KVTx_S2CellId(n * 2 + 1);
}

KVTx_S2CellId KVTx_S2CellId::FromFaceIJWrap(int face, int i, int j) {
  // A leaf just outside the face: clamp to one leaf beyond the edge, then map linearly (the
  // projection's distortion does not matter this close to the edge) onto the adjacent face.
  i = std::max(-1, std::min(kMaxSize, i));
  j = std::max(-1, std::min(kMaxSize, j));
  constexpr double kScale = 1.0 / kMaxSize;
  constexpr double kLimit = 1.0 + DBL_EPSILON;
  const double u = std::max(-kLimit, std::min(kLimit, kScale * (2.0 * (i - kMaxSize / 2) + 1)));
  const double v = std::max(-kLimit, std::min(kLimit, kScale * (2.0 * (j - kMaxSize / 2) + 1)));
  double nu, nv;
  const int new_face = KVTx_S2::XYZtoFaceUV(KVTx_S2::FaceUVtoXYZ(face, u, v), &nu, &nv);
  return FromFaceIJ(new_face, KVTx_S2::STtoIJ(0.5 * (nu + 1)), KVTx_S2::STtoIJ(0.5 * (nv + 1)));
}

int KVTx_S2CellId::ToFaceIJOrientation(int* pi, int* pj, int* orientation) const {
  const uint16_t* const lookup = KVTx_S2::internal::LookupIJ();
  int i = 0, j = 0;
  const int face = this->face();
  int bits = face & kSwapMask;
  for (int k = 7; k >= 0; --k) {
    // The top chunk holds the first two levels only.
    const int nbits = k == 7 ? kMaxLevel - 7 * 4 : 4;
    bits += static_cast<int>((id_ >> (k * 2 * 4 + 1)) & ((uint64_t{1} << (2 * nbits)) - 1)) << 2;
    bits = lookup[bits];
    i += (bits >> (4 + 2)) << (k * 4);
    j += ((bits >> 2) & ((1 << 4) - 1)) << (k * 4);
    bits &= (kSwapMask | kInvertMask);
  }
  *pi = i;
  *pj = j;
  if (orientation != nullptr) {
    // The decoding ran on through the marker bit; levels below the cell's own flip the swap
    // bit only when the marker sits at an odd level.
    if ((lsb() & uint64_t{0x1111111111111110}) != 0) bits ^= kSwapMask;
    *orientation = bits;
  }
  return face;
}

namespace {

// The cell centre's si and ti, in leaf half-steps.
int GetCenterSiTi(const KVTx_S2CellId& id, uint32_t* psi, uint32_t* pti) {
  int i, j;
  const int face = id.ToFaceIJOrientation(&i, &j, nullptr);
  // For a leaf the centre is half a leaf on; for a larger cell the decoded leaf touches the
  // centre, on the side that the low bit of i says.
  const int delta = id.is_leaf() ? 1 : ((i ^ static_cast<int>(id.id() >> 2)) & 1) != 0 ? 2 : 0;
  *psi = 2 * static_cast<uint32_t>(i) + static_cast<uint32_t>(delta);
  *pti = 2 * static_cast<uint32_t>(j) + static_cast<uint32_t>(delta);
  return face;
}

}  // namespace

S2Point KVTx_S2CellId::ToPointRaw() const {
  uint32_t si, ti;
  const int face = GetCenterSiTi(*this, &si, &ti);
  return KVTx_S2::FaceSiTitoXYZ(face, si, ti);
}

KVTx_S2LatLng KVTx_S2CellId::ToLatLng() const {
  return KVTx_S2LatLng(ToPointRaw());
}

R2Point KVTx_S2CellId::GetCenterST() const {
  uint32_t si, ti;
  GetCenterSiTi(*this, &si, &ti);
  return R2Point(KVTx_S2::SiTitoST(si), KVTx_S2::SiTitoST(ti));
}

R2Point KVTx_S2CellId::GetCenterUV() const {
  const R2Point st = GetCenterST();
  return R2Point(KVTx_S2::STtoUV(st.x()), KVTx_S2::STtoUV(st.y()));
}

KVTx_R2Rect KVTx_S2CellId::GetBoundST() const {
  const double size = GetSizeST(level());
  return KVTx_R2Rect::FromCenterSize(GetCenterST(), R2Point(size, size));
}

KVTx_R2Rect KVTx_S2CellId::IJLevelToBoundUV(const int ij[2], int level) {
  const int cell_size = GetSizeIJ(level);
  double lo[2], hi[2];
  for (int d = 0; d < 2; ++d) {
    const int ij_lo = ij[d] & -cell_size;
    const int64_t ij_hi = int64_t{ij_lo} + cell_size;
    lo[d] = KVTx_S2::STtoUV((1.0 / kMaxSize) * ij_lo);
    hi[d] = KVTx_S2::STtoUV((1.0 / kMaxSize) * static_cast<double>(ij_hi));
  }
  return KVTx_R2Rect(R1Interval(lo[0], hi[0]), R1Interval(lo[1], hi[1]));
}

KVTx_R2Rect KVTx_S2CellId::GetBoundUV() const {
  int ij[2];
  ToFaceIJOrientation(&ij[0], &ij[1], nullptr);
  return IJLevelToBoundUV(ij, level());
}

namespace {

// Moves the edge u = const of a face outward by the angle whose sine is sin_dist, measured at
// the worst point of the edge (|v| = max_v), and returns the new u. The edge lies in the plane
// through the origin at angle atan(u); a point (1, u, v) is sin(alpha) * sqrt(1 + u^2) /
// sqrt(1 + u^2 + v^2) away from that plane turned by alpha, so alpha follows, and the new edge
// is tan(atan(u) + alpha).
double ExpandEndpoint(double u, double max_v, double sin_dist) {
  const double sin_u_shift = sin_dist * std::sqrt((1 + u * u + max_v * max_v) / (1 + u * u));
  const double cos_u_shift = std::sqrt(1 - sin_u_shift * sin_u_shift);
  return (cos_u_shift * u + sin_u_shift) / (cos_u_shift - sin_u_shift * u);
}

}  // namespace

KVTx_R2Rect KVTx_S2CellId::ExpandedByDistanceUV(const KVTx_R2Rect& uv, KVTx_S1Angle distance) {
  const double u0 = uv.x().lo(), u1 = uv.x().hi(), v0 = uv.y().lo(), v1 = uv.y().hi();
  const double max_u = std::max(std::fabs(u0), std::fabs(u1));
  const double max_v = std::max(std::fabs(v0), std::fabs(v1));
  const double sin_dist = std::sin(distance.radians());
  return KVTx_R2Rect(
      R1Interval(ExpandEndpoint(u0, max_v, -sin_dist), ExpandEndpoint(u1, max_v, sin_dist)),
      R1Interval(ExpandEndpoint(v0, max_u, -sin_dist), ExpandEndpoint(v1, max_u, sin_dist)));
}

KVTx_S2CellId KVTx_S2CellId::advance(int64_t steps) const {
  if (steps == 0) return *this;
  const int step_shift = 2 * (kMaxLevel - level()) + 1;
  if (steps < 0) {
    const int64_t min_steps = -static_cast<int64_t>(id_ >> step_shift);
    if (steps < min_steps) steps = min_steps;
  } else {
    const int64_t max_steps = static_cast<int64_t>((kWrapOffset + lsb() - id_) >> step_shift);
    if (steps > max_steps) steps = max_steps;
  }
  return KVTx_S2CellId(id_ + (static_cast<uint64_t>(steps) << step_shift));
}

KVTx_S2CellId KVTx_S2CellId::advance_wrap(int64_t steps) const {
  if (steps == 0) return *this;
  const int step_shift = 2 * (kMaxLevel - level()) + 1;
  const int64_t step_wrap = static_cast<int64_t>(kWrapOffset >> step_shift);
  if (steps < 0) {
    const int64_t min_steps = -static_cast<int64_t>(id_ >> step_shift);
    if (steps < min_steps) {
      steps %= step_wrap;
      if (steps < min_steps) steps += step_wrap;
    }
  } else {
    const int64_t max_steps = static_cast<int64_t>((kWrapOffset - id_) >> step_shift);
    if (steps > max_steps) {
      steps %= step_wrap;
      if (steps > max_steps) steps -= step_wrap;
    }
  }
  return KVTx_S2CellId(id_ + (static_cast<uint64_t>(steps) << step_shift));
}

uint64_t KVTx_S2CellId::distance_from_begin() const {
  const int step_shift = 2 * (kMaxLevel - level()) + 1;
  return id_ >> step_shift;
}

KVTx_S2CellId KVTx_S2CellId::maximum_tile(KVTx_S2CellId limit) const {
  KVTx_S2CellId id = *this;
  const KVTx_S2CellId start = id.range_min();
  if (start >= limit.range_min()) return limit;
  if (id.range_max() >= limit) {
    // Too large: shrink. The first leaf lies below limit's, so this ends by the leaf level.
    do {
      id = id.child_begin();
    } while (id.range_max() >= limit);
    return id;
  }
  // Perhaps too small: grow while the parent keeps the first leaf and stays below limit.
  while (!id.is_face()) {
    const KVTx_S2CellId parent = id.parent();
    if (parent.range_min() != start || parent.range_max() >= limit) break;
    id = parent;
  }
  return id;
}

int KVTx_S2CellId::GetCommonAncestorLevel(KVTx_S2CellId other) const {
  // The highest bit in which the ids differ, but no lower than either marker bit.
  const uint64_t bits = std::max(id_ ^ other.id_, std::max(lsb(), other.lsb()));
  const int zeros = std::countl_zero(bits);
  if (zeros < kFaceBits) return -1;
  return (zeros - kFaceBits) >> 1;
}

void KVTx_S2CellId::GetEdgeNeighbors(KVTx_S2CellId neighbors[4]) const {
  int i, j;
  const int level = this->level();
  const int size = GetSizeIJ(level);
  const int face = ToFaceIJOrientation(&i, &j, nullptr);
  neighbors[0] = FromFaceIJSame(face, i, j - size, j - size >= 0).parent(level);
  neighbors[1] = FromFaceIJSame(face, i + size, j, i + size < kMaxSize).parent(level);
  neighbors[2] = FromFaceIJSame(face, i, j + size, j + size < kMaxSize).parent(level);
  neighbors[3] = FromFaceIJSame(face, i - size, j, i - size >= 0).parent(level);
}

void KVTx_S2CellId::AppendVertexNeighbors(int level, std::vector<KVTx_S2CellId>* output) const {
  int i, j;
  const int face = ToFaceIJOrientation(&i, &j, nullptr);
  // The next bit of i and j says which quadrant of the ancestor this cell lies in, and so which
  // vertex of the ancestor is nearest.
  const int halfsize = GetSizeIJ(level + 1);
  const int size = halfsize << 1;
  bool isame, jsame;
  int ioffset, joffset;
  if ((i & halfsize) != 0) {
    ioffset = size;
    isame = (i + size) < kMaxSize;
  } else {
    ioffset = -size;
    isame = (i - size) >= 0;
  }
  if ((j & halfsize) != 0) {
    joffset = size;
    jsame = (j + size) < kMaxSize;
  } else {
    joffset = -size;
    jsame = (j - size) >= 0;
  }
  output->push_back(parent(level));
  output->push_back(FromFaceIJSame(face, i + ioffset, j, isame).parent(level));
  output->push_back(FromFaceIJSame(face, i, j + joffset, jsame).parent(level));
  // Both edge neighbours off the face: a cube corner, where only three cells meet.
  if (isame || jsame) {
    output->push_back(FromFaceIJSame(face, i + ioffset, j + joffset, isame && jsame).parent(level));
  }
}

void KVTx_S2CellId::AppendAllNeighbors(int nbr_level, std::vector<KVTx_S2CellId>* output) const {
  int i, j;
  const int face = ToFaceIJOrientation(&i, &j, nullptr);
  // Start from the cell's lower-left leaf: the neighbour level may be finer than the cell's.
  const int size = GetSizeIJ(level());
  i &= -size;
  j &= -size;
  const int nbr_size = GetSizeIJ(nbr_level);
  // One pass over the rows and columns along the sides, corners included; the test is at the
  // end so that k never passes the last column (which could overflow near 2^30).
  for (int k = -nbr_size;; k += nbr_size) {
    bool same_face;
    if (k < 0) {
      same_face = (j + k >= 0);
    } else if (k >= size) {
      same_face = (j + k < kMaxSize);
    } else {
      same_face = true;
      output->push_back(FromFaceIJSame(face, i + k, j - nbr_size, j - size >= 0).parent(nbr_level));
      output->push_back(
          FromFaceIJSame(face, i + k, j + size, j + size < kMaxSize).parent(nbr_level));
    }
    output->push_back(
        FromFaceIJSame(face, i - nbr_size, j + k, same_face && i - size >= 0).parent(nbr_level));
    output->push_back(
        FromFaceIJSame(face, i + size, j + k, same_face && i + size < kMaxSize).parent(nbr_level));
    if (k >= size) break;
  }
}

std::string KVTx_S2CellId::ToToken() const {
  if (id_ == 0) return "X";
  const int digits = 16 - (std::countr_zero(id_) >> 2);
  std::string token(static_cast<size_t>(digits), '0');
  for (int d = 0; d < digits; ++d) token[d] = kHexDigits[(id_ >> (60 - 4 * d)) & 15];
  return token;
}

KVTx_S2CellId KVTx_S2CellId::FromToken(KVTx_corex::string_view token) {
  uint64_t id;
  return ParseTokenDigits(token, &id) ? KVTx_S2CellId(id) : None();
}

std::string KVTx_S2CellId::ToString() const {
  if (!is_valid()) {
    char text[32];
    std::snprintf(text, sizeof(text), "Invalid: %016llx", static_cast<unsigned long long>(id_));
    return text;
  }
  std::string out;
  out.push_back(static_cast<char>('0' + face()));
  out.push_back('/');
  for (int current = 1; current <= level(); ++current) {
    const int position = static_cast<int>((id_ >> (kPosBits - 2 * current)) & 3);
    out.push_back(static_cast<char>('0' + position));
  }
  return out;
}

KVTx_S2CellId KVTx_S2CellId::FromDebugString(KVTx_corex::string_view str) {
  // A face digit, "/", then up to 30 child positions.
  if (str.size() < 2 || str.size() > 2 + kMaxLevel) return None();
  if (str[0] < '0' || str[0] > '5' || str[1] != '/') return None();
  KVTx_S2CellId id = FromFace(str[0] - '0');
  for (size_t k = 2; k < str.size(); ++k) {
    const char c = str[k];
    if (c < '0' || c > '3') return None();
    // The child at position c: step from the first child by c times its size.
    const KVTx_S2CellId first = id.child_begin();
    id = KVTx_S2CellId(first.id() + static_cast<uint64_t>(c - '0') * (first.lsb() << 1));
  }
  return id;
}

void KVTx_S2CellId::Encode(KVTx_Encoder* encoder) const {
  encoder->Ensure(sizeof(uint64_t));
  encoder->put64(id_);
}

bool KVTx_S2CellId::Decode(Decoder* decoder) {
  uint64_t id;
  if (!decoder->get64(&id)) return false;
  id_ = id;
  return true;
}

std::ostream& operator<<(std::ostream& os, KVTx_S2CellId id) {
  return os << id.ToString();
}

bool CorexParseFlag(KVTx_corex::string_view text, KVTx_S2CellId* id, std::string* error) {
  *id = KVTx_S2CellId::FromToken(text);
  if (!id->is_valid()) {
    *error = "Error. Expected valid S2 token got: '" + std::string(text) + "'";
    return false;
  }
  return true;
}

std::string CorexUnparseFlag(KVTx_S2CellId id) {
  return id.ToToken();
}

void KVTx_S2CellId::Coder::Encode(KVTx_Encoder& encoder, const KVTx_S2CellId& value) const {
  const std::string token = value.ToToken();
  encoder.Ensure(token.size() + 1);
  encoder.putn(token.data(), token.size());
  encoder.put8(0);
}

bool KVTx_S2CellId::Coder::Decode(Decoder& decoder, KVTx_S2CellId& value, S2Error& error) const {
  // A token has at most 16 digits, so a NUL must come within 17 bytes.
  const size_t window = std::min<size_t>(decoder.avail(), 17);
  const void* const nul = std::memchr(decoder.ptr(), '\0', window);
  const size_t read = nul == nullptr
                          ? window
                          : static_cast<size_t>(static_cast<const char*>(nul) - decoder.ptr()) + 1;
  char bytes[17];
  decoder.getn(bytes, read);
  uint64_t id;
  const KVTx_corex::string_view token(bytes, nul == nullptr ? 0 : read - 1);
  if (nul != nullptr && token == "X") {
    value = KVTx_S2CellId::None();
    return true;
  }
  if (nul == nullptr || !ParseTokenDigits(token, &id)) {
    error = S2Error::DataLoss("Unknown decoding error");
    return false;
  }
  value = KVTx_S2CellId(id);
  return true;
}
