/*
 * Turns sets of instability reasons into text, compares them under a mask and reads them back from
 * a notification. Both description functions go through Describe, which walks one table and picks
 * the long or the short name. The three tests take the present reasons and the changed ones as
 * separate bit sets and ignore bits outside the mask. Nothing here keeps state between calls.
 */
#include "mapview/KVTMapStability.h"

#include "platform/foundation/notification_center.h"

#include <array>
#include <string_view>

namespace {

struct ReasonName {
  uint64_t bit;
  std::string_view name;
  std::string_view shortName;
};

// One row for each reason bit, in ascending order, which is also the order of the output. A new
// reason needs a row here and a larger array size, or descriptions will leave it out.
constexpr std::array<ReasonName, 20> kReasonNames = {{
    {kKVTMapInstabilityNoRenderer, "NoRenderer", "NR"},
    {kKVTMapInstabilityPendingRenderOps, "PendingRenderOps", "PRO"},
    {kKVTMapInstabilityMissingTiles, "MissingTiles", "MT"},
    {kKVTMapInstabilityNoTiles, "NoTiles", "NT"},
    {kKVTMapInstabilityRequestsInFlight, "RequestsInFlight", "RIF"},
    {kKVTMapInstabilityCameraAnimation, "CameraAnimation", "CA"},
    {kKVTMapInstabilityCameraMovement, "CameraMovement", "CM"},
    {kKVTMapInstabilityLabelsRunning, "LabelsRunning", "LR"},
    {kKVTMapInstabilityLabelsUnstable, "LabelsUnstable", "LUn"},
    {kKVTMapInstabilityLabelingDeferred, "LabelingDeferred", "LD"},
    {kKVTMapInstabilityLabelsUpdating, "LabelsUpdating", "LUp"},
    {kKVTMapInstabilityDelayedLabelRendering, "DelayedLabelRendering", "DLR"},
    {kKVTMapInstabilityStyleTablesNotReady, "StyleTablesNotReady", "ST"},
    {kKVTMapInstabilityClientParams, "ClientParams", "CP"},
    {kKVTMapInstabilityMapNotSettled, "MapNotSettled", "MNS"},
    {kKVTMapInstabilityAppStartingUp, "AppStartingUp", "AS"},
    {kKVTMapInstabilityAppStartingUpFirstBasemapTileNotRendered,
     "AppStartingUp_FirstBasemapTileNotRendered", "FBT"},
    {kKVTMapInstabilityAppStartingUpNotAllBasemapTilesRendered,
     "AppStartingUp_NotAllBasemapTilesRendered", "ABT"},
    {kKVTMapInstabilityAppStartingUpNotAllIdealTilesRendered,
     "AppStartingUp_NotAllIdealTilesRendered", "AIT"},
    {kKVTMapInstabilityNavigationCameraFollowsUser, "Navigation_CameraFollowsUser", "CFU"},
}};

std::string Describe(uint64_t reasons, bool shortNames) {
  std::string out;
  for (const ReasonName& r : kReasonNames) {
    // Bits without a row are skipped silently, so 0x5 gives "NR|MT" and an unknown bit adds
    // nothing.
    if ((reasons & r.bit) == 0) continue;
    if (!out.empty()) out += '|';
    out += shortNames ? r.shortName : r.name;
  }
  return out;
}

uint32_t ReadUInt32(const platform::foundation::Dictionary& info, std::string_view key) {
  auto it = info.find(key);
  if (it == info.end()) return 0;
  // The cast keeps the low 32 bits, so 0x100000005 reads as 5. The highest reason, 0x80000, fits
  // well within that.
  if (const auto* u = it->second.getIf<uint64_t>()) return static_cast<uint32_t>(*u);
  if (const auto* i = it->second.getIf<int64_t>()) return static_cast<uint32_t>(*i);
  return 0;
}

}  // namespace

std::string KVTMapInstabilityDescriptionForReasons(uint64_t reasons) {
  return Describe(reasons, false);
}

std::string KVTMapInstabilityShortDescriptionForReasons(uint64_t reasons) {
  return Describe(reasons, true);
}

bool KVTMapInstabilityReasonsStarted(uint64_t mask, uint64_t current, uint64_t changed) {
  // The changed and present bits must match exactly under the mask. With mask 0x3, current 0x3 and
  // changed 0x1 the result is false, because 0x2 was already present.
  return (mask & changed) != 0 && (mask & changed) == (mask & current);
}

bool KVTMapInstabilityReasonsEnded(uint64_t mask, uint64_t current, uint64_t changed) {
  // One masked reason still present is enough to make this false, even if another has just gone.
  return (mask & current) == 0 && (mask & changed) != 0;
}

bool KVTMapInstabilityReasonsChanged(uint64_t mask, uint64_t changed) {
  return (mask & changed) != 0;
}

void KVTMapInstabilityGetNotificationReasons(const platform::foundation::Notification& notification,
                                             uint32_t* state, uint32_t* update) {
  // Either pointer may be null when the caller wants just the other value.
  if (state != nullptr) *state = ReadUInt32(notification.userInfo, kKVTMapStabilityStateUserInfo);
  if (update != nullptr) {
    *update = ReadUInt32(notification.userInfo, kKVTMapStabilityUpdateUserInfo);
  }
}
