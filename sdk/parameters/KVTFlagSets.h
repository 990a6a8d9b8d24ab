/*
 * Declares stateless classes whose const getters hand out flags behind the boolean, integer and
 * float interfaces, so code that includes this header sees neither the parameter messages nor the
 * concrete flag types. A caller gets a set from init, asks it for a flag and then reads the flag,
 * at once or later. The flag is shared-owned and doesn't refer back to the set, so the set may be
 * dropped first. Settings that belong together, such as a switch and its limit, are separate
 * flags, and it is up to the caller to read and combine them.
 */
#pragma once

// The flag sets: one registry service per area, whose getters make a new flag object on every
// call. A flag computes its value on every read from a field of a parameter group of the
// process's map session, so a kept flag follows the parameters:
// - 0 (NO, 0.0) while the group has had no update;
// - the field's declared default once the group holds a message without the field;
// - the server's value otherwise.
// A few flags are constant and read no group. Flag sets hold no state.
//
// Threads: any. Each read injects its group (the registry's lock) and takes the group's message
// under the group's lock.

#include "platform/foundation/object.h"
#include "network/experiment_flags.h"

#include <memory>

// The map core's flags, read from the map-core group (`KVTVuvIzarParameters`).
class KVTVuvIzarFlags final : public platform::foundation::Object {
 public:
  // Defined in the .cc file with constant initialization, so other static initializers may use it
  // in whatever order they run.
  static const platform::foundation::ObjectClass kClass;
  // Returns a reference to a static object, which stays valid after the flag set is destroyed.
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Never returns null; a failed allocation throws instead. Instances are interchangeable, so
  // there is no need to share one.
  static std::shared_ptr<KVTVuvIzarFlags> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTVuvIzarFlags>
  initWithSessionID(const platform::foundation::Object* sessionID);

  // The interface in the return type tells how to read the value: Bool for on or off, Int for a
  // number, Float for a fraction. A getter never returns null; missing parameters show only in the
  // value.
  std::shared_ptr<KVTBoolExperimentFlag> enablePerformanceLabelingModeInRavudFlag() const;
  // Gives 0 before the first message, so don't use it as a limit without handling that case.
  std::shared_ptr<KVTIntExperimentFlag> maxInstancesPerRoadLabel() const;
  std::shared_ptr<KVTBoolExperimentFlag> onlyLimitDuplicatesInTiltedViews() const;
  std::shared_ptr<KVTBoolExperimentFlag> ravudLabelerSkipInflightBoundaryCheckFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> ravudLabelerFilterInvisibleLabelsFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> ravudLabelerFilterInvisibleLabelsEarlyFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableRavudVuvIzarFlag() const;
  // One of the constant flags: it stays off whatever the server sends.
  std::shared_ptr<KVTBoolExperimentFlag> enableSharedRenderer3DMapFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enable3DNavigationFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableV2StyleTableService() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableRavudRoutingPrefetching() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableMultiZoomTileCoordGeneration() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableOffroadInlineTimeout() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableSpecifyingMajorEpochInPaintRequest() const;
  // Read this before concurrentPaintTileRequestMaxLimit, which gives its number whether or not the
  // limit is in force.
  std::shared_ptr<KVTBoolExperimentFlag> enableConcurrentPaintTileRequestLimit() const;
  std::shared_ptr<KVTIntExperimentFlag> concurrentPaintTileRequestMaxLimit() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableRavudLabelerLineLabelFlipBiasUpdate() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableCensusTagsOnTileRequests() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableLumenMaterialChecksFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableOverlayIdBasedCaching() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableDeferCarplayMapDeallocFlag() const;
  // Constant at 0 in spite of the integer type.
  std::shared_ptr<KVTIntExperimentFlag> startupTestingSetting() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableAdaptiveFrameRateFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableStyleTablePrefetchApi() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableForceFrameAfterMissedPresentationFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enablePolylinesWithoutBufferDuplicationFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableStorableIndoorTypes() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableEcefFlag() const;
  // The low and medium settings are not exclusive; both may read as on.
  std::shared_ptr<KVTBoolExperimentFlag> enableDynamicMsaaLowFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableDynamicMsaaMediumFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableConsistencyKeyInEpochResourcesIdentifier() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableShareMaterialsFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableVizeduvExecutorsInDiskCache() const;
  // The timeout to use with it is the next flag, and the two are not read as one unit.
  std::shared_ptr<KVTBoolExperimentFlag>
  enablePaintParameterRequestRetryOnShorterTimeoutFlag() const;
  // The stored number, with no unit conversion and no bounds.
  std::shared_ptr<KVTIntExperimentFlag> ravudPaintParameterRequestRetryTimeout() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableTileHashingV2Flag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableMaterialAssetCacheFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableEnvironmentFromStyleFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableFramePacingFixesFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enablePrepJankReductionFlag() const;
  // Guards the ratio below; while it is off, the ratio must not be applied.
  std::shared_ptr<KVTBoolExperimentFlag> enableCarplayPixelRatioOverride() const;
  // The one float flag in these sets. It gives 0.0 without a message, which is not a usable ratio.
  std::shared_ptr<KVTFloatExperimentFlag> carplayPixelRatioOverrideValue() const;
  // In seconds, unbounded; 0 can also mean that no message has come yet.
  std::shared_ptr<KVTIntExperimentFlag> environmentPrefetchDelaySecondsFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableTiltLineAntialiasFlag() const;
};

// Navigation flags, read from the navigation group or the navigation 2 group.
class KVTNavigationFlags final : public platform::foundation::Object {
 public:
  // Separate from the class objects of the other sets, so the sets can be told apart at run time.
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Takes no session identifier; where a group needs one, it is made when a flag is read.
  static std::shared_ptr<KVTNavigationFlags> init();

  std::shared_ptr<KVTBoolExperimentFlag> enableNavigationStartupLatencyFixBundle1() const;
  // In seconds, and 0 until the navigation group has a message. Guard against 0 before using it as
  // a repeat interval.
  std::shared_ptr<KVTIntExperimentFlag> tripUpdateIntervalSeconds() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableGuidanceApiModularization() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableNavigationStateDispatchingConsolidation() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableCppGuidanceObjectFix() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableProbabilisticGuidanceFlag() const;
  // An uninterpreted integer that can be read even when enableProbabilisticGuidanceFlag is off.
  std::shared_ptr<KVTIntExperimentFlag> probabilisticGuidanceConfigFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableCarplayClearalltemplatesAvoidIpc() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableLogNavigationDispatchLatencyTimesFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableOnRouteRoadLabelRemovalFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableFNMContinuousLaneGuidance() const;
  // In metres, held apart from the cost in seconds; changing one leaves the other as it was.
  std::shared_ptr<KVTIntExperimentFlag> laneChangeCostMeters() const;
  std::shared_ptr<KVTIntExperimentFlag> laneChangeCostSeconds() const;
  // The general, cycling and walking camera flags are independent, and none of them switches on
  // another.
  std::shared_ptr<KVTBoolExperimentFlag> enableFNMCameraExperiment() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableFNMCameraCyclingExperiment() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableFNMCameraWalkingExperiment() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableSuppressUnnecessaryLocationUpdates() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableGuidanceStateConsolidationValidationFlag() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableMapCompleteCheckInGuider() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableServerDrivenTTSPrefetching() const;
  // Use it together with enableServerDrivenTTSPrefetching, since the count alone doesn't say that
  // prefetching is on.
  std::shared_ptr<KVTIntExperimentFlag> prefetchTTSCount() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableUnpavedRoadCalloutAsNotice() const;
  std::shared_ptr<KVTBoolExperimentFlag> enableNarrowRoadCalloutAsNotice() const;
  std::shared_ptr<KVTBoolExperimentFlag> useMetersOnSegmentForRoutePosition() const;
};

// Indoor flags.
class KVTIndoorFlags final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Gives the same behaviour as initWithSessionID, which just calls it.
  static std::shared_ptr<KVTIndoorFlags> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTIndoorFlags>
  initWithSessionID(const platform::foundation::Object* sessionID);

  // Follows the indoor group and not the map-core group, so the two may get their first values at
  // different times.
  std::shared_ptr<KVTBoolExperimentFlag> enableRequestDefaultIndoorTilesFlag() const;
};

// Route logging flags, read from the process's map content group.
class KVTRouteLoggingFlags final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTRouteLoggingFlags> init();
  // The session identifier is ignored.
  static std::shared_ptr<KVTRouteLoggingFlags>
  initWithSessionID(const platform::foundation::Object* sessionID);

  // Changes with the map content parameters, not with those that KVTLoggingFlags reads.
  std::shared_ptr<KVTBoolExperimentFlag> enableRoadLabelFprintsInViewportLoggingFlag() const;
};

// Logging flags.
class KVTLoggingFlags final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // As with the navigation set, there is no variant with a session identifier.
  static std::shared_ptr<KVTLoggingFlags> init();

  // Read it at the moment the app goes to the background, not at launch, if the newest value
  // matters.
  std::shared_ptr<KVTBoolExperimentFlag> enableOneGeoLoggerFlushWorkQueueOnAppBackgrounding() const;
};

// Declares no flag yet.
class KVTPolylineAvoidanceFlags final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The object can be created and asked for its class, and no parameter group is touched by doing
  // so.
  static std::shared_ptr<KVTPolylineAvoidanceFlags> init();
};
