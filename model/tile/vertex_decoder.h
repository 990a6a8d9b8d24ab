#pragma once

// Vertex decoding: a vector tile's packed vertex bytes into world points.
//
// VertexDecoder reads tile-relative data (coordinates in the tile's own vertex units: absolute
// or delta zigzag varints, or signed 16-bit little-endian integers, at the resolution the tile
// options name) and places each vertex with the tile's south-west corner and zoom. Vertex y
// runs down from the tile's north edge; vertex x runs east from its west edge.
// LatLngVertexDecoder reads world-based data that the kit injects itself (no tile behind it):
// full-precision delta varints measured from the world's north-west corner, or latitude and
// longitude pairs in 1e-7 degree. Which one applies is the wire context's choice
// (hasWorldBasedCoordinates); the free functions below make it.
//
// The bytes come from the map-data service and are trusted in nothing. The number of vertices
// is fixed before the first is read (complete varints per vertex, or whole fixed-size records),
// so no read goes past the data: a trailing partial varint or vertex is never read, an
// unknown or unsupported encoding gives no vertices, and a varint longer than five bytes keeps
// the bits of its first five. Sums, shifts and the origin addition wrap on 32 bits.
//
// Decoders are stack objects that allocate nothing and do not own the bytes: the caller keeps
// them alive while the decoder runs. One thread at a time; the wire context is only read
// during construction.

#include "model/geometry/point2d.h"
#include "model/geometry/point3d.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class KVTWireContext;

namespace kvtcore::model {

class VertexDecoder {
 public:
  // Coordinates per vertex.
  enum VertexType : int32_t { kVertexType2D = 2, kVertexType3D = 3 };

  VertexDecoder(const void* data, size_t length, const KVTWireContext& context, VertexType type);

  // The next vertex as a world point; false, leaving the point untouched, when none remains.
  // The 2-D form reads two coordinates per vertex, the 3-D form three.
  bool NextWorldPoint2D(Point2D* point);
  bool NextWorldPoint3D(Point3D* point);
  // The next vertex's raw coordinates in vertex units; the third is read only when its pointer
  // is not null. False, writing nothing, when no vertex remains.
  bool InternalNext(int* first, int* second, int* third_or_null);

  int32_t count() const { return count_; }
  int32_t remaining() const { return remaining_; }

  // The resolution shift r of a vertex resolution: one vertex unit is 2^r sixteenths of a
  // pixel of the tile's 256; 0 for the reference resolution and every unknown value.
  static int ResolutionShift(int32_t resolution);
  // The vertex count the constructor finds, without a decoder.
  static size_t FindVertexCount(const void* data, size_t length, VertexType type, int32_t encoding);

  // Appends every remaining vertex as a world point, as repeated NextWorldPoint2D calls would,
  // in one loop specialised for 2-D delta varints placed by a left shift (tile data as the
  // service sends it). False, appending nothing, for any other encoding or shift.
  bool AppendDeltaVarintWorldPoints2D(std::vector<Point2D>* points);

 private:
  const uint8_t* cursor_;
  const uint8_t* end_;
  int32_t encoding_;
  int32_t remaining_;
  int32_t count_;
  int32_t running_x_ = 0;
  int32_t running_y_ = 0;
  int32_t running_z_ = 0;
  Point2D origin_;
  // Tile extent E in vertex units, and the shift from vertex units to world units.
  int32_t extent_;
  int32_t shift_;
};

class LatLngVertexDecoder {
 public:
  LatLngVertexDecoder(const void* data, size_t length, const KVTWireContext& context);

  bool NextWorldPoint2D(Point2D* point);
  bool AtEnd() const { return remaining_ == 0; }
  int32_t count() const { return count_; }

 private:
  const uint8_t* cursor_;
  const uint8_t* end_;
  int32_t count_;
  int32_t remaining_;
  int32_t encoding_;
  int32_t running_x_ = 0;
  int32_t running_y_ = 0;
};

// Every vertex of the data, by the decoder the context chooses (2-D for tile data).
std::vector<Point2D> MakePoint2DVectorFromVertexData(const void* data, size_t length,
                                                     const KVTWireContext& context);
// Every vertex of tile-relative 3-D data.
std::vector<Point3D> MakePoint3DVectorFromVertexData(const void* data, size_t length,
                                                     const KVTWireContext& context);
// The first vertex, or (0, 0) when the data holds none.
Point2D MakePoint2DFromUWFData(const void* data, size_t length, const KVTWireContext& context);

// Appends every remaining vertex of the decoder (reserving once). Instantiated for both
// decoders.
template <typename Decoder>
void AppendVertexDataToPoint2DVector(std::vector<Point2D>* points, Decoder* decoder);

// Decodes each block with a fresh 2-D decoder of the given type (delta sums restart per
// block), appends its vertices and stores how many into *counts[i]. The spans have one entry
// per block. Instantiated for both decoders.
template <typename Decoder>
void DecodeVertexData(std::vector<Point2D>* points, std::span<const std::string_view> blocks,
                      std::span<int32_t* const> counts, const KVTWireContext& context);

extern template void AppendVertexDataToPoint2DVector(std::vector<Point2D>*, VertexDecoder*);
extern template void AppendVertexDataToPoint2DVector(std::vector<Point2D>*, LatLngVertexDecoder*);
extern template void DecodeVertexData<VertexDecoder>(std::vector<Point2D>*,
                                                     std::span<const std::string_view>,
                                                     std::span<int32_t* const>,
                                                     const KVTWireContext&);
extern template void DecodeVertexData<LatLngVertexDecoder>(std::vector<Point2D>*,
                                                           std::span<const std::string_view>,
                                                           std::span<int32_t* const>,
                                                           const KVTWireContext&);

}  // namespace kvtcore::model
