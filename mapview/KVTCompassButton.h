#pragma once

// The compass: the button in the top trailing corner of the on-map controls. Its needle turns
// against the camera bearing (so it keeps pointing north on the map), darkens while a finger is
// down, and shows a paler image while the button is not selected. The panel reaches it only
// through KVTCompassButton, so another button could stand in.
//
// Threads: main thread only, like every view.

#include "platform/uikit/button.h"
#include "platform/uikit/image_view.h"
#include "ui/kits/viewkit/client_visual_element.h"

#include <cstdint>
#include <memory>

class KVTCompassButton {
 public:
  virtual ~KVTCompassButton() = default;
  virtual void setBearingInRadians(double bearing, bool animated) = 0;
  virtual double bearingInRadians() const = 0;
  // Animated.
  virtual void setBearingInRadians(double bearing) = 0;
};

// Shows the active image while selected, the inactive one otherwise, and the highlighted image
// over either while highlighted.
class KVTMXCompassNeedle : public platform::uikit::ImageView {
 public:
  static std::shared_ptr<KVTMXCompassNeedle> init();
  using ImageView::ImageView;

  bool selected() const { return selected_; }
  void setSelected(bool selected);
  bool highlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  // The active image; displayed only while selected.
  void setActiveImage(std::shared_ptr<platform::uikit::Image> image);
  const std::shared_ptr<platform::uikit::Image>& activeImage() const { return activeImage_; }
  // Displayed only while not selected.
  void setInactiveImage(std::shared_ptr<platform::uikit::Image> image);
  const std::shared_ptr<platform::uikit::Image>& inactiveImage() const { return inactiveImage_; }
  void setHighlightedImage(std::shared_ptr<platform::uikit::Image> image);

 private:
  void showCurrentImage();

  bool selected_ = true;
  bool highlighted_ = false;
  std::shared_ptr<platform::uikit::Image> activeImage_;
  std::shared_ptr<platform::uikit::Image> inactiveImage_;
  std::shared_ptr<platform::uikit::Image> highlightedImage_;
};

class KVTSimpleCompassButtonImpl : public platform::uikit::Button,
                                   public KVTCompassButton,
                                   public ZJCSClientVisualElement {
 public:
  // The interaction-logging element type.
  static constexpr int32_t kVeType = 9768;

  static std::shared_ptr<KVTSimpleCompassButtonImpl>
  initWithFrame(const platform::uikit::Rect& frame);
  explicit KVTSimpleCompassButtonImpl(const platform::uikit::Rect& frame) : Button(frame) {}

  const std::shared_ptr<KVTMXCompassNeedle>& needle() const { return needle_; }
  int32_t veType() const override { return kVeType; }
  // A button, whatever its state.
  uint64_t accessibilityTraits() const override {
    return platform::uikit::kAccessibilityTraitButton;
  }

  // A bearing that is no number leaves the needle where it is.
  void setBearingInRadians(double bearing, bool animated) override;
  double bearingInRadians() const override { return bearing_; }
  void setBearingInRadians(double bearing) override { setBearingInRadians(bearing, true); }

  void setSelected(bool selected) override;
  void touchesBegan(const std::vector<platform::uikit::Point>& locations) override;
  void touchesEnded(const std::vector<platform::uikit::Point>& locations) override;
  void touchesCancelled(const std::vector<platform::uikit::Point>& locations) override;
  void layoutSubviews() override;

  // Only the image's opaque pixels take the colour. Null for a null image.
  static std::shared_ptr<platform::uikit::Image>
  imageTintedUsingColor(const std::shared_ptr<platform::uikit::Image>& image,
                        const std::shared_ptr<const platform::uikit::Color>& color);

 private:
  std::shared_ptr<KVTMXCompassNeedle> needle_;
  double bearing_ = 0;
};

// A ready compass with its background and needle images from the core resources.
std::shared_ptr<KVTSimpleCompassButtonImpl> KVTSimpleCompassButton();

// A class of compass buttons: what a panel needs to make one of its own.
struct KVTCompassButtonClass {
  const char* name;
  // A new button of the class (initWithFrame:), without images.
  std::shared_ptr<platform::uikit::Button> (*initWithFrame)(const platform::uikit::Rect& frame);
};
// The class of KVTSimpleCompassButton's buttons.
const KVTCompassButtonClass& KVTSimpleCompassButtonClass();
