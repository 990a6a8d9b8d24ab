#pragma once

// Host reachability: whether traffic to a host could leave this machine now, as flag bits,
// and a callback on a run loop whenever they change.
//
// The flags derive from the network interfaces (platform::sysinfo): a host is reachable while
// an interface other than loopback is up with an address; it is reached over cellular
// (kReachabilityFlagIsWWAN) when every such interface is a cellular one ("wwan*"). Loopback
// hosts ("localhost", 127.0.0.0/8, ::1) are always reachable. A host name is never resolved:
// reachability says whether a route could exist, not whether the host answers. Without
// reachability the flags are 0.
//
// Changes are noticed from the kernel's routing notifications (links and addresses coming
// and going), read on one thread shared by every scheduled target; each target then reports
// to its run loop only when its flags differ from the last ones it reported. Tests replace the
// flags of every target with `SetInjectedReachabilityFlags`, which notifies like a change.
//
// Thread safety: every member may be called from any thread; callbacks run on the run loop the
// target was scheduled on, never while a lock of this layer is held.

#include "platform/sysinfo/system_info.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr;

namespace platform::foundation {
class RunLoop;
}  // namespace platform::foundation

namespace platform::systemconfiguration {

inline constexpr uint32_t kReachabilityFlagTransientConnection = 1u << 0;
inline constexpr uint32_t kReachabilityFlagReachable = 1u << 1;
inline constexpr uint32_t kReachabilityFlagConnectionRequired = 1u << 2;
inline constexpr uint32_t kReachabilityFlagConnectionOnTraffic = 1u << 3;
inline constexpr uint32_t kReachabilityFlagInterventionRequired = 1u << 4;
inline constexpr uint32_t kReachabilityFlagConnectionOnDemand = 1u << 5;
inline constexpr uint32_t kReachabilityFlagIsLocalAddress = 1u << 16;
inline constexpr uint32_t kReachabilityFlagIsDirect = 1u << 17;
inline constexpr uint32_t kReachabilityFlagIsWWAN = 1u << 18;

class Reachability : public std::enable_shared_from_this<Reachability> {
  struct Private {};

 public:
  using Callback = std::function<void(uint32_t flags)>;

  // Null for an empty name.
  static std::shared_ptr<Reachability> createWithName(std::string_view host);
  // An IPv4 or IPv6 socket address of its full length; null for any other.
  static std::shared_ptr<Reachability> createWithAddress(const sockaddr* address, size_t length);

  Reachability(Private, std::string host, bool loopback);
  ~Reachability();
  Reachability(const Reachability&) = delete;
  Reachability& operator=(const Reachability&) = delete;

  // The flags now; false when the interfaces cannot be read.
  bool getFlags(uint32_t* flags) const;

  // Replaces the callback (empty: none).
  bool setCallback(Callback callback);
  // From now on the callback runs on `loop` with the current flags, then on every change.
  // False when already scheduled. Where the kernel's notifications cannot be read (a
  // sandbox without routing sockets) only injected changes are reported.
  bool scheduleWithRunLoop(std::shared_ptr<platform::foundation::RunLoop> loop);
  // No callback runs after this returns, except one already running on the loop's thread.
  void unscheduleFromRunLoop();

  const std::string& host() const { return host_; }

  // Called by the change monitor.
  void reevaluate();

 private:
  struct State;
  const std::string host_;
  const bool loopback_;
  const std::shared_ptr<State> state_;
};

// The flags of a host that is not loopback over these interfaces.
uint32_t
ReachabilityFlagsForInterfaces(const std::vector<platform::sysinfo::NetworkInterface>& interfaces);

// Every target's flags, from now on (none: back to the interfaces). Scheduled targets report
// the change. For tests.
void SetInjectedReachabilityFlags(std::optional<uint32_t> flags);

}  // namespace platform::systemconfiguration
