#pragma once

// One encoded call: what a render or blit command encoder records into its command buffer, and
// what a device replays (or, recording, keeps for tests to read).
//
// Field use by kind (`object` keeps what the call names alive until the command buffer is done):
//   kBeginRenderPass           a: index of the pass descriptor in the command buffer
//   kSetRenderPipelineState    object: the pipeline state
//   kSet{Vertex,Fragment}Buffer       object: the buffer (null unbinds), a: offset, index
//   kSet{Vertex,Fragment}BufferOffset a: offset, index
//   kSet{Vertex,Fragment}Bytes        a: offset in the command buffer's bytes, b: length, index
//   kSet{Vertex,Fragment}Texture      object: the texture (null unbinds), index
//   kSetCullMode, kSetFrontFacingWinding, kSetDepthClipMode   a: the enumeration's value
//   kSetDepthStencilState      object: the state
//   kSetDepthBias              f: bias, slope scale, clamp
//   kSetStencilReferenceValues a: front, b: back
//   kDrawPrimitives            a: primitive type, b: vertex start, c: vertex count,
//                              d: instance count
//   kDrawIndexedPrimitives     a: primitive type, b: index count, index: index type,
//                              object: index buffer, c: offset, d: instance count
//   kCopyFromBuffer            object: the source buffer, destination: the destination buffer,
//                              a: source offset, b: destination offset, c: length
//   kEndEncoding               nothing (ends a render pass or a blit encoder's copies)
//   kPresentDrawable           object: the drawable (presented once the command buffer is done)

#include "platform/metal/object.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace platform::metal {

enum class CommandKind : uint8_t {
  kBeginRenderPass,
  kSetRenderPipelineState,
  kSetVertexBuffer,
  kSetVertexBufferOffset,
  kSetVertexBytes,
  kSetFragmentBuffer,
  kSetFragmentBufferOffset,
  kSetFragmentBytes,
  kSetVertexTexture,
  kSetFragmentTexture,
  kSetCullMode,
  kSetFrontFacingWinding,
  kSetDepthStencilState,
  kSetDepthBias,
  kSetDepthClipMode,
  kSetStencilReferenceValues,
  kDrawPrimitives,
  kDrawIndexedPrimitives,
  kCopyFromBuffer,
  kEndEncoding,
  kPresentDrawable,
};

// The name of the call that records the kind ("setVertexBufferOffset", "drawPrimitives", ...;
// "renderCommandEncoder" for a pass's start).
std::string_view CommandName(CommandKind kind);

struct Command {
  CommandKind kind;
  uint32_t index = 0;
  uint64_t a = 0;
  uint64_t b = 0;
  uint64_t c = 0;
  uint64_t d = 0;
  float f[3] = {0, 0, 0};
  std::shared_ptr<Object> object;
  std::shared_ptr<Object> destination;
};

}  // namespace platform::metal
