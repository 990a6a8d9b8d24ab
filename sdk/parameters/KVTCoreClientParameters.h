#pragma once

// The client parameters of the map engine: on top of the store (KVTClientParameters.h) it keeps
// the vector-map, paint, tile-expiration, zoom-progression, promotion, transit-tracking and
// map-content annotation groups, derives the tile expiration table and the zoom-table quad tree
// from them, describes the client to the paint front end in every request, fetches again when
// the tiles expect a style epoch it does not hold, and offers the engine's feature flags.
//
// - Paint parameters without epoch resources keep the previous paint parameters and make the
//   store fetch again (with back-off) until a reply brings them.
// - An epoch the tiles expect causes at most one fetch per distinct (epoch, consistency key) in
//   the process, and only one such fetch is outstanding at a time.
// - A zoom progression that cannot make a quad tree keeps the previous tree and is refused.
//
// Threads: group updates and fetch decisions run on the main thread (as the store's). The
// derived properties are read from any thread and always give a whole old or new object. Flags
// may be read on any thread; they hold this object weakly (values read from it are NO once it
// is gone).

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "network/experiment_flags.h"
#include "sdk/parameters/KVTClientParameters.h"
#include "sdk/parameters/KVTExperimentFlags.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class KVTEpochResourcesIdentifier;
class KVTTileTypeExpirations;
class KVTZoomTableQuadTree;
class KVTx_LQVNativeClientProperties;
class KVTx_LQVPaintParameterResponse;
class KVTx_LQVRoadGraphTileClientProperties;
class KVTx_RNVCPNavigation2Parameters;
class KVTx_RNVMapContentAnnotationParameters;
class KVTx_RNVPromoParametersProto;
class KVTx_RNVSpotlightHighlightingParameters;
class KVTx_RNVTransitTrackingParametersProto;
class KVTx_RNVVectorMapsParametersProto;

// Gives the road-graph tile properties the paint front end is told about.
class KVTRoadGraphPropertiesProvider {
 public:
  virtual ~KVTRoadGraphPropertiesProvider() = default;
  virtual ZRCRef<KVTx_LQVRoadGraphTileClientProperties> roadGraphProperties() = 0;
};

class KVTCoreClientParameters : public KVTClientParameters {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTCoreClientParameters>
  initWithStoragePath(std::optional<std::filesystem::path> storagePath);
  // The store's types, and the engine's groups: 115, 37, 42, 28, 5, 94 and 8.
  static std::set<int32_t> groupTypes();

  explicit KVTCoreClientParameters(Private);
  ~KVTCoreClientParameters() override;

  // Called when the tiles could not load the epoch resources of `epoch`, once parameters were
  // ever fetched. Fetches unless such a fetch is outstanding, the held epoch resources already
  // are (epoch, key), or (epoch, key) was asked for before in this process.
  void refetchClientParametersExpectingPaintEpoch(int32_t epoch,
                                                  std::optional<std::string> consistencyKey);

  // The client properties a request would carry, freshly made.
  ZRCRef<KVTx_LQVNativeClientProperties> nativeClientProperties();

  // The flag memoised under `methodName`, made with `block` on first use.
  std::shared_ptr<KVTSimpleExperimentFlag> experimentFlagForSelector(
      std::string_view methodName,
      std::function<int32_t(const std::shared_ptr<platform::foundation::Object>&)> block);

  // Derived values.
  std::optional<std::string> paintServerBaseURL() const;
  virtual bool useDirectToPaint() { return true; }
  bool enableThickTiles() const;
  bool enablePaintZoomTables() const { return enableThickTiles(); }

  // The latest content of each group; null until a group brought one. Any thread.
  ZRCRef<KVTx_RNVMapContentAnnotationParameters> mapContentAnnotationParameters() const;
  ZRCRef<KVTx_RNVCPNavigation2Parameters> navigation2Parameters() const;
  ZRCRef<KVTx_LQVPaintParameterResponse> paintParameters() const;
  ZRCRef<KVTx_RNVPromoParametersProto> promoParameters() const;
  ZRCRef<KVTx_RNVSpotlightHighlightingParameters> spotlightHighlightingParameters() const;
  std::shared_ptr<KVTTileTypeExpirations> tileTypeExpirations() const;
  ZRCRef<KVTx_RNVTransitTrackingParametersProto> transitTrackingParameters() const;
  ZRCRef<KVTx_RNVVectorMapsParametersProto> vectorMapsParams() const;
  std::shared_ptr<KVTZoomTableQuadTree> zoomTableQuadTree() const;

  // Set by its owner on the main thread; none in the kit's own set-up.
  void setRoadGraphPropertiesProvider(std::shared_ptr<KVTRoadGraphPropertiesProvider> provider) {
    roadGraphPropertiesProvider_ = std::move(provider);
  }

  // Feature flags (each answers `isEnabled` and `flagValue`). Fresh flags are made on every
  // call, memoised ones once per object.
  std::shared_ptr<KVTSimpleExperimentFlag> enableSharedNavImmutablesInReadOnlyMemory();
  std::shared_ptr<KVTSimpleExperimentFlag> enableSharedNavRethrowCppExceptions();
  std::shared_ptr<KVTSimpleExperimentFlag> enableSharedCamera();
  std::shared_ptr<KVTSimpleExperimentFlag> enableSharedCameraTeleportParityFlag();
  std::shared_ptr<KVTSimpleExperimentFlag> enableFNMCameraSatelliteView();
  std::shared_ptr<KVTSimpleExperimentFlag> enableViewModeTransitionAnimation();
  std::shared_ptr<KVTSimpleExperimentFlag> enablePantastic();
  std::shared_ptr<KVTSimpleExperimentFlag> enableLegacyCameraAnimationLogic();
  std::shared_ptr<KVTSimpleExperimentFlag> enableSharedCameraUseLowAnimationFrameRate();
  std::shared_ptr<KVTSimpleExperimentFlag> enableSharedCameraShadowTesting();
  std::shared_ptr<KVTSimpleExperimentFlag> enableSharedCameraCustomFollowFramerLogic();
  std::shared_ptr<KVTSimpleExperimentFlag> enableCameraNavigationSessionEventLogging();
  std::shared_ptr<KVTSimpleExperimentFlag> useMetalRenderingFlag();
  std::shared_ptr<KVTSimpleExperimentFlag> enableIndeterminatePolylineSuppression();
  std::shared_ptr<KVTSimpleExperimentFlag> enablePolygonAnnotations();
  std::shared_ptr<KVTSimpleExperimentFlag> enableBicyclingMapConfigFlag();
  std::shared_ptr<KVTSimpleExperimentFlag> enablePerspectiveScalingForLabels();
  std::shared_ptr<KVTSimpleExperimentFlag> enableNavMapColors2Flag();
  std::shared_ptr<KVTSimpleExperimentFlag> enable25DBuildingsInNavigationFlag();
  std::shared_ptr<KVTSimpleExperimentFlag> irnvLegacyCameraBehaviorFlag();
  std::shared_ptr<KVTSimpleExperimentFlag> useLabelAnimationsOnStartupFlag();
  std::shared_ptr<KVTSimpleExperimentFlag> enableBuildingFogFlag();
  std::shared_ptr<KVTSimpleExperimentFlag> enableTrafficLightsInVoiceGuidance();
  std::shared_ptr<KVTSimpleExperimentFlag> enableReroutileVersionUpgradeFlag();
  std::shared_ptr<KVTSimpleExperimentFlag> enableReroutileNotFoundMarkedUnavailable();
  std::shared_ptr<KVTSimpleExperimentFlag> enableReroutileDiagnosticLogging();

 protected:
  bool updateTypedParamGroup(KVTx_RNVParameterGroupProto* group) override;
  void updateRequestInfo(KVTx_RNVClientParametersRequestInfoProto* requestInfo) override;
  bool needsRefetch() override;

 private:
  using FlagBlock = std::function<int32_t(const std::shared_ptr<platform::foundation::Object>&)>;
  std::shared_ptr<KVTSimpleExperimentFlag> freshFlag(FlagBlock block);
  struct IdentifierHash {
    size_t operator()(const std::shared_ptr<KVTEpochResourcesIdentifier>& identifier) const;
  };
  struct IdentifierEqual {
    bool operator()(const std::shared_ptr<KVTEpochResourcesIdentifier>& a,
                    const std::shared_ptr<KVTEpochResourcesIdentifier>& b) const;
  };

  bool requestActive_ = false;
  platform::foundation::Mutex flagsMutex_;
  std::map<std::string, std::shared_ptr<KVTSimpleExperimentFlag>, std::less<>>
      experimentFlagsByMethodName_ GUARDED_BY(flagsMutex_);
  // Every (epoch, key) a refetch was started for, in this process.
  std::unordered_set<std::shared_ptr<KVTEpochResourcesIdentifier>, IdentifierHash, IdentifierEqual>
      previousExpectedEpochResourceIdentifiers_;

  // The derived properties, each replaced as a whole under the lock.
  mutable platform::foundation::Mutex propertiesMutex_;
  ZRCRef<KVTx_RNVMapContentAnnotationParameters>
      mapContentAnnotationParameters_ GUARDED_BY(propertiesMutex_);
  ZRCRef<KVTx_RNVCPNavigation2Parameters> navigation2Parameters_ GUARDED_BY(propertiesMutex_);
  ZRCRef<KVTx_LQVPaintParameterResponse> paintParameters_ GUARDED_BY(propertiesMutex_);
  ZRCRef<KVTx_RNVPromoParametersProto> promoParameters_ GUARDED_BY(propertiesMutex_);
  ZRCRef<KVTx_RNVSpotlightHighlightingParameters>
      spotlightHighlightingParameters_ GUARDED_BY(propertiesMutex_);
  std::shared_ptr<KVTTileTypeExpirations> tileTypeExpirations_ GUARDED_BY(propertiesMutex_);
  ZRCRef<KVTx_RNVTransitTrackingParametersProto>
      transitTrackingParameters_ GUARDED_BY(propertiesMutex_);
  ZRCRef<KVTx_RNVVectorMapsParametersProto> vectorMapsParams_ GUARDED_BY(propertiesMutex_);
  std::shared_ptr<KVTZoomTableQuadTree> zoomTableQuadTree_ GUARDED_BY(propertiesMutex_);

  std::shared_ptr<KVTRoadGraphPropertiesProvider> roadGraphPropertiesProvider_;
};
