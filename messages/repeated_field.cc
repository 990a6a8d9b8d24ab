#include "messages/repeated_field.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/port.h"

namespace KVTx_proto2 {
namespace internal {

void LogIndexOutOfBounds(int index, int size) {}

void LogIndexOutOfBoundsAndAbort(int index, int size) {
  if (!ProtobufEnableHardening()) return;
  KVTX_INTERNAL_LOG(FATAL, KVTx_corex::StrCat("index: ", index, ", size: ", size));
}

void RepeatedIndexCheckFailed(const char* expr, long long a, long long b) {
  KVTX_INTERNAL_LOG(FATAL, KVTx_corex::StrCat("Check failed: ", expr, " (", a, " vs. ", b, ") "));
  __builtin_unreachable();
}

}  // namespace internal

template class RepeatedField<bool>;
template class RepeatedField<int32_t>;
template class RepeatedField<uint32_t>;
template class RepeatedField<int64_t>;
template class RepeatedField<uint64_t>;
template class RepeatedField<float>;
template class RepeatedField<double>;
template class RepeatedField<KVTx_corex::Cord>;

}  // namespace KVTx_proto2
