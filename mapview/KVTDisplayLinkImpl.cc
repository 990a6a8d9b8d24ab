/*
 * Drives the registered clients from one platform display link. Registration edits the client list
 * under a lock, then hands mode counts and the combined rate to the rendering thread, where the
 * platform link is created, retuned or torn down. The link enters the run loop once both exist, so
 * addToRunLoop and the first client may come in either order. Each tick copies the list, works out
 * from the time stamps which clients are due, and advances the frame number after they have been
 * called.
 */
#include "mapview/KVTDisplayLinkImpl.h"

#include "mapview/KVTFramerateMonitor.h"
#include "platform/additions/thread_blocks_additions.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/run_loop_mode.h"
#include "platform/foundation/thread.h"
#include "platform/quartzcore/display_link.h"
#include "sdk/device/KVTScreenInfo.h"
#include "sdk/errors/error_reporting.h"

#include <numeric>

namespace kvt_display_link {

// Every counted rate divides this, so the tick rate does too.
constexpr uint32_t kDisplayRate = 60;
// Stands in for a client rate of 0 or one that does not divide 60 when the combined rate is
// computed; a request for 24 counts as 30.
constexpr uint32_t kFallbackRate = 30;

// The interval, in ticks, of a client asking for `preferred` frames per second when the link
// ticks `tickRate` times a second: every tick when it asks for more, for nothing, or for a
// rate that is not on the tick grid.
uint64_t IntervalForRate(uint64_t preferred, uint64_t tickRate) {
  if (tickRate == 0) return 1;  // no measurable rate: call everyone
  // The test for 0 comes before the remainder, which would otherwise divide by zero. At 60 ticks a
  // second, a preference of 20 gives an interval of 3, while 25 is off the grid and gives 1.
  const uint64_t effective =
      (preferred > tickRate || preferred == 0 || tickRate % preferred != 0) ? tickRate : preferred;
  return tickRate / effective;
}

}  // namespace kvt_display_link

namespace kdl = kvt_display_link;

std::shared_ptr<KVTDisplayLinkImpl>
KVTDisplayLinkImpl::initWithScreen(platform::uikit::Screen* screen,
                                   std::shared_ptr<platform::foundation::Thread> renderingThread) {
  if (screen == nullptr || renderingThread == nullptr) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "screen && renderingThread",
                           "A display link needs a screen and a rendering thread.");
    return nullptr;
  }
  // The link has to be owned by a shared_ptr, because queued work and the tick callback find it
  // through weak_from_this.
  return std::make_shared<KVTDisplayLinkImpl>(Private{}, screen, std::move(renderingThread));
}

KVTDisplayLinkImpl::KVTDisplayLinkImpl(Private, platform::uikit::Screen* screen,
                                       std::shared_ptr<platform::foundation::Thread> thread)
    : screen_(screen), thread_(std::move(thread)),
      screenInfo_(KVTScreenInfo::initWithUIScreen(*screen)) {}

KVTDisplayLinkImpl::~KVTDisplayLinkImpl() {
  for (const KVTDisplayLinkClientEntry& entry : entries_) {
    if (auto client = entry.client.lock()) stopObservingClient(*client);
  }
  // The platform link holds this object only weakly, so it can outlive it: stop it for good.
  if (displayLink_ != nullptr) displayLink_->invalidate();
}

void KVTDisplayLinkImpl::performOnRenderingThread(
    std::function<void(KVTDisplayLinkImpl& link)> work) {
  // Queued work holds no strong reference, so it neither prolongs the link's life nor runs after
  // its end.
  std::weak_ptr<Object> weak = weak_from_this();
  KVTx_hbx_performBlock(*thread_, [weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(static_cast<KVTDisplayLinkImpl&>(*self));
  });
}

void KVTDisplayLinkImpl::addToRunLoop() {
  performOnRenderingThread([](KVTDisplayLinkImpl& link) {
    // The current run loop is read inside the posted work, so it is the rendering thread's and not
    // the caller's. Later calls keep the first one.
    if (link.runloop_ == nullptr) link.runloop_ = platform::foundation::RunLoop::current();
    link.installInRunLoop();
  });
}

void KVTDisplayLinkImpl::addClient(const std::shared_ptr<KVTDisplayLinkClient>& client) {
  addClientForRunLoopModes(client, {platform::foundation::kRunLoopCommonModes});
}

void KVTDisplayLinkImpl::addClientForRunLoopModes(
    const std::shared_ptr<KVTDisplayLinkClient>& client, std::vector<std::string> modes) {
  if (client == nullptr) return;
  {
    std::lock_guard lock(clientsLock_);
    // A repeated registration of a live client returns from this loop, so the modes and position
    // from its first registration stand.
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->identity != client.get()) {
        ++it;
        continue;
      }
      // The address alone does not name a client: a new one may live where a dead one did.
      // Only the same owner is already registered; a dead one's entry is dropped.
      if (!it->client.owner_before(client) && !client.owner_before(it->client)) return;
      performOnRenderingThread(
          [modes = it->runloopModes](KVTDisplayLinkImpl& link) { link.removeRunLoopModes(modes); });
      it = entries_.erase(it);
    }
    const int64_t priority = client->clientPriority();
    auto at = entries_.begin();
    // Stopping only at a strictly higher priority keeps equal clients in registration order: a new
    // 5 among 0, 5 and 10 lands just before the 10. An entry whose client is gone counts as 0.
    while (at != entries_.end()) {
      auto other = at->client.lock();
      if ((other == nullptr ? 0 : other->clientPriority()) > priority) break;
      ++at;
    }
    // The entry keeps its own list of modes so that removal gives back exactly what was counted
    // here.
    entries_.insert(at, KVTDisplayLinkClientEntry{client, client.get(), modes});
    performOnRenderingThread([modes](KVTDisplayLinkImpl& link) { link.addRunLoopModes(modes); });
    observeClient(*client);
  }
  updateFrameRate();
}

void KVTDisplayLinkImpl::removeClient(const KVTDisplayLinkClient* client) {
  {
    std::lock_guard lock(clientsLock_);
    // The search compares addresses and does not lock the weak reference, so a client already in
    // its destructor can still be found.
    auto it = std::find_if(
        entries_.begin(), entries_.end(),
        [client](const KVTDisplayLinkClientEntry& entry) { return entry.identity == client; });
    if (it != entries_.end()) {
      performOnRenderingThread(
          [modes = it->runloopModes](KVTDisplayLinkImpl& link) { link.removeRunLoopModes(modes); });
      // A client removing itself from its destructor is no longer reachable through its
      // weak reference; the observation then ends with its observer list.
      if (auto held = it->client.lock()) stopObservingClient(*held);
      entries_.erase(it);
    }
  }
  updateFrameRate();
}

void KVTDisplayLinkImpl::addRunLoopModes(const std::vector<std::string>& modes) {
  for (const std::string& mode : modes) {
    int& count = modeRefcounts_[mode];
    // Only the first request for a mode reaches the platform link. Without a link or run loop the
    // count is still kept, and installInRunLoop later adds every counted mode.
    if (count == 0 && displayLink_ != nullptr && runloop_ != nullptr) {
      displayLink_->addToRunLoop(runloop_, mode);
    }
    ++count;
  }
}

void KVTDisplayLinkImpl::removeRunLoopModes(const std::vector<std::string>& modes) {
  for (const std::string& mode : modes) {
    auto it = modeRefcounts_.find(mode);
    // With two clients in a mode, the first removal lowers the count from 2 to 1 and leaves the
    // link there; the second takes the link out and drops the entry.
    if (it != modeRefcounts_.end() && it->second > 1) {
      --it->second;
      continue;
    }
    if (displayLink_ != nullptr && runloop_ != nullptr) {
      displayLink_->removeFromRunLoop(runloop_, mode);
    }
    if (it != modeRefcounts_.end()) modeRefcounts_.erase(it);
  }
}

int KVTDisplayLinkImpl::modeCountForTesting(const std::string& mode) const {
  auto it = modeRefcounts_.find(mode);
  return it == modeRefcounts_.end() ? 0 : it->second;
}

void KVTDisplayLinkImpl::updateFrameRate() {
  uint32_t rate = 0;
  {
    std::lock_guard lock(clientsLock_);
    if (!entries_.empty()) {
      // Starting from 1 leaves the first multiple unchanged, whereas 0 would force the result to
      // 0. Rates of 20 and 30 combine to 60, and 10 and 15 to 30. Since each rate used divides 60,
      // so does the result. Only an empty list gives 0, so entries with dead clients still keep
      // the link running.
      rate = 1;
      for (const KVTDisplayLinkClientEntry& entry : entries_) {
        auto client = entry.client.lock();
        if (client == nullptr) continue;
        uint32_t clientRate = client->preferredFrameRate();
        if (clientRate == 0 || kdl::kDisplayRate % clientRate != 0) {
          clientRate = kdl::kFallbackRate;
        }
        rate = std::lcm(rate, clientRate);
      }
    }
  }
  performOnRenderingThread([rate](KVTDisplayLinkImpl& link) { link.setFrameRate(rate); });
}

void KVTDisplayLinkImpl::setFrameRate(uint32_t rate) {
  // Stored first because setUpDisplayLink reads the rate from this field.
  frameRate_ = rate;
  if (rate != 0) {
    if (displayLink_ != nullptr) {
      displayLink_->setPreferredFramesPerSecond(static_cast<int>(rate));
    } else {
      setUpDisplayLink();
    }
  } else if (displayLink_ != nullptr) {
    tearDownDisplayLink();
  }
}

void KVTDisplayLinkImpl::setUpDisplayLink() {
  std::weak_ptr<Object> weak = weak_from_this();
  displayLink_ = platform::quartzcore::DisplayLink::displayLinkWithCallback(
      [weak](platform::quartzcore::DisplayLink& link) {
        if (auto self = weak.lock()) static_cast<KVTDisplayLinkImpl&>(*self).displayLinkFired(link);
      });
  displayLink_->setPreferredFramesPerSecond(static_cast<int>(frameRate_.load()));
  displayLink_->setPaused(false);
  installInRunLoop();
}

void KVTDisplayLinkImpl::installInRunLoop() {
  // Called whenever a link or a run loop appears, this waits until both are there, and the flag
  // keeps a link from being added twice.
  if (installedDisplayLink_ || displayLink_ == nullptr || runloop_ == nullptr) return;
  for (const auto& [mode, count] : modeRefcounts_) displayLink_->addToRunLoop(runloop_, mode);
  installedDisplayLink_ = true;
}

void KVTDisplayLinkImpl::tearDownDisplayLink() {
  displayLink_->setPaused(true);
  if (runloop_ != nullptr) {
    // The mode counts survive the teardown, since they belong to the registrations; a later link
    // is installed from them.
    for (const auto& [mode, count] : modeRefcounts_) {
      displayLink_->removeFromRunLoop(runloop_, mode);
    }
    installedDisplayLink_ = false;
  }
  displayLink_->invalidate();
  displayLink_ = nullptr;
}

double KVTDisplayLinkImpl::timestamp() const {
  return displayLink_ == nullptr ? 0 : displayLink_->timestamp();
}

void KVTDisplayLinkImpl::updateTargetTimestampWithInterval(uint64_t interval, double timestamp,
                                                           double target) {
  // An interval of 1 passes the platform's target through without rounding. Otherwise the tick
  // length is stretched: time stamp 10.00, target 10.02 and interval 3 give 10.06.
  targetTimestamp_ =
      interval == 1 ? target : timestamp + (target - timestamp) * static_cast<double>(interval);
}

void KVTDisplayLinkImpl::displayLinkFired(platform::quartzcore::DisplayLink& link) {
  fireWithTimestamps(link.timestamp(), link.targetTimestamp());
}

void KVTDisplayLinkImpl::fireWithTimestamps(double timestamp, double target) {
  std::unique_lock lock(clientsLock_, std::try_to_lock);
  // A tick given up here does not advance the frame number, so the clients' grids resume where
  // they left off.
  if (!lock.owns_lock()) return;
  const std::vector<KVTDisplayLinkClientEntry> entries = entries_;
  lock.unlock();

  const uint64_t tickRate = KVTFrameRateForTimestamps(timestamp, target);
  const uint64_t frame = frameNumber_.load();
  for (const KVTDisplayLinkClientEntry& entry : entries) {
    auto client = entry.client.lock();
    if (client == nullptr) continue;
    const uint32_t preferred = client->preferredFrameRate();
    const uint64_t interval = kdl::IntervalForRate(preferred, tickRate);
    if (frame % interval != 0) continue;
    if (client->implementsAdaptiveFrameRate()) {
      const uint32_t adaptiveMinimum = client->adaptiveMinimumFrameRate();
      if (adaptiveMinimum != preferred) {
        const uint64_t adaptiveInterval = kdl::IntervalForRate(adaptiveMinimum, tickRate);
        // On the grid of the minimum rate the client is not asked. At 60 ticks with a preference
        // of 60 and a minimum of 20, frames 0, 3 and 6 are drawn unconditionally, while on 1, 2, 4
        // and 5 the client decides and a refusal becomes a skipped-frame call.
        if (frame % adaptiveInterval != 0 && !client->shouldDrawFrameForAdaptiveFrameRate()) {
          invokeClientForSkippedFrame(*client, interval, timestamp, target);
          continue;
        }
      }
    }
    invokeClient(*client, interval, timestamp, target);
  }
  // Raised only after the loop, so every client called in this tick reads the same frame number.
  frameNumber_.fetch_add(1);
}

void KVTDisplayLinkImpl::invokeClient(KVTDisplayLinkClient& client, uint64_t interval,
                                      double timestamp, double target) {
  // All clients share one target time stamp field, so it is set again before each call and is
  // meaningful to a client only during its own callback.
  updateTargetTimestampWithInterval(interval, timestamp, target);
  client.displayLinkFired(*this);
}

void KVTDisplayLinkImpl::invokeClientForSkippedFrame(KVTDisplayLinkClient& client,
                                                     uint64_t interval, double timestamp,
                                                     double target) {
  updateTargetTimestampWithInterval(interval, timestamp, target);
  client.displayLinkSkippedFrameForAdaptiveFrameRate(*this);
}
