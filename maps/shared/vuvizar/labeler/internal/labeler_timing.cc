/*
 * Measures phases of work against a supplied clock. A ScopedTimer reads the clock when built and
 * again when destroyed, and adds the difference to the duration it points at, so successive scopes
 * on one phase accumulate. The AddTo overloads then fold those sums into another timing or into
 * the metrics record and leave the source as it was.
 */
#include "maps/shared/vuvizar/labeler/internal/labeler_timing.h"

#include "corelib/log/check.h"
#include "schemas/vuvizar/labeler/labeling_pass_metrics.schema.h"
#include "util/time/clock.h"

namespace vuvizar::labeler {

LabelerTiming::ScopedTimer::ScopedTimer(util::Clock* clock, KVTx_corex::Duration* member)
    : clock_(clock), member_(member), start_(clock->TimeNow()) {}

// The member changes only here: a total read while the timer is alive lacks the running span.
LabelerTiming::ScopedTimer::~ScopedTimer() {
  *member_ += clock_->TimeNow() - start_;
}

LabelerTiming::LabelerTiming(util::Clock* clock) : clock_(clock) {
  CHECK(clock != nullptr) << "clock";
}

void LabelerTiming::AddTo(LabelerTiming& other) const {
  other.pass_time += pass_time;
  other.preprocess_time += preprocess_time;
  other.dedupe_time += dedupe_time;
  other.prep_time += prep_time;
  other.split_time += split_time;
  other.annotations_time += annotations_time;
  other.placement_time += placement_time;
}

void LabelerTiming::AddTo(LabelingPassTimingMetrics& m) const {
  using KVTx_corex::ToInt64Nanoseconds;
  // Reads the old value first, so 5 ns already present plus 1 microsecond gives 1005.
  m.set_pass_time_ns(m.pass_time_ns() + ToInt64Nanoseconds(pass_time));
  m.set_preprocess_time_ns(m.preprocess_time_ns() + ToInt64Nanoseconds(preprocess_time));
  m.set_dedupe_time_ns(m.dedupe_time_ns() + ToInt64Nanoseconds(dedupe_time));
  m.set_prep_time_ns(m.prep_time_ns() + ToInt64Nanoseconds(prep_time));
  m.set_split_time_ns(m.split_time_ns() + ToInt64Nanoseconds(split_time));
  m.set_annotations_time_ns(m.annotations_time_ns() + ToInt64Nanoseconds(annotations_time));
  m.set_placement_time_ns(m.placement_time_ns() + ToInt64Nanoseconds(placement_time));
}

}  // namespace vuvizar::labeler
