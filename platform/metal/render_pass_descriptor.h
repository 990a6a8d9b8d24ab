#pragma once

// Where a render pass draws: one colour attachment, a depth and a stencil attachment (each may
// be missing), what each holds at the start of the pass (its old contents, a clear value, or
// anything) and whether its contents are kept at the end. A plain value: an encoder copies it.

#include "platform/metal/types.h"

#include <cstdint>
#include <memory>

namespace platform::metal {

class Texture;

struct RenderPassColorAttachmentDescriptor {
  std::shared_ptr<Texture> texture;
  LoadAction loadAction = LoadAction::kDontCare;
  StoreAction storeAction = StoreAction::kStore;
  ClearColor clearColor;
};

struct RenderPassDepthAttachmentDescriptor {
  std::shared_ptr<Texture> texture;
  LoadAction loadAction = LoadAction::kDontCare;
  StoreAction storeAction = StoreAction::kDontCare;
  double clearDepth = 1.0;
};

struct RenderPassStencilAttachmentDescriptor {
  std::shared_ptr<Texture> texture;
  LoadAction loadAction = LoadAction::kDontCare;
  StoreAction storeAction = StoreAction::kDontCare;
  uint32_t clearStencil = 0;
};

struct RenderPassDescriptor {
  RenderPassColorAttachmentDescriptor colorAttachments[1];
  RenderPassDepthAttachmentDescriptor depthAttachment;
  RenderPassStencilAttachmentDescriptor stencilAttachment;
};

}  // namespace platform::metal
