/*
 * Turns render pass calls into Command records appended to a command buffer that the encoder
 * shares ownership of. The public setters for buffers, offsets, bytes and textures only pick a
 * command kind and a name for the log, then hand over to one private helper per sort of argument,
 * so both stages follow the same rules. A recording call checks first that the encoder is open,
 * then its arguments, and appends last, so a refused call leaves the command list as it was. The
 * encoder keeps no list of its own: it remembers where its range starts and, once ended, where it
 * stops.
 */
#include "platform/metal/render_command_encoder.h"

#include "platform/metal/buffer.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/render_pipeline.h"
#include "platform/metal/texture.h"
#include "platform/oslog/system_log.h"

#include <string>

namespace platform::metal {

// first_command is the index in the command buffer's list where this encoder's range starts. It
// must not exceed the list's size when commands() is called, since the subtraction there would
// wrap.
RenderCommandEncoder::RenderCommandEncoder(std::shared_ptr<CommandBuffer> command_buffer,
                                           size_t first_command)
    : command_buffer_(std::move(command_buffer)), first_command_(first_command) {}

// While the encoder is open its range runs to the end of the list and grows with it; after
// endEncoding it stops at the stored end, so commands appended later by others stay out. With a
// first command of 5 and an end of 9 the span holds commands 5 to 8. The span views the command
// buffer's own vector, so take it anew after an append, which may move the storage.
std::span<const Command> RenderCommandEncoder::commands() const {
  const std::vector<Command>& all = command_buffer_->commands();
  const size_t end = ended_ ? end_command_ : all.size();
  return std::span<const Command>(all).subspan(first_command_, end - first_command_);
}

// The constant false lets a check be written as "condition || Refuse(...)": the message is built
// and logged only when the condition fails, and the result of the whole expression is the check's
// answer.
bool RenderCommandEncoder::Refuse(const char* call, const std::string& why) const {
  oslog::Log(oslog::Level::kError, std::string("Metal encoder: ") + call + " refused: " + why);
  return false;
}

bool RenderCommandEncoder::CheckOpen(const char* call) const {
  return !ended_ || Refuse(call, "the encoder has ended");
}

// Passing this check is what makes it valid to index the per-stage count arrays and to narrow the
// index to 32 bits in the helpers below.
bool RenderCommandEncoder::CheckIndex(const char* call, uint64_t index) const {
  return index < kArgumentCount ||
         Refuse(call, "index " + std::to_string(index) + " is not below " +
                          std::to_string(kArgumentCount));
}

// Devices compare by address, so an equal but separate device object does not pass. Callers test
// their object for null first, because they have to dereference it to get its device.
bool RenderCommandEncoder::CheckDevice(const char* call, const void* device) const {
  return device == command_buffer_->device().get() || Refuse(call, "an object of another device");
}

void RenderCommandEncoder::setRenderPipelineState(
    const std::shared_ptr<RenderPipelineState>& state) {
  constexpr char kCall[] = "setRenderPipelineState";
  if (!CheckOpen(kCall)) return;
  if (state == nullptr) {
    Refuse(kCall, "no pipeline state");
    return;
  }
  if (!CheckDevice(kCall, state->device().get())) return;
  command_buffer_->append({.kind = CommandKind::kSetRenderPipelineState, .object = state});
}

// A null buffer is accepted and recorded without an object; its offset is then not looked at, as
// there is no length to hold it against.
void RenderCommandEncoder::SetBuffer(CommandKind kind, const char* call,
                                     const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                     uint64_t index) {
  if (!CheckOpen(call) || !CheckIndex(call, index)) return;
  if (buffer != nullptr) {
    if (!CheckDevice(call, buffer->device().get())) return;
    // An offset equal to the length passes: in a buffer of 256 bytes, 252 and 256 are accepted,
    // while 254 (not a multiple of 4) and 260 (past the end) are refused.
    if (offset % 4 != 0 || offset > buffer->length()) {
      Refuse(call, "offset " + std::to_string(offset) + " in a buffer of " +
                       std::to_string(buffer->length()) + " bytes");
      return;
    }
  }
  command_buffer_->append(
      {.kind = kind, .index = static_cast<uint32_t>(index), .a = offset, .object = buffer});
}

// Only the offset is passed here, not the buffer it will apply to, so the alignment is checked but
// no length is.
void RenderCommandEncoder::SetOffset(CommandKind kind, const char* call, uint64_t offset,
                                     uint64_t index) {
  if (!CheckOpen(call) || !CheckIndex(call, index)) return;
  if (offset % 4 != 0) {
    Refuse(call, "offset " + std::to_string(offset) + " is not a multiple of 4");
    return;
  }
  command_buffer_->append({.kind = kind, .index = static_cast<uint32_t>(index), .a = offset});
}

// The contents go into the command buffer's byte storage and the command carries just their offset
// there (a) and their length (b).
void RenderCommandEncoder::SetBytes(CommandKind kind, const char* call, const void* bytes,
                                    uint64_t length, uint64_t index) {
  if (!CheckOpen(call) || !CheckIndex(call, index)) return;
  if (bytes == nullptr || length == 0 || length > kMaxBytesLength) {
    Refuse(call, std::to_string(length) + " bytes (1 to " + std::to_string(kMaxBytesLength) +
                     " allowed)");
    return;
  }
  // The bytes go in first because the command needs the offset they were given.
  const uint64_t offset = command_buffer_->appendBytes(bytes, length);
  command_buffer_->append(
      {.kind = kind, .index = static_cast<uint32_t>(index), .a = offset, .b = length});
  // Counted only after the command is recorded, so a refused call does not tell a cache that its
  // binding is gone. A kind other than kSetVertexBytes counts for the fragment stage.
  ++(kind == CommandKind::kSetVertexBytes ? vertex_bytes_ : fragment_bytes_)[index];
}

uint64_t RenderCommandEncoder::vertexBytesCount(uint64_t index) const {
  return index < kArgumentCount ? vertex_bytes_[index] : 0;
}

uint64_t RenderCommandEncoder::fragmentBytesCount(uint64_t index) const {
  return index < kArgumentCount ? fragment_bytes_[index] : 0;
}

// A null texture skips the device check and is recorded as a command without an object.
void RenderCommandEncoder::SetTexture(CommandKind kind, const char* call,
                                      const std::shared_ptr<Texture>& texture, uint64_t index) {
  if (!CheckOpen(call) || !CheckIndex(call, index)) return;
  if (texture != nullptr && !CheckDevice(call, texture->device().get())) return;
  command_buffer_->append({.kind = kind, .index = static_cast<uint32_t>(index), .object = texture});
}

void RenderCommandEncoder::setVertexBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                           uint64_t index) {
  SetBuffer(CommandKind::kSetVertexBuffer, "setVertexBuffer", buffer, offset, index);
}

void RenderCommandEncoder::setVertexBufferOffset(uint64_t offset, uint64_t index) {
  SetOffset(CommandKind::kSetVertexBufferOffset, "setVertexBufferOffset", offset, index);
}

void RenderCommandEncoder::setVertexBytes(const void* bytes, uint64_t length, uint64_t index) {
  SetBytes(CommandKind::kSetVertexBytes, "setVertexBytes", bytes, length, index);
}

void RenderCommandEncoder::setFragmentBuffer(const std::shared_ptr<Buffer>& buffer, uint64_t offset,
                                             uint64_t index) {
  SetBuffer(CommandKind::kSetFragmentBuffer, "setFragmentBuffer", buffer, offset, index);
}

void RenderCommandEncoder::setFragmentBufferOffset(uint64_t offset, uint64_t index) {
  SetOffset(CommandKind::kSetFragmentBufferOffset, "setFragmentBufferOffset", offset, index);
}

void RenderCommandEncoder::setFragmentBytes(const void* bytes, uint64_t length, uint64_t index) {
  SetBytes(CommandKind::kSetFragmentBytes, "setFragmentBytes", bytes, length, index);
}

void RenderCommandEncoder::setVertexTexture(const std::shared_ptr<Texture>& texture,
                                            uint64_t index) {
  SetTexture(CommandKind::kSetVertexTexture, "setVertexTexture", texture, index);
}

void RenderCommandEncoder::setFragmentTexture(const std::shared_ptr<Texture>& texture,
                                              uint64_t index) {
  SetTexture(CommandKind::kSetFragmentTexture, "setFragmentTexture", texture, index);
}

void RenderCommandEncoder::setCullMode(CullMode mode) {
  constexpr char kCall[] = "setCullMode";
  if (!CheckOpen(kCall)) return;
  // An enumeration can hold a value that has no name, for instance after a cast from an integer.
  // The unsigned comparison catches values above the last one, and negative ones too, as they turn
  // into huge numbers. It relies on kBack being the highest value: a mode added after it would be
  // refused until this line changes. The winding, depth clip, primitive and index type checks work
  // the same way.
  if (static_cast<uint64_t>(mode) > static_cast<uint64_t>(CullMode::kBack)) {
    Refuse(kCall, "unknown cull mode");
    return;
  }
  command_buffer_->append({.kind = CommandKind::kSetCullMode, .a = static_cast<uint64_t>(mode)});
}

void RenderCommandEncoder::setFrontFacingWinding(Winding winding) {
  constexpr char kCall[] = "setFrontFacingWinding";
  if (!CheckOpen(kCall)) return;
  if (static_cast<uint64_t>(winding) > static_cast<uint64_t>(Winding::kCounterClockwise)) {
    Refuse(kCall, "unknown winding");
    return;
  }
  command_buffer_->append(
      {.kind = CommandKind::kSetFrontFacingWinding, .a = static_cast<uint64_t>(winding)});
}

void RenderCommandEncoder::setDepthStencilState(const std::shared_ptr<DepthStencilState>& state) {
  constexpr char kCall[] = "setDepthStencilState";
  if (!CheckOpen(kCall)) return;
  // The null test has to come before the device check, which dereferences the state.
  if (state == nullptr) {
    Refuse(kCall, "no depth-stencil state");
    return;
  }
  if (!CheckDevice(kCall, state->device().get())) return;
  command_buffer_->append({.kind = CommandKind::kSetDepthStencilState, .object = state});
}

void RenderCommandEncoder::setDepthBias(float depth_bias, float slope_scale, float clamp) {
  if (!CheckOpen("setDepthBias")) return;
  command_buffer_->append(
      {.kind = CommandKind::kSetDepthBias, .f = {depth_bias, slope_scale, clamp}});
}

void RenderCommandEncoder::setDepthClipMode(DepthClipMode mode) {
  constexpr char kCall[] = "setDepthClipMode";
  if (!CheckOpen(kCall)) return;
  if (static_cast<uint64_t>(mode) > static_cast<uint64_t>(DepthClipMode::kClamp)) {
    Refuse(kCall, "unknown depth clip mode");
    return;
  }
  command_buffer_->append(
      {.kind = CommandKind::kSetDepthClipMode, .a = static_cast<uint64_t>(mode)});
}

// Despite the name it sets both faces in one command: the front reference in a, the back one in b.
void RenderCommandEncoder::setStencilFrontReferenceValue(uint32_t front, uint32_t back) {
  if (!CheckOpen("setStencilFrontReferenceValue")) return;
  command_buffer_->append({.kind = CommandKind::kSetStencilReferenceValues, .a = front, .b = back});
}

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, uint64_t vertex_start,
                                          uint64_t vertex_count, uint64_t instance_count) {
  constexpr char kCall[] = "drawPrimitives";
  if (!CheckOpen(kCall)) return;
  // Checked before the counts, so an unknown type is logged even for a draw that would record
  // nothing.
  if (static_cast<uint64_t>(type) > static_cast<uint64_t>(PrimitiveType::kTriangleStrip)) {
    Refuse(kCall, "unknown primitive type");
    return;
  }
  // An empty draw is not an error: it returns without a log line and without a command.
  if (vertex_count == 0 || instance_count == 0) return;
  // Code that reads the command depends on this layout: three vertices from vertex 6, drawn once,
  // give b = 6, c = 3 and d = 1.
  command_buffer_->append({.kind = CommandKind::kDrawPrimitives,
                           .a = static_cast<uint64_t>(type),
                           .b = vertex_start,
                           .c = vertex_count,
                           .d = instance_count});
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, uint64_t index_count,
                                                 IndexType index_type,
                                                 const std::shared_ptr<Buffer>& index_buffer,
                                                 uint64_t index_buffer_offset,
                                                 uint64_t instance_count) {
  constexpr char kCall[] = "drawIndexedPrimitives";
  if (!CheckOpen(kCall)) return;
  if (static_cast<uint64_t>(type) > static_cast<uint64_t>(PrimitiveType::kTriangleStrip) ||
      static_cast<uint64_t>(index_type) > static_cast<uint64_t>(IndexType::kUInt32)) {
    Refuse(kCall, "unknown primitive or index type");
    return;
  }
  if (index_buffer == nullptr) {
    Refuse(kCall, "no index buffer");
    return;
  }
  if (!CheckDevice(kCall, index_buffer->device().get())) return;
  // The type check above leaves two index types, so whatever is not 16-bit takes 4 bytes. An
  // offset of 6 therefore passes for 16-bit indices and is refused for 32-bit ones.
  const uint64_t index_size = index_type == IndexType::kUInt16 ? 2 : 4;
  if (index_buffer_offset % index_size != 0) {
    Refuse(kCall, "index buffer offset " + std::to_string(index_buffer_offset) +
                      " is not a multiple of the index size");
    return;
  }
  if (index_count == 0 || instance_count == 0) return;
  // The fields differ from those of drawPrimitives: the index type travels in index, b is the
  // index count and c a byte offset into the index buffer. Only a and d mean the same in both.
  command_buffer_->append({.kind = CommandKind::kDrawIndexedPrimitives,
                           .index = static_cast<uint32_t>(index_type),
                           .a = static_cast<uint64_t>(type),
                           .b = index_count,
                           .c = index_buffer_offset,
                           .d = instance_count,
                           .object = index_buffer});
}

// A second call stops at the open check, so the command buffer is told of the end once.
void RenderCommandEncoder::endEncoding() {
  if (!CheckOpen("endEncoding")) return;
  command_buffer_->encoderEnded(this);
  ended_ = true;
  // Read after encoderEnded, so a command appended during that call would still belong to this
  // encoder's range. From here on commands() uses this value instead of the list's size.
  end_command_ = command_buffer_->commands().size();
}

}  // namespace platform::metal
