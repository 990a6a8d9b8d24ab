#pragma once

// vuvizar::overlay::VertexDecoder: reads a tile's packed vertex blob point by point. The wire
// context says how the blob is packed (see wire_context.h); the point type says what the caller
// wants: TVec2<int> (world or tile-local points), TVec3<int> (tile-local points with a height),
// TVec2<float> (screen-space points) or TVec3<double> (E7 latitude, E7 longitude and altitude
// as they are). Each encoding serves only some point types.
//
// Blobs come from servers and are trusted in nothing: an unknown or absent encoding, an
// encoding that does not serve the point type, or a blob that is not a whole number of points
// (bytes for the fixed-size records, varints for the varint encodings: a partial point or a
// varint cut short by the end counts as not whole) gives a decoder of no points. Reading never
// goes past the blob, a varint longer than five bytes keeps its low 32 bits and skips the rest,
// and the number of points is at most the blob's byte count, so memory stays in proportion to
// the input.
//
// The blob is read in place through its chunks, never copied. A decoder keeps its own reference
// to the blob; it is used by one thread at a time. Integer sums wrap in 32 bits.

#include "corelib/strings/cord.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/wire_context.h"

#include <memory>
#include <vector>

namespace vuvizar::overlay {

template <typename T>
class VertexDecoderInternal;

template <typename T>
class VertexDecoder {
 public:
  VertexDecoder(const KVTx_corex::Cord& data, const WireContext& context);
  ~VertexDecoder();
  VertexDecoder(const VertexDecoder&) = delete;
  VertexDecoder& operator=(const VertexDecoder&) = delete;

  // The number of points; 0 when the blob was refused.
  int size() const { return size_; }
  bool HasNext() const { return decoder_ != nullptr && read_ < size_; }
  // The next point; the zero point when the blob was refused or every point was read.
  T ReadPoint();

  // Appends every point of the blob to `points` (reserving once) and returns how many.
  static int FillVector(const KVTx_corex::Cord& data, const WireContext& context,
                        std::vector<T>& points);

 private:
  std::unique_ptr<VertexDecoderInternal<T>> decoder_;
  int size_ = 0;
  int read_ = 0;
};

extern template class VertexDecoder<KVTx_lumen::math::TVec2<int>>;
extern template class VertexDecoder<KVTx_lumen::math::TVec3<int>>;
extern template class VertexDecoder<KVTx_lumen::math::TVec2<float>>;
extern template class VertexDecoder<KVTx_lumen::math::TVec3<double>>;

}  // namespace vuvizar::overlay
