#pragma once

// A render command encoder: records the calls of one render pass into its command buffer. A new
// encoder starts with nothing bound, no pipeline, no culling, clockwise front faces, no depth
// bias, depth clipping, the depth test passing always without writing, no stencil test and
// stencil references 0.
//
// Argument indices: buffers and textures at vertex and fragment indices 0 to 15; set...Bytes
// takes at most 4,096 bytes. A call with an index, offset or enumeration out of range, an
// object of another device, a missing pipeline or index buffer, or any call after endEncoding,
// is logged and not recorded. Draws of no vertices or instances record nothing. Whether a draw
// can run with what is bound is the device's to check when it replays it.
//
// Thread safety: one thread, the one encoding its command buffer.

#include "platform/metal/command.h"
#include "platform/metal/command_encoder.h"
#include "platform/metal/types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace platform::metal {

class Buffer;
class CommandBuffer;
class DepthStencilState;
class RenderPipelineState;
class Texture;

class RenderCommandEncoder : public CommandEncoder {
 public:
  static constexpr uint64_t kArgumentCount = 16;
  static constexpr uint64_t kMaxBytesLength = 4096;

  RenderCommandEncoder(std::shared_ptr<CommandBuffer> command_buffer, size_t first_command);

  void setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& state);
  void setVertexBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint64_t index);
  void setVertexBufferOffset(uint64_t offset, uint64_t index);
  void setVertexBytes(const void* bytes, uint64_t length, uint64_t index);
  void setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset, uint64_t index);
  void setFragmentBufferOffset(uint64_t offset, uint64_t index);
  void setFragmentBytes(const void* bytes, uint64_t length, uint64_t index);
  void setVertexTexture(const std::shared_ptr<Texture>& texture, uint64_t index);
  void setFragmentTexture(const std::shared_ptr<Texture>& texture, uint64_t index);
  void setCullMode(CullMode mode);
  void setFrontFacingWinding(Winding winding);
  void setDepthStencilState(const std::shared_ptr<DepthStencilState>& state);
  void setDepthBias(float depth_bias, float slope_scale, float clamp);
  void setDepthClipMode(DepthClipMode mode);
  void setStencilFrontReferenceValue(uint32_t front, uint32_t back);
  void drawPrimitives(PrimitiveType type, uint64_t vertex_start, uint64_t vertex_count,
                      uint64_t instance_count);
  void drawIndexedPrimitives(PrimitiveType type, uint64_t index_count, IndexType index_type,
                             const std::shared_ptr<Buffer>& index_buffer,
                             uint64_t index_buffer_offset, uint64_t instance_count);
  void endEncoding() override;

  const std::shared_ptr<CommandBuffer>& commandBuffer() const { return command_buffer_; }
  // The calls recorded by this encoder, its pass's start first.
  std::span<const Command> commands() const;
  // How many set...Bytes calls a stage's argument `index` has taken (0 past the last index).
  // Bytes replace a buffer bound at the index: a cache of what is bound learns from a change of
  // this count that its buffer is no longer there.
  uint64_t vertexBytesCount(uint64_t index) const;
  uint64_t fragmentBytesCount(uint64_t index) const;

 private:
  // Logs a refused call; answers false.
  bool Refuse(const char* call, const std::string& why) const;
  bool CheckOpen(const char* call) const;
  bool CheckIndex(const char* call, uint64_t index) const;
  bool CheckDevice(const char* call, const void* device) const;
  void SetBuffer(CommandKind kind, const char* call, const std::shared_ptr<Buffer>& buffer,
                 uint64_t offset, uint64_t index);
  void SetOffset(CommandKind kind, const char* call, uint64_t offset, uint64_t index);
  void SetBytes(CommandKind kind, const char* call, const void* bytes, uint64_t length,
                uint64_t index);
  void SetTexture(CommandKind kind, const char* call, const std::shared_ptr<Texture>& texture,
                  uint64_t index);

  const std::shared_ptr<CommandBuffer> command_buffer_;
  const size_t first_command_;
  size_t end_command_ = 0;  // past the last, once ended
  std::array<uint64_t, kArgumentCount> vertex_bytes_{};
  std::array<uint64_t, kArgumentCount> fragment_bytes_{};
};

}  // namespace platform::metal
