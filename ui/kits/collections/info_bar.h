#pragma once

// The 48-point bar that slides in over the top or the bottom of the collection view while it is
// edited: at the top a short notice (style 1, which dismisses itself a second after it has
// appeared), at the bottom a tappable delete bar (style 0). Until shown, the bar sits hidden
// just outside its place (above it for the header kind, below it otherwise). A scheduled
// auto-dismissal holds the bar and is not cancelled by a manual dismissal.
//
// The kit's strings come from "VorantCollections.bundle".
//
// Thread safety: main thread only; the auto-dismissal runs on the main queue.

#include "platform/uikit/collection_view.h"
#include "platform/uikit/string_drawing.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::uikit {
class Color;
class GestureRecognizer;
class ImageView;
class Label;
class TapGestureRecognizer;
}  // namespace platform::uikit

using WDZCollectionViewInfoBarStyle = uint64_t;
inline constexpr WDZCollectionViewInfoBarStyle WDZCollectionViewInfoBarStyleButton = 0;
inline constexpr WDZCollectionViewInfoBarStyle WDZCollectionViewInfoBarStyleNotice = 1;

class KVTx_TQFResources;

// The collection kit's strings of the resources object. String ids: 0 the swipe hint, 1 the
// delete button; nothing for other ids.
std::optional<std::string> vorantCollectionViewsStringForId(const KVTx_TQFResources& resources,
                                                            int32_t id);
std::optional<std::string>
vorantCollectionsInfoBarGestureHintString(const KVTx_TQFResources& resources);
std::optional<std::string> vorantCollectionsDeleteButtonString(const KVTx_TQFResources& resources);

class KVTx_WDZCollectionViewInfoBar;

class KVTx_WDZCollectionViewInfoBarDelegate {
 public:
  virtual ~KVTx_WDZCollectionViewInfoBarDelegate() = default;
  virtual void updateControllerWithInfoBar(KVTx_WDZCollectionViewInfoBar& bar) = 0;
  virtual void didPerformTapWithInfoBar(KVTx_WDZCollectionViewInfoBar&) {}
  // The animated flag, and whether the bar will dismiss itself (for the did-dismiss call:
  // whether it does so now).
  virtual void infoBarWillShowAnimatedWillAutoDismiss(KVTx_WDZCollectionViewInfoBar&,
                                                      bool /*animated*/, bool /*willAutoDismiss*/) {
  }
  virtual void infoBarDidShowAnimatedWillAutoDismiss(KVTx_WDZCollectionViewInfoBar&, bool, bool) {}
  virtual void infoBarWillDismissAnimatedWillAutoDismiss(KVTx_WDZCollectionViewInfoBar&, bool,
                                                         bool) {}
  virtual void infoBarDidDismissAnimatedDidAutoDismiss(KVTx_WDZCollectionViewInfoBar&, bool, bool) {
  }
};

class KVTx_WDZCollectionViewInfoBar final : public platform::uikit::CollectionReusableView {
 public:
  static std::shared_ptr<KVTx_WDZCollectionViewInfoBar>
  initWithFrame(const platform::coregraphics::Rect& frame);
  explicit KVTx_WDZCollectionViewInfoBar(const platform::coregraphics::Rect& frame);

  void layoutSubviews() override;
  void setMessage(std::string message);
  const std::string& message() const { return message_; }
  void setKind(std::string kind);
  const std::string& kind() const { return kind_; }
  double backgroundTransformY() const { return background_transform_y_; }
  bool shouldApplyBackgroundViewShadow() const { return shadow_; }
  void setShouldApplyBackgroundViewShadow(bool apply);
  // Stores the colour and gives it to the bar.
  const std::shared_ptr<const platform::uikit::Color>& backgroundViewColor() const {
    return background_color_;
  }
  void setBackgroundViewColor(std::shared_ptr<const platform::uikit::Color> color);
  // Stored only: the styles colour the label directly.
  const std::shared_ptr<platform::uikit::Color>& titleColor() const { return title_color_; }
  void setTitleColor(std::shared_ptr<platform::uikit::Color> color) {
    title_color_ = std::move(color);
  }
  platform::uikit::TextAlignment textAlignment() const;
  void setTextAlignment(platform::uikit::TextAlignment alignment);
  void setStyle(WDZCollectionViewInfoBarStyle style);
  WDZCollectionViewInfoBarStyle style() const { return style_; }
  bool allowsTap() const { return allows_tap_; }
  double autoDismissAfterDuration() const { return auto_dismiss_after_; }
  bool shouldAutoDismiss() const { return auto_dismiss_after_ > 0; }
  bool isVisible() const;

  void showAnimated(bool animated);
  void dismissAnimated(bool animated);
  void autoDismissIfNecessaryWithAnimation(bool animated);
  void handleTapGesture(platform::uikit::GestureRecognizer& recognizer);
  const std::shared_ptr<platform::uikit::TapGestureRecognizer>& tapGesture() const { return tap_; }

  void setDelegate(std::weak_ptr<KVTx_WDZCollectionViewInfoBarDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  const std::shared_ptr<platform::uikit::View>& backgroundView() const { return background_; }
  const std::shared_ptr<platform::uikit::Label>& titleLabel() const { return title_; }

 private:
  void applyShadow();

  std::shared_ptr<platform::uikit::View> background_;
  std::shared_ptr<platform::uikit::Label> title_;
  std::shared_ptr<platform::uikit::TapGestureRecognizer> tap_;
  std::shared_ptr<const platform::uikit::Color> background_color_;
  std::shared_ptr<platform::uikit::Color> title_color_;
  std::weak_ptr<KVTx_WDZCollectionViewInfoBarDelegate> delegate_;
  std::string message_;
  std::string kind_;
  double background_transform_y_ = 0;
  double auto_dismiss_after_ = 0;
  WDZCollectionViewInfoBarStyle style_ = WDZCollectionViewInfoBarStyleButton;
  bool shadow_ = false;
  bool allows_tap_ = false;
  bool set_up_ = false;
};

// The decoration view behind a grid section's items: the style's card background for the
// section, where the style shows one.
class KVTx_WDZCollectionViewGridBackground final : public platform::uikit::CollectionReusableView {
 public:
  explicit KVTx_WDZCollectionViewGridBackground(const platform::coregraphics::Rect& frame);

  // Shows the background image for the attributes' section, position and kind, or none.
  void applyLayoutAttributes(const platform::uikit::CollectionViewLayoutAttributes& a) override;
  const std::shared_ptr<platform::uikit::ImageView>& backgroundImageView() const {
    return background_image_view_;
  }

 private:
  std::shared_ptr<platform::uikit::ImageView> background_image_view_;
};
