/*
 * Checks run order, fatal misuse and the waiting between threads of the initialiser registry.
 * Registrations last as long as the process, so the initialisers are static and each case uses
 * type names of its own. The ordering and failure cases go through the subprocess helpers; the
 * threading case runs in the test process.
 */
#include "base/orbano_initializer.h"
#include "corelib/synchronization/notification.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

namespace {

using KVTx_base::internal::LiteralTag;

// Takes the registry's lock, so calling it from a routine also shows that routines run without
// that lock.
void PrintRunning() {
  std::set<KVTx_corex::string_view> running;
  OrbanoInitializerGetModuleRunning(&running);
  for (const KVTx_corex::string_view name : running) std::cout << "[" << name << "]";
}

TEST_CASE("initialisers run once each, in name order, dependencies first") {
  const auto child = kvt_testing::RunInChild([] {
    KVTx_OrbanoInitializer::RunInitializers(LiteralTag(), "module");  // none yet
    // The dependency is declared before either initialiser exists.
    static KVTx_OrbanoInitializer::DependencyRegisterer b_needs_c(LiteralTag(), "module", "b",
                                                                  nullptr, {"c", nullptr});
    static KVTx_OrbanoInitializer c(LiteralTag(), "module", "c", [] {
      std::cout << "c";
      PrintRunning();
      std::cout << " ";
    });
    static KVTx_OrbanoInitializer a(LiteralTag(), "module", "a", [] { std::cout << "a "; });
    static KVTx_OrbanoInitializer b(LiteralTag(), "module", "b", [] { std::cout << "b "; });
    // A module run must leave this one alone; it prints when required at the end.
    static KVTx_OrbanoInitializer other(LiteralTag(), "other", "x", [] { std::cout << "x "; });
    KVTx_OrbanoInitializer::RunInitializers(LiteralTag(), "module");
    // This run and the Require after it must print nothing, as all the routines are done.
    KVTx_OrbanoInitializer::RunInitializers(LiteralTag(), "module");
    c.Require();
    PrintRunning();
    std::cout << "| ";
    other.Require();
  });
  CHECK(child.exited);
  // The order is a, then b, whose dependency c goes first. While c runs the list holds c alone,
  // because b's own routine has not started. Nothing stands before the bar, since no module is
  // running by then.
  CHECK(child.out == "a c[c] b | x ");
}

TEST_CASE("a dependency cycle, or one never constructed, is fatal") {
  KVT_CHECK_DEATH(
      {
        static KVTx_OrbanoInitializer x(LiteralTag(), "cycle", "x", [] {});
        static KVTx_OrbanoInitializer y(LiteralTag(), "cycle", "y", [] {});
        static KVTx_OrbanoInitializer::DependencyRegisterer x_needs_y(LiteralTag(), "cycle", "x",
                                                                      &x, {"y", &y});
        static KVTx_OrbanoInitializer::DependencyRegisterer y_needs_x(LiteralTag(), "cycle", "y",
                                                                      &y, {"x", &x});
        KVTx_OrbanoInitializer::RunInitializers(LiteralTag(), "cycle");
      },
      "Check failed: !init->is_active_ : Cycle involving initializer 'x'of type cycle");
  // The name "later" has an entry from the dependency but no object behind it, so the run fails on
  // reaching it.
  KVT_CHECK_DEATH(
      {
        static KVTx_OrbanoInitializer early(LiteralTag(), "late", "early", [] {});
        static KVTx_OrbanoInitializer::DependencyRegisterer needs_late(
            LiteralTag(), "late", "early", &early, {"later", nullptr});
        early.Require();
      },
      ": Wow! We've managed to attempt to run initializer 'later' of type late before it has "
      "been registered via its global OrbanoInitializer object constructor execution.");
}

TEST_CASE("a second thread running the same type waits for the first") {
  // Static because the routine is a plain function pointer, and its lambda can capture nothing.
  static KVTx_corex::Notification started, release;
  static std::atomic<int> runs{0};
  static KVTx_OrbanoInitializer slow(LiteralTag(), "threads", "slow", [] {
    ++runs;
    started.Notify();
    release.WaitForNotification();
  });
  std::thread first([] { KVTx_OrbanoInitializer::RunInitializers(LiteralTag(), "threads"); });
  // Ensures that the first thread is inside the routine, and so holds the type, before the second
  // thread starts.
  started.WaitForNotification();
  std::atomic<bool> second_done{false};
  std::thread second([&] {
    KVTx_OrbanoInitializer::RunInitializers(LiteralTag(), "threads");
    second_done = true;
  });
  // Gives the second thread time to return too early. A slow machine can hide such an error here
  // but cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  CHECK_FALSE(second_done);
  release.Notify();
  first.join();
  second.join();
  CHECK(runs == 1);
}

}  // namespace
