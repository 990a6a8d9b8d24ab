#pragma once

// A window of the host's window system that GPU layers present into: an EGL window surface on
// the shared display, so that a presented frame goes to the window with one GPU copy instead of
// being read back into the layer (layer.h, platform/metal/layer.h).
//
// The shared display must then be the window system's (UseWindowSystemDisplay, display.h), and
// the host's window must have the visual of WindowSurfaceVisualID. A layer given the surface
// (gles::Layer::setWindowSurface, metal::Layer::setWindowSurface) presents each frame into it:
// the frame is copied to the window's top left corner at one pixel per pixel, the rest of the
// window is cleared to black, the overlay (setOverlay) is blended over it, and the window's
// buffers are swapped without waiting for the display's refresh. Such a layer keeps no frame of
// its own: its lastPresentedFrame stays as it was.
//
// Presenting runs on the thread whose context drew the frame (the GL back end's, or the Metal
// device's own thread), in a context of the surface's own that shares that context's objects,
// so the drawing context's state is never touched. One layer presents into a surface at a time.
// The window system's connection is used from that thread: a host on X11 gives the kit a
// connection of its own (UseWindowSystemDisplay), apart from the one its main thread reads
// events from, and calls XInitThreads before its first Xlib call.
//
// Failures (a surface EGL refuses, a frame that cannot be copied) are logged to the system log
// and answered with null or false; nothing throws.
//
// Thread safety: every member may be called from any thread.

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/gles/layer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::gles {

class Context;

// The native visual (an X11 VisualID) of the configuration window surfaces use, or 0 when the
// shared display has none (then no window surface can be made).
int WindowSurfaceVisualID();

class WindowSurface {
  struct Private {};

 public:
  // A surface of the host's native window (an X11 Window), or null with `error` saying why.
  static std::shared_ptr<WindowSurface> create(uintptr_t nativeWindow, std::string* error);
  WindowSurface(Private, void* surface);
  ~WindowSurface();
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // Premultiplied RGBA pixels (top row first) blended over every frame from the next present
  // on, at the window's top left corner; an empty frame shows none. The pixels are copied.
  void setOverlay(LayerFrame overlay);
  // How many frames were presented so far.
  int64_t presentedFrameCount() const;

  // For layers, on the thread whose current context (Context::currentContext) drew the frame:
  // copies `width` x `height` pixels of the renderbuffer or texture of that context's objects
  // into the window and swaps its buffers. `topRowFirst`: the source's first row is its top
  // (Metal's textures), else its bottom (GL's framebuffers).
  bool presentRenderbuffer(unsigned renderbuffer, int width, int height);
  bool presentTexture(unsigned texture, int width, int height, bool topRowFirst);

 private:
  struct Compositor;
  bool present(unsigned attachmentKind, unsigned name, int width, int height, bool topRowFirst);

  void* const surface_;  // EGLSurface
  mutable foundation::Mutex mutex_;
  // Made on the first present, for the sharegroup of the context that presents.
  std::unique_ptr<Compositor> compositor_ GUARDED_BY(mutex_);
  LayerFrame overlay_ GUARDED_BY(mutex_);
  uint64_t overlayVersion_ GUARDED_BY(mutex_) = 0;
  int64_t presented_ GUARDED_BY(mutex_) = 0;
};

}  // namespace platform::gles
