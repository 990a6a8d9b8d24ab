#pragma once

// Forwarding layers: a public view shows its camera as animatable keys of its own layer, so a
// host animates the camera with ordinary layer animations ("cameraZoomLevel" and friends),
// while the layer that really animates and clamps the camera belongs to an internal view.
//
// KVTCALayer forwards a fixed set of keys (its subclass's `propertiesToForward`) to another
// layer, `wrapped`: values set or read under those keys go to the wrapped layer (or, with
// `assignToDelegate`, to the wrapped layer's delegate view), and animations of those keys are
// copied onto the wrapped layer. The receiver keeps the host's own animation too, so the
// host's layer reports it as running; when the copy on the wrapped layer is cut short (a
// gesture, an unanimated set), the receiver drops its twin, found by the identifier both carry
// under "__KVTAnimationId". An unanimated set (actions disabled, or a transaction duration of
// 0 or less) also cancels the wrapped layer's running animation of that key and any gesture of
// the delegate view, so the set value is what shows.
//
// KVTCALayer is abstract: `init` reports an unrecognised selector and gives null. KVTMapLayer is
// the map view's layer; it forwards the five public camera keys to the gesture handler view
// whose camera layer it wraps.
//
// Rendering a forwarding layer into a bitmap is a screenshot: the will-take and did-take
// notifications bracket it, with the screen of the wrapped layer's view as object, so the map
// can cover itself with a picture of what it draws.
//
// Threads: the main thread, inside layer transactions, like all layers.

#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

inline constexpr char kKVTLayerCameraLatitudeKey[] = "cameraLatitude";
inline constexpr char kKVTLayerCameraLongitudeKey[] = "cameraLongitude";
inline constexpr char kKVTLayerCameraBearingKey[] = "cameraBearing";
inline constexpr char kKVTLayerCameraZoomLevelKey[] = "cameraZoomLevel";
inline constexpr char kKVTLayerCameraViewingAngleKey[] = "cameraViewingAngle";

// The keys forwarding layers add to the animations they forward: the forwarding's identifier
// (a number) and the key the host added the animation under.
inline constexpr char kKVTAnimationIdKey[] = "__KVTAnimationId";
inline constexpr char kKVTAnimationKeyKey[] = "__KVTAnimationKey";

using KVTLayerKeySet = std::set<std::string, std::less<>>;

// The five camera keys above; made once, on first use, from any thread.
const KVTLayerKeySet& kKVTLayerCameraGestureKeys();

class KVTCALayer : public platform::quartzcore::Layer,
                   public platform::quartzcore::AnimationDelegate {
 public:
  using LayerValue = platform::quartzcore::LayerValue;
  using Animation = platform::quartzcore::Animation;

  // Reports the selector as unrecognised and gives null: only subclasses are made.
  static std::shared_ptr<KVTCALayer> init();
  ~KVTCALayer() override;

  // The keys this layer forwards, fixed when it was made.
  const KVTLayerKeySet& propertiesToForward() const { return propertiesToForward_; }
  bool assignToDelegate() const { return assignToDelegate_; }

  const std::shared_ptr<platform::quartzcore::Layer>& wrapped() const { return wrapped_; }
  void setWrapped(std::shared_ptr<platform::quartzcore::Layer> wrapped) {
    wrapped_ = std::move(wrapped);
  }

  // Conversions between the receiver's values and key paths and the wrapped side's; the base
  // passes everything through unchanged.
  virtual LayerValue wrapValue(const LayerValue& value, std::string_view key) const;
  virtual LayerValue unwrapValue(const LayerValue& value, std::string_view key) const;
  virtual std::string wrappedKeyPathForKeyPath(std::string_view keyPath) const;

  // Forwarded keys go to the wrapped side, others to this layer, whichever type the caller
  // holds the layer by.
  void setValueForKey(std::string_view key, const LayerValue& value) override;
  LayerValue valueForKey(std::string_view key) const override;
  void removeAnimationForKey(std::string_view key) override;
  void removeAllAnimations() override;
  // Posts the will-take and did-take screenshot notifications around the drawing.
  void renderInContext(platform::coregraphics::BitmapContext& context) override;

  void wrappedSetValue(const LayerValue& value, std::string_view key);
  // The wrapped layer's value (a presentation copy reads the wrapped presentation copy's).
  LayerValue wrappedValueForKey(std::string_view key) const;

  void addAnimation(const std::shared_ptr<Animation>& animation, std::string_view key) override;
  void display() override;
  bool needsDisplayForKey(std::string_view key) const override;

  void animationDidStart(const Animation& animation) override;
  void animationDidStop(const Animation& animation, bool finished) override;

 protected:
  KVTCALayer(KVTLayerKeySet propertiesToForward, bool assignToDelegate);

  // With `assignToDelegate`: sets a forwarded key on the wrapped layer's delegate (the view
  // that owns the wrapped layer). Nothing in the base.
  virtual void setDelegateValueForKey(platform::quartzcore::LayerDelegate& delegate,
                                      std::string_view key, const LayerValue& value);
  void initWithLayer(const platform::quartzcore::Layer& model) override;

 private:
  // The forwarded copy of `animation`, or null when it animates none of the forwarded keys.
  std::shared_ptr<Animation> forwardedAnimation(const Animation& animation) const;
  std::shared_ptr<Animation> forwardedPropertyAnimation(const Animation& animation) const;
  // The wrapped layer's delegate as an animation delegate, when it is one.
  std::shared_ptr<platform::quartzcore::AnimationDelegate> wrappedAnimationDelegate() const;
  // The object the screenshot notifications carry: the screen of the wrapped layer's view.
  std::shared_ptr<void> screenshotObject() const;

  const KVTLayerKeySet propertiesToForward_;
  const bool assignToDelegate_;
  std::shared_ptr<platform::quartzcore::Layer> wrapped_;
};

// The map view's layer: the five camera keys, set on the gesture handler view.
class KVTMapLayer : public KVTCALayer {
  struct Private {};

 public:
  static std::shared_ptr<KVTMapLayer> create();
  explicit KVTMapLayer(Private);
  ~KVTMapLayer() override;

  double cameraLatitude() const;
  void setCameraLatitude(double latitude);
  double cameraLongitude() const;
  void setCameraLongitude(double longitude);
  double cameraBearing() const;
  void setCameraBearing(double bearing);
  float cameraZoomLevel() const;
  void setCameraZoomLevel(float zoomLevel);
  double cameraViewingAngle() const;
  void setCameraViewingAngle(double viewingAngle);

  // Records usage event 2000 (through the layer's delegate when it is a map instance event
  // logger, else through the active services' logger), then renders as a forwarding layer.
  void renderInContext(platform::coregraphics::BitmapContext& context) override;

 protected:
  void setDelegateValueForKey(platform::quartzcore::LayerDelegate& delegate, std::string_view key,
                              const LayerValue& value) override;
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;
};
