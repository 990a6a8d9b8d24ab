#include "corelib/debugging/stacktrace.h"

#include "corelib/base/macros.h"

#include <sys/mman.h>
#include <unwind.h>

#include <atomic>

// Frame accounting relies on every capture function keeping its own frame: no inlining into
// the caller and no tail call that would let the callee reuse the frame.
#define KVTX_KEEP_FRAME KVTX_ATTRIBUTE_NOINLINE __attribute__((disable_tail_calls))

namespace KVTx_corex {
namespace {

constinit std::atomic<Unwinder> custom{nullptr};

// Local frame and size arrays of the fix-up path: about half a page of stack together.
constexpr int kLocalFrames = 170;

// Frames counted past the depth limit, beyond the first one.
constexpr int kMaxDroppedSteps = 200;

// One walk through the compiler runtime's unwinder. The unwinder reports the function that
// called it first, so `skip` includes the walker's own frame.
struct Walk {
  void** result;
  uintptr_t* frames;
  int* sizes;
  int max_depth;
  int skip;
  int* min_dropped_frames;
  int seen = 0;     // frames reported by the unwinder so far
  int count = 0;    // program counters stored
  int dropped = 0;  // frames at or past the depth limit, counted up to kMaxDroppedSteps + 1
  uintptr_t previous_sp = 0;
};

_Unwind_Reason_Code ReturnAddressStep(_Unwind_Context* context, void* arg) {
  Walk& walk = *static_cast<Walk*>(arg);
  const uintptr_t pc = _Unwind_GetIP(context);
  if (pc == 0) return _URC_END_OF_STACK;
  if (walk.seen++ < walk.skip) return _URC_NO_REASON;
  walk.result[walk.count++] = reinterpret_cast<void*>(pc);
  return walk.count < walk.max_depth ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// The unwinder's frame address of a frame is the stack pointer that frame had at its call
// into the next inner frame, so the size of frame i is address(i + 1) - address(i). A frame's
// entries are therefore completed only once the step into the next outer frame succeeded.
_Unwind_Reason_Code FrameSizeStep(_Unwind_Context* context, void* arg) {
  Walk& walk = *static_cast<Walk*>(arg);
  const uintptr_t pc = _Unwind_GetIP(context);
  if (pc == 0) return _URC_END_OF_STACK;
  const uintptr_t sp = static_cast<uintptr_t>(_Unwind_GetCFA(context));
  const int index = walk.seen++ - walk.skip;
  if (index < 0) return _URC_NO_REASON;
  if (index > 0 && index <= walk.max_depth) {
    if (walk.frames != nullptr) walk.frames[index - 1] = walk.previous_sp;
    if (walk.sizes != nullptr) walk.sizes[index - 1] = static_cast<int>(sp - walk.previous_sp);
  }
  if (index < walk.max_depth) {
    if (walk.frames != nullptr) walk.frames[index] = 0;
    if (walk.sizes != nullptr) walk.sizes[index] = 0;
    walk.result[index] = reinterpret_cast<void*>(pc);
    walk.count = index + 1;
    walk.previous_sp = sp;
    return _URC_NO_REASON;
  }
  if (walk.min_dropped_frames == nullptr) return _URC_END_OF_STACK;
  walk.dropped = index - walk.max_depth + 1;
  return walk.dropped <= kMaxDroppedSteps ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// The two built-in walkers. With kFrameSizes the walk also records stack pointers and frame
// sizes and counts the frames beyond the depth limit; otherwise it only collects return
// addresses and never reports dropped frames. The context is not used: walks always start at
// the current registers, and the unwinder crosses signal frames on its own.
template <bool kFrameSizes, bool kHasContext>
KVTX_KEEP_FRAME int UnwindImpl(void** result, uintptr_t* frames, int* sizes, int max_depth,
                               int skip_count, const void* /*uc*/, int* min_dropped_frames) {
  Walk walk{result, frames, sizes, max_depth, skip_count + 1, min_dropped_frames};
  if (kFrameSizes) {
    if (max_depth > 0 || min_dropped_frames != nullptr) _Unwind_Backtrace(FrameSizeStep, &walk);
  } else {
    if (max_depth > 0) _Unwind_Backtrace(ReturnAddressStep, &walk);
    for (int i = 0; i < walk.count; ++i) {
      if (frames != nullptr) frames[i] = 0;
      if (sizes != nullptr) sizes[i] = 0;
    }
  }
  if (min_dropped_frames != nullptr) *min_dropped_frames = walk.dropped;
  return walk.count;
}

// Anonymous memory for frame and size arrays too large for the stack; mapping is
// async-signal-safe where the heap is not.
class ScratchMapping {
 public:
  ScratchMapping() = default;
  ScratchMapping(const ScratchMapping&) = delete;
  ScratchMapping& operator=(const ScratchMapping&) = delete;
  ~ScratchMapping() {
    if (base_ != nullptr) munmap(base_, size_);
  }

  void* Map(size_t size) {
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    base_ = p;
    size_ = size;
    return p;
  }

 private:
  void* base_ = nullptr;
  size_t size_ = 0;
};

// The shared body of the capture functions. Always inlined, so that the front end that calls
// it is exactly one frame, the one the extra skip below accounts for.
template <bool kFrameSizes, bool kHasContext>
KVTX_ATTRIBUTE_ALWAYS_INLINE inline int Capture(void** result, uintptr_t* frames, int* sizes,
                                                int max_depth, int skip_count, const void* uc,
                                                int* min_dropped_frames) {
  if (max_depth < 0) max_depth = 0;
  if (skip_count < 0) skip_count = 0;
  uintptr_t local_frames[kLocalFrames];
  int local_sizes[kLocalFrames];
  ScratchMapping scratch;

  const bool fix_up = internal_stacktrace::ShouldFixUpStack();
  if (fix_up && (frames == nullptr || sizes == nullptr)) {
    if (max_depth > kLocalFrames) {
      const size_t n = static_cast<size_t>(max_depth);
      void* block = scratch.Map(n * (sizeof(uintptr_t) + sizeof(int)));
      if (block != nullptr) {
        if (frames == nullptr) frames = static_cast<uintptr_t*>(block);
        if (sizes == nullptr) sizes = reinterpret_cast<int*>(static_cast<uintptr_t*>(block) + n);
      } else {
        max_depth = kLocalFrames;  // no memory: fall back on the local arrays
      }
    }
    if (frames == nullptr) frames = local_frames;
    if (sizes == nullptr) sizes = local_sizes;
  }

  ++skip_count;  // the front end's own frame
  int count;
  if (const Unwinder unwinder = custom.load(std::memory_order_acquire); unwinder != nullptr) {
    count = unwinder(result, sizes, max_depth, skip_count, uc, min_dropped_frames);
    if (count < 0) count = 0;
    if (count > max_depth) count = max_depth;
    // Custom unwinders report no stack pointers.
    if (frames != nullptr) {
      for (int i = 0; i < count; ++i) frames[i] = 0;
    }
  } else if (kFrameSizes || fix_up) {
    count = UnwindImpl<true, kHasContext>(result, frames, sizes, max_depth, skip_count, uc,
                                          min_dropped_frames);
  } else {
    count = UnwindImpl<false, kHasContext>(result, frames, sizes, max_depth, skip_count, uc,
                                           min_dropped_frames);
  }

  if (fix_up) {
    size_t depth = static_cast<size_t>(count);
    internal_stacktrace::FixUpStack(result, frames, sizes, static_cast<size_t>(max_depth), depth);
    count = static_cast<int>(depth);
  }
  return count;
}

}  // namespace

KVTX_KEEP_FRAME int GetStackTrace(void** result, int max_depth, int skip_count) {
  return Capture<false, false>(result, nullptr, nullptr, max_depth, skip_count, nullptr, nullptr);
}

KVTX_KEEP_FRAME int GetStackTraceWithContext(void** result, int max_depth, int skip_count,
                                             const void* uc, int* min_dropped_frames) {
  return Capture<false, true>(result, nullptr, nullptr, max_depth, skip_count, uc,
                              min_dropped_frames);
}

void SetStackUnwinder(Unwinder unwinder) {
  custom.store(unwinder, std::memory_order_release);
}

KVTX_KEEP_FRAME int DefaultStackUnwinder(void** pcs, int* sizes, int max_depth, int skip_count,
                                         const void* uc, int* min_dropped_frames) {
  return internal_stacktrace::DefaultStackUnwinder(pcs, nullptr, sizes, max_depth, skip_count + 1,
                                                   uc, min_dropped_frames);
}

namespace internal_stacktrace {

KVTX_KEEP_FRAME int GetStackFrames(void** result, uintptr_t* frames, int* sizes, int max_depth,
                                   int skip_count) {
  return Capture<true, false>(result, frames, sizes, max_depth, skip_count, nullptr, nullptr);
}

KVTX_KEEP_FRAME int GetStackFramesWithContext(void** result, uintptr_t* frames, int* sizes,
                                              int max_depth, int skip_count, const void* uc,
                                              int* min_dropped_frames) {
  return Capture<true, true>(result, frames, sizes, max_depth, skip_count, uc, min_dropped_frames);
}

KVTX_KEEP_FRAME int DefaultStackUnwinder(void** pcs, uintptr_t* frames, int* sizes, int max_depth,
                                         int skip_count, const void* uc, int* min_dropped_frames) {
  if (max_depth < 0) max_depth = 0;
  if (skip_count < 0) skip_count = 0;
  ++skip_count;  // this function's own frame
  if (sizes != nullptr) {
    return UnwindImpl<true, true>(pcs, frames, sizes, max_depth, skip_count, uc,
                                  min_dropped_frames);
  }
  return UnwindImpl<false, true>(pcs, frames, sizes, max_depth, skip_count, uc, min_dropped_frames);
}

KVTX_ATTRIBUTE_WEAK bool ShouldFixUpStack() {
  return false;
}

KVTX_ATTRIBUTE_WEAK void FixUpStack(void**, uintptr_t*, int*, size_t, size_t&) {}

}  // namespace internal_stacktrace

namespace debugging_internal {

bool StackTraceWorksForTest() {
  return true;
}

}  // namespace debugging_internal
}  // namespace KVTx_corex
