#pragma once

// A deferred layer action that makes a property views do not animate by themselves (above all
// a layer's shadow path) move in step with an animation already running on the layer.
//
// A layer delegate answers a change with an action made here and runs it at once with
// runActionForKey; the action looks at the source layer's running animations (the followed
// keys in order of preference, "*" for whatever runs first) and adds a basic animation of the
// changed key with the followed animation's duration and timing. When the action follows
// something and nothing runs, or the value does not change, the key's running animation is
// removed and the change shows at once.
//
// Thread safety: main thread, with the layers it touches. The to-value callable may own the
// layer; the action then keeps it alive until the action is released.

#include "platform/quartzcore/layer_value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::quartzcore {
class Layer;
class MediaTimingFunction;
}  // namespace platform::quartzcore

class ZJCSPendingBasicAnimationAction {
 public:
  using ToValueBlock = std::function<std::optional<platform::quartzcore::LayerValue>()>;

  // The animated key path the action was made for; the action animates the key it runs for.
  std::string key;
  std::optional<platform::quartzcore::LayerValue> fromValue;
  ToValueBlock toValueBlock;
  // 0 or less: the followed animation's duration.
  double duration = 0;
  std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timingFunction;
  // Empty: the layer the action runs on.
  std::shared_ptr<platform::quartzcore::Layer> sourceLayer;
  std::vector<std::string> sourceAnimationKeys;

  // Does nothing when `object` is null.
  void runActionForKey(std::string_view eventKey, platform::quartzcore::Layer* object) const;
};

bool ZJCSIsVKCShadowPathKey(std::string_view key);

// Follows the layer's "bounds" animations (any key beginning with "bounds") and then its
// "cornerRadius" one, from the shadow path on screen to the layer's own.
std::shared_ptr<ZJCSPendingBasicAnimationAction>
ZJCSVKCShadowPathActionForLayer(const std::shared_ptr<platform::quartzcore::Layer>& layer);
