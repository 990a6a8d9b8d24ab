#include "sdk/api/overlays/background_shape_making.h"

#include "platform/dispatch/queue.h"
#include "renderer/work_underway.h"

#include <condition_variable>
#include <mutex>

namespace kvtsdk {

namespace {

std::atomic<uint64_t> makings_begun{0};
std::atomic<uint64_t> makings_made{0};
std::atomic<uint64_t> makings_ended{0};

// A test's hold on makings that begin.
std::atomic<bool> held{false};
std::mutex& HoldMutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}
std::condition_variable& HoldReleased() {
  static std::condition_variable* const released = new std::condition_variable;
  return *released;
}

void WaitWhileHeld() {
  if (!held.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(HoldMutex());
  HoldReleased().wait(lock, [] { return !held.load(std::memory_order_acquire); });
}

}  // namespace

void BackgroundShapeMaking::start(uint64_t generation, Work work) {
  cancel();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  cancelled_ = cancelled;
  generation_ = generation;
  kvtcore::renderer::WorkUnderway::Begin();
  platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUserInitiated)
      ->async([cancelled = Cancelled(cancelled), work = std::move(work)] {
        // A newer change, or the shape's leaving, came before the queue reached it.
        if (cancelled->load(std::memory_order_acquire)) {
          kvtcore::renderer::WorkUnderway::End();
          return;
        }
        makings_begun.fetch_add(1, std::memory_order_relaxed);
        WaitWhileHeld();
        const bool made = work(cancelled);
        if (made) makings_made.fetch_add(1, std::memory_order_relaxed);
        makings_ended.fetch_add(1, std::memory_order_release);
        // A making that ran to its end handed its result to the main queue first: the work is
        // underway until that block has run.
        if (made) {
          platform::dispatch::Queue::main()->async([] { kvtcore::renderer::WorkUnderway::End(); });
        } else {
          kvtcore::renderer::WorkUnderway::End();
        }
      });
}

void BackgroundShapeMaking::cancel() {
  if (cancelled_ == nullptr) return;
  cancelled_->store(true, std::memory_order_release);
  cancelled_.reset();
}

bool BackgroundShapeMaking::take(const Cancelled& cancelled) {
  if (cancelled == nullptr || cancelled != cancelled_) return false;
  cancelled_.reset();
  return true;
}

BackgroundShapeMaking::Counts BackgroundShapeMaking::countsSoFar() {
  // Ended first: a making counted as ended was counted before as begun, and as made if it was.
  const uint64_t ended = makings_ended.load(std::memory_order_acquire);
  return {makings_begun.load(std::memory_order_relaxed),
          makings_made.load(std::memory_order_relaxed), ended};
}

BackgroundShapeMaking::ScopedHoldForTest::ScopedHoldForTest() {
  std::lock_guard<std::mutex> lock(HoldMutex());
  held.store(true, std::memory_order_release);
}

BackgroundShapeMaking::ScopedHoldForTest::~ScopedHoldForTest() {
  {
    std::lock_guard<std::mutex> lock(HoldMutex());
    held.store(false, std::memory_order_release);
  }
  HoldReleased().notify_all();
}

}  // namespace kvtsdk
