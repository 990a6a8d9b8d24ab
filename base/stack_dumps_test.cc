/*
 * Checks stack dumps by looking for symbol names, counting frame lines and comparing whole lines.
 * Helpers that must show up in a trace are kept out of line and do something after their call, so
 * that their frames are really on the stack. Cases that change a flag, the unwinder or the debug
 * hook do so in a child process, and the parent compares what the child printed.
 */
#include "base/stack_dumps.h"
#include "corelib/debugging/stacktrace.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/log/globals.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace KVTx_base {
namespace {

// Lines of one frame each: "    @ ", the address right-aligned in 18 columns, then more.
int CountFrameLines(const std::string& dump) {
  int lines = 0;
  size_t start = 0;
  // A last line without a newline counts too: end becomes the size and start then passes it, which
  // ends the loop.
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    const std::string line = dump.substr(start, end - start);
    // The test for 0x leaves out the closing line about further frames, which begins with the same
    // prefix but shows no address.
    if (line.starts_with("    @ ") && line.find("0x") != std::string::npos) ++lines;
    start = end + 1;
  }
  return lines;
}

KVTX_ATTRIBUTE_NOINLINE std::string TraceFromNamedHelper() {
  std::string trace = CurrentStackTrace();
  // Leaves something to do after the call, so it cannot become a jump that would take this frame,
  // and its name, off the stack.
  __asm__ __volatile__("" ::: "memory");
  return trace;
}

KVTX_ATTRIBUTE_NOINLINE SavedStackTrace SaveFromNamedHelper() {
  SavedStackTrace saved = SavedStackTrace::CreateCurrent(0);
  __asm__ __volatile__("" ::: "memory");
  return saved;
}

// Recurses `depth` frames deep, then dumps the stack, as a signal handler would or plainly.
KVTX_ATTRIBUTE_NOINLINE int DumpAtDepth(int depth, bool as_signal_handler, std::string* out) {
  if (depth > 0) {
    int frames = DumpAtDepth(depth - 1, as_signal_handler, out);
    // Keeps the recursion from being turned into a loop.
    __asm__ __volatile__("" : "+r"(frames));
    return frames + 1;
  }
  if (as_signal_handler) {
    DumpPCAndStackTraceForSignalHandler(nullptr, &DebugWriteToString, out);
  } else {
    DumpStackTrace(0, &DebugWriteToString, out);
  }
  return 0;
}

TEST_CASE("the current stack trace starts with its heading and names its callers") {
  const std::string trace = TraceFromNamedHelper();
  CHECK(trace.starts_with("Stack trace:\n    @ "));
  CHECK(trace.find("TraceFromNamedHelper") != std::string::npos);
  CHECK(trace.find("CurrentStackTrace") == std::string::npos);

  // No frame to read: the heading alone.
  const auto child = kvt_testing::RunInChild([] {
    // Reports 0 frames whatever the stack, so only the heading can come out.
    KVTx_corex::SetStackUnwinder(
        [](void**, int*, int, int, const void*, int*) -> int { return 0; });
    std::fputs(CurrentStackTrace().c_str(), stdout);
  });
  CHECK(child.exited);
  CHECK(child.out == "Stack trace:\n");
}

TEST_CASE("writers append to strings, streams, files and standard error") {
  std::string s = "a";
  DebugWriteToString("b\n", &s);
  CHECK(s == "ab\n");
  std::ostringstream stream;
  DebugWriteToStream("line\n", &stream);
  CHECK(stream.str() == "line\n");
  FILE* file = std::tmpfile();
  REQUIRE(file != nullptr);
  DebugWriteToFile("in file\n", file);
  // A stream opened for update needs a repositioning call between writing and reading, and the
  // read has to start at the beginning.
  std::rewind(file);
  char buf[32] = {};
  CHECK(std::fgets(buf, sizeof(buf), file) == buf);
  CHECK(std::string(buf) == "in file\n");
  std::fclose(file);
  const auto child = kvt_testing::RunInChild([] { DebugWriteToStderr("to stderr\n", nullptr); });
  CHECK(child.err == "to stderr\n");
}

TEST_CASE("program counters print with their symbol, or plainly when symbolising is off") {
  // One byte past the entry point, because the lookup tries pc - 1 first: that lands on the
  // function's first byte.
  void* const known = reinterpret_cast<char*>(&TraceFromNamedHelper) + 1;
  void* const unknown = reinterpret_cast<void*>(0x10);
  void* const stack[] = {known, unknown};

  std::string dump;
  DumpPCAndStackTrace(nullptr, stack, 2, &DebugWriteToString, &dump);
  char expected_unknown[100];
  std::snprintf(expected_unknown, sizeof(expected_unknown), "    @ %*p  (unknown)\n", 18, unknown);
  CHECK(CountFrameLines(dump) == 2);
  CHECK(dump.find("TraceFromNamedHelper") != std::string::npos);
  CHECK(dump.ends_with(expected_unknown));

  std::string one;
  stack_dumps_internal::DumpPCAndSymbol(&DebugWriteToString, &one, unknown);
  CHECK(one == expected_unknown);

  const auto child = kvt_testing::RunInChild([&] {
    KVTx_FLAGS_symbolize_stacktrace.Set(false);
    std::string plain;
    DumpPCAndStackTrace(unknown, stack, 1, &DebugWriteToString, &plain);
    std::fputs(plain.c_str(), stdout);
  });
  char line_pc[100], line_known[100];
  std::snprintf(line_pc, sizeof(line_pc), "    @ %*p\n", 18, unknown);
  std::snprintf(line_known, sizeof(line_known), "    @ %*p\n", 18, known);
  CHECK(child.out == std::string(line_pc) + line_known);
}

TEST_CASE("stack dumps follow the frame limit; a signal-handler dump reads at most 127 frames") {
  const auto child = kvt_testing::RunInChild([] {
    // The limit allows 199 frames after the program counter and the recursion supplies more than
    // 300, so the fixed maximum of 127 decides and a line about the remaining frames must follow.
    FLAGS_dump_stack_frames_limit.Set(200);
    std::string deep;
    DumpAtDepth(300, true, &deep);
    std::printf("deep=%d more=%d\n", CountFrameLines(deep),
                deep.find("    @ ... and at least ") != std::string::npos);

    // The signal-handler dump keeps one line of the 10 for the program counter. The null context
    // yields none, so 9 frame lines appear, while the plain dump uses all 10.
    FLAGS_dump_stack_frames_limit.Set(10);
    std::string limited;
    DumpAtDepth(50, true, &limited);
    std::string plain;
    DumpAtDepth(50, false, &plain);
    // The first frame of a plain dump is its caller's.
    const bool caller_first =
        plain.substr(0, plain.find('\n')).find("DumpAtDepth") != std::string::npos;
    std::printf("limited=%d plain=%d caller_first=%d\n", CountFrameLines(limited),
                CountFrameLines(plain), caller_first);

    // Static because the hook is a plain function pointer: its lambda cannot capture a local.
    static int hook_depth = -1;
    KVTx_corex::debugging_internal::RegisterDebugStackTraceHook(
        [](void* const[], int depth, KVTx_corex::debugging_internal::OutputWriter*, void*) {
          hook_depth = depth;
        });
    std::string hooked;
    // The limit is still 10. With no program counter to put in front, the hook gets the 9 frames
    // alone, not 10 entries.
    DumpAtDepth(50, true, &hooked);
    std::printf("hook=%d\n", hook_depth);
  });
  CHECK(child.exited);
  CHECK(child.out == "deep=127 more=1\nlimited=9 plain=10 caller_first=1\nhook=9\n");
}

TEST_CASE("a saved stack trace holds the caller's frames") {
  const SavedStackTrace saved = SaveFromNamedHelper();
  CHECK(saved.depth > 0);
  CHECK(saved.depth <= SavedStackTrace::kMaxDepth);
  std::string first;
  // Entry 0 is the return address into the helper, which shows that CreateCurrent left out its own
  // frame.
  stack_dumps_internal::DumpPCAndSymbol(&DebugWriteToString, &first, saved.stack[0]);
  CHECK(first.find("SaveFromNamedHelper") != std::string::npos);
}

TEST_CASE("registers and address maps are not dumped on this platform") {
  CHECK(GetSP(nullptr) == nullptr);
  std::string out;
  DumpRegisterContext(nullptr, &DebugWriteToString, &out);
  DumpAddressMap(&DebugWriteToString, &out);
  CHECK(out == "Register dump on this platform in not yet supported\n");
}

TEST_CASE("the stack-dump flags steer the stack under fatal messages from load time on") {
  const auto child = kvt_testing::RunInChild([] {
    // Printed before any flag is set, this shows the defaults already in force: 128 frames,
    // symbolising on.
    std::printf("%d %d %d\n", KVTx_corex::log_internal::MaxFramesInLogStackTrace(),
                KVTx_corex::log_internal::ShouldSymbolizeLogStackTrace(),
                stack_dumps_internal::ShouldSymbolize());
    FLAGS_dump_stack_frames_limit.Set(20);
    KVTx_FLAGS_symbolize_stacktrace.Set(false);
    // Both consumers must follow the flags at once: 20 frames, and symbolising off for log traces
    // and stack dumps alike.
    std::printf("%d %d %d\n", KVTx_corex::log_internal::MaxFramesInLogStackTrace(),
                KVTx_corex::log_internal::ShouldSymbolizeLogStackTrace(),
                stack_dumps_internal::ShouldSymbolize());
  });
  CHECK(child.exited);
  CHECK(child.out == "128 1 1\n20 0 0\n");
}

}  // namespace
}  // namespace KVTx_base
