#pragma once

// Golden-image checks for the tests of every folder that draws.

#include "platform/coregraphics/image.h"

#include <string>

namespace platform::coregraphics {

// Compares an 8-bit RGBA image with premultiplied alpha last (what image contexts draw) with the
// golden PNG at `path` (straight RGBA), every channel within `tolerance` except in at most
// `stray_pixels` pixels (for pictures whose drawing order is not fixed, as translucent shapes
// of tiles that arrive in any order); a mismatch fails the current test. With
// KVT_UPDATE_GOLDENS=1 in the environment the file is rewritten instead.
void MatchGoldenImage(const Image& image, const std::string& path, int tolerance = 2,
                      int stray_pixels = 0);

}  // namespace platform::coregraphics
