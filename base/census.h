#pragma once

// Statistics-census hooks. The kit links weak defaults that answer "nothing"; a census
// component may replace them at link time.

#include <cstdint>

namespace stats_census {

using CensusHandle = uintptr_t;

namespace weak {

// What a census component reports about the root of the current request.
struct RootInfo {
  const void* root_identifier = nullptr;
};

// Each forwards to its hook and returns the hook's answer (null or 0 in this build).
const void* GetRootIdentifierSignalSafe(CensusHandle handle);
const void* KVTx_GetRootInfoSignalSafe(RootInfo* info);
CensusHandle GetCensusHandleForMemoryStats();

}  // namespace weak
}  // namespace stats_census

extern "C" {
const void* KVTx_stats_census_get_root_identifier();
const void* KVTx_stats_census_experimental_export_root_scoped_data_signal_safe();
}
stats_census::CensusHandle KVTx_stats_census_get_census_handle_for_memory_stats();
