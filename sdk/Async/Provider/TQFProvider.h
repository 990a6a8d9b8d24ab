#pragma once

// A source of values: its block runs on every get (nothing is cached).
//
// Thread safety: get() may be called from any thread when the block may.

#include "platform/foundation/object.h"

#include <functional>
#include <memory>

class KVTx_TQFProvider final : public platform::foundation::Object {
  struct Private {};

 public:
  using Block = std::function<std::shared_ptr<platform::foundation::Object>()>;

  static std::shared_ptr<KVTx_TQFProvider> providerWithBlock(Block block) {
    return initWithBlock(std::move(block));
  }
  static std::shared_ptr<KVTx_TQFProvider>
  providerWithObject(std::shared_ptr<platform::foundation::Object> object);
  // Null (reported) without a block.
  static std::shared_ptr<KVTx_TQFProvider> initWithBlock(Block block);
  KVTx_TQFProvider(Private, Block block) : block_(std::move(block)) {}

  std::shared_ptr<platform::foundation::Object> get() const { return block_ ? block_() : nullptr; }

 private:
  const Block block_;
};

// A provider calling `function` with the account identifier, or with nothing.
std::shared_ptr<KVTx_TQFProvider>
SRLAccountScopedProvider(std::shared_ptr<platform::foundation::Object> (*function)(
                             const std::shared_ptr<platform::foundation::Object>& accountID),
                         std::shared_ptr<platform::foundation::Object> accountID);
std::shared_ptr<KVTx_TQFProvider>
    SRLAppScopedProvider(std::shared_ptr<platform::foundation::Object> (*function)());
