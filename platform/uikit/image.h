#pragma once

// Images of the user interface: a bitmap (coregraphics::Image) with a scale (pixels per
// point), loaded by name from a bundle's resources or from a file, or drawn (see
// graphics_image_context.h). PNG files are read, and PNG or JPEG bytes; a missing, unreadable,
// oversized (over kMaxImageFileBytes, or over kMaxImageSide pixels a side) or damaged file gives
// null.
//
// Beside its pixels an image has a configuration (the traits it was made for), an image asset
// (the variants to draw for other traits, such as a dark-mode variant: see image_asset.h) and
// objects associated with it under keys of the caller's.
//
// Thread safety: every member may be called from any thread; pixels, scale and configuration
// never change; the asset and the associations are locked.

#include "platform/coregraphics/affine_transform.h"
#include "platform/coregraphics/geometry.h"
#include "platform/coregraphics/image.h"
#include "platform/foundation/mutex.h"
#include "platform/uikit/edge_insets.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

namespace platform::uikit {

class ImageAsset;
class TraitCollection;

// Which way an image's pixels are turned when it is shown: up shows them as stored; down turns
// them half round; left turns them a quarter anticlockwise and right a quarter clockwise (both
// swap the shown width and height); the mirrored kinds also mirror them, up and down about the
// vertical axis, left and right about a diagonal (left shows stored (x, y) at (y, x)).
enum class ImageOrientation : int {
  kUp = 0,
  kDown = 1,
  kLeft = 2,
  kRight = 3,
  kUpMirrored = 4,
  kDownMirrored = 5,
  kLeftMirrored = 6,
  kRightMirrored = 7,
};

// How an image's pixels are drawn: automatic and always-original draw them as they are; an
// always-template image is drawn as its coverage in the tint colour of the view showing it.
enum class ImageRenderingMode : int { kAutomatic = 0, kAlwaysOriginal = 1, kAlwaysTemplate = 2 };

// The traits an image is configured for.
class ImageConfiguration {
  struct Private {};

 public:
  static std::shared_ptr<const ImageConfiguration>
  configurationWithTraitCollection(std::shared_ptr<const TraitCollection> traits);
  ImageConfiguration(Private, std::shared_ptr<const TraitCollection> traits);

  // Never null.
  const std::shared_ptr<const TraitCollection>& traitCollection() const { return traits_; }
  // This configuration with the specified traits of `other` taking over.
  std::shared_ptr<const ImageConfiguration>
  configurationByApplyingConfiguration(const ImageConfiguration& other) const;
  // This configuration with the specified traits of `traits` taking over.
  std::shared_ptr<const ImageConfiguration>
  configurationWithTraitCollectionApplied(std::shared_ptr<const TraitCollection> traits) const;

 private:
  const std::shared_ptr<const TraitCollection> traits_;
};

class Image : public std::enable_shared_from_this<Image> {
  struct Private {};

 public:
  static constexpr size_t kMaxImageFileBytes = size_t{64} << 20;
  // Larger image files are refused before their pixels are decoded.
  static constexpr int kMaxImageSide = 16384;
  // The largest icon the map draws, a side in pixels: a label or style icon at three pixels a
  // point is at most a few hundred pixels a side, and one larger than this is not an icon.
  // Icon bytes (tiles, style sheets, labels) are decoded with this as their maxSide.
  static constexpr int kMaxIconSide = 1024;

  // The resource `name` of the main bundle ("name" or "name.png").
  static std::shared_ptr<Image> imageNamed(std::string_view name);
  // The same from another bundle.
  static std::shared_ptr<Image> imageNamed(std::string_view name,
                                           const std::shared_ptr<foundation::Bundle>& bundle);
  // The variant for the traits' display scale ("name@2x.png" at scale 2) when the bundle has
  // one, else "name.png" or "name" at scale 1. Without traits (or without a scale in them) the
  // main screen's scale is asked for.
  static std::shared_ptr<Image> imageNamed(std::string_view name,
                                           const std::shared_ptr<foundation::Bundle>& bundle,
                                           const std::shared_ptr<const TraitCollection>& traits);
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& path,
                                                        double scale = 1);
  // Encoded PNG or JPEG bytes (from the service or the label engine) at `scale` pixels per
  // point; null for anything else, damaged data, over kMaxImageFileBytes or over
  // kMaxImageSide pixels a side.
  static std::shared_ptr<Image> imageWithData(std::string_view data, double scale = 1);
  // The same, refusing from the header, before any pixel is decoded, an image over `maxSide`
  // pixels a side (clamped to 1...kMaxImageSide): a few hundred kilobytes of bytes may declare
  // gigabytes of pixels.
  static std::shared_ptr<Image> imageWithData(std::string_view data, double scale, int maxSide);
  static std::shared_ptr<Image> imageWithCGImage(std::shared_ptr<const coregraphics::Image> image);
  // `scale` pixels per point (values that are not positive and finite count as 1).
  static std::shared_ptr<Image> imageWithCGImage(std::shared_ptr<const coregraphics::Image> image,
                                                 double scale, ImageOrientation orientation);

  Image(Private, std::shared_ptr<const coregraphics::Image> image, double scale = 1,
        ImageOrientation orientation = ImageOrientation::kUp,
        std::shared_ptr<const ImageConfiguration> configuration = nullptr);
  ~Image();

  const std::shared_ptr<const coregraphics::Image>& CGImage() const { return image_; }
  double scale() const { return scale_; }
  ImageOrientation imageOrientation() const { return orientation_; }
  // In points, as shown: the stored width and height swap for the quarter turns.
  coregraphics::Size size() const;
  // Maps the stored pixels, drawn upright into a rectangle of their own size in points at the
  // origin, onto `rect` (y down) as the orientation shows them.
  coregraphics::AffineTransform orientationTransformIntoRect(const coregraphics::Rect& rect) const;
  ImageRenderingMode renderingMode() const { return rendering_mode_; }
  // The same image (pixels, scale, orientation, configuration, cap insets) drawn in `mode`.
  std::shared_ptr<Image> imageWithRenderingMode(ImageRenderingMode mode) const;
  // Images here never offer a variant that flips by itself for right-to-left layouts.
  bool flipsForRightToLeftLayoutDirection() const { return false; }

  // Never null; unspecified traits unless the image was made for some.
  const std::shared_ptr<const ImageConfiguration>& configuration() const { return configuration_; }
  // The variant that the image's asset holds for the configuration's traits, else this image's
  // pixels under that configuration.
  std::shared_ptr<Image>
  imageWithConfiguration(const std::shared_ptr<const ImageConfiguration>& configuration);
  // Made on first use, with this image as the variant for every trait nothing else was
  // registered for.
  std::shared_ptr<ImageAsset> imageAsset();

  // The same pixels, stretchable: drawn into a rectangle larger or smaller than its size, the
  // edges within the insets (points) keep their size and the middle stretches. Negative insets
  // count as 0.
  std::shared_ptr<Image> resizableImageWithCapInsets(const EdgeInsets& insets) const;
  // All zero for an image that stretches as a whole.
  const EdgeInsets& capInsets() const { return cap_insets_; }
  // The same pixels, whose content (what layout aligns, e.g. a pin without its shadow) lies
  // within the insets (points) of its bounds. All zero by default.
  std::shared_ptr<Image> imageWithAlignmentRectInsets(const EdgeInsets& insets) const;
  const EdgeInsets& alignmentRectInsets() const { return alignment_insets_; }

  // An image that shows its frames in turn, each for duration / count seconds; otherwise it is
  // its first frame (pixels, scale, size). Null without frames or with a null frame. A
  // duration that is not positive and finite shows the first frame for ever.
  static std::shared_ptr<Image> animatedImageWithImages(std::vector<std::shared_ptr<Image>> images,
                                                        double duration);
  // The frames of an animated image; empty for a still one.
  const std::vector<std::shared_ptr<Image>>& images() const { return images_; }
  // Seconds of one pass through the frames; 0 for a still image.
  double duration() const { return duration_; }

  // Objects kept with the image under the caller's key, owned by the image.
  void setAssociatedObject(const void* key, std::shared_ptr<void> object);
  std::shared_ptr<void> associatedObject(const void* key) const;

 protected:
  // For subclasses: an image of these pixels (which must exist), as imageWithCGImage.
  Image(std::shared_ptr<const coregraphics::Image> image, double scale,
        ImageOrientation orientation)
      : Image(Private{}, std::move(image), scale, orientation) {}

 private:
  const std::shared_ptr<const coregraphics::Image> image_;
  const double scale_;
  const ImageOrientation orientation_;
  const std::shared_ptr<const ImageConfiguration> configuration_;
  // Set only while the image is being made.
  EdgeInsets cap_insets_;
  EdgeInsets alignment_insets_;
  ImageRenderingMode rendering_mode_ = ImageRenderingMode::kAutomatic;
  std::vector<std::shared_ptr<Image>> images_;
  double duration_ = 0;
  mutable foundation::Mutex mutex_;
  std::shared_ptr<ImageAsset> asset_ GUARDED_BY(mutex_);
  std::map<const void*, std::shared_ptr<void>> associations_ GUARDED_BY(mutex_);
};

}  // namespace platform::uikit
