#pragma once

// The shared error handler: once registered with the log multiplexer, it counts every message
// logged at fault level and hands it to the error-handler block, when one is set (crash
// reporters and tests set one to see the kit's internal errors).
//
// Thread safety: every member may be called from any thread; the block runs on the logging
// thread, without the handler's lock held.

#include "corelib/base/thread_annotations.h"
#include "metrics/logging/log_multiplexer.h"
#include "platform/foundation/mutex.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class KVTx_WVCErrorHandler final : public KVTx_WVILogger {
 public:
  using Block = std::function<void(const KVTx_WVILogMessage& message)>;

  static std::shared_ptr<KVTx_WVCErrorHandler> sharedHandler();
  // Adds the shared handler to the multiplexer's synchronous loggers, once per process; later
  // calls do nothing. Callers call it right before they report an error.
  static void registerHandler();

  void setErrorHandlerBlock(Block block);
  uint64_t faultCount() const { return faults_.load(std::memory_order_relaxed); }

  void logMessage(const KVTx_WVILogMessage& message) override;

 private:
  std::atomic<uint64_t> faults_{0};
  platform::foundation::Mutex mutex_;
  std::shared_ptr<const Block> block_ GUARDED_BY(mutex_);
};
