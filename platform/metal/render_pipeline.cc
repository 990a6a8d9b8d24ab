/*
 * Gives pipeline descriptors a field-by-field equality and a hash over the same fields, so they
 * can serve as keys in hashed containers, and builds the pipeline state that keeps a copy of its
 * descriptor.
 */
#include "platform/metal/render_pipeline.h"

#include <functional>

namespace platform::metal {
namespace {

// Folds one value into the seed. The shifted seed is part of the sum, so the result depends on the
// order of the values: swapping two functions generally gives another hash.
void Mix(size_t* seed, size_t value) {
  *seed ^= value + 0x9e3779b97f4a7c15ull + (*seed << 6) + (*seed >> 2);
}

}  // namespace

// Written out by hand, so a field added to the descriptor must be added here as well, or
// descriptors that differ only in it would count as equal.
bool operator==(const RenderPipelineDescriptor& a, const RenderPipelineDescriptor& b) {
  return a.label == b.label && a.vertexFunction == b.vertexFunction &&
         a.fragmentFunction == b.fragmentFunction &&
         a.colorAttachments[0] == b.colorAttachments[0] &&
         a.depthAttachmentPixelFormat == b.depthAttachmentPixelFormat &&
         a.stencilAttachmentPixelFormat == b.stencilAttachmentPixelFormat;
}

// May use only what operator== compares; otherwise equal descriptors could hash differently and
// lookups would miss. Functions are hashed by address, matching the pointer comparison there.
size_t RenderPipelineDescriptor::hash() const {
  size_t seed = std::hash<std::string>()(label);
  Mix(&seed, std::hash<const void*>()(vertexFunction.get()));
  Mix(&seed, std::hash<const void*>()(fragmentFunction.get()));
  const RenderPipelineColorAttachmentDescriptor& c = colorAttachments[0];
  for (uint64_t v :
       {static_cast<uint64_t>(c.pixelFormat), c.writeMask, uint64_t{c.blendingEnabled},
        static_cast<uint64_t>(c.rgbBlendOperation), static_cast<uint64_t>(c.alphaBlendOperation),
        static_cast<uint64_t>(c.sourceRGBBlendFactor),
        static_cast<uint64_t>(c.sourceAlphaBlendFactor),
        static_cast<uint64_t>(c.destinationRGBBlendFactor),
        static_cast<uint64_t>(c.destinationAlphaBlendFactor),
        static_cast<uint64_t>(depthAttachmentPixelFormat),
        static_cast<uint64_t>(stencilAttachmentPixelFormat)}) {
    Mix(&seed, std::hash<uint64_t>()(v));
  }
  return seed;
}

RenderPipelineState::RenderPipelineState(std::shared_ptr<Device> device,
                                         const RenderPipelineDescriptor& descriptor)
    : device_(std::move(device)), descriptor_(descriptor),
      color_format_(descriptor.colorAttachments[0].pixelFormat),
      depth_format_(descriptor.depthAttachmentPixelFormat),
      stencil_format_(descriptor.stencilAttachmentPixelFormat) {
  setLabel(descriptor.label);
}

}  // namespace platform::metal
