/*
 * Folds successive parameter group messages into one stored message per object, driven by tables
 * that sort boolean fields into those that latch off and those that follow newer values. An update
 * fetches the group's member, takes the lock, copies the stored message (or the received one the
 * first time), edits that copy through the tables and swaps it in. Getters read under the same
 * lock, so a caller keeps a stable snapshot. One class also caches a list of style numbers built
 * from the permissions at the first request, so asking before the first update fixes the answer
 * without them.
 */
#include "sdk/parameters/KVTMergedParameterGroups.h"

#include "sdk/parameters/KVTParameterGroupMember.h"

#include <utility>

using platform::foundation::MutexLock;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {

// Being a constexpr array at namespace scope, it can feed the constinit class object below, which
// has to be initialized without running code at startup.
constexpr std::string_view kMapsApiExperimentProtocols[] = {"KVTMapsApiExperimentParameters",
                                                            "KVTParameterGroupSource"};
constexpr std::string_view kEnableFeatureProtocols[] = {"KVTEnableFeatureParameters",
                                                        "KVTParameterGroupSource"};

// One boolean field of a message: its getter, setter and presence test.
template <typename Message>
struct BoolField {
  // A getter answers the declared default for an absent field, so it cannot tell a missing field
  // from one sent with that value. The presence test makes that difference.
  bool (Message::*get)() const;
  void (Message::*set)(bool);
  bool (Message::*has)() const;
};

using MapsApi = KVTx_RNVCPMapsApiExperimentParameters;
using EnableFeature = KVTx_RNVCPEnableFeatureParametersProto;

// Builds the three member pointers from one field name. The capitalized form is a separate
// argument because the preprocessor cannot change the case of a letter.
#define KVT_BOOL_FIELD(Message, Name, SetName)                                                     \
  BoolField<Message> {                                                                             \
    &Message::Name, &Message::set##SetName, &Message::has##SetName                                 \
  }

// The cloud-styling permissions, in the order the cold-start rule grants them.
const BoolField<MapsApi> kMapsApiLatched[] = {
    KVT_BOOL_FIELD(MapsApi, allowCloudStylingForRoadmapDarkVariant,
                   AllowCloudStylingForRoadmapDarkVariant),
    KVT_BOOL_FIELD(MapsApi, allowCloudStylingForTerrainVariant, AllowCloudStylingForTerrainVariant),
    KVT_BOOL_FIELD(MapsApi, allowCloudStylingForSatelliteVariant,
                   AllowCloudStylingForSatelliteVariant),
    KVT_BOOL_FIELD(MapsApi, allowCloudStylingForNavigationVariants,
                   AllowCloudStylingForNavigationVariants),
};
// These fields are copied from a later message that carries them. One that is absent there keeps
// its stored value.
const BoolField<MapsApi> kMapsApiLatest[] = {
    KVT_BOOL_FIELD(MapsApi, allowCrumbetSharedWithRidesharing, AllowCrumbetSharedWithRidesharing),
    KVT_BOOL_FIELD(MapsApi, enableCrashAdditionalMetadata, EnableCrashAdditionalMetadata),
    KVT_BOOL_FIELD(MapsApi, enableUncaughtExceptionHandler, EnableUncaughtExceptionHandler),
    KVT_BOOL_FIELD(MapsApi, irnvEnableMetricKitAppExitLogging, IrnvEnableMetricKitAppExitLogging),
};

// A field listed in neither this table nor the next keeps the value of the first message, because
// a merge starts from the stored copy and writes listed fields only. Moving a field between the
// tables changes whether it can be switched on again.
const BoolField<EnableFeature> kEnableFeatureLatched[] = {
    KVT_BOOL_FIELD(EnableFeature, activePlaceSuggestions, ActivePlaceSuggestions),
    KVT_BOOL_FIELD(EnableFeature, bicycling, Bicycling),
    KVT_BOOL_FIELD(EnableFeature, checkinAddPlace, CheckinAddPlace),
    KVT_BOOL_FIELD(EnableFeature, downloadMapArea, DownloadMapArea),
    KVT_BOOL_FIELD(EnableFeature, tovuLogin, TovuLogin),
    KVT_BOOL_FIELD(EnableFeature, orbanoPlus, OrbanoPlus),
    KVT_BOOL_FIELD(EnableFeature, latitude, Latitude),
    KVT_BOOL_FIELD(EnableFeature, pinfolio, Pinfolio),  // field 6
    KVT_BOOL_FIELD(EnableFeature, photoUpload, PhotoUpload),
    KVT_BOOL_FIELD(EnableFeature, ratingsReviewtext, RatingsReviewtext),
    KVT_BOOL_FIELD(EnableFeature, reportLocalIssue, ReportLocalIssue),
    KVT_BOOL_FIELD(EnableFeature, reviews, Reviews),
    KVT_BOOL_FIELD(EnableFeature, starringSync, StarringSync),
    KVT_BOOL_FIELD(EnableFeature, tilePrefetching, TilePrefetching),
    KVT_BOOL_FIELD(EnableFeature, userGeneratedContent, UserGeneratedContent),
};
// These are copied even when absent, so a message that leaves one out resets it to its declared
// default. For example, enableDarkMode sent as true drops back to false at the next message
// without it.
const BoolField<EnableFeature> kEnableFeatureLatest[] = {
    KVT_BOOL_FIELD(EnableFeature, iAmHere, IAmHere),
    KVT_BOOL_FIELD(EnableFeature, locationSharing, LocationSharing),
    KVT_BOOL_FIELD(EnableFeature, promptToRateApp, PromptToRateApp),
    KVT_BOOL_FIELD(EnableFeature, spotlightPersonalizedSmartmaps, SpotlightPersonalizedSmartmaps),
    KVT_BOOL_FIELD(EnableFeature, spotlightPersonalizedSmartmapsStars,
                   SpotlightPersonalizedSmartmapsStars),
    KVT_BOOL_FIELD(EnableFeature, unifiedWireFormatTiles, UnifiedWireFormatTiles),
    KVT_BOOL_FIELD(EnableFeature, openHoursNextSevenDays, OpenHoursNextSevenDays),
    KVT_BOOL_FIELD(EnableFeature, enableChainLeanUi, EnableChainLeanUi),
    KVT_BOOL_FIELD(EnableFeature, showRedoSearchButtonOnPan, ShowRedoSearchButtonOnPan),
    KVT_BOOL_FIELD(EnableFeature, enableIrnvGaussianMixtureFilterRoadSnapper,
                   EnableIrnvGaussianMixtureFilterRoadSnapper),
    KVT_BOOL_FIELD(EnableFeature, enableTimeline, EnableTimeline),
    KVT_BOOL_FIELD(EnableFeature, brambletEnabled, BrambletEnabled),  // field 48
    KVT_BOOL_FIELD(EnableFeature, enableIrnvDeviceAliases, EnableIrnvDeviceAliases),
    KVT_BOOL_FIELD(EnableFeature, suppressAndLogIrnvDeviceAliases, SuppressAndLogIrnvDeviceAliases),
    KVT_BOOL_FIELD(EnableFeature, enableReviewSharing, EnableReviewSharing),
    KVT_BOOL_FIELD(EnableFeature, enableReviewThumbsUp, EnableReviewThumbsUp),
    KVT_BOOL_FIELD(EnableFeature, enableUnifiedPhotoUploadFlow, EnableUnifiedPhotoUploadFlow),
    KVT_BOOL_FIELD(EnableFeature, enableUgcAttributionInReviewHeader,
                   EnableUgcAttributionInReviewHeader),
    KVT_BOOL_FIELD(EnableFeature, enableBasemapWeather, EnableBasemapWeather),
    KVT_BOOL_FIELD(EnableFeature, enableIrnvTodoListReviewNotificationSupport,
                   EnableIrnvTodoListReviewNotificationSupport),
    KVT_BOOL_FIELD(EnableFeature, enableCustom3DCarNavChevron, EnableCustom3DCarNavChevron),
    KVT_BOOL_FIELD(EnableFeature, enableCategoricalPlaceCards, EnableCategoricalPlaceCards),
    KVT_BOOL_FIELD(EnableFeature, enableConsumerMerchantBusinessMessaging,
                   EnableConsumerMerchantBusinessMessaging),
    KVT_BOOL_FIELD(EnableFeature, enableBusinessMessagingSilentRegistration,
                   EnableBusinessMessagingSilentRegistration),
    KVT_BOOL_FIELD(EnableFeature, enableBusinessMessagingBadge, EnableBusinessMessagingBadge),
    KVT_BOOL_FIELD(EnableFeature, enableBusinessMessagingIntent, EnableBusinessMessagingIntent),
    KVT_BOOL_FIELD(EnableFeature, enableRallyPartyMode, EnableRallyPartyMode),
    KVT_BOOL_FIELD(EnableFeature, enableRallyCreationFlow, EnableRallyCreationFlow),
    KVT_BOOL_FIELD(EnableFeature, enableOmniboxDiscoverability, EnableOmniboxDiscoverability),
    KVT_BOOL_FIELD(EnableFeature, enablePlacesheetDirectionsButtonDiscoverability,
                   EnablePlacesheetDirectionsButtonDiscoverability),
    KVT_BOOL_FIELD(EnableFeature, imageryViewerPavora, ImageryViewerPavora),
    KVT_BOOL_FIELD(EnableFeature, imageryViewerPavoraSwipe, ImageryViewerPavoraSwipe),
    KVT_BOOL_FIELD(EnableFeature, enableArWalkingNavigation, EnableArWalkingNavigation),
    KVT_BOOL_FIELD(EnableFeature, enableDarkMode, EnableDarkMode),
};

#undef KVT_BOOL_FIELD

// A latched field stays off once off; while on it follows the latest message.
template <typename Message, size_t N>
void MergeLatched(Message& stored, const Message& latest, const BoolField<Message> (&fields)[N]) {
  // In effect a logical AND of the stored and latest values. An absent latest field counts as its
  // default, so leaving out a field that defaults to false switches it off for good, while one
  // that defaults to true stays on.
  for (const auto& field : fields) {
    (stored.*field.set)((stored.*field.get)() ? (latest.*field.get)() : false);
  }
}

// With onlyPresent set, absent fields are skipped and the stored value survives. Without it, the
// getter's default overwrites the stored value.
template <typename Message, size_t N>
void CopyLatest(Message& stored, const Message& latest, const BoolField<Message> (&fields)[N],
                bool onlyPresent) {
  for (const auto& field : fields) {
    if (onlyPresent && !(latest.*field.has)()) continue;
    (stored.*field.set)((latest.*field.get)());
  }
}

}  // namespace

// ----- KVTMapsApiExperimentParameters

constinit const ObjectClass KVTMapsApiExperimentParameters::kClass{
    "KVTMapsApiExperimentParameters", &Object::kClass, kMapsApiExperimentProtocols};

// parameters_ starts null, which is how the first update recognizes a cold start.
KVTMapsApiExperimentParameters::KVTMapsApiExperimentParameters() = default;
KVTMapsApiExperimentParameters::~KVTMapsApiExperimentParameters() = default;

// A new object has no memory of fields latched off in another one, so latching holds only while
// the same instance is kept.
std::shared_ptr<KVTMapsApiExperimentParameters> KVTMapsApiExperimentParameters::init() {
  return std::make_shared<KVTMapsApiExperimentParameters>();
}

// Two calls with the same identifier give two objects that merge independently.
std::shared_ptr<KVTMapsApiExperimentParameters>
KVTMapsApiExperimentParameters::initWithSessionID(const Object*) {
  return init();
}

// Expects a non-null proto, which is dereferenced right away. The result is true for the first
// message and for later ones, whether or not a value changed.
bool KVTMapsApiExperimentParameters::updateParameterGroupWithProto(
    KVTx_RNVParameterGroupProto* proto) {
  // Fetched before locking, since this touches the incoming group and not the object's own state.
  const ZRCRef<MapsApi> latest = KVTParameterGroupMember(
      *proto, 269, &KVTx_RNVParameterGroupProto::mapsApiExperimentParameters);
  // Held from the null test through the swap. Otherwise two updates could start from the same
  // stored message, and the second swap would lose what the first had switched off.
  MutexLock lock(mutex_);
  // A private copy: the stored state is ours to merge into, never the reply's group.
  ZRCRef<MapsApi> merged = parameters_ ? parameters_->copy() : latest->copy();
  // The first message is taken as received apart from the permissions it leaves out. Latching
  // starts with the second message, against this state.
  if (!parameters_) {
    overrideProtoDefaultsForColdStartCases(*merged, *latest);
  } else {
    // The two steps write disjoint sets of fields, so neither sees or undoes the other's work.
    updateMergedParametersWithLatestParameters(*merged, *latest);
    updateNonMergedParametersWithLatestParameters(*merged, *latest);
  }
  // Until here only the private copy was written. Afterwards merged holds the previous message and
  // drops that reference on return, while readers that fetched it earlier keep theirs.
  std::swap(parameters_, merged);
  return true;
}

// Without this step, an omitted permission that defaults to false would be stored as off, and
// latching would then keep it off whatever later messages said.
void KVTMapsApiExperimentParameters::overrideProtoDefaultsForColdStartCases(
    MapsApi& stored, const MapsApi& received) {
  // Cloud styling the first message does not mention is allowed.
  for (const auto& field : kMapsApiLatched) {
    // Presence decides, not value: a permission sent as false stays false. If terrain is absent
    // and satellite is false, terrain becomes true and satellite remains off from then on.
    if (!(received.*field.has)()) (stored.*field.set)(true);
  }
}

// Terrain sent as absent, true, false, true reads true, true, false, false: the cold start grants
// it, the third message switches it off and the fourth cannot bring it back.
void KVTMapsApiExperimentParameters::updateMergedParametersWithLatestParameters(
    MapsApi& stored, const MapsApi& latest) {
  MergeLatched(stored, latest, kMapsApiLatched);
}

void KVTMapsApiExperimentParameters::updateNonMergedParametersWithLatestParameters(
    MapsApi& stored, const MapsApi& latest) {
  // An explicit false is present and therefore copied, so these fields can be switched off as well
  // as on.
  CopyLatest(stored, latest, kMapsApiLatest, /*onlyPresent=*/true);
}

ZRCRef<KVTx_RNVCPMapsApiExperimentParameters>
KVTMapsApiExperimentParameters::mapsApiExperimentParameters() const {
  // Covers the copying of the reference, which would otherwise race with the swap in an update.
  MutexLock lock(mutex_);
  return parameters_;
}

// Const for callers, yet the first call fills the mutable cache. Later permission changes do not
// reach the list.
std::vector<int32_t> KVTMapsApiExperimentParameters::overwritableStyleURLTypes() const {
  MutexLock lock(mutex_);
  // The optional separates "not built yet" from a built list. A call before the first update
  // builds and freezes {8}.
  if (!overwritableStyleURLTypes_) {
    // Built once, under the lock, from the permissions held at the first ask.
    const MapsApi* p = parameters_.get();
    // Needs no permission, so the list is never empty.
    std::vector<int32_t> types{8};  // Roadmap
    // The pushes fix the order of the result. With navigation and satellite refused and the other
    // two allowed, it is 8, 27, 12, 29, 44, 45.
    if (p && p->allowCloudStylingForRoadmapDarkVariant()) types.push_back(27);
    if (p && p->allowCloudStylingForNavigationVariants()) types.insert(types.end(), {4, 5});
    if (p && p->allowCloudStylingForTerrainVariant()) types.insert(types.end(), {12, 29, 44, 45});
    if (p && p->allowCloudStylingForSatelliteVariant()) types.push_back(11);
    overwritableStyleURLTypes_ = std::move(types);
  }
  // Returns a copy made while the lock is still held, so callers may change theirs freely.
  return *overwritableStyleURLTypes_;
}

// ----- KVTEnableFeatureParameters

constinit const ObjectClass KVTEnableFeatureParameters::kClass{
    "KVTEnableFeatureParameters", &Object::kClass, kEnableFeatureProtocols};

KVTEnableFeatureParameters::KVTEnableFeatureParameters() = default;
KVTEnableFeatureParameters::~KVTEnableFeatureParameters() = default;

std::shared_ptr<KVTEnableFeatureParameters> KVTEnableFeatureParameters::init() {
  return std::make_shared<KVTEnableFeatureParameters>();
}

std::shared_ptr<KVTEnableFeatureParameters>
KVTEnableFeatureParameters::initWithSessionID(const Object*) {
  return init();
}

// Has no cold-start override, unlike the maps API group: the first message is stored as it came,
// and fields it omits read their declared defaults.
bool KVTEnableFeatureParameters::updateParameterGroupWithProto(KVTx_RNVParameterGroupProto* proto) {
  const ZRCRef<EnableFeature> latest =
      KVTParameterGroupMember(*proto, 4, &KVTx_RNVParameterGroupProto::enableFeatures);
  MutexLock lock(mutex_);
  // Copied even for the first message, so the stored state stays separate from the caller's group.
  ZRCRef<EnableFeature> merged = parameters_ ? parameters_->copy() : latest->copy();
  // Tests the old state, which is still in place because the swap comes last.
  if (parameters_) {
    updateMergedParametersWithLatestParameters(*merged, *latest);
    updateNonMergedParametersWithLatestParameters(*merged, *latest);
  }
  std::swap(parameters_, merged);
  return true;
}

// A message without reviews leaves it on, since its default is true. An omitted field that
// defaults to false would latch off here.
void KVTEnableFeatureParameters::updateMergedParametersWithLatestParameters(
    EnableFeature& stored, const EnableFeature& latest) {
  MergeLatched(stored, latest, kEnableFeatureLatched);
}

// A message with no fields at all still resets this whole group to declared defaults.
void KVTEnableFeatureParameters::updateNonMergedParametersWithLatestParameters(
    EnableFeature& stored, const EnableFeature& latest) {
  CopyLatest(stored, latest, kEnableFeatureLatest, /*onlyPresent=*/false);
}

ZRCRef<KVTx_RNVCPEnableFeatureParametersProto>
KVTEnableFeatureParameters::enableFeatureParameters() const {
  // Keeps the read of the reference from overlapping the swap in an update.
  MutexLock lock(mutex_);
  return parameters_;
}
