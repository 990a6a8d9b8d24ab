/*
 * Tests the registry from a single request up to concurrent use. Most cases build their own
 * sampler, so their records and limits stay apart from the global one, and feed records through
 * the Record functions to compare the counters with values worked out by hand. The settings are
 * global, so they are changed in a child process, whose exit code names the failed check and whose
 * error output holds the log lines.
 */
#include "corelib/container/internal/hashtablez_registry.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace KVTx_corex::container_internal {
namespace {

TEST_CASE("without the sample-everything hook nothing is sampled") {
  // Both counters start at ordinary values, so the checks below can only pass if SampleSlow
  // overwrites them.
  SamplingState state{5, 7};
  CHECK(SampleSlow(state, 16, 8, 8, 1) == nullptr);
  CHECK(state.next_sample == std::numeric_limits<int64_t>::max());
  CHECK(state.sample_stride == std::numeric_limits<int64_t>::max());
}

TEST_CASE("registrations beyond the maximum are dropped and counted") {
  HashtablezSampler sampler;
  sampler.SetMaxSamples(2);
  std::vector<HashtablezInfo*> infos;
  for (int i = 0; i != 5; ++i) infos.push_back(sampler.Register(int64_t{i}, 16, 8, 8, 0));
  // The estimate before each increment is compared: 0, 1 and 2 do not exceed 2.
  CHECK(infos[0] != nullptr);
  CHECK(infos[1] != nullptr);
  CHECK(infos[2] != nullptr);
  CHECK(infos[3] == nullptr);
  CHECK(infos[4] == nullptr);
  CHECK(sampler.dropped_samples() == 2);
  // Five requests less the two dropped leave three.
  CHECK(sampler.size_estimate() == 3);

  int live = 0;
  // Iterate returns the number of dropped samples, here 2, while the callback runs once for each
  // of the 3 live records.
  CHECK(sampler.Iterate([&live](const HashtablezInfo&) { ++live; }) == 2);
  CHECK(live == 3);
  sampler.Unregister(infos[1]);
  live = 0;
  sampler.Iterate([&live](const HashtablezInfo&) { ++live; });
  CHECK(live == 2);
}

TEST_CASE("a released record is reused and reinitialised") {
  HashtablezSampler sampler;
  HashtablezInfo* info = sampler.Register(int64_t{3}, 24, 8, 16, 1);
  REQUIRE(info != nullptr);
  CHECK(info->weight == 3);
  CHECK(info->inline_element_size == 24);
  CHECK(info->value_size == 16);
  CHECK(info->soo_capacity == 1);
  CHECK(info->depth > 0);

  // Distances 17 and 3 are 2 and 0 whole groups of eight, so both the maximum and the total are 2.
  // The hashes share only bit 1, which gives AND 0010, OR 1110 and XOR 1100.
  RecordInsertSlow(info, 0b1010, 17);
  RecordInsertSlow(info, 0b0110, 3);
  CHECK(info->size == 2);
  CHECK(info->hashes_bitwise_and == 0b0010);
  CHECK(info->hashes_bitwise_or == 0b1110);
  CHECK(info->hashes_bitwise_xor == 0b1100);
  CHECK(info->max_probe_length == 2);
  CHECK(info->total_probe_length == 2);
  RecordEraseSlow(info);
  CHECK(info->size == 1);
  CHECK(info->num_erases == 1);
  RecordRehashSlow(info, 80);
  CHECK(info->total_probe_length == 10);
  CHECK(info->num_erases == 0);
  CHECK(info->num_rehashes == 1);
  RecordReservationSlow(info, 100);
  // A smaller reservation after a larger one must not lower the maximum.
  RecordReservationSlow(info, 50);
  CHECK(info->max_reserve == 100);
  RecordClearedReservationSlow(info);
  CHECK(info->max_reserve == 0);
  RecordStorageChangedSlow(info, 0, 16);
  CHECK(info->capacity == 16);
  CHECK(info->total_probe_length == 0);

  int disposed = 0;
  // The callback lambda captures nothing, so it reaches the local counter through this static
  // pointer.
  static int* disposed_counter;
  disposed_counter = &disposed;
  sampler.SetDisposeCallback([](const HashtablezInfo&) { ++*disposed_counter; });
  sampler.Unregister(info);
  CHECK(disposed == 1);
  HashtablezInfo* reused = sampler.Register(int64_t{9}, 8, 4, 4, 0);
  // The same address comes back, so the checks that follow show that the values left by the first
  // use are gone.
  CHECK(reused == info);
  CHECK(reused->dead == nullptr);
  CHECK(reused->weight == 9);
  CHECK(reused->size == 0);
  CHECK(reused->hashes_bitwise_and == ~size_t{0});
  CHECK(reused->hashes_bitwise_or == 0);
}

TEST_CASE("invalid settings are logged and leave the last valid value") {
  const auto child = kvt_testing::RunInChild([] {
    static int notified = 0;
    // Five calls below notify: the rates 0, -5 and 77, the maximum 0, and the switch to false. The
    // two internal setters add nothing.
    SetHashtablezConfigListener([] { ++notified; });
    if (GetHashtablezSampleParameter() != 1024) _exit(3);
    SetHashtablezSampleParameter(0);
    SetHashtablezSampleParameter(-5);
    if (GetHashtablezSampleParameter() != 1024) _exit(4);
    SetHashtablezSampleParameter(77);
    if (GetHashtablezSampleParameter() != 77) _exit(5);
    SetHashtablezMaxSamples(0);
    if (GetHashtablezMaxSamples() != (size_t{1} << 20)) _exit(6);
    SetHashtablezMaxSamplesInternal(10);
    if (GetHashtablezMaxSamples() != 10) _exit(7);
    if (!IsHashtablezEnabled()) _exit(8);
    SetHashtablezEnabled(false);
    if (IsHashtablezEnabled()) _exit(9);
    SetHashtablezEnabledInternal(true);
    // Every public setter notified, also after a rejected value; internal ones never.
    if (notified != 5) _exit(10);
  });
  CHECK(child.exit_code == 0);
  CHECK(child.err.find("[hashtablez_sampler : 298] RAW: Invalid hashtablez sample rate: 0") !=
        std::string::npos);
  CHECK(child.err.find("Invalid hashtablez sample rate: -5") != std::string::npos);
  CHECK(child.err.find("[hashtablez_sampler : 315] RAW: Invalid hashtablez max samples: 0") !=
        std::string::npos);
}

TEST_CASE("records are registered, updated, walked and released from many threads") {
  HashtablezSampler sampler;
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t != 4; ++t) {
    threads.emplace_back([&sampler, t] {
      // Each worker holds one record at a time, so at most four are live and the sample limit is
      // never the reason for a null.
      for (int i = 0; i != 500; ++i) {
        HashtablezInfo* info = sampler.Register(int64_t{t}, 16, 8, 8, 0);
        CHECK(info != nullptr);
        if (info == nullptr) continue;
        RecordInsertSlow(info, static_cast<size_t>(i), 8);
        sampler.Unregister(info);
      }
    });
  }
  // Walks the records while the workers register and release them; a visited record must never be
  // one already on the released list.
  std::thread reader([&] {
    while (!done.load()) {
      sampler.Iterate([](const HashtablezInfo& info) { CHECK(info.dead == nullptr); });
    }
  });
  for (std::thread& thread : threads) thread.join();
  // Set only after the workers have joined, so the walks can overlap their whole run; without it
  // the reader would never finish.
  done = true;
  reader.join();
  CHECK(sampler.size_estimate() == 0);
}

}  // namespace
}  // namespace KVTx_corex::container_internal
