#include "platform/foundation/process_exit.h"

#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace platform::foundation {
namespace {

// Straight to the pipe: stdio may already be flushed and closed when the last handlers run.
void Say(const char* what) {
  (void)!::write(1, what, std::strlen(what));
}

// What the child said, without the test framework's banner, which its exit flushes last.
std::string Said(const std::string& out) {
  return out.substr(0, out.find("[doctest]"));
}

void SayWhetherExiting(const char* what) {
  Say(what);
  Say(ProcessIsExiting() && IsExitingThread() ? "+ " : "- ");
}

// Steps of every stage, registered out of order, and an exit handler registered after them all,
// as the GL driver and the TLS library register theirs on first use.
void RegisterSteps() {
  AtProcessExit(ExitStage::kSharedLibraries, [] { SayWhetherExiting("libraries"); });
  AtProcessExit(ExitStage::kDrivers, [] { SayWhetherExiting("drivers"); });
  AtProcessExit(ExitStage::kGraphics, [] { SayWhetherExiting("graphics"); });
  AtProcessExit(ExitStage::kFrames, [] { SayWhetherExiting("frames"); });
  AtProcessExit(ExitStage::kQueues, [] { SayWhetherExiting("queues1"); });
  AtProcessExit(ExitStage::kTransfers, [] { SayWhetherExiting("transfers"); });
  AtProcessExit(ExitStage::kQueues, [] { SayWhetherExiting("queues2"); });
  AtProcessExit(ExitStage::kThreads, [] { SayWhetherExiting("threads"); });
  std::atexit([] { Say("handler"); });
}

constexpr char kSteps[] =
    "frames+ threads+ queues1+ queues2+ transfers+ graphics+ drivers+ libraries+ ";

constexpr char kMainExitTest[] =
    "exiting on the main thread runs the steps by stage before every exit handler";
TEST_CASE(kMainExitTest) {
  const auto child = kvt_testing::RunInNewProcess(kMainExitTest, [] {
    RegisterSteps();
    std::exit(0);
  });
  REQUIRE(child.exited);
  CHECK(Said(child.out) == std::string(kSteps) + "handler");
  CHECK(child.err.empty());
}

// No definition of exit stands in front of the C library's: on another thread the hook runs as
// the exit handler last moved to the front, however the host linked the kit.
constexpr char kThreadExitTest[] =
    "exiting on another thread runs the steps as the exit handler last moved to the front";
TEST_CASE(kThreadExitTest) {
  const auto child = kvt_testing::RunInNewProcess(kThreadExitTest, [] {
    RegisterSteps();
    // As a thread of the kit does after a piece of work that may have brought up a library.
    MoveExitHookToFront();
    // Moved in front of "handler", not of what is registered after the move.
    std::atexit([] { Say("late "); });
    std::thread([] { std::exit(0); }).join();
  });
  REQUIRE(child.exited);
  CHECK(Said(child.out) == "late " + std::string(kSteps) + "handler");
  CHECK(child.err.empty());
}

// A host may unload the library that holds the kit at any moment, from an exit handler of its own
// too (a plugin manager that unloads its plugins as the process ends), after the main thread's
// thread-local objects are gone: the hook's registrations, made under handles of no library,
// stay in the C library's list, and the library stays loaded, so they still run its code.
constexpr char kUnloadTest[] =
    "the hook of a library unloaded by an exit handler still runs its steps";
TEST_CASE(kUnloadTest) {
  const auto child = kvt_testing::RunInNewProcess(kUnloadTest, [] {
    static void* library = dlopen(KVT_PROCESS_EXIT_TEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto* start =
        library == nullptr
            ? nullptr
            : reinterpret_cast<void (*)()>(dlsym(library, "kvt_process_exit_test_library_start"));
    if (start == nullptr) {
      Say(dlerror());
      std::_Exit(3);
    }
    start();
    std::atexit([] {
      dlclose(library);
      Say("unloaded ");
    });
    std::exit(0);
  });
  REQUIRE_MESSAGE(child.exited, "signal " << child.signal << ", said " << Said(child.out));
  CHECK(child.exit_code == 0);
  CHECK(Said(child.out) == "unloaded library step ");
  CHECK(child.err.empty());
}

// A kit thread moves the hook after each piece of its work, or pushes it and moves it every so
// often; an exit on another thread may come in the middle of a move, when the moving
// registration (and what was pushed on it) is dropped and not yet made again. The steps still
// run before every handler registered ahead of the last settled move.
void MoveForEver() {
  for (;;) MoveExitHookToFront();
}
void PushAndMoveForEver() {
  for (;;) {
    for (int i = 0; i < 20; ++i) PushExitHookToFront();
    MoveExitHookToFront();
  }
}

// Exits on another thread, 40 times, while `work` moves the hook on a thread of its own; checks
// each exit ran the steps before the handlers. `test_case` is the caller's.
void CheckExitsDuringMoves(const char* test_case, void (*work)()) {
  constexpr int kRuns = 40;
  int bad = 0;
  std::string example;
  for (int run = 0; run < kRuns; ++run) {
    const auto child = kvt_testing::RunInNewProcess(test_case, [work] {
      RegisterSteps();
      // As a step does that has just brought up a library registering handlers ("handler").
      MoveExitHookAndGuardToFront();
      std::thread(work).detach();
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::exit(0);
      }).join();
    });
    REQUIRE_MESSAGE(child.exited, "signal " << child.signal << ", timed out " << child.timed_out
                                            << ", said " << Said(child.out) << child.err);
    if (Said(child.out) != std::string(kSteps) + "handler") {
      ++bad;
      example = Said(child.out);
    }
  }
  CHECK_MESSAGE(bad == 0, bad << " of " << kRuns << " exits ran out of order, e.g.: " << example);
}

constexpr char kExitDuringMoveTest[] =
    "an exit in the middle of a move of the hook still runs the steps first";
TEST_CASE(kExitDuringMoveTest) {
  CheckExitsDuringMoves(kExitDuringMoveTest, &MoveForEver);
}

// A move drops what was pushed with the registration it stands on, newest first, and makes the
// new one as it drops the oldest: the moment without a registration spans the drops.
constexpr char kExitDuringPushesTest[] =
    "an exit in the middle of pushes and moves of the hook still runs the steps first";
TEST_CASE(kExitDuringPushesTest) {
  CheckExitsDuringMoves(kExitDuringPushesTest, &PushAndMoveForEver);
}

// A push stands in front of the handlers registered before it, as a move does, and the
// registrations it leaves run the steps once.
constexpr char kPushTest[] =
    "a push puts the hook in front of the handlers registered since the last move";
TEST_CASE(kPushTest) {
  const auto child = kvt_testing::RunInNewProcess(kPushTest, [] {
    RegisterSteps();
    std::atexit([] { Say("first "); });
    PushExitHookToFront();
    std::atexit([] { Say("second "); });
    PushExitHookToFront();
    std::atexit([] { Say("late "); });
    std::thread([] { std::exit(0); }).join();
  });
  REQUIRE(child.exited);
  CHECK(Said(child.out) == "late " + std::string(kSteps) + "second first handler");
  CHECK(child.err.empty());
}

// A process forked while a kit thread moves the hook has only the forking thread; its exit still
// ends.
constexpr char kForkDuringMoveTest[] =
    "a child forked while the hook moves ends when it exits";
TEST_CASE(kForkDuringMoveTest) {
  const auto child = kvt_testing::RunInNewProcess(
      kForkDuringMoveTest,
      [] {
        RegisterSteps();
        std::thread([] {
          for (;;) MoveExitHookToFront();
        }).detach();
        // A fork of a sanitized process costs it far more: fewer there.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
        constexpr int kForks = 20;
#else
        constexpr int kForks = 200;
#endif
#else
        constexpr int kForks = 200;
#endif
        for (int i = 0; i < kForks; ++i) {
          const pid_t pid = ::fork();
          if (pid == 0) std::exit(0);
          int status = 0;
          if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) std::_Exit(3);
        }
        std::_Exit(0);
      },
      60);
  CHECK_FALSE(child.timed_out);
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
}

TEST_CASE("a step registered once the process is exiting never runs") {
  const auto child = kvt_testing::RunInNewProcess(
      "a step registered once the process is exiting never runs", [] {
        AtProcessExit(ExitStage::kQueues, [] {
          Say("first ");
          AtProcessExit(ExitStage::kGraphics, [] { Say("late"); });
        });
        std::exit(0);
      });
  REQUIRE(child.exited);
  CHECK(Said(child.out) == "first ");
}

}  // namespace
}  // namespace platform::foundation
