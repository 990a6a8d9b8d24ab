/*
 * Checks the text of stack dumps by collecting every written line in a vector through CollectLine.
 * DumpStackTrace runs at the bottom of known call chains, and its lines are matched by name,
 * column and count. DumpPCAndFrameSizesAndStackTrace gets hand-made stacks instead, so whole lines
 * can be compared. Hook and signal results travel through the globals hook_call and signal_pc,
 * because those callbacks are plain functions.
 */
#include "corelib/debugging/stack_dump.h"
#include "testing/subprocess.h"

#include <dlfcn.h>
#include <doctest/doctest.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Inlining would merge a function into its caller, and a tail call would replace the caller's
// frame; either would remove a level that the tests expect to see.
#define KVT_TEST_FRAME __attribute__((noinline, disable_tail_calls))

// A function whose readable name is longer than any dump line.
#define KVT_LONG_NAME(p)                                                                           \
  p##_long_component_name_that_makes_the_whole_symbol_far_longer_than_a_stack_dump_line_can_hold_and_then_says_it_all_over_again_to_be_sure
namespace KVT_LONG_NAME(a) {
namespace KVT_LONG_NAME(b) {
namespace KVT_LONG_NAME(c) {
namespace KVT_LONG_NAME(d) {
namespace KVT_LONG_NAME(e) {
namespace KVT_LONG_NAME(f) {
namespace KVT_LONG_NAME(g) {
namespace KVT_LONG_NAME(h) {
namespace KVT_LONG_NAME(i) {
// Declared here for the test that calls it and defined at the end, after CollectLine, which it
// needs. The attributes given here hold for that definition too.
KVT_TEST_FRAME void LongNamedFunction(std::vector<std::string>* lines);
}
}  // namespace KVT_LONG_NAME(h)
}  // namespace KVT_LONG_NAME(g)
}  // namespace KVT_LONG_NAME(f)
}  // namespace KVT_LONG_NAME(e)
}  // namespace KVT_LONG_NAME(d)
}  // namespace KVT_LONG_NAME(c)
}  // namespace KVT_LONG_NAME(b)
}  // namespace KVT_LONG_NAME(a)

namespace KVTx_corex::debugging_internal {
namespace {

void CollectLine(const char* line, void* arg) {
  // The dumper builds each line in a local buffer, so the text has to be copied, not the pointer.
  static_cast<std::vector<std::string>*>(arg)->push_back(line);
}

KVT_TEST_FRAME void DumpChainLevel3(std::vector<std::string>* lines, int max_frames,
                                    bool symbolize) {
  DumpStackTrace(0, max_frames, symbolize, CollectLine, lines);
  // Work after the call keeps it from being the last step, so the frame stays and the return
  // address lies inside this function.
  asm volatile("" ::: "memory");
}
KVT_TEST_FRAME void DumpChainLevel2(std::vector<std::string>* lines, int max_frames,
                                    bool symbolize) {
  DumpChainLevel3(lines, max_frames, symbolize);
  asm volatile("" ::: "memory");
}
KVT_TEST_FRAME void DumpChainLevel1(std::vector<std::string>* lines, int max_frames,
                                    bool symbolize) {
  DumpChainLevel2(lines, max_frames, symbolize);
  asm volatile("" ::: "memory");
}
KVT_TEST_FRAME void Recurse(int levels, std::vector<std::string>* lines, int max_frames) {
  if (levels > 0) {
    Recurse(levels - 1, lines, max_frames);
  } else {
    DumpChainLevel1(lines, max_frames, false);
  }
  asm volatile("" ::: "memory");
}

// "<prefix>@ " and the address right-aligned in 18 columns, as printed for `pc`.
std::string AddressField(const char* prefix, const void* pc) {
  char field[64];
  // Uses the C library's formatter, so the expected text does not depend on the formatter that the
  // dumper uses.
  std::snprintf(field, sizeof(field), "%s@ %*p", prefix, 18, pc);
  return field;
}

TEST_CASE("a dump shows the calling chain innermost first with the dump's caller on top") {
  std::vector<std::string> lines;
  DumpChainLevel1(&lines, 64, true);
  REQUIRE(lines.size() >= 3);
  const char* const expected[] = {"DumpChainLevel3", "DumpChainLevel2", "DumpChainLevel1"};
  for (size_t i = 0; i < 3; ++i) {
    CAPTURE(lines[i]);
    CHECK(lines[i].find(expected[i]) != std::string::npos);
  }
  // "    @ " + 18-column address + two blanks + the name + newline.
  const std::string& top = lines[0];
  CHECK(top.substr(0, 6) == "    @ ");
  CHECK(top.substr(6, 18).find("0x") != std::string::npos);
  // A usual x86-64 user address prints as at most 14 characters, so right alignment in 18 columns
  // leaves blanks in front.
  CHECK(top[6] == ' ');
  CHECK(top.substr(24, 2) == "  ");
  CHECK(top == top.substr(0, 26) +
                   "KVTx_corex::debugging_internal::(anonymous namespace)::DumpChainLevel3()\n");
}

TEST_CASE("an unsymbolised dump prints addresses only") {
  std::vector<std::string> lines;
  DumpChainLevel1(&lines, 3, false);
  REQUIRE(lines.size() == 3);
  for (const std::string& line : lines) {
    CAPTURE(line);
    // Four blanks, "@ ", 18 columns of address and the newline: 25 characters.
    CHECK(line.size() == 4 + 2 + 18 + 1);
    CHECK(line.back() == '\n');
  }
}

TEST_CASE("dumps deeper than the on-stack limit capture every frame asked for") {
  std::vector<std::string> lines;
  // Recurse runs 151 times and the chain adds three functions, so at least 154 frames are there to
  // capture. A limit of 100 takes the mapped buffer, while 64 just fills the on-stack one.
  Recurse(150, &lines, 100);
  CHECK(lines.size() == 100);
  lines.clear();
  Recurse(150, &lines, 64);
  CHECK(lines.size() == 64);
}

// The starting depth of -1 cannot come from a dump, so it shows that the hook has not run.
struct HookCall {
  int depth = -1;
  bool writer_is_ours = false;
  void* first = nullptr;
} hook_call;

void RecordingHook(void* const stack[], int depth, OutputWriter* writer, void* arg) {
  hook_call.depth = depth;
  hook_call.writer_is_ours = writer == &CollectLine;
  hook_call.first = depth > 0 ? stack[0] : nullptr;
  // Writing through the writer it was given puts this line among the dump's own, where its
  // position proves that the hook ran last.
  writer("hook\n", arg);
}

TEST_CASE("the debug hook runs after the dump with the captured stack") {
  CHECK((GetDebugStackTraceHook() == nullptr));
  RegisterDebugStackTraceHook(RecordingHook);
  CHECK((GetDebugStackTraceHook() == &RecordingHook));
  std::vector<std::string> lines;
  DumpChainLevel1(&lines, 5, false);
  // Removed before the REQUIRE, which leaves the test on failure and would otherwise keep the hook
  // installed for later tests.
  RegisterDebugStackTraceHook(nullptr);
  REQUIRE(lines.size() == 6);
  CHECK(lines.back() == "hook\n");
  CHECK(hook_call.depth == 5);
  CHECK(hook_call.writer_is_ours);
  CHECK(lines[0].find(AddressField("    ", hook_call.first)) == 0);
}

TEST_CASE("a captured stack prints with frame sizes, the faulting pc and dropped frames") {
  // The faulting address is looked up unchanged, so a function's first address already finds its
  // name. Stack entries are looked up one byte lower, hence the + 1 below.
  void* const pc = reinterpret_cast<void*>(&DumpChainLevel2);
  // A return address inside DumpChainLevel1 (its symbolised line looks up pc - 1).
  void* const in_level1 =
      reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(&DumpChainLevel1) + 1);
  // 0x10 lies in no function, so its name prints as unknown, and its size of 0 does too.
  void* const stack[] = {in_level1, reinterpret_cast<void*>(0x10)};
  const int sizes[] = {48, 0};

  std::vector<std::string> lines;
  // One line for pc, two for the frames and a trailer for the 3 dropped frames make four. The next
  // call drops none and gives three.
  DumpPCAndFrameSizesAndStackTrace(pc, stack, sizes, 2, 3, false, CollectLine, &lines);
  REQUIRE(lines.size() == 4);
  CHECK(lines[0] == AddressField("PC: ", pc) + "  (unknown)\n");
  CHECK(lines[1] == AddressField("    ", in_level1) + "         48\n");
  CHECK(lines[2] == AddressField("    ", stack[1]) + "  (unknown)\n");
  CHECK(lines[3] == "    @ ... and at least 3 more frames\n");

  lines.clear();
  DumpPCAndFrameSizesAndStackTrace(pc, stack, sizes, 2, 0, true, CollectLine, &lines);
  REQUIRE(lines.size() == 3);
  const std::string ns = "KVTx_corex::debugging_internal::(anonymous namespace)::";
  CHECK(lines[0] == AddressField("PC: ", pc) + "  (unknown)  " + ns + "DumpChainLevel2()\n");
  CHECK(lines[1] == AddressField("    ", in_level1) + "         48  " + ns + "DumpChainLevel1()\n");
  CHECK(lines[2] == AddressField("    ", stack[1]) + "  (unknown)  (unknown)\n");

  lines.clear();
  // A null pc writes no line, and null sizes are never read but print as unknown.
  DumpPCAndFrameSizesAndStackTrace(nullptr, stack, nullptr, 1, 0, false, CollectLine, &lines);
  REQUIRE(lines.size() == 1);
  CHECK(lines[0] == AddressField("    ", in_level1) + "  (unknown)\n");
}

TEST_CASE("a line cut to fit still ends with a newline") {
  std::vector<std::string> lines;
  KVT_LONG_NAME(a)::KVT_LONG_NAME(b)::KVT_LONG_NAME(c)::KVT_LONG_NAME(d)::KVT_LONG_NAME(e)::
      KVT_LONG_NAME(f)::KVT_LONG_NAME(g)::KVT_LONG_NAME(h)::KVT_LONG_NAME(i)::LongNamedFunction(
          &lines);
  REQUIRE(!lines.empty());
  // The 1024-byte line buffer holds 1023 characters and the terminator, with the last character
  // overwritten by the newline. The nine namespace names alone have 9 * 135 = 1215 characters, so
  // the line must be cut.
  CHECK(lines[0].size() == 1023);
  CHECK(lines[0].back() == '\n');
  CHECK(lines[0].find("a_long_component_name") != std::string::npos);
}

TEST_CASE("the program counter comes from the signal context") {
  CHECK(GetProgramCounter(nullptr) == nullptr);
  ucontext_t context;
  std::memset(&context, 0, sizeof(context));
  // The x86-64 slot that GetProgramCounter reads; the rest of the context stays zero.
  context.uc_mcontext.gregs[REG_RIP] = 0x123456;
  CHECK(GetProgramCounter(&context) == reinterpret_cast<void*>(0x123456));
}

void* signal_pc = nullptr;
void PcHandler(int, siginfo_t*, void* context) {
  signal_pc = GetProgramCounter(context);
}

TEST_CASE("the program counter of a real signal lies in loaded code") {
  const auto child = kvt_testing::RunInChild([] {
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_sigaction = PcHandler;
    // Selects the three-argument handler; without this flag the handler could not rely on getting
    // a context.
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGUSR1, &action, nullptr);
    // raise returns after the handler has run in this thread, so signal_pc is set when it is read
    // below.
    raise(SIGUSR1);
    Dl_info info;
    // dladdr gives nonzero when the address lies in a loaded object, so "1" means that the saved
    // counter points into one.
    std::printf("%d", signal_pc != nullptr && dladdr(signal_pc, &info) != 0);
  });
  REQUIRE(child.exited);
  CHECK(child.out == "1");
}

}  // namespace
}  // namespace KVTx_corex::debugging_internal

namespace KVT_LONG_NAME(a) {
namespace KVT_LONG_NAME(b) {
namespace KVT_LONG_NAME(c) {
namespace KVT_LONG_NAME(d) {
namespace KVT_LONG_NAME(e) {
namespace KVT_LONG_NAME(f) {
namespace KVT_LONG_NAME(g) {
namespace KVT_LONG_NAME(h) {
namespace KVT_LONG_NAME(i) {
void LongNamedFunction(std::vector<std::string>* lines) {
  // Skipping none and asking for one frame gives a single line, for LongNamedFunction itself.
  KVTx_corex::debugging_internal::DumpStackTrace(
      0, 1, true, KVTx_corex::debugging_internal::CollectLine, lines);
  asm volatile("" ::: "memory");
}
}  // namespace KVT_LONG_NAME(i)
}  // namespace KVT_LONG_NAME(h)
}  // namespace KVT_LONG_NAME(g)
}  // namespace KVT_LONG_NAME(f)
}  // namespace KVT_LONG_NAME(e)
}  // namespace KVT_LONG_NAME(d)
}  // namespace KVT_LONG_NAME(c)
}  // namespace KVT_LONG_NAME(b)
}  // namespace KVT_LONG_NAME(a)
