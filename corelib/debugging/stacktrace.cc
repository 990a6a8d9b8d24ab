#include "corelib/debugging/stacktrace.h"

#include "corelib/base/macros.h"

#include <sys/mman.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <utility>

// Frame accounting relies on every capture function keeping its own frame: no inlining into
// the caller and no tail call that would let the callee reuse the frame.
#define KVTX_KEEP_FRAME KVTX_ATTRIBUTE_NOINLINE __attribute__((disable_tail_calls))

// The walk reads words that the sanitizers know nothing of: saved registers of other frames,
// a signal frame, code bytes. Every such read is checked against the memory map first.
#define KVTX_UNSANITIZED_READ __attribute__((no_sanitize("address", "hwaddress")))

namespace KVTx_corex {
namespace {

constinit std::atomic<Unwinder> custom{nullptr};

// Local frame and size arrays of the fix-up path: about half a page of stack together.
constexpr int kLocalFrames = 170;

// Frames counted past the depth limit, beyond the first one.
constexpr int kMaxDroppedSteps = 200;

// The largest distance from one frame record to the next that the walk accepts. Real frames
// are far smaller; the bound ends a walk that met a word that is not a frame pointer (code
// built without frame pointers uses the register for other things) before it wanders off.
constexpr uintptr_t kMaxFrameBytes = uintptr_t{1} << 20;

// The granularity of the readability check; any real page size is a multiple of it.
constexpr uintptr_t kCheckPage = 4096;

KVTX_UNSANITIZED_READ uintptr_t LoadWord(uintptr_t address) {
  return *reinterpret_cast<const uintptr_t*>(address);
}

KVTX_UNSANITIZED_READ bool BytesEqual(uintptr_t address, const unsigned char* bytes, size_t n) {
  const auto* p = reinterpret_cast<const unsigned char*>(address);
  for (size_t i = 0; i < n; ++i) {
    if (p[i] != bytes[i]) return false;
  }
  return true;
}

// Whether memory may be read, asked of the kernel without touching the memory: the
// signal-mask call copies its new mask from the given address before it looks at its
// (deliberately invalid) operation, so it fails with EFAULT for unreadable memory and with
// EINVAL otherwise, changing nothing. It is a plain system call: async-signal-safe, no lock.
// Pages found readable are remembered for the rest of one walk.
class ReadableMemory {
 public:
  // `known` is a page the walk already runs on.
  explicit ReadableMemory(uintptr_t known) { Remember(known / kCheckPage); }

  bool Check(uintptr_t address, size_t size) {
    if (size == 0 || address + size < address) return false;
    for (uintptr_t page = address / kCheckPage; page <= (address + size - 1) / kCheckPage; ++page) {
      if (!PageReadable(page)) return false;
    }
    return true;
  }

 private:
  static constexpr int kRemembered = 16;

  bool PageReadable(uintptr_t page) {
    for (int i = 0; i < remembered_; ++i) {
      if (pages_[i] == page) return true;
    }
    const int saved_errno = errno;
    const long result =
        syscall(SYS_rt_sigprocmask, long{-1}, page * kCheckPage, nullptr, sizeof(uint64_t));
    const bool readable = !(result == -1 && errno == EFAULT);
    errno = saved_errno;
    if (readable) Remember(page);
    return readable;
  }

  void Remember(uintptr_t page) {
    if (remembered_ < kRemembered) {
      pages_[remembered_++] = page;
    } else {
      pages_[next_victim_] = page;
      next_victim_ = (next_victim_ + 1) % kRemembered;
    }
  }

  uintptr_t pages_[kRemembered];
  int remembered_ = 0;
  int next_victim_ = 0;
};

// A frame pointer the walk may go on to: above `floor` (the lowest address the next frame can
// have) by at most kMaxFrameBytes, and word-aligned. Stacks grow down, so every step of a
// sound chain goes up, and requiring it keeps any walk from looping.
bool PlausibleFramePointer(uintptr_t floor, uintptr_t fp) {
  return fp != 0 && fp % sizeof(uintptr_t) == 0 && fp >= floor && fp - floor <= kMaxFrameBytes;
}

// Walks the chain of frame records that code built with frame pointers keeps: at each frame
// pointer, the caller's frame pointer and then the return address into the caller. Each
// frame is reported with its stack pointer at the time it called inward (the address just
// above the record of the frame it called), so that the distance between two reported
// frames is a frame size.
//
// A signal handler's record returns into the C library's sigreturn trampoline; the kernel's
// signal frame follows it, and the walk goes on from the registers saved there: the
// interrupted instruction and its frame pointer. (Where the architecture's kernel writes a
// frame record into the signal frame itself, the plain walk already crosses it.)
//
// Code built without frame pointers (much of the C library) keeps no records: its frames
// are not seen, and the walk ends where such code left something else in the register.
class FrameWalker {
 public:
  explicit FrameWalker(uintptr_t fp) : memory_(fp), fp_(fp) {}

  // The next frame's program counter and stack pointer; false at the end of the chain.
  bool Next(uintptr_t* pc, uintptr_t* sp) {
    if (interrupted_pc_ != 0) {
      *pc = std::exchange(interrupted_pc_, 0);
      *sp = interrupted_sp_;
      return true;
    }
    if (fp_ == 0 || !memory_.Check(fp_, 2 * sizeof(uintptr_t))) return false;
    const uintptr_t record = fp_;
    const uintptr_t caller_fp = LoadWord(record);
    const uintptr_t return_address = LoadWord(record + sizeof(uintptr_t));
    if (return_address == 0) return false;
    *pc = return_address;
    *sp = record + 2 * sizeof(uintptr_t);
    fp_ = 0;
    if (CrossSignalFrame(record, caller_fp, return_address)) return true;
    if (PlausibleFramePointer(*sp, caller_fp)) fp_ = caller_fp;
    return true;
  }

 private:
#if defined(__x86_64__)
  // The trampoline: mov $15 (rt_sigreturn), %rax; syscall.
  static constexpr unsigned char kSigreturn[] = {0x48, 0xc7, 0xc0, 0x0f, 0x00,
                                                 0x00, 0x00, 0x0f, 0x05};

  // On this architecture the handler is entered with the stack pointer at the signal frame,
  // whose first word is the trampoline address; the context follows it. Sets up the
  // interrupted frame and returns true when `record` is such a handler's.
  bool CrossSignalFrame(uintptr_t record, uintptr_t saved_fp, uintptr_t return_address) {
    const uintptr_t context = record + 2 * sizeof(uintptr_t);
    const uintptr_t registers =
        context + offsetof(ucontext_t, uc_mcontext) + offsetof(mcontext_t, gregs);
    const uintptr_t saved_rbp = registers + REG_RBP * sizeof(greg_t);
    // A cheap test first: the handler saved the frame pointer it was entered with, which is
    // the interrupted one, and the signal frame holds it too.
    if (!memory_.Check(saved_rbp, sizeof(greg_t)) || LoadWord(saved_rbp) != saved_fp) {
      return false;
    }
    if (!memory_.Check(return_address, sizeof(kSigreturn)) ||
        !BytesEqual(return_address, kSigreturn, sizeof(kSigreturn))) {
      return false;
    }
    const uintptr_t saved_rip = registers + REG_RIP * sizeof(greg_t);
    const uintptr_t saved_rsp = registers + REG_RSP * sizeof(greg_t);
    if (!memory_.Check(saved_rip, sizeof(greg_t)) || !memory_.Check(saved_rsp, sizeof(greg_t))) {
      return false;
    }
    const uintptr_t pc = LoadWord(saved_rip);
    const uintptr_t sp = LoadWord(saved_rsp);
    // The interrupted code ran on this stack, above the signal frame. (A handler on an
    // alternate stack ends the walk here.)
    if (pc == 0 || !PlausibleFramePointer(context, sp)) return true;
    interrupted_pc_ = pc;
    interrupted_sp_ = sp;
    if (PlausibleFramePointer(sp, saved_fp)) fp_ = saved_fp;
    return true;
  }
#else
  bool CrossSignalFrame(uintptr_t, uintptr_t, uintptr_t) { return false; }
#endif

  ReadableMemory memory_;
  uintptr_t fp_;  // the next record to read; 0 when the chain has ended
  uintptr_t interrupted_pc_ = 0;
  uintptr_t interrupted_sp_ = 0;
};

// The two built-in walkers, both over the frame-pointer chain. With kFrameSizes the walk
// also records stack pointers and frame sizes and counts the frames beyond the depth limit;
// otherwise it only collects return addresses and never reports dropped frames. The context
// is not used: walks always start at the current frame, and cross signal frames on their
// own. The first frame reported is this function's caller, so a skip count of 1 leaves out
// the front end that called it.
template <bool kFrameSizes, bool kHasContext>
KVTX_KEEP_FRAME int UnwindImpl(void** result, uintptr_t* frames, int* sizes, int max_depth,
                               int skip_count, const void* /*uc*/, int* min_dropped_frames) {
  int count = 0;
  int dropped = 0;
  const bool wanted = max_depth > 0 || (kFrameSizes && min_dropped_frames != nullptr);
  if (wanted) {
    FrameWalker walker(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    uintptr_t pc = 0;
    uintptr_t sp = 0;
    uintptr_t previous_sp = 0;
    for (int index = -skip_count;; ++index) {
      // Past the limit a walk goes on only to complete the last frame's size and to count
      // dropped frames.
      if (index >= max_depth &&
          (!kFrameSizes || (index > max_depth && min_dropped_frames == nullptr))) {
        break;
      }
      if (!walker.Next(&pc, &sp)) break;
      if (index < 0) continue;
      // A frame's entries are completed once the next outer frame is found: its size is the
      // distance to it.
      if (kFrameSizes && index > 0 && index <= max_depth) {
        if (frames != nullptr) frames[index - 1] = previous_sp;
        if (sizes != nullptr) sizes[index - 1] = static_cast<int>(sp - previous_sp);
      }
      if (index < max_depth) {
        if (frames != nullptr) frames[index] = 0;
        if (sizes != nullptr) sizes[index] = 0;
        result[index] = reinterpret_cast<void*>(pc);
        count = index + 1;
        previous_sp = sp;
        continue;
      }
      if (min_dropped_frames == nullptr) break;
      dropped = index - max_depth + 1;
      if (dropped > kMaxDroppedSteps) break;
    }
  }
  if (min_dropped_frames != nullptr) *min_dropped_frames = dropped;
  return count;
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
