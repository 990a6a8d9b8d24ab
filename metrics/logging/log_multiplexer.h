#pragma once

// The one logging facade of the platform layer: every message goes to the system log at its
// level, and to each synchronous logger, in the order they were added, on the logging thread.
//
// Thread safety: every member may be called from any thread. Loggers are called without the
// multiplexer's lock held, so a logger may log again (it is then called again, recursively).

#include "corelib/base/thread_annotations.h"
#include "metrics/logging/log_message.h"
#include "platform/foundation/mutex.h"

#include <memory>
#include <vector>

class KVTx_WVILogger {
 public:
  virtual ~KVTx_WVILogger() = default;
  virtual void logMessage(const KVTx_WVILogMessage& message) = 0;
};

class KVTx_WVILogMultiplexer {
 public:
  static std::shared_ptr<KVTx_WVILogMultiplexer> sharedMultiplexer();

  void addSynchronousLogger(std::shared_ptr<KVTx_WVILogger> logger);
  void logMessage(const KVTx_WVILogMessage& message);

 private:
  platform::foundation::Mutex mutex_;
  // Replaced, never changed in place, so that logging copies one pointer under the lock.
  std::shared_ptr<const std::vector<std::shared_ptr<KVTx_WVILogger>>> loggers_ GUARDED_BY(mutex_) =
      std::make_shared<std::vector<std::shared_ptr<KVTx_WVILogger>>>();
};
