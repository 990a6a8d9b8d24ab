/*
 * Filters state changes on their way to one render encoder: each setter compares its argument with
 * what was last set, and on a difference records it, encodes it and counts a state change. Buffers
 * have a middle case, where a new offset alone is encoded without being counted. Empty objects are
 * reported and leave the record and the encoder as they were. The record describes the encoder
 * given at construction, so state set on that encoder by another route goes unnoticed, apart from
 * inline bytes in buffer slots.
 */
#include "renderer/metal/metal_render_state_controller.h"

#include "base/report_error.h"
#include "platform/metal/render_command_encoder.h"
#include "renderer/frame_stats.h"
#include "renderer/metal/metal_buffer.h"
#include "renderer/metal/metal_texture.h"

namespace kvtcore::renderer {
namespace {

// Returns false so that UpdateBuffer can report and refuse in one statement. The caller passes
// __func__, so a refused buffer is reported under UpdateBuffer for both vertex and fragment slots.
bool ReportEmpty(const char* function, const char* what) {
  KVTCReportErrorInternal(false, function, __FILE__, __LINE__, nullptr,
                          "Attempt to set an empty %s", what);
  return false;
}

}  // namespace

MetalRenderStateController::MetalRenderStateController(
    std::shared_ptr<platform::metal::RenderCommandEncoder> encoder,
    const DefaultStates& default_states)
    : encoder_(std::move(encoder)), default_states_(default_states) {}

// kInvalidState doubles as the number of types, so 0 to 4 pass and -1 or 5 return before indexing.
// Defaults go through the same setters as other states, so one already in force encodes nothing.
void MetalRenderStateController::ApplyDefaultStateForType(MetalRenderState::StateType type) {
  if (type < 0 || type >= MetalRenderState::kInvalidState) return;
  if (const std::shared_ptr<MetalRenderState>& state = default_states_[type]; state != nullptr) {
    state->Apply(*this);
  }
}

void MetalRenderStateController::SetPipeline(
    const std::shared_ptr<platform::metal::RenderPipelineState>& state) {
  if (state == nullptr) {
    ReportEmpty(__func__, "pipeline state");
    return;
  }
  // Compares pointers, not contents: two pipelines built alike but separately count as a change.
  if (state == pipeline_) return;
  pipeline_ = state;
  encoder_->setRenderPipelineState(state);
  frame_stats::CountStateChange();
}

// Returns whether anything must be encoded; offset_only is meaningful just when it does. For one
// slot, buffer A at 0 is a full bind, A at 64 an offset change, A at 64 again nothing, and B at 64
// a full bind. Inline bytes displace a slot's buffer in Metal, so a changed bytes_count forces a
// full bind even for the same buffer.
bool MetalRenderStateController::UpdateBuffer(Buffers* buffers,
                                              const std::shared_ptr<MetalBuffer>& buffer,
                                              uint64_t offset, uint64_t index, uint64_t bytes_count,
                                              bool* offset_only) {
  if (buffer == nullptr || buffer->buffer() == nullptr) return ReportEmpty(__func__, "buffer");
  // A new index gets an entry with a null buffer, which cannot equal the argument checked above,
  // so a slot's first use is a full bind.
  BufferAndOffset& bound = (*buffers)[index];
  if (bound.buffer == buffer && bound.bytes_count == bytes_count) {
    if (bound.offset == offset) return false;
    *offset_only = true;
  } else {
    *offset_only = false;
    // Holding a reference keeps the buffer alive, so its address cannot be reused by another
    // buffer and pass for this one.
    bound.buffer = buffer;
    bound.bytes_count = bytes_count;
  }
  bound.offset = offset;
  return true;
}

void MetalRenderStateController::SetVertexBuffer(const std::shared_ptr<MetalBuffer>& buffer,
                                                 uint64_t offset, uint64_t index) {
  bool offset_only = false;
  if (!UpdateBuffer(&vertex_buffers_, buffer, offset, index, encoder_->vertexBytesCount(index),
                    &offset_only)) {
    return;
  }
  // Metal can move the offset alone when a buffer is already bound in the slot, which UpdateBuffer
  // has just established.
  if (offset_only) {
    encoder_->setVertexBufferOffset(offset, index);
  } else {
    encoder_->setVertexBuffer(buffer->buffer(), offset, index);
    frame_stats::CountStateChange();
  }
}

void MetalRenderStateController::SetFragmentBuffer(const std::shared_ptr<MetalBuffer>& buffer,
                                                   uint64_t offset, uint64_t index) {
  bool offset_only = false;
  // Vertex and fragment slots have separate records and byte counts, so the same index in each is
  // independent.
  if (!UpdateBuffer(&fragment_buffers_, buffer, offset, index, encoder_->fragmentBytesCount(index),
                    &offset_only)) {
    return;
  }
  if (offset_only) {
    encoder_->setFragmentBufferOffset(offset, index);
  } else {
    encoder_->setFragmentBuffer(buffer->buffer(), offset, index);
    frame_stats::CountStateChange();
  }
}

std::shared_ptr<MetalBuffer> MetalRenderStateController::VertexBufferAtIndex(uint64_t index) const {
  // Uses find because operator[] would add an empty entry for a slot that was merely asked about.
  const auto it = vertex_buffers_.find(index);
  return it != vertex_buffers_.end() ? it->second.buffer : nullptr;
}

std::shared_ptr<MetalBuffer>
MetalRenderStateController::FragmentBufferAtIndex(uint64_t index) const {
  const auto it = fragment_buffers_.find(index);
  return it != fragment_buffers_.end() ? it->second.buffer : nullptr;
}

uint64_t MetalRenderStateController::VertexBufferOffsetAtIndex(uint64_t index) const {
  const auto it = vertex_buffers_.find(index);
  // An unbound slot answers 0, the same as a buffer bound at offset 0; VertexBufferAtIndex tells
  // them apart.
  return it != vertex_buffers_.end() ? it->second.offset : 0;
}

uint64_t MetalRenderStateController::FragmentBufferOffsetAtIndex(uint64_t index) const {
  const auto it = fragment_buffers_.find(index);
  return it != fragment_buffers_.end() ? it->second.offset : 0;
}

void MetalRenderStateController::SetVertexTexture(const std::shared_ptr<MetalTexture>& texture,
                                                  uint64_t index) {
  // Checked before the map is touched, so a refused texture adds no entry and the one bound
  // earlier stays in force.
  if (texture == nullptr || texture->texture() == nullptr) {
    ReportEmpty(__func__, "texture");
    return;
  }
  std::shared_ptr<MetalTexture>& bound = vertex_textures_[index];
  if (bound == texture) return;
  bound = texture;
  encoder_->setVertexTexture(texture->texture(), index);
  frame_stats::CountStateChange();
}

void MetalRenderStateController::SetFragmentTexture(const std::shared_ptr<MetalTexture>& texture,
                                                    uint64_t index) {
  if (texture == nullptr || texture->texture() == nullptr) {
    ReportEmpty(__func__, "texture");
    return;
  }
  std::shared_ptr<MetalTexture>& bound = fragment_textures_[index];
  if (bound == texture) return;
  bound = texture;
  encoder_->setFragmentTexture(texture->texture(), index);
  frame_stats::CountStateChange();
}

std::shared_ptr<MetalTexture>
MetalRenderStateController::VertexTextureAtIndex(uint64_t index) const {
  const auto it = vertex_textures_.find(index);
  return it != vertex_textures_.end() ? it->second : nullptr;
}

std::shared_ptr<MetalTexture>
MetalRenderStateController::FragmentTextureAtIndex(uint64_t index) const {
  const auto it = fragment_textures_.find(index);
  return it != fragment_textures_.end() ? it->second : nullptr;
}

void MetalRenderStateController::SetCullMode(platform::metal::CullMode mode) {
  // A value equal to the recorded one is dropped even on the first call, so the member's starting
  // value has to agree with a new encoder's default.
  if (mode == cull_mode_) return;
  cull_mode_ = mode;
  encoder_->setCullMode(mode);
  frame_stats::CountStateChange();
}

void MetalRenderStateController::SetFrontFaceWinding(platform::metal::Winding winding) {
  if (winding == winding_) return;
  winding_ = winding;
  encoder_->setFrontFacingWinding(winding);
  frame_stats::CountStateChange();
}

void MetalRenderStateController::SetDepthClipMode(platform::metal::DepthClipMode mode) {
  if (mode == depth_clip_mode_) return;
  depth_clip_mode_ = mode;
  encoder_->setDepthClipMode(mode);
  frame_stats::CountStateChange();
}

void MetalRenderStateController::SetDepthStencilState(
    const std::shared_ptr<platform::metal::DepthStencilState>& state) {
  if (state == nullptr) {
    ReportEmpty(__func__, "depth-stencil state");
    return;
  }
  if (state == depth_stencil_) return;
  depth_stencil_ = state;
  encoder_->setDepthStencilState(state);
  frame_stats::CountStateChange();
}

void MetalRenderStateController::SetDepthBiasSlopeAndClamp(float bias, float slope, float clamp) {
  // Metal takes the three values in one call, so a change in one sends all: from (0, 0, 0) to (0,
  // 1, 0) encodes the full triple. The comparison is exact, and a NaN would be encoded every time.
  if (bias == depth_bias_ && slope == depth_slope_scale_ && clamp == depth_bias_clamp_) return;
  depth_bias_ = bias;
  depth_slope_scale_ = slope;
  depth_bias_clamp_ = clamp;
  encoder_->setDepthBias(bias, slope, clamp);
  frame_stats::CountStateChange();
}

void MetalRenderStateController::SetStencilFrontAndBackValues(uint32_t front, uint32_t back) {
  // Front and back also travel as a pair, so a change in either encodes both.
  if (front == stencil_front_ && back == stencil_back_) return;
  stencil_front_ = front;
  stencil_back_ = back;
  encoder_->setStencilFrontReferenceValue(front, back);
  frame_stats::CountStateChange();
}

}  // namespace kvtcore::renderer
