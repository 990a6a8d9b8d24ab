#include "tools/viewer/x11_window.h"

#include <KVTKit/KVTKit.h>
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

// Any thread: the kit's drawing thread may be the first to find the connection gone. The
// process ends at once, without the exit handlers: a thread of the kit may be inside a call
// on the dead connection.
int OnDisplayGone(Display*) {
  std::fprintf(stderr, "viewer: the display went away\n");
  std::fflush(stderr);
  std::_Exit(1);
}

// A protocol error (a request on a window the server already destroyed, say) is not fatal to
// the viewer; Xlib's default hook would print it and end the process.
int OnProtocolError(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

std::unique_ptr<X11Window> X11Window::Open(int width, int height, const std::string& title,
                                           std::string* error) {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') {
    *error = "no display: DISPLAY is not set (run it on a desktop, or under xvfb-run)";
    return nullptr;
  }
  // The kit presents from its own drawing thread, through a connection of its own below.
  XInitThreads();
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

  // The kit's EGL display gets a connection of its own: the thread that presents a frame (the
  // Metal device's) then never shares a connection with the main thread's event reading.
  Display* kitDisplay = XOpenDisplay(nullptr);
  if (kitDisplay == nullptr) {
    *error = std::string("cannot open display ") + name;
    return nullptr;
  }
  if (!platform::gles::UseWindowSystemDisplay(kitDisplay)) {
    *error = "the kit's EGL display was made before the window";
    return nullptr;
  }
  XVisualInfo wanted{};
  wanted.visualid = static_cast<VisualID>(platform::gles::WindowSurfaceVisualID());
  int visuals = 0;
  XVisualInfo* visual =
      wanted.visualid == 0 ? nullptr : XGetVisualInfo(display, VisualIDMask, &wanted, &visuals);
  if (visual == nullptr) {
    *error = std::string("no X visual for the kit's window surfaces on display ") + name;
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
  // Window managers keep the window within the limit; a resize that comes anyway is undone in
  // pump.
  XSizeHints hints{};
  hints.flags = PMaxSize | PMinSize;
  hints.min_width = hints.min_height = 1;
  hints.max_width = hints.max_height = kMaxFrameSide;
  XSetWMNormalHints(display, window->window_, &hints);
  XMapWindow(display, window->window_);
  XSync(display, False);

  std::string why;
  window->surface_ = platform::gles::WindowSurface::create(window->window_, &why);
  if (window->surface_ == nullptr) {
    *error = "no window surface on display " + std::string(name) + ": " + why;
    return nullptr;
  }
  return window;
}

X11Window::~X11Window() {
  // The surface goes before the window it draws into. The kit's connection stays open: its EGL
  // display lives on it until the process ends, which follows.
  surface_ = nullptr;
  if (display_ != nullptr) {
    if (window_ != 0) XDestroyWindow(Xd(display_), window_);
    XCloseDisplay(Xd(display_));
  }
}

std::vector<uint8_t> X11Window::capture(int* width, int* height) {
  *width = width_;
  *height = height_;
  if (window_ == 0 || width_ < 1 || height_ < 1) return {};
  Display* display = Xd(display_);
  XImage* image = XGetImage(display, window_, 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  // Each channel where the visual's masks put it.
  const auto channel = [](unsigned long pixel, unsigned long mask) {
    if (mask == 0) return uint8_t{0};
    const int shift = __builtin_ctzl(mask);
    const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
    return static_cast<uint8_t>(value * 255 / top);
  };
  std::vector<uint8_t> rgba(static_cast<size_t>(width_) * height_ * 4);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width_ + x) * 4];
      out[0] = channel(pixel, image->red_mask);
      out[1] = channel(pixel, image->green_mask);
      out[2] = channel(pixel, image->blue_mask);
      out[3] = 255;
    }
  }
  XDestroyImage(image);
  return rgba;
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
      if (event.xconfigure.width > kMaxFrameSide || event.xconfigure.height > kMaxFrameSide) {
        // Beyond what a frame may be: the window goes back to the limit, whose own
        // ConfigureNotify follows.
        XResizeWindow(display, window_,
                      static_cast<unsigned>(std::min(event.xconfigure.width, kMaxFrameSide)),
                      static_cast<unsigned>(std::min(event.xconfigure.height, kMaxFrameSide)));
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

}  // namespace kvt_viewer
