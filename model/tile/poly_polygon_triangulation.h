#pragma once

// Triangle lists from the poly-polygons of tile areas and buildings.
//
// The server sends most of the triangulation ready: explicit triangle indices, triangle fans
// and triangle strips, and marks the loops the client must still triangulate (on GLU, see
// glu_tessellator.h). The vertex array of the result is, in order: the loop vertices (L), the
// fan vertices (F), the strip vertices (S), each block decoded on its own, then the synthetic
// vertices of client-side tessellation (from V = L + F + S on). Every index refers to it.
//
// Indices and breaks come from the service unchecked, so: a triangle with an index outside the
// final vertex array, and a trailing partial triangle, are dropped; fan and strip breaks are
// clamped into their block and descending ones skipped; loops outside the vertex array are
// skipped. Outline edges are 16-bit: an edge with an end past 65,535 is left out (reported
// once per list) rather than wrapped onto another vertex.
//
// Pure functions of their inputs; any thread.

#include "model/geometry/indexed_triangle_list2d.h"

#include <cstdint>
#include <span>
#include <vector>

class KVTTileCoords;
class KVTWireContext;
class KVTx_LQVCPolyPolygon;

namespace kvtcore::model {

// The wire context chooses the vertex decoder.
IndexedTriangleList2D MakeIndexedTriangleList2DFromPolyPolygon(const KVTx_LQVCPolyPolygon& polygon,
                                                               const KVTWireContext& context);
// Two triangles over the whole tile (north-west, south-west, south-east, north-east); all four
// vertices (0, 0) without tile coordinates.
IndexedTriangleList2D MakeIndexedTriangleList2DWithFullTileCoverage(const KVTTileCoords* coords);

// The outline edges, two indices per edge (from, to): each loop's vertices in order with a
// closing edge back to the loop's start, leaving out the outgoing edge of each unstroked vertex.
// Loop breaks and unstroked vertices are ascending; the last loop runs to the end of the
// vertex array.
std::vector<uint16_t>
MakeIndexedTriangleList2DEdgeIndicesFromPolyPolygon(const IndexedTriangleList2D& list,
                                                    const KVTx_LQVCPolyPolygon& polygon);
std::vector<uint16_t> MakeIndexedTriangleList2DEdgeIndices(const IndexedTriangleList2D& list,
                                                           std::span<const int32_t> loop_breaks,
                                                           std::span<const int32_t> unstroked);

// Index generators; each appends to `out`.
// A fan around `start` (0 when outside the ring) walking once around a ring of `count`
// vertices; `reversed` flips each triangle's winding.
void GenerateTriangleFanIndices(int count, bool reversed, int start, std::vector<int>* out);
// (begin, i - 1, i) for i from begin + 2 to end - 1.
void GenerateTriangleFanIndicesInRange(int begin, int end, std::vector<int>* out);
// Alternating (i, i + 1, i + 2) and (i + 1, i, i + 2), starting with the first.
void GenerateTriangleStripIndicesInRange(int begin, int end, std::vector<int>* out);

}  // namespace kvtcore::model
