/*
 * Checks the flag rules and the reporting of changes without depending on the machine's network.
 * Interface lists are passed in directly, loopback hosts are answered without reading interfaces,
 * and the scheduling test injects flags and runs the main run loop by hand.
 */
#include "platform/foundation/run_loop.h"
#include "platform/systemconfiguration/reachability.h"

#include <doctest/doctest.h>
#include <netinet/in.h>

#include <vector>

namespace kvt_reachability_test {

using platform::sysinfo::NetworkInterface;
namespace sc = platform::systemconfiguration;

TEST_CASE("interfaces give reachability, and cellular only when every route is cellular") {
  // The two booleans are `up` and then `loopback`.
  const NetworkInterface lo{"lo", NetworkInterface::Family::kIPv4, "127.0.0.1", true, true};
  const NetworkInterface eth{"eth0", NetworkInterface::Family::kIPv4, "10.0.0.2", true, false};
  const NetworkInterface ethDown{"eth0", NetworkInterface::Family::kIPv4, "10.0.0.2", false, false};
  const NetworkInterface wwan{"wwan0", NetworkInterface::Family::kIPv6, "2001:db8::1", true, false};
  const NetworkInterface link{"eth1", NetworkInterface::Family::kOther, "", true, false};
  struct Case {
    const char* what;
    std::vector<NetworkInterface> interfaces;
    uint32_t flags;
  };
  // Each row giving 0 adds an interface that is skipped for a different reason. The last row puts
  // cellular first, so the ethernet interface after it must clear the cellular result.
  const Case cases[] = {
      {"nothing", {}, 0},
      {"loopback only", {lo}, 0},
      {"a link without address", {lo, link}, 0},
      {"an interface that is down", {lo, ethDown}, 0},
      {"ethernet", {lo, eth}, sc::kReachabilityFlagReachable},
      {"cellular", {lo, wwan}, sc::kReachabilityFlagReachable | sc::kReachabilityFlagIsWWAN},
      {"cellular beside ethernet", {wwan, eth}, sc::kReachabilityFlagReachable},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(sc::ReachabilityFlagsForInterfaces(c.interfaces) == c.flags);
  }
}

TEST_CASE("loopback hosts are reachable whatever the interfaces") {
  for (const char* host : {"localhost", "127.0.0.1", "127.8.9.10", "::1"}) {
    CAPTURE(host);
    auto target = sc::Reachability::createWithName(host);
    REQUIRE(target != nullptr);
    uint32_t flags = 0;
    REQUIRE(target->getFlags(&flags));
    CHECK((flags & sc::kReachabilityFlagReachable) != 0);
  }
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto byAddress = sc::Reachability::createWithAddress(reinterpret_cast<sockaddr*>(&v4), sizeof v4);
  REQUIRE(byAddress != nullptr);
  uint32_t flags = 0;
  REQUIRE(byAddress->getFlags(&flags));
  CHECK((flags & sc::kReachabilityFlagReachable) != 0);
  // Only complete IPv4 and IPv6 addresses name a target.
  CHECK(sc::Reachability::createWithAddress(reinterpret_cast<sockaddr*>(&v4), sizeof v4 - 1) ==
        nullptr);
  CHECK(sc::Reachability::createWithName("") == nullptr);
}

TEST_CASE("a scheduled target reports its flags, then each change once, until unscheduled") {
  // Injected before scheduling, so that the first report is known and real interface changes
  // cannot alter the sequence.
  sc::SetInjectedReachabilityFlags(sc::kReachabilityFlagReachable);
  auto target = sc::Reachability::createWithName("maps.example.com");
  std::vector<uint32_t> seen;
  target->setCallback([&](uint32_t flags) { seen.push_back(flags); });
  auto loop = platform::foundation::RunLoop::main();
  // Queued reports run here, on the test's own thread, so `seen` needs no lock and changes only
  // during a pump.
  auto pump = [&] {
    while (loop->runOnce(platform::foundation::Clock::now())) {
    }
  };
  REQUIRE(target->scheduleWithRunLoop(loop));
  CHECK_FALSE(target->scheduleWithRunLoop(loop));
  pump();
  CHECK(seen == std::vector<uint32_t>{sc::kReachabilityFlagReachable});

  sc::SetInjectedReachabilityFlags(0);
  // Equal to the flags just queued, so it adds no report although the loop has not run in between.
  sc::SetInjectedReachabilityFlags(0);
  sc::SetInjectedReachabilityFlags(sc::kReachabilityFlagReachable | sc::kReachabilityFlagIsWWAN);
  pump();
  CHECK(seen ==
        std::vector<uint32_t>{sc::kReachabilityFlagReachable, 0,
                              sc::kReachabilityFlagReachable | sc::kReachabilityFlagIsWWAN});

  // A change queued before unscheduling is dropped with it.
  sc::SetInjectedReachabilityFlags(0);
  target->unscheduleFromRunLoop();
  pump();
  // The fourth report was queued, but unscheduling moved the generation on, so its block returned
  // without calling the callback.
  CHECK(seen.size() == 3);
  // The injected flags are process-wide and would otherwise carry over into later tests.
  sc::SetInjectedReachabilityFlags(std::nullopt);
}

}  // namespace kvt_reachability_test
