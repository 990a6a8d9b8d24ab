#pragma once

// vuvizar::PointUtil: the segment predicates of the map core's integer regions (points of
// TVec2<int>, world units). Coordinate differences and their products are exact (64 and 128
// bits), so every 32-bit input has a defined answer; the collinear cases compare
// single-precision dot products formed with fused multiply-adds.
//
// Pure functions, safe on any thread.

#include "geometry/lumen/tvec.h"

namespace vuvizar {

template <typename V>
struct PointUtil {
  // True when the closed segments a-b and c-d share a point (touching counts).
  static bool SegmentsIntersect(const V& a, const V& b, const V& c, const V& d);
  // True when the edge a-b passes strictly above p at p's x, with p.x in the half-open x span
  // of the edge (min(a.x, b.x) <= p.x < max(a.x, b.x)): one edge's share of a crossing count.
  static bool CrossesAbove(const V& a, const V& b, const V& p);
  // True when p projects onto the segment a-b: 0 <= (b - a).(p - a) <= |b - a|^2.
  static bool FallsBetween(const V& a, const V& b, const V& p);
};

extern template struct PointUtil<KVTx_lumen::math::TVec2<int>>;

// View pixels (TVec2<float>, the label engine's screen space): differences and products are
// single-precision, the parameter divisions double, and the collinear cases compare dot
// products formed with fused multiply-adds from 0, as the placement rules fix them.
template <>
bool PointUtil<KVTx_lumen::math::TVec2<float>>::SegmentsIntersect(
    const KVTx_lumen::math::TVec2<float>& a, const KVTx_lumen::math::TVec2<float>& b,
    const KVTx_lumen::math::TVec2<float>& c, const KVTx_lumen::math::TVec2<float>& d);
template <>
bool PointUtil<KVTx_lumen::math::TVec2<float>>::CrossesAbove(
    const KVTx_lumen::math::TVec2<float>& a, const KVTx_lumen::math::TVec2<float>& b,
    const KVTx_lumen::math::TVec2<float>& p);
template <>
bool PointUtil<KVTx_lumen::math::TVec2<float>>::FallsBetween(
    const KVTx_lumen::math::TVec2<float>& a, const KVTx_lumen::math::TVec2<float>& b,
    const KVTx_lumen::math::TVec2<float>& p);

}  // namespace vuvizar
