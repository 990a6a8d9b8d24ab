/*
 * Stores coordinates, measures along them and converts them to and from encoded text. The
 * factories build a path from a vector, text, a circle or bounds. Measuring goes through
 * cumulativeLengthsOfKind, which fills one list per length kind on first use; lengthOfKind reads
 * its last entry and segmentsForLength searches it. The editing methods of the mutable class
 * change the shared coordinate vector and then clear those lists, an order that new editing code
 * has to keep.
 */
#include "sdk/api/values/KVTPath.h"

#include "model/geometry/scalar_math.h"
#include "platform/foundation/kvt_exception.h"
#include "sdk/api/values/KVTCoordinateBounds.h"
#include "sdk/api/values/KVTMapPoint.h"
#include "sdk/interfaces/mapview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kvt_path {

using Coordinate = platform::corelocation::LocationCoordinate2D;

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kEarthRadius = 6371009;
constexpr double kPi = 3.141592653589793;
// A host filling a gap this long with (0, 0) coordinates has passed a bad index; growing the
// path by gigabytes would be the wrong answer to it.
constexpr size_t kMaxFillGap = size_t{1} << 24;

// The Mercator ordinate of a latitude, for a sphere of radius 1: 0 at the equator and growing
// without bound towards the poles.
double Mercator(double latitude_radians) {
  return std::log(std::tan(latitude_radians * 0.5 + kPi / 4));
}

// Writes five bits per character, lowest first. Characters from 95 up say that more follow, and
// the last one lies between 63 and 94. For example 40 is written as 8 + 95 = 103 and then 1 + 63 =
// 64, the text "g@". A 32-bit value takes at most seven characters.
void AppendUnsigned(std::string& out, uint32_t u) {
  while (u >= 32) {
    out.push_back(static_cast<char>((u & 31) + 95));
    u >>= 5;
  }
  out.push_back(static_cast<char>(u + 63));
}

void AppendSigned(std::string& out, int32_t d) {
  // Zig-zag puts the sign in the lowest bit so that small negative numbers stay short: 3 becomes 6
  // and -3 becomes 5. The left shift is done unsigned because the value may use all 32 bits.
  const uint32_t u = (static_cast<uint32_t>(d) << 1) ^ static_cast<uint32_t>(d >> 31);
  AppendUnsigned(out, u);
}

// Reads one value at `*pos`; false when the text ends before the value does.
bool ReadValue(std::string_view text, size_t* pos, int64_t* value) {
  // Starting at 1 and subtracting 64 instead of 63 removes the continuation marks without masking.
  // The surplus of each continued character is 32 in its own place, which the next character's
  // missing 1 cancels. For "g@", 1 + 39 gives 40, then 64 - 64 adds 0, and undoing the zig-zag of
  // 40 gives 20.
  uint64_t r = 1;
  unsigned shift = 0;
  while (*pos < text.size()) {
    const int c = static_cast<unsigned char>(text[(*pos)++]);
    // The mask keeps the shift count below 64, since a long run of continuation characters would
    // otherwise shift by more than the word's width.
    r += static_cast<uint64_t>(static_cast<int64_t>(c - 64)) << (shift & 63);
    shift += 5;
    if (c <= 94) {
      *value = static_cast<int64_t>(r >> 1) ^ -static_cast<int64_t>(r & 1);
      return true;
    }
  }
  return false;
}

std::vector<Coordinate> Decode(std::string_view text, bool* ok) {
  std::vector<Coordinate> coords;
  // Every coordinate takes at least two characters.
  coords.reserve(text.size() / 2);
  // The sums stay in whole hundred-thousandths of a degree and are scaled only on output, so the
  // rounding of the scale factor does not build up along the path.
  double latitude = 0, longitude = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    int64_t d_latitude = 0, d_longitude = 0;
    if (!ReadValue(text, &pos, &d_latitude) || !ReadValue(text, &pos, &d_longitude)) {
      *ok = false;
      // Coordinates read before the broken value are dropped too, so a caller gets the whole path
      // or none of it.
      return {};
    }
    latitude += static_cast<double>(d_latitude);
    longitude += static_cast<double>(d_longitude);
    coords.push_back({latitude * 0.00001, longitude * 0.00001});
  }
  *ok = true;
  return coords;
}

// Builds the running sum of segment lengths, one entry per coordinate. Even the empty path yields
// an entry, because the cache reads an empty list as not computed and lengthOfKind takes the last
// entry unchecked.
std::vector<double> CumulativeLengths(const std::vector<Coordinate>& coords, KVTLengthKind kind) {
  std::vector<double> out;
  if (coords.empty()) {
    out.push_back(0);
    return out;
  }
  out.reserve(coords.size());
  out.push_back(0);
  double sum = 0;
  switch (kind) {
  case kKVTLengthGeodesic:
    for (size_t i = 1; i < coords.size(); ++i) {
      const double h = kvtcore::math::HaversineDistance(
          coords[i - 1].latitude * kDegreesToRadians, coords[i].latitude * kDegreesToRadians,
          (coords[i - 1].longitude - coords[i].longitude) * kDegreesToRadians);
      // Twice the arcsine of the root turns the haversine into the angle between the points, and
      // the radius turns that into metres.
      sum += 2 * std::asin(std::sqrt(h)) * kEarthRadius;
      out.push_back(sum);
    }
    break;
  case kKVTLengthRhumb: {
    double prev_phi = coords[0].latitude * kDegreesToRadians;
    double prev_lambda = coords[0].longitude * kDegreesToRadians;
    double prev_y = Mercator(prev_phi);
    for (size_t i = 1; i < coords.size(); ++i) {
      const double phi = coords[i].latitude * kDegreesToRadians;
      double lambda = coords[i].longitude * kDegreesToRadians;
      const double y = Mercator(phi);
      // For example, from 179° to -179° the difference is -358°, which becomes 2°, and 181° is
      // carried on. A following point at -178° differs from that by -359°, which becomes 1°.
      double dl = lambda - prev_lambda;
      // The carried longitude unwraps, so a line across the antimeridian stays short.
      if (dl > kPi) {
        lambda -= 2 * kPi;
        dl -= 2 * kPi;
      } else if (dl < -kPi) {
        lambda += 2 * kPi;
        dl += 2 * kPi;
      }
      const double dphi = phi - prev_phi;
      // Along a parallel both the latitude and the ordinate differences vanish and their quotient
      // is unusable, so the step is the longitude difference shrunk by the cosine of the mean
      // latitude. Otherwise it is the latitude difference stretched by the slope of the line in
      // the Mercator plane.
      const double step =
          std::fabs(dphi) < 1e-10
              ? std::cos((phi + prev_phi) / 2) * std::fabs(dl)
              : std::fabs(dphi) * std::sqrt(1 + (dl / (y - prev_y)) * (dl / (y - prev_y)));
      sum += step * kEarthRadius;
      out.push_back(sum);
      prev_phi = phi;
      prev_lambda = lambda;
      prev_y = y;
    }
    break;
  }
  default: {
    KVTMapPoint prev = KVTProject(coords[0]);
    for (size_t i = 1; i < coords.size(); ++i) {
      const KVTMapPoint p = KVTProject(coords[i]);
      sum += KVTMapPointDistance(prev, p);
      out.push_back(sum);
      prev = p;
    }
    break;
  }
  }
  return out;
}

}  // namespace kvt_path

constinit const platform::foundation::ObjectClass KVTPath::kClass{
    "KVTPath", &platform::foundation::Object::kClass};
constinit const platform::foundation::ObjectClass KVTMutablePath::kClass{"KVTMutablePath",
                                                                         &KVTPath::kClass};

std::shared_ptr<KVTPath> KVTPath::path() {
  return std::make_shared<KVTPath>(Private{});
}

std::shared_ptr<KVTPath> KVTPath::initWithPath(const KVTPath* other) {
  return std::make_shared<KVTPath>(Private{}, other ? other->coords_ : std::vector<Coordinate>{});
}

std::shared_ptr<KVTPath> KVTPath::pathWithVector(std::vector<Coordinate> coords) {
  return std::make_shared<KVTPath>(Private{}, std::move(coords));
}

std::shared_ptr<KVTPath> KVTPath::pathFromEncodedPath(std::string_view text) {
  bool ok = false;
  std::vector<Coordinate> coords = kvt_path::Decode(text, &ok);
  if (!ok) return nullptr;
  return pathWithVector(std::move(coords));
}

std::shared_ptr<KVTMutablePath> KVTPath::circlePathWithCenter(Coordinate center, double radius) {
  using namespace kvt_path;
  // Written as a negated comparison so that a NaN radius is refused as well.
  if (!(radius >= 0) || !std::isfinite(radius) || !KVTLocationCoordinate2DIsValid(center))
    return nullptr;
  const double phi = center.latitude * kDegreesToRadians;
  const double lambda = center.longitude * kDegreesToRadians;
  // The smallest radius shrinks with the cosine of the latitude: 3 cm at the equator, 1.5 cm at
  // 60°.
  const double r = std::max(radius, 0.03 * std::cos(phi));
  const double d = r / kEarthRadius;
  // The point count steps up with the radius in metres: 3000000 gives 96 steps and so 97 points,
  // the last one repeating the first up to rounding.
  const int n = r < 2000000 ? 48 : (r < 4000000 ? 96 : 192);

  const double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
  const double sin_d = std::sin(d), cos_d = std::cos(d);
  const double step = 2 * kPi / n;
  const double sin_step = std::sin(step), cos_step = std::cos(step);
  std::vector<Coordinate> ring;
  ring.reserve(n + 1);
  // The bearing's sine and cosine turn by a fixed rotation instead of fresh trigonometry.
  double sin_theta = 0, cos_theta = 1;
  // At a pole (cos φ is then rounding noise) the longitude's atan2 divides noise by noise;
  // its limit there is π - θ at the north pole and θ at the south pole, which draws the cap
  // as a centre just off the pole does.
  const bool at_pole = std::abs(cos_phi) < 1e-12;
  for (int k = 0; k <= n; ++k) {
    const double sin_phi2 = sin_phi * cos_d + cos_phi * sin_d * cos_theta;
    double lambda2 =
        at_pole ? lambda + std::atan2(sin_theta, sin_phi > 0 ? -cos_theta : cos_theta)
                : lambda + std::atan2(cos_phi * sin_d * sin_theta, cos_d - sin_phi * sin_phi2);
    // The centre's longitude plus an angle of up to half a turn can pass the antimeridian, so one
    // full turn brings the result back.
    if (lambda2 < -kPi) {
      lambda2 += 2 * kPi;
    } else if (lambda2 > kPi) {
      lambda2 -= 2 * kPi;
    }
    ring.push_back({std::asin(sin_phi2) * kRadiansToDegrees, lambda2 * kRadiansToDegrees});
    // The new sine is held in a temporary because the cosine's update on the next line still needs
    // the old sine.
    const double s = sin_theta * cos_step + cos_theta * sin_step;
    cos_theta = cos_theta * cos_step - sin_theta * sin_step;
    sin_theta = s;
  }
  return KVTMutablePath::pathWithVector(std::move(ring));
}

std::shared_ptr<KVTMutablePath>
KVTPath::rectanglePathWithBounds(const KVTCoordinateBounds* bounds) {
  if (bounds == nullptr || !bounds->isValid()) return nullptr;
  const Coordinate sw = bounds->southWest(), ne = bounds->northEast();
  return KVTMutablePath::pathWithVector({{sw.latitude, ne.longitude},
                                         {ne.latitude, ne.longitude},
                                         {ne.latitude, sw.longitude},
                                         {sw.latitude, sw.longitude},
                                         {sw.latitude, ne.longitude}});
}

// Needs the path to be owned by a shared pointer, as every factory here arranges.
std::shared_ptr<KVTCoordinateBounds> KVTPath::bounds() const {
  return KVTCoordinateBounds::initWithPath(
      std::static_pointer_cast<const KVTPath>(shared_from_this()));
}

// Rounds each coordinate to hundred-thousandths of a degree and writes its difference from the
// previous rounded one, latitude first. Because the differences are taken after rounding, errors
// do not add up along the path. A single coordinate (0.0002, -0.00001) becomes 20 and -1, written
// "g@" and "@".
std::string KVTPath::encodedPath() const {
  std::string out;
  out.reserve(coords_.size() * 8);
  int32_t prev_latitude = 0, prev_longitude = 0;
  for (const Coordinate& c : coords_) {
    const int32_t latitude = KVTInt32Round(c.latitude * 100000);
    const int32_t longitude = KVTInt32Round(c.longitude * 100000);
    // Differences of saturated values wrap like the 32-bit words they are written as.
    kvt_path::AppendSigned(out, static_cast<int32_t>(static_cast<uint32_t>(latitude) -
                                                     static_cast<uint32_t>(prev_latitude)));
    kvt_path::AppendSigned(out, static_cast<int32_t>(static_cast<uint32_t>(longitude) -
                                                     static_cast<uint32_t>(prev_longitude)));
    prev_latitude = latitude;
    prev_longitude = longitude;
  }
  return out;
}

// Hands out the same object with its const removed. That suits a path whose coordinates stay
// fixed; the mutable class overrides this, since later edits would show through.
std::shared_ptr<KVTPath> KVTPath::copy() const {
  return std::const_pointer_cast<KVTPath>(
      std::static_pointer_cast<const KVTPath>(shared_from_this()));
}

std::shared_ptr<KVTMutablePath> KVTPath::mutableCopy() const {
  return KVTMutablePath::initWithPath(this);
}

KVTPath::Coordinate KVTPath::coordinateAtIndex(size_t index) const {
  if (index >= coords_.size()) return {-180, -180};
  return coords_[index];
}

std::shared_ptr<KVTPath> KVTPath::pathOffsetByLatitude(double latitude, double longitude) const {
  std::vector<Coordinate> moved = coords_;
  for (Coordinate& c : moved) {
    c.latitude += latitude;
    c.longitude += longitude;
  }
  // The virtual call keeps a mutable path mutable, and the new object starts with empty length
  // caches.
  return makeOfSameClass(std::move(moved));
}

double KVTPath::lengthOfKind(KVTLengthKind kind) const {
  // Checked before the lookup, because the kind is used there as an unchecked array index.
  if (kind > 2) return 0;
  return cumulativeLengthsOfKind(kind).back();
}

double KVTPath::segmentsForLength(double length, KVTLengthKind kind) const {
  if (!(length > 0) || kind > 2) return 0;
  const std::vector<double>& cum = cumulativeLengthsOfKind(kind);
  // Finds the first entry strictly greater than the length, so the divisor below is positive even
  // where repeated coordinates give equal entries. With entries 0, 100, 100, 250 a length of 175
  // finds index 3, and 75 / 150 past index 2 gives 2.5.
  const auto it = std::upper_bound(cum.begin(), cum.end(), length);
  // The count is converted before 1 is subtracted, so an empty path gives -1 instead of an
  // unsigned wrap-around.
  if (it == cum.end()) return static_cast<double>(coords_.size()) - 1;
  const size_t r = static_cast<size_t>(it - cum.begin());
  // cum[0] is 0 and the length is positive, so the entry found is never the first.
  const size_t i = r - 1;
  double f = (length - cum[i]) / (cum[r] - cum[i]);
  if (kind == kKVTLengthProjected) {
    const double phi_i = coords_[i].latitude * kvt_path::kDegreesToRadians;
    const double phi_r = coords_[r].latitude * kvt_path::kDegreesToRadians;
    // At nearly equal latitudes the Mercator difference used as divisor approaches zero, so the
    // plain fraction is kept.
    if (std::fabs(phi_r - phi_i) >= 1e-10) {
      const double m_i = kvt_path::Mercator(phi_i);
      f = (kvt_path::Mercator(phi_i + f * (phi_r - phi_i)) - m_i) /
          (kvt_path::Mercator(phi_r) - m_i);
    }
  }
  return static_cast<double>(i) + f;
}

// The lock covers both the check and the fill, so concurrent readers compute a list once. The
// returned reference is used after the lock is released and its contents last until clearCache, so
// fetch it again after an edit.
const std::vector<double>& KVTPath::cumulativeLengthsOfKind(KVTLengthKind kind) const {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  std::vector<double>& cached = cumulative_lengths_[kind];
  if (cached.empty()) cached = kvt_path::CumulativeLengths(coords_, kind);
  return cached;
}

// Must follow each change to the coordinates. mutableCoords does not do this itself, so code that
// edits through it has to call this afterwards or lengths stay those of the old path.
void KVTPath::clearCache() {
  std::lock_guard<std::mutex> lock(cache_mutex_);
  for (std::vector<double>& list : cumulative_lengths_) list.clear();
}

std::string KVTPath::polylineEncodedSigned(int32_t value) {
  std::string out;
  kvt_path::AppendSigned(out, value);
  return out;
}

std::string KVTPath::polylineEncodedUnsigned(uint32_t value) {
  std::string out;
  kvt_path::AppendUnsigned(out, value);
  return out;
}

std::string KVTPath::description() const {
  std::string out = Object::description();
  out += " count ";
  out += std::to_string(coords_.size());
  return out;
}

std::shared_ptr<KVTPath> KVTPath::makeOfSameClass(std::vector<Coordinate> coords) const {
  return pathWithVector(std::move(coords));
}

// --- KVTMutablePath ---

std::shared_ptr<KVTMutablePath> KVTMutablePath::path() {
  return std::make_shared<KVTMutablePath>(Private{});
}

std::shared_ptr<KVTMutablePath> KVTMutablePath::initWithPath(const KVTPath* other) {
  return std::make_shared<KVTMutablePath>(Private{},
                                          other ? other->coords() : std::vector<Coordinate>{});
}

std::shared_ptr<KVTMutablePath> KVTMutablePath::pathWithVector(std::vector<Coordinate> coords) {
  return std::make_shared<KVTMutablePath>(Private{}, std::move(coords));
}

std::shared_ptr<KVTMutablePath> KVTMutablePath::pathFromEncodedPath(std::string_view text) {
  bool ok = false;
  std::vector<Coordinate> coords = kvt_path::Decode(text, &ok);
  if (!ok) return nullptr;
  return pathWithVector(std::move(coords));
}

std::shared_ptr<KVTPath> KVTMutablePath::copy() const {
  return KVTPath::initWithPath(this);
}

void KVTMutablePath::addCoordinate(Coordinate coordinate) {
  mutableCoords().push_back(coordinate);
  clearCache();
}

void KVTMutablePath::addLatitude(double latitude, double longitude) {
  addCoordinate({latitude, longitude});
}

void KVTMutablePath::insertCoordinate(Coordinate coordinate, size_t index) {
  // An index equal to the count also goes this way: the gap is then empty and the coordinate is
  // simply appended.
  if (index >= count()) {
    replaceCoordinateAtIndex(index, coordinate);
    return;
  }
  mutableCoords().insert(mutableCoords().begin() + static_cast<ptrdiff_t>(index), coordinate);
  clearCache();
}

void KVTMutablePath::replaceCoordinateAtIndex(size_t index, Coordinate coordinate) {
  std::vector<Coordinate>& coords = mutableCoords();
  if (index < coords.size()) {
    coords[index] = coordinate;
  } else {
    // The subtraction cannot wrap, since the index is at least the size here. The check comes
    // before the resize, so a refused index leaves the path unchanged.
    if (index - coords.size() > kvt_path::kMaxFillGap) {
      throw KVTException(kRangeException, "Index " + std::to_string(index) +
                                              " lies far beyond the path's " +
                                              std::to_string(coords.size()) + " coordinates.");
    }
    // With 2 coordinates and index 5, three fillers bring the size to 5 and the new coordinate
    // lands at index 5.
    coords.resize(index, Coordinate{0, 0});
    coords.push_back(coordinate);
  }
  clearCache();
}

void KVTMutablePath::removeCoordinateAtIndex(size_t index) {
  if (index >= count()) return;
  mutableCoords().erase(mutableCoords().begin() + static_cast<ptrdiff_t>(index));
  clearCache();
}

void KVTMutablePath::removeLastCoordinate() {
  if (count() == 0) return;
  mutableCoords().pop_back();
  clearCache();
}

void KVTMutablePath::removeAllCoordinates() {
  mutableCoords().clear();
  clearCache();
}

std::shared_ptr<KVTPath> KVTMutablePath::makeOfSameClass(std::vector<Coordinate> coords) const {
  return pathWithVector(std::move(coords));
}
