/*
 * Tracks which bundles and callouts use which measurement keys, turns keys into numbered host
 * requests and files each answer under the key its request was made for. measurements_ holds a
 * user count and an optional result per key, while keys_by_candidate_ lets a candidate be removed
 * without naming its keys. NextRequest and Insert meet through pending_requests_, so a response
 * needs to carry only its request id. A count that falls to zero puts the key in released_keys_,
 * which EvictUnusedMeasurements drains later. The derived caches supply the conversions between
 * keys, messages and measurements.
 */
#include "maps/shared/vuvizar/labeler/internal/model/measurement_cache.h"

#include <climits>
#include <cmath>
#include <utility>

namespace vuvizar::labeler {

template <typename M, typename K, typename Req, typename Resp, typename D>
bool BaseMeasurementCache<M, K, Req, Resp, D>::RecordAdded(BundleOrCalloutId candidate,
                                                           const K& key) {
  KVTx_corex::flat_hash_set<K>& keys = keys_by_candidate_[candidate];
  // The per-candidate set keeps the count honest: a repeated key leaves before the increment,
  // because RecordRemoved will take away only one use for this candidate.
  if (!keys.insert(key).second) return true;
  auto [it, inserted] = measurements_.try_emplace(key);
  if (inserted) {
    it->second.count = 1;
    return false;
  }
  // This also revives a released key, 0 to 1. The key stays in released_keys_, which is harmless
  // because eviction checks the count again.
  ++it->second.count;
  return true;
}

template <typename M, typename K, typename Req, typename Resp, typename D>
void BaseMeasurementCache<M, K, Req, Resp, D>::RecordRemoved(BundleOrCalloutId candidate) {
  auto entry = keys_by_candidate_.find(candidate);
  if (entry == keys_by_candidate_.end()) return;
  for (const K& key : entry->second) {
    auto it = measurements_.find(key);
    if (it == measurements_.end()) continue;
    // The zero test comes first so the count can't go negative. The entry itself stays, so a
    // measurement survives until eviction and a quick return of the key finds it.
    if (it->second.count == 0 || --it->second.count == 0) released_keys_.insert(key);
  }
  keys_by_candidate_.erase(entry);
}

// Neither looks at nor changes measurements_: each call takes a fresh id, even for a key that
// already has a request pending, and every such request can be answered on its own.
template <typename M, typename K, typename Req, typename Resp, typename D>
Req BaseMeasurementCache<M, K, Req, Resp, D>::NextRequest(K key, std::optional<D> data) {
  const uint64_t id = next_request_id_++;
  // The key is copied here before the moves below hand it to the request builder; Insert needs
  // this copy to find the entry.
  pending_requests_.try_emplace(id, key);
  if (data.has_value()) return CreateRequestWithData(std::move(key), id, *std::move(data));
  return CreateRequest(std::move(key), id);
}

template <typename M, typename K, typename Req, typename Resp, typename D>
void BaseMeasurementCache<M, K, Req, Resp, D>::Insert(Resp response) {
  auto pending = pending_requests_.find(GetRequestId(response));
  if (pending == pending_requests_.end()) return;
  // The entry can be gone although the request was pending, for instance when the key was released
  // and evicted in between. The answer is then dropped.
  auto it = measurements_.find(pending->second);
  if (it != measurements_.end()) {
    if (it->second.count == 0) {
      // Nobody needs the answer any more.
      measurements_.erase(it);
    } else if (std::optional<M> payload = GetMeasurementPayload(std::move(response))) {
      // A failed answer keeps what the key had: the key stays known, so it is not requested
      // again until it is evicted.
      it->second.measurement = std::move(payload);
    }
  }
  // Runs for failed and unwanted answers too, so an id is good for one answer and a repeat of it
  // is ignored.
  pending_requests_.erase(pending);
}

template <typename M, typename K, typename Req, typename Resp, typename D>
void BaseMeasurementCache<M, K, Req, Resp, D>::EvictUnusedMeasurements() {
  for (const K& key : released_keys_) {
    auto it = measurements_.find(key);
    // A queued key may have been recorded again, or already erased by Insert, so both the lookup
    // and the count are checked before erasing.
    if (it != measurements_.end() && it->second.count == 0) measurements_.erase(it);
  }
  released_keys_.clear();
}

template <typename M, typename K, typename Req, typename Resp, typename D>
void BaseMeasurementCache<M, K, Req, Resp, D>::Clear() {
  measurements_.clear();
  keys_by_candidate_.clear();
  pending_requests_.clear();
  released_keys_.clear();
}

// The caches' maps are instantiated here once, for the three key families.
template class BaseMeasurementCache<TextMeasurement, TextMeasurementKey, MeasureTextRequest,
                                    MeasureTextResponse>;
// The member bodies are visible only in this file, so a new key family needs an instantiation here
// and a matching extern declaration in the header.
template class BaseMeasurementCache<IconMeasurement, IconMeasurementKey, MeasureIconLayerRequest,
                                    MeasureIconLayerResponse>;
template class BaseMeasurementCache<DrapePoint, DrapePointKey, DrapePointRequest,
                                    DrapePointResponse>;

// ----- Text.

std::optional<TextMeasurement>
TextMeasurementCache::GetMeasurementPayload(MeasureTextResponse response) const {
  TextMeasurement m;
  m.size = response.size();
  m.baseline_offset = response.ascent();
  m.top_overhang = response.top_overhang();
  m.bottom_overhang = response.bottom_overhang();
  return m;
}

// Every field is set even when it holds a default, so italic is present in the message when false.
MeasureTextRequest TextMeasurementCache::CreateRequest(TextMeasurementKey key, uint64_t id) const {
  MeasureTextRequest request;
  request.set_request_id(id);
  TextDescription* d = request.mutable_text_description();
  d->set_text(std::move(key.text));
  d->set_font_size(key.font_size);
  d->set_font_weight(key.font_weight);
  d->set_italic(key.italic);
  d->set_tracking(key.tracking_permille);
  d->set_outline_width_eighths(key.outline_width);
  return request;
}

uint64_t TextMeasurementCache::GetRequestId(const MeasureTextResponse& response) const {
  return response.request_id();
}

// ----- Icons.

std::optional<IconMeasurement>
IconMeasurementCache::GetMeasurementPayload(MeasureIconLayerResponse response) const {
  IconMeasurement m;
  // A failure is a measurement here, not a nullopt: Get returns it with failed set, and it
  // replaces an earlier result. Size and regions stay null when the answer lacks them.
  m.failed = response.status() != RESPONSE_STATUS_OK;
  if (response.has_size()) m.size = std::make_unique<Vector2D>(response.size());
  if (response.has_nine_patch_regions()) {
    m.nine_patch_regions = std::make_unique<NinePatchRegions>(response.nine_patch_regions());
  }
  return m;
}

MeasureIconLayerRequest IconMeasurementCache::CreateRequest(IconMeasurementKey key,
                                                            uint64_t id) const {
  MeasureIconLayerRequest request;
  request.set_request_id(id);
  request.mutable_icon_layer_description()->set_icon_layer_url(std::move(key.icon_url));
  request.set_scale(key.scale);
  // Truncated toward zero; sizes beyond int32 are no icon's, and the clamp keeps the
  // conversion defined.
  auto truncate = [](float v) {
    // The negated comparison also catches NaN, which becomes 0. Otherwise 23.7 gives 23, -0.5
    // gives 0 and 3e9 gives INT32_MAX.
    if (!(v > -2147483648.0f)) return v != v ? int32_t{0} : INT32_MIN;
    if (!(v < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(v);
  };
  // An absent dimension leaves the field unset, which the host can tell from a width of 0.
  if (key.width) request.set_width(truncate(*key.width));
  if (key.height) request.set_height(truncate(*key.height));
  return request;
}

// Sends the bytes in place of the URL and leaves out width and height. Caches without this
// override fall back to CreateRequest and ignore the data.
MeasureIconLayerRequest IconMeasurementCache::CreateRequestWithData(IconMeasurementKey key,
                                                                    uint64_t id,
                                                                    KVTx_corex::Cord data) const {
  MeasureIconLayerRequest request;
  request.set_request_id(id);
  request.mutable_icon_layer_description()->set_icon_layer_data(data);
  request.set_scale(key.scale);
  return request;
}

uint64_t IconMeasurementCache::GetRequestId(const MeasureIconLayerResponse& response) const {
  return response.request_id();
}

// ----- Drape points.

std::optional<DrapePoint>
DrapePointCache::GetMeasurementPayload(DrapePointResponse response) const {
  if (response.status() != RESPONSE_STATUS_OK) return std::nullopt;
  switch (response.geometry_result_case()) {
  case DrapePointResponse::kAltitude:
    return DrapePoint(response.altitude());
  case DrapePointResponse::kWorldPoint: {
    const WorldPoint& p = response.world_point();
    return DrapePoint(KVTx_lumen::math::TVec3<double>{p.x(), p.y(), p.z()});
  }
  case DrapePointResponse::kDrapeFailed:
    if (response.drape_failed()) return std::nullopt;
    // An empty DrapePoint is still a stored measurement, so Get returns a non-null pointer to it.
    // The nullopt returns instead leave the key's earlier value in place.
    return DrapePoint();
  default:
    return DrapePoint();
  }
}

DrapePointRequest DrapePointCache::CreateRequest(DrapePointKey key, uint64_t id) const {
  DrapePointRequest request;
  request.set_request_id(id);
  request.set_bundle_id(key.bundle_id.value());
  // Keys hold degrees times 1e7: 100000000 is 10 degrees, about 0.1745 rad.
  request.set_latitude_rad(key.lat_e7 * 1e-7 * M_PI / 180);
  request.set_longitude_rad(key.lng_e7 * 1e-7 * M_PI / 180);
  if (key.altitude_centi) request.set_altitude_m(*key.altitude_centi / 100.0);
  const dive_raved_client::GeometrySnapParameters& snap_defaults =
      dive_raved_client::GeometrySnapParameters::default_instance();
  dive_raved_client::GeometrySnapParameters* snap = nullptr;
  // Compared before calling mutable_geometry_snap_parameters, since that call alone would make the
  // submessage present. It is created by the first setting that differs, and the later ones reuse
  // it.
  if (key.snap_strategy != snap_defaults.strategy()) {
    snap = request.mutable_geometry_snap_parameters();
    snap->set_strategy(key.snap_strategy);
  }
  if (key.snap_data != snap_defaults.data()) {
    if (snap == nullptr) snap = request.mutable_geometry_snap_parameters();
    snap->set_data(key.snap_data);
  }
  if (key.snap_face_direction != snap_defaults.face_direction()) {
    if (snap == nullptr) snap = request.mutable_geometry_snap_parameters();
    snap->set_face_direction(key.snap_face_direction);
  }
  // Projection is sent only when no snap setting was, so a request carries at most one of the two
  // submessages.
  if (snap == nullptr &&
      key.projection_strategy !=
          dive_raved_client::GeometryProjectionParameters::default_instance().strategy()) {
    request.mutable_geometry_projection_parameters()->set_strategy(key.projection_strategy);
  }
  return request;
}

uint64_t DrapePointCache::GetRequestId(const DrapePointResponse& response) const {
  return response.request_id();
}

}  // namespace vuvizar::labeler
