#pragma once

// One row of the kit's benchmark summary: a comparison of our code (the candidate) with a
// baseline measured in the same run, against the goal its issue set. Absolute times vary
// between machines; the ratio of two things timed in one run, in alternating rounds, is what
// a row reports.
//
// Two kinds of goal, and rows without one:
//   Goal::Faster(3.0)   the candidate runs at least 3x the baseline's speed (baseline time /
//                       candidate time >= 3; Faster(0.5) reads "at least half as fast").
//   Goal::Within(1.5)   the candidate takes at most 1.5x the baseline's time (candidate time /
//                       baseline time <= 1.5).
//   Goal::Information() no goal: the candidate's time over the baseline's, shown beside the
//                       goals (a floor or a reference point) and never counted as met or missed.
// The measured ratio is printed in the goal's own terms, so "measured 2.1, goal >= 3" and
// "measured 1.2, goal <= 1.5" read directly.
//
// Rows are appended, one JSON object per line, to the file named by KVT_BENCH_RESULTS (`make
// bench` sets it and prints the table at the end); without it they go to standard output only.
// Benchmarks report; they never fail the run because a goal is missed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvt::bench {

struct Goal {
  enum class Kind { kFaster, kWithin, kInformation };
  Kind kind;
  double ratio;

  static Goal Faster(double speedup) { return {Kind::kFaster, speedup}; }
  static Goal Within(double slowdown) { return {Kind::kWithin, slowdown}; }
  static Goal Information() { return {Kind::kInformation, 0}; }
};

// Seconds per call of `run`: calls it for at least `min_seconds` (and three times) and divides.
template <typename F>
double SecondsPerRun(F&& run, double min_seconds = 0.05) {
  using Clock = std::chrono::steady_clock;
  int runs = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    run();
    ++runs;
    now = Clock::now();
  } while (std::chrono::duration<double>(now - start).count() < min_seconds || runs < 3);
  return std::chrono::duration<double>(now - start).count() / runs;
}

// Records a row from two times measured by the caller (same run, same work per call), or two
// counts (draws, bytes) where a row's goal is a count; a candidate of 0 is within any bound.
// Returns the ratio in the goal's terms.
double Record(std::string_view comparison, std::string_view baseline, Goal goal,
              double candidate_seconds, double baseline_seconds);

// Times `candidate` and `baseline` in alternating rounds, keeps the best round of each (a busy
// moment of the machine then falls on neither), records the row and returns the ratio.
template <typename C, typename B>
double Compare(std::string_view comparison, std::string_view baseline, Goal goal, C&& candidate,
               B&& baseline_run, int rounds = 7) {
  double best_candidate = 1e300, best_baseline = 1e300;
  for (int round = 0; round < rounds; ++round) {
    const double c = SecondsPerRun(candidate);
    const double b = SecondsPerRun(baseline_run);
    if (c < best_candidate) best_candidate = c;
    if (b < best_baseline) best_baseline = b;
  }
  return Record(comparison, baseline, goal, best_candidate, best_baseline);
}

// Pins the calling thread, and so every thread it starts afterwards, to the first core it may
// run on, as `taskset -c` would. For rows that compare one thread's work with another's on the
// software rasteriser: left free, its worker threads shade fragments on whatever cores are idle,
// and how they spread then moves the ratio more than the code does.
void PinToOneCore();

// How far past a page boundary a memcpy baseline's destination lies against its source decides
// its speed on some hosts: on this one, a destination 8 to 24 bytes further into its 4 KiB page
// than the source copies some fifteen times slower, so that a baseline whose buffers fall there
// by chance (a few tiles of many, or none, as allocations go) reads up to twice as slow. The
// destination of a baseline's copy of `source`: in `buffer`, which must be kPageBytes longer than
// the copy, at the source's own offset in a page, where memcpy runs at its full speed.
inline constexpr size_t kPageBytes = 4096;
inline char* AtSourcePageOffset(const void* source, char* buffer) {
  const size_t from = reinterpret_cast<uintptr_t>(source) % kPageBytes;
  const size_t to = reinterpret_cast<uintptr_t>(buffer) % kPageBytes;
  return buffer + (from + kPageBytes - to) % kPageBytes;
}

// Keeps the compiler from dropping a computation whose result is otherwise unused.
template <typename T>
inline void DoNotOptimize(const T& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

}  // namespace kvt::bench
