#pragma once

// The kit logs counters by name but refers to them by number. Three constant tables turn the
// numbers into names: the analytics counters (the maker's fixed numbering of every client
// counter, of which the kit increments a few dozen: the table lists those, and every other
// number gets a formatted name), the realtime process counters and the rendering-stability
// counters.
//
// Thread safety: the tables are constant; every function may be called from any thread. A
// returned name stays valid for the life of the process.

#include <cstdint>

inline constexpr uint32_t kRavelogCounterCount = 7206;
inline constexpr uint32_t kNamedRavelogCounterCount = 69;
inline constexpr uint32_t kRealtimeRavelogCounterCount = 11;
inline constexpr uint32_t kNeoprixRavelogCounterCount = 6;

// One named analytics counter.
struct KVTRavelogCounterEntry {
  uint32_t number;
  const char* name;
};
// The analytics counters the kit increments, ascending by number.
extern const KVTRavelogCounterEntry kRavelogCounterTable[kNamedRavelogCounterCount];
extern const char* const kRealtimeRavelogCounterTable[kRealtimeRavelogCounterCount];
extern const char* const kNeoprixRavelogCounterTable[kNeoprixRavelogCounterCount];

// Realtime counter numbers.
enum KVTRealtimeRavelogCounter : int32_t {
  KVTRealtimeRavelogCounterApplicationProcessCrashed = 0,
  KVTRealtimeRavelogCounterApplicationProcessStarted = 1,
  KVTRealtimeRavelogCounterApplicationProcessExited = 2,
  KVTRealtimeRavelogCounterApplicationMemoryWarningReceived = 3,
  KVTRealtimeRavelogCounterDauByAccountType = 4,
  KVTRealtimeRavelogCounterRecoveryAttempt = 5,
  KVTRealtimeRavelogCounterSdkCrashed = 6,
  KVTRealtimeRavelogCounterSdkStartupTimeToMapLoaded = 7,
  KVTRealtimeRavelogCounterThermalStateChanged = 8,
  KVTRealtimeRavelogCounterFrameTime = 9,
  KVTRealtimeRavelogCounterSdkDeveloperException = 10,
};

// The name of an analytics counter, or null when the number (taken as a 32-bit unsigned
// value, so negative numbers are out of range too) is not below kRavelogCounterCount. A number
// the table does not name is "RavelogCounter<number>", distinct from every named counter.
const char* KVTRavelogCounterName(int64_t counter);
// The name of a realtime counter, or null for a number above 10.
const char* KVTRealtimeRavelogCounterName(int64_t counter);
// The name of a rendering-stability counter, or "Invalid" for a number above 5.
const char* KVTNeoprixRavelogCounterName(int64_t counter);
