/*
 * Turns the state of the network interfaces into reachability flags and delivers changes to
 * callbacks on run loops. Scheduling adds a target to a process-wide monitor, whose thread waits
 * for netlink messages and calls `reevaluate` on the live targets. That computes the flags, drops
 * them if they equal the last ones reported, and otherwise queues a block on the target's run
 * loop. The block calls the callback only if the schedule it was queued under is still current.
 */
#include "platform/systemconfiguration/reachability.h"

#include "platform/foundation/run_loop.h"
#include "platform/sysinfo/system_info.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::systemconfiguration {

// Shared with the blocks queued on the run loop, which hold it weakly and so can tell that the
// target is gone. `loop` is non-null exactly while the target is scheduled.
struct Reachability::State {
  std::mutex mutex;
  Callback callback;
  std::shared_ptr<platform::foundation::RunLoop> loop;
  // Empty after scheduling, so the first evaluation counts as a change even when the flags are 0.
  std::optional<uint32_t> lastReported;
  // Bumped on every (un)scheduling, so that callbacks queued for an earlier schedule drop.
  uint64_t generation = 0;
};

namespace reachability_internal {

// The scheduled targets and the thread that reads the kernel's routing notifications for
// them. The thread runs while at least one target is scheduled.
struct Monitor {
  std::mutex mutex;
  // Weak, so being scheduled does not keep a target alive.
  std::vector<std::weak_ptr<Reachability>> targets;
  std::optional<uint32_t> injected;
  std::thread thread;
  int wakeFd = -1;
};

// Never deleted, so targets destroyed during static destruction can still use it, and a still
// joinable `std::thread` is never destroyed, which would terminate the process.
Monitor& SharedMonitor() {
  static auto* monitor = new Monitor;
  return *monitor;
}

// Works on a copied list with the monitor's mutex released, because `reevaluate` takes that mutex
// again through `CurrentFlags`.
void Reevaluate(std::vector<std::weak_ptr<Reachability>> targets) {
  for (const auto& weak : targets) {
    if (auto target = weak.lock()) target->reevaluate();
  }
}

std::vector<std::weak_ptr<Reachability>> Targets() {
  Monitor& monitor = SharedMonitor();
  std::lock_guard lock(monitor.mutex);
  return monitor.targets;
}

// Reads routing notifications until woken through `wakeFd`; each batch re-evaluates every
// target. The socket is this thread's alone.
void ReadRoutingNotifications(int wakeFd) {
  const int socketFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (socketFd >= 0) {
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(socketFd);
      return;
    }
  }
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {socketFd, POLLIN, 0}};
  // Without a socket only the wake descriptor is polled, so the thread idles until `RemoveTarget`
  // stops it.
  const nfds_t count = socketFd >= 0 ? 2 : 1;
  while (true) {
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) break;
    if (count == 2 && fds[1].revents != 0) {
      // The content does not matter: any link or address change may change every target.
      char buffer[8192];
      // Drains what is queued so that a burst of messages costs one evaluation. The loop ends when
      // `recv` finds nothing more, which relies on the socket being non-blocking.
      while (::recv(socketFd, buffer, sizeof buffer, 0) > 0) {
      }
      Reevaluate(Targets());
    }
  }
  if (socketFd >= 0) ::close(socketFd);
}

void AddTarget(const std::shared_ptr<Reachability>& target) {
  Monitor& monitor = SharedMonitor();
  std::lock_guard lock(monitor.mutex);
  monitor.targets.push_back(target);
  if (monitor.thread.joinable()) return;
  monitor.wakeFd = ::eventfd(0, EFD_CLOEXEC);
  // The target stays listed without a thread, so injected flags still reach it, and the next
  // `AddTarget` tries again to start one.
  if (monitor.wakeFd < 0) return;
  monitor.thread = std::thread(ReadRoutingNotifications, monitor.wakeFd);
}

void RemoveTarget(const Reachability* target) {
  Monitor& monitor = SharedMonitor();
  std::thread stopped;
  int wakeFd = -1;
  {
    std::lock_guard lock(monitor.mutex);
    // Expired entries go too. This also covers a call from the target's destructor, when its weak
    // pointers can no longer be locked.
    std::erase_if(monitor.targets, [target](const std::weak_ptr<Reachability>& weak) {
      auto strong = weak.lock();
      return strong == nullptr || strong.get() == target;
    });
    if (!monitor.targets.empty() || !monitor.thread.joinable()) return;
    // The last target released by the reading thread itself: the thread stays, idle, for the
    // next target (it cannot join itself).
    if (monitor.thread.get_id() == std::this_thread::get_id()) return;
    // Thread and descriptor are taken out under the lock, so a concurrent `AddTarget` sees no
    // thread and starts its own. The join must wait until the lock is released, since the thread
    // may be blocked on the same mutex in `Targets`.
    stopped = std::move(monitor.thread);
    wakeFd = std::exchange(monitor.wakeFd, -1);
  }
  // An eventfd takes writes of eight bytes; a non-zero count makes it readable and ends the
  // thread's `poll`.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
  // The descriptor is closed only after the join, so the thread never polls a closed or reused
  // number.
  stopped.join();
  ::close(wakeFd);
}

bool IsLoopbackName(std::string_view host) {
  if (host == "localhost" || host == "localhost." || host == "::1" || host == "[::1]") return true;
  in_addr v4{};
  const std::string text(host);
  return ::inet_pton(AF_INET, text.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

std::optional<uint32_t> CurrentFlags(bool loopback) {
  {
    Monitor& monitor = SharedMonitor();
    std::lock_guard lock(monitor.mutex);
    // Checked before the loopback case, so injected flags override loopback targets as well.
    if (monitor.injected.has_value()) return monitor.injected;
  }
  if (loopback)
    return kReachabilityFlagReachable | kReachabilityFlagIsLocalAddress | kReachabilityFlagIsDirect;
  std::optional<platform::sysinfo::Error> error;
  const auto interfaces = platform::sysinfo::GetNetworkInterfaces(&error);
  // Empty means unknown, which callers must keep apart from 0, meaning not reachable.
  if (!interfaces.has_value()) return std::nullopt;
  return ReachabilityFlagsForInterfaces(*interfaces);
}

}  // namespace reachability_internal

uint32_t
ReachabilityFlagsForInterfaces(const std::vector<platform::sysinfo::NetworkInterface>& interfaces) {
  bool any = false;
  bool nonCellular = false;
  for (const platform::sysinfo::NetworkInterface& interface : interfaces) {
    if (!interface.up || interface.loopback || interface.address.empty() ||
        interface.family == platform::sysinfo::NetworkInterface::Family::kOther) {
      continue;
    }
    any = true;
    // `rfind` with position 0 matches only at the start: "wwan0" gives 0, while "eth0" gives
    // `npos` and marks a non-cellular path.
    if (interface.name.rfind("wwan", 0) != 0) nonCellular = true;
  }
  // Needed before the cellular test: with no usable interface `nonCellular` is false too, and the
  // result would claim cellular reachability.
  if (!any) return 0;
  return kReachabilityFlagReachable | (nonCellular ? 0 : kReachabilityFlagIsWWAN);
}

std::shared_ptr<Reachability> Reachability::createWithName(std::string_view host) {
  if (host.empty()) return nullptr;
  return std::make_shared<Reachability>(Private{}, std::string(host),
                                        reachability_internal::IsLoopbackName(host));
}

std::shared_ptr<Reachability> Reachability::createWithAddress(const sockaddr* address,
                                                              size_t length) {
  if (address == nullptr) return nullptr;
  char text[INET6_ADDRSTRLEN] = {};
  bool loopback = false;
  if (address->sa_family == AF_INET && length == sizeof(sockaddr_in)) {
    sockaddr_in v4;
    // Copied into a properly typed and aligned object instead of being read through the caller's
    // generic pointer.
    std::memcpy(&v4, address, sizeof v4);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  } else if (address->sa_family == AF_INET6 && length == sizeof(sockaddr_in6)) {
    sockaddr_in6 v6;
    std::memcpy(&v6, address, sizeof v6);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  } else {
    return nullptr;
  }
  return std::make_shared<Reachability>(Private{}, text, loopback);
}

Reachability::Reachability(Private, std::string host, bool loopback)
    : host_(std::move(host)), loopback_(loopback), state_(std::make_shared<State>()) {}

Reachability::~Reachability() {
  {
    std::lock_guard lock(state_->mutex);
    // Blocks still queued for this target carry an older generation and do nothing when they run.
    ++state_->generation;
    state_->loop = nullptr;
  }
  reachability_internal::RemoveTarget(this);
}

bool Reachability::getFlags(uint32_t* flags) const {
  const std::optional<uint32_t> now = reachability_internal::CurrentFlags(loopback_);
  if (!now.has_value() || flags == nullptr) return false;
  *flags = *now;
  return true;
}

bool Reachability::setCallback(Callback callback) {
  std::lock_guard lock(state_->mutex);
  // Queued blocks look up the callback when they run, so a replacement also receives changes
  // queued before it.
  state_->callback = std::move(callback);
  return true;
}

bool Reachability::scheduleWithRunLoop(std::shared_ptr<platform::foundation::RunLoop> loop) {
  if (loop == nullptr) return false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->loop != nullptr) return false;
    state_->loop = std::move(loop);
    state_->lastReported.reset();
    ++state_->generation;
  }
  // Registered before the first evaluation, so a change between the two steps is not missed; if
  // both see the same flags, `lastReported` drops the second. Both calls come after the state
  // mutex is released, because `reevaluate` locks it.
  reachability_internal::AddTarget(shared_from_this());
  reevaluate();
  return true;
}

void Reachability::unscheduleFromRunLoop() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->loop == nullptr) return;
    state_->loop = nullptr;
    ++state_->generation;
  }
  // Called without the state mutex: this may join the monitor thread, which could be waiting for
  // that mutex in `reevaluate`.
  reachability_internal::RemoveTarget(this);
}

void Reachability::reevaluate() {
  const std::optional<uint32_t> flags = reachability_internal::CurrentFlags(loopback_);
  // A failed read leaves the last report standing and is not passed on as a loss of reachability.
  if (!flags.has_value()) return;
  std::shared_ptr<platform::foundation::RunLoop> loop;
  uint64_t generation;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->loop == nullptr || state_->lastReported == flags) return;
    // Recorded when the block is queued, not when it runs. Flags going 2, 0, 0 therefore queue two
    // blocks, even if the loop has run neither yet.
    state_->lastReported = flags;
    loop = state_->loop;
    generation = state_->generation;
  }
  std::weak_ptr<State> weak = state_;
  loop->perform([weak, generation, value = *flags] {
    auto state = weak.lock();
    if (state == nullptr) return;
    Callback callback;
    {
      std::lock_guard lock(state->mutex);
      if (state->generation != generation || !state->callback) return;
      // Copied so that the call happens unlocked; the callback may then replace itself or
      // unschedule the target without deadlocking.
      callback = state->callback;
    }
    callback(value);
  });
}

void SetInjectedReachabilityFlags(std::optional<uint32_t> flags) {
  {
    reachability_internal::Monitor& monitor = reachability_internal::SharedMonitor();
    std::lock_guard lock(monitor.mutex);
    monitor.injected = flags;
  }
  // Runs on the calling thread after the lock is released, so the reports are already queued when
  // this function returns.
  reachability_internal::Reevaluate(reachability_internal::Targets());
}

}  // namespace platform::systemconfiguration
