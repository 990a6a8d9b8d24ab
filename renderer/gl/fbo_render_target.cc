/*
 * Manages an offscreen framebuffer from creation to deletion and redirects drawing, clearing and
 * read-back to it. WillStartUsingResource records the framebuffer bound at that moment, and the
 * other methods bind their own, do their work and return to the recorded one. That binding is not
 * queried again per draw. Framebuffer ids are valid only between a successful
 * WillStartUsingResource and DidStopUsingResource.
 */
#include "renderer/gl/fbo_render_target.h"

#include "base/report_error.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {

FBORenderTarget::FBORenderTarget(int32_t width, int32_t height, float scale, float secondary_scale)
    : GLRenderTarget(width, height, scale, secondary_scale) {}

bool FBORenderTarget::WillStartUsingResource() {
  GLState* state = GLState::Current();
  GLint previous = 0;
  // Must be read before the new framebuffer is bound, or the target would later restore itself.
  gl::Api().GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  previous_framebuffer_ = static_cast<unsigned>(previous);
  state->GenFramebuffers(1, &framebuffer_);
  state->BindFramebuffer(framebuffer_);
  color_renderbuffer_ =
      AttachNewRenderbuffer(GL_RGBA8_OES, width(), height(), GL_COLOR_ATTACHMENT0, 0);
  // Decided before any depth or stencil attachment, because DeleteFramebuffer uses packed_ to
  // choose which ids to delete.
  packed_ = GLState::ExtensionSupported("GL_OES_packed_depth_stencil");
  if (packed_) {
    packed_depth_stencil_renderbuffer_ = AttachNewRenderbuffer(
        GL_DEPTH24_STENCIL8_OES, width(), height(), GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT);
  } else {
    stencil_renderbuffer_ =
        AttachNewRenderbuffer(GL_STENCIL_INDEX8, width(), height(), GL_STENCIL_ATTACHMENT, 0);
    depth_renderbuffer_ =
        AttachNewRenderbuffer(GL_DEPTH_COMPONENT16, width(), height(), GL_DEPTH_ATTACHMENT, 0);
  }
  if (gl::Api().CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    state->BindFramebuffer(previous_framebuffer_);
    gl::LabelObject(gl::LabelType::kFramebuffer, framebuffer_, name());
    return true;
  }
  KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr, "Incomplete framebuffer.");
  // Deleting the bound framebuffer makes GL fall back to framebuffer 0, so the previous one is
  // bound again afterwards.
  DeleteFramebuffer();
  state->BindFramebuffer(previous_framebuffer_);
  return false;
}

void FBORenderTarget::DidStopUsingResource() {
  DeleteFramebuffer();
}

void FBORenderTarget::DeleteFramebuffer() {
  GLState* state = GLState::Current();
  state->DeleteRenderbuffers(1, &color_renderbuffer_);
  if (packed_) {
    state->DeleteRenderbuffers(1, &packed_depth_stencil_renderbuffer_);
  } else {
    const unsigned separate[2] = {stencil_renderbuffer_, depth_renderbuffer_};
    state->DeleteRenderbuffers(2, separate);
  }
  // Cleared ids make a repeated delete harmless, as GL ignores the name 0.
  color_renderbuffer_ = packed_depth_stencil_renderbuffer_ = 0;
  stencil_renderbuffer_ = depth_renderbuffer_ = 0;
  state->DeleteFramebuffers(1, &framebuffer_);
  framebuffer_ = 0;
}

void FBORenderTarget::PreDraw(EntityRenderer* renderer) {
  GLState::Current()->BindFramebuffer(framebuffer_);
  GLRenderTarget::PreDraw(renderer);
}

void FBORenderTarget::PostDraw(EntityRenderer* renderer) {
  GLState::Current()->BindFramebuffer(previous_framebuffer_);
  RenderTarget::PostDraw(renderer);
}

bool FBORenderTarget::FrameStart() {
  GLState* state = GLState::Current();
  // Clearing affects whichever framebuffer is bound, so the target's own must be bound first. The
  // old binding returns even when the clear reports failure.
  state->BindFramebuffer(framebuffer_);
  const bool started = ClearAndEstablishState();
  state->BindFramebuffer(previous_framebuffer_);
  return started;
}

void FBORenderTarget::SetSize(int32_t width, int32_t height) {
  if (width == this->width() && height == this->height()) return;
  KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr,
                          "Can't update size of FBORenderTarget");
}

void FBORenderTarget::SnapshotToMemory(void* destination) {
  GLState* state = GLState::Current();
  state->BindFramebuffer(framebuffer_);
  // RGBA rows are multiples of 4 bytes, so this alignment adds no padding: a width of 3 gives
  // 12-byte rows.
  gl::Api().PixelStorei(GL_PACK_ALIGNMENT, 4);
  state->ReadPixels(0, 0, width(), height(), GL_RGBA, GL_UNSIGNED_BYTE, destination);
  state->BindFramebuffer(previous_framebuffer_);
}

}  // namespace renderer
}  // namespace kvtcore
