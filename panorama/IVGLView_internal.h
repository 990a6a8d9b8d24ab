#pragma once

// What the files of IVGLView share (IVGLView.cc, IVGLViewGestures.cc, IVGLViewCamera.cc):
// degrees and radians, the main screen's scale, photo id tests, number animations of layer keys,
// and the scope that makes the view's GL context current (defined with the view's GL half,
// gl_ivgl_view.cc, so that the files sharing it need no GL header). Internal to the panorama
// view.

#include "panorama/IVGLView.h"
#include "panorama/services/camera_layer.h"
#include "platform/quartzcore/animation.h"
#include "platform/uikit/device.h"

#include <cmath>
#include <memory>
#include <numbers>

namespace kvt_ivgl_view {

inline double Degrees(double radians) {
  return radians / std::numbers::pi * 180.0;
}
inline double Radians(double degrees) {
  return degrees / 180.0 * std::numbers::pi;
}

// Adds whole turns so that `a` lands in [0, 360).
inline double WrapInto360(double a) {
  if (a >= 0 && a < 360) return a;
  const double n = std::ceil((a < 0 ? -a : a - 360) / 360);
  return a < 0 ? a + n * 360 : a - n * 360;
}

inline double Screen() {
  return platform::uikit::Screen::mainScreen().scale();
}

inline bool PhotoIdNamesPhoto(const geo_imagery_viewer::api::PhotoId& id) {
  return !id.id().empty() && id.frontend() != 0;
}

inline bool PhotoIdsDiffer(const geo_imagery_viewer::api::PhotoId& a,
                           const geo_imagery_viewer::api::PhotoId& b) {
  return a.frontend() != b.frontend() || a.id() != b.id();
}

inline std::shared_ptr<platform::quartzcore::BasicAnimation>
NumberAnimation(const char* key, const platform::quartzcore::Layer& layer, double from, double to) {
  auto animation = iv_animationWithKeyPath<platform::quartzcore::BasicAnimation>(key, layer);
  animation->setFromValue(platform::quartzcore::LayerValue::number(from));
  animation->setToValue(platform::quartzcore::LayerValue::number(to));
  return animation;
}

}  // namespace kvt_ivgl_view

// Makes a GL context current for its lifetime and gives the caller's back afterwards.
class IVGLView::scoped_eaglcontext {
 public:
  explicit scoped_eaglcontext(const std::shared_ptr<platform::gles::Context>& own);
  ~scoped_eaglcontext();
  scoped_eaglcontext(const scoped_eaglcontext&) = delete;
  scoped_eaglcontext& operator=(const scoped_eaglcontext&) = delete;

 private:
  std::shared_ptr<platform::gles::Context> saved_;
};
