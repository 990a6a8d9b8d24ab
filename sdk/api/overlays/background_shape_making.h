#pragma once

// kvtsdk::BackgroundShapeMaking: the making of a large host shape's drawing on a background
// queue, for the newest of the shape's changes alone. A host may set a shape's path many times
// a second; each making takes a large shape some tenths of a second of a core, so one made for
// every change would queue seconds of work the host no longer wants, and go on for a shape it
// let go. A making is started for one generation of the shape (its count of changes); a newer
// change, the shape's leaving its map and the shape's end cancel it: a making that had not begun
// by then does no work at all, and one that runs reads its flag as it works (the tessellator
// and the outline's making poll it) and stops early. Only a making still under way when it ends
// hands its result back, on the main queue.
//
// Counts, in the whole process, the makings that began to work, those that made what they
// were asked for (their work ran to its end) and those that ended (made or stopped early), so
// that a test counts what a shape's changes cost on the threads other than the main one. A
// making is work underway (renderer/work_underway.h) from its start until it was cancelled,
// stopped early, or the block its result went back in has run.
//
// Thread safety: main thread only; a making reads its flag on its own thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace kvtsdk {

class BackgroundShapeMaking {
 public:
  // The flag a making polls: set once what it makes no longer counts.
  using Cancelled = std::shared_ptr<const std::atomic<bool>>;
  // Runs on the background queue and hands its result back (Queue::main()->async) for take();
  // answers whether it ran to its end, false when it stopped early.
  using Work = std::function<bool(const Cancelled& cancelled)>;

  BackgroundShapeMaking() = default;
  BackgroundShapeMaking(const BackgroundShapeMaking&) = delete;
  BackgroundShapeMaking& operator=(const BackgroundShapeMaking&) = delete;
  // Cancels what is under way: its shape is gone.
  ~BackgroundShapeMaking() { cancel(); }

  // Whether the making of `generation` is under way.
  bool underWay(uint64_t generation) const {
    return cancelled_ != nullptr && generation_ == generation;
  }
  // Cancels the making under way, then starts `work` for `generation` on the user-initiated
  // global queue; it runs only when nothing cancelled it before it begins.
  void start(uint64_t generation, Work work);
  // Cancels the making under way, if any.
  void cancel();
  // In the block a making handed back: whether its result counts (it is the making under way,
  // never cancelled). Once it answers true the making is no longer under way.
  bool take(const Cancelled& cancelled);

  struct Counts {
    uint64_t begun = 0;
    uint64_t made = 0;
    uint64_t ended = 0;
  };
  // The makings of every shape so far that began to work, those that ran to their end, and
  // those that ended either way.
  static Counts countsSoFar();

  // For tests whose counts must not follow the machine's load: while one lives, a making that
  // begins waits, counted as begun, until it goes; it then works as it would have, reading its
  // flag as it was set meanwhile. One at a time.
  class ScopedHoldForTest {
   public:
    ScopedHoldForTest();
    ~ScopedHoldForTest();
    ScopedHoldForTest(const ScopedHoldForTest&) = delete;
    ScopedHoldForTest& operator=(const ScopedHoldForTest&) = delete;
  };

 private:
  std::shared_ptr<std::atomic<bool>> cancelled_;  // null: none under way
  uint64_t generation_ = 0;
};

}  // namespace kvtsdk
