#pragma once

// The client-properties cell network type of a radio access technology
// (platform/coretelephony's names); 0 for an unknown or absent one. Any thread.

#include <cstdint>
#include <string_view>

int32_t KVTCellNetworkTypeForRadioAccessTechnology(std::string_view radioAccessTechnology);
