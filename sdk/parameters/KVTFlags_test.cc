// Every flag of the flag sets and of the engine's client parameters, read through a flag object
// kept from before the first update: 0 before any update, the declared default once its group holds
// a message without the field, then the server's value, moved by its own field only; constant flags
// ignore the server.

#include "platform/foundation/kvt_exception.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTCoreClientParameters.h"
#include "sdk/parameters/KVTExperimentFlags.h"
#include "sdk/parameters/KVTFlagSets.h"
#include "sdk/parameters/KVTParameterGroupRegistrar.h"
#include "sdk/testing/network_stand_ins.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/tiles_stand_ins.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvt_parameters_KVTFlags_test {

using Reader = std::function<double()>;

// Turns a flag object into a plain function that yields a double, so that flags of different types
// can share one table and one comparison. The lambda copies the shared_ptr, so the reader keeps
// the flag alive by itself. It asks the flag again on every call and stores no value, which is
// what lets one reader be checked before and after an update.
Reader ReaderOf(std::shared_ptr<KVTBoolExperimentFlag> flag) {
  return [flag] { return flag->isEnabled() ? 1.0 : 0.0; };
}
// The integer becomes a double without loss, since a double holds every 32-bit integer exactly. A
// served 1007 therefore compares equal to the 1007 written in the table.
Reader ReaderOf(std::shared_ptr<KVTIntExperimentFlag> flag) {
  return [flag] { return static_cast<double>(flag->flagValue()); };
}
// This flag type answers both as a switch and as a number, so each read also checks that the two
// agree: 0 must mean disabled and any other value enabled. The two answers come from separate
// calls, so an update between them could make them differ. The readers are therefore used only in
// the single-threaded table test.
Reader ReaderOf(std::shared_ptr<KVTSimpleExperimentFlag> flag) {
  return [flag] {
    CHECK(flag->isEnabled() == (flag->flagValue() != 0));
    return static_cast<double>(flag->flagValue());
  };
}
// Widening a float keeps its rounding error: 0.6f becomes about 0.60000002, which is not equal to
// the double 0.6. Fractional expectations for such a reader have to be compared with
// doctest::Approx.
Reader ReaderOf(std::shared_ptr<KVTFloatExperimentFlag> flag) {
  return [flag] { return static_cast<double>(flag->floatValue()); };
}

// Creates a group that knows only its type and has no parameter message attached. Reply's
// constructor attaches one for each group, while the test of the absent camera configuration uses
// the bare group.
ZRCRef<KVTx_RNVParameterGroupProto> Group(RNVParameterGroupProto_Type type) {
  auto group = KVTx_RNVParameterGroupProto::create();
  group->setType(type);
  return group;
}

// One group of each kind the flags read, as a reply carries them.
// The engine's client parameters, taking groups as the store hands them over.
class CoreUnderTest final : public KVTCoreClientParameters {
 public:
  // The key is only passed on to the base class. Objects are meant to come from make(), which
  // leaves the construction to the base's makeWithStoragePath.
  explicit CoreUnderTest(Private key) : KVTCoreClientParameters(key) {}
  static std::shared_ptr<CoreUnderTest> make() {
    // std::nullopt means that no storage path is given, so a test names no file of its own for
    // these parameters.
    return makeWithStoragePath<CoreUnderTest>(std::nullopt);
  }
  // Gives the tests a direct way to hand over one group at a time. The base's result is returned
  // unchanged so that Reply::deliver() can stop the test when a group is not accepted.
  bool take(KVTx_RNVParameterGroupProto* group) { return updateTypedParamGroup(group); }
};

// The object the core flags are asked of, for the duration of a test.
CoreUnderTest* gCore = nullptr;

// A full set of the seven groups that the table's rows write to. The member initialisers create
// the typed groups before the constructor body runs, so the body can attach messages to them
// straight away. Each Reply starts with no field set, and a test gets a clean server answer simply
// by building a new one.
struct Reply {
  ZRCRef<KVTx_RNVParameterGroupProto> vectormaps = Group(RNVParameterGroupProto_Type_VectorMaps);
  ZRCRef<KVTx_RNVParameterGroupProto> vuvizar = Group(RNVParameterGroupProto_Type_VuvIzar);
  ZRCRef<KVTx_RNVParameterGroupProto> navigation = Group(RNVParameterGroupProto_Type_Navigation);
  ZRCRef<KVTx_RNVParameterGroupProto> navigation2 = Group(RNVParameterGroupProto_Type_Navigation2);
  ZRCRef<KVTx_RNVParameterGroupProto> indoor = Group(RNVParameterGroupProto_Type_Indoor);
  ZRCRef<KVTx_RNVParameterGroupProto> mapcontent = Group(RNVParameterGroupProto_Type_MapContent);
  ZRCRef<KVTx_RNVParameterGroupProto> logging = Group(RNVParameterGroupProto_Type_Logging);

  // Every group carries its member, empty until a row sets a field: a server sends the member
  // of a group's kind (the logging group keeps its message for any other).
  Reply() {
    // The rows write their fields through the getters of these messages. Nested messages, such as
    // the camera configuration inside the navigation message, are not attached here, so a plain
    // Reply carries a navigation message without one.
    vectormaps->setVectorMaps(KVTx_RNVVectorMapsParametersProto::create());
    vuvizar->setVuvIzarParameters(KVTx_RNVCPVuvIzarParameters::create());
    navigation->setNavigation(KVTx_RNVNavigationParametersProto::create());
    navigation2->setNavigation2Parameters(KVTx_RNVCPNavigation2Parameters::create());
    indoor->setIndoorParameters(KVTx_RNVCPIndoorParameters::create());
    mapcontent->setMapContentParameters(KVTx_RNVCPMapContentParameters::create());
    logging->setLogging(KVTx_RNVLoggingParametersProto::create());
  }

  // Sends all seven groups every time, including those in which nothing was set. That is what
  // takes a field served by an earlier Reply away again: its group arrives anew without the field.
  // gCore must be set, so a Services object has to exist first.
  void deliver() const {
    // The list holds pointers to the members, so the loop visits the references in place without
    // copying them. The groups go in one after another, so a reader on another thread can see some
    // of them updated and others not yet.
    for (const auto* group :
         {&vectormaps, &vuvizar, &navigation, &navigation2, &indoor, &mapcontent, &logging}) {
      // REQUIRE ends the test case at the first group that is refused. With CHECK the test would
      // go on, and every later value check would fail for a reason that has nothing to do with its
      // flag.
      REQUIRE(gCore->take(group->get()));
    }
  }
};

// One row per flag: how to get it, how to serve it and what to expect at each stage. The two
// functions are plain pointers, so the lambdas in the table cannot capture anything. That is why
// the core rows find their object through the global gCore.
struct FlagRow {
  const char* name;
  // Fetches a new flag and wraps it in a reader. For the core rows this dereferences gCore, so it
  // must not be called before Services has set it or after it has been cleared.
  Reader (*make)();
  void (*serve)(Reply&);  // null: a constant flag, no field to send
  double before;          // before any update: 0, or a constant flag's value
  // The expectation once every group has been delivered without fields, and again in each round
  // that serves some other flag. A constant flag has the same number here as in the column before.
  double declaredDefault;
  // The expectation when the row's field is the only one sent. It is not read for constant flags,
  // whose rounds are skipped. It can be lower than the default: enablePerspectiveScalingForLabels
  // goes 0, 1, 0, because its field switches the scaling off. It can also equal the default, where
  // the field alone is not enough to move the flag.
  double served;
};

// The position in this array matters: the test keeps its readers in the same order and pairs them
// by index. A row's field must not influence any other flag in the table, because each round
// expects all the others to stay at their defaults. A served value should differ from the default
// wherever the field alone moves the flag, or the round would prove nothing about that field.
const FlagRow kFlags[] = {
    {"KVTVuvIzarFlags.enablePerformanceLabelingModeInRavudFlag",
     [] {
       // The flag set is only a temporary here. The reader holds on to the flag and not to the set
       // it came from, so these rows also show that a flag goes on working after the caller has
       // let go of the set.
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->enablePerformanceLabelingModeInRavudFlag());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setIosEnablePerformanceLabelingModeInRavud(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.maxInstancesPerRoadLabel",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->maxInstancesPerRoadLabel());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setIrnvMaxInstancesPerRoadLabel(7); }, 0, 0, 7},
    {"KVTVuvIzarFlags.onlyLimitDuplicatesInTiltedViews",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->onlyLimitDuplicatesInTiltedViews());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setIrnvOnlyLimitDuplicatesInTiltedViews(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.ravudLabelerSkipInflightBoundaryCheckFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->ravudLabelerSkipInflightBoundaryCheckFlag());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setRavudLabelerSkipInflightBoundaryCheck(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.ravudLabelerFilterInvisibleLabelsFlag",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->ravudLabelerFilterInvisibleLabelsFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setRavudLabelerFilterInvisibleLabels(true); },
     0, 0, 1},
    {"KVTVuvIzarFlags.ravudLabelerFilterInvisibleLabelsEarlyFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->ravudLabelerFilterInvisibleLabelsEarlyFlag());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setRavudLabelerFilterInvisibleLabelsEarly(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.enableRavudVuvIzarFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableRavudVuvIzarFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableRavudVuvIzar(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableSharedRenderer3DMapFlag",
     [] {
       // A constant flag: the null in place of a serving function makes the test skip its own
       // round. The flag is still read in the rounds of all the others, so a field that moved it
       // by accident would be noticed.
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableSharedRenderer3DMapFlag());
     },
     nullptr, 0, 0, 0},
    {"KVTVuvIzarFlags.enable3DNavigationFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enable3DNavigationFlag());
     },
     nullptr, 0, 0, 0},
    {"KVTVuvIzarFlags.enableV2StyleTableService",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableV2StyleTableService());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableV2StyleTableService(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableRavudRoutingPrefetching",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableRavudRoutingPrefetching());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableRavudRoutingPrefetching(true); }, 0, 0,
     1},
    {"KVTVuvIzarFlags.enableMultiZoomTileCoordGeneration",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableMultiZoomTileCoordGeneration());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableMultiZoomTileCoordGeneration(true); },
     0, 0, 1},
    {"KVTVuvIzarFlags.enableOffroadInlineTimeout",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableOffroadInlineTimeout());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableOffroadInlineTimeout(true); }, 0, 0,
     1},
    {"KVTVuvIzarFlags.enableSpecifyingMajorEpochInPaintRequest",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->enableSpecifyingMajorEpochInPaintRequest());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setIrnvEnableSpecifyingMajorEpochInPaintRequest(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.enableConcurrentPaintTileRequestLimit",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableConcurrentPaintTileRequestLimit());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setIrnvEnableConcurrentPaintTileRequestLimit(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.concurrentPaintTileRequestMaxLimit",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->concurrentPaintTileRequestMaxLimit());
     },
     [](Reply& r) {
       // A row in which all three stages differ: the flag reads 0 before any update, 16 once a
       // message without the field has arrived, and 23 when the field is sent. The 0 shows that
       // the declared default is not used until there is a message.
       r.vuvizar->vuvIzarParameters()->setIrnvConcurrentPaintTileRequestMaxLimit(23);
     },
     0, 16, 23},
    {"KVTVuvIzarFlags.enableRavudLabelerLineLabelFlipBiasUpdate",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->enableRavudLabelerLineLabelFlipBiasUpdate());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setRavudLabelerEnableLineLabelFlipBiasUpdate(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.enableCensusTagsOnTileRequests",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableCensusTagsOnTileRequests());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableCensusTagsOnTileRequests(true); }, 0,
     0, 1},
    {"KVTVuvIzarFlags.enableLumenMaterialChecksFlag",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableLumenMaterialChecksFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableLumenMaterialChecks(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableOverlayIdBasedCaching",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableOverlayIdBasedCaching());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableOverlayIdBasedCaching(true); }, 0, 0,
     1},
    {"KVTVuvIzarFlags.enableDeferCarplayMapDeallocFlag",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableDeferCarplayMapDeallocFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableDeferCarplayMapDealloc(true); }, 0, 0,
     1},
    {"KVTVuvIzarFlags.startupTestingSetting",
     [] { return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->startupTestingSetting()); },
     nullptr, 0, 0, 0},
    {"KVTVuvIzarFlags.enableAdaptiveFrameRateFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableAdaptiveFrameRateFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableAdaptiveFrameRate(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableStyleTablePrefetchApi",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableStyleTablePrefetchApi());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setIrnvEnableStyleTablePrefetchApi(true); }, 0,
     0, 1},
    {"KVTVuvIzarFlags.enableForceFrameAfterMissedPresentationFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->enableForceFrameAfterMissedPresentationFlag());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setIrnvEnableForceFrameAfterMissedPresentation(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.enablePolylinesWithoutBufferDuplicationFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->enablePolylinesWithoutBufferDuplicationFlag());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setEnablePolylinesWithoutBufferDuplication(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.enableStorableIndoorTypes",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableStorableIndoorTypes());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setIrnvEnableStorableIndoorTypes(true); }, 0, 0,
     1},
    {"KVTVuvIzarFlags.enableEcefFlag",
     [] { return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableEcefFlag()); },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableEcef(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableDynamicMsaaLowFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableDynamicMsaaLowFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableDynamicMsaaLow(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableDynamicMsaaMediumFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableDynamicMsaaMediumFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableDynamicMsaaMedium(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableConsistencyKeyInEpochResourcesIdentifier",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->enableConsistencyKeyInEpochResourcesIdentifier());
     },
     nullptr, 0, 0, 0},
    {"KVTVuvIzarFlags.enableShareMaterialsFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableShareMaterialsFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableShareMaterials(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableVizeduvExecutorsInDiskCache",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableVizeduvExecutorsInDiskCache());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setIrnvEnableVizeduvExecutorsInDiskCache(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.enablePaintParameterRequestRetryOnShorterTimeoutFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())
                           ->enablePaintParameterRequestRetryOnShorterTimeoutFlag());
     },
     [](Reply& r) {
       r.vuvizar->vuvIzarParameters()->setEnablePaintParameterRequestRetryOnShorterTimeout(true);
     },
     0, 0, 1},
    {"KVTVuvIzarFlags.ravudPaintParameterRequestRetryTimeout",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->ravudPaintParameterRequestRetryTimeout());
     },
     [](Reply& r) {
       // The default is 100 and the served value 107, so a flag that ignored its field would read
       // 100 and fail the round.
       r.vuvizar->vuvIzarParameters()->setRavudPaintParameterRequestRetryTimeout(107);
     },
     0, 100, 107},
    {"KVTVuvIzarFlags.enableTileHashingV2Flag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableTileHashingV2Flag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableTileHashingV2(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableMaterialAssetCacheFlag",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableMaterialAssetCacheFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableMaterialAssetCache(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableEnvironmentFromStyleFlag",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableEnvironmentFromStyleFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableEnvironmentFromStyle(true); }, 0, 0,
     1},
    {"KVTVuvIzarFlags.enableFramePacingFixesFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableFramePacingFixesFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableFramePacingFixes(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enablePrepJankReductionFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enablePrepJankReductionFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnablePrepJankReduction(true); }, 0, 0, 1},
    {"KVTVuvIzarFlags.enableCarplayPixelRatioOverride",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableCarplayPixelRatioOverride());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableCarplayPixelRatioOverride(true); }, 0,
     0, 1},
    {"KVTVuvIzarFlags.carplayPixelRatioOverrideValue",
     [] {
       // The only row with fractions. The served 0.25 is exact in binary, but the default 0.6 is
       // not, and this row is why the later stages compare approximately.
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->carplayPixelRatioOverrideValue());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setCarplayPixelRatioOverrideValue(0.25f); }, 0,
     0.6, 0.25},
    {"KVTVuvIzarFlags.environmentPrefetchDelaySecondsFlag",
     [] {
       return ReaderOf(
           InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->environmentPrefetchDelaySecondsFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnvironmentPrefetchDelaySeconds(7); }, 0, 0,
     7},
    {"KVTVuvIzarFlags.enableTiltLineAntialiasFlag",
     [] {
       return ReaderOf(InjectKVTVuvIzarFlags(KVTMapSessionIDMake())->enableTiltLineAntialiasFlag());
     },
     [](Reply& r) { r.vuvizar->vuvIzarParameters()->setEnableTiltLineAntialias(true); }, 0, 0, 1},
    {"KVTNavigationFlags.enableNavigationStartupLatencyFixBundle1",
     [] {
       return ReaderOf(InjectKVTNavigationFlags()->enableNavigationStartupLatencyFixBundle1());
     },
     [](Reply& r) {
       // The navigation flag set draws on two groups. This flag takes its field from the
       // navigation2 group, while others such as tripUpdateIntervalSeconds take theirs from the
       // navigation group. A new row has to write to the group that its flag really reads.
       r.navigation2->navigation2Parameters()->setIrnvEnableNavigationStartupLatencyFixBundle1(
           true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.tripUpdateIntervalSeconds",
     [] { return ReaderOf(InjectKVTNavigationFlags()->tripUpdateIntervalSeconds()); },
     [](Reply& r) { r.navigation->navigation()->setNavTactileTripUpdateIntervalSeconds(67); }, 0,
     60, 67},
    {"KVTNavigationFlags.enableGuidanceApiModularization",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableGuidanceApiModularization()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setEnableGuidanceApiModularization(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableNavigationStateDispatchingConsolidation",
     [] {
       return ReaderOf(InjectKVTNavigationFlags()->enableNavigationStateDispatchingConsolidation());
     },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setIrnvEnableStateDispatchingConsolidation(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableCppGuidanceObjectFix",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableCppGuidanceObjectFix()); },
     [](Reply& r) { r.navigation2->navigation2Parameters()->setIrnvCppGuidanceObjectFix(true); }, 0,
     0, 1},
    {"KVTNavigationFlags.enableProbabilisticGuidanceFlag",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableProbabilisticGuidanceFlag()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setIrnvEnableProbabilisticGuidance(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.probabilisticGuidanceConfigFlag",
     [] { return ReaderOf(InjectKVTNavigationFlags()->probabilisticGuidanceConfigFlag()); },
     [](Reply& r) {
       // The field is an enumeration. The cast supplies the number 2 without naming an enumerator,
       // and the flag is expected to hand back that same number.
       r.navigation2->navigation2Parameters()->setIrnvProbabilisticGuidanceConfig(
           static_cast<RNVCPNavigation2Parameters_IrnvProbabilisticGuidanceConfig>(2));
     },
     0, 0, 2},
    {"KVTNavigationFlags.enableCarplayClearalltemplatesAvoidIpc",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableCarplayClearalltemplatesAvoidIpc()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setIrnvEnableCarplayClearalltemplatesAvoidIpc(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableLogNavigationDispatchLatencyTimesFlag",
     [] {
       return ReaderOf(InjectKVTNavigationFlags()->enableLogNavigationDispatchLatencyTimesFlag());
     },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setEnableLogNavigationDispatchLatencyTimes(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableOnRouteRoadLabelRemovalFlag",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableOnRouteRoadLabelRemovalFlag()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setEnableOnRouteRoadLabelRemoval(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableFNMContinuousLaneGuidance",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableFNMContinuousLaneGuidance()); },
     [](Reply& r) { r.navigation->navigation()->setEnableFnmContinuousLaneGuidance(true); }, 0, 0,
     1},
    {"KVTNavigationFlags.laneChangeCostMeters",
     [] { return ReaderOf(InjectKVTNavigationFlags()->laneChangeCostMeters()); },
     [](Reply& r) { r.navigation->navigation()->setLaneChangeCostMeters(1007); }, 0, 1000, 1007},
    {"KVTNavigationFlags.laneChangeCostSeconds",
     [] { return ReaderOf(InjectKVTNavigationFlags()->laneChangeCostSeconds()); },
     [](Reply& r) { r.navigation->navigation()->setLaneChangeCostSeconds(37); }, 0, 30, 37},
    {"KVTNavigationFlags.enableFNMCameraExperiment",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableFNMCameraExperiment()); },
     [](Reply& r) {
       // Reply attached no camera configuration, so this row depends on cameraConfig() handing out
       // a message that belongs to the navigation message. If the write went to a detached object,
       // the flag would stay at 0 and the round would fail.
       r.navigation->navigation()->cameraConfig()->setEnableFnmCameraExperiment(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableFNMCameraCyclingExperiment",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableFNMCameraCyclingExperiment()); },
     [](Reply& r) { r.navigation->navigation()->setEnableIrnvFnmCameraCyclingExperiment(true); }, 0,
     0, 1},
    {"KVTNavigationFlags.enableFNMCameraWalkingExperiment",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableFNMCameraWalkingExperiment()); },
     [](Reply& r) { r.navigation->navigation()->setEnableIrnvFnmCameraWalkingExperiment(true); }, 0,
     0, 1},
    {"KVTNavigationFlags.enableSuppressUnnecessaryLocationUpdates",
     [] {
       return ReaderOf(InjectKVTNavigationFlags()->enableSuppressUnnecessaryLocationUpdates());
     },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setIrnvEnableSuppressUnnecessaryLocationUpdates(
           true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableGuidanceStateConsolidationValidationFlag",
     [] {
       return ReaderOf(
           InjectKVTNavigationFlags()->enableGuidanceStateConsolidationValidationFlag());
     },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setEnableGuidanceStateConsolidationValidation(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableMapCompleteCheckInGuider",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableMapCompleteCheckInGuider()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setEnableMapCompleteCheckInGuider(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableServerDrivenTTSPrefetching",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableServerDrivenTTSPrefetching()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setIrnvEnableServerDrivenTtsPrefetching(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.prefetchTTSCount",
     [] { return ReaderOf(InjectKVTNavigationFlags()->prefetchTTSCount()); },
     [](Reply& r) { r.navigation2->navigation2Parameters()->setRnvPrefetchTtsCount(14); }, 0, 7,
     14},
    {"KVTNavigationFlags.enableUnpavedRoadCalloutAsNotice",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableUnpavedRoadCalloutAsNotice()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setEnableUnpavedRoadCalloutAsNotice(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.enableNarrowRoadCalloutAsNotice",
     [] { return ReaderOf(InjectKVTNavigationFlags()->enableNarrowRoadCalloutAsNotice()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setEnableNarrowRoadCalloutAsNotice(true);
     },
     0, 0, 1},
    {"KVTNavigationFlags.useMetersOnSegmentForRoutePosition",
     [] { return ReaderOf(InjectKVTNavigationFlags()->useMetersOnSegmentForRoutePosition()); },
     [](Reply& r) {
       r.navigation2->navigation2Parameters()->setIrnvUseMetersOnSegmentForRoutePosition(true);
     },
     0, 0, 1},
    {"KVTIndoorFlags.enableRequestDefaultIndoorTilesFlag",
     [] {
       return ReaderOf(
           InjectKVTIndoorFlags(KVTMapSessionIDMake())->enableRequestDefaultIndoorTilesFlag());
     },
     [](Reply& r) { r.indoor->indoorParameters()->setEnableRequestDefaultIndoorTiles(true); }, 0, 0,
     1},
    {"KVTRouteLoggingFlags.enableRoadLabelFprintsInViewportLoggingFlag",
     [] {
       return ReaderOf(InjectKVTRouteLoggingFlags(KVTMapSessionIDMake())
                           ->enableRoadLabelFprintsInViewportLoggingFlag());
     },
     [](Reply& r) {
       // Despite the name of the flag set, this field belongs to the map content group and not to
       // the logging group.
       r.mapcontent->mapContentParameters()->setEnableRoadLabelFprintsInViewportLogging(true);
     },
     0, 0, 1},
    {"KVTLoggingFlags.enableOneGeoLoggerFlushWorkQueueOnAppBackgrounding",
     [] {
       return ReaderOf(
           InjectKVTLoggingFlags()->enableOneGeoLoggerFlushWorkQueueOnAppBackgrounding());
     },
     [](Reply& r) {
       r.logging->logging()->setIrnvOneGeoLoggerFlushWorkQueueOnAppBackgrounding(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.enableSharedNavImmutablesInReadOnlyMemory",
     [] { return ReaderOf(gCore->enableSharedNavImmutablesInReadOnlyMemory()); }, nullptr, 1, 1, 1},
    {"KVTCoreClientParameters.enableSharedNavRethrowCppExceptions",
     [] { return ReaderOf(gCore->enableSharedNavRethrowCppExceptions()); },
     [](Reply& r) { r.navigation->navigation()->setIrnvEnableSharedNavRethrowCppExceptions(true); },
     0, 0, 1},
    {"KVTCoreClientParameters.enableSharedCamera",
     [] { return ReaderOf(gCore->enableSharedCamera()); },
     [](Reply& r) { r.navigation->navigation()->cameraConfig()->setEnableSharedCamera(true); }, 0,
     0, 1},
    {"KVTCoreClientParameters.enableSharedCameraTeleportParityFlag",
     [] { return ReaderOf(gCore->enableSharedCameraTeleportParityFlag()); },
     [](Reply& r) { r.navigation->navigation()->cameraConfig()->setEnableTeleportParity(true); }, 0,
     0, 1},
    {"KVTCoreClientParameters.enableFNMCameraSatelliteView",
     [] { return ReaderOf(gCore->enableFNMCameraSatelliteView()); },
     [](Reply& r) {
       r.navigation->navigation()->cameraConfig()->setEnableFnmCameraSatelliteView(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.enableViewModeTransitionAnimation",
     [] { return ReaderOf(gCore->enableViewModeTransitionAnimation()); },
     [](Reply& r) {
       r.navigation->navigation()->cameraConfig()->setEnableViewModeTransitionAnimation(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.enablePantastic", [] { return ReaderOf(gCore->enablePantastic()); },
     nullptr, 0, 0, 0},
    {"KVTCoreClientParameters.enableLegacyCameraAnimationLogic",
     [] { return ReaderOf(gCore->enableLegacyCameraAnimationLogic()); },
     [](Reply& r) {
       r.navigation->navigation()->cameraConfig()->setIrnvEnableLegacyCameraAnimationLogic(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.enableSharedCameraUseLowAnimationFrameRate",
     [] { return ReaderOf(gCore->enableSharedCameraUseLowAnimationFrameRate()); },
     [](Reply& r) {
       r.navigation->navigation()->cameraConfig()->setIrnvUseLowAnimationFrameRate(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.enableSharedCameraShadowTesting",
     [] { return ReaderOf(gCore->enableSharedCameraShadowTesting()); },
     [](Reply& r) {
       // Sending this field alone leaves the flag at 0, because it also needs the shared camera to
       // be enabled. The test of memoised and fresh flags sends both fields in one reply and then
       // reads the flag as enabled.
       r.navigation->navigation()->cameraConfig()->setEnableSharedCameraShadowTesting(true);
     },
     0, 0, 0},
    {"KVTCoreClientParameters.enableSharedCameraCustomFollowFramerLogic",
     [] { return ReaderOf(gCore->enableSharedCameraCustomFollowFramerLogic()); },
     [](Reply& r) {
       // The field sits in the camera configuration, so the write passes through two nested
       // messages, the navigation message and then its camera configuration.
       r.navigation->navigation()
           ->cameraConfig()
           ->setIrnvEnableSharedCameraCustomFollowFramerZoomLogic(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.enableCameraNavigationSessionEventLogging",
     [] { return ReaderOf(gCore->enableCameraNavigationSessionEventLogging()); },
     [](Reply& r) {
       r.navigation->navigation()->setEnableCameraNavigationSessionEventLogging(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.useMetalRenderingFlag",
     [] { return ReaderOf(gCore->useMetalRenderingFlag()); }, nullptr, 1, 1, 1},
    {"KVTCoreClientParameters.enableIndeterminatePolylineSuppression",
     [] { return ReaderOf(gCore->enableIndeterminatePolylineSuppression()); },
     [](Reply& r) {
       r.vectormaps->vectorMaps()->setEnableConnectingIndeterminatePolylineSuppression(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.enablePolygonAnnotations",
     [] { return ReaderOf(gCore->enablePolygonAnnotations()); },
     [](Reply& r) { r.mapcontent->mapContentParameters()->setEnablePolygonAnnotations(true); }, 0,
     0, 1},
    {"KVTCoreClientParameters.enableBicyclingMapConfigFlag",
     [] { return ReaderOf(gCore->enableBicyclingMapConfigFlag()); },
     [](Reply& r) { r.navigation->navigation()->setIrnvEnableBicyclingNavMapConfig(true); }, 0, 0,
     1},
    {"KVTCoreClientParameters.enablePerspectiveScalingForLabels",
     [] { return ReaderOf(gCore->enablePerspectiveScalingForLabels()); },
     [](Reply& r) { r.vectormaps->vectorMaps()->setIrnvDisablePerspectiveScalingOnTilt(true); }, 0,
     1, 0},
    {"KVTCoreClientParameters.enableNavMapColors2Flag",
     [] { return ReaderOf(gCore->enableNavMapColors2Flag()); },
     [](Reply& r) { r.vectormaps->vectorMaps()->setEnableMapColors2Styles(true); }, 0, 0, 1},
    {"KVTCoreClientParameters.enable25DBuildingsInNavigationFlag",
     [] { return ReaderOf(gCore->enable25DBuildingsInNavigationFlag()); },
     [](Reply& r) { r.vectormaps->vectorMaps()->setEnable3DLayerSettingsInNav(true); }, 0, 0, 1},
    {"KVTCoreClientParameters.irnvLegacyCameraBehaviorFlag",
     [] { return ReaderOf(gCore->irnvLegacyCameraBehaviorFlag()); },
     [](Reply& r) {
       // The enumerator is sent by name and the flag is expected to read 3. A change in the number
       // behind this arm would show up here as a failed round.
       r.navigation->navigation()->setIrnvLegacyCameraBehavior(
           RNVNavigationParametersProto_IrnvLegacyCameraBehavior_Nav25DArm1);
     },
     0, 0, 3},
    {"KVTCoreClientParameters.useLabelAnimationsOnStartupFlag",
     [] { return ReaderOf(gCore->useLabelAnimationsOnStartupFlag()); }, nullptr, 0, 0, 0},
    {"KVTCoreClientParameters.enableBuildingFogFlag",
     [] { return ReaderOf(gCore->enableBuildingFogFlag()); },
     [](Reply& r) { r.vectormaps->vectorMaps()->setEnableBuildingFog(true); }, 0, 0, 1},
    {"KVTCoreClientParameters.enableTrafficLightsInVoiceGuidance",
     [] { return ReaderOf(gCore->enableTrafficLightsInVoiceGuidance()); },
     [](Reply& r) { r.navigation->navigation()->setEnableTrafficLightsInVoiceGuidance(true); }, 0,
     0, 1},
    {"KVTCoreClientParameters.enableReroutileVersionUpgradeFlag",
     [] { return ReaderOf(gCore->enableReroutileVersionUpgradeFlag()); },
     [](Reply& r) {
       // Like the camera configuration, the snapping parameters are not attached by Reply. The
       // served 1 is reached only if snappingParameters() returns a message that is part of the
       // navigation message.
       r.navigation->navigation()->snappingParameters()->setEnableReroutileVersionUpgrade(true);
     },
     0, 0, 1},
    {"KVTCoreClientParameters.enableReroutileNotFoundMarkedUnavailable",
     [] { return ReaderOf(gCore->enableReroutileNotFoundMarkedUnavailable()); },
     [](Reply& r) {
       // The expected value stays 0 even with the field set, so this row pins down that the field
       // alone does not switch the flag on. The round still checks that the field moves no other
       // flag.
       r.navigation2->navigation2Parameters()->setIrnvRgv2NotFoundResponseMarkedAsEpochUnavailable(
           true);
     },
     0, 0, 0},
    {"KVTCoreClientParameters.enableReroutileDiagnosticLogging",
     [] { return ReaderOf(gCore->enableReroutileDiagnosticLogging()); },
     [](Reply& r) {
       // Here too the field alone is expected to leave the flag at 0.
       r.navigation2->navigation2Parameters()->setIrnvEnableRgv2ReroutileDiagnosticLogging(true);
     },
     0, 0, 0},
};

// What the core parameters need from the registry: connection, clocks, tile makers.
struct Services {
  // Declared first and therefore destroyed last. The network, the tiles, the clock and the core
  // parameters all go away while the test registry still exists. Moving this member down would
  // reverse that.
  SRLScopedTestRegistry test;
  KVTScopedNetworkProvider network;
  KVTScopedTilesProvider tiles;
  // The same clock is handed to the task scheduling in the constructor, so time in these tests is
  // virtual and passes only as the clock is told.
  std::shared_ptr<KVTTestTimingClock> clock = std::make_shared<KVTTestTimingClock>();
  // The owner of the parameters object. It is declared last, so it is released before the other
  // members. One test resets it early to see what flags do once the parameters are gone.
  std::shared_ptr<CoreUnderTest> core;

  // The bindings come first and the core parameters last, so that the clock, the scheduling and
  // the connection are already in the registry when the parameters object is created.
  Services() {
    KVTBindVirtualTime(test, std::make_shared<KVTTestTaskScheduling>(clock));
    test.bindInstance(&SRLGenerated_KVTDASHConnection_API,
                      std::make_shared<KVTTestDASHConnection>());
    core = CoreUnderTest::make();
    // A raw pointer that owns nothing; the shared_ptr beside it does. There is one such global, so
    // only one Services object may exist at a time: a second would redirect the pointer, and the
    // first to be destroyed would clear it for both.
    gCore = core.get();
  }
  // The destructor body runs before any member is destroyed, so the global never points at a
  // parameters object that has already been released at the end of a test.
  ~Services() { gCore = nullptr; }
};

// Services must be the first local: the core rows need gCore when their readers are made, and it
// has to outlive the readers' last use. The stages cannot be reordered, because nothing in the
// test takes the flags back to the state before the first update.
TEST_CASE("every flag reads 0, then its declared default, then the server's value") {
  Services services;
  std::vector<Reader> kept;
  // All readers are made before anything is delivered. A flag that fixed its value when it was
  // created would go on reading 0 and fail the later stages. Each reader gets the index of its
  // row, which the loops below rely on.
  for (const FlagRow& row : kFlags) kept.push_back(row.make());

  for (size_t i = 0; i < kept.size(); ++i) {
    // Every row runs through the same CHECK, so the captured name is the only thing in a failure
    // message that tells which flag it was.
    CAPTURE(std::string(kFlags[i].name));
    // An exact comparison is enough here, since the values before an update are 0 or 1, and both
    // are exact as a float and as a double.
    CHECK(kept[i]() == kFlags[i].before);
  }

  Reply lacking;  // groups of every kind, no field set
  // This one delivery takes every flag from its first stage to its second. The request limit goes
  // from 0 to 16, for example, and the retry timeout from 0 to 100, while constant flags stay
  // where they were.
  lacking.deliver();
  for (size_t i = 0; i < kept.size(); ++i) {
    CAPTURE(std::string(kFlags[i].name));
    CHECK(kept[i]() == doctest::Approx(kFlags[i].declaredDefault));
  }

  // The server sends one field at a time: only the flag that reads it moves.
  for (size_t served = 0; served < kept.size(); ++served) {
    // Constant flags have no field to send, and calling the null pointer would crash.
    if (!kFlags[served].serve) continue;
    // A new reply for every round, so that only one field is set in it. After the round that
    // serves maxInstancesPerRoadLabel with 7, the next reply lacks that field, and the flag must
    // fall back to 0. The rounds thus also test that a value withdrawn by the server does not
    // linger.
    Reply reply;
    kFlags[served].serve(reply);
    reply.deliver();
    // Every flag is read in every round, not just the one served. This catches two flags wired to
    // the same field, and a field read by the wrong flag.
    for (size_t i = 0; i < kept.size(); ++i) {
      CAPTURE(std::string(kFlags[served].name));
      CAPTURE(std::string(kFlags[i].name));
      // In the round for the request limit, that flag is compared with 23 and every other one with
      // its own default, such as 100 for the retry timeout.
      CHECK(kept[i]() ==
            doctest::Approx(i == served ? kFlags[i].served : kFlags[i].declaredDefault));
    }
    // A flag made now agrees with the kept one.
    CHECK(kFlags[served].make()() == kept[served]());
  }
}

// No group is delivered in this test, so it looks at the flags purely as they are made.
TEST_CASE("flag getters make a new flag on every call; constant flags have no override") {
  SRLScopedTestRegistry test;
  const auto flags = InjectKVTVuvIzarFlags(KVTMapSessionIDMake());
  // This compares the objects' addresses and not their values. Both pointers live until the
  // expression ends, so the second flag cannot end up at the address of a first one that was
  // already released.
  CHECK(flags->enableEcefFlag() != flags->enableEcefFlag());
  // The braces form an initializer_list, which has a single element type, so only getters that
  // return the same pointer type can be put together here.
  for (const auto& flag : {flags->enableSharedRenderer3DMapFlag(), flags->enable3DNavigationFlag(),
                           flags->enableConsistencyKeyInEpochResourcesIdentifier()}) {
    CHECK_FALSE(flag->hasOverride());
  }
  CHECK_FALSE(flags->startupTestingSetting()->hasOverride());
  // This flag is not constant, as its row in the table serves 0.25. It has no override here
  // because no update has arrived.
  CHECK_FALSE(flags->carplayPixelRatioOverrideValue()->hasOverride());
}

TEST_CASE("flags without a value block are refused at creation") {
  // Each entry passes a null block to a different factory function, so both ways of creating a
  // flag are held to the same rule. The results are dropped, since a correct call never returns.
  const std::function<void()> makers[] = {
      [] { KVTBlockFloatExperimentFlag::initWithBlock(nullptr); },
      [] { KVTSimpleExperimentFlag::initWithArgument({}, nullptr); },
  };
  for (const auto& make : makers) {
    // Reset for every maker, so a refusal by the first cannot hide that the second was accepted.
    bool refused = false;
    try {
      make();
    } catch (const KVTException& exception) {
      // The exception's type alone is not enough; its name has to be the one for an invalid
      // argument. A KVTException with another name leaves the variable false and fails the CHECK,
      // while an exception of another type leaves the test case and fails it too.
      refused = exception.name() == kInvalidArgumentException;
    }
    CHECK(refused);
  }
}

// Covers a gap between the table's stages: the navigation message carries a field, but the nested
// message that the camera flag reads from was never set.
TEST_CASE("a navigation message without a camera configuration reads the camera flag as NO") {
  SRLScopedTestRegistry test;
  auto group = Group(RNVParameterGroupProto_Type_Navigation);
  // The group came without a navigation message, so this write relies on navigation() providing
  // one that belongs to the group. It also makes the message differ from an empty one, which the
  // last check depends on.
  group->navigation()->setLaneChangeCostMeters(3);
  // This goes through the registry's updater and not through gCore, so the test needs no Services
  // object.
  InjectKVTClientParametersUpdater()->updateWithTypedParameterGroupProto(group.get());
  CHECK_FALSE(InjectKVTNavigationFlags()->enableFNMCameraExperiment()->isEnabled());
  // Proves that the message arrived. Without this the NO above could just as well mean that no
  // update had taken place, as flags read 0 then. The value 3 differs from both that 0 and the
  // default of 1000.
  CHECK(InjectKVTNavigationFlags()->laneChangeCostMeters()->flagValue() == 3);
}

namespace {

TEST_CASE("core flags: memoised ones are one object, fresh ones new objects, and both need the "
          "parameters alive") {
  Services services;
  // The same object comes back each time, unlike the flag on the next line, which is made anew for
  // every call.
  CHECK(gCore->enableBuildingFogFlag() == gCore->enableBuildingFogFlag());
  CHECK(gCore->enableSharedCamera() != gCore->enableSharedCamera());

  Reply reply;
  // All three fields go out in a single reply. Sent in separate ones, each delivery would take the
  // fields of the previous one away, and the shadow testing flag would never see both of its
  // switches on.
  reply.vectormaps->vectorMaps()->setEnableBuildingFog(true);
  reply.navigation->navigation()->cameraConfig()->setEnableSharedCamera(true);
  reply.navigation->navigation()->cameraConfig()->setEnableSharedCameraShadowTesting(true);
  reply.deliver();
  CHECK(gCore->enableSharedCameraShadowTesting()->isEnabled());  // both camera switches on
  CHECK(gCore->enableSharedCamera()->flagValue() == 1);

  // Both flags are fetched while the parameters exist, because afterwards there is no object left
  // to ask for them.
  const auto fog = gCore->enableBuildingFogFlag();
  const auto camera = gCore->enableSharedCamera();
  // Establishes that the flag was on, so that the NO further down can only come from the loss of
  // the parameters object.
  CHECK(fog->isEnabled());
  // Gives up the test's ownership of the parameters. The fog flag is still held, so the check
  // below also shows that a flag does not keep the parameters alive: otherwise it would go on
  // reading YES.
  services.core.reset();
  // The pointer would dangle from here until the destructor of Services clears it, so it is
  // cleared at once.
  gCore = nullptr;
  // Values read from the parameters object are NO once it is gone; group values are not.
  CHECK_FALSE(fog->isEnabled());
  // The flag still finds the delivered navigation group without the parameters object, so its
  // value survives.
  CHECK(camera->isEnabled());
}

}  // namespace

namespace {

// Three threads keep reading while the test thread delivers 50 replies. A number that was never
// sent would mean that a reader had caught a value halfway through an update.
TEST_CASE("flags read on other threads while groups are updated see whole values") {
  Services services;
  // The flag sets are fetched before the threads start and shared by all of them, while each
  // thread asks for its own flags.
  const auto navigation = InjectKVTNavigationFlags();
  const auto vuvIzar = InjectKVTVuvIzarFlags(KVTMapSessionIDMake());
  std::atomic<bool> done{false};
  // The readers only count, and the assertion is made once at the end, which keeps doctest's
  // bookkeeping out of the busy loop.
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    // Everything is captured by reference. That works because the threads are joined before any of
    // these locals goes out of scope.
    readers.emplace_back([&] {
      const auto camera = navigation->enableFNMCameraExperiment();
      const auto limit = vuvIzar->concurrentPaintTileRequestMaxLimit();
      // gCore is a plain pointer, but it is set before the threads start and cleared after they
      // have ended, so no thread sees it change. The fog flag is memoised, and nothing earlier in
      // this test asks for it, so the three threads may all request it for the first time at once.
      const auto fog = gCore->enableBuildingFogFlag();
      while (!done) {
        // Read once into a local, so that all three comparisons judge the same value. Three
        // separate reads could straddle an update and count a mismatch that never existed.
        const int32_t value = limit->flagValue();
        // The limit can only be 0 before the first delivery, 16 when the reply lacks the field, or
        // 40 when it carries it. Old and new values are equally acceptable, as the readers are not
        // in step with the deliveries.
        if (value != 0 && value != 16 && value != 40) ++torn;
        (void)camera->isEnabled();
        (void)fog->isEnabled();
      }
    });
  }
  for (int round = 0; round < 50; ++round) {
    Reply reply;
    // Odd rounds send 40 and even rounds leave the field out, so the limit goes 16, 40, 16, 40 and
    // changes with every delivery.
    if (round % 2)
      reply.vuvizar->vuvIzarParameters()->setIrnvConcurrentPaintTileRequestMaxLimit(40);
    // On in rounds 0, 3, 6 and so on, which is out of step with the other two fields. Over six
    // rounds the readers meet the different combinations.
    reply.navigation->navigation()->cameraConfig()->setEnableFnmCameraExperiment(round % 3 == 0);
    // On in even rounds, exactly when the limit's field is absent. The readers do not compare the
    // two, because the groups arrive one by one and a mix of two rounds is a normal sight.
    reply.vectormaps->vectorMaps()->setEnableBuildingFog(round % 2 == 0);
    reply.deliver();
  }
  // Set only after the last delivery, so the readers stay in their loops through all the updates.
  done = true;
  // Destroying a std::thread that is still joinable ends the program, and the readers use locals
  // of this function, so each one is waited for here. After the joins the counter can no longer
  // change.
  for (auto& reader : readers) reader.join();
  CHECK(torn == 0);
}
}  // namespace kvt_parameters_KVTFlags_test

}  // namespace
