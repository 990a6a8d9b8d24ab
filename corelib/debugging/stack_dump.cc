#include "corelib/debugging/stack_dump.h"

#include "corelib/base/macros.h"
#include "corelib/debugging/stacktrace.h"
#include "corelib/debugging/symbolize.h"
#include "corelib/strings/str_format.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstdint>

namespace KVTx_corex {
namespace debugging_internal {
namespace {

DebugStackTraceHook debug_stack_trace_hook = nullptr;

// Frames captured on the stack; deeper dumps map memory for their program counters.
constexpr int kDefaultDumpStackFramesLimit = 64;
// Lines with a symbol name, and lines without one.
constexpr int kNamedLineSize = 1024;
constexpr int kPlainLineSize = 100;
constexpr int kAddressWidth = 18;
constexpr char kUnknown[] = "(unknown)";

// Formats one line into `buf`. A line too long for the buffer is cut, but keeps its newline so
// that the next line does not run into it. The formatter allocates nothing, so this is safe on
// the failure path.
template <typename... Args>
void FormatLine(char* buf, int size, const UntypedFormatSpec& format, const Args&... args) {
  const int n = SNPrintF(buf, static_cast<size_t>(size), format, args...);
  if (n >= size && size >= 2) {
    buf[size - 2] = '\n';
    buf[size - 1] = '\0';
  }
}

void* Before(void* pc) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(pc) - 1);
}

void DumpPCAndSymbol(OutputWriter* writer, void* writer_arg, void* pc, const char* prefix) {
  char name[kNamedLineSize];
  // A return address may lie just past the end of its function when the call was the last
  // instruction, so the call instruction itself (pc - 1) is looked up first.
  const char* symbol = kUnknown;
  if (Symbolize(Before(pc), name, sizeof(name)) || Symbolize(pc, name, sizeof(name))) {
    symbol = name;
  }
  char line[kNamedLineSize];
  FormatLine(line, sizeof(line), "%s@ %*p  %s\n", prefix, kAddressWidth, pc, symbol);
  writer(line, writer_arg);
}

void DumpPC(OutputWriter* writer, void* writer_arg, void* pc, const char* prefix) {
  char line[kPlainLineSize];
  FormatLine(line, sizeof(line), "%s@ %*p\n", prefix, kAddressWidth, pc);
  writer(line, writer_arg);
}

void DumpPCAndFrameSizeAndSymbol(OutputWriter* writer, void* writer_arg, void* symbolize_pc,
                                 void* pc, int frame_size, const char* prefix) {
  char name[kNamedLineSize];
  const char* symbol = Symbolize(symbolize_pc, name, sizeof(name)) ? name : kUnknown;
  char line[kNamedLineSize];
  if (frame_size > 0) {
    FormatLine(line, sizeof(line), "%s@ %*p  %9d  %s\n", prefix, kAddressWidth, pc, frame_size,
               symbol);
  } else {
    FormatLine(line, sizeof(line), "%s@ %*p  (unknown)  %s\n", prefix, kAddressWidth, pc, symbol);
  }
  writer(line, writer_arg);
}

void DumpPCAndFrameSize(OutputWriter* writer, void* writer_arg, void* pc, int frame_size,
                        const char* prefix) {
  char line[kPlainLineSize];
  if (frame_size > 0) {
    FormatLine(line, sizeof(line), "%s@ %*p  %9d\n", prefix, kAddressWidth, pc, frame_size);
  } else {
    FormatLine(line, sizeof(line), "%s@ %*p  (unknown)\n", prefix, kAddressWidth, pc);
  }
  writer(line, writer_arg);
}

}  // namespace

KVTX_ATTRIBUTE_NOINLINE __attribute__((disable_tail_calls)) void
DumpStackTrace(int skip_count, int max_frames, bool symbolize, OutputWriter* writer,
               void* writer_arg) {
  void* local_stack[kDefaultDumpStackFramesLimit];
  void** stack = local_stack;
  void* mapped = nullptr;
  size_t mapped_size = 0;
  if (max_frames > kDefaultDumpStackFramesLimit) {
    mapped_size = static_cast<size_t>(max_frames) * sizeof(void*);
    mapped = mmap(nullptr, mapped_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      mapped = nullptr;
      max_frames = kDefaultDumpStackFramesLimit;
    } else {
      stack = static_cast<void**>(mapped);
    }
  }

  // One more frame to skip: this function's own.
  const int depth = GetStackTrace(stack, max_frames, skip_count + 1);
  for (int i = 0; i < depth; ++i) {
    if (symbolize) {
      DumpPCAndSymbol(writer, writer_arg, stack[i], "    ");
    } else {
      DumpPC(writer, writer_arg, stack[i], "    ");
    }
  }
  if (const DebugStackTraceHook hook = debug_stack_trace_hook; hook != nullptr) {
    hook(stack, depth, writer, writer_arg);
  }
  if (mapped != nullptr) munmap(mapped, mapped_size);
}

void DumpPCAndFrameSizesAndStackTrace(void* pc, void* const stack[], const int frame_sizes[],
                                      int depth, int min_dropped_frames, bool symbolize,
                                      OutputWriter* writer, void* writer_arg) {
  if (pc != nullptr) {
    // The faulting instruction itself, not a return address: looked up as it is.
    if (symbolize) {
      DumpPCAndFrameSizeAndSymbol(writer, writer_arg, pc, pc, 0, "PC: ");
    } else {
      DumpPCAndFrameSize(writer, writer_arg, pc, 0, "PC: ");
    }
  }
  for (int i = 0; i < depth; ++i) {
    const int size = frame_sizes != nullptr ? frame_sizes[i] : 0;
    if (symbolize) {
      DumpPCAndFrameSizeAndSymbol(writer, writer_arg, Before(stack[i]), stack[i], size, "    ");
    } else {
      DumpPCAndFrameSize(writer, writer_arg, stack[i], size, "    ");
    }
  }
  if (min_dropped_frames > 0) {
    char line[kPlainLineSize];
    FormatLine(line, sizeof(line), "    @ ... and at least %d more frames\n", min_dropped_frames);
    writer(line, writer_arg);
  }
}

void RegisterDebugStackTraceHook(DebugStackTraceHook hook) {
  debug_stack_trace_hook = hook;
}

DebugStackTraceHook GetDebugStackTraceHook() {
  return debug_stack_trace_hook;
}

void* GetProgramCounter(void* vuc) {
  if (vuc == nullptr) return nullptr;
  const ucontext_t* context = static_cast<const ucontext_t*>(vuc);
#if defined(__x86_64__)
  return reinterpret_cast<void*>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(context->uc_mcontext.pc);
#else
  (void)context;
  return nullptr;
#endif
}

}  // namespace debugging_internal
}  // namespace KVTx_corex
