/*
 * Puts a terminate handler in front of the existing one and hands a KVTException to a replaceable
 * callback on the way out. The callback may change at any time, while the terminate handler is
 * installed once.
 */
#include "platform/foundation/uncaught_exception_handler.h"

#include "platform/foundation/kvt_exception.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace platform::foundation {
namespace {

std::atomic<UncaughtExceptionHandler> handler{nullptr};
std::terminate_handler previous = nullptr;  // written once, before our handler is installed

[[noreturn]] void OnTerminate() {
  // Null when terminate was called with no exception in flight; then only the previous handler
  // runs.
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const ::KVTException& exception) {
      if (auto h = handler.load(std::memory_order_acquire)) h(exception);
    } catch (...) {
    }
  }
  if (previous != nullptr) previous();
  std::abort();
}

}  // namespace

void SetUncaughtExceptionHandler(UncaughtExceptionHandler h) {
  static std::once_flag installed;
  std::call_once(installed, [] { previous = std::set_terminate(&OnTerminate); });
  handler.store(h, std::memory_order_release);
}

UncaughtExceptionHandler GetUncaughtExceptionHandler() {
  return handler.load(std::memory_order_acquire);
}

}  // namespace platform::foundation
