/*
 * Decodes encoded bytes into a platform image, handing max_side to the decoder, and turns the
 * result into texture pixels with the requested conversion, premultiplication and colour matrix.
 */
#include "renderer/ios/images/create_from_cf_data.h"

#include "image/image_creation.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "sdk/errors/error_reporting.h"

#include <optional>
#include <string>

namespace kvtcore {
namespace renderer {
namespace ios {

KVTx_base::reffed_ptr<ImageData>
CreateFromCFData(const std::shared_ptr<const platform::foundation::Data>& data,
                 FormatConversion conversion, bool premultiply,
                 const model::ColorMatrix& color_matrix, int max_side) {
  std::optional<platform::foundation::Error> error;
  const std::shared_ptr<const platform::coregraphics::Image> image =
      KVTCreateCGImageWithData(data, &error, max_side);
  // The decoder may fail without filling in error, as with null data or an unknown format; the log
  // line then ends in "(null)".
  if (image == nullptr) {
    KVTLogInternal(__func__, __FILE__, __LINE__, "Unable to create image %@",
                   error.has_value() ? error->localizedDescription() : std::string("(null)"));
    return nullptr;
  }
  return CGImageImageData::CreateFromCGImage(image, conversion, premultiply, color_matrix);
}

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
