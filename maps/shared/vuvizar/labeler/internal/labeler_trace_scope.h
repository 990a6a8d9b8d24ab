#pragma once

// vuvizar::labeler::LabelerTraceScope: one engine operation as a trace region named
// "Labeler::<operation>" on the calling thread's trace listener. A thread without a listener
// (the usual case) pays one per-thread read. The region ends on the listener it began on, and
// only while that listener is still the thread's active one: a listener swapped out in between
// is never reached after it may have been released.

#include "corelib/strings/string_view.h"

namespace perfkit::tracing {
class TraceEventListener;
}  // namespace perfkit::tracing

namespace vuvizar::labeler {

class LabelerTraceScope {
 public:
  // `name` is the whole region name, "Labeler::" and the operation, and must live for the
  // process (a literal): listeners may keep it.
  explicit LabelerTraceScope(KVTx_corex::string_view name);
  LabelerTraceScope(const LabelerTraceScope&) = delete;
  LabelerTraceScope& operator=(const LabelerTraceScope&) = delete;
  ~LabelerTraceScope();

 private:
  perfkit::tracing::TraceEventListener* listener_;
};

}  // namespace vuvizar::labeler
