#pragma once

// The server version tracker of a map session: per back-end server (by tag) the highest
// version this client has seen, from client-properties replies and from the
// "x-server-version-bin" header of every completed fetch, saved in user defaults under
// "kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey" for the logging code of the
// next run.
//
// Two writers meet here: fetcher completions (main queue) and the connection's reply handler.
// Protocol: one lock around the whole read-compare-store of a merge and the save that follows,
// so a lower version never replaces a higher one and the saved bytes are always those of the
// map as it stood after some complete merge.
//
// Bad input: a header that is not base64 or not the metadata message is ignored.
// Thread safety: every member may be called from any thread.

#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation
class ZRCObject;

inline constexpr char kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey[] =
    "kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey";

class KVTServerVersionMetadataTrackerImpl final : public KVTServerVersionMetadataTracker {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Over the shared user defaults; the session is not kept.
  static std::shared_ptr<KVTServerVersionMetadataTrackerImpl>
  initWithSessionID(const platform::foundation::Object* sessionID);
  // Observes fetcher completions until destroyed.
  static std::shared_ptr<KVTServerVersionMetadataTrackerImpl>
  initWithUserDefaults(std::shared_ptr<platform::foundation::UserDefaults> defaults);

  KVTServerVersionMetadataTrackerImpl(Private,
                                      std::shared_ptr<platform::foundation::UserDefaults> defaults);
  ~KVTServerVersionMetadataTrackerImpl() override;

  std::string savedServerVersionMetadataKey() const override {
    return kKVTServerVersionMetadataTrackerSavedServerVersionMetadataKey;
  }
  std::vector<std::pair<int32_t, int64_t>> serverToMaximumVersionMap() const override;
  // YES: what the previous run saved (read on first use, or before this run first saves);
  // NO: what this run has seen.
  ZRCRef<LOGRNVServerVersionMetadata>
  serverVersionMetadataOnlyUsingInitialValue(bool onlyInitial) override;
  void updateWithServerVersionMetadata(ZRCRef<LOGRNVServerVersionMetadata> metadata) override;
  // A completed fetch: merges its "x-server-version-bin" header when it decodes.
  void sessionFetcherDidComplete(const platform::foundation::Notification& notification);

  ZRCRef<LOGRNVServerVersionMetadata> initialServerVersionMetadata();
  ZRCRef<LOGRNVServerVersionMetadata> buildServerVersionMetadata() const;
  void mergeFromMetadata(const LOGRNVServerVersionMetadata& metadata);
  void saveMetadataToDisk();

 private:
  ZRCRef<LOGRNVServerVersionMetadata> buildLocked() const EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void saveLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void loadInitialLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void observeFetchers();

  const std::shared_ptr<platform::foundation::UserDefaults> defaults_;
  mutable platform::foundation::Mutex mutex_;
  ZRCRef<LOGRNVServerVersionMetadata> initialServerVersionMetadata_ GUARDED_BY(mutex_);
  bool hasLoadedInitialServerVersionMetadata_ GUARDED_BY(mutex_) = false;
  // Server tag → a copy of the entry with the highest version seen.
  std::map<int32_t, ZRCRef<ZRCObject>> serverToMaximumVersionMap_ GUARDED_BY(mutex_);
  platform::foundation::NotificationCenter::Token observer_;
};
