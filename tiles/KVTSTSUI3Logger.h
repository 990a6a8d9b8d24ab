#pragma once

// KVTSTSUI3Logger: what a style-table service tells the host's user-event logger about its
// visual elements: whether tile fetching is blocked (no active epoch) or not, and the
// steps of fetching a table (no epoch resources, a table missing from the disk, a table
// received, retried or failed after its last try).
//
// The blocked state is measured on creation and again on every active-epoch update its owner
// posts; only a change is passed on (9874 blocked, 9875 unblocked). Passing a type on has no
// effect of its own: the host logger is carried for the host.
//
// Threads: any. The owner is not retained; a released owner reads as having no active epoch.

#include "platform/foundation/mutex.h"
#include "platform/foundation/notification_center.h"

#include <cstdint>
#include <memory>

class KVTStyleTableService;
namespace platform::foundation {
class Object;
}  // namespace platform::foundation

class KVTSTSUI3Logger {
  struct Private {};

 public:
  // Visual-element types.
  static constexpr int32_t kTileFetchingBlocked = 9874;
  static constexpr int32_t kTileFetchingUnblocked = 9875;
  static constexpr int32_t kNoEpochResources = 9872;
  static constexpr int32_t kStyleTableNotInDiskCache = 9870;
  static constexpr int32_t kStyleTableReceived = 12319;
  static constexpr int32_t kStyleTableFailed = 12324;
  static constexpr int32_t kStyleTableRetry = 12325;

  static std::shared_ptr<KVTSTSUI3Logger>
  initWithOwner(const std::shared_ptr<KVTStyleTableService>& owner,
                std::shared_ptr<platform::foundation::Object> userEvent3Logger);
  KVTSTSUI3Logger(Private, const std::shared_ptr<KVTStyleTableService>& owner,
                  std::shared_ptr<platform::foundation::Object> userEvent3Logger);
  ~KVTSTSUI3Logger();
  KVTSTSUI3Logger(const KVTSTSUI3Logger&) = delete;
  KVTSTSUI3Logger& operator=(const KVTSTSUI3Logger&) = delete;

  const std::shared_ptr<platform::foundation::Object>& userEvent3Logger() const {
    return userEvent3Logger_;
  }
  bool tileFetchingBlocked() const;

  void updateTileFetchingState(const platform::foundation::Notification* notification);
  void logAutomatedVEType(int32_t type);

 private:
  const std::weak_ptr<KVTStyleTableService> owner_;
  const std::shared_ptr<platform::foundation::Object> userEvent3Logger_;
  platform::foundation::NotificationCenter::Token observer_{};
  mutable platform::foundation::Mutex mutex_;
  bool tileFetchingBlocked_ GUARDED_BY(mutex_) = false;
};
