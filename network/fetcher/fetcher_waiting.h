#pragma once

// How the fetchers' waiting calls (waitForCompletionWithTimeout and the service's wait for all
// its fetchers) pass time: a deadline in seconds, and steps of a millisecond that run the
// caller's run loop when callbacks are queued to it, so that a wait on the main thread does
// not starve the callbacks it waits for.

#include "platform/foundation/clock.h"
#include "platform/foundation/run_loop.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace kvt_fetcher_waiting {

inline platform::foundation::TimePoint DeadlineAfterSeconds(double seconds) {
  return platform::foundation::DeadlineAfter(
      std::chrono::duration_cast<platform::foundation::Duration>(
          std::chrono::duration<double>(std::clamp(seconds, 0.0, 1e9))));
}

inline void WaitOneStep(bool runCurrentRunLoop) {
  if (runCurrentRunLoop) {
    platform::foundation::RunLoop::current()->runOnce(
        platform::foundation::DeadlineAfter(std::chrono::milliseconds(1)));
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace kvt_fetcher_waiting
