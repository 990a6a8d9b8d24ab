/*
 * Turns a measurement's figures into a report message, passing each duration through one encoder
 * that splits it into seconds and nanos and validates it before writing. The report is filled in
 * place and not cleared first. The first duration that fails ends the work, and its error gains a
 * location that tells which field it was.
 */
#include "vizeduv/core/monitor/duration_report_writer.h"

#include "corelib/base/source_location.h"
#include "util/task/status_builder.h"
#include "vizeduv/core/monitor/simple_histogram.h"
#include "vizeduv/core/monitor/vizeduv_log_helpers.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace KVTx_imp {

using KVTx_corex::Status;
using logs::proto::vr::augmo::vizeduv::DurationReport;
using DurationProto = logs::proto::vr::augmo::vizeduv::Duration;

namespace {

// The location report errors are attributed to.
constexpr KVTx_corex::SourceLocation At(uint32_t line) {
  return KVTx_corex::SourceLocation(line,
                                    "third_party/vizeduv/core/monitor/duration_report_writer");
}

// The messages count in 32 bits: a larger count is held at the limit instead of wrapping.
int32_t SaturatedCount(int64_t count) {
  // The comparison is made in 64 bits, before the cast: 3,000,000,000 becomes 2,147,483,647.
  return static_cast<int32_t>(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

}  // namespace

Status EncodeDurationProto(KVTx_corex::Duration d, DurationProto* out) {
  KVTx_corex::Duration rest;
  // The remainder keeps the sign of the duration, so both parts agree: -1500 ms gives -1 second
  // and a rest of -500 ms, which becomes -500,000,000 nanos.
  const int64_t seconds = KVTx_corex::IDivDuration(d, KVTx_corex::Seconds(1), &rest);
  const int64_t nanos = KVTx_corex::IDivDuration(rest, KVTx_corex::Nanoseconds(1), &rest);
  Status valid = ValidateDuration(seconds, nanos);
  if (!valid.ok()) return valid;
  out->set_seconds(seconds);
  // What is left after whole seconds is below 1,000,000,000 in magnitude, so it fits 32 bits.
  out->set_nanos(static_cast<int32_t>(nanos));
  return KVTx_corex::OkStatus();
}

KVTx_corex::StatusOr<DurationProto> EncodeDurationProto(KVTx_corex::Duration d) {
  DurationProto out;
  Status status = EncodeDurationProto(d, &out);
  if (!status.ok()) return status;
  return out;
}

Status EncodeDurationReportProto(const DurationMeasurementData* data, DurationReport* report) {
  if (data == nullptr) return KVTx_corex::OkStatus();
  // Without samples, total, extremes and average are left out instead of being reported as zero.
  // The cancelled count and the histogram below do not depend on this.
  if (data->GetSampleCount() > 0) {
    report->set_sample_count(data->GetSampleCount());
    Status status = EncodeDurationProto(data->GetTotalDuration(), report->mutable_total());
    // The number given to At identifies the failing field: 43 for the total, 47 the maximum, 50
    // the minimum, 55 the average. Fields set earlier stay in the report, and later ones are not
    // reached.
    if (!status.ok()) return util::KVTx_StatusBuilder(std::move(status), At(43));
    if (data->PercentilesEnabled()) {
      status = EncodeDurationProto(data->GetMaximum(), report->mutable_maximum());
      if (!status.ok()) return util::KVTx_StatusBuilder(std::move(status), At(47));
      status = EncodeDurationProto(data->GetMinimum(), report->mutable_minimum());
      if (!status.ok()) return util::KVTx_StatusBuilder(std::move(status), At(50));
    }
    if (data->AveragesEnabled()) {
      // The average is a plain number of milliseconds; scaling a 1 ms duration by it gives the
      // encoder a duration and keeps the fraction.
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
      (*out->mutable_buckets())[bucket.lower_bound] = SaturatedCount(bucket.count);
    }
    if (histogram->outside_count() > 0) {
      out->set_below_count(SaturatedCount(histogram->outside_count()));
    }
  }
  return KVTx_corex::OkStatus();
}

}  // namespace KVTx_imp
