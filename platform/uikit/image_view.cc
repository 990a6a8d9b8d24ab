/*
 * Draws an image into a view's bounds. The setters swap a shared pointer and mark the view for
 * redisplay; drawRect then reads the image, tint and bounds afresh. It draws nothing without
 * pixels. An image with zero cap insets is drawn whole: as a tinted mask, as stored, or through
 * its orientation transform. Nonzero caps lead to the nine-piece path, which applies neither tint
 * nor orientation.
 */
#include "platform/uikit/image_view.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"

#include <algorithm>
#include <utility>

namespace platform::uikit {

std::shared_ptr<ImageView> ImageView::initWithImage(std::shared_ptr<Image> image) {
  // The size must be read before the move below, which leaves `image` empty.
  const Size size = image != nullptr ? image->size() : coregraphics::kSizeZero;
  auto view = std::make_shared<ImageView>(Rect{{0, 0}, size});
  view->setImage(std::move(image));
  return view;
}

void ImageView::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  setNeedsDisplay();
}

void ImageView::setTintColor(std::shared_ptr<const Color> color) {
  tint_color_ = std::move(color);
  setNeedsDisplay();
}

void ImageView::drawRect(const Rect&, coregraphics::BitmapContext& context) {
  if (image_ == nullptr || image_->CGImage() == nullptr) return;
  const coregraphics::Image& pixels = *image_->CGImage();
  const Rect target{{0, 0}, bounds().size};
  const EdgeInsets caps = image_->capInsets();
  if (caps == kEdgeInsetsZero) {
    // A null tint falls through to the ordinary drawing below, so a template image then shows its
    // own pixels.
    const auto tint = tint_color_ != nullptr ? tint_color_->CGColor() : nullptr;
    if (image_->renderingMode() == ImageRenderingMode::kAlwaysTemplate && tint != nullptr) {
      // The image's coverage in the tint colour.
      context.saveGState();
      context.clipToMask(target, pixels);
      context.fillRect(target, *tint);
      context.restoreGState();
      return;
    }
    if (image_->imageOrientation() == ImageOrientation::kUp) {
      context.drawImageInRect(target, pixels);
      return;
    }
    // The size in points before any turn. A 3 x 2 pixel image at scale 1 keeps a 3 x 2 rectangle
    // here even when it is shown as 2 x 3; the transform carries that rectangle onto the target.
    const Size stored{pixels.width() / image_->scale(), pixels.height() / image_->scale()};
    context.saveGState();
    context.concatCTM(image_->orientationTransformIntoRect(target));
    context.drawImageInRect({{0, 0}, stored}, pixels);
    context.restoreGState();
    return;
  }
  // Nine pieces: the corners keep their size, the edges stretch along one axis and the middle
  // along both. Caps wider than the target share it in proportion, as the platform does.
  const double scale = image_->scale();
  const Size size = image_->size();
  // Caps of 10 and 10 in a target 10 wide give 0.5, so each takes 5. The tiny floor avoids
  // dividing by zero when both caps are zero.
  const double horizontalShrink =
      std::min(1.0, target.size.width / std::max(caps.left + caps.right, 1e-9));
  const double verticalShrink =
      std::min(1.0, target.size.height / std::max(caps.top + caps.bottom, 1e-9));
  const double sourceX[4] = {0, caps.left, size.width - caps.right, size.width};
  const double sourceY[4] = {0, caps.top, size.height - caps.bottom, size.height};
  const double targetX[4] = {0, caps.left * horizontalShrink,
                             target.size.width - caps.right * horizontalShrink, target.size.width};
  const double targetY[4] = {0, caps.top * verticalShrink,
                             target.size.height - caps.bottom * verticalShrink, target.size.height};
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) {
      // Caps are in points but cropping works in pixels, hence the scale.
      Rect source{{sourceX[column] * scale, sourceY[row] * scale},
                  {(sourceX[column + 1] - sourceX[column]) * scale,
                   (sourceY[row + 1] - sourceY[row]) * scale}};
      // Caps that meet leave no middle: it stretches the last pixel of the leading cap.
      if (column == 1 && source.size.width <= 0 && sourceX[1] > 0) {
        // With left and right caps of 2 on an image 4 points wide at scale 2, this is pixel column
        // 2 * 2 - 1 = 3.
        source.origin.x = sourceX[1] * scale - 1;
        source.size.width = 1;
      }
      if (row == 1 && source.size.height <= 0 && sourceY[1] > 0) {
        source.origin.y = sourceY[1] * scale - 1;
        source.size.height = 1;
      }
      const Rect destination{
          {targetX[column], targetY[row]},
          {targetX[column + 1] - targetX[column], targetY[row + 1] - targetY[row]}};
      // A zero cap leaves its row or column empty, as do caps that use up the whole target.
      if (source.size.width <= 0 || source.size.height <= 0 || destination.size.width <= 0 ||
          destination.size.height <= 0) {
        continue;
      }
      const auto piece = coregraphics::Image::createWithImageInRect(pixels, source);
      if (piece != nullptr) context.drawImageInRect(destination, *piece);
    }
  }
}

}  // namespace platform::uikit
