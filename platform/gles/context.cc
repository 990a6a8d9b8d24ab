#include "platform/gles/context.h"

#include "corelib/scheduling/per_thread.h"
#include "platform/foundation/process_exit.h"
#include "platform/gles/display.h"
#include "platform/gles/layer.h"
#include "platform/gles/window_surface.h"
#include "platform/oslog/system_log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace platform::gles {
namespace {

void LogError(const std::string& message) {
  oslog::Log(oslog::Level::kError, message);
}

// The calling thread's current context. A slot, not a thread_local: the thread that ends the
// process still reads and changes it after its thread_local objects are gone, in exit handlers
// and static destructors that release the kit's objects.
constinit PerThreadValue<std::shared_ptr<Context>> t_current;

// Releases the thread's current context as the thread ends, among its thread_local destructors:
// EGL's own per-thread state goes after them, and EGL would otherwise keep the context bound to
// a thread that no longer exists. On the main thread this runs as the process ends, maybe ahead
// of the kit's exit hook, while the kit's threads still use the driver: the hook runs first, and
// the context then stays bound, as every context does once the kit is at rest.
struct ReleaseAtThreadEnd {
  void arm() {}
  ~ReleaseAtThreadEnd() {
    foundation::RunExitHookAsMainThreadEnds();
    std::shared_ptr<Context>& context = t_current.get();
    if (context == nullptr) return;
    if (DriverCallsEnded()) {
      context.reset();
      return;
    }
    if (EGLDisplay display = SharedDisplay(); display != EGL_NO_DISPLAY) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    context.reset();
    eglReleaseThread();
  }
};

[[clang::always_destroy]] thread_local ReleaseAtThreadEnd t_release;

EGLContext CreateEGLContext(RenderingAPI api, EGLContext share) {
  EGLDisplay display = SharedDisplay();
  if (display == EGL_NO_DISPLAY) return EGL_NO_CONTEXT;
  if (eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
    LogError(std::string("EGL: no GL ES API: ") + LastErrorString());
    return EGL_NO_CONTEXT;
  }
  const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, static_cast<EGLint>(api), EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, share, attributes);
  if (context == EGL_NO_CONTEXT) {
    LogError(std::string("EGL: cannot create a context: ") + LastErrorString());
  }
  return context;
}

bool IsCurrent(void* context) {
  return context != nullptr && eglGetCurrentContext() == context;
}

// The compiler's first use (SettleShaderCompiler), on a thread with nothing bound.
void SettleShaderCompilerOnce() {
  constexpr RenderingAPI api = RenderingAPI::kOpenGLES2;
  EGLDisplay display = SharedDisplay();
  EGLContext context = CreateEGLContext(api, EGL_NO_CONTEXT);
  if (context == EGL_NO_CONTEXT) return;  // logged
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) == EGL_TRUE) {
    static constexpr const char* kVertex =
        "#version 100\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); gl_PointSize = 1.0; }";
    static constexpr const char* kFragment =
        "#version 100\nprecision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }";
    const GLuint program = glCreateProgram();
    for (const auto& [type, source] : {std::pair{GL_VERTEX_SHADER, kVertex},
                                       std::pair{GL_FRAGMENT_SHADER, kFragment}}) {
      const GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &source, nullptr);
      glCompileShader(shader);
      glAttachShader(program, shader);
      glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLuint renderbuffer = 0, framebuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA4, 1, 1);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                              renderbuffer);
    // A texture's first upload brings up the driver's pixel-format tables, which register
    // handlers of their own.
    GLuint texture = 0;
    const uint8_t pixel[4] = {255, 255, 255, 255};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    glViewport(0, 0, 1, 1);
    glUseProgram(program);
    glDrawArrays(GL_POINTS, 0, 1);
    // The draw's code is made and run before the context goes.
    glFinish();
    glUseProgram(0);
    glDeleteProgram(program);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &renderbuffer);
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  eglDestroyContext(display, context);
  foundation::MoveExitHookAndGuardToFront();
}

}  // namespace

void SettleShaderCompiler() {
  static std::once_flag settled;
  // On a thread of its own, which holds no lock of the caller's while the compiler takes its
  // own, and whose GL state goes with it.
  std::call_once(settled, [] {
    std::thread([] {
      SettleShaderCompilerOnce();
      if (SharedDisplay() != EGL_NO_DISPLAY) eglReleaseThread();
    }).join();
  });
}

Sharegroup::~Sharegroup() {
  if (root_ != nullptr && !DriverCallsEnded()) eglDestroyContext(SharedDisplay(), root_);
}

std::shared_ptr<Context> Context::create(RenderingAPI api) {
  return create(api, nullptr);
}

std::shared_ptr<Context> Context::create(RenderingAPI api, std::shared_ptr<Sharegroup> sharegroup) {
  auto context = std::make_shared<Context>(Private{});
  if (!context->initialize(api, std::move(sharegroup))) return nullptr;
  return context;
}

bool Context::initialize(RenderingAPI api, std::shared_ptr<Sharegroup> sharegroup) {
  if (DriverCallsEnded()) return false;
  EGLContext share = sharegroup != nullptr ? sharegroup->root_ : EGL_NO_CONTEXT;
  SettleShaderCompiler();
  EGLContext context = CreateEGLContext(api, share);
  if (context == EGL_NO_CONTEXT) return false;
  api_ = api;
  context_ = context;
  sharegroup_ = sharegroup != nullptr
                    ? std::move(sharegroup)
                    : std::make_shared<Sharegroup>(Sharegroup::Private{}, context);
  return true;
}

Context::~Context() {
  if (context_ == nullptr || DriverCallsEnded()) return;
  // A context that is still bound (by makeCurrentForTeardown) is released first: EGL would
  // defer its destruction until it is no longer current.
  if (IsCurrent(context_)) {
    eglMakeCurrent(SharedDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (context_ != sharegroup_->root_) eglDestroyContext(SharedDisplay(), context_);
}

bool Context::setCurrentContext(std::shared_ptr<Context> context) {
  if (DriverCallsEnded()) {
    // Kept in the books only, so that a caller restoring the context it found gets it back.
    std::shared_ptr<Context> previous = std::exchange(t_current.get(), std::move(context));
    return true;
  }
  EGLDisplay display = SharedDisplay();
  if (context == nullptr) {
    if (display != EGL_NO_DISPLAY) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    // Dropped after the release: the last reference may destroy the context, which binds it
    // once more to tear down its objects.
    std::shared_ptr<Context> previous = std::move(t_current.get());
    t_current.get() = nullptr;
    return true;
  }
  if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context->context_) != EGL_TRUE) {
    LogError(std::string("EGL: cannot make a context current: ") + LastErrorString());
    // EGL leaves the previous context bound on failure, except when it was a context that
    // teardown bound without recording; then bind the recorded one again.
    if (std::shared_ptr<Context> recorded = t_current.get();
        recorded != nullptr && !IsCurrent(recorded->context_)) {
      eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, recorded->context_);
    }
    return false;
  }
  t_release.arm();
  std::shared_ptr<Context> previous = std::exchange(t_current.get(), std::move(context));
  return true;
}

std::shared_ptr<Context> Context::currentContext() {
  return t_current.get();
}

bool Context::makeCurrentForTeardown() {
  if (context_ == nullptr || DriverCallsEnded()) return false;
  if (eglMakeCurrent(SharedDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, context_) != EGL_TRUE) {
    LogError(std::string("EGL: cannot bind a context to release its objects: ") +
             LastErrorString());
    return false;
  }
  return true;
}

bool Context::renderbufferStorageFromDrawable(unsigned target,
                                              const std::shared_ptr<Layer>& layer) {
  if (DriverCallsEnded()) return false;
  if (!IsCurrent(context_)) {
    LogError("GL: renderbuffer storage from a drawable needs the context current");
    return false;
  }
  if (target != GL_RENDERBUFFER || layer == nullptr) return false;
  const PixelSize size = layer->drawableSize();
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
  if (size.width <= 0 || size.height <= 0 || size.width > max_size || size.height > max_size) {
    LogError("GL: drawable size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
             " cannot back a renderbuffer");
    return false;
  }
  GLint renderbuffer = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  if (renderbuffer == 0) {
    LogError("GL: no renderbuffer bound for a drawable's storage");
    return false;
  }
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, size.width, size.height);
  if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
    LogError("GL: renderbuffer storage failed with error " + std::to_string(error));
    return false;
  }
  foundation::MutexLock lock(mutex_);
  drawables_[static_cast<unsigned>(renderbuffer)] = layer;
  return true;
}

bool Context::presentRenderbuffer(unsigned target) {
  if (DriverCallsEnded() || !IsCurrent(context_) || target != GL_RENDERBUFFER) return false;
  GLint renderbuffer = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
  std::shared_ptr<Layer> layer;
  {
    foundation::MutexLock lock(mutex_);
    auto it = drawables_.find(static_cast<unsigned>(renderbuffer));
    if (it != drawables_.end()) layer = it->second.lock();
  }
  if (layer == nullptr || glIsRenderbuffer(static_cast<GLuint>(renderbuffer)) != GL_TRUE) {
    LogError("GL: the presented renderbuffer has no drawable's storage");
    return false;
  }
  GLint width = 0, height = 0;
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &width);
  glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &height);
  if (width <= 0 || height <= 0) return false;
  if (std::shared_ptr<WindowSurface> surface = layer->windowSurface()) {
    if (!surface->presentRenderbuffer(static_cast<GLuint>(renderbuffer), width, height)) {
      return false;  // logged
    }
    layer->countPresentedFrame();
    return true;
  }

  GLint bound_framebuffer = 0, pack_alignment = 4;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound_framebuffer);
  glGetIntegerv(GL_PACK_ALIGNMENT, &pack_alignment);
  // Framebuffers are not shared: a private one per present, attached to the renderbuffer only
  // while its pixels are read.
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                            static_cast<GLuint>(renderbuffer));
  bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  LayerFrame frame;
  if (ok) {
    // A present reads into the storage of the frame shown before the current one: a fresh
    // megabyte per frame cost more in zeroing and page faults than reading the pixels.
    {
      foundation::MutexLock lock(mutex_);
      frame.rgba.swap(spare_pixels_);
    }
    const size_t row_bytes = static_cast<size_t>(width) * 4;
    frame.width = width;
    frame.height = height;
    frame.rgba.resize(row_bytes * static_cast<size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frame.rgba.data());
    // GL reads the bottom row first; the frame holds the top row first.
    std::vector<uint8_t> row(row_bytes);
    for (GLint top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
      uint8_t* const upper = frame.rgba.data() + static_cast<size_t>(top) * row_bytes;
      uint8_t* const lower = frame.rgba.data() + static_cast<size_t>(bottom) * row_bytes;
      std::memcpy(row.data(), upper, row_bytes);
      std::memcpy(upper, lower, row_bytes);
      std::memcpy(lower, row.data(), row_bytes);
    }
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(bound_framebuffer));
  glDeleteFramebuffers(1, &framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, pack_alignment);
  if (!ok) {
    LogError("GL: the presented renderbuffer cannot be read");
    return false;
  }
  std::vector<uint8_t> shown_before = layer->exchangePresentedFrame(std::move(frame)).rgba;
  foundation::MutexLock lock(mutex_);
  spare_pixels_.swap(shown_before);
  return true;
}

}  // namespace platform::gles
