/*
 * Carries out the per-frame setup shared by GL targets, going through the current thread's GLState
 * so that unchanged values cost no GL call. A GLState must therefore be current before any of
 * these methods runs.
 */
#include "renderer/gl/gl_render_target.h"

#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_state.h"

namespace kvtcore {
namespace renderer {

void GLRenderTarget::PreDraw(EntityRenderer*) {
  GLState::Current()->Viewport(0, 0, width(), height());
}

bool GLRenderTarget::FrameStart() {
  return ClearAndEstablishState();
}

bool GLRenderTarget::ClearAndEstablishState() {
  GLState* state = GLState::Current();
  // The clear values are GL state that Clear reads, so they must be set before it.
  state->ClearColor(clear_color());
  state->ClearStencil(0);
  gl::Api().Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (depth_test_enabled()) {
    state->EnableDepthTest();
  } else {
    state->DisableDepthTest();
  }
  EstablishCullingState();
  return true;
}

unsigned GLRenderTarget::AttachNewRenderbuffer(unsigned storage, int32_t width, int32_t height,
                                               unsigned attachment, unsigned second_attachment) {
  GLState* state = GLState::Current();
  const gl::GLApi& api = gl::Api();
  unsigned renderbuffer = 0;
  state->GenRenderbuffers(1, &renderbuffer);
  // RenderbufferStorage acts on the bound renderbuffer, so the bind has to come first.
  state->BindRenderbuffer(renderbuffer);
  api.RenderbufferStorage(GL_RENDERBUFFER, storage, width, height);
  api.FramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer);
  // One renderbuffer can serve two attachment points, as a packed depth and stencil format does.
  if (second_attachment != 0) {
    api.FramebufferRenderbuffer(GL_FRAMEBUFFER, second_attachment, GL_RENDERBUFFER, renderbuffer);
  }
  gl::LabelObject(gl::LabelType::kRenderbuffer, renderbuffer, name());
  return renderbuffer;
}

void GLRenderTarget::EstablishCullingState() {
  GLState* state = GLState::Current();
  switch (culling_mode()) {
  case kCullingNone:
    // The front face is left as it was, since it has no effect while culling is off.
    state->DisableCullFace();
    break;
  case kCullingFrontClockwise:
    state->FrontFace(GL_CW);
    state->EnableCullFace();
    break;
  default:
    state->FrontFace(GL_CCW);
    state->EnableCullFace();
    break;
  }
}

void GLRenderTarget::FrameEnd() {
  // Element buffer binds are recorded in the bound vertex array, so leaving one bound would let
  // later binds alter it.
  GLState::Current()->BindVertexArray(0);
}

}  // namespace renderer
}  // namespace kvtcore
