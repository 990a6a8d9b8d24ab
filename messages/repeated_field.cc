/*
 * Compiles RepeatedField for its standard element types and formats the messages of its index
 * failures.
 */
#include "messages/repeated_field.h"

#include "corelib/strings/cord.h"
#include "corelib/strings/str_cat.h"
#include "messages/check_failure.h"
#include "messages/port.h"

namespace KVTx_proto2 {
namespace internal {

void LogIndexOutOfBounds(int index, int size) {}

void LogIndexOutOfBoundsAndAbort(int index, int size) {
  // With the flag off, the default, this returns to the caller despite its name.
  if (!ProtobufEnableHardening()) return;
  FatalLog(__FILE_NAME__, __LINE__, KVTx_corex::StrCat("index: ", index, ", size: ", size));
}

void RepeatedIndexCheckFailed(const char* file, int line, const char* expr, long long a,
                              long long b) {
  // at(5) on three elements gives "(5 vs. 3)"; at(-1) gives "(-1 vs. 0)".
  FatalCheckFailure(file, line, expr, KVTx_corex::StrCat("(", a, " vs. ", b, ")"));
}

}  // namespace internal

// The header declares the scalar instantiations extern, so other files link against the members
// emitted here.
template class RepeatedField<bool>;
template class RepeatedField<int32_t>;
template class RepeatedField<uint32_t>;
template class RepeatedField<int64_t>;
template class RepeatedField<uint64_t>;
template class RepeatedField<float>;
template class RepeatedField<double>;
template class RepeatedField<KVTx_corex::Cord>;

}  // namespace KVTx_proto2
