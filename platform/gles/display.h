#pragma once

// The process's one EGL display, on Mesa's surfaceless platform: every context of the kit
// lives on it and none has a window surface (frames of a layer are read back instead, see
// layer.h). A host that shows the kit's layers in windows of its own makes it the window
// system's display instead (UseWindowSystemDisplay), so that layers can present into window
// surfaces (window_surface.h); contexts still draw without a surface there. Made and initialised on
// first use and never terminated, since other threads may hold contexts of it until the process
// ends.
//
// Tests force software rendering before the first use (UseSoftwareRendererForTesting) so
// that they draw the same pixels on every machine, with or without a GPU.
//
// Thread safety: every function may be called from any thread.

namespace platform::gles {

// The display (an EGLDisplay), or null when EGL cannot give one; a failure is logged once
// and the display is not asked for again.
void* SharedDisplay();

// Makes the shared display, when it is made later, the X11 display `x11Display` (a Display*
// that outlives the process's use of EGL). False, changing nothing, once the shared display
// exists.
bool UseWindowSystemDisplay(void* x11Display);

// Whether the kit has stopped calling the GL driver for good: the process is ending and the kit
// has come to rest (platform/foundation/process_exit.h), so the driver's own exit handlers may
// tear it down at any moment. From then on the kit's GL and EGL calls do nothing (contexts are
// neither made, bound nor destroyed), and what they would have released goes with the process.
bool DriverCallsEnded();

// The entry point of an EGL or GL function by name (extensions included), or null.
void* GetProcAddress(const char* name);

// The last EGL error of the calling thread as text ("EGL_BAD_ACCESS", or the number in hex).
const char* LastErrorString();

// Makes the next SharedDisplay (when it is the first) use Mesa's software rasteriser. No
// effect once the display exists.
void UseSoftwareRendererForTesting();

}  // namespace platform::gles
