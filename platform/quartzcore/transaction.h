#pragma once

// Transactions: how changes to layers are batched. Each thread has a stack of transactions;
// begin/commit nest. A layer change with no transaction open starts an implicit one, which the
// calling thread's run loop commits in its next pass (or Transaction::flush, or the next
// frame, whichever comes first).
//
// A transaction carries settings that the layer changes made inside it read: whether implicit
// actions are off (disableActions), the duration and timing function given to implicit
// animations, a completion block, and free keyed values. A setting not made in a transaction
// is read from the enclosing one; the defaults are actions on, 0.25 s and no timing function
// (linear).
//
// Committing the outermost transaction lays out and displays every layer that needs it (see
// layer.h). A completion block runs once every animation added to layers while its transaction
// (or one nested in it) was open has stopped or was removed; with no such animation it runs when
// the outermost transaction commits.
//
// Thread safety: per thread; layers belong to the main thread, so in practice main thread only.
// A commit without a begin is ignored.

#include "platform/foundation/value.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::quartzcore {

class MediaTimingFunction;

class Transaction {
 public:
  static void begin();
  static void commit();
  // Commits an open implicit transaction and displays what needs display now.
  static void flush();

  static bool disableActions();
  static void setDisableActions(bool disable);
  static double animationDuration();
  // NaN and negative durations are ignored.
  static void setAnimationDuration(double seconds);
  static std::shared_ptr<const MediaTimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::shared_ptr<const MediaTimingFunction> function);
  static std::function<void()> completionBlock();
  static void setCompletionBlock(std::function<void()> block);

  // Runs `handler` once, right after the outermost transaction open on the calling thread
  // commits and its layers were displayed (an implicit transaction is opened when none is
  // open). Layers whose content must change together with a transaction's other changes (a
  // drawable presented with the transaction) hook in here. Handlers run in the order added.
  static void addCommitHandler(std::function<void()> handler);

  // Free keyed values (the kit keeps its performance modes here); null when not set in this
  // transaction or an enclosing one.
  static foundation::Value valueForKey(std::string_view key);
  static void setValueForKey(std::string key, foundation::Value value);

  // How many transactions are open on the calling thread (the implicit one included).
  static int depth();
};

}  // namespace platform::quartzcore
