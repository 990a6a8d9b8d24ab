/*
 * Converts between view directions and view points by building a short-lived camera for each call,
 * so no state is kept between calls. One path turns angles into a vector, projects it and scales
 * the result to the view; the other runs those steps backwards from a point. The report builder is
 * separate and only formats the values it is given.
 */
#include "panorama/panorama_view_geometry.h"

#include "platform/foundation/locale.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace kvtcore::pavora {

namespace {

// The view's own target: nothing is drawn into it, it only gives the camera a size.
class ViewRenderTarget final : public renderer::RenderTarget {
 public:
  ViewRenderTarget(int32_t width, int32_t height) : RenderTarget(width, height, 1, 1) {}
  void FrameEndDeferred() override { FrameEnd(); }
  bool IsOpenGL() const override { return false; }
};

}  // namespace

KVTx_base::reffed_ptr<Camera> ViewCamera(const CameraPosition& position, double width,
                                         double height) {
  // Drops the fraction, so 399.9 becomes 399. NaN, infinite, non-positive and huge sizes become 0,
  // because casting a value outside the int32_t range is undefined.
  const auto whole = [](double v) {
    return std::isfinite(v) && v > 0 && v < 1e6 ? static_cast<int32_t>(v) : 0;
  };
  KVTx_base::reffed_ptr<renderer::RenderTarget> target(
      new ViewRenderTarget(whole(width), whole(height)), KVTx_base::kAdoptReference);
  KVTx_base::reffed_ptr<Camera> camera(new Camera(target, {}), KVTx_base::kAdoptReference);
  camera->SetPosition(position);
  return camera;
}

}  // namespace kvtcore::pavora

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unit vector with y up: heading 0 at pitch 0 is (0, 0, 1), and heading 90 is (-1, 0, 0). The
// negated x must match the negated atan2 in KVTPanoramaOrientationForPoint, or the round trip
// would mirror.
kvtcore::math::Vector3f Direction(float heading, float pitch) {
  return {-std::sin(heading) * std::cos(pitch), std::sin(pitch),
          std::cos(heading) * std::cos(pitch)};
}

}  // namespace

platform::coregraphics::Point
KVTPanoramaPointForOrientation(const kvtcore::pavora::CameraPosition& position, double width,
                               double height, std::pair<double, double> orientation) {
  const platform::coregraphics::Point none{kNaN, kNaN};
  auto camera = kvtcore::pavora::ViewCamera(position, width, height);
  const float h = static_cast<float>(orientation.first * kDegreesToRadians);
  const float p = static_cast<float>(orientation.second * kDegreesToRadians);
  const kvtcore::math::Vector3f f = camera->GetPosition().Direction();
  const kvtcore::math::Vector3f d = Direction(h, p);
  const float dot = f.x * d.x + f.y * d.y + f.z * d.z;
  if (!(dot > 0)) return none;  // behind the viewer
  // Dividing by dot moves the point onto the plane one unit ahead of the viewer. For a camera at
  // heading 0, a look at 45 degrees becomes (-1, 0, 1).
  const kvtcore::math::Vector4f clip =
      camera->view_projection() * kvtcore::math::Vector4f{d.x / dot, d.y / dot, d.z / dot, 1};
  if (clip.w == 0) return none;
  const float x = clip.x / clip.w;
  const float y = clip.y / clip.w;
  const float z = clip.z / clip.w;
  // Only depth is limited. A direction in front of the viewer but beyond the edges still yields a
  // point, with coordinates outside the view.
  if (!(std::abs(z) <= 1)) return none;
  const float w = static_cast<float>(width);
  const float hgt = static_cast<float>(height);
  // Maps -1..1 onto the view, flipping y because view points grow downwards: (0, 0) on 400 by 200
  // gives (200, 100).
  return {(x + 1) * 0.5f * w, (1 - y) * 0.5f * hgt};
}

std::pair<double, double>
KVTPanoramaOrientationForPoint(const kvtcore::pavora::CameraPosition& position, double width,
                               double height, platform::coregraphics::Point point) {
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  if (!(w > 0) || !(h > 0)) return {kNaN, kNaN};
  const float x = 2 * static_cast<float>(point.x) / w - 1;
  const float y = -(2 * static_cast<float>(point.y) / h - 1);
  auto camera = kvtcore::pavora::ViewCamera(position, width, height);
  bool ok = false;
  const kvtcore::math::Vector3f v = camera->Unproject({x, y}, &ok);
  if (!ok) return {kNaN, kNaN};
  // atan2 needs no unit vector and gives a heading between -180 and 180, so a look at 210 comes
  // back as -150.
  return {-std::atan2(v.x, v.z) * kRadiansToDegrees,
          std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z)) * kRadiansToDegrees};
}

std::map<std::string, std::string> KVTReportProblemParamsForPanoramaID(const std::string* panoID,
                                                                       bool hasAnnotation,
                                                                       float yaw, float pitch,
                                                                       float zoom) {
  std::map<std::string, std::string> items;
  items["cb_client"] = "rnv.iphone";
  items["output"] = "report";
  items["panoid"] = panoID != nullptr ? *panoID : "INVALID_PANO_ID";
  char cbp[128];
  // Pitch changes sign and zoom is written as a power of two: a zoom of 4 gives 2.000000. snprintf
  // cuts text that would overrun the buffer.
  std::snprintf(cbp, sizeof cbp, "%d,%f,%s,%f,%f", 1, static_cast<double>(yaw * kRadiansToDegrees),
                "", static_cast<double>(std::log2(zoom)),
                static_cast<double>(pitch * -kRadiansToDegrees));
  items["cbp"] = cbp;
  const std::vector<std::string> languages = platform::foundation::Locale::preferredLanguages();
  // front() on an empty list is undefined, so the item then stays present with empty text.
  items["hl"] = languages.empty() ? std::string() : languages.front();
  if (hasAnnotation) items["has_annotation"] = "1";
  return items;
}
