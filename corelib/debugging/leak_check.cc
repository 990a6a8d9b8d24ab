#include "corelib/debugging/leak_check.h"

namespace KVTx_corex {
namespace leak_check_internal {

bool HaveLeakSanitizer() {
  return false;
}
bool LeakCheckerIsActive() {
  return false;
}
bool FindAndReportLeaks() {
  return false;
}
const void* DoIgnoreLeak(const void* ptr) {
  return ptr;
}
void RegisterLivePointers(const void*, size_t) {}
void UnRegisterLivePointers(const void*, size_t) {}
void LeakCheckDisablerStart() {}
void LeakCheckDisablerEnd() {}

}  // namespace leak_check_internal

bool HaveLeakSanitizer() {
  return leak_check_internal::HaveLeakSanitizer();
}
bool LeakCheckerIsActive() {
  return leak_check_internal::LeakCheckerIsActive();
}
bool FindAndReportLeaks() {
  return leak_check_internal::FindAndReportLeaks();
}
const void* DoIgnoreLeak(const void* ptr) {
  return leak_check_internal::DoIgnoreLeak(ptr);
}
void RegisterLivePointers(const void* ptr, size_t size) {
  leak_check_internal::RegisterLivePointers(ptr, size);
}
void UnRegisterLivePointers(const void* ptr, size_t size) {
  leak_check_internal::UnRegisterLivePointers(ptr, size);
}
LeakCheckDisabler::LeakCheckDisabler() {
  leak_check_internal::LeakCheckDisablerStart();
}
LeakCheckDisabler::~LeakCheckDisabler() {
  leak_check_internal::LeakCheckDisablerEnd();
}

}  // namespace KVTx_corex
