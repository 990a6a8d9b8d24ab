// The worker thread, the checked allocator and the processor query.

#include "codecs/webp/cpu.h"
#include "codecs/webp/memory.h"
#include "codecs/webp/worker.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace kvt_webp {
namespace {

// Counts platform calls and answers large requests with a fake block, so the limit can be tested
// without asking the machine for 16 GiB.
struct CountingAllocator {
  static inline int calls = 0;
  // Only the address matters: it marks a large request as granted. There is one byte behind it, so
  // a test must not write to such a block.
  static inline char fake_block = 0;
  static void* Allocate(size_t size) {
    ++calls;
    // Requests above 2^30 bytes get the fake block; smaller ones are real memory, with size 0
    // rounded up to one byte.
    return size > (size_t{1} << 30) ? &fake_block : ::operator new(size == 0 ? 1 : size);
  }
  static void* AllocateZeroed(size_t count, size_t size) {
    ++calls;
    const size_t bytes = count * size == 0 ? 1 : count * size;
    return std::memset(::operator new(bytes), 0, bytes);
  }
  static void Release(void* block) {
    // The fake block is static storage and must not reach operator delete. Releases are not
    // counted, so `calls` measures allocations alone.
    if (block != &fake_block) ::operator delete(block);
  }
};

// Installs the counting allocator for one test and puts the previous one back on scope exit, also
// when a REQUIRE ends the test early. Blocks taken inside the scope should be freed inside it, so
// that they go back through the matching Release.
class AllocatorScope {
 public:
  AllocatorScope() {
    CountingAllocator::calls = 0;
    previous_ = SetPlatformAllocatorForTesting({&CountingAllocator::Allocate,
                                                &CountingAllocator::AllocateZeroed,
                                                &CountingAllocator::Release});
  }
  ~AllocatorScope() { SetPlatformAllocatorForTesting(previous_); }

 private:
  PlatformAllocator previous_;
};

TEST_CASE("the checked allocator refuses requests above 2^34 bytes before asking the platform") {
  AllocatorScope scope;
  constexpr uint64_t k2To33 = uint64_t{1} << 33;
  struct Case {
    uint64_t count;
    size_t size;
    bool allocates;
  };
  // 2 x 2^33 is exactly 2^34 and still passes, while 2 x (2^33 + 1) is 2^34 + 2 and does not. The
  // swapped pair shows that the limit applies to the product, whichever factor is the large one.
  const Case cases[] = {
      {2, k2To33, true},
      {2, k2To33 + 1, false},
      {k2To33 + 1, 2, false},
      {0, SIZE_MAX, true},  // a count of 0 reaches the platform as it is
  };
  for (const Case& c : cases) {
    CAPTURE(c.count);
    CAPTURE(c.size);
    const int calls_before = CountingAllocator::calls;
    void* block = WebPSafeMalloc(c.count, c.size);
    CHECK((block != nullptr) == c.allocates);
    // The call count tells a refusal by the check itself from a null returned by the platform.
    CHECK(CountingAllocator::calls - calls_before == (c.allocates ? 1 : 0));
    WebPSafeFree(block);
  }
  int calls_before = CountingAllocator::calls;
  CHECK(WebPSafeCalloc(2, k2To33 + 1) == nullptr);
  CHECK(CountingAllocator::calls == calls_before);

  void* block = WebPMalloc(size_t{1} << 34);  // attempted
  CHECK(block != nullptr);
  WebPFree(block);
  calls_before = CountingAllocator::calls;
  CHECK(WebPMalloc((size_t{1} << 34) + 1) == nullptr);
  CHECK(CountingAllocator::calls == calls_before);
}

TEST_CASE("the calloc form zero-fills") {
  auto* block = static_cast<uint8_t*>(WebPSafeCalloc(16, 4));
  REQUIRE(block != nullptr);
  for (int i = 0; i < 64; ++i) CHECK(block[i] == 0);
  WebPSafeFree(block);
}

TEST_CASE("the processor query answers NEON only, and replacing it refills a table once") {
  CHECK(armCPUInfo(kNEON) == 1);
  CHECK(armCPUInfo(kSlowSSSE3) == 0);
  CHECK(static_cast<bool>(VP8GetCPUInfo == &armCPUInfo));

  // Static so that the captureless lambda below can reach it.
  static int fills = 0;
  fills = 0;
  static KernelTableSetup setup;
  auto fill = [] { ++fills; };
  setup.Run(fill);
  setup.Run(fill);
  CHECK(fills == 1);
  const VP8CPUInfo saved = VP8GetCPUInfo;
  VP8GetCPUInfo = nullptr;  // a null query still counts as a new one
  setup.Run(fill);
  setup.Run(fill);
  CHECK(fills == 2);
  // The restored query was seen before, yet it differs from the one used for the last fill, so the
  // table is filled a third time.
  VP8GetCPUInfo = saved;
  setup.Run(fill);
  CHECK(fills == 3);
}

std::atomic<int> g_runs{0};

// Adds one to the int behind arg1 and returns the int behind arg2, so a test chooses success or
// failure (0) through that variable. Neither int is atomic: the worker thread touches them with
// the worker's mutex held, and the test may read or change them only after Sync has returned.
int CountingJob(void* arg1, void* arg2) {
  g_runs.fetch_add(1);
  *static_cast<int*>(arg1) += 1;
  return *static_cast<int*>(arg2);
}

TEST_CASE("a worker runs jobs on its thread and a failed job is sticky until Reset") {
  const WorkerOps* ops = WebPGetWorkerInterface();
  ThreadWorker worker;
  ops->Init(&worker);
  CHECK(worker.state == kUnusable);
  int counter = 0;
  int result = 1;
  worker.job = CountingJob;
  worker.job_arg1 = &counter;
  worker.job_arg2 = &result;

  // Never reset: Launch does nothing and Sync reports success.
  ops->Launch(&worker);
  CHECK(ops->Sync(&worker) == 1);
  CHECK(counter == 0);

  REQUIRE(ops->Reset(&worker) == 1);
  // Launch waits while the previous job is still busy, so no launch is dropped or merged and 20
  // launches give exactly 20 runs.
  for (int i = 0; i < 20; ++i) ops->Launch(&worker);
  CHECK(ops->Sync(&worker) == 1);
  CHECK(counter == 20);

  // Changing the job's input is allowed here because the Sync above left the thread idle.
  result = 0;
  ops->Launch(&worker);
  CHECK(ops->Sync(&worker) == 0);
  result = 1;
  ops->Launch(&worker);
  CHECK(ops->Sync(&worker) == 0);  // still failed: only Reset clears it
  // This run succeeds, but Execute only ever sets `failed` and does not clear it, so the next Sync
  // still returns 0.
  ops->Execute(&worker);           // in the calling thread
  CHECK(ops->Sync(&worker) == 0);
  CHECK(ops->Reset(&worker) == 1);
  CHECK(ops->Sync(&worker) == 1);
  // 20 runs from the loop, one failing, one succeeding after it, and one direct Execute.
  CHECK(counter == 23);

  // End joins the thread before it frees impl; the null impl is what makes the second End below
  // return at once.
  ops->End(&worker);
  CHECK(worker.impl == nullptr);
  CHECK(worker.state == kUnusable);
  ops->End(&worker);  // nothing left to end
  CHECK(worker.impl == nullptr);
}

TEST_CASE("a worker's thread state comes from the checked allocator") {
  AllocatorScope scope;
  const WorkerOps* ops = WebPGetWorkerInterface();
  ThreadWorker worker;
  ops->Init(&worker);
  REQUIRE(ops->Reset(&worker) == 1);
  // The one call is the block holding the mutex, condition variable and thread handle.
  CHECK(CountingAllocator::calls == 1);
  CHECK(ops->Reset(&worker) == 1);  // already idle: nothing new
  CHECK(CountingAllocator::calls == 1);
  ops->End(&worker);
  CHECK(worker.impl == nullptr);
}

TEST_CASE("the worker interface is replaced only by a complete table") {
  // A copy is needed: the getter returns the live table, which a successful WebPSetWorkerInterface
  // overwrites.
  const WorkerOps original = *WebPGetWorkerInterface();
  WorkerOps partial = original;
  partial.Launch = nullptr;
  CHECK(WebPSetWorkerInterface(&partial) == 0);
  CHECK(WebPSetWorkerInterface(nullptr) == 0);
  CHECK(static_cast<bool>(WebPGetWorkerInterface()->Launch == original.Launch));

  static int executes = 0;
  WorkerOps counting = original;
  // This replacement ignores the job's return value, so a job run through it cannot mark the
  // worker failed.
  counting.Execute = [](ThreadWorker* worker) {
    ++executes;
    if (worker->job != nullptr) worker->job(worker->job_arg1, worker->job_arg2);
  };
  REQUIRE(WebPSetWorkerInterface(&counting) == 1);
  // The thread loop runs jobs through the table, so the replacement is what the thread calls.
  ThreadWorker worker;
  counting.Init(&worker);
  int counter = 0, result = 1;
  worker.job = CountingJob;
  worker.job_arg1 = &counter;
  worker.job_arg2 = &result;
  REQUIRE(counting.Reset(&worker) == 1);
  counting.Launch(&worker);
  CHECK(counting.Sync(&worker) == 1);
  // End joins the thread, so the plain int `executes` can be read afterwards without a lock.
  counting.End(&worker);
  CHECK(executes == 1);
  CHECK(counter == 1);
  // The table is process-wide; left in place, the counting version would also serve every later
  // test.
  REQUIRE(WebPSetWorkerInterface(&original) == 1);
}

}  // namespace
}  // namespace kvt_webp
