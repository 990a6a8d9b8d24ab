/*
 * Feeds one untrusted byte string to one of six routines of the route-tile polyline codec and
 * compares the result with properties that hold for any input. The entry function takes one or two
 * bytes off the front to choose the check, and the check runs the codec on the rest. Most checks
 * decode, bound the output by the input size, and then encode and decode again. A broken property
 * goes to one fatal helper, so a returned string means that nothing was violated.
 */
#include "maps/pathfinder/offline/client/fuzz/input_check.h"

#include "maps/pathfinder/offline/client/routile_polyline.h"
#include "schemas/pathfinder/routile.schema.h"

#include <cstdio>
#include <string_view>
#include <vector>

namespace kvt_fuzz {

namespace {

namespace rp = pathfinder::routile_polyline;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "route-tile polyline check failed: %s\n", what);
  // Control never comes back from here, so the checks go on after a failed condition without a
  // return of their own.
  __builtin_trap();
}

const char* End(std::string_view s) {
  return s.data() + s.size();
}

std::string CheckPolyline(std::string_view in) {
  std::vector<rp::LatLngE5> vertices;
  const bool ok = rp::Append(in.data(), End(in), &vertices);
  // Every vertex takes two varints of at least a byte each.
  if (vertices.size() > in.size() / 2) Fail("more vertices than the input holds");
  // The size bound comes before this exit because a refused input also leaves vertices behind.
  if (!ok) return "refused";
  // Longitudes are folded once: a first vertex far out may stay beyond the half turn, which the
  // encoder does not take.
  for (const rp::LatLngE5& v : vertices) {
    // A first longitude delta of 60000000 folds once to 24000000, and the encoder would fold that
    // again to -12000000, so the comparison below could not hold.
    if (v.lng <= -18000000 || v.lng > 18000000) return "decoded";
  }
  std::string again;
  rp::Encode(vertices, &again);
  std::vector<rp::LatLngE5> back;
  // Vertices are compared, not strings: the bytes 80 00 decode to 0, which is written back as the
  // single byte 00.
  if (!rp::Append(again.data(), End(again), &back) || back != vertices) {
    Fail("decoded vertices do not encode and decode back");
  }
  return "decoded";
}

std::string CheckAltitudes(std::string_view in) {
  std::vector<rp::Altitude> values;
  const bool ok = rp::Append(in.data(), End(in), &values);
  if (values.size() > in.size()) Fail("more altitudes than input bytes");
  if (!ok) return "refused";
  std::string again;
  rp::EncodeAltitude(values, &again);
  std::vector<rp::Altitude> back;
  if (!rp::Append(again.data(), End(again), &back) || back != values) {
    Fail("decoded altitudes do not encode and decode back");
  }
  return "decoded";
}

std::string CheckMeters(std::string_view in) {
  std::vector<float> meters;
  const bool ok = rp::AppendAltitudesInMeters(in.data(), End(in), &meters);
  if (meters.size() > in.size()) Fail("more altitudes than input bytes");
  if (!ok) return "refused";
  std::string again;
  rp::EncodeAltitudesInMeters(meters, &again);
  std::vector<float> back;
  // Only the count is compared, since a float cannot hold every decimetre: 16777217 becomes
  // 1677721.75 m, which encodes as 16777218.
  if (!rp::AppendAltitudesInMeters(again.data(), End(again), &back) ||
      back.size() != meters.size()) {
    Fail("decoded metres do not encode and decode back");
  }
  return "decoded";
}

std::string CheckCorrections(int bits, std::string_view in) {
  std::vector<rp::LatLngCorrection> corrections;
  const bool ok = rp::LatLngCorrection::Append(bits, in, &corrections).ok();
  if (corrections.size() > in.size()) Fail("more corrections than input bytes");
  for (const rp::LatLngCorrection& c : corrections) {
    if (c.lat_delta < -50 || c.lat_delta > 50 || c.lng_delta < -50 || c.lng_delta > 50) {
      Fail("a correction outside [-50, 50] was appended");
    }
  }
  if (!ok) return "refused";
  std::string again;
  std::vector<rp::LatLngCorrection> back;
  // Lengths must agree because records have a fixed size, but bytes may differ: at 8 bits, buckets
  // 1 and 2 both decode to -49, which encodes as bucket 2.
  if (!rp::LatLngCorrection::Encode(bits, corrections, &again).ok() || again.size() != in.size() ||
      !rp::LatLngCorrection::Append(bits, again, &back).ok() || back.size() != corrections.size()) {
    Fail("decoded corrections do not encode and decode again");
  }
  return "decoded";
}

std::string CheckReverse(int bits, std::string_view in) {
  std::string reversed(in);
  if (!rp::LatLngCorrection::Reverse(bits, &reversed).ok()) {
    // A refusal has to come before the first swap, or the caller would be left with a
    // half-reversed string.
    if (reversed != in) Fail("a refused reversal changed the string");
    return "refused";
  }
  if (reversed.size() != in.size()) Fail("a reversal changed the length");
  if (!rp::LatLngCorrection::Reverse(bits, &reversed).ok() || reversed != in) {
    Fail("reversing twice does not give the string back");
  }
  return "decoded";
}

std::string CheckExtraction(int index, std::string_view in) {
  pathfinder::Routile tile;
  if (!tile.ParsePartialFromString(in)) return "refused";
  std::string out = "kept";
  rp::ExtractSinglePolylineForTest(tile, index, &out);
  // Only the four marker bytes are left, either because nothing could be extracted or because the
  // chosen polyline has no vertices.
  if (out.size() == 4) return "refused";
  if (out.compare(0, 4, "kept") != 0) Fail("extraction changed what the output held");
  std::vector<rp::LatLngE5> vertices;
  if (!rp::Append(out.data() + 4, out.data() + out.size(), &vertices)) {
    Fail("an extracted polyline does not decode");
  }
  return "decoded";
}

}  // namespace

std::string CheckRoutilePolylineInput(const uint8_t* data, size_t size) {
  // An empty input has no byte to choose by, and `size - 1` would wrap to a huge length.
  if (size == 0) return "refused";
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const int mode = data[0] % 6;
  if (mode < 3) {
    if (mode == 0) return CheckPolyline(rest);
    return mode == 1 ? CheckAltitudes(rest) : CheckMeters(rest);
  }
  if (rest.empty()) return "refused";
  // The cast keeps the parameter in 0 to 255 where char is signed, so a polyline index is never
  // negative here.
  const int parameter = static_cast<uint8_t>(rest[0]);
  const std::string_view body = rest.substr(1);
  if (mode == 3) return CheckCorrections(parameter, body);
  if (mode == 4) return CheckReverse(parameter, body);
  return CheckExtraction(parameter, body);
}

}  // namespace kvt_fuzz
