// Background sessions of the session fetcher: identifiers that carry the metadata to rebuild a
// fetcher, the persisted list of running identifiers, reconnection at launch and the system's
// events-finished handlers.

#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "network/fetcher/session_identifier_metadata.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/urlsession/url_session.h"
#include "platform/foundation/urlsession/url_session_configuration.h"
#include "platform/foundation/urlsession/url_session_task.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/uuid.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"

#include <algorithm>
#include <mutex>

using platform::dispatch::Queue;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::RecursiveMutexLock;
using platform::foundation::UserDefaults;
using platform::foundation::Value;

namespace kvt_fetcher_background {

// The leading underscore marks these entries as the library's own. setSessionUserInfo refuses keys
// that begin with it and sessionUserInfo() filters them out, so caller pairs and these entries can
// share one metadata object without clashing.
constexpr char kDestinationURLKey[] = "_destURL";
constexpr char kBodyURLKey[] = "_bodyURL";
constexpr char kClientWillReconnectKey[] = "_clientWillReconnect";

// The process-wide state of background sessions. Lock order: a fetcher's monitor, then this.
struct State {
  // Guards the three members below. It is not recursive, so it is held for lookups, copies and
  // assignments but never while a completion handler or the defaults factory runs.
  std::mutex mutex;
  // Weak references, so the map keeps no fetcher alive and an entry may have expired. The
  // transparent comparator lets a string_view be looked up without building a string.
  std::map<std::string, std::weak_ptr<KVTx_HBXSessionFetcher>, std::less<>> fetchers;
  // Keyed by session identifier rather than kept in the fetcher, so a handler outlives the fetcher
  // object it was set through.
  std::map<std::string, KVTx_HBXSessionFetcher::SystemCompletionHandler, std::less<>> handlers;
  std::function<std::shared_ptr<UserDefaults>()> defaultsFactory;
};

// Allocated on the heap and never freed, so a fetcher destroyed while the process exits still
// finds the map and its mutex in its destructor.
State& Shared() {
  static auto* state = new State();
  return *state;
}

// Takes the state mutex itself, so the caller must not hold it. The strong reference is made under
// the lock; an unknown identifier and an expired entry both give null.
std::shared_ptr<KVTx_HBXSessionFetcher> LiveFetcher(std::string_view identifier) {
  std::lock_guard<std::mutex> lock(Shared().mutex);
  auto it = Shared().fetchers.find(identifier);
  return it == Shared().fetchers.end() ? nullptr : it->second.lock();
}

// The persisted identifiers as stored; entries that are not strings are skipped.
std::vector<std::string> PersistedIdentifiers() {
  std::vector<std::string> identifiers;
  auto array = KVTx_HBXSessionFetcher::fetcherUserDefaults()->arrayForKey(
      kHBXSessionFetcherPersistedDownloadsKey);
  if (!array.has_value()) return identifiers;
  for (const Value& value : *array) {
    if (const std::string* text = value.getIf<std::string>()) identifiers.push_back(*text);
  }
  return identifiers;
}

// Replaces the whole stored list. An empty list removes the key instead of storing an empty array,
// so the key is there only while some session is recorded.
void WritePersisted(const std::vector<std::string>& identifiers) {
  auto defaults = KVTx_HBXSessionFetcher::fetcherUserDefaults();
  if (identifiers.empty()) {
    defaults->removeObjectForKey(kHBXSessionFetcherPersistedDownloadsKey);
  } else {
    defaults->setObject(Value(Array(identifiers.begin(), identifiers.end())),
                        kHBXSessionFetcherPersistedDownloadsKey);
  }
  defaults->synchronize();
}

// "42" for a number, the text for a string: how a refused value is named in the exception.
std::string Describe(const Value& value) {
  // Types without a case, arrays for one, come out as "(value)". A true boolean reads "1", and a
  // double goes through std::to_string, so 2.5 reads "2.500000".
  switch (value.type()) {
  case Value::Type::kString:
    return *value.getIf<std::string>();
  case Value::Type::kBool:
    return *value.getIf<bool>() ? "1" : "0";
  case Value::Type::kInt:
    return std::to_string(*value.getIf<int64_t>());
  case Value::Type::kUInt:
    return std::to_string(*value.getIf<uint64_t>());
  case Value::Type::kDouble:
    return std::to_string(*value.getIf<double>());
  case Value::Type::kNull:
    return "(null)";
  default:
    return "(value)";
  }
}

// Registers the launch observer when the fetcher's code is linked in.
[[maybe_unused]] const bool kObservesLaunch = [] {
  // Runs during static initialisation, before main. The callback merely queues the reconnection,
  // so nothing is fetched while observers are being called.
  platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      platform::uikit::kApplicationDidFinishLaunchingNotification, nullptr,
      [](const platform::foundation::Notification&) {
        KVTx_HBXSessionFetcher::reconnectFetchersForBackgroundSessionsOnAppLaunch();
      });
  return true;
}();

}  // namespace kvt_fetcher_background

namespace bg = kvt_fetcher_background;

// ----- Identifiers

std::string KVTx_HBXSessionFetcher::createSessionIdentifierWithMetadata(
    const std::optional<Dictionary>& metadata) {
  // Builds the identifier from three layers of metadata where a later layer wins: string pairs of
  // the user info, then the caller's metadata, then the fetcher's own entries. A "_destURL" passed
  // by the caller is therefore replaced when the fetcher has a destination of its own.
  RecursiveMutexLock lock(monitor_);
  const std::string uuid = platform::foundation::UUID::random().uuidString();
  Dictionary all;
  if (sessionUserInfo_.has_value()) {
    for (const auto& [key, value] : *sessionUserInfo_) {
      if (!key.empty() && key[0] != '_' && value.getIf<std::string>() != nullptr) {
        all[key] = value;
      }
    }
  }
  if (metadata.has_value()) {
    for (const auto& [key, value] : *metadata) all[key] = value;
  }
  if (auto own = sessionIdentifierDefaultMetadata()) {
    for (const auto& [key, value] : *own) all[key] = value;
  }
  std::string identifier = std::string(kSessionIdentifierPrefix) + "_" + uuid;
  // With uuid ABC and a reconnect flag the result is prefix_ABC_{"_clientWillReconnect":"YES"}.
  // With no metadata it stops after the uuid, and such an identifier later parses as having none.
  if (!all.empty()) identifier += "_" + kvt_session_identifier::EncodeMetadataJSON(all);
  sessionIdentifier_ = identifier;
  sessionIdentifierUUID_ = uuid;
  didCreateSessionIdentifier_ = true;
  return identifier;
}

// Adopting an identifier makes this a background fetcher, which cannot use the service's shared
// session. The identifier has to be stored first, because the restore step parses it from the
// member.
void KVTx_HBXSessionFetcher::setSessionIdentifier(std::string identifier) {
  RecursiveMutexLock lock(monitor_);
  sessionIdentifier_ = std::move(identifier);
  usingBackgroundSession_ = true;
  canShareSession_ = false;
  restoreDefaultStateForSessionIdentifierMetadata();
}

// Swaps the identifier alone: the background flag, the values restored from metadata and the
// identifier map all stay as they were.
void KVTx_HBXSessionFetcher::setSessionIdentifierInternal(std::optional<std::string> identifier) {
  RecursiveMutexLock lock(monitor_);
  sessionIdentifier_ = std::move(identifier);
}

// Parses the identifier on every call. As a side effect it stores the parsed uuid, even though the
// method is const; an identifier that does not parse leaves the stored uuid alone.
std::optional<Dictionary> KVTx_HBXSessionFetcher::sessionIdentifierMetadata() const {
  RecursiveMutexLock lock(monitor_);
  if (!sessionIdentifier_.has_value()) return std::nullopt;
  auto parsed = kvt_session_identifier::ParseSessionIdentifier(*sessionIdentifier_);
  if (!parsed.has_value()) return std::nullopt;
  sessionIdentifierUUID_ = parsed->uuid;
  return std::move(parsed->metadata);
}

// Holds just what is set, so a missing flag means no reconnect. The flag is written as the string
// "YES" because the restore step reads string values and nothing else.
std::optional<Dictionary> KVTx_HBXSessionFetcher::sessionIdentifierDefaultMetadata() const {
  RecursiveMutexLock lock(monitor_);
  Dictionary metadata;
  if (destinationFileURL_.has_value()) {
    metadata[bg::kDestinationURLKey] = destinationFileURL_->absoluteString();
  }
  if (bodyFileURL_.has_value()) metadata[bg::kBodyURLKey] = bodyFileURL_->absoluteString();
  if (clientWillReconnectBackgroundSession_) metadata[bg::kClientWillReconnectKey] = "YES";
  if (metadata.empty()) return std::nullopt;
  return metadata;
}

// The reverse of sessionIdentifierDefaultMetadata(). Entries found in the metadata overwrite the
// members, while missing ones, and URLs that are not strings, leave the members as they are. The
// nested call takes the monitor again, which works because it is recursive.
void KVTx_HBXSessionFetcher::restoreDefaultStateForSessionIdentifierMetadata() {
  RecursiveMutexLock lock(monitor_);
  std::optional<Dictionary> metadata = sessionIdentifierMetadata();
  if (!metadata.has_value()) return;
  auto url = [&](const char* key) -> std::optional<URL> {
    auto it = metadata->find(key);
    if (it == metadata->end()) return std::nullopt;
    const std::string* text = it->second.getIf<std::string>();
    return text != nullptr ? URL::create(*text) : std::nullopt;
  };
  if (auto destination = url(bg::kDestinationURLKey)) destinationFileURL_ = destination;
  if (auto body = url(bg::kBodyURLKey)) bodyFileURL_ = body;
  auto reconnect = metadata->find(bg::kClientWillReconnectKey);
  // An entry that is present always decides the flag: "yes" in any letter case turns it on, while
  // another text or a value that is not a string turns it off.
  if (reconnect != metadata->end()) {
    const std::string* text = reconnect->second.getIf<std::string>();
    clientWillReconnectBackgroundSession_ =
        text != nullptr && platform::foundation::EqualsIgnoringCase(*text, "YES");
  }
}

std::optional<std::string> KVTx_HBXSessionFetcher::sessionIdentifierUUID() const {
  RecursiveMutexLock lock(monitor_);
  return sessionIdentifierUUID_;
}

bool KVTx_HBXSessionFetcher::wasCreatedFromBackgroundSession() const {
  RecursiveMutexLock lock(monitor_);
  return wasCreatedFromBackgroundSession_;
}

bool KVTx_HBXSessionFetcher::didCreateSessionIdentifier() const {
  RecursiveMutexLock lock(monitor_);
  return didCreateSessionIdentifier_;
}

bool KVTx_HBXSessionFetcher::clientWillReconnectBackgroundSession() const {
  RecursiveMutexLock lock(monitor_);
  return clientWillReconnectBackgroundSession_;
}

void KVTx_HBXSessionFetcher::setClientWillReconnectBackgroundSession(bool reconnect) {
  RecursiveMutexLock lock(monitor_);
  clientWillReconnectBackgroundSession_ = reconnect;
}

// In a re-created fetcher the first read fills the member from the identifier's metadata, leaving
// out reserved keys and values that are not strings. Information set explicitly takes precedence.
// An empty result is not stored, so the next call parses again.
std::optional<Dictionary> KVTx_HBXSessionFetcher::sessionUserInfo() const {
  RecursiveMutexLock lock(monitor_);
  if (!sessionUserInfo_.has_value()) {
    if (std::optional<Dictionary> metadata = sessionIdentifierMetadata()) {
      Dictionary info;
      for (const auto& [key, value] : *metadata) {
        if (!key.empty() && key[0] != '_' && value.getIf<std::string>() != nullptr) {
          info[key] = value;
        }
      }
      if (!info.empty()) sessionUserInfo_ = std::move(info);
    }
  }
  return sessionUserInfo_;
}

// Every pair is checked before the member is assigned, so a refused dictionary leaves the earlier
// information in place. Passing nullopt clears it, after which the getter falls back to the
// identifier's metadata.
void KVTx_HBXSessionFetcher::setSessionUserInfo(std::optional<Dictionary> info) {
  if (info.has_value()) {
    for (const auto& [key, value] : *info) {
      if (!key.empty() && key[0] == '_') {
        throw KVTException(
            kInvalidArgumentException,
            "sessionUserInfo keys starting with an underscore are reserved for the library: " +
                key);
      }
      if (value.getIf<std::string>() == nullptr) {
        throw KVTException(kInvalidArgumentException,
                           "Values in sessionUserInfo must be NSStrings: " + key + ": " +
                               bg::Describe(value));
      }
    }
  }
  RecursiveMutexLock lock(monitor_);
  sessionUserInfo_ = std::move(info);
}

// ----- The identifier map

void KVTx_HBXSessionFetcher::registerSessionIdentifierLocked() {
  // The caller holds the monitor, so taking the map mutex here follows the lock order given at
  // State. An earlier fetcher's entry under the same identifier is overwritten.
  if (!sessionIdentifier_.has_value()) return;
  std::lock_guard<std::mutex> lock(bg::Shared().mutex);
  bg::Shared().fetchers[*sessionIdentifier_] = self();
}

void KVTx_HBXSessionFetcher::forgetSessionIdentifierForFetcher() {
  RecursiveMutexLock lock(monitor_);
  forgetSessionIdentifierForFetcherWithoutSyncCheck();
}

// Both callers hold the monitor already. The persisted list is not touched here, and its removal
// routine finds the entry through the identifier, so that routine has to run before this one
// clears it.
void KVTx_HBXSessionFetcher::forgetSessionIdentifierForFetcherWithoutSyncCheck() {
  if (sessionIdentifier_.has_value()) {
    // The map holds fetchers weakly: drop this one's entry (expired once this fetcher is being
    // destroyed), unless another fetcher took it. `live` outlives the map lock, so a last
    // reference dropped here never destroys a fetcher while the lock is held.
    std::shared_ptr<KVTx_HBXSessionFetcher> live;
    std::lock_guard<std::mutex> mapLock(bg::Shared().mutex);
    auto it = bg::Shared().fetchers.find(*sessionIdentifier_);
    if (it != bg::Shared().fetchers.end()) {
      live = it->second.lock();
      if (live == nullptr || live.get() == this) bg::Shared().fetchers.erase(it);
    }
  }
  sessionIdentifier_.reset();
  didCreateSessionIdentifier_ = false;
}

std::map<std::string, std::weak_ptr<KVTx_HBXSessionFetcher>, std::less<>>
KVTx_HBXSessionFetcher::sessionIdentifierToFetcherMap() {
  // Hands out a copy, so the caller can walk it without the lock. Its weak references may expire
  // at any time and must be locked before use.
  std::lock_guard<std::mutex> lock(bg::Shared().mutex);
  return bg::Shared().fetchers;
}

// ----- The persisted list

std::shared_ptr<UserDefaults> KVTx_HBXSessionFetcher::fetcherUserDefaults() {
  // Resolved once, on the first call, and kept for the life of the process. The factory is copied
  // out and called after the mutex is released, because a factory that called back into
  // setFetcherUserDefaultsFactory would otherwise deadlock.
  static const std::shared_ptr<UserDefaults> defaults = [] {
    std::function<std::shared_ptr<UserDefaults>()> factory;
    {
      std::lock_guard<std::mutex> lock(bg::Shared().mutex);
      factory = bg::Shared().defaultsFactory;
    }
    std::shared_ptr<UserDefaults> made = factory != nullptr ? factory() : nullptr;
    return made != nullptr ? made : UserDefaults::standardUserDefaults();
  }();
  return defaults;
}

void KVTx_HBXSessionFetcher::setFetcherUserDefaultsFactory(
    std::function<std::shared_ptr<UserDefaults>()> factory) {
  // Takes effect only if it comes before the first fetcherUserDefaults() call, since that call
  // fixes the result.
  std::lock_guard<std::mutex> lock(bg::Shared().mutex);
  bg::Shared().defaultsFactory = std::move(factory);
}

std::optional<std::vector<std::string>>
KVTx_HBXSessionFetcher::activePersistedBackgroundSessions() {
  // Keeps the stored identifiers that have a live fetcher in this process, in stored order. It
  // writes nothing back; the add and remove routines do that with the filtered list.
  std::vector<std::string> active;
  for (std::string& identifier : bg::PersistedIdentifiers()) {
    if (bg::LiveFetcher(identifier) != nullptr) active.push_back(std::move(identifier));
  }
  if (active.empty()) return std::nullopt;
  return active;
}

// What gets written is the live identifiers plus this one, so other entries drop out. With [A, B]
// stored and only B live, adding C stores [B, C]. An identifier already listed causes no write.
void KVTx_HBXSessionFetcher::addPersistedBackgroundSessionToDefaults() {
  const std::optional<std::string> identifier = sessionIdentifier();
  if (!identifier.has_value()) return;
  std::vector<std::string> active =
      activePersistedBackgroundSessions().value_or(std::vector<std::string>());
  if (std::find(active.begin(), active.end(), *identifier) != active.end()) return;
  active.push_back(*identifier);
  bg::WritePersisted(active);
}

// Works through the live list, so this fetcher must still be in the identifier map to be found.
// With [A, X] stored, where A is this fetcher and X has none, the remaining list is empty and the
// key is removed.
void KVTx_HBXSessionFetcher::removePersistedBackgroundSessionFromDefaults() {
  const std::optional<std::string> identifier = sessionIdentifier();
  if (!identifier.has_value()) return;
  std::optional<std::vector<std::string>> active = activePersistedBackgroundSessions();
  if (!active.has_value()) return;
  auto it = std::find(active->begin(), active->end(), *identifier);
  if (it == active->end()) return;
  active->erase(it);
  bg::WritePersisted(*active);
}

// ----- Reconnecting

std::shared_ptr<KVTx_HBXSessionFetcher>
KVTx_HBXSessionFetcher::fetcherWithSessionIdentifier(std::string_view identifier) {
  // A live fetcher is returned whatever its identifier looks like; the prefix is checked just for
  // re-creating one. The fetcher comes back without having been begun.
  if (auto live = bg::LiveFetcher(identifier)) return live;
  if (!identifier.starts_with(kSessionIdentifierPrefix)) return nullptr;
  auto fetcher = fetcherWithRequest(std::nullopt);
  fetcher->setSessionIdentifier(std::string(identifier));
  RecursiveMutexLock lock(fetcher->monitor_);
  // Registration reads the identifier set just above, so it has to follow it. Once registered, the
  // next lookup gives this fetcher instead of a second one for the same session.
  fetcher->registerSessionIdentifierLocked();
  fetcher->wasCreatedFromBackgroundSession_ = true;
  return fetcher;
}

std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>>
KVTx_HBXSessionFetcher::fetchersForBackgroundSessions() {
  std::vector<std::shared_ptr<KVTx_HBXSessionFetcher>> fetchers;
  for (const std::string& identifier : bg::PersistedIdentifiers()) {
    // Looked up here as well, since fetcherWithSessionIdentifier would not tell an existing
    // fetcher from a re-created one, and an existing one must not be begun again.
    std::shared_ptr<KVTx_HBXSessionFetcher> fetcher = bg::LiveFetcher(identifier);
    if (fetcher == nullptr) {
      fetcher = fetcherWithSessionIdentifier(identifier);
      if (fetcher == nullptr) continue;
      // A fetcher whose client announced that it will reconnect is handed back idle, so the client
      // can attach its callbacks and begin it. The others are begun with no completion handler.
      if (!fetcher->clientWillReconnectBackgroundSession()) {
        fetcher->beginFetchWithCompletionHandler(nullptr);
      }
    }
    fetchers.push_back(std::move(fetcher));
  }
  return fetchers;
}

void KVTx_HBXSessionFetcher::reconnectFetchersForBackgroundSessionsOnAppLaunch() {
  // Deferring to the main queue lets the launch notification finish first when it is posted on the
  // main thread.
  Queue::main()->async([] { fetchersForBackgroundSessions(); });
}

void KVTx_HBXSessionFetcher::restoreBackgroundSessionTask(
    const std::shared_ptr<platform::foundation::URLSession>& session) {
  {
    RecursiveMutexLock lock(monitor_);
    // The session was made for this fetcher alone, so this fetcher has to invalidate it when the
    // events are finished.
    shouldInvalidateSession_ = true;
    startingState_ = 0;
  }
  if (session == nullptr) {
    failToBeginFetchWithError(beginErrorWithCode(kHBXSessionFetcherErrorBackgroundFetchFailed));
    return;
  }
  std::weak_ptr<KVTx_HBXSessionFetcher> weak = self();
  session->getTasksWithCompletionHandler(
      [weak](auto dataTasks, auto uploadTasks, auto downloadTasks) {
        // With at least one task left its events will arrive through the session, and nothing
        // needs to be done here.
        if (!dataTasks.empty() || !uploadTasks.empty() || !downloadTasks.empty()) return;
        // The system may still be about to deliver the task's first event.
        Queue::main()->after(std::chrono::seconds(1), [weak] {
          auto fetcher = weak.lock();
          if (fetcher == nullptr || fetcher->sessionTask() != nullptr) return;
          // Done before failing, while the fetcher still has the identifier by which its stored
          // entry is found.
          fetcher->removePersistedBackgroundSessionFromDefaults();
          fetcher->failToBeginFetchWithError(
              Error(kHBXSessionFetcherErrorDomain, kHBXSessionFetcherErrorBackgroundFetchFailed));
        });
      });
}

// ----- Events-finished handlers

void KVTx_HBXSessionFetcher::applicationHandleEventsForBackgroundURLSession(
    std::string_view identifier, SystemCompletionHandler handler) {
  // Re-creates the fetcher when none is live but does not begin it. An identifier without the
  // library's prefix gives no fetcher, and the handler is then not kept.
  if (auto fetcher = fetcherWithSessionIdentifier(identifier)) {
    fetcher->setSystemCompletionHandler(std::move(handler));
  }
}

void KVTx_HBXSessionFetcher::setSystemCompletionHandlerForSessionIdentifier(
    SystemCompletionHandler handler, const std::optional<std::string>& identifier) {
  if (!identifier.has_value()) {
    platform::oslog::Log(platform::oslog::Level::kError,
                         "+[KVTx_HBXSessionFetcher setSystemCompletionHandler:"
                         "forSessionIdentifier:] with nil identifier");
    return;
  }
  std::lock_guard<std::mutex> lock(bg::Shared().mutex);
  // A null handler erases the entry, which is how a handler is used up once it has been taken for
  // calling.
  if (handler == nullptr) {
    bg::Shared().handlers.erase(*identifier);
  } else {
    bg::Shared().handlers[*identifier] = std::move(handler);
  }
}

KVTx_HBXSessionFetcher::SystemCompletionHandler
KVTx_HBXSessionFetcher::systemCompletionHandlerForSessionIdentifier(std::string_view identifier) {
  // Returns a copy, so the caller can run the handler after the lock is released.
  std::lock_guard<std::mutex> lock(bg::Shared().mutex);
  auto it = bg::Shared().handlers.find(identifier);
  return it == bg::Shared().handlers.end() ? nullptr : it->second;
}

KVTx_HBXSessionFetcher::SystemCompletionHandler
KVTx_HBXSessionFetcher::systemCompletionHandler() const {
  std::optional<std::string> identifier = sessionIdentifier();
  return identifier.has_value() ? systemCompletionHandlerForSessionIdentifier(*identifier)
                                : nullptr;
}

void KVTx_HBXSessionFetcher::setSystemCompletionHandler(SystemCompletionHandler handler) {
  // Stored under the current identifier, so a fetcher without one logs an error and keeps nothing.
  // Create or set the identifier first.
  setSystemCompletionHandlerForSessionIdentifier(std::move(handler), sessionIdentifier());
}

void KVTx_HBXSessionFetcher::URLSessionDidFinishEventsForBackgroundURLSession(
    const std::shared_ptr<platform::foundation::URLSession>& session) {
  removePersistedBackgroundSessionFromDefaults();
  std::optional<std::string> identifier;
  // The session's own identifier is preferred, because the fetcher may have let go of its
  // identifier by now.
  if (session != nullptr) identifier = session->configuration()->identifier();
  if (!identifier.has_value()) identifier = sessionIdentifier();
  if (!identifier.has_value()) return;
  SystemCompletionHandler handler = systemCompletionHandlerForSessionIdentifier(*identifier);
  if (handler == nullptr) return;
  // Taken out of the map before it is called, so a second events-finished call finds nothing and
  // the handler runs once for each time it is set. No lock is held during the call.
  setSystemCompletionHandlerForSessionIdentifier(nullptr, identifier);
  handler();
  std::shared_ptr<platform::foundation::URLSession> own;
  {
    RecursiveMutexLock lock(monitor_);
    // A session that has replaced this one in the meantime is left alone. Only a session the
    // fetcher owns is invalidated; otherwise just the reference is dropped.
    if (session_ == session) {
      if (shouldInvalidateSession_) own = session_;
      session_ = nullptr;
      shouldInvalidateSession_ = false;
    }
  }
  // Carried out through a local reference after the monitor is released, so the session is not
  // called with the lock held.
  if (own != nullptr) own->finishTasksAndInvalidate();
}

KVTx_HBXSessionFetcher::~KVTx_HBXSessionFetcher() {
  // Clears the map entry but not the persisted list, so a session that outlives its fetcher can
  // still be re-created from its stored identifier.
  RecursiveMutexLock lock(monitor_);
  forgetSessionIdentifierForFetcherWithoutSyncCheck();
}
