/*
 * Checks symbol lookup end to end, on functions and data defined here and on code from shared
 * libraries. Most cases go through one helper that turns a failed lookup into "-", so success,
 * failure and truncation are all compared as strings. Others call the lookup directly: from a
 * signal handler in a child process, from eight threads at once, and side by side with the
 * unindexed scan. Indexes last for the whole process, so cases that run later may reuse one that
 * an earlier case built.
 */
#include "corelib/debugging/symbolize.h"
#include "testing/subprocess.h"

#include <dlfcn.h>
#include <doctest/doctest.h>
#include <gnu/libc-version.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_corex {
namespace {

__attribute__((noinline)) int SymbolizeTarget(int x) {
  // The empty asm counts as a side effect, so calls to this function cannot be optimised away as
  // pure.
  asm volatile("" ::: "memory");
  return x * 3 + 1;
}

}  // namespace
}  // namespace KVTx_corex

extern "C" __attribute__((noinline)) int kvt_symbolize_c_target(int x) {
  asm volatile("" ::: "memory");
  return x + 7;
}
// Referenced so that it stays in the program.
int kvt_symbolize_data_target[16] = {1};

namespace KVTx_corex {
namespace {

void* Address(int (*f)(int), uintptr_t offset = 0) {
  return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(f) + offset);
}

std::string SymbolizeInto(const void* pc, int size) {
  auto out = std::make_unique<char[]>(static_cast<size_t>(size));
  // "-" stands for a failed lookup and stays distinct from "", which a successful lookup gives for
  // a one-byte buffer.
  if (!Symbolize(pc, out.get(), size)) return "-";
  REQUIRE(std::memchr(out.get(), '\0', static_cast<size_t>(size)) != nullptr);
  return out.get();
}

TEST_CASE("names functions and objects of the program and its libraries") {
  CHECK(SymbolizeInto(Address(SymbolizeTarget), 1024) ==
        "KVTx_corex::(anonymous namespace)::SymbolizeTarget()");
  // An address inside the function, not just its first byte, must give the same name.
  CHECK(SymbolizeInto(Address(SymbolizeTarget, 3), 1024) ==
        "KVTx_corex::(anonymous namespace)::SymbolizeTarget()");
  CHECK(SymbolizeInto(Address(kvt_symbolize_c_target), 1024) == "kvt_symbolize_c_target");
  CHECK(SymbolizeInto(&kvt_symbolize_data_target[5], 1024) == "kvt_symbolize_data_target");
  // From the C library, through its own symbol tables.
  CHECK(SymbolizeInto(reinterpret_cast<void*>(&gnu_get_libc_version), 1024) ==
        "gnu_get_libc_version");
}

TEST_CASE("names code of the kernel's virtual shared object, which has no file") {
  // RTLD_NOLOAD only returns a handle to an object that is already in the process, so no file is
  // searched for and loaded.
  void* vdso = dlopen("linux-vdso.so.1", RTLD_NOW | RTLD_NOLOAD);
  void* f = vdso != nullptr ? dlsym(vdso, "__vdso_clock_gettime") : nullptr;
  if (f == nullptr) {
    MESSAGE("no virtual shared object here; skipped");
    return;
  }
  // Only a substring is required, because an alias at the same address may supply the name.
  CHECK(SymbolizeInto(f, 1024).find("clock_gettime") != std::string::npos);
}

TEST_CASE("addresses outside every symbol are not named") {
  int local = 0;
  auto heap = std::make_unique<int>(0);
  CHECK(SymbolizeInto(&local, 1024) == "-");
  CHECK(SymbolizeInto(heap.get(), 1024) == "-");
  CHECK(SymbolizeInto(nullptr, 1024) == "-");
  char out[8];
  // A size of 0 is refused before the buffer is touched, so `out` may stay uninitialised.
  CHECK_FALSE(Symbolize(Address(SymbolizeTarget), out, 0));
  CHECK_FALSE(Symbolize(Address(SymbolizeTarget), nullptr, 8));
}

TEST_CASE("a name that does not fit is cut and marked with dots") {
  const void* pc = Address(kvt_symbolize_c_target);  // "kvt_symbolize_c_target", 22 characters
  struct Case {
    int size;
    const char* expected;
  };
  // Sizes include the terminator: 23 just holds the 22 characters, while 22 leaves 18 characters,
  // three dots and the terminator. Below 4 there is room for dots alone.
  const Case cases[] = {
      {1, ""},
      {2, "."},
      {3, ".."},
      {4, "..."},
      {6, "kv..."},
      {22, "kvt_symbolize_c_ta..."},
      {23, "kvt_symbolize_c_target"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.size);
    CHECK(SymbolizeInto(pc, c.size) == c.expected);
  }
  // Demangled names are cut the same way.
  CHECK(SymbolizeInto(Address(SymbolizeTarget), 14) == "KVTx_corex...");
}

void SymbolizingHandler(int) {
  char name[256];
  if (Symbolize(Address(SymbolizeTarget), name, sizeof(name))) {
    std::fputs(name, stdout);
  }
}

TEST_CASE("works inside a signal handler") {
  const auto child = kvt_testing::RunInChild([] {
    signal(SIGUSR1, SymbolizingHandler);
    raise(SIGUSR1);
  });
  REQUIRE(child.exited);
  CHECK(child.out == "KVTx_corex::(anonymous namespace)::SymbolizeTarget()");
}

TEST_CASE("the index gives the answers of a scan of the whole symbol table") {
  // Addresses spread over this program's code and data and the C library's code.
  std::vector<const void*> addresses;
  const auto code = reinterpret_cast<uintptr_t>(&SymbolizeTarget);
  const auto data = reinterpret_cast<uintptr_t>(&kvt_symbolize_data_target);
  const auto libc = reinterpret_cast<uintptr_t>(&gnu_get_libc_version);
  // The step is 3 more than 4096, so successive samples also move within the page instead of
  // repeating one page offset.
  for (uintptr_t offset = 0; offset < (uintptr_t{1} << 20); offset += 4099) {
    addresses.push_back(reinterpret_cast<const void*>(code + offset));
    addresses.push_back(reinterpret_cast<const void*>(code - offset));
    addresses.push_back(reinterpret_cast<const void*>(libc + offset / 8));
  }
  for (uintptr_t offset = 0; offset < 4096; offset += 61) {
    addresses.push_back(reinterpret_cast<const void*>(data + offset));
  }
  int named = 0;
  for (const void* pc : addresses) {
    CAPTURE(pc);
    char indexed[256];
    char scanned[256];
    const bool found = Symbolize(pc, indexed, sizeof(indexed));
    // Must stop the case on a mismatch: the buffers are compared below only when both lookups have
    // filled them.
    REQUIRE(found == debugging_internal::SymbolizeByScan(pc, scanned, sizeof(scanned)));
    if (found) {
      CHECK(std::string(indexed) == scanned);
      ++named;
    }
  }
  // Guards against a hollow pass in which both methods agree merely because they find nothing.
  CHECK(named > static_cast<int>(addresses.size()) / 2);
}

TEST_CASE("threads that look up a newly loaded library at once all get its names") {
  void* library = dlopen("libz.so.1", RTLD_NOW);
  if (library == nullptr) {
    MESSAGE("no compression library to load here; skipped");
    return;
  }
  // Never closed: symbolised objects must stay loaded.
  const char* const names[] = {"deflate", "inflate", "crc32", "adler32"};
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; with eight
    // threads, each of the four names is looked up twice.
    threads.emplace_back([&, t] {
      const char* name = names[t % 4];
      const void* f = dlsym(library, name);
      char out[64];
      if (f == nullptr || !Symbolize(f, out, sizeof(out)) || std::strcmp(out, name) != 0) ++wrong;
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Read only after every join, so the count is final.
  CHECK(wrong == 0);
}

TEST_CASE("initialising the symbolizer changes nothing") {
  InitializeSymbolizer("/nonexistent");
  CHECK(SymbolizeInto(Address(kvt_symbolize_c_target), 64) == "kvt_symbolize_c_target");
  // 4 + 8 + 1 = 13.
  CHECK(SymbolizeTarget(1) + kvt_symbolize_c_target(1) + kvt_symbolize_data_target[0] == 13);
}

}  // namespace
}  // namespace KVTx_corex
