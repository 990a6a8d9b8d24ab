#pragma once

// The motion animator turns motion traits into layer animations: it animates one key path of a
// layer through a list of values, or every animatable change a block makes to layers (their
// implicit actions are caught while the block runs). It decides additivity and the start value,
// applies the delay and a time-scale factor to the begin time, divides a spring's initial
// velocity by the distance, and keeps a registry of the animations it added, so that they can be
// stopped where they are on screen or removed.
//
// Key paths are the layer's keyed values; a path with components (say "position.x") is a value
// of its own here, not a part of another.
//
// Thread safety: main thread only; the interception of implicit actions is process-wide.

#include "platform/coregraphics/affine_transform.h"
#include "platform/quartzcore/layer.h"
#include "platform/quartzcore/layer_value.h"
#include "ui/design/motion_timing.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::quartzcore {
class Animation;
class BasicAnimation;
}  // namespace platform::quartzcore
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

inline constexpr char VKMKeyPathAnchorPoint[] = "anchorPoint";
inline constexpr char VKMKeyPathBackgroundColor[] = "backgroundColor";
inline constexpr char VKMKeyPathBounds[] = "bounds";
inline constexpr char VKMKeyPathBorderWidth[] = "borderWidth";
inline constexpr char VKMKeyPathBorderColor[] = "borderColor";
inline constexpr char VKMKeyPathCornerRadius[] = "cornerRadius";
inline constexpr char VKMKeyPathHeight[] = "bounds.size.height";
inline constexpr char VKMKeyPathOpacity[] = "opacity";
inline constexpr char VKMKeyPathPosition[] = "position";
inline constexpr char VKMKeyPathRotation[] = "transform.rotation.z";
inline constexpr char VKMKeyPathScale[] = "transform.scale";
inline constexpr char VKMKeyPathShadowColor[] = "shadowColor";
inline constexpr char VKMKeyPathShadowOffset[] = "shadowOffset";
inline constexpr char VKMKeyPathShadowOpacity[] = "shadowOpacity";
inline constexpr char VKMKeyPathShadowRadius[] = "shadowRadius";
inline constexpr char VKMKeyPathStrokeStart[] = "strokeStart";
inline constexpr char VKMKeyPathStrokeEnd[] = "strokeEnd";
inline constexpr char VKMKeyPathTransform[] = "transform";
inline constexpr char VKMKeyPathWidth[] = "bounds.size.width";
inline constexpr char VKMKeyPathX[] = "position.x";
inline constexpr char VKMKeyPathY[] = "position.y";
inline constexpr char VKMKeyPathZ[] = "zPosition";

// A value of the explicit form: a layer value, or an interface value that becomes one (a
// colour, an affine transform of the plane).
using VKMAnimationValue =
    std::variant<platform::quartzcore::LayerValue, std::shared_ptr<const platform::uikit::Color>,
                 platform::coregraphics::AffineTransform>;

// Decided by the first value: colours become their colour references and affine transforms 3-D
// transforms; otherwise layer values stay as they are. A value of another kind than the first
// (or a null colour) becomes no value.
std::vector<platform::quartzcore::LayerValue>
VKMCoerceUIKitValuesToCoreAnimationValues(const std::vector<VKMAnimationValue>& values);

// A caught implicit action: the layer's values at the key path when the change was made.
struct KVTx_VKMImplicitAction {
  // Reads the layer's model and presentation values at `keyPath` now.
  static KVTx_VKMImplicitAction initWithLayer(std::shared_ptr<platform::quartzcore::Layer> layer,
                                              std::string keyPath);

  std::shared_ptr<platform::quartzcore::Layer> layer;
  std::string keyPath;
  platform::quartzcore::LayerValue initialModelValue;
  platform::quartzcore::LayerValue initialPresentationValue;
  bool hadPresentationLayer = false;
};

// What one VKMAnimateImplicitly call caught, in the order the changes were made.
class KVTx_VKMActionContext {
 public:
  void addActionForLayer(std::shared_ptr<platform::quartzcore::Layer> layer, std::string keyPath);
  std::vector<KVTx_VKMImplicitAction> interceptedActions() const { return actions_; }

 private:
  std::vector<KVTx_VKMImplicitAction> actions_;
};

// Runs `block` while implicit actions of the animatable key paths are caught (their changes land
// in the model at once, without animation); calls nest, each collecting its own block's actions.
std::vector<KVTx_VKMImplicitAction> VKMAnimateImplicitly(const std::function<void()>& block);

// No for "anchorPoint", "backgroundColor" and "opacity"; else yes for numbers, sizes, points and
// 3-D transforms.
bool VKMCanAnimationBeAdditive(std::string_view keyPath,
                               const platform::quartzcore::LayerValue& toValue);
// A basic animation (a spring one for a spring curve) with the traits' timing, or null when the
// traits do not animate (no curve, or a zero scaled duration).
std::shared_ptr<platform::quartzcore::BasicAnimation>
VKMAnimationFromTraits(const KVTx_VKMAnimationTraits& traits, double timeScaleFactor);
// Turns an additive animation's ends into offsets from the destination, and gives a spring its
// initial velocity over the distance and its settling duration.
void VKMConfigureAnimation(platform::quartzcore::BasicAnimation& animation,
                           const KVTx_VKMAnimationTraits& traits);
double VKMSimulatorAnimationDragCoefficient();

// The transaction's time-scale factor ("vkm_timeScaleFactor"); none when not set.
std::optional<double> KVTx_vkm_timeScaleFactor();
void KVTx_vkm_setTimeScaleFactor(double factor);

// One animation the registrar added: equal only to itself, so that repeated keys all stay
// registered.
class KVTx_VKMRegisteredAnimation {
 public:
  static std::shared_ptr<const KVTx_VKMRegisteredAnimation>
  initWithKey(std::string key, std::shared_ptr<platform::quartzcore::BasicAnimation> animation);
  KVTx_VKMRegisteredAnimation(std::string key,
                              std::shared_ptr<platform::quartzcore::BasicAnimation> animation)
      : key(std::move(key)), animation(std::move(animation)) {}

  const std::string key;
  const std::shared_ptr<platform::quartzcore::BasicAnimation> animation;
};

// The animations a motion animator added, by layer, until they complete or are removed.
class KVTx_VKMAnimationRegistrar {
 public:
  // An empty key gets a unique one. `completion` is called with true when the animation stops.
  void addAnimation(const std::shared_ptr<platform::quartzcore::BasicAnimation>& animation,
                    const std::shared_ptr<platform::quartzcore::Layer>& layer, std::string key,
                    std::function<void(bool)> completion);
  void forEachAnimation(const std::function<void(platform::quartzcore::Layer&,
                                                 const platform::quartzcore::BasicAnimation&,
                                                 const std::string&)>& block) const;
  // Sets each animated key path to what its layer presents now.
  void commitCurrentAnimationValuesToAllLayers();
  void removeAllAnimations();

 private:
  // A layer that is gone takes its registrations with it.
  struct Entry {
    std::weak_ptr<platform::quartzcore::Layer> layer;
    std::shared_ptr<const KVTx_VKMRegisteredAnimation> registered;
  };
  // Shared with the completion blocks, which may outlive the registrar.
  std::shared_ptr<std::vector<Entry>> registered_ = std::make_shared<std::vector<Entry>>();
  uint64_t next_key_ = 1;
};

// Something that tells tracers of each animation it adds.
class KVTx_VKMCoreAnimationTraceable {
 public:
  using Tracer = std::function<void(platform::quartzcore::Layer&,
                                    const platform::quartzcore::BasicAnimation&)>;
  virtual ~KVTx_VKMCoreAnimationTraceable() = default;
  virtual void addCoreAnimationTracer(Tracer tracer) = 0;
};

// A layer delegate that, while VKMAnimateImplicitly runs, catches the animatable changes of the
// layers it is the delegate of; it never gives an action.
class KVTx_VKMLayerDelegate : public platform::quartzcore::LayerDelegate {
 public:
  std::optional<std::shared_ptr<platform::quartzcore::Animation>>
  actionForLayer(platform::quartzcore::Layer& layer, std::string_view key) override;
};

class KVTx_VKMMotionAnimator : public KVTx_VKMCoreAnimationTraceable {
 public:
  // The one layer delegate of the process, made on first use.
  static const std::shared_ptr<KVTx_VKMLayerDelegate>& sharedLayerDelegate();

  bool beginFromCurrentState = false;
  bool additive = true;
  bool shouldReverseValues = false;
  double timeScaleFactor = 1.0;

  // Animates `keyPath` through `values` (first to last); the model holds the last value when the
  // call returns.
  void animateWithTraits(const KVTx_VKMAnimationTraits& traits,
                         std::vector<VKMAnimationValue> values,
                         const std::shared_ptr<platform::quartzcore::Layer>& layer,
                         const std::string& keyPath,
                         std::function<void(bool)> completion = nullptr);
  // Animates every animatable layer change `animations` makes.
  void animateWithTraits(const KVTx_VKMAnimationTraits& traits,
                         const std::function<void()>& animations,
                         std::function<void(bool)> completion = nullptr);
  void animateWithTiming(const VKMMotionTiming& timing, const std::function<void()>& animations,
                         std::function<void()> completion = nullptr);
  void animateWithTiming(const VKMMotionTiming& timing,
                         const std::shared_ptr<platform::quartzcore::Layer>& layer,
                         std::vector<VKMAnimationValue> values, const std::string& keyPath,
                         std::function<void()> completion = nullptr);

  // View-style entry points: each makes an animator with the default settings and animates the
  // block's layer changes. The ease-in-out curve, unless options bit 16 asks for ease-in or
  // else bit 17 for ease-out; other option bits are ignored.
  static void animateWithDuration(double duration, const std::function<void()>& animations,
                                  std::function<void(bool)> completion = nullptr);
  static void animateWithDuration(double duration, double delay, uint64_t options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool)> completion);
  // A spring of the damping ratio and initial velocity over the duration; options are ignored.
  static void animateWithDuration(double duration, double delay, double dampingRatio,
                                  double initialVelocity, uint64_t options,
                                  const std::function<void()>& animations,
                                  std::function<void(bool)> completion);

  void addCoreAnimationTracer(Tracer tracer) override { tracers_.push_back(std::move(tracer)); }
  void removeAllAnimations() { registrar_.removeAllAnimations(); }
  // Leaves every layer showing what it shows now.
  void stopAllAnimations();
  // The transaction's factor when set, else timeScaleFactor.
  double computedTimeScaleFactor() const;

  KVTx_VKMAnimationRegistrar& registrar() { return registrar_; }

 private:
  void addAnimation(const std::shared_ptr<platform::quartzcore::BasicAnimation>& animation,
                    const std::shared_ptr<platform::quartzcore::Layer>& layer,
                    const std::string& keyPath, const KVTx_VKMAnimationTraits& traits,
                    double factor, const platform::quartzcore::LayerValue& destination,
                    const std::function<platform::quartzcore::LayerValue(bool)>& initialValue,
                    std::function<void(bool)> completion);

  std::vector<Tracer> tracers_;
  KVTx_VKMAnimationRegistrar registrar_;
};
