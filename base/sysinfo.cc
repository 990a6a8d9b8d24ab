#include "base/sysinfo.h"

#include "corelib/base/log_severity.h"
#include "corelib/base/raw_logging.h"
#include "corelib/base/strerror.h"
#include "corelib/base/sysinfo.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/strings/numbers.h"
#include "corelib/strings/str_cat.h"
#include "corelib/synchronization/mutex.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using KVTx_corex::Duration;
using KVTx_corex::Mutex;
using KVTx_corex::MutexLock;
using KVTx_corex::StrCat;
using KVTx_corex::Time;

constexpr char kSysinfoFile[] = "base/sysinfo";

void InternalLogReport(const char* file, int line, const std::string& message) {
  KVTx_corex::raw_log_internal::InternalLog(KVTx_corex::LogSeverity::kError, file, line, message);
}

std::atomic<KVTx_base::sysinfo_internal::ReportFunction> report_function{&InternalLogReport};

// Reports on the first three calls that share `calls` only.
void ReportFirstThree(std::atomic<int>& calls, int line, const std::string& message) {
  if (calls.fetch_add(1, std::memory_order_relaxed) >= 3) return;
  report_function.load(std::memory_order_acquire)(kSysinfoFile, line, message);
}

#define KVT_REPORT_UNSUPPORTED(line, message)                                                      \
  do {                                                                                             \
    static std::atomic<int> calls{0};                                                              \
    ReportFirstThree(calls, line, message);                                                        \
  } while (0)

// The system's text for the error, then its number.
std::string ErrorDescription(int error) {
  return StrCat(KVTx_corex::base_internal::StrError(error), " [", error, "]");
}

constexpr Duration kExportInterval = KVTx_corex::Seconds(300);

// Runs `measure` when it never ran or ran `kExportInterval` ago or longer.
class ExportCache {
 public:
  void MeasureIfDue(void (*measure)()) {
    MutexLock lock(&mu_);
    const Time now = KVTx_corex::Now();
    if (measured_ && now - last_ < kExportInterval) return;
    measure();
    measured_ = true;
    last_ = now;
  }

 private:
  Mutex mu_;
  bool measured_ GUARDED_BY(mu_) = false;
  Time last_ GUARDED_BY(mu_);
};

Mutex start_up_mu;
Time start_up_time GUARDED_BY(start_up_mu) = KVTx_corex::InfinitePast();
bool start_up_recorded GUARDED_BY(start_up_mu) = false;

}  // namespace

int64_t PhysicalMem() {
  static Mutex mu;
  static bool asked GUARDED_BY(mu) = false;
  static int64_t bytes GUARDED_BY(mu) = 0;
  MutexLock lock(&mu);
  if (!asked) {
    asked = true;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0) bytes = static_cast<int64_t>(pages) * page_size;
  }
  return bytes;
}

uint64_t MaxVMArea() {
  const uint64_t page_size = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t total = 0;
  for (uint64_t step = uint64_t{1} << 62; step >= page_size; step /= 2) {
    void* area =
        mmap(nullptr, total + step, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (area == MAP_FAILED) continue;
    munmap(area, total + step);
    total += step;
  }
  KVTx_corex::raw_log_internal::InternalLog(KVTx_corex::LogSeverity::kInfo, kSysinfoFile, 660,
                                            StrCat("Max VM Area = ", total));
  return total;
}

int64_t BootTime() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) {
    KVT_REPORT_UNSUPPORTED(
        900, StrCat("BootTime(): sysctl kern.boottime failed: ", ErrorDescription(errno)));
    return 0;
  }
  return KVTx_corex::ToUnixSeconds(KVTx_corex::Now()) - info.uptime;
}

int Nice() {
  errno = 0;
  const int priority = getpriority(PRIO_PROCESS, 0);
  if (priority == -1 && errno != 0) {
    KVT_REPORT_UNSUPPORTED(1238, StrCat("Nice(): getpriority(): ", ErrorDescription(errno)));
    return -2147483647;
  }
  return priority;
}

bool HasPosixThreads() {
  return true;
}

double GetIdleTime() {
  static const double kIdleTime = -1.0;
  return kIdleTime;
}

bool IsDebuggerAttached() {
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[151];
  ssize_t length;
  do {
    length = read(fd, buffer, 150);
  } while (length < 0 && errno == EINTR);
  close(fd);
  if (length <= 0) return false;
  buffer[length] = '\0';
  constexpr char kTracer[] = "TracerPid:\t";
  const char* tracer = std::strstr(buffer, kTracer);
  if (tracer == nullptr) return false;
  return std::strncmp(tracer + sizeof(kTracer) - 1, "0\n", 2) != 0;
}

int64_t NonKernelMem64() {
  return 0;
}

int64_t VirtualProcessSize() {
  KVT_REPORT_UNSUPPORTED(707, "VirtualProcessSize(): OS not supported");
  return 0;
}

bool GetMemoryStats(pid_t, MemoryStats*) {
  KVT_REPORT_UNSUPPORTED(764, "GetMemoryStats(): OS not supported");
  return false;
}

int GetProcessThreadCount(pid_t) {
  KVT_REPORT_UNSUPPORTED(812, "GetProcessThreadCount(): OS not supported");
  return -1;
}

double SystemLoadAverageForTimeRange(LoadAverageRange) {
  KVT_REPORT_UNSUPPORTED(857, "SystemLoadAverageForTimeRange(): OS not supported");
  return 0.0;
}

int64_t FreeMem() {
  KVT_REPORT_UNSUPPORTED(943, "FreeMem(): OS not supported");
  return -1;
}

int64_t MemoryUsage(pid_t) {
  KVT_REPORT_UNSUPPORTED(964, "MemoryUsage(): OS not supported");
  return -1;
}

int64_t VirtualMemorySize(pid_t) {
  KVT_REPORT_UNSUPPORTED(985, "VirtualMemorySize(): OS not supported");
  return -1;
}

int CommandLine(pid_t, char*, int) {
  KVT_REPORT_UNSUPPORTED(1018, "CommandLine(): OS not supported");
  return 0;
}

bool ProcessList(std::vector<pid_t>*) {
  KVT_REPORT_UNSUPPORTED(1100, "ProcessList: OS not supported");
  return false;
}

pid_t ProcessGroup(pid_t) {
  KVT_REPORT_UNSUPPORTED(1137, "ProcessGroup(): OS not supported");
  return 0;
}

pid_t ProcessParent(pid_t) {
  KVT_REPORT_UNSUPPORTED(1189, "ProcessParent(): OS not supported");
  return 0;
}

std::string ProcessExePath(pid_t) {
  KVT_REPORT_UNSUPPORTED(1217, "ProcessExePath(): OS not supported");
  return "";
}

pid_t ThreadGroup(pid_t) {
  KVT_REPORT_UNSUPPORTED(1262, "ThreadGroup(): OS not supported");
  return 0;
}

std::string ProcessName(pid_t) {
  KVT_REPORT_UNSUPPORTED(1425, "ProcessName(): OS not supported");
  return "";
}

bool ProcessPageFaults(pid_t, int64_t*, int64_t*) {
  KVT_REPORT_UNSUPPORTED(1456, "ProcessPageFaults(): OS not supported");
  return false;
}

int NumOpenFDs() {
  KVT_REPORT_UNSUPPORTED(1757, "NumOpenFDs: OS not supported");
  return -1;
}

double SystemLoadAverage() {
  SystemLoadAverageForTimeRange(LoadAverageRange::kOneMinute);
  return 0.0;
}

int64_t VirtualProcessSizeForExport() {
  static ExportCache* const cache = new ExportCache;
  cache->MeasureIfDue([] { VirtualProcessSize(); });
  return 0;
}

int64_t MemoryUsageForExport() {
  static ExportCache* const cache = new ExportCache;
  cache->MeasureIfDue([] { MemoryUsage(getpid()); });
  return -1;
}

int64_t UncachedMemoryUsageForExport() {
  MemoryUsage(getpid());
  return -1;
}

bool GetMemoryStatsForExport(MemoryStats* stats, int max_age) {
  // The time is compared with an age here, so this branch is taken for any large age; it
  // measured nothing, so it does not claim success.
  if (KVTx_corex::ToUnixSeconds(KVTx_corex::Now()) < max_age) {
    *stats = MemoryStats();
    return false;
  }
  GetMemoryStats(getpid(), stats);
  return false;
}

Time GetInitOrbanoTime() {
  MutexLock lock(&start_up_mu);
  KVTX_RAW_CHECK(start_up_recorded, "the start-up timer has not run");
  return start_up_time;
}

Duration GetUptime() {
  return KVTx_corex::Now() - GetInitOrbanoTime();
}

namespace KVTx_base {

Duration CPUUsage() {
  return CPUUsageClock(CLOCK_PROCESS_CPUTIME_ID);
}

Duration ThreadCPUUsage() {
  return CPUUsageClock(CLOCK_THREAD_CPUTIME_ID);
}

Duration CPUUsageClock(clockid_t clock) {
  timespec ts;
  if (clock_gettime(clock, &ts) != 0) {
    if (errno != EINVAL) {
      KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kError, "sysinfo", 1495,
                                           "Got bad error code from clock_gettime: %d", errno);
    }
    return KVTx_corex::ZeroDuration();
  }
  return KVTx_corex::DurationFromTimespec(ts);
}

Duration CPUUsage(pid_t) {
  KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kError, "sysinfo", 1518,
                                       "OS not supported");
  return KVTx_corex::ZeroDuration();
}

Duration ReapedCPUUsage() {
  KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kError, "sysinfo", 1563,
                                       "OS not supported");
  return KVTx_corex::ZeroDuration();
}

Time ProcessStartTime() {
  KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kError, "sysinfo", 1602,
                                       "OS not supported");
  return KVTx_corex::InfinitePast();
}

int AvailableCPUs() {
  static const int kCPUs = sysinfo_internal::AvailableCPUsFrom(
      std::getenv("NPROC"), KVTx_corex::base_internal::NumCPUs());
  return kCPUs;
}

namespace internal {

void StartUpWallTimer() {
  MutexLock lock(&start_up_mu);
  start_up_time = KVTx_corex::Now();
  start_up_recorded = true;
}

bool IsSeccompEnabled() {
  return false;
}

bool AreAdaptiveTicksEnabled() {
  return false;
}

}  // namespace internal

namespace sysinfo_internal {

void SetReportFunction(ReportFunction report) {
  report_function.store(report != nullptr ? report : &InternalLogReport, std::memory_order_release);
}

int AvailableCPUsFrom(const char* nproc, int system_count) {
  int32_t count;
  if (nproc != nullptr && KVTx_corex::numbers_internal::safe_strto32_base(nproc, &count, 10) &&
      count > 0)
    return count;
  return system_count;
}

}  // namespace sysinfo_internal
}  // namespace KVTx_base
