#pragma once

// Writing the current stack as text, for failure reports. Every dump goes through a writer
// that receives one NUL-terminated, newline-ended line at a time and an opaque argument.
// DebugWriteToStderr, DumpPCAndSymbol and the signal-handler dump allocate nothing and take no
// lock, so they may run in a signal handler.

#include "corelib/debugging/stack_dump.h"

#include <string>

namespace KVTx_base {

using DebugWriter = KVTx_corex::debugging_internal::OutputWriter;

// Writers. The argument is ignored, an output stream, a C FILE, or a std::string to append to.
void DebugWriteToStderr(const char* data, void* unused);
void DebugWriteToStream(const char* data, void* ostream);
void DebugWriteToFile(const char* data, void* file);
void DebugWriteToString(const char* data, void* string);

// Writes the calling stack, leaving out `skip` frames above the caller, with at most
// dump_stack_frames_limit frames, symbolised unless symbolize_stacktrace was turned off.
void DumpStackTrace(int skip, DebugWriter* writer, void* arg);

// "Stack trace:\n" and the caller's stack.
std::string CurrentStackTrace();

// One line for `pc` when it is not null, then one per entry of `stack`.
void DumpPCAndStackTrace(void* pc, void* const* stack, int depth, DebugWriter* writer, void* arg);

// The stack of a thread stopped by a signal, from its signal context: the program counter,
// then at most dump_stack_frames_limit - 1 (and never more than 127) frames with their sizes;
// then the debug stack-trace hook, if one is installed, gets the same frames.
void DumpPCAndStackTraceForSignalHandler(void* ucontext, DebugWriter* writer, void* arg);

// The stack pointer of a signal context: not available on this platform (null).
void* GetSP(void* ucontext);
// Register dumps are not supported on this platform: writes a line that says so.
void DumpRegisterContext(void* ucontext, DebugWriter* writer, void* arg);
// Writes nothing on this platform.
void DumpAddressMap(DebugWriter* writer, void* arg);

// Up to 32 return addresses of a stack, kept for a later report.
struct SavedStackTrace {
  static constexpr int kMaxDepth = 32;

  // The calling stack, leaving out `skip` frames above the caller.
  static SavedStackTrace CreateCurrent(int skip);

  int32_t depth = 0;
  void* stack[kMaxDepth] = {};
};

namespace stack_dumps_internal {

// "    @ <pc>  <symbol>\n" for `pc`, looked up as the return address it is; "(unknown)" when
// no symbol is found.
void DumpPCAndSymbol(DebugWriter* writer, void* arg, void* pc);

// The symbolise setting of stack dumps, mirrored from symbolize_stacktrace.
bool ShouldSymbolize();
void SetSymbolize(bool on_off);

}  // namespace stack_dumps_internal
}  // namespace KVTx_base
