#include "geometry/s2/s2coords.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace KVTx_S2 {

namespace {

// The u, v and normal axes of each face.
constexpr double kFaceUVWAxes[6][3][3] = {
    {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
    {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}},
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}};

S2Point Axis(int face, int axis) {
  const double* a = kFaceUVWAxes[face][axis];
  return S2Point(a[0], a[1], a[2]);
}

}  // namespace

double UVtoST(double u) {
  if (u >= 0) return 0.5 * std::sqrt(1 + 3 * u);
  return 1 - 0.5 * std::sqrt(1 - 3 * u);
}

double STtoUV(double s) {
  if (s >= 0.5) return (1.0 / 3) * (4 * s * s - 1);
  return (1.0 / 3) * (1 - 4 * (1 - s) * (1 - s));
}

int STtoIJ(double s) {
  // Clamp before the conversion: a NaN or a huge s must not reach the integer cast.
  const double scaled = std::floor(kLimitIJ * s);
  if (!(scaled >= 0)) return 0;
  if (scaled >= kLimitIJ - 1) return kLimitIJ - 1;
  return static_cast<int>(scaled);
}

double SiTitoST(uint32_t si) {
  return (1.0 / kMaxSiTi) * si;
}

uint32_t STtoSiTi(double s) {
  return static_cast<uint32_t>(std::lround(s * kMaxSiTi));
}

S2Point FaceUVtoXYZ(int face, double u, double v) {
  switch (face) {
  case 0:
    return S2Point(1, u, v);
  case 1:
    return S2Point(-u, 1, v);
  case 2:
    return S2Point(-u, -v, 1);
  case 3:
    return S2Point(-1, -v, -u);
  case 4:
    return S2Point(v, -1, -u);
  default:
    return S2Point(v, u, -1);
  }
}

int GetFace(const S2Point& p) {
  const int axis = p.LargestAbsComponent();
  return p[axis] < 0 ? axis + 3 : axis;
}

void ValidFaceXYZtoUV(int face, const S2Point& p, double* pu, double* pv) {
  switch (face) {
  case 0:
    *pu = p.y() / p.x();
    *pv = p.z() / p.x();
    break;
  case 1:
    *pu = -p.x() / p.y();
    *pv = p.z() / p.y();
    break;
  case 2:
    *pu = -p.x() / p.z();
    *pv = -p.y() / p.z();
    break;
  case 3:
    *pu = p.z() / p.x();
    *pv = p.y() / p.x();
    break;
  case 4:
    *pu = p.z() / p.y();
    *pv = -p.x() / p.y();
    break;
  default:
    *pu = -p.y() / p.z();
    *pv = -p.x() / p.z();
    break;
  }
}

int XYZtoFaceUV(const S2Point& p, double* pu, double* pv) {
  const int face = GetFace(p);
  ValidFaceXYZtoUV(face, p, pu, pv);
  return face;
}

S2Point FaceXYZtoUVW(int face, const S2Point& p) {
  return S2Point(p.DotProd(GetUAxis(face)), p.DotProd(GetVAxis(face)), p.DotProd(GetNorm(face)));
}

S2Point GetUAxis(int face) {
  return Axis(face, 0);
}
S2Point GetVAxis(int face) {
  return Axis(face, 1);
}
S2Point GetNorm(int face) {
  return Axis(face, 2);
}

int XYZtoFaceSiTi(const S2Point& p, int* face, uint32_t* si, uint32_t* ti) {
  double u, v;
  *face = XYZtoFaceUV(p, &u, &v);
  *si = STtoSiTi(UVtoST(u));
  *ti = STtoSiTi(UVtoST(v));
  // Centres of level-k cells are odd multiples of 2^(30 - k); the values 0 and kMaxSiTi are
  // face edges, never centres, and come out as level -1 here.
  const int level = kMaxCellLevel - std::countr_zero(*si | kMaxSiTi);
  if (level < 0 || level != kMaxCellLevel - std::countr_zero(*ti | kMaxSiTi)) return -1;
  // The centre is rebuilt exactly as the cell computes it, so the comparison can be exact.
  const S2Point center = FaceSiTitoXYZ(*face, *si, *ti).Normalize();
  return p == center ? level : -1;
}

S2Point FaceSiTitoXYZ(int face, uint32_t si, uint32_t ti) {
  return FaceUVtoXYZ(face, STtoUV(SiTitoST(si)), STtoUV(SiTitoST(ti)));
}

}  // namespace KVTx_S2
