#pragma once

// Outlines of triangulated areas. Tiles deliver areas as triangles and mark which triangle
// edges lie on the outline; these functions chain the marked edges into as few polylines as
// they can by joining edges end to start, so that the renderer can stroke the outline. Edges
// join only head to tail: outlines whose edges run the same way around each ring chain fully
// (a ring closes into one polyline whose first and last points are equal), while two edges that
// start at the same point stay apart. Every marked edge ends up in exactly one polyline.
//
// Edge data comes from tiles: flags that do not match the triangles give no outline, and
// edges that name a vertex past the list are skipped.
//
// Thread safety: pure functions; all working state is local to one call.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class KVTPolyline2D;

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace kvtcore::model {

class IndexedTriangleList2D;
class Point2D;
class TriangleList2D;

// One flag byte per triangle: 1 marks the edge a-b, 2 the edge b-c, 4 the edge c-a. Nothing
// when the byte count is not the triangle count or no edge is marked.
std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>
TriangleList2DToPolylines(const TriangleList2D& triangles, const platform::foundation::Data& flags);
// Pairs of vertex indices (from, to), one per outline edge; a trailing lone index is ignored.
// Nothing when there is no edge.
std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>
IndexedTriangleList2DToPolylines(const IndexedTriangleList2D& triangles,
                                 const std::vector<uint16_t>& edges);
// The indexed form's polylines without a polyline object each: their points appended to
// `points`, each one's end (an offset into `points`) appended to `ends`. False, with nothing
// appended, when the indexed form gives no polyline.
bool AppendIndexedTriangleList2DOutline(const IndexedTriangleList2D& triangles,
                                        const std::vector<uint16_t>& edges,
                                        std::vector<Point2D>& points, std::vector<uint32_t>& ends);
namespace outline_internal {
// The indexed form's answer for edges in any order, by the general builder (the indexed form
// takes a shorter road for rings whose edges come in order, with the same result); tests
// compare the two.
std::optional<std::vector<std::shared_ptr<KVTPolyline2D>>>
ChainEdgesInAnyOrder(const std::vector<Point2D>& vertices, const std::vector<uint16_t>& edges);
}  // namespace outline_internal

}  // namespace kvtcore::model
