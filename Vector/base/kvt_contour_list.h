#pragma once

// kvtcore::vector::KVTContourList: planar contours for polygon filling and tap tests: every
// vertex of every contour in one list (float coordinates relative to the owner's origin) and
// the index of each contour's first vertex; contour i runs from entry i of the starts to entry
// i + 1 (or to the end of the vertices). A plain value.
//
// Contours are combined, normalised and triangulated by a winding rule (the values below; meshes
// by the non-zero rule, with 16-bit indices). Contours whose edges do not cross, touching or
// not, are taken by the kit's ring tessellator (model/geometry/ring_tessellator.h) at any size,
// in O(n log n) of their points; only crossing ones go to the GLU polygon tessellator, within
// its budgets (model/geometry/loop_geometry.h), and past them the operation gives nothing and
// reports it once. Meshes are indexed by 16 bits, so a mesh of more than 65,535 vertices comes
// in pieces (KVTFillPiece). Vertices are taken to the nearest integer point for both (contours
// hold integer points but for the crossings GLU adds).
//
// Thread safety: a value; the tessellations are pure functions of the list.

#include "model/geometry/point2d.h"
#include "model/geometry/vector2f.h"
#include "renderer/narrow_indices.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::metal {
class Device;
}  // namespace platform::metal

namespace kvtcore {
namespace KVTx_base {
template <typename T>
class reffed_ptr;
}  // namespace KVTx_base
namespace renderer {
class VertexData;
struct SimpleVertex;
template <typename T>
class MetalTypedBufferObject;
}  // namespace renderer
}  // namespace kvtcore

namespace kvtcore::vector {

// Winding rules of the tessellator.
inline constexpr unsigned kWindingOdd = 100130;
inline constexpr unsigned kWindingNonZero = 100131;
inline constexpr unsigned kWindingPositive = 100132;
inline constexpr unsigned kWindingNegative = 100133;
inline constexpr unsigned kWindingAbsGeqTwo = 100134;

// `KVTContourList::Append` flags: normalise the appended contours by the non-zero rule, and
// (with the second bit) reverse them as well, as holes are.
inline constexpr uint32_t kContourAppendNormalize = 0x1;
inline constexpr uint32_t kContourAppendNormalizeReversed = 0x2;

class KVTContourList;

// Triangles of a fill that 16-bit indices reach: at most kMaxVertices vertices of its own, and
// its triangles' indices into them. A fill of more vertices comes as several pieces, each of its
// triangles in exactly one of them; a vertex that triangles of two pieces share is in both, at
// the same coordinates, so the pieces meet edge to edge and draw the area once, without seams
// or overlaps, as one mesh would.
struct KVTFillPiece {
  // One short of what 16 bits name: Metal reads the all-ones index as the end of a primitive,
  // so a triangle naming vertex 65,535 of a piece would not be drawn there.
  static constexpr size_t kMaxVertices = renderer::kMaxNarrowIndexedVertices;
  std::vector<math::Vector2f> vertices;
  std::vector<uint16_t> indices;
};

// One contour of a list, by index; valid while the list lives and is unchanged.
class KVTContour {
 public:
  KVTContour(const KVTContourList* list, int32_t index) : list_(list), index_(index) {}

  int32_t index() const { return index_; }
  // The contour's vertices; empty for an index out of range.
  std::pair<const math::Vector2f*, const math::Vector2f*> Vertices() const;

  // Odd crossings of the ray from `p` to the right, past every vertex.
  bool ContainsPoint(const math::Vector2f& p) const;
  // The edges, the closing one included, that the segment a-b crosses.
  int CountRayCrosses(const math::Vector2f& a, const math::Vector2f& b) const;
  // "<KVTContour (n): [x, y] … >".
  std::string StringValue() const;

 private:
  const KVTContourList* list_;
  int32_t index_;
};

class KVTContourList {
 public:
  KVTContourList() = default;
  KVTContourList(std::vector<int32_t> indices, std::vector<math::Vector2f> vertices)
      : indices_(std::move(indices)), vertices_(std::move(vertices)) {}
  // A copy with every vertex moved by minus `offset`.
  KVTContourList(const KVTContourList& other, const model::Point2D& offset);
  KVTContourList(const KVTContourList&) = default;
  KVTContourList& operator=(const KVTContourList&) = default;
  KVTContourList(KVTContourList&&) = default;
  KVTContourList& operator=(KVTContourList&&) = default;

  // The first vertex of each contour.
  const std::vector<int32_t>& indices() const { return indices_; }
  const std::vector<math::Vector2f>& vertices() const { return vertices_; }
  int32_t contour_count() const { return static_cast<int32_t>(indices_.size()); }
  KVTContour contour(int32_t index) const { return KVTContour(this, index); }
  // The vertex range [begin, end) of contour `index`; (0, 0) when out of range or malformed.
  std::pair<int32_t, int32_t> ContourRange(int32_t index) const;

  // Appends the points [first, last) as contours starting at [starts_first, starts_last)
  // (indices into the points). With a normalising flag the contours are first resolved by the
  // non-zero rule. Returns the first contour this call added.
  KVTContour Append(const model::Point2D* first, const model::Point2D* last,
                    const int32_t* starts_first, const int32_t* starts_last, uint32_t flags);

  // The boundary of this list's area under `winding_rule`, appended to `out` (emptied first
  // when `clear_out`; `out` may be this list).
  void PerformOperation(unsigned winding_rule, KVTContourList* out, bool clear_out) const;
  // Reverses the vertex order of every contour from `first_contour` on.
  void ReverseContoursFrom(int32_t first_contour);

  // Triangles covering the list's area by the non-zero rule, in as few pieces as 16-bit indices
  // allow (one up to 65,536 vertices). False (and no pieces) for crossing contours past GLU's
  // budgets; true and no pieces when nothing is covered.
  bool Triangulate(std::vector<KVTFillPiece>* pieces) const;
  // Triangles made elsewhere over this list's vertices (three positions each), handed over in
  // pieces as Triangulate hands its own. A list of at most 65,536 vertices gives one piece of
  // all of them, in order, and the triangles' indices as they are; triangles naming no vertex
  // are dropped.
  void TakeTriangles(const std::vector<uint32_t>& triangles,
                     std::vector<KVTFillPiece>* pieces) const;
  // How many fills were tessellated in this process: each Triangulate, and each sweep whose
  // triangles a list is to take (CountTriangulation). Tessellation is the costly part of a fill,
  // and tests check that a shape drawn again reuses its triangles.
  static uint64_t TriangulationCount();
  static void CountTriangulation();
  // The same as GL vertex data (2D positions, triangle list); needs a current context. Null when
  // nothing is covered, and, reported once, when the triangles need more than one piece: a fill
  // that may be that large draws its pieces (Triangulate, MakeTriangleMesh).
  KVTx_base::reffed_ptr<renderer::VertexData> GetTriangleMesh() const;
  // GL vertex data of one piece; null for no triangles.
  static KVTx_base::reffed_ptr<renderer::VertexData> MakeTriangleMesh(const KVTFillPiece& piece);
  // The same in Metal buffers "PolygonVertices" and "PolygonIndices"; both null when nothing is
  // covered or, as for GetTriangleMesh, when it needs more than one piece. Defined with the
  // Metal vector code.
  void GetMetalTriangleMesh(
      const std::shared_ptr<platform::metal::Device>& device,
      std::shared_ptr<renderer::MetalTypedBufferObject<renderer::SimpleVertex>>* vertices,
      std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>* indices) const;
  // Metal buffers of one piece; both null for no triangles.
  static void MakeMetalTriangleMesh(
      const std::shared_ptr<platform::metal::Device>& device, const KVTFillPiece& piece,
      std::shared_ptr<renderer::MetalTypedBufferObject<renderer::SimpleVertex>>* vertices,
      std::shared_ptr<renderer::MetalTypedBufferObject<uint16_t>>* indices);

  // Odd crossings, summed over every contour, of the ray from `p` to the right.
  bool ContainsPoint(const math::Vector2f& p) const;

 private:
  friend class KVTContourGeneratorBase;

  // Triangulate's triangles when they are one piece; false when nothing is covered, or, reported
  // naming `call`, when they need more.
  bool TriangulateAsOnePiece(KVTFillPiece* piece, const char* call) const;

  std::vector<int32_t> indices_;
  std::vector<math::Vector2f> vertices_;
};

}  // namespace kvtcore::vector

namespace kvtcore::model {

class IndexedTriangleList2D;

// One contour of a triangulated area's vertices at the given indices, in order, as floats;
// indices past the vertices are skipped.
vector::KVTContourList IndexedTriangleList2DToContourList(const IndexedTriangleList2D& triangles,
                                                          const std::vector<uint16_t>& indices);

}  // namespace kvtcore::model
