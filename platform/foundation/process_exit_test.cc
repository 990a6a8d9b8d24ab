#include "platform/foundation/process_exit.h"

#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <unistd.h>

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
  AtProcessExit(ExitStage::kGraphics, [] { SayWhetherExiting("graphics"); });
  AtProcessExit(ExitStage::kFrames, [] { SayWhetherExiting("frames"); });
  AtProcessExit(ExitStage::kQueues, [] { SayWhetherExiting("queues1"); });
  AtProcessExit(ExitStage::kTransfers, [] { SayWhetherExiting("transfers"); });
  AtProcessExit(ExitStage::kQueues, [] { SayWhetherExiting("queues2"); });
  AtProcessExit(ExitStage::kThreads, [] { SayWhetherExiting("threads"); });
  std::atexit([] { Say("handler"); });
}

constexpr char kSteps[] = "frames+ threads+ queues1+ queues2+ transfers+ graphics+ ";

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

constexpr char kThreadExitTest[] =
    "exiting on another thread runs the steps there before every exit handler";
TEST_CASE(kThreadExitTest) {
  const auto child = kvt_testing::RunInNewProcess(kThreadExitTest, [] {
    RegisterSteps();
    std::thread([] { std::exit(0); }).join();
  });
  REQUIRE(child.exited);
  CHECK(Said(child.out) == std::string(kSteps) + "handler");
  CHECK(child.err.empty());
}

}  // namespace
}  // namespace platform::foundation

// The C library's own exit, as a call from a library the wrap does not reach gets it.
extern "C" [[noreturn]] void __real_exit(int status);

namespace platform::foundation {
namespace {

constexpr char kUnwrappedExitTest[] =
    "an exit the wrap does not reach runs the steps as the handler registered with the first";
TEST_CASE(kUnwrappedExitTest) {
  const auto child = kvt_testing::RunInNewProcess(kUnwrappedExitTest, [] {
    RegisterSteps();
    std::thread([] { __real_exit(0); }).join();
  });
  REQUIRE(child.exited);
  CHECK(Said(child.out) == "handler" + std::string(kSteps));
  CHECK(child.err.empty());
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
