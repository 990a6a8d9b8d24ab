/*
 * Gives a GL test its own OpenGL ES 2 context and a complete 4 by 4 colour framebuffer to draw in.
 * The constructor makes the context current before it creates the GL objects, and the destructor
 * deletes them before it clears the current context and drops its reference.
 */
#include "renderer/gl/gl_test_context_test_util.h"

#include "platform/gles/display.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_context_pool.h"
#include "renderer/gl/ios_gl_state.h"
#include "renderer/gl/kvt_ios_gl_context.h"

#include <doctest/doctest.h>

namespace kvtcore {
namespace renderer {
namespace {

// Before any test makes the display, whichever runs first.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

}  // namespace

GLTestContext::GLTestContext() {
  platform::gles::UseSoftwareRendererForTesting();
  context_ = KVTIOSGLContext::initWithAPI(platform::gles::RenderingAPI::kOpenGLES2,
                                          GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  REQUIRE(context_ != nullptr);
  REQUIRE(KVTIOSGLContext::setCurrentContext(context_));
  const gl::GLApi& api = gl::SystemApi();
  api.GenRenderbuffers(1, &renderbuffer_);
  api.BindRenderbuffer(GL_RENDERBUFFER, renderbuffer_);
  api.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, 4, 4);
  api.GenFramebuffers(1, &framebuffer_);
  api.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  api.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer_);
  // The framebuffer keeps its attachment; this clears only the context's renderbuffer binding
  // point.
  api.BindRenderbuffer(GL_RENDERBUFFER, 0);
  REQUIRE(api.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
}

GLTestContext::~GLTestContext() {
  // The test may have made another context current. Framebuffers are not shared between contexts,
  // so the delete must run in the one that made them.
  KVTIOSGLContext::setCurrentContext(context_);
  gl::SystemApi().DeleteFramebuffers(1, &framebuffer_);
  gl::SystemApi().DeleteRenderbuffers(1, &renderbuffer_);
  KVTIOSGLContext::setCurrentContext(nullptr);
  // The context's end records no GLState for the thread.
  context_.reset();
}

GLState* GLTestContext::state() const {
  return context_->glState();
}

}  // namespace renderer
}  // namespace kvtcore
