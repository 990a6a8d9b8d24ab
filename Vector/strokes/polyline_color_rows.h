#pragma once

// The polyline colour images both back ends' stroke texture caches cut into rows: the kit images
// "polyline_colors_texture" and "polyline_colors_texture_dim", one row per colour, kept under
// "kPolylineColorsTexture<colour>,<0 normal | 1 dim>".
//
// Thread safety: any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace kvtcore::vector {

// A row of the polyline colour images, 0 to 26.
using TexturedPolylineColor = int32_t;
inline constexpr TexturedPolylineColor kPolylineColorCount = 27;

// The key of a colour's row, and whether a key is one.
std::string PolylineColorRowKey(TexturedPolylineColor color, bool dim);
bool IsPolylineColorRowKey(std::string_view key);

// Loads both images (normal first) and calls `row` for each of their colours in order, with that
// row of the image; null when the image is missing (reported as kit images are) or has no such
// row.
void ForEachPolylineColorRow(
    const std::function<void(TexturedPolylineColor color, bool dim,
                             std::shared_ptr<const platform::coregraphics::Image> row)>& row);

}  // namespace kvtcore::vector
