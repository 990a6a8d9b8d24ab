#pragma once

// The leak-checker interface. No leak checker runs in this build, so every operation is
// inert: nothing is tracked and nothing is reported.

#include <cstddef>

namespace KVTx_corex {

// False: no leak sanitizer is linked.
bool HaveLeakSanitizer();
bool LeakCheckerIsActive();
// Reports nothing; false.
bool FindAndReportLeaks();

// Marks a heap object as an intentional leak; returns it.
const void* DoIgnoreLeak(const void* ptr);
template <typename T>
T* IgnoreLeak(T* ptr) {
  DoIgnoreLeak(ptr);
  return ptr;
}

void RegisterLivePointers(const void* ptr, size_t size);
void UnRegisterLivePointers(const void* ptr, size_t size);

// Leaks made while one exists would be ignored.
class LeakCheckDisabler {
 public:
  LeakCheckDisabler();
  LeakCheckDisabler(const LeakCheckDisabler&) = delete;
  LeakCheckDisabler& operator=(const LeakCheckDisabler&) = delete;
  ~LeakCheckDisabler();
};

namespace leak_check_internal {
bool HaveLeakSanitizer();
bool LeakCheckerIsActive();
bool FindAndReportLeaks();
const void* DoIgnoreLeak(const void* ptr);
void RegisterLivePointers(const void* ptr, size_t size);
void UnRegisterLivePointers(const void* ptr, size_t size);
void LeakCheckDisablerStart();
void LeakCheckDisablerEnd();
}  // namespace leak_check_internal

}  // namespace KVTx_corex
