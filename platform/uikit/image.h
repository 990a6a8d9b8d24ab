#pragma once

// Images of the user interface: a bitmap (coregraphics::Image) loaded by name from a bundle's
// resources or from a file. PNG files are read; a missing, unreadable, oversized (over
// kMaxImageFileBytes) or damaged file gives null.
//
// Thread safety: every member may be called from any thread; images are immutable.

#include "platform/coregraphics/image.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

namespace platform::uikit {

class Image {
  struct Private {};

 public:
  static constexpr size_t kMaxImageFileBytes = size_t{64} << 20;

  // The resource `name` of the main bundle ("name" or "name.png").
  static std::shared_ptr<Image> imageNamed(std::string_view name);
  // The same from another bundle.
  static std::shared_ptr<Image> imageNamed(std::string_view name,
                                           const std::shared_ptr<foundation::Bundle>& bundle);
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& path);
  static std::shared_ptr<Image> imageWithCGImage(std::shared_ptr<const coregraphics::Image> image);

  Image(Private, std::shared_ptr<const coregraphics::Image> image);

  const std::shared_ptr<const coregraphics::Image>& CGImage() const { return image_; }

 private:
  const std::shared_ptr<const coregraphics::Image> image_;
};

}  // namespace platform::uikit
