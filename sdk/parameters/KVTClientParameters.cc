/*
 * Keeps one parameter group per type in paramGroupsMap_, seeded from a file at start and replaced
 * as replies arrive. Control runs from startWithCompletionHandler through
 * performUpdateIfNeededOrForcingUpdate, which sends at once or leaves it to a timer, into
 * sendClientParametersRequestAllowingRetries. Replies and failed sends meet in
 * handleClientParameterResponse, which accepts, retries or gives up. The size of the map is both
 * the number of groups asked for and the number a reply must hold. The request and retry flags
 * have no lock and belong to one thread; only serverSettingParams_ is guarded.
 * setUpWithStoragePath must come before start.
 */
#include "sdk/parameters/KVTClientParameters.h"

#include "metrics/flags/pseudonymous_id_store.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/file_manager.h"
#include "platform/uikit/application.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/fileio/KVTFileIOQueue.h"
#include "sdk/fileio/KVTProtoFiles.h"
#include "sdk/interfaces/network.h"
#include "sdk/parameters/KVTClientParametersExtensionPoints.h"
#include "sdk/parameters/KVTClientParametersMetadata.h"
#include "sdk/parameters/KVTParameterGroupRegistrar.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/time/AZTaskScheduling.h"
#include "sdk/time/KVTClock.h"
#include "sdk/time/KVTTimeConversions.h"

#include <algorithm>
#include <string>
#include <utility>

using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::MutexLock;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

namespace {

constexpr std::string_view kClientParametersProtocols[] = {"KVTClientParameters"};

// The client-parameters request of the DASH protocol.
constexpr uint16_t kClientParametersRequestID = 75;
// Parameters older than this are fetched again; a refresh runs this often while active.
constexpr int64_t kRefreshIntervalSeconds = 10800;
// Slack for the repeating refresh only; the first, one-shot refresh is scheduled without it.
constexpr double kRefreshToleranceSeconds = 300;
// Retries of a send at start, a refetch or a return to the foreground; timer refreshes and
// network-found retries make one try each.
constexpr int kRetries = 7;
constexpr int32_t kServerSettingGroupType = 3;  // RNVParameterGroupProto_Type_ServerSetting

// Writers and readers of the user info share this key form, so type 3 is found under "3".
std::string TypeKey(int32_t groupType) {
  return std::to_string(groupType);
}

Error MakeError(int64_t code, std::string description) {
  return Error(KVTClientParametersErrorDomain, code,
               Dictionary{{"NSLocalizedDescription", std::move(description)}});
}

}  // namespace

constinit const ObjectClass KVTClientParameters::kClass{"KVTClientParameters", &Object::kClass,
                                                        kClientParametersProtocols};

// An absent type, a missing key and a value that is not a bool all count as not updated.
bool KVTClientParametersGroupTypeUpdated(const Notification& notification,
                                         std::optional<int32_t> groupType) {
  if (!groupType) return false;
  const auto it = notification.userInfo.find(TypeKey(*groupType));
  if (it == notification.userInfo.end()) return false;
  const bool* value = it->second.getIf<bool>();
  return value != nullptr && *value;
}

// ----- Creation

KVTClientParameters::KVTClientParameters(Private) {}

std::shared_ptr<KVTClientParameters>
KVTClientParameters::initWithStoragePath(std::optional<std::filesystem::path> storagePath) {
  return makeWithStoragePath<KVTClientParameters>(std::move(storagePath));
}

std::set<int32_t> KVTClientParameters::groupTypes() {
  std::set<int32_t> types;
  if (const auto registrar = InjectKVTParameterGroupRegistrar(KVTMapSessionIDMake())) {
    types = registrar->groupTypes();
  }
  // The result is a set, so a registrar that already lists this type adds no duplicate.
  types.insert(kServerSettingGroupType);
  return types;
}

void KVTClientParameters::setUpWithStoragePath(std::optional<std::filesystem::path> storagePath,
                                               std::set<int32_t> groupTypes) {
  connection_ = InjectKVTDASHConnection();
  timingClock_ = InjectKVTTimingClock();
  taskScheduling_ = InjectAZTaskScheduling();
  // A metadata object of another class gives null here. The store then runs without a last update
  // time: haveParamsEverBeenFetched stays false and each performUpdateIfNeededOrForcingUpdate
  // sends.
  metadata_ =
      std::dynamic_pointer_cast<KVTClientParametersMetadata>(InjectKVTClientParametersMetadata());
  storagePath_ = std::move(storagePath);
  groupTypes_ = std::move(groupTypes);
}

// Callbacks hold the store weakly, so one that is already queued finds nothing to lock and does
// nothing; the timer and the observers themselves still have to be taken down here.
KVTClientParameters::~KVTClientParameters() {
  cancelRefreshTask();
  const auto center = NotificationCenter::defaultCenter();
  for (const auto& token : applicationObservers_) center->removeObserver(token);
  center->removeObserver(networkFoundObserver_);
}

// Needs a shared_ptr that owns the store, so it cannot be called from the constructor or the
// destructor. Timers, observers and replies capture this result so that none of them keeps the
// store alive.
std::weak_ptr<KVTClientParameters> KVTClientParameters::weakSelf() {
  return std::static_pointer_cast<KVTClientParameters>(shared_from_this());
}

int64_t KVTClientParameters::currentTimeMillis() const {
  return timingClock_ ? timingClock_->currentTimeMillis() : -1;
}

// ----- Simple state

bool KVTClientParameters::haveParamsEverBeenFetched() const {
  return metadata_ && KVTTimeMsIsValid(metadata_->lastUpdateTimeMs());
}

bool KVTClientParameters::areParamsFresh() const {
  // The limit is 10,800,000 ms, and parameters of exactly that age are no longer fresh. This
  // matches performUpdateIfNeededOrForcingUpdate, which sends at a remaining time of 0.
  return haveParamsEverBeenFetched() &&
         currentTimeMillis() - metadata_->lastUpdateTimeMs() < kRefreshIntervalSeconds * 1000;
}

bool KVTClientParameters::isLoadInProgress() const {
  // The waiting flag covers the pause between a failed send and its retry, when nothing is in
  // flight. Desperate retrying counts as loading even while it only waits for the network.
  return isRequestInFlight_ || isDesperatelyRetrying_ || isRetryWaiting_;
}

ZRCRef<KVTx_RNVServerSettingParametersProto> KVTClientParameters::serverSettingParams() const {
  // The returned reference is taken under the lock, so a reader on another thread keeps its object
  // alive when setServerSettingParams replaces it.
  MutexLock lock(serverSettingMutex_);
  return serverSettingParams_;
}

void KVTClientParameters::setServerSettingParams(
    ZRCRef<KVTx_RNVServerSettingParametersProto> params) {
  MutexLock lock(serverSettingMutex_);
  // After the swap the old object sits in the parameter, which outlives the lock, so its release
  // and any destructor it triggers run with the mutex free.
  std::swap(serverSettingParams_, params);
}

void KVTClientParameters::addListener(
    const std::shared_ptr<KVTClientParametersListener>& listener) {
  if (!listener) return;
  // Removing first keeps one entry per listener, so adding one twice does not notify it twice. The
  // removal also sweeps out entries whose listeners are gone.
  removeListener(listener.get());
  listeners_.push_back(listener);
}

void KVTClientParameters::removeListener(const KVTClientParametersListener* listener) {
  std::erase_if(listeners_, [&](const std::weak_ptr<KVTClientParametersListener>& held) {
    const auto strong = held.lock();
    return !strong || strong.get() == listener;
  });
}

Dictionary KVTClientParameters::notificationUserInfoForAllGroups() const {
  Dictionary all;
  for (const auto& [type, group] : paramGroupsMap_) all.emplace(TypeKey(type), true);
  return all;
}

Notification KVTClientParameters::notificationForAllGroups() {
  return Notification{kKVTClientParametersUpdated, shared_from_this(),
                      notificationUserInfoForAllGroups()};
}

std::string KVTClientParameters::description() const {
  std::string groups;
  for (const auto& [type, group] : paramGroupsMap_) {
    if (!groups.empty()) groups += ",\n";
    groups += group->description();
  }
  return std::string(className()) + " " + platform::foundation::PointerString(this) + ": (\n" +
         groups + "\n)";
}

// ----- The persisted file

std::optional<KVTClientParameters::Date>
KVTClientParameters::retrieveClientParameterFileCreationDateWithError(
    std::optional<Error>* error) const {
  if (!storagePath_) {
    if (error) *error = MakeError(kKVTClientParametersErrorNoStoragePath, "No storage path");
    return std::nullopt;
  }
  std::optional<Error> readError;
  const auto date =
      FileManager::defaultManager()->creationDateOfItemAtPath(*storagePath_, &readError);
  if (date) return date;
  if (error) {
    *error = readError ? std::move(readError)
                       : MakeError(kKVTClientParametersErrorNoCreationDate, "No creation date");
  }
  return std::nullopt;
}

bool KVTClientParameters::deleteSelfPersistedClientParameters(std::optional<Error>* error) {
  return KVTClearClientParameters(storagePath_, error);
}

// ----- Groups

bool KVTClientParameters::updateTypedParamGroup(KVTx_RNVParameterGroupProto* group) {
  // The session's updater has first claim, even on a server-setting group; serverSettingParams_
  // changes only when there is no updater or it declines.
  if (const auto updater = InjectKVTClientParametersUpdater();
      updater && updater->updateWithTypedParameterGroupProto(group)) {
    return true;
  }
  if (static_cast<int32_t>(group->type()) == kServerSettingGroupType) {
    // A server-setting group with any other one-of case installs an empty message instead of
    // leaving the former settings in place. The empty group made by updateAllParamsGroupsToDefault
    // takes this path.
    ZRCRef<KVTx_RNVServerSettingParametersProto> setting =
        group->groupOneOfCase() == 5
            ? ZRCRef<KVTx_RNVServerSettingParametersProto>::retain(group->serverSetting())
            : KVTx_RNVServerSettingParametersProto::create();
    setServerSettingParams(std::move(setting));
    return true;
  }
  return false;
}

// Returns true when the held groups changed, which callers use to build their lists of changed
// types. A refused group leaves the one held before untouched.
bool KVTClientParameters::updateParamGroup(ZRCRef<KVTx_RNVParameterGroupProto> group) {
  const auto type = static_cast<int32_t>(group->type());
  // Groups enter the map only past this check, so for a type that is not kept there is normally
  // nothing to erase, and the result is false.
  if (!groupTypes_.contains(type)) return paramGroupsMap_.erase(type) > 0;
  if (!updateTypedParamGroup(group.get())) return false;
  paramGroupsMap_[type] = std::move(group);
  return true;
}

void KVTClientParameters::relatedGroupsUpdated(const std::vector<int32_t>& groupTypes) {
  if (groupTypes.empty()) return;
  if (const auto updater = InjectKVTClientParametersUpdater()) {
    updater->updateRelatedParameterGroupsWithUpdatedGroupTypes(groupTypes);
  }
}

// Returns whether a type was missing, not whether its empty group was accepted. With types 1 and 3
// kept and only 3 loaded, type 1 is tried as an empty group and the result is true, which makes
// reloadSavedClientParameters drop the file's date.
bool KVTClientParameters::updateAllParamsGroupsToDefault() {
  bool anyMissing = false;
  std::vector<int32_t> accepted;
  for (int32_t type : groupTypes_) {
    if (paramGroupsMap_.contains(type)) continue;
    anyMissing = true;
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(type));
    if (updateParamGroup(std::move(group))) accepted.push_back(type);
  }
  // Called once after the loop, so the updater sees the accepted groups together rather than a
  // half-filled set.
  relatedGroupsUpdated(accepted);
  return anyMissing;
}

// Returns the file's date only when the file loaded, no kept type was missing and needsRefetch is
// false. In the other cases the loaded groups stay in use, but without a date to vouch for them.
std::optional<KVTClientParameters::Date> KVTClientParameters::reloadSavedClientParameters() {
  std::optional<Date> date;
  if (arePersistedParametersValid() && storagePath_) {
    ZRCRef<KVTx_RNVClientParametersResponseProto> saved =
        KVTLoadProtoOfClass<KVTx_RNVClientParametersResponseProto>(*storagePath_, &date);
    if (!saved) {
      date.reset();
    } else {
      if (saved->hasServerFulfillmentTimestampSeconds()) {
        lastServerFulfillmentTimestampSeconds_ = saved->serverFulfillmentTimestampSeconds();
      }
      std::vector<int32_t> changed;
      for (const ZRCRef<ZRCObject>& object : saved->parameterGroupArray()->objects()) {
        auto* group = static_cast<KVTx_RNVParameterGroupProto*>(object.get());
        const auto type = static_cast<int32_t>(group->type());
        // The map takes its own reference, because the parsed message is released at the end of
        // this block.
        if (updateParamGroup(ZRCRef<KVTx_RNVParameterGroupProto>::retain(group))) {
          changed.push_back(type);
        }
      }
      relatedGroupsUpdated(changed);
    }
  }
  // Asked before the gaps are filled, so an override of needsRefetch sees the loaded groups
  // without the empty ones. Both checks must run even if the first has dropped the date, since the
  // second also fills the map.
  if (needsRefetch()) date.reset();
  if (updateAllParamsGroupsToDefault()) date.reset();
  return date;
}

// ----- Fetching

void KVTClientParameters::startWithCompletionHandler(StartupHandler handler) {
  // The handler of an ignored call is dropped without being called.
  if (isStarted_) return;
  isStarted_ = true;
  startupHandler_ = std::move(handler);
  // Must precede the notification below, which lists the groups held at that moment, including the
  // empty ones filled in for missing types.
  performFirstUpdateFromLastSavedTime();
  const auto center = NotificationCenter::defaultCenter();
  center->postNotification(notificationForAllGroups());
  const auto weak = weakSelf();
  applicationObservers_.push_back(
      center->addObserver(platform::uikit::kApplicationWillResignActiveNotification, nullptr,
                          [weak](const Notification&) {
                            if (const auto self = weak.lock()) self->cancelRefreshTask();
                          }));
  applicationObservers_.push_back(
      center->addObserver(platform::uikit::kApplicationDidBecomeActiveNotification, nullptr,
                          [weak](const Notification&) {
                            const auto self = weak.lock();
                            if (!self) return;
                            // One try is enough here, because the network-found observer keeps
                            // further attempts coming. Otherwise the update also sets up the
                            // refresh timer that was cancelled when the application resigned
                            // active.
                            if (self->isDesperatelyRetrying_) {
                              self->sendClientParametersRequestAllowingRetries(0, false);
                            } else {
                              self->performUpdateIfNeededOrForcingUpdate(false);
                            }
                          }));
}

void KVTClientParameters::performFirstUpdateFromLastSavedTime() {
  const std::optional<Date> saved = reloadSavedClientParameters();
  if (metadata_) {
    int64_t last = KVTTimeMsFromNSDateAddingSkew(saved, timingClock_.get());
    // A file dated ahead of the clock (a clock set back, a copied file) is no fresher than one
    // written now: taken as is, it would keep the parameters fresh for the whole skew.
    const int64_t now = currentTimeMillis();
    // For example, a file dated two hours ahead would pass areParamsFresh for five hours; clamped
    // to now, it passes for three.
    if (KVTTimeMsIsValid(last) && KVTTimeMsIsValid(now)) last = std::min(last, now);
    metadata_->setLastUpdateTimeMs(last);
  }
  performUpdateIfNeededOrForcingUpdate(false);
}

void KVTClientParameters::refetchClientParameters() {
  // Set before sending, so that the reply announces every held group even when it changes none.
  // The flag stays set through failed tries until an announcement is made.
  forceUpdateNotification_ = true;
  // The update below schedules only when no timer is held, so without this the old timer would
  // still fire at its former time instead of a full interval from now.
  cancelRefreshTask();
  performUpdateIfNeededOrForcingUpdate(true);
}

void KVTClientParameters::refreshIfNeeded() {
  // The refetch is forced, so stale parameters cause another send even while a request is in
  // flight.
  if (!areParamsFresh()) refetchClientParameters();
}

void KVTClientParameters::callStartupHandler(std::optional<Error> error) {
  // Emptying the member first makes the call happen once and lets the handler start the store
  // again.
  StartupHandler handler = std::exchange(startupHandler_, nullptr);
  if (!handler) return;
  // Cleared before the handler runs, so that it may restart at once. With no handler waiting this
  // is not reached, so a failed later refresh leaves the store started.
  if (error) isStarted_ = false;
  handler(error);
}

// Sends now when forced, overdue or without a known update time, then makes sure a refresh timer
// exists. An update 4,000,900 ms old counts as 4000 s and leaves 6800 s on the timer; one of
// 10,800,000 ms leaves 0, so it sends at once and waits a full 10800 s.
void KVTClientParameters::performUpdateIfNeededOrForcingUpdate(bool forced) {
  double remaining = static_cast<double>(kRefreshIntervalSeconds);
  const int64_t last = metadata_ ? metadata_->lastUpdateTimeMs() : -1;
  if (KVTTimeMsIsValid(last)) {
    // Whole seconds of age, truncated before the subtraction. An update time in the future
    // counts as now: the refresh is never further away than one interval.
    const int64_t age = std::max<int64_t>(0, currentTimeMillis() - last);
    remaining = static_cast<double>(kRefreshIntervalSeconds) - static_cast<double>(age / 1000);
    // The handler leaves the member now but runs a turn later, after the caller has returned. A
    // failure of the send below therefore no longer reaches it.
    if (startupHandler_) {
      // Cached parameters count as a successful start.
      platform::dispatch::Queue::main()->async(
          [handler = std::exchange(startupHandler_, nullptr)] { handler(std::nullopt); });
    }
    if (forced || remaining <= 0) {
      sendClientParametersRequestAllowingRetries(kRetries, forced);
      remaining = static_cast<double>(kRefreshIntervalSeconds);
    }
  } else {
    // The startup handler stays in place here: with nothing cached, only the outcome of this fetch
    // can answer it.
    sendClientParametersRequestAllowingRetries(kRetries, forced);
  }
  // A timer already held is kept with its own due time, so repeated calls never stack timers.
  if (timingClock_ && taskScheduling_ && !timerTaskToken_) {
    const auto weak = weakSelf();
    timerTaskToken_ = taskScheduling_->scheduleTaskAfterTimeInterval(remaining, [weak] {
      if (const auto self = weak.lock()) self->refreshTaskFired();
    });
  }
}

// Turns the one-shot timer into a repeating one. Parameters an hour old at start are refreshed
// after 7200 s, then every 10800 s.
void KVTClientParameters::refreshTaskFired() {
  sendClientParametersRequestAllowingRetries(0, false);
  const auto weak = weakSelf();
  timerTaskToken_ = taskScheduling_->scheduleRepeatingTaskWithTimeInterval(
      static_cast<double>(kRefreshIntervalSeconds), kRefreshToleranceSeconds, [weak] {
        if (const auto self = weak.lock())
          self->sendClientParametersRequestAllowingRetries(0, false);
      });
}

void KVTClientParameters::cancelRefreshTask() {
  if (timerTaskToken_ && taskScheduling_) taskScheduling_->cancelTask(timerTaskToken_);
  // Dropping the token is what allows performUpdateIfNeededOrForcingUpdate to schedule again.
  timerTaskToken_ = nullptr;
}

void KVTClientParameters::updateRequestInfo(KVTx_RNVClientParametersRequestInfoProto* requestInfo) {
  requestInfo->setOpenglEs1XSupported(false);
  requestInfo->setOpenglEs2XSupported(true);
  requestInfo->setFullBaseZoomTableSupported(true);
  // The updaters run after the fixed values above, so an included one can overwrite them.
  for (const auto& updater : InjectKVTClientParametersRequestInfoUpdaters()) {
    if (updater->isIncluded()) updater->updateRequestInfo(requestInfo);
  }
  const auto network = InjectKVTNetworkParameters();
  const auto parameters = network ? network->networkParameters() : nullptr;
  if (parameters && parameters->irnvEnablePseudonymousIdInClientParametersRequests()) {
    if (const auto store = KVTx_WVIPseudonymousIDStore::sharedInstance()) {
      if (const auto token = store->readOnlyPseudonymousID()) {
        requestInfo->setPseudonymousToken(*token);
      }
    }
  }
}

void KVTClientParameters::sendClientParametersRequestAllowingRetries(int retries, bool forced) {
  // Only a request in flight blocks an unforced send; a waiting retry does not. A forced send goes
  // out beside the earlier request, and the first reply of the two clears the flag.
  if (isRequestInFlight_ && !forced) return;
  auto request = KVTx_RNVClientParametersRequestProto::create();
  updateRequestInfo(request->requestInfo());
  // Sends only type and hash for each held group, never its content. Fresh objects are built
  // because the held ones are shared with snapshots. A group that was filled in empty has no hash
  // and goes out as a bare type.
  for (const auto& [type, held] : paramGroupsMap_) {
    auto group = KVTx_RNVParameterGroupProto::create();
    group->setType(static_cast<RNVParameterGroupProto_Type>(type));
    if (held->hasHash_p()) group->setHash_p(held->hash_p());
    request->parameterGroupArray()->addObject(std::move(group));
  }
  isRequestInFlight_ = true;
  const auto weak = weakSelf();
  auto dashRequest = KVTDASHProtobufferRequest::requestWithID(
      kClientParametersRequestID, std::move(request),
      &KVTx_RNVClientParametersResponseProto::kZRCClass, nullptr, platform::dispatch::Queue::main(),
      [weak, retries, forced](ZRCRef<KVTx_ZRCMessage> reply, const std::optional<Error>& error) {
        const auto self = weak.lock();
        if (!self) return;
        ZRCRef<KVTx_RNVClientParametersResponseProto> response;
        // The cast is valid only for exactly this message class. A reply of another class leaves
        // the response null and is handled as refused. The leak and adopt pair hands over the
        // existing reference without adding one.
        if (reply && reply->messageClass() == &KVTx_RNVClientParametersResponseProto::kZRCClass) {
          response = ZRCRef<KVTx_RNVClientParametersResponseProto>::adopt(
              static_cast<KVTx_RNVClientParametersResponseProto*>(reply.leak()));
        }
        self->handleClientParameterResponse(std::move(response), error, retries, forced);
      });
  if (!dashRequest || !connection_) {
    // Nothing can leave; handled, a turn of the main queue later as a real reply would be, as
    // a send that failed: retried, and reported to the start-up handler once retries run out.
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr, "%@",
                           std::string(connection_ ? "No client parameters request could be made."
                                                   : "No connection for the client parameters."));
    platform::dispatch::Queue::main()->async([weak, retries, forced] {
      if (const auto self = weak.lock()) {
        self->handleClientParameterResponse(
            nullptr,
            MakeError(kKVTClientParametersErrorCannotSend,
                      "The client parameters request could not be sent"),
            retries, forced);
      }
    });
    return;
  }
  // The block holds the connection itself, so the request still goes out if the store is destroyed
  // before the block runs.
  platform::dispatch::Queue::main()->async(
      [connection = connection_, dashRequest = std::move(dashRequest)] {
        connection->sendRequest(dashRequest);
      });
}

void KVTClientParameters::handleClientParameterResponse(
    ZRCRef<KVTx_RNVClientParametersResponseProto> reply, std::optional<Error> error, int retries,
    bool forced) {
  isRequestInFlight_ = false;
  // Checked before anything is applied, so a refused reply changes no group: with 12 groups held,
  // a reply with 11 is turned down whole. An empty or unchanged group still counts towards the
  // number.
  const bool accepted = reply && reply->parameterGroupArray_Count() == paramGroupsMap_.size();
  if (accepted) {
    // Set before the groups are handled, because observers and listeners are notified in there and
    // should already find the parameters fresh.
    if (metadata_) metadata_->setLastUpdateTimeMs(currentTimeMillis());
    handleClientParametersResponse(std::move(reply));
    callStartupHandler(std::nullopt);
    stopDesperateRetryAttempts();
    // An accepted reply that still leaves needsRefetch true goes on to the retry steps below,
    // although the startup handler has already been told of success.
    if (!needsRefetch()) return;
  }
  if (retries > 0) {
    isRetryWaiting_ = true;
    // The retry count must not exceed kRetries, or the shift would be negative. A count of 7 gives
    // 1000 ms and a count of 1 gives 64000 ms, so the waits of a full chain add up to 127 s.
    const int64_t delayMs = int64_t{1000} << (kRetries - retries);  // 1 s, 2 s ... 64 s
    const auto weak = weakSelf();
    platform::foundation::Block retry = [weak, retries, forced] {
      const auto self = weak.lock();
      if (!self) return;
      self->isRetryWaiting_ = false;
      // If another request is in flight by now, an unforced retry is ignored and this chain ends;
      // the other request carries its own retries.
      self->sendClientParametersRequestAllowingRetries(retries - 1, forced);
    };
    if (taskScheduling_) {
      taskScheduling_->dispatchAfter(delayMs, std::move(retry));
    } else {
      platform::dispatch::Queue::main()->after(std::chrono::milliseconds(delayMs),
                                               std::move(retry));
    }
    return;
  }
  if (isDesperatelyRetrying_) return;
  // An error that came with the failure is passed on as it is; the refusal code is only for a bad
  // reply without one.
  if (!error && !accepted) {
    error =
        MakeError(kKVTClientParametersErrorReplyRefused, "The client parameters reply was refused");
  }
  callStartupHandler(std::move(error));
  // Once parameters have been fetched, or loaded with a valid date, a failed fetch waits for the
  // next refresh or return to the foreground instead.
  if (!haveParamsEverBeenFetched()) startDesperateRetryAttempts();
}

void KVTClientParameters::handleClientParametersResponse(
    ZRCRef<KVTx_RNVClientParametersResponseProto> reply) {
  if (reply->hasServerFulfillmentTimestampSeconds()) {
    lastServerFulfillmentTimestampSeconds_ = reply->serverFulfillmentTimestampSeconds();
  }
  // Each overriding works on the result of the one before it, and a null result keeps the current
  // reply. The group count was checked earlier, so an override may add or remove groups.
  for (const auto& overriding : InjectKVTClientParametersOverridings()) {
    if (auto replaced = overriding->applyOverridesToClientParameters(reply))
      reply = std::move(replaced);
  }

  std::vector<int32_t> changed;
  Dictionary flags;
  for (const ZRCRef<ZRCObject>& object : reply->parameterGroupArray()->objects()) {
    auto* group = static_cast<KVTx_RNVParameterGroupProto*>(object.get());
    const auto type = static_cast<int32_t>(group->type());
    // A group without a type or a content hash is one the server left unchanged.
    if (type == 0 || !group->hasHash_p()) continue;
    if (updateParamGroup(ZRCRef<KVTx_RNVParameterGroupProto>::retain(group))) {
      changed.push_back(type);
      flags.insert_or_assign(TypeKey(type), true);
    }
  }
  relatedGroupsUpdated(changed);

  if (storagePath_) {
    const std::filesystem::path path = *storagePath_;
    // The snapshot is built from the map and not from the reply, whose unchanged groups lack
    // content: saving the reply would lose them.
    if (!changed.empty()) {
      // A snapshot of every held group; the held groups are never changed afterwards.
      auto snapshot = KVTx_RNVClientParametersResponseProto::create();
      for (const auto& [type, group] : paramGroupsMap_) {
        snapshot->parameterGroupArray()->addObject(group);
      }
      KVTScheduleFileIOBlock([snapshot = std::move(snapshot), path] {
        if (KVTSaveProto(*snapshot, path)) {
          FileManager::defaultManager()->setExcludedFromBackup(path, true, nullptr);
        }
      });
    } else {
      KVTScheduleFileIOBlock([path] {
        // Nothing new needs writing, but the file's date serves as the last update time at the
        // next start. Left alone, it would make just confirmed parameters look old and cause a
        // fetch.
        if (KVTSetLastUpdateTimestamp(std::chrono::system_clock::now(), path, nullptr)) {
          FileManager::defaultManager()->setExcludedFromBackup(path, true, nullptr);
        }
      });
    }
  }

  // The subclass hook runs before the announcement, so observers see whatever it derives from the
  // new groups.
  parametersDidFinishUpdating();
  // A forced announcement lists every held group, not just those of this reply.
  if (forceUpdateNotification_) flags = notificationUserInfoForAllGroups();
  if (!changed.empty() || forceUpdateNotification_) postUpdated(flags);
}

void KVTClientParameters::postUpdated(const Dictionary& flags) {
  NotificationCenter::defaultCenter()->postNotification(kKVTClientParametersUpdated,
                                                        shared_from_this(), flags);
  forceUpdateNotification_ = false;
  const auto listeners = listeners_;  // a listener may add or remove listeners
  // The copy holds weak references: a listener destroyed during the loop is skipped, while one
  // that is merely removed still gets this call. The lock keeps a listener alive while it runs.
  for (const auto& held : listeners) {
    if (const auto listener = held.lock()) {
      listener->clientParametersDidReceiveClientParametersFromServerWithFlags(*this, flags);
    }
  }
}

// ----- Desperate retrying

void KVTClientParameters::startDesperateRetryAttempts() {
  if (isDesperatelyRetrying_) return;
  isDesperatelyRetrying_ = true;
  // The first reply that gets through then announces every held group, even if it changes none of
  // them.
  forceUpdateNotification_ = true;
  const auto weak = weakSelf();
  networkFoundObserver_ = NotificationCenter::defaultCenter()->addObserver(
      kKVTNetworkMonitoringNetworkFound, nullptr, [weak](const Notification&) {
        // The monitor may post from any thread; the store works on the main thread.
        platform::dispatch::Queue::main()->async([weak] {
          const auto self = weak.lock();
          // The mode may have ended between the notification and this turn of the queue, so it is
          // checked again before sending.
          if (self && self->isDesperatelyRetrying_) {
            self->sendClientParametersRequestAllowingRetries(0, false);
          }
        });
      });
}

void KVTClientParameters::stopDesperateRetryAttempts() {
  if (!isDesperatelyRetrying_) return;
  isDesperatelyRetrying_ = false;
  // The stored token is reset as it is handed over, so the destructor does not pass the same
  // registration a second time.
  NotificationCenter::defaultCenter()->removeObserver(std::exchange(networkFoundObserver_, {}));
}
