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

// Which way an image's pixels are turned when it is shown.
enum class ImageOrientation : int { kUp = 0 };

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
  // `scale` pixels per point (values that are not positive and finite count as 1).
  static std::shared_ptr<Image> imageWithCGImage(std::shared_ptr<const coregraphics::Image> image,
                                                 double scale, ImageOrientation orientation);

  Image(Private, std::shared_ptr<const coregraphics::Image> image, double scale = 1,
        ImageOrientation orientation = ImageOrientation::kUp);

  const std::shared_ptr<const coregraphics::Image>& CGImage() const { return image_; }
  double scale() const { return scale_; }
  ImageOrientation imageOrientation() const { return orientation_; }

 private:
  const std::shared_ptr<const coregraphics::Image> image_;
  const double scale_;
  const ImageOrientation orientation_;
};

}  // namespace platform::uikit
