/*
 * Hashes a descriptor from every field its equality compares, so equal descriptors hash equal; the
 * label counts too, so states that differ only by name are separate keys.
 */
#include "platform/metal/depth_stencil.h"

#include <functional>

namespace platform::metal {
namespace {

void Mix(size_t* seed, uint64_t value) {
  *seed ^= std::hash<uint64_t>()(value) + 0x9e3779b97f4a7c15ull + (*seed << 6) + (*seed >> 2);
}

void MixStencil(size_t* seed, const std::optional<StencilDescriptor>& s) {
  // Presence goes in first, so a missing stencil test feeds something other than a default one.
  Mix(seed, s.has_value());
  if (!s) return;
  Mix(seed, static_cast<uint64_t>(s->stencilCompareFunction));
  Mix(seed, static_cast<uint64_t>(s->stencilFailureOperation));
  Mix(seed, static_cast<uint64_t>(s->depthFailureOperation));
  Mix(seed, static_cast<uint64_t>(s->depthStencilPassOperation));
  Mix(seed, (uint64_t{s->readMask} << 32) | s->writeMask);
}

}  // namespace

size_t DepthStencilDescriptor::hash() const {
  size_t seed = std::hash<std::string>()(label);
  Mix(&seed, static_cast<uint64_t>(depthCompareFunction));
  Mix(&seed, depthWriteEnabled);
  MixStencil(&seed, frontFaceStencil);
  MixStencil(&seed, backFaceStencil);
  return seed;
}

}  // namespace platform::metal
