#pragma once

// The viewer's window on the X server: an X11 window with an EGL window surface of its own, on
// an EGL display of the X11 platform, apart from the kit's surfaceless one. The kit draws
// offscreen; `present` uploads the frame the kit last presented into a texture and draws it
// into the window surface at the window's origin, clearing the rest.
//
// The kit's GL back end keeps its own context current on the main thread between frames, so
// `present` saves whatever context is current, makes its own current, and puts the saved one
// back before it returns.
//
// A display that goes away (the server ends, or the connection is killed) ends the process
// from Xlib's fatal-error hook with one line on standard error and status 1: Xlib cannot go on
// after it, and returning would make it exit with no explanation.
//
// Threads: the main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvt_viewer {

// What the window reports between two pumps, in the order the server sent it. Motion is
// coalesced: of a run of pointer moves without a button change between them only the last
// survives, so a pointer faster than the frame rate costs one gesture step per frame.
struct WindowEvent {
  enum class Kind {
    kButtonDown,
    kButtonUp,
    kPointerMove,
    kWheel,    // `steps`: positive towards the user ("up"), at most kMaxWheelStepsPerPump apart
    kKey,      // `key`: the key's symbol name as X11 names it ("Left", "plus", "q", ...)
    kResized,  // `width` x `height`: the window's new size in pixels
    kClosed,   // the window was closed or destroyed: the viewer ends with status 0
  };
  Kind kind = Kind::kPointerMove;
  int x = 0;
  int y = 0;
  int button = 0;  // 1 left, 2 middle, 3 right
  bool shift = false;
  int steps = 0;
  int width = 0;
  int height = 0;
  std::string key;
  // Pointer events: when the server saw them, in its milliseconds (the count wraps). The kit
  // reads gestures' speeds from their times, and a busy viewer reads events late and together.
  uint32_t serverTime = 0;
};

// A wheel spun faster than frames are drawn would otherwise queue unbounded zoom steps.
inline constexpr int kMaxWheelStepsPerPump = 8;

class X11Window {
 public:
  // Null with a one-line reason in `error` when there is no display or no EGL window surface
  // on it. `width` and `height` are the window's first size in pixels.
  static std::unique_ptr<X11Window> Open(int width, int height, const std::string& title,
                                         std::string* error);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // The window's id on the server (what xdotool names it by).
  unsigned long id() const { return window_; }
  // The largest side a frame (and so the window) may have: the device's texture and viewport
  // limits, and the viewer's own bound on the memory a frame costs. A window resized beyond it
  // is resized back.
  int maxFrameSide() const { return maxFrameSide_; }

  void setTitle(const std::string& title);
  // Every event the server has sent, without waiting.
  std::vector<WindowEvent> pump();
  // Draws `rgba` (width x height pixels, 4 bytes each, top row first) at the window's origin.
  // Frames larger than maxFrameSide() are refused (nothing drawn).
  void present(const uint8_t* rgba, int width, int height);

 private:
  X11Window() = default;
  bool makeCurrent();

  struct Saved;
  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  unsigned long deleteAtom_ = 0;
  void* eglDisplay_ = nullptr;
  void* eglSurface_ = nullptr;
  void* eglContext_ = nullptr;
  unsigned int program_ = 0;
  unsigned int texture_ = 0;
  unsigned int buffer_ = 0;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
  int maxFrameSide_ = 0;
  bool shiftDown_ = false;
};

}  // namespace kvt_viewer
