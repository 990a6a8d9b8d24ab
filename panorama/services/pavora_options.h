#pragma once

// How an engine view is to be set up. IVPavoraOptions holds what every panorama engine view
// understands; IVGLViewOptions adds the rendering back end and the bundle with the compiled
// shaders. A new object has every value 0, false or null: OpenGL ES, the view's own bundle, no
// annotations, and the first photo searched at (0, 0).
//
// copyCommonOptionsFrom copies the common options only (the delegates and the strings provider
// stay weak, the user info is copied), never what a subclass adds; from null or from itself it
// changes nothing.
//
// Threads: not synchronised; the view sets options up on the main thread.

#include "platform/foundation/value.h"

#include <cstdint>
#include <memory>

namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation

class IVMetrics;
class IVPavoraDelegate;
class IVStringsProvider;

class IVPavoraOptions {
 public:
  static std::shared_ptr<IVPavoraOptions> init() { return std::make_shared<IVPavoraOptions>(); }
  IVPavoraOptions() = default;
  virtual ~IVPavoraOptions() = default;
  IVPavoraOptions(const IVPavoraOptions&) = delete;

  void copyCommonOptionsFrom(const std::shared_ptr<const IVPavoraOptions>& other);

  std::weak_ptr<IVMetrics> metricsDelegate;
  std::weak_ptr<IVPavoraDelegate> delegate;
  double latitude = 0;
  double longitude = 0;
  double headingRadians = 0;
  // 0 is level; the view's tilt is 90 degrees less this.
  double tiltRadians = 0;
  // 0 means 60 degrees.
  double FOVYRadians = 0;
  // Only horizontal panning: no pinch or taps, no navigation arrows or road labels.
  bool horizontalPanOnly = false;
  // Keeps the view inside partial panoramas and flat photos.
  bool enableViewConstraining = false;
  // 0 none; 1 with icons, shown; 2 with icons, hidden; 3 without an icon manager, hidden.
  uint64_t annotationMode = 0;
  bool enableClosedBusinessAnnotations = false;
  bool enableTapToGoFeedback = false;
  platform::foundation::Dictionary initialMetadataRequestUserInfo;
  std::weak_ptr<IVStringsProvider> stringsProvider;
  bool disableInitialPanoLoad = false;
  bool renderPhotosAsWireframes = false;

 protected:
  IVPavoraOptions& operator=(const IVPavoraOptions&) = default;
};

class IVGLViewOptions final : public IVPavoraOptions {
 public:
  static std::shared_ptr<IVGLViewOptions> init() { return std::make_shared<IVGLViewOptions>(); }

  bool metalRenderingEnabled = false;
  // Null: the view's own bundle.
  std::shared_ptr<platform::foundation::Bundle> resourceBundle;
};
