#pragma once

// KVTSDKRecoveryController: breaks crash loops at start-up. As the launch stability
// controller's delegate it learns how many previous launches died inside launch segments; from
// two on it deletes the kit's cached data (the stored client parameters and the contents of
// the caches directory) before the services are built, and reports that once per SDK to the
// analytics client.
//
// Thread safety: none; the start-up uses it on one thread.

#include "sdk/stability/KVTLaunchStabilityController.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

class KVTMapsRavelogClient;

enum KVTSDKRecoveryAction : int32_t {
  KVTSDKRecoveryActionNone = 0,
  KVTSDKRecoveryActionClearCache = 1,
};

// "None", "ClearCache", "Unknown" for any other value.
std::string KVTStringFromSDKRecoveryAction(int32_t action);

class KVTSDKRecoveryController final : public KVTLaunchStabilityControllerDelegate {
 public:
  // The counter the recovery is reported under.
  static constexpr int32_t kRecoveryAttemptCounter = 5;

  static std::shared_ptr<KVTSDKRecoveryController>
  initWithClientParametersPath(std::filesystem::path clientParametersPath,
                               std::filesystem::path cacheDirectoryURL);
  KVTSDKRecoveryController(std::filesystem::path clientParametersPath,
                           std::filesystem::path cacheDirectoryURL);

  void launchStabilityControllerDidDetectLaunchFailure(
      KVTLaunchStabilityController& controller) override;

  void clearCachedData();
  void clearClientParameters();
  void clearTileData();

  // Only when an action was taken, and once per identifier.
  void logRecoveryActionWithLogger(KVTMapsRavelogClient& logger, const std::string& SDKIdentifier);

  KVTSDKRecoveryAction activatedRecoveryAction() const { return activatedRecoveryAction_; }
  int32_t consecutiveCrashCount() const { return consecutiveCrashCount_; }

 private:
  const std::filesystem::path clientParametersPath_;
  const std::filesystem::path cacheDirectoryURL_;
  KVTSDKRecoveryAction activatedRecoveryAction_ = KVTSDKRecoveryActionNone;
  int32_t consecutiveCrashCount_ = 0;
  std::set<std::string> loggedIdentifiers_;
};
