/*
 * Turns the previous launch's counters into a decision and carries it out. The delegate callback
 * adds the counters up, stores the sum and the chosen action, and deletes the cached data at once
 * when the sum is above one. The logging method works from those stored values, so it sends
 * nothing unless the callback ran first and chose an action. The delete methods can also be called
 * on their own and leave the stored action unchanged.
 */
#include "sdk/stability/KVTSDKRecoveryController.h"

#include "platform/foundation/file_manager.h"
#include "schemas/logging_flags/counters_dimensions.schema.platform.h"
#include "schemas/logging_flags/crash_loop.schema.platform.h"
#include "sdk/logging/maps_ravelog_client.h"
#include "sdk/utils/directories.h"

std::string KVTStringFromSDKRecoveryAction(int32_t action) {
  switch (action) {
  case KVTSDKRecoveryActionNone:
    return "None";
  case KVTSDKRecoveryActionClearCache:
    return "ClearCache";
  default:
    return "Unknown";
  }
}

std::shared_ptr<KVTSDKRecoveryController>
KVTSDKRecoveryController::initWithClientParametersPath(std::filesystem::path clientParametersPath,
                                                       std::filesystem::path cacheDirectoryURL) {
  return std::make_shared<KVTSDKRecoveryController>(std::move(clientParametersPath),
                                                    std::move(cacheDirectoryURL));
}

KVTSDKRecoveryController::KVTSDKRecoveryController(std::filesystem::path clientParametersPath,
                                                   std::filesystem::path cacheDirectoryURL)
    : clientParametersPath_(std::move(clientParametersPath)),
      cacheDirectoryURL_(std::move(cacheDirectoryURL)) {}

void KVTSDKRecoveryController::launchStabilityControllerDidDetectLaunchFailure(
    KVTLaunchStabilityController& controller) {
  // A segment the file does not have counts -1, so an older, shorter file needs more failures
  // before the caches are dropped.
  int64_t count = 0;
  // Three segments are asked for whatever number the controller has. A file with the two counters
  // 2 and 0 gives 2 + 0 - 1 = 1 and nothing is deleted; the three counters 1, 1 and 0 give 2, and
  // the caches go. The 64-bit sum cannot overflow here.
  for (int64_t segment = 0; segment < 3; ++segment) {
    count += controller.unsuccessfulExecutionsOfLaunchSegment(segment);
  }
  consecutiveCrashCount_ = static_cast<int32_t>(count);
  activatedRecoveryAction_ =
      consecutiveCrashCount_ > 1 ? KVTSDKRecoveryActionClearCache : KVTSDKRecoveryActionNone;
  if (activatedRecoveryAction_ == KVTSDKRecoveryActionClearCache) clearCachedData();
}

void KVTSDKRecoveryController::clearCachedData() {
  clearClientParameters();
  clearTileData();
}

void KVTSDKRecoveryController::clearClientParameters() {
  if (clientParametersPath_.empty()) return;
  // The null error argument drops any failure, so the tile data is still cleared afterwards.
  platform::foundation::FileManager::defaultManager()->removeItemAtPath(clientParametersPath_,
                                                                        nullptr);
}

void KVTSDKRecoveryController::clearTileData() {
  // Keeps an empty path from reaching the delete call.
  if (cacheDirectoryURL_.empty()) return;
  KVTDeleteDirectoryContents(cacheDirectoryURL_);
}

void KVTSDKRecoveryController::logRecoveryActionWithLogger(KVTMapsRavelogClient& logger,
                                                           const std::string& SDKIdentifier) {
  // Returns before the identifier is recorded, so a call made too early does not use up that
  // identifier's one report.
  if (activatedRecoveryAction_ == KVTSDKRecoveryActionNone) return;
  // insert() yields false for an identifier already in the set, which makes a repeated call do
  // nothing.
  if (!loggedIdentifiers_.insert(SDKIdentifier).second) return;

  auto crashLoopCount = LOGRNVCrashLoopCount::create();
  crashLoopCount->setType(LOGRNVCrashLoopCount_CrashLoopType_UnsuccessfulStartup);
  crashLoopCount->setConsecutiveCrashCount(consecutiveCrashCount_);
  auto signal = LOGRNVRecoverySignal::create();
  signal->setTrigger(LOGRNVRecoverySignal_RecoveryTrigger_ClientCrashLoopDetection);
  // None has returned above, so ClearCache is the one defined action that gets here; the other
  // branch keeps an added action from being reported as a data clear.
  signal->setAction(activatedRecoveryAction_ == KVTSDKRecoveryActionClearCache
                        ? LOGRNVRecoverySignal_RecoveryAction_ClearSdkData
                        : LOGRNVRecoverySignal_RecoveryAction_UnknownRecoveryAction);
  // Each message is filled before it is moved into its parent, because the move gives up the local
  // reference.
  signal->setCrashLoopCount(std::move(crashLoopCount));
  auto dimensions = KVTx_RnvRavelogCountersDimensions::create();
  dimensions->setRecoverySignal(std::move(signal));
  logger.logIncrementForCounter(kRecoveryAttemptCounter, dimensions.get());
}
