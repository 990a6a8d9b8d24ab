#pragma once

// The frame-timing report of the renderer's duration monitor. Used on the rendering thread.

#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

namespace KVTx_imp {
class Monitor;
}

namespace geo_imagery_viewer::api {

class PerformanceMetrics {
 public:
  // Fields 1 and 2 from the measurements "frame_duration" and "frame_render_duration", each
  // only when it has samples and its report encodes; field 5 false. Then resets the monitor.
  static PavoraPerformance GetPerformanceReport(KVTx_imp::Monitor* monitor);
};

}  // namespace geo_imagery_viewer::api
