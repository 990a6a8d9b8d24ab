#pragma once

// The codec of route-tile geometry strings.
//
// Four byte forms, all without header or count:
// - the encoded polyline: per vertex, the zigzag-coded latitude and longitude deltas (1e-5
//   degree) against the previous vertex of the string as two prefix varints; the first vertex
//   is taken against (0, 0). Longitude deltas take the short way across the 180th meridian.
// - the extra precision of a polyline: one record of ceil(2b / 8) bytes per vertex holding the
//   bucket numbers, b bits each, of the vertex's correction towards 1e-7 degree.
// - altitudes: the zigzag-coded difference from the previous value as a prefix varint.
// - altitudes in metres: the same over decimetres.
//
// Nothing here keeps state between calls: every function works on its arguments only and may
// run on any thread. Decoders append to the caller's vector and encoders to the caller's string,
// clearing nothing, so many strings can be decoded into one buffer. Decoders take bytes from
// outside the process: they never read at or past `end`, add output only for input consumed,
// and report malformed input by returning false (or a status for corrections); what they
// decoded before the fault stays appended.

#include "corelib/status/status.h"
#include "corelib/status/statusor.h"

#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pathfinder {
class Routile;
}  // namespace pathfinder

namespace pathfinder::routile_polyline {

class LatLngProto;
class LatLngCorrectionProto;

// A vertex in units of 1e-5 degree. The polyline encoder expects longitudes in
// (-18000000, 18000000]; the decoder folds each decoded longitude into that range once.
struct LatLngE5 {
  int32_t lat = 0;
  int32_t lng = 0;

  // "-0.00005,1234.56789": each coordinate in degrees with five decimals, no space.
  std::string DebugString() const;
  // Sets both fields and marks them present.
  void ToProto(LatLngProto* proto) const;

  friend bool operator==(const LatLngE5&, const LatLngE5&) = default;
};

// A position in units of 1e-7 degree; for debug text only.
struct LatLngE7 {
  int32_t lat = 0;
  int32_t lng = 0;

  std::string DebugString() const;
};

// The difference between an E7 position and 100 times its E5 vertex, in 1e-7 degree. A valid
// correction has both deltas in [-50, 50].
struct LatLngCorrection {
  int8_t lat_delta = 0;
  int8_t lng_delta = 0;

  // Invalid argument when a delta lies outside [-50, 50].
  static KVTx_corex::StatusOr<LatLngCorrection> FromE7(int32_t lat_e7, int32_t lng_e7,
                                                       LatLngE5 vertex);
  // From the two fields, present or not; the same check as FromE7.
  static KVTx_corex::StatusOr<LatLngCorrection> FromProto(const LatLngCorrectionProto& proto);
  void ToProto(LatLngCorrectionProto* proto) const;

  // Appends one record per correction. Invalid argument for `bits_per_value` outside [1, 8]
  // (checked first, even for no corrections); internal when a delta falls outside the
  // quantiser's range, with the records before it left in `out`.
  static KVTx_corex::Status Encode(int bits_per_value,
                                   std::span<const LatLngCorrection> corrections, std::string* out);
  // Decodes one correction per record of `from` onto `out`. Invalid argument for bad
  // `bits_per_value` or a length that is not a whole number of records; internal for a record
  // whose deltas decode outside [-50, 50].
  static KVTx_corex::Status Append(int bits_per_value, std::string_view from,
                                   std::vector<LatLngCorrection>* out);
  // Reverses the order of the records of an encoded string in place; the same two checks.
  static KVTx_corex::Status Reverse(int bits_per_value, std::string* encoded);

  // "[lat, lng]".
  std::string DebugString() const;

  friend bool operator==(const LatLngCorrection&, const LatLngCorrection&) = default;
};

// One altitude value.
struct Altitude {
  int32_t value = 0;

  friend bool operator==(const Altitude&, const Altitude&) = default;
};

// Appends the encoded polyline of all vertices; none appends nothing.
void Encode(const std::vector<LatLngE5>& vertices, std::string* out);
// Decodes [begin, end) onto `out`; true when the whole input decoded. Runs from (0, 0) whatever
// `out` already holds.
bool Append(const char* begin, const char* end, std::vector<LatLngE5>* out);

void EncodeAltitude(const std::vector<Altitude>& altitudes, std::string* out);
bool Append(const char* begin, const char* end, std::vector<Altitude>* out);

// Metres are stored as whole decimetres, halves rounded away from zero; values beyond the
// 32-bit decimetre range are held at its ends and a NaN is stored as 0.
void EncodeAltitudesInMeters(std::span<const float> meters, std::string* out);
bool AppendAltitudesInMeters(const char* begin, const char* end, std::vector<float>* out);

// False for no vertex, or for two consecutive vertices that are equal or antipodal.
bool PolylineIsValid(const std::vector<LatLngE5>& vertices);

// Appends the encoded polyline of the tile's polyline `polyline_index`, counting through the
// polylines of its multi-polylines in order (a multi-polyline with c vertex counts holds c + 1
// polylines, the last taking the remaining vertices). The output stays unchanged when there is
// no such polyline, the index is negative, the chosen multi-polyline's string does not decode,
// or its counts are negative or add up to more than its vertices.
void ExtractSinglePolylineForTest(const Routile& tile, int polyline_index, std::string* out);

// The bucket of `value` when [minimum, maximum] is cut into `bucket_count` equal buckets, the
// maximum itself going to the last; and the centre of a bucket, rounded to even. Both need a
// bucket count of at least 1 and a maximum above the minimum.
int32_t GetBucketNumber(int32_t value, int32_t bucket_count, int32_t minimum, int32_t maximum);
int32_t GetBucketValue(int32_t bucket_count, int32_t bucket, int32_t minimum, int32_t maximum);

std::ostream& operator<<(std::ostream& os, const LatLngE5& v);
std::ostream& operator<<(std::ostream& os, const LatLngE7& v);
std::ostream& operator<<(std::ostream& os, const LatLngCorrection& c);

namespace internal {

// Writes (reads) one correction record of `num_bytes` bytes, little-endian. Invalid argument
// for any size but 1 or 2; `Read` needs `num_bytes` readable bytes at `p`.
KVTx_corex::Status WriteCorrectionRecord(int num_bytes, uint32_t value, std::string* out);
KVTx_corex::Status ReadCorrectionRecord(int num_bytes, const char* p, uint32_t* value);

}  // namespace internal

}  // namespace pathfinder::routile_polyline
