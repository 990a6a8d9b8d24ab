/*
 * Turns counter numbers into the names they are logged under, for three separate numberings. The
 * main one is large and sparse: a sorted table is bisected for the names the kit uses, and other
 * numbers in range get a generated name that is cached for good. The realtime and Neoprix
 * numberings are dense, so their number is simply an array index. Returned pointers stay valid for
 * the life of the process, and callers don't free them.
 */
#include "sdk/logging/counter_names.h"

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"

#include <algorithm>
#include <string>
#include <unordered_map>

// The analytics counters the kit increments, ascending by number. Every other number of the
// maker's numbering has a formatted name (FormattedCounterNames below): the table holds only
// what the kit names.
constexpr KVTRavelogCounterEntry kRavelogCounterTable[kNamedRavelogCounterCount] = {
    {662, "CommonStyleDataFetchTime"},
    {837, "DiskCacheResetIRNVChangedLegalCountry"},
    {838, "DiskCacheResetIRNVChangedLocale"},
    {855, "DiskCacheWriteResourceTime"},
    {858, "DiskCacheSizeOnStartup"},
    {915, "EpochResourcesFetchTime"},
    {968, "FrameTime"},
    {1908, "VuvIzarPaintParametersRequests"},
    {1928, "VuvIzarEpochDetectionDisabledDueToExperimentIdMismatch"},
    {1929, "VuvIzarEpochDetectionDisabledDueToLegalCountryMismatch"},
    {1981, "MapsStartupComponentInitializeLabeler"},
    {1982, "MapsStartupComponentInitializeRenderer"},
    {2703, "NetworkFetchEndToEndLatencyAdditiveStaticLabels"},
    {2705, "NetworkFetchEndToEndLatencyAirQualityHeatmap"},
    {2706, "NetworkFetchEndToEndLatencyApiTileOverlay"},
    {2708, "NetworkFetchEndToEndLatencyBase"},
    {2709, "NetworkFetchEndToEndLatencyBasemapPersonalization"},
    {2711, "NetworkFetchEndToEndLatencyBicyclingOverlay"},
    {2712, "NetworkFetchEndToEndLatencyBuilding3d"},
    {2714, "NetworkFetchEndToEndLatencyCategoricalSearch"},
    {2715, "NetworkFetchEndToEndLatencyCategoricalSearchResultsInjection"},
    {2718, "NetworkFetchEndToEndLatencyCrisisOverlay"},
    {2720, "NetworkFetchEndToEndLatencyCrisisWildfires"},
    {2721, "NetworkFetchEndToEndLatencyDataDrivenStyling"},
    {2722, "NetworkFetchEndToEndLatencyDestinations"},
    {2723, "NetworkFetchEndToEndLatencyEvcs"},
    {2729, "NetworkFetchEndToEndLatencyHotelCategoricalSearch"},
    {2733, "NetworkFetchEndToEndLatencyIndoor"},
    {2734, "NetworkFetchEndToEndLatencyLabelsOnly"},
    {2735, "NetworkFetchEndToEndLatencyLocalRecommendations"},
    {2736, "NetworkFetchEndToEndLatencyMajorEvent"},
    {2738, "NetworkFetchEndToEndLatencyMapsWayfinding"},
    {2739, "NetworkFetchEndToEndLatencyKartelloTileOverlay"},
    {2743, "NetworkFetchEndToEndLatencyRestrictions"},
    {2744, "NetworkFetchEndToEndLatencyRoadGraph"},
    {2745, "NetworkFetchEndToEndLatencySatellite"},
    {2747, "NetworkFetchEndToEndLatencySpotlight"},
    {2749, "NetworkFetchEndToEndLatencySpotlit"},
    {2750, "NetworkFetchEndToEndLatencyPavora"},
    {2751, "NetworkFetchEndToEndLatencyTransit"},
    {2752, "NetworkFetchEndToEndLatencyTerrain"},
    {2753, "NetworkFetchEndToEndLatencyTerrainDark"},
    {2755, "NetworkFetchEndToEndLatencyTrafficV2"},
    {2761, "NetworkLatency"},
    {2915, "NoXGeoHeaderRequests"},
    {3533, "RenderingDroppedFpsRate"},
    {3534, "RenderingFps"},
    {3535, "RenderingJankRate"},
    {3591, "RoadGraphLoadTileStatus"},
    {3595, "RoadGraphV2ServerResponseStatus"},
    {3596, "RoadGraphV2ServerResponseStatus404"},
    {3597, "RoadGraphV2TileRequestByFetchType"},
    {3598, "RoadGraphV2TileRequestResponseCountMismatch"},
    {3599, "RoadGraphV2TileResponseDeserializationError"},
    {4002, "StyleTableFetchTime"},
    {4068, "TilePrepTime"},
    {4069, "TileRenderingFailureErrorCount"},
    {4070, "TileRenderingFailureMajorEpochFlipCount"},
    {4074, "TilesExpiredFromDiskCache"},
    {4078, "TilesFetchedFromCacheNeedUpdateDataVersion"},
    {4080, "TilesFetchedFromCacheNeedUpdateExperimentIds"},
    {4081, "TilesFetchedFromCacheNeedUpdateLegalCountryOrLocale"},
    {4084, "TilesFetchedFromCacheNeedUpdatePertile"},
    {4086, "TilesFetchedFromCacheNeedUpdateTileEdition"},
    {4088, "TilesFetchedFromDiskCache"},
    {4089, "TilesFetchedFromDiskCacheNoUpdateRequired"},
    {4090, "TilesFetchedFromMemoryCache"},
    {4091, "TilesFetchedFromMemoryCacheNoUpdateRequired"},
    {4139, "TileUnpackTime"},
};

namespace {

// Runs at compile time only. Comparing with >= rejects equal neighbours as well as descending
// ones, so passing means that the numbers strictly ascend.
constexpr bool AscendingByNumber() {
  for (uint32_t i = 1; i < kNamedRavelogCounterCount; ++i) {
    if (kRavelogCounterTable[i - 1].number >= kRavelogCounterTable[i].number) return false;
  }
  // In an ascending table the last number is the largest, so this one comparison shows that every
  // entry lies below the count and can be reached by the look-up.
  return kRavelogCounterTable[kNamedRavelogCounterCount - 1].number < kRavelogCounterCount;
}
// The look-up bisects, and a repeated number would hide one of two names.
static_assert(AscendingByNumber(), "kRavelogCounterTable must ascend by number, below the count");

// Names of the numbers the table leaves out ("RavelogCounter<number>", distinct from every
// named counter), made on first request and kept for the life of the process, so a caller may
// hold the pointer as it holds a named one. No code of the kit increments these counters, so
// the lock is off every hot path.
class FormattedCounterNames {
 public:
  // May be called from several threads. The lock covers both the insertion and the filling of the
  // text, so no other caller can receive a name that is still empty.
  const char* NameOf(uint32_t number) {
    platform::foundation::MutexLock lock(mutex_);
    // Inserts an empty string if the number is new and otherwise finds the existing one, with a
    // single look-up for both cases.
    auto [entry, added] = names_.try_emplace(number);
    if (added) entry->second = "RavelogCounter" + std::to_string(number);
    // Nodes of the map never move, so the text stays where it is.
    return entry->second.c_str();
  }

 private:
  platform::foundation::Mutex mutex_;
  std::unordered_map<uint32_t, std::string> names_ GUARDED_BY(mutex_);
};

}  // namespace

// The position is the counter's number, so 0 is the crash counter and 5 is "RecoveryAttempt".
// Inserting or reordering entries renumbers those after them. With fewer names than the declared
// size, the last elements would be null.
constinit const char* const kRealtimeRavelogCounterTable[kRealtimeRavelogCounterCount] = {
    "ApplicationProcessCrashed",
    "ApplicationProcessStarted",
    "ApplicationProcessExited",
    "ApplicationMemoryWarningReceived",
    "DauByAccountType",
    "RecoveryAttempt",
    "SdkCrashed",
    "SdkStartupTimeToMapLoaded",
    "ThermalStateChanged",
    "FrameTime",
    "SdkDeveloperException",
};

// Indexed by position as well, with the numbers 0 to 5.
constinit const char* const kNeoprixRavelogCounterTable[kNeoprixRavelogCounterCount] = {
    "NeoprixNumDisplayLinkFired", "NeoprixNumMapUnstableAnyReason",
    "NeoprixNumLabelsUnstable",   "NeoprixNumRendererUnstable",
    "NeoprixNumCameraUnstable",   "NeoprixNoLabelsRenderedAfterAllIdealLabelsRendered",
};

const char* KVTRavelogCounterName(int64_t counter) {
  // The unsigned conversion lets one comparison cover both ends of the range: -1 becomes
  // 4294967295 and is rejected as too large.
  const auto number = static_cast<uint32_t>(counter);
  if (number >= kRavelogCounterCount) return nullptr;
  const KVTRavelogCounterEntry* const end = kRavelogCounterTable + kNamedRavelogCounterCount;
  // Finds the first entry whose number is not below the one asked for, which need not be a match.
  // Asked for 968 it stops at "FrameTime"; asked for 969 it stops at 1908, so the name becomes
  // "RavelogCounter969".
  const KVTRavelogCounterEntry* named = std::lower_bound(
      kRavelogCounterTable, end, number,
      [](const KVTRavelogCounterEntry& entry, uint32_t n) { return entry.number < n; });
  // The end test has to come first: any number above 4139, the last in the table, leaves nothing
  // to read.
  if (named != end && named->number == number) return named->name;
  // Created on the first request for an unnamed number; the language makes that initialisation
  // thread-safe. It is never deleted, so the names handed out outlast even the destructors of
  // static objects.
  static FormattedCounterNames* const formatted = new FormattedCounterNames;
  return formatted->NameOf(number);
}

// Null for a number outside the table, negative ones included, so callers must test the result
// before using it.
const char* KVTRealtimeRavelogCounterName(int64_t counter) {
  const auto index = static_cast<uint32_t>(counter);
  return index < kRealtimeRavelogCounterCount ? kRealtimeRavelogCounterTable[index] : nullptr;
}

// Unlike the two look-ups above, this one never answers null for an unknown number: 6 or -1 gives
// the text "Invalid", which a null test won't catch.
const char* KVTNeoprixRavelogCounterName(int64_t counter) {
  const auto index = static_cast<uint32_t>(counter);
  return index < kNeoprixRavelogCounterCount ? kNeoprixRavelogCounterTable[index] : "Invalid";
}
