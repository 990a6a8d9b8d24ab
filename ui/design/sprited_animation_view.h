#pragma once

// Plays a short frame animation from one sprite sheet: the frames are stacked vertically, each
// as wide as the sheet, and the view shows one at a time by moving its sprite layer's contents
// rectangle ("contentsRect", unit coordinates of the sheet). The sheet can be tinted with one
// colour; the animation runs once (holding its last frame), a set number of times, or forever.
//
// A sheet given alone has square frames. A sheet shorter than it is wide counts as one frame
// that shows the whole sheet and never animates.
//
// Thread safety: main thread only.

#include "platform/quartzcore/animation.h"
#include "platform/uikit/view.h"

#include <functional>
#include <memory>

namespace platform::quartzcore {
class Layer;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
class Image;
}  // namespace platform::uikit

inline constexpr char kVKFSpriteAnimationKey[] = "spriteAnimate";

class KVTx_VKFSpritedAnimationView : public platform::uikit::View {
 public:
  static std::shared_ptr<KVTx_VKFSpritedAnimationView>
  initWithSpriteSheetImage(std::shared_ptr<platform::uikit::Image> image);
  // `numberOfFrames` below 1 counts as 1.
  static std::shared_ptr<KVTx_VKFSpritedAnimationView>
  initWithSpriteSheetImage(std::shared_ptr<platform::uikit::Image> image, int64_t numberOfFrames);
  static std::shared_ptr<KVTx_VKFSpritedAnimationView>
  initWithFrame(const platform::coregraphics::Rect& frame);
  KVTx_VKFSpritedAnimationView();
  ~KVTx_VKFSpritedAnimationView() override;

  const std::shared_ptr<const platform::uikit::Color>& tintColor() const { return tint_color_; }
  void setTintColor(std::shared_ptr<const platform::uikit::Color> color);
  // Already tinted when a tint colour was set.
  const std::shared_ptr<platform::uikit::Image>& spriteSheetImage() const { return sheet_; }
  void setSpriteSheetImage(std::shared_ptr<platform::uikit::Image> image);
  int64_t frameRate = 60;
  // 0 repeats without end.
  int64_t animationRepeatCount = 1;
  int64_t numberOfFrames = 0;
  // The share of the sheet's height one frame takes (single precision, widened).
  double singleFrameWidthInPercent = 1.0;
  const std::shared_ptr<platform::quartzcore::Layer>& spriteLayer() const { return sprite_layer_; }

  // Stops first (an earlier completion hears false).
  void startAnimatingWithCompletion(std::function<void(bool)> completion);
  void stop();
  void seekToBeginning();
  void seekToEnd();
  bool isAnimating() const;

  std::shared_ptr<platform::uikit::Image>
  colorizedSpriteSheet(const std::shared_ptr<platform::uikit::Image>& image) const;
  void updateSpriteAnimationLayer();
  platform::coregraphics::Size intrinsicContentSize() const;
  void layoutSubviews() override;

 private:
  void commonInit(std::shared_ptr<platform::uikit::Image> image);
  void setFrames(int64_t count);
  void setContentsRect(const platform::coregraphics::Rect& rect);
  void animationDidStop(const platform::quartzcore::Animation& animation, bool finished);

  std::shared_ptr<const platform::uikit::Color> tint_color_;
  std::shared_ptr<platform::uikit::Image> sheet_;
  std::function<void(bool)> pending_completion_;
  std::shared_ptr<platform::quartzcore::Layer> sprite_layer_;
};
