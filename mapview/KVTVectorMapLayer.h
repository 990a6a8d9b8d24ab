#pragma once

// KVTVectorMapLayer: the layer of the map's view, holding the camera and the user's location
// as animatable keys, so that camera moves are layer animations. Every change of a key (set
// directly, through an implicit action or by an explicit animation) makes the layer display;
// on display it reads the presented values, turns them into an engine camera position, clamps
// it for the renderer and hands it to its view, which queues it for the next frame.
//
// Angles are degrees. Bearing and longitude animations take the short way round unless the
// animation carries "com.orbano.KVTVectorMapLayerDontUseShortestArc" = YES. A key set to NaN
// reaches the renderer as a finite value (the view's clamp); nothing reaches it until the view
// reports its renderer ready.
//
// Threads: main thread only; a display request from another thread is re-sent to the main
// thread.

#include "mapview/KVTEntityRendererView.h"
#include "renderer/reffed_ptr.h"
#include "renderer/vector/camera_position.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class KVTCameraConstraints;
namespace kvtcore::vector {
class Camera;
}  // namespace kvtcore::vector
namespace platform::quartzcore {
class AnimationDelegate;
class BasicAnimation;
class MediaTimingFunction;
}  // namespace platform::quartzcore

inline constexpr char kKVTPerformanceModeKey[] = "com.orbano.KVTPerformanceModeKey";
inline constexpr char kKVTVectorMapLayerDontUseShortestArc[] =
    "com.orbano.KVTVectorMapLayerDontUseShortestArc";

// What the layer needs of the view it belongs to (the gesture handler view).
class KVTVectorMapLayerView {
 public:
  virtual ~KVTVectorMapLayerView() = default;
  virtual bool rendererIsReady() const = 0;
  // The limits the renderer's position is clamped by.
  virtual const KVTCameraConstraints& cameraConstraints() const = 0;
  // The provider's position, sanitised; none without a provider.
  virtual std::optional<kvtcore::vector::CameraPosition> providedCameraPosition() { return {}; }
  virtual bool hasCameraPositionProvider() const { return false; }
  // Told of every camera animation the layer makes (it counts them).
  virtual std::shared_ptr<platform::quartzcore::AnimationDelegate> cameraAnimationDelegate() {
    return nullptr;
  }
  // An added camera animation cancels gestures and inertia.
  virtual void resetGestureState() {}
  virtual void enablePerformanceModes(uint64_t modes) { (void)modes; }
  virtual void setRenderCameraPosition(const kvtcore::vector::CameraPosition& position) = 0;
  virtual void setUserPosition(const kvtcore::model::Point2D& position, double accuracy,
                               double altitude, double bearing, double bearingAccuracy,
                               bool bearingCalibrated) {
    (void)position, (void)accuracy, (void)altitude, (void)bearing, (void)bearingAccuracy,
        (void)bearingCalibrated;
  }
  virtual void layerDidUpdateCameraPosition() {}
};

class KVTVectorMapLayer : public KVTEntityRendererLayer {
 public:
  // The 15 keys whose change redisplays the layer and may animate, in order.
  static const std::array<std::string_view, 15>& propertyKeys();
  // The 10 camera keys, in order.
  static const std::array<std::string_view, 10>& animatableCameraGestureKeys();
  static bool isPropertyKey(std::string_view key);
  static bool isCameraKey(std::string_view key);

  static std::shared_ptr<KVTVectorMapLayer> create();

  bool needsDisplayForKey(std::string_view key) const override;
  platform::quartzcore::LayerValue defaultValueForKey(std::string_view key) const override;
  std::shared_ptr<platform::quartzcore::Animation> actionForKey(std::string_view key) override;
  void addAnimation(const std::shared_ptr<platform::quartzcore::Animation>& animation,
                    std::string_view key) override;
  void display() override;

  // The engine position of the layer's model values.
  kvtcore::vector::CameraPosition cameraPosition() const;
  // The position last handed to the renderer.
  const kvtcore::vector::CameraPosition& presentationCameraPosition() const {
    return presentationCameraPosition_;
  }
  // Clamps for the renderer and hands the position to the view, once its renderer is ready.
  void setRendererCameraPosition(const kvtcore::vector::CameraPosition& position);
  // Runs `updates` in a transaction; unanimated, with actions disabled.
  void performUpdates(const std::function<void()>& updates, bool animated);

  // Not owned: the view clears itself before it goes away.
  KVTVectorMapLayerView* view() const { return view_; }
  void setView(KVTVectorMapLayerView* view) { view_ = view; }

  // The engine camera that renders the map (set and cleared by the view).
  const kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera>& renderCamera() const {
    return renderCamera_;
  }
  void setRenderCamera(kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera);

  double number(std::string_view key) const { return valueForKey(key).toNumber(); }
  void setNumber(std::string_view key, double value);

 protected:
  void initWithLayer(const platform::quartzcore::Layer& model) override;
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;

 private:
  KVTVectorMapLayerView* view_ = nullptr;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> renderCamera_;
  bool usingCameraPositionProvider_ = false;
  kvtcore::vector::CameraPosition presentationCameraPosition_;
};

// Set the animation's from and to values so that it turns the short way: both normalised into
// [0, 360) (or [-180, 180) for longitudes), then 360 taken off the larger when they lie more
// than 180 apart. The radians variant works in single-precision 2π and π.
void KVTSetBearingAnimationAnglesForAngles(platform::quartzcore::BasicAnimation& animation,
                                           double from, double to);
void KVTSetBearingRadiansAnimationAnglesForAngles(platform::quartzcore::BasicAnimation& animation,
                                                  double from, double to);
void KVTSetLongitudeAnimationAnglesForAngles(platform::quartzcore::BasicAnimation& animation,
                                             double from, double to);

// The timing function of a view animation curve: 0 ease-in-ease-out, 1 ease-in, 2 ease-out,
// 3 linear (others: ease-in-ease-out).
std::shared_ptr<const platform::quartzcore::MediaTimingFunction>
CAMediaTimingFunctionForUIAnimationCurve(int curve);

// What the kit adds to transactions (the forms without an animation: the current transaction)
// and to animations: the performance modes they carry (0 when none), and a view animation
// curve as their timing function.
uint64_t kvt_performanceModes();
void kvt_setPerformanceModes(uint64_t modes);
void kvt_setAnimationCurve(int curve);
uint64_t kvt_performanceModes(const platform::quartzcore::Animation& animation);
void kvt_setPerformanceModes(platform::quartzcore::Animation& animation, uint64_t modes);
void kvt_setAnimationCurve(platform::quartzcore::Animation& animation, int curve);
