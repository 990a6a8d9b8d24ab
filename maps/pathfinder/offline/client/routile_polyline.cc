/*
 * Converts vertices, corrections and altitudes to compact byte strings and back. Polylines and
 * altitudes share one path: the difference from the previous value is zigzag-coded and written as
 * a prefix varint, and the decoder adds the differences up again. Corrections take another path,
 * in which each delta is reduced to a bucket number and two numbers are packed into a fixed-size
 * record, so that form loses precision but can be reversed record by record. Encoder and decoder
 * must agree on the starting value, the wrapping arithmetic and the longitude fold, so a change to
 * one side needs the same change on the other.
 */
#include "maps/pathfinder/offline/client/routile_polyline.h"

#include "corelib/strings/str_format.h"
#include "schemas/pathfinder/routile.schema.h"
#include "schemas/pathfinder/routile_polyline/lat_lng.schema.h"
#include "util/coding/varint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace pathfinder::routile_polyline {

namespace {

using KVTx_corex::InternalError;
using KVTx_corex::InvalidArgumentError;
using KVTx_corex::Status;
using KVTx_corex::StatusOr;
using KVTx_corex::StrFormat;

// Corrections span [-50, 50] 1e-7 degree: the rest of an E5 vertex's 100 E7 units either way.
constexpr int32_t kMinDelta = -50;
constexpr int32_t kMaxDelta = 50;
constexpr int kMinBitsPerValue = 1;
// Two 8-bit bucket numbers fill 16 bits, the largest record that the read and write helpers
// accept.
constexpr int kMaxBitsPerValue = 8;
// Held in 64 bits so that adding a turn to any 32-bit longitude cannot overflow.
constexpr int64_t kHalfTurnE5 = 18000000;
constexpr int64_t kFullTurnE5 = 36000000;

// Keeps small negative deltas short by interleaving the signs: 0, -1, 1, -2 become 0, 1, 2, 3. The
// right shift yields all ones for a negative value, which flips the doubled bits.
uint32_t ZigZagEncode(int32_t d) {
  return (static_cast<uint32_t>(d) << 1) ^ static_cast<uint32_t>(d >> 31);
}

// The low bit holds the sign: 5 gives 2 with all bits flipped, which is -3.
int32_t ZigZagDecode(uint32_t v) {
  return static_cast<int32_t>((v >> 1) ^ (0u - (v & 1)));
}

// The difference of two 32-bit values in two's-complement arithmetic, without signed overflow.
int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Undoes WrappingSub exactly, even where the difference wrapped, and keeps sums of arbitrary
// decoded deltas defined.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// One correction of a full turn towards (-18000000, 18000000].
int64_t FoldLongitude(int64_t lng) {
  // The lower bound is excluded, so -18000000 becomes 18000000 and the 180th meridian has one
  // form. Two longitudes in range differ by less than a full turn, so one step is enough for them:
  // 35999999 becomes -1.
  if (lng <= -kHalfTurnE5) return lng + kFullTurnE5;
  if (lng > kHalfTurnE5) return lng - kFullTurnE5;
  return lng;
}

// Most values are small deltas: the one- and two-byte forms are written here, the rest by the
// general encoder.
inline void AppendPrefixVarint(uint32_t v, std::string* out) {
  if (v < 0x80) {
    out->push_back(static_cast<char>(v));
  } else if (v < 0x4000) {
    // The first byte carries the low six bits and the second the upper eight, which is why this
    // form ends below 0x4000. For example 300 becomes AC 04, and reading gives 0x2C + (4 << 6) =
    // 300.
    const char bytes[2] = {static_cast<char>(0x80 | (v & 0x3F)), static_cast<char>(v >> 6)};
    out->append(bytes, 2);
  } else {
    PrefixVarint::KVTx_Append32Slow(out, v);
  }
}

// Reads one prefix varint at `p`; null when it runs past `end`. `p` must be before `end`.
inline const char* ReadPrefixVarint(const char* p, const char* end, uint32_t* out) {
  const auto first = static_cast<uint8_t>(*p);
  if (first < 0x80) {
    *out = first;
    return p + 1;
  }
  const int length = PrefixVarint::Length32FromFirstByte(first);
  // This must come before any byte after the first is touched; the fallback below is not given
  // `end` and cannot check for itself.
  if (end - p < length) return nullptr;
  if (length == 2) {
    *out = (first & 0x3Fu) | static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 6;
    return p + 2;
  }
  return PrefixVarint::KVTx_Parse32Fallback(first, p, out);
}

// The running-sum decoders of the altitude forms: `emit` receives each running 32-bit sum.
template <typename Emit>
bool DecodeRunningSums(const char* begin, const char* end, Emit emit) {
  int32_t sum = 0;
  const char* p = begin;
  // Stops on equality, so it relies on the reader never returning a pointer past `end`. The bytes
  // 02 02 01 hold the deltas 1, 1, -1 and emit 1, 2, 1.
  while (p != end) {
    uint32_t delta;
    p = ReadPrefixVarint(p, end, &delta);
    if (p == nullptr) return false;
    sum = WrappingAdd(sum, ZigZagDecode(delta));
    emit(sum);
  }
  return true;
}

Status CheckBitsPerValue(int bits_per_value) {
  if (bits_per_value < kMinBitsPerValue || bits_per_value > kMaxBitsPerValue) {
    return InvalidArgumentError(
        StrFormat("bits_per_value must be in the range [1, 8], but was %d.", bits_per_value));
  }
  return Status();
}

// Two b-bit bucket numbers per record.
int RecordSize(int bits_per_value) {
  // Rounds up to whole bytes: 4 bits per value need 8 bits and one byte, 5 need 10 bits and two
  // bytes.
  return (2 * bits_per_value + 7) / 8;
}

// Magnitude split into whole and fractional units, with the sign in front of a negative value.
std::string FixedPoint(int32_t value, const char* format, int64_t unit) {
  // Widened first, because the magnitude of the lowest 32-bit value does not fit in 32 bits. The
  // sign is added separately since the whole part of a small negative value is 0: -5 in E5 units
  // must print as -0.00005.
  const int64_t magnitude = std::abs(static_cast<int64_t>(value));
  return (value < 0 ? "-" : "") + StrFormat(format, magnitude / unit, magnitude % unit);
}

std::string PairText(int32_t lat, int32_t lng, const char* format, int64_t unit) {
  return FixedPoint(lat, format, unit) + "," + FixedPoint(lng, format, unit);
}

StatusOr<LatLngCorrection> CorrectionFromDeltas(int32_t lat_delta, int32_t lng_delta) {
  // The range is checked before narrowing to int8_t, where a delta of 300 would turn into 44 and
  // look valid.
  if (lat_delta < kMinDelta || lat_delta > kMaxDelta || lng_delta < kMinDelta ||
      lng_delta > kMaxDelta) {
    return InvalidArgumentError(
        StrFormat("Latitude delta (%d) or longitude delta (%d) is outside the range [%d, %d].",
                  lat_delta, lng_delta, kMinDelta, kMaxDelta));
  }
  return LatLngCorrection{static_cast<int8_t>(lat_delta), static_cast<int8_t>(lng_delta)};
}

// The saturating conversion of a double that may lie beyond the 32-bit range.
int32_t SaturateToInt32(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it as it is
  // for values out of range.
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
    return std::numeric_limits<int32_t>::min();
  }
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::numeric_limits<int32_t>::max();
  }
  return static_cast<int32_t>(v);
}

}  // namespace

namespace internal {

Status WriteCorrectionRecord(int num_bytes, uint32_t value, std::string* out) {
  if (num_bytes != 1 && num_bytes != 2) {
    return InvalidArgumentError(StrFormat(
        "The number of bytes used to write a single LatLngCorrection must be either 1 or 2, but "
        "was %d.",
        num_bytes));
  }
  // Low byte first: 0x0145 in two bytes is written as 45 01. Bits above `num_bytes` bytes are
  // dropped, so the caller must choose a size that holds the whole value.
  for (int i = 0; i < num_bytes; ++i) out->push_back(static_cast<char>(value >> (8 * i)));
  return Status();
}

Status ReadCorrectionRecord(int num_bytes, const char* p, uint32_t* value) {
  if (num_bytes != 1 && num_bytes != 2) {
    return InvalidArgumentError(StrFormat(
        "The number of bytes used to read a single LatLngCorrection from must be either 1 or 2, "
        "but was %d.",
        num_bytes));
  }
  // Each byte goes through uint8_t before widening; a negative char would otherwise set all the
  // higher bits.
  uint32_t v = 0;
  for (int i = 0; i < num_bytes; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
  *value = v;
  return Status();
}

}  // namespace internal

std::string LatLngE5::DebugString() const {
  return PairText(lat, lng, "%d.%05d", 100000);
}

void LatLngE5::ToProto(LatLngProto* proto) const {
  proto->set_lat_e5(lat);
  proto->set_lng_e5(lng);
}

// The digit count in the format and the unit must change together: seven decimals go with
// 10000000.
std::string LatLngE7::DebugString() const {
  return PairText(lat, lng, "%d.%07d", 10000000);
}

StatusOr<LatLngCorrection> LatLngCorrection::FromE7(int32_t lat_e7, int32_t lng_e7,
                                                    LatLngE5 vertex) {
  // Deltas in 32-bit two's-complement arithmetic: a far-off position wraps, never overflows.
  const auto times_100 = [](int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) * 100u);
  };
  // A latitude of 371234528 against the vertex latitude 3712345 gives 371234528 - 371234500 = 28.
  return CorrectionFromDeltas(WrappingSub(lat_e7, times_100(vertex.lat)),
                              WrappingSub(lng_e7, times_100(vertex.lng)));
}

StatusOr<LatLngCorrection> LatLngCorrection::FromProto(const LatLngCorrectionProto& proto) {
  return CorrectionFromDeltas(proto.lat_delta_e7(), proto.lng_delta_e7());
}

void LatLngCorrection::ToProto(LatLngCorrectionProto* proto) const {
  proto->set_lat_delta_e7(lat_delta);
  proto->set_lng_delta_e7(lng_delta);
}

Status LatLngCorrection::Encode(int bits_per_value, std::span<const LatLngCorrection> corrections,
                                std::string* out) {
  if (Status status = CheckBitsPerValue(bits_per_value); !status.ok()) return status;
  const int32_t buckets = int32_t{1} << bits_per_value;
  const uint32_t largest = static_cast<uint32_t>(buckets - 1);
  const int record_size = RecordSize(bits_per_value);
  for (const LatLngCorrection& c : corrections) {
    const auto lat =
        static_cast<uint32_t>(GetBucketNumber(c.lat_delta, buckets, kMinDelta, kMaxDelta));
    // One unsigned comparison catches both ends: a delta below -50 gives a negative bucket, which
    // the cast turns into a very large number. The int8_t fields can hold such deltas, since
    // nothing checks them when they are set directly.
    if (lat > largest) {
      return InternalError(StrFormat(
          "Encoded latitude delta must be in the range [0, %d], but was %d.", largest, lat));
    }
    const auto lng =
        static_cast<uint32_t>(GetBucketNumber(c.lng_delta, buckets, kMinDelta, kMaxDelta));
    if (lng > largest) {
      return InternalError(StrFormat(
          "Encoded longitude delta must be in the range [0, %d], but was %d.", largest, lng));
    }
    // Latitude takes the upper bits. With 4 bits a bucket is 6.25 wide, so the correction (0, 10)
    // falls into buckets 8 and 9 and becomes the byte 0x89.
    Status written =
        internal::WriteCorrectionRecord(record_size, (lat << bits_per_value) + lng, out);
    if (!written.ok()) {
      written.AddSourceLocation();
      return written;
    }
  }
  return Status();
}

Status LatLngCorrection::Append(int bits_per_value, std::string_view from,
                                std::vector<LatLngCorrection>* out) {
  if (Status status = CheckBitsPerValue(bits_per_value); !status.ok()) return status;
  const int record_size = RecordSize(bits_per_value);
  // Whole records are required up front, so each read in the loop stays inside `from`, and a bad
  // length appends nothing.
  if (from.size() % record_size != 0) {
    return InvalidArgumentError(StrFormat(
        "`from` string must have a number of bytes that is a multiple of %d to be a valid "
        "encoded LatLngCorrections with bits_per_value = %d, but was %d bytes.",
        record_size, bits_per_value, from.size()));
  }
  const int32_t buckets = int32_t{1} << bits_per_value;
  const uint32_t lng_mask = static_cast<uint32_t>(buckets - 1);
  for (size_t at = 0; at < from.size(); at += record_size) {
    uint32_t v;
    Status read = internal::ReadCorrectionRecord(record_size, from.data() + at, &v);
    if (!read.ok()) {
      read.AddSourceLocation();
      return read;
    }
    // The latitude keeps eight bits, not b: stray high bits decode out of range and are caught.
    const int32_t lat = GetBucketValue(buckets, static_cast<int32_t>((v >> bits_per_value) & 0xFF),
                                       kMinDelta, kMaxDelta);
    // The value returned is the centre of the bucket, not the original: 0x89 with 4 bits decodes
    // to (3, 9) where (0, 10) was encoded.
    const int32_t lng =
        GetBucketValue(buckets, static_cast<int32_t>(v & lng_mask), kMinDelta, kMaxDelta);
    // Tested on the 32-bit values, because the int8_t casts below could wrap a bad delta back into
    // range.
    if (lat < kMinDelta || lat > kMaxDelta || lng < kMinDelta || lng > kMaxDelta) {
      return InternalError(StrFormat(
          "Decpded latitude delta (%d) or longitude delta (%d) is outside the range [%d, %d].", lat,
          lng, kMinDelta, kMaxDelta));
    }
    out->push_back({static_cast<int8_t>(lat), static_cast<int8_t>(lng)});
  }
  return Status();
}

Status LatLngCorrection::Reverse(int bits_per_value, std::string* encoded) {
  if (Status status = CheckBitsPerValue(bits_per_value); !status.ok()) return status;
  const size_t record_size = static_cast<size_t>(RecordSize(bits_per_value));
  const size_t length = encoded->size();
  if (length % record_size != 0) {
    return InvalidArgumentError(StrFormat(
        "`encoded_extra_polyline_precision` string must have a number of bytes that is a "
        "multiple of %d to be a valid encoded LatLngCorrections with bits_per_value = %d, but "
        "was %d bytes.",
        record_size, bits_per_value, length));
  }
  const size_t count = length / record_size;
  char* const data = encoded->data();
  // Swaps whole records from both ends, keeping the byte order inside each. Going only to half the
  // length matters, since a full pass would swap every pair back. Four two-byte records have
  // length 8, so k takes 0 and 1 and swaps records 0 with 3 and 1 with 2.
  for (size_t k = 0; k * record_size < length / 2; ++k) {
    std::swap_ranges(data + k * record_size, data + (k + 1) * record_size,
                     data + (count - 1 - k) * record_size);
  }
  return Status();
}

std::string LatLngCorrection::DebugString() const {
  return StrFormat("[%d, %d]", lat_delta, lng_delta);
}

void Encode(const std::vector<LatLngE5>& vertices, std::string* out) {
  // Starts at (0, 0), as the decoder does, so a string can be decoded without knowing what came
  // before it.
  LatLngE5 previous;
  for (const LatLngE5& v : vertices) {
    const int32_t lat_delta = WrappingSub(v.lat, previous.lat);
    // A delta past half a turn goes the other way round, so a meridian crossing stays short.
    const int64_t lng_delta =
        FoldLongitude(static_cast<int64_t>(v.lng) - static_cast<int64_t>(previous.lng));
    // Going from longitude 17999990 to -17999990, the raw difference of -35999980 folds to 20 and
    // is coded as 40, a single byte. For longitudes in the expected range the folded delta lies
    // within half a turn, so the narrowing below loses nothing.
    AppendPrefixVarint(ZigZagEncode(lat_delta), out);
    AppendPrefixVarint(ZigZagEncode(static_cast<int32_t>(lng_delta)), out);
    previous = v;
  }
}

bool Append(const char* begin, const char* end, std::vector<LatLngE5>* out) {
  LatLngE5 current;
  const char* p = begin;
  while (p != end) {
    uint32_t lat_delta;
    p = ReadPrefixVarint(p, end, &lat_delta);
    // A latitude without its longitude is a truncated record.
    if (p == nullptr || p == end) return false;
    uint32_t lng_delta;
    p = ReadPrefixVarint(p, end, &lng_delta);
    if (p == nullptr) return false;
    // The position moves only after both deltas were read, so a truncated record never adds half a
    // vertex.
    current.lat = WrappingAdd(current.lat, ZigZagDecode(lat_delta));
    // Folding here undoes the encoder's short way round: 17999990 + 20 = 18000010 becomes
    // -17999990.
    current.lng = static_cast<int32_t>(
        FoldLongitude(static_cast<int64_t>(current.lng) + ZigZagDecode(lng_delta)));
    out->push_back(current);
  }
  return true;
}

void EncodeAltitude(const std::vector<Altitude>& altitudes, std::string* out) {
  int32_t previous = 0;
  for (const Altitude& a : altitudes) {
    // The altitudes 100, 103, 101 give the deltas 100, 3, -2, coded as 200, 6, 3 and written as 88
    // 03 06 03.
    AppendPrefixVarint(ZigZagEncode(WrappingSub(a.value, previous)), out);
    previous = a.value;
  }
}

bool Append(const char* begin, const char* end, std::vector<Altitude>* out) {
  return DecodeRunningSums(begin, end, [out](int32_t sum) { out->push_back({sum}); });
}

void EncodeAltitudesInMeters(std::span<const float> meters, std::string* out) {
  int32_t previous = 0;
  for (const float m : meters) {
    // 12.34 m becomes 123.4 and is stored as 123, which decodes to 12.3 m.
    const int32_t decimeters = SaturateToInt32(std::round(static_cast<double>(m) * 10.0));
    AppendPrefixVarint(ZigZagEncode(WrappingSub(decimeters, previous)), out);
    // Keeps the rounded value, the one the decoder will have reached, so rounding errors do not
    // add up along the string.
    previous = decimeters;
  }
}

bool AppendAltitudesInMeters(const char* begin, const char* end, std::vector<float>* out) {
  return DecodeRunningSums(begin, end, [out](int32_t sum) {
    out->push_back(static_cast<float>(static_cast<double>(sum) * 0.1));
  });
}

bool PolylineIsValid(const std::vector<LatLngE5>& vertices) {
  if (vertices.empty()) return false;
  // Starts at the second vertex, so a single vertex passes.
  for (size_t i = 1; i < vertices.size(); ++i) {
    const LatLngE5& a = vertices[i - 1];
    const LatLngE5& b = vertices[i];
    if (a == b) return false;
    // The longitude half a turn away from b, kept in range: 10000000 gives -8000000. With a at
    // (100, -8000000) and b at (-100, 10000000) the two are antipodal, and no single shortest arc
    // joins them.
    const int64_t opposite_lng = b.lng <= 0 ? static_cast<int64_t>(b.lng) + kHalfTurnE5
                                            : static_cast<int64_t>(b.lng) - kHalfTurnE5;
    if (static_cast<int64_t>(b.lat) == -static_cast<int64_t>(a.lat) && a.lng == opposite_lng) {
      return false;
    }
  }
  return true;
}

void ExtractSinglePolylineForTest(const Routile& tile, int polyline_index, std::string* out) {
  if (polyline_index < 0) return;
  int64_t index = polyline_index;
  for (const RoutileMultiPolyline& group : tile.multi_polyline()) {
    const int counts = group.polyline_vertex_counts_size();
    // A group with c counts holds the indices 0 to c, so only a larger index moves on. With counts
    // {3, 2} in the first group, index 3 skips its three polylines and becomes index 0 of the next
    // group.
    if (index > counts) {
      index -= counts + 1;
      continue;
    }
    const std::string& encoded = group.encoded_polyline();
    std::vector<LatLngE5> vertices;
    // Decoding goes into a local vector, so a failure leaves `out` as it was.
    if (!Append(encoded.data(), encoded.data() + encoded.size(), &vertices)) return;
    // Offsets of every polyline of the group; counts from the tile are checked before use.
    const auto total = static_cast<int64_t>(vertices.size());
    std::vector<int64_t> starts = {0};
    for (const int32_t count : group.polyline_vertex_counts()) {
      // Rejecting negative counts and sums past the total keeps the offsets in ascending order and
      // inside the vector, which the iterator arithmetic below depends on.
      if (count < 0 || starts.back() + count > total) return;
      starts.push_back(starts.back() + count);
    }
    // Closes the last polyline, which has no count of its own. Nine vertices with counts {3, 2}
    // give the offsets 0, 3, 5, 9, so index 2 selects vertices 5 to 8.
    starts.push_back(total);
    const std::vector<LatLngE5> chosen(vertices.begin() + starts[index],
                                       vertices.begin() + starts[index + 1]);
    // Encoded afresh rather than cut from the group's string, where the first vertex of a later
    // polyline is stored relative to the vertex before it instead of (0, 0).
    Encode(chosen, out);
    return;
  }
}

int32_t GetBucketNumber(int32_t value, int32_t bucket_count, int32_t minimum, int32_t maximum) {
  const double width = (static_cast<double>(maximum) - minimum) / bucket_count;
  const int32_t bucket =
      SaturateToInt32(std::floor((static_cast<double>(value) - minimum) / width));
  // Only the exact maximum is pulled into the last bucket: with 16 buckets over [-50, 50], 50
  // computes to 16 and becomes 15. Other values outside the range keep a bucket number outside [0,
  // bucket_count), which LatLngCorrection::Encode relies on to report them.
  if (bucket >= bucket_count && value == maximum) return bucket_count - 1;
  return bucket;
}

int32_t GetBucketValue(int32_t bucket_count, int32_t bucket, int32_t minimum, int32_t maximum) {
  const double width = (static_cast<double>(maximum) - minimum) / bucket_count;
  // rint rounds halves to even in the default rounding mode.
  return SaturateToInt32(std::rint((bucket + 0.5) * width + minimum));
}

std::ostream& operator<<(std::ostream& os, const LatLngE5& v) {
  return os << v.DebugString();
}
std::ostream& operator<<(std::ostream& os, const LatLngE7& v) {
  return os << v.DebugString();
}
std::ostream& operator<<(std::ostream& os, const LatLngCorrection& c) {
  return os << c.DebugString();
}

}  // namespace pathfinder::routile_polyline
