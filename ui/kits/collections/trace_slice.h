#pragma once

// The collection kit's traced operations hold an auto-closing slice named by the operation for
// their whole run.

#include "metrics/trace/trace_slices.h"

#include <cstring>
#include <memory>

inline std::shared_ptr<KVTx_VXNAutoclosingSliceReference> WDZTraceSlice(const char* name) {
  return KVTx_VXNAutoclosingSliceReference::initWithSliceReference(
      VXNCreateAutoSliceCstr(name, std::strlen(name)));
}
