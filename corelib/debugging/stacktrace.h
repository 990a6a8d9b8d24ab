#pragma once

// Capturing the calling thread's stack as program counters, innermost frame first.
//
// Every capture call is async-signal-safe: it uses only the caller's stack, takes no lock and
// allocates nothing from the heap, so it may run in a signal handler (also one that
// interrupted a capture on the same thread) or on a crashing thread. The walk follows the
// frame records that the kit is built to keep (frame pointers), reading only memory the
// kernel confirms readable, and crosses signal frames to the interrupted code. Frames of code
// built without frame pointers (much of the C library) do not appear, and a walk may end at
// one of them; a handler on an alternate signal stack sees its own stack only.
//
// Skip counts are relative to the caller: with a skip count of 0, entry 0 is a return address
// inside the function that called the capture function.

#include <cstddef>
#include <cstdint>

namespace KVTx_corex {

// Stores up to `max_depth` program counters of the calling thread's stack into `result`,
// leaving out the `skip_count` innermost frames above the caller, and returns how many it
// stored.
int GetStackTrace(void** result, int max_depth, int skip_count);

// As GetStackTrace. `uc` may be a signal context (ucontext_t*) or null; the walk always starts
// from the current registers. When `min_dropped_frames` is not null it receives a lower bound
// on the frames beyond `max_depth` (this walker never counts them and reports 0).
int GetStackTraceWithContext(void** result, int max_depth, int skip_count, const void* uc,
                             int* min_dropped_frames);

// A replacement for the built-in walkers: (program counters, frame sizes or null, depth limit,
// skip count, context, dropped-frame count or null) -> number of program counters written.
using Unwinder = int (*)(void** pcs, int* sizes, int max_depth, int skip_count, const void* uc,
                         int* min_dropped_frames);

// Installs `unwinder` for every later capture; null returns to the built-in walkers.
void SetStackUnwinder(Unwinder unwinder);

// The built-in walkers, for a custom unwinder that wants to fall back on them: frame sizes are
// measured when `sizes` is not null.
int DefaultStackUnwinder(void** pcs, int* sizes, int max_depth, int skip_count, const void* uc,
                         int* min_dropped_frames);

namespace internal_stacktrace {

// Captures program counters together with each frame's stack pointer (`frames`) and size in
// bytes (`sizes`: the next outer frame's stack pointer minus this one's; 0 for the outermost
// frame walked). Either array may be null.
int GetStackFrames(void** result, uintptr_t* frames, int* sizes, int max_depth, int skip_count);

// As GetStackFrames; `min_dropped_frames` receives the number of frames beyond `max_depth`
// that the walk could still step over, counted up to 201.
int GetStackFramesWithContext(void** result, uintptr_t* frames, int* sizes, int max_depth,
                              int skip_count, const void* uc, int* min_dropped_frames);

// As the public DefaultStackUnwinder, passing `frames` through.
int DefaultStackUnwinder(void** pcs, uintptr_t* frames, int* sizes, int max_depth, int skip_count,
                         const void* uc, int* min_dropped_frames);

// A post-processing hook for captured stacks. Both functions are weak: a definition elsewhere
// in the program replaces the defaults (false, and nothing).
bool ShouldFixUpStack();
void FixUpStack(void** pcs, uintptr_t* frames, int* sizes, size_t capacity, size_t& depth);

}  // namespace internal_stacktrace

namespace debugging_internal {

// True where stack capture works, as it does on this platform.
bool StackTraceWorksForTest();

}  // namespace debugging_internal
}  // namespace KVTx_corex
