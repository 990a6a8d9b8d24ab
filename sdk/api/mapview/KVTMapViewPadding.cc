// Padding, insets and frame rate of the public map view: the padded area becomes the frame of
// the controls' padding view and sets the map's visual centre; a frame-rate preference becomes
// the vector map view's rate.

#include "mapview/KVTCoreAnimationExtensions.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/uikit/device.h"
#include "sdk/api/mapview/KVTMapView.h"
#include "sdk/api/mapview/KVTUISettings.h"
#include "sdk/api/mapview/map_view_keys.h"
#include "sdk/errors/main_thread.h"
#include "sdk/utils/edge_insets.h"
#include "sdk/utils/low_end_device.h"

#include <algorithm>
#include <string>

namespace kvt_map_view_padding {

using platform::coregraphics::Rect;
using platform::uikit::EdgeInsets;

enum PaddingAdjustment : uint32_t {
  kAddSafeArea = 0,
  kLargerOfPaddingAndSafeArea = 1,
  kIgnoreSafeArea = 2,
};

Rect InsetRect(const Rect& rect, const EdgeInsets& insets) {
  return {{rect.origin.x + insets.left, rect.origin.y + insets.top},
          {rect.size.width - insets.left - insets.right,
           rect.size.height - insets.top - insets.bottom}};
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
         a.size.height == b.size.height;
}

EdgeInsets ClampedToZero(const EdgeInsets& insets) {
  const KVTEdgeInsets clamped =
      KVTUIEdgeInsetsClamp({insets.top, insets.left, insets.bottom, insets.right}, {});
  return {clamped.top, clamped.left, clamped.bottom, clamped.right};
}

}  // namespace kvt_map_view_padding

using namespace kvt_map_view_padding;

// ----- Padding and insets

void KVTMapView::setPadding(const EdgeInsets& padding) {
  KVTRequireMainThread();
  padding_ = padding;
  reportMapInstanceEvent(kEventSetPadding);
  refreshSettingsViewFrame();
}

void KVTMapView::setPaddingAdjustmentBehavior(uint32_t behavior) {
  KVTRequireMainThread();
  paddingAdjustmentBehavior_ = behavior;
  safeAreaInsetsDidChangeInternal();
}

void KVTMapView::safeAreaInsetsDidChange() {
  safeAreaInsetsDidChangeInternal();
}

KVTMapView::EdgeInsets KVTMapView::effectiveEdgeInsets(const EdgeInsets& padding,
                                                       const EdgeInsets& safeArea) const {
  switch (paddingAdjustmentBehavior_) {
  case kLargerOfPaddingAndSafeArea:
    return {std::max(padding.top, safeArea.top), std::max(padding.left, safeArea.left),
            std::max(padding.bottom, safeArea.bottom), std::max(padding.right, safeArea.right)};
  case kIgnoreSafeArea:
    return padding;
  default:
    return {padding.top + safeArea.top, padding.left + safeArea.left,
            padding.bottom + safeArea.bottom, padding.right + safeArea.right};
  }
}

void KVTMapView::setUiInsets(const EdgeInsets& insets) {
  KVTRequireMainThread();
  uiInsets_ = insets;
  refreshSettingsViewFrame();
}

KVTMapView::Rect KVTMapView::uiFrame() const {
  const auto& paddingView = settings_ != nullptr ? settings_->paddingView() : nullptr;
  if (paddingView == nullptr) return InsetRect(bounds(), uiInsets_);
  // The presentation copy follows a running padding animation; without one it equals the model.
  const Rect frame = paddingView->layer()->presentationLayer()->frame();
  return InsetRect(frame, uiInsets_);
}

void KVTMapView::refreshSettingsViewFrame() {
  const auto& paddingView = settings_ != nullptr ? settings_->paddingView() : nullptr;
  if (paddingView == nullptr) return;
  const EdgeInsets insets = effectiveEdgeInsets(ClampedToZero(padding_), safeAreaInsetsInternal());
  const Rect frame = InsetRect(bounds(), insets);
  if (!SameRect(frame, paddingView->frame())) paddingView->setFrame(frame);
  // A padding change inside a view animation moves the padding view's layer with it; the map's
  // layer follows the longest of those animations, so the visual centre moves in step.
  std::shared_ptr<platform::quartzcore::Animation> longest;
  for (const char* key : {"bounds", "position", "bounds.origin", "bounds.size"}) {
    auto animation = paddingView->layer()->animationForKey(key);
    if (animation != nullptr && (longest == nullptr || animation->duration() > longest->duration()))
      longest = std::move(animation);
  }
  kvt_followAlongToAnimation(*layer(), longest.get());
  // The centre follows at once rather than at the next display pass, so a camera set right
  // after a padding change already uses it.
  displayLayer(*layer());
}

bool KVTMapView::displayLayer(platform::quartzcore::Layer& layer) {
  const auto& paddingView = settings_ != nullptr ? settings_->paddingView() : nullptr;
  if (paddingView == nullptr || map_ == nullptr) return true;
  const Rect padded = paddingView->layer()->presentationLayer()->frame();
  const Rect own = layer.presentationLayer()->bounds();
  const double width = own.size.width;
  const double height = own.size.height;
  const platform::coregraphics::Point previous = map_->gestureHandlerView()->viewCenterOffset();
  if (padded.size.width != 0 && padded.size.height != 0 && width != 0 && height != 0) {
    // Half the difference of the left and right gaps, and of the bottom and top gaps.
    const double leftGap = padded.origin.x;
    const double rightGap = width - (padded.origin.x + padded.size.width);
    const double topGap = padded.origin.y;
    const double bottomGap = height - (padded.origin.y + padded.size.height);
    map_->gestureHandlerView()->setViewCenterOffset(
        {(leftGap - rightGap) * 0.5, (bottomGap - topGap) * 0.5});
  }
  const platform::coregraphics::Point offset = map_->gestureHandlerView()->viewCenterOffset();
  const Rect ui = uiFrame();
  if (SameRect(ui, lastUiFrame_) && offset.x == previous.x && offset.y == previous.y) return true;
  lastUiFrame_ = ui;
  if (auto companion = internalNavSDKDelegate()) companion->mapUiFrameChanged();
  return true;
}

// ----- Frame rate

uint32_t KVTMapView::maxFrameRate() {
  KVTRequireMainThread();
  return kvtsdk::IsLowEndDevice(platform::uikit::Device::currentDevice().model()) ? 30 : 60;
}

uint32_t KVTMapView::absoluteFrameRate(uint32_t rate) {
  switch (rate) {
  case kKVTFrameRatePowerSave:
    return 15;
  case kKVTFrameRateMaximum:
    return 60;
  default:
    return 30;
  }
}

void KVTMapView::setPreferredFrameRate(uint32_t rate, bool reportsEvent) {
  KVTRequireMainThread();
  if (!isValidFrameRate(rate)) {
    throw KVTException("NSInvalidArgumentException", "Invalid frame rate of " +
                                                         std::to_string(rate) +
                                                         ". Use KVTFrameRate enum.");
  }
  preferredFrameRate_ = rate;
  effectiveAbsoluteFrameRate_ = std::min(maxFrameRate(), absoluteFrameRate(rate));
  map_->gestureHandlerView()->setPreferredFrameRate(effectiveAbsoluteFrameRate_);
  map_->gestureHandlerView()->setAdaptiveMinimumFrameRate(effectiveAbsoluteFrameRate_);
  if (reportsEvent) reportMapInstanceEvent(kEventSetFrameRate);
}

double KVTMapView::framesPerSecond() const {
  KVTRequireMainThread();
  return map_ != nullptr ? map_->framesPerSecond() : 0;
}
