/*
 * Takes in the SDK's parameter groups, saved or fetched, and serves them to the rest of the SDK.
 * Each group goes through updateTypedParamGroup, which stores its message under the mutex;
 * maps-API groups are first migrated and afterwards merged into the custom style lookup. The
 * getters hand out references under the same mutex, while the remembered map identifiers and
 * optional paint features travel the other way, into each request. A separate validator listens
 * for parameter updates, warns about an unsupported version and holds back callers' completion
 * blocks until the store reports fresh parameters.
 */
#include "sdk/apiparams/KVTAPIClientParameters.h"

#include "corelib/base/call_once.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"
#include "platform/uikit/alert_view.h"
#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "platform_messages/zrc_string.h"
#include "schemas/client_parameters/map_core_parameters.schema.platform.h"
#include "schemas/client_parameters/maps_api_parameters.schema.platform.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "schemas/paint_protocol/paint_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/interfaces/tiles.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/utils/sdk_experiment_flag.h"

#include <algorithm>
#include <mutex>

using platform::foundation::MutexLock;

namespace {

// These three types appear both in groupTypes and in the switch of updateTypedParamGroup. A type
// added to the first but not the second is handed to the base class.
constexpr int32_t kApiGroupType = 12;
constexpr int32_t kNavigationSdkGroupType = 92;
constexpr int32_t kMapsApiParametersGroupType = 147;

// SDK map variant (index) to server map style.
constexpr int32_t kMapStyleForVariant[] = {0, 8, 27, 4, 5, 12, 29, 11, 0, 0, 44, 45};

// Takes a counted reference to a message reached through its parent, so it can be stored
// independently of that parent. Null becomes an empty reference without reaching retain.
template <typename T>
ZRCRef<T> Retained(T* message) {
  return message == nullptr ? ZRCRef<T>() : ZRCRef<T>::retain(message);
}

}  // namespace

int32_t versatileMapStyleForSDKMapVariant(int32_t variant) {
  // Keeps the index inside the twelve-entry table. Variant 2 gives 27, while 0 and 12 are turned
  // away with 0, the same result that variants 8 and 9 get from their table entries.
  if (variant < 1 || variant > 11) return 0;
  return kMapStyleForVariant[variant];
}

// Inverts the non-zero entries of the table above, so 27 gives 2 again. The two must be changed
// together. Variants 8 and 9 have no style and therefore never come back from here.
int32_t sdkMapVariantForVersatileMapStyle(int32_t style) {
  switch (style) {
  case 4:
    return 3;
  case 5:
    return 4;
  case 8:
    return 1;
  case 11:
    return 7;
  case 12:
    return 5;
  case 27:
    return 2;
  case 29:
    return 6;
  case 44:
    return 10;
  case 45:
    return 11;
  default:
    return 0;
  }
}

std::optional<std::string> KVTGetStyleURL(int32_t style, const ZRCObjectArray* mappings) {
  if (mappings == nullptr) return std::nullopt;
  for (uint64_t i = 0; i < mappings->count(); ++i) {
    const auto* mapping = mappings->objectAtIndexAs<KVTx_LQVStyleTableMapping>(i);
    // The first match wins, and its URL is copied into a string of its own. That URL may be empty,
    // which the migration below checks for itself.
    if (static_cast<int32_t>(mapping->mapStyle()) == style) return std::string(mapping->URL());
  }
  return std::nullopt;
}

// Walks the legacy entries and builds one configuration, with at most one style, for each map ID
// not yet configured. It changes the message in place, and a second run adds nothing because the
// IDs are then present.
void migrateMapParamSetToMapIdConfigIfNeeded(KVTx_RNVCPMapsApiParameters* parameters) {
  if (parameters == nullptr || parameters->mapParamSet_Count() == 0) return;
  ZRCObjectDictionary* configs = parameters->mapIdConfig();
  const ZRCObjectArray* templates = parameters->paintConfig()->mapsApiPaintRequestTemplateArray();
  parameters->mapParamSet()->enumerateKeysAndObjectsUsingBlock([&](std::string_view mapID,
                                                                   ZRCObject* object, bool*) {
    // An existing configuration takes precedence over the legacy entry for the same ID; nothing is
    // merged into it.
    if (configs->objectForKey(mapID) != nullptr) return;
    const auto* legacy = static_cast<const KVTx_RNVCPMapParamSet*>(object);
    auto config = KVTx_RNVCPMapsApiParameters_MapIdConfig::create();
    config->setMapId(mapID);
    auto style = KVTx_RNVCPMapsApiParameters_MapStyleConfig::create();
    // Variant 1 corresponds to server style 8 in the table above, which is why the style-table
    // lookup further down asks for 8.
    style->setSdkMapVariant(static_cast<RNVCPMapsApiParameters_MapStyleConfig_SdkMapVariant>(1));
    style->setDefaultForVariant(true);
    // Becomes true once the legacy data contributes something. Otherwise the style would hold only
    // its variant and default mark, and it is not added.
    bool filled = false;

    // The paint template of the first entry listing this map ID.
    for (uint64_t i = 0; i < templates->count(); ++i) {
      const auto* entry = templates->objectAtIndexAs<KVTx_RNVCPMapsApiPaintRequestTemplate>(i);
      bool listed = false;
      for (uint64_t j = 0; j < entry->mapIdArray()->count(); ++j) {
        if (entry->mapIdArray()->objectAtIndexAs<ZRCString>(j)->view() == mapID) listed = true;
      }
      // Only the first entry that lists the map ID is used: the loop stops there even if that
      // entry has no fingerprint.
      if (!listed) continue;
      if (entry->hasPaintTemplateFingerprint()) {
        style->setPaintRequestFingerprint(entry->paintTemplateFingerprint());
        filled = true;
      }
      break;
    }
    // A non-empty mapping table counts as a contribution even when it has no usable URL for style
    // 8; the style is then added without a URL.
    if (legacy->styleTableMappingArray()->count() > 0) {
      std::optional<std::string> url = KVTGetStyleURL(8, legacy->styleTableMappingArray());
      if (url.has_value() && !url->empty()) style->setStyleTableURL(*url);
      filled = true;
    }
    if (legacy->hasLoggingHint()) {
      style->setLoggingHint(Retained(legacy->loggingHint()));
      filled = true;
    }
    if (legacy->hasBackgroundHint()) {
      style->setBackgroundHint(Retained(legacy->backgroundHint()));
      filled = true;
    }
    // Canopy hints are copied in both branches, so an entry that has them without dataset hints
    // keeps them too.
    if (legacy->datasetHintArray()->count() > 0) {
      for (const auto& hint : legacy->datasetHintArray()->objects()) {
        style->datasetHintArray()->addObject(hint);
      }
      for (const auto& hint : legacy->canopyHintArray()->objects()) {
        style->canopyHintArray()->addObject(hint);
      }
      filled = true;
    } else if (legacy->canopyHintArray()->count() > 0) {
      for (const auto& hint : legacy->canopyHintArray()->objects()) {
        style->canopyHintArray()->addObject(hint);
      }
      filled = true;
    }
    // The configuration is stored even when no style was added, so the map ID still counts when
    // updateTypedParamGroup compares totals. The insertion goes into a different dictionary from
    // the one being enumerated, so it does not disturb the walk.
    if (filled) config->defaultMapStyleConfigArray()->addObject(style);
    configs->setObject(config, mapID);
  });
}

// Names the base class's object as parent. Being constant-initialized, it is ready before any
// dynamic initializer runs.
constinit const platform::foundation::ObjectClass KVTAPIClientParameters::kClass{
    "KVTAPIClientParameters", &KVTCoreClientParameters::kClass};

std::shared_ptr<KVTAPIClientParameters>
KVTAPIClientParameters::initWithStoragePath(std::optional<std::filesystem::path> storagePath) {
  return initWithStoragePath(std::move(storagePath), InjectSharedUserDefaults());
}

std::shared_ptr<KVTAPIClientParameters> KVTAPIClientParameters::initWithStoragePath(
    std::optional<std::filesystem::path> storagePath,
    std::shared_ptr<platform::foundation::UserDefaults> userDefaults) {
  // Set-up happens after construction because virtual calls made in a base constructor would not
  // reach this class's overrides, and shared_from_this needs an owning shared_ptr first.
  auto store = std::make_shared<KVTAPIClientParameters>(Private{});
  store->userDefaults_ = std::move(userDefaults);
  {
    MutexLock lock(store->mutex_);
    store->customStyleLookup_ = KVTCustomStyleLookup::init();
  }
  store->loadRequestedMapIdentifiers();
  // Loading the saved groups already asks the subclass's questions, so the fields above come
  // first.
  store->setUpWithStoragePath(std::move(storagePath), groupTypes());
  return store;
}

KVTAPIClientParameters::KVTAPIClientParameters(Private) : KVTCoreClientParameters(Private{}) {}

// Extends the base class's set, so the core groups are still handled. It is a static function, not
// an override: callers must name this class to get the three additional types.
std::set<int32_t> KVTAPIClientParameters::groupTypes() {
  std::set<int32_t> types = KVTCoreClientParameters::groupTypes();
  types.insert({kApiGroupType, kNavigationSdkGroupType, kMapsApiParametersGroupType});
  return types;
}

void KVTAPIClientParameters::loadRequestedMapIdentifiers() {
  if (userDefaults_ == nullptr) return;
  // The defaults are outside input: anything but an array of strings is skipped.
  std::optional<platform::foundation::Array> stored =
      userDefaults_->arrayForKey(kKVTMapIdentifiersDefaultsKey);
  if (!stored.has_value()) return;
  for (const auto& value : *stored) {
    const std::string* identifier = value.getIf<std::string>();
    if (identifier == nullptr) continue;
    // Skips duplicates but keeps the stored order, so a list of A, B, A loads as A, B.
    if (std::find(requestedMapIdentifiers_.begin(), requestedMapIdentifiers_.end(), *identifier) ==
        requestedMapIdentifiers_.end()) {
      requestedMapIdentifiers_.push_back(*identifier);
    }
  }
}

void KVTAPIClientParameters::refetchWithMapIdentifier(const std::string& mapIdentifier) {
  // The identifier joins the list before the refetch below, because updateRequestInfo fills the
  // request from this list. Without that order a new ID could miss its own request.
  if (std::find(requestedMapIdentifiers_.begin(), requestedMapIdentifiers_.end(), mapIdentifier) ==
      requestedMapIdentifiers_.end()) {
    requestedMapIdentifiers_.push_back(mapIdentifier);
    // Writes the whole list, not just the new identifier, since the defaults hold it as one array
    // under one key. Without defaults the ID is remembered only for the life of this store.
    if (userDefaults_ != nullptr) {
      platform::foundation::Array array;
      for (const auto& identifier : requestedMapIdentifiers_) array.emplace_back(identifier);
      userDefaults_->setObject(platform::foundation::Value(std::move(array)),
                               kKVTMapIdentifiersDefaultsKey);
    }
  }
  refetchClientParameters();
}

bool KVTAPIClientParameters::useDirectToPaint() {
  // Decided once for the process: tile services already set up must not change their source.
  static KVTx_corex::once_flag once;
  static bool decision = true;
  KVTx_corex::call_once(once, [this] {
    // Missing API parameters count as "not disabled", so the decision is then true. It stays true
    // even if a group with the disabling flag arrives later, and the static applies to every store
    // in the process.
    ZRCRef<KVTx_RNVApiParametersProto> api = apiParams();
    decision = !(api != nullptr && api->disableDirectToPaint());
  });
  return decision;
}

std::shared_ptr<KVTSDKExperimentFlag> KVTAPIClientParameters::navSDKEnableZJF() {
  static KVTx_corex::once_flag once;
  // Held through a pointer that is not deleted, so no destructor runs for the flag at process
  // exit.
  static std::shared_ptr<KVTSDKExperimentFlag>* flag = nullptr;
  KVTx_corex::call_once(once, [this] {
    // The flag is tied to the store whose call comes first; later calls on another store return
    // that same flag. The store must be owned by a shared_ptr, as the factory functions ensure.
    auto self = std::static_pointer_cast<KVTClientParameters>(shared_from_this());
    flag = new std::shared_ptr<KVTSDKExperimentFlag>(
        KVTSDKExperimentFlag::initWithClientParameterStore(
            self, [](const std::shared_ptr<KVTClientParameters>& store) -> int64_t {
              auto api = std::dynamic_pointer_cast<KVTAPIClientParameters>(store);
              if (api == nullptr) return 0;
              auto navigation = api->navigationSDKParams();
              return navigation != nullptr && navigation->enableIosZjfLocationProvider() ? 1 : 0;
            }));
  });
  return *flag;
}

// This and the getters below copy the reference while holding the mutex. A caller can go on using
// the message it got even if an update replaces the stored one meanwhile.
ZRCRef<KVTx_RNVApiParametersProto> KVTAPIClientParameters::apiParams() const {
  MutexLock lock(mutex_);
  return apiParams_;
}
std::shared_ptr<KVTCustomStyleLookup> KVTAPIClientParameters::customStyleLookup() const {
  MutexLock lock(mutex_);
  return customStyleLookup_;
}
ZRCRef<KVTx_RNVCPMapsApiParameters> KVTAPIClientParameters::mapsAPIParams() const {
  MutexLock lock(mutex_);
  return mapsAPIParams_;
}
ZRCRef<KVTx_RNVNavigationSdkParametersProto> KVTAPIClientParameters::navigationSDKParams() const {
  MutexLock lock(mutex_);
  return navigationSDKParams_;
}
std::optional<std::vector<std::string>> KVTAPIClientParameters::optionalPaintFeatures() const {
  MutexLock lock(mutex_);
  return optionalPaintFeatures_;
}
void KVTAPIClientParameters::setOptionalPaintFeatures(
    std::optional<std::vector<std::string>> features) {
  MutexLock lock(mutex_);
  optionalPaintFeatures_ = std::move(features);
}

// Returns true when a group is accepted and false when it is refused. Types other than the three
// here are left to the base class.
bool KVTAPIClientParameters::updateTypedParamGroup(KVTx_RNVParameterGroupProto* group) {
  switch (group->type()) {
  case kMapsApiParametersGroupType: {
    ZRCRef<KVTx_RNVCPMapsApiParameters> parameters = Retained(group->mapsApiParameters());
    // Legacy map parameter sets count as the map-ID configurations they stand for.
    if (parameters != nullptr) migrateMapParamSetToMapIdConfigIfNeeded(parameters.get());
    // Counted after the migration, so legacy map IDs are included; a group without a message
    // counts as 0. With 3 already accepted, a group with 2 is refused and leaves the stored state
    // as it was, while one with 3 replaces it.
    const uint64_t count = parameters == nullptr ? 0 : parameters->mapIdConfig_Count();
    // A reply that knows fewer map IDs than one already accepted never replaces it.
    if (count < resolvedMapIdentifierCount_) return false;
    resolvedMapIdentifierCount_ = count;
    // The lookup is copied out so that the merge runs after the mutex is released and does not
    // keep readers of the getters waiting.
    std::shared_ptr<KVTCustomStyleLookup> lookup;
    {
      MutexLock lock(mutex_);
      mapsAPIParams_ = parameters;
      lookup = customStyleLookup_;
    }
    if (lookup != nullptr && parameters != nullptr) {
      lookup->mergePaintConfig(Retained(parameters->paintConfig()),
                               Retained(parameters->mapIdConfig()));
    }
    return true;
  }
  case kNavigationSdkGroupType: {
    MutexLock lock(mutex_);
    navigationSDKParams_ = Retained(group->navigationSdk());
    return true;
  }
  case kApiGroupType: {
    MutexLock lock(mutex_);
    apiParams_ = Retained(group->api());
    return true;
  }
  default:
    return KVTCoreClientParameters::updateTypedParamGroup(group);
  }
}

// Asking changes the state: the first call uses up the automatic yes, and later calls get the base
// class's answer. An additional early caller would take that yes away from the real one.
bool KVTAPIClientParameters::needsRefetch() {
  if (!hadFirstLoad_) {
    hadFirstLoad_ = true;
    return true;
  }
  return KVTCoreClientParameters::needsRefetch();
}

void KVTAPIClientParameters::updateRequestInfo(
    KVTx_RNVClientParametersRequestInfoProto* requestInfo) {
  // The base class fills in its part first; the lines below only append to the request.
  KVTCoreClientParameters::updateRequestInfo(requestInfo);
  for (const auto& identifier : requestedMapIdentifiers_) {
    requestInfo->mapsApiClientInfo()->mapIdArray()->addObject(ZRCString::create(identifier));
  }
  // Works on a copy taken under the mutex, so a setter on another thread cannot change the list
  // during the loop. An unset list and an empty one both add nothing.
  std::optional<std::vector<std::string>> features = optionalPaintFeatures();
  if (features.has_value()) {
    for (const auto& feature : *features) {
      requestInfo->paintfeClientProperties()->optionalPaintFeatureArray()->addObject(
          ZRCString::create(feature));
    }
  }
}

void KVTAPIClientParameters::parametersDidFinishUpdating() {
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(
      kKVTClientParametersDidFinishUpdatingNotification, shared_from_this());
}

// ----- Validator

std::shared_ptr<KVTClientParametersValidator>
KVTClientParametersValidator::initWithClientParameters(
    std::shared_ptr<KVTAPIClientParameters> clientParameters) {
  auto validator = std::make_shared<KVTClientParametersValidator>(std::move(clientParameters));
  // The notification closure holds the validator weakly. A strong reference would let the
  // registration keep it alive, and the destructor that removes the registration would not run.
  std::weak_ptr<KVTClientParametersValidator> weak = validator;
  validator->observer_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kKVTClientParametersUpdated, nullptr, [weak](const platform::foundation::Notification& n) {
        if (auto strong = weak.lock()) strong->clientParametersUpdated(n);
      });
  return validator;
}

KVTClientParametersValidator::KVTClientParametersValidator(
    std::shared_ptr<KVTAPIClientParameters> clientParameters)
    : clientParameters_(std::move(clientParameters)) {}

KVTClientParametersValidator::~KVTClientParametersValidator() {
  platform::foundation::NotificationCenter::defaultCenter()->removeObserver(observer_);
}

// With fresh parameters the block runs before this method returns; otherwise it waits for a later
// update. An empty block is not queued, but waiting ones still get their chance.
void KVTClientParametersValidator::checkClientParametersWithCompletion(
    std::function<void()> block) {
  if (block) clientParametersCompletionBlocks_.push_back(std::move(block));
  releaseCompletionsIfPossible();
}

void KVTClientParametersValidator::clientParametersUpdated(
    const platform::foundation::Notification& notification) {
  // The alert is considered only when the API group itself was updated, so updates of other groups
  // do not bring it up again.
  if (KVTClientParametersGroupTypeUpdated(notification, kApiGroupType) &&
      clientParameters_ != nullptr) {
    ZRCRef<KVTx_RNVApiParametersProto> api = clientParameters_->apiParams();
    if (api != nullptr && api->hasNoLongerSupported() && api->noLongerSupported()) {
      auto resources = InjectKVTCoreResources();
      // Without resources the texts are empty, but the alert is still shown.
      const std::string title = resources ? resources->stringForID(1000000) : "";
      const std::string message = resources ? resources->stringForID(1000006) : "";
      const std::string cancel = resources ? resources->stringForID(1000001) : "";
      platform::uikit::AlertView::initWithTitle(title, message, nullptr, cancel, {})->show();
    }
  }
  // Runs after any update, not just one of the API group, since freshness concerns the store as a
  // whole.
  releaseCompletionsIfPossible();
}

void KVTClientParametersValidator::releaseCompletionsIfPossible() {
  if (clientParametersCompletionBlocks_.empty() || clientParameters_ == nullptr ||
      !clientParameters_->areParamsFresh()) {
    return;
  }
  // The queue is emptied before any block runs. A block that calls
  // checkClientParametersWithCompletion then adds to or releases a separate list, so the loop's
  // iterators stay valid and no block runs twice.
  std::vector<std::function<void()>> blocks;
  blocks.swap(clientParametersCompletionBlocks_);
  for (auto& block : blocks) block();
}
