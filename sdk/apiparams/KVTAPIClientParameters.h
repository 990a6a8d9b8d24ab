#pragma once

// KVTAPIClientParameters: the client parameters store the services object makes. On top of the
// engine's store it keeps the SDK's own groups (API parameters 12, navigation-SDK parameters
// 92, maps-API parameters 147 with the map-ID configuration), asks the server about every map
// ID the application has used (kept in the defaults under "com.orbano.Maps.MapIdentifiers"),
// translates between the SDK's map variants and the server's map styles, and decides once per
// process whether tiles come straight from the paint front end.
//
// - Every launch fetches at once (the first refetch question answers yes), working from the
//   saved groups meanwhile.
// - A maps-API group's legacy map parameter sets are first migrated into map-ID configurations;
//   a group that then knows fewer map IDs than one already accepted is refused.
//
// Threads: main thread, as the store; the five properties may be read from any thread and give
// a whole old or new value.

#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform_messages/zrc_object.h"
#include "sdk/parameters/KVTCoreClientParameters.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KVTCustomStyleLookup;
class KVTSDKExperimentFlag;
class KVTx_RNVApiParametersProto;
class KVTx_RNVCPMapsApiParameters;
class KVTx_RNVNavigationSdkParametersProto;
class ZRCObjectArray;
namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

inline constexpr char kKVTMapIdentifiersDefaultsKey[] = "com.orbano.Maps.MapIdentifiers";
inline constexpr char kKVTClientParametersDidFinishUpdatingNotification[] =
    "com.orbano.Maps.SDK.KVTClientParametersDidFinishUpdatingNotification";

// The server's map style of an SDK map variant (0 for none), and back.
int32_t versatileMapStyleForSDKMapVariant(int32_t variant);
int32_t sdkMapVariantForVersatileMapStyle(int32_t style);
// The URL of the first style-table mapping whose map style is `style`; none without one.
std::optional<std::string> KVTGetStyleURL(int32_t style, const ZRCObjectArray* mappings);
// Gives every map ID of the legacy `mapParamSet` that `mapIdConfig` lacks a configuration
// made from its legacy entry (a roadmap style, default for its variant); IDs already
// configured are left as they are.
void migrateMapParamSetToMapIdConfigIfNeeded(KVTx_RNVCPMapsApiParameters* parameters);

class KVTAPIClientParameters : public KVTCoreClientParameters {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // On the kit's shared user defaults.
  static std::shared_ptr<KVTAPIClientParameters>
  initWithStoragePath(std::optional<std::filesystem::path> storagePath);
  static std::shared_ptr<KVTAPIClientParameters>
  initWithStoragePath(std::optional<std::filesystem::path> storagePath,
                      std::shared_ptr<platform::foundation::UserDefaults> userDefaults);
  // The core types, 12, 92 and 147.
  static std::set<int32_t> groupTypes();

  explicit KVTAPIClientParameters(Private);

  std::vector<std::string> requestedMapIdentifiers() const { return requestedMapIdentifiers_; }
  // Remembers a new ID (writing the list to the defaults), then fetches in any case.
  void refetchWithMapIdentifier(const std::string& mapIdentifier);
  // Taken on the first call in the process, unchanged afterwards.
  bool useDirectToPaint() override;
  std::shared_ptr<KVTSDKExperimentFlag> navSDKEnableZJF();

  ZRCRef<KVTx_RNVApiParametersProto> apiParams() const;
  std::shared_ptr<KVTCustomStyleLookup> customStyleLookup() const;
  ZRCRef<KVTx_RNVCPMapsApiParameters> mapsAPIParams() const;
  ZRCRef<KVTx_RNVNavigationSdkParametersProto> navigationSDKParams() const;
  std::optional<std::vector<std::string>> optionalPaintFeatures() const;
  void setOptionalPaintFeatures(std::optional<std::vector<std::string>> features);
  uint64_t resolvedMapIdentifierCount() const { return resolvedMapIdentifierCount_; }

 protected:
  bool updateTypedParamGroup(KVTx_RNVParameterGroupProto* group) override;
  void updateRequestInfo(KVTx_RNVClientParametersRequestInfoProto* requestInfo) override;
  bool needsRefetch() override;
  void parametersDidFinishUpdating() override;

 private:
  void loadRequestedMapIdentifiers();

  bool hadFirstLoad_ = false;
  std::vector<std::string> requestedMapIdentifiers_;
  uint64_t resolvedMapIdentifierCount_ = 0;
  std::shared_ptr<platform::foundation::UserDefaults> userDefaults_;
  mutable platform::foundation::Mutex mutex_;
  ZRCRef<KVTx_RNVApiParametersProto> apiParams_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTCustomStyleLookup> customStyleLookup_ GUARDED_BY(mutex_);
  ZRCRef<KVTx_RNVCPMapsApiParameters> mapsAPIParams_ GUARDED_BY(mutex_);
  ZRCRef<KVTx_RNVNavigationSdkParametersProto> navigationSDKParams_ GUARDED_BY(mutex_);
  std::optional<std::vector<std::string>> optionalPaintFeatures_ GUARDED_BY(mutex_);
};

// Watches the store: shows an alert whenever the server says this version is no longer
// supported, and runs queued completions once fresh parameters exist. Main thread.
class KVTClientParametersValidator
    : public std::enable_shared_from_this<KVTClientParametersValidator> {
 public:
  static std::shared_ptr<KVTClientParametersValidator>
  initWithClientParameters(std::shared_ptr<KVTAPIClientParameters> clientParameters);
  explicit KVTClientParametersValidator(std::shared_ptr<KVTAPIClientParameters> clientParameters);
  ~KVTClientParametersValidator();

  void checkClientParametersWithCompletion(std::function<void()> block);
  void clientParametersUpdated(const platform::foundation::Notification& notification);

 private:
  void releaseCompletionsIfPossible();

  const std::shared_ptr<KVTAPIClientParameters> clientParameters_;
  std::vector<std::function<void()>> clientParametersCompletionBlocks_;
  platform::foundation::NotificationCenter::Token observer_;
};
