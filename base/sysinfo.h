#pragma once

// Facts about the machine and the process: memory sizes, boot time, scheduling priority, CPU
// time and count, uptime. Many of the queries have no implementation on this platform: each
// of those reports "<name>(): OS not supported" (at ERROR, through the internal log, on its
// first three calls only) and answers a neutral value.
//
// Threads: every function may be called from any thread. Values computed once (physical
// memory, the CPU count, the export caches) are made under a lock or a thread-safe static.
//
// Outside input: "NPROC" in the environment and the kernel's status file are read; a value
// that is not usable is ignored.

#include "corelib/time/time.h"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// What a memory-statistics query fills in.
struct MemoryStats {
  int64_t virtual_size = 0;
  int64_t resident = 0;
  int64_t shared = 0;
  int64_t text = 0;
  int64_t data = 0;
};

enum class LoadAverageRange { kOneMinute, kFiveMinutes, kFifteenMinutes };

// Physical memory in bytes; 0 when unknown. Asked once.
int64_t PhysicalMem();
// The largest read-only private mapping the process could make now, in bytes.
uint64_t MaxVMArea();
// Seconds since the Unix epoch at boot; 0 when unknown.
int64_t BootTime();
// The process's scheduling priority; -2147483647 when it cannot be read.
int Nice();
bool HasPosixThreads();
// -1.0: not measured here.
double GetIdleTime();
// Whether a tracer is attached to the process, by its status file; false without one.
bool IsDebuggerAttached();
int64_t NonKernelMem64();

// Not supported here; each reports that on its first three calls.
int64_t VirtualProcessSize();
bool GetMemoryStats(pid_t pid, MemoryStats* stats);
int GetProcessThreadCount(pid_t pid);
double SystemLoadAverageForTimeRange(LoadAverageRange range);
int64_t FreeMem();
int64_t MemoryUsage(pid_t pid);
int64_t VirtualMemorySize(pid_t pid);
int CommandLine(pid_t pid, char* buffer, int size);
bool ProcessList(std::vector<pid_t>* pids);
pid_t ProcessGroup(pid_t pid);
pid_t ProcessParent(pid_t pid);
std::string ProcessExePath(pid_t pid);
pid_t ThreadGroup(pid_t pid);
std::string ProcessName(pid_t pid);
bool ProcessPageFaults(pid_t pid, int64_t* minor_faults, int64_t* major_faults);
int NumOpenFDs();

// Built on the unsupported queries; their answers are as neutral.
double SystemLoadAverage();
// Measure at most every 300 seconds.
int64_t VirtualProcessSizeForExport();
int64_t MemoryUsageForExport();
int64_t UncachedMemoryUsageForExport();
// Fills *stats for the process; false, since nothing can be measured here.
bool GetMemoryStatsForExport(MemoryStats* stats, int max_age);

// The time the start-up timer recorded, and the time since.
KVTx_corex::Time GetInitOrbanoTime();
KVTx_corex::Duration GetUptime();

namespace KVTx_base {

// CPU time of the process, and of the calling thread.
KVTx_corex::Duration CPUUsage();
KVTx_corex::Duration ThreadCPUUsage();
// CPU time by the given clock; zero when it cannot be read (an invalid clock reports nothing,
// any other failure a line on standard error).
KVTx_corex::Duration CPUUsageClock(clockid_t clock);
// Not supported here; each writes a line on standard error on every call.
KVTx_corex::Duration CPUUsage(pid_t pid);
KVTx_corex::Duration ReapedCPUUsage();
KVTx_corex::Time ProcessStartTime();

// "NPROC" from the environment when it is a positive number, else the CPU count. Read once.
int AvailableCPUs();

namespace internal {

// Records now as the start-up time.
void StartUpWallTimer();
bool IsSeccompEnabled();
bool AreAdaptiveTicksEnabled();

}  // namespace internal

namespace sysinfo_internal {

// Where the ERROR reports of this file go: the internal log unless replaced. Null restores it.
using ReportFunction = void (*)(const char* file, int line, const std::string& message);
void SetReportFunction(ReportFunction report);

// The CPU count for an "NPROC" value (null when unset) and the system's count.
int AvailableCPUsFrom(const char* nproc, int system_count);

}  // namespace sysinfo_internal
}  // namespace KVTx_base
