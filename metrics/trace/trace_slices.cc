#include "metrics/trace/trace_slices.h"

namespace {

// The trace-context manager of this kit: none.
struct TraceContextManager;
TraceContextManager* CurrentTraceContextManager() {
  return nullptr;
}

}  // namespace

std::shared_ptr<VXNSliceReference> VXNCreateAutoSliceCstr(const char* name, size_t length) {
  if (name == nullptr || CurrentTraceContextManager() == nullptr) return nullptr;
  return nullptr;
}

std::shared_ptr<VXNTraceContext> VXNCaptureTraceContext(std::string_view) {
  return nullptr;
}

std::shared_ptr<VXNSliceReference>
VXNInstallTraceContext(std::string_view, const std::shared_ptr<VXNTraceContext>& context,
                       const std::vector<int64_t>*) {
  if (!context) return nullptr;
  // A context can only come from a manager, and there is none.
  return nullptr;
}

std::shared_ptr<KVTx_VXNAutoclosingSliceReference>
KVTx_VXNAutoclosingSliceReference::initWithSliceReference(
    std::shared_ptr<VXNSliceReference> slice) {
  if (!slice) return nullptr;
  return std::make_shared<KVTx_VXNAutoclosingSliceReference>(std::move(slice));
}
