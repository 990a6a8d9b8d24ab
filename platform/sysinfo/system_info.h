#pragma once

// Facts about the machine and the process, from the kernel: boot time, the process's CPU
// times and start, memory sizes (from procfs), the system's names (uname) and its network
// interfaces (getifaddrs).
//
// Procfs text is parsed defensively (missing fields, garbage, huge numbers give an error, not
// a wrong value). Tests make any query fail with a chosen errno through ScopedFailure, and
// may point the procfs reads at a directory of their own.
//
// Thread safety: every function may be called from any thread.

#include "platform/foundation/error.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::sysinfo {

using platform::foundation::Error;

enum class Query { kBootTime, kProcessTimes, kMemory, kUname, kInterfaces };

// Seconds since the epoch at which the system booted ("btime" of /proc/stat).
std::optional<int64_t> BootTime(std::optional<Error>* error);

struct ProcessTimes {
  double user_seconds = 0;    // CPU time in user mode
  double system_seconds = 0;  // CPU time in the kernel
  double start_seconds = 0;   // start of the process, seconds after boot
};
std::optional<ProcessTimes> GetProcessTimes(std::optional<Error>* error);

struct MemoryInfo {
  uint64_t physical_bytes = 0;   // installed memory
  uint64_t available_bytes = 0;  // what new allocations may still get
  uint64_t resident_bytes = 0;   // this process's resident set
};
std::optional<MemoryInfo> GetMemoryInfo(std::optional<Error>* error);

struct UnameInfo {
  std::string sysname, nodename, release, version, machine;
};
std::optional<UnameInfo> GetUname(std::optional<Error>* error);

struct NetworkInterface {
  std::string name;
  enum class Family { kOther, kIPv4, kIPv6 } family = Family::kOther;
  std::string address;  // numeric form for IPv4 and IPv6, else empty
  bool up = false;
  bool loopback = false;
};
std::optional<std::vector<NetworkInterface>> GetNetworkInterfaces(std::optional<Error>* error);

// While one lives, `query` fails with `errno_value`. Not nestable for the same query.
class ScopedFailure {
 public:
  ScopedFailure(Query query, int errno_value);
  ~ScopedFailure();
  ScopedFailure(const ScopedFailure&) = delete;
  ScopedFailure& operator=(const ScopedFailure&) = delete;

 private:
  Query query_;
};

// Reads procfs files from `root` instead of "/proc" while one lives.
class ScopedProcRoot {
 public:
  explicit ScopedProcRoot(std::filesystem::path root);
  ~ScopedProcRoot();
  ScopedProcRoot(const ScopedProcRoot&) = delete;
  ScopedProcRoot& operator=(const ScopedProcRoot&) = delete;
};

}  // namespace platform::sysinfo
