#pragma once

// Which display links are scheduled, and the refresh timers of run loops under the real media
// clock (not part of the interface; see vsync.h).
//
// Thread safety: every member may be called from any thread.

#include <memory>
#include <vector>

namespace platform::foundation {
class RunLoop;
}  // namespace platform::foundation

namespace platform::quartzcore {

class DisplayLink;

class FrameScheduler {
 public:
  // The run loops hold scheduled links (strongly, as a run loop holds its sources).
  static void schedule(std::shared_ptr<DisplayLink> link);
  static void unschedule(const DisplayLink* link);
  // Scheduled links in the order they were made.
  static std::vector<std::shared_ptr<DisplayLink>> scheduledLinks();
  // Under the real media clock, gives `run_loop` a refresh timer unless it has one.
  static void ensureFrames(const std::shared_ptr<foundation::RunLoop>& run_loop);
};

}  // namespace platform::quartzcore
