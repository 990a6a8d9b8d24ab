#pragma once

// A value made on first use: from a block, run at most once (concurrent first readers wait
// for it), or given up front.
//
// Thread safety: value() may be called from any thread.

#include "platform/foundation/object.h"

#include <functional>
#include <memory>
#include <mutex>

class KVTx_TQFLazy final : public platform::foundation::Object {
  struct Private {};

 public:
  using Block = std::function<std::shared_ptr<platform::foundation::Object>()>;

  static std::shared_ptr<KVTx_TQFLazy> initWithBlock(Block block);
  static std::shared_ptr<KVTx_TQFLazy>
  initWithValue(std::shared_ptr<platform::foundation::Object> value);
  KVTx_TQFLazy(Private, Block block, std::shared_ptr<platform::foundation::Object> value)
      : block_(std::move(block)), value_(std::move(value)) {}

  std::shared_ptr<platform::foundation::Object> value();

 private:
  std::recursive_mutex monitor_;
  Block block_;  // dropped once run
  std::shared_ptr<platform::foundation::Object> value_;
};
