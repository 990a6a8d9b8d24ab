// A second process for the tests of the on-disk tile cache (tiles/KVTCacheStorage_test.cc): what
// a host's other process, or the same host under a full or read-only disk, does with one store.
//
//   kvt_tiles_cache_store_helper race <cache dir> <model bundle> <writer> <start ns> <saves>
//     Waits until the wall clock reaches <start ns> (so several helpers open one fresh store at
//     the same moment), starts a tile cache on the store "Tiles" and saves <saves> tiles, one a
//     save, at x = writer * 1000 + i: writer 0 saves the tiles every other writer 0 saves too.
//     Prints "saved <x>" for every save the cache acknowledged; exits 3 when the cache got no
//     store.
//   kvt_tiles_cache_store_helper full-disk <cache dir> <model bundle> <limit bytes> <saves>
//     Starts the cache, then limits the files it may write to <limit bytes> and saves <saves>
//     tiles of 16 KB; then lifts the limit and saves once more. Prints "failed=<n>
//     memory_growth_kb=<n> slowest_late_save_ms=<n> after=<0|1>", the growth measured from the
//     first failed save to the last.
//   kvt_tiles_cache_store_helper read-only <cache dir> <model bundle> <saves>
//     As a user that may not write the store file (a root helper becomes "nobody"), starts the
//     cache and saves <saves> tiles. Prints "started=<0|1> failed=<n> memory_growth_kb=<n>".
//
// Standard error carries only the reason of a usage error.

#include "platform/dispatch/queue.h"
#include "platform/foundation/bundle.h"
#include "sdk/testing/scoped_test_registry.h"
#include "sdk/testing/virtual_time.h"
#include "tiles/KVTCacheStorage.h"
#include "tiles/KVTCacheableTileData.h"
#include "tiles/KVTTileCoords.h"
#include "tiles/KVTTileDataCacheImpl.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KVT_HELPER_SANITIZED 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace kvt_cache_store_helper {

constexpr uint32_t kType = 10;  // the base vector tile type's flags
constexpr size_t kTileBytes = 16 << 10;

struct Cache {
  std::shared_ptr<KVTCacheStorageDescriptorImpl> descriptor;
  std::shared_ptr<KVTTileDataCacheImpl> cache;
  bool started = false;
};

Cache Start(const char* directory, const char* bundle) {
  Cache c;
  c.descriptor = KVTCacheStorageDescriptorImpl::initWithName(
      "Tiles", platform::foundation::Bundle::bundleWithPath(bundle), std::nullopt, directory);
  c.cache = KVTTileDataCacheImpl::initWithCacheStorageDescriptor(
      c.descriptor, kType, 0, 0, std::make_shared<KVTTestTimingClock>(), nullptr);
  c.cache->setCallbackQueue(platform::dispatch::Queue::createSerial("helper callbacks"));
  std::atomic<bool> started{false};
  c.cache->startWithCompletionHandler([&](bool ok) { started = ok; });
  c.cache->waitForQueueWithTimeout(60);
  c.started = started;
  return c;
}

bool Save(KVTTileDataCacheImpl& cache, int32_t x, std::string bytes) {
  std::atomic<int> result{-1};
  cache.storeCacheableTileDatas(
      {KVTCacheableTileData::cacheableDataWithCoords(KVTTileCoords::initWithZoom(14, x, 3), 1000, 0,
                                                     std::nullopt, std::move(bytes))},
      [&](bool ok) { result = ok; });
  cache.waitForQueueWithTimeout(60);
  return result == 1;
}

// The memory this process holds: its resident bytes, or under a sanitizer (whose quarantine
// and shadow pages keep freed memory resident) the heap bytes it has allocated and not freed.
int64_t HeldBytes() {
#if KVT_HELPER_SANITIZED
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0;
  int64_t resident = 0;
  statm >> pages >> resident;
  return resident * ::sysconf(_SC_PAGESIZE);
#endif
}

std::string TileBytes(int32_t x) {
  std::string bytes(kTileBytes, static_cast<char>('a' + x % 26));
  bytes.replace(0, std::to_string(x).size(), std::to_string(x));
  return bytes;
}

int Race(char** argv) {
  const int32_t writer = std::atoi(argv[4]);
  const int64_t start = std::atoll(argv[5]);
  const int saves = std::atoi(argv[6]);
  while (std::chrono::system_clock::now().time_since_epoch() < std::chrono::nanoseconds(start)) {
    std::this_thread::yield();
  }
  Cache c = Start(argv[2], argv[3]);
  if (!c.started) {
    std::printf("no-store\n");
    return 3;
  }
  for (int i = 0; i < saves; ++i) {
    const int32_t x = writer * 1000 + i;
    if (Save(*c.cache, x, "tile " + std::to_string(x))) std::printf("saved %d\n", x);
  }
  return 0;
}

int FullDisk(char** argv) {
  const rlim_t limit = std::strtoull(argv[4], nullptr, 10);
  const int saves = std::atoi(argv[5]);
  Cache c = Start(argv[2], argv[3]);
  if (!c.started) return 3;
  // Past the limit a write fails with EFBIG instead of the process being killed.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit original{};
  ::getrlimit(RLIMIT_FSIZE, &original);
  rlimit limited = original;
  limited.rlim_cur = limit;
  if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) return 4;
  int failed = 0;
  int64_t firstFailure = -1;
  int64_t peak = 0;
  int64_t slowestLate = 0;
  for (int i = 0; i < saves; ++i) {
    const auto began = std::chrono::steady_clock::now();
    const bool ok = Save(*c.cache, i, TileBytes(i));
    const int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - began)
                           .count();
    if (!ok) {
      ++failed;
      if (firstFailure < 0) firstFailure = HeldBytes();
    }
    if (firstFailure >= 0) peak = std::max(peak, HeldBytes());
    if (i >= saves - 100) slowestLate = std::max(slowestLate, ms);
  }
  ::setrlimit(RLIMIT_FSIZE, &original);
  const bool after = Save(*c.cache, saves, TileBytes(saves));
  std::printf("failed=%d memory_growth_kb=%lld slowest_late_save_ms=%lld after=%d\n", failed,
              static_cast<long long>(firstFailure < 0 ? 0 : (peak - firstFailure) / 1024),
              static_cast<long long>(slowestLate), after ? 1 : 0);
  return 0;
}

int ReadOnly(char** argv) {
  const int saves = std::atoi(argv[4]);
  // Root writes whatever the permissions say: the helper gives that up first.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 4;
  Cache c = Start(argv[2], argv[3]);
  const int64_t before = HeldBytes();
  int64_t peak = before;
  int failed = 0;
  for (int i = 0; i < saves; ++i) {
    if (!Save(*c.cache, i, TileBytes(i))) ++failed;
    peak = std::max(peak, HeldBytes());
  }
  std::printf("started=%d failed=%d memory_growth_kb=%lld\n", c.started ? 1 : 0, failed,
              static_cast<long long>((peak - before) / 1024));
  return 0;
}

}  // namespace kvt_cache_store_helper

int main(int argc, char** argv) {
  namespace h = kvt_cache_store_helper;
  SRLScopedTestRegistry registry;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "race" && argc == 7) return h::Race(argv);
  if (mode == "full-disk" && argc == 6) return h::FullDisk(argv);
  if (mode == "read-only" && argc == 5) return h::ReadOnly(argv);
  std::fprintf(stderr, "usage: %s race|full-disk|read-only <cache dir> <model bundle> ...\n",
               argc > 0 ? argv[0] : "kvt_tiles_cache_store_helper");
  return 2;
}
