#include "corelib/debugging/stacktrace.h"
#include "corelib/debugging/symbolize.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// The call chains below must keep one frame per function.
#define KVT_TEST_FRAME __attribute__((noinline, disable_tail_calls))

// Replaces the weak default for this test program; off unless a test switches it on.
namespace {
bool fix_up_on = false;
struct FixUpCall {
  bool called = false;
  bool had_frames = false;
  bool had_sizes = false;
  size_t capacity = 0;
  size_t depth = 0;
  int first_size = 0;
} fix_up_call;
}  // namespace

namespace KVTx_corex::internal_stacktrace {
bool ShouldFixUpStack() {
  return fix_up_on;
}
void FixUpStack(void** pcs, uintptr_t* frames, int* sizes, size_t capacity, size_t& depth) {
  fix_up_call = {true,
                 frames != nullptr,
                 sizes != nullptr,
                 capacity,
                 depth,
                 sizes != nullptr && depth > 0 ? sizes[0] : 0};
  depth = depth > 0 ? 1 : 0;  // keeps only the innermost frame
}
}  // namespace KVTx_corex::internal_stacktrace

namespace KVTx_corex {
namespace {

std::string NameOf(void* pc) {
  char name[1024];
  // Return addresses point just past their call instruction.
  if (!Symbolize(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pc) - 1), name,
                 sizeof(name))) {
    return "?";
  }
  return name;
}

bool NameContains(void* pc, const char* part) {
  return NameOf(pc).find(part) != std::string::npos;
}

struct Capture {
  void* pcs[256];
  uintptr_t frames[256];
  int sizes[256];
  int depth;
  int skip;
  int count = 0;
  int dropped = -1;
  bool with_frames = false;
};

KVT_TEST_FRAME void CaptureInChainLevel3(Capture* c) {
  if (c->with_frames) {
    c->count = internal_stacktrace::GetStackFramesWithContext(c->pcs, c->frames, c->sizes, c->depth,
                                                              c->skip, nullptr, &c->dropped);
  } else {
    c->count = GetStackTraceWithContext(c->pcs, c->depth, c->skip, nullptr, &c->dropped);
  }
  asm volatile("" ::: "memory");
}
KVT_TEST_FRAME void CaptureInChainLevel2(Capture* c) {
  CaptureInChainLevel3(c);
  asm volatile("" ::: "memory");
}
KVT_TEST_FRAME void CaptureInChainLevel1(Capture* c) {
  CaptureInChainLevel2(c);
  asm volatile("" ::: "memory");
}

KVT_TEST_FRAME void Recurse(int levels, Capture* c) {
  if (levels > 0) {
    Recurse(levels - 1, c);
  } else {
    CaptureInChainLevel1(c);
  }
  asm volatile("" ::: "memory");
}

TEST_CASE("captures the calling chain innermost first, after the skipped frames") {
  for (const bool with_frames : {false, true}) {
    CAPTURE(with_frames);
    Capture c;
    c.depth = 10;
    c.skip = 0;
    c.with_frames = with_frames;
    CaptureInChainLevel1(&c);
    REQUIRE(c.count >= 3);
    CHECK(NameContains(c.pcs[0], "CaptureInChainLevel3"));
    CHECK(NameContains(c.pcs[1], "CaptureInChainLevel2"));
    CHECK(NameContains(c.pcs[2], "CaptureInChainLevel1"));

    c.skip = 2;
    CaptureInChainLevel1(&c);
    REQUIRE(c.count >= 1);
    CHECK(NameContains(c.pcs[0], "CaptureInChainLevel1"));
  }
}

TEST_CASE("the depth limit bounds the capture and the skip count can exceed the stack") {
  for (const bool with_frames : {false, true}) {
    CAPTURE(with_frames);
    Capture c;
    c.with_frames = with_frames;
    c.skip = 0;
    c.depth = 2;
    CaptureInChainLevel1(&c);
    CHECK(c.count == 2);
    c.depth = 0;
    CaptureInChainLevel1(&c);
    CHECK(c.count == 0);
    c.depth = 10;
    c.skip = 100000;
    CaptureInChainLevel1(&c);
    CHECK(c.count == 0);
  }
  void* pcs[4];
  CHECK(GetStackTrace(pcs, 4, 0) == 4);
  CHECK(internal_stacktrace::GetStackFrames(pcs, nullptr, nullptr, 4, 0) == 4);
}

TEST_CASE("only the frame-size walker counts dropped frames") {
  Capture c;
  c.skip = 0;
  c.depth = 2;
  Recurse(20, &c);
  CHECK(c.dropped == 0);

  c.with_frames = true;
  Recurse(20, &c);
  // Past the limit at least the rest of the chain: Level1 and the recursion.
  CHECK(c.count == 2);
  CHECK(c.dropped >= 22);
  CHECK(c.dropped <= 201);

  c.depth = 0;
  Recurse(1, &c);
  CHECK(c.count == 0);
  CHECK(c.dropped >= 1);

  // Far deeper than the count goes: the count stops at 201.
  c.depth = 5;
  Recurse(400, &c);
  CHECK(c.dropped == 201);

  // A walk that reaches the bottom of the stack drops nothing.
  c.depth = 256;
  Recurse(5, &c);
  CHECK(c.count < 256);
  CHECK(c.dropped == 0);
}

TEST_CASE("frame sizes follow the stack pointers of the walk") {
  Capture c;
  c.skip = 0;
  c.depth = 256;
  c.with_frames = true;
  Recurse(10, &c);
  REQUIRE(c.count > 10);
  for (int i = 0; i + 1 < c.count; ++i) {
    CAPTURE(i);
    CHECK(c.frames[i] != 0);
    CHECK(c.sizes[i] > 0);
    // Sizes are the distance to the next outer frame.
    if (i + 2 < c.count) {
      CHECK(c.frames[i + 1] - c.frames[i] == static_cast<uintptr_t>(c.sizes[i]));
    }
  }
  // The outermost frame has no outer frame to measure against.
  CHECK(c.frames[c.count - 1] == 0);
  CHECK(c.sizes[c.count - 1] == 0);

  // The built-in walkers behind a custom unwinder: sizes only when asked for.
  int sizes[3] = {0, 0, 0};
  void* pcs[3];
  CHECK(DefaultStackUnwinder(pcs, nullptr, 3, 0, nullptr, nullptr) == 3);
  CHECK(DefaultStackUnwinder(pcs, sizes, 3, 0, nullptr, nullptr) == 3);
  CHECK(sizes[0] > 0);
}

int FakeUnwinder(void** pcs, int* sizes, int max_depth, int skip_count, const void*,
                 int* min_dropped_frames) {
  int n = 0;
  for (; n < 3 && n < max_depth; ++n) {
    pcs[n] = reinterpret_cast<void*>(static_cast<uintptr_t>(0x1000 * (n + 1) + skip_count));
    if (sizes != nullptr) sizes[n] = 16;
  }
  if (min_dropped_frames != nullptr) *min_dropped_frames = 7;
  return n;
}

TEST_CASE("a custom unwinder replaces the walkers until it is removed") {
  SetStackUnwinder(FakeUnwinder);
  void* pcs[8];
  uintptr_t frames[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  int sizes[8] = {};
  int dropped = 0;
  const int n =
      internal_stacktrace::GetStackFramesWithContext(pcs, frames, sizes, 8, 2, nullptr, &dropped);
  SetStackUnwinder(nullptr);
  REQUIRE(n == 3);
  // The front end's own frame is added to the skip count.
  CHECK(pcs[0] == reinterpret_cast<void*>(0x1000 + 3));
  CHECK(frames[0] == 0);
  CHECK(frames[2] == 0);
  CHECK(frames[3] == 1);
  CHECK(sizes[1] == 16);
  CHECK(dropped == 7);

  Capture c;
  c.skip = 0;
  c.depth = 10;
  CaptureInChainLevel1(&c);
  CHECK(NameContains(c.pcs[0], "CaptureInChainLevel3"));
}

TEST_CASE("the fix-up hook sees frames and sizes and may shorten the stack") {
  for (const int depth : {16, 200}) {
    CAPTURE(depth);
    std::vector<void*> pcs(static_cast<size_t>(depth));
    fix_up_on = true;
    fix_up_call = {};
    const int n = GetStackTrace(pcs.data(), depth, 0);
    fix_up_on = false;
    CHECK(n == 1);
    CHECK(fix_up_call.called);
    CHECK(fix_up_call.had_frames);
    CHECK(fix_up_call.had_sizes);
    CHECK(fix_up_call.capacity == static_cast<size_t>(depth));
    CHECK(fix_up_call.first_size > 0);  // measured by the frame-size walker
  }
}

// Under ThreadSanitizer the runtime catches signals itself and runs the program's handlers
// later from its own code, which keeps no frame records: a handler's walk ends there, before
// any signal frame.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KVT_HANDLERS_RUN_FROM_SANITIZER 1
#endif
#endif
#ifdef KVT_HANDLERS_RUN_FROM_SANITIZER
constexpr bool kHandlerWalksReachInterruptedCode = false;
#else
constexpr bool kHandlerWalksReachInterruptedCode = true;
#endif

Capture signal_capture;
std::atomic<bool> signal_captured{false};
std::atomic<bool> spinning{false};

// Only the first signal counts: the sender may send again before it sees the capture, and a
// later signal can interrupt code other than the spinner (the join, a library call).
void CapturingHandler(int) {
  if (signal_captured.load()) return;
  signal_capture.count = GetStackTrace(signal_capture.pcs, 64, 0);
  signal_captured = true;
}

// The local on the stack keeps the frame set up while the loop runs (the walk passes through
// frame records, and the compiler may set a frame up only after a loop that needs none).
KVT_TEST_FRAME void SpinUntilCaptured() {
  volatile int spins = 0;
  spinning = true;
  while (!signal_captured.load()) spins = spins + 1;
}

TEST_CASE("captures across a signal frame, down to the interrupted code") {
  struct sigaction action = {};
  action.sa_handler = CapturingHandler;
  struct sigaction previous;
  REQUIRE(sigaction(SIGUSR1, &action, &previous) == 0);
  const pthread_t target = pthread_self();
  std::thread sender([target] {
    while (!spinning) std::this_thread::yield();
    while (!signal_captured) {
      pthread_kill(target, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  SpinUntilCaptured();
  sender.join();
  sigaction(SIGUSR1, &previous, nullptr);

  REQUIRE(signal_capture.count >= 1);
  CHECK(NameContains(signal_capture.pcs[0], "CapturingHandler"));
  if (!kHandlerWalksReachInterruptedCode) return;
  REQUIRE(signal_capture.count >= 4);
  // Then the signal return trampoline, the interrupted instruction and its callers.
  int spinner = -1;
  int test = -1;
  for (int i = 2; i < signal_capture.count; ++i) {
    if (spinner < 0 && NameContains(signal_capture.pcs[i], "SpinUntilCaptured")) spinner = i;
    if (test < 0 && NameContains(signal_capture.pcs[i], "DOCTEST_ANON_FUNC")) test = i;
  }
  CHECK(spinner == 2);
  CHECK(test == 3);
}

// Captures interrupted by captures: a signal handler that takes a stack trace, sent again and
// again to a thread that takes stack traces itself.
std::atomic<int> handled{0};
std::atomic<int> handler_captures_wrong{0};
std::atomic<int> handler_captures_reaching_loop{0};
std::atomic<uintptr_t> loop_return_address{0};

bool WithinFunction(void* pc, void (*function)(), uintptr_t size) {
  const auto start = reinterpret_cast<uintptr_t>(function);
  const auto address = reinterpret_cast<uintptr_t>(pc);
  return address > start && address - start < size;
}

KVT_TEST_FRAME void InterruptingHandler(int) {
  void* pcs[64];
  const int n = GetStackTrace(pcs, 64, 0);
  // The handler, the signal return trampoline, then the interrupted code and its callers.
  if (n < (kHandlerWalksReachInterruptedCode ? 3 : 2) ||
      !WithinFunction(pcs[0], reinterpret_cast<void (*)()>(&InterruptingHandler), 512) ||
      pcs[1] != __builtin_return_address(0)) {
    ++handler_captures_wrong;
  }
  for (int i = 2; i < n; ++i) {
    if (reinterpret_cast<uintptr_t>(pcs[i]) == loop_return_address.load()) {
      ++handler_captures_reaching_loop;
      break;
    }
  }
  ++handled;
}

struct ChainCapture {
  void* pcs[32];
  uintptr_t frames[32];
  int sizes[32];
  int count;
  void* expected[3];  // the return addresses into Level2, Level1 and the loop
};

KVT_TEST_FRAME void InterruptedLevel3(ChainCapture* c, bool with_frames) {
  c->expected[0] = __builtin_return_address(0);
  c->count = with_frames ? internal_stacktrace::GetStackFrames(c->pcs, c->frames, c->sizes, 32, 0)
                         : GetStackTrace(c->pcs, 32, 0);
  asm volatile("" ::: "memory");
}
KVT_TEST_FRAME void InterruptedLevel2(ChainCapture* c, bool with_frames) {
  c->expected[1] = __builtin_return_address(0);
  InterruptedLevel3(c, with_frames);
  asm volatile("" ::: "memory");
}
KVT_TEST_FRAME void InterruptedLevel1(ChainCapture* c, bool with_frames) {
  c->expected[2] = __builtin_return_address(0);
  loop_return_address = reinterpret_cast<uintptr_t>(c->expected[2]);
  InterruptedLevel2(c, with_frames);
  asm volatile("" ::: "memory");
}

TEST_CASE("captures interrupted by a capturing signal handler on the same thread stay right") {
  struct sigaction action = {};
  action.sa_handler = InterruptingHandler;
  action.sa_flags = SA_RESTART;
  struct sigaction previous;
  REQUIRE(sigaction(SIGUSR2, &action, &previous) == 0);

  const pthread_t target = pthread_self();
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    while (!stop) {
      pthread_kill(target, SIGUSR2);
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  });
  int wrong = 0;
  int rounds = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((handled < 3000 || rounds < 3000) && std::chrono::steady_clock::now() < deadline) {
    ChainCapture c;
    const bool with_frames = rounds % 2 == 1;
    InterruptedLevel1(&c, with_frames);
    ++rounds;
    if (c.count < 4 ||
        !WithinFunction(c.pcs[0], reinterpret_cast<void (*)()>(&InterruptedLevel3), 512) ||
        c.pcs[1] != c.expected[0] || c.pcs[2] != c.expected[1] || c.pcs[3] != c.expected[2]) {
      ++wrong;
    }
    if (with_frames && c.count >= 4 && (c.sizes[0] <= 0 || c.sizes[1] <= 0)) ++wrong;
  }
  stop = true;
  sender.join();
  sigaction(SIGUSR2, &previous, nullptr);

  CHECK(wrong == 0);
  CHECK(handled >= 1000);
  CHECK(handler_captures_wrong == 0);
  // Interruptions land in frames of this test's code almost always, so the handler's walk
  // reaches the loop from most of them.
  if (kHandlerWalksReachInterruptedCode) CHECK(handler_captures_reaching_loop > handled / 2);
}

TEST_CASE("stack traces work here") {
  CHECK(debugging_internal::StackTraceWorksForTest());
}

}  // namespace
}  // namespace KVTx_corex
