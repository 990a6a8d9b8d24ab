/*
 * Runs a stored callable as the behaviour's per-frame work; a one-shot empties it after the first
 * Commit, so a later Commit returns 0.
 */
#include "renderer/block_based_behavior.h"

#include "base/class_name.h"
#include "model/geometry/string_printf.h"

#include <utility>

namespace kvtcore::renderer::ios {

BlockBasedBehavior::BlockBasedBehavior(const char* name, int32_t priority, uint32_t flags,
                                       Block block)
    : Behavior(name, priority, flags), block_(std::move(block)), supports_metal_(false) {}

BlockBasedBehavior::BlockBasedBehavior(const char* name, int32_t priority, Block block)
    : Behavior(name, priority, kBehaviorFlagUnique | kBehaviorFlagOneShot),
      block_(std::move(block)), supports_metal_(true) {}

BlockBasedBehavior::BlockBasedBehavior(const char* name, Block block)
    : BlockBasedBehavior(name, 0, std::move(block)) {}

RenderUpdateFlags BlockBasedBehavior::Commit(EntityRenderer* renderer) {
  const RenderUpdateFlags result = block_ ? block_(renderer) : 0;
  // Cleared only after the call has returned, since clearing it earlier would destroy the callable
  // while it runs. Whatever it captured is released with it.
  if (flags() & kBehaviorFlagOneShot) block_ = nullptr;
  return result;
}

std::string BlockBasedBehavior::StringValue() const {
  // The address printed is that of the member block_, not of the callable it holds.
  return utils::kvtutils::StringPrintf(
      "<%s: id=\"%s\" block=%p>", KVTx_base::detail::ShortClassName(__PRETTY_FUNCTION__).c_str(),
      name(), block_ ? static_cast<const void*>(&block_) : nullptr);
}

}  // namespace kvtcore::renderer::ios
