#pragma once

// One completion for a group of animations, and animation settings handed through code as one
// value.
//
// A coordinator waits for the layer animations added through it and for tokens that stand for
// animations it cannot observe itself (view animation blocks, whose owners report their end).
// Once nothing is outstanding it calls its completion with whether everything ran to its end.
// Tokens hold their coordinator, so it lives while one is outstanding; an animation holds its
// delegate (a group that reaches the coordinator) until it stops.
//
// Animation parameters (duration, delay, timing function, view animation options) can be made
// current for a block of code; code inside asks for the innermost ones.
//
// Thread safety: main thread only. The current parameters answer nothing off the main thread.

#include "platform/quartzcore/animation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::quartzcore {
class Layer;
class MediaTimingFunction;
}  // namespace platform::quartzcore

// Passes every start and stop on to each delegate of its list, in list order.
class AZAnimationDelegateGroup final : public platform::quartzcore::AnimationDelegate {
 public:
  std::vector<std::shared_ptr<platform::quartzcore::AnimationDelegate>>& delegates() {
    return delegates_;
  }
  void animationDidStart(const platform::quartzcore::Animation& animation) override;
  void animationDidStop(const platform::quartzcore::Animation& animation, bool finished) override;

 private:
  std::vector<std::shared_ptr<platform::quartzcore::AnimationDelegate>> delegates_;
};

class ZJCSAnimationCoordinator;

// An animation the coordinator waits for whose end its owner reports.
class ZJCSAnimationCoordinatorToken final
    : public std::enable_shared_from_this<ZJCSAnimationCoordinatorToken> {
 public:
  static std::shared_ptr<ZJCSAnimationCoordinatorToken>
  initWithKey(std::string key, std::shared_ptr<ZJCSAnimationCoordinator> coordinator) {
    return std::make_shared<ZJCSAnimationCoordinatorToken>(std::move(key), std::move(coordinator));
  }
  ZJCSAnimationCoordinatorToken(std::string key,
                                std::shared_ptr<ZJCSAnimationCoordinator> coordinator)
      : key_(std::move(key)), coordinator_(std::move(coordinator)) {}
  const std::string& key() const { return key_; }
  // Reports the end; a token reported before is ignored by the coordinator.
  void completed(bool finished);
  std::string description() const;

 private:
  const std::string key_;
  const std::shared_ptr<ZJCSAnimationCoordinator> coordinator_;
};

class ZJCSAnimationCoordinator final
    : public platform::quartzcore::AnimationDelegate,
      public std::enable_shared_from_this<ZJCSAnimationCoordinator> {
 public:
  static std::shared_ptr<ZJCSAnimationCoordinator> create() {
    return std::make_shared<ZJCSAnimationCoordinator>();
  }

  // Adds the animation to the layer under the key and waits for the layer's copy. The
  // animation's own delegate keeps being told, before the coordinator. Nothing without an
  // animation, a layer or a key.
  void addAnimation(const std::shared_ptr<platform::quartzcore::Animation>& animation,
                    platform::quartzcore::Layer* layer, const std::string& key);
  std::shared_ptr<ZJCSAnimationCoordinatorToken> trackAnimationWithKey(std::string key);
  void animationWithToken(const ZJCSAnimationCoordinatorToken& token, bool finished);

  void animationDidStop(const platform::quartzcore::Animation& animation, bool finished) override;

  // Finishes now when nothing is outstanding: callers use it after adding their animations, so
  // that a group with nothing to animate still completes.
  void completeIfEmpty() { finishIfNotWaiting(); }
  void finishIfNotWaiting();
  void finish();

  std::vector<std::shared_ptr<platform::quartzcore::Animation>> animations() const {
    return animations_;
  }
  // True while no layer animation is outstanding and none ended early.
  bool finished() const { return animations_.empty() && !failed_; }
  void setCompletionBlock(std::function<void(bool)> block) { completion_ = std::move(block); }

 private:
  std::vector<std::shared_ptr<platform::quartzcore::Animation>> animations_;
  std::vector<std::shared_ptr<ZJCSAnimationCoordinatorToken>> tokens_;
  std::function<void(bool)> completion_;
  bool failed_ = false;
};

// Duration, delay, timing curve and view animation options as one value.
class ZJCSAnimationParameters final {
 public:
  ZJCSAnimationParameters() = default;
  // The four values of `other`.
  static std::shared_ptr<ZJCSAnimationParameters>
  initWithParameters(const ZJCSAnimationParameters& other) {
    return std::make_shared<ZJCSAnimationParameters>(other);
  }

  double duration = 0;
  double delay = 0;
  std::shared_ptr<const platform::quartzcore::MediaTimingFunction> timingFunction;
  uint64_t options = 0;

  // Equal values; timing functions equal by their curves, two absent ones equal.
  bool isEqual(const ZJCSAnimationParameters& other) const;
  uint64_t hash() const;
  std::string description() const;

  // A copy of the innermost current parameters on the main thread; none when there are none,
  // or off the main thread.
  static std::shared_ptr<ZJCSAnimationParameters> currentAnimationParameters();
};

// Makes the parameters current while the block runs (nested calls nest); without parameters it
// just runs the block.
void zjcs_executeWithAnimationParameters(const std::shared_ptr<const ZJCSAnimationParameters>& p,
                                         const std::function<void()>& block);
// A view animation with the parameters, current while the animations run; without parameters
// the animations and then the completion (with true) run at once.
void zjcs_animateWithParameters(const std::shared_ptr<const ZJCSAnimationParameters>& p,
                                const std::function<void()>& animations,
                                std::function<void(bool)> completion);

// The time scale of the kit's transitions: every duration given to a transaction passes through
// here. It is the identity.
inline double ZJCSScaleAnimationTime(double seconds) {
  return seconds;
}
