/*
 * Turns return addresses into text lines and hands them to a caller-supplied writer. The plain
 * dump leaves the stack walk to corelib, and each wrapper skips one frame more so that its own
 * stays out of the output. The signal path collects frames and sizes into fixed arrays on its own
 * stack, prints them and then offers the frames to the debug hook. The frame limit and the
 * symbolise setting are read at each dump, so a change applies to the next one.
 */
#include "base/stack_dumps.h"

#include "corelib/base/macros.h"
#include "corelib/base/raw_logging.h"
#include "corelib/debugging/stacktrace.h"
#include "corelib/debugging/symbolize.h"
#include "corelib/flags/kit_flags.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace KVTx_base {
namespace {

// A signal-handler dump reads at most this many frames, whatever the limit flag says: the
// frames and their sizes live on the handler's stack.
constexpr int kMaxSignalHandlerFrames = 127;

// Initialised at compile time, so it can be read before any dynamic initialiser has run. Relaxed
// access is enough because no other data is published through it.
constinit std::atomic<bool> symbolize_switch{true};

// Keeps a call in tail position from becoming a jump, which would take its caller's frame
// off the stack that the callee counts frames on.
inline void PreventTailCall() {
  __asm__ __volatile__("" ::: "memory");
}

}  // namespace

namespace stack_dumps_internal {

bool ShouldSymbolize() {
  return symbolize_switch.load(std::memory_order_relaxed);
}

void SetSymbolize(bool on_off) {
  symbolize_switch.store(on_off, std::memory_order_relaxed);
}

// Looks up pc - 1 first and falls back to pc itself, which covers an address at the very start of
// a function.
void DumpPCAndSymbol(DebugWriter* writer, void* arg, void* pc) {
  char symbol[1024];
  const char* name = "(unknown)";
  // A return address points after its call, possibly into the next function's code.
  if (KVTx_corex::Symbolize(static_cast<char*>(pc) - 1, symbol, sizeof(symbol)) ||
      KVTx_corex::Symbolize(pc, symbol, sizeof(symbol))) {
    name = symbol;
  }
  char line[1024];
  std::snprintf(line, sizeof(line), "    @ %*p  %s\n", 18, pc, name);
  writer(line, arg);
}

}  // namespace stack_dumps_internal

void DebugWriteToStderr(const char* data, void*) {
  KVTx_corex::raw_log_internal::AsyncSignalSafeWriteError(data, std::strlen(data));
}

void DebugWriteToStream(const char* data, void* ostream) {
  *static_cast<std::ostream*>(ostream) << data;
}

void DebugWriteToFile(const char* data, void* file) {
  std::fwrite(data, std::strlen(data), 1, static_cast<FILE*>(file));
}

void DebugWriteToString(const char* data, void* string) {
  static_cast<std::string*>(string)->append(data);
}

KVTX_ATTRIBUTE_NOINLINE void DumpStackTrace(int skip, DebugWriter* writer, void* arg) {
  // The extra frame skipped is this function's own, so a skip of 0 starts at the caller.
  KVTx_corex::debugging_internal::DumpStackTrace(skip + 1, FLAGS_dump_stack_frames_limit.Get(),
                                                 stack_dumps_internal::ShouldSymbolize(), writer,
                                                 arg);
  PreventTailCall();
}

KVTX_ATTRIBUTE_NOINLINE std::string CurrentStackTrace() {
  std::string trace = "Stack trace:\n";
  DumpStackTrace(1, &DebugWriteToString, &trace);
  PreventTailCall();
  return trace;
}

void DumpPCAndStackTrace(void* pc, void* const* stack, int depth, DebugWriter* writer, void* arg) {
  // Read once, so one dump never mixes the two line formats.
  const bool symbolize = KVTx_FLAGS_symbolize_stacktrace.Get();
  auto dump_one = [&](void* p) {
    if (symbolize) {
      stack_dumps_internal::DumpPCAndSymbol(writer, arg, p);
    } else {
      // With 64-bit addresses a line takes 25 characters: 6 of prefix, 18 of address (0x and up to
      // 16 digits) and the newline.
      char line[100];
      std::snprintf(line, sizeof(line), "    @ %*p\n", 18, p);
      writer(line, arg);
    }
  };
  if (pc != nullptr) dump_one(pc);
  for (int i = 0; i < depth; ++i) dump_one(stack[i]);
}

KVTX_ATTRIBUTE_NOINLINE void DumpPCAndStackTraceForSignalHandler(void* ucontext,
                                                                 DebugWriter* writer, void* arg) {
  void* pc = KVTx_corex::debugging_internal::GetProgramCounter(ucontext);
  // One line of the limit is kept for the program counter. A limit of 10 gives 9 frames, 200 gives
  // 199 and is cut to 127, and 0 gives -1 and is raised to 0, so the depth stays within both
  // arrays.
  const int max_depth =
      std::clamp(FLAGS_dump_stack_frames_limit.Get() - 1, 0, kMaxSignalHandlerFrames);
  // One more slot in front for the program counter handed to the hook.
  void* frames[kMaxSignalHandlerFrames + 1];
  void** stack = frames + 1;
  int sizes[kMaxSignalHandlerFrames];
  int min_dropped_frames = 0;
  const int depth = KVTx_corex::internal_stacktrace::GetStackFramesWithContext(
      stack, nullptr, sizes, max_depth, 1, ucontext, &min_dropped_frames);
  KVTx_corex::debugging_internal::DumpPCAndFrameSizesAndStackTrace(
      pc, stack, sizes, depth, min_dropped_frames, KVTx_FLAGS_symbolize_stacktrace.Get(), writer,
      arg);
  if (auto hook = KVTx_corex::debugging_internal::GetDebugStackTraceHook()) {
    // The hook takes one contiguous array. The free slot in front lets the program counter go
    // first without moving the frames: 9 frames become 10 entries. Without a counter the array
    // starts at the frames themselves.
    if (pc != nullptr) {
      frames[0] = pc;
      hook(frames, depth + 1, writer, arg);
    } else {
      hook(stack, depth, writer, arg);
    }
  }
  PreventTailCall();
}

void* GetSP(void*) {
  return nullptr;
}

void DumpRegisterContext(void*, DebugWriter* writer, void* arg) {
  writer("Register dump on this platform in not yet supported\n", arg);
}

void DumpAddressMap(DebugWriter*, void*) {}

KVTX_ATTRIBUTE_NOINLINE SavedStackTrace SavedStackTrace::CreateCurrent(int skip) {
  SavedStackTrace saved;
  // The extra frame skipped is CreateCurrent's own.
  saved.depth = KVTx_corex::GetStackTrace(saved.stack, kMaxDepth, skip + 1);
  PreventTailCall();
  return saved;
}

}  // namespace KVTx_base
