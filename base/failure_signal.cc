#include "base/failure_signal.h"

#include "corelib/base/sysinfo.h"

#include <atomic>
#include <cstdint>

namespace KVTx_base {
namespace {

// The thread handling a failure signal, or -1. Nothing in this build sets it.
constinit std::atomic<int32_t> failed_thread_id{-1};

}  // namespace

bool KVTx_ShouldInstallDefaultSignalHandler(KVTx_corex::string_view, int) {
  return false;
}

bool KVTx_UseAlternateStackForSignal(int) {
  return false;
}

bool InFailureSignalHandler() {
  return failed_thread_id.load(std::memory_order_acquire) ==
         static_cast<int32_t>(KVTx_corex::base_internal::GetCachedTID());
}

bool IsFailureSignalHandlerRunning() {
  return failed_thread_id.load(std::memory_order_acquire) != -1;
}

}  // namespace KVTx_base
