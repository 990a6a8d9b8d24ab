/*
 * Reads the wall, boot, process-start and monotonic times as seconds in doubles. The three wall
 * functions return -1 on failure and store the errno in a record of their own. A success leaves
 * that record as it was, so a nonzero errno may stem from an earlier call: go by the -1, or reset
 * the record first. The records are independent atomics, so relaxed order is enough for them.
 */
#include "sdk/utils/KVTAbsoluteTime.h"

#include "platform/foundation/error.h"
#include "platform/sysinfo/system_info.h"

#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <optional>

namespace {

std::atomic<int> current_errno{0};
std::atomic<int> boot_errno{0};
std::atomic<int> launch_errno{0};

// The errno a failed query reported (EIO when it gave none).
int ErrnoOf(const std::optional<platform::foundation::Error>& error) {
  // The fallback keeps a failure from being recorded as 0, which readers take to mean no failure.
  return error && error->code() != 0 ? static_cast<int>(error->code()) : EIO;
}

double ClockSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

double KVTWallAbsoluteTimeCurrent() {
  timeval now{};
  if (gettimeofday(&now, nullptr) != 0) {
    current_errno.store(errno, std::memory_order_relaxed);
    return -1;
  }
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_usec) / 1e6;
}

double KVTWallAbsoluteTimeBoot() {
  std::optional<platform::foundation::Error> error;
  const std::optional<int64_t> boot = platform::sysinfo::BootTime(&error);
  if (!boot) {
    boot_errno.store(ErrnoOf(error), std::memory_order_relaxed);
    return -1;
  }
  return static_cast<double>(*boot);
}

// Adds the process's start, in seconds after boot, to the boot time: a boot at 1000 and a start at
// 2.5 give 1002.5. A failed boot query is recorded under launch here, so the boot record does not
// change.
double KVTWallAbsoluteTimeAppLaunch() {
  std::optional<platform::foundation::Error> error;
  const std::optional<int64_t> boot = platform::sysinfo::BootTime(&error);
  if (!boot) {
    launch_errno.store(ErrnoOf(error), std::memory_order_relaxed);
    return -1;
  }
  const auto times = platform::sysinfo::GetProcessTimes(&error);
  if (!times) {
    launch_errno.store(ErrnoOf(error), std::memory_order_relaxed);
    return -1;
  }
  return static_cast<double>(*boot) + times->start_seconds;
}

// Unlike KVTWallAbsoluteTimeBoot, a failure here leaves no errno behind; the -1 is its one sign.
double KVTSystemBootTimestamp() {
  std::optional<platform::foundation::Error> error;
  const std::optional<int64_t> boot = platform::sysinfo::BootTime(&error);
  // The kernel gives whole seconds: no microseconds to add.
  return boot ? static_cast<double>(*boot * 1000) : -1;
}

double KVTRunAbsoluteTimeGetCurrent() {
  return ClockSeconds(CLOCK_MONOTONIC);
}

double KVTCalendarAbsoluteTimeGetCurrent() {
  return ClockSeconds(CLOCK_REALTIME);
}

// Reading does not clear the record; that takes the matching reset function.
int KVTWallAbsoluteTimeCurrentMostRecentErrno() {
  return current_errno.load(std::memory_order_relaxed);
}
int KVTWallAbsoluteTimeBootMostRecentErrno() {
  return boot_errno.load(std::memory_order_relaxed);
}
int KVTWallAbsoluteTimeAppLaunchMostRecentError() {
  return launch_errno.load(std::memory_order_relaxed);
}
void KVTWallAbsoluteTimeCurrentResetErrno() {
  current_errno.store(0, std::memory_order_relaxed);
}
void KVTWallAbsoluteTimeBootResetErrno() {
  boot_errno.store(0, std::memory_order_relaxed);
}
void KVTWallAbsoluteTimeAppLaunchResetErrno() {
  launch_errno.store(0, std::memory_order_relaxed);
}
