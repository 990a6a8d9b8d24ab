#include "platform/quartzcore/vsync.h"

#include "platform/foundation/mutex.h"
#include "platform/foundation/process_exit.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/quartzcore/display_link.h"
#include "platform/quartzcore/frame_scheduler.h"
#include "platform/quartzcore/layer_tree.h"
#include "platform/quartzcore/media_time.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>

namespace platform::quartzcore {
namespace {

struct Scheduler {
  foundation::Mutex mutex;
  std::vector<std::shared_ptr<DisplayLink>> links GUARDED_BY(mutex);
  std::map<const foundation::RunLoop*, std::shared_ptr<foundation::Timer>> timers
      GUARDED_BY(mutex);
  // At exit no frame starts, and the exit hook waits for the ones under way.
  bool exiting GUARDED_BY(mutex) = false;
  int framesRunning GUARDED_BY(mutex) = 0;
  std::condition_variable framesEnded;
};

thread_local bool running_frame = false;

void StopFramesAtExit();

Scheduler& TheScheduler() {
  static auto* scheduler = [] {
    foundation::AtProcessExit(foundation::ExitStage::kFrames, &StopFramesAtExit);
    return new Scheduler;  // never destroyed: timers may fire during exit
  }();
  return *scheduler;
}

void StopFramesAtExit() {
  auto& s = TheScheduler();
  foundation::MutexLock lock(s.mutex);
  s.exiting = true;
  // A frame on the exiting thread (exit called from a frame) ends after the hook.
  const int own = running_frame ? 1 : 0;
  const auto deadline = foundation::ExitDeadline();
  while (s.framesRunning > own && lock.waitUntil(s.framesEnded, deadline)) {
  }
}

// Counts a frame as running for its scope; `started` is false once the process is exiting.
class FrameScope {
 public:
  FrameScope() {
    auto& s = TheScheduler();
    foundation::MutexLock lock(s.mutex);
    if (s.exiting) return;
    ++s.framesRunning;
    started_ = true;
    outer_ = running_frame;
    running_frame = true;
  }
  ~FrameScope() {
    if (!started_) return;
    running_frame = outer_;
    auto& s = TheScheduler();
    foundation::MutexLock lock(s.mutex);
    --s.framesRunning;
    s.framesEnded.notify_all();
  }
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
  bool outer_ = false;
};

// The refresh count of a media time: which 1/60 s grid line it is closest to.
int64_t RefreshAt(double time) { return std::llround(time * kScreenRefreshRate); }

}  // namespace

void FrameScheduler::schedule(std::shared_ptr<DisplayLink> link) {
  auto& s = TheScheduler();
  foundation::MutexLock lock(s.mutex);
  if (std::find(s.links.begin(), s.links.end(), link) != s.links.end()) return;
  s.links.push_back(std::move(link));
}

void FrameScheduler::unschedule(const DisplayLink* link) {
  std::shared_ptr<DisplayLink> dropped;  // released outside the lock
  auto& s = TheScheduler();
  foundation::MutexLock lock(s.mutex);
  auto it = std::find_if(s.links.begin(), s.links.end(),
                         [link](const auto& l) { return l.get() == link; });
  if (it == s.links.end()) return;
  dropped = std::move(*it);
  s.links.erase(it);
}

std::vector<std::shared_ptr<DisplayLink>> FrameScheduler::scheduledLinks() {
  auto& s = TheScheduler();
  foundation::MutexLock lock(s.mutex);
  return s.links;
}

void FrameScheduler::ensureFrames(const std::shared_ptr<foundation::RunLoop>& run_loop) {
  if (run_loop == nullptr || VirtualMediaClock::isInstalled()) return;
  auto& s = TheScheduler();
  std::shared_ptr<foundation::Timer> timer;
  {
    foundation::MutexLock lock(s.mutex);
    if (s.timers.count(run_loop.get()) != 0) return;
    const foundation::RunLoop* key = run_loop.get();
    std::weak_ptr<foundation::RunLoop> weak_loop = run_loop;
    timer = foundation::Timer::create(
        std::chrono::duration_cast<foundation::Duration>(
            std::chrono::duration<double>(1.0 / kScreenRefreshRate)),
        /*repeats=*/true, [key, weak_loop](foundation::Timer& self) {
          auto loop = weak_loop.lock();
          if (loop != nullptr && !VirtualMediaClock::isInstalled()) Vsync::runFrame();
          // The check and the removal happen under the scheduler's lock, which a link being
          // added takes after it is scheduled: a new link either is seen here or finds no timer
          // and makes one.
          auto& sched = TheScheduler();
          foundation::MutexLock lock(sched.mutex);
          bool needed = loop != nullptr && !VirtualMediaClock::isInstalled() &&
                        loop.get() == foundation::RunLoop::main().get() &&
                        LayerTree::hasAnimatingLayers();
          for (auto& link : sched.links) {
            if (needed || loop == nullptr) break;
            needed = link->isScheduledIn(*loop);
          }
          if (needed) return;
          self.invalidate();
          sched.timers.erase(key);
        });
    s.timers[key] = timer;
  }
  run_loop->addTimer(timer);
}

void EnsureFramesForAnimations() {
  if (VirtualMediaClock::isInstalled()) return;
  FrameScheduler::ensureFrames(foundation::RunLoop::current());
}

void Vsync::step(int frames) {
  if (!VirtualMediaClock::isInstalled()) return;
  for (int i = 0; i < frames; ++i) {
    const double now = CurrentMediaTime();
    const double next = static_cast<double>(RefreshAt(now) + 1) / kScreenRefreshRate;
    VirtualMediaClock::advance(next - now);
    runFrame();
  }
}

void Vsync::runFrame() {
  const FrameScope frame;
  if (!frame.started()) return;
  RunDisplayPass();
  const double now = CurrentMediaTime();
  const int64_t refresh = RefreshAt(now);
  auto loop = foundation::RunLoop::current();
  for (auto& link : FrameScheduler::scheduledLinks()) {
    if (link->isScheduledIn(*loop)) link->fireAtRefresh(refresh, now);
  }
}

}  // namespace platform::quartzcore
