#pragma once

// kvtcore::renderer::ios::CGImageImageData: texture pixels made from a bitmap image. The
// image's layout decides the GL format (alpha only, luminance with or without alpha, RGB with
// or without alpha) and type (8-bit components, or 4-bit RGBA as 4-4-4-4); palette images are
// drawn into plain pixels first. On request alpha is premultiplied, a colour matrix is applied
// and RGB without alpha is packed into 5-6-5.
//
// Whatever the image's own layout, the pixels handed to GL are tight rows with alpha last:
// alpha stored first is moved last, a skipped alpha component is dropped (the image counts as
// opaque), and padding at row ends is left out.
//
// Images come from files and the service. Layouts the kit cannot upload are refused with a
// report and give null: little-endian bitmaps, colour models other than grey, RGB and indexed,
// component sizes other than 8 (and 4 for RGBA), and sides over the GL maximum texture size.
//
// Thread safety: creation asks GL for its limits once (with a pooled context when the calling
// thread has none); the result is immutable.

#include "model/style/color_matrix.h"
#include "platform/coregraphics/image.h"
#include "renderer/ios/cf_data_image_data.h"
#include "renderer/reffed_ptr.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace kvtcore {
namespace renderer {
namespace ios {

enum FormatConversion : int {
  kFormatConversionNone = 0,
  // RGB images without alpha are packed into GL_UNSIGNED_SHORT_5_6_5.
  kFormatConversionRGB565 = 1,
  // Palette images are drawn as 8-bit luminance.
  kFormatConversionIndexedToLuminance = 2,
};

class CGImageImageData : public CFDataImageData {
 public:
  using CFDataImageData::CFDataImageData;

  // Null (reported) for a missing image or a layout that cannot be uploaded.
  static KVTx_base::reffed_ptr<CGImageImageData>
  CreateFromCGImage(const std::shared_ptr<const platform::coregraphics::Image>& image,
                    FormatConversion conversion, bool premultiply,
                    const model::ColorMatrix& matrix);
  static KVTx_base::reffed_ptr<CGImageImageData>
  CreateFromCGImage(const std::shared_ptr<const platform::coregraphics::Image>& image,
                    FormatConversion conversion, bool premultiply);

  // The GL format and type of the image's pixels, whether they are palette indexes, have alpha
  // (a skipped component is not alpha) and are premultiplied; false (reported) when the
  // layout has none.
  static bool DetermineImageFormatAndType(const platform::coregraphics::Image& image,
                                          unsigned* format, unsigned* type, bool* indexed,
                                          bool* has_alpha, bool* premultiplied);
  // The format of a colour space's pixels: GL_ALPHA without a space, luminance (with alpha)
  // for grey, RGB(A) for RGB, and for an indexed space the format of its base with `*indexed`
  // set. False (reported) for other models.
  static bool DetermineImageFormatFromColorSpace(const platform::coregraphics::ColorSpace* space,
                                                 bool has_alpha, unsigned* format, bool* indexed);

 protected:
  ~CGImageImageData() override = default;
};

// A palette image drawn as premultiplied RGBA (asked for GL_RGB, answered as GL_RGBA) or as
// luminance (asked for GL_LUMINANCE, or with `luminance`); `*format_out` and `*size_out` tell
// which and how many bytes. Null (reported) for other formats or a context that cannot be made.
std::optional<std::string>
CreatePixelDataForIndexedCGImage(const platform::coregraphics::Image& image, int width, int height,
                                 unsigned format, unsigned* format_out, size_t* size_out,
                                 bool luminance);
// The image drawn as premultiplied RGBA with alpha last, in tight rows; null (reported) when
// it cannot be drawn.
std::optional<std::string>
CreatePremultipliedPixelDataForCGImage(const platform::coregraphics::Image& image, int width,
                                       int height);

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
