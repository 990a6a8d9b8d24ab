#include "metrics/logging/log_multiplexer.h"

#include "platform/oslog/system_log.h"

using platform::foundation::MutexLock;

std::shared_ptr<KVTx_WVILogMultiplexer> KVTx_WVILogMultiplexer::sharedMultiplexer() {
  static const auto multiplexer = std::make_shared<KVTx_WVILogMultiplexer>();
  return multiplexer;
}

void KVTx_WVILogMultiplexer::addSynchronousLogger(std::shared_ptr<KVTx_WVILogger> logger) {
  MutexLock lock(mutex_);
  auto loggers = std::make_shared<std::vector<std::shared_ptr<KVTx_WVILogger>>>(*loggers_);
  loggers->push_back(std::move(logger));
  loggers_ = std::move(loggers);
}

void KVTx_WVILogMultiplexer::logMessage(const KVTx_WVILogMessage& message) {
  platform::oslog::Level level;
  switch (message.level()) {
  case KVTx_WVILogLevelDebug:
    level = platform::oslog::Level::kDebug;
    break;
  case KVTx_WVILogLevelInfo:
    level = platform::oslog::Level::kInfo;
    break;
  case KVTx_WVILogLevelError:
    level = platform::oslog::Level::kError;
    break;
  default:
    level = platform::oslog::Level::kFault;
    break;
  }
  platform::oslog::Log(level, message.message());
  std::shared_ptr<const std::vector<std::shared_ptr<KVTx_WVILogger>>> loggers;
  {
    MutexLock lock(mutex_);
    loggers = loggers_;
  }
  for (const auto& logger : *loggers) logger->logMessage(message);
}
