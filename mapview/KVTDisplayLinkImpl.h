#pragma once

// The kit's display link: one platform display link on the screen, in the rendering thread's
// run loop for every mode a client asked for (counted per mode), ticking at the least common
// multiple of the clients' preferred rates. On each tick the clients are called in ascending
// priority, each on the ticks that fall on its own rate's grid.
//
// Threads: clients are added and removed on any thread under the recursive client lock. The
// run-loop changes and the rate changes run on the rendering thread (at once when already
// there, else queued without waiting), which alone touches the platform display link, the mode
// counts and the run loop. A tick that finds the client lock held elsewhere is skipped rather
// than waiting, so the rendering thread never blocks on registration; clients are called
// without the lock, so a client may add or remove clients from its callback (the change
// applies from the next tick).
//
// Unusable time stamps: a tick whose time stamps give no rate (equal, reversed, over two
// seconds apart, not finite) calls every client as if its interval were 1.

#include "sdk/interfaces/mapview.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::foundation {
class RunLoop;
}  // namespace platform::foundation

class KVTDisplayLinkImpl final : public KVTDisplayLink {
  struct Private {};

 public:
  static std::shared_ptr<KVTDisplayLinkImpl>
  initWithScreen(platform::uikit::Screen* screen,
                 std::shared_ptr<platform::foundation::Thread> renderingThread);
  KVTDisplayLinkImpl(Private, platform::uikit::Screen* screen,
                     std::shared_ptr<platform::foundation::Thread> renderingThread);
  ~KVTDisplayLinkImpl() override;

  void addToRunLoop() override;
  void addClient(const std::shared_ptr<KVTDisplayLinkClient>& client) override;
  void addClientForRunLoopModes(const std::shared_ptr<KVTDisplayLinkClient>& client,
                                std::vector<std::string> modes) override;
  void removeClient(const KVTDisplayLinkClient* client) override;
  void updateFrameRate() override;

  platform::uikit::Screen* screen() const override { return screen_; }
  std::shared_ptr<KVTScreenInfo> screenInfo() const override { return screenInfo_; }
  std::shared_ptr<platform::foundation::Thread> thread() const override { return thread_; }
  uint64_t frameNumber() const override { return frameNumber_.load(); }
  double timestamp() const override;
  double targetTimestamp() const override { return targetTimestamp_; }
  std::shared_ptr<platform::quartzcore::DisplayLink> displayLinkForTesting() const override {
    return displayLink_;
  }

  // The tick rate last set on the rendering thread (0: no platform display link).
  uint32_t frameRate() const { return frameRate_; }
  // How many clients asked for `mode` (rendering thread).
  int modeCountForTesting(const std::string& mode) const;

  // The platform display link's tick (rendering thread).
  void displayLinkFired(platform::quartzcore::DisplayLink& link);
  // The tick itself, with the platform link's time stamp and target time stamp.
  void fireWithTimestamps(double timestamp, double targetTimestamp);

 private:
  struct KVTDisplayLinkClientEntry {
    std::weak_ptr<KVTDisplayLinkClient> client;
    const KVTDisplayLinkClient* identity;
    std::vector<std::string> runloopModes;
  };

  // Runs `work` on the rendering thread with this link (at once when already there), unless
  // the link is gone by then.
  void performOnRenderingThread(std::function<void(KVTDisplayLinkImpl& link)> work);
  void addRunLoopModes(const std::vector<std::string>& modes);
  void removeRunLoopModes(const std::vector<std::string>& modes);
  void setFrameRate(uint32_t rate);
  void setUpDisplayLink();
  void installInRunLoop();
  void tearDownDisplayLink();
  void updateTargetTimestampWithInterval(uint64_t interval, double timestamp, double target);
  // The client's frame (or its skipped frame), its target time stamp set for `interval` ticks.
  void invokeClient(KVTDisplayLinkClient& client, uint64_t interval, double timestamp,
                    double target);
  void invokeClientForSkippedFrame(KVTDisplayLinkClient& client, uint64_t interval,
                                   double timestamp, double target);

  platform::uikit::Screen* const screen_;
  const std::shared_ptr<platform::foundation::Thread> thread_;
  const std::shared_ptr<KVTScreenInfo> screenInfo_;

  // Guards entries_. Recursive: a rate observation may arrive while a registration holds it.
  std::recursive_mutex clientsLock_;
  std::vector<KVTDisplayLinkClientEntry> entries_;

  // Rendering thread only.
  std::map<std::string, int, std::less<>> modeRefcounts_;
  std::shared_ptr<platform::foundation::RunLoop> runloop_;
  std::shared_ptr<platform::quartzcore::DisplayLink> displayLink_;
  bool installedDisplayLink_ = false;
  std::atomic<uint32_t> frameRate_{0};
  std::atomic<uint64_t> frameNumber_{0};
  double targetTimestamp_ = 0;
};
