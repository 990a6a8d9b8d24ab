#pragma once

// The leak-checker interface. The kit's build has no leak checker and every operation is
// inert there; builds with the address or leak sanitizer pass the calls on to it.

#include <cstddef>

namespace KVTx_corex {

// Whether a leak sanitizer is linked (never in the kit's own build).
bool HaveLeakSanitizer();
bool LeakCheckerIsActive();
// Runs a leak check now; true when it found leaks.
bool FindAndReportLeaks();

// Tells the leak checker, when one runs, that the object at `ptr` is intentionally never
// freed. Has no other effect. (IgnoreLeak is the same, returning its argument.)
void DoIgnoreLeak(const void* ptr);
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
void DoIgnoreLeak(const void* ptr);
void RegisterLivePointers(const void* ptr, size_t size);
void UnRegisterLivePointers(const void* ptr, size_t size);
void LeakCheckDisablerStart();
void LeakCheckDisablerEnd();
}  // namespace leak_check_internal

}  // namespace KVTx_corex
