#pragma once

// Wrapping a label to a width for at most `maxLines` lines: each line ends where the
// typesetter suggests (Unicode line-break opportunities; platform/coretext/typesetter.h). With
// `ellipsize`, a last permitted line that leaves text over is shortened to fit "…" after it.
// A null font measures in the system font at 12 points. maxLines 0 gives no lines.
//
// Threads: no shared state.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext

std::vector<std::string> IVWrapStringToBounds(std::string_view text, size_t maxLines,
                                              std::shared_ptr<const platform::coretext::Font> font,
                                              bool ellipsize, double width);
