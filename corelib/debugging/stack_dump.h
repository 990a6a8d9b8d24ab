#pragma once

// Writing stack traces as text, one line per frame, through a caller-supplied writer. This is
// what fatal failures print under their "stack trace" heading.
//
// Line layout: a prefix ("    " for frames, "PC: " for a faulting program counter), "@ ", the
// address right-aligned in 18 columns, then with frame sizes the size in 9 columns, then the
// symbol name; "(unknown)" stands where a name or a size is not known.

namespace KVTx_corex {
namespace debugging_internal {

// Receives one terminated, newline-ended line and the writer's opaque argument.
using OutputWriter = void(const char* line, void* arg);

// Called after a dump with the captured program counters, their count and the dump's writer.
using DebugStackTraceHook = void (*)(void* const stack[], int depth, OutputWriter* writer,
                                     void* writer_arg);

// Captures the caller's stack (leaving out `skip_count` frames above the caller) and writes up
// to `max_frames` lines, symbolised when `symbolize` is set, then runs the debug stack-trace
// hook. Uses no heap: more than 64 frames are captured into an anonymous mapping.
void DumpStackTrace(int skip_count, int max_frames, bool symbolize, OutputWriter* writer,
                    void* writer_arg);

// Writes an already captured stack with frame sizes: first the faulting `pc` when not null,
// then one line per entry of `stack` and `frame_sizes` (null sizes read as unknown), then a
// trailer when `min_dropped_frames` is positive.
void DumpPCAndFrameSizesAndStackTrace(void* pc, void* const stack[], const int frame_sizes[],
                                      int depth, int min_dropped_frames, bool symbolize,
                                      OutputWriter* writer, void* writer_arg);

// The hook run after every DumpStackTrace; none is installed by default. Not synchronised:
// install it before any thread dumps.
void RegisterDebugStackTraceHook(DebugStackTraceHook hook);
DebugStackTraceHook GetDebugStackTraceHook();

// The program counter saved in a signal context (a ucontext_t*), or null for a null context.
void* GetProgramCounter(void* vuc);

}  // namespace debugging_internal
}  // namespace KVTx_corex
