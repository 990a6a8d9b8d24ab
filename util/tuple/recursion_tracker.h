#pragma once

// A per-thread guard against endless recursion when streaming values that refer to
// themselves. Each streaming frame puts a tracker on the stack; a tracker finds the nearest
// enclosing tracker of the same key and object, and trackers nest at most 32 deep (deeper
// ones are not pushed).

#include <cstdint>

namespace util {
namespace tuple {
namespace internal_streamable {

class KVTx_recursion_tracker {
 public:
  static constexpr int kMaxStackDepth = 32;
  static constexpr int kInitialDepth = 5;

  // `key` names what is being printed, `object` the value.
  KVTx_recursion_tracker(uintptr_t key, const void* object);
  KVTx_recursion_tracker(const KVTx_recursion_tracker&) = delete;
  KVTx_recursion_tracker& operator=(const KVTx_recursion_tracker&) = delete;
  ~KVTx_recursion_tracker();

  // Whether the tracker went on the stack.
  bool pushed() const { return object_ != nullptr; }
  // The depth still allowed below this frame.
  int* remaining_depth() { return &remaining_depth_; }
  // The counter of the nearest enclosing tracker with the same key and object, or null.
  int* enclosing_depth() const { return enclosing_depth_; }

  // The top of the calling thread's stack (null when empty).
  static const KVTx_recursion_tracker* Top();

 private:
  uintptr_t key_;
  const void* object_;  // null when not pushed
  int remaining_depth_ = kInitialDepth;
  int* enclosing_depth_ = nullptr;
  KVTx_recursion_tracker* next_ = nullptr;
};

}  // namespace internal_streamable
}  // namespace tuple
}  // namespace util
