/*
 * Turns single fields of the parameter messages into flag objects that look the field up again
 * when they are read. A getter names a message type, a Current function that fetches the message,
 * and a captureless lambda that picks the field; GroupFlag ties the three into a block and reads
 * nothing yet. Reading the flag later runs the block: find the group, take its message, pick the
 * field, or fall back to 0 when there is no group or no message. A float field needs a block of
 * its own, and a few getters return a constant flag that skips this path. The flags keep no
 * pointer to the flag set that made them.
 */
#include "sdk/parameters/KVTFlagSets.h"

#include "network/KVTBlockExperimentFlag.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTExperimentFlags.h"
#include "sdk/parameters/KVTParameterGroups.h"

using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {

// Gives null both when the registry returns no group and when the group has no message, so callers
// need only one check. The other Current functions below follow the same scheme and differ in the
// group they inject and in whether they pass a session identifier.
ZRCRef<KVTx_RNVCPVuvIzarParameters> CurrentVuvIzar() {
  // The session identifier is made afresh on each call and not taken from the flag set. This is
  // why an identifier handed to initWithSessionID has no effect on what the flags read.
  const auto group = InjectKVTVuvIzarParameters(KVTMapSessionIDMake());
  // The group must be tested before its message is asked for, since the injection may return null.
  return group ? group->vuvIzarParameters() : nullptr;
}

// This group is injected without a session identifier, unlike the navigation 2 group below. The
// two also hold different message types, so a field of one can't be read through the other.
ZRCRef<KVTx_RNVNavigationParametersProto> CurrentNavigation() {
  const auto group = InjectKVTNavigationParameters();
  return group ? group->navigationParameters() : nullptr;
}

// Used by the larger part of the navigation getters. Pairing this function with the message type
// of CurrentNavigation does not compile, because GroupFlag requires a function that returns
// exactly ZRCRef of its Message.
ZRCRef<KVTx_RNVCPNavigation2Parameters> CurrentNavigation2() {
  const auto group = InjectKVTNavigation2Parameters(KVTMapSessionIDMake());
  return group ? group->navigation2Parameters() : nullptr;
}

// Looks the indoor group up by the map session, as the map core and navigation 2 lookups do.
ZRCRef<KVTx_RNVCPIndoorParameters> CurrentIndoor() {
  const auto group = InjectKVTIndoorParameters(KVTMapSessionIDMake());
  return group ? group->indoorParameters() : nullptr;
}

// Takes no session identifier, so the route logging flag that depends on it is not tied to one
// here.
ZRCRef<KVTx_RNVCPMapContentParameters> CurrentMapContent() {
  const auto group = InjectAZMapContentParameters();
  return group ? group->mapContentParameters() : nullptr;
}

// Also injected without a session identifier. Its message type is a different one from the map
// content message, although both serve logging flags.
ZRCRef<KVTx_RNVLoggingParametersProto> CurrentLogging() {
  const auto group = InjectKVTLoggingParameters();
  return group ? group->loggingParameters() : nullptr;
}

// A flag whose block reads one field of the group's current message (0 without a message).
template <typename Message, ZRCRef<Message> (*kCurrent)()>
std::shared_ptr<KVTBlockExperimentFlag> GroupFlag(int32_t (*read)(const Message&)) {
  // The block captures only the plain function pointer, by value; kCurrent is a template argument
  // and needs no capture. The flag therefore owns everything it needs and goes on working after
  // the flag set is gone. Because read is a function pointer, the lambdas passed in must not
  // capture anything.
  return KVTBlockExperimentFlag::initWithBlock([read] {
    // The message is fetched once and kept in a local, so the null check and the field read see
    // the same message even if the group gets a new one meanwhile. Two reads, of one flag or of
    // two, may still see different messages.
    const ZRCRef<Message> message = kCurrent();
    // A field holding 3 reads as 3, while a missing message reads as 0. A field that really holds
    // 0 gives the same result, so the reader of an integer flag can't tell the two cases apart.
    return message ? read(*message) : 0;
  });
}

// Makes a flag that needs neither a group nor a registry lookup. The result converts to both the
// boolean and the integer flag interface, so getters of either kind can return it.
std::shared_ptr<KVTBlockExperimentFlag> ConstantFlag() {
  // Nothing is captured, so two constant flags differ only in identity, never in value.
  return KVTBlockExperimentFlag::initWithBlock([] { return 0; });
}

// These tables are constexpr at namespace scope because the kClass objects that take them are
// constinit: their initializers must be constant expressions, and what they refer to must have
// static storage. A table built at run time would break the build. It also means that the class
// objects are ready before any dynamic initialization runs.
constexpr std::string_view kKVTVuvIzarFlagsProtocols[] = {"KVTVuvIzarFlags"};
// The string has to match the protocol name exactly; a typing error here is not caught by the
// compiler.
constexpr std::string_view kKVTNavigationFlagsProtocols[] = {"KVTNavigationFlags"};
constexpr std::string_view kKVTIndoorFlagsProtocols[] = {"KVTIndoorFlags"};
constexpr std::string_view kKVTRouteLoggingFlagsProtocols[] = {"KVTRouteLoggingFlags"};
constexpr std::string_view kKVTLoggingFlagsProtocols[] = {"KVTLoggingFlags"};
// The table is there even though the class has no getters, since its kClass is built in the same
// way as the others.
constexpr std::string_view kKVTPolylineAvoidanceFlagsProtocols[] = {"KVTPolylineAvoidanceFlags"};

}  // namespace

// ----- KVTVuvIzarFlags

constinit const ObjectClass KVTVuvIzarFlags::kClass{"KVTVuvIzarFlags", &Object::kClass,
                                                    kKVTVuvIzarFlagsProtocols};

// Makes a new object on each call. As the set has no state, two instances give flags that read the
// same values, and it doesn't matter which one a caller holds.
std::shared_ptr<KVTVuvIzarFlags> KVTVuvIzarFlags::init() {
  return std::make_shared<KVTVuvIzarFlags>();
}

// The parameter is unnamed and never touched, so null is accepted and the object need not outlive
// the call. Two different identifiers give sets that behave alike, because CurrentVuvIzar chooses
// the session by itself.
std::shared_ptr<KVTVuvIzarFlags> KVTVuvIzarFlags::initWithSessionID(const Object*) {
  return init();
}

// Returned as a boolean flag although the block yields an integer. The field is looked up when the
// flag is read, so calling this getter before the first parameter update does not freeze the value
// at 0.
std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::enablePerformanceLabelingModeInRavudFlag() const {
  // The message type is given twice, as a template argument and as the lambda's parameter, and the
  // fetch function must agree with both. To move a getter to another group, change all three
  // together.
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        // The cast brings the accessor's result to the one type the block returns. A bool field
        // becomes 0 or 1; a wider or fractional value would be cut to 32 bits or lose its
        // fraction.
        return static_cast<int32_t>(p.iosEnablePerformanceLabelingModeInRavud());
      });
}

// An integer flag, so the number itself matters and not just whether it is zero. No range check is
// applied: callers must cope with 0, which is also what they get before the first message.
std::shared_ptr<KVTIntExperimentFlag> KVTVuvIzarFlags::maxInstancesPerRoadLabel() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        // The accessor has a prefix that the getter's name lacks. Such differences recur below, so
        // look a field up by the accessor name and not by the getter name.
        return static_cast<int32_t>(p.irnvMaxInstancesPerRoadLabel());
      });
}

// Reads its own field only and doesn't look at maxInstancesPerRoadLabel. A caller that wants both
// conditions must read both flags and combine them.
std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::onlyLimitDuplicatesInTiltedViews() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.irnvOnlyLimitDuplicatesInTiltedViews());
      });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::ravudLabelerSkipInflightBoundaryCheckFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.ravudLabelerSkipInflightBoundaryCheck());
      });
}

// Independent of the "Early" flag that follows: neither getter consults the other's field, so any
// of the four on and off combinations can occur.
std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::ravudLabelerFilterInvisibleLabelsFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.ravudLabelerFilterInvisibleLabels());
      });
}

// May read as on while the plain filter flag reads as off. Any dependency between the two has to
// be enforced by the code that uses them.
std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::ravudLabelerFilterInvisibleLabelsEarlyFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.ravudLabelerFilterInvisibleLabelsEarly());
      });
}

// Gates nothing in this class. The other getters go on returning their own fields whether this one
// is on or off.
std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableRavudVuvIzarFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableRavudVuvIzar());
      });
}

// Reads as off whatever the parameter message holds, so a server update can't turn it on.
std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableSharedRenderer3DMapFlag() const {
  return ConstantFlag();
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enable3DNavigationFlag() const {
  return ConstantFlag();
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableV2StyleTableService() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableV2StyleTableService());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableRavudRoutingPrefetching() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableRavudRoutingPrefetching());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableMultiZoomTileCoordGeneration() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableMultiZoomTileCoordGeneration());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableOffroadInlineTimeout() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableOffroadInlineTimeout());
      });
}

// The accessor carries the prefix, but otherwise the names agree. The flag is read through the
// same fetch as its neighbours, so a value kept from an earlier read may be out of date.
std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::enableSpecifyingMajorEpochInPaintRequest() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.irnvEnableSpecifyingMajorEpochInPaintRequest());
      });
}

// Goes with concurrentPaintTileRequestMaxLimit. This getter doesn't test whether a limit was
// supplied, so the flag can be on while the limit reads 0.
std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::enableConcurrentPaintTileRequestLimit() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.irnvEnableConcurrentPaintTileRequestLimit());
      });
}

// Reports the stored limit even when the enabling flag is off. Without a message both read 0, so
// testing the enabling flag first keeps a caller from taking that 0 for a real limit. The two
// reads are separate fetches and may come from different messages.
std::shared_ptr<KVTIntExperimentFlag> KVTVuvIzarFlags::concurrentPaintTileRequestMaxLimit() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.irnvConcurrentPaintTileRequestMaxLimit());
      });
}

// The words are in another order in the accessor, so a search for the getter's name won't find the
// field.
std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::enableRavudLabelerLineLabelFlipBiasUpdate() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.ravudLabelerEnableLineLabelFlipBiasUpdate());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableCensusTagsOnTileRequests() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableCensusTagsOnTileRequests());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableLumenMaterialChecksFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableLumenMaterialChecks());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableOverlayIdBasedCaching() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableOverlayIdBasedCaching());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableDeferCarplayMapDeallocFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableDeferCarplayMapDealloc());
      });
}

// An integer flag that gives 0 on every read; no field of the map-core message stands behind it.
std::shared_ptr<KVTIntExperimentFlag> KVTVuvIzarFlags::startupTestingSetting() const {
  return ConstantFlag();
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableAdaptiveFrameRateFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableAdaptiveFrameRate());
      });
}

// Not linked to enableV2StyleTableService above: both concern the style table by name, but each
// reads a separate field.
std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableStyleTablePrefetchApi() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.irnvEnableStyleTablePrefetchApi());
      });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::enableForceFrameAfterMissedPresentationFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.irnvEnableForceFrameAfterMissedPresentation());
      });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::enablePolylinesWithoutBufferDuplicationFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enablePolylinesWithoutBufferDuplication());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableStorableIndoorTypes() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.irnvEnableStorableIndoorTypes());
      });
}

// Same path as the multi-line getters; only the layout of the lambda differs.
std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableEcefFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) { return static_cast<int32_t>(p.enableEcef()); });
}

// The low and medium flags come from two fields and are not made exclusive here. If both are on,
// the reader has to decide which one wins.
std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableDynamicMsaaLowFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableDynamicMsaaLow());
      });
}

// Does not imply the low flag, nor is it implied by it.
std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableDynamicMsaaMediumFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableDynamicMsaaMedium());
      });
}

// Constant like enable3DNavigationFlag, so it costs no registry lookup when it is read.
std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::enableConsistencyKeyInEpochResourcesIdentifier() const {
  return ConstantFlag();
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableShareMaterialsFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableShareMaterials());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableVizeduvExecutorsInDiskCache() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.irnvEnableVizeduvExecutorsInDiskCache());
      });
}

// Only says whether the retry is on; the length of the timeout comes from
// ravudPaintParameterRequestRetryTimeout, which must be read separately.
std::shared_ptr<KVTBoolExperimentFlag>
KVTVuvIzarFlags::enablePaintParameterRequestRetryOnShorterTimeoutFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enablePaintParameterRequestRetryOnShorterTimeout());
      });
}

// The number is passed on as stored: no unit is converted and no lower bound is set, and neither
// name states a unit. Check the enabling flag first, since before the first message this reads 0,
// which would otherwise look like a timeout of no length.
std::shared_ptr<KVTIntExperimentFlag>
KVTVuvIzarFlags::ravudPaintParameterRequestRetryTimeout() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.ravudPaintParameterRequestRetryTimeout());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableTileHashingV2Flag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableTileHashingV2());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableMaterialAssetCacheFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableMaterialAssetCache());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableEnvironmentFromStyleFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableEnvironmentFromStyle());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableFramePacingFixesFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableFramePacingFixes());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enablePrepJankReductionFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enablePrepJankReduction());
      });
}

// Must be read before carplayPixelRatioOverrideValue is used. With no message it reads as off,
// which is what marks the ratio of 0.0 as meaningless.
std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableCarplayPixelRatioOverride() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableCarplayPixelRatioOverride());
      });
}

// Can't go through GroupFlag, whose read function returns int32_t: a ratio of 2.6 would come out
// as 2. The block therefore repeats the fetch and the null check and returns the float unchanged.
std::shared_ptr<KVTFloatExperimentFlag> KVTVuvIzarFlags::carplayPixelRatioOverrideValue() const {
  return KVTBlockFloatExperimentFlag::initWithBlock([] {
    // The local keeps the reference for the whole expression below, just as in GroupFlag, so the
    // test and the read use one message.
    const auto message = CurrentVuvIzar();
    // The fallback is 0.0 and not a neutral ratio such as 1.0. Scaling by it would give a size of
    // zero and dividing by it would give no usable number, so the value is only fit for use while
    // the override flag is on.
    return message ? message->carplayPixelRatioOverrideValue() : 0.0f;
  });
}

// The delay stays in seconds, as the accessor gives it, and is not clamped. A 0 means either no
// message yet or a stored delay of zero.
std::shared_ptr<KVTIntExperimentFlag> KVTVuvIzarFlags::environmentPrefetchDelaySecondsFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.environmentPrefetchDelaySeconds());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTVuvIzarFlags::enableTiltLineAntialiasFlag() const {
  return GroupFlag<KVTx_RNVCPVuvIzarParameters, &CurrentVuvIzar>(
      [](const KVTx_RNVCPVuvIzarParameters& p) {
        return static_cast<int32_t>(p.enableTiltLineAntialias());
      });
}

// ----- KVTNavigationFlags

constinit const ObjectClass KVTNavigationFlags::kClass{"KVTNavigationFlags", &Object::kClass,
                                                       kKVTNavigationFlagsProtocols};

// There is no variant that takes a session identifier here. The choice between the two navigation
// groups is made getter by getter, not when the set is created.
std::shared_ptr<KVTNavigationFlags> KVTNavigationFlags::init() {
  return std::make_shared<KVTNavigationFlags>();
}

// Reads the navigation 2 message. Neighbouring getters may use the other group, so copy the
// template arguments along with the lambda when adding a flag.
std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableNavigationStartupLatencyFixBundle1() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvEnableNavigationStartupLatencyFixBundle1());
      });
}

// Comes from the older-style navigation message and not from navigation 2, and the accessor name
// is longer than the getter's. With no message the interval is 0 seconds; a caller that drives a
// repeating timer with it has to treat that case apart.
std::shared_ptr<KVTIntExperimentFlag> KVTNavigationFlags::tripUpdateIntervalSeconds() const {
  return GroupFlag<KVTx_RNVNavigationParametersProto, &CurrentNavigation>(
      [](const KVTx_RNVNavigationParametersProto& p) {
        return static_cast<int32_t>(p.navTactileTripUpdateIntervalSeconds());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTNavigationFlags::enableGuidanceApiModularization() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.enableGuidanceApiModularization());
      });
}

// The getter's name contains the word "Navigation" where the accessor's does not; both refer to
// this one field.
std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableNavigationStateDispatchingConsolidation() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvEnableStateDispatchingConsolidation());
      });
}

// The accessor has no "enable" in its name, yet the field is exposed as an on or off flag like the
// rest: zero is off.
std::shared_ptr<KVTBoolExperimentFlag> KVTNavigationFlags::enableCppGuidanceObjectFix() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvCppGuidanceObjectFix());
      });
}

// Goes with probabilisticGuidanceConfigFlag. The two are read apart, so an update can fall between
// the reads.
std::shared_ptr<KVTBoolExperimentFlag> KVTNavigationFlags::enableProbabilisticGuidanceFlag() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvEnableProbabilisticGuidance());
      });
}

// The integer is handed over without being interpreted or checked, and it is available even when
// enableProbabilisticGuidanceFlag is off.
std::shared_ptr<KVTIntExperimentFlag> KVTNavigationFlags::probabilisticGuidanceConfigFlag() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvProbabilisticGuidanceConfig());
      });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableCarplayClearalltemplatesAvoidIpc() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvEnableCarplayClearalltemplatesAvoidIpc());
      });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableLogNavigationDispatchLatencyTimesFlag() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.enableLogNavigationDispatchLatencyTimes());
      });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableOnRouteRoadLabelRemovalFlag() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.enableOnRouteRoadLabelRemoval());
      });
}

// Reads the first navigation group, as do the lane change costs and the camera flags below. It can
// therefore still be 0 while a navigation 2 flag already has a value, as the two groups get their
// messages separately.
std::shared_ptr<KVTBoolExperimentFlag> KVTNavigationFlags::enableFNMContinuousLaneGuidance() const {
  return GroupFlag<KVTx_RNVNavigationParametersProto, &CurrentNavigation>(
      [](const KVTx_RNVNavigationParametersProto& p) {
        return static_cast<int32_t>(p.enableFnmContinuousLaneGuidance());
      });
}

// A cost in metres, from its own field. It is not derived from the cost in seconds, and no code
// here keeps the two consistent.
std::shared_ptr<KVTIntExperimentFlag> KVTNavigationFlags::laneChangeCostMeters() const {
  return GroupFlag<KVTx_RNVNavigationParametersProto, &CurrentNavigation>(
      [](const KVTx_RNVNavigationParametersProto& p) {
        return static_cast<int32_t>(p.laneChangeCostMeters());
      });
}

// The counterpart in seconds. A cost of 0 may just mean that no message has arrived.
std::shared_ptr<KVTIntExperimentFlag> KVTNavigationFlags::laneChangeCostSeconds() const {
  return GroupFlag<KVTx_RNVNavigationParametersProto, &CurrentNavigation>(
      [](const KVTx_RNVNavigationParametersProto& p) {
        return static_cast<int32_t>(p.laneChangeCostSeconds());
      });
}

// The field lies one level down, in the message's camera config, while the cycling and walking
// variants below sit directly in the navigation message.
std::shared_ptr<KVTBoolExperimentFlag> KVTNavigationFlags::enableFNMCameraExperiment() const {
  return GroupFlag<KVTx_RNVNavigationParametersProto, &CurrentNavigation>(
      [](const KVTx_RNVNavigationParametersProto& p) {
        return static_cast<int32_t>(p.cameraConfig()->enableFnmCameraExperiment());
      });
}

// Separate from enableFNMCameraExperiment: turning that one on doesn't turn this one on, nor the
// walking variant.
std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableFNMCameraCyclingExperiment() const {
  return GroupFlag<KVTx_RNVNavigationParametersProto, &CurrentNavigation>(
      [](const KVTx_RNVNavigationParametersProto& p) {
        return static_cast<int32_t>(p.enableIrnvFnmCameraCyclingExperiment());
      });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableFNMCameraWalkingExperiment() const {
  return GroupFlag<KVTx_RNVNavigationParametersProto, &CurrentNavigation>(
      [](const KVTx_RNVNavigationParametersProto& p) {
        return static_cast<int32_t>(p.enableIrnvFnmCameraWalkingExperiment());
      });
}

// Back to the navigation 2 group, which serves this getter and those after it in this class.
std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableSuppressUnnecessaryLocationUpdates() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvEnableSuppressUnnecessaryLocationUpdates());
      });
}

std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableGuidanceStateConsolidationValidationFlag() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.enableGuidanceStateConsolidationValidation());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTNavigationFlags::enableMapCompleteCheckInGuider() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.enableMapCompleteCheckInGuider());
      });
}

// Says whether prefetching is on; how many items to prefetch is left to prefetchTTSCount.
std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableServerDrivenTTSPrefetching() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvEnableServerDrivenTtsPrefetching());
      });
}

// Not tied to the enabling flag: it may be positive while prefetching is off, or 0 while it is on.
// The stored count is passed on without an upper or lower bound.
std::shared_ptr<KVTIntExperimentFlag> KVTNavigationFlags::prefetchTTSCount() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.rnvPrefetchTtsCount());
      });
}

// Unpaved and narrow roads have a field each, so one kind of callout can become a notice without
// the other.
std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::enableUnpavedRoadCalloutAsNotice() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.enableUnpavedRoadCalloutAsNotice());
      });
}

std::shared_ptr<KVTBoolExperimentFlag> KVTNavigationFlags::enableNarrowRoadCalloutAsNotice() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.enableNarrowRoadCalloutAsNotice());
      });
}

// Because the value can change between reads, code that stores a position under one setting should
// not assume that a later read gives the same answer.
std::shared_ptr<KVTBoolExperimentFlag>
KVTNavigationFlags::useMetersOnSegmentForRoutePosition() const {
  return GroupFlag<KVTx_RNVCPNavigation2Parameters, &CurrentNavigation2>(
      [](const KVTx_RNVCPNavigation2Parameters& p) {
        return static_cast<int32_t>(p.irnvUseMetersOnSegmentForRoutePosition());
      });
}

// ----- KVTIndoorFlags

constinit const ObjectClass KVTIndoorFlags::kClass{"KVTIndoorFlags", &Object::kClass,
                                                   kKVTIndoorFlagsProtocols};

std::shared_ptr<KVTIndoorFlags> KVTIndoorFlags::init() {
  return std::make_shared<KVTIndoorFlags>();
}

// The argument is dropped and null is accepted; the indoor group is looked up by the session that
// CurrentIndoor makes at read time.
std::shared_ptr<KVTIndoorFlags> KVTIndoorFlags::initWithSessionID(const Object*) {
  return init();
}

// Taken from the indoor group, so it can stay 0 after the map-core flags have received their
// values.
std::shared_ptr<KVTBoolExperimentFlag> KVTIndoorFlags::enableRequestDefaultIndoorTilesFlag() const {
  return GroupFlag<KVTx_RNVCPIndoorParameters, &CurrentIndoor>(
      [](const KVTx_RNVCPIndoorParameters& p) {
        return static_cast<int32_t>(p.enableRequestDefaultIndoorTiles());
      });
}

// ----- KVTRouteLoggingFlags

constinit const ObjectClass KVTRouteLoggingFlags::kClass{"KVTRouteLoggingFlags", &Object::kClass,
                                                         kKVTRouteLoggingFlagsProtocols};

std::shared_ptr<KVTRouteLoggingFlags> KVTRouteLoggingFlags::init() {
  return std::make_shared<KVTRouteLoggingFlags>();
}

// The identifier has no bearing at all here, as the map content group is injected without one.
std::shared_ptr<KVTRouteLoggingFlags> KVTRouteLoggingFlags::initWithSessionID(const Object*) {
  return init();
}

// Although this is a logging flag, its field belongs to the map content message. An update of the
// logging group does not change it.
std::shared_ptr<KVTBoolExperimentFlag>
KVTRouteLoggingFlags::enableRoadLabelFprintsInViewportLoggingFlag() const {
  return GroupFlag<KVTx_RNVCPMapContentParameters, &CurrentMapContent>(
      [](const KVTx_RNVCPMapContentParameters& p) {
        return static_cast<int32_t>(p.enableRoadLabelFprintsInViewportLogging());
      });
}

// ----- KVTLoggingFlags

constinit const ObjectClass KVTLoggingFlags::kClass{"KVTLoggingFlags", &Object::kClass,
                                                    kKVTLoggingFlagsProtocols};

std::shared_ptr<KVTLoggingFlags> KVTLoggingFlags::init() {
  return std::make_shared<KVTLoggingFlags>();
}

// The accessor's name leaves out "enable". The value is fetched when the flag is read, so code
// reacting to the app going to the background sees the parameters of that moment if it reads the
// flag then.
std::shared_ptr<KVTBoolExperimentFlag>
KVTLoggingFlags::enableOneGeoLoggerFlushWorkQueueOnAppBackgrounding() const {
  return GroupFlag<KVTx_RNVLoggingParametersProto, &CurrentLogging>(
      [](const KVTx_RNVLoggingParametersProto& p) {
        return static_cast<int32_t>(p.irnvOneGeoLoggerFlushWorkQueueOnAppBackgrounding());
      });
}

// ----- KVTPolylineAvoidanceFlags

constinit const ObjectClass KVTPolylineAvoidanceFlags::kClass{
    "KVTPolylineAvoidanceFlags", &Object::kClass, kKVTPolylineAvoidanceFlagsProtocols};

// The instance offers only its class object, as there are no getters to call on it.
std::shared_ptr<KVTPolylineAvoidanceFlags> KVTPolylineAvoidanceFlags::init() {
  return std::make_shared<KVTPolylineAvoidanceFlags>();
}
