#pragma once

// The viewer's window on the X server: an X11 window and the kit's window surface of it
// (platform/gles/window_surface.h), which the map presents its frames into from the thread
// that draws them. Opening the window makes the kit's EGL display the X server's, on a
// connection of its own (never closed: the display lives on it until the process ends), so it
// must come before anything else of the kit. The viewer's own connection, for its events, title
// and captures, belongs to the main thread. The map must have left the window before it is
// destroyed.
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

namespace platform::gles {
class WindowSurface;
}  // namespace platform::gles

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
  // Null with a one-line reason in `error` when there is no display, no window surface on it,
  // or the kit's EGL display exists already. `width` and `height` are the window's first size in
  // pixels.
  static std::unique_ptr<X11Window> Open(int width, int height, const std::string& title,
                                         std::string* error);
  ~X11Window();
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // The window's id on the server (what xdotool names it by).
  unsigned long id() const { return window_; }
  // The largest side a frame (and so the window) may have: the viewer's own bound on the memory
  // a frame costs, well within the devices' limits. A window resized beyond it is resized back.
  int maxFrameSide() const { return kMaxFrameSide; }
  const std::shared_ptr<platform::gles::WindowSurface>& surface() const { return surface_; }

  void setTitle(const std::string& title);
  // Every event the server has sent, without waiting.
  std::vector<WindowEvent> pump();
  // What the server shows of the window: width x height RGBA pixels (opaque), top row first;
  // empty when it cannot be read.
  std::vector<uint8_t> capture(int* width, int* height);

 private:
  // Each of the kit's copies of a frame (drawable, window buffer, overlay) costs 64 MB at 4096.
  static constexpr int kMaxFrameSide = 4096;

  X11Window() = default;

  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  unsigned long deleteAtom_ = 0;
  std::shared_ptr<platform::gles::WindowSurface> surface_;
  int width_ = 0;
  int height_ = 0;
  bool shiftDown_ = false;
};

}  // namespace kvt_viewer
