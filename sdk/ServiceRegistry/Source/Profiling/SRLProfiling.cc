/*
 * Measures factory runs and files the results by lifetime. Begin reads the clock, notes the
 * innermost implementation already running on the thread as parent, and pushes its own; End or
 * Cancel pops it again. End then stores either a separate event or an addition to an aggregate.
 * The on/off answer is memoised separately, and the capture functions don't consult it.
 */
#include "sdk/ServiceRegistry/Source/Profiling/SRLProfiling.h"

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLImplementation.h"
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLRegistrationData.h"
#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"
#include "sdk/ServiceRegistry/Source/Profiling/SRLProfilingStorage.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using platform::foundation::MutexLock;

constexpr char kPlaceholderImplDescription[] = "SRL profiling error placeholder key";

// -1: not asked yet; 0 or 1: the answer.
std::atomic<int> enabled_answer{-1};
std::atomic<uint64_t (*)()> test_clock{nullptr};

uint64_t NowNs() {
  if (auto clock = test_clock.load(std::memory_order_acquire)) return clock();
  timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_RAW, &now);
  // Widening before the multiplication keeps the arithmetic in 64 bits: 2 s and 5 ns become
  // 2000000005.
  return static_cast<uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(now.tv_nsec);
}

uintptr_t ThreadIdentity() {
  return static_cast<uintptr_t>(::pthread_self());
}

// The implementations whose factories are running, per thread, innermost last.
struct ParentingStacks {
  platform::foundation::Mutex lock;
  std::unordered_map<uintptr_t, std::vector<const KVTx_SRLImplementation*>> stacks GUARDED_BY(lock);
};

ParentingStacks& Stacks() {
  // Never deleted, so a factory that runs during static destruction still finds its stack.
  static ParentingStacks* const stacks = new ParentingStacks();
  return *stacks;
}

void PopCallingThread() {
  ParentingStacks& stacks = Stacks();
  MutexLock lock(stacks.lock);
  const auto it = stacks.stacks.find(ThreadIdentity());
  if (it == stacks.stacks.end()) return;
  // Removes whatever is innermost without comparing it to an implementation, so captures on a
  // thread must nest exactly.
  if (!it->second.empty()) it->second.pop_back();
  // A thread's entry goes with its last running factory, so ended threads leave nothing.
  if (it->second.empty()) stacks.stacks.erase(it);
}

}  // namespace

bool KVTx_SRLIsProfilingEnabled() {
  return false;
}

bool SRLPIsProfilingEnabledMemoized() {
  int answer = enabled_answer.load(std::memory_order_acquire);
  if (answer < 0) {
    int expected = -1;
    const int asked = KVTx_SRLIsProfilingEnabled() ? 1 : 0;
    // Several threads may ask at once, but the first stored answer wins. When the exchange fails,
    // expected receives the stored value, so the loser returns the same answer as the winner.
    answer = enabled_answer.compare_exchange_strong(expected, asked) ? asked : expected;
  }
  return answer == 1;
}

void SRLPSetProfilingEnabledForTesting(bool enabled) {
  enabled_answer.store(enabled ? 1 : 0, std::memory_order_release);
}

void SRLPSetClockForTesting(uint64_t (*clock)()) {
  // Swap clocks only between captures: a start from one clock and an end from another give a
  // meaningless difference.
  test_clock.store(clock, std::memory_order_release);
}

SRLPPartialMeasurement SRLPCaptureInjectionBegin(const KVTx_SRLImplementation* implementation) {
  SRLPPartialMeasurement partial{NowNs(), ThreadIdentity(), nullptr};
  ParentingStacks& stacks = Stacks();
  MutexLock lock(stacks.lock);
  auto& stack = stacks.stacks[partial.callingThread];
  // Read before the push, or an implementation would become its own parent. The pointers are not
  // owning, so an implementation must stay alive until its capture and those nested in it have
  // ended.
  if (!stack.empty()) partial.parent = stack.back();
  stack.push_back(implementation);
  return partial;
}

void SRLPCaptureInjectionCancel() {
  PopCallingThread();
}

void SRLPCaptureInjectionEnd(const SRLPPartialMeasurement& partial,
                             const SRLAPIRegistrationData* api,
                             const KVTx_SRLImplementation* implementation) {
  // Read first, so building descriptions, reporting and storing don't count towards the duration.
  const uint64_t end = NowNs();
  const std::string apiDescription =
      api != nullptr ? std::string(api->identifier, api->identifierLength) : std::string();
  std::string implDescription =
      implementation != nullptr ? implementation->description() : std::string();
  if (implDescription.empty()) {
    SRL_REPORT("SRL profiling: nil implDescription");
    // The aggregates are keyed by this text, so lifetime-1 implementations without a description
    // share one entry.
    implDescription = kPlaceholderImplDescription;
  }
  PopCallingThread();

  const uint64_t duration = end - partial.startNs;
  // 0xFF matches neither lifetime below, so a null implementation takes the reporting branch.
  const uint8_t lifetime = implementation != nullptr ? implementation->lifetime() : 0xFF;
  if (lifetime == 0) {
    std::optional<std::string> parent;
    if (partial.parent != nullptr && partial.parent->instanceType() != nullptr) {
      parent = partial.parent->instanceType()->description();
    }
    KVTx_SRLProfilingStorage::sharedInstance().storeServiceInitializationEvent(
        std::make_shared<const KVTx_SRLPServiceInitializationEvent>(
            apiDescription, std::move(implDescription), partial.startNs, duration,
            partial.callingThread, std::move(parent)));
  } else if (lifetime == 1) {
    KVTx_SRLProfilingStorage::sharedInstance()
        .storeServiceInitializationNewInstanceEventWithAPIDescription(apiDescription,
                                                                      implDescription, duration);
  } else {
    static std::once_flag reported;
    std::call_once(reported, [] {
      SRL_REPORT("Unknown lifetime of implementation in SRLProfilingMeasurement.");
    });
  }
}
