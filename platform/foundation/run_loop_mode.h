#pragma once

// Run-loop modes by name. Our run loops run one mode, the default one, which is a member of the
// common modes: a source (a display link, a timer) added for either runs whenever its loop
// runs; one added only for another mode (as "tracking") waits for a loop that never runs it.

#include <string_view>

namespace platform::foundation {

inline constexpr char kDefaultRunLoopMode[] = "DefaultRunLoopMode";
inline constexpr char kRunLoopCommonModes[] = "RunLoopCommonModes";
// The mode a loop runs while a touch is tracked; ours never runs it.
inline constexpr char kTrackingRunLoopMode[] = "TrackingRunLoopMode";

// Whether a loop runs sources added for `mode`.
inline bool IsRunningRunLoopMode(std::string_view mode) {
  return mode == kDefaultRunLoopMode || mode == kRunLoopCommonModes;
}

}  // namespace platform::foundation
