#pragma once

// The media clock: seconds on a monotonic time line shared by animations, transactions and
// display links. It reads the steady clock, or a virtual clock that a test installs and moves
// by hand (directly, or one screen refresh at a time through Vsync::step), so that nothing
// timed by media time ever waits for the wall clock.
//
// Thread safety: every member may be called from any thread.

namespace platform::quartzcore {

// Seconds since an arbitrary origin (the process's start for the real clock); never decreases.
double CurrentMediaTime();

// A virtual media clock for tests. While installed, CurrentMediaTime answers its value, which
// moves only through advance; run loops get no refresh timers from display links then (a
// test steps frames with Vsync::step).
class VirtualMediaClock {
 public:
  // Installs the clock at `start` seconds (replacing an installed one).
  static void install(double start = 1000.0);
  static void uninstall();
  static bool isInstalled();
  // Moves the clock forward; negative, NaN and infinite steps are ignored.
  static void advance(double seconds);
};

// Installs a virtual media clock for the scope and uninstalls it at the end.
class ScopedVirtualMediaClock {
 public:
  explicit ScopedVirtualMediaClock(double start = 1000.0) { VirtualMediaClock::install(start); }
  ~ScopedVirtualMediaClock() { VirtualMediaClock::uninstall(); }
  ScopedVirtualMediaClock(const ScopedVirtualMediaClock&) = delete;
  ScopedVirtualMediaClock& operator=(const ScopedVirtualMediaClock&) = delete;
};

}  // namespace platform::quartzcore
