/*
 * Runs a sprite-sheet view against sheets painted in memory, so that frame counts, frame positions
 * and pixel colours can be worked out by hand. One helper paints a sheet and another fetches the
 * view's running keyframe animation by its key. The playback test depends on the order of its
 * steps: start, start again, run the frames past the end, then seek back. The other two tests look
 * at geometry and tinting without starting playback.
 */
#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/uikit/color.h"
#include "platform/uikit/image.h"
#include "ui/design/feedback_test_clock.h"
#include "ui/design/sprited_animation_view.h"

#include <doctest/doctest.h>

#include <memory>

using platform::coregraphics::BitmapContext;
using platform::coregraphics::Size;
using platform::quartzcore::KeyframeAnimation;

namespace {

// A sheet of `width` x `height` points, opaque red in its top half.
std::shared_ptr<platform::uikit::Image> Sheet(int width, int height) {
  // Eight bits per channel and width * 4 bytes per row give four bytes per pixel, with alpha last.
  auto canvas =
      BitmapContext::create(nullptr, width, height, 8, static_cast<size_t>(width) * 4,
                            platform::coregraphics::ColorSpace::deviceRGB(),
                            platform::coregraphics::BitmapInfoWithAlpha(
                                platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
  REQUIRE(canvas != nullptr);
  uint8_t* data = canvas->data();
  // Rows from height / 2 on are not painted. For a 4 x 8 sheet, rows 0 to 3 are red, and the tint
  // test expects row 6 to have alpha 0.
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p =
          data + static_cast<size_t>(y) * canvas->bytesPerRow() + static_cast<size_t>(x) * 4;
      p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
    }
  }
  return platform::uikit::Image::imageWithCGImage(canvas->createImage());
}

// Gives null when no animation is stored under the key, or when the stored one is not a keyframe
// animation.
std::shared_ptr<KeyframeAnimation> SpriteAnimation(const KVTx_VKFSpritedAnimationView& view) {
  return std::dynamic_pointer_cast<KeyframeAnimation>(
      view.spriteLayer()->animationForKey(kVKFSpriteAnimationKey));
}

}  // namespace

TEST_CASE_FIXTURE(FeedbackClock,
                  "a 40 x 1200 sheet plays 30 square frames in 0.5 s and holds the last") {
  auto view = KVTx_VKFSpritedAnimationView::initWithSpriteSheetImage(Sheet(40, 1200));
  // Square frames as wide as the sheet: 1200 / 40 = 30.
  CHECK(view->numberOfFrames == 30);
  CHECK(view->singleFrameWidthInPercent == static_cast<double>(1.0f / 30.0f));
  // The fraction is a float widened to double. The tolerance is narrow enough to tell it from the
  // double 1.0 / 30, which is about 1.8e-9 smaller.
  CHECK(view->singleFrameWidthInPercent == doctest::Approx(0.0333333351).epsilon(1e-9));
  CHECK(view->intrinsicContentSize() == Size{40, 40});
  std::optional<bool> first;
  view->startAnimatingWithCompletion([&](bool f) { first = f; });
  auto animation = SpriteAnimation(*view);
  REQUIRE(animation != nullptr);
  CHECK(animation->duration() == doctest::Approx(0.5));
  CHECK(animation->values().size() == 30);
  // Offsets are fractions of the sheet's height, so the last of 30 frames starts at 29/30, about
  // 0.967.
  CHECK(animation->values().back().toRect().origin.y ==
        doctest::Approx(29 * view->singleFrameWidthInPercent));
  // A new start ends the earlier completion with false.
  std::optional<bool> second;
  view->startAnimatingWithCompletion([&](bool f) { second = f; });
  // An empty optional does not equal false, so this also proves that the first completion has run.
  CHECK(first == false);
  // 0.6 s goes past the 0.5 s duration, so the second completion reports true.
  RunFramesFor(0.6);
  CHECK(second == true);
  // The finished animation still counts as running, because it stays in place to hold the last
  // frame until the seek below.
  CHECK(view->isAnimating());
  // The held frame is read from the presentation layer. After the seek, the layer's own value is
  // checked instead.
  CHECK(view->spriteLayer()->presentationLayer()->valueForKey("contentsRect").toRect().origin.y ==
        doctest::Approx(29 * view->singleFrameWidthInPercent));
  view->seekToBeginning();
  CHECK_FALSE(view->isAnimating());
  CHECK(view->spriteLayer()->valueForKey("contentsRect").toRect().origin.y == 0);
}

TEST_CASE("frame counts: given, square, and a sheet wider than tall") {
  struct Case {
    int width, height;
    int64_t frames_given;
    int64_t frames;
    Size intrinsic;
  };
  // Four given frames in a height of 100 make each 25 high. For 100 x 40, 40 / 100 is 0 in whole
  // numbers, yet the view must report one frame.
  for (const Case& c : {Case{30, 100, 4, 4, {30, 25}}, Case{100, 40, 0, 1, {100, 40}}}) {
    auto view =
        c.frames_given > 0
            ? KVTx_VKFSpritedAnimationView::initWithSpriteSheetImage(Sheet(c.width, c.height),
                                                                     c.frames_given)
            : KVTx_VKFSpritedAnimationView::initWithSpriteSheetImage(Sheet(c.width, c.height));
    CHECK(view->numberOfFrames == c.frames);
    CHECK(view->intrinsicContentSize() == c.intrinsic);
  }
  auto wide = KVTx_VKFSpritedAnimationView::initWithSpriteSheetImage(Sheet(100, 40));
  // With a single frame, the visible part is the sheet's full height.
  CHECK(wide->spriteLayer()->valueForKey("contentsRect").toRect().size.height == 1);
}

TEST_CASE("a tint recolours every pixel and keeps its alpha; removing it keeps the tinted sheet") {
  auto view = KVTx_VKFSpritedAnimationView::initWithSpriteSheetImage(Sheet(4, 8));
  view->setTintColor(platform::uikit::Color::colorWithRed(0, 0, 1, 1));
  auto tinted = view->spriteSheetImage()->CGImage();
  REQUIRE(tinted != nullptr);
  const uint8_t* top = tinted->data()->bytes();
  CHECK(top[0] == 0);
  CHECK(top[2] == 255);
  CHECK(top[3] == 255);
  // Row 6 of 8 lies in the unpainted half, where a tint must not add any opacity.
  const uint8_t* bottom = top + tinted->bytesPerRow() * 6;
  CHECK(bottom[3] == 0);
  view->setTintColor(nullptr);
  // Compares the image objects and not their pixels, so clearing the tint must leave the very same
  // image in place.
  CHECK(view->spriteSheetImage()->CGImage() == tinted);
}
