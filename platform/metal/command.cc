/*
 * Maps each kind of recorded command to the name of the call that records it, as a view of a
 * string literal that stays valid for the whole run.
 */
#include "platform/metal/command.h"

namespace platform::metal {

std::string_view CommandName(CommandKind kind) {
  // There is no default case, so a compiler that checks enum switches can point out a kind added
  // without a name here.
  switch (kind) {
  case CommandKind::kBeginRenderPass:
    return "renderCommandEncoder";
  case CommandKind::kSetRenderPipelineState:
    return "setRenderPipelineState";
  case CommandKind::kSetVertexBuffer:
    return "setVertexBuffer";
  case CommandKind::kSetVertexBufferOffset:
    return "setVertexBufferOffset";
  case CommandKind::kSetVertexBytes:
    return "setVertexBytes";
  case CommandKind::kSetFragmentBuffer:
    return "setFragmentBuffer";
  case CommandKind::kSetFragmentBufferOffset:
    return "setFragmentBufferOffset";
  case CommandKind::kSetFragmentBytes:
    return "setFragmentBytes";
  case CommandKind::kSetVertexTexture:
    return "setVertexTexture";
  case CommandKind::kSetFragmentTexture:
    return "setFragmentTexture";
  case CommandKind::kSetCullMode:
    return "setCullMode";
  case CommandKind::kSetFrontFacingWinding:
    return "setFrontFacingWinding";
  case CommandKind::kSetDepthStencilState:
    return "setDepthStencilState";
  case CommandKind::kSetDepthBias:
    return "setDepthBias";
  case CommandKind::kSetDepthClipMode:
    return "setDepthClipMode";
  // One command carries both the front and the back value, yet it has a single name, the front
  // one.
  case CommandKind::kSetStencilReferenceValues:
    return "setStencilFrontReferenceValue";
  case CommandKind::kDrawPrimitives:
    return "drawPrimitives";
  case CommandKind::kDrawIndexedPrimitives:
    return "drawIndexedPrimitives";
  case CommandKind::kCopyFromBuffer:
    return "copyFromBuffer";
  case CommandKind::kEndEncoding:
    return "endEncoding";
  case CommandKind::kPresentDrawable:
    return "presentDrawable";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "?";
}

}  // namespace platform::metal
