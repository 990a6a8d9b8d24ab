#pragma once

// The kit's own images by name (polyline colour strips, road masks, stroke patterns): the main
// bundle's image of that name, else "<name>.png" found through the kit's resource finder (the
// one installed with SetKitResourceFinderMaker, which a started kit points at the core
// resources; the core resources' own finder while none is installed). A name found in neither
// is reported ("Cannot find image %s") and gives null.
//
// Thread safety: any thread.

#include <memory>
#include <string>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace kvtcore::vector {

std::shared_ptr<platform::uikit::Image> LoadImageForName(const std::string& name);

}  // namespace kvtcore::vector
