/*
 * Passes leak-checker calls on to the sanitizer runtime, or does nothing and reports false without
 * it. One macro picks the branch inside leak_check_internal; the public functions and
 * LeakCheckDisabler just forward there.
 */
#include "corelib/debugging/leak_check.h"

// Builds with the address or leak sanitizer have a leak checker; the kit's own build has none,
// and there everything here is inert.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KVTX_HAVE_LEAK_SANITIZER 1
#include <sanitizer/lsan_interface.h>
#endif
#endif

namespace KVTx_corex {
namespace leak_check_internal {

bool HaveLeakSanitizer() {
#ifdef KVTX_HAVE_LEAK_SANITIZER
  return true;
#else
  return false;
#endif
}

bool LeakCheckerIsActive() {
  // Tells what was built in, not the current state: it stays true while a LeakCheckDisabler
  // exists.
  return HaveLeakSanitizer();
}

bool FindAndReportLeaks() {
#ifdef KVTX_HAVE_LEAK_SANITIZER
  // The recoverable check returns after finding leaks instead of ending the process.
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

void DoIgnoreLeak(const void* ptr) {
#ifdef KVTX_HAVE_LEAK_SANITIZER
  __lsan_ignore_object(ptr);
#else
  static_cast<void>(ptr);
#endif
}

void RegisterLivePointers(const void* ptr, size_t size) {
#ifdef KVTX_HAVE_LEAK_SANITIZER
  __lsan_register_root_region(ptr, size);
#else
  static_cast<void>(ptr);
  static_cast<void>(size);
#endif
}

void UnRegisterLivePointers(const void* ptr, size_t size) {
#ifdef KVTX_HAVE_LEAK_SANITIZER
  // The pointer and size must match an earlier registration.
  __lsan_unregister_root_region(ptr, size);
#else
  static_cast<void>(ptr);
  static_cast<void>(size);
#endif
}

void LeakCheckDisablerStart() {
#ifdef KVTX_HAVE_LEAK_SANITIZER
  // Calls nest, and each needs its own __lsan_enable.
  __lsan_disable();
#endif
}

void LeakCheckDisablerEnd() {
#ifdef KVTX_HAVE_LEAK_SANITIZER
  __lsan_enable();
#endif
}

}  // namespace leak_check_internal

bool HaveLeakSanitizer() {
  // Without the qualifier this would call itself forever.
  return leak_check_internal::HaveLeakSanitizer();
}
bool LeakCheckerIsActive() {
  return leak_check_internal::LeakCheckerIsActive();
}
bool FindAndReportLeaks() {
  return leak_check_internal::FindAndReportLeaks();
}
void DoIgnoreLeak(const void* ptr) {
  leak_check_internal::DoIgnoreLeak(ptr);
}
void RegisterLivePointers(const void* ptr, size_t size) {
  leak_check_internal::RegisterLivePointers(ptr, size);
}
void UnRegisterLivePointers(const void* ptr, size_t size) {
  leak_check_internal::UnRegisterLivePointers(ptr, size);
}
LeakCheckDisabler::LeakCheckDisabler() {
  // Pairing with the destructor keeps the calls balanced on early returns and exceptions.
  leak_check_internal::LeakCheckDisablerStart();
}
LeakCheckDisabler::~LeakCheckDisabler() {
  leak_check_internal::LeakCheckDisablerEnd();
}

}  // namespace KVTx_corex
