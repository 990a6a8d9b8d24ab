/*
 * Copies two named duration measurements from a monitor into one report, then clears the monitor
 * for the next.
 */
#include "geo/imagery/viewer/render/api/performance_metrics.h"

#include "vizeduv/core/monitor/duration_report_writer.h"
#include "vizeduv/core/monitor/monitor.h"

namespace geo_imagery_viewer::api {

namespace {

void Fill(KVTx_imp::Monitor* monitor, const char* name,
          logs::proto::vr::augmo::vizeduv::DurationReport* (PavoraPerformance::*field)(),
          PavoraPerformance* report) {
  const KVTx_imp::TypedId id = monitor->GetMeasurementId(name);
  // A measurement of another type gives null here and is skipped like one without samples.
  auto* data = dynamic_cast<KVTx_imp::DurationMeasurementData*>(monitor->GetMeasurementData(id));
  if (data == nullptr || data->GetSampleCount() == 0) return;
  logs::proto::vr::augmo::vizeduv::DurationReport out;
  // Encoding into a local first keeps the field absent on failure, as calling the mutable accessor
  // would already mark it present.
  if (!KVTx_imp::EncodeDurationReportProto(data, &out).ok()) return;
  *(report->*field)() = std::move(out);
}

}  // namespace

PavoraPerformance PerformanceMetrics::GetPerformanceReport(KVTx_imp::Monitor* monitor) {
  PavoraPerformance report;
  Fill(monitor, "frame_duration", &PavoraPerformance::mutable_frame_duration, &report);
  Fill(monitor, "frame_render_duration", &PavoraPerformance::mutable_frame_render_duration,
       &report);
  // Field 5 (a flag this engine never raises) is always present in the report, false.
  report.set_field_5(false);
  // Must follow both reads, or their samples would be lost.
  monitor->Reset();
  return report;
}

}  // namespace geo_imagery_viewer::api
