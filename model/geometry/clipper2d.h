#pragma once

// kvtcore::model::Clipper2D: cuts a polyline of world points to a convex region (a visible
// frustum, a screen rectangle in world units) and tells, for every point of every resulting
// piece, which vertex of the source line it came from, so that per-vertex data (colours,
// distances, styles) stays aligned with the pieces.
//
// The region's inside lies on the non-negative side (PointUtil2D::Sign) of each edge from
// vertex k - 1 to vertex k, the first edge running from the last vertex to vertex 0: to the
// left of each edge for vertices counter-clockwise with y north. A point that enters the region
// by crossing an edge starts a new piece with the crossing point, which carries the index of
// the vertex that starts the entering segment (or of the vertex on the edge itself); a point
// that leaves ends the piece at the crossing, indexed likewise. Pieces of a single point and
// repeated points are dropped. A line wholly inside comes back whole without any per-point
// work, a line whose bounds miss the region as nothing.
//
// Thread safety: a clip uses only its own working state; clips on different threads are
// independent.

#include "model/geometry/polyline2d.h"
#include "model/geometry/polyline_span2d.h"

#include <cstdint>
#include <vector>

namespace kvtcore::model {

class Region2D;

class Clipper2D {
 public:
  struct ClipResult {
    // Each with at least two points, in the order the line runs through the region.
    std::vector<Polyline2D> polylines;
    // Per piece, per point, the source vertex index.
    std::vector<std::vector<int32_t>> indices;

    // Per piece, how far along `source` (Euclidean world units) its first point lies. The
    // indices must be positions in `source` (a clip made without an index vector).
    std::vector<float> LengthOffsetsAlongPolyline(const PolylineSpan2D& source) const;
  };

  // Indices are positions in the span (0 for its first vertex).
  static ClipResult ClipPolyline(const Region2D& region, const PolylineSpan2D& span);
  // Entry i of `source_indices` is the index of span vertex i, so that a caller clipping part
  // of a longer line keeps that line's numbering; vertices past the end of the vector use
  // their position.
  static ClipResult ClipPolyline(const Region2D& region, const PolylineSpan2D& span,
                                 const std::vector<int32_t>& source_indices);
};

}  // namespace kvtcore::model
