/*
 * Turns packed vertex bytes into world points. A decoder's constructor reads the encoding and
 * placement from the wire context and fixes the number of vertices; every later read relies on
 * that count, not on a bounds check of its own. The tile decoder reads raw coordinates in
 * InternalNext and the NextWorldPoint methods place them, while a bulk loop does both for the
 * delta varint form. Position, running sums and remaining count live in the decoder, so
 * one-at-a-time and bulk reading can follow each other on the same object. The free functions pick
 * a decoder, drain it and collect the points.
 */
#include "model/tile/vertex_decoder.h"

#include "maps/shared/vuvizar/core/varint_bytes.h"
#include "model/geometry/kvt_point2d.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTWireContext.h"

#include <cstring>
#include <limits>
#include <type_traits>

namespace kvtcore::model {

namespace kvt_vertex_decoder {

using vuvizar::overlay::ReadVarInt32;
using vuvizar::overlay::ZigZagDecode32;

// Half the world's width in world units, 2^29. Max-precision data counts from the north-west
// corner, so this moves the origin to the world's centre: a running (2^29, 2^29) becomes (0, 0).
constexpr int32_t kHalfWorld = 1 << 29;

// Saturates instead of casting: a count above INT32_MAX could turn negative, and the decoder would
// then report no vertices at all. Vertices past the limit are not decoded.
int32_t ClampCount(size_t count) {
  return count > static_cast<size_t>(std::numeric_limits<int32_t>::max())
             ? std::numeric_limits<int32_t>::max()
             : static_cast<int32_t>(count);
}

// Adds as unsigned because signed overflow is undefined in C++, while the deltas in the data can
// push a sum past either end. INT32_MAX + 1 gives INT32_MIN.
int32_t Add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Wraps like Add: a hostile running y may be INT32_MIN, whose negation does not exist.
int32_t Subtract(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// a << s for s >= 0, an arithmetic a >> -s for s < 0, on 32 bits. Tile zooms are not range
// checked, so a shift of 32 or more is possible: the bits then all fall off (a left shift
// gives 0, a right shift the sign).
int32_t ShiftToWorld(int32_t a, int32_t s) {
  if (s >= 0) return s >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(a) << s);
  // The arithmetic shift rounds toward negative infinity: a = -1 with s = -2 gives -1, where
  // dividing by 4 would give 0. Shifting a 32-bit value by 32 or more is undefined, hence the
  // separate branch.
  return s <= -32 ? (a >> 31) : (a >> -s);
}

// Does not check the end; the caller must have two bytes left, which the vertex count guarantees.
// The copy also allows an unaligned cursor.
int16_t ReadFixed16(const uint8_t** cursor) {
  int16_t v;
  std::memcpy(&v, *cursor, 2);  // the kit targets little-endian machines
  *cursor += 2;
  return v;
}

// Needs four readable bytes at p, aligned or not, and leaves advancing the cursor to the caller.
int32_t ReadLittleEndian32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace kvt_vertex_decoder

// ----- VertexDecoder

int VertexDecoder::ResolutionShift(int32_t resolution) {
  // These two values do not follow the formula below and need their own lines. A quarter pixel is
  // four sixteenths, so r = 2; an eighth is two, so r = 1.
  if (resolution == LQVCVertexResolution_Resolution4ThPixel) return 2;
  if (resolution == LQVCVertexResolution_Resolution8ThPixel) return 1;
  if (resolution >= LQVCVertexResolution_Resolution32NdPixel &&
      resolution <= LQVCVertexResolution_Resolution4MthPixel) {
    // Each step halves the unit: the 32nd-pixel value 4 gives -1, half a sixteenth, and the last
    // one, 21, gives -18.
    return 3 - resolution;
  }
  return 0;
}

size_t VertexDecoder::FindVertexCount(const void* data, size_t length, VertexType type,
                                      int32_t encoding) {
  // The enumerator's value is the number of coordinates per vertex, so it serves directly as the
  // divisor.
  const auto d = static_cast<size_t>(type);
  switch (encoding) {
  case LQVCVertexEncoding_EncodingSequentialVarint:
  case LQVCVertexEncoding_EncodingDeltaVarint:
    // The division drops coordinates that do not fill a vertex: five varints make two 2-D vertices
    // or one 3-D vertex.
    return vuvizar::overlay::CountVarInts(static_cast<const uint8_t*>(data), length) / d;
  case LQVCVertexEncoding_EncodingSequentialFixed16:
    // Two bytes per coordinate: 7 bytes hold 7 / 4 = 1 vertex in 2-D, 11 bytes hold 11 / 6 = 1 in
    // 3-D.
    return length / (2 * d);
  default:
    return 0;
  }
}

VertexDecoder::VertexDecoder(const void* data, size_t length, const KVTWireContext& context,
                             VertexType type)
    : cursor_(static_cast<const uint8_t*>(data)), end_(cursor_ + length) {
  const KVTx_LQVCTileOptions* options = context.tileOptions();
  // Without tile options the encoding is 0, for which FindVertexCount returns 0, so the decoder is
  // empty from the start.
  encoding_ = options != nullptr ? options->vertexEncoding() : 0;
  const int r = ResolutionShift(options != nullptr ? options->vertexResolution() : 0);
  // The tile's side is 4096 sixteenths of a pixel whatever the unit: r = 2 gives 1024 units, r =
  // -2 gives 16384. As r lies between -18 and 2, the largest extent is 2^30 and fits.
  extent_ = 1 << (12 - r);
  shift_ = r;
  // Zoom adds to the resolution shift. With r = 0 at zoom 14 the sum is 4, so one vertex unit is
  // 16 world units. Without coordinates only the resolution shift applies and no corner is set.
  if (const KVTTileCoords* coords = context.tileCoords().get()) {
    origin_ = coords->southwestCorner();
    shift_ += coords->scaleShift();
  }
  count_ = kvt_vertex_decoder::ClampCount(FindVertexCount(data, length, type, encoding_));
  remaining_ = count_;
}

// The third pointer must agree with the VertexType given to the constructor. The count was divided
// by two or three coordinates per vertex, and the reads below trust it.
bool VertexDecoder::InternalNext(int* first, int* second, int* third_or_null) {
  using namespace kvt_vertex_decoder;
  if (remaining_ <= 0) return false;
  --remaining_;
  switch (encoding_) {
  case LQVCVertexEncoding_EncodingSequentialVarint:
    *first = ZigZagDecode32(ReadVarInt32(&cursor_, end_));
    *second = ZigZagDecode32(ReadVarInt32(&cursor_, end_));
    if (third_or_null != nullptr) *third_or_null = ZigZagDecode32(ReadVarInt32(&cursor_, end_));
    break;
  case LQVCVertexEncoding_EncodingSequentialFixed16:
    *first = ReadFixed16(&cursor_);
    *second = ReadFixed16(&cursor_);
    if (third_or_null != nullptr) *third_or_null = ReadFixed16(&cursor_);
    break;
  case LQVCVertexEncoding_EncodingDeltaVarint:
    // The sums stay in members because each vertex is stored relative to the one before; skipping
    // a vertex would displace all that follow.
    running_x_ = Add(running_x_, ZigZagDecode32(ReadVarInt32(&cursor_, end_)));
    running_y_ = Add(running_y_, ZigZagDecode32(ReadVarInt32(&cursor_, end_)));
    *first = running_x_;
    *second = running_y_;
    if (third_or_null != nullptr) {
      running_z_ = Add(running_z_, ZigZagDecode32(ReadVarInt32(&cursor_, end_)));
      *third_or_null = running_z_;
    }
    break;
  default:
    *first = 0;
    *second = 0;
    if (third_or_null != nullptr) *third_or_null = 0;
    break;
  }
  return true;
}

// Vertex y runs south while world y runs north, so y is subtracted from the extent before the
// shift. At shift 4 and extent 4096, vertex y 0 lands 65536 above the south-west corner and y 4096
// lands on it.
bool VertexDecoder::NextWorldPoint2D(Point2D* point) {
  using namespace kvt_vertex_decoder;
  int vx, vy;
  if (!InternalNext(&vx, &vy, nullptr)) return false;
  *point = Point2D(Add(origin_.x(), ShiftToWorld(vx, shift_)),
                   Add(origin_.y(), ShiftToWorld(Subtract(extent_, vy), shift_)));
  return true;
}

// Height is scaled by the same shift but has neither origin nor flip: a raw 3 at shift 2 becomes
// 12. The decoder must have been built with kVertexType3D.
bool VertexDecoder::NextWorldPoint3D(Point3D* point) {
  using namespace kvt_vertex_decoder;
  int vx, vy, vz;
  if (!InternalNext(&vx, &vy, &vz)) return false;
  *point = Point3D(Add(origin_.x(), ShiftToWorld(vx, shift_)),
                   Add(origin_.y(), ShiftToWorld(Subtract(extent_, vy), shift_)),
                   ShiftToWorld(vz, shift_));
  return true;
}

bool VertexDecoder::AppendDeltaVarintWorldPoints2D(std::vector<Point2D>* points) {
  using namespace kvt_vertex_decoder;
  // The loop shifts unsigned values left, which is defined only for 0 to 31. Returning before any
  // read leaves the decoder untouched, so the caller can fall back to NextWorldPoint2D.
  if (encoding_ != LQVCVertexEncoding_EncodingDeltaVarint || shift_ < 0 || shift_ >= 32) {
    return false;
  }
  // Locals instead of members, so that the loop keeps them in registers; the count fixed at
  // construction still bounds every read (see ReadVarInt32).
  const uint8_t* p = cursor_;
  const uint8_t* const end = end_;
  const uint32_t shift = static_cast<uint32_t>(shift_);
  const uint32_t origin_x = static_cast<uint32_t>(origin_.x());
  // (extent - y) << shift equals (extent << shift) - (y << shift) modulo 2^32, so the constant
  // part is added once here. This does not hold for a right shift, which rounds each term.
  const uint32_t origin_y =
      static_cast<uint32_t>(origin_.y()) + (static_cast<uint32_t>(extent_) << shift);
  // Starts from the stored sums, so vertices already taken by NextWorldPoint2D are continued and
  // not repeated.
  uint32_t x = static_cast<uint32_t>(running_x_), y = static_cast<uint32_t>(running_y_);
  for (int32_t n = remaining_; n > 0; --n) {
    x += static_cast<uint32_t>(ZigZagDecode32(ReadVarInt32(&p, end)));
    y += static_cast<uint32_t>(ZigZagDecode32(ReadVarInt32(&p, end)));
    // origin + ((extent - y) << shift), wrapping as NextWorldPoint2D does.
    points->emplace_back(static_cast<int32_t>(origin_x + (x << shift)),
                         static_cast<int32_t>(origin_y - (y << shift)));
  }
  // Writes the state back so the decoder ends as it would after single steps: bytes consumed, sums
  // current, nothing remaining.
  cursor_ = p;
  running_x_ = static_cast<int32_t>(x);
  running_y_ = static_cast<int32_t>(y);
  remaining_ = 0;
  return true;
}

// ----- LatLngVertexDecoder

LatLngVertexDecoder::LatLngVertexDecoder(const void* data, size_t length,
                                         const KVTWireContext& context)
    : cursor_(static_cast<const uint8_t*>(data)), end_(cursor_ + length),
      encoding_(static_cast<int32_t>(context.worldBasedVertexEncoding())) {
  size_t count = 0;
  // The encoding is a 64-bit value: compare it whole, so that no large value truncates into a
  // known one.
  const uint64_t encoding = context.worldBasedVertexEncoding();
  if (encoding == LQVCWorldBasedVertexEncoding_WorldEncodingMaxPrecisionDeltaVarint) {
    count = vuvizar::overlay::CountVarInts(cursor_, length) / 2;
  } else if (encoding == LQVCWorldBasedVertexEncoding_WorldEncodingLatLngE7) {
    count = length / 8;
  } else {
    // encoding_ was narrowed to 32 bits, so 2^32 + 6 would look like 6 there. Resetting it keeps
    // the member in line with the count of 0.
    encoding_ = LQVCWorldBasedVertexEncoding_WorldEncodingUnknown;
  }
  count_ = kvt_vertex_decoder::ClampCount(count);
  remaining_ = count_;
}

bool LatLngVertexDecoder::NextWorldPoint2D(Point2D* point) {
  using namespace kvt_vertex_decoder;
  if (remaining_ <= 0) return false;
  --remaining_;
  // Only two encodings ever have a count above zero, so the else branch is the E7 one.
  if (encoding_ == LQVCWorldBasedVertexEncoding_WorldEncodingMaxPrecisionDeltaVarint) {
    running_x_ = Add(running_x_, ZigZagDecode32(ReadVarInt32(&cursor_, end_)));
    running_y_ = Add(running_y_, ZigZagDecode32(ReadVarInt32(&cursor_, end_)));
    *point = Point2D(Add(running_x_, -kHalfWorld), Subtract(kHalfWorld, running_y_));
  } else {
    // Latitude comes first in the record. A remaining vertex means eight whole bytes at the
    // cursor.
    const int32_t latitude = ReadLittleEndian32(cursor_);
    const int32_t longitude = ReadLittleEndian32(cursor_ + 4);
    cursor_ += 8;
    *point = Point2D(KVTPoint2DMakeWithLatLongE7(latitude, longitude));
  }
  return true;
}

// ----- Free functions

template <typename Decoder>
void AppendVertexDataToPoint2DVector(std::vector<Point2D>* points, Decoder* decoder) {
  points->reserve(points->size() + static_cast<size_t>(decoder->count()));
  // Has to be if constexpr: LatLngVertexDecoder has no bulk method, so a plain if would not
  // compile for it.
  if constexpr (std::is_same_v<Decoder, VertexDecoder>) {
    if (decoder->AppendDeltaVarintWorldPoints2D(points)) return;
  }
  Point2D p;
  while (decoder->NextWorldPoint2D(&p)) points->push_back(p);
}

// The template bodies are in this source file, so callers elsewhere link against these
// instantiations. Another decoder type needs a line here and a matching extern declaration in the
// header.
template void AppendVertexDataToPoint2DVector(std::vector<Point2D>*, VertexDecoder*);
template void AppendVertexDataToPoint2DVector(std::vector<Point2D>*, LatLngVertexDecoder*);

namespace kvt_vertex_decoder {

// The unnamed pointer only selects the overload and is never read. It lets DecodeVertexData build
// either decoder although their constructors take different arguments.
VertexDecoder MakeDecoder2D(const void* data, size_t length, const KVTWireContext& context,
                            const VertexDecoder*) {
  return VertexDecoder(data, length, context, VertexDecoder::kVertexType2D);
}
LatLngVertexDecoder MakeDecoder2D(const void* data, size_t length, const KVTWireContext& context,
                                  const LatLngVertexDecoder*) {
  return LatLngVertexDecoder(data, length, context);
}

}  // namespace kvt_vertex_decoder

template <typename Decoder>
void DecodeVertexData(std::vector<Point2D>* points, std::span<const std::string_view> blocks,
                      std::span<int32_t* const> counts, const KVTWireContext& context) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    Decoder decoder = kvt_vertex_decoder::MakeDecoder2D(blocks[i].data(), blocks[i].size(), context,
                                                        static_cast<Decoder*>(nullptr));
    // The vector may already hold points from the caller or earlier blocks, so a block's count is
    // the growth in size.
    const size_t before = points->size();
    AppendVertexDataToPoint2DVector(points, &decoder);
    if (i < counts.size() && counts[i] != nullptr) {
      *counts[i] = static_cast<int32_t>(points->size() - before);
    }
  }
}

template void DecodeVertexData<VertexDecoder>(std::vector<Point2D>*,
                                              std::span<const std::string_view>,
                                              std::span<int32_t* const>, const KVTWireContext&);
template void DecodeVertexData<LatLngVertexDecoder>(std::vector<Point2D>*,
                                                    std::span<const std::string_view>,
                                                    std::span<int32_t* const>,
                                                    const KVTWireContext&);

std::vector<Point2D> MakePoint2DVectorFromVertexData(const void* data, size_t length,
                                                     const KVTWireContext& context) {
  std::vector<Point2D> points;
  if (context.hasWorldBasedCoordinates()) {
    LatLngVertexDecoder decoder(data, length, context);
    AppendVertexDataToPoint2DVector(&points, &decoder);
  } else {
    VertexDecoder decoder(data, length, context, VertexDecoder::kVertexType2D);
    AppendVertexDataToPoint2DVector(&points, &decoder);
  }
  return points;
}

// Uses the tile decoder whatever the context; there is no world-based 3-D form. A context without
// tile options yields an empty vector.
std::vector<Point3D> MakePoint3DVectorFromVertexData(const void* data, size_t length,
                                                     const KVTWireContext& context) {
  VertexDecoder decoder(data, length, context, VertexDecoder::kVertexType3D);
  std::vector<Point3D> points;
  points.reserve(static_cast<size_t>(decoder.count()));
  Point3D p;
  while (decoder.NextWorldPoint3D(&p)) points.push_back(p);
  return points;
}

// The return value of NextWorldPoint2D can be ignored because a failed call leaves p at (0, 0).
// The constructor still counts vertices over the whole length, though only one is decoded.
Point2D MakePoint2DFromUWFData(const void* data, size_t length, const KVTWireContext& context) {
  Point2D p(0, 0);
  if (context.hasWorldBasedCoordinates()) {
    LatLngVertexDecoder decoder(data, length, context);
    decoder.NextWorldPoint2D(&p);
  } else {
    VertexDecoder decoder(data, length, context, VertexDecoder::kVertexType2D);
    decoder.NextWorldPoint2D(&p);
  }
  return p;
}

}  // namespace kvtcore::model
