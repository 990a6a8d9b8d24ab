/*
 * Replays a recorded command buffer as OpenGL ES calls: Run puts the inline bytes into one scratch
 * buffer, walks the commands in order, waits for the device and then presents. The set commands
 * fill the pass state and mostly bind at once, while the checks wait for the draw, where CheckDraw
 * lets it through or gives the reason it is dropped. Shadows of GL state let the setters skip
 * calls that change nothing, so shadowed state must be changed through them and deleted names must
 * be forgotten. A buffer's contents go to the device at its first use in a run, found by marks or
 * by comparison. Shaders and programs are cached, and shaders read buffers through buffer textures
 * with the offset in a uniform.
 */
#include "platform/metal/gl_command_runner.h"

#include "platform/gles/driver_uploads.h"
#include "platform/metal/command_buffer.h"
#include "platform/metal/depth_stencil.h"
#include "platform/metal/drawable.h"
#include "platform/metal/render_pass_descriptor.h"
#include "platform/oslog/system_log.h"

#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace platform::metal {
namespace {

// Both stages share one index space: vertex index i is binding i and fragment index i is binding
// 16 + i, so fragment buffer 3 is binding 19.
constexpr int kFragmentBase = 16;
// GL takes counts and first vertices as signed 32-bit values; CheckDraw refuses larger ones before
// Draw casts them.
constexpr uint64_t kMaxCount = std::numeric_limits<int32_t>::max();
// Used when a pipeline has no fragment function, as GL ES links an ordinary program only with both
// stages.
constexpr char kEmptyFragmentShader[] = "#version 320 es\nvoid main() {}\n";

GLenum GLCompare(CompareFunction function) {
  switch (function) {
  case CompareFunction::kNever:
    return GL_NEVER;
  case CompareFunction::kLess:
    return GL_LESS;
  case CompareFunction::kEqual:
    return GL_EQUAL;
  case CompareFunction::kLessEqual:
    return GL_LEQUAL;
  case CompareFunction::kGreater:
    return GL_GREATER;
  case CompareFunction::kNotEqual:
    return GL_NOTEQUAL;
  case CompareFunction::kGreaterEqual:
    return GL_GEQUAL;
  case CompareFunction::kAlways:
    break;
  }
  // kAlways shares this return with values outside the enum.
  return GL_ALWAYS;
}

GLenum GLStencilOp(StencilOperation operation) {
  switch (operation) {
  case StencilOperation::kKeep:
    return GL_KEEP;
  case StencilOperation::kZero:
    return GL_ZERO;
  case StencilOperation::kReplace:
    return GL_REPLACE;
  // GL_INCR and GL_DECR stop at the ends of the stencil range; the wrapping forms are separate
  // operations.
  case StencilOperation::kIncrementClamp:
    return GL_INCR;
  case StencilOperation::kDecrementClamp:
    return GL_DECR;
  case StencilOperation::kInvert:
    return GL_INVERT;
  case StencilOperation::kIncrementWrap:
    return GL_INCR_WRAP;
  case StencilOperation::kDecrementWrap:
    return GL_DECR_WRAP;
  }
  return GL_KEEP;
}

// The type comes as the raw integer of a command; a value that matches no case is drawn as a
// triangle strip.
GLenum GLPrimitive(uint64_t type) {
  switch (static_cast<PrimitiveType>(type)) {
  case PrimitiveType::kPoint:
    return GL_POINTS;
  case PrimitiveType::kLine:
    return GL_LINES;
  case PrimitiveType::kLineStrip:
    return GL_LINE_STRIP;
  case PrimitiveType::kTriangle:
    return GL_TRIANGLES;
  case PrimitiveType::kTriangleStrip:
    break;
  }
  return GL_TRIANGLE_STRIP;
}

// Turns a binding back into the stage and index the caller used: binding 19 with "buffer" gives
// "fragment buffer 3".
std::string ArgumentName(int binding, const char* what) {
  return std::string(binding < kFragmentBase ? "vertex " : "fragment ") + what + " " +
         std::to_string(binding % kFragmentBase);
}

std::string FormatText(PixelFormat format) {
  return std::to_string(static_cast<uint64_t>(format));
}

void StencilFace(GLenum face, const StencilDescriptor& s, uint32_t reference) {
  // Stencil values have 8 bits.
  glStencilFuncSeparate(face, GLCompare(s.stencilCompareFunction),
                        static_cast<GLint>(reference & 0xFFu), s.readMask);
  // GL's order is stencil test failed, depth test failed, both passed.
  glStencilOpSeparate(face, GLStencilOp(s.stencilFailureOperation),
                      GLStencilOp(s.depthFailureOperation),
                      GLStencilOp(s.depthStencilPassOperation));
  glStencilMaskSeparate(face, s.writeMask);
}

}  // namespace

GLCommandRunner::GLCommandRunner(const GLExtensions& extensions) : extensions_(extensions) {
  // ~0u stands for an unknown binding: it equals no name in use, so the first bind at each unit
  // reaches GL.
  for (GLuint& view : buffer_views_) view = ~0u;
  for (auto& unit : units_) unit[0] = unit[1] = ~0u;
  // The scratch buffer is made empty so that its view exists from the start; Run gives it storage
  // when the first inline bytes arrive.
  glGenBuffers(1, &scratch_);
  glBindBuffer(GL_COPY_WRITE_BUFFER, scratch_);
  glBufferData(GL_COPY_WRITE_BUFFER, 0, nullptr, GL_DYNAMIC_DRAW);
  scratch_view_ = MakeBufferView(scratch_);
  glGenFramebuffers(1, &read_framebuffer_);
}

// Runs the whole command buffer before it returns. The steps keep their order: scheduled,
// executed, finished on the device, presented, completed.
void GLCommandRunner::Run(CommandBuffer& command_buffer) {
  command_buffer.markScheduled();
  // Every buffer's own epoch is now behind, so its first use in this run looks at its bytes again
  // and later uses return at once.
  ++epoch_;
  // Refusals are remembered for one run only, so a cause that lasts is logged again in the next.
  refusals_.clear();
  const std::vector<uint8_t>& bytes = command_buffer.allBytes();
  if (!bytes.empty()) {
    glBindBuffer(GL_COPY_WRITE_BUFFER, scratch_);
    // The command buffer's inline bytes stand for uniforms: counted apart from storage.
    platform::gles::CountDriverArgumentBytes(bytes.size());
    // The scratch buffer keeps its storage from frame to frame and grows only: new storage of
    // a few hundred kilobytes on every frame costs an allocation and its page faults. The
    // previous buffer's draws have finished (each run ends in glFinish), so the write in place
    // never waits.
    if (bytes.size() > scratch_capacity_) {
      glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(),
                   GL_DYNAMIC_DRAW);
      // With a capacity of 1000, a run of 600 bytes writes in place and leaves the capacity at
      // 1000, while a run of 1200 gets new storage and raises it to 1200.
      scratch_capacity_ = bytes.size();
      // The view is made again over the new storage.
      glActiveTexture(GL_TEXTURE0 + kUploadTextureUnit);
      glBindTexture(GL_TEXTURE_BUFFER, scratch_view_);
      // GL_R32UI makes each texel one 32-bit word, which is why Draw hands offsets to the shader
      // in words.
      glTexBuffer(GL_TEXTURE_BUFFER, GL_R32UI, scratch_);
    } else {
      glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    }
  }
  // Drawables are gathered here and shown after glFinish, whatever place their commands have among
  // the draws.
  std::vector<Drawable*> presented;
  for (const Command& command : command_buffer.commands()) {
    switch (command.kind) {
    case CommandKind::kBeginRenderPass:
      BeginPass(command_buffer.passDescriptor(command.a));
      break;
    case CommandKind::kSetRenderPipelineState:
      SetPipeline(static_cast<const ExecutingPipelineState*>(command.object.get()));
      break;
    case CommandKind::kSetVertexBuffer:
      SetBuffer(static_cast<int>(command.index), command.object.get(), command.a);
      break;
    case CommandKind::kSetFragmentBuffer:
      SetBuffer(kFragmentBase + static_cast<int>(command.index), command.object.get(), command.a);
      break;
    case CommandKind::kSetVertexBufferOffset:
      // Only the offset moves: the buffer, its length and its bound view stay as they were, and
      // Draw sends the new offset as a uniform.
      pass_.buffers[command.index].offset = command.a;
      break;
    case CommandKind::kSetFragmentBufferOffset:
      pass_.buffers[kFragmentBase + command.index].offset = command.a;
      break;
    case CommandKind::kSetVertexBytes:
      SetBytes(static_cast<int>(command.index), command.a);
      break;
    case CommandKind::kSetFragmentBytes:
      SetBytes(kFragmentBase + static_cast<int>(command.index), command.a);
      break;
    case CommandKind::kSetVertexTexture:
      SetTexture(static_cast<int>(command.index),
                 static_cast<const ExecutingTexture*>(command.object.get()));
      break;
    case CommandKind::kSetFragmentTexture:
      SetTexture(kFragmentBase + static_cast<int>(command.index),
                 static_cast<const ExecutingTexture*>(command.object.get()));
      break;
    case CommandKind::kSetCullMode:
      SetCullMode(static_cast<CullMode>(command.a));
      break;
    case CommandKind::kSetFrontFacingWinding:
      SetWinding(static_cast<Winding>(command.a));
      break;
    case CommandKind::kSetDepthStencilState:
      pass_.depth_stencil = static_cast<const DepthStencilState*>(command.object.get());
      ApplyDepthStencil();
      break;
    case CommandKind::kSetDepthBias:
      SetDepthBias(command.f[0], command.f[1], command.f[2]);
      break;
    case CommandKind::kSetDepthClipMode:
      SetDepthClipMode(static_cast<DepthClipMode>(command.a));
      break;
    case CommandKind::kSetStencilReferenceValues:
      // The state object and the reference values come by separate commands, in either order, so
      // each of them applies the whole state again.
      pass_.stencil_front = static_cast<uint32_t>(command.a);
      pass_.stencil_back = static_cast<uint32_t>(command.b);
      ApplyDepthStencil();
      break;
    case CommandKind::kDrawPrimitives:
    case CommandKind::kDrawIndexedPrimitives:
      Draw(command);
      break;
    case CommandKind::kCopyFromBuffer:
      CopyBuffer(command);
      break;
    case CommandKind::kEndEncoding:
      // Draws that follow are refused until another pass has been set up.
      pass_.drawable = false;
      break;
    case CommandKind::kPresentDrawable:
      presented.push_back(static_cast<Drawable*>(command.object.get()));
      break;
    }
  }
  // Presenting and completion both rely on this wait: whoever sees the command buffer completed
  // may count on its work being done on the device.
  glFinish();
  for (Drawable* drawable : presented) drawable->presentNow();
  command_buffer.markCompleted();
}

// insert tells whether the reason is new in this run, so a draw refused a thousand times for one
// cause makes one log line. This works only while the same cause gives the same text.
void GLCommandRunner::Refuse(const std::string& reason) {
  if (refusals_.insert(reason).second) {
    oslog::Log(oslog::Level::kError, "Metal draw refused: " + reason);
  }
}

// Starts from a fresh Pass, so no binding or state of an earlier pass carries over. drawable is
// set only once the framebuffer is known to be complete, and CheckDraw turns away the draws of a
// pass that returned early.
void GLCommandRunner::BeginPass(const RenderPassDescriptor& descriptor) {
  pass_ = Pass{};
  const auto* color =
      static_cast<const ExecutingTexture*>(descriptor.colorAttachments[0].texture.get());
  const auto* depth =
      static_cast<const ExecutingTexture*>(descriptor.depthAttachment.texture.get());
  const auto* stencil =
      static_cast<const ExecutingTexture*>(descriptor.stencilAttachment.texture.get());
  // Depth and stencil formats are kept apart, though both are drawn into one texture, because
  // CheckDraw compares each with the pipeline's own.
  if (color != nullptr) pass_.color_format = color->pixelFormat();
  if (depth != nullptr) pass_.depth_format = depth->pixelFormat();
  if (stencil != nullptr) pass_.stencil_format = stencil->pixelFormat();
  // Depth and stencil are drawn into one texture: the depth texture's when there is one.
  const ExecutingTexture* depth_stencil = depth != nullptr ? depth : stencil;
  // The colour texture, when there is one, gives the size of the viewport, and the other
  // attachments must match it.
  const ExecutingTexture* sized = color != nullptr ? color : depth_stencil;
  if (sized == nullptr) {
    Refuse("a render pass without attachments");
    return;
  }
  for (const ExecutingTexture* t : {color, depth, stencil}) {
    if (t != nullptr && (t->width() != sized->width() || t->height() != sized->height())) {
      Refuse("a render pass with attachments of different sizes");
      return;
    }
  }
  // A depth format in the colour place, or a colour format in the depth or stencil place, ends the
  // pass here, before a framebuffer is made for it.
  if ((color != nullptr && !GLFormatFor(color->pixelFormat()).color) ||
      (depth_stencil != nullptr && GLFormatFor(depth_stencil->pixelFormat()).color)) {
    Refuse("a render pass with attachments of the wrong kinds");
    return;
  }
  const GLuint color_name = color != nullptr ? color->Name() : 0;
  const GLuint depth_stencil_name = depth_stencil != nullptr ? depth_stencil->Name() : 0;
  // There is one framebuffer for each pair of texture names, with 0 for an attachment that is not
  // there. A new pair gets an entry whose name is 0, which sends it through the set-up below once;
  // ForgetTexture drops the pairs of a deleted texture.
  Framebuffer& framebuffer = framebuffers_[{color_name, depth_stencil_name}];
  if (framebuffer.name == 0) {
    glGenFramebuffers(1, &framebuffer.name);
    BindFramebuffer(framebuffer.name);
    if (color != nullptr) {
      if (color->target() == GL_TEXTURE_2D_ARRAY) {
        // An array texture is drawn into at its first layer, and must be attached by layer since
        // glFramebufferTexture2D does not take one.
        glFramebufferTextureLayer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, color_name, 0, 0);
      } else {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color_name, 0);
      }
    }
    // Without a colour texture the fragment output has nowhere to go. The draw buffer is part of
    // the framebuffer's own state, so setting it once is enough.
    const GLenum draw_buffer = color != nullptr ? GL_COLOR_ATTACHMENT0 : GL_NONE;
    glDrawBuffers(1, &draw_buffer);
    if (depth_stencil != nullptr) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                             depth_stencil_name, 0);
    }
    // The answer is kept with the framebuffer: an incomplete pair is refused in later passes
    // without asking GL again.
    framebuffer.complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  if (!framebuffer.complete) {
    Refuse("a render pass whose attachments GL cannot draw into");
    return;
  }
  BindFramebuffer(framebuffer.name);
  glViewport(0, 0, static_cast<GLsizei>(sized->width()), static_cast<GLsizei>(sized->height()));
  pass_.drawable = true;

  // A new encoder's state.
  SetCullMode(CullMode::kNone);
  SetWinding(Winding::kClockwise);
  SetDepthBias(0, 0, 0);
  SetDepthClipMode(DepthClipMode::kClip);
  // Clears obey the write masks: open them first.
  const RenderPassColorAttachmentDescriptor& color_attachment = descriptor.colorAttachments[0];
  if (color != nullptr && color_attachment.loadAction == LoadAction::kClear) {
    SetColorMask(kColorWriteMaskAll);
    const GLfloat value[4] = {static_cast<GLfloat>(color_attachment.clearColor.red),
                              static_cast<GLfloat>(color_attachment.clearColor.green),
                              static_cast<GLfloat>(color_attachment.clearColor.blue),
                              static_cast<GLfloat>(color_attachment.clearColor.alpha)};
    // Colour is cleared at once, unlike depth and stencil, whose clears are only noted below.
    glClearBufferfv(GL_COLOR, 0, value);
  }
  pass_.depth_stencil_texture = depth_stencil_name;
  const bool clear_depth =
      depth != nullptr && descriptor.depthAttachment.loadAction == LoadAction::kClear;
  const bool clear_stencil =
      stencil != nullptr && descriptor.stencilAttachment.loadAction == LoadAction::kClear;
  if (clear_depth || clear_stencil) {
    // The clear is noted under the texture's name and made by MakePendingClears before the first
    // draw that uses it. The note outlives the pass: if no draw here touches depth, a later pass
    // over the same texture still gets the clear. Another clear before then replaces the value.
    PendingClear& pending = pending_clears_[depth_stencil_name];
    if (clear_depth) {
      pending.depth = true;
      pending.depth_value = static_cast<GLfloat>(descriptor.depthAttachment.clearDepth);
    }
    if (clear_stencil) {
      pending.stencil = true;
      // Only the low 8 bits count: 0x1FF clears to 0xFF.
      pending.stencil_value = static_cast<GLint>(descriptor.stencilAttachment.clearStencil & 0xFFu);
    }
  }
  // GL still holds the depth and stencil state of the last draw, while the fresh Pass has no state
  // object; this puts the default descriptor in force.
  ApplyDepthStencil();
}

// The pipeline is read at once and so must not be null. Its program becomes the current one, which
// Draw relies on when it sets the offset uniforms.
void GLCommandRunner::SetPipeline(const ExecutingPipelineState* pipeline) {
  pass_.pipeline = pipeline;
  UseProgram(pipeline->program->name);
  Enable(GL_BLEND, pipeline->blending, &blend_);
  // Equations and factors matter only while blending is on. They stay in blend_state_ when it goes
  // off, so coming back to the same blending costs just the enable.
  if (pipeline->blending) {
    const GLenum state[6] = {pipeline->rgb_equation, pipeline->alpha_equation,
                             pipeline->source_rgb,   pipeline->destination_rgb,
                             pipeline->source_alpha, pipeline->destination_alpha};
    if (std::memcmp(state, blend_state_, sizeof state) != 0) {
      glBlendEquationSeparate(state[0], state[1]);
      glBlendFuncSeparate(state[2], state[3], state[4], state[5]);
      std::memcpy(blend_state_, state, sizeof state);
    }
  }
  SetColorMask(pipeline->write_mask);
}

void GLCommandRunner::SetBuffer(int binding, Object* object, uint64_t offset) {
  Binding& slot = pass_.buffers[binding];
  if (object == nullptr) {
    // Only the slot is cleared. The old view stays at its texture unit, and CheckDraw refuses a
    // pipeline that reads this binding.
    slot = Binding{};
    return;
  }
  auto& buffer = *static_cast<ExecutingBuffer*>(object);
  // This comes first because a buffer gets its GL name when its bytes are first taken, and the
  // slot below records that name.
  TakeBytes(buffer);
  // The offset is not compared with the length yet, since a later command may change it alone;
  // CheckDraw does that at the draw.
  slot = {true, buffer.gl().name, offset, buffer.length()};
  BindBufferView(binding, buffer.gl().View());
}

// The offset counts from the start of the inline bytes, which lie in the scratch buffer at the
// same positions. The length is the largest possible value, so the offset test in CheckDraw passes
// for these slots.
void GLCommandRunner::SetBytes(int binding, uint64_t offset) {
  // The command buffer's bytes were all taken into the scratch buffer.
  pass_.buffers[binding] = {true, scratch_, offset, std::numeric_limits<uint64_t>::max()};
  BindBufferView(binding, scratch_view_);
}

void GLCommandRunner::SetTexture(int unit, const ExecutingTexture* texture) {
  pass_.textures[unit] = texture;
  // What else stays bound at the unit is never sampled: a draw whose function samples the unit
  // with no texture set, or with one of the other type, is refused.
  if (texture == nullptr) return;
  // GL keeps a 2D and an array binding side by side at each unit, so the shadow has an entry for
  // each: binding an array texture leaves the 2D one in place.
  const int kind = texture->target() == GL_TEXTURE_2D_ARRAY ? 1 : 0;
  const GLuint name = texture->Name();
  if (units_[unit][kind] == name) return;
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(texture->target(), name);
  units_[unit][kind] = name;
}

// Derives GL's depth and stencil state from the pass's state object and reference values. It runs
// after either changes, and again after a pending clear has opened the write masks.
void GLCommandRunner::ApplyDepthStencil() {
  static const DepthStencilDescriptor kDefault;
  const DepthStencilDescriptor& d =
      pass_.depth_stencil != nullptr ? pass_.depth_stencil->descriptor() : kDefault;
  const GLenum function = GLCompare(d.depthCompareFunction);
  // GL writes depth only while the depth test is on, so an always-passing test with writes still
  // counts as using depth; without writes it does not.
  pass_.uses_depth = function != GL_ALWAYS || d.depthWriteEnabled;
  // A test that always passes and writes nothing is no test: left off, the rasteriser reads no
  // depth for the draw's fragments.
  Enable(GL_DEPTH_TEST, pass_.uses_depth, &depth_test_);
  if (function != depth_func_) {
    glDepthFunc(function);
    depth_func_ = function;
  }
  SetDepthMask(d.depthWriteEnabled);
  const bool stencil = d.frontFaceStencil.has_value() || d.backFaceStencil.has_value();
  pass_.uses_stencil = stencil;
  Enable(GL_STENCIL_TEST, stencil, &stencil_test_);
  if (stencil) {
    // GL has one switch for both faces, so when only one face has a descriptor the other gets the
    // default one.
    StencilFace(GL_FRONT, d.frontFaceStencil.value_or(StencilDescriptor{}), pass_.stencil_front);
    StencilFace(GL_BACK, d.backFaceStencil.value_or(StencilDescriptor{}), pass_.stencil_back);
  }
}

// Draw calls this after its checks, so a refused draw clears nothing. Clearing this late gives the
// same picture, as earlier draws that did not use depth or stencil left them untouched. If a pass
// clears both and its first draw uses depth alone, depth is cleared now and the stencil clear
// stays noted until a draw needs it.
void GLCommandRunner::MakePendingClears() {
  // A texture name of 0 means that the pass has no depth or stencil attachment.
  if (pass_.depth_stencil_texture == 0 || (!pass_.uses_depth && !pass_.uses_stencil)) return;
  const auto it = pending_clears_.find(pass_.depth_stencil_texture);
  if (it == pending_clears_.end()) return;
  PendingClear& pending = it->second;
  // Clears obey the write masks: opened for the clear, then set back as the state has them.
  if (pass_.uses_depth && pending.depth) {
    SetDepthMask(true);
    glClearBufferfv(GL_DEPTH, 0, &pending.depth_value);
    pending.depth = false;
  }
  if (pass_.uses_stencil && pending.stencil) {
    // This opens the mask of both faces. No shadow follows it, so ApplyDepthStencil below sends
    // the faces' own masks without comparing.
    glStencilMask(0xFFu);
    glClearBufferiv(GL_STENCIL, 0, &pending.stencil_value);
    pending.stencil = false;
  }
  // pending refers into this entry, so it must not be used after the erase.
  if (!pending.depth && !pending.stencil) pending_clears_.erase(it);
  ApplyDepthStencil();
}

void GLCommandRunner::SetCullMode(CullMode mode) {
  Enable(GL_CULL_FACE, mode != CullMode::kNone, &cull_face_);
  const GLenum side = mode == CullMode::kFront ? GL_FRONT : GL_BACK;
  // With culling off the side is left as it is, in GL and in the shadow, and is compared again
  // when culling comes back.
  if (mode != CullMode::kNone && side != cull_side_) {
    glCullFace(side);
    cull_side_ = side;
  }
}

void GLCommandRunner::SetWinding(Winding winding) {
  // The top-left origin keeps GL's facing as seen in device coordinates, as Metal's is.
  const GLenum front = winding == Winding::kCounterClockwise ? GL_CCW : GL_CW;
  if (front != front_face_) {
    glFrontFace(front);
    front_face_ = front;
  }
}

void GLCommandRunner::SetDepthBias(float bias, float slope, float clamp) {
  // A clamp alone turns nothing on: with neither bias nor slope there is no offset to limit. The
  // shadowed values then stay as last sent, which is still what GL holds.
  const bool on = bias != 0 || slope != 0;
  Enable(GL_POLYGON_OFFSET_FILL, on, &polygon_offset_);
  if (!on || (bias == depth_bias_[0] && slope == depth_bias_[1] && clamp == depth_bias_[2])) {
    return;
  }
  // GL takes the slope first and the constant bias second, the reverse of this method's order. A
  // clamp of 0 means no limit, so the plain call serves; it also serves where the extension is
  // absent, and the clamp then has no effect.
  if (clamp != 0 && extensions_.polygon_offset_clamp != nullptr) {
    extensions_.polygon_offset_clamp(slope, bias, clamp);
  } else {
    glPolygonOffset(slope, bias);
  }
  depth_bias_[0] = bias;
  depth_bias_[1] = slope;
  depth_bias_[2] = clamp;
}

void GLCommandRunner::SetDepthClipMode(DepthClipMode mode) {
  // Without the extension the mode is ignored and GL goes on clipping.
  if (!extensions_.depth_clamp) return;
  Enable(GL_DEPTH_CLAMP_EXT, mode == DepthClipMode::kClamp, &depth_clamp_);
}

// Returns an empty string for a draw that may run, or else the reason to log. It changes nothing
// and makes no GL call. The order counts: the pipeline is known to be set before its formats and
// program are read.
std::string GLCommandRunner::CheckDraw(const Command& draw,
                                       const ExecutingBuffer* index_buffer) const {
  if (!pass_.drawable) return "a draw outside a render pass that could be set up";
  const ExecutingPipelineState* pipeline = pass_.pipeline;
  if (pipeline == nullptr) return "a draw without a render pipeline state";
  // Only a refusal needs the pipeline's name: a draw that passes builds no string.
  const auto name = [pipeline] { return "pipeline \"" + pipeline->label() + "\""; };
  // Each of the three formats must be equal, even where GL itself would accept the difference.
  if (pipeline->colorPixelFormat() != pass_.color_format ||
      pipeline->depthPixelFormat() != pass_.depth_format ||
      pipeline->stencilPixelFormat() != pass_.stencil_format) {
    return name() + " draws into formats (" + FormatText(pipeline->colorPixelFormat()) + ", " +
           FormatText(pipeline->depthPixelFormat()) + ", " +
           FormatText(pipeline->stencilPixelFormat()) + ") but the pass has (" +
           FormatText(pass_.color_format) + ", " + FormatText(pass_.depth_format) + ", " +
           FormatText(pass_.stencil_format) + ")";
  }
  const GLProgram& program = *pipeline->program;
  // Only bindings that the linked program reads are checked, so other slots may be empty or left
  // over from another pipeline. Bit 19 set, for instance, asks for fragment buffer 3.
  for (int binding = 0; binding < kBindings; ++binding) {
    if ((program.buffer_bindings & (1u << binding)) == 0) continue;
    const Binding& slot = pass_.buffers[binding];
    if (!slot.bound) return name() + " reads " + ArgumentName(binding, "buffer") + ", none bound";
    // An offset equal to the length passes: it stands at the end, not past it.
    if (slot.offset > slot.length) {
      return name() + " reads " + ArgumentName(binding, "buffer") + " from offset " +
             std::to_string(slot.offset) + ", past its " + std::to_string(slot.length) + " bytes";
    }
  }
  for (const GLProgram::Sampler& sampler : program.samplers) {
    const ExecutingTexture* texture = pass_.textures[sampler.unit];
    if (texture == nullptr) {
      return name() + " samples " + ArgumentName(sampler.unit, "texture") + ", none bound";
    }
    if (texture->target() != sampler.target) {
      return name() + " samples " + ArgumentName(sampler.unit, "texture") +
             ", bound to a texture of another type";
    }
  }
  if (index_buffer == nullptr) {
    // Here b is the first vertex, c the vertex count and d the instance count. Subtracting instead
    // of adding keeps the test from overflowing: with b at 2147483647 nothing is left, so a count
    // of 1 is refused. The first comparison keeps the subtraction from wrapping.
    if (draw.b > kMaxCount || draw.c > kMaxCount - draw.b || draw.d > kMaxCount) {
      return "a draw of " + std::to_string(draw.c) + " vertices from " + std::to_string(draw.b) +
             " in " + std::to_string(draw.d) + " instances";
    }
    return {};
  }
  const uint64_t index_size = draw.index == 0 ? 2 : 4;
  uint64_t end = 0;
  // Here b is the index count and c a byte offset. Six 16-bit indices from byte 4 end at 6 * 2 + 4
  // = 16, so the buffer needs at least 16 bytes. The builtins return true on overflow, which
  // refuses the draw before a wrapped end could pass the last test.
  if (draw.b > kMaxCount || draw.d > kMaxCount ||
      __builtin_mul_overflow(draw.b, index_size, &end) ||
      __builtin_add_overflow(end, draw.c, &end) || end > index_buffer->length()) {
    return "a draw of " + std::to_string(draw.b) + " indices from byte " + std::to_string(draw.c) +
           " of an index buffer of " + std::to_string(index_buffer->length()) + " bytes";
  }
  return {};
}

void GLCommandRunner::Draw(const Command& draw) {
  const bool indexed = draw.kind == CommandKind::kDrawIndexedPrimitives;
  auto* index_buffer = indexed ? static_cast<ExecutingBuffer*>(draw.object.get()) : nullptr;
  if (const std::string why = CheckDraw(draw, index_buffer); !why.empty()) {
    Refuse(why);
    return;
  }
  // The clears must reach GL before the draw that tests against them, and only once the draw is
  // certain to run.
  MakePendingClears();
  GLProgram& program = *pass_.pipeline->program;
  for (int binding = 0; binding < kBindings; ++binding) {
    if ((program.buffer_bindings & (1u << binding)) == 0) continue;
    const GLint location = program.offset_locations[binding];
    // Offsets are multiples of 4 below 2^34 for buffers and 2^32 for the scratch buffer.
    const auto words = static_cast<uint32_t>(pass_.buffers[binding].offset / 4);
    // Byte offset 256 is sent as word 64. Uniform values belong to the GL program, so their shadow
    // lives in GLProgram and holds across pipeline changes. A location of -1 marks an offset that
    // the linked program does not use.
    if (location >= 0 && program.offset_values[binding] != words) {
      glUniform1ui(location, words);
      program.offset_values[binding] = words;
    }
  }
  const GLenum mode = GLPrimitive(draw.a);
  platform::gles::CountDriverDraw();
  if (!indexed) {
    glDrawArraysInstanced(mode, static_cast<GLint>(draw.b), static_cast<GLsizei>(draw.c),
                          static_cast<GLsizei>(draw.d));
    return;
  }
  // The index buffer comes with the draw and has no set command, so this is where its bytes are
  // brought up to date.
  TakeBytes(*index_buffer);
  if (element_buffer_ != index_buffer->gl().name) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer->gl().name);
    element_buffer_ = index_buffer->gl().name;
  }
  // With an element buffer bound, GL reads the pointer argument as a byte offset into that buffer.
  glDrawElementsInstanced(
      mode, static_cast<GLsizei>(draw.b), draw.index == 0 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
      reinterpret_cast<const void*>(static_cast<uintptr_t>(draw.c)), static_cast<GLsizei>(draw.d));
}

namespace {

// Buffers that hold arguments are counted together with the inline bytes, and others as uploads.
void CountTaken(const ExecutingBuffer& buffer, uint64_t bytes) {
  if (buffer.holdsArguments()) {
    platform::gles::CountDriverArgumentBytes(bytes);
  } else {
    platform::gles::CountDriverUpload(bytes);
  }
}

}  // namespace

// Brings the device's copy of a buffer up to date with its CPU side, at most once in a run. A new
// buffer is either zeroed and given its marked ranges or filled whole; a known one gets its marked
// ranges or, if it keeps a copy in gl.taken, the span found by comparing with it.
void GLCommandRunner::TakeBytes(ExecutingBuffer& buffer) {
  GLBufferObject& gl = buffer.gl();
  if (gl.epoch == epoch_) return;
  gl.epoch = epoch_;
  const auto* bytes = static_cast<const uint8_t*>(buffer.contents());
  const size_t length = buffer.length();
  if (gl.name == 0) {
    glGenBuffers(1, &gl.name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, gl.name);
    if (buffer.markedFromZero()) {
      // The CPU side is zero but for the marks: the storage is zeroed here, on the device, and
      // only the marks go over, as a device that hands out zeroed memory takes them.
      glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_DYNAMIC_DRAW);
      Zero(length);
      glBindBuffer(GL_COPY_WRITE_BUFFER, gl.name);
      // Ranges are half open: one from 16 to 48 sends the 32 bytes from 16 to 47.
      for (const auto& [first, end] : buffer.takeModifiedRanges()) {
        glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(first),
                        static_cast<GLsizeiptr>(end - first), bytes + first);
        CountTaken(buffer, end - first);
      }
      return;
    }
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(length), bytes, GL_DYNAMIC_DRAW);
    // Given a null pointer, glBufferData only reserves storage, so there is nothing to count.
    if (bytes != nullptr) CountTaken(buffer, length);
    // A buffer whose writes are marked needs no copy: the marks say what changes.
    if (buffer.marksWrites()) {
      // The whole contents have just gone over, so the marks gathered until now are used up.
      buffer.takeModifiedRanges();
    } else if (length != 0) {
      // Later runs compare the CPU side with this copy to find writes that nobody marked.
      gl.taken.assign(bytes, bytes + length);
    }
    return;
  }
  if (length == 0) return;
  // An empty copy means that the marks alone tell what changed. A marking buffer that still has a
  // copy takes the comparison below once and loses the copy there.
  if (buffer.marksWrites() && gl.taken.empty()) {
    // Each marked range goes over by itself.
    const std::vector<Buffer::Range> ranges = buffer.takeModifiedRanges();
    if (ranges.empty()) return;
    glBindBuffer(GL_COPY_WRITE_BUFFER, gl.name);
    for (const auto& [first, end] : ranges) {
      glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(first),
                      static_cast<GLsizeiptr>(end - first), bytes + first);
      CountTaken(buffer, end - first);
    }
    return;
  }
  size_t first = 0, last = length;
  {
    // A buffer that began marking after its copy was taken: the writes made before were not
    // marked, and this last comparison finds them; the copy goes after it.
    const bool marking = buffer.marksWrites();
    // The comparison covers the whole buffer, marked bytes included, so the marks need not be sent
    // as well.
    if (marking) buffer.takeModifiedRanges();
    const bool same = std::memcmp(bytes, gl.taken.data(), length) == 0;
    // At least one byte differs, so both loops stop inside the buffer. If bytes 10 and 40 of 100
    // changed, first stops at 10 and last at 41, and the 31 bytes between go over, unchanged ones
    // included.
    if (!same) {
      // Only the span between the first and the last changed byte goes over.
      while (bytes[first] == gl.taken[first]) ++first;
      while (bytes[last - 1] == gl.taken[last - 1]) --last;
    }
    if (marking) {
      // Swapping with an empty vector gives the memory back, which clear() need not do, and the
      // empty copy sends later runs down the marked path.
      std::vector<uint8_t>().swap(gl.taken);
    } else if (!same) {
      std::memcpy(gl.taken.data() + first, bytes + first, last - first);
    }
    // Left until here so that a buffer which began marking drops its copy even when nothing
    // changed.
    if (same) return;
  }
  glBindBuffer(GL_COPY_WRITE_BUFFER, gl.name);
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(first),
                  static_cast<GLsizeiptr>(last - first), bytes + first);
  CountTaken(buffer, last - first);
}

// Copies on the device, in its place among the draws. a is the offset in the source, b the offset
// in the destination and c the size, all in bytes; both ranges must lie inside their buffers, for
// the GL copy and for the memcpy alike.
void GLCommandRunner::CopyBuffer(const Command& copy) {
  auto& source = *static_cast<ExecutingBuffer*>(copy.object.get());
  auto& destination = *static_cast<ExecutingBuffer*>(copy.destination.get());
  // The copy reads what the device holds of the source: its latest writes first.
  TakeBytes(source);
  GLBufferObject& to = destination.gl();
  if (to.name == 0) {
    if (destination.markedFromZero()) {
      // Zero but for its marks, which stay for the next command buffer that uses it: the
      // storage is made zero here, and nothing of the destination's CPU side is read, so that
      // its writer need not wait for the copy.
      glGenBuffers(1, &to.name);
      glBindBuffer(GL_COPY_WRITE_BUFFER, to.name);
      glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(destination.length()), nullptr,
                   GL_DYNAMIC_DRAW);
      Zero(destination.length());
    } else {
      // The copy may cover only part of the destination, so new storage is first filled from the
      // CPU side to give the rest its contents.
      TakeBytes(destination);
    }
  }
  glBindBuffer(GL_COPY_READ_BUFFER, source.gl().name);
  glBindBuffer(GL_COPY_WRITE_BUFFER, to.name);
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(copy.a),
                      static_cast<GLintptr>(copy.b), static_cast<GLsizeiptr>(copy.c));
  // A destination found by comparison compares with what it now holds; the source's CPU side,
  // which nobody writes while the copy is underway, is what the device just took of it.
  if (!to.taken.empty()) {
    std::memcpy(to.taken.data() + copy.b,
                static_cast<const uint8_t*>(std::as_const(source).contents()) + copy.a, copy.c);
  }
}

// Writes zeros over the first length bytes of whatever buffer is bound at GL_COPY_WRITE_BUFFER, so
// the caller must bind it first; the GL_COPY_READ_BUFFER binding is changed. The zeros come from
// one block made at first need and are copied on the device, so none are sent from the CPU for
// each new buffer.
void GLCommandRunner::Zero(size_t length) {
  if (zeros_ == 0) {
    const std::vector<uint8_t> zeros(kZeroBytes, 0);
    glGenBuffers(1, &zeros_);
    glBindBuffer(GL_COPY_READ_BUFFER, zeros_);
    glBufferData(GL_COPY_READ_BUFFER, static_cast<GLsizeiptr>(kZeroBytes), zeros.data(),
                 GL_STATIC_DRAW);
  }
  glBindBuffer(GL_COPY_READ_BUFFER, zeros_);
  // The last step is cut to what remains: a length of two and a half blocks takes two full copies
  // and one of half a block. A length of 0 copies nothing.
  for (size_t at = 0; at < length; at += kZeroBytes) {
    glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, static_cast<GLintptr>(at),
                        static_cast<GLsizeiptr>(std::min(kZeroBytes, length - at)));
  }
}

// Views have a range of texture units of their own, so buffer 3 and texture 3 can be bound
// together. The active unit is left changed, so code that binds a texture must choose its unit
// first, as SetTexture does.
void GLCommandRunner::BindBufferView(int binding, GLuint view) {
  if (buffer_views_[binding] == view) return;
  glActiveTexture(GL_TEXTURE0 + kBufferTextureUnitBase + binding);
  glBindTexture(GL_TEXTURE_BUFFER, view);
  buffer_views_[binding] = view;
}

// GL_FRAMEBUFFER sets the drawing and the reading framebuffer together.
void GLCommandRunner::BindFramebuffer(GLuint framebuffer) {
  if (framebuffer_ == framebuffer) return;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  framebuffer_ = framebuffer;
}

void GLCommandRunner::UseProgram(GLuint program) {
  if (program_ == program) return;
  glUseProgram(program);
  program_ = program;
}

void GLCommandRunner::SetColorMask(uint64_t mask) {
  if (color_mask_ == static_cast<int64_t>(mask)) return;
  glColorMask((mask & kColorWriteMaskRed) != 0, (mask & kColorWriteMaskGreen) != 0,
              (mask & kColorWriteMaskBlue) != 0, (mask & kColorWriteMaskAlpha) != 0);
  color_mask_ = static_cast<int64_t>(mask);
}

void GLCommandRunner::SetDepthMask(bool write) {
  if (depth_mask_ == static_cast<int8_t>(write)) return;
  glDepthMask(write ? GL_TRUE : GL_FALSE);
  depth_mask_ = static_cast<int8_t>(write);
}

// shadow remembers the last state sent for this capability, so a capability must come with the
// same shadow at every call. A value that is neither 0 nor 1 matches no request and lets the call
// through.
void GLCommandRunner::Enable(GLenum capability, bool on, int8_t* shadow) {
  if (*shadow == static_cast<int8_t>(on)) return;
  if (on) {
    glEnable(capability);
  } else {
    glDisable(capability);
  }
  *shadow = static_cast<int8_t>(on);
}

// To be called when a texture's name is given up. GL may hand the same name to a new texture,
// which would otherwise inherit the old one's noted clear, framebuffers and bindings.
void GLCommandRunner::ForgetTexture(GLuint name) {
  pending_clears_.erase(name);
  for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
    if (it->first.first != name && it->first.second != name) {
      ++it;
      continue;
    }
    // Deleting the bound framebuffer makes GL fall back to framebuffer 0, so the shadow no longer
    // holds and is set to unknown.
    if (framebuffer_ == it->second.name) framebuffer_ = ~0u;
    glDeleteFramebuffers(1, &it->second.name);
    it = framebuffers_.erase(it);
  }
  for (auto& unit : units_) {
    for (GLuint& bound : unit) {
      if (bound == name) bound = ~0u;
    }
  }
}

// Only the shadows are reset, so that a new buffer or view given the same name is bound anew;
// nothing is deleted here.
void GLCommandRunner::ForgetBuffer(GLuint name, GLuint view) {
  for (GLuint& bound : buffer_views_) {
    if (bound == view) bound = ~0u;
  }
  if (element_buffer_ == name) element_buffer_ = ~0u;
}

// Returns the cached shader for this stage and source, or compiles it. On failure it returns 0
// with the compiler's words in log and caches nothing, so a later request with the same source
// compiles and reports again.
GLuint GLCommandRunner::CompileShader(GLenum stage, const std::string& source, std::string* log) {
  // The leading letter keeps the stages apart should both be given the same text.
  std::string key = (stage == GL_VERTEX_SHADER ? "v" : "f") + source;
  if (const auto it = shaders_.find(key); it != shaders_.end()) return it->second;
  const GLuint shader = glCreateShader(stage);
  const char* text = source.c_str();
  const auto length = static_cast<GLint>(source.size());
  glShaderSource(shader, 1, &text, &length);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    GLint size = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &size);
    // The log length may be 0, hence at least one byte. c_str() below cuts at the first NUL, which
    // drops the terminator from the message.
    std::string words(static_cast<size_t>(std::max(size, 1)), '\0');
    glGetShaderInfoLog(shader, size, nullptr, words.data());
    *log = (stage == GL_VERTEX_SHADER ? "vertex function: " : "fragment function: ") +
           std::string(words.c_str());
    glDeleteShader(shader);
    return 0;
  }
  shaders_.emplace(std::move(key), shader);
  return shader;
}

// Returns the program for a pair of sources, linking it at first need, or null with the reason in
// log. programs_ owns the result, and since each is held by a unique_ptr the pointer stays good
// when other programs are added.
GLProgram* GLCommandRunner::Program(const std::string& vertex_source,
                                    const std::string* fragment_source, std::string* log) {
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, vertex_source, log);
  if (vertex == 0) return nullptr;
  const GLuint fragment =
      CompileShader(GL_FRAGMENT_SHADER,
                    fragment_source != nullptr ? *fragment_source : kEmptyFragmentShader, log);
  if (fragment == 0) return nullptr;
  // A new pair leaves an empty slot here, which is filled at the very end.
  std::unique_ptr<GLProgram>& slot = programs_[{vertex, fragment}];
  if (slot != nullptr) return slot.get();

  const GLuint name = glCreateProgram();
  glAttachShader(name, vertex);
  glAttachShader(name, fragment);
  glLinkProgram(name);
  GLint linked = GL_FALSE;
  glGetProgramiv(name, GL_LINK_STATUS, &linked);
  // Removes the GL program and the empty slot, so a later request tries the link again. slot
  // refers to the erased entry and must not be used after this.
  auto fail = [&](std::string why) -> GLProgram* {
    *log = std::move(why);
    glDeleteProgram(name);
    programs_.erase({vertex, fragment});
    return nullptr;
  };
  if (linked != GL_TRUE) {
    GLint size = 0;
    glGetProgramiv(name, GL_INFO_LOG_LENGTH, &size);
    std::string words(static_cast<size_t>(std::max(size, 1)), '\0');
    glGetProgramInfoLog(name, size, nullptr, words.data());
    return fail("link: " + std::string(words.c_str()));
  }
  auto program = std::make_unique<GLProgram>();
  program->name = name;
  // Buffers are read through buffer textures; a storage block would find nothing bound.
  GLint blocks = 0;
  glGetProgramInterfaceiv(name, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
  if (blocks != 0) return fail("a storage block: buffers are read with KVT_BUFFER and KVT_WORD");
  for (int binding = 0; binding < kBindings; ++binding) {
    const std::string uniform = "kvt_buffer_offset[" + std::to_string(binding) + "]";
    program->offset_locations[binding] = glGetUniformLocation(name, uniform.c_str());
    // GL sets uniforms to 0 at link time, so the shadow starts out true and an offset of 0 needs
    // no call.
    program->offset_values[binding] = 0;
  }
  GLint uniforms = 0;
  glGetProgramInterfaceiv(name, GL_UNIFORM, GL_ACTIVE_RESOURCES, &uniforms);
  for (GLint i = 0; i < uniforms; ++i) {
    // The values come back in the order asked: type, location, array size.
    const GLenum properties[3] = {GL_TYPE, GL_LOCATION, GL_ARRAY_SIZE};
    GLint values[3] = {0, -1, 0};
    glGetProgramResourceiv(name, GL_UNIFORM, static_cast<GLuint>(i), 3, properties, 3, nullptr,
                           values);
    const auto type = static_cast<GLenum>(values[0]);
    const bool buffer = type == GL_UNSIGNED_INT_SAMPLER_BUFFER;
    // Uniforms of other types, the offsets among them, are passed over.
    if (!buffer && type != GL_SAMPLER_2D && type != GL_SAMPLER_2D_ARRAY) continue;
    GLint unit = -1;
    // A sampler's value after linking is the unit its layout declares. An array of samplers, or
    // one without a location, keeps -1 and is refused below.
    if (values[1] >= 0 && values[2] == 1) glGetUniformiv(name, values[1], &unit);
    if (buffer) {
      // Declared at unit b for buffer binding b (KVT_BUFFER): moved to the binding's buffer
      // unit, apart from the textures'.
      if (unit < 0 || unit >= kBindings) {
        return fail("a buffer at binding " + std::to_string(unit) + ", not 0 to 31");
      }
      program->buffer_bindings |= 1u << unit;
      // glProgramUniform1i sets the value without making the program current, so the shadow in
      // program_ stays true.
      glProgramUniform1i(name, values[1], kBufferTextureUnitBase + unit);
      continue;
    }
    if (unit < 0 || unit >= kBindings) {
      return fail("a sampler at unit " + std::to_string(unit) + ", not 0 to 31 (one per unit)");
    }
    // Texture samplers stay at their declared unit, which is where SetTexture binds; the target is
    // kept for CheckDraw to compare with the texture's.
    program->samplers.push_back(
        {unit, type == GL_SAMPLER_2D ? GLenum{GL_TEXTURE_2D} : GLenum{GL_TEXTURE_2D_ARRAY}});
  }
  // Filled only now, so a lookup finds a program only after every check has passed.
  slot = std::move(program);
  return slot.get();
}

}  // namespace platform::metal
