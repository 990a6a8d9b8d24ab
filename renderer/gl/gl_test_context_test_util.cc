#include "renderer/gl/gl_test_context_test_util.h"

#include "platform/gles/display.h"
#include "renderer/ios/gl_context_pool.h"
#include "renderer/ios/ios_gl_state.h"
#include "renderer/ios/kvt_ios_gl_context.h"

#include <doctest/doctest.h>

namespace kvtcore {
namespace renderer {

GLTestContext::GLTestContext() {
  platform::gles::UseSoftwareRendererForTesting();
  context_ = KVTIOSGLContext::initWithAPI(platform::gles::RenderingAPI::kOpenGLES2,
                                          GLContextPool::GetGLContextPool()->GetSystemSharegroup());
  REQUIRE(context_ != nullptr);
  REQUIRE(KVTIOSGLContext::setCurrentContext(context_));
}

GLTestContext::~GLTestContext() {
  KVTIOSGLContext::setCurrentContext(nullptr);
  // The context's end records no GLState for the thread.
  context_.reset();
}

GLState* GLTestContext::state() const {
  return context_->glState();
}

}  // namespace renderer
}  // namespace kvtcore
