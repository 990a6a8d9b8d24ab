/*
 * Checks the mapping hooks of the base_internal class: listeners that observe events, replacements
 * that may take over a mapping call, and the hook a process starts with, which runs the
 * initialisers. The callbacks get no context argument, so what they saw goes into file-level
 * variables that the cases read back. The hook lists are shared by the whole process, so the last
 * case, which needs them untouched, runs in a child.
 */
#include "corelib/base/malloc_hook.h"
#include "corelib/zalloc/malloc_hook.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using KVTx_corex::base_internal::MallocHook;

std::string events;

void PreMmap(const void*, size_t size, int, int, int, int64_t offset) {
  events += "pre(" + std::to_string(size) + "," + std::to_string(offset) + ")";
}
void PreMmapSecond(const void*, size_t, int, int, int, int64_t) {
  events += "second";
}
// The two sizes are adjacent and of one type; logging them in order makes a swap visible, as 10
// and 20 would come out as mremap(20,10).
void Mremap(const void*, const void*, size_t old_size, size_t new_size, int, const void*) {
  events += "mremap(" + std::to_string(old_size) + "," + std::to_string(new_size) + ")";
}

TEST_CASE("mapping runners call every listed hook in slot order with the event") {
  events.clear();
  REQUIRE(MallocHook::AddPreMmapHook(PreMmap));
  REQUIRE(MallocHook::AddPreMmapHook(PreMmapSecond));
  REQUIRE(MallocHook::AddMremapHook(Mremap));
  // If this is the process's first mapping event, it also attaches AddedByInit. That hook only
  // bumps a counter, so the exact text compared below is unaffected.
  MallocHook::InvokePreMmapHookSlow(nullptr, 4096, 0, 0, -1, 7);
  MallocHook::InvokeMremapHookSlow(nullptr, nullptr, 10, 20, 0, nullptr);
  MallocHook::InvokeMunmapHookSlow(nullptr, 1);  // empty list: nothing
  CHECK(events == "pre(4096,7)secondmremap(10,20)");
  CHECK(MallocHook::RemovePreMmapHook(PreMmap));
  CHECK(MallocHook::RemovePreMmapHook(PreMmapSecond));
  CHECK(MallocHook::RemoveMremapHook(Mremap));
}

void* const kFakeMapping = reinterpret_cast<void*>(0x1000);

bool ReplaceSmallMappings(const void*, size_t size, int, int, int, int64_t, void** result) {
  // Exactly 4096 bytes is still accepted, while the four-page request in the test is declined and
  // reaches the system.
  if (size > 4096) return false;  // declines big ones
  *result = kFakeMapping;
  return true;
}
bool ReplaceOther(const void*, size_t, int, int, int, int64_t, void**) {
  return false;
}
// Claims only the fake address, which was never mapped. For a real one it returns false, and the
// -1 left in the result must not reach the caller.
bool ReplaceUnmap(const void* start, size_t, int* result) {
  *result = start == kFakeMapping ? 0 : -1;
  return start == kFakeMapping;
}

TEST_CASE("unhooked mapping defers to a replacement only when it accepts the call") {
  const long page = sysconf(_SC_PAGESIZE);
  REQUIRE(MallocHook::SetMmapReplacement(ReplaceSmallMappings));
  REQUIRE(MallocHook::SetMunmapReplacement(ReplaceUnmap));
  CHECK(MallocHook::UnhookedMMap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) ==
        kFakeMapping);
  CHECK(MallocHook::UnhookedMUnmap(kFakeMapping, 4096) == 0);

  void* real = MallocHook::UnhookedMMap(nullptr, 4 * page, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  REQUIRE(real != MAP_FAILED);
  static_cast<char*>(real)[0] = 1;  // really mapped
  CHECK(MallocHook::UnhookedMUnmap(real, 4 * page) == 0);

  // With the replacement still set, the 4096-byte request below would get kFakeMapping again.
  CHECK(MallocHook::RemoveMmapReplacement(ReplaceSmallMappings));
  CHECK(MallocHook::RemoveMunmapReplacement(ReplaceUnmap));
  void* plain =
      MallocHook::UnhookedMMap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  CHECK(plain != kFakeMapping);
  CHECK(MallocHook::UnhookedMUnmap(plain, 4096) == 0);
}

TEST_CASE("a second mapping replacement is fatal, reported at its known place") {
  KVT_CHECK_DEATH(
      {
        MallocHook::SetMmapReplacement(ReplaceSmallMappings);
        MallocHook::SetMmapReplacement(ReplaceOther);
      },
      "[malloc_hook : 162] RAW: Check mmap_replacement_.empty() failed: Only one "
      "MMapReplacement is allowed.");
  // Setting the same function twice is just as fatal as setting a different one.
  KVT_CHECK_DEATH(
      {
        MallocHook::SetMunmapReplacement(ReplaceUnmap);
        MallocHook::SetMunmapReplacement(ReplaceUnmap);
      },
      "[malloc_hook : 180] RAW: Check munmap_replacement_.empty() failed: Only one "
      "MunmapReplacement is allowed.");
}

int first_events = 0;
int added_by_init = 0;

void CountFirst(const void*, size_t, int, int, int, int64_t) {
  ++first_events;
}
void AddedByInit(const void*, size_t, int, int, int, int64_t) {
  ++added_by_init;
}

}  // namespace

// Stands in for a mapping profiler linked into the program: it attaches a hook of its own.
extern "C" void KVTx_MallocHook_InitAtFirstAllocation_MmapProfiler() {
  // Runs while the first event is being delivered, so this hook joins the list in the middle of
  // that event.
  MallocHook::AddPreMmapHook(AddedByInit);
}

namespace {

// Serves as both the case name and the child's filter. Keep commas out of it, since doctest splits
// filters at commas.
constexpr char kFirstEventCase[] =
    "the first mapping event runs the initialisers once and reports each hook once";

// Needs the state of a fresh process, so it re-runs itself in a new process image.
TEST_CASE(kFirstEventCase) {
  if (std::getenv("KVT_HOOKS_FRESH") == nullptr) {
    const auto child = kvt_testing::RunProgram(
        {"/proc/self/exe", std::string("--test-case=") + kFirstEventCase}, {"KVT_HOOKS_FRESH=1"});
    CHECK(child.exit_code == 0);
    // A filter that matches no case also exits with 0, so the exit status alone would not prove
    // that the case ran.
    CHECK(child.out.find("1 passed") != std::string::npos);
    return;
  }
  REQUIRE_FALSE(KVTx_corex::base_internal::premmap_hooks_.empty());
  REQUIRE_FALSE(KVTx_corex::base_internal::presbrk_hooks_.empty());
  REQUIRE(MallocHook::AddPreMmapHook(CountFirst));
  MallocHook::InvokePreMmapHookSlow(nullptr, 1, 0, 0, -1, 0);
  MallocHook::InvokePreMmapHookSlow(nullptr, 1, 0, 0, -1, 0);
  CHECK(first_events == 2);
  CHECK(added_by_init == 2);  // the hook the initialiser attached saw the first event too
  CHECK(MallocHook::RemovePreMmapHook(CountFirst));
  CHECK(MallocHook::RemovePreMmapHook(AddedByInit));
  CHECK(KVTx_corex::base_internal::premmap_hooks_.empty());
  // No sbrk event was raised, so the mapping event must have cleared the initial hook from this
  // list too.
  CHECK(KVTx_corex::base_internal::presbrk_hooks_.empty());
}

}  // namespace
