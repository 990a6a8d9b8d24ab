#include "mapview/KVTUISettingsView.h"

#include "mapview/KVTCompassButton.h"
#include "mapview/KVTCopyrightOverlay.h"
#include "mapview/KVTFloorPicker.h"
#include "platform/coretext/font.h"
#include "platform/uikit/button.h"
#include "platform/uikit/color.h"
#include "platform/uikit/control_taps.h"
#include "platform/uikit/device.h"
#include "platform/uikit/image.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/api/values/KVTIndoorBuilding.h"
#include "sdk/resources/KVTCoreResources.h"
#include "sdk/utils/KVTDeviceUtilities.h"
#include "ui/design/floating_button.h"
#include "ui/kits/tokens/color_palette.h"
#include "ui/kits/viewkit/resources.h"
#include "ui/kits/viewkit/style_controller.h"

#include <mutex>
#include <utility>

namespace {

using platform::uikit::Button;
using platform::uikit::Color;
using platform::uikit::Control;
using platform::uikit::Rect;
using platform::uikit::View;
namespace ui = platform::uikit;

constexpr int64_t kLogoLabelID = 1000000;
constexpr int64_t kCompassLabelID = 1000003;
constexpr int64_t kMyLocationLabelID = 1000005;
constexpr double kCardCap = 12;
// The floor picker's column and the margins around the controls.
constexpr double kPickerWidth = 52;
constexpr double kPickerTrailing = 12;
constexpr double kButtonMargin = 10;
constexpr double kFullCopyrightsMargin = 21;
constexpr double kLogoMargin = 5;

std::shared_ptr<ui::Image> PanelImage(std::string_view name) {
  const auto resources = InjectKVTCoreResources();
  return resources != nullptr ? resources->imageNamed(name) : nullptr;
}

std::string PanelString(int64_t id) {
  const auto resources = InjectKVTCoreResources();
  return resources != nullptr ? resources->stringForID(id) : std::string();
}

std::shared_ptr<Color> WithAlpha(const std::shared_ptr<Color>& color, double alpha) {
  double red = 0, green = 0, blue = 0, ignored = 0;
  if (color == nullptr || !color->getRed(&red, &green, &blue, &ignored)) return color;
  return Color::colorWithRed(red, green, blue, alpha);
}

bool RightToLeft(const View& view) {
  return view.effectiveUserInterfaceLayoutDirection() == ui::LayoutDirection::kRightToLeft;
}

}  // namespace

KVTUISettingsView::KVTUISettingsView(const Rect& frame) : View(frame) {}
KVTUISettingsView::~KVTUISettingsView() = default;

std::shared_ptr<KVTUISettingsView> KVTUISettingsView::init() {
  return initWithFullCopyrights(KVTNeedFullCopyrights());
}

std::shared_ptr<KVTUISettingsView> KVTUISettingsView::initWithFullCopyrights(bool fullCopyrights) {
  auto view = std::make_shared<KVTUISettingsView>(Rect{});
  view->build(fullCopyrights);
  return view;
}

void KVTUISettingsView::build(bool fullCopyrights) {
  fullCopyrights_ = fullCopyrights;
  setOpaque(false);
  const double height = bounds().size.height;
  auto* self = this;

  lightLogo_ = PanelImage("orbanologo_light_56x20_with_2_stroke_color_60x22pt");
  darkLogo_ = PanelImage("orbanologo_56x20_with_2_stroke_color_60x22pt");
  logo_ = Button::buttonWithType(ui::ButtonType::kCustom);
  logo_->setImage(darkLogo_, ui::kControlStateNormal);
  logo_->sizeToFit();
  logo_->addTarget(
      self, [self](Control&, ui::ControlEvent) { self->didTapLogoButton(); },
      ui::kControlEventTouchUpInside);
  const double logoHeight = logo_->frame().size.height;
  logo_->setFrame({{kLogoMargin, height - logoHeight - kLogoMargin}, logo_->frame().size});
  logo_->setAutoresizingMask(ui::kAutoresizingFlexibleRightMargin |
                             ui::kAutoresizingFlexibleTopMargin);
  logo_->setAccessibilityLabel(PanelString(kLogoLabelID));

  if (fullCopyrights) {
    copyright_ = KVTCopyrightOverlay::initWithFrame({}, 2);
    const auto size = copyright_->sizeThatFits({});
    copyright_->setFrame(
        {{bounds().size.width - size.width - kLogoMargin, height - size.height}, size});
    copyright_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                                    ui::kAutoresizingFlexibleTopMargin);
  }

  compass_ = KVTSimpleCompassButton();
  compass_->setContentEdgeInsets({10, 7, 10, 10});
  compass_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                                ui::kAutoresizingFlexibleBottomMargin);
  compass_->sizeToFit();
  compass_->addTarget(
      self, [self](Control&, ui::ControlEvent) { self->didTapCompassButton(); },
      ui::kControlEventTouchUpInside);
  compass_->setHidden(true);
  compass_->setAlpha(0);
  compass_->setUserInteractionEnabled(false);
  compass_->setAccessibilityLabel(PanelString(kCompassLabelID));
  compass_->setAccessibilityIdentifier(kKVTAccessibilityCompass);

  floorPickerHolder_ = std::make_shared<View>(Rect{});
  floorPickerHolder_->setOpaque(false);
  floorPickerHolder_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin);

  location_ = KVTx_VKCFloatingButton::floatingButtonWithShape(VKCFloatingButtonShapeDefault);
  location_->setBackgroundColor(Color::colorWithWhite(1, 1), ui::kControlStateNormal);
  location_->setInkColor(WithAlpha(KVTx_QNDTNonDynamicColorPaletteGrey100V052(), 0.25));
  location_->setAutoresizingMask(ui::kAutoresizingFlexibleLeftMargin |
                                 ui::kAutoresizingFlexibleTopMargin);
  location_->setImage(locationImage(), ui::kControlStateNormal);
  location_->sizeToFit();
  location_->addTarget(
      self, [self](Control&, ui::ControlEvent) { self->didTapMyLocationButton(); },
      ui::kControlEventTouchUpInside);
  location_->setHidden(true);
  location_->setAlpha(0);
  location_->setUserInteractionEnabled(false);
  location_->setAccessibilityLabel(PanelString(kMyLocationLabelID));
  location_->setAccessibilityIdentifier(kKVTAccessibilityMyLocation);

  for (const std::shared_ptr<Control>& control :
       {std::static_pointer_cast<Control>(logo_), std::static_pointer_cast<Control>(compass_),
        std::static_pointer_cast<Control>(location_)}) {
    ui::SendTouchUpInsideOnTap(control);
  }

  updateLocationButton();
  addSubview(compass_);
  addSubview(floorPickerHolder_);
  addSubview(location_);
  addSubview(logo_);
  if (copyright_ != nullptr) addSubview(copyright_);
  setNeedsLayout();
}

void KVTUISettingsView::updateLocationButton() {
  location_->setElevation(myLocationButton_ ? 2 : 0, ui::kControlStateNormal);
}

// ----- Layout

void KVTUISettingsView::layoutSubviews() {
  const Rect area = bounds();
  const double width = area.size.width, height = area.size.height;
  const bool rtl = RightToLeft(*this);

  const auto compassSize = compass_->frame().size;
  compass_->setFrame({{rtl ? 0 : width - compassSize.width, 0}, compassSize});
  const Rect panel = frame();
  safeViewport_ = {{0, compassSize.height},
                   {panel.size.width, panel.size.height - compassSize.height}};

  const double bottom = fullCopyrights_ ? kFullCopyrightsMargin : kButtonMargin;
  const auto locationSize = location_->frame().size;
  if (floorPicker_ != nullptr) {
    double offset = bottom;
    if (myLocationButton_) offset += 8 + locationSize.height;
    const double pickerHeight =
        floorPicker_->heightThatFits(height - (offset + compassSize.height));
    floorPickerHolder_->setFrame({{rtl ? kPickerTrailing : width - kPickerWidth - kPickerTrailing,
                                   height - (offset + pickerHeight)},
                                  {kPickerWidth, pickerHeight}});
    floorPicker_->setViewFrame({{0, 0}, {kPickerWidth, pickerHeight}});
  }

  location_->setFrame({{rtl ? kButtonMargin : width - locationSize.width - kButtonMargin,
                        height - locationSize.height - bottom},
                       locationSize});

  const auto logoSize = logo_->frame().size;
  logo_->setFrame({{rtl ? width - logoSize.width - kLogoMargin : kLogoMargin,
                    height - logoSize.height - kLogoMargin},
                   logoSize});

  if (copyright_ != nullptr) {
    const auto size = copyright_->sizeThatFits({width, height});
    copyright_->setFrame(
        {{rtl ? kLogoMargin : width - size.width - kLogoMargin, height - size.height}, size});
  }
  controlFramesChanged();
}

std::vector<KVTUISettingsView::Rect> KVTUISettingsView::controlFrames() const {
  std::vector<Rect> frames;
  const auto add = [&frames](const View& control) {
    const Rect frame = control.frame();
    if (frame.size.width > 0 && frame.size.height > 0) frames.push_back(frame);
  };
  if (compass_->isUserInteractionEnabled()) add(*compass_);
  if (location_->isUserInteractionEnabled()) add(*location_);
  if (floorPicker_ != nullptr) add(*floorPickerHolder_);
  if (!logo_->isHidden()) add(*logo_);
  if (copyright_ != nullptr && !copyright_->isHidden()) add(*copyright_);
  return frames;
}

void KVTUISettingsView::controlFramesChanged() {
  if (auto d = delegate()) d->controlFramesDidChange();
}

std::shared_ptr<View> KVTUISettingsView::hitTest(ui::Point point) {
  auto hit = View::hitTest(point);
  // Touches that meet no control belong to the map below.
  return hit.get() == this ? nullptr : hit;
}

// ----- Showing and hiding

void KVTUISettingsView::showView(View& view) {
  if (view.isUserInteractionEnabled()) return;
  view.setUserInteractionEnabled(true);
  view.setHidden(false);
  View::animateWithDuration(kFadeDuration, [&view] { view.setAlpha(1); });
  controlFramesChanged();
}

void KVTUISettingsView::hideView(View& view, bool delay) {
  if (!view.isUserInteractionEnabled()) return;
  view.setUserInteractionEnabled(false);
  controlFramesChanged();
  std::weak_ptr<View> weak = view.shared_from_this();
  View::animateWithDuration(
      kFadeDuration, delay ? kHideDelay : 0, ui::kViewAnimationOptionBeginFromCurrentState,
      [&view] { view.setAlpha(0); },
      [weak](bool finished) {
        // A show during a delayed hide turned the view back on: it stays.
        auto shown = weak.lock();
        if (finished && shown != nullptr && !shown->isUserInteractionEnabled()) {
          shown->setHidden(true);
        }
      });
}

// ----- Switches

void KVTUISettingsView::setCompassButton(bool enabled) {
  if (enabled == compassButton_) return;
  compassButton_ = enabled;
  if (!enabled) {
    hideView(*compass_, false);
  } else if (!(bearing_ == 0 && compassButtonHiddenWhenNorth_)) {
    showView(*compass_);
  }
}

void KVTUISettingsView::setCompassButtonHiddenWhenNorth(bool hidden) {
  if (hidden == compassButtonHiddenWhenNorth_) return;
  if (compassButton_ && compass_->bearingInRadians() == 0) {
    if (hidden) {
      hideView(*compass_, true);
    } else {
      showView(*compass_);
    }
  }
  compassButtonHiddenWhenNorth_ = hidden;
}

void KVTUISettingsView::updateBearing(double radians) {
  if (radians == bearing_) return;
  compass_->setBearingInRadians(radians);
  if (compassButton_ && compassButtonHiddenWhenNorth_) {
    if (radians == 0) {
      hideView(*compass_, true);
    } else if (bearing_ == 0) {
      showView(*compass_);
    }
  }
  bearing_ = radians;
}

void KVTUISettingsView::setMyLocationButton(bool enabled) {
  if (enabled == myLocationButton_) return;
  myLocationButton_ = enabled;
  updateLocationButton();
  if (enabled) {
    showView(*location_);
  } else {
    hideView(*location_, false);
  }
  // The floor picker moves with the button.
  setNeedsLayout();
}

void KVTUISettingsView::setOrbanoLogoButton(bool shown) {
  orbanoLogoButton_ = shown;
  logo_->setHidden(!shown);
  controlFramesChanged();
}

void KVTUISettingsView::setCopyrightTextHidden(bool hidden) {
  copyrightTextHidden_ = hidden;
  if (copyright_ != nullptr) copyright_->setHidden(hidden);
  controlFramesChanged();
}

void KVTUISettingsView::setLightTextOnDarkBackground(bool light) {
  lightTextOnDarkBackground_ = light;
  if (copyright_ != nullptr) copyright_->setLightTextOnDarkBackground(light);
  logo_->setImage(light ? lightLogo_ : darkLogo_, ui::kControlStateNormal);
}

void KVTUISettingsView::updateVisibleCopyrights(Strings copyrights, Strings imageryCopyrights,
                                                int32_t copyrightYear) {
  if (copyright_ != nullptr) {
    copyright_->updateVisibleCopyrights(copyrights, imageryCopyrights, copyrightYear);
    setNeedsLayout();
  }
  copyrights_ = std::move(copyrights);
  imageryCopyrights_ = std::move(imageryCopyrights);
  copyrightYear_ = copyrightYear;
}

// ----- Floor picker

void KVTUISettingsView::setIndoorPicker(bool enabled) {
  if (enabled == indoorPicker_) return;
  indoorPicker_ = enabled;
  // Turning it on shows nothing by itself: the settings object resends the focused building.
  if (!enabled) clearIndoorPicker();
}

void KVTUISettingsView::updateFocusedBuilding(std::shared_ptr<KVTIndoorBuilding> building,
                                              std::shared_ptr<KVTIndoorLevel> activeLevel,
                                              std::shared_ptr<KVTIndoorState> indoorState) {
  if (!indoorPicker_ || building == nullptr) return;
  const bool first = floorPicker_ == nullptr;
  if (floorPicker_ != nullptr) floorPicker_->view()->removeFromSuperview();
  auto font = platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), 18);
  floorPicker_ = KVTFloorPickerViewController::initWithBuilding(
      std::move(building), std::move(activeLevel), std::move(indoorState), nullptr,
      floorPickerBackground(), nullptr, font, Color::colorWithWhite(0.13, 1),
      KVTx_QNDTNonDynamicColorPaletteBlue500V052(), KVTx_QNDTNonDynamicColorPaletteGrey100V052(),
      kFadeDuration);
  floorPickerHolder_->addSubview(floorPicker_->view());
  floorPickerHolder_->setOverrideUserInterfaceStyle(ui::UserInterfaceStyle::kLight);
  if (first) {
    floorPickerHolder_->setAlpha(0);
    View::animateWithDuration(kFadeDuration, [this] { floorPickerHolder_->setAlpha(1); });
  }
  setNeedsLayout();
}

void KVTUISettingsView::clearIndoorPicker() {
  if (floorPicker_ == nullptr) return;
  const std::shared_ptr<View> pickerView = floorPicker_->view();
  if (!pickerView->isUserInteractionEnabled()) return;
  pickerView->setUserInteractionEnabled(false);
  std::weak_ptr<KVTUISettingsView> weak =
      std::static_pointer_cast<KVTUISettingsView>(shared_from_this());
  // The completion holds the picker weakly: the fade hangs on the picker's own layer, and a
  // fade that never ends (the view gone from the screen) would keep both alive.
  View::animateWithDuration(
      kFadeDuration, [pickerView] { pickerView->setAlpha(0); },
      [weak, weakPicker = std::weak_ptr<View>(pickerView)](bool) {
        const std::shared_ptr<View> pickerView = weakPicker.lock();
        if (pickerView == nullptr) return;
        pickerView->removeFromSuperview();
        auto self = weak.lock();
        if (self == nullptr) return;
        // A picker made during the fade stays.
        if (self->floorPicker_ != nullptr && self->floorPicker_->view() == pickerView) {
          self->floorPicker_.reset();
        }
        self->setNeedsLayout();
      });
}

std::shared_ptr<KVTIndoorBuilding> KVTUISettingsView::floorPickerBuilding() const {
  if (floorPicker_ == nullptr || !floorPicker_->view()->isUserInteractionEnabled()) return nullptr;
  return floorPicker_->building();
}

std::shared_ptr<KVTIndoorLevel> KVTUISettingsView::floorPickerLevel() const {
  if (floorPickerBuilding() == nullptr) return nullptr;
  return floorPicker_->initialLevel();
}

// ----- Taps

void KVTUISettingsView::didTapLogoButton() {
  if (auto delegate = delegate_.lock()) delegate->didTapLogoButton();
}

void KVTUISettingsView::didTapCompassButton() {
  if (auto delegate = delegate_.lock()) delegate->didTapCompassButton();
}

void KVTUISettingsView::didTapMyLocationButton() {
  if (auto delegate = delegate_.lock()) delegate->didTapMyLocationButton();
}

// ----- Shared images

KVTUISettingsView::ImagePtr KVTUISettingsView::tintImage(const ImagePtr& image,
                                                         const std::shared_ptr<Color>& color) {
  return KVTx_TQFResources::tintImage(image, color);
}

KVTUISettingsView::ImagePtr KVTUISettingsView::locationImage() {
  static const ImagePtr image = tintImage(PanelImage("ic_qu_direction_mylocation"),
                                          KVTx_QNDTNonDynamicColorPaletteGrey700V052());
  return image;
}

KVTUISettingsView::ImagePtr KVTUISettingsView::cardBackgroundForPosition(uint64_t position) {
  static const std::shared_ptr<KVTx_WDZCollectionViewStyleController> controller = [] {
    auto made = KVTx_WDZCollectionViewStyleController::initWithCollectionView({});
    made->setShadowWidth(2);
    made->setBorderRadius(2);
    made->setShadowOffset({0, 1});
    made->setShadowColor(Color::colorWithWhite(0, 0.2));
    made->setBorderWidth(ui::Screen::mainScreen().scale() > 1 ? 0.5 : 1);
    made->setCellStyle(2);
    return made;
  }();
  return KVTx_WDZCollectionViewStyleController::cellBackgroundImageWithStyleController(
      *controller, position, WDZIndexPath{0, 0}, 3);
}

KVTUISettingsView::ImagePtr KVTUISettingsView::floorPickerBackground() {
  static const ImagePtr image = [] {
    auto card = cardBackgroundForPosition(5);
    return card != nullptr
               ? card->resizableImageWithCapInsets({kCardCap, kCardCap, kCardCap, kCardCap})
               : nullptr;
  }();
  return image;
}
