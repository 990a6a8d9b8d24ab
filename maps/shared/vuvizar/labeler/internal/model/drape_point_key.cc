/*
 * Turns the place of a draped label into integer key fields, either from an Earth-centred point or
 * from a Y-up world point, and adds the operation's snap and projection settings. The place
 * functions return a fresh key or none; SetDrapeModifiers then fills the remaining fields of a key
 * without touching its place.
 */
#include "maps/shared/vuvizar/labeler/internal/model/drape_point_key.h"

#include "maps/shared/vuvizar/core/ecef_frames.h"
#include "maps/shared/vuvizar/core/mercator.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <tuple>

namespace vuvizar::labeler {
namespace {

namespace ecef = maps_util::coordinates::three_dim::KVTx_lumen;

std::optional<int32_t> RoundedToInt32(double v) {
  const double r = std::round(v);
  // Written as a negated range test so that NaN, which fails every comparison, also gives none.
  // The test must come before the cast, which is undefined for values outside int32.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
  return static_cast<int32_t>(r);
}

// Not `radians * (180e7 / π)`: a constant folded ahead rounds differently, and on half units
// the two disagree.
std::optional<int32_t> RadiansToE7(double radians) {
  // Evaluated from left to right: π / 2 gives 900000000, and π gives 1800000000, which still fits
  // an int32.
  return RoundedToInt32(radians * 180 * 10000000 / std::numbers::pi);
}

}  // namespace

std::optional<DrapePointKey> DrapePointKeyForEcefPoint(const KVTx_lumen::math::TVec3<double>& p,
                                                       bool with_altitude) {
  const ecef::Wgs84Point w = ecef::EcefToWgs84(p);
  const std::optional<int32_t> lat = RadiansToE7(w.latitude);
  const std::optional<int32_t> lng = RadiansToE7(w.longitude);
  if (!lat || !lng) return std::nullopt;
  DrapePointKey key;
  key.lat_e7 = *lat;
  key.lng_e7 = *lng;
  if (with_altitude) {
    // 1.236 m gives 123.6 + 0.5 = 124.1 and so 124. This differs from std::round for negative
    // heights: -1.236 m gives -123.1 and so -123.
    const double centi = std::trunc(w.altitude * 100 + 0.5);
    if (!(centi >= -2147483648.0 && centi <= 2147483647.0)) return std::nullopt;
    key.altitude_centi = static_cast<int32_t>(centi);
  }
  return key;
}

std::optional<DrapePointKey>
DrapePointKeyForWorldPoint(const KVTx_lumen::math::TVec3<double>& y_up) {
  // The height `y` is not used, and the key's altitude keeps its default.
  const std::optional<int32_t> x = RoundedToInt32(y_up.x);
  const std::optional<int32_t> z = RoundedToInt32(y_up.z);
  // −INT32_MIN is no int32.
  if (!x || !z || *z == INT32_MIN) return std::nullopt;
  DrapePointKey key;
  std::tie(key.lat_e7, key.lng_e7) = mercator::ToLatLngE7(KVTx_lumen::math::TVec2<int>(*x, -*z));
  return key;
}

void SetDrapeModifiers(const dive_raved_client::LabelRenderOp& op, LabelCandidateBundleId bundle,
                       DrapePointKey& key) {
  const auto& snap = op.geometry_snap_parameters();
  key.snap_strategy = snap.strategy();
  key.snap_data = snap.data();
  key.snap_face_direction = snap.face_direction();
  key.projection_strategy = op.geometry_projection_parameters().strategy();
  key.bundle_id = bundle;
}

}  // namespace vuvizar::labeler
