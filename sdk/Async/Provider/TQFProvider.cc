/*
 * Each provider made here goes through initWithBlock, the one place that refuses an empty block;
 * objects and plain functions are wrapped in lambdas first.
 */
#include "sdk/Async/Provider/TQFProvider.h"

#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"

using platform::foundation::Object;

std::shared_ptr<KVTx_TQFProvider>
KVTx_TQFProvider::providerWithObject(std::shared_ptr<Object> object) {
  // The lambda shares ownership of the object, so it lives as long as the provider and each get
  // returns the same pointer.
  return initWithBlock([object = std::move(object)] { return object; });
}

std::shared_ptr<KVTx_TQFProvider> KVTx_TQFProvider::initWithBlock(Block block) {
  if (!block) {
    SRL_REPORT("TQFProvider expects a block.");
    return nullptr;
  }
  return std::make_shared<KVTx_TQFProvider>(Private{}, std::move(block));
}

std::shared_ptr<KVTx_TQFProvider> SRLAccountScopedProvider(
    std::shared_ptr<Object> (*function)(const std::shared_ptr<Object>& accountID),
    std::shared_ptr<Object> accountID) {
  // The function is not called here; it first runs at get.
  return KVTx_TQFProvider::initWithBlock(
      [function, accountID = std::move(accountID)] { return function(accountID); });
}

std::shared_ptr<KVTx_TQFProvider> SRLAppScopedProvider(std::shared_ptr<Object> (*function)()) {
  return KVTx_TQFProvider::initWithBlock([function] { return function(); });
}
