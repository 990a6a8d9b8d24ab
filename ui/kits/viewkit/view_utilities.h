#pragma once

// View utilities of the UI kits: spacing metrics per device style, divider views, screenshots,
// visibility and hit tests, growing small controls to the minimum tap size, rounding to device
// pixels, outlines with individually rounded corners, moving a layer's anchor point without
// moving the layer, and snapshots of a view's frame, opacity and visibility.
//
// Thread safety: main thread, like the views; the always-small override may be read anywhere.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/edge_insets.h"
#include "ui/kits/viewkit/rect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::coregraphics {
class Image;
class Path;
}  // namespace platform::coregraphics
namespace platform::quartzcore {
class Layer;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
class View;
}  // namespace platform::uikit

enum ZJCSDeviceStyle : int64_t {
  ZJCSDeviceStyleSmall = 0,
  ZJCSDeviceStyleMedium = 1,
  ZJCSDeviceStyleLarge = 2,
};

struct ZJCSStyledCGFloatMetric {
  double small = 0;
  double medium = 0;
  double large = 0;
  bool operator==(const ZJCSStyledCGFloatMetric&) const = default;
};
inline constexpr ZJCSStyledCGFloatMetric ZJCSStyledCGFloatMetricZero{};

bool ZJCSDeviceStyleGetOverrideToAlwaysBeSmall();
void ZJCSDeviceStyleSetOverrideToAlwaysBeSmall(bool always_small);
// Small unless a pad: large in portrait, medium otherwise.
ZJCSDeviceStyle ZJCSCurrentDeviceStyle();

class ZJCSStyle {
 public:
  static double pdContentForDeviceStyle(int64_t style);
  static double pdMainForDeviceStyle(int64_t style);
  static double pdContent() { return pdContentForDeviceStyle(ZJCSCurrentDeviceStyle()); }
  static double pdMain() { return pdMainForDeviceStyle(ZJCSCurrentDeviceStyle()); }
  static ZJCSStyledCGFloatMetric pdContentMetric() { return {72, 80, 136}; }
  static ZJCSStyledCGFloatMetric pdMainMetric() { return {16, 24, 80}; }
  static ZJCSStyledCGFloatMetric pdCardContentMetric() { return {64, 64, 72}; }
  static double pdGeneralH() { return 8; }
  static double pdGeneralV() { return 8; }
  static platform::coregraphics::Size iconSize() { return {24, 24}; }
  static double profileMicroSize() { return 40; }
};

struct ZJCSDividerStyle {
  double thickness = 0;
  std::shared_ptr<platform::uikit::Color> color;
};

double ZJCSDefaultCellDividerThickness();
ZJCSDividerStyle ZJCSDefaultDividerStyle();
ZJCSDividerStyle ZJCSThickDividerStyle();
std::shared_ptr<platform::uikit::View> ZJCSCellDividerView();
std::shared_ptr<platform::uikit::View> ZJCSFullDividerView(double width);
std::shared_ptr<platform::uikit::View> ZJCSInsetDividerView(double width);
std::shared_ptr<platform::uikit::View> ZJCSThickDividerView(double width);

// The view's layer tree drawn into a new image of its bounds size; null when the size or scale
// gives no image.
std::shared_ptr<const platform::coregraphics::Image>
ZJCSScreenshotOfViewWithDisplayScale(platform::uikit::View& view, double scale);
std::shared_ptr<const platform::coregraphics::Image>
ZJCSScreenshotOfView(platform::uikit::View& view);

bool ZJCSIsViewHidden(const platform::uikit::View* view);
bool ZJCSIsViewVisible(const platform::uikit::View* view);
bool ZJCSIsViewVisibleWithSize(const platform::uikit::View* view);
void ZJCSUpdateHiddenForAlpha(platform::uikit::View& view);
bool ZJCSIsViewHittable(const platform::uikit::View* view);
inline double ZJCSMinimumTapDimension() {
  return 44;
}
// Negative insets that grow the view's bounds to 44 points a side where they are smaller (a
// side of exactly 0 is not grown); the odd point goes to the top and the left.
platform::uikit::EdgeInsets ZJCSFrameInsetsForMinimumTappability(const platform::uikit::View* view);
platform::coregraphics::Rect
ZJCSUpdatedFrameSizeAndPositionForMinimumTapSize(platform::coregraphics::Rect frame);

double ZJCSCeilToPixel(double value, double scale);
platform::coregraphics::Rect ZJCSFullSizeFrame(const platform::uikit::View& view);

// Corner bits: 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right. A radius with no
// corners rounds all four.
std::shared_ptr<platform::coregraphics::Path>
ZJCSPathForBounds(uint64_t corners, platform::coregraphics::Rect bounds, double radius);
std::shared_ptr<platform::coregraphics::Path>
ZJCSPathForRoundedBounds(platform::coregraphics::Rect bounds, double topLeft, double topRight,
                         double bottomLeft, double bottomRight);

// Keeps the layer where it is on screen.
void ZJCSSetAnchorPoint(platform::quartzcore::Layer& layer, platform::coregraphics::Point anchor);

class ZJCSMutableViewProperties;

// A view's frame, opacity and visibility, as animations capture and reapply them. Held by
// shared_ptr: an immutable snapshot is its own copy.
class ZJCSViewProperties : public std::enable_shared_from_this<ZJCSViewProperties> {
 public:
  ZJCSViewProperties() = default;
  ZJCSViewProperties(std::shared_ptr<ZJCSRect> frame, double alpha, bool hidden)
      : frame_(frame != nullptr ? frame->copy() : nullptr), alpha_(alpha), hidden_(hidden) {}
  // The values of another snapshot, its frame copied.
  explicit ZJCSViewProperties(const ZJCSViewProperties& other)
      : ZJCSViewProperties(other.frame_, other.alpha_, other.hidden_) {}
  virtual ~ZJCSViewProperties() = default;

  const std::shared_ptr<ZJCSRect>& frame() const { return frame_; }
  double alpha() const { return alpha_; }
  bool hidden() const { return hidden_; }
  bool isEqual(const ZJCSViewProperties& other) const;
  uint64_t hash() const;
  // "<ZJCSViewProperties: 0x…> {frame: …, alpha: 0.5, hidden: 1}".
  std::string description() const;

  // This snapshot itself when immutable; a new immutable one of a mutable snapshot.
  virtual std::shared_ptr<const ZJCSViewProperties> copy() const { return shared_from_this(); }
  std::shared_ptr<ZJCSMutableViewProperties> mutableCopy() const;

 protected:
  virtual const char* className() const { return "ZJCSViewProperties"; }

  std::shared_ptr<ZJCSRect> frame_;
  double alpha_ = 0;
  bool hidden_ = false;
};

class ZJCSMutableViewProperties : public ZJCSViewProperties {
 public:
  using ZJCSViewProperties::ZJCSViewProperties;
  void setFrame(const std::shared_ptr<ZJCSRect>& frame) {
    frame_ = frame != nullptr ? frame->copy() : nullptr;
  }
  void setAlpha(double alpha) { alpha_ = alpha; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  std::shared_ptr<const ZJCSViewProperties> copy() const override {
    return std::make_shared<const ZJCSViewProperties>(*this);
  }

 private:
  const char* className() const override { return "ZJCSMutableViewProperties"; }
};

std::shared_ptr<ZJCSMutableViewProperties>
ZJCSCapturePropertiesFromView(const platform::uikit::View& view);
// Each view's snapshot, keyed by the view itself.
std::unordered_map<std::shared_ptr<platform::uikit::View>,
                   std::shared_ptr<ZJCSMutableViewProperties>>
ZJCSCapturePropertiesFromViews(const std::vector<std::shared_ptr<platform::uikit::View>>& views);
// Frame and alpha; the hidden flag is not applied.
void ZJCSApplyAnimatablePropertiesToView(platform::uikit::View& view,
                                         const ZJCSViewProperties& properties);
