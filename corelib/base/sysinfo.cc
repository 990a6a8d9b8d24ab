/*
 * Answers questions about the CPUs and the calling thread, caching each answer on first use.
 * Process-wide values are filled in under a once flag, while the thread id sits in thread-local
 * variables and needs no locking.
 */
#include "corelib/base/sysinfo.h"

#include "corelib/base/call_once.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace KVTx_corex {
namespace base_internal {
namespace {

once_flag num_cpus_once;
int num_cpus = 0;

once_flag nominal_frequency_once;
double nominal_cpu_frequency = 1.0;

constinit thread_local pid_t cached_tid = 0;
constinit thread_local bool cached_tid_valid = false;

}  // namespace

int NumCPUs() {
  LowLevelCallOnce(&num_cpus_once, [] {
    // hardware_concurrency() may return 0 when the count is unknown.
    const unsigned n = std::thread::hardware_concurrency();
    num_cpus = n == 0 ? 1 : static_cast<int>(n);
  });
  return num_cpus;
}

double ReadNominalCPUFrequency(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1.0;
  char buf[32];
  ssize_t n;
  do {
    // One byte stays free for the terminator that strtoull needs.
    n = read(fd, buf, sizeof(buf) - 1);
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n <= 0) return 1.0;
  buf[n] = '\0';
  char* end = nullptr;
  const unsigned long long khz = strtoull(buf, &end, 10);
  // The number must be followed by the end or a newline, so "12abc" gives 1.0 while "2400000\n"
  // gives 2.4e9.
  if (end == buf || khz == 0 || (*end != '\0' && *end != '\n')) return 1.0;
  return static_cast<double>(khz) * 1e3;
}

double NominalCPUFrequency() {
  LowLevelCallOnce(&nominal_frequency_once, [] {
    nominal_cpu_frequency =
        ReadNominalCPUFrequency("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq");
  });
  return nominal_cpu_frequency;
}

pid_t GetTID() {
  return gettid();
}

pid_t GetCachedTID() {
  if (KVTX_PREDICT_FALSE(!cached_tid_valid)) {
    cached_tid = GetTID();
    cached_tid_valid = true;
  }
  return cached_tid;
}

}  // namespace base_internal
}  // namespace KVTx_corex
