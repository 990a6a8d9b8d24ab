/*
 * Collects duration samples into running statistics and keeps the measurements of a monitor in a
 * vector, where a position serves as the id, beside a map from name to id. A handle stores the
 * monitor pointer and an id and looks its data up on each use, so the monitor must outlive its
 * handles. Timed samples read the monitor's clock at both ends, and EndSample passes the
 * difference to AddSample, where the statistics are updated.
 */
#include "vizeduv/core/monitor/monitor.h"

#include "vizeduv/core/monitor/profiling_clock.h"

#include <cmath>
#include <utility>

namespace KVTx_imp {

using KVTx_corex::Duration;
using KVTx_corex::ZeroDuration;

// ----- DurationMeasurementData -------------------------------------------------------------

DurationMeasurementData::DurationMeasurementData(Monitor* monitor, std::string name)
    : monitor_(monitor), name_(std::move(name)) {}

// Reads the clock through the monitor each time, so existing measurements follow a SetClock. Swap
// clocks only while no sample runs, or a start and an end would come from different time scales.
KVTx_corex::Time DurationMeasurementData::Now() const {
  return monitor_->clock()->TimeNow();
}

void DurationMeasurementData::Reset() {
  in_progress_ = false;
  sample_start_ = Now();
  sample_end_ = sample_start_;
  sample_count_ = 0;
  // These zeros are placeholders, not real extremes: with the count at 0, the next AddSample
  // overwrites them.
  total_ = minimum_ = maximum_ = last_sample_ = ZeroDuration();
  average_ms_ = 0;
  smoothing_factor_ = kSmoothingFactor;
  cancelled_sample_count_ = 0;
  if (histogram_.has_value()) histogram_->Reset();
}

void DurationMeasurementData::BeginSample() {
  if (in_progress_) return;
  sample_start_ = Now();
  in_progress_ = true;
}

void DurationMeasurementData::EndSample() {
  if (!in_progress_) return;
  // Must be cleared before AddSample, which ignores its input while a sample is in progress.
  in_progress_ = false;
  sample_end_ = Now();
  AddSample(sample_end_ - sample_start_);
}

void DurationMeasurementData::CancelSample() {
  in_progress_ = false;
  sample_end_ = sample_start_;
  ++cancelled_sample_count_;
}

void DurationMeasurementData::DiscardSample() {
  in_progress_ = false;
  sample_end_ = sample_start_;
}

void DurationMeasurementData::AddSample(Duration d) {
  if (in_progress_) return;
  last_sample_ = d;
  ++sample_count_;
  const double d_ms = KVTx_corex::ToDoubleMilliseconds(d);
  // The first sample after construction or a reset seeds the extremes and the average, so the
  // initial zeros do not pull them down.
  if (sample_count_ == 1) {
    total_ = minimum_ = maximum_ = d;
    average_ms_ = d_ms;
    smoothing_factor_ = kSmoothingFactor;
  } else {
    total_ += d;
    if (d < minimum_) minimum_ = d;
    if (d > maximum_) maximum_ = d;
    // With an average of 3 ms and a new sample of 1 ms this gives about 0.9 * 3 + 0.1 * 1 = 2.8
    // ms. The fused step rounds once for the multiply and add.
    average_ms_ = std::fma(smoothing_factor_, average_ms_, (1 - smoothing_factor_) * d_ms);
  }
  // The histogram takes whole milliseconds, so 5.2 ms counts as 5, while the average keeps the
  // fraction.
  if (histogram_.has_value()) histogram_->Add(KVTx_corex::ToInt64Milliseconds(d));
}

// ----- Monitor -----------------------------------------------------------------------------

Monitor::Monitor() : clock_(std::make_unique<ProfilingClock>()), start_time_(clock_->TimeNow()) {}

Monitor::~Monitor() = default;

TypedId Monitor::GetMeasurementId(KVTx_corex::string_view name) const {
  auto it = name_index_.find(std::string(name));
  return it == name_index_.end() ? -1 : it->second;
}

TypedId Monitor::AddMeasurement(std::unique_ptr<MeasurementData> measurement) {
  const auto id = static_cast<TypedId>(measurements_.size());
  // The name is read before the move below empties the pointer. An earlier measurement of the same
  // name stays in the vector and is still reached by its old id.
  name_index_[std::string(measurement->GetName())] = id;
  measurements_.push_back(std::move(measurement));
  return id;
}

MeasurementData* Monitor::GetMeasurementData(TypedId id) const {
  if (id < 0 || static_cast<size_t>(id) >= measurements_.size()) return nullptr;
  return measurements_[static_cast<size_t>(id)].get();
}

void Monitor::Reset() {
  for (const std::unique_ptr<MeasurementData>& measurement : measurements_) measurement->Reset();
  start_time_ = clock_->TimeNow();
}

void Monitor::SetClock(std::unique_ptr<util::Clock> clock) {
  clock_ = std::move(clock);
}

// ----- DurationMeasurement -----------------------------------------------------------------

DurationMeasurement::DurationMeasurement(Monitor* monitor, KVTx_corex::string_view name)
    : monitor_(monitor) {
  id_ = monitor->GetMeasurementId(name);
  // Another kind of measurement under this name is not shared: a duration measurement takes
  // the name over.
  if (id_ == -1 ||
      dynamic_cast<DurationMeasurementData*>(monitor->GetMeasurementData(id_)) == nullptr) {
    id_ = monitor->AddMeasurement(
        std::make_unique<DurationMeasurementData>(monitor, std::string(name)));
  }
}

DurationMeasurementData* DurationMeasurement::data() const {
  // The cast holds because the constructor settles on an id of a duration measurement, and entries
  // are not removed or replaced.
  return static_cast<DurationMeasurementData*>(monitor_->GetMeasurementData(id_));
}

void DurationMeasurement::AddHistogram(Monitor* monitor, KVTx_corex::string_view name,
                                       Duration minimum, Duration bucket_width, int bucket_count) {
  // Creates the measurement if the name is new, even when the histogram is then removed. The
  // pointer outlives the temporary handle because the monitor owns the data.
  DurationMeasurementData* data = DurationMeasurement(monitor, name).data();
  if (bucket_count < 1 || bucket_width <= ZeroDuration()) {
    data->SetHistogram(std::nullopt);
    return;
  }
  // The new histogram starts empty; samples added earlier are not counted in it.
  data->SetHistogram(SimpleHistogram(KVTx_corex::ToInt64Milliseconds(minimum),
                                     KVTx_corex::ToInt64Milliseconds(bucket_width), bucket_count));
}

}  // namespace KVTx_imp
