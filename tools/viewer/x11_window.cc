#include "tools/viewer/x11_window.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kvt_viewer {
namespace {

Display* Xd(void* display) {
  return static_cast<Display*>(display);
}

int OnDisplayGone(Display*) {
  std::fprintf(stderr, "viewer: the display went away\n");
  std::exit(1);
}

// A protocol error (a request on a window the server already destroyed, say) is not fatal to
// the viewer; Xlib's default hook would print it and end the process.
int OnProtocolError(Display*, XErrorEvent*) {
  return 0;
}

constexpr char kVertexShader[] = R"(
attribute vec2 position;
varying vec2 texel;
void main() {
  // The frame's first row is its top: flip v so that it lands at the top of the window.
  texel = vec2(position.x + 1.0, 1.0 - position.y) * 0.5;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

constexpr char kFragmentShader[] = R"(
precision mediump float;
varying vec2 texel;
uniform sampler2D frame;
void main() { gl_FragColor = vec4(texture2D(frame, texel).rgb, 1.0); }
)";

GLuint CompileShader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Every pixel of the window is a frame the kit draws, reads back and the viewer uploads again:
// a side of 4096 keeps each of those copies at 64 MB, whatever size the window is asked for.
constexpr int kMaxSide = 4096;

}  // namespace

struct X11Window::Saved {
  EGLDisplay display = eglGetCurrentDisplay();
  EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
  EGLSurface read = eglGetCurrentSurface(EGL_READ);
  EGLContext context = eglGetCurrentContext();
  ~Saved() {
    if (context == EGL_NO_CONTEXT) {
      // Leave no context of ours current: the kit makes its own current when it draws.
      EGLDisplay current = eglGetCurrentDisplay();
      if (current != EGL_NO_DISPLAY)
        eglMakeCurrent(current, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    } else {
      eglMakeCurrent(display, draw, read, context);
    }
  }
};

std::unique_ptr<X11Window> X11Window::Open(int width, int height, const std::string& title,
                                           std::string* error) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    *error = "no display: DISPLAY is not set (run it on a desktop, or under xvfb-run)";
    return nullptr;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    *error = std::string("cannot open display ") + name;
    return nullptr;
  }
  XSetIOErrorHandler(OnDisplayGone);
  XSetErrorHandler(OnProtocolError);
  std::unique_ptr<X11Window> window(new X11Window);
  window->display_ = display;
  window->width_ = width;
  window->height_ = height;

  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay egl = getPlatformDisplay != nullptr
                       ? getPlatformDisplay(EGL_PLATFORM_X11_KHR, display, nullptr)
                       : EGL_NO_DISPLAY;
  if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) {
    *error = std::string("no EGL on display ") + name;
    return nullptr;
  }
  window->eglDisplay_ = egl;
  const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                     EGL_WINDOW_BIT,
                                     EGL_RENDERABLE_TYPE,
                                     EGL_OPENGL_ES2_BIT,
                                     EGL_RED_SIZE,
                                     8,
                                     EGL_GREEN_SIZE,
                                     8,
                                     EGL_BLUE_SIZE,
                                     8,
                                     EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  if (!eglChooseConfig(egl, configAttributes, &config, 1, &configs) || configs < 1) {
    *error = std::string("no EGL window configuration on display ") + name;
    return nullptr;
  }
  EGLint visualId = 0;
  eglGetConfigAttrib(egl, config, EGL_NATIVE_VISUAL_ID, &visualId);
  XVisualInfo wanted{};
  wanted.visualid = static_cast<VisualID>(visualId);
  int visuals = 0;
  XVisualInfo* visual = XGetVisualInfo(display, VisualIDMask, &wanted, &visuals);
  if (visual == nullptr) {
    *error = std::string("no X visual for EGL on display ") + name;
    return nullptr;
  }
  const Window root = RootWindow(display, visual->screen);
  XSetWindowAttributes attributes{};
  attributes.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
  attributes.background_pixel = 0;
  attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                          ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
  window->window_ =
      XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width),
                    static_cast<unsigned>(height), 0, visual->depth, InputOutput, visual->visual,
                    CWColormap | CWBackPixel | CWEventMask, &attributes);
  XFree(visual);
  Atom deleteAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window->window_, &deleteAtom, 1);
  window->deleteAtom_ = deleteAtom;
  window->setTitle(title);
  XMapWindow(display, window->window_);
  XSync(display, False);

  window->eglSurface_ = eglCreateWindowSurface(
      egl, config, static_cast<EGLNativeWindowType>(window->window_), nullptr);
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  if (!eglBindAPI(EGL_OPENGL_ES_API) || window->eglSurface_ == EGL_NO_SURFACE) {
    *error = std::string("no EGL window surface on display ") + name;
    return nullptr;
  }
  window->eglContext_ = eglCreateContext(egl, config, EGL_NO_CONTEXT, contextAttributes);
  if (window->eglContext_ == EGL_NO_CONTEXT) {
    *error = std::string("no GL ES context on display ") + name;
    return nullptr;
  }

  Saved saved;
  if (!window->makeCurrent()) {
    *error = std::string("cannot draw into the window on display ") + name;
    return nullptr;
  }
  // Presenting must not wait for the display's refresh: the viewer paces its own frames.
  eglSwapInterval(egl, 0);
  GLint maxTexture = 0, maxViewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  window->maxFrameSide_ = std::min({maxTexture, maxViewport[0], maxViewport[1], kMaxSide});
  // Window managers keep the window within it; a resize that comes anyway is undone in pump.
  XSizeHints hints{};
  hints.flags = PMaxSize | PMinSize;
  hints.min_width = hints.min_height = 1;
  hints.max_width = hints.max_height = window->maxFrameSide_;
  XSetWMNormalHints(display, window->window_, &hints);

  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kVertexShader);
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, kFragmentShader);
  if (vertex == 0 || fragment == 0 || window->maxFrameSide_ < 1) {
    *error = std::string("the window's GL ES cannot draw a frame on display ") + name;
    return nullptr;
  }
  window->program_ = glCreateProgram();
  glAttachShader(window->program_, vertex);
  glAttachShader(window->program_, fragment);
  glBindAttribLocation(window->program_, 0, "position");
  glLinkProgram(window->program_);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
  glGenBuffers(1, &window->buffer_);
  glBindBuffer(GL_ARRAY_BUFFER, window->buffer_);
  glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
  glGenTextures(1, &window->texture_);
  glBindTexture(GL_TEXTURE_2D, window->texture_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return window;
}

X11Window::~X11Window() {
  if (eglDisplay_ != nullptr) {
    {
      Saved saved;
      if (eglContext_ != nullptr && makeCurrent()) {
        glDeleteProgram(program_);
        glDeleteTextures(1, &texture_);
        glDeleteBuffers(1, &buffer_);
      }
    }
    if (eglContext_ != nullptr) eglDestroyContext(eglDisplay_, eglContext_);
    if (eglSurface_ != nullptr) eglDestroySurface(eglDisplay_, eglSurface_);
    eglTerminate(eglDisplay_);
  }
  if (display_ != nullptr) {
    if (window_ != 0) XDestroyWindow(Xd(display_), window_);
    XCloseDisplay(Xd(display_));
  }
}

bool X11Window::makeCurrent() {
  return eglMakeCurrent(eglDisplay_, eglSurface_, eglSurface_, eglContext_) == EGL_TRUE;
}

void X11Window::setTitle(const std::string& title) {
  Display* display = Xd(display_);
  XStoreName(display, window_, title.c_str());
  // Window managers and tools read the UTF-8 name first.
  XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XFlush(display);
}

std::vector<WindowEvent> X11Window::pump() {
  Display* display = Xd(display_);
  std::vector<WindowEvent> events;
  auto lastIsMove = [&] {
    return !events.empty() && events.back().kind == WindowEvent::Kind::kPointerMove;
  };
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    WindowEvent out;
    switch (event.type) {
    case MotionNotify:
      out.kind = WindowEvent::Kind::kPointerMove;
      out.x = event.xmotion.x;
      out.y = event.xmotion.y;
      out.serverTime = static_cast<uint32_t>(event.xmotion.time);
      if (lastIsMove()) {
        events.back() = out;
        continue;
      }
      break;
    case ButtonPress:
    case ButtonRelease: {
      const unsigned button = event.xbutton.button;
      if (button == Button4 || button == Button5) {
        // A wheel notch is a press and a release; the press alone counts.
        if (event.type == ButtonRelease) continue;
        const int step = button == Button4 ? 1 : -1;
        if (!events.empty() && events.back().kind == WindowEvent::Kind::kWheel) {
          events.back().steps =
              std::clamp(events.back().steps + step, -kMaxWheelStepsPerPump, kMaxWheelStepsPerPump);
          events.back().x = event.xbutton.x;
          events.back().y = event.xbutton.y;
          continue;
        }
        out.kind = WindowEvent::Kind::kWheel;
        out.steps = step;
      } else if (button >= Button1 && button <= Button3) {
        out.kind = event.type == ButtonPress ? WindowEvent::Kind::kButtonDown
                                             : WindowEvent::Kind::kButtonUp;
        out.button = static_cast<int>(button);
        out.shift = (event.xbutton.state & ShiftMask) != 0 || shiftDown_;
      } else {
        continue;
      }
      out.x = event.xbutton.x;
      out.y = event.xbutton.y;
      out.serverTime = static_cast<uint32_t>(event.xbutton.time);
      break;
    }
    case KeyPress:
    case KeyRelease: {
      const KeySym symbol = XLookupKeysym(&event.xkey, 0);
      if (symbol == XK_Shift_L || symbol == XK_Shift_R) shiftDown_ = event.type == KeyPress;
      if (event.type == KeyRelease) continue;
      // Shifted symbols ("plus" is shift+equal on most layouts) come from the shifted column.
      const KeySym shifted =
          (event.xkey.state & ShiftMask) != 0 ? XLookupKeysym(&event.xkey, 1) : NoSymbol;
      const char* name = XKeysymToString(shifted != NoSymbol ? shifted : symbol);
      if (name == nullptr) continue;
      out.kind = WindowEvent::Kind::kKey;
      out.key = name;
      break;
    }
    case ConfigureNotify:
      if (event.xconfigure.width > maxFrameSide_ || event.xconfigure.height > maxFrameSide_) {
        // Beyond what a frame may be: the window goes back to the limit, whose own
        // ConfigureNotify follows.
        XResizeWindow(display, window_,
                      static_cast<unsigned>(std::min(event.xconfigure.width, maxFrameSide_)),
                      static_cast<unsigned>(std::min(event.xconfigure.height, maxFrameSide_)));
        continue;
      }
      if (event.xconfigure.width == width_ && event.xconfigure.height == height_) continue;
      width_ = event.xconfigure.width;
      height_ = event.xconfigure.height;
      out.kind = WindowEvent::Kind::kResized;
      out.width = width_;
      out.height = height_;
      if (!events.empty() && events.back().kind == WindowEvent::Kind::kResized) {
        events.back() = out;
        continue;
      }
      break;
    case ClientMessage:
      if (static_cast<unsigned long>(event.xclient.data.l[0]) != deleteAtom_) continue;
      out.kind = WindowEvent::Kind::kClosed;
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window != window_) continue;
      // Gone already: nothing may be sent to it any more.
      window_ = 0;
      out.kind = WindowEvent::Kind::kClosed;
      break;
    default:
      continue;
    }
    events.push_back(std::move(out));
  }
  return events;
}

void X11Window::present(const uint8_t* rgba, int width, int height) {
  if (window_ == 0 || width < 1 || height < 1 || width > maxFrameSide_ || height > maxFrameSide_)
    return;
  Saved saved;
  if (!makeCurrent()) return;
  glBindTexture(GL_TEXTURE_2D, texture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  if (width != textureWidth_ || height != textureHeight_) {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    textureWidth_ = width;
    textureHeight_ = height;
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // GL's window origin is the bottom left; the frame sits at the top left.
  glViewport(0, height_ - height, width, height);
  glUseProgram(program_);
  glBindBuffer(GL_ARRAY_BUFFER, buffer_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  eglSwapBuffers(eglDisplay_, eglSurface_);
}

}  // namespace kvt_viewer
