#pragma once

// The snapping component's recording log. This build records nothing: the message is
// discarded, and callers need not guard their calls.

#include <source_location>
#include <string_view>

namespace maps_rnv_snapping {

inline void LogWithSourceLocationToAutoRecording(
    std::string_view /*message*/,
    std::source_location /*location*/ = std::source_location::current()) {}

}  // namespace maps_rnv_snapping
