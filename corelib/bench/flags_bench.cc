// Flag reads on their fast paths against the plain atomic load they should cost, in one run:
// bool and int flags (a word with an init byte), a 64-bit flag (an atomic word), and a string
// flag whose value may be read without the lock, against a string copied under a mutex.

#include "corelib/flags/flag.h"

#include <catch2/catch.hpp>

#include <atomic>
#include <mutex>
#include <string>

KVTX_FLAG(bool, bench_bool, true, "");
KVTX_FLAG(int, bench_int, 7, "");
KVTX_FLAG(uint64_t, bench_u64, 9, "");
KVTX_FLAG(std::string, bench_string, "a value of a typical length", "");

namespace {

constexpr int kReads = 1000;  // reads per measured call

// Keeps the compiler from hoisting a read out of its loop, in every loop alike.
inline void Barrier() {
  __asm__ __volatile__("" ::: "memory");
}

std::atomic<int> plain_word{7};
std::mutex string_mutex;
const std::string guarded_string = "a value of a typical length";

TEST_CASE("flag reads") {
  // First reads initialise the flags; the string is then read once under the lock, after
  // which readers copy it without the lock.
  (void)FLAGS_bench_bool.Get();
  (void)FLAGS_bench_int.Get();
  (void)FLAGS_bench_u64.Get();
  (void)FLAGS_bench_string.Get();

  BENCHMARK("atomic int load (reference)") {
    long sum = 0;
    for (int i = 0; i < kReads; ++i) {
      sum += plain_word.load(std::memory_order_acquire);
      Barrier();
    }
    return sum;
  };
  BENCHMARK("bool flag") {
    long sum = 0;
    for (int i = 0; i < kReads; ++i) {
      sum += FLAGS_bench_bool.Get();
      Barrier();
    }
    return sum;
  };
  BENCHMARK("int flag") {
    long sum = 0;
    for (int i = 0; i < kReads; ++i) {
      sum += FLAGS_bench_int.Get();
      Barrier();
    }
    return sum;
  };
  BENCHMARK("uint64 flag") {
    uint64_t sum = 0;
    for (int i = 0; i < kReads; ++i) {
      sum += FLAGS_bench_u64.Get();
      Barrier();
    }
    return sum;
  };
  BENCHMARK("string copied under a mutex (reference)") {
    size_t sum = 0;
    for (int i = 0; i < kReads; ++i) {
      std::lock_guard<std::mutex> lock(string_mutex);
      sum += std::string(guarded_string).size();
    }
    return sum;
  };
  BENCHMARK("string flag") {
    size_t sum = 0;
    for (int i = 0; i < kReads; ++i) {
      sum += FLAGS_bench_string.Get().size();
      Barrier();
    }
    return sum;
  };
}

}  // namespace
