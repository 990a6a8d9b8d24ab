#pragma once

// The process-wide registry of hash-table statistics records and its run-time settings. The
// tables themselves only ever make the forced request of hashtablez_sampler.h, answered with
// an empty handle; the registry, its records and its settings serve diagnostic readers and
// whatever code decides to sample through SampleSlow. The rate and the enabled flag are
// stored and reported but steer nothing: without the sample-everything hook nothing is
// sampled.

#include "corelib/container/internal/sample_recorder.h"
#include "corelib/synchronization/mutex.h"
#include "corelib/time/time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace KVTx_corex {
namespace container_internal {

// The statistics of one sampled table.
struct HashtablezInfo {
  static constexpr int kMaxStackDepth = 64;

  HashtablezInfo() = default;
  HashtablezInfo(const HashtablezInfo&) = delete;
  HashtablezInfo& operator=(const HashtablezInfo&) = delete;

  // (Re)initialises the record for a new sample of a table type.
  void PrepareForSampling(int64_t stride, size_t inline_element_size_value, size_t key_size_value,
                          size_t value_size_value, uint16_t soo_capacity_value);

  // Held while the record is (re)initialised or moved between lists.
  Mutex init_mu;
  // Link in the list of all records.
  HashtablezInfo* next = nullptr;
  // Link in the list of released records; null while the record is live.
  HashtablezInfo* dead = nullptr;
  // The sampling stride that led to this sample.
  int64_t weight = 0;

  std::atomic<size_t> capacity{0};
  std::atomic<size_t> size{0};
  // Erasures since the last rehash or clear.
  std::atomic<size_t> num_erases{0};
  std::atomic<size_t> num_rehashes{0};
  // Probe lengths in groups of eight slots.
  std::atomic<size_t> max_probe_length{0};
  std::atomic<size_t> total_probe_length{0};
  std::atomic<size_t> hashes_bitwise_or{0};
  std::atomic<size_t> hashes_bitwise_and{~size_t{0}};
  std::atomic<size_t> hashes_bitwise_xor{0};
  // The largest capacity asked for by reserve.
  std::atomic<size_t> max_reserve{0};

  Time create_time;
  int32_t depth = 0;
  uint16_t soo_capacity = 0;
  void* stack[kMaxStackDepth] = {};
  size_t inline_element_size = 0;
  size_t key_size = 0;
  size_t value_size = 0;
};

using HashtablezSampler = profiling_internal::SampleRecorder<HashtablezInfo>;

// The process's registry.
HashtablezSampler& GlobalHashtablezSampler();

// A caller's sampling countdown.
struct SamplingState {
  int64_t next_sample = 0;
  int64_t sample_stride = 0;
};

// A record for a table of the given type, or null. Without the sample-everything hook the
// answer is always null and both counters become the largest value.
HashtablezInfo* SampleSlow(SamplingState& next_sample, size_t inline_element_size, size_t key_size,
                           size_t value_size, uint16_t soo_capacity);
// Releases a record.
void UnsampleSlow(HashtablezInfo* info);

// Record updates, as a sampled table would report them.
void RecordRehashSlow(HashtablezInfo* info, size_t total_probe_length);
void RecordReservationSlow(HashtablezInfo* info, size_t target_capacity);
void RecordClearedReservationSlow(HashtablezInfo* info);
void RecordStorageChangedSlow(HashtablezInfo* info, size_t size, size_t capacity);
void RecordInsertSlow(HashtablezInfo* info, size_t hash, size_t distance_from_desired);
void RecordEraseSlow(HashtablezInfo* info);

// Settings. The public setters call the configuration listener afterwards (also after a
// rejected value); the internal ones never do.
bool IsHashtablezEnabled();
void SetHashtablezEnabled(bool enabled);
void SetHashtablezEnabledInternal(bool enabled);
int32_t GetHashtablezSampleParameter();
void SetHashtablezSampleParameter(int32_t rate);
void SetHashtablezSampleParameterInternal(int32_t rate);
size_t GetHashtablezMaxSamples();
void SetHashtablezMaxSamples(size_t max);
void SetHashtablezMaxSamplesInternal(size_t max);

using HashtablezConfigListener = void (*)();
void SetHashtablezConfigListener(HashtablezConfigListener listener);

// Does nothing: there is no per-thread sampling state to refresh.
void TestOnlyRefreshSamplingStateForCurrentThread();

}  // namespace container_internal
}  // namespace KVTx_corex

// Replaceable by a strong definition in the program: true makes every sampling request
// register a record. The library's weak definition returns false.
extern "C" bool KVTx_CorexContainerInternalSampleEverything();
