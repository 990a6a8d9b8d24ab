#pragma once

// The kit's own images by name (polyline colour strips, road masks, stroke patterns): the main
// bundle's image of that name, else "<name>.png" found through the core resources' resource
// finder. A name found in neither is reported ("Cannot find image %s") and gives null.
//
// Thread safety: any thread.

#include <memory>
#include <string>

namespace platform::uikit {
class Image;
}  // namespace platform::uikit

namespace kvtcore::vector {

std::shared_ptr<platform::uikit::Image> LoadKitImageForName(const std::string& name);

}  // namespace kvtcore::vector
