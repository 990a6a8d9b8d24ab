#pragma once

// Where a draped label asks the host about: the place of its point as a DrapePointKey. The
// candidate looks its answer up under the key the engine asked for, so both sides make the key
// here, with one rounding: a key that differed by one unit of 1e-7 degree on either side would
// never be answered and the label would wait for ever.

#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_keys.h"

#include <optional>

namespace dive_raved_client {
class LabelRenderOp;
}  // namespace dive_raved_client

namespace vuvizar::labeler {

// Latitude and longitude of an Earth-centred point in 1e-7 degree (radians × 180 × 10^7 / π,
// in that order of operations, rounded half away from zero) and, with `with_altitude`, its
// height in centimetres (metres × 100 + 0.5, truncated toward zero). None when a value is no
// int32 (not a number, or off any map).
std::optional<DrapePointKey> DrapePointKeyForEcefPoint(const KVTx_lumen::math::TVec3<double>& ecef,
                                                       bool with_altitude);
// Of a Y-up world point: the integer Mercator point (round(x), −round(z)), halves away from
// zero, as latitude and longitude. None off the int32 range.
std::optional<DrapePointKey>
DrapePointKeyForWorldPoint(const KVTx_lumen::math::TVec3<double>& y_up);
// The operation's geometry modifier (the default message's values for the alternative it did
// not choose) and the bundle that asks.
void SetDrapeModifiers(const dive_raved_client::LabelRenderOp& op, LabelCandidateBundleId bundle,
                       DrapePointKey& key);

}  // namespace vuvizar::labeler
