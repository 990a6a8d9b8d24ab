#pragma once

// Trace slices: named spans of work under the current trace context, for a tracing tool to
// show. They need a trace-context manager, and this kit has none: every call answers nothing,
// so callers keep their code paths while tracing costs nothing.
//
// Thread safety: every function may be called from any thread.

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// A begun slice; ending it is the owner's release.
class VXNSliceReference {
 public:
  virtual ~VXNSliceReference() = default;
  virtual void end() = 0;
};

// A captured trace context, to be installed on another thread.
class VXNTraceContext {
 public:
  virtual ~VXNTraceContext() = default;
};

// Begins a slice named by `length` bytes of `name` under the current context; nothing without a
// trace-context manager or a current context (always, here).
std::shared_ptr<VXNSliceReference> VXNCreateAutoSliceCstr(const char* name, size_t length);

// Captures the current trace context under `markName`; nothing without a manager.
std::shared_ptr<VXNTraceContext> VXNCaptureTraceContext(std::string_view markName);

// Makes `context` current for a slice named `sliceName` while the slice lives and returns the
// slice; nothing when the context is empty.
std::shared_ptr<VXNSliceReference>
VXNInstallTraceContext(std::string_view sliceName, const std::shared_ptr<VXNTraceContext>& context,
                       const std::vector<int64_t>* followsFrom);

// Owns a slice and ends it when released; callers hold one for the whole traced operation.
class KVTx_VXNAutoclosingSliceReference final {
 public:
  // Nothing for an empty reference.
  static std::shared_ptr<KVTx_VXNAutoclosingSliceReference>
  initWithSliceReference(std::shared_ptr<VXNSliceReference> slice);

  explicit KVTx_VXNAutoclosingSliceReference(std::shared_ptr<VXNSliceReference> slice)
      : slice_(std::move(slice)) {}
  ~KVTx_VXNAutoclosingSliceReference() { slice_->end(); }
  KVTx_VXNAutoclosingSliceReference(const KVTx_VXNAutoclosingSliceReference&) = delete;
  KVTx_VXNAutoclosingSliceReference& operator=(const KVTx_VXNAutoclosingSliceReference&) = delete;

 private:
  const std::shared_ptr<VXNSliceReference> slice_;
};
