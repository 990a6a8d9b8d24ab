#pragma once

// Writes a duration measurement into a duration-report message (and durations into duration
// messages) of the logging schemas. The functions are templates over the message classes, so
// that this header needs none of them: Report has the accessors of DurationReport
// (set_sample_count, mutable_total, mutable_minimum, mutable_maximum, mutable_average,
// set_cancelled_sample_count, mutable_histogram), the histogram those of SimpleHistogram
// (mutable_buckets, set_below_count) and a duration message set_seconds and set_nanos.

#include "corelib/base/source_location.h"
#include "corelib/status/status.h"
#include "corelib/status/statusor.h"
#include "corelib/time/time.h"
#include "util/task/status_builder.h"
#include "vizeduv/core/monitor/monitor.h"
#include "vizeduv/core/monitor/vizeduv_log_helpers.h"

#include <cstdint>
#include <limits>

namespace KVTx_imp {
namespace duration_report_internal {

// The location report errors are attributed to.
constexpr KVTx_corex::SourceLocation At(uint32_t line) {
  return KVTx_corex::SourceLocation(line,
                                    "third_party/vizeduv/core/monitor/duration_report_writer");
}

// Whole seconds (truncated toward zero) and the rest in nanoseconds.
void SplitDuration(KVTx_corex::Duration d, int64_t* seconds, int64_t* nanos);

}  // namespace duration_report_internal

// Writes `d` into `out` as seconds and nanos, after ValidateDuration.
template <typename DurationProto>
KVTx_corex::Status EncodeDurationProto(KVTx_corex::Duration d, DurationProto* out) {
  int64_t seconds;
  int64_t nanos;
  duration_report_internal::SplitDuration(d, &seconds, &nanos);
  KVTx_corex::Status valid = ValidateDuration(seconds, nanos);
  if (!valid.ok()) return valid;
  out->set_seconds(seconds);
  out->set_nanos(static_cast<int32_t>(nanos));
  return KVTx_corex::OkStatus();
}

template <typename DurationProto>
KVTx_corex::StatusOr<DurationProto> EncodeDurationProto(KVTx_corex::Duration d) {
  DurationProto out;
  KVTx_corex::Status status = EncodeDurationProto(d, &out);
  if (!status.ok()) return status;
  return out;
}

// Writes `data` into `report`: with samples their count and total (with percentiles on, the
// maximum and minimum; with averages on, the moving average); a non-zero cancelled count; the
// histogram's non-empty buckets by lower bound and its outside count. A null measurement
// writes nothing. A duration out of range stops the report with the error.
template <typename Report>
KVTx_corex::Status EncodeDurationReportProto(const DurationMeasurementData* data, Report* report) {
  using duration_report_internal::At;
  if (data == nullptr) return KVTx_corex::OkStatus();
  if (data->GetSampleCount() > 0) {
    report->set_sample_count(data->GetSampleCount());
    KVTx_corex::Status status =
        EncodeDurationProto(data->GetTotalDuration(), report->mutable_total());
    if (!status.ok()) return util::KVTx_StatusBuilder(std::move(status), At(43));
    if (data->PercentilesEnabled()) {
      status = EncodeDurationProto(data->GetMaximum(), report->mutable_maximum());
      if (!status.ok()) return util::KVTx_StatusBuilder(std::move(status), At(47));
      status = EncodeDurationProto(data->GetMinimum(), report->mutable_minimum());
      if (!status.ok()) return util::KVTx_StatusBuilder(std::move(status), At(50));
    }
    if (data->AveragesEnabled()) {
      status = EncodeDurationProto(KVTx_corex::Milliseconds(1) * data->GetAverageMilliseconds(),
                                   report->mutable_average());
      if (!status.ok()) return util::KVTx_StatusBuilder(std::move(status), At(55));
    }
  }
  if (data->GetCancelledSampleCount() != 0) {
    report->set_cancelled_sample_count(data->GetCancelledSampleCount());
  }
  if (const SimpleHistogram* histogram = data->GetHistogram()) {
    auto* out = report->mutable_histogram();  // written even when it stays empty
    for (const SimpleHistogram::Bucket& bucket : histogram->buckets()) {
      if (bucket.count == 0) continue;
      // The message counts in 32 bits: hold a larger count at the limit instead of wrapping.
      (*out->mutable_buckets())[bucket.lower_bound] = static_cast<int32_t>(
          bucket.count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                             : bucket.count);
    }
    if (histogram->outside_count() > 0) {
      out->set_below_count(
          static_cast<int32_t>(histogram->outside_count() > std::numeric_limits<int32_t>::max()
                                   ? std::numeric_limits<int32_t>::max()
                                   : histogram->outside_count()));
    }
  }
  return KVTx_corex::OkStatus();
}

}  // namespace KVTx_imp
