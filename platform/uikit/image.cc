/*
 * Turns encoded PNG or JPEG bytes into images, and keeps the variants registered for different
 * traits. Named lookup resolves to a path, the path is read into memory, and size limits are
 * applied before the bytes reach a decoder; a failure along the way comes back as null. The
 * decoded bitmap is shared: methods that alter insets, rendering mode or configuration build a new
 * image around the same pixels. Two things change after an image is made, its lazily created asset
 * and its associated objects, and both sit behind the image's mutex. The asset holds the variants
 * under a lock of its own and points back at its image weakly.
 */
#include "platform/uikit/image.h"

#include "platform/coregraphics/jpeg_codec.h"
#include "platform/coregraphics/png_codec.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image_asset.h"
#include "platform/uikit/trait_collection.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <system_error>

namespace platform::uikit {
namespace {

// The sides a PNG header declares, when the bytes start with one.
bool PNGSides(std::string_view bytes, uint32_t* width, uint32_t* height) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Signature, the header chunk's length and type, then the two sides, big-endian.
  if (bytes.size() < 24 || bytes.compare(0, 8, reinterpret_cast<const char*>(kSignature), 8) != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    // The two sides end at byte 24 (8 signature, 4 length, 4 type, 4 and 4), so the length test
    // keeps the reads below in bounds. False means only that no sides could be read; the caller
    // then leaves the verdict to the decoder.
    return false;
  }
  auto read = [&](size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    // Each high byte is widened before its shift, since a plain unsigned char would become a
    // signed int and 0x80 << 24 does not fit one. The bytes 00 00 40 00 give 0x4000, which is
    // 16384.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  };
  *width = read(16);
  *height = read(20);
  return true;
}

// Rounds to a whole number, so 2 gives "@2x" and 2.6 gives "@3x". A caller that loads the file
// must give the image the same rounded scale.
std::string ScaleSuffix(double scale) {
  return "@" + std::to_string(static_cast<int>(std::lround(scale))) + "x";
}

}  // namespace

std::shared_ptr<const ImageConfiguration> ImageConfiguration::configurationWithTraitCollection(
    std::shared_ptr<const TraitCollection> traits) {
  // Null becomes an empty trait collection here, which is how traitCollection() can promise never
  // to be null.
  if (traits == nullptr) traits = TraitCollection::traitCollection();
  return std::make_shared<const ImageConfiguration>(Private{}, std::move(traits));
}

ImageConfiguration::ImageConfiguration(Private, std::shared_ptr<const TraitCollection> traits)
    : traits_(std::move(traits)) {}

std::shared_ptr<const ImageConfiguration>
ImageConfiguration::configurationByApplyingConfiguration(const ImageConfiguration& other) const {
  return configurationWithTraitCollectionApplied(other.traits_);
}

std::shared_ptr<const ImageConfiguration>
ImageConfiguration::configurationWithTraitCollectionApplied(
    std::shared_ptr<const TraitCollection> traits) const {
  // The order of the list matters: the traits that take over come second, after this
  // configuration's own.
  return configurationWithTraitCollection(
      TraitCollection::traitCollectionWithTraitsFromCollections({traits_, std::move(traits)}));
}

// The scale test also rejects NaN, which compares false with 0, so size() can divide by scale_
// without a check. The bitmap is not checked here; the factories turn null away first, and size()
// dereferences it.
Image::Image(Private, std::shared_ptr<const coregraphics::Image> image, double scale,
             ImageOrientation orientation, std::shared_ptr<const ImageConfiguration> configuration)
    : image_(std::move(image)), scale_(scale > 0 && std::isfinite(scale) ? scale : 1),
      orientation_(orientation),
      configuration_(configuration != nullptr
                         ? std::move(configuration)
                         : ImageConfiguration::configurationWithTraitCollection(nullptr)) {}

Image::~Image() = default;

std::shared_ptr<Image> Image::imageWithCGImage(std::shared_ptr<const coregraphics::Image> image) {
  if (image == nullptr) return nullptr;
  return std::make_shared<Image>(Private{}, std::move(image));
}

std::shared_ptr<Image> Image::imageWithCGImage(std::shared_ptr<const coregraphics::Image> image,
                                               double scale, ImageOrientation orientation) {
  if (image == nullptr) return nullptr;
  return std::make_shared<Image>(Private{}, std::move(image), scale, orientation);
}

// The fields that differ are set on the new object before it is handed out, which is why they need
// no lock. Asset and associations are not carried over: the result makes its own asset when first
// asked. A top inset of -3 is stored as 0.
std::shared_ptr<Image> Image::resizableImageWithCapInsets(const EdgeInsets& insets) const {
  auto image = std::make_shared<Image>(Private{}, image_, scale_, orientation_, configuration_);
  image->cap_insets_ = {std::max(insets.top, 0.0), std::max(insets.left, 0.0),
                        std::max(insets.bottom, 0.0), std::max(insets.right, 0.0)};
  image->alignment_insets_ = alignment_insets_;
  image->rendering_mode_ = rendering_mode_;
  return image;
}

std::shared_ptr<Image> Image::imageWithAlignmentRectInsets(const EdgeInsets& insets) const {
  auto image = std::make_shared<Image>(Private{}, image_, scale_, orientation_, configuration_);
  image->cap_insets_ = cap_insets_;
  // Stored as given; the clamp at 0 applies to cap insets alone.
  image->alignment_insets_ = insets;
  image->rendering_mode_ = rendering_mode_;
  return image;
}

std::shared_ptr<Image> Image::imageWithRenderingMode(ImageRenderingMode mode) const {
  auto image = std::make_shared<Image>(Private{}, image_, scale_, orientation_, configuration_);
  image->cap_insets_ = cap_insets_;
  image->alignment_insets_ = alignment_insets_;
  image->rendering_mode_ = mode;
  return image;
}

std::shared_ptr<Image> Image::animatedImageWithImages(std::vector<std::shared_ptr<Image>> images,
                                                      double duration) {
  if (images.empty()) return nullptr;
  // All frames are checked before anything is built, so callers of images() can dereference each
  // entry.
  for (const auto& frame : images) {
    if (frame == nullptr) return nullptr;
  }
  const Image& first = *images.front();
  // The first frame's bitmap, scale, orientation and configuration are copied, so code that knows
  // nothing of animation can treat the result as a still image.
  auto image = std::make_shared<Image>(Private{}, first.image_, first.scale_, first.orientation_,
                                       first.configuration_);
  image->duration_ = duration > 0 && std::isfinite(duration) ? duration : 0;
  image->images_ = std::move(images);
  return image;
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path,
                                                      double scale) {
  std::error_code error;
  // The overload with an error code reports a missing path through error instead of throwing. The
  // size is tested before the buffer is allocated, so a huge file costs no memory, and the cast to
  // size_t below cannot lose bits.
  const auto size = std::filesystem::file_size(path, error);
  if (error || size > kMaxImageFileBytes) return nullptr;
  std::ifstream file(path, std::ios::binary);
  std::string bytes(static_cast<size_t>(size), '\0');
  // Fails when the file could not be opened or has become shorter than the size measured above.
  if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return nullptr;
  uint32_t width = 0, height = 0;
  // Sides are compared as unsigned, so a declared side of 0x80000000 counts as huge and not as
  // negative. Bytes without a PNG header pass on to the decoder.
  if (PNGSides(bytes, &width, &height) && (width > kMaxImageSide || height > kMaxImageSide)) {
    return nullptr;
  }
  return imageWithCGImage(coregraphics::CreateImageWithPNGData(
                              reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                          scale, ImageOrientation::kUp);
}

std::shared_ptr<Image> Image::imageWithData(std::string_view data, double scale) {
  return imageWithData(data, scale, kMaxImageSide);
}

std::shared_ptr<Image> Image::imageWithData(std::string_view data, double scale, int maxSide) {
  if (data.size() > kMaxImageFileBytes) return nullptr;
  // A bound of 0 or less becomes 1, and 1 << 30 becomes 16384, so callers can tighten the limit
  // but not lift it.
  const int side = std::clamp(maxSide, 1, kMaxImageSide);
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  std::shared_ptr<const coregraphics::Image> image;
  // The format is told from the bytes themselves, and whatever is not JPEG is tried as PNG.
  if (coregraphics::IsJPEGData(bytes, data.size())) {
    image = coregraphics::CreateImageWithJPEGData(bytes, data.size(), nullptr, side);
  } else {
    // Refused from its header when a side is over the limit.
    image = coregraphics::CreateImageWithPNGData(bytes, data.size(), nullptr, side);
  }
  // Tests the decoded sides as well, so the bound holds for the result whichever decoder ran.
  if (image == nullptr || image->width() > side || image->height() > side) return nullptr;
  return imageWithCGImage(std::move(image), scale, ImageOrientation::kUp);
}

std::shared_ptr<Image> Image::imageNamed(std::string_view name) {
  return imageNamed(name, foundation::Bundle::mainBundle());
}

std::shared_ptr<Image> Image::imageNamed(std::string_view name,
                                         const std::shared_ptr<foundation::Bundle>& bundle) {
  if (bundle == nullptr || name.empty()) return nullptr;
  // "icon" finds icon.png at once. "icon.png" first asks for that name with a further png
  // extension, then is found as written. When both "icon" and "icon.png" exist, the name "icon"
  // gives the PNG.
  std::optional<foundation::Bundle::Path> path = bundle->pathForResource(name, "png");
  if (!path) path = bundle->pathForResource(name, "");
  if (!path) return nullptr;
  return imageWithContentsOfFile(*path);
}

std::shared_ptr<Image> Image::imageNamed(std::string_view name,
                                         const std::shared_ptr<foundation::Bundle>& bundle,
                                         const std::shared_ptr<const TraitCollection>& traits) {
  if (bundle == nullptr || name.empty()) return nullptr;
  // 0 stands for both missing traits and traits without a scale; either way the screen's scale is
  // used.
  double scale = traits != nullptr ? traits->displayScale() : 0;
  if (scale <= 0) scale = Screen::mainScreen().scale();
  if (scale > 1) {
    if (auto path = bundle->pathForResource(std::string(name) + ScaleSuffix(scale), "png")) {
      // The scale is rounded just as in the suffix, so an 8 pixel "@2x" file measures 4 points.
      // Once a variant's path is found its result is final, even when it is null.
      return imageWithContentsOfFile(*path, std::lround(scale));
    }
  }
  return imageNamed(name, bundle);
}

// Divides first and swaps after: 300 x 200 pixels at scale 2 are 150 x 100 points, or 100 x 150
// after a quarter turn.
coregraphics::Size Image::size() const {
  const coregraphics::Size stored{image_->width() / scale_, image_->height() / scale_};
  switch (orientation_) {
  case ImageOrientation::kLeft:
  case ImageOrientation::kRight:
  case ImageOrientation::kLeftMirrored:
  case ImageOrientation::kRightMirrored:
    return {stored.height, stored.width};
  default:
    return stored;
  }
}

coregraphics::AffineTransform
Image::orientationTransformIntoRect(const coregraphics::Rect& rect) const {
  const double w = image_->width() / scale_;
  const double h = image_->height() / scale_;
  // Stored (x, y) to shown (u, v) in a rectangle of the shown size.
  coregraphics::AffineTransform shown;
  // With the fields in order a, b, c, d, tx, ty, u = a*x + c*y + tx and v = b*x + d*y + ty. The
  // offsets move turned or mirrored pixels back to start at 0. For kRight with w = 4 and h = 2,
  // the stored corner (0, 0) lands at (2, 0), the top right, as a clockwise turn should.
  switch (orientation_) {
  case ImageOrientation::kUp:
    shown = {1, 0, 0, 1, 0, 0};
    break;
  case ImageOrientation::kDown:
    shown = {-1, 0, 0, -1, w, h};
    break;
  case ImageOrientation::kLeft:
    shown = {0, -1, 1, 0, 0, w};
    break;
  case ImageOrientation::kRight:
    shown = {0, 1, -1, 0, h, 0};
    break;
  case ImageOrientation::kUpMirrored:
    shown = {-1, 0, 0, 1, w, 0};
    break;
  case ImageOrientation::kDownMirrored:
    shown = {1, 0, 0, -1, 0, h};
    break;
  case ImageOrientation::kLeftMirrored:
    shown = {0, 1, 1, 0, 0, 0};
    break;
  case ImageOrientation::kRightMirrored:
    shown = {0, -1, -1, 0, h, w};
    break;
  }
  // The shown size, not the stored one, because the stretch applies to axes that may already be
  // swapped. An empty side gives a factor of 0 instead of a division by zero.
  const coregraphics::Size shown_size = size();
  const double sx = shown_size.width > 0 ? rect.size.width / shown_size.width : 0;
  const double sy = shown_size.height > 0 ? rect.size.height / shown_size.height : 0;
  // a, c and tx feed u and take sx; b, d and ty feed v and take sy. The kRight example drawn into
  // a 20 x 40 rectangle at (5, 6) has both factors 10, so its stored corner goes to (25, 6).
  return {shown.a * sx,
          shown.b * sy,
          shown.c * sx,
          shown.d * sy,
          shown.tx * sx + rect.origin.x,
          shown.ty * sy + rect.origin.y};
}

std::shared_ptr<Image>
Image::imageWithConfiguration(const std::shared_ptr<const ImageConfiguration>& configuration) {
  if (configuration == nullptr) return shared_from_this();
  // Asks for registered variants only. imageWithTraitCollection would fall back to this image,
  // which still carries its old configuration.
  if (auto variant =
          imageAsset()->registeredImageWithTraitCollection(*configuration->traitCollection())) {
    return variant;
  }
  return std::make_shared<Image>(Private{}, image_, scale_, orientation_, configuration);
}

std::shared_ptr<ImageAsset> Image::imageAsset() {
  foundation::MutexLock lock(mutex_);
  // Made under the lock so that threads racing here get one asset and no registration is lost. The
  // asset gets a weak pointer because the image owns it; a strong one would form a cycle and keep
  // both alive for ever.
  if (asset_ == nullptr) asset_ = std::make_shared<ImageAsset>(weak_from_this());
  return asset_;
}

void Image::setAssociatedObject(const void* key, std::shared_ptr<void> object) {
  foundation::MutexLock lock(mutex_);
  // Null removes the key, so the map holds no null objects.
  if (object == nullptr) {
    associations_.erase(key);
  } else {
    associations_[key] = std::move(object);
  }
}

std::shared_ptr<void> Image::associatedObject(const void* key) const {
  foundation::MutexLock lock(mutex_);
  auto found = associations_.find(key);
  // Returns a shared pointer of its own, so the object outlives the lock even if another thread
  // replaces it.
  return found != associations_.end() ? found->second : nullptr;
}

void ImageAsset::registerImage(std::shared_ptr<Image> image,
                               std::shared_ptr<const TraitCollection> traits) {
  if (image == nullptr) return;
  if (traits == nullptr) traits = TraitCollection::traitCollection();
  foundation::MutexLock lock(mutex_);
  // Equal traits reuse their entry, so no two entries have equal traits. Stored traits and images
  // are never null, which lets the lookup dereference them unchecked.
  for (auto& variant : variants_) {
    if (*variant.first == *traits) {
      variant.second = std::move(image);
      return;
    }
  }
  variants_.emplace_back(std::move(traits), std::move(image));
}

std::shared_ptr<Image>
ImageAsset::registeredImageWithTraitCollection(const TraitCollection& traits) const {
  foundation::MutexLock lock(mutex_);
  // Walks from the newest entry back and takes the first fit, not the most specific one.
  for (auto it = variants_.rbegin(); it != variants_.rend(); ++it) {
    const TraitCollection& wanted = *it->first;
    // An unspecified style in the variant fits any request, but a dark variant does not fit a
    // request without a style. Scale is looser: a variant for scale 2 fits a request for 2 or for
    // none, though not for 3.
    const bool style_fits = wanted.userInterfaceStyle() == UserInterfaceStyle::kUnspecified ||
                            wanted.userInterfaceStyle() == traits.userInterfaceStyle();
    const bool scale_fits = wanted.displayScale() == 0 || traits.displayScale() == 0 ||
                            wanted.displayScale() == traits.displayScale();
    const bool contrast_fits =
        wanted.accessibilityContrast() == AccessibilityContrast::kUnspecified ||
        wanted.accessibilityContrast() == traits.accessibilityContrast();
    if (style_fits && scale_fits && contrast_fits) return it->second;
  }
  return nullptr;
}

std::shared_ptr<Image> ImageAsset::imageWithTraitCollection(const TraitCollection& traits) const {
  if (auto variant = registeredImageWithTraitCollection(traits)) return variant;
  // The lock taken by the lookup is already released here, and owner_ is const, so reading it
  // needs none.
  return owner_.lock();
}

}  // namespace platform::uikit
