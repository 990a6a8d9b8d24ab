#pragma once

// kvtcore::vector::OutlineRings: area outlines as a GL stroke layer draws them, without a line
// and polylines per area. Every ring's points lie in one array that the runs of a collection
// share; an area is its rings and its feature style, and draws as the tile line its outline
// would otherwise become: its rings as polylines, no caps, simple joins.
//
// OutlineRingsBuilder chains each area's marked edges into rings (the rings of
// model::IndexedTriangleList2DToPolylines, in the same order). SplitOutlineRingsIntoRuns cuts a
// collection into runs that each fit one 16-bit indexed GL stroke layer, exactly where
// SplitLinesIntoRuns (line_run_splitter.h) cuts the areas' lines under
// GLStrokeLayer::LineVertexBudget: areas in order, a run closed before the area that would take
// it past the limit; an area too big alone becomes one piece per ring, and a ring too big alone
// pieces of consecutive points that share their end points. Pieces are ranges of the shared
// points: nothing is copied.
//
// Thread safety: plain values, built on one thread; the shared points are never changed once
// the builder hands them over.

#include "Vector/groups/line_run_splitter.h"

#include <cstdint>
#include <memory>
#include <vector>

class KVTModelFeatureStyle;

namespace kvtcore::model {
class IndexedTriangleList2D;
class Point2D;
}  // namespace kvtcore::model

namespace kvtcore::vector {

struct OutlineRings {
  // Points [begin, end) of `points`.
  struct Ring {
    uint32_t begin = 0;
    uint32_t end = 0;
  };
  // Rings [the previous area's ring_end (0 for the first), ring_end), drawn in styles[style].
  struct Area {
    uint32_t style = 0;
    uint32_t ring_end = 0;
  };

  std::shared_ptr<const std::vector<model::Point2D>> points;
  std::vector<Ring> rings;
  std::vector<Area> areas;
  // The areas' feature styles; areas in a row with equal styles share the first one's entry,
  // so that a collection holds a handful of styles rather than a reference per area.
  std::vector<std::shared_ptr<KVTModelFeatureStyle>> styles;
};

class OutlineRingsBuilder {
 public:
  OutlineRingsBuilder();
  OutlineRingsBuilder(OutlineRingsBuilder&&) noexcept;
  OutlineRingsBuilder& operator=(OutlineRingsBuilder&&) noexcept;
  ~OutlineRingsBuilder();

  // Appends the outline of the area with these triangles and edge indices (pairs, as
  // model::IndexedTriangleList2DToPolylines reads them), drawn in `style`. Nothing when the
  // edges make no ring.
  void AddArea(const model::IndexedTriangleList2D& triangles, const std::vector<uint16_t>& edges,
               const std::shared_ptr<KVTModelFeatureStyle>& style);
  bool empty() const { return areas_.empty(); }
  // The areas added so far; the builder starts afresh.
  OutlineRings Take();

 private:
  std::vector<model::Point2D> points_;
  // Ring ends as the outline functions append them, an offset into points_ each.
  std::vector<uint32_t> ends_;
  std::vector<OutlineRings::Area> areas_;
  std::vector<std::shared_ptr<KVTModelFeatureStyle>> styles_;
};

// The vertices a ring of `points` points needs in a GL stroke layer, as a line of its own.
uint64_t OutlineRingVertexBudget(size_t points);

std::vector<OutlineRings> SplitOutlineRingsIntoRuns(OutlineRings rings,
                                                    uint64_t limit = kMaximumLayerVertices);

}  // namespace kvtcore::vector
