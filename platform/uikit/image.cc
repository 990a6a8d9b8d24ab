#include "platform/uikit/image.h"

#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/bundle.h"

#include <cmath>
#include <fstream>
#include <string>
#include <system_error>

namespace platform::uikit {

Image::Image(Private, std::shared_ptr<const coregraphics::Image> image, double scale,
             ImageOrientation orientation)
    : image_(std::move(image)), scale_(scale > 0 && std::isfinite(scale) ? scale : 1),
      orientation_(orientation) {}

std::shared_ptr<Image> Image::imageWithCGImage(std::shared_ptr<const coregraphics::Image> image) {
  if (image == nullptr) return nullptr;
  return std::make_shared<Image>(Private{}, std::move(image));
}

std::shared_ptr<Image> Image::imageWithCGImage(std::shared_ptr<const coregraphics::Image> image,
                                               double scale, ImageOrientation orientation) {
  if (image == nullptr) return nullptr;
  return std::make_shared<Image>(Private{}, std::move(image), scale, orientation);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxImageFileBytes) return nullptr;
  std::ifstream file(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return nullptr;
  return imageWithCGImage(coregraphics::CreateImageWithPNGData(
      reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::shared_ptr<Image> Image::imageNamed(std::string_view name) {
  return imageNamed(name, foundation::Bundle::mainBundle());
}

std::shared_ptr<Image> Image::imageNamed(std::string_view name,
                                         const std::shared_ptr<foundation::Bundle>& bundle) {
  if (bundle == nullptr || name.empty()) return nullptr;
  std::optional<foundation::Bundle::Path> path = bundle->pathForResource(name, "png");
  if (!path) path = bundle->pathForResource(name, "");
  if (!path) return nullptr;
  return imageWithContentsOfFile(*path);
}

}  // namespace platform::uikit
