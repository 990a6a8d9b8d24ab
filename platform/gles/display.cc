#include "platform/gles/display.h"

#include "platform/foundation/process_exit.h"
#include "platform/gles/jit_frame_registration.h"
#include "platform/oslog/system_log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::gles {
namespace {

// The GL driver, loaded with the first display, must find the program's own unwind-table
// registration (jit_frame_registration.h). This reference links it into every program that
// opens a display, however the program links the kit; the linker exports it from the program,
// since the C++ runtime's libraries in the link define the same functions.
[[gnu::used]] void (*const kJitFrameRegistration[])(const void*) = {&__register_frame,
                                                                    &__deregister_frame};

std::atomic<void*> g_window_system_display{nullptr};
std::atomic<bool> g_display_made{false};
std::atomic<bool> g_driver_calls_ended{false};

EGLDisplay OpenDisplay() {
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) {
    oslog::Log(oslog::Level::kError, "EGL: no platform displays (eglGetPlatformDisplayEXT)");
    return EGL_NO_DISPLAY;
  }
  void* const window_system = g_window_system_display.load();
  EGLDisplay display =
      window_system != nullptr
          ? get_platform_display(EGL_PLATFORM_X11_KHR, window_system, nullptr)
          : get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY) {
    oslog::Log(oslog::Level::kError,
               std::string(window_system != nullptr ? "EGL: no display of the window system: "
                                                    : "EGL: no surfaceless display: ") +
                   LastErrorString());
    return EGL_NO_DISPLAY;
  }
  EGLint major = 0, minor = 0;
  if (eglInitialize(display, &major, &minor) != EGL_TRUE) {
    oslog::Log(oslog::Level::kError,
               std::string("EGL: cannot initialise the display: ") + LastErrorString());
    return EGL_NO_DISPLAY;
  }
  return display;
}

}  // namespace

void* SharedDisplay() {
  static EGLDisplay const display = [] {
    g_display_made = true;
    EGLDisplay opened = OpenDisplay();
    // The last step of the exit hook, after the GL threads have let their contexts go. Made
    // once the driver is loaded, which registers exit handlers of its own: the hook goes in
    // front of them.
    foundation::AtProcessExit(foundation::ExitStage::kDrivers,
                              [] { g_driver_calls_ended.store(true, std::memory_order_release); });
    return opened;
  }();
  return display;
}

bool DriverCallsEnded() {
  return g_driver_calls_ended.load(std::memory_order_acquire);
}

bool UseWindowSystemDisplay(void* x11Display) {
  if (g_display_made) return false;
  g_window_system_display = x11Display;
  return true;
}

void* GetProcAddress(const char* name) {
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

const char* LastErrorString() {
  const EGLint error = eglGetError();
  switch (error) {
  case EGL_SUCCESS:
    return "EGL_SUCCESS";
  case EGL_NOT_INITIALIZED:
    return "EGL_NOT_INITIALIZED";
  case EGL_BAD_ACCESS:
    return "EGL_BAD_ACCESS";
  case EGL_BAD_ALLOC:
    return "EGL_BAD_ALLOC";
  case EGL_BAD_ATTRIBUTE:
    return "EGL_BAD_ATTRIBUTE";
  case EGL_BAD_CONFIG:
    return "EGL_BAD_CONFIG";
  case EGL_BAD_CONTEXT:
    return "EGL_BAD_CONTEXT";
  case EGL_BAD_DISPLAY:
    return "EGL_BAD_DISPLAY";
  case EGL_BAD_MATCH:
    return "EGL_BAD_MATCH";
  case EGL_BAD_PARAMETER:
    return "EGL_BAD_PARAMETER";
  case EGL_CONTEXT_LOST:
    return "EGL_CONTEXT_LOST";
  default: {
    thread_local char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(error));
    return text;
  }
  }
}

void UseSoftwareRendererForTesting() {
  // Read by Mesa when the display is initialised; an explicit setting of the caller wins.
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
}

}  // namespace platform::gles
