#pragma once

// For GL tests: a context of the kit's system sharegroup, current on the constructing thread
// while the object lives, on Mesa's software rasteriser (the same pixels on every machine).
// A small offscreen framebuffer is bound (past the state cache, whose framebuffer binding
// starts dirty anyway), since the surfaceless context has no framebuffer of its own to draw in.

#include <memory>

class KVTIOSGLContext;

namespace kvtcore {
namespace renderer {

class GLState;

class GLTestContext {
 public:
  GLTestContext();
  ~GLTestContext();
  GLTestContext(const GLTestContext&) = delete;
  GLTestContext& operator=(const GLTestContext&) = delete;

  GLState* state() const;
  const std::shared_ptr<KVTIOSGLContext>& context() const { return context_; }

 private:
  std::shared_ptr<KVTIOSGLContext> context_;
  unsigned framebuffer_ = 0;
  unsigned renderbuffer_ = 0;
};

}  // namespace renderer
}  // namespace kvtcore
