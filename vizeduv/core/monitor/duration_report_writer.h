#pragma once

// Writes a duration measurement into the duration-report message of the logging schemas, and
// durations into its duration message.

#include "corelib/status/status.h"
#include "corelib/status/statusor.h"
#include "corelib/time/time.h"
#include "schemas/logs/duration_report.schema.h"
#include "vizeduv/core/monitor/monitor.h"

namespace KVTx_imp {

// Writes `d` into `out` as seconds and nanos (both truncated toward zero), after
// ValidateDuration; nothing is written when it fails.
KVTx_corex::Status EncodeDurationProto(KVTx_corex::Duration d,
                                       logs::proto::vr::augmo::vizeduv::Duration* out);
KVTx_corex::StatusOr<logs::proto::vr::augmo::vizeduv::Duration>
EncodeDurationProto(KVTx_corex::Duration d);

// Writes `data` into `report`: with samples their count and total (with percentiles on, the
// maximum and minimum; with averages on, the moving average); a non-zero cancelled count; the
// histogram's non-empty buckets by lower bound and its outside count. A null measurement
// writes nothing. A duration out of range stops the report with the error.
KVTx_corex::Status
EncodeDurationReportProto(const DurationMeasurementData* data,
                          logs::proto::vr::augmo::vizeduv::DurationReport* report);

}  // namespace KVTx_imp
