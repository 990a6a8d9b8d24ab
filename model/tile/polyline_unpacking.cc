// The polyline makers of KVTPolyline2D that read a vector tile's packed vertex data. They live
// with the vertex decoders (the polyline library sits beneath the tile services).

#include "model/polyline/kvt_polyline2d.h"
#include "model/tile/vertex_decoder.h"

#include <algorithm>
#include <utility>

namespace kvt_polyline_unpacking {

using kvtcore::model::Point2D;

// Splits the decoder's vertices at breaks: each piece takes as many further vertices as its
// break exceeds the one before it. A break below the previous one gives an empty piece, and the
// next piece counts from that lower break; the pieces never read past the vertices the decoder
// found.
template <typename Decoder>
std::vector<std::shared_ptr<KVTPolyline2D>> SplitAtBreaks(Decoder& decoder,
                                                          std::span<const int32_t> breaks) {
  std::vector<std::shared_ptr<KVTPolyline2D>> lines;
  lines.reserve(breaks.size() + 1);
  int64_t previous = 0;
  for (const int32_t at : breaks) {
    const int64_t wanted = std::max<int64_t>(0, int64_t{at} - previous);
    previous = at;
    std::vector<Point2D> points;
    points.reserve(static_cast<size_t>(std::min<int64_t>(wanted, decoder.count())));
    Point2D p;
    for (int64_t i = 0; i < wanted && decoder.NextWorldPoint2D(&p); ++i) points.push_back(p);
    lines.push_back(KVTPolyline2D::initWithVector(std::move(points)));
  }
  std::vector<Point2D> rest;
  kvtcore::model::AppendVertexDataToPoint2DVector(&rest, &decoder);
  lines.push_back(KVTPolyline2D::initWithVector(std::move(rest)));
  return lines;
}

}  // namespace kvt_polyline_unpacking

std::shared_ptr<KVTPolyline2D>
KVTPolyline2D::unpacked2DWithVertexData(const void* data, size_t length,
                                        const KVTWireContext& context) {
  return initWithVector(kvtcore::model::MakePoint2DVectorFromVertexData(data, length, context));
}

std::vector<std::shared_ptr<KVTPolyline2D>>
KVTPolyline2D::unpacked2DWithVertexData(const void* data, size_t length,
                                        std::span<const int32_t> vertexBreaks,
                                        const KVTWireContext& context) {
  kvtcore::model::VertexDecoder decoder(data, length, context,
                                        kvtcore::model::VertexDecoder::kVertexType2D);
  return kvt_polyline_unpacking::SplitAtBreaks(decoder, vertexBreaks);
}

std::vector<std::shared_ptr<KVTPolyline2D>>
KVTPolyline2D::unpacked2DWithLatLngVertexData(const void* data, size_t length,
                                              std::span<const int32_t> vertexBreaks,
                                              const KVTWireContext& context) {
  kvtcore::model::LatLngVertexDecoder decoder(data, length, context);
  return kvt_polyline_unpacking::SplitAtBreaks(decoder, vertexBreaks);
}
