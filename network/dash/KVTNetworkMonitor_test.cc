/*
 * Checks the network monitor on virtual time: one table test covers the three flag mappings, and
 * the others drive a real monitor through a fixture. The fixture injects reachability flags and
 * then runs the scheduler's due work, because the monitor receives them through that queued work.
 * Advancing the scheduler lets the loss timer run out without real waiting. The injected flags
 * live outside the monitor, so the fixture sets them when built and clears them when destroyed.
 */
#include "network/dash/KVTNetworkMonitorImpl.h"
#include "platform/foundation/notification_center.h"
#include "platform/oslog/system_log.h"
#include "platform/systemconfiguration/reachability.h"
#include "sdk/testing/virtual_time.h"

#include <doctest/doctest.h>

#include <map>
#include <string>
#include <vector>

namespace kvt_network_monitor_test {

constexpr uint32_t kReachable = KVTNetworkMonitoring::kReachable;
constexpr uint32_t kWWAN = KVTNetworkMonitoring::kIsWWAN;
constexpr uint32_t kRequired = KVTNetworkMonitoring::kConnectionRequired;
constexpr uint32_t kOnTraffic = KVTNetworkMonitoring::kConnectionOnTraffic;
constexpr uint32_t kIntervention = KVTNetworkMonitoring::kInterventionRequired;

// The three mappings follow separate rules, so one row can give answers that seem to differ.
// Reachable with a connection required on traffic is not connected, yet has status 1 and type 2,
// since no intervention is needed. Adding the intervention flag turns these into 0 and 1. The
// cellular flag without the reachable flag counts as unreachable in all three.
TEST_CASE("reachability flags map to connected, status and network type") {
  struct Case {
    uint32_t flags;
    bool connected;
    int32_t status;
    int32_t type;
  };
  const Case cases[] = {
      {0, false, 0, 1},
      {kReachable, true, 1, 2},
      {kReachable | kWWAN, true, 2, 3},
      {kReachable | kRequired, false, 0, 2},
      {kReachable | kRequired | kOnTraffic, false, 1, 2},
      {kReachable | kRequired | kOnTraffic | kIntervention, false, 0, 1},
      {kWWAN, false, 0, 1},
  };
  for (const Case& c : cases) {
    CAPTURE(c.flags);
    CHECK(KVTIsConnectedFromSCNetworkReachabilityFlags(c.flags) == c.connected);
    CHECK(KVTNetworkStatusFromSCNetworkReachabilityFlags(c.flags) == c.status);
    CHECK(KVTNetworkTypeFromSCNetworkReachabilityFlags(c.flags) == c.type);
  }
}

// A monitor of a remote host on virtual time, with injected flags and counted notifications.
struct MonitorFixture {
  MonitorFixture() {
    platform::systemconfiguration::SetInjectedReachabilityFlags(kReachable);
    monitor->setServerURL("https://maps.example.com/glm/mmap");
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    // The cast to the base class comes before the conversion to an untyped pointer, which could no
    // longer be adjusted if the base lay at another address.
    const void* sender = static_cast<platform::foundation::Object*>(monitor.get());
    for (const char* name : {kKVTNetworkMonitoringReachabilityFlagsUpdated,
                             kKVTNetworkMonitoringNetworkLost, kKVTNetworkMonitoringNetworkFound}) {
      // The lambda keeps the fixture's address, so the fixture must stay in place until its
      // destructor removes these observers.
      tokens.push_back(center->addObserver(
          name, sender,
          [this, name](const platform::foundation::Notification&) { ++posts[name]; }));
    }
  }
  ~MonitorFixture() {
    monitor->stopReachabilityCheck();
    for (auto token : tokens)
      platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token);
    platform::systemconfiguration::SetInjectedReachabilityFlags(std::nullopt);
  }
  // The reachability layer reports on the main run loop.
  void setFlags(uint32_t flags) {
    platform::systemconfiguration::SetInjectedReachabilityFlags(flags);
    scheduler->runDue();
  }
  void advanceSeconds(double seconds) { scheduler->advance(static_cast<int64_t>(seconds * 1000)); }

  // Declared before the monitor because members are initialised in declaration order and the
  // monitor's initialiser reads this pointer.
  std::shared_ptr<KVTTestTaskScheduling> scheduler =
      std::make_shared<KVTTestTaskScheduling>(std::make_shared<KVTTestTimingClock>());
  std::shared_ptr<KVTNetworkMonitorImpl> monitor =
      KVTNetworkMonitorImpl::initWithTaskScheduling(scheduler);
  std::vector<platform::foundation::NotificationCenter::Token> tokens;
  std::map<std::string, int> posts;
};

TEST_CASE("a drop shorter than the grace period posts neither lost nor found") {
  MonitorFixture f;
  f.monitor->startReachabilityCheck();
  f.scheduler->runDue();
  REQUIRE(f.posts[kKVTNetworkMonitoringReachabilityFlagsUpdated] == 1);
  f.setFlags(0);
  f.advanceSeconds(4);
  // After 4 of the 5 seconds the loss timer is still pending. The return must cancel it; the 10
  // seconds that follow would expose a timer left running.
  f.setFlags(kReachable);
  f.advanceSeconds(10);
  CHECK(f.posts[kKVTNetworkMonitoringReachabilityFlagsUpdated] == 3);
  CHECK(f.posts[kKVTNetworkMonitoringNetworkLost] == 0);
  CHECK(f.posts[kKVTNetworkMonitoringNetworkFound] == 0);
}

TEST_CASE("a drop past the grace period posts lost once and, on return, found once") {
  MonitorFixture f;
  f.monitor->startReachabilityCheck();
  f.scheduler->runDue();
  f.setFlags(0);
  f.advanceSeconds(6);
  CHECK(f.posts[kKVTNetworkMonitoringNetworkLost] == 1);
  // Further unreachable reports change nothing.
  f.setFlags(kReachable | kRequired);
  f.setFlags(0);
  // Reachable with a connection required is still not connected, so it must not post found. The 30
  // seconds would expose a second loss timer started after lost was already posted.
  f.advanceSeconds(30);
  CHECK(f.posts[kKVTNetworkMonitoringNetworkLost] == 1);
  CHECK(f.posts[kKVTNetworkMonitoringNetworkFound] == 0);
  // The first connected flags end the loss and post found; the second change goes from connected
  // to connected and posts nothing more.
  f.setFlags(kReachable | kWWAN);
  f.setFlags(kReachable);
  CHECK(f.posts[kKVTNetworkMonitoringNetworkFound] == 1);
  CHECK(f.posts[kKVTNetworkMonitoringNetworkLost] == 1);
}

TEST_CASE("the network type is disconnected until flags arrive, then follows them") {
  MonitorFixture f;
  CHECK(f.monitor->networkType() == 1);
  f.monitor->startReachabilityCheck();
  CHECK(f.monitor->networkType() == 1);
  f.scheduler->runDue();
  CHECK(f.monitor->areReachabilityFlagsAvailable());
  CHECK(f.monitor->networkType() == 2);
  CHECK(f.monitor->isServerReachable());
  f.setFlags(kReachable | kWWAN);
  CHECK(f.monitor->networkType() == 3);
  CHECK(f.monitor->networkStatus() == 2);
  // Stopping makes the flags unavailable, so the type returns to 1 although the injected flags
  // still say reachable over cellular.
  f.monitor->stopReachabilityCheck();
  CHECK(f.monitor->networkType() == 1);
}

TEST_CASE("waiting blocks run once, after the first flags or on the next main-queue turn") {
  MonitorFixture f;
  std::vector<std::string> ran;
  f.monitor->invokeWhenReachabilityFlagsAreAvailable([&] { ran.push_back("early"); });
  f.scheduler->runDue();
  CHECK(ran.empty());
  f.monitor->startReachabilityCheck();
  f.scheduler->runDue();
  CHECK(ran == std::vector<std::string>{"early"});
  // Flags are already available, yet the block must not run inside this call, only with the next
  // due work. The later flags change shows that neither block is kept for a second run.
  f.monitor->invokeWhenReachabilityFlagsAreAvailable([&] { ran.push_back("late"); });
  CHECK(ran.size() == 1);
  f.scheduler->runDue();
  f.setFlags(0);
  CHECK(ran == std::vector<std::string>{"early", "late"});
}

TEST_CASE("a new server URL restarts a running check; a URL without host starts none") {
  MonitorFixture f;
  f.monitor->startReachabilityCheck();
  f.scheduler->runDue();
  REQUIRE(f.monitor->areReachabilityFlagsAvailable());
  f.monitor->setServerURL("https://other.example.com/glm/mmap");
  CHECK(f.monitor->serverURL() == "https://other.example.com/glm/mmap");
  // Restarted: flags are unavailable until the new target reports.
  CHECK_FALSE(f.monitor->areReachabilityFlagsAvailable());
  f.scheduler->runDue();
  CHECK(f.monitor->areReachabilityFlagsAvailable());

  auto lonely = KVTNetworkMonitorImpl::initWithTaskScheduling(f.scheduler);
  lonely->setServerURL("not a url");
  // Capturing starts just before the check does, so the single expected message belongs to the
  // failed start.
  platform::oslog::ScopedCapture log;
  lonely->startReachabilityCheck();
  f.scheduler->runDue();
  CHECK_FALSE(lonely->areReachabilityFlagsAvailable());
  // No host gives no reachability target, which the monitor reports.
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("KVTNetworkMonitor: Reachability creation failed") !=
                    std::string::npos,
                log.messages());
}

}  // namespace kvt_network_monitor_test
