#pragma once

// Frames. A frame is one screen refresh (1/60 s of media time). On each frame, on the thread
// whose run loop it runs in:
//  1. the open implicit transaction is committed;
//  2. animations of every layer on that thread advance to the frame's media time: those whose
//     begin time came are started (delegates told), those that ended are removed (when
//     isRemovedOnCompletion) with their delegates told; layers with a running animation of a key
//     that needs display, or that lost one, are marked for display;
//  3. layers lay out and display as at a commit, reading presentation values at that time;
//  4. display links scheduled in that thread's run loop fire, when the refresh falls on their
//     grid, in the order they were scheduled.
// So a client of a display link draws what the layers just presented.
//
// With the real media clock, a run loop gets a refresh timer while it holds a display link, and
// the main run loop also while any layer animates; frames missed while the loop was busy are
// dropped, not caught up. With a virtual media clock installed there are no timers: tests call
// step().
//
// Thread safety: step() on the thread whose frame it runs (normally the main thread).

namespace platform::quartzcore {

class Vsync {
 public:
  // Virtual media clock only (does nothing otherwise): `frames` times, advances the clock to
  // the next refresh time and runs one frame.
  static void step(int frames = 1);
  // Runs one frame at the current media time without moving the clock (the timers' entry).
  static void runFrame();
};

}  // namespace platform::quartzcore
