#pragma once

// The cube-face projection under cell identifiers. A point of space lies on one of six cube
// faces (the axis of its largest coordinate, plus 3 when that coordinate is negative), where it
// has face coordinates (u, v) in [-1, 1]. A quadratic projection maps u to s in [0, 1] so that
// cells of one level have nearly equal areas; leaf coordinates i, j in [0, 2^30) cut s and t
// into the 2^30 leaf cells of a face, and si, ti in [0, 2^31] name leaf boundaries and centres.
//
// All functions are pure.

#include "geometry/s2/s2point.h"

#include <cstdint>

namespace KVTx_S2 {

inline constexpr int kMaxCellLevel = 30;
// Leaf cells along one side of a face.
inline constexpr int kLimitIJ = 1 << kMaxCellLevel;
// The largest si or ti (leaf boundaries and centres are half-leaf steps).
inline constexpr uint32_t kMaxSiTi = 1u << (kMaxCellLevel + 1);

// u in [-1, 1] to s in [0, 1] and back (quadratic).
double UVtoST(double u);
double STtoUV(double s);
// s to the leaf coordinate that contains it, clamped to [0, 2^30).
int STtoIJ(double s);
double SiTitoST(uint32_t si);
// s to the nearest si.
uint32_t STtoSiTi(double s);

// The point (not unit length) of face coordinates (u, v) on a face.
S2Point FaceUVtoXYZ(int face, double u, double v);
// The face of `p` and its coordinates there.
int GetFace(const S2Point& p);
int XYZtoFaceUV(const S2Point& p, double* pu, double* pv);
// The coordinates of `p` projected onto `face` (which need not be p's own face); p must not be
// parallel to that face's plane.
void ValidFaceXYZtoUV(int face, const S2Point& p, double* pu, double* pv);

// `p` in the frame of `face`: its components along the face's u axis, v axis and normal.
S2Point FaceXYZtoUVW(int face, const S2Point& p);
S2Point GetUAxis(int face);
S2Point GetVAxis(int face);
S2Point GetNorm(int face);

// The face, si and ti of `p`, and the level of the cell whose centre `p` exactly is, or -1.
int XYZtoFaceSiTi(const S2Point& p, int* face, uint32_t* si, uint32_t* ti);
// The point (not unit length) of (face, si, ti).
S2Point FaceSiTitoXYZ(int face, uint32_t si, uint32_t ti);

namespace internal {

// Orientation bits of a Hilbert-curve square.
inline constexpr int kSwapMask = 1;
inline constexpr int kInvertMask = 2;

// For each orientation, the (i, j) of each position as 2i + j, and the inverse.
inline constexpr int kPosToIJ[4][4] = {{0, 1, 3, 2}, {0, 2, 3, 1}, {3, 2, 0, 1}, {3, 1, 0, 2}};
inline constexpr int kIJtoPos[4][4] = {{0, 1, 3, 2}, {0, 3, 1, 2}, {2, 3, 1, 0}, {2, 1, 3, 0}};
// The orientation change of the sub-square at each position.
inline constexpr int kPosToOrientation[4] = {kSwapMask, 0, 0, kInvertMask | kSwapMask};

}  // namespace internal
}  // namespace KVTx_S2
