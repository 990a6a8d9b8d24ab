/*
 * Watches whether the server's host can be reached and tells the rest of the app through
 * notifications and queued blocks. Starting the check schedules a reachability target on the main
 * run loop; its callback stores the new flags, announces them, runs the waiting blocks and then
 * settles whether the network was lost or found. A loss is announced only after a grace period,
 * and a find only after an announced loss. State sits behind one mutex, which is released before
 * notifications are posted or blocks run.
 */
#include "network/dash/KVTNetworkMonitorImpl.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/url_components.h"
#include "platform/systemconfiguration/reachability.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/time/AZTaskScheduling.h"

#include <netinet/in.h>

#include <cstring>

using platform::foundation::MutexLock;

namespace kvt_network_monitor {
// How long the host must stay unreachable before the loss is announced: short drops (a lift,
// a tunnel, a network hand-over) must not make the map announce an outage.
constexpr double kNetworkLossGraceSeconds = 5.0;

bool Has(uint32_t flags, uint32_t bit) {
  return (flags & bit) != 0;
}
}  // namespace kvt_network_monitor

constinit const platform::foundation::ObjectClass KVTNetworkMonitorImpl::kClass{
    "KVTNetworkMonitorImpl", &KVTNetworkMonitor::kClass};

// Stricter than the two mappings below: a host that is reachable only after a connection is set up
// does not count as connected, even if traffic would set it up.
bool KVTIsConnectedFromSCNetworkReachabilityFlags(uint32_t flags) {
  using kvt_network_monitor::Has;
  return Has(flags, KVTNetworkMonitoring::kReachable) &&
         !Has(flags, KVTNetworkMonitoring::kConnectionRequired);
}

int32_t KVTNetworkStatusFromSCNetworkReachabilityFlags(uint32_t flags) {
  using kvt_network_monitor::Has;
  if (!Has(flags, KVTNetworkMonitoring::kReachable)) return 0;
  // Tested before the connection-required flag, so reachable, WWAN and connection-required
  // together give 2 here, although the function above calls the same flags not connected.
  if (Has(flags, KVTNetworkMonitoring::kIsWWAN)) return 2;
  const bool automatic = !Has(flags, KVTNetworkMonitoring::kInterventionRequired) &&
                         (Has(flags, KVTNetworkMonitoring::kConnectionOnTraffic) ||
                          Has(flags, KVTNetworkMonitoring::kConnectionOnDemand));
  // The conditional covers the whole "or": 1 when the connection comes up by itself or none is
  // needed, otherwise 0.
  return automatic || !Has(flags, KVTNetworkMonitoring::kConnectionRequired) ? 1 : 0;
}

// These codes differ from the status codes above: 3 is WWAN, 2 any other reachable network and 1
// none. The connection-required flag is not looked at, so reachable plus connection-required gives
// type 2 but status 0.
int32_t KVTNetworkTypeFromSCNetworkReachabilityFlags(uint32_t flags) {
  using kvt_network_monitor::Has;
  if (Has(flags, KVTNetworkMonitoring::kReachable) &&
      !Has(flags, KVTNetworkMonitoring::kInterventionRequired)) {
    return Has(flags, KVTNetworkMonitoring::kIsWWAN) ? 3 : 2;
  }
  return 1;
}

std::shared_ptr<KVTNetworkMonitorImpl>
KVTNetworkMonitorImpl::initWithSessionID(const platform::foundation::Object*) {
  return initWithTaskScheduling(InjectAZTaskScheduling());
}

std::shared_ptr<KVTNetworkMonitorImpl>
KVTNetworkMonitorImpl::initWithTaskScheduling(std::shared_ptr<KVTx_AZTaskScheduling> scheduler) {
  return std::make_shared<KVTNetworkMonitorImpl>(Private{}, std::move(scheduler));
}

KVTNetworkMonitorImpl::KVTNetworkMonitorImpl(Private,
                                             std::shared_ptr<KVTx_AZTaskScheduling> scheduler)
    : scheduler_(std::move(scheduler)) {}

KVTNetworkMonitorImpl::~KVTNetworkMonitorImpl() {
  // Callbacks and timers hold the monitor weakly, so they can no longer lock it by now; this
  // cancels the timer and takes the target off the run loop.
  MutexLock lock(mutex_);
  stopLocked();
}

// Callers must not hold mutex_: an observer may call the monitor's getters, which take it.
void KVTNetworkMonitorImpl::post(const char* name) {
  platform::foundation::NotificationCenter::defaultCenter()->postNotification(name,
                                                                              shared_from_this());
}

void KVTNetworkMonitorImpl::startReachabilityCheck() {
  MutexLock lock(mutex_);
  startLocked();
}

void KVTNetworkMonitorImpl::startLocked() {
  // A non-null target means the check is running, so a second start does nothing.
  if (reachabilityRef_ != nullptr) return;
  std::string host;
  if (auto components = platform::foundation::URLComponents::create(serverURL_)) {
    // Only the host matters, not scheme, port or path. A URL that does not parse leaves it empty.
    host = components->percentEncodedHost().value_or("");
  }
  auto target = platform::systemconfiguration::Reachability::createWithName(host);
  if (target == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "KVTNetworkMonitor: Reachability creation failed");
    return;
  }
  // The callback holds the monitor weakly: the monitor owns the target, not the reverse.
  std::weak_ptr<KVTNetworkMonitorImpl> weak =
      std::static_pointer_cast<KVTNetworkMonitorImpl>(shared_from_this());
  if (!target->setCallback([weak](uint32_t flags) {
        if (auto monitor = weak.lock()) monitor->setReachabilityFlags(flags);
      }) ||
      !target->scheduleWithRunLoop(platform::foundation::RunLoop::main())) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "KVTNetworkMonitor: Reachability scheduling failed");
    return;
  }
  // Kept only after both the callback and the scheduling succeeded. A failed start therefore
  // leaves the monitor stopped, and a later start can try again.
  reachabilityRef_ = std::move(target);
}

void KVTNetworkMonitorImpl::stopReachabilityCheck() {
  MutexLock lock(mutex_);
  stopLocked();
}

// Forgets the timer and marks the flags unavailable, but keeps the last flags and
// hasNotifiedNetworkLoss_. After a restart, the first connected flags can thus still announce the
// end of a loss that was announced before the stop.
void KVTNetworkMonitorImpl::stopLocked() {
  if (networkLossTimer_ != nullptr && scheduler_ != nullptr)
    scheduler_->cancelTask(networkLossTimer_);
  networkLossTimer_ = nullptr;
  areReachabilityFlagsAvailable_ = false;
  if (reachabilityRef_ != nullptr) {
    reachabilityRef_->unscheduleFromRunLoop();
    reachabilityRef_->setCallback(nullptr);
    reachabilityRef_ = nullptr;
  }
}

std::string KVTNetworkMonitorImpl::serverURL() const {
  MutexLock lock(mutex_);
  return serverURL_;
}

void KVTNetworkMonitorImpl::setServerURL(std::string url) {
  MutexLock lock(mutex_);
  if (url == serverURL_) return;
  const bool running = reachabilityRef_ != nullptr;
  // The target is bound to the old host, so a running check is restarted. Blocks registered from
  // here on wait for the new host's flags. A stopped monitor just keeps the URL for its next
  // start.
  if (running) stopLocked();
  serverURL_ = std::move(url);
  if (running) startLocked();
}

void KVTNetworkMonitorImpl::setReachabilityFlags(uint32_t flags) {
  {
    MutexLock lock(mutex_);
    reachabilityFlags_ = flags;
    // Set before the blocks run, so they see the flags as available and read the new value.
    areReachabilityFlagsAvailable_ = true;
  }
  post(kKVTNetworkMonitoringReachabilityFlagsUpdated);
  runWaitingBlocks();

  bool found = false;
  if (KVTIsConnectedFromSCNetworkReachabilityFlags(flags)) {
    MutexLock lock(mutex_);
    if (networkLossTimer_ != nullptr && scheduler_ != nullptr) {
      scheduler_->cancelTask(networkLossTimer_);
    }
    networkLossTimer_ = nullptr;
    // True only if a loss was announced. If the connection drops at 0 s and returns at 3 s, the
    // timer is cancelled and nothing is posted; if it returns at 8 s, the loss went out at 5 s and
    // the find follows now.
    found = std::exchange(hasNotifiedNetworkLoss_, false);
  } else {
    MutexLock lock(mutex_);
    // A pending timer is left alone, so further unreachable flags do not extend the wait: drops
    // reported at 0 s and 3 s still lead to an announcement at 5 s. Without a scheduler no loss is
    // ever announced.
    if (!hasNotifiedNetworkLoss_ && networkLossTimer_ == nullptr && scheduler_ != nullptr) {
      std::weak_ptr<KVTNetworkMonitorImpl> weak =
          std::static_pointer_cast<KVTNetworkMonitorImpl>(shared_from_this());
      networkLossTimer_ = scheduler_->scheduleTaskAfterTimeInterval(
          kvt_network_monitor::kNetworkLossGraceSeconds, [weak] {
            if (auto monitor = weak.lock()) monitor->networkLossTimerFired();
          });
    }
  }
  if (found) post(kKVTNetworkMonitoringNetworkFound);
}

void KVTNetworkMonitorImpl::networkLossTimerFired() {
  bool lost = false;
  {
    MutexLock lock(mutex_);
    // A reconnect or a stop that raced with the firing has already forgotten the timer.
    if (networkLossTimer_ == nullptr) return;
    networkLossTimer_ = nullptr;
    // The exchange sets the mark and tells whether it was new, so one outage is announced once.
    lost = !std::exchange(hasNotifiedNetworkLoss_, true);
  }
  if (lost) post(kKVTNetworkMonitoringNetworkLost);
}

void KVTNetworkMonitorImpl::invokeWhenReachabilityFlagsAreAvailable(std::function<void()> block) {
  bool available;
  {
    MutexLock lock(mutex_);
    if (block) reachabilityBlocks_.push_back(std::move(block));
    // Read under the same lock as the insertion. Flags that arrive later find the block in the
    // list, and flags that came earlier show up here, so no block is left waiting in between.
    available = areReachabilityFlagsAvailable_;
  }
  if (!available) return;
  std::weak_ptr<KVTNetworkMonitorImpl> weak =
      std::static_pointer_cast<KVTNetworkMonitorImpl>(shared_from_this());
  // Queued rather than run directly, so this call does not itself run the block before it returns.
  platform::dispatch::Queue::main()->async([weak] {
    if (auto monitor = weak.lock()) monitor->runWaitingBlocks();
  });
}

void KVTNetworkMonitorImpl::runWaitingBlocks() {
  std::vector<std::function<void()>> blocks;
  {
    MutexLock lock(mutex_);
    // Taking the whole list under the lock gives each block to one caller only, so it runs once. A
    // block may also register another without disturbing the loop, as the new one goes into the
    // emptied member.
    blocks.swap(reachabilityBlocks_);
  }
  for (auto& block : blocks) block();
}

// Asks the system afresh about the zero address, independent of the server URL, the stored flags
// and whether the check runs. IPv6 is tried only when IPv4 gives no answer or is not reachable,
// and then its answer alone decides.
bool KVTNetworkMonitorImpl::hasReachability() const {
  namespace sc = platform::systemconfiguration;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  uint32_t flags = 0;
  auto target = sc::Reachability::createWithAddress(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
  bool known = target != nullptr && target->getFlags(&flags);
  if (!known || (flags & kReachable) == 0) {
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    target = sc::Reachability::createWithAddress(reinterpret_cast<sockaddr*>(&v6), sizeof v6);
    known = target != nullptr && target->getFlags(&flags);
  }
  return known && (flags & kReachable) != 0;
}

bool KVTNetworkMonitorImpl::areReachabilityFlagsAvailable() const {
  MutexLock lock(mutex_);
  return areReachabilityFlagsAvailable_;
}

uint32_t KVTNetworkMonitorImpl::reachabilityFlags() const {
  MutexLock lock(mutex_);
  return reachabilityFlags_;
}

bool KVTNetworkMonitorImpl::isServerReachable() const {
  MutexLock lock(mutex_);
  return KVTIsConnectedFromSCNetworkReachabilityFlags(reachabilityFlags_);
}

int32_t KVTNetworkMonitorImpl::networkStatus() const {
  MutexLock lock(mutex_);
  return KVTNetworkStatusFromSCNetworkReachabilityFlags(reachabilityFlags_);
}

int32_t KVTNetworkMonitorImpl::networkType() const {
  MutexLock lock(mutex_);
  // Reports 1 until flags arrive and again after a stop, unlike networkStatus(), which goes by the
  // last stored flags.
  return areReachabilityFlagsAvailable_
             ? KVTNetworkTypeFromSCNetworkReachabilityFlags(reachabilityFlags_)
             : 1;
}

bool KVTNetworkMonitorImpl::networkDisabled() const {
  MutexLock lock(mutex_);
  return networkDisabled_;
}

// Only records the setting: the reachability check goes on and no notification is posted.
void KVTNetworkMonitorImpl::setNetworkDisabled(bool disabled) {
  MutexLock lock(mutex_);
  networkDisabled_ = disabled;
}
