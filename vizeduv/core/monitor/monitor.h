#pragma once

// A small in-process performance monitor: named duration measurements collect samples
// (begin/end pairs timed with the monitor's monotonic clock, or durations added directly)
// into a count, a total, a minimum, a maximum, an exponential moving average and an optional
// fixed-bucket histogram.
//
//   KVTx_imp::Monitor monitor;
//   KVTx_imp::DurationMeasurement::AddHistogram(&monitor, "frame_duration",
//       KVTx_corex::Milliseconds(0), KVTx_corex::Milliseconds(1), 200);
//   KVTx_imp::DurationMeasurement frame(&monitor, "frame_duration");
//   frame.BeginSample(); ... frame.EndSample();
//
// A monitor and its measurements belong to one thread; nothing here locks.

#include "corelib/hash/hash.h"
#include "corelib/strings/string_view.h"
#include "corelib/time/time.h"
#include "util/time/clock.h"
#include "vizeduv/core/monitor/simple_histogram.h"

#include <tsl/robin_map.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace KVTx_imp {

// A measurement's position in its monitor, 0 upwards; -1 for none.
using TypedId = int32_t;

class Monitor;

class MeasurementData {
 public:
  virtual ~MeasurementData() = default;
  virtual KVTx_corex::string_view GetName() const = 0;
  virtual void Reset() = 0;
};

class DurationMeasurementData final : public MeasurementData {
 public:
  DurationMeasurementData(Monitor* monitor, std::string name);

  KVTx_corex::string_view GetName() const override { return name_; }
  // Not in progress, no samples, no cancellations, histogram emptied; the enable switches and
  // the name stay.
  void Reset() override;

  void SetEnableAverages(bool enable) { enable_averages_ = enable; }
  void SetEnablePercentiles(bool enable) { enable_percentiles_ = enable; }

  // Starts timing a sample (a second call while one runs is ignored).
  void BeginSample();
  // Ends the running sample and adds it; nothing when none runs.
  void EndSample();
  // Drops the running sample, counting it as cancelled (or not).
  void CancelSample();
  void DiscardSample();
  // Adds a sample of `d`; ignored while a sample is running.
  void AddSample(KVTx_corex::Duration d);
  bool IsInProgress() const { return in_progress_; }

  int64_t GetSampleCount() const { return sample_count_; }
  KVTx_corex::Duration GetTotalDuration() const { return total_; }
  KVTx_corex::Duration GetMinimum() const { return minimum_; }
  KVTx_corex::Duration GetMaximum() const { return maximum_; }
  KVTx_corex::Duration GetLastSample() const { return last_sample_; }
  // The exponential moving average, in milliseconds.
  double GetAverageMilliseconds() const { return average_ms_; }
  int64_t GetCancelledSampleCount() const { return cancelled_sample_count_; }
  bool AveragesEnabled() const { return enable_averages_; }
  bool PercentilesEnabled() const { return enable_percentiles_; }
  const SimpleHistogram* GetHistogram() const {
    return histogram_.has_value() ? &*histogram_ : nullptr;
  }
  // Replaces the histogram (none: removes it).
  void SetHistogram(std::optional<SimpleHistogram> histogram) { histogram_ = std::move(histogram); }

  // The weight of the old average: the single-precision 0.9, widened.
  static constexpr double kSmoothingFactor = static_cast<double>(0.9f);

 private:
  KVTx_corex::Time Now() const;

  Monitor* monitor_;
  std::string name_;
  bool in_progress_ = false;
  KVTx_corex::Time sample_start_ = KVTx_corex::InfinitePast();
  KVTx_corex::Time sample_end_ = KVTx_corex::InfinitePast();
  KVTx_corex::Duration last_sample_;
  int64_t sample_count_ = 0;
  KVTx_corex::Duration total_;
  KVTx_corex::Duration minimum_;
  KVTx_corex::Duration maximum_;
  double average_ms_ = 0;
  double smoothing_factor_ = kSmoothingFactor;
  std::optional<SimpleHistogram> histogram_;
  int64_t cancelled_sample_count_ = 0;
  bool enable_averages_ = false;
  bool enable_percentiles_ = false;
};

class Monitor {
 public:
  // Times with a ProfilingClock.
  Monitor();
  ~Monitor();
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  // -1 when no measurement has that name.
  TypedId GetMeasurementId(KVTx_corex::string_view name) const;
  // Appends the measurement and maps its name to the new id (replacing an earlier mapping).
  TypedId AddMeasurement(std::unique_ptr<MeasurementData> measurement);
  // Null for an id that names no measurement.
  MeasurementData* GetMeasurementData(TypedId id) const;
  // Resets every measurement, then restarts the monitor's time.
  void Reset();
  void SetClock(std::unique_ptr<util::Clock> clock);

  util::Clock* clock() const { return clock_.get(); }
  // The clock's time at construction and at the last Reset.
  KVTx_corex::Time start_time() const { return start_time_; }

 private:
  tsl::robin_map<std::string, TypedId, KVTx_corex::Hash<std::string>> name_index_;
  std::vector<std::unique_ptr<MeasurementData>> measurements_;
  std::unique_ptr<util::Clock> clock_;
  KVTx_corex::Time start_time_;
};

// A handle to a duration measurement of a monitor, found or created by name: two handles with
// one name share one measurement.
class DurationMeasurement {
 public:
  DurationMeasurement(Monitor* monitor, KVTx_corex::string_view name);

  // Gives the named measurement a histogram of `bucket_count` buckets of `bucket_width` from
  // `minimum`, in whole milliseconds. A count below 1 or a width of zero or less removes it.
  static void AddHistogram(Monitor* monitor, KVTx_corex::string_view name,
                           KVTx_corex::Duration minimum, KVTx_corex::Duration bucket_width,
                           int bucket_count);

  void SetEnableAverages(bool enable) { data()->SetEnableAverages(enable); }
  void SetEnablePercentiles(bool enable) { data()->SetEnablePercentiles(enable); }
  void BeginSample() { data()->BeginSample(); }
  void EndSample() { data()->EndSample(); }
  void CancelSample() { data()->CancelSample(); }
  void DiscardSample() { data()->DiscardSample(); }
  void AddSample(KVTx_corex::Duration d) { data()->AddSample(d); }
  bool IsInProgress() const { return data()->IsInProgress(); }

  TypedId id() const { return id_; }
  DurationMeasurementData* data() const;

 private:
  Monitor* monitor_;
  TypedId id_ = -1;
};

}  // namespace KVTx_imp
