#pragma once

// kvtcore::renderer::WorkUnderway: work the kit hands another thread whose result a later frame
// takes (glyphs rasterised, a shape meshed, lines simplified), counted from the handing over
// until the result lies where the next frame finds it. Nothing in the kit waits on the count: a
// test that must know what its next frame takes waits until none is underway, so that the frame
// takes all of it, whatever the machine's speed.
//
// Thread safety: any thread.

#include <atomic>
#include <cstddef>

namespace kvtcore::renderer {

class WorkUnderway {
 public:
  // One piece of work handed over; its End follows once its result is in place.
  static void Begin() { count_.fetch_add(1, std::memory_order_acq_rel); }
  static void End() { count_.fetch_sub(1, std::memory_order_acq_rel); }
  static size_t Count() { return count_.load(std::memory_order_acquire); }

 private:
  static inline std::atomic<size_t> count_{0};
};

}  // namespace kvtcore::renderer
