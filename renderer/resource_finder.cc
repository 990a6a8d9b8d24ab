/*
 * Holds one process-wide maker in an atomic and calls it on request.
 */
#include "renderer/resource_finder.h"

#include <atomic>

namespace kvtcore {
namespace renderer {

namespace {

std::atomic<ResourceFinderMaker>& KitResourceFinderMaker() {
  static std::atomic<ResourceFinderMaker> maker{nullptr};
  return maker;
}

}  // namespace

void SetKitResourceFinderMaker(ResourceFinderMaker maker) {
  KitResourceFinderMaker().store(maker);
}

std::unique_ptr<ResourceFinder> MakeKitResourceFinder() {
  // Loaded once, so the null check and the call use the same pointer during a concurrent store.
  const ResourceFinderMaker maker = KitResourceFinderMaker().load();
  return maker != nullptr ? maker() : nullptr;
}

}  // namespace renderer
}  // namespace kvtcore
