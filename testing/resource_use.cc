#include "testing/resource_use.h"

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <fstream>
#include <string>

namespace kvt_testing {

namespace {

// A "Name:   123 kB" line of /proc/self/status, in bytes; -1 when missing.
int64_t StatusBytes(const char* name) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == name) {
      int64_t kilobytes = -1;
      status >> kilobytes;
      return kilobytes < 0 ? -1 : kilobytes * 1024;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

double ThreadCpuSeconds(const std::function<void()>& work) {
  const auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  const double start = now();
  work();
  return now() - start;
}

ResourceUse MeasureResourceUse(const std::function<void()>& work) {
  // Pages earlier work freed stay resident in the heap, and this work would reuse them unseen:
  // handed back first, so that the peak is this work's own.
  malloc_trim(0);
  // "5" resets the high-water mark of the resident set to its current size.
  bool reset = false;
  {
    std::ofstream clear("/proc/self/clear_refs");
    reset = static_cast<bool>(clear << "5" << std::flush);
  }
  const int64_t before = StatusBytes("VmRSS:");
  const double cpu_before = CpuSeconds();
  work();
  ResourceUse use;
  use.cpu_seconds = CpuSeconds() - cpu_before;
  const int64_t peak = StatusBytes("VmHWM:");
  if (reset && before >= 0 && peak >= 0) use.peak_growth_bytes = peak > before ? peak - before : 0;
  return use;
}

bool SanitizerBuild() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#elif __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

}  // namespace kvt_testing
