/*
 * Shows frames drawn by a GL context in a native window, through EGL. Each surface keeps a
 * compositor with a second context in the drawing context's sharegroup, so it can read the drawing
 * context's renderbuffers and textures by name. A present switches to that context, blits the
 * frame to the window's top left, blends the overlay over it, swaps, and switches back to the
 * drawing context. Setting an overlay only stores it; the next present uploads it. One mutex
 * guards the compositor, the overlay and the count of shown frames.
 */
#include "platform/gles/window_surface.h"

#include "platform/gles/context.h"
#include "platform/gles/display.h"
#include "platform/oslog/system_log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <string>
#include <utility>

namespace platform::gles {
namespace {

void LogError(const std::string& message) {
  oslog::Log(oslog::Level::kError, message);
}

// Window surfaces of 8-bit RGB that a GL ES 3 context draws into.
EGLConfig WindowConfig(EGLDisplay display) {
  const EGLint attributes[] = {EGL_SURFACE_TYPE,
                               EGL_WINDOW_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_ES3_BIT,
                               EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // eglChooseConfig succeeds even when no configuration matches, so the count has to be checked as
  // well.
  if (eglChooseConfig(display, attributes, &config, 1, &count) != EGL_TRUE || count < 1) {
    return nullptr;
  }
  return config;
}

// Maps clip coordinates from -1..1 to texture coordinates from 0..1 with y reversed: the top left
// corner (-1, 1) reads texel (0, 0), the start of the uploaded rows. The version directive must
// stay at the very start of the string.
constexpr char kOverlayVertexShader[] = R"(#version 300 es
in vec2 position;
out vec2 texel;
void main() {
  // The overlay's first row is its top.
  texel = vec2(position.x + 1.0, 1.0 - position.y) * 0.5;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

constexpr char kOverlayFragmentShader[] = R"(#version 300 es
precision mediump float;
in vec2 texel;
uniform sampler2D overlay;
out vec4 colour;
void main() { colour = texture(overlay, texel); }
)";

// Returns 0 if the source does not compile, having deleted the shader; otherwise the caller owns
// the shader.
GLuint CompileShader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

// What the surface's own context keeps: made on that context's first present, used only while
// it is current (between the two eglMakeCurrent calls of a present).
struct WindowSurface::Compositor {
  std::shared_ptr<Context> context;
  // Only compared by address, to tell whether the drawing context still belongs to the group this
  // compositor was made for.
  const Sharegroup* sharegroup = nullptr;
  bool ready = false;  // the objects below exist
  // Framebuffers and vertex arrays are not shared between contexts, so this context needs its own.
  GLuint readFramebuffer = 0;
  GLuint program = 0;
  GLuint quad = 0;
  GLuint vertexArray = 0;
  GLuint overlayTexture = 0;
  // The version of the overlay last taken over from the surface; a present uploads again only when
  // the two differ.
  uint64_t overlayVersion = 0;
  int overlayWidth = 0;
  int overlayHeight = 0;

  // Makes the GL objects and also sets state that later presents rely on without setting it again:
  // the blend function, the unpack alignment, the sampler's unit and the swap interval. It needs
  // this context current with the window surface, as the swap interval applies to the surface that
  // is current.
  bool makeObjects() {
    glGenFramebuffers(1, &readFramebuffer);
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kOverlayVertexShader);
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, kOverlayFragmentShader);
    if (vertex == 0 || fragment == 0) return false;
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // An attribute's location takes effect at linking, so it is bound before. Location 0 is the
    // one the vertex array enables below.
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    // Attached shaders are only marked for deletion and go away with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) return false;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "overlay"), 0);
    // Four corners in triangle strip order cover all of clip space; the viewport set at drawing
    // time decides which part of the window that is.
    const GLfloat corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glGenVertexArrays(1, &vertexArray);
    glBindVertexArray(vertexArray);
    glGenBuffers(1, &quad);
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glGenTextures(1, &overlayTexture);
    glBindTexture(GL_TEXTURE_2D, overlayTexture);
    // The texture has a single level, and the default minifying filter would need mipmaps to
    // sample it. Nearest also suits an overlay drawn one texel to a pixel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // the overlay is premultiplied
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Presenting must not wait for the display's refresh: the display link paces the frames.
    eglSwapInterval(SharedDisplay(), 0);
    return glGetError() == GL_NO_ERROR;
  }
};

// Reads the visual of the same configuration that WindowSurface::create uses, so a window made
// with it fits the surface. 0 means there is no display, no configuration or no visual to read.
int WindowSurfaceVisualID() {
  EGLDisplay display = SharedDisplay();
  if (display == EGL_NO_DISPLAY) return 0;
  EGLConfig config = WindowConfig(display);
  EGLint visual = 0;
  if (config == nullptr ||
      eglGetConfigAttrib(display, config, EGL_NATIVE_VISUAL_ID, &visual) != EGL_TRUE) {
    return 0;
  }
  return visual;
}

// On failure returns null and writes the reason to `error`, which must not be null. On success the
// new object owns the EGL surface but not the native window.
std::shared_ptr<WindowSurface> WindowSurface::create(uintptr_t nativeWindow, std::string* error) {
  EGLDisplay display = SharedDisplay();
  EGLConfig config = display == EGL_NO_DISPLAY ? nullptr : WindowConfig(display);
  if (config == nullptr) {
    *error = "the display has no configuration for window surfaces";
    return nullptr;
  }
  EGLSurface surface = eglCreateWindowSurface(
      display, config, static_cast<EGLNativeWindowType>(nativeWindow), nullptr);
  if (surface == EGL_NO_SURFACE) {
    *error = std::string("EGL refuses a surface of the window: ") + LastErrorString();
    return nullptr;
  }
  return std::make_shared<WindowSurface>(Private{}, surface);
}

WindowSurface::WindowSurface(Private, void* surface) : surface_(surface) {}

WindowSurface::~WindowSurface() {
  {
    foundation::MutexLock lock(mutex_);
    // The compositor and its context are let go before the surface they draw to is destroyed.
    compositor_ = nullptr;
  }
  // Once driver calls have ended, EGL is not called any more and the surface is left alone.
  if (!DriverCallsEnded()) eglDestroySurface(SharedDisplay(), surface_);
}

// Makes no GL call, so it needs no current context. An overlay of zero width or height takes the
// present one away.
void WindowSurface::setOverlay(LayerFrame overlay) {
  foundation::MutexLock lock(mutex_);
  overlay_ = std::move(overlay);
  ++overlayVersion_;
}

int64_t WindowSurface::presentedFrameCount() const {
  foundation::MutexLock lock(mutex_);
  return presented_;
}

bool WindowSurface::presentRenderbuffer(unsigned renderbuffer, int width, int height) {
  // What GL rendered has its bottom row first, hence false.
  return present(GL_RENDERBUFFER, renderbuffer, width, height, false);
}

bool WindowSurface::presentTexture(unsigned texture, int width, int height, bool topRowFirst) {
  return present(GL_TEXTURE_2D, texture, width, height, topRowFirst);
}

bool WindowSurface::present(unsigned attachmentKind, unsigned name, int width, int height,
                            bool topRowFirst) {
  if (DriverCallsEnded()) return false;
  const std::shared_ptr<Context> drawing = Context::currentContext();
  EGLDisplay display = SharedDisplay();
  // The tracked context must also be the one EGL has current, since it is the one made current
  // again at the end.
  if (drawing == nullptr || eglGetCurrentContext() != drawing->context_ || width <= 0 ||
      height <= 0) {
    LogError("Window surface: a present needs the drawing context current and a frame");
    return false;
  }
  // The drawing context's commands reach the shared objects before the surface's context reads
  // them.
  glFlush();

  // Held to the end of the present, so presents and overlay changes from several threads take
  // turns.
  foundation::MutexLock lock(mutex_);
  // Renderbuffer and texture names mean something only within their sharegroup, so a drawing
  // context of another group needs a new compositor.
  if (compositor_ == nullptr || compositor_->sharegroup != drawing->sharegroup().get()) {
    compositor_ = nullptr;
    auto compositor = std::make_unique<Compositor>();
    compositor->context = Context::create(RenderingAPI::kOpenGLES3, drawing->sharegroup());
    if (compositor->context == nullptr) return false;  // logged
    compositor->sharegroup = drawing->sharegroup().get();
    compositor_ = std::move(compositor);
  }
  Compositor& c = *compositor_;
  if (eglMakeCurrent(display, surface_, surface_, c.context->context_) != EGL_TRUE) {
    LogError(std::string("Window surface: cannot draw into the window: ") + LastErrorString());
    return false;
  }
  bool ok = c.ready || (c.ready = c.makeObjects());
  if (ok) {
    // The size is asked at each present, as the window may have been resized.
    EGLint windowWidth = 0, windowHeight = 0;
    eglQuerySurface(display, surface_, EGL_WIDTH, &windowWidth);
    eglQuerySurface(display, surface_, EGL_HEIGHT, &windowHeight);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, windowWidth, windowHeight);
    // A frame that covers the window overwrites all of it. A smaller one leaves a margin, which is
    // cleared to black because the back buffer's contents are undefined after a swap.
    if (width < windowWidth || height < windowHeight) {
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, c.readFramebuffer);
    if (attachmentKind == GL_RENDERBUFFER) {
      glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, name);
    } else {
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    }
    ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (ok) {
      // GL's window rows count from the bottom; the frame sits at the window's top left.
      const GLint top = windowHeight, bottom = windowHeight - height;
      // With a window 100 high and a frame 80 high, bottom is 20 and top is 100. Source row 0 goes
      // to 20 for a frame with its bottom row first; with the top row first the destination runs
      // from 100 down to 20, which turns the image over. A frame taller than the window gets a
      // negative bottom and loses its lowest rows.
      glBlitFramebuffer(0, 0, width, height, 0, topRowFirst ? top : bottom, width,
                        topRowFirst ? bottom : top, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Detaching keeps this framebuffer from holding on to the drawing context's image after that
    // context deletes it.
    if (attachmentKind == GL_RENDERBUFFER) {
      glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    } else {
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }

    // An empty overlay also sets the sizes here, to zero, which skips both the upload and the
    // drawing below.
    if (c.overlayVersion != overlayVersion_) {
      c.overlayVersion = overlayVersion_;
      c.overlayWidth = overlay_.width;
      c.overlayHeight = overlay_.height;
      if (c.overlayWidth > 0 && c.overlayHeight > 0) {
        glBindTexture(GL_TEXTURE_2D, c.overlayTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, c.overlayWidth, c.overlayHeight, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, overlay_.rgba.data());
      }
    }
    if (ok && c.overlayWidth > 0 && c.overlayHeight > 0) {
      // Places the quad at the window's top left at the overlay's own size: in a window 100 high
      // an overlay 30 high starts at y = 70.
      glViewport(0, windowHeight - c.overlayHeight, c.overlayWidth, c.overlayHeight);
      // Blending is on only for the overlay; its function was set when the objects were made.
      glEnable(GL_BLEND);
      glUseProgram(c.program);
      glBindVertexArray(c.vertexArray);
      glBindTexture(GL_TEXTURE_2D, c.overlayTexture);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
      glDisable(GL_BLEND);
    }
    ok = ok && eglSwapBuffers(display, surface_) == EGL_TRUE;
  }
  // Logged before the next EGL call, as EGL keeps an error only for the latest one.
  if (!ok) LogError(std::string("Window surface: the frame was not shown: ") + LastErrorString());
  // Runs whether or not the frame was shown, so the caller has its context back. No window surface
  // goes with it, as that context draws into framebuffers of its own.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, drawing->context_);
  if (ok) ++presented_;
  return ok;
}

}  // namespace platform::gles
