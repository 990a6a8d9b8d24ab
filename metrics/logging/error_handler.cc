/*
 * Counts fault messages and passes each to an optional block, ignoring other levels. Registration
 * adds the one shared handler to the log multiplexer, which then delivers the messages.
 */
#include "metrics/logging/error_handler.h"

#include <mutex>

using platform::foundation::MutexLock;

std::shared_ptr<KVTx_WVCErrorHandler> KVTx_WVCErrorHandler::sharedHandler() {
  static const auto handler = std::make_shared<KVTx_WVCErrorHandler>();
  return handler;
}

void KVTx_WVCErrorHandler::registerHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    KVTx_WVILogMultiplexer::sharedMultiplexer()->addSynchronousLogger(sharedHandler());
  });
}

void KVTx_WVCErrorHandler::setErrorHandlerBlock(Block block) {
  MutexLock lock(mutex_);
  block_ = block ? std::make_shared<const Block>(std::move(block)) : nullptr;
}

void KVTx_WVCErrorHandler::logMessage(const KVTx_WVILogMessage& message) {
  if (message.level() != KVTx_WVILogLevelFault) return;
  faults_.fetch_add(1, std::memory_order_relaxed);
  std::shared_ptr<const Block> block;
  {
    MutexLock lock(mutex_);
    // Copying the pointer keeps the block alive if another thread replaces it mid-call, and lets
    // the block itself set a new one without deadlock.
    block = block_;
  }
  if (block) (*block)(message);
}
