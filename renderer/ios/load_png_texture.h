#pragma once

// Texture pixels from named images: from an interface image, from the main bundle's images
// with the kit's resources as a fallback, from another bundle, or from a file path. Each ends
// in CGImageImageData::CreateFromCGImage with premultiplied alpha; `convert` packs RGB images
// without alpha into 5-6-5. A name found nowhere is reported as "Cannot find image <name>".
//
// Thread safety: as CreateFromCGImage.

#include "renderer/ios/cg_image_image_data.h"
#include "renderer/reffed_ptr.h"

#include <memory>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace kvtcore {
namespace renderer {

class ResourceFinder;

namespace ios {

KVTx_base::reffed_ptr<CGImageImageData>
LoadPNGTexture(const std::shared_ptr<platform::uikit::Image>& image, bool convert);
// The main bundle's image `name`, else the finder's "png" resource of that name.
KVTx_base::reffed_ptr<CGImageImageData> LoadPNGTexture(const char* name, bool convert,
                                                       ResourceFinder* finder);
KVTx_base::reffed_ptr<CGImageImageData>
LoadPNGTexture(const char* name, bool convert,
               const std::shared_ptr<platform::foundation::Bundle>& bundle);
// The main bundle's image `name` when a name is given, else (or when not found) the file at
// `path` when a path is given.
KVTx_base::reffed_ptr<CGImageImageData> LoadPNGTexture(const char* name, const char* path,
                                                       bool convert);

}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
