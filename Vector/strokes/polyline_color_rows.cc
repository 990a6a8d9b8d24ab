/*
 * Builds the keys of the polyline colour rows and cuts the two kit images into those rows, handing
 * each to a callback that decides where to store it.
 */
#include "Vector/strokes/polyline_color_rows.h"

#include "Vector/strokes/kit_bundle_image.h"
#include "platform/coregraphics/image.h"
#include "platform/uikit/image.h"

namespace kvtcore::vector {

namespace {

constexpr char kPolylineColorRowKeyPrefix[] = "kPolylineColorsTexture";

}  // namespace

std::string PolylineColorRowKey(TexturedPolylineColor color, bool dim) {
  return kPolylineColorRowKeyPrefix + std::to_string(color) + (dim ? ",1" : ",0");
}

bool IsPolylineColorRowKey(std::string_view key) {
  // Tests the prefix alone, not the number after it, so a matching key may still name no existing
  // row.
  return key.starts_with(kPolylineColorRowKeyPrefix);
}

void ForEachPolylineColorRow(
    const std::function<void(TexturedPolylineColor color, bool dim,
                             std::shared_ptr<const platform::coregraphics::Image> row)>& row) {
  const char* const images[] = {"polyline_colors_texture", "polyline_colors_texture_dim"};
  for (int dim = 0; dim < 2; ++dim) {
    const auto image = LoadImageForName(images[dim]);
    const std::shared_ptr<const platform::coregraphics::Image> strip =
        image != nullptr ? image->CGImage() : nullptr;
    const double width = image != nullptr ? image->size().width : 0;
    // Runs through all 27 colours even without an image, so the callback is called 54 times in any
    // case. Colour 3 gets the one-unit-high rectangle starting at y = 3.
    for (TexturedPolylineColor i = 0; i < kPolylineColorCount; ++i) {
      row(i, dim != 0,
          strip != nullptr ? platform::coregraphics::Image::createWithImageInRect(
                                 *strip, {{0, static_cast<double>(i)}, {width, 1}})
                           : nullptr);
    }
  }
}

}  // namespace kvtcore::vector
