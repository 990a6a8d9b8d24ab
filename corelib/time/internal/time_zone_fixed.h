#pragma once

// Names of fixed-offset zones: "UTC", or "Fixed/UTC" followed by a sign and hh:mm:ss.

#include <cstdint>
#include <string>

namespace KVTx_corex {
namespace time_internal {
namespace ktz {

inline constexpr char kFixedZonePrefix[] = "Fixed/UTC";

// Offsets are seconds east of UTC. FixedOffsetFromName accepts "UTC", "UTC0" and fixed names
// within ±24 hours.
bool FixedOffsetFromName(const std::string& name, int64_t* offset);
// "UTC" for zero and for offsets beyond ±24 hours.
std::string FixedOffsetToName(int64_t offset);
// The abbreviation of a fixed zone: "+0530", "-08", "+010203" or "UTC".
std::string FixedOffsetToAbbr(int64_t offset);

}  // namespace ktz
}  // namespace time_internal
}  // namespace KVTx_corex
