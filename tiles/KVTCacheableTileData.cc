/*
 * Makes the immutable tile records in two forms, a tile with its content and a marker for an empty
 * tile, and passes the validation time of both through the same check.
 */
#include "tiles/KVTCacheableTileData.h"

#include "sdk/errors/error_reporting.h"
#include "sdk/time/KVTTimeConversions.h"

namespace kvt_cacheable_tile_data {

// A bad time does not stop the record from being made: it is reported and replaced by 0.
int64_t CheckedValidationTime(int64_t validationTime) {
  if (KVTTimeMsIsValid(validationTime)) return validationTime;
  KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "KVTTimeMsIsValid(validationTime)",
                         "Bad validationTime: %lld", static_cast<long long>(validationTime));
  return 0;
}

}  // namespace kvt_cacheable_tile_data

// Missing data is accepted and still gives a record that is no marker, so readers must go by
// isEmptyCacheMarker().
std::shared_ptr<const KVTCacheableTileData> KVTCacheableTileData::cacheableDataWithCoords(
    KVTTileCoordsPtr coords, int64_t validationTime, int32_t dataVersion,
    std::optional<std::string> versionID, std::optional<std::string> data) {
  return std::make_shared<const KVTCacheableTileData>(
      Private{}, false, dataVersion, std::move(coords),
      kvt_cacheable_tile_data::CheckedValidationTime(validationTime), std::move(data),
      std::move(versionID));
}

std::shared_ptr<const KVTCacheableTileData>
KVTCacheableTileData::emptyCacheableDataWithCoords(KVTTileCoordsPtr coords,
                                                   int64_t validationTime) {
  return std::make_shared<const KVTCacheableTileData>(
      Private{}, true, 0, std::move(coords),
      kvt_cacheable_tile_data::CheckedValidationTime(validationTime), std::nullopt, std::nullopt);
}
