/*
 * Opens a trace region at construction and closes it at destruction, holding on to the listener it
 * started with.
 */
#include "maps/shared/vuvizar/labeler/internal/labeler_trace_scope.h"

#include "base/trace_events.h"

namespace vuvizar::labeler {

using perfkit::tracing::StringImpl;
using perfkit::tracing::internal::per_thread;

LabelerTraceScope::LabelerTraceScope(KVTx_corex::string_view name)
    : listener_(per_thread().active_listener) {
  if (listener_ != nullptr) listener_->OnTraceBeginRegion(StringImpl::Literal(name));
}

LabelerTraceScope::~LabelerTraceScope() {
  // The comparison looks at the pointers alone, not at the old listener's memory.
  if (listener_ != nullptr && per_thread().active_listener == listener_) {
    listener_->OnTraceEndRegion();
  }
}

}  // namespace vuvizar::labeler
