#pragma once

// vuvizar::labeler::LabelerTiming: the phase times of one labeling pass. Candidate preparation
// returns one, the pass accumulates them and reports them as the pass metrics (int64
// nanoseconds). Times are read from the clock it is given, so tests use a simulated clock.
//
//   member              metrics field   phase
//   pass                1               pass creation, readiness checks, placement stage
//   preprocess          2               pass creation and candidate preprocessing
//   dedupe              3               de-duplication
//   prep                4               style, drape and measurement requests
//   split               7               splitting of multiple representations
//   annotations         5               annotations
//   placement           6               the placement stage
//
// Labeling thread only; the clock must outlive the timing (a null clock is a fatal error).

#include "corelib/time/time.h"

namespace util {
class Clock;
}  // namespace util

namespace vuvizar::labeler {

class LabelingPassTimingMetrics;

class LabelerTiming {
 public:
  // Adds the time between its construction and its destruction to one member.
  class ScopedTimer {
   public:
    ScopedTimer(util::Clock* clock, KVTx_corex::Duration* member);
    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ~ScopedTimer();

   private:
    util::Clock* clock_;
    KVTx_corex::Duration* member_;
    KVTx_corex::Time start_;
  };

  explicit LabelerTiming(util::Clock* clock);

  util::Clock* clock() const { return clock_; }

  // Each member added to the same member of `other`.
  void AddTo(LabelerTiming& other) const;
  // Each member in whole nanoseconds added to its metrics field (which becomes present).
  void AddTo(LabelingPassTimingMetrics& metrics) const;

  KVTx_corex::Duration pass_time;
  KVTx_corex::Duration preprocess_time;
  KVTx_corex::Duration dedupe_time;
  KVTx_corex::Duration prep_time;
  KVTx_corex::Duration split_time;
  KVTx_corex::Duration annotations_time;
  KVTx_corex::Duration placement_time;

 private:
  util::Clock* clock_;
};

}  // namespace vuvizar::labeler
