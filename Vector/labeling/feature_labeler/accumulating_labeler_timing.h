#pragma once

// kvtcore::vector::AccumulatingLabelerTiming::ScopedTimer: adds the raw uptime spent in its
// scope to one of a LabelerTiming's sums. The raw clock is not slewed by time adjustments, so
// a pass is never measured as negative or stretched. Tests give a clock of their own.
//
// Thread safety: a timer belongs to the scope that made it; its accumulator must outlive it.

#include <cstdint>

namespace kvtcore::vector {

class AccumulatingLabelerTiming {
 public:
  using Clock = uint64_t (*)();

  // Nanoseconds of raw monotonic uptime.
  static uint64_t RawUptimeNs();

  class ScopedTimer {
   public:
    explicit ScopedTimer(uint64_t* accumulator, Clock clock = &RawUptimeNs)
        : accumulator_(accumulator), clock_(clock), start_(clock()) {}
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer() { *accumulator_ += clock_() - start_; }

   private:
    uint64_t* accumulator_;
    Clock clock_;
    uint64_t start_;
  };
};

}  // namespace kvtcore::vector
