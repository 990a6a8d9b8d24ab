#pragma once

// kvtcore::renderer::ios::CreateFromCFData: texture pixels from encoded image bytes (PNG, JPEG
// or the kit's compact JPEG), with the colour transform of a style applied. Raster features and
// image tiles arrive from the service in this form.
//
// Bytes are outside input: anything that gives no image is logged as "Unable to create image
// <error>" and answers null; images too large to upload are refused (reported) and also answer
// null. Never throws.
//
// Thread safety: any thread (the GL limits are read once, with a pooled context when needed).

#include "model/style/color_matrix.h"
#include "renderer/ios/cg_image_image_data.h"
#include "renderer/reffed_ptr.h"

#include <memory>

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace kvtcore {
namespace renderer {

class ImageData;

namespace ios {

KVTx_base::reffed_ptr<ImageData>
CreateFromCFData(const std::shared_ptr<const platform::foundation::Data>& data,
                 FormatConversion conversion, bool premultiply,
                 const model::ColorMatrix& color_matrix, int max_side);

// The largest raster a tile carries, a side in pixels: the service's tiles and the rasters
// inside them are 256 or 512 pixels a side, twice that on screens of high pixel density.
inline constexpr int kMaxTileImageSide = 1024;

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
