/*
 * Keeps the highest version seen for each server tag and persists the merged set in user defaults.
 * Versions arrive either directly from a caller or from a response header, which is read when a
 * session fetcher posts its completion notification; both routes end in the same merge. One mutex
 * covers the map, the save and the cached value of the previous run. That cached value has to be
 * loaded before this run's first save, since both use the same defaults key.
 */
#include "network/dash/KVTServerVersionMetadataTrackerImpl.h"

#include "corelib/strings/escaping.h"
#include "network/fetcher/KVTx_HBXSessionFetcher.h"
#include "platform/foundation/data.h"
#include "platform/foundation/user_defaults.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/server_version.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"

using platform::foundation::MutexLock;

namespace kvt_server_version_tracker {
// The value is a Base64 text of a serialized version metadata message.
constexpr char kServerVersionHeader[] = "x-server-version-bin";

// An unchecked downcast. It holds because the merge, which fills the map, stores only copies of
// named server versions.
const LOGRNVNamedServerVersion& Entry(const ZRCRef<ZRCObject>& object) {
  return *static_cast<const LOGRNVNamedServerVersion*>(object.get());
}
}  // namespace kvt_server_version_tracker

constinit const platform::foundation::ObjectClass KVTServerVersionMetadataTrackerImpl::kClass{
    "KVTServerVersionMetadataTrackerImpl", &KVTServerVersionMetadataTracker::kClass};

// The session object is ignored; trackers made this way work on the shared user defaults.
std::shared_ptr<KVTServerVersionMetadataTrackerImpl>
KVTServerVersionMetadataTrackerImpl::initWithSessionID(const platform::foundation::Object*) {
  return initWithUserDefaults(InjectSharedUserDefaults());
}

std::shared_ptr<KVTServerVersionMetadataTrackerImpl>
KVTServerVersionMetadataTrackerImpl::initWithUserDefaults(
    std::shared_ptr<platform::foundation::UserDefaults> defaults) {
  auto tracker =
      std::make_shared<KVTServerVersionMetadataTrackerImpl>(Private{}, std::move(defaults));
  // Has to follow construction: shared_from_this works only once a shared_ptr owns the object, so
  // the constructor cannot register the observer itself.
  tracker->observeFetchers();
  return tracker;
}

KVTServerVersionMetadataTrackerImpl::KVTServerVersionMetadataTrackerImpl(
    Private, std::shared_ptr<platform::foundation::UserDefaults> defaults)
    : defaults_(std::move(defaults)) {}

KVTServerVersionMetadataTrackerImpl::~KVTServerVersionMetadataTrackerImpl() {
  // The observer is set only by observeFetchers, so an instance that never got that far has
  // nothing to remove.
  if (observer_)
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(observer_);
}

void KVTServerVersionMetadataTrackerImpl::observeFetchers() {
  // The notification center keeps the block. A strong pointer in it would keep the tracker alive,
  // and the destructor that removes the observer would never run.
  std::weak_ptr<KVTServerVersionMetadataTrackerImpl> weak =
      std::static_pointer_cast<KVTServerVersionMetadataTrackerImpl>(shared_from_this());
  // The null sender means completions of all fetchers are received, not those of one.
  observer_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
      kHBXSessionFetcherCompletionInvokedNotification, nullptr,
      [weak](const platform::foundation::Notification& notification) {
        // lock() also holds the tracker for the length of the call, so it cannot be destroyed
        // halfway through a merge.
        if (auto tracker = weak.lock()) tracker->sessionFetcherDidComplete(notification);
      });
}

void KVTServerVersionMetadataTrackerImpl::sessionFetcherDidComplete(
    const platform::foundation::Notification& notification) {
  // Fetchers post this notification with themselves, as objects, for sender.
  const auto* fetcher = dynamic_cast<const KVTx_HBXSessionFetcher*>(
      static_cast<const platform::foundation::Object*>(notification.object.get()));
  // The cast gives null for a missing sender or one of another type.
  if (fetcher == nullptr) return;
  const std::optional<platform::foundation::HTTPHeaderFields> headers = fetcher->responseHeaders();
  if (!headers.has_value()) return;
  const std::optional<std::string> value =
      headers->value(kvt_server_version_tracker::kServerVersionHeader);
  if (!value.has_value() || value->empty()) return;
  std::string bytes;
  // Header text that is not Base64, or bytes that do not parse, leave the map as it was.
  if (!KVTx_corex::Base64Unescape(*value, &bytes)) return;
  ZRCRef<LOGRNVServerVersionMetadata> metadata =
      LOGRNVServerVersionMetadata::parseFromData(bytes, nullptr);
  if (metadata != nullptr) mergeFromMetadata(*metadata);
}

void KVTServerVersionMetadataTrackerImpl::updateWithServerVersionMetadata(
    ZRCRef<LOGRNVServerVersionMetadata> metadata) {
  if (metadata != nullptr) mergeFromMetadata(*metadata);
}

// Raises the stored version for each server in the list and saves at most once, after the loop.
// Servers missing from the list keep their entries, so a partial update never loses one.
void KVTServerVersionMetadataTrackerImpl::mergeFromMetadata(
    const LOGRNVServerVersionMetadata& metadata) {
  const ZRCObjectArray* seen = metadata.seenServersArray();
  MutexLock lock(mutex_);
  bool changed = false;
  for (uint64_t i = 0; i < seen->count(); ++i) {
    const auto* entry = seen->objectAtIndexAs<LOGRNVNamedServerVersion>(i);
    auto known = serverToMaximumVersionMap_.find(entry->serverTag());
    // An equal version is skipped too, so replies that repeat known versions cause no write. With
    // 10 stored, 9 and 10 change nothing and 11 replaces it.
    if (known != serverToMaximumVersionMap_.end() &&
        kvt_server_version_tracker::Entry(known->second).serverVersion() >=
            entry->serverVersion()) {
      continue;
    }
    // Stores a copy, so a caller that later alters its message cannot change the map.
    serverToMaximumVersionMap_[entry->serverTag()] = entry->copy();
    changed = true;
  }
  // Saved under the same lock: a concurrent merge cannot slip in between and have its newer
  // map overwritten on disk by this older one.
  if (changed) saveLocked();
}

// Needs mutex_ held by the caller. The entries are copied, so the result can be used after the
// lock is released.
ZRCRef<LOGRNVServerVersionMetadata> KVTServerVersionMetadataTrackerImpl::buildLocked() const {
  auto metadata = LOGRNVServerVersionMetadata::create();
  for (const auto& [tag, entry] : serverToMaximumVersionMap_) {
    metadata->seenServersArray()->addObject(kvt_server_version_tracker::Entry(entry).copy());
  }
  return metadata;
}

ZRCRef<LOGRNVServerVersionMetadata>
KVTServerVersionMetadataTrackerImpl::buildServerVersionMetadata() const {
  MutexLock lock(mutex_);
  return buildLocked();
}

// Needs mutex_ held by the caller, and therefore uses buildLocked, not the public builder that
// takes the lock. Without defaults it does nothing and the versions live in memory only.
void KVTServerVersionMetadataTrackerImpl::saveLocked() {
  if (defaults_ == nullptr) return;
  // What the previous run saved is read before this run's first save replaces it.
  loadInitialLocked();
  defaults_->setObject(
      platform::foundation::Data::create(std::string(buildLocked()->data()->view())),
      kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey);
}

// Saves without looking for a change, so it also writes when the map is still empty.
void KVTServerVersionMetadataTrackerImpl::saveMetadataToDisk() {
  MutexLock lock(mutex_);
  saveLocked();
}

void KVTServerVersionMetadataTrackerImpl::loadInitialLocked() {
  if (hasLoadedInitialServerVersionMetadata_) return;
  // Set before the read, so an absent or unparsable value is not tried again. A second attempt
  // could pick up what this run has saved since and take it for the previous run's value.
  hasLoadedInitialServerVersionMetadata_ = true;
  if (defaults_ == nullptr) return;
  if (auto data =
          defaults_->dataForKey(kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey)) {
    initialServerVersionMetadata_ =
        LOGRNVServerVersionMetadata::parseFromData(data->view(), nullptr);
  }
}

// Loads on first use if no save has done so already. Null means that nothing was saved or that it
// did not parse.
ZRCRef<LOGRNVServerVersionMetadata>
KVTServerVersionMetadataTrackerImpl::initialServerVersionMetadata() {
  MutexLock lock(mutex_);
  loadInitialLocked();
  return initialServerVersionMetadata_;
}

ZRCRef<LOGRNVServerVersionMetadata>
KVTServerVersionMetadataTrackerImpl::serverVersionMetadataOnlyUsingInitialValue(bool onlyInitial) {
  return onlyInitial ? initialServerVersionMetadata() : buildServerVersionMetadata();
}

// Returns a snapshot of tag and version pairs; later merges do not affect it.
std::vector<std::pair<int32_t, int64_t>>
KVTServerVersionMetadataTrackerImpl::serverToMaximumVersionMap() const {
  MutexLock lock(mutex_);
  std::vector<std::pair<int32_t, int64_t>> map;
  for (const auto& [tag, entry] : serverToMaximumVersionMap_) {
    map.emplace_back(tag, kvt_server_version_tracker::Entry(entry).serverVersion());
  }
  return map;
}
