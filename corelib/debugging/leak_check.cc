#include "corelib/debugging/leak_check.h"

// The leak sanitizer's interface, present only when the program is built with it.
extern "C" void __lsan_ignore_object(const void* p) __attribute__((weak));

namespace KVTx_corex {

void DoIgnoreLeak(const void* ptr) {
  if (&__lsan_ignore_object != nullptr) __lsan_ignore_object(ptr);
}

}  // namespace KVTx_corex
