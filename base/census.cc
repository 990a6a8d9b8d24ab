/*
 * Defines the hooks as weak symbols and reaches them by name at each call, so a strong definition
 * elsewhere in the link wins without a change to the forwarders.
 */
#include "base/census.h"

extern "C" {
__attribute__((weak)) const void* KVTx_stats_census_get_root_identifier() {
  return nullptr;
}
__attribute__((weak)) const void*
KVTx_stats_census_experimental_export_root_scoped_data_signal_safe() {
  return nullptr;
}
}

__attribute__((weak)) stats_census::CensusHandle
KVTx_stats_census_get_census_handle_for_memory_stats() {
  return 0;
}

namespace stats_census {
namespace weak {

const void* GetRootIdentifierSignalSafe(CensusHandle) {
  return KVTx_stats_census_get_root_identifier();
}

// The struct is left untouched; the answer comes only through the return value.
const void* KVTx_GetRootInfoSignalSafe(RootInfo*) {
  return KVTx_stats_census_experimental_export_root_scoped_data_signal_safe();
}

CensusHandle GetCensusHandleForMemoryStats() {
  return KVTx_stats_census_get_census_handle_for_memory_stats();
}

}  // namespace weak
}  // namespace stats_census
