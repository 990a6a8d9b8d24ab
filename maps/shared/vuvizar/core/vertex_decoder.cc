#include "maps/shared/vuvizar/core/vertex_decoder.h"

#include "maps/shared/vuvizar/core/int32_conversions.h"
#include "maps/shared/vuvizar/core/mercator.h"
#include "maps/shared/vuvizar/core/varint_bytes.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vuvizar::overlay {

using KVTx_lumen::math::TVec2;
using KVTx_lumen::math::TVec3;

namespace {

template <typename T>
constexpr bool kIsThreeComponent =
    std::is_same_v<T, TVec3<int>> || std::is_same_v<T, TVec3<double>>;
template <typename T>
constexpr bool kIsIntegerPoint = std::is_same_v<T, TVec2<int>> || std::is_same_v<T, TVec3<int>>;

// A point of type T from decoded values: integers stay integers, floats are truncated toward
// zero (saturating) for integer points.
template <typename T, typename V>
T MakePoint(V x, V y, V z = V{}) {
  using C = decltype(T{}.x);
  auto convert = [](V v) -> C {
    if constexpr (std::is_integral_v<C> && std::is_floating_point_v<V>) {
      return internal::TruncateToInt32(v);
    } else {
      return static_cast<C>(v);
    }
  };
  if constexpr (kIsThreeComponent<T>) {
    return T{convert(x), convert(y), convert(z)};
  } else {
    return T{convert(x), convert(y)};
  }
}

int32_t Zigzag(uint32_t v) {
  return ZigZagDecode32(v);
}

int32_t AddWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t SubtractWrapping(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

// The base of the concrete decoders: the blob and a cursor over its chunks. Reads past the end
// give zero bytes, so no count of points can make a decoder read outside the blob.
template <typename T>
class VertexDecoderInternal {
 public:
  VertexDecoderInternal(const KVTx_corex::Cord& data, int unit)
      : data_(data), chunk_(data_.chunk_begin()), total_left_(data_.size()), unit_(unit) {
    if (total_left_ != 0) LoadChunk();
  }
  VertexDecoderInternal(const VertexDecoderInternal&) = delete;
  VertexDecoderInternal& operator=(const VertexDecoderInternal&) = delete;
  virtual ~VertexDecoderInternal() = default;

  virtual T ReadPoint() = 0;
  virtual bool IsValidType() const = 0;
  // The blob's size in the decoder's units of measure: bytes here, varints for the varint
  // decoders. Blobs beyond the int range are refused by the caller first.
  virtual int DataSize() const { return static_cast<int>(data_.size()); }

  // Values or bytes per point.
  int unit() const { return unit_; }

 protected:
  uint8_t ReadByte() {
    if (left_ == 0 && !NextChunk()) return 0;
    --left_;
    --total_left_;
    return *next_++;
  }

  // `n` bytes (up to 8) little-endian; missing bytes read as zero.
  uint64_t ReadLittleEndian(int n) {
    uint64_t v = 0;
    if (left_ >= static_cast<size_t>(n)) {
      std::memcpy(&v, next_, n);  // the kit targets little-endian machines
      Advance(n);
      return v;
    }
    for (int i = 0; i < n; ++i) v |= uint64_t{ReadByte()} << (8 * i);
    return v;
  }

  int32_t ReadInt32() { return static_cast<int32_t>(ReadLittleEndian(4)); }
  uint16_t ReadUint16() { return static_cast<uint16_t>(ReadLittleEndian(2)); }
  float ReadFloat() {
    const uint32_t bits = static_cast<uint32_t>(ReadLittleEndian(4));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  double ReadDouble() {
    const uint64_t bits = ReadLittleEndian(8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }

  // Varints within one chunk go through the shared reader (varint_bytes.h); only one that
  // starts in the last four bytes of a chunk is read byte by byte across chunks.
  uint32_t ReadVarint32() {
    if (left_ >= 5) {
      const uint8_t* p = next_;
      const uint32_t v = overlay::ReadVarInt32(&p, next_ + left_);
      Advance(static_cast<size_t>(p - next_));
      // An overlong varint may run on past the chunk's end.
      if (p[-1] >= 0x80) SkipContinuation();
      return v;
    }
    return ReadVarint32Slow();
  }

  // The number of complete varints, over every chunk in order.
  int CountVarInts() const {
    size_t count = 0;
    for (KVTx_corex::string_view chunk : data_.Chunks()) {
      count += overlay::CountVarInts(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    }
    return static_cast<int>(count);
  }

 private:
  void Advance(size_t n) {
    next_ += n;
    left_ -= n;
    total_left_ -= n;
  }

  void LoadChunk() {
    const KVTx_corex::string_view chunk = *chunk_;
    next_ = reinterpret_cast<const uint8_t*>(chunk.data());
    left_ = chunk.size();
  }

  bool NextChunk() {
    while (total_left_ != 0) {
      ++chunk_;
      LoadChunk();
      if (left_ != 0) return true;
    }
    return false;
  }

  uint32_t ReadVarint32Slow() {
    uint32_t v = 0;
    for (int shift = 0; shift <= 28; shift += 7) {
      if (total_left_ == 0) return v;
      const uint32_t b = ReadByte();
      v |= (b & 0x7f) << shift;
      if (b < 0x80) return v;
    }
    SkipContinuation();
    return v;
  }

  void SkipContinuation() {
    while (total_left_ != 0 && ReadByte() >= 0x80) {
    }
  }

  const KVTx_corex::Cord data_;
  KVTx_corex::Cord::ChunkIterator chunk_;
  const uint8_t* next_ = nullptr;
  // Bytes left in the current chunk and in the whole blob.
  size_t left_ = 0;
  size_t total_left_;
  const int unit_;
};

namespace {

// Records of int32 latitude and longitude in 1e-7 degree.
template <typename T>
class SequentialLatLngE7VertexDecoder final : public VertexDecoderInternal<T> {
 public:
  explicit SequentialLatLngE7VertexDecoder(const KVTx_corex::Cord& data)
      : VertexDecoderInternal<T>(data, 8) {}
  T ReadPoint() override {
    const int32_t lat = this->ReadInt32();
    const int32_t lng = this->ReadInt32();
    const TVec2<int> p = mercator::FromLatLngE7(lat, lng, /*normalize_longitude=*/false);
    return MakePoint<T>(p.x, p.y);
  }
  bool IsValidType() const override { return std::is_same_v<T, TVec2<int>>; }
};

// Records of double latitude and longitude in degrees.
template <typename T>
class SequentialLatLngVertexDecoder final : public VertexDecoderInternal<T> {
 public:
  explicit SequentialLatLngVertexDecoder(const KVTx_corex::Cord& data)
      : VertexDecoderInternal<T>(data, 16) {}
  T ReadPoint() override {
    const double lat = this->ReadDouble();
    const double lng = this->ReadDouble();
    const TVec2<int> p = mercator::FromLatLng({lat, lng}, /*normalize_longitude=*/false);
    return MakePoint<T>(p.x, p.y);
  }
  bool IsValidType() const override { return std::is_same_v<T, TVec2<int>>; }
};

// Records of two floats.
template <typename T>
class SequentialFloatDecoder final : public VertexDecoderInternal<T> {
 public:
  explicit SequentialFloatDecoder(const KVTx_corex::Cord& data)
      : VertexDecoderInternal<T>(data, 8) {}
  T ReadPoint() override {
    const float x = this->ReadFloat();
    const float y = this->ReadFloat();
    return MakePoint<T>(x, y);
  }
  bool IsValidType() const override { return std::is_same_v<T, TVec2<float>>; }
};

// Zigzag varints, one per coordinate.
template <typename T>
class SequentialVarIntVertexDecoder final : public VertexDecoderInternal<T> {
 public:
  explicit SequentialVarIntVertexDecoder(const KVTx_corex::Cord& data)
      : VertexDecoderInternal<T>(data, kIsThreeComponent<T> ? 3 : 2) {}
  T ReadPoint() override {
    const int32_t x = Zigzag(this->ReadVarint32());
    const int32_t y = Zigzag(this->ReadVarint32());
    const int32_t z = kIsThreeComponent<T> ? Zigzag(this->ReadVarint32()) : 0;
    return MakePoint<T>(x, y, z);
  }
  bool IsValidType() const override { return kIsIntegerPoint<T>; }
  int DataSize() const override { return this->CountVarInts(); }
};

// Unsigned 16-bit values, one per coordinate.
template <typename T>
class SequentialFixed16VertexDecoder final : public VertexDecoderInternal<T> {
 public:
  explicit SequentialFixed16VertexDecoder(const KVTx_corex::Cord& data)
      : VertexDecoderInternal<T>(data, kIsThreeComponent<T> ? 6 : 4) {}
  T ReadPoint() override {
    const int32_t x = this->ReadUint16();
    const int32_t y = this->ReadUint16();
    const int32_t z = kIsThreeComponent<T> ? this->ReadUint16() : 0;
    return MakePoint<T>(x, y, z);
  }
  bool IsValidType() const override { return kIsIntegerPoint<T>; }
};

// Zigzag varint differences, summed from zero. The world form (two components) counts from the
// world's north-west corner with y growing southward.
template <typename T>
class DeltaVarIntVertexDecoder final : public VertexDecoderInternal<T> {
 public:
  DeltaVarIntVertexDecoder(const KVTx_corex::Cord& data, bool world)
      : VertexDecoderInternal<T>(data, kIsThreeComponent<T> ? 3 : 2), world_(world) {}
  T ReadPoint() override {
    x_ = AddWrapping(x_, Zigzag(this->ReadVarint32()));
    y_ = AddWrapping(y_, Zigzag(this->ReadVarint32()));
    if constexpr (kIsThreeComponent<T>) {
      z_ = AddWrapping(z_, Zigzag(this->ReadVarint32()));
      return MakePoint<T>(x_, y_, z_);
    } else {
      if (world_) {
        return MakePoint<T>(SubtractWrapping(x_, kHalfWorld), SubtractWrapping(kHalfWorld, y_));
      }
      return MakePoint<T>(x_, y_);
    }
  }
  bool IsValidType() const override { return kIsIntegerPoint<T>; }
  int DataSize() const override { return this->CountVarInts(); }

 private:
  static constexpr int32_t kHalfWorld = 536870912;  // 2^29
  int32_t x_ = 0;
  int32_t y_ = 0;
  int32_t z_ = 0;
  const bool world_;
};

// Records of int32 latitude and longitude in 1e-7 degree and a float altitude, kept raw.
template <typename T>
class SequentialLatLngE7AltFloatVertexDecoder final : public VertexDecoderInternal<T> {
 public:
  explicit SequentialLatLngE7AltFloatVertexDecoder(const KVTx_corex::Cord& data)
      : VertexDecoderInternal<T>(data, 12) {}
  T ReadPoint() override {
    const int32_t lat = this->ReadInt32();
    const int32_t lng = this->ReadInt32();
    const float altitude = this->ReadFloat();
    if constexpr (std::is_same_v<T, TVec3<double>>) {
      return T{static_cast<double>(lat), static_cast<double>(lng), altitude};
    } else {
      return T{};
    }
  }
  bool IsValidType() const override { return std::is_same_v<T, TVec3<double>>; }
};

template <typename T>
std::unique_ptr<VertexDecoderInternal<T>> MakeTileLocalDecoder(const KVTx_corex::Cord& data,
                                                               const WireContext& context) {
  if (!context.vertex_encoding) return nullptr;
  switch (*context.vertex_encoding) {
  case dive_raved_client::EncodingSequentialVarint:
    return std::make_unique<SequentialVarIntVertexDecoder<T>>(data);
  case dive_raved_client::EncodingSequentialFixed16:
    return std::make_unique<SequentialFixed16VertexDecoder<T>>(data);
  case dive_raved_client::EncodingDeltaVarint:
    return std::make_unique<DeltaVarIntVertexDecoder<T>>(data, /*world=*/false);
  default:
    return nullptr;
  }
}

template <typename T>
std::unique_ptr<VertexDecoderInternal<T>> MakeDecoder(const KVTx_corex::Cord& data,
                                                      const WireContext& context) {
  if constexpr (kIsThreeComponent<T>) {
    if (context.world_based_vertex_encoding_3d == kWorldEncoding3dLatLngE7AltFloat) {
      return std::make_unique<SequentialLatLngE7AltFloatVertexDecoder<T>>(data);
    }
    if (context.world_based_vertex_encoding) return nullptr;
    return MakeTileLocalDecoder<T>(data, context);
  } else {
    if (!context.world_based_vertex_encoding) return MakeTileLocalDecoder<T>(data, context);
    switch (*context.world_based_vertex_encoding) {
    case dive_raved_client::WORLD_ENCODING_LAT_LNG_E7:
      return std::make_unique<SequentialLatLngE7VertexDecoder<T>>(data);
    case dive_raved_client::WORLD_ENCODING_LAT_LNG_DOUBLE:
      return std::make_unique<SequentialLatLngVertexDecoder<T>>(data);
    case dive_raved_client::SCREEN_SPACE_FLOAT:
      return std::make_unique<SequentialFloatDecoder<T>>(data);
    case dive_raved_client::WORLD_ENCODING_MAX_PRECISION_DELTA_VARINT:
      return std::make_unique<DeltaVarIntVertexDecoder<T>>(data, /*world=*/true);
    default:
      return nullptr;
    }
  }
}

}  // namespace

template <typename T>
VertexDecoder<T>::VertexDecoder(const KVTx_corex::Cord& data, const WireContext& context) {
  // Sizes are counted in int; a larger blob is no tile's.
  if (data.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  std::unique_ptr<VertexDecoderInternal<T>> decoder = MakeDecoder<T>(data, context);
  if (decoder == nullptr || !decoder->IsValidType()) return;
  const int count = decoder->DataSize();
  if (count % decoder->unit() != 0) return;
  size_ = count / decoder->unit();
  decoder_ = std::move(decoder);
}

template <typename T>
VertexDecoder<T>::~VertexDecoder() = default;

template <typename T>
T VertexDecoder<T>::ReadPoint() {
  if (!HasNext()) return T{};
  ++read_;
  return decoder_->ReadPoint();
}

template <typename T>
int VertexDecoder<T>::FillVector(const KVTx_corex::Cord& data, const WireContext& context,
                                 std::vector<T>& points) {
  VertexDecoder decoder(data, context);
  const int n = decoder.size();
  points.reserve(points.size() + n);
  for (int i = 0; i < n; ++i) points.push_back(decoder.ReadPoint());
  return n;
}

template class VertexDecoder<TVec2<int>>;
template class VertexDecoder<TVec3<int>>;
template class VertexDecoder<TVec2<float>>;
template class VertexDecoder<TVec3<double>>;

}  // namespace vuvizar::overlay
