/*
 * Settles a value once under a lock, from a block or a ready object.
 */
#include "sdk/Async/Provider/TQFLazy.h"

std::shared_ptr<KVTx_TQFLazy> KVTx_TQFLazy::initWithBlock(Block block) {
  return std::make_shared<KVTx_TQFLazy>(Private{}, std::move(block), nullptr);
}

std::shared_ptr<KVTx_TQFLazy>
KVTx_TQFLazy::initWithValue(std::shared_ptr<platform::foundation::Object> value) {
  return std::make_shared<KVTx_TQFLazy>(Private{}, nullptr, std::move(value));
}

std::shared_ptr<platform::foundation::Object> KVTx_TQFLazy::value() {
  std::lock_guard<std::recursive_mutex> lock(monitor_);
  if (block_) {
    value_ = block_();
    // Cleared only after the assignment, so a block that throws is kept for the next call.
    block_ = nullptr;
  }
  return value_;
}
