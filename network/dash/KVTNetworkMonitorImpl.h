#pragma once

// The map session's network monitor: watches whether the map-data server's host can be
// reached and turns the reachability flags into connected or not, a network status, the
// network type of every client-properties request, and two notifications with a grace period:
// "kKVTNetworkMonitoringNetworkLost" once the host has stayed unreachable for 5 seconds,
// "kKVTNetworkMonitoringNetworkFound" when it comes back after that. A shorter drop posts
// neither. Every flags change posts "kKVTNetworkMonitoringReachabilityFlagsUpdated".
//
// States: idle (no check) → checking (no flags yet) → flags available. Loss: connected →
// timer pending → lost posted → found posted. Stopping returns to idle and keeps the lost mark.
//
// Threads: callbacks, the loss timer and waiting blocks run on the main thread; every member
// may be called from any thread; the fields live under one lock and notifications are posted
// outside it.

#include "platform/foundation/mutex.h"
#include "sdk/interfaces/network.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class KVTScheduledTask;
class KVTx_AZTaskScheduling;
namespace platform::systemconfiguration {
class Reachability;
}  // namespace platform::systemconfiguration

bool KVTIsConnectedFromSCNetworkReachabilityFlags(uint32_t flags);
// 0 not reachable, 2 reachable over cellular, 1 reachable otherwise when no connection (or
// only one made on traffic or demand without intervention) is required, else 0.
int32_t KVTNetworkStatusFromSCNetworkReachabilityFlags(uint32_t flags);
// 3 cellular, 2 other, when reachable without intervention; else 1 (disconnected).
int32_t KVTNetworkTypeFromSCNetworkReachabilityFlags(uint32_t flags);

class KVTNetworkMonitorImpl final : public KVTNetworkMonitor {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // The loss timer runs on the session's task scheduler.
  static std::shared_ptr<KVTNetworkMonitorImpl>
  initWithSessionID(const platform::foundation::Object* sessionID);
  static std::shared_ptr<KVTNetworkMonitorImpl>
  initWithTaskScheduling(std::shared_ptr<KVTx_AZTaskScheduling> scheduler);

  KVTNetworkMonitorImpl(Private, std::shared_ptr<KVTx_AZTaskScheduling> scheduler);
  ~KVTNetworkMonitorImpl() override;

  void startReachabilityCheck() override;
  void stopReachabilityCheck() override;
  void invokeWhenReachabilityFlagsAreAvailable(std::function<void()> block) override;
  bool hasReachability() const override;
  std::string serverURL() const override;
  void setServerURL(std::string url) override;
  bool areReachabilityFlagsAvailable() const override;
  uint32_t reachabilityFlags() const override;
  bool isServerReachable() const override;
  int32_t networkStatus() const override;
  int32_t networkType() const override;
  bool networkDisabled() const override;
  void setNetworkDisabled(bool disabled) override;

  // New flags from the reachability callback (main thread).
  void setReachabilityFlags(uint32_t flags);

 private:
  void stopLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void startLocked() EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  void runWaitingBlocks();
  void networkLossTimerFired();
  void post(const char* name);

  const std::shared_ptr<KVTx_AZTaskScheduling> scheduler_;
  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<platform::systemconfiguration::Reachability> reachabilityRef_ GUARDED_BY(mutex_);
  std::shared_ptr<KVTScheduledTask> networkLossTimer_ GUARDED_BY(mutex_);
  bool hasNotifiedNetworkLoss_ GUARDED_BY(mutex_) = false;
  std::vector<std::function<void()>> reachabilityBlocks_ GUARDED_BY(mutex_);
  bool areReachabilityFlagsAvailable_ GUARDED_BY(mutex_) = false;
  bool networkDisabled_ GUARDED_BY(mutex_) = false;
  uint32_t reachabilityFlags_ GUARDED_BY(mutex_) = 0;
  std::string serverURL_ GUARDED_BY(mutex_);
};
