/*
 * Checks the depth limit, the search for an enclosing tracker and the separation of threads,
 * relying on scope exit to pop trackers in reverse order.
 */
#include "util/tuple/recursion_tracker.h"

#include <doctest/doctest.h>

#include <thread>

namespace util {
namespace tuple {
namespace internal_streamable {
namespace {

// Nests `levels` trackers of one object and records which were pushed.
void Nest(int levels, int* pushed, const void* object) {
  if (levels == 0) return;
  KVTx_recursion_tracker tracker(1, object);
  if (tracker.pushed()) ++*pushed;
  if (tracker.pushed()) CHECK(KVTx_recursion_tracker::Top() == &tracker);
  Nest(levels - 1, pushed, object);
  // The deeper calls must have popped whatever they pushed by now, so this frame is on top again.
  if (tracker.pushed()) CHECK(KVTx_recursion_tracker::Top() == &tracker);
}

TEST_CASE("trackers stop pushing at 32 and unwind") {
  int object = 0;
  int pushed = 0;
  // The first 32 of the 40 frames are pushed; the other 8 find a full stack and leave it
  // unchanged.
  Nest(40, &pushed, &object);
  CHECK(pushed == 32);
  CHECK(KVTx_recursion_tracker::Top() == nullptr);
}

TEST_CASE("a tracker finds the nearest enclosing one of the same key and object") {
  int a = 0, b = 0;
  KVTx_recursion_tracker outer(7, &a);
  CHECK(outer.enclosing_depth() == nullptr);
  CHECK(*outer.remaining_depth() == 5);
  KVTx_recursion_tracker other_object(7, &b);
  KVTx_recursion_tracker other_key(8, &a);
  KVTx_recursion_tracker inner(7, &a);
  // The search passes other_key and other_object, which each differ in one of the two values,
  // before it reaches outer.
  CHECK(inner.enclosing_depth() == outer.remaining_depth());
  KVTx_recursion_tracker innermost(7, &a);
  CHECK(innermost.enclosing_depth() == inner.remaining_depth());
  CHECK(other_object.enclosing_depth() == nullptr);
  CHECK(other_key.enclosing_depth() == nullptr);
}

TEST_CASE("each thread has its own stack") {
  int a = 0;
  KVTx_recursion_tracker here(1, &a);
  // join() waits for the check to finish while here is still on this thread's stack.
  std::thread([] { CHECK(KVTx_recursion_tracker::Top() == nullptr); }).join();
  CHECK(KVTx_recursion_tracker::Top() == &here);
}

}  // namespace
}  // namespace internal_streamable
}  // namespace tuple
}  // namespace util
