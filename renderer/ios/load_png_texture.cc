/*
 * Finds an image by name, bundle or path and passes it to the first overload, which makes the
 * texture pixels for the other three. The finder and path overloads try the main bundle first, and
 * report and return null when they have no image to go on with. The bundle overload leaves a null
 * image to the first overload.
 */
#include "renderer/ios/load_png_texture.h"

#include "base/report_error.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/image.h"
#include "renderer/resource_finder.h"

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

using platform::uikit::Image;

FormatConversion Conversion(bool convert) {
  return convert ? kFormatConversionRGB565 : kFormatConversionNone;
}

// The name may be null and becomes an empty string, since formatting a null with %s is undefined.
void ReportMissing(const char* name) {
  KVTCReportErrorInternal(true, __func__, __FILE__, __LINE__, nullptr, "Cannot find image %s",
                          name != nullptr ? name : "");
}

}  // namespace

KVTx_base::reffed_ptr<CGImageImageData> LoadPNGTexture(const std::shared_ptr<Image>& image,
                                                       bool convert) {
  // A null image is turned into a null CGImage, so callers need not check before coming here.
  return CGImageImageData::CreateFromCGImage(image != nullptr ? image->CGImage() : nullptr,
                                             Conversion(convert), true);
}

KVTx_base::reffed_ptr<CGImageImageData> LoadPNGTexture(const char* name, bool convert,
                                                       ResourceFinder* finder) {
  std::shared_ptr<Image> image = name != nullptr ? Image::imageNamed(name) : nullptr;
  if (image == nullptr) {
    // The finder is asked only after the main bundle has no such image, and only when both finder
    // and name are given.
    const char* path =
        finder != nullptr && name != nullptr ? finder->PathForResourceName(name, "png") : nullptr;
    if (path == nullptr) {
      ReportMissing(name);
      return nullptr;
    }
    image = Image::imageWithContentsOfFile(path);
  }
  return LoadPNGTexture(image, convert);
}

KVTx_base::reffed_ptr<CGImageImageData>
LoadPNGTexture(const char* name, bool convert,
               const std::shared_ptr<platform::foundation::Bundle>& bundle) {
  return LoadPNGTexture(name != nullptr ? Image::imageNamed(name, bundle) : nullptr, convert);
}

KVTx_base::reffed_ptr<CGImageImageData> LoadPNGTexture(const char* name, const char* path,
                                                       bool convert) {
  std::shared_ptr<Image> image = name != nullptr ? Image::imageNamed(name) : nullptr;
  if (image == nullptr && path != nullptr) image = Image::imageWithContentsOfFile(path);
  if (image == nullptr) {
    // Prefers the name and falls back to the path, so a caller giving only a path still sees what
    // was looked for.
    ReportMissing(name != nullptr ? name : path);
    return nullptr;
  }
  return LoadPNGTexture(image, convert);
}

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
