#pragma once

// The server-controlled client parameters: the parameter groups the map-data service hands out
// in reply to the client-parameters request (DASH request 75). The store
// - loads the groups it persisted in its file ("ServerControlledParams"), fills every type it
//   keeps but holds no group of with an empty group, and hands each accepted group to the
//   session's parameter groups (KVTParameterGroupRegistrar.h);
// - fetches at start unless the persisted copy is younger than three hours, then refreshes every
//   three hours while the application is active;
// - retries a failed fetch of the first send after 1, 2, 4 ... 64 s (seven retries); when the
//   kit has never had parameters it then retries whenever the network monitor finds the
//   network again;
// - keeps a reply only when it holds exactly as many groups as the store holds (one per type
//   asked for); a group without a type or a content hash changes nothing, and a failed or
//   refused reply never drops a held group;
// - persists a snapshot of its groups after every reply that changed one (the file's
//   modification date is the time of the last successful fetch, touched also when nothing
//   changed), announces changes with "kKVTClientParametersUpdated" (user info: the changed
//   group type numbers, as decimal strings, mapped to true) and tells its listeners.
//
// Subclasses add group types and behaviour through `groupTypes` (at creation) and the
// protected virtual members.
//
// Threads: the store lives on the main thread: every member is called there, its replies,
// timers and retries run there (through the task scheduler and the main queue), and only its
// file writes go to the file-I/O queue, as snapshots. `serverSettingParams` may be read from any
// thread. A persisted file that is unreadable, unparsable or over 16 MiB loads as absent.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/error.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "platform/foundation/value.h"
#include "platform_messages/zrc_object.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class KVTClientParameters;
class KVTClientParametersMetadata;
class KVTDASHConnection;
class KVTScheduledTask;
class KVTTimingClock;
class KVTx_AZTaskScheduling;
class KVTx_RNVClientParametersRequestInfoProto;
class KVTx_RNVClientParametersResponseProto;
class KVTx_RNVParameterGroupProto;
class KVTx_RNVServerSettingParametersProto;

inline constexpr char kKVTClientParametersUpdated[] = "kKVTClientParametersUpdated";
inline constexpr char KVTClientParametersErrorDomain[] = "KVTClientParametersErrorDomain";
// Error codes of KVTClientParametersErrorDomain.
enum : int64_t {
  kKVTClientParametersErrorNoCreationDate = 1,
  kKVTClientParametersErrorNoStoragePath = 2,
  // The last reply of a start was refused: missing, or with another number of groups than asked
  // for. Reported so that a start never ends in apparent success without parameters.
  kKVTClientParametersErrorReplyRefused = 3,
  // The request could not be handed to a connection (none, or no request could be made): the
  // send counts as a failed one, retried like a network failure.
  kKVTClientParametersErrorCannotSend = 4,
};

// Whether the notification's user info marks the group type as updated.
bool KVTClientParametersGroupTypeUpdated(const platform::foundation::Notification& notification,
                                         std::optional<int32_t> groupType);

class KVTClientParametersListener {
 public:
  virtual ~KVTClientParametersListener() = default;
  // `flags`: the updated group type numbers (decimal strings) mapped to true.
  virtual void clientParametersDidReceiveClientParametersFromServerWithFlags(
      KVTClientParameters& parameters, const platform::foundation::Dictionary& flags) = 0;
};

class KVTClientParameters : public platform::foundation::Object {
 protected:
  struct Private {};

 public:
  using Date = std::chrono::system_clock::time_point;
  using StartupHandler = std::function<void(const std::optional<platform::foundation::Error>&)>;

  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // `storagePath`: the persisted file; none disables persistence.
  static std::shared_ptr<KVTClientParameters>
  initWithStoragePath(std::optional<std::filesystem::path> storagePath);
  // The group types kept: the session registrar's types and the server-setting type (3).
  static std::set<int32_t> groupTypes();

  explicit KVTClientParameters(Private);
  ~KVTClientParameters() override;

  // Loads the persisted groups, fetches when they are missing or stale, announces every held
  // group and follows the application's activity. `handler` gets nil once parameters are there
  // (cached ones count) or the error of the last try of the first fetch; it is called once.
  // Ignored while started; a start that ends with an error may be started again.
  void startWithCompletionHandler(StartupHandler handler);
  // Fetches now (also while a request is in flight) and announces every held group afterwards.
  void refetchClientParameters();
  void refreshIfNeeded();

  bool haveParamsEverBeenFetched() const;
  // Fetched less than three hours ago by the timing clock.
  bool areParamsFresh() const;
  bool isLoadInProgress() const;
  bool isRequestInFlight() const { return isRequestInFlight_; }
  bool isStarted() const { return isStarted_; }
  const std::shared_ptr<KVTDASHConnection>& connection() const { return connection_; }
  const std::optional<std::filesystem::path>& storagePath() const { return storagePath_; }
  const std::shared_ptr<KVTTimingClock>& timingClock() const { return timingClock_; }
  int64_t lastServerFulfillmentTimestampSeconds() const {
    return lastServerFulfillmentTimestampSeconds_;
  }
  void setLastServerFulfillmentTimestampSeconds(int64_t seconds) {
    lastServerFulfillmentTimestampSeconds_ = seconds;
  }
  // Any thread.
  ZRCRef<KVTx_RNVServerSettingParametersProto> serverSettingParams() const;
  void setServerSettingParams(ZRCRef<KVTx_RNVServerSettingParametersProto> params);

  // Held weakly.
  void addListener(const std::shared_ptr<KVTClientParametersListener>& listener);
  void removeListener(const KVTClientParametersListener* listener);

  // Every held group type mapped to true.
  platform::foundation::Dictionary notificationUserInfoForAllGroups() const;
  platform::foundation::Notification notificationForAllGroups();

  // The persisted file's creation date; no path: code 2, no date kept: code 1, else the file
  // manager's error.
  std::optional<Date> retrieveClientParameterFileCreationDateWithError(
      std::optional<platform::foundation::Error>* error) const;
  bool deleteSelfPersistedClientParameters(std::optional<platform::foundation::Error>* error);

  // "<class> <address>: (\n<groups, one per line>\n)".
  std::string description() const override;

 protected:
  // Resolves the connection, timing clock, scheduler and metadata, and keeps `groupTypes` (the
  // concrete class's). Factories call it right after construction.
  void setUpWithStoragePath(std::optional<std::filesystem::path> storagePath,
                            std::set<int32_t> groupTypes);
  template <typename T>
  static std::shared_ptr<T> makeWithStoragePath(std::optional<std::filesystem::path> storagePath) {
    auto store = std::make_shared<T>(Private{});
    store->setUpWithStoragePath(std::move(storagePath), T::groupTypes());
    return store;
  }

  // Takes a group of a kept type: true when it was accepted. Base: the session's parameter
  // groups, else the server setting (type 3).
  virtual bool updateTypedParamGroup(KVTx_RNVParameterGroupProto* group);
  // Fills the request information of a request about to be sent.
  virtual void updateRequestInfo(KVTx_RNVClientParametersRequestInfoProto* requestInfo);
  // Whether the groups held still call for a fetch (base: no).
  virtual bool needsRefetch() { return false; }
  virtual void parametersDidFinishUpdating() {}
  virtual bool arePersistedParametersValid() { return true; }

 private:
  bool updateParamGroup(ZRCRef<KVTx_RNVParameterGroupProto> group);
  bool updateAllParamsGroupsToDefault();
  std::optional<Date> reloadSavedClientParameters();
  void performFirstUpdateFromLastSavedTime();
  void performUpdateIfNeededOrForcingUpdate(bool forced);
  void sendClientParametersRequestAllowingRetries(int retries, bool forced);
  void handleClientParameterResponse(ZRCRef<KVTx_RNVClientParametersResponseProto> reply,
                                     std::optional<platform::foundation::Error> error, int retries,
                                     bool forced);
  void handleClientParametersResponse(ZRCRef<KVTx_RNVClientParametersResponseProto> reply);
  void startDesperateRetryAttempts();
  void stopDesperateRetryAttempts();
  void refreshTaskFired();
  void cancelRefreshTask();
  void callStartupHandler(std::optional<platform::foundation::Error> error);
  void postUpdated(const platform::foundation::Dictionary& flags);
  void relatedGroupsUpdated(const std::vector<int32_t>& groupTypes);
  std::weak_ptr<KVTClientParameters> weakSelf();
  int64_t currentTimeMillis() const;

  std::shared_ptr<KVTScheduledTask> timerTaskToken_;
  StartupHandler startupHandler_;
  std::set<int32_t> groupTypes_;
  bool isDesperatelyRetrying_ = false;
  bool isRetryWaiting_ = false;
  std::map<int32_t, ZRCRef<KVTx_RNVParameterGroupProto>> paramGroupsMap_;
  bool forceUpdateNotification_ = false;
  std::vector<std::weak_ptr<KVTClientParametersListener>> listeners_;
  bool isRequestInFlight_ = false;
  bool isStarted_ = false;
  std::shared_ptr<KVTDASHConnection> connection_;
  std::optional<std::filesystem::path> storagePath_;
  std::shared_ptr<KVTTimingClock> timingClock_;
  std::shared_ptr<KVTx_AZTaskScheduling> taskScheduling_;
  std::shared_ptr<KVTClientParametersMetadata> metadata_;
  int64_t lastServerFulfillmentTimestampSeconds_ = 0;
  mutable platform::foundation::Mutex serverSettingMutex_;
  ZRCRef<KVTx_RNVServerSettingParametersProto> serverSettingParams_ GUARDED_BY(serverSettingMutex_);
  std::vector<platform::foundation::NotificationCenter::Token> applicationObservers_;
  platform::foundation::NotificationCenter::Token networkFoundObserver_;
};
