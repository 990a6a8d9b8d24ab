#pragma once

// The per-thread bookkeeping behind layers and transactions (not part of the interface):
// which layers need layout or display, which have animations, and the completion groups of
// transactions.
//
// Thread safety: everything here belongs to the calling thread.

#include <functional>
#include <memory>
#include <vector>

namespace platform::quartzcore {

class Layer;

// The completion block of one transaction and the animations it waits for.
struct CompletionGroup {
  int pending = 0;
  bool sealed = false;
  bool done = false;
  bool all_finished = true;
  std::function<void()> block;

  // An animation added under the group stopped.
  void release(bool finished);
  // Runs the block once when sealed and nothing is pending.
  void runIfDone();
};

class LayerTree {
 public:
  static void addDirty(Layer& layer);
  static void addAnimating(Layer& layer);
  static bool hasAnimatingLayers();
  // Starts and ends the animations of this thread's layers at media time `now`, marking for
  // display what they change.
  static void advanceAnimations(double now);
  // Lays out, then displays, every layer of this thread that needs it.
  static void layoutAndDisplay();
};

// Opens an implicit transaction on this thread when none is open (layer.cc calls it on every
// change); its commit is queued to the thread's run loop.
void EnsureTransaction();
// The completion groups of the open transactions, innermost last.
std::vector<std::shared_ptr<CompletionGroup>> OpenCompletionGroups();
// A frame's or flush's work when no explicit transaction is open: commits the implicit one or,
// without one, advances animations and displays. False when an explicit transaction is open.
bool RunDisplayPass();
// Makes sure frames run in the calling thread's run loop while layers animate (real clock).
void EnsureFramesForAnimations();

}  // namespace platform::quartzcore
