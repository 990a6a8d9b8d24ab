#pragma once

// Why a map is not yet showing everything its camera sees: a set of instability reasons, the
// notification that announces changes of that set, and plain functions that describe and
// test reason sets. The vector map view computes the set; these are the vocabulary.
//
// Pure functions; safe on any thread.

#include <cstdint>
#include <string>

namespace platform::foundation {
struct Notification;
}  // namespace platform::foundation

enum KVTMapInstabilityReason : uint64_t {
  kKVTMapInstabilityNoRenderer = 0x1,
  kKVTMapInstabilityPendingRenderOps = 0x2,
  kKVTMapInstabilityMissingTiles = 0x4,
  kKVTMapInstabilityNoTiles = 0x8,
  kKVTMapInstabilityRequestsInFlight = 0x10,
  kKVTMapInstabilityCameraAnimation = 0x20,
  kKVTMapInstabilityCameraMovement = 0x40,
  kKVTMapInstabilityLabelsRunning = 0x80,
  kKVTMapInstabilityLabelsUnstable = 0x100,
  kKVTMapInstabilityLabelingDeferred = 0x200,
  kKVTMapInstabilityLabelsUpdating = 0x400,
  kKVTMapInstabilityDelayedLabelRendering = 0x800,
  kKVTMapInstabilityStyleTablesNotReady = 0x1000,
  kKVTMapInstabilityClientParams = 0x2000,
  kKVTMapInstabilityMapNotSettled = 0x4000,
  kKVTMapInstabilityAppStartingUp = 0x8000,
  kKVTMapInstabilityAppStartingUpFirstBasemapTileNotRendered = 0x10000,
  kKVTMapInstabilityAppStartingUpNotAllBasemapTilesRendered = 0x20000,
  kKVTMapInstabilityAppStartingUpNotAllIdealTilesRendered = 0x40000,
  kKVTMapInstabilityNavigationCameraFollowsUser = 0x80000,
};

// The reasons that make a map unstable; the others are reported only.
inline constexpr uint64_t kKVTMapStabilityMask = 0x89B65;

inline constexpr char kKVTMapStabilityDidChangeNotification[] =
    "KVTMapStabilityDidChangeNotification";
inline constexpr char kKVTMapStabilityStateUserInfo[] = "KVTMapStabilityStateUserInfo";
inline constexpr char kKVTMapStabilityUpdateUserInfo[] = "KVTMapStabilityUpdateUserInfo";

// Posted on the main thread after each labeling job. User info: the job's timing (a
// KVTLabelerTiming in its user-info form), its tags (only when it has any), whether the
// selected pin rendered, and how many labels it drew.
inline constexpr char kKVTMapLabelingJobCompleted[] = "KVTMapLabelingJobCompleted";
inline constexpr char kKVTMapLabelingJobTimingInfo[] = "KVTMapLabelingJobTimingInfo";
inline constexpr char kKVTMapLabelingJobTags[] = "KVTMapLabelingJobTags";
inline constexpr char kKVTMapLabelingSelectPinDidRender[] = "KVTMapLabelingSelectPinDidRender";
inline constexpr char kKVTMapLabelingLabelCount[] = "KVTMapLabelingLabelCount";

// Names (or short codes) of the set reasons joined by "|"; the order carries no meaning.
std::string KVTMapInstabilityDescriptionForReasons(uint64_t reasons);
std::string KVTMapInstabilityShortDescriptionForReasons(uint64_t reasons);

// Every masked reason that changed is now present (and at least one changed).
bool KVTMapInstabilityReasonsStarted(uint64_t mask, uint64_t current, uint64_t changed);
// No masked reason is present and at least one changed.
bool KVTMapInstabilityReasonsEnded(uint64_t mask, uint64_t current, uint64_t changed);
bool KVTMapInstabilityReasonsChanged(uint64_t mask, uint64_t changed);

// Reads the state and update of a stability notification as 32-bit values; a missing or
// non-numeric entry reads 0.
void KVTMapInstabilityGetNotificationReasons(const platform::foundation::Notification& notification,
                                             uint32_t* state, uint32_t* update);
