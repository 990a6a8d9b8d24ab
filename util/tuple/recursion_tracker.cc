/*
 * Links each thread's trackers into a list that runs through the stack frames themselves, so they
 * must be destroyed innermost first, on their own thread.
 */
#include "util/tuple/recursion_tracker.h"

namespace util {
namespace tuple {
namespace internal_streamable {
namespace {

constinit thread_local KVTx_recursion_tracker* top = nullptr;

}  // namespace

KVTx_recursion_tracker::KVTx_recursion_tracker(uintptr_t key, const void* object)
    : key_(key), object_(object) {
  int depth = 0;
  for (KVTx_recursion_tracker* t = top; t != nullptr && depth < kMaxStackDepth;
       t = t->next_, ++depth) {
    // The walk starts at the innermost frame, so the first match is the nearest; it then goes on
    // just to count the depth.
    if (enclosing_depth_ == nullptr && t->key_ == key && t->object_ == object) {
      enclosing_depth_ = &t->remaining_depth_;
    }
  }
  if (depth >= kMaxStackDepth) {
    // Keeps the destructor from popping a frame that was not added.
    object_ = nullptr;
    return;
  }
  next_ = top;
  top = this;
}

KVTx_recursion_tracker::~KVTx_recursion_tracker() {
  if (pushed()) top = next_;
}

const KVTx_recursion_tracker* KVTx_recursion_tracker::Top() {
  return top;
}

}  // namespace internal_streamable
}  // namespace tuple
}  // namespace util
