#pragma once

// The label engine's measurement caches. The engine cannot measure text, decode icons or drape
// points onto terrain itself: it asks the host and gets the answers on a later run. A cache
// remembers which keys each bundle or callout needs, hands out numbered requests for keys it
// has not seen, stores the answers, serves them to layout, and drops answers nobody uses.
//
// Lifecycle of a key: recorded (RecordAdded returns false the first time: request it) ->
// measured (a pending request was answered) -> released (its last user was removed; Get
// answers null at once, but the measurement survives) -> evicted (EvictUnusedMeasurements).
// A key recorded again before eviction keeps its measurement and needs no new request.
// Answers to unknown or stale request ids are ignored; an answer for a released key deletes it.
//
// Labeling thread only; no lock.

#include "corelib/container/flat_hash_map.h"
#include "corelib/container/flat_hash_set.h"
#include "corelib/strings/cord.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "maps/shared/vuvizar/labeler/internal/model/measurement_keys.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <cstdint>
#include <optional>

namespace vuvizar::labeler {

template <typename Measurement, typename Key, typename Request, typename Response,
          typename Data = KVTx_corex::Cord>
class BaseMeasurementCache {
 public:
  struct MeasurementCount {
    // Bundles and callouts that recorded the key.
    int64_t count = 0;
    std::optional<Measurement> measurement;
  };

  BaseMeasurementCache() = default;
  BaseMeasurementCache(const BaseMeasurementCache&) = delete;
  BaseMeasurementCache& operator=(const BaseMeasurementCache&) = delete;
  virtual ~BaseMeasurementCache() = default;

  // Erases released keys that nobody recorded again since.
  virtual void EvictUnusedMeasurements();
  // Null when the key is unknown, unused or not measured yet. Inline: layout asks for every
  // text and icon of every candidate in every pass.
  virtual const Measurement* Get(const Key& key) const {
    auto it = measurements_.find(key);
    if (it == measurements_.end() || it->second.count == 0 || !it->second.measurement) {
      return nullptr;
    }
    return &*it->second.measurement;
  }
  // Forgets everything but the request counter, so answers sent before stay ignored.
  virtual void Clear();

  // False exactly when the key is new to the cache: the caller should request it. A
  // candidate counts once per key.
  bool RecordAdded(BundleOrCalloutId candidate, const Key& key);
  void RecordRemoved(BundleOrCalloutId candidate);
  Request NextRequest(Key key, std::optional<Data> data);
  void Insert(Response response);

 protected:
  virtual std::optional<Measurement> GetMeasurementPayload(Response response) const = 0;
  virtual Request CreateRequest(Key key, uint64_t id) const = 0;
  virtual Request CreateRequestWithData(Key key, uint64_t id, Data data) const {
    return CreateRequest(std::move(key), id);
  }
  virtual uint64_t GetRequestId(const Response& response) const = 0;

 private:
  KVTx_corex::flat_hash_map<Key, MeasurementCount> measurements_;
  KVTx_corex::flat_hash_map<BundleOrCalloutId, KVTx_corex::flat_hash_set<Key>> keys_by_candidate_;
  uint64_t next_request_id_ = 0;
  KVTx_corex::flat_hash_map<uint64_t, Key> pending_requests_;
  KVTx_corex::flat_hash_set<Key> released_keys_;
};

class TextMeasurementCache final
    : public BaseMeasurementCache<TextMeasurement, TextMeasurementKey, MeasureTextRequest,
                                  MeasureTextResponse> {
 protected:
  std::optional<TextMeasurement> GetMeasurementPayload(MeasureTextResponse response) const override;
  MeasureTextRequest CreateRequest(TextMeasurementKey key, uint64_t id) const override;
  uint64_t GetRequestId(const MeasureTextResponse& response) const override;
};

class IconMeasurementCache final
    : public BaseMeasurementCache<IconMeasurement, IconMeasurementKey, MeasureIconLayerRequest,
                                  MeasureIconLayerResponse> {
 protected:
  std::optional<IconMeasurement>
  GetMeasurementPayload(MeasureIconLayerResponse response) const override;
  MeasureIconLayerRequest CreateRequest(IconMeasurementKey key, uint64_t id) const override;
  MeasureIconLayerRequest CreateRequestWithData(IconMeasurementKey key, uint64_t id,
                                                KVTx_corex::Cord data) const override;
  uint64_t GetRequestId(const MeasureIconLayerResponse& response) const override;
};

class DrapePointCache final : public BaseMeasurementCache<DrapePoint, DrapePointKey,
                                                          DrapePointRequest, DrapePointResponse> {
 protected:
  std::optional<DrapePoint> GetMeasurementPayload(DrapePointResponse response) const override;
  DrapePointRequest CreateRequest(DrapePointKey key, uint64_t id) const override;
  uint64_t GetRequestId(const DrapePointResponse& response) const override;
};

extern template class BaseMeasurementCache<TextMeasurement, TextMeasurementKey, MeasureTextRequest,
                                           MeasureTextResponse>;
extern template class BaseMeasurementCache<IconMeasurement, IconMeasurementKey,
                                           MeasureIconLayerRequest, MeasureIconLayerResponse>;
extern template class BaseMeasurementCache<DrapePoint, DrapePointKey, DrapePointRequest,
                                           DrapePointResponse>;

}  // namespace vuvizar::labeler
