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

  // Stages that follow one another, timed with one reading of the clock between each two (a
  // stage ends where the next begins): the per-candidate stages run thousands of times a pass,
  // and a reading of the raw clock costs as much as a small stage.
  class StageTimer {
   public:
    explicit StageTimer(Clock clock = &RawUptimeNs) : clock_(clock), last_(clock()) {}
    // Adds the time since the previous stage ended (or the timer began) to `accumulator`.
    void EndStage(uint64_t* accumulator) {
      const uint64_t now = clock_();
      *accumulator += now - last_;
      last_ = now;
    }

   private:
    Clock clock_;
    uint64_t last_;
  };
};

}  // namespace kvtcore::vector
