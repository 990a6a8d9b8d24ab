#pragma once

// Absolute times from the kernel, in seconds as doubles. The wall-clock functions keep the
// errno of their last failure in a per-function record until it is reset (0: no failure);
// the last writer wins when threads race. Every function may be called from any thread.

#include <cstdint>

// Wall-clock seconds since 1970 from the time of day; -1 on failure.
double KVTWallAbsoluteTimeCurrent();
// Wall-clock time of the last system boot; -1 on failure.
double KVTWallAbsoluteTimeBoot();
// Wall-clock start time of this process; -1 on failure (of either kernel query).
double KVTWallAbsoluteTimeAppLaunch();
// The boot time in milliseconds; -1 when the boot time cannot be read (as its wall twin).
double KVTSystemBootTimestamp();
// The monotonic clock, which does not advance while the system sleeps.
double KVTRunAbsoluteTimeGetCurrent();
// A time of that clock that is not set; readers take anything within 1e-9 of it as unset.
inline constexpr double kKVTRunAbsoluteTimeInvalid = -1.0;
// The calendar clock: seconds since 1970.
double KVTCalendarAbsoluteTimeGetCurrent();

int KVTWallAbsoluteTimeCurrentMostRecentErrno();
int KVTWallAbsoluteTimeBootMostRecentErrno();
int KVTWallAbsoluteTimeAppLaunchMostRecentError();
void KVTWallAbsoluteTimeCurrentResetErrno();
void KVTWallAbsoluteTimeBootResetErrno();
void KVTWallAbsoluteTimeAppLaunchResetErrno();
