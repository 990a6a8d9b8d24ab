/*
 * Adds further parameter groups to the base client parameters store and keeps the objects derived
 * from them. Each group reaches updateTypedParamGroup, which builds the new object first and then
 * swaps it in under the properties mutex; the getters copy references out under the same mutex.
 * Paint templates, tile expirations and the zoom table tree depend on several groups, so an update
 * merges into what is held. The held groups also shape the request information, decide whether a
 * refetch is needed and supply part of the experiment flags.
 */
#include "sdk/parameters/KVTCoreClientParameters.h"

#include "model/KVTEpochResourcesIdentifier.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/interfaces/network.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/parameters/KVTParameterGroupMember.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/utils/KVTDeviceUtilities.h"

#include <utility>

using platform::foundation::MutexLock;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {

constexpr std::string_view kCoreClientParametersProtocols[] = {"KVTClientParameters"};

// These are the values that a group's type is compared with. The numbers passed to
// KVTParameterGroupMember are a separate series, so a new group needs both.
enum GroupType : int32_t {
  kTileZoomProgression = 5,
  kVectorMaps = 8,
  kTileTypeExpiration = 28,
  kPaintParameters = 37,
  kPromo = 42,
  kTransitTracking = 94,
  kMapContentAnnotations = 115,
  kSpotlightHighlighting = 119,
};

// The paint request templates of paint parameters (none without paint parameters).
ZRCRef<ZRCObjectArray> PaintTemplates(const KVTx_LQVPaintParameterResponse* paint) {
  if (paint == nullptr) return nullptr;
  // `retain` takes a reference of its own, so the array stays valid when the paint parameters are
  // moved away or released.
  return ZRCRef<ZRCObjectArray>::retain(paint->templateResponse()->paintRequestTemplateArray());
}

// What a flag block reads of the process's groups; null without an update.
ZRCRef<KVTx_RNVNavigationParametersProto> Navigation() {
  // Asks the registry and not a particular store, so a flag built on this does not depend on its
  // parameters object being alive.
  const auto group = InjectKVTNavigationParameters();
  return group ? group->navigationParameters() : nullptr;
}

ZRCRef<KVTx_RNVCPMapContentParameters> MapContent() {
  const auto group = InjectAZMapContentParameters();
  return group ? group->mapContentParameters() : nullptr;
}

// The argument of a flag block, as the parameters object (null once it is gone).
KVTCoreClientParameters* Self(const std::shared_ptr<Object>& argument) {
  // The cast is unchecked. It holds because the flags here are created with `weak_from_this()` of
  // this class as their argument.
  return static_cast<KVTCoreClientParameters*>(argument.get());
}

}  // namespace

constinit const ObjectClass KVTCoreClientParameters::kClass{
    "KVTCoreClientParameters", &KVTClientParameters::kClass, kCoreClientParametersProtocols};

// Hash and equality both go by the identifier's contents and not its address, so a newly built
// identifier finds an earlier one that is equal to it. They have to agree, and neither accepts a
// null pointer.
size_t KVTCoreClientParameters::IdentifierHash::operator()(
    const std::shared_ptr<KVTEpochResourcesIdentifier>& identifier) const {
  return identifier->hash();
}

bool KVTCoreClientParameters::IdentifierEqual::operator()(
    const std::shared_ptr<KVTEpochResourcesIdentifier>& a,
    const std::shared_ptr<KVTEpochResourcesIdentifier>& b) const {
  return a->isEqual(b.get());
}

KVTCoreClientParameters::KVTCoreClientParameters(Private key) : KVTClientParameters(key) {}
KVTCoreClientParameters::~KVTCoreClientParameters() = default;

std::shared_ptr<KVTCoreClientParameters>
KVTCoreClientParameters::initWithStoragePath(std::optional<std::filesystem::path> storagePath) {
  // The object must be owned by a shared_ptr from the beginning, because the flags below refer
  // back to it through `weak_from_this()`, which would otherwise be empty.
  return makeWithStoragePath<KVTCoreClientParameters>(std::move(storagePath));
}

std::set<int32_t> KVTCoreClientParameters::groupTypes() {
  std::set<int32_t> types = KVTClientParameters::groupTypes();
  types.insert({kMapContentAnnotations, kPaintParameters, kPromo, kTileTypeExpiration,
                kTileZoomProgression, kTransitTracking, kVectorMaps});
  return types;
}

// ----- Derived properties

#define KVT_PROPERTY(Type, name)                                                                   \
  Type KVTCoreClientParameters::name() const {                                                     \
    MutexLock lock(propertiesMutex_);                                                              \
    return name##_;                                                                                \
  }
// Each getter hands out its own reference, so the caller's object stays alive when an update swaps
// the field a moment later.
KVT_PROPERTY(ZRCRef<KVTx_RNVMapContentAnnotationParameters>, mapContentAnnotationParameters)
KVT_PROPERTY(ZRCRef<KVTx_RNVCPNavigation2Parameters>, navigation2Parameters)
KVT_PROPERTY(ZRCRef<KVTx_LQVPaintParameterResponse>, paintParameters)
KVT_PROPERTY(ZRCRef<KVTx_RNVPromoParametersProto>, promoParameters)
KVT_PROPERTY(ZRCRef<KVTx_RNVSpotlightHighlightingParameters>, spotlightHighlightingParameters)
KVT_PROPERTY(std::shared_ptr<KVTTileTypeExpirations>, tileTypeExpirations)
KVT_PROPERTY(ZRCRef<KVTx_RNVTransitTrackingParametersProto>, transitTrackingParameters)
KVT_PROPERTY(ZRCRef<KVTx_RNVVectorMapsParametersProto>, vectorMapsParams)
KVT_PROPERTY(std::shared_ptr<KVTZoomTableQuadTree>, zoomTableQuadTree)
#undef KVT_PROPERTY

std::optional<std::string> KVTCoreClientParameters::paintServerBaseURL() const {
  const auto paint = paintParameters();
  if (!paint || !paint->hasPaintServerBaseURL()) return std::nullopt;
  return std::string(paint->paintServerBaseURL());
}

bool KVTCoreClientParameters::enableThickTiles() const {
  const auto vectorMaps = vectorMapsParams();
  return vectorMaps && vectorMaps->requestThickTileZooms();
}

// ----- Groups

bool KVTCoreClientParameters::updateTypedParamGroup(KVTx_RNVParameterGroupProto* group) {
  // The first group to arrive ends the wait begun by refetchClientParametersExpectingPaintEpoch,
  // whatever its type and even if it cannot be converted below. From then on needsRefetch no
  // longer answers true on that account.
  requestActive_ = false;
  switch (static_cast<int32_t>(group->type())) {
  case kTileZoomProgression: {
    const auto progression =
        KVTParameterGroupMember(*group, 7, &KVTx_RNVParameterGroupProto::tileZoomProgression);
    const auto paint = paintParameters();
    // The templates come from the paint parameters held now and are null if none have arrived. A
    // paint group that comes later adds its templates to this tree by copying it. If no tree can
    // be made, the previous one stays and the group is reported as not applied.
    auto tree = KVTZoomTableQuadTree::quadTreeWithProto(progression, PaintTemplates(paint.get()),
                                                        enablePaintZoomTables());
    if (!tree) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                             "Failed to make a new KVTZoomTableQuadTree from proto: %@",
                             progression->description());
      return false;
    }
    MutexLock lock(propertiesMutex_);
    zoomTableQuadTree_ = std::move(tree);
    return true;
  }
  case kVectorMaps: {
    auto vectorMaps = KVTParameterGroupMember(*group, 10, &KVTx_RNVParameterGroupProto::vectorMaps);
    // The getters lock the properties mutex themselves, so they are called before this method
    // takes it. The same order is kept in the other cases.
    const auto expirations = tileTypeExpirations();
    auto updated =
        expirations ? expirations->copyWithVectorMapsParametersProto(vectorMaps)
                    : KVTTileTypeExpirations::expirationsWithVectorMapsParametersProto(vectorMaps);
    {
      // Both fields change under one lock, and the inner scope releases it before
      // zoomTableQuadTree() takes it again.
      MutexLock lock(propertiesMutex_);
      vectorMapsParams_ = std::move(vectorMaps);
      tileTypeExpirations_ = std::move(updated);
    }
    if (const auto tree = zoomTableQuadTree()) {
      // This group does not rebuild the tree, so the setting is refreshed on the held one in
      // place.
      tree->setUsePaintZoomTableForAllTypes(enablePaintZoomTables());
    }
    return true;
  }
  case kTileTypeExpiration: {
    const auto proto =
        KVTParameterGroupMember(*group, 30, &KVTx_RNVParameterGroupProto::tileTypeExpiration);
    // Merges into what the vector maps and paint groups have contributed so far instead of
    // starting over.
    const auto expirations = tileTypeExpirations();
    auto updated = expirations ? expirations->copyWithExpirationsProto(proto)
                               : KVTTileTypeExpirations::expirationsWithExpirationsProto(proto);
    MutexLock lock(propertiesMutex_);
    tileTypeExpirations_ = std::move(updated);
    return true;
  }
  case kPaintParameters: {
    auto paint = KVTParameterGroupMember(*group, 39, &KVTx_RNVParameterGroupProto::paintParameters);
    // Taken out first, because `paint` may be moved from below.
    const auto templates = PaintTemplates(paint.get());
    const auto expirations = tileTypeExpirations();
    auto updatedExpirations =
        expirations ? expirations->copyWithPaintRequestTemplates(templates)
                    : KVTTileTypeExpirations::expirationsWithPaintRequestTemplates(templates);
    const auto tree = zoomTableQuadTree();
    // If no zoom progression has arrived yet, a tree with only the templates is made; otherwise
    // the held tree's copy gets the new ones.
    auto updatedTree =
        tree ? tree->copyWithPaintTemplates(templates)
             : KVTZoomTableQuadTree::quadTreeWithPaintTemplates(templates, enablePaintZoomTables());
    MutexLock lock(propertiesMutex_);
    // Without epoch resources the paint parameters are of no use to the tiles: the previous
    // ones stay, and the store fetches again.
    if (paint->hasEpochResources()) paintParameters_ = std::move(paint);
    // These two take the new templates even when the paint parameters themselves were not stored.
    tileTypeExpirations_ = std::move(updatedExpirations);
    zoomTableQuadTree_ = std::move(updatedTree);
    return true;
  }
  case kPromo: {
    auto promo = KVTParameterGroupMember(*group, 44, &KVTx_RNVParameterGroupProto::promo);
    MutexLock lock(propertiesMutex_);
    promoParameters_ = std::move(promo);
    return true;
  }
  case kTransitTracking: {
    auto tracking =
        KVTParameterGroupMember(*group, 97, &KVTx_RNVParameterGroupProto::transitTracking);
    MutexLock lock(propertiesMutex_);
    transitTrackingParameters_ = std::move(tracking);
    return true;
  }
  case kMapContentAnnotations: {
    auto annotations =
        KVTParameterGroupMember(*group, 118, &KVTx_RNVParameterGroupProto::mapContentAnnotations);
    MutexLock lock(propertiesMutex_);
    mapContentAnnotationParameters_ = std::move(annotations);
    return true;
  }
  case kSpotlightHighlighting:
    return true;
  default:
    return KVTClientParameters::updateTypedParamGroup(group);
  }
}

bool KVTCoreClientParameters::needsRefetch() {
  const auto paint = paintParameters();
  // Paint parameters without epoch resources count as missing, and a refetch waiting for its first
  // group keeps this true. Only when neither applies does the base class decide.
  if (!paint || !paint->hasEpochResources() || requestActive_) return true;
  return KVTClientParameters::needsRefetch();
}

// Refetches when tiles are expected at a paint epoch that is not the held one, once for each
// expected identifier. With epoch 7 held and no keys, a call for 7 returns at once and a call for
// 8 sends a request. Another call for 8 is stopped by `requestActive_` while that request waits,
// and by the remembered set afterwards, even if the reply still carried 7.
void KVTCoreClientParameters::refetchClientParametersExpectingPaintEpoch(
    int32_t epoch, std::optional<std::string> consistencyKey) {
  auto expected = KVTEpochResourcesIdentifier::init();
  expected->setEpoch(epoch);
  expected->setConsistencyKey(std::move(consistencyKey));

  auto held = KVTEpochResourcesIdentifier::init();
  if (const auto paint = paintParameters()) {
    const KVTx_LQVEpochResources* resources = paint->epochResources();
    held->setEpoch(resources->currentPaintEpoch());
    // An empty key is treated like an absent one and left unset.
    if (resources->hasStyleTableConsistencyKey() &&
        !resources->styleTableConsistencyKey().empty()) {
      held->setConsistencyKey(std::string(resources->styleTableConsistencyKey()));
    }
  }

  if (requestActive_ || expected->isEqual(held.get()) ||
      previousExpectedEpochResourceIdentifiers_.contains(expected)) {
    return;
  }
  // Set before the refetch, so that needsRefetch already answers true and a repeated call returns
  // early while the refetch is being handled.
  requestActive_ = true;
  previousExpectedEpochResourceIdentifiers_.insert(std::move(expected));
  refetchClientParameters();
}

// ----- Requests

void KVTCoreClientParameters::updateRequestInfo(
    KVTx_RNVClientParametersRequestInfoProto* requestInfo) {
  KVTClientParameters::updateRequestInfo(requestInfo);
  KVTx_LQVNativeClientProperties* properties = requestInfo->paintfeClientProperties();
  const auto& connection = this->connection();
  // Without a connection or its description these fields stay unset and the rest of the request is
  // still filled.
  if (const auto description = connection ? connection->clientDescription() : nullptr) {
    properties->setApplicationName(description->bundleID());
    properties->setApplicationVersion(description->SDKAppVersion());
    properties->setMapsApiVersion(description->softwareVersion());
    properties->setClientPlatform(description->platformID());
    properties->setDistributionChannel(description->distributionChannel());
    properties->setLanguageCode(description->firstLanguage());
    properties->setOsVersion(description->osVersion());
  }
  properties->setStyleTableFormatSupport(
      LQVEpochResources_StyleTableFormat_CompactMultizoomStyleTable);
  if (connection) {
    if (const auto country = connection->legalCountry(); country && !country->empty()) {
      properties->setCountryCode(*country);
    }
  }
  // Read once, so the client properties and the request information report the same value even if
  // a vector maps group arrives in between.
  const bool thickTiles = enableThickTiles();
  properties->setThickTilesSupported(thickTiles);
  properties->setDpiRatio(static_cast<float>(KVTScreenScale()));
  if (roadGraphPropertiesProvider_) {
    properties->setRoadGraphTileClientProperties(
        roadGraphPropertiesProvider_->roadGraphProperties());
  }
  requestInfo->setOnlineThickTilesSupported(thickTiles);
}

ZRCRef<KVTx_LQVNativeClientProperties> KVTCoreClientParameters::nativeClientProperties() {
  // Fills a throwaway request through updateRequestInfo, so the properties returned are put
  // together just like those of a real request. The properties are retained at the end because the
  // request itself goes away with this call.
  auto requestInfo = KVTx_RNVClientParametersRequestInfoProto::create();
  requestInfo->setPaintfeClientProperties(KVTx_LQVNativeClientProperties::create());
  updateRequestInfo(requestInfo.get());
  return ZRCRef<KVTx_LQVNativeClientProperties>::retain(requestInfo->paintfeClientProperties());
}

// ----- Flags

std::shared_ptr<KVTSimpleExperimentFlag>
KVTCoreClientParameters::experimentFlagForSelector(std::string_view methodName, FlagBlock block) {
  // Lookup and insertion share one lock, so two threads asking for the same name get the same
  // flag. If the flag exists, the block passed in is dropped unused. The flag holds this object
  // weakly; a strong reference would form a cycle through the map and keep both alive.
  MutexLock lock(flagsMutex_);
  const auto it = experimentFlagsByMethodName_.find(methodName);
  if (it != experimentFlagsByMethodName_.end()) return it->second;
  auto flag = KVTSimpleExperimentFlag::initWithArgument(weak_from_this(), std::move(block));
  experimentFlagsByMethodName_.emplace(std::string(methodName), flag);
  return flag;
}

std::shared_ptr<KVTSimpleExperimentFlag> KVTCoreClientParameters::freshFlag(FlagBlock block) {
  return KVTSimpleExperimentFlag::initWithArgument(weak_from_this(), std::move(block));
}

namespace {

int32_t NavigationValue(bool (KVTx_RNVNavigationParametersProto::*field)() const) {
  const auto navigation = Navigation();
  return navigation ? ((*navigation).*field)() : false;
}

int32_t CameraValue(bool (KVTx_RNVSharedCameraConfigProto::*field)() const) {
  const auto navigation = Navigation();
  return navigation ? ((*navigation->cameraConfig()).*field)() : false;
}

int32_t VectorMapsValue(const std::shared_ptr<Object>& self,
                        bool (KVTx_RNVVectorMapsParametersProto::*field)() const) {
  // Unlike the two helpers above, this reads the parameters object given to the flag. A released
  // object and a missing vector maps group both give 0.
  const auto vectorMaps = self ? Self(self)->vectorMapsParams() : nullptr;
  return vectorMaps ? ((*vectorMaps).*field)() : false;
}

}  // namespace

// The value expression is pasted into the block, so it is evaluated when the block runs and not
// when the flag is made. It may use `self`, the block's parameter, which is null once the
// parameters object is gone. A comma in it must stand inside parentheses, or the preprocessor
// splits the argument.
#define KVT_FRESH_FLAG(name, value)                                                                \
  std::shared_ptr<KVTSimpleExperimentFlag> KVTCoreClientParameters::name() {                       \
    return freshFlag([](const std::shared_ptr<Object>& self) -> int32_t { return value; });        \
  }
// The method's name becomes the map key, so repeated calls return one shared flag, where the macro
// above makes a new one each time.
#define KVT_MEMOISED_FLAG(name, value)                                                             \
  std::shared_ptr<KVTSimpleExperimentFlag> KVTCoreClientParameters::name() {                       \
    return experimentFlagForSelector(                                                              \
        #name, [](const std::shared_ptr<Object>& self) -> int32_t { return value; });              \
  }

using Nav = KVTx_RNVNavigationParametersProto;
using Camera = KVTx_RNVSharedCameraConfigProto;
using VectorMaps = KVTx_RNVVectorMapsParametersProto;

KVT_FRESH_FLAG(enableSharedNavImmutablesInReadOnlyMemory, true)
KVT_FRESH_FLAG(enableSharedNavRethrowCppExceptions,
               NavigationValue(&Nav::irnvEnableSharedNavRethrowCppExceptions))
KVT_FRESH_FLAG(enableSharedCamera, CameraValue(&Camera::enableSharedCamera))
KVT_FRESH_FLAG(enableSharedCameraTeleportParityFlag, CameraValue(&Camera::enableTeleportParity))
KVT_FRESH_FLAG(enableFNMCameraSatelliteView, CameraValue(&Camera::enableFnmCameraSatelliteView))
KVT_FRESH_FLAG(enableViewModeTransitionAnimation,
               CameraValue(&Camera::enableViewModeTransitionAnimation))
KVT_FRESH_FLAG(enablePantastic, false)
KVT_FRESH_FLAG(enableLegacyCameraAnimationLogic,
               CameraValue(&Camera::irnvEnableLegacyCameraAnimationLogic))
KVT_FRESH_FLAG(enableSharedCameraUseLowAnimationFrameRate,
               CameraValue(&Camera::irnvUseLowAnimationFrameRate))
KVT_FRESH_FLAG(enableSharedCameraShadowTesting,
               CameraValue(&Camera::enableSharedCamera) &&
                   CameraValue(&Camera::enableSharedCameraShadowTesting))
KVT_FRESH_FLAG(enableSharedCameraCustomFollowFramerLogic,
               CameraValue(&Camera::irnvEnableSharedCameraCustomFollowFramerZoomLogic))
KVT_FRESH_FLAG(enableCameraNavigationSessionEventLogging,
               NavigationValue(&Nav::enableCameraNavigationSessionEventLogging))
KVT_MEMOISED_FLAG(useMetalRenderingFlag, true)
KVT_MEMOISED_FLAG(enableIndeterminatePolylineSuppression,
                  VectorMapsValue(self,
                                  &VectorMaps::enableConnectingIndeterminatePolylineSuppression))
KVT_MEMOISED_FLAG(enablePolygonAnnotations, [] {
  const auto content = MapContent();
  return content && content->enablePolygonAnnotations();
}())
KVT_FRESH_FLAG(enableBicyclingMapConfigFlag, NavigationValue(&Nav::irnvEnableBicyclingNavMapConfig))
KVT_FRESH_FLAG(enablePerspectiveScalingForLabels, [&] {
  // The server field switches the feature off, so its value is inverted: false gives 1 and true
  // gives 0. Without a vector maps group the result is 0 as well, not the inverted default.
  const auto vectorMaps = self ? Self(self)->vectorMapsParams() : nullptr;
  return vectorMaps && !vectorMaps->irnvDisablePerspectiveScalingOnTilt();
}())
KVT_FRESH_FLAG(enableNavMapColors2Flag, VectorMapsValue(self, &VectorMaps::enableMapColors2Styles))
KVT_FRESH_FLAG(enable25DBuildingsInNavigationFlag,
               VectorMapsValue(self, &VectorMaps::enable3DLayerSettingsInNav))
// The camera behaviour's enumeration value; enabled for any but the unknown one.
KVT_FRESH_FLAG(irnvLegacyCameraBehaviorFlag, [] {
  const auto navigation = Navigation();
  return navigation ? static_cast<int32_t>(navigation->irnvLegacyCameraBehavior()) : 0;
}())
KVT_FRESH_FLAG(useLabelAnimationsOnStartupFlag, false)
KVT_MEMOISED_FLAG(enableBuildingFogFlag, VectorMapsValue(self, &VectorMaps::enableBuildingFog))
KVT_FRESH_FLAG(enableTrafficLightsInVoiceGuidance,
               NavigationValue(&Nav::enableTrafficLightsInVoiceGuidance))
KVT_FRESH_FLAG(enableReroutileVersionUpgradeFlag, [] {
  const auto navigation = Navigation();
  return navigation && navigation->snappingParameters()->enableReroutileVersionUpgrade();
}())
// Read from the navigation 2 parameters, which no group update fills: NO.
KVT_FRESH_FLAG(enableReroutileNotFoundMarkedUnavailable, [&] {
  const auto navigation2 = self ? Self(self)->navigation2Parameters() : nullptr;
  return navigation2 && navigation2->irnvRgv2NotFoundResponseMarkedAsEpochUnavailable();
}())
KVT_FRESH_FLAG(enableReroutileDiagnosticLogging, [&] {
  // Reads the same parameters as the flag above, so it is 0 while they are absent.
  const auto navigation2 = self ? Self(self)->navigation2Parameters() : nullptr;
  return navigation2 && navigation2->irnvEnableRgv2ReroutileDiagnosticLogging();
}())

#undef KVT_FRESH_FLAG
#undef KVT_MEMOISED_FLAG
