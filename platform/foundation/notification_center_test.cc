#include "platform/foundation/notification_center.h"

#include <doctest/doctest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace platform::foundation {
namespace {

TEST_CASE("observers receive matching notifications in registration order") {
  NotificationCenter center;
  auto sender = std::make_shared<int>(1);
  auto other = std::make_shared<int>(2);
  std::vector<std::string> calls;
  center.addObserver("changed", nullptr, [&](const Notification& n) {
    calls.push_back("any:" + *n.userInfo.at("key").getIf<std::string>());
  });
  center.addObserver("changed", sender.get(), [&](const Notification& n) {
    CHECK(n.object == sender);
    calls.push_back("sender");
  });
  center.addObserver("other", nullptr, [&](const Notification&) { calls.push_back("other"); });

  center.postNotification("changed", sender, {{"key", "a"}});
  center.postNotification("changed", other, {{"key", "b"}});
  center.postNotification("unobserved");
  CHECK(calls == std::vector<std::string>{"any:a", "sender", "any:b"});
}

TEST_CASE("a removed observer is not called again, even when removed during a post") {
  NotificationCenter center;
  int first = 0;
  int second = 0;
  NotificationCenter::Token second_token;
  const auto first_token = center.addObserver("n", nullptr, [&](const Notification&) {
    ++first;
    center.removeObserver(second_token);
  });
  second_token = center.addObserver("n", nullptr, [&](const Notification&) { ++second; });
  center.postNotification("n");
  CHECK(first == 1);
  CHECK(second == 0);
  center.removeObserver(first_token);
  center.removeObserver(first_token);  // unknown by now: ignored
  center.removeObserver(NotificationCenter::Token());
  center.postNotification("n");
  CHECK(first == 1);
}

TEST_CASE("observers may post and register from inside a notification") {
  NotificationCenter center;
  std::vector<std::string> calls;
  center.addObserver("outer", nullptr, [&](const Notification&) {
    calls.push_back("outer");
    center.addObserver("inner", nullptr, [&](const Notification&) { calls.push_back("inner"); });
    center.postNotification("inner");
  });
  center.postNotification("outer");
  CHECK(calls == std::vector<std::string>{"outer", "inner"});
}

TEST_CASE("posting, adding and removing from several threads at once is safe") {
  NotificationCenter center;
  std::atomic<int> delivered{0};
  const auto stable =
      center.addObserver("tick", nullptr, [&](const Notification&) { delivered++; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        const auto token = center.addObserver("tick", nullptr, [](const Notification&) {});
        center.postNotification("tick");
        center.removeObserver(token);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  CHECK(delivered == 2000);
  center.removeObserver(stable);
}

TEST_CASE("the default centre is one shared object") {
  CHECK(NotificationCenter::defaultCenter() == NotificationCenter::defaultCenter());
}

}  // namespace
}  // namespace platform::foundation
