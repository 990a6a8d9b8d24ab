/*
 * Keeps statistics records for sampled hash tables, together with the process-wide settings around
 * them. A request enters through SampleSlow, which asks the sample-everything hook and either
 * registers a record in the global sampler or returns null and pushes the caller's countdown out
 * of reach. The Record functions then update that record with relaxed atomics, so a concurrent
 * reader sees each counter whole but not necessarily a consistent set of them. Public setters
 * store through their internal twin first and then call the listener, which therefore reads the
 * new value.
 */
#include "corelib/container/internal/hashtablez_registry.h"

#include "corelib/base/raw_logging.h"
#include "corelib/debugging/stacktrace.h"

#include <algorithm>
#include <limits>

extern "C" KVTX_ATTRIBUTE_WEAK bool KVTx_CorexContainerInternalSampleEverything() {
  return false;
}

namespace KVTx_corex {
namespace container_internal {
namespace {

// Probe lengths are counted in groups of this many slots.
constexpr size_t kProbeGroupWidth = 8;

// Printed in the prefix of the log messages below; the registry's test matches that text.
constexpr char kSourceFile[] = "hashtablez_sampler";

std::atomic<bool> g_hashtablez_enabled{true};
std::atomic<int32_t> g_hashtablez_sample_parameter{1 << 10};
std::atomic<HashtablezConfigListener> g_hashtablez_config_listener{nullptr};

// Whether every request is sampled, asked of the hook once.
enum class SampleEverything : int { kUndecided, kNever, kAlways };
std::atomic<SampleEverything> g_sample_everything{SampleEverything::kUndecided};

void TriggerConfigListener() {
  // The pointer is loaded once and called from the local copy, so a listener cleared by another
  // thread in the meantime cannot turn this into a null call.
  if (HashtablezConfigListener listener =
          g_hashtablez_config_listener.load(std::memory_order_acquire)) {
    listener();
  }
}

// Folds v into an atomic with an operation, without ordering.
template <typename Op>
void AtomicFold(std::atomic<size_t>& target, size_t v, Op op) {
  // A failed exchange reloads current with the value another thread wrote, so op is applied again
  // to fresh data and no update is lost. The weak form may also fail without a change, which costs
  // only another turn.
  size_t current = target.load(std::memory_order_relaxed);
  while (!target.compare_exchange_weak(current, op(current, v), std::memory_order_relaxed)) {
  }
}

}  // namespace

// Records are reused, so each statistic has to be reset here or it would carry over from the
// previous table. The list links next and dead are left alone.
void HashtablezInfo::PrepareForSampling(int64_t stride, size_t inline_element_size_value,
                                        size_t key_size_value, size_t value_size_value,
                                        uint16_t soo_capacity_value) {
  capacity.store(0, std::memory_order_relaxed);
  size.store(0, std::memory_order_relaxed);
  num_erases.store(0, std::memory_order_relaxed);
  num_rehashes.store(0, std::memory_order_relaxed);
  max_probe_length.store(0, std::memory_order_relaxed);
  total_probe_length.store(0, std::memory_order_relaxed);
  hashes_bitwise_or.store(0, std::memory_order_relaxed);
  // All ones is the neutral start for AND: the first recorded hash then replaces it unchanged.
  // Starting from 0 would hold the result at 0 forever.
  hashes_bitwise_and.store(~size_t{0}, std::memory_order_relaxed);
  hashes_bitwise_xor.store(0, std::memory_order_relaxed);
  max_reserve.store(0, std::memory_order_relaxed);

  create_time = Now();
  weight = stride;
  // Captures the stack of the thread that registers the table. Only the first depth entries belong
  // to this sample, as the rest of the array is not cleared here.
  depth = GetStackTrace(stack, kMaxStackDepth, 0);
  soo_capacity = soo_capacity_value;
  inline_element_size = inline_element_size_value;
  key_size = key_size_value;
  value_size = value_size_value;
}

HashtablezSampler& GlobalHashtablezSampler() {
  // Built on first use and never destroyed: sampled tables may outlive static destruction.
  static HashtablezSampler* const sampler = new HashtablezSampler();
  return *sampler;
}

HashtablezInfo* SampleSlow(SamplingState& next_sample, size_t inline_element_size, size_t key_size,
                           size_t value_size, uint16_t soo_capacity) {
  SampleEverything state = g_sample_everything.load(std::memory_order_acquire);
  // Threads that get here together may each call the hook, so it has to give the same answer every
  // time. Once a decision is stored, later requests skip the call.
  if (state == SampleEverything::kUndecided) {
    state = KVTx_CorexContainerInternalSampleEverything() ? SampleEverything::kAlways
                                                          : SampleEverything::kNever;
    g_sample_everything.store(state, std::memory_order_release);
  }
  if (state == SampleEverything::kAlways) {
    // The record gets the stride in force before this call as its weight, and the state is left at
    // 1. A state of {5, 7} thus registers with weight 7, and the next request from it with weight
    // 1.
    const int64_t old_stride = std::exchange(next_sample.sample_stride, 1);
    next_sample.next_sample = 1;
    return GlobalHashtablezSampler().Register(old_stride, inline_element_size, key_size, value_size,
                                              soo_capacity);
  }
  // No rate-based sampling: never ask again.
  next_sample.next_sample = std::numeric_limits<int64_t>::max();
  next_sample.sample_stride = std::numeric_limits<int64_t>::max();
  return nullptr;
}

void UnsampleSlow(HashtablezInfo* info) {
  GlobalHashtablezSampler().Unregister(info);
}

void RecordRehashSlow(HashtablezInfo* info, size_t total_probe_length) {
  // The caller passes the total in slots: 80 becomes 10 groups. The value replaces the old sum,
  // because a rehash places the elements anew, and size stays as it is.
  info->total_probe_length.store(total_probe_length / kProbeGroupWidth, std::memory_order_relaxed);
  info->num_erases.store(0, std::memory_order_relaxed);
  info->num_rehashes.fetch_add(1, std::memory_order_relaxed);
}

void RecordReservationSlow(HashtablezInfo* info, size_t target_capacity) {
  AtomicFold(info->max_reserve, target_capacity, [](size_t a, size_t b) { return std::max(a, b); });
}

void RecordClearedReservationSlow(HashtablezInfo* info) {
  info->max_reserve.store(0, std::memory_order_relaxed);
}

void RecordStorageChangedSlow(HashtablezInfo* info, size_t size, size_t capacity) {
  // These are absolute values, unlike the steps of one made by insert and erase.
  info->size.store(size, std::memory_order_relaxed);
  info->capacity.store(capacity, std::memory_order_relaxed);
  if (size == 0) {
    // Clearing a table resets the probe statistics.
    info->total_probe_length.store(0, std::memory_order_relaxed);
    info->num_erases.store(0, std::memory_order_relaxed);
  }
}

void RecordInsertSlow(HashtablezInfo* info, size_t hash, size_t distance_from_desired) {
  // Probes move a group at a time, so the distance is counted in groups.
  const size_t probe_length = distance_from_desired / kProbeGroupWidth;
  // Together the folds show poorly spread hashes: a bit still set in the AND was set in every
  // recorded hash, and a bit still clear in the OR was set in none.
  info->hashes_bitwise_and.fetch_and(hash, std::memory_order_relaxed);
  info->hashes_bitwise_or.fetch_or(hash, std::memory_order_relaxed);
  info->hashes_bitwise_xor.fetch_xor(hash, std::memory_order_relaxed);
  AtomicFold(info->max_probe_length, probe_length,
             [](size_t a, size_t b) { return std::max(a, b); });
  info->total_probe_length.fetch_add(probe_length, std::memory_order_relaxed);
  info->size.fetch_add(1, std::memory_order_relaxed);
}

void RecordEraseSlow(HashtablezInfo* info) {
  // The count is unsigned and would wrap below zero, so each erase must match an element already
  // counted by an insert or a stored size.
  info->size.fetch_sub(1, std::memory_order_relaxed);
  info->num_erases.fetch_add(1, std::memory_order_relaxed);
}

bool IsHashtablezEnabled() {
  return g_hashtablez_enabled.load(std::memory_order_acquire);
}

void SetHashtablezEnabled(bool enabled) {
  SetHashtablezEnabledInternal(enabled);
  TriggerConfigListener();
}

void SetHashtablezEnabledInternal(bool enabled) {
  g_hashtablez_enabled.store(enabled, std::memory_order_release);
}

int32_t GetHashtablezSampleParameter() {
  return g_hashtablez_sample_parameter.load(std::memory_order_acquire);
}

void SetHashtablezSampleParameter(int32_t rate) {
  SetHashtablezSampleParameterInternal(rate);
  TriggerConfigListener();
}

void SetHashtablezSampleParameterInternal(int32_t rate) {
  // A rate of zero or less is logged and the stored rate stays in force.
  if (rate > 0) {
    g_hashtablez_sample_parameter.store(rate, std::memory_order_release);
  } else {
    raw_log_internal::RawLog(LogSeverity::kError, kSourceFile, 298,
                             "Invalid hashtablez sample rate: %lld", static_cast<long long>(rate));
  }
}

size_t GetHashtablezMaxSamples() {
  return GlobalHashtablezSampler().GetMaxSamples();
}

void SetHashtablezMaxSamples(size_t max) {
  SetHashtablezMaxSamplesInternal(max);
  TriggerConfigListener();
}

void SetHashtablezMaxSamplesInternal(size_t max) {
  // The parameter is unsigned, so 0 is the only value to reject. Setting a valid limit creates the
  // global sampler if nothing has used it yet.
  if (max > 0) {
    GlobalHashtablezSampler().SetMaxSamples(max);
  } else {
    raw_log_internal::RawLog(LogSeverity::kError, kSourceFile, 315,
                             "Invalid hashtablez max samples: 0");
  }
}

void SetHashtablezConfigListener(HashtablezConfigListener listener) {
  g_hashtablez_config_listener.store(listener, std::memory_order_release);
}

void TestOnlyRefreshSamplingStateForCurrentThread() {}

}  // namespace container_internal
}  // namespace KVTx_corex
