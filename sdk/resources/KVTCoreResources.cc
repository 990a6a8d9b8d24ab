/*
 * Builds the core resources in a fixed order: find the bundle, construct the object over it,
 * register two string tables, then load the system resources. The configuration object is a locked
 * holder for a bundle, read once during that build, so changing it later doesn't affect resources
 * that already exist. A failed bundle search is not an error; construction goes on with a null
 * bundle.
 */
#include "sdk/resources/KVTCoreResources.h"

#include "platform/foundation/bundle.h"

namespace {

using platform::foundation::Bundle;

constexpr std::string_view kConfigurationProtocols[] = {"KVTCoreResourcesConfiguration"};
constexpr std::string_view kCoreResourcesProtocols[] = {"KVTCoreResources",
                                                        "KVTx_AZTimeFormattingResources"};

constexpr uint64_t kCoreImageCacheSize = 15;
constexpr char kCoreTableName[] = "KVTCore";

// A string's identifier is its position here plus the table offset: "ApiOutdatedWarning" is at
// index 6, so it is 1000006. Inserting, removing or reordering entries shifts the identifiers of
// those after them and would make callers read the wrong text.
constexpr const char* kCoreTable[] = {
    "AboutVelmoraCopyrightLabel",
    "ApiDialogAcknowledgeAction",
    "ApiMapCompassButtonAccessibilityHint",
    "ApiMapCompassButtonAccessibilityLabel",
    "ApiMapCompassButtonAccessibilityValue",
    "ApiMyLocationButtonAccessibilityLabel",
    "ApiOutdatedWarning",
    "DateFormatAgo",
    "DateFormatDaysAgo",
    "DateFormatHoursAgo",
    "DateFormatMinutesAgo",
    "DateFormatMonthsAgo",
    "DateFormatWeeksAgo",
    "DateFormatYearsAgo",
    "MapCopyrightsFull",
    "MapCopyrightsOrbanoOnly",
    "MapCopyrightsImageryOnly",
    "MapCopyrightsMapDataOnly",
    "NumDaysShortestAbbreviation",
    "NumHoursMinutesAbbreviatedFormatString",
    "NumHoursShortestAbbreviation",
    "NumMinutesShortestAbbreviation",
    "OpeningHoursClosedNowLabel",
    "OpeningHoursClosesSoonLabel",
    "OpeningHoursOpeningSoonLabel",
    "PavoraOverlayReportProblem",
};
// Stops the build when the length changes, as a reminder that the identifier range, here 1000000
// to 1000025, changes with it.
static_assert(std::size(kCoreTable) == 26);

// Numbered by position in the same way from its own offset, so "NumHours" at index 2 is 1010002.
// Its texts come from the same strings table name as the first list.
constexpr const char* kSharedCoreTable[] = {
    "NumDays",
    "NumDaysAbbreviated",
    "NumHours",
    "NumHoursAbbreviated",
    "NumMinutes",
    "NumMinutesAbbreviated",
    "TimeDurationComponentsSeparator",
};
static_assert(std::size(kSharedCoreTable) == 7);

// The core bundle inside `bundle`, or null. (A bundle is a directory, which the bundle's
// resource look-up, made for files, does not return.)
std::shared_ptr<Bundle> CoreBundleInside(const std::shared_ptr<Bundle>& bundle) {
  if (bundle == nullptr) return nullptr;
  // The path is built without checking that it exists; a null result for a missing directory is
  // what lets the caller go on to the next place.
  return Bundle::bundleWithPath(bundle->bundlePath() / "KVTCoreResources.bundle");
}

// A loaded bundle with the identifier: only the main bundle is loaded in a program that links
// the kit.
std::shared_ptr<Bundle> LoadedBundleWithIdentifier(std::string_view identifier) {
  // Compares identifiers, so this finds the core bundle when it is itself the main bundle, not
  // when it lies inside it.
  auto main = Bundle::mainBundle();
  return main != nullptr && main->bundleIdentifier() == identifier ? main : nullptr;
}

}  // namespace

constinit const platform::foundation::ObjectClass KVTCoreResourcesConfiguration::kClass{
    "KVTCoreResourcesConfiguration", &platform::foundation::Object::kClass,
    kConfigurationProtocols};

// Returns a shared pointer copied under the lock, so the caller's bundle stays alive even if
// another thread replaces it straight after.
std::shared_ptr<Bundle> KVTCoreResourcesConfiguration::bundle() const {
  platform::foundation::MutexLock lock(mutex_);
  return bundle_;
}

void KVTCoreResourcesConfiguration::setBundle(std::shared_ptr<Bundle> bundle) {
  platform::foundation::MutexLock lock(mutex_);
  bundle_ = std::move(bundle);
}

constinit const platform::foundation::ObjectClass KVTCoreResources::kClass{
    "KVTCoreResources", &KVTResources::kClass, kCoreResourcesProtocols};

std::shared_ptr<KVTCoreResources> KVTCoreResources::initWithConfiguration(
    const std::shared_ptr<KVTCoreResourcesConfiguration>& configuration) {
  // A null configuration and one with no bundle set both end up as null here, and the search moves
  // on. Each later step runs only while nothing has been found, so a configured bundle takes
  // precedence over the other places.
  std::shared_ptr<Bundle> bundle =
      CoreBundleInside(configuration != nullptr ? configuration->bundle() : nullptr);
  if (bundle == nullptr) bundle = LoadedBundleWithIdentifier(kCoreBundleIdentifier);
  // The bundle of the kit's code is the main bundle (the kit links into the host's program).
  if (bundle == nullptr) bundle = CoreBundleInside(Bundle::mainBundle());

  auto resources = std::make_shared<KVTCoreResources>(Private{}, std::move(bundle));
  // Runs once the object is fully constructed and before the tables are registered. Creating the
  // resources through this factory keeps that order; the constructor alone would leave them
  // without string tables.
  resources->FinishInit();
  resources->registerStringTable(kCoreTable, std::size(kCoreTable), kCoreTableOffset,
                                 kCoreTableName);
  resources->registerStringTable(kSharedCoreTable, std::size(kSharedCoreTable),
                                 kSharedCoreTableOffset, kCoreTableName);
  resources->loadSystemResources();
  return resources;
}

KVTCoreResources::KVTCoreResources(Private, BundlePtr bundle)
    : KVTResources(Private{}, std::move(bundle), kCoreImageCacheSize) {}
