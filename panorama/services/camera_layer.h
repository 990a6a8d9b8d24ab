#pragma once

// The panorama camera as an animatable layer, and the layer helpers the panorama's other
// layers share.
//
// IVCameraLayer keeps the camera's values (position, heading, tilt, roll, vertical field of
// view, screen size) as layer keys, so moves and gestures are ordinary layer animations and
// implicit actions. Each display writes the values shown at that moment into the engine view's
// camera message and tells the delegate. The heading is kept in [0, 360); a change of it
// animates the shorter way around the circle (from 350 to 10 runs through 360 to 370), so the
// shown value may leave that range while the model value never does.
//
// Lifecycle: live from creation until `shutdown`; afterwards its values still animate, but no
// display writes the camera message or calls the delegate. The camera message is the engine
// view's; the view shuts the layer down before the message goes away.
//
// Threads: main thread. A display called elsewhere is re-posted to the main queue.

#include "platform/quartzcore/animation.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/media_time.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace platform::quartzcore {
class MediaTimingFunction;
}  // namespace platform::quartzcore

// What every layer of the panorama view can do (free functions named as the layer methods they
// stand for). The layer showing the user's values now: the presentation copy while the layer
// animates, else the model layer.
std::shared_ptr<platform::quartzcore::Layer>
iv_currentlyDisplayedLayer(platform::quartzcore::Layer& layer);
// While the layer animates, copies the shown value of `key` into the model (callers disable
// actions around it); otherwise nothing.
void iv_copyPresentationValueToModelForKey(platform::quartzcore::Layer& layer,
                                           std::string_view key);
// An animation of the key path that begins at the current media time (the layer has no time
// space of its own here, so its time is the media clock's). Every panorama animation is made
// this way.
template <typename AnimationType>
std::shared_ptr<AnimationType> iv_animationWithKeyPath(std::string keyPath,
                                                       const platform::quartzcore::Layer& layer) {
  (void)layer;
  auto animation = AnimationType::animationWithKeyPath(std::move(keyPath));
  animation->setBeginTime(platform::quartzcore::CurrentMediaTime());
  return animation;
}

// N(h): any heading into [0, 360).
double IVNormalizeHeading(double heading);

// Animates a heading change the shorter way round: from the value shown before the change
// to the new model value, moved by 360 where that is shorter.
class IVSlerpAction {
 public:
  static std::shared_ptr<IVSlerpAction> initWithAnimationDuration(
      double duration,
      std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timingFunction) {
    return std::make_shared<IVSlerpAction>(duration, std::move(timingFunction));
  }
  IVSlerpAction(double duration,
                std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timingFunction)
      : duration_(duration), timingFunction_(std::move(timingFunction)) {}

  // `presented` is the value shown when the change was made. Nothing happens unless it and the
  // layer's model value are numbers.
  void runActionForKey(std::string_view key, platform::quartzcore::Layer& layer,
                       const platform::quartzcore::LayerValue& presented) const;

 private:
  double duration_;
  std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timingFunction_;
};

class IVCameraLayerDelegate {
 public:
  virtual ~IVCameraLayerDelegate() = default;
  // After each display of a live layer, with the message just written (null when the layer
  // has none).
  virtual void cameraDidUpdate(const maps_shared::geom::Camera* camera) = 0;
};

class IVCameraLayer : public platform::quartzcore::Layer {
 public:
  static std::shared_ptr<IVCameraLayer> layer();
  // Starts from the message's present fields; writes into it on every display.
  static std::shared_ptr<IVCameraLayer>
  initWithCamera(maps_shared::geom::Camera* camera, std::weak_ptr<IVCameraLayerDelegate> delegate);

  double latitude() const { return number("latitude"); }
  void setLatitude(double v) { setNumber("latitude", v); }
  double longitude() const { return number("longitude"); }
  void setLongitude(double v) { setNumber("longitude", v); }
  double altitude() const { return number("altitude"); }
  void setAltitude(double v) { setNumber("altitude", v); }
  // Degrees in [0, 360).
  double heading() const { return number("heading"); }
  void setHeading(double v) { setNumber("heading", v); }
  // 90 is level.
  double tilt() const { return number("tilt"); }
  void setTilt(double v) { setNumber("tilt", v); }
  double roll() const { return number("roll"); }
  void setRoll(double v) { setNumber("roll", v); }
  double fovY() const { return number("fovY"); }
  void setFovY(double v) { setNumber("fovY", v); }
  // Pixels; written to the message truncated to whole pixels.
  double screenWidth() const { return number("screenWidth"); }
  void setScreenWidth(double v) { setNumber("screenWidth", v); }
  double screenHeight() const { return number("screenHeight"); }
  void setScreenHeight(double v) { setNumber("screenHeight", v); }

  // The nine camera keys; subclasses may add theirs.
  virtual const std::set<std::string, std::less<>>& animatedPropertyKeys() const;

  bool needsDisplayForKey(std::string_view key) const override;
  std::shared_ptr<platform::quartzcore::Animation> actionForKey(std::string_view key) override;
  void setValueForKey(std::string_view key, const platform::quartzcore::LayerValue& value) override;
  void display() override;

  // Sets what the message has, without animation, then asks for a display.
  void copyFromProto(const maps_shared::geom::Camera* camera);
  // Writes the shown values; nothing for a null message.
  virtual void copyToProto(maps_shared::geom::Camera* camera);
  void shutdown();
  bool isShutdown() const { return shutdown_; }
  // One more display, even without a change (after changes made with actions disabled).
  void forcePresentationLayerUpdate();

 protected:
  void initWithLayer(const platform::quartzcore::Layer& model) override;
  std::shared_ptr<platform::quartzcore::Layer> makeLayerOfSameClass() const override;
  // What initWithCamera does, for subclasses made their own way.
  void attachCamera(maps_shared::geom::Camera* camera,
                    std::weak_ptr<IVCameraLayerDelegate> delegate);

 private:
  double number(std::string_view key) const { return valueForKey(key).toNumber(); }
  void setNumber(std::string_view key, double v) {
    setValueForKey(key, platform::quartzcore::LayerValue::number(v));
  }

  // Not owned: the engine view's message.
  maps_shared::geom::Camera* camera_ = nullptr;
  std::weak_ptr<IVCameraLayerDelegate> delegate_;
  bool shutdown_ = false;
  // The heading action chosen by actionForKey, run once the new value is set.
  std::shared_ptr<IVSlerpAction> pendingSlerp_;
  platform::quartzcore::LayerValue pendingSlerpFrom_;
};
