/*
 * Steps the contents rectangle of one sublayer through the frames of a sheet with a discrete
 * keyframe animation. Setting a sheet derives the frame count and the share of the height each
 * frame takes, tints the picture and hands it to the sprite layer; starting a run builds its
 * keyframes and duration from those numbers. A waiting completion is called either by stop() or by
 * the stop report of the current animation. Starting, seeking and changing the sheet go through
 * stop() first, and the rectangle set outside a run changes with implicit actions disabled.
 */
#include "ui/design/sprited_animation_view.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/color.h"
#include "platform/coregraphics/color_space.h"
#include "platform/coregraphics/image.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/layer_value.h"
#include "platform/quartzcore/transaction.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"

#include <cmath>
#include <limits>

using platform::coregraphics::Rect;
using platform::coregraphics::Size;
using platform::quartzcore::Animation;
using platform::quartzcore::KeyframeAnimation;
using platform::quartzcore::Layer;
using platform::quartzcore::LayerValue;
using platform::quartzcore::Transaction;
using platform::uikit::Image;

namespace {

// Names both the property that setContentsRect writes and the one the animation drives. They have
// to agree, as the animation covers the written value while it is on the layer.
constexpr char kContentsRectKey[] = "contentsRect";

// Tells the view weakly: the animation kept on the layer holds its delegate.
class SpriteStopReporter : public platform::quartzcore::AnimationDelegate {
 public:
  explicit SpriteStopReporter(std::function<void(const Animation&, bool)> report)
      : report_(std::move(report)) {}
  void animationDidStop(const Animation& animation, bool finished) override {
    report_(animation, finished);
  }

 private:
  std::function<void(const Animation&, bool)> report_;
};

}  // namespace

// The view has to be owned by a shared_ptr, because startAnimatingWithCompletion calls
// shared_from_this().
std::shared_ptr<KVTx_VKFSpritedAnimationView>
KVTx_VKFSpritedAnimationView::initWithSpriteSheetImage(std::shared_ptr<Image> image) {
  auto view = std::make_shared<KVTx_VKFSpritedAnimationView>();
  view->commonInit(std::move(image));
  return view;
}

std::shared_ptr<KVTx_VKFSpritedAnimationView>
KVTx_VKFSpritedAnimationView::initWithSpriteSheetImage(std::shared_ptr<Image> image,
                                                       int64_t numberOfFrames) {
  auto view = initWithSpriteSheetImage(std::move(image));
  view->setFrames(numberOfFrames);
  // The first initializer has already set the rectangle from the count derived from the sheet, so
  // it is set again for the given one. A 100 by 400 sheet starts with 4 frames; given 8, the share
  // goes from 0.25 to 0.125. A sheet set later derives its own count again.
  view->updateSpriteAnimationLayer();
  return view;
}

std::shared_ptr<KVTx_VKFSpritedAnimationView>
KVTx_VKFSpritedAnimationView::initWithFrame(const Rect& frame) {
  auto view = initWithSpriteSheetImage(nullptr);
  view->setFrame(frame);
  return view;
}

KVTx_VKFSpritedAnimationView::KVTx_VKFSpritedAnimationView() : View(Rect{}) {}

KVTx_VKFSpritedAnimationView::~KVTx_VKFSpritedAnimationView() = default;

void KVTx_VKFSpritedAnimationView::commonInit(std::shared_ptr<Image> image) {
  setBackgroundColor(platform::uikit::Color::clearColor());
  setOpaque(false);
  setUserInteractionEnabled(false);
  sprite_layer_ = Layer::create();
  sprite_layer_->setFrame(layer()->bounds());
  layer()->addSublayer(sprite_layer_);
  frameRate = 60;
  // These defaults come before the sheet, whose setFrames replaces the share; set afterwards, 1.0
  // would show the whole sheet as one frame. The sprite layer also has to exist by then, as
  // updateSpriteAnimationLayer uses it unchecked.
  singleFrameWidthInPercent = 1.0;
  animationRepeatCount = 1;
  setSpriteSheetImage(std::move(image));
}

void KVTx_VKFSpritedAnimationView::setFrames(int64_t count) {
  // A sheet shorter than it is wide (no square frame) shows whole, as one frame.
  numberOfFrames = count >= 1 ? count : 1;
  singleFrameWidthInPercent = static_cast<double>(1.0f / static_cast<float>(numberOfFrames));
}

void KVTx_VKFSpritedAnimationView::setSpriteSheetImage(std::shared_ptr<Image> image) {
  stop();
  if (image == nullptr) {
    sheet_ = nullptr;
    return;
  }
  const Size size = image->size();
  // Counts the square frames: 100 by 400 gives 4, while 100 by 60 gives 0, which setFrames raises
  // to 1. An empty width takes the same way.
  const double ratio = size.width > 0 ? std::floor(size.height / size.width) : 0;
  // Checked before the cast, since converting an infinite or far too large double to an integer is
  // undefined.
  setFrames(std::isfinite(ratio) && ratio < static_cast<double>(std::numeric_limits<int32_t>::max())
                ? static_cast<int64_t>(ratio)
                : 0);
  sheet_ = colorizedSpriteSheet(image);
  updateSpriteAnimationLayer();
}

void KVTx_VKFSpritedAnimationView::setTintColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  if (color == tint_color_) return;
  tint_color_ = std::move(color);
  // The untinted sheet is not kept, so a second tint works on the result of the first. With opaque
  // tints that loses nothing, as only the alpha of the old pixels counts.
  sheet_ = colorizedSpriteSheet(sheet_);
  updateSpriteAnimationLayer();
}

// Returns the image it was given when there is no tint, no bitmap or no context. The work is done
// in pixels, and the scale is handed on so that the size in points stays: 200 by 800 pixels at
// scale 2 remain 100 by 400.
std::shared_ptr<Image>
KVTx_VKFSpritedAnimationView::colorizedSpriteSheet(const std::shared_ptr<Image>& image) const {
  if (tint_color_ == nullptr || image == nullptr || image->CGImage() == nullptr) return image;
  const auto& source = *image->CGImage();
  auto context = platform::coregraphics::BitmapContext::create(
      nullptr, source.width(), source.height(), 8, static_cast<size_t>(source.width()) * 4,
      platform::coregraphics::ColorSpace::deviceRGB(),
      platform::coregraphics::BitmapInfoWithAlpha(
          platform::coregraphics::ImageAlphaInfo::kPremultipliedLast));
  auto tint = tint_color_->CGColor();
  if (context == nullptr || tint == nullptr) return image;
  const Rect all{{0, 0},
                 {static_cast<double>(source.width()), static_cast<double>(source.height())}};
  context->drawImageInRect(all, source);
  // Every pixel keeps its alpha and takes the tint's colour.
  context->setBlendMode(platform::coregraphics::BlendMode::kSourceIn);
  // The blend multiplies the tint by the alpha already in the bitmap, so the sheet has to be drawn
  // first. Opaque red over a half transparent pixel gives premultiplied (0.5, 0, 0, 0.5); an empty
  // pixel stays empty.
  context->fillRect(all, *tint);
  return Image::imageWithCGImage(context->createImage(), image->scale(), image->imageOrientation());
}

void KVTx_VKFSpritedAnimationView::setContentsRect(const Rect& rect) {
  sprite_layer_->setValueForKey(kContentsRectKey, LayerValue::rect(rect));
}

void KVTx_VKFSpritedAnimationView::updateSpriteAnimationLayer() {
  Transaction::begin();
  Transaction::setDisableActions(true);
  sprite_layer_->setContents(sheet_ != nullptr ? sheet_->CGImage() : nullptr);
  const double w = sheet_ != nullptr ? sheet_->size().width : 0;
  // A square of the sheet's width, whatever the frame's height; the next layoutSubviews replaces
  // it with the view's bounds.
  sprite_layer_->setBounds({{0, 0}, {w, w}});
  setContentsRect({{0, 0}, {1, singleFrameWidthInPercent}});
  Transaction::commit();
}

Size KVTx_VKFSpritedAnimationView::intrinsicContentSize() const {
  // -1 is UIKit's mark for no intrinsic size in that direction.
  if (sheet_ == nullptr) return {-1, -1};
  const Size size = sheet_->size();
  if (numberOfFrames >= 1) return {size.width, size.height / static_cast<double>(numberOfFrames)};
  return {size.width, size.width};
}

void KVTx_VKFSpritedAnimationView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  sprite_layer_->setPosition({b.size.width / 2, b.size.height / 2});
  sprite_layer_->setBounds(b);
}

// Tells whether the animation is on the layer, not whether it still moves: a single run stays
// there after its last frame until stop() removes it.
bool KVTx_VKFSpritedAnimationView::isAnimating() const {
  return sprite_layer_->animationForKey(kVKFSpriteAnimationKey) != nullptr;
}

void KVTx_VKFSpritedAnimationView::startAnimatingWithCompletion(
    std::function<void(bool)> completion) {
  stop();
  pending_completion_ = std::move(completion);
  // Offsets and key times are the same numbers, as both divide 0 to 1 evenly. Four frames give 0,
  // 0.25, 0.5 and 0.75.
  const double f = singleFrameWidthInPercent;
  std::vector<LayerValue> values;
  std::vector<double> times;
  for (int64_t i = 0; i < numberOfFrames; ++i) {
    values.push_back(LayerValue::rect({{0, static_cast<double>(i) * f}, {1, f}}));
    times.push_back(static_cast<double>(i) * f);
  }
  auto animation = KeyframeAnimation::animationWithKeyPath(kContentsRectKey);
  animation->setValues(std::move(values));
  animation->setKeyTimes(std::move(times));
  // Jumps from frame to frame; interpolating would slide the rectangle and show parts of two
  // frames at once.
  animation->setCalculationMode(KeyframeAnimation::CalculationMode::kDiscrete);
  std::weak_ptr<KVTx_VKFSpritedAnimationView> weak =
      std::static_pointer_cast<KVTx_VKFSpritedAnimationView>(shared_from_this());
  animation->setDelegate(
      std::make_shared<SpriteStopReporter>([weak](const Animation& stopped, bool finished) {
        if (auto view = weak.lock()) view->animationDidStop(stopped, finished);
      }));
  // A rate of 0 or less falls back to 60, which also avoids dividing by zero. 30 frames at 60 last
  // half a second.
  const double rate = frameRate > 0 ? static_cast<double>(frameRate) : 60;
  animation->setDuration(static_cast<double>(numberOfFrames) / rate);
  animation->setRepeatCount(animationRepeatCount == 0 ? std::numeric_limits<double>::infinity()
                                                      : static_cast<double>(animationRepeatCount));
  // The rectangle stored on the layer is not moved by a run, so without these two settings the
  // view would jump back to it after the last frame.
  if (animationRepeatCount == 1) {
    animation->setFillMode(platform::quartzcore::FillMode::kForwards);
    animation->setRemovedOnCompletion(false);
  }
  sprite_layer_->addAnimation(animation, kVKFSpriteAnimationKey);
}

void KVTx_VKFSpritedAnimationView::animationDidStop(const Animation& animation, bool finished) {
  // Ignores the late report of an animation that was removed or replaced, which would otherwise
  // use up the completion of the newer run.
  if (sprite_layer_->animationForKey(kVKFSpriteAnimationKey).get() != &animation) return;
  auto completion = std::move(pending_completion_);
  // Cleared before the call, because the completion may start another run that stores its own;
  // clearing afterwards would lose that one.
  pending_completion_ = nullptr;
  if (completion) completion(finished);
}

void KVTx_VKFSpritedAnimationView::stop() {
  auto completion = std::move(pending_completion_);
  pending_completion_ = nullptr;
  if (completion) completion(false);
  if (sprite_layer_ != nullptr) sprite_layer_->removeAnimationForKey(kVKFSpriteAnimationKey);
}

// Stops first, as an animation left on the layer would hide the rectangle set here.
void KVTx_VKFSpritedAnimationView::seekToBeginning() {
  stop();
  Transaction::begin();
  Transaction::setDisableActions(true);
  setContentsRect({{0, 0}, {1, singleFrameWidthInPercent}});
  Transaction::commit();
  sprite_layer_->setNeedsDisplay();
}

void KVTx_VKFSpritedAnimationView::seekToEnd() {
  stop();
  Transaction::begin();
  Transaction::setDisableActions(true);
  // The last frame starts one share before the end: with four frames at 0.75.
  setContentsRect({{0, 1 - singleFrameWidthInPercent}, {1, singleFrameWidthInPercent}});
  Transaction::commit();
  layer()->setNeedsDisplay();
}
